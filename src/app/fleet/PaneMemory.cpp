/*
 * Reads both pane maps from the defaults once, at construction, answers lookups from memory and
 * writes a map back when an entry in it changes. Lookups and writes build their keys through the
 * same key(), and each map has its own storage name, so one that fails to load leaves the other
 * intact.
 */
#include "app/fleet/PaneMemory.hpp"

#include "app/fleet/FleetTypes.hpp"

#include <string_view>

namespace tolvan {

namespace {

constexpr std::string_view lastPaneKey = "tolvan.lastPane";
constexpr std::string_view lastPaneInTabKey = "tolvan.lastPaneInTab";

/// The map stored under `name`; empty when missing or when any value is not a string.
std::map<std::string, std::string> storedPaneMap(const FleetDefaults& defaults,
                                                 std::string_view name) {
    std::map<std::string, std::string> map;
    JSON stored = defaults.value(name);
    const JSON::Object* object = stored.asObject();
    if (!object)
        return map;
    for (const auto& [key, value] : *object) {
        const SharedString* pane = value.asString();
        if (!pane)
            return {};
        map[key] = std::string(*pane);
    }
    return map;
}

/// Sets key to pane; when that changed the map, stores the whole map under `name`.
void rememberPaneIn(std::map<std::string, std::string>& map, std::string key,
                    const std::string& pane, FleetDefaults& defaults, std::string_view name) {
    // try_emplace leaves an existing value alone and returns its entry, so one search serves both
    // cases: a new key is stored, "p1" over "p1" returns early, and "p2" over "p1" is replaced and
    // stored.
    auto [entry, added] = map.try_emplace(std::move(key), pane);
    if (!added) {
        if (entry->second == pane)
            return;
        entry->second = pane;
    }
    JSON::Object stored;
    for (const auto& [k, v] : map)
        stored.insert_or_assign(k, JSON(v));
    defaults.set(name, JSON(std::move(stored)));
}

// Returns a copy, which a later remember() cannot change; an unknown key gives nothing rather than
// an empty string.
std::optional<std::string> lookUp(const std::map<std::string, std::string>& map,
                                  const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? std::nullopt : std::optional<std::string>(found->second);
}

} // namespace

// defaults_ is declared before the maps and so is initialised first, which both loads depend on.
// It must not be null, as it is dereferenced here.
PaneMemory::PaneMemory(std::shared_ptr<FleetDefaults> defaults)
    : defaults_(std::move(defaults)), last_(storedPaneMap(*defaults_, lastPaneKey)),
      lastInTab_(storedPaneMap(*defaults_, lastPaneInTabKey)) {}

std::string PaneMemory::key(const std::string& machine, const std::string& id) {
    // These keys are also what is stored, so with another separator the entries saved earlier
    // would no longer be found.
    return machine + '\x1f' + id;
}

std::optional<std::string> PaneMemory::last(const std::string& machine,
                                            const std::string& space) const {
    return lookUp(last_, key(machine, space));
}

std::optional<std::string> PaneMemory::lastInTab(const std::string& machine,
                                                 const std::string& tab) const {
    return lookUp(lastInTab_, key(machine, tab));
}

// Without a tab only the space's map is touched; the tab map keeps what it had.
void PaneMemory::remember(const AgentRef& ref, const std::string& space,
                          const std::optional<std::string>& tab) {
    rememberPaneIn(last_, key(ref.machine, space), ref.pane, *defaults_, lastPaneKey);
    if (tab)
        rememberPaneIn(lastInTab_, key(ref.machine, *tab), ref.pane, *defaults_, lastPaneInTabKey);
}

} // namespace tolvan
