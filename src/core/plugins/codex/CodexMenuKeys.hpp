#pragma once
// Menu navigation shared by Codex's approval answers and its queued question answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/plugins/AgentMenuReading.hpp"

namespace tolvan::CodexMenuKeys {

/// The keys that move the highlight from one option number to another.
inline std::vector<std::string> moves(std::int64_t from, std::int64_t to) {
    std::int64_t d = to - from;
    return std::vector<std::string>(static_cast<std::size_t>(d >= 0 ? d : -d),
                                    d >= 0 ? "down" : "up");
}

/// The highlighted option of a menu, or nothing when none is highlighted.
inline std::optional<AgentMenuOption> firstSelected(const std::vector<AgentMenuOption>& menu) {
    for (const AgentMenuOption& option : menu)
        if (option.selected)
            return option;
    return std::nullopt;
}

} // namespace tolvan::CodexMenuKeys
