/*
 * Reads typed values out of parsed JSON and writes optional ones back, turning each mismatch into
 * a JSONError that names the key. Reading runs in two steps: required() or optional() looks the
 * member up and settles whether it counts as present, then a typed reader such as integer() or
 * date() checks its kind. The required and optional variants only join these two steps, so both
 * give the same error for a wrong type. References and pointers handed out point into the JSON
 * passed in, which must outlive them.
 */
#include "agentkit/JSONCoding.hpp"

#include "agentkit/Strings.hpp"
#include "platform/Numbers.hpp"

#include <string>

namespace tolvan::coding {
namespace {

// Builds the error without throwing it, so callers write the throw themselves and need no return
// after it. Key "age" with "an integer" gives: the value of "age" is not an integer.
JSONError typeError(std::string_view key, std::string_view expected) {
    return JSONError(strings::concat({"the value of \"", key, "\" is not ", expected}));
}

} // namespace

const JSON::Object& object(const JSON& value, std::string_view what) {
    if (const JSON::Object* o = value.asObject())
        return *o;
    throw JSONError(std::string(what) + " is not a JSON object");
}

const JSON& required(const JSON::Object& object, std::string_view key) {
    const JSON* value = object.find(key);
    // An explicit null counts as missing here, so {"id": null} fails with the same message as {}.
    if (!value || value->isNull())
        throw JSONError(strings::concat({"missing key \"", key, "\""}));
    return *value;
}

const JSON* optional(const JSON::Object& object, std::string_view key) {
    const JSON* value = object.find(key);
    return value && !value->isNull() ? value : nullptr;
}

std::string string(const JSON& value, std::string_view key) {
    if (const auto* s = value.asString())
        return *s;
    throw typeError(key, "a string");
}

bool boolean(const JSON& value, std::string_view key) {
    if (auto b = value.asBool())
        return *b;
    throw typeError(key, "a boolean");
}

double number(const JSON& value, std::string_view key) {
    if (auto d = value.asDouble())
        return *d;
    throw typeError(key, "a number");
}

std::int64_t integer(const JSON& value, std::string_view key) {
    // A number held as an integer is taken directly. Going through a double would round values
    // beyond 2^53, such as 9007199254740993.
    if (value.isInteger())
        return *value.asInt();
    // A number held as a double passes only if exactInteger can turn it into an int64; otherwise
    // control falls through to the throw.
    if (auto d = value.asDouble())
        if (auto i = exactInteger<std::int64_t>(*d))
            return *i;
    throw typeError(key, "an integer");
}

const JSON::Array& array(const JSON& value, std::string_view key) {
    if (const JSON::Array* a = value.asArray())
        return *a;
    throw typeError(key, "an array");
}

Date date(const JSON& value, std::string_view key) {
    // Text that is no valid date and a value that is no text end in the same error.
    if (const auto* s = value.asString())
        if (auto d = parseISODate(*s))
            return *d;
    throw typeError(key, "an ISO 8601 date");
}

std::string requiredString(const JSON::Object& o, std::string_view key) {
    return string(required(o, key), key);
}
bool requiredBool(const JSON::Object& o, std::string_view key) {
    return boolean(required(o, key), key);
}
std::int64_t requiredInt(const JSON::Object& o, std::string_view key) {
    return integer(required(o, key), key);
}
const JSON::Array& requiredArray(const JSON::Object& o, std::string_view key) {
    return array(required(o, key), key);
}

// Only a missing or null member gives nullopt. One that is present with the wrong type still
// throws, as in the other optional readers.
std::optional<std::string> optionalString(const JSON::Object& o, std::string_view key) {
    if (const JSON* v = optional(o, key))
        return string(*v, key);
    return std::nullopt;
}
std::optional<bool> optionalBool(const JSON::Object& o, std::string_view key) {
    if (const JSON* v = optional(o, key))
        return boolean(*v, key);
    return std::nullopt;
}
std::optional<std::int64_t> optionalInt(const JSON::Object& o, std::string_view key) {
    if (const JSON* v = optional(o, key))
        return integer(*v, key);
    return std::nullopt;
}
std::optional<double> optionalDouble(const JSON::Object& o, std::string_view key) {
    if (const JSON* v = optional(o, key))
        return number(*v, key);
    return std::nullopt;
}
std::optional<Date> optionalDate(const JSON::Object& o, std::string_view key) {
    if (const JSON* v = optional(o, key))
        return date(*v, key);
    return std::nullopt;
}
const JSON::Array* optionalArray(const JSON::Object& o, std::string_view key) {
    if (const JSON* v = optional(o, key))
        return &array(*v, key);
    return nullptr;
}

// An absent value leaves the object untouched: a member already stored under this key stays. A
// present value replaces it.
void put(JSON::Object& o, std::string_view key, const std::optional<std::string>& value) {
    if (value)
        o.insert_or_assign(std::string(key), *value);
}
void put(JSON::Object& o, std::string_view key, const std::optional<bool>& value) {
    if (value)
        o.insert_or_assign(std::string(key), *value);
}
void put(JSON::Object& o, std::string_view key, const std::optional<std::int64_t>& value) {
    if (value)
        o.insert_or_assign(std::string(key), *value);
}
void put(JSON::Object& o, std::string_view key, const std::optional<double>& value) {
    if (value)
        o.insert_or_assign(std::string(key), *value);
}
// Dates are stored as isoDateText writes them, in UTC and whole seconds, so a fraction of a second
// is lost on the way out.
void put(JSON::Object& o, std::string_view key, const std::optional<Date>& value) {
    if (value)
        o.insert_or_assign(std::string(key), isoDateText(*value));
}

JSONError wrongCaseCount() {
    return JSONError("Invalid number of keys found, expected one.");
}

} // namespace tolvan::coding
