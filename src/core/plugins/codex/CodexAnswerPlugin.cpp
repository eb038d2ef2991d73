#include "core/plugins/codex/CodexAnswerPlugin.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/codex/CodexAsyncQuestionAnswer.hpp"
#include "core/plugins/codex/CodexMenuKeys.hpp"
#include "core/plugins/codex/CodexScreenReading.hpp"

#include <algorithm>

namespace tolvan {

namespace {

using CodexMenuKeys::firstSelected;
using CodexMenuKeys::moves;

bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

/// Moves the highlight from the menu's selected option to `option` and confirms it with
/// `confirm`, in one list of keys; refused, with nothing sent, when no option is selected.
std::optional<AgentAnswerSubmission> take(const std::vector<AgentMenuOption>& menu,
                                          const AgentMenuOption& option, const std::string& confirm,
                                          AgentAnswerTransport& transport) {
    std::optional<AgentMenuOption> selected = firstSelected(menu);
    if (!selected)
        return AgentAnswerSubmission::rejected("The menu selection changed");
    std::vector<std::string> keys = moves(selected->number, option.number);
    keys.push_back(confirm);
    transport.sendKeys(keys);
    return std::nullopt;
}

// Codex takes down its menu and shows its prompt at once after the choice; a busy machine draws
// that later, and only the screen is read meanwhile.
constexpr double promptWait = 5;
constexpr double promptPoll = 0.1;

/// A message written while Codex waits at an operation menu goes as the menu's way to turn the
/// request down and say what to do instead ("No, and tell Codex what to do differently"), and is
/// typed at the prompt Codex shows after it. It is typed only once the menu is gone: while the
/// menu stands, its letters are the menu's keys ("s" approves for the session), and the message
/// would answer the opposite of what the user wrote. A menu without such an option takes no
/// message.
AgentAnswerSubmission declineAndSay(const std::string& text,
                                    const std::vector<AgentMenuOption>& menu,
                                    AgentAnswerTransport& transport) {
    std::optional<AgentMenuOption> decline = AgentMenuReading::freeTextOption(menu);
    if (!decline || !decline->label.starts_with("No"))
        return AgentAnswerSubmission::rejected(
            "This Codex menu takes one of its choices, not a message. Pick a choice.");
    if (std::optional<AgentAnswerSubmission> refused = take(menu, *decline, "enter", transport))
        return *refused;
    bool closed = false;
    for (double waited = 0; waited < promptWait && !closed; waited += promptPoll) {
        transport.pause(promptPoll);
        closed = !CodexScreenReading::operationMenu(transport.readScreen());
    }
    if (!closed)
        return AgentAnswerSubmission::rejected("Codex still shows its menu, so the message was not "
                                               "typed. Open the pane to review it.");
    transport.sendText(text);
    transport.sendKeys({"enter"});
    return AgentAnswerSubmission::submitted("menu " + std::to_string(decline->number), true);
}

} // namespace

AgentAnswerSubmission CodexAnswerPlugin::answer(const AgentAnswerContext& context,
                                                AgentAnswerTransport& transport) const {
    if (context.selectionScope && !context.isAsking)
        return AgentAnswerSubmission::rejected(
            "This answer does not support an application scope.");
    if (context.isFinished)
        return AgentMenuAnswer::submit(context, transport, std::nullopt);

    std::string screen = transport.readScreen();
    if (context.question && context.question->answerIndependently == true)
        return CodexAsyncQuestionAnswer::answer(context, screen, transport);

    if (context.selectionScope) {
        std::optional<Question> menu = CodexScreenReading::operationMenu(screen);
        bool offered = menu && menu->selectionScopes &&
                       std::find(menu->selectionScopes->begin(), menu->selectionScopes->end(),
                                 *context.selectionScope) != menu->selectionScopes->end();
        if (!context.choice || *context.choice == "Back" || hasText(context.text) || !offered)
            return AgentAnswerSubmission::rejected(
                "This menu does not support that application scope. Refresh it before choosing.");
    }

    std::string active = AgentMenuAnswer::activeQuestionScreen(screen, transport);
    std::vector<AgentMenuOption> menu = AgentMenuReading::menu(active);
    std::optional<Question> operation = CodexScreenReading::operationMenu(active);

    if (context.choice == "Back" && operation) {
        transport.sendKeys({"esc"});
        return AgentAnswerSubmission::submitted("menu back", true);
    }

    if (AgentMenuReading::questionPlace(active) &&
        active.find("tab to add notes") != std::string::npos && hasText(context.text)) {
        std::optional<AgentMenuOption> option =
            AgentMenuReading::option(context.choice.value_or("None of the above"), menu);
        std::optional<AgentMenuOption> selected = firstSelected(menu);
        if (!option || !selected)
            return AgentAnswerSubmission::rejected(
                "The question choices changed. Open the pane to review them.");
        std::vector<std::string> keys = moves(selected->number, option->number);
        keys.push_back("tab");
        transport.sendKeys(keys);
        transport.pause(0.35);
        std::string notes = transport.readScreen();
        std::optional<AgentMenuOption> now = firstSelected(AgentMenuReading::menu(notes));
        if (notes.find("tab or esc to clear notes") != std::string::npos && now &&
            now->number == option->number) {
            transport.sendText(*context.text);
            transport.pause(0.6);
            transport.sendKeys({"enter"});
            return AgentAnswerSubmission::submitted("question notes", true);
        }
        return AgentAnswerSubmission::rejected(
            "The question did not open its notes. Review it before answering.");
    }

    if (!context.choice && operation && hasText(context.text))
        return declineAndSay(*context.text, menu, transport);
    if (!context.choice)
        return AgentMenuAnswer::submit(context, transport, active);

    if (operation) {
        std::optional<AgentMenuOption> option = AgentMenuReading::option(*context.choice, menu);
        if (!option)
            return AgentAnswerSubmission::rejected(
                "The choices changed. Open the pane to review them.");
        if (std::optional<AgentAnswerSubmission> refused = take(
                menu, *option,
                context.selectionScope == MenuSelectionScope::session ? "s" : "enter", transport))
            return *refused;
        if (hasText(context.text)) {
            transport.pause(0.4);
            transport.sendText(*context.text);
            transport.sendKeys({"enter"});
        }
        return AgentAnswerSubmission::submitted("menu " + std::to_string(option->number), true);
    }
    return AgentMenuAnswer::submit(context, transport, active);
}

} // namespace tolvan
