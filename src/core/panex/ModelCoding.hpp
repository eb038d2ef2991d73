#pragma once
// Readers of the multiplexer's own objects for the `fromJSON` constructors of the multiplexer
// model: a member counts only with the JSON kind asked for, anything else is "missing" and takes
// a fallback. (The system's own strict forms use agentkit's coding helpers.)

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::lenient {

/// The member as text; nothing when missing or not a text (or when `object` is null).
std::optional<std::string> text(const JSON* object, std::string_view key);
/// The member as a boolean; nothing when missing or not a boolean.
std::optional<bool> boolean(const JSON* object, std::string_view key);
/// The member as a number; nothing when missing or not a number.
std::optional<double> number(const JSON* object, std::string_view key);
/// The member as a number truncated toward zero and clamped into -2^53..2^53, where a JSON
/// number holds every integer exactly, so the value survives the system's own JSON form.
std::optional<std::int64_t> integer(const JSON* object, std::string_view key);
/// The member when it is an object; nullptr otherwise.
const JSON* object(const JSON* object, std::string_view key);
/// The member when it is an array; nullptr otherwise.
const JSON::Array* array(const JSON* object, std::string_view key);
/// The text members of an object member (others dropped); nothing when the member is no object.
std::optional<std::map<std::string, std::string>> textMap(const JSON* object, std::string_view key);

} // namespace tolvan::lenient

namespace tolvan::modelcoding {

/// A required-shape map of texts; throws JSONError naming the key for any other value.
std::map<std::string, std::string> stringMap(const JSON& json, std::string_view key);
/// The JSON object of a map of texts.
JSON encodeStringMap(const std::map<std::string, std::string>& map);

/// Runs `read` and, when it throws JSONError, throws it again with `key` in front of its text,
/// so a nested failure names where it happened ("area: missing key \"width\"").
template <typename Read> auto at(std::string_view key, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const JSONError& error) {
        throw JSONError(std::string(key) + ": " + error.what());
    }
}

} // namespace tolvan::modelcoding
