/*
 * Derives a tool step's wording, body and element names from its transcript entry alone, and keeps
 * no state between calls. Two tests carry most of it: hasDetail feeds both expandable and body,
 * and declined feeds both line and groupTitle, so a step and its group agree on what was turned
 * down.
 */
#include "app/conversation/ToolStepFace.hpp"

#include <algorithm>
#include <string_view>

namespace tolvan::ToolStepFace {

namespace {

// An input that is present but empty counts as none, so it neither makes a step expandable nor
// gives it a body.
bool hasDetail(const TranscriptEntry& step) {
    return step.detail && !step.detail->empty();
}

} // namespace

// A result alone is enough: body may then give none, but outputHeading still has a heading to
// show.
bool expandable(const TranscriptEntry& step) {
    return hasDetail(step) || step.report || step.diffs || step.toolResult;
}

bool inError(const TranscriptEntry& step) {
    return step.isError || (step.toolResult && step.toolResult->isError);
}

bool declined(const TranscriptEntry& step) {
    if (!step.toolResult)
        return false;
    // Codex completes a command the user turned down at its approval with this status, and its
    // older record gives the call these words as its only output.
    if (step.toolResult->status == "declined" ||
        step.toolResult->outputText() == "exec command rejected by user")
        return true;
    // Claude Code's words for a call the user said No to at its permission menu.
    static constexpr std::string_view refusal =
        "The user doesn't want to proceed with this tool use";
    // Both conditions matter: a successful output that happens to quote these words is not a
    // refusal, nor is an error that has them further in. Searching back from position 0 tests only
    // the start of the output.
    return step.toolResult->isError && step.toolResult->outputText().rfind(refusal, 0) == 0;
}

namespace {

// Text without a space is all verb, so "Ran" becomes just "Declined".
std::string withVerb(const std::string& text, std::string_view verb) {
    const std::size_t space = text.find(' ');
    return std::string(verb) + (space == std::string::npos ? std::string() : text.substr(space));
}

} // namespace

std::string line(const TranscriptEntry& step) {
    return declined(step) ? withVerb(step.text.str(), "Declined") : step.text.str();
}

std::string groupTitle(const std::string& title, const std::vector<TranscriptEntry>& steps) {
    const auto count = std::count_if(steps.begin(), steps.end(),
                                     [](const TranscriptEntry& step) { return declined(step); });
    // This must come before the comparison with the size: an empty group has 0 of 0 declined and
    // would otherwise read as wholly declined.
    if (count == 0)
        return title;
    if (static_cast<std::size_t>(count) == steps.size())
        return withVerb(title, "Declined");
    return title + " \u00b7 " + std::to_string(count) + " declined";
}

bool startsOpen(const TranscriptEntry& step, bool diffsShown) {
    return diffsShown && step.diffs.has_value();
}

Body body(const TranscriptEntry& step) {
    // Tested ahead of the diffs, so a subagent step never opens to Body::diffs.
    if (step.isSubagent())
        return hasDetail(step) || step.report ? Body::subagent : Body::none;
    if (step.diffs)
        return Body::diffs;
    return hasDetail(step) ? Body::detail : Body::none;
}

std::optional<std::string> outputHeading(const TranscriptEntry& step) {
    if (!step.toolResult)
        return std::nullopt;
    const std::string summary = step.toolResult->summary();
    return summary.empty() ? std::string("Output") : "Output \u00b7 " + summary;
}

std::string headerName(const TranscriptEntry& step) {
    return "tool-step-" + (step.toolID ? *step.toolID : step.text.str());
}

std::string resultName(const TranscriptEntry& step) {
    return "tool-result-" + (step.toolID ? *step.toolID : std::string("unidentified"));
}

} // namespace tolvan::ToolStepFace
