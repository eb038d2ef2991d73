#pragma once
// Handing an address to the system's browser, the one road of every feature that opens a link
// outside the app: a desktop without a browser is said on screen, not only in the log.

#include <functional>
#include <string>

namespace tolvan {

class Fleet;

namespace DesktopOpener {

/// Hands `url` to the desktop's opener (xdg-open) and calls `failed` when it could not open it.
/// Qt's own road starts the opener and reports success before the opener has found a browser,
/// so a desktop without one said nothing on screen; the opener's exit says it. Anything but an
/// http(s) address, and a desktop without the opener, take Qt's road.
void open(const std::string& url, std::function<void()> failed);

/// Opens `url` as `open` does; where nothing opens it, the fleet's notice says "No browser to
/// open <url>" (while the fleet lives).
void openOrSay(Fleet& fleet, const std::string& url);

} // namespace DesktopOpener

} // namespace tolvan
