/*
 * Reads members out of JSON objects in two manners. The lenient readers answer a missing or
 * mistyped member with nothing and accept a null object, so lookups can be chained without checks;
 * the map functions below them are strict and throw, or write the map back as JSON.
 */
#include "core/panex/ModelCoding.hpp"

#include "core/panex/CellMath.hpp"

namespace tolvan::lenient {

namespace {

const JSON* memberOf(const JSON* object, std::string_view key) {
    return object ? object->member(key) : nullptr;
}

} // namespace

std::optional<std::string> text(const JSON* object, std::string_view key) {
    const JSON* member = memberOf(object, key);
    const auto* value = member ? member->asString() : nullptr;
    if (!value)
        return std::nullopt;
    return *value;
}

std::optional<bool> boolean(const JSON* object, std::string_view key) {
    const JSON* member = memberOf(object, key);
    return member ? member->asBool() : std::nullopt;
}

std::optional<double> number(const JSON* object, std::string_view key) {
    const JSON* member = memberOf(object, key);
    return member ? member->asDouble() : std::nullopt;
}

std::optional<std::int64_t> integer(const JSON* object, std::string_view key) {
    // Goes through a double, so a fraction is accepted and cut: 2.9 gives 2, and 1e300 gives 2^53.
    std::optional<double> value = number(object, key);
    if (!value)
        return std::nullopt;
    return cells::fromReal(*value);
}

const JSON* object(const JSON* object, std::string_view key) {
    const JSON* member = memberOf(object, key);
    // Returns the member itself rather than its member list, so the result, null included, can be
    // handed straight to another reader as its object.
    return member && member->asObject() ? member : nullptr;
}

const JSON::Array* array(const JSON* object, std::string_view key) {
    const JSON* member = memberOf(object, key);
    return member ? member->asArray() : nullptr;
}

std::optional<std::map<std::string, std::string>> textMap(const JSON* object,
                                                          std::string_view key) {
    const JSON* member = memberOf(object, key);
    const JSON::Object* members = member ? member->asObject() : nullptr;
    if (!members)
        return std::nullopt;
    std::map<std::string, std::string> map;
    // {"a": "x", "b": 1} gives just a. An object without texts gives an empty map, which differs
    // from the nothing returned for a member that is no object.
    for (const auto& [name, value] : *members)
        if (const auto* text = value.asString())
            map.emplace(name, *text);
    return map;
}

} // namespace tolvan::lenient

namespace tolvan::modelcoding {

std::map<std::string, std::string> stringMap(const JSON& json, std::string_view key) {
    const JSON::Object* members = json.asObject();
    if (!members)
        throw JSONError("key \"" + std::string(key) + "\": expected an object of texts");
    std::map<std::string, std::string> map;
    for (const auto& [name, value] : *members) {
        const auto* text = value.asString();
        // One member of another kind fails the whole map, where textMap would drop it.
        if (!text)
            throw JSONError("key \"" + std::string(key) + "\": member \"" + name +
                            "\" is not a text");
        map.emplace(name, *text);
    }
    return map;
}

JSON encodeStringMap(const std::map<std::string, std::string>& map) {
    JSON::Object object;
    for (const auto& [name, value] : map)
        object.insert_or_assign(name, value);
    return object;
}

} // namespace tolvan::modelcoding
