#pragma once
// Reading an agent's state from the footer of its screen (the input mode Claude Code shows).

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::ScreenFooter {

/// Claude Code's input mode from its footer ("accept edits" of "⏵⏵ accept edits on (shift+tab
/// to cycle)", "plan mode" of "⏸ plan mode on"): the lowest line that starts with "⏵⏵" or
/// "⏸" and has " on" after its first letter; nothing when no line does.
std::optional<std::string> claudeMode(std::string_view screen);

} // namespace tolvan::ScreenFooter
