#pragma once
// Whether the in-app browser's web engine may start for this process. The engine's renderers run
// inside a sandbox that refuses to start for the root user, and the engine then ends the whole
// process. Turning the sandbox off ourselves would run every page (any site, any page an agent
// wrote) with root's rights and no wall around a compromised renderer, so as root the app does
// not start the engine and the page goes to the system browser instead, unless whoever runs it
// (a container, a CI job) has turned the sandbox off on purpose.

#include <optional>
#include <string>

namespace tolvan {

namespace EngineSandbox {

/// Why the engine must not start: for user id 0 with the sandbox still on; nothing otherwise.
/// `disableSandbox` is the value of QTWEBENGINE_DISABLE_SANDBOX, `chromiumFlags` that of
/// QTWEBENGINE_CHROMIUM_FLAGS (no value: unset); either turns the sandbox off when it asks so.
std::optional<std::string> problem(unsigned effectiveUser,
                                   const std::optional<std::string>& disableSandbox,
                                   const std::optional<std::string>& chromiumFlags);

/// problem() for this process and its environment.
std::optional<std::string> problemHere();

} // namespace EngineSandbox

} // namespace tolvan
