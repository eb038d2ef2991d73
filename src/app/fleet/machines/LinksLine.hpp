#pragma once
// The one line the app writes whenever this device's links change, for whoever watches its
// output to see which machines it reaches and why the others fail.

#include "core/daemon/DeviceRoster.hpp"

#include <string>
#include <vector>

namespace tolvan {

/// "TOLVAN_LINKS " and each link as machine=up|down via ROUTE (PROBLEM), joined by "; ".
std::string linksLine(const std::vector<DevicePresence::Link>& links);

} // namespace tolvan
