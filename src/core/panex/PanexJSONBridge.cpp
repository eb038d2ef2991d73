#include "core/panex/PanexJSONBridge.hpp"

namespace tolvan {
namespace {

// The system's parser refuses deeper values, so nothing read from outside comes near it; a value
// built deeper in code fails here instead of exhausting the stack.
constexpr int maximumDepth = 512;

void convert(const JSON& from, panex::PanexJSON& to, int depth) {
    if (depth > maximumDepth)
        throw panex::PanexJSONEncodingError("the value nests too deeply to be converted");
    switch (from.kind()) {
    case JSON::Kind::null:
        to = nullptr;
        return;
    case JSON::Kind::boolean:
        to = *from.asBool();
        return;
    case JSON::Kind::number:
        to = *from.asDouble();
        return;
    case JSON::Kind::string:
        to = *from.asString();
        return;
    case JSON::Kind::array: {
        const JSON::Array& items = *from.asArray();
        panex::PanexJSON::Array converted(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            convert(items[i], converted[i], depth + 1);
        to = std::move(converted);
        return;
    }
    case JSON::Kind::object: {
        // Both objects keep their keys unique and in ascending byte order: the members go in
        // at the end, one by one, without a search.
        panex::PanexJSON::Object converted;
        converted.reserve(from.asObject()->size());
        for (const auto& [key, value] : *from.asObject()) {
            auto at = converted.emplace_hint(converted.end(), key);
            convert(value, at->second, depth + 1);
        }
        to = std::move(converted);
        return;
    }
    }
}

void convert(const panex::PanexJSON& from, JSON& to, int depth) {
    if (depth > maximumDepth)
        throw JSONError("the value nests too deeply to be converted");
    switch (from.kind()) {
    case panex::PanexJSON::Kind::null:
        to = nullptr;
        return;
    case panex::PanexJSON::Kind::boolean:
        to = *from.asBool();
        return;
    case panex::PanexJSON::Kind::number:
        to = *from.asDouble();
        return;
    case panex::PanexJSON::Kind::string:
        to = from.asString()->str();
        return;
    case panex::PanexJSON::Kind::array: {
        const panex::PanexJSON::Array& items = *from.asArray();
        JSON::Array converted(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            convert(items[i], converted[i], depth + 1);
        to = std::move(converted);
        return;
    }
    case panex::PanexJSON::Kind::object: {
        const panex::PanexJSON::Object& members = *from.asObject();
        std::vector<JSONObject::value_type> converted(members.size());
        std::size_t i = 0;
        for (const auto& [key, value] : members) {
            converted[i].first = key;
            convert(value, converted[i].second, depth + 1);
            ++i;
        }
        // Already in key order: taken as they are after one comparison per member.
        to = JSONObject::fromUnsorted(std::move(converted));
        return;
    }
    }
}

} // namespace

panex::PanexJSON toPanexJSON(const JSON& json) {
    panex::PanexJSON converted;
    convert(json, converted, 0);
    return converted;
}

JSON jsonFromPanex(const panex::PanexJSON& json) {
    JSON converted;
    convert(json, converted, 0);
    return converted;
}

} // namespace tolvan
