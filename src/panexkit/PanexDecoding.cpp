#include "panexkit/PanexDecoding.hpp"

#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

#include <functional>

namespace panex {
namespace {

const char* reasonText(PanexDecodingError::Reason reason) {
    switch (reason) {
    case PanexDecodingError::Reason::missingKey:
        return "missing key";
    case PanexDecodingError::Reason::null:
        return "null";
    case PanexDecodingError::Reason::wrongKind:
        return "wrong kind";
    case PanexDecodingError::Reason::numberNotRepresentable:
        return "number not representable";
    }
    return "decoding error";
}

const char* kindText(const PanexJSON& json) {
    switch (json.kind()) {
    case PanexJSON::Kind::boolean:
        return "a boolean";
    case PanexJSON::Kind::number:
        return "a number";
    case PanexJSON::Kind::string:
        return "a string";
    case PanexJSON::Kind::array:
        return "an array";
    case PanexJSON::Kind::object:
        return "an object";
    case PanexJSON::Kind::null:
        return "null";
    }
    return "a value";
}

[[noreturn]] void failKind(const PanexJSON& json, std::string_view expected) {
    if (json.isNull())
        throw PanexDecodingError(PanexDecodingError::Reason::null, std::string(expected),
                                 "found null where a value is required");
    throw PanexDecodingError(PanexDecodingError::Reason::wrongKind, std::string(expected),
                             std::string("found ") + kindText(json));
}

thread_local int recursiveDepth = 0;

} // namespace

PanexDecodingError::PanexDecodingError(Reason reason, std::string expected, std::string description)
    : reason(reason), expected(std::move(expected)), description(std::move(description)) {}

std::string PanexDecodingError::pathText() const {
    std::string text = "$";
    for (const std::string& part : path) {
        if (!part.empty() && part.front() == '[') {
            text += part;
        } else {
            text += '.';
            text += part;
        }
    }
    return text;
}

const char* PanexDecodingError::what() const noexcept {
    try {
        message_ = std::string("cannot decode the multiplexer's reply: ") + reasonText(reason) + " at " +
                   pathText();
        if (reason == Reason::missingKey) message_ += " (key \"" + missingKey + "\")";
        message_ += ", expected " + expected;
        if (!description.empty()) message_ += ": " + description;
        return message_.c_str();
    } catch (...) {
        return "cannot decode the multiplexer's reply";
    }
}

PanexDecodingError PanexDecodingError::missingKeyAt(std::string_view key) {
    PanexDecodingError error(Reason::missingKey, "a member \"" + std::string(key) + "\"",
                             "the required key \"" + std::string(key) + "\" is missing");
    error.missingKey = std::string(key);
    return error;
}

PanexDecodingError PanexDecodingError::missingKeyInRecord(std::string_view key) {
    PanexDecodingError error = missingKeyAt(key);
    error.raisedForMissingKey_ = true;
    return error;
}

void PanexDecodingError::enterKey(std::string_view key) {
    if (raisedForMissingKey_) {
        raisedForMissingKey_ = false;
        return;
    }
    path.insert(path.begin(), std::string(key));
}

void PanexDecodingError::enterIndex(std::size_t index) {
    raisedForMissingKey_ = false;
    path.insert(path.begin(), "[" + std::to_string(index) + "]");
}

PanexJSON encode(const std::map<std::string, std::string>& value) {
    PanexJSON::Object object;
    for (const auto& [key, text] : value) object.emplace(key, PanexJSON(text));
    return PanexJSON(std::move(object));
}

PanexJSON encode(const std::map<std::string, std::optional<std::string>>& value) {
    PanexJSON::Object object;
    for (const auto& [key, text] : value)
        object.emplace(key, text ? PanexJSON(*text) : PanexJSON(nullptr));
    return PanexJSON(std::move(object));
}

void decode(const PanexJSON& json, std::string& out) {
    out = decoding::string(json, "string");
}

void decode(const PanexJSON& json, std::int64_t& out) {
    const std::optional<double> number = json.asDouble();
    if (!number) failKind(json, "integer");
    const std::optional<std::int64_t> whole = tolvan::exactInteger<std::int64_t>(*number);
    if (!whole)
        throw PanexDecodingError(PanexDecodingError::Reason::numberNotRepresentable, "integer",
                                 "the number " + json.serialized() +
                                     " is not a whole number within 64 bits");
    out = *whole;
}

void decode(const PanexJSON& json, double& out) {
    const std::optional<double> number = json.asDouble();
    if (!number) failKind(json, "number");
    out = *number;
}

void decode(const PanexJSON& json, bool& out) {
    const std::optional<bool> value = json.asBool();
    if (!value) failKind(json, "boolean");
    out = *value;
}

void decode(const PanexJSON& json, PanexJSON& out) { out = json; }

void decode(const PanexJSON& json, std::map<std::string, std::string>& out) {
    const PanexJSON::Object& object = decoding::object(json, "object of strings");
    std::map<std::string, std::string> values;
    for (const auto& [key, member] : object) {
        try {
            values.emplace(key, decoding::string(member, "string"));
        } catch (PanexDecodingError& error) {
            error.enterKey(key);
            throw;
        }
    }
    out = std::move(values);
}

void decode(const PanexJSON& json, std::map<std::string, std::optional<std::string>>& out) {
    const PanexJSON::Object& object = decoding::object(json, "object of strings or nulls");
    std::map<std::string, std::optional<std::string>> values;
    for (const auto& [key, member] : object) {
        if (member.isNull()) {
            values.emplace(key, std::nullopt);
            continue;
        }
        const std::string* text = member.asString();
        if (!text) {
            PanexDecodingError error(PanexDecodingError::Reason::wrongKind, "string or null",
                                     std::string("found ") + kindText(member));
            error.enterKey(key);
            throw error;
        }
        values.emplace(key, *text);
    }
    out = std::move(values);
}

namespace decoding {

const PanexJSON::Array& array(const PanexJSON& json) {
    const PanexJSON::Array* array = json.asArray();
    if (!array) failKind(json, "array");
    return *array;
}

DepthGuard::DepthGuard() {
    if (recursiveDepth >= maximumDepth)
        throw PanexDecodingError(PanexDecodingError::Reason::wrongKind,
                                 "at most " + std::to_string(maximumDepth) + " nested levels",
                                 "the value nests too deeply");
    ++recursiveDepth;
}

DepthGuard::~DepthGuard() { --recursiveDepth; }

const PanexJSON::Object& object(const PanexJSON& json, std::string_view typeName) {
    const PanexJSON::Object* object = json.asObject();
    if (!object) failKind(json, typeName);
    return *object;
}

const PanexJSON& required(const PanexJSON::Object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) throw PanexDecodingError::missingKeyInRecord(key);
    return found->second;
}

const PanexJSON* optional(const PanexJSON::Object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->second.isNull()) return nullptr;
    return &found->second;
}

const std::string& string(const PanexJSON& json, std::string_view typeName) {
    const std::string* text = json.asString();
    if (!text) failKind(json, typeName);
    return *text;
}

const std::string& tag(const PanexJSON& json, std::string_view tagKey, std::string_view typeName) {
    const PanexJSON::Object& members = object(json, typeName);
    auto found = members.find(tagKey);
    if (found == members.end()) throw PanexDecodingError::missingKeyAt(tagKey);
    try {
        return string(found->second, "string tag of " + std::string(typeName));
    } catch (PanexDecodingError& error) {
        error.enterKey(tagKey);
        throw;
    }
}

PanexJSON withTag(PanexJSON payload, std::string_view tagKey, std::string_view tagText) {
    if (PanexJSON::Object* members = payload.asObject()) {
        members->insert_or_assign(std::string(tagKey), PanexJSON(tagText));
        return payload;
    }
    // Records always write objects; anything else gets an object of its own.
    return PanexJSON(PanexJSON::Object{{std::string(tagKey), PanexJSON(tagText)}});
}

std::size_t enumerationHash(std::size_t position, bool catchAll, const std::string& text) {
    std::size_t hash = std::hash<std::size_t>()(position);
    if (catchAll) hash ^= tolvan::text::canonicalHash(text) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

bool equalStrings(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return tolvan::text::canonicallyEqual(a, b);
}

bool equalValues(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        auto found = b.find(key);
        if (found == b.end()) {
            // Keys compare as strings too: look for a canonically equivalent spelling.
            bool matched = false;
            for (const auto& [otherKey, otherValue] : b) {
                if (equalStrings(key, otherKey) && equalStrings(value, otherValue)) {
                    matched = true;
                    break;
                }
            }
            if (!matched) return false;
        } else if (!equalStrings(value, found->second)) {
            return false;
        }
    }
    return true;
}

bool equalValues(const std::map<std::string, std::optional<std::string>>& a,
                 const std::map<std::string, std::optional<std::string>>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        auto found = b.find(key);
        if (found == b.end()) {
            bool matched = false;
            for (const auto& [otherKey, otherValue] : b) {
                if (equalStrings(key, otherKey) && equalValues(value, otherValue)) {
                    matched = true;
                    break;
                }
            }
            if (!matched) return false;
        } else if (!equalValues(value, found->second)) {
            return false;
        }
    }
    return true;
}

} // namespace decoding
} // namespace panex
