#include "app/ssh/BridgeTarget.hpp"

#include "agentkit/JSONCoding.hpp"

#include <functional>

namespace tolvan {

JSON BridgeTarget::encode() const {
    JSON::Object out{{"host", host},
                     {"port", static_cast<std::int64_t>(port)},
                     {"user", user},
                     {"command", command}};
    if (hostKey)
        out["hostKey"] = JSON(*hostKey);
    return out;
}

BridgeTarget BridgeTarget::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "BridgeTarget");
    BridgeTarget target;
    target.host = coding::requiredString(o, "host");
    std::int64_t port = coding::requiredInt(o, "port");
    if (port < 0 || port > 65535)
        throw JSONError("BridgeTarget: port out of range");
    target.port = static_cast<int>(port);
    target.user = coding::requiredString(o, "user");
    target.command = coding::requiredString(o, "command");
    if (const JSON* key = o.find("hostKey"); key && !key->isNull()) {
        if (!key->asString())
            throw JSONError("BridgeTarget: hostKey is not a string");
        target.hostKey = key->asString()->str();
    }
    return target;
}

std::size_t BridgeTarget::hash() const {
    std::size_t seed = 0;
    auto mix = [&](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::string>()(host));
    mix(std::hash<int>()(port));
    mix(std::hash<std::string>()(user));
    mix(std::hash<std::string>()(command));
    mix(hostKey.has_value());
    if (hostKey)
        mix(std::hash<std::string>()(*hostKey));
    return seed;
}

} // namespace tolvan
