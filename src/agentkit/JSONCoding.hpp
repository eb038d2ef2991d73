#pragma once
// Shared rules of the system's own JSON forms: an optional member is left out when absent and
// reads as absent when missing or null; a missing required member fails the whole read; unknown
// members are ignored. Every model's encode()/decode() is written with these helpers so the rules
// hold everywhere alike.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::coding {

/// The object of `value`; throws JSONError naming `what` when it is not an object.
const JSON::Object& object(const JSON& value, std::string_view what);

/// The member `key`, required: throws JSONError("missing key \"key\"") when missing or null.
const JSON& required(const JSON::Object& object, std::string_view key);
/// The member `key`, or nullptr when missing or null.
const JSON* optional(const JSON::Object& object, std::string_view key);

/// Typed reads; each throws JSONError naming the key when the member has the wrong type.
std::string string(const JSON& value, std::string_view key);
bool boolean(const JSON& value, std::string_view key);
double number(const JSON& value, std::string_view key);
/// A number that is integral and fits a signed 64-bit integer.
std::int64_t integer(const JSON& value, std::string_view key);
const JSON::Array& array(const JSON& value, std::string_view key);
/// A date written as ISO 8601 internet date-time text without a fraction.
Date date(const JSON& value, std::string_view key);

std::string requiredString(const JSON::Object& object, std::string_view key);
bool requiredBool(const JSON::Object& object, std::string_view key);
std::int64_t requiredInt(const JSON::Object& object, std::string_view key);
const JSON::Array& requiredArray(const JSON::Object& object, std::string_view key);

std::optional<std::string> optionalString(const JSON::Object& object, std::string_view key);
std::optional<bool> optionalBool(const JSON::Object& object, std::string_view key);
std::optional<std::int64_t> optionalInt(const JSON::Object& object, std::string_view key);
std::optional<double> optionalDouble(const JSON::Object& object, std::string_view key);
std::optional<Date> optionalDate(const JSON::Object& object, std::string_view key);
const JSON::Array* optionalArray(const JSON::Object& object, std::string_view key);

/// Decodes every element of an array with `decode`.
template <typename T, typename F> std::vector<T> list(const JSON::Array& items, F&& decode) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const JSON& item : items)
        out.push_back(decode(item));
    return out;
}

/// Writers: the member is set only when the value is present.
void put(JSON::Object& object, std::string_view key, const std::optional<std::string>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<bool>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<std::int64_t>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<double>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<Date>& value);

/// Encodes every element of a list with its encode() member.
template <typename T> JSON encodeList(const std::vector<T>& items) {
    JSON::Array out;
    out.reserve(items.size());
    for (const T& item : items)
        out.push_back(item.encode());
    return out;
}

/// The error of a union object that does not hold exactly one known case member.
JSONError wrongCaseCount();

} // namespace tolvan::coding
