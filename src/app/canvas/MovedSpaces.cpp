/*
 * Converts pop-out origins to and from JSON and holds them in a map that mirrors one remembered
 * value. The constructor fills the map from that value; `record` and `forget` change the map and
 * then write it out whole through `save`. Callers reach a store through `shared`, which finds or
 * makes the one for a fleet and its defaults in a process-wide registry under a lock. That lock
 * covers the registry only, not the origins inside a store.
 */
#include "app/canvas/MovedSpaces.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace tolvan {

namespace movedspaces {

std::string text(const JSON& json, std::string_view key) {
    const SharedString* value = json.stringMember(key);
    if (!value)
        throw JSONError("moved space: missing text " + std::string(key));
    return std::string(*value);
}

// Absent and null both read as no value, but a member of another type throws, so a malformed
// optional member fails the whole origin just as a missing required one does.
std::optional<std::string> optionalText(const JSON& json, std::string_view key) {
    const JSON* member = json.member(key);
    if (!member || member->isNull())
        return std::nullopt;
    if (!member->asString())
        throw JSONError("moved space: " + std::string(key) + " is not text");
    return std::string(*member->asString());
}

/// One store per live fleet and remembered-values store; a fleet that is gone takes its store
/// with it at the next look-up.
struct Registry {
    struct Entry {
        // Serves as the fleet's identity and as the sign that it has gone; being weak, it does not
        // keep the fleet's token alive.
        std::weak_ptr<bool> fleet;
        const FleetDefaults* defaults;
        // Held by pointer so that the store stays at one address when the vector grows or closes a
        // gap; `shared` hands out references to it.
        std::unique_ptr<MovedSpaces> store;
    };
    std::mutex lock;
    std::vector<Entry> entries; // lock
};

Registry& registry() {
    static Registry* made = new Registry; // never released: stores outlive every caller
    return *made;
}

} // namespace movedspaces

JSON encodeOrigin(const PopOutOrigin& origin) {
    JSON::Object object{{"workspace", origin.workspace},
                        {"tab", origin.tab},
                        {"index", origin.index},
                        {"first", origin.first}};
    if (origin.neighbor)
        object.insert_or_assign("neighbor", *origin.neighbor);
    if (origin.direction)
        object.insert_or_assign("direction", *origin.direction);
    if (origin.ratio)
        object.insert_or_assign("ratio", *origin.ratio);
    // A present but empty list is still written, so it comes back as an empty list and not as an
    // absent one.
    if (origin.panes) {
        std::vector<JSON> panes(origin.panes->begin(), origin.panes->end());
        object.insert_or_assign("panes", JSON(panes));
    }
    if (origin.shape)
        object.insert_or_assign("shape", *origin.shape);
    if (origin.listedAfter)
        object.insert_or_assign("listedAfter", *origin.listedAfter);
    // Written only when true; `decodeOrigin` reads its absence as false, so both values survive
    // the round trip.
    if (origin.selected)
        object.insert_or_assign("selected", true);
    return object;
}

PopOutOrigin decodeOrigin(const JSON& json) {
    using movedspaces::optionalText;
    using movedspaces::text;
    if (!json.asObject())
        throw JSONError("moved space: not an object");
    PopOutOrigin origin;
    origin.workspace = text(json, "workspace");
    origin.tab = text(json, "tab");
    std::optional<std::int64_t> index = json.intMember("index");
    std::optional<bool> first = json.boolMember("first");
    if (!index || !first)
        throw JSONError("moved space: missing index or first");
    origin.index = *index;
    origin.first = *first;
    origin.neighbor = optionalText(json, "neighbor");
    origin.direction = optionalText(json, "direction");
    origin.ratio = json.doubleMember("ratio");
    if (const JSON::Array* panes = json.arrayMember("panes")) {
        std::vector<std::string> ids;
        for (const JSON& pane : *panes) {
            if (!pane.asString())
                throw JSONError("moved space: a pane is not text");
            ids.emplace_back(*pane.asString());
        }
        origin.panes = std::move(ids);
    }
    origin.shape = optionalText(json, "shape");
    origin.listedAfter = optionalText(json, "listedAfter");
    origin.selected = json.boolMember("selected").value_or(false);
    return origin;
}

MovedSpaces::MovedSpaces(FleetDefaults& defaults) : defaults_(defaults) {
    JSON stored = defaults_.value(key);
    const JSON::Object* object = stored.asObject();
    if (!object)
        return;
    try {
        for (const auto& [name, value] : *object)
            origins_[std::string(name)] = decodeOrigin(value);
    } catch (const std::exception&) {
        // Unreadable data starts an empty record; the next save replaces it.
        origins_.clear();
    }
}

MovedSpaces& MovedSpaces::shared(const Fleet& fleet) {
    movedspaces::Registry& registry = movedspaces::registry();
    std::lock_guard guard(registry.lock);
    std::weak_ptr<bool> alive = fleet.alive();
    const FleetDefaults* defaults = &fleet.defaults();
    // Expired entries go before the search. This destroys their stores, so a reference from
    // `shared` must not be used once its fleet is gone.
    std::erase_if(registry.entries,
                  [](const movedspaces::Registry::Entry& entry) { return entry.fleet.expired(); });
    for (movedspaces::Registry::Entry& entry : registry.entries) {
        // Neither pointer ordering before the other means both share one control block, which is
        // the same fleet. The test needs no `lock()` and does not depend on the fleet's address,
        // which a later fleet could reuse.
        bool sameFleet = !entry.fleet.owner_before(alive) && !alive.owner_before(entry.fleet);
        if (sameFleet && entry.defaults == defaults)
            return *entry.store;
    }
    // Built while the registry is still locked, so two threads asking first for the same fleet get
    // one store.
    registry.entries.push_back({alive, defaults, std::make_unique<MovedSpaces>(fleet.defaults())});
    return *registry.entries.back().store;
}

std::string MovedSpaces::keyOf(const std::string& machine, const std::string& space) {
    // The separator keeps pairs apart: without it, "ab" with "c" and "a" with "bc" would both give
    // "abc".
    return machine + '\x1f' + space;
}

std::optional<PopOutOrigin> MovedSpaces::origin(const std::string& machine,
                                                const std::string& space) const {
    auto found = origins_.find(keyOf(machine, space));
    if (found == origins_.end())
        return std::nullopt;
    return found->second;
}

void MovedSpaces::record(const std::string& machine, const std::string& space,
                         const PopOutOrigin& origin) {
    origins_[keyOf(machine, space)] = origin;
    save();
}

void MovedSpaces::forget(const std::string& machine, const std::string& space) {
    // `erase` returns how many entries went, 0 or 1, so forgetting an unknown space writes
    // nothing.
    if (origins_.erase(keyOf(machine, space)) > 0)
        save();
}

// Rebuilds the object from the map each time, under the same joined names the constructor reads
// back, so an entry removed from the map also leaves the stored value.
void MovedSpaces::save() {
    JSON::Object object;
    for (const auto& [name, origin] : origins_)
        object.insert_or_assign(name, encodeOrigin(origin));
    defaults_.set(key, JSON(std::move(object)));
}

} // namespace tolvan
