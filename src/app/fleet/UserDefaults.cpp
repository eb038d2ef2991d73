#include "app/fleet/UserDefaults.hpp"

#include "platform/Files.hpp"

namespace tolvan {

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    try {
        JSON json = JSON::parse(readFile(path_));
        if (const JSON::Object* object = json.asObject())
            values_ = *object;
    } catch (const std::exception&) {
    }
}

std::string UserDefaults::besideConfig(const std::string& configPath) {
    return parentOf(configPath) + "/defaults.json";
}

JSON UserDefaults::value(std::string_view key) const {
    const JSON* found = values_.find(key);
    return found ? *found : JSON();
}

std::string UserDefaults::string(std::string_view key, std::string fallback) const {
    const JSON* found = values_.find(key);
    return found && found->asString() ? std::string(*found->asString()) : fallback;
}

double UserDefaults::number(std::string_view key, double fallback) const {
    const JSON* found = values_.find(key);
    return found && found->asDouble() ? *found->asDouble() : fallback;
}

bool UserDefaults::boolean(std::string_view key, bool fallback) const {
    const JSON* found = values_.find(key);
    return found && found->asBool() ? *found->asBool() : fallback;
}

bool UserDefaults::set(std::string_view key, JSON value) {
    values_.insert_or_assign(std::string(key), std::move(value));
    try {
        writePrivateFileAtomically(path_, JSON(values_).serialized());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tolvan
