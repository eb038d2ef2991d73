/*
 * Answers an on-screen menu by moving its selection with arrow keys and pressing enter. The screen
 * is read twice: first to match the choice with an option and check that the menu is still the one
 * asked about, then to confirm that the selection arrived before enter is sent. A rejection up to
 * the first key press leaves the pane untouched. Finished contexts go to AgentMenuAnswer instead.
 */
#include "core/plugins/pi/PiAnswerPlugin.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

namespace tolvan {

namespace {

constexpr const char* choicesChanged = "The Pi choices changed. Open the pane to review them.";
constexpr const char* chooseAnOption = "Choose an option in this Pi menu.";

std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

AgentAnswerSubmission PiAnswerPlugin::answer(const AgentAnswerContext& context,
                                             AgentAnswerTransport& transport) const {
    if (context.isFinished)
        return AgentMenuAnswer::submit(context, transport, std::nullopt);
    const bool typed = context.text && !context.text->empty();
    // Text and a choice together are refused, so below this the answer has a single source.
    if (context.selectionScope || (typed && context.choice))
        return AgentAnswerSubmission::rejected(chooseAnOption);

    std::optional<PiSelector> before = PiScreenPlugin::menu(transport.readScreen());
    // A menu takes no typed text, but a text that is one of its options' labels, as typed in
    // the composer, names that option.
    std::optional<std::string> choice = context.choice;
    if (typed) {
        if (before)
            for (const QuestionOption& option : before->question.options)
                if (option.label == trimmed(*context.text))
                    choice = option.label;
        if (!choice)
            return AgentAnswerSubmission::rejected(chooseAnOption);
    }
    if (!before)
        return AgentAnswerSubmission::rejected("The Pi menu closed. Open the pane to review it.");
    if (!choice)
        return AgentAnswerSubmission::rejected(choicesChanged);
    // Guards against answering a different menu that has since taken the question's place. Without
    // a question in the context there is nothing to compare.
    if (context.question && (context.question->text != before->question.text ||
                             context.question->options != before->question.options))
        return AgentAnswerSubmission::rejected(choicesChanged);

    const std::vector<QuestionOption>& options = before->question.options;
    // "Back" is a real option in some menus and is then selected like the others; otherwise escape
    // stands for it, sent without a second look at the screen.
    if (*choice == "Back") {
        bool hasBack = false;
        for (const auto& option : options)
            hasBack = hasBack || option.label == "Back";
        if (!hasBack) {
            transport.sendKeys({"esc"});
            return AgentAnswerSubmission::submitted("Pi menu back", true);
        }
    }
    std::optional<std::size_t> target;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // The first of several equal labels is taken.
        if (options[i].label == *choice) {
            target = i;
            break;
        }
    }
    if (!target)
        return AgentAnswerSubmission::rejected(choicesChanged);

    // Signed, as the target may lie above the selection: from index 3 to 1 the distance is -2,
    // which sends "up" twice.
    auto distance =
        static_cast<std::ptrdiff_t>(*target) - static_cast<std::ptrdiff_t>(before->selected);
    if (distance != 0) {
        std::vector<std::string> keys(static_cast<std::size_t>(std::abs(distance)),
                                      distance > 0 ? "down" : "up");
        transport.sendKeys(keys);
        transport.pause(0.1);
    }
    // Checked even when no key was needed, since the menu may have changed since the first reading
    // and enter cannot be taken back.
    std::optional<PiSelector> after = PiScreenPlugin::menu(transport.readScreen());
    if (after && after->question == before->question && after->selected == *target) {
        transport.sendKeys({"enter"});
        return AgentAnswerSubmission::submitted("Pi menu choice", true);
    }
    return AgentAnswerSubmission::rejected("The Pi selection changed. Review it before answering.");
}

} // namespace tolvan
