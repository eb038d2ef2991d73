#pragma once
// Answers Codex in its pane: its own plan and operation menus by moving the highlight with the
// arrow keys, notes on a question option where Codex offers them, queued questions through their
// editor, and everything else through the generic menu answerer.

#include "core/plugins/AgentAnswerPlugin.hpp"

#include <string>

namespace tolvan {

class CodexAnswerPlugin : public AgentAnswerPlugin {
public:
    std::string agentName() const override { return "codex"; }
    AgentAnswerSubmission answer(const AgentAnswerContext& context,
                                 AgentAnswerTransport& transport) const override;
};

} // namespace tolvan
