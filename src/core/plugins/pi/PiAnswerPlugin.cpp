#include "core/plugins/pi/PiAnswerPlugin.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

namespace tolvan {

namespace {

constexpr const char* choicesChanged = "The Pi choices changed. Open the pane to review them.";

} // namespace

AgentAnswerSubmission PiAnswerPlugin::answer(const AgentAnswerContext& context,
                                             AgentAnswerTransport& transport) const {
    if (context.isFinished)
        return AgentMenuAnswer::submit(context, transport, std::nullopt);
    if (context.selectionScope || (context.text && !context.text->empty()))
        return AgentAnswerSubmission::rejected("Choose an option in this Pi menu.");

    std::optional<PiSelector> before = PiScreenPlugin::menu(transport.readScreen());
    if (!before)
        return AgentAnswerSubmission::rejected("The Pi menu closed. Open the pane to review it.");
    if (!context.choice)
        return AgentAnswerSubmission::rejected(choicesChanged);
    if (context.question && (context.question->text != before->question.text ||
                             context.question->options != before->question.options))
        return AgentAnswerSubmission::rejected(choicesChanged);

    const std::vector<QuestionOption>& options = before->question.options;
    if (*context.choice == "Back") {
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
        if (options[i].label == *context.choice) {
            target = i;
            break;
        }
    }
    if (!target)
        return AgentAnswerSubmission::rejected(choicesChanged);

    auto distance =
        static_cast<std::ptrdiff_t>(*target) - static_cast<std::ptrdiff_t>(before->selected);
    if (distance != 0) {
        std::vector<std::string> keys(static_cast<std::size_t>(std::abs(distance)),
                                      distance > 0 ? "down" : "up");
        transport.sendKeys(keys);
        transport.pause(0.1);
    }
    std::optional<PiSelector> after = PiScreenPlugin::menu(transport.readScreen());
    if (after && after->question == before->question && after->selected == *target) {
        transport.sendKeys({"enter"});
        return AgentAnswerSubmission::submitted("Pi menu choice", true);
    }
    return AgentAnswerSubmission::rejected("The Pi selection changed. Review it before answering.");
}

} // namespace tolvan
