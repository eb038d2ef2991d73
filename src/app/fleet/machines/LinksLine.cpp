/*
 * Builds its text in one pass over the links in the order given, so an empty list still yields the
 * prefix with its trailing space.
 */
#include "app/fleet/machines/LinksLine.hpp"

namespace tolvan {

std::string linksLine(const std::vector<DevicePresence::Link>& links) {
    std::string line = "TOLVAN_LINKS ";
    for (std::size_t i = 0; i < links.size(); ++i) {
        const DevicePresence::Link& link = links[i];
        line += (i ? "; " : "") + link.machine + "=" + (link.connected ? "up" : "down") + " via " +
                link.via;
        if (link.problem)
            line += " (" + *link.problem + ")";
    }
    return line;
}

} // namespace tolvan
