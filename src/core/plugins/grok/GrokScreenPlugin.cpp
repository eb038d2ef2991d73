/*
 * Cuts the screen into lines and returns what LiveStatus::grok finds in them.
 */
#include "core/plugins/grok/GrokScreenPlugin.hpp"

#include "core/terminal/LiveReply.hpp"

namespace tolvan {

std::optional<std::string> GrokScreenPlugin::liveStatus(const std::string& screen) const {
    return LiveStatus::grok(screenLines(screen));
}

} // namespace tolvan
