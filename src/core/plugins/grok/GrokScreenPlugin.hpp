#pragma once
// What Grok shows on its screen: only its working spinner above the input box is read.

#include "core/plugins/AgentScreenPlugin.hpp"

namespace tolvan {

class GrokScreenPlugin final : public AgentScreenPlugin {
public:
    std::string agentName() const override { return "grok"; }
    /// The words of the spinner line just above the input box.
    std::optional<std::string> liveStatus(const std::string& screen) const override;
};

} // namespace tolvan
