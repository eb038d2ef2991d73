/*
 * Turns the saved library and its sync bookkeeping into JSON text and back, and builds the records
 * and record names exchanged with the cloud. A snapshot encodes by asking each part to encode
 * itself, and savedLibraryJSONText then lays the tree out as indented text; decoding goes down the
 * same tree and throws at the first member that does not fit. Opaque bytes travel as Base64
 * strings, while item ids inside record names use the URL-safe form without padding. Store errors
 * get their readable message here too.
 */
#include "core/library/SavedLibrarySnapshot.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Base64.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

namespace tolvan {

std::string Base64URL::encode(std::string_view bytes) {
    // The padding is dropped because decode can work it out again from the length: the single byte
    // "a" becomes "YQ", not "YQ==".
    std::string text = base64Encode(bytes, base64URLAlphabet);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<std::string> Base64URL::decode(std::string_view text) {
    std::string standard(text);
    // Maps the two URL-safe characters back to the standard ones that base64Decode is given.
    // Standard characters and padding in the input are refused, so text in the ordinary Base64
    // form is not accepted as a second spelling of the same bytes.
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '=' || c == '+' || c == '/')
            return std::nullopt; // not in the URL-safe alphabet
    }
    // Four characters carry three bytes, so a remainder of one holds just six bits, less than a
    // byte, and no padding could complete it.
    if (standard.size() % 4 == 1)
        return std::nullopt;
    // Restores what encode removed: "YQ" has two characters and gets "==", a text of three gets
    // one "=", and a multiple of four gets none.
    while (standard.size() % 4 != 0)
        standard += '=';
    return base64Decode(standard);
}

namespace saved_library_snapshot {

// Appends one value to the text, calling itself for members and elements one level deeper. The
// caller has already indented the line the value starts on, so just the inner lines and the
// closing bracket are indented here, by two spaces a level. At depth 0, {"a": [1]} puts "a" after
// two spaces, 1 after four, the "]" after two and the "}" after none.
void writePretty(std::string& out, const JSON& value, int depth) {
    auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
    switch (value.kind()) {
    case JSON::Kind::object: {
        const auto& object = *value.asObject();
        // Without this case an empty object would be spread over several lines with a blank one in
        // the middle; arrays are treated likewise below.
        if (object.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : object) { // kept sorted by key
            // The comma goes before each member except the first, so none is left dangling before
            // the closing brace, which JSON forbids.
            if (!first)
                out += ",\n";
            first = false;
            indent(depth + 1);
            appendJSONString(out, key);
            out += " : ";
            writePretty(out, member, depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "}";
        return;
    }
    case JSON::Kind::array: {
        const auto& array = *value.asArray();
        if (array.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ",\n";
            indent(depth + 1);
            writePretty(out, array[i], depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "]";
        return;
    }
    default:
        // Values that are neither objects nor arrays fit on one line, so their compact form is
        // used unchanged.
        out += value.serialized();
        return;
    }
}

// Raw bytes need not be valid UTF-8, so they cannot be put into a JSON string directly;
// decodeLibraryBytes reverses this.
JSON bytes(const std::string& data) {
    return base64Encode(data);
}

// A missing member gives nothing, but one that is present with broken Base64 still throws, so
// damage is not mistaken for absence.
std::optional<std::string> optionalBytes(const JSON::Object& object, std::string_view key) {
    if (const JSON* member = coding::optional(object, key))
        return decodeLibraryBytes(*member, key);
    return std::nullopt;
}

Date requiredDate(const JSON::Object& object, std::string_view key) {
    return coding::date(coding::required(object, key), key);
}

} // namespace saved_library_snapshot

std::string savedLibraryJSONText(const JSON& value) {
    // Checked before writing starts, so a refused value throws before any text is built.
    if (!value.writable())
        throw JSONError("the saved library holds a value that cannot be written");
    std::string out;
    saved_library_snapshot::writePretty(out, value, 0);
    return out;
}

std::string decodeLibraryBytes(const JSON& value, std::string_view key) {
    auto bytes = base64Decode(coding::string(value, key));
    // The key serves just to name the member in the error; it plays no part in the decoding.
    if (!bytes)
        throw JSONError("invalid Base64 in \"" + std::string(key) + "\"");
    return *bytes;
}

JSON SavedLibraryTombstone::encode() const {
    return JSON::object({{"id", id},
                         {"kind", std::string(rawValue(kind))},
                         {"version", version},
                         {"deletedAt", isoDateText(deletedAt)},
                         {"deviceID", deviceID}});
}

SavedLibraryTombstone SavedLibraryTombstone::decode(const JSON& json) {
    const auto& object = coding::object(json, "tombstone");
    // Filled by position in the order the fields are declared, so a field moved in the struct must
    // be moved here as well.
    return {coding::requiredString(object, "id"),
            decodeSavedLibraryItemKind(coding::required(object, "kind"), "kind"),
            coding::requiredInt(object, "version"),
            saved_library_snapshot::requiredDate(object, "deletedAt"),
            coding::requiredString(object, "deviceID")};
}

SavedLibraryRemoteRecord SavedLibraryRemoteRecord::upsert(const SavedLibraryItem& item,
                                                          std::string deviceID, Date modifiedAt,
                                                          std::optional<std::string> operationID) {
    // Kind and id are copied from the item, so all three agree in the new record. The deleted
    // version stays unset, which makes version() answer with the item's own version, and so do the
    // server's change tag and system fields.
    SavedLibraryRemoteRecord out;
    out.kind = item.kind();
    out.id = item.id();
    out.item = item;
    out.deviceID = std::move(deviceID);
    out.modifiedAt = modifiedAt;
    out.operationID = std::move(operationID);
    return out;
}

SavedLibraryRemoteRecord
SavedLibraryRemoteRecord::deletion(SavedLibraryItemKind kind, std::string id, std::int64_t version,
                                   std::string deviceID, Date modifiedAt,
                                   std::optional<std::string> operationID) {
    // The opposite shape to an upsert: no item is set, so the kind, id and version that would have
    // come from it must be passed in. version() then falls through to the deleted version.
    SavedLibraryRemoteRecord out;
    out.kind = kind;
    out.id = std::move(id);
    out.deletedVersion = version;
    out.deviceID = std::move(deviceID);
    out.modifiedAt = modifiedAt;
    out.operationID = std::move(operationID);
    return out;
}

// Encoding the id keeps the tail of the name to letters, digits, "-" and "_", whatever characters
// the id holds. The name carries both kind and id, so parseRecordName can recover them without the
// record's content; the two must change together.
std::string SavedLibraryRemoteRecord::recordName(SavedLibraryItemKind kind, std::string_view id) {
    return std::string(recordNamePrefix) + "-" + std::string(rawValue(kind)) + "-v1-" +
           Base64URL::encode(id);
}

std::optional<std::pair<SavedLibraryItemKind, std::string>>
SavedLibraryRemoteRecord::parseRecordName(std::string_view name) {
    for (auto kind : allSavedLibraryItemKinds) {
        std::string prefix =
            std::string(recordNamePrefix) + "-" + std::string(rawValue(kind)) + "-v1-";
        // A name shorter than the prefix gives a shorter piece here and simply fails to match.
        // Once the match succeeds, the name is at least as long as the prefix, so the substr below
        // cannot go out of range.
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        auto bytes = Base64URL::decode(name.substr(prefix.size()));
        // Gives up instead of trying the next kind, since the kind word differs between the
        // prefixes and a name can match one at most. The UTF-8 check is needed because Base64 can
        // decode to arbitrary bytes, while an id is used as text.
        if (!bytes || !text::isValidUTF8(*bytes))
            return std::nullopt;
        return std::make_pair(kind, std::move(*bytes));
    }
    return std::nullopt;
}

std::int64_t SavedLibraryRemoteRecord::version() const {
    // The item decides when both are present: an item at version 4 beside a deleted version of 7
    // gives 4. A record with neither counts as version 0.
    if (item)
        return item->version();
    return deletedVersion.value_or(0);
}

JSON SavedLibraryRemoteRecord::encode() const {
    JSON::Object object;
    object.insert_or_assign("kind", std::string(rawValue(kind)));
    object.insert_or_assign("id", id);
    // Members for absent values are left out here and looked up as optional in decode, so a
    // deletion comes back without an item.
    if (item)
        object.insert_or_assign("item", item->encode());
    coding::put(object, "deletedVersion", deletedVersion);
    object.insert_or_assign("deviceID", deviceID);
    object.insert_or_assign("modifiedAt", isoDateText(modifiedAt));
    coding::put(object, "operationID", operationID);
    coding::put(object, "serverChangeTag", serverChangeTag);
    if (serverRecordSystemFields)
        object.insert_or_assign("serverRecordSystemFields",
                                saved_library_snapshot::bytes(*serverRecordSystemFields));
    return object;
}

SavedLibraryRemoteRecord SavedLibraryRemoteRecord::decode(const JSON& json) {
    const auto& object = coding::object(json, "remote record");
    SavedLibraryRemoteRecord out;
    out.kind = decodeSavedLibraryItemKind(coding::required(object, "kind"), "kind");
    out.id = coding::requiredString(object, "id");
    // Item and deleted version are read independently of each other; nothing here requires exactly
    // one of them.
    if (const JSON* item = coding::optional(object, "item"))
        out.item = SavedLibraryItem::decode(*item);
    out.deletedVersion = coding::optionalInt(object, "deletedVersion");
    out.deviceID = coding::requiredString(object, "deviceID");
    out.modifiedAt = saved_library_snapshot::requiredDate(object, "modifiedAt");
    out.operationID = coding::optionalString(object, "operationID");
    out.serverChangeTag = coding::optionalString(object, "serverChangeTag");
    out.serverRecordSystemFields =
        saved_library_snapshot::optionalBytes(object, "serverRecordSystemFields");
    return out;
}

JSON SavedLibraryPendingChange::encode() const {
    return JSON::object({{"id", id},
                         {"operation", operation == Operation::upsert ? "upsert" : "delete"},
                         {"record", record.encode()},
                         {"queuedAt", isoDateText(queuedAt)},
                         {"accountGeneration", accountGeneration}});
}

SavedLibraryPendingChange SavedLibraryPendingChange::decode(const JSON& json) {
    const auto& object = coding::object(json, "pending change");
    SavedLibraryPendingChange out;
    out.id = coding::requiredString(object, "id");
    std::string operation = coding::requiredString(object, "operation");
    if (operation == "upsert")
        out.operation = Operation::upsert;
    else if (operation == "delete")
        out.operation = Operation::remove;
    else
        throw JSONError("unknown operation in \"operation\"");
    out.record = SavedLibraryRemoteRecord::decode(coding::required(object, "record"));
    out.queuedAt = saved_library_snapshot::requiredDate(object, "queuedAt");
    out.accountGeneration = coding::requiredString(object, "accountGeneration");
    return out;
}

JSON SavedLibraryConflictCopy::encode() const {
    JSON::Object object;
    object.insert_or_assign("id", id);
    object.insert_or_assign("local", local.encode());
    // The remote side may be an item or just the version at which it was deleted, so each is
    // written separately and may be missing when read.
    if (remote)
        object.insert_or_assign("remote", remote->encode());
    coding::put(object, "remoteDeletedVersion", remoteDeletedVersion);
    object.insert_or_assign("recordedAt", isoDateText(recordedAt));
    object.insert_or_assign("deviceID", deviceID);
    return object;
}

SavedLibraryConflictCopy SavedLibraryConflictCopy::decode(const JSON& json) {
    const auto& object = coding::object(json, "conflict copy");
    // The remote item starts out empty in its positional slot and is filled in below, since it is
    // decoded only if the member exists.
    SavedLibraryConflictCopy out{coding::requiredString(object, "id"),
                                 SavedLibraryItem::decode(coding::required(object, "local")),
                                 std::nullopt,
                                 coding::optionalInt(object, "remoteDeletedVersion"),
                                 saved_library_snapshot::requiredDate(object, "recordedAt"),
                                 coding::requiredString(object, "deviceID")};
    if (const JSON* remote = coding::optional(object, "remote"))
        out.remote = SavedLibraryItem::decode(*remote);
    return out;
}

JSON SavedLibrarySyncState::encode() const {
    JSON::Object object;
    if (engineState)
        object.insert_or_assign("engineState", saved_library_snapshot::bytes(*engineState));
    coding::put(object, "lastSyncAt", lastSyncAt);
    coding::put(object, "lastError", lastError);
    JSON::Object fields;
    for (const auto& [name, data] : recordSystemFields)
        fields.insert_or_assign(name, saved_library_snapshot::bytes(data));
    // Written even when the map is empty, because decode requires the member, unlike the optional
    // ones above.
    object.insert_or_assign("recordSystemFields", JSON(std::move(fields)));
    return object;
}

SavedLibrarySyncState SavedLibrarySyncState::decode(const JSON& json) {
    const auto& object = coding::object(json, "sync state");
    SavedLibrarySyncState out;
    out.engineState = saved_library_snapshot::optionalBytes(object, "engineState");
    out.lastSyncAt = coding::optionalDate(object, "lastSyncAt");
    out.lastError = coding::optionalString(object, "lastError");
    // Each entry maps a name to its own Base64 text. If one is broken the whole state fails to
    // decode, and the error names "recordSystemFields", not the entry at fault.
    for (const auto& [name, data] :
         coding::object(coding::required(object, "recordSystemFields"), "recordSystemFields"))
        out.recordSystemFields.emplace(name, decodeLibraryBytes(data, "recordSystemFields"));
    return out;
}

// Each call draws a new random generation, so two empty snapshots for the same account are not
// equal in that field. Pending changes carry a generation as well.
SavedLibrarySnapshot SavedLibrarySnapshot::empty(std::string accountID) {
    SavedLibrarySnapshot out;
    out.accountID = std::move(accountID);
    out.accountGeneration = randomUUID();
    return out;
}

JSON SavedLibrarySnapshot::encode() const {
    // The map keys are written as they stand, in addition to the id inside each value. Decoding
    // restores the keys from the member names and does not derive them from the ids.
    JSON::Object promptsObject, excerptsObject, tombstonesObject;
    for (const auto& [key, prompt] : prompts)
        promptsObject.insert_or_assign(key, prompt.encode());
    for (const auto& [key, excerpt] : excerpts)
        excerptsObject.insert_or_assign(key, excerpt.encode());
    for (const auto& [key, tombstone] : tombstones)
        tombstonesObject.insert_or_assign(key, tombstone.encode());
    return JSON::object({{"schemaVersion", schemaVersion},
                         {"accountID", accountID},
                         {"accountGeneration", accountGeneration},
                         {"prompts", JSON(std::move(promptsObject))},
                         {"excerpts", JSON(std::move(excerptsObject))},
                         {"tombstones", JSON(std::move(tombstonesObject))},
                         {"pendingChanges", coding::encodeList(pendingChanges)},
                         {"conflicts", coding::encodeList(conflicts)},
                         {"syncState", syncState.encode()}});
}

SavedLibrarySnapshot SavedLibrarySnapshot::decode(const JSON& json) {
    const auto& object = coding::object(json, "saved library");
    SavedLibrarySnapshot out;
    // The version is read but not judged here, nor is the account. A caller that decodes directly
    // has to make the comparisons that SavedLibraryPersistence::load makes.
    out.schemaVersion = coding::requiredInt(object, "schemaVersion");
    out.accountID = coding::requiredString(object, "accountID");
    out.accountGeneration = coding::requiredString(object, "accountGeneration");
    for (const auto& [key, value] : coding::object(coding::required(object, "prompts"), "prompts"))
        out.prompts.emplace(key, SavedLibraryPrompt::decode(value));
    for (const auto& [key, value] :
         coding::object(coding::required(object, "excerpts"), "excerpts"))
        out.excerpts.emplace(key, SavedLibraryExcerpt::decode(value));
    for (const auto& [key, value] :
         coding::object(coding::required(object, "tombstones"), "tombstones"))
        out.tombstones.emplace(key, SavedLibraryTombstone::decode(value));
    // The lists and the sync state are required even when they hold nothing, so a new member added
    // this way would make files written before it fail to decode.
    out.pendingChanges = coding::list<SavedLibraryPendingChange>(
        coding::requiredArray(object, "pendingChanges"), SavedLibraryPendingChange::decode);
    out.conflicts = coding::list<SavedLibraryConflictCopy>(
        coding::requiredArray(object, "conflicts"), SavedLibraryConflictCopy::decode);
    out.syncState = SavedLibrarySyncState::decode(coding::required(object, "syncState"));
    return out;
}

namespace saved_library_snapshot {

std::string message(const SavedLibraryStoreError::Value& value) {
    // std::visit needs an overload for each alternative of the error value, so adding an error
    // type without a message here stops the build instead of failing at run time.
    struct Visitor {
        std::string operator()(const SavedLibraryStoreError::MissingPrompt& e) const {
            return "Saved prompt not found: " + e.id;
        }
        std::string operator()(const SavedLibraryStoreError::MissingExcerpt& e) const {
            return "Saved excerpt not found: " + e.id;
        }
        std::string operator()(const SavedLibraryStoreError::UnsupportedSchema& e) const {
            return "Saved library schema " + std::to_string(e.version) + " is newer than this app";
        }
        std::string operator()(const SavedLibraryStoreError::AccountMismatch& e) const {
            return "Saved library account mismatch: expected " + e.expected + ", found " + e.found;
        }
        std::string operator()(const SavedLibraryStoreError::DeletedItem& e) const {
            return "Saved " + std::string(rawValue(e.kind)) + " was already deleted: " + e.id;
        }
    };
    return std::visit(Visitor{}, value);
}

} // namespace saved_library_snapshot

// The message is built from value_, not from the parameter, which has been moved from by then.
// This relies on value_ being declared before message_, since members are initialised in
// declaration order.
SavedLibraryStoreError::SavedLibraryStoreError(Value value)
    : value_(std::move(value)), message_(saved_library_snapshot::message(value_)) {}

} // namespace tolvan
