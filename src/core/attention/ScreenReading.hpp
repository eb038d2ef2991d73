#pragma once
// Facts read from an agent pane's screen that no record holds: the Claude Code permission mode
// in the footer and the faint inline suggestion in its prompt line. Stateless; any thread.

#include "agentkit/Pending.hpp"
#include "agentkit/StatusLine.hpp"
#include "core/config/AttentionKind.hpp"
#include "core/panex/AgentKind.hpp"
#include "core/plugins/AgentExtension.hpp"
#include "core/plugins/AgentMenuReading.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::ScreenReading {

/// The permission mode shown in a Claude Code footer line ("⏵⏵ accept edits on", "⏸ plan mode
/// on"): the text from the line's first letter up to " on", from the lowest such line.
std::optional<std::string> claudeMode(std::string_view screen);

/// The faint suggestion in the lowest "❯" prompt line of a screen read with its escape
/// sequences; nothing when the user typed visible text or the prompt shows its placeholder.
std::optional<std::string> suggestion(std::string_view ansiScreen);

/// The plain text of a screen read with its escape sequences: every escape sequence (CSI, OSC,
/// and the two-byte forms) removed and each line without trailing spaces, which is how the
/// multiplexer writes the same lines as plain text. Lets one read serve both forms.
std::string plainText(std::string_view ansiScreen);

/// The last `lines` lines of a screen as read (no line is dropped or trimmed), which is what a
/// read of that many lines gives when the longer read already left out trailing blank lines.
std::string_view lastLines(std::string_view screen, std::size_t lines);

/// The faint state after one select-graphic-rendition sequence whose parameter text (between
/// "[" and "m") is `parameters`.
bool faintAfter(std::string_view parameters, bool wasFaint);

// The menu reader's operations under one name, for callers in the core and the app.

/// The menu reader's default question markers.
const std::vector<std::string>& defaultQuestionMarkers();
bool isQuestionScreen(std::string_view screen, const std::vector<std::string>& markers);
std::vector<AgentMenuOption> menu(std::string_view screen);
std::optional<std::string> menuQuestion(std::string_view screen);
std::optional<std::pair<std::int64_t, std::int64_t>> questionPlace(std::string_view screen);
/// The option a choice selects; the kind is not used.
std::optional<AgentMenuOption> option(std::string_view choice, AttentionKind kind,
                                      const std::vector<AgentMenuOption>& options);
std::optional<std::vector<std::string>> openQuestionKeys(std::string_view screen);
std::optional<AgentMenuOption> freeTextOption(const std::vector<AgentMenuOption>& options);
/// The model and effort of a Codex footer, or nothing.
std::optional<StatusLine> codexModelStatus(std::string_view screen);
/// A Codex plan approval or operation menu as a question, or nothing.
std::optional<Question> codexOperationMenu(std::string_view screen);

} // namespace tolvan::ScreenReading

namespace tolvan::AgentPrompt {

/// The prompt text an agent's input box shows, through its input plugin; nothing without one.
/// The kind forms look the plugin up among the built-in extensions of the default records home.
std::optional<std::string> read(const std::string& screen, AgentKind kind);
std::optional<std::string> read(const std::string& screen, const std::string& agentName,
                                const AgentInputPlugins& plugins);
/// Whether the prompt as read shows the typed text.
bool shows(const std::string& prompt, const std::string& typed, AgentKind kind);
bool shows(const std::string& prompt, const std::string& typed, const std::string& agentName,
           const AgentInputPlugins& plugins);
/// The keys that turn the typed text into the wanted one.
std::string keystrokes(const std::string& from, const std::string& to, AgentKind kind);
std::string keystrokes(const std::string& from, const std::string& to, const std::string& agentName,
                       const AgentInputPlugins& plugins);

} // namespace tolvan::AgentPrompt
