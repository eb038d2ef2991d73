#include "app/conversation/ToolStepFace.hpp"

namespace tolvan::ToolStepFace {

namespace {

bool hasDetail(const TranscriptEntry& step) {
    return step.detail && !step.detail->empty();
}

} // namespace

bool expandable(const TranscriptEntry& step) {
    return hasDetail(step) || step.report || step.diffs || step.toolResult;
}

bool inError(const TranscriptEntry& step) {
    return step.isError || (step.toolResult && step.toolResult->isError);
}

bool startsOpen(const TranscriptEntry& step, bool diffsShown) {
    return diffsShown && step.diffs.has_value();
}

Body body(const TranscriptEntry& step) {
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
