#include "core/plugins/AgentMenuAnswer.hpp"

#include <exception>

namespace tolvan::AgentMenuAnswer {

namespace {

constexpr double openPause = 0.5;
constexpr double selectPause = 0.35;
constexpr double textPause = 0.4;
// A blocked agent reports its status a moment before its menu is on its screen, longer on a busy
// machine, and its record may already name the question's choices: an answer that comes in
// between waits for the menu, as long as a screen is given to catch up with its status, before
// it is refused. Only the screen is read meanwhile.
constexpr double menuWait = 1.5;
constexpr double menuPoll = 0.1;

std::string joined(const std::optional<std::string>& choice,
                   const std::optional<std::string>& text) {
    std::string out;
    if (choice)
        out = *choice;
    if (text) {
        if (choice)
            out += '\n';
        out += *text;
    }
    return out;
}

/// Whether the menu on the screen may ask the item's question: its text, as far as the screen
/// shows it above the menu (a long question is cut or wrapped there), is the question's.
bool asksTheQuestion(const AgentAnswerContext& context, const std::string& screen) {
    if (!context.question)
        return true;
    const std::string asked = AgentMenuReading::normalize(context.question->text);
    const std::optional<std::string> drawn = AgentMenuReading::menuQuestion(screen);
    if (asked.empty() || !drawn)
        return true;
    const std::string shown = AgentMenuReading::normalize(*drawn);
    return shown.empty() || shown.find(asked) != std::string::npos ||
           asked.find(shown) != std::string::npos;
}

AgentAnswerSubmission finishedTurn(const AgentAnswerContext& context,
                                   AgentAnswerTransport& transport) {
    std::string message = joined(context.choice, context.text);
    if (message.empty())
        return AgentAnswerSubmission::rejected("nothing to send");
    transport.prompt(message);
    return AgentAnswerSubmission::submitted("prompt", false);
}

} // namespace

AgentAnswerSubmission submit(const AgentAnswerContext& context, AgentAnswerTransport& transport,
                             const std::optional<std::string>& given) {
    if (context.selectionScope)
        return AgentAnswerSubmission::rejected(
            "This answer does not support an application scope.");
    if (context.isFinished)
        return finishedTurn(context, transport);

    std::string screen;
    if (given) {
        screen = *given;
    } else {
        screen = transport.readScreen();
        if (AgentMenuReading::menu(screen).empty()) {
            if (auto keys = AgentMenuReading::openQuestionKeys(screen)) {
                transport.sendKeys(*keys);
                transport.pause(openPause);
                screen = transport.readScreen();
            }
        }
    }
    std::vector<AgentMenuOption> options = AgentMenuReading::menu(screen);
    bool drawnLate = false;
    if (context.choice && context.isBlocked && !given)
        for (double waited = 0;
             waited < menuWait && !AgentMenuReading::option(*context.choice, options);
             waited += menuPoll) {
            drawnLate = true;
            transport.pause(menuPoll);
            screen = transport.readScreen();
            options = AgentMenuReading::menu(screen);
        }
    // While the answer waited, the user may have answered in the terminal and the agent asked
    // its next question, whose menu may offer the same labels (every permission does): the menu
    // that came is typed into only while it asks the item's question and the agent still waits
    // on that item.
    if (drawnLate && AgentMenuReading::option(*context.choice, options) &&
        (!asksTheQuestion(context, screen) || !transport.stillAsks()))
        return AgentAnswerSubmission::stale();

    bool hasText = context.text && !context.text->empty();
    if (context.choice) {
        if (auto option = AgentMenuReading::option(*context.choice, options)) {
            select(*option, screen, transport);
            if (hasText) {
                transport.pause(textPause);
                transport.sendText(*context.text);
                transport.sendKeys({"enter"});
            }
            return AgentAnswerSubmission::submitted("menu " + std::to_string(option->number), true);
        }
        if (options.empty() && !context.isBlocked) {
            transport.prompt(joined(context.choice, context.text));
            return AgentAnswerSubmission::submitted("prompt", false);
        }
        return AgentAnswerSubmission::rejected(
            "The choices changed. Open the pane to review them.");
    }
    if (hasText) {
        if (auto free = AgentMenuReading::freeTextOption(options)) {
            select(*free, screen, transport);
            transport.pause(textPause);
        }
        transport.sendText(*context.text);
        transport.sendKeys({"enter"});
        return AgentAnswerSubmission::submitted("text", true);
    }
    return AgentAnswerSubmission::rejected("empty answer");
}

void select(const AgentMenuOption& option, const std::string& screen,
            AgentAnswerTransport& transport) {
    transport.sendKeys({std::to_string(option.number)});
    transport.pause(selectPause);
    std::string after;
    try {
        after = transport.readScreen();
    } catch (const std::exception&) {
        // An unreadable screen fails the check below, so no Enter is sent.
        after.clear();
    }
    if (AgentMenuReading::questionPlace(screen) != AgentMenuReading::questionPlace(after))
        return;
    if (AgentMenuReading::menuQuestion(screen) != AgentMenuReading::menuQuestion(after))
        return;
    bool stillThere = false;
    for (const auto& now : AgentMenuReading::menu(after)) {
        if (now.number == option.number && now.label == option.label) {
            stillThere = true;
            break;
        }
    }
    if (stillThere)
        transport.sendKeys({"enter"});
}

std::string activeQuestionScreen(const std::string& screen, AgentAnswerTransport& transport) {
    if (!AgentMenuReading::menu(screen).empty())
        return screen;
    if (auto keys = AgentMenuReading::openQuestionKeys(screen)) {
        transport.sendKeys(*keys);
        transport.pause(openPause);
        return transport.readScreen();
    }
    return screen;
}

} // namespace tolvan::AgentMenuAnswer
