/*
 * Merges appearance settings between devices by comparing the stamp on each key's value. edit
 * stamps local changes above every counter in the document, merge keeps the larger stamp per key,
 * and importLegacy feeds older settings through merge with the lowest counter. settings then lays
 * the result over a base. Decoding checks only the shape of the JSON, so a decoded replica or
 * document needs isValid before its contents are relied on.
 */
#include "core/config/AppearanceReplica.hpp"

#include <algorithm>
#include <limits>

#include "agentkit/JSONCoding.hpp"
#include "core/config/AttentionKind.hpp"
#include "core/config/TolvanConfig.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

namespace tolvan {

namespace {

// The limit is in bytes, not characters: 64 two-byte characters fill it.
bool validReplicaName(const std::string& name) {
    return !name.empty() && name.size() <= 128 && text::isValidUTF8(name);
}

JSON encodeRegister(const AppearanceReplica::Register& r) {
    return JSON::object(
        {{"stamp", JSON::object({{"counter", JSON(static_cast<double>(r.stamp.counter))},
                                 {"replica", JSON(r.stamp.replica)}})},
         {"value", r.value}});
}

AppearanceReplica::Register decodeRegister(const JSON& json) {
    const JSON::Object& object = coding::object(json, "register");
    const JSON::Object& stamp = coding::object(coding::required(object, "stamp"), "stamp");
    const JSON& counter = coding::required(stamp, "counter");
    const std::optional<double> number = counter.asDouble();
    const std::optional<std::uint64_t> exact =
        number ? exactInteger<std::uint64_t>(*number) : std::nullopt;
    // A counter such as -1 or 1.5 is refused rather than rounded, since a changed counter would
    // alter which value wins.
    if (!exact)
        throw JSONError("stamp counter must be a non-negative integer");
    AppearanceReplica::Register result;
    result.stamp.counter = *exact;
    result.stamp.replica = coding::requiredString(stamp, "replica");
    // A register's value may be null; it must be present all the same.
    const JSON* value = object.find("value");
    if (!value)
        throw JSONError("missing key \"value\"");
    result.value = *value;
    return result;
}

} // namespace

const char* AppearanceReplicaError::what() const noexcept {
    return failure_ == invalidState ? "invalid appearance replica state"
                                    : "appearance replica clock exhausted";
}

bool AppearanceReplica::Document::isValid() const {
    if (version != 1)
        return false;
    for (const auto& [key, reg] : fields) {
        // One unknown key makes the whole document invalid. Missing keys are fine, as a document
        // holds only what has been written.
        if (!AppearanceSettings::keys().contains(key))
            return false;
        // validate yields a value when it finds a problem, so a true result here means rejection.
        if (TolvanConfig::validate(key, reg.value))
            return false;
        if (!validReplicaName(reg.stamp.replica))
            return false;
    }
    return true;
}

JSON AppearanceReplica::Document::encode() const {
    JSON::Object encodedFields;
    for (const auto& [key, reg] : fields)
        encodedFields.insert_or_assign(key, encodeRegister(reg));
    return JSON::object({{"version", JSON(version)}, {"fields", JSON(std::move(encodedFields))}});
}

AppearanceReplica::Document AppearanceReplica::Document::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "document");
    Document document;
    document.version = coding::requiredInt(object, "version");
    const JSON::Object& fields = coding::object(coding::required(object, "fields"), "fields");
    for (const auto& [key, value] : fields)
        document.fields.emplace(key, decodeRegister(value));
    return document;
}

bool AppearanceReplica::isValid() const {
    return validReplicaName(id) && document.isValid();
}

bool AppearanceReplica::hasLocalEdits() const {
    // Looks at current stamps only: once merges have replaced every register this replica wrote,
    // the answer turns false again.
    return std::any_of(document.fields.begin(), document.fields.end(),
                       [&](const auto& field) { return field.second.stamp.replica == id; });
}

AppearanceSettings AppearanceReplica::settings(const AppearanceSettings& base) const {
    AppearanceSettings result = base;
    // Keys without a register keep their base value.
    for (const auto& [key, reg] : document.fields)
        result.values.insert_or_assign(key, reg.value);
    return result;
}

bool AppearanceReplica::edit(const AppearanceSettings& from, const AppearanceSettings& to) {
    if (!isValid() || !from.isValid() || !to.isValid())
        throw AppearanceReplicaError(AppearanceReplicaError::invalidState);
    std::vector<const std::pair<const std::string, JSON>*> changed;
    // Walking only the new settings is enough: both sides passed isValid and so hold the same
    // keys, which means none can have been removed. The pointers refer into "to", which must stay
    // unchanged until the loop below has used them.
    for (const auto& entry : to.values) {
        auto old = from.values.find(entry.first);
        if (old == from.values.end() || !(old->second == entry.second))
            changed.push_back(&entry);
    }
    if (changed.empty())
        return false;
    // The clock is not stored anywhere but derived from the registers. With counters 3 and 7 in
    // the document, every key changed by this edit gets 8.
    std::uint64_t top = 0;
    for (const auto& [key, reg] : document.fields)
        top = std::max(top, reg.stamp.counter);
    // Adding one here would wrap to 0, and the new edit would lose to every older one.
    if (top == std::numeric_limits<std::uint64_t>::max())
        throw AppearanceReplicaError(AppearanceReplicaError::clockExhausted);
    // Every key of one edit carries the same counter, above everything this replica has seen,
    // so an edit made after a merge is newer than everything merged.
    for (const auto* entry : changed)
        document.fields.insert_or_assign(entry->first, Register{{top + 1, id}, entry->second});
    return true;
}

bool AppearanceReplica::merge(const Document& incoming) {
    // The whole document is checked before the first register is taken, so an invalid one changes
    // nothing.
    if (!incoming.isValid())
        throw AppearanceReplicaError(AppearanceReplicaError::invalidState);
    bool took = false;
    for (const auto& [key, reg] : incoming.fields) {
        auto local = document.fields.find(key);
        if (local == document.fields.end()) {
            document.fields.emplace(key, reg);
            took = true;
        } else if (local->second.stamp < reg.stamp) {
            local->second = reg;
            took = true;
        }
    }
    return took;
}

bool AppearanceReplica::importLegacy(const AppearanceSettings& settings) {
    if (!settings.isValid())
        throw AppearanceReplicaError(AppearanceReplicaError::invalidState);
    // Devices that import the same older settings derive the same name, so their registers are
    // identical and agree without a conflict.
    const std::string legacy = "legacy-" + fingerprintHash(settings.encode().serialized());
    Document imported;
    // Counter 0 loses to any edit, whose counter is at least 1, so an import fills gaps without
    // undoing newer choices. Between imports of different settings, the larger derived name wins.
    for (const auto& [key, value] : settings.values)
        imported.fields.emplace(key, Register{{0, legacy}, value});
    return merge(imported);
}

JSON AppearanceReplica::encode() const {
    return JSON::object({{"id", JSON(id)}, {"document", document.encode()}});
}

AppearanceReplica AppearanceReplica::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "appearance replica");
    AppearanceReplica replica;
    replica.id = coding::requiredString(object, "id");
    replica.document = Document::decode(coding::required(object, "document"));
    return replica;
}

} // namespace tolvan
