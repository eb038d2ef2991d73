#pragma once
// Facts read from an agent pane's screen that no record holds: the Claude Code permission mode
// in the footer and the faint inline suggestion in its prompt line. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::ScreenReading {

/// The permission mode shown in a Claude Code footer line ("⏵⏵ accept edits on", "⏸ plan mode
/// on"): the text from the line's first letter up to " on", from the lowest such line.
std::optional<std::string> claudeMode(std::string_view screen);

/// The faint suggestion in the lowest "❯" prompt line of a screen read with its escape
/// sequences; nothing when the user typed visible text or the prompt shows its placeholder.
std::optional<std::string> suggestion(std::string_view ansiScreen);

/// The faint state after one select-graphic-rendition sequence whose parameter text (between
/// "[" and "m") is `parameters`.
bool faintAfter(std::string_view parameters, bool wasFaint);

} // namespace tolvan::ScreenReading
