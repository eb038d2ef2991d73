/*
 * Supplies the location hash and the defaults that a session or plugin inherits when it does not
 * override them.
 */
#include "core/plugins/AgentRecordPlugin.hpp"

namespace tolvan {

std::size_t AgentRecordLocationHash::operator()(const AgentRecordLocation& location) const {
    std::size_t seed = std::hash<std::string>{}(location.path);
    // Mixing in the shifted seed makes the order of the fields count and keeps two equal paths
    // from cancelling out.
    seed ^= std::hash<std::string>{}(location.watchedPath) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
            (seed >> 2);
    return seed;
}

AgentRecordReading AgentRecordSession::readWhole(bool) {
    return read();
}

void AgentRecordPlugin::noteAgents(const std::vector<AgentRecordContext>&) {}

bool AgentRecordPlugin::isCurrent(const AgentRecordContext&, const std::string&) {
    return true;
}

} // namespace tolvan
