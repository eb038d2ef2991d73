#pragma once
// The scripts the browser runs inside a page, always in the browser's own isolated script world:
// the page's scripts share its document but never see these scripts' globals, their channel back
// to the app, or the armed pick, and cannot forge what they report.
//
// Both report through the app's channel object, reached as `window.__tolvanChannel` once the web
// channel is up: `tolvanErrors(text)` and `tolvanPick(dictionary of texts)`.

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::PageScripts {

/// Installed at document creation in every frame: connects the channel and forwards the
/// document's failed loads of scripts, styles and images as "error: ..." lines.
std::string_view errorScript();
/// Run when the user asks to pick: outlines the hovered element, and on a click (which the page
/// never sees) posts the element or the selection's element and detaches; arming twice leaves
/// one armed pick.
std::string_view pickScript();

/// A console message of the page at error level as an error line: "error: " for an uncaught
/// exception (with its source and line), "unhandled rejection: " for a rejected promise
/// nobody handled, "console.error: " for the rest.
std::string consoleError(std::string_view message, int line, std::string_view source);

} // namespace tolvan::PageScripts
