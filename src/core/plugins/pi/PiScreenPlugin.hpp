#pragma once
// pi's screen: its selector (options between two horizontal rules, the highlighted one marked
// with an arrow, and a hint line naming the keys) and its working indicator.

#include "core/plugins/AgentScreenPlugin.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace tolvan {

/// pi's selector as a question, and the zero-based position of the highlighted option.
struct PiSelector {
    Question question;
    std::size_t selected = 0;
    bool operator==(const PiSelector&) const = default;
};

class PiScreenPlugin : public AgentScreenPlugin {
public:
    std::string agentName() const override { return "pi"; }
    /// The selector on screen, or nothing.
    static std::optional<PiSelector> menu(const std::string& screen);
    /// The selector's question, or nothing.
    std::optional<Question> operationMenu(const std::string& screen) const override;
    /// "Working…" while pi shows its working line near the bottom, or nothing.
    std::optional<std::string> liveStatus(const std::string& screen) const override;
};

} // namespace tolvan
