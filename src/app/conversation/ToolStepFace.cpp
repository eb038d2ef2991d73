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

Body body(const TranscriptEntry& step, bool diffsShown) {
    if (step.isSubagent())
        return hasDetail(step) || step.report ? Body::subagent : Body::none;
    if (step.diffs && diffsShown)
        return Body::diffs;
    return hasDetail(step) ? Body::detail : Body::none;
}

std::optional<std::string> outputHeading(const TranscriptEntry& step) {
    if (!step.toolResult)
        return std::nullopt;
    const std::string summary = step.toolResult->summary();
    return summary.empty() ? std::string("Output") : "Output \u00b7 " + summary;
}

} // namespace tolvan::ToolStepFace
