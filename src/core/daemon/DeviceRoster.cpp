#include "core/daemon/DeviceRoster.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

using namespace coding;

JSON DevicePresence::encode() const {
    JSON::Array linkArray;
    for (const Link& link : links) {
        JSON::Object item{
            {"connected", link.connected}, {"machine", link.machine}, {"via", link.via}};
        put(item, "problem", link.problem);
        linkArray.push_back(std::move(item));
    }
    return JSON::Object{{"build", build}, {"cloudStore", cloudStore},      {"id", id},
                        {"kind", kind},   {"links", std::move(linkArray)}, {"name", name}};
}

std::string DevicePresence::kindName(const std::string& kind) {
    return kind == "mac" ? "computer" : kind;
}

DevicePresence DevicePresence::decode(const JSON& value) {
    const JSON::Object& o = object(value, "DevicePresence");
    DevicePresence presence;
    presence.id = requiredString(o, "id");
    presence.name = requiredString(o, "name");
    presence.kind = requiredString(o, "kind");
    presence.build = requiredString(o, "build");
    presence.cloudStore = requiredString(o, "cloudStore");
    presence.links = list<Link>(requiredArray(o, "links"), [](const JSON& item) {
        const JSON::Object& l = object(item, "Link");
        return Link{requiredString(l, "machine"), requiredString(l, "via"),
                    requiredBool(l, "connected"), optionalString(l, "problem")};
    });
    return presence;
}

JSON ConnectedDevice::encode() const {
    return JSON::Object{
        {"connected", connected}, {"presence", presence.encode()}, {"since", jsonValue(since)}};
}

ConnectedDevice ConnectedDevice::decode(const JSON& value) {
    const JSON::Object& o = object(value, "ConnectedDevice");
    return {DevicePresence::decode(required(o, "presence")), requiredBool(o, "connected"),
            date(required(o, "since"), "since")};
}

bool DeviceRoster::hello(const DevicePresence& presence, Connection connection, Date now) {
    std::lock_guard guard(lock_);
    auto old = live_.find(connection);
    ConnectedDevice entry{presence, true, old != live_.end() ? old->second.since : now};
    if (old != live_.end() && old->second == entry)
        return false;
    live_[connection] = entry;
    gone_.erase(presence.id);
    return true;
}

bool DeviceRoster::left(Connection connection, Date now) {
    std::lock_guard guard(lock_);
    auto found = live_.find(connection);
    if (found == live_.end())
        return false;
    ConnectedDevice entry = std::move(found->second);
    live_.erase(found);
    bool stillLive = std::any_of(live_.begin(), live_.end(), [&](const auto& other) {
        return other.second.presence.id == entry.presence.id;
    });
    if (!stillLive) {
        entry.connected = false;
        entry.since = now;
        gone_[entry.presence.id] = std::move(entry);
    }
    return true;
}

std::vector<ConnectedDevice> DeviceRoster::devices(Date now) {
    std::lock_guard guard(lock_);
    std::map<std::string, ConnectedDevice> merged;
    for (const auto& [connection, entry] : live_) {
        auto kept = merged.find(entry.presence.id);
        if (kept == merged.end() || !(kept->second.since > entry.since))
            merged[entry.presence.id] = entry;
    }
    struct Keyed {
        std::string name;
        ConnectedDevice device;
    };
    std::vector<Keyed> liveList;
    for (auto& [id, entry] : merged)
        liveList.push_back({text::nfc(text::lowercased(entry.presence.name)), entry});
    std::sort(liveList.begin(), liveList.end(), [](const Keyed& a, const Keyed& b) {
        if (a.name != b.name)
            return a.name < b.name;
        return a.device.presence.id < b.device.presence.id;
    });
    std::vector<ConnectedDevice> result;
    for (auto& keyed : liveList)
        result.push_back(std::move(keyed.device));

    std::vector<ConnectedDevice> goneList;
    for (auto it = gone_.begin(); it != gone_.end();) {
        if (now - it->second.since >= memory) {
            // Aged out: forgotten for good rather than hidden, so the roster cannot grow without
            // bound on a long-lived daemon.
            it = gone_.erase(it);
            continue;
        }
        if (!merged.contains(it->first))
            goneList.push_back(it->second);
        ++it;
    }
    std::sort(goneList.begin(), goneList.end(),
              [](const ConnectedDevice& a, const ConnectedDevice& b) { return a.since > b.since; });
    result.insert(result.end(), goneList.begin(), goneList.end());
    return result;
}

} // namespace tolvan
