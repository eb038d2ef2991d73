/*
 * Converts between JSON text and the kernel's Value tree in both directions. parseJson lets
 * simdjson build its document and then copies it recursively into owned arrays, dictionaries and
 * strings; writeJson walks a Value recursively and appends to one string. Both recursions carry a
 * depth counter starting at 0 for the root and throw once it passes kMaxJsonDepth, which bounds
 * stack use.
 */
#include "layoutkernel/core/graph/JsonText.hpp"

#include <simdjson.h>

#include <cmath>

namespace layout {

namespace {
// Copies one simdjson element and everything below it. A child gets its parent's depth plus one,
// so a number inside 512 nested arrays is accepted and one inside 513 is refused. The unchecked
// value_unsafe reads rely on the case label having established the type.
Value convert(simdjson::dom::element element, std::size_t depth) {
    if (depth > kMaxJsonDepth)
        throw JsonTextError("JSON nesting is deeper than the limit");
    switch (element.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        return {};
    case simdjson::dom::element_type::BOOL:
        return element.get_bool().value_unsafe();
    case simdjson::dom::element_type::INT64:
        // Integers beyond 2^53 in magnitude may be rounded here, since a double cannot hold them
        // all exactly.
        return static_cast<double>(element.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(element.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return element.get_double().value_unsafe();
    case simdjson::dom::element_type::STRING:
        return std::string(element.get_string().value_unsafe());
    case simdjson::dom::element_type::ARRAY: {
        Array array;
        simdjson::dom::array items = element.get_array().value_unsafe();
        for (simdjson::dom::element item : items)
            array.push_back(convert(item, depth + 1));
        return array;
    }
    case simdjson::dom::element_type::OBJECT: {
        Dictionary dict;
        simdjson::dom::object fields = element.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair field : fields)
            dict.set(std::string(field.key), convert(field.value, depth + 1));
        return dict;
    }
    }
    return {};
}

// Appends text as a quoted JSON string, for keys as well as values. Bytes from 0x80 up pass
// through unchanged, so UTF-8 input stays UTF-8.
void writeString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        // Where char is signed, bytes above 0x7F would be negative and fall into the control
        // character branch below; the unsigned copy prevents that.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// Tests the value's possible types in turn; a value matching none of them ends as null.
void write(std::string& out, const Value& value, std::size_t depth) {
    if (depth > kMaxJsonDepth)
        throw JsonTextError("JSON nesting is deeper than the limit");
    if (const bool* b = value.boolValue()) {
        out += *b ? "true" : "false";
    } else if (const std::int64_t* i = value.intValue()) {
        out += std::to_string(*i);
    } else if (const double* d = value.doubleValue()) {
        // JSON has no spelling for NaN or infinity.
        out += std::isfinite(*d) ? formatDouble(*d) : "null";
    } else if (const std::string* s = value.stringValue()) {
        writeString(out, *s);
    } else if (const Array* array = value.arrayValue()) {
        out.push_back('[');
        for (std::size_t k = 0; k < array->size(); ++k) {
            if (k > 0)
                out.push_back(',');
            write(out, (*array)[k], depth + 1);
        }
        out.push_back(']');
    } else if (const Dictionary* dict = value.dictionaryValue()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : *dict) {
            if (!first)
                out.push_back(',');
            first = false;
            writeString(out, key);
            out.push_back(':');
            write(out, element, depth + 1);
        }
        out.push_back('}');
    } else {
        out += "null";
    }
}
} // namespace

Value parseJson(std::string_view text) {
    // Keeping one parser per thread reuses its buffers between calls without locking. The parsed
    // elements point into that parser, so they must be converted before the next parse on the same
    // thread.
    thread_local simdjson::dom::parser parser;
    simdjson::padded_string padded(text);
    simdjson::dom::element root;
    if (auto error = parser.parse(padded).get(root))
        throw JsonTextError(std::string("invalid JSON: ") + simdjson::error_message(error));
    return convert(root, 0);
}

std::string writeJson(const Value& value) {
    std::string out;
    write(out, value, 0);
    return out;
}

} // namespace layout
