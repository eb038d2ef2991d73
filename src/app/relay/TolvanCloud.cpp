/*
 * Translates devices, machines, cards, answers, the glance and the route state to and from records
 * of one cloud zone. Reads go through records(), which keeps a cached copy of the zone current by
 * fetching changes since a token. Writes differ in how they meet a concurrent change: overwrite()
 * puts its own content over it, update() reapplies an edit to the server's copy, and finish() and
 * acknowledge() raise the error. Tokens, encoded items and answer contents go into encrypted
 * values; the fields used for filtering stay plain.
 */
#include "app/relay/TolvanCloud.hpp"

#include "core/daemon/TolvanPaths.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "core/notifications/NotificationCardSync.hpp"
#include "platform/Files.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace tolvan {

namespace tolvan_cloud {

const std::string zoneName(CloudSchema::zone);

// The strict reader: a missing field is no value, but a field of another kind throws. sync()
// relies on the throw to report a malformed card, whereas optionalText() would treat it as
// missing.
std::optional<std::string> textField(const CloudRecord& record, const std::string& key) {
    auto found = record.fields.find(key);
    if (found == record.fields.end())
        return std::nullopt;
    if (const auto* value = std::get_if<std::string>(&found->second))
        return *value;
    throw JSONError("\"" + key + "\" of record " + record.recordName + " is not a text");
}

// A missing field reads as 0, so an absent flag counts as off; a field of another kind throws.
std::int64_t integer(const CloudRecord& record, const std::string& key) {
    auto found = record.fields.find(key);
    if (found == record.fields.end())
        return 0;
    if (const auto* value = std::get_if<std::int64_t>(&found->second))
        return *value;
    throw JSONError("\"" + key + "\" of record " + record.recordName + " is not an integer");
}

// A member that is missing and one that is null both give no value; any other kind than text
// throws.
std::optional<std::string> optionalString(const JSON& object, std::string_view key) {
    const JSON* member = object.member(key);
    if (!member || member->isNull())
        return std::nullopt;
    if (const auto* value = member->asString())
        return std::string(*value);
    throw JSONError("\"" + std::string(key) + "\" is not a text");
}

/// A free text as part of a record name: the one rule every record name follows, the card
/// sync's.
std::string safeName(std::string_view text) {
    return NotificationCardSync::recordNameComponent(text);
}

/// The name part earlier builds made of a free text, byte by byte (every byte of a non-ASCII
/// character a "_", so "Café" and "Cafè" met in one name): records saved under it are found and
/// replaced under the name the rule gives now.
std::string legacyName(std::string_view text) {
    std::string name;
    // The bytes are taken as unsigned char because isalnum is undefined for negative values. In
    // UTF-8 "é" is two bytes, so "Café" becomes "Caf__".
    for (unsigned char c : text)
        name += (std::isalnum(c) || c == '-') ? static_cast<char>(c) : '_';
    return name;
}

/// Whether a card raises a visible alert: "alert", or "legacyAlert" in records earlier builds
/// wrote (read until the card is next saved, which writes "alert").
std::int64_t alertFlag(const CloudRecord& record) {
    // Presence decides, not the value: an "alert" of 0 wins over a "legacyAlert" of 1.
    if (record.fields.contains("alert"))
        return integer(record, "alert");
    return integer(record, "legacyAlert");
}

/// What a device shows of a card without decoding its item: who asks and what, in a title, a
/// subtitle, a body of at most 200 characters, at most four choices and since when it waits.
void writeDisplayFields(CloudRecord& record, const AttentionEntry& entry) {
    const AttentionItem& item = entry.item;
    const Card& card = item.card;
    record.fields["title"] = card.agentDisplayName + " \u00B7 " + std::string(title(item.kind));
    record.fields["subtitle"] = entry.machine + " \u00B7 " + card.space + " \u00B7 " + card.title;
    // The question comes first, then the agent's last message, then what was asked of it; with
    // none of them the body is an empty text.
    std::string body = item.questionText().value_or(
        card.lastMessage ? *card.lastMessage : card.asked.value_or(std::string()));
    record.fields["body"] = text::graphemePrefix(body, 200);
    // The minimum keeps the end iterator inside the list: two choices copy two, six copy the first
    // four.
    record.fields["choices"] = std::vector<std::string>(
        item.choices.begin(),
        item.choices.begin() +
            std::min<std::ptrdiff_t>(4, static_cast<std::ptrdiff_t>(item.choices.size())));
    // An item without a waiting time takes the moment this record is built.
    record.fields["waitingSince"] = item.waitingSince.value_or(std::chrono::system_clock::now());
}

/// A plain text field; nothing when it is missing or holds another kind of value. Records
/// earlier builds wrote may carry it under `earlierKey`.
std::optional<std::string> optionalText(const CloudRecord& record, const std::string& key,
                                        const std::string& earlierKey = {}) {
    // The first name that exists settles the result. If `key` is there with another kind of value,
    // the answer is nothing and `earlierKey` is not tried. An empty `earlierKey` means there is no
    // second name.
    for (const std::string* name : {&key, &earlierKey}) {
        if (name->empty())
            continue;
        auto found = record.fields.find(*name);
        if (found == record.fields.end())
            continue;
        if (const auto* value = std::get_if<std::string>(&found->second))
            return *value;
        return std::nullopt;
    }
    return std::nullopt;
}

/// An encrypted field. Earlier builds kept every value among the plain fields, under the same
/// name or `earlierKey`: such records still read until their writer saves them again.
std::optional<std::string> secret(const CloudRecord& record, const std::string& key,
                                  const std::string& earlierKey = {}) {
    // The encrypted value wins whenever it exists, even if a plain copy is still beside it.
    if (auto found = record.encryptedValues.find(key); found != record.encryptedValues.end())
        return found->second;
    return optionalText(record, key, earlierKey);
}

/// Sets an encrypted field, or removes it when there is no value; the plain copies earlier
/// builds wrote go, so no secret stays readable beside its encrypted form.
void setSecret(CloudRecord& record, const std::string& key, const std::optional<std::string>& value,
               const std::string& earlierKey = {}) {
    // The plain copies go first, whether or not there is a value. Setting "key" with the second
    // name "idempotencyKey" therefore clears both plain fields and leaves one encrypted value;
    // passing no value clears all three.
    record.fields.erase(key);
    if (!earlierKey.empty())
        record.fields.erase(earlierKey);
    if (value)
        record.encryptedValues[key] = *value;
    else
        record.encryptedValues.erase(key);
}

/// The capabilities' raw values, sorted.
std::vector<std::string> capabilityTexts(const std::set<NotificationCapability>& capabilities) {
    std::vector<std::string> texts;
    for (auto capability : capabilities)
        texts.emplace_back(rawValue(capability));
    // The set is ordered by the enum, so the texts are sorted again: equal sets give equal lists
    // in the record whatever the order of the enumerators.
    std::sort(texts.begin(), texts.end());
    return texts;
}

/// The known capabilities of a list of texts (earlier builds wrote the list as JSON text).
std::set<NotificationCapability> readCapabilities(const CloudRecord& record) {
    std::set<NotificationCapability> capabilities;
    auto found = record.fields.find("capabilities");
    if (found == record.fields.end())
        return capabilities;
    // The field comes as a list of texts or as one text holding a JSON array. Both are brought to
    // `texts` first, so that the filtering by known names below is shared; a field of any other
    // kind leaves it empty.
    std::vector<std::string> texts;
    if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) {
        texts = *list;
    } else if (const auto* text = std::get_if<std::string>(&found->second)) {
        try {
            JSON parsed = JSON::parse(*text);
            if (const auto* items = parsed.asArray())
                for (const JSON& item : *items)
                    if (const auto* name = item.asString())
                        texts.emplace_back(*name);
        } catch (const std::exception&) {
            // Text that does not parse costs the device its capabilities but not its whole record.
            return capabilities;
        }
    }
    // A name this build does not know is dropped, and the rest of the list still counts.
    for (const auto& text : texts)
        if (auto capability = notificationCapability(text))
            capabilities.insert(*capability);
    return capabilities;
}

/// The live-activity tokens: their environment plain, the tokens encrypted.
void writeLive(CloudRecord& record, const LiveTokens& live) {
    // The single "live" field holds the tokens in plain text, so it goes once they are written in
    // their split form.
    record.fields.erase("live");
    record.fields["liveEnvironment"] = live.environment;
    setSecret(record, "liveActivityToken", live.activity);
    setSecret(record, "liveStartToken", live.start);
}

/// Tokens exist only where "liveEnvironment" is a text (or in the one JSON field earlier
/// builds wrote).
std::optional<LiveTokens> readLive(const CloudRecord& record) {
    // The presence of the environment decides, not that of a token: a record with
    // "liveEnvironment" alone gives a LiveTokens with both tokens empty. The split form wins over
    // the "live" field.
    if (auto environment = optionalText(record, "liveEnvironment"))
        return LiveTokens{secret(record, "liveActivityToken"), secret(record, "liveStartToken"),
                          *environment};
    if (auto earlier = optionalText(record, "live")) {
        try {
            return LiveTokens::decode(JSON::parse(*earlier));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The change tag stays unset, which marks the record as new to the database. If the name is
// already taken, the save comes back as a conflict, and overwrite() or update() resolves it.
CloudRecord record(std::string type, std::string name) {
    CloudRecord record;
    record.recordType = std::move(type);
    record.zone = zoneName;
    record.recordName = std::move(name);
    return record;
}

// Fixed names let configureAlertSubscriptions() find, compare and remove a subscription without
// having stored an identifier for it.
constexpr std::string_view visibleSubscription = "subscription-visible-cards";
constexpr std::string_view silentSubscription = "subscription-silent-changes";

} // namespace tolvan_cloud

using namespace tolvan_cloud;

bool CloudSchema::enabled() {
    // The cloud is off unless the variable says otherwise: unset, empty or any text outside the
    // three accepted ones is a no. Case does not matter, so "YES" works, but spaces are not
    // trimmed, so " 1" does not.
    const char* value = std::getenv("TOLVAN_CLOUD");
    if (!value)
        return false;
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "1" || lower == "yes" || lower == "true";
}

std::shared_ptr<LocalCloudStore> CloudSchema::openStore() {
    std::string folder = TolvanPaths::directory() + "/cloud";
    // The folder is made before the store, whose database file lies inside it.
    createDirectories(folder, 0700);
    auto store = std::make_shared<LocalCloudStore>(folder + "/store.sqlite");
    // An account is given only to a store that has none, so one set earlier is kept. It is named
    // after the effective user with a "_" in front; a user without a password entry becomes
    // "_user".
    if (store->accountStatus() == CloudAccountStatus::noAccount) {
        const passwd* user = getpwuid(geteuid());
        store->setAccount(CloudAccountStatus::available,
                          "_" + std::string(user ? user->pw_name : "user"));
    }
    return store;
}

JSON LiveTokens::encode() const {
    // A token that is absent is left out instead of written as null. decode() reads both the same
    // way, so encoding and decoding give the same tokens back.
    JSON::Object object;
    if (activity)
        object.insert_or_assign("activity", JSON(*activity));
    if (start)
        object.insert_or_assign("start", JSON(*start));
    object.insert_or_assign("environment", JSON(environment));
    return object;
}

// Only a value that is not an object, or a member of the wrong kind, throws. A missing environment
// becomes an empty text, and missing tokens stay absent.
LiveTokens LiveTokens::decode(const JSON& json) {
    if (!json.asObject())
        throw JSONError("live tokens are not an object");
    return {optionalString(json, "activity"), optionalString(json, "start"),
            optionalString(json, "environment").value_or("")};
}

NotificationDestination CloudDevice::notificationDestination() const {
    // The environment saved with the push token comes first, then the one of the live-activity
    // tokens. A device that has neither is addressed in "development".
    std::string environment = notificationEnvironment ? *notificationEnvironment
                              : live                  ? live->environment
                                                      : std::string("development");
    // The members are matched by position, so this order has to follow NotificationDestination's
    // declaration.
    return {recordName,   notificationToken,       notificationTopic, updatedAt,
            capabilities, notificationPreferences, environment};
}

CloudRecord CloudDevice::record() const {
    // The qualified name is needed because this method hides the helper of the same name.
    CloudRecord record = tolvan_cloud::record("Device", recordName);
    // The tag the device was read with goes back into the record, so a save can be recognised as
    // based on an outdated copy.
    record.changeTag = cloudRevision;
    record.fields["name"] = name;
    record.fields["publicKey"] = publicKey;
    record.fields["capabilities"] = capabilityTexts(capabilities);
    record.encryptedValues["notificationPreferences"] =
        notificationPreferences.encode().serialized();
    if (notificationToken)
        record.encryptedValues["pushToken"] = *notificationToken;
    if (notificationTopic)
        record.fields["pushTopic"] = *notificationTopic;
    if (notificationEnvironment)
        record.fields["pushEnvironment"] = *notificationEnvironment;
    if (live)
        writeLive(record, *live);
    record.fields["updatedAt"] = updatedAt;
    return record;
}

// Name and public key are required and their absence throws; the other fields fall back to
// defaults or stay empty. devices() catches the exception and skips that device alone, while
// acknowledge() lets it out.
CloudDevice CloudDevice::fromRecord(const CloudRecord& record) {
    CloudDevice device;
    device.recordName = record.recordName;
    auto name = optionalText(record, "name");
    auto publicKey = optionalText(record, "publicKey");
    if (!name || !publicKey)
        throw JSONError("device record " + record.recordName + " has no name or public key");
    device.name = *name;
    device.publicKey = *publicKey;
    device.capabilities = readCapabilities(record);
    if (auto preferences = secret(record, "notificationPreferences")) {
        try {
            device.notificationPreferences =
                NotificationPreferences::decode(JSON::parse(*preferences));
        } catch (const std::exception&) {
            // Preferences no one can read mute nothing and wait on nothing.
        }
    }
    device.notificationToken = secret(record, "pushToken", "notificationToken");
    device.notificationTopic = optionalText(record, "pushTopic", "notificationTopic");
    device.notificationEnvironment =
        optionalText(record, "pushEnvironment", "notificationEnvironment");
    if (auto found = record.fields.find("updatedAt"); found != record.fields.end()) {
        if (const auto* date = std::get_if<Date>(&found->second))
            device.updatedAt = *date;
    }
    // acknowledge() later compares this revision with the stored one to tell whether the device
    // has written since.
    device.cloudRevision = record.changeTag;
    device.live = readLive(record);
    return device;
}

// Gives nothing where CloudDevice and CloudAnswer throw, because cards() and card() pass records
// of any type through here and a record of another type is no error.
std::optional<CloudCard> CloudCard::fromRecord(const CloudRecord& record) {
    auto machine = optionalText(record, "machine");
    auto item = secret(record, "item");
    if (record.recordType != "Card" || !machine || !item)
        return std::nullopt;
    try {
        return CloudCard{record.recordName, *machine, AttentionItem::decode(JSON::parse(*item))};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string
CloudAnswerFingerprint::encode(const std::string& fingerprint,
                               const std::optional<MenuSelectionScope>& selectionScope) {
    // Without a scope the fingerprint is stored bare, so "abc" stays "abc". With one it becomes a
    // JSON object with "version" 1, "fingerprint" and "selectionScope", which decode() recognises
    // by these three members.
    if (!selectionScope)
        return fingerprint;
    JSON::Object scoped;
    scoped.insert_or_assign("version", JSON(std::int64_t{1}));
    scoped.insert_or_assign("fingerprint", JSON(fingerprint));
    scoped.insert_or_assign("selectionScope",
                            JSON(std::string(menuSelectionScopeText(*selectionScope))));
    return JSON(std::move(scoped)).serialized();
}

std::pair<std::string, std::optional<MenuSelectionScope>>
CloudAnswerFingerprint::decode(std::string_view text) {
    // Text that does not parse, an object without the three members, another version and an
    // exception while decoding the scope all end at the same place: the whole text is returned as
    // the fingerprint, without a scope.
    try {
        JSON json = JSON::parse(text);
        const JSON* version = json.member("version");
        const JSON* fingerprint = json.member("fingerprint");
        const JSON* scope = json.member("selectionScope");
        if (version && fingerprint && scope && version->asInt() == 1 && fingerprint->asString())
            return {std::string(*fingerprint->asString()), decodeMenuSelectionScope(*scope)};
    } catch (const std::exception&) {
        // Not the scoped form: the whole text is the fingerprint.
    }
    return {std::string(text), std::nullopt};
}

// The card, device and status stay plain so that answers can be filtered without decrypting. The
// fingerprint, with its scope folded in, the choice, the text and the key are encrypted.
CloudRecord CloudAnswer::record() const {
    CloudRecord record = tolvan_cloud::record("Answer", recordName);
    record.changeTag = cloudRevision;
    record.fields["card"] = cardRecord;
    record.fields["device"] = device;
    record.fields["status"] = status;
    record.encryptedValues["fingerprint"] =
        CloudAnswerFingerprint::encode(fingerprint, selectionScope);
    if (choice)
        record.encryptedValues["choice"] = *choice;
    if (text)
        record.encryptedValues["text"] = *text;
    record.encryptedValues["key"] = idempotencyKey;
    return record;
}

CloudAnswer CloudAnswer::fromRecord(const CloudRecord& record) {
    auto card = optionalText(record, "card");
    auto fingerprint = secret(record, "fingerprint");
    // Without these two an answer cannot be tied to a card or checked against it, so the record is
    // refused. The remaining fields have fallbacks.
    if (!card || !fingerprint)
        throw JSONError("answer record " + record.recordName + " names no card or fingerprint");
    CloudAnswer answer;
    answer.recordName = record.recordName;
    answer.cardRecord = *card;
    std::tie(answer.fingerprint, answer.selectionScope) =
        CloudAnswerFingerprint::decode(*fingerprint);
    answer.choice = secret(record, "choice");
    answer.text = secret(record, "text");
    // The record name stands in for a missing key, since it too is the same each time the record
    // is read.
    answer.idempotencyKey = secret(record, "key").value_or(record.recordName);
    answer.device = optionalText(record, "device").value_or("");
    answer.status = optionalText(record, "status").value_or("");
    answer.cloudRevision = record.changeTag;
    return answer;
}

TolvanCloud::TolvanCloud(std::shared_ptr<CloudDatabase> database)
    : database_(std::move(database)) {}

std::string TolvanCloud::cardRecordName(const AttentionItem& item) {
    // The fingerprint's machine, as the fleet glance names its items, so that a phone finds the
    // card of the glance's item by name.
    return NotificationCardSync::recordName(item.fingerprint.machine,
                                            item.fingerprint.description());
}

void TolvanCloud::ensureZone() {
    database_->saveZone(zoneName);
}

std::vector<CloudRecord> TolvanCloud::records() {
    // Only the changes since the last call are fetched: the zone's change log grows with every
    // save (the route state is saved on every pass), so reading it from the start each time
    // would cost more the longer the app runs.
    for (;;) {
        // The token moves on only after a page is merged into the cache. If a later fetch throws,
        // cache and token still match, and the next call goes on after the last page taken in.
        auto page = database_->fetchChanges(zoneName, changeToken_, pageSize);
        for (auto& record : page.modified) {
            // A changed record keeps its order number and a new one takes the next. With A at 0
            // and B at 1, a change to A leaves the order A, B; if A is deleted and later saved
            // again it gets 2 and comes after B.
            auto found = cache_.find(record.recordName);
            if (found != cache_.end())
                found->second.second = std::move(record);
            else {
                std::string name = record.recordName; // read before the record is moved
                cache_.emplace(std::move(name), std::pair(nextOrder_++, std::move(record)));
            }
        }
        for (const auto& [name, type] : page.deleted)
            cache_.erase(name);
        changeToken_ = page.changeToken;
        if (!page.moreComing)
            break;
    }
    // Sorting works on pointers into the cache, so no record is copied until the order is settled.
    // The result holds copies: callers such as record() may move out of them or change them
    // without touching the cache.
    std::vector<const std::pair<std::uint64_t, CloudRecord>*> ordered;
    for (const auto& [name, entry] : cache_)
        ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::vector<CloudRecord> all;
    for (const auto* entry : ordered)
        all.push_back(entry->second);
    return all;
}

void TolvanCloud::skipped(const CloudRecord& record, const std::string& reason) {
    // The memory of reported records is emptied once it passes 4096 entries. That bounds its size,
    // at the price of some messages appearing a second time.
    if (reported_.size() > 4096)
        reported_.clear();
    // A record is remembered by name and change tag: the same malformed revision is logged once,
    // however many passes read it, and a rewritten one that is still malformed is logged again.
    // Without a log nothing is remembered.
    if (log_ && reported_.emplace(record.recordName, record.changeTag.value_or("")).second)
        log_("skipped " + record.recordType + " record " + record.recordName + ": " + reason);
}

// Brings the whole cache up to date before searching, so the answer reflects the zone as of this
// call and a database error can come out of it.
std::optional<CloudRecord> TolvanCloud::record(const std::string& name) {
    for (auto& record : records())
        if (record.recordName == name)
            return std::move(record);
    return std::nullopt;
}

// Saves records whose content must win, whatever the zone holds. In a batch of three where the
// second conflicts, the second round sends that one again with the server's tag. Any other error,
// or any failure in the second round, is thrown; records of the batch that had no error are saved
// by then.
void TolvanCloud::overwrite(std::vector<CloudRecord> records) {
    for (int attempt = 0; attempt < 2 && !records.empty(); ++attempt) {
        auto results = database_->save(records);
        std::vector<CloudRecord> again;
        // Results are matched to records by position, so the order of `records` must not change
        // between the save and this loop.
        for (std::size_t i = 0; i < results.size() && i < records.size(); ++i) {
            const auto& error = results[i].error;
            if (!error)
                continue;
            if (attempt == 0 && error->code() == CloudError::Code::serverRecordChanged &&
                error->serverRecord()) {
                again.push_back(records[i]);
                again.back().changeTag = error->serverRecord()->changeTag;
            } else if (attempt == 0 && error->code() == CloudError::Code::unknownItem) {
                // The zone no longer has the record the tag belongs to; without a tag it is sent
                // as a new one.
                again.push_back(records[i]);
                again.back().changeTag.reset();
            } else {
                throw *error;
            }
        }
        records = std::move(again);
    }
}

std::vector<CloudDevice> TolvanCloud::devices() {
    std::vector<CloudDevice> devices;
    for (const auto& record : records()) {
        if (record.recordType != "Device")
            continue;
        try {
            devices.push_back(CloudDevice::fromRecord(record));
        } catch (const std::exception& error) {
            // A device that wrote a malformed record gets nothing until it writes a good one.
            skipped(record, error.what());
        }
    }
    return devices;
}

void TolvanCloud::publish(const std::vector<CloudMachine>& machines) {
    std::vector<CloudRecord> records;
    std::set<std::string> names;
    for (const auto& machine : machines) {
        // Built from nothing, without a change tag. For a machine already in the zone the first
        // save is expected to conflict, and overwrite() then replaces the record whole, dropping
        // fields that are not set here.
        auto record = tolvan_cloud::record("Machine", "machine-" + safeName(machine.label));
        record.fields["label"] = machine.label;
        record.encryptedValues["target"] = machine.target.encode().serialized();
        record.fields["platform"] = machine.platform;
        record.fields["updatedAt"] = machine.updatedAt;
        names.insert(record.recordName);
        records.push_back(std::move(record));
    }
    // The zone keeps exactly these machines: one removed, renamed or left out of the list goes
    // with its encrypted target, and so does one an earlier build published under its byte-wise
    // name. Read first, so that a failed read writes nothing.
    std::vector<std::string> gone;
    // The local vector hides the method, hence `this->`.
    for (const CloudRecord& stored : this->records())
        if (stored.recordType == "Machine" && !names.contains(stored.recordName))
            gone.push_back(stored.recordName);
    // New records are written before old ones are removed: a renamed machine is there under its
    // new name before the old one goes, and a failed save removes nothing.
    overwrite(records);
    if (!gone.empty())
        for (const auto& [name, error] : database_->remove(zoneName, gone))
            if (error && error->code() != CloudError::Code::unknownItem)
                throw *error;
}

std::vector<CloudMachine> TolvanCloud::machines() {
    std::vector<CloudMachine> machines;
    for (const CloudRecord& record : records()) {
        if (record.recordType != "Machine")
            continue;
        const std::optional<std::string> label = optionalText(record, "label");
        // The target is taken from the encrypted values alone. Unlike secret(), there is no
        // fallback to a plain field, so a machine without an encrypted target is left out.
        const auto target = record.encryptedValues.find("target");
        if (!label || target == record.encryptedValues.end())
            continue;
        CloudMachine machine;
        try {
            machine.target = BridgeTarget::decode(JSON::parse(target->second));
        } catch (const std::exception&) {
            continue;
        }
        machine.label = *label;
        machine.platform = optionalText(record, "platform").value_or("");
        // A missing time, or one of another kind, makes the machine look as old as possible
        // instead of recent.
        machine.updatedAt = Date::min();
        if (auto found = record.fields.find("updatedAt"); found != record.fields.end())
            if (const auto* date = std::get_if<Date>(&found->second))
                machine.updatedAt = *date;
        machines.push_back(std::move(machine));
    }
    return machines;
}

std::vector<CloudCard> TolvanCloud::cards() {
    std::vector<CloudCard> cards;
    for (const CloudRecord& record : records())
        if (std::optional<CloudCard> card = CloudCard::fromRecord(record))
            cards.push_back(std::move(*card));
    return cards;
}

std::optional<CloudCard> TolvanCloud::card(const std::string& recordName) {
    // A database failure also ends as no card, so a caller cannot tell it from a name that does
    // not exist.
    try {
        std::optional<CloudRecord> stored = record(recordName);
        return stored ? CloudCard::fromRecord(*stored) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// There is one glance record under a fixed name, replaced whole each time. The summary itself is
// encrypted and only its time stays plain.
void TolvanCloud::publish(const FleetGlance& glance) {
    auto record = tolvan_cloud::record(std::string(FleetGlance::Cloud::recordType),
                                       std::string(FleetGlance::Cloud::recordName));
    record.encryptedValues[std::string(FleetGlance::Cloud::field)] = glance.encoded();
    record.fields["updatedAt"] = glance.at;
    overwrite({std::move(record)});
}

void TolvanCloud::save(const NotificationRouteState& routeState) {
    auto record = tolvan_cloud::record("NotificationRoutes", "notification-routes");
    // Saved when the routes change, not on every pass: only the time would differ, and each
    // save is a row of the zone's change log that every reader fetches.
    auto same = [&](const CloudRecord& stored) {
        // The result is optional so that a missing or mistyped field differs from 0. A stored
        // record lacking one of the flags is therefore written again, even when the wanted value
        // is false.
        auto field = [](const CloudRecord& r,
                        const std::string& key) -> std::optional<std::int64_t> {
            auto found = r.fields.find(key);
            if (found == r.fields.end())
                return std::nullopt;
            if (const auto* value = std::get_if<std::int64_t>(&found->second))
                return *value;
            return std::nullopt;
        };
        return field(stored, "visibleCloudKitCards") ==
                   std::int64_t{routeState.routes.visibleCloudKitCards} &&
               field(stored, "targetedAPNs") == std::int64_t{routeState.routes.targetedAPNs} &&
               field(stored, "silentCloudKitChanges") ==
                   std::int64_t{routeState.routes.silentCloudKitChanges} &&
               field(stored, "visibleCloudKitDeletionAcknowledged") ==
                   std::int64_t{routeState.visibleCloudKitDeletionAcknowledged};
    };
    // The local record hides the method of that name. As `same` ignores the time, the stored
    // "updatedAt" tells when the routes last changed and not when they were last checked.
    if (auto stored = this->record(record.recordName); stored && same(*stored))
        return;
    record.fields["visibleCloudKitCards"] = std::int64_t{routeState.routes.visibleCloudKitCards};
    record.fields["targetedAPNs"] = std::int64_t{routeState.routes.targetedAPNs};
    record.fields["silentCloudKitChanges"] = std::int64_t{routeState.routes.silentCloudKitChanges};
    record.fields["visibleCloudKitDeletionAcknowledged"] =
        std::int64_t{routeState.visibleCloudKitDeletionAcknowledged};
    record.fields["updatedAt"] = routeState.updatedAt;
    overwrite({std::move(record)});
}

// Brings the zone's cards in line with the queue in fixed steps: collect the wanted cards, collect
// those the zone holds, let the plan compare them, save, choose the cards to push, then delete. An
// error thrown in one step leaves the later ones undone, so old cards are not removed if the new
// ones could not be saved.
TolvanCloud::SyncResult
TolvanCloud::sync(const std::vector<AttentionEntry>& cards,
                  const std::set<AttentionKind>& alertKinds,
                  const std::set<AttentionKind>& targetedNotificationKinds) {
    std::vector<NotificationCardWanted> wanted;
    // The pointers lead into `cards`, which must stay unchanged during the call. If two entries
    // share a record name, emplace keeps the first.
    std::map<std::string, const AttentionEntry*> byName;
    for (const auto& entry : cards) {
        std::string name = cardRecordName(entry.item);
        byName.emplace(name, &entry);
        // The record name is also the event's identifier; that is how the events of the plan are
        // matched to cards near the end.
        wanted.push_back({name,
                          {name, entry.machine, entry.item.card.paneID, entry.item.kind},
                          alertKinds.contains(entry.item.kind),
                          targetedNotificationKinds.contains(entry.item.kind)});
    }
    std::vector<NotificationCardSnapshot> existing;
    std::map<std::string, std::optional<std::string>> tags;
    std::map<std::string, bool> targetedBefore;
    std::map<std::string, CloudCard> existingCards;
    for (const auto& record : records()) {
        if (record.recordType != "Card")
            continue;
        // The tag is noted for any card record, even one skipped below. If a wanted card has the
        // same name, it is then saved as a replacement for that record and not as a new one.
        tags.emplace(record.recordName, record.changeTag);
        if (std::optional<CloudCard> card = CloudCard::fromRecord(record))
            existingCards.insert_or_assign(record.recordName, std::move(*card));
        // Only a record with its machine, pane and a known kind is a card the plan sees; any
        // other is no card of this sync's and stays as it is.
        std::optional<std::string> machine, pane, kindName;
        try {
            machine = textField(record, "machine");
            pane = textField(record, "pane");
            kindName = textField(record, "kind");
        } catch (const std::exception& error) {
            skipped(record, error.what());
            continue;
        }
        std::optional<AttentionKind> kind =
            kindName ? attentionKindFromWireName(*kindName) : std::nullopt;
        // Such a record is not handed to the plan, so a card of a kind this build cannot read is
        // not listed as existing.
        if (!machine || !pane || !kind)
            continue;
        const bool targeted = integer(record, "targetedNotification") != 0;
        existing.push_back(
            {record.recordName, *machine, *pane, *kind, alertFlag(record) != 0, targeted});
        targetedBefore.insert_or_assign(record.recordName, targeted);
    }
    auto plan = NotificationCardSync::plan(wanted, existing);
    SyncResult result;
    std::vector<CloudRecord> saves;
    for (const auto& card : plan.recordsToSave) {
        // at() throws for an unknown name, so the plan may list for saving only names that came in
        // through `wanted`.
        const AttentionEntry& entry = *byName.at(card.recordName);
        auto record = tolvan_cloud::record("Card", card.recordName);
        // Sending the known tag spares a round: without it a replacement would conflict first and
        // then be repeated by overwrite().
        if (auto tag = tags.find(card.recordName); tag != tags.end())
            record.changeTag = tag->second;
        // New to the phones, or newly targeted: worth announcing once.
        auto before = targetedBefore.find(card.recordName);
        // A card the zone lacks is announced, and so is one stored untargeted that is targeted
        // now. One that was already targeted is saved again without being announced. For a stored
        // record too malformed for the plan there is no earlier flag, so it is announced only if
        // it is targeted now.
        if (!tags.contains(card.recordName) ||
            (card.targetedNotification && (before == targetedBefore.end() || !before->second)))
            result.newCards.push_back({card.recordName, entry.machine, entry.item});
        record.fields["machine"] = card.event.machine;
        record.fields["pane"] = card.event.pane;
        record.fields["kind"] = std::string(wireName(card.event.kind));
        // The plan's `legacyAlert` is stored under "alert", the name alertFlag() looks for first.
        // As the record is built afresh, an old "legacyAlert" field goes with this save.
        record.fields["alert"] = std::int64_t{card.legacyAlert};
        record.fields["targetedNotification"] = std::int64_t{card.targetedNotification};
        writeDisplayFields(record, entry);
        record.encryptedValues["item"] = entry.item.encode().serialized();
        saves.push_back(std::move(record));
    }
    // overwrite() takes its own copy, so `saves` is still whole for the count and the loop below;
    // moving it in would leave nothing to push.
    overwrite(saves);
    result.saved = saves.size();
    // The cards a targeted push may go for: as built now, else as the zone held them.
    std::map<std::string, CloudCard> built;
    // The cards are decoded from the records just saved, so a push carries what a reader of the
    // zone would decode.
    for (const CloudRecord& record : saves)
        if (std::optional<CloudCard> card = CloudCard::fromRecord(record))
            built.insert_or_assign(record.recordName, std::move(*card));
    for (const NotificationEvent& event : plan.notificationEvents) {
        // An event may concern a card that needed no save, which is why the zone's earlier copy is
        // the second choice. An event found in neither place gives no card.
        if (auto found = built.find(event.id); found != built.end())
            result.notificationCards.push_back(found->second);
        else if (auto held = existingCards.find(event.id); held != existingCards.end())
            result.notificationCards.push_back(held->second);
    }
    if (!plan.recordsToDelete.empty()) {
        for (const auto& [name, error] : database_->remove(zoneName, plan.recordsToDelete))
            if (error && error->code() != CloudError::Code::unknownItem)
                throw *error;
        // Counts the removals asked for, including records that turned out to be gone already.
        result.deleted = plan.recordsToDelete.size();
    }
    return result;
}

std::vector<CloudAnswer> TolvanCloud::pendingAnswers() {
    std::vector<CloudAnswer> answers;
    for (const auto& record : records()) {
        if (record.recordType != "Answer")
            continue;
        try {
            auto answer = CloudAnswer::fromRecord(record);
            // A missing status reads as an empty text and is not pending. finish() sets "done",
            // which takes the answer out of this list.
            if (answer.status == "new")
                answers.push_back(std::move(answer));
        } catch (const std::exception& error) {
            // A field of the wrong kind: not an answer this relay can read or close.
            skipped(record, error.what());
        }
    }
    return answers;
}

// The stored record is read again so that its other fields survive the save. It goes to the
// database directly and not through overwrite(), whose second round would take over the newer tag
// and close an answer the device has just rewritten.
void TolvanCloud::finish(const CloudAnswer& answer, const std::string& outcome) {
    auto current = record(answer.recordName);
    if (!current)
        throw CloudError(CloudError::Code::unknownItem, "Record not found: " + answer.recordName);
    // The tag read with the answer: a record the device rewrote since is not closed over.
    current->changeTag = answer.cloudRevision;
    current->fields["status"] = std::string("done");
    // answerOutcome() reads this text back for whoever submitted the answer.
    current->fields["outcome"] = outcome;
    current->fields["finishedAt"] = std::chrono::system_clock::now();
    auto results = database_->save({*current});
    if (!results.empty() && results.front().error)
        throw *results.front().error;
}

// Compares the preferences the relay acted on with those stored now, along with both revisions.
// With nothing to acknowledge the record is not written. The save carries the tag read here, so a
// write by the device in between comes out as an error and its preferences are not overwritten.
void TolvanCloud::acknowledge(const CloudDevice& device) {
    auto current = record(device.recordName);
    if (!current)
        throw CloudError(CloudError::Code::unknownItem, "Record not found: " + device.recordName);
    CloudDevice latest = CloudDevice::fromRecord(*current);
    auto acknowledged = NotificationPreferenceAck::acknowledgedPreferences(
        device.notificationPreferences, latest.notificationPreferences, device.cloudRevision,
        latest.cloudRevision);
    if (!acknowledged)
        return;
    setSecret(*current, "notificationPreferences", acknowledged->encode().serialized());
    current->fields["updatedAt"] = std::chrono::system_clock::now();
    auto results = database_->save({*current});
    if (!results.empty() && results.front().error)
        throw *results.front().error;
}

// Reads a record, applies `change` and saves it, which keeps the fields `change` does not touch.
// After a conflict the edit is applied afresh to the server's copy, so `change` can run up to four
// times: once before the loop and once after each of three failed saves. It must depend on the
// record it is given and not on how often it ran.
void TolvanCloud::update(const std::string& type, const std::string& name,
                         const std::function<void(CloudRecord&)>& change) {
    std::optional<CloudRecord> current;
    try {
        current = record(name);
    } catch (const CloudError&) {
        // Written as a new record; a copy the server already holds comes back as a conflict.
    }
    CloudRecord next = current ? *current : tolvan_cloud::record(type, name);
    change(next);
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto results = database_->save({next});
        if (results.empty() || !results.front().error)
            return;
        const CloudError& error = *results.front().error;
        if (error.code() == CloudError::Code::serverRecordChanged && error.serverRecord()) {
            // Starting from the server's copy keeps what the other writer saved, such as a token
            // written while the preferences were being changed.
            next = *error.serverRecord();
        } else if (error.code() == CloudError::Code::unknownItem) {
            // The record was deleted meanwhile, so the edit starts again on an empty one without a
            // tag.
            next = tolvan_cloud::record(type, name);
        } else {
            throw error;
        }
        change(next);
    }
    throw CloudError(CloudError::Code::serverRecordChanged,
                     "Record " + name + " kept changing while it was saved");
}

void TolvanCloud::submitAnswer(const CloudCard& card, const std::optional<std::string>& choice,
                               const std::optional<std::string>& text, const std::string& device,
                               const std::string& idempotencyKey,
                               const std::optional<MenuSelectionScope>& selectionScope) {
    // The name comes from the idempotency key, so submitting again with the same key rewrites one
    // record instead of adding a second answer.
    update("Answer", "answer-" + safeName(idempotencyKey), [&](CloudRecord& record) {
        record.fields.erase("cardRecord");
        record.fields.erase("selectionScope");
        record.fields["card"] = card.recordName;
        record.fields["machine"] = card.machine;
        record.fields["device"] = device;
        record.fields["status"] = std::string("new");
        record.fields["createdAt"] = std::chrono::system_clock::now();
        setSecret(
            record, "fingerprint",
            CloudAnswerFingerprint::encode(card.item.fingerprint.description(), selectionScope));
        // Passing an absent choice or text on is deliberate: setSecret() then removes what an
        // earlier submission under the same key left there.
        setSecret(record, "choice", choice);
        setSecret(record, "text", text);
        setSecret(record, "key", idempotencyKey, "idempotencyKey");
    });
}

std::optional<std::string> TolvanCloud::answerOutcome(const std::string& idempotencyKey) {
    try {
        auto stored = record("answer-" + safeName(idempotencyKey));
        // The second lookup is made only when the two names differ, as it costs another fetch. For
        // a key of plain letters, digits and hyphens, legacyName() returns the key unchanged.
        if (!stored && legacyName(idempotencyKey) != safeName(idempotencyKey))
            stored = record("answer-" + legacyName(idempotencyKey));
        if (!stored)
            return std::nullopt;
        auto status = stored->fields.find("status");
        // No outcome is given until the status is "done", so an answer still waiting looks the
        // same as one that is missing or could not be read.
        if (status == stored->fields.end() ||
            !std::holds_alternative<std::string>(status->second) ||
            std::get<std::string>(status->second) != "done")
            return std::nullopt;
        auto outcome = stored->fields.find("outcome");
        if (outcome != stored->fields.end())
            if (const auto* value = std::get_if<std::string>(&outcome->second))
                return *value;
        // A finished answer without a readable outcome text still counts as finished, and "done"
        // tells the caller so.
        return std::string("done");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The writers below all derive the name here, so registration, push token, preferences and live
// tokens of one device meet in a single record.
std::string TolvanCloud::deviceRecordName(const std::string& name) {
    return "device-" + safeName(name);
}

void TolvanCloud::registerDevice(const std::string& name, const std::string& publicKey,
                                 const std::set<NotificationCapability>& capabilities,
                                 const NotificationPreferences& preferences) {
    // Tokens already in the record are left alone, so registering again does not silence the
    // device.
    update("Device", deviceRecordName(name), [&](CloudRecord& record) {
        record.fields["name"] = name;
        record.fields["publicKey"] = publicKey;
        record.fields["capabilities"] = capabilityTexts(capabilities);
        setSecret(record, "notificationPreferences", preferences.encode().serialized());
        record.fields["updatedAt"] = std::chrono::system_clock::now();
    });
}

// This can run before registerDevice(), but a record that has a name and no public key is still
// refused by CloudDevice::fromRecord(), so the device is not listed until it registers.
void TolvanCloud::savePushToken(const std::string& name, const std::string& token,
                                const std::string& topic, const std::string& environment) {
    update("Device", deviceRecordName(name), [&](CloudRecord& record) {
        record.fields["name"] = name;
        // The fields under the second names go, as fromRecord() would fall back to them if the
        // current ones were ever missing.
        record.fields.erase("notificationTopic");
        record.fields.erase("notificationEnvironment");
        setSecret(record, "pushToken", token, "notificationToken");
        record.fields["pushTopic"] = topic;
        record.fields["pushEnvironment"] = environment;
        record.fields["updatedAt"] = std::chrono::system_clock::now();
    });
}

void TolvanCloud::saveNotificationPreferences(const NotificationPreferences& preferences,
                                              const std::string& name) {
    update("Device", deviceRecordName(name), [&](CloudRecord& record) {
        record.fields["name"] = name;
        setSecret(record, "notificationPreferences", preferences.encode().serialized());
        record.fields["updatedAt"] = std::chrono::system_clock::now();
    });
}

// An absent `activity` or `start` keeps the stored token. `clearActivity` removes the activity
// token and wins when a new one is passed as well; the start token can be replaced here but not
// removed.
void TolvanCloud::saveLive(const std::string& name, const std::optional<std::string>& activity,
                           bool clearActivity, const std::optional<std::string>& start,
                           const std::string& environment) {
    update("Device", deviceRecordName(name), [&](CloudRecord& record) {
        // The tokens are read inside the change, so a retry after a conflict merges with those the
        // server holds now and not with an outdated set.
        LiveTokens live = readLive(record).value_or(LiveTokens{});
        live.environment = environment;
        if (activity)
            live.activity = activity;
        if (clearActivity)
            live.activity.reset();
        if (start)
            live.start = start;
        writeLive(record, live);
        record.fields["updatedAt"] = std::chrono::system_clock::now();
    });
}

// Any failure ends as no device: a database error, a record of another type, one without a name or
// one that does not decode.
std::optional<CloudDevice> TolvanCloud::device(const std::string& name) {
    try {
        auto stored = record(deviceRecordName(name));
        if (!stored || stored->recordType != "Device")
            return std::nullopt;
        auto found = stored->fields.find("name");
        if (found == stored->fields.end())
            return std::nullopt; // written only by the live-activity writer so far
        return CloudDevice::fromRecord(*stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns true only when the visible subscription is known to be gone; while it is wanted the
// result is false. The silent one is kept in both cases.
bool TolvanCloud::configureAlertSubscriptions(bool visible) {
    // The local store has no push subscriptions; each one is a record of the zone that the
    // devices' stand-ins read, so keeping and deleting them has the same failure modes.
    auto subscription = [](std::string_view name) {
        auto record = tolvan_cloud::record("Subscription", std::string(name));
        record.fields["category"] = std::string(CloudSchema::cardCategory);
        return record;
    };
    // Kept means written once: a subscription already there as wanted is not saved again on
    // every pass, where each save would be a row of the zone's change log.
    auto missing = [&](std::vector<CloudRecord> wanted) {
        std::vector<CloudRecord> all = records();
        // All fields are compared, so a subscription whose category differs, or which carries an
        // extra field, is written again.
        std::erase_if(wanted, [&](const CloudRecord& want) {
            return std::any_of(all.begin(), all.end(), [&](const CloudRecord& have) {
                return have.recordName == want.recordName && have.recordType == want.recordType &&
                       have.fields == want.fields;
            });
        });
        return wanted;
    };
    if (visible) {
        overwrite(missing({subscription(visibleSubscription), subscription(silentSubscription)}));
        return false;
    }
    // The silent subscription is secured before the visible one is removed. If this save fails,
    // the exception leaves the visible one in place, and devices are not left without either.
    overwrite(missing({subscription(silentSubscription)}));
    // Known gone when the removal succeeded or found none to remove; a removal the store did not
    // report on is not known, and the next pass removes it again.
    const auto removed = database_->remove(zoneName, {std::string(visibleSubscription)});
    for (const auto& [name, error] : removed) {
        if (name != visibleSubscription)
            continue;
        if (error && error->code() != CloudError::Code::unknownItem)
            throw *error;
        return true;
    }
    return false;
}

// Writes the silent subscription without looking whether it is there, so each call is a save; the
// visible one is not touched.
void TolvanCloud::subscribeToCards() {
    auto record = tolvan_cloud::record("Subscription", std::string(silentSubscription));
    record.fields["category"] = std::string(CloudSchema::cardCategory);
    overwrite({std::move(record)});
}

std::optional<NotificationRouteState> TolvanCloud::notificationRouteState() {
    std::optional<CloudRecord> stored;
    try {
        stored = record("notification-routes");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // No state at all is returned for a failed read, a missing record or one of another type. The
    // defaults below apply only to single fields of a record that does exist.
    if (!stored || stored->recordType != "NotificationRoutes")
        return std::nullopt;
    // A field that is missing or not a number takes its default.
    auto flag = [&](const std::string& key, bool otherwise) {
        auto found = stored->fields.find(key);
        if (found == stored->fields.end())
            return otherwise;
        if (const auto* value = std::get_if<std::int64_t>(&found->second))
            return *value != 0;
        return otherwise;
    };
    NotificationRouteState state;
    // A record with none of these fields reads as visible cards and silent changes on, targeted
    // pushes off and no deletion acknowledged.
    state.routes.visibleCloudKitCards = flag("visibleCloudKitCards", true);
    state.routes.targetedAPNs = flag("targetedAPNs", false);
    state.routes.silentCloudKitChanges = flag("silentCloudKitChanges", true);
    state.visibleCloudKitDeletionAcknowledged = flag("visibleCloudKitDeletionAcknowledged", false);
    // A state without a readable time counts as the oldest possible.
    state.updatedAt = Date::min();
    if (auto found = stored->fields.find("updatedAt"); found != stored->fields.end())
        if (const auto* date = std::get_if<Date>(&found->second))
            state.updatedAt = *date;
    return state;
}

} // namespace tolvan
