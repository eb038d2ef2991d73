#pragma once
// The control methods' parameters, read with bounds: a client of the control socket is any
// process of the user (every agent among them), so no text it sends may be longer than its
// use needs, type keys into an agent, or name a file the app must not write.

#include "agentkit/JSON.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::ControlServerParams {

/// The longest text parameter in general (an answer's text, as the phone road takes it).
constexpr std::size_t maxText = 16384;
/// The longest search query: searching runs on the main thread over every agent.
constexpr std::size_t maxQuery = 4096;
/// The longest path.
constexpr std::size_t maxPath = 4096;
/// The most members of a list or object parameter.
constexpr std::size_t maxItems = 256;

/// The text parameter; nothing when absent or not a text. Throws DaemonError::invalid when it
/// is longer than `limit` bytes.
std::optional<std::string> text(const JSON& params, std::string_view key,
                                std::size_t limit = maxText);
/// The texts of a list parameter (members that are not texts are skipped). Throws
/// DaemonError::invalid past maxItems members or a member past `limit` bytes.
std::vector<std::string> texts(const JSON& params, std::string_view key,
                               std::size_t limit = maxText);
/// Throws DaemonError::invalid when the text would reach a terminal as key presses (control
/// characters but a line feed or tab, when `allowLines`).
void refuseControls(const std::optional<std::string>& text, std::string_view key, bool allowLines);
/// The path a picture is written to: absolute, without a NUL, at most maxPath bytes. Throws
/// DaemonError (missing or invalid) otherwise.
std::string picturePath(const JSON& params);
/// Writes the bytes to a new file or in place of a regular file at the absolute path, never
/// through a link and never into a special file: through a temporary sibling that is renamed
/// over the name, so a crash leaves the old file or the new one. Throws ControlError naming the
/// path and the reason.
void writePicture(const std::string& path, std::string_view bytes);

} // namespace tolvan::ControlServerParams
