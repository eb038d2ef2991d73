/*
 * Turns cloud records into JSON and back, in two shapes. The full shape carries the fields and
 * byte values and is the body LocalCloudStore keeps for each record; the short one holds just the
 * identity and change tag as serialised text. Field values pass through encodeValue and
 * decodeValue, which must agree on their one-letter keys. The two readers differ on bad input:
 * decode throws, while fromSystemFields returns nothing.
 */
#include "core/library/CloudDatabase.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Base64.hpp"

namespace tolvan {

CloudError::CloudError(Code code, std::string message, std::optional<CloudRecord> serverRecord)
    : code_(code), message_(std::move(message)), serverRecord_(std::move(serverRecord)) {}

namespace cloud_database {

// Wraps the value in a one-key object whose key tells its type: the number 5 becomes {"i": 5}, the
// text 5 becomes {"s": "5"}. Without the key a date would read back as a text.
JSON encodeValue(const CloudValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return JSON::object({{"s", *text}});
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return JSON::object({{"i", *number}});
    if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
        JSON::Array list;
        for (const std::string& text : *texts)
            list.emplace_back(text);
        return JSON::object({{"l", JSON(std::move(list))}});
    }
    return JSON::object({{"d", isoDateText(std::get<Date>(value))}});
}

// Takes the first key present, in the order s, i, l. An object with none of them must have d, so
// an unknown kind of value fails here instead of being dropped.
CloudValue decodeValue(const JSON& json) {
    const auto& object = coding::object(json, "field");
    if (const JSON* text = object.find("s"))
        return coding::string(*text, "s");
    if (const JSON* number = object.find("i"))
        return coding::integer(*number, "i");
    if (const JSON* list = object.find("l")) {
        std::vector<std::string> texts;
        for (const JSON& text : coding::array(*list, "l"))
            texts.push_back(coding::string(text, "l"));
        return texts;
    }
    return coding::date(coding::required(object, "d"), "d");
}

} // namespace cloud_database

std::string CloudRecord::encodeSystemFields() const {
    JSON::Object object;
    object.insert_or_assign("recordType", recordType);
    object.insert_or_assign("zone", zone);
    object.insert_or_assign("recordName", recordName);
    coding::put(object, "changeTag", changeTag);
    return JSON(std::move(object)).serialized();
}

std::optional<CloudRecord> CloudRecord::fromSystemFields(std::string_view bytes) {
    auto json = JSON::parse(bytes, std::nothrow);
    if (!json)
        return std::nullopt;
    try {
        const auto& object = coding::object(*json, "system fields");
        CloudRecord out;
        out.recordType = coding::requiredString(object, "recordType");
        out.zone = coding::requiredString(object, "zone");
        out.recordName = coding::requiredString(object, "recordName");
        out.changeTag = coding::optionalString(object, "changeTag");
        // The two value maps stay empty, so this result is no full record: passed to
        // LocalCloudStore::save with a current tag, it would replace the stored body with one that
        // has no fields.
        return out;
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

JSON CloudRecord::encode() const {
    JSON::Object fieldObject, encrypted;
    for (const auto& [key, value] : fields)
        fieldObject.insert_or_assign(key, cloud_database::encodeValue(value));
    // Byte values need not be valid text, which a JSON string requires, so they travel as Base64;
    // decode reverses it.
    for (const auto& [key, value] : encryptedValues)
        encrypted.insert_or_assign(key, base64Encode(value));
    JSON::Object object;
    object.insert_or_assign("recordType", recordType);
    object.insert_or_assign("zone", zone);
    object.insert_or_assign("recordName", recordName);
    coding::put(object, "changeTag", changeTag);
    object.insert_or_assign("fields", JSON(std::move(fieldObject)));
    object.insert_or_assign("encryptedValues", JSON(std::move(encrypted)));
    return object;
}

// A body that does not fit ends in an exception, which LocalCloudStore::load relies on to set the
// record aside. Only changeTag may be absent.
CloudRecord CloudRecord::decode(const JSON& json) {
    const auto& object = coding::object(json, "cloud record");
    CloudRecord out;
    out.recordType = coding::requiredString(object, "recordType");
    out.zone = coding::requiredString(object, "zone");
    out.recordName = coding::requiredString(object, "recordName");
    out.changeTag = coding::optionalString(object, "changeTag");
    for (const auto& [key, value] : coding::object(coding::required(object, "fields"), "fields"))
        out.fields.emplace(key, cloud_database::decodeValue(value));
    for (const auto& [key, value] :
         coding::object(coding::required(object, "encryptedValues"), "encryptedValues")) {
        auto bytes = base64Decode(coding::string(value, key));
        if (!bytes)
            throw JSONError("invalid Base64 in \"encryptedValues\"");
        out.encryptedValues.emplace(key, std::move(*bytes));
    }
    return out;
}

} // namespace tolvan
