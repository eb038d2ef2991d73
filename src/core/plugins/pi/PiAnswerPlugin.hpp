#pragma once
// Answers pi's selector: the highlighted option is moved with the arrow keys and confirmed with
// Enter, after checking before and after moving that the selector is still the one the user
// saw. Answers to a pane whose turn has ended go to the generic menu answerer.

#include "core/plugins/AgentAnswerPlugin.hpp"

namespace tolvan {

class PiAnswerPlugin : public AgentAnswerPlugin {
public:
    std::string agentName() const override { return "pi"; }
    AgentAnswerSubmission answer(const AgentAnswerContext& context,
                                 AgentAnswerTransport& transport) const override;
};

} // namespace tolvan
