#include "panexkit/PanexJSON.hpp"

#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

#include <simdjson.h>

#include <charconv>
#include <cmath>

namespace panex {
namespace {

// Variant order differs from Kind order (null is first in the variant so it is the default).
constexpr PanexJSON::Kind kindOfIndex[] = {PanexJSON::Kind::null,   PanexJSON::Kind::boolean,
                                           PanexJSON::Kind::number, PanexJSON::Kind::string,
                                           PanexJSON::Kind::array,  PanexJSON::Kind::object};

PanexJSON fromElement(simdjson::dom::element element) {
    switch (element.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        return nullptr;
    case simdjson::dom::element_type::BOOL:
        return bool(element.get_bool().value_unsafe());
    case simdjson::dom::element_type::INT64:
        return static_cast<double>(element.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(element.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return element.get_double().value_unsafe();
    case simdjson::dom::element_type::STRING:
        return std::string(element.get_string().value_unsafe());
    case simdjson::dom::element_type::ARRAY: {
        simdjson::dom::array array = element.get_array().value_unsafe();
        PanexJSON::Array items;
        items.reserve(array.size());
        for (simdjson::dom::element item : array) items.push_back(fromElement(item));
        return items;
    }
    case simdjson::dom::element_type::OBJECT: {
        PanexJSON::Object members;
        simdjson::dom::object object = element.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair field : object)
            // JSON allows repeated keys; the last one wins, as most decoders do.
            members.insert_or_assign(std::string(field.key), fromElement(field.value));
        return members;
    }
    }
    return nullptr;
}

} // namespace

std::size_t PanexJSON::kindIndex() const {
    return static_cast<std::size_t>(kindOfIndex[value_.index()]);
}

const PanexJSON* PanexJSON::member(std::string_view key) const {
    const Object* object = asObject();
    if (!object) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

const PanexJSON* PanexJSON::element(std::int64_t index) const {
    const Array* array = asArray();
    if (!array || index < 0 || static_cast<std::uint64_t>(index) >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(index)];
}

std::optional<bool> PanexJSON::asBool() const {
    if (const bool* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<double> PanexJSON::asDouble() const {
    if (const double* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> PanexJSON::asInt() const {
    if (const double* d = std::get_if<double>(&value_)) return tolvan::clampToInteger<std::int64_t>(*d);
    return std::nullopt;
}

PanexJSON PanexJSON::parse(std::string_view text) {
    // One parser per thread: it keeps its buffers between calls, which matters on hot paths.
    thread_local simdjson::dom::parser parser;
    simdjson::padded_string padded(text);
    simdjson::dom::element root;
    auto error = parser.parse(padded).get(root);
    if (error) throw PanexJSONSyntaxError(std::string("invalid JSON: ") + simdjson::error_message(error));
    return fromElement(root);
}

void appendJSONString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
    out.push_back('"');
}

bool appendJSONNumber(std::string& out, double value) {
    if (!std::isfinite(value)) return false;
    char buffer[32];
    std::to_chars_result result;
    constexpr double twoTo53 = 9007199254740992.0;
    if (std::trunc(value) == value && std::fabs(value) < twoTo53) {
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    out.append(buffer, result.ptr);
    return true;
}

bool PanexJSON::appendTo(std::string& out) const {
    switch (value_.index()) {
    case 0: out += "null"; return true;
    case 1: out += std::get<bool>(value_) ? "true" : "false"; return true;
    case 2: return appendJSONNumber(out, std::get<double>(value_));
    case 3: appendJSONString(out, std::get<std::string>(value_)); return true;
    case 4: {
        out.push_back('[');
        bool first = true;
        for (const PanexJSON& item : std::get<Array>(value_)) {
            if (!first) out.push_back(',');
            first = false;
            if (!item.appendTo(out)) return false;
        }
        out.push_back(']');
        return true;
    }
    default: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : std::get<Object>(value_)) {
            if (!first) out.push_back(',');
            first = false;
            appendJSONString(out, key);
            out.push_back(':');
            if (!member.appendTo(out)) return false;
        }
        out.push_back('}');
        return true;
    }
    }
}

std::string PanexJSON::serialized() const {
    std::string out;
    if (!appendTo(out)) return "null";
    return out;
}

PanexJSON::Object PanexJSON::objectFields(const PanexJSON& encoded) {
    if (const Object* object = encoded.asObject()) return *object;
    return {};
}

bool PanexJSON::operator==(const PanexJSON& other) const {
    if (value_.index() != other.value_.index()) return false;
    switch (value_.index()) {
    case 0: return true;
    case 1: return std::get<bool>(value_) == std::get<bool>(other.value_);
    case 2: return std::get<double>(value_) == std::get<double>(other.value_);
    case 3:
        return tolvan::text::canonicallyEqual(std::get<std::string>(value_),
                                              std::get<std::string>(other.value_));
    case 4: return std::get<Array>(value_) == std::get<Array>(other.value_);
    default: return std::get<Object>(value_) == std::get<Object>(other.value_);
    }
}

} // namespace panex
