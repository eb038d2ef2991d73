/*
 * Drives a SyncEngine from the contents of a SavedLibraryStore. start, fetchNow and sendNow lock
 * mutex_ and call into the engine, which calls back into handleEvent and nextRecordZoneChangeBatch
 * on the same thread, so those run with the lock held and must not take it again. Pending store
 * changes are queued by name and become cloud records in record; records that arrive go through
 * remoteRecord into the store. Results for a replaced engine or another account generation are
 * dropped. Store changes made along the way set changed_, which is reported through onChange_ once
 * the lock is released.
 */
#include "core/library/SavedLibraryCloudSync.hpp"

#include <algorithm>
#include <set>

namespace tolvan {

SavedLibraryCloudSync::SavedLibraryCloudSync(std::shared_ptr<SavedLibraryStore> store,
                                             CloudDatabase& database, CloudAccount& account,
                                             std::string zone, std::function<void()> onChange)
    : store_(std::move(store)), database_(database), account_(account), zone_(std::move(zone)),
      onChange_(std::move(onChange)) {}

SavedLibraryCloudSync::~SavedLibraryCloudSync() = default;

bool SavedLibraryCloudSync::running() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

// Takes and clears the flag in one locked step, so several store changes within one operation give
// one callback. The callback runs unlocked because it may call back into this object, and mutex_
// is not recursive.
void SavedLibraryCloudSync::notifyIfChanged() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        std::swap(changed, changed_);
    }
    if (changed && onChange_)
        onChange_();
}

void SavedLibraryCloudSync::start(bool) {
    {
        std::lock_guard lock(mutex_);
        std::optional<SyncEngineState> state;
        if (auto bytes = store_->syncState().engineState)
            state = SyncEngineState::fromSerialization(*bytes); // throws before anything changed
        // Comes before the assignment to engine_, which would otherwise destroy the old engine at
        // once and without cancelling its operations.
        stopLocked();
        engine_ = std::make_unique<SyncEngine>(database_, account_, std::move(state), *this);
        engine_->addPendingZoneSave(zone_);
        enqueuePendingChanges(*engine_);
    }
    notifyIfChanged();
}

void SavedLibraryCloudSync::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

// Needs mutex_ held. Called again with no engine in place, it frees the retired one, so a second
// stop must not come from inside that same engine's event.
void SavedLibraryCloudSync::stopLocked() {
    if (engine_)
        engine_->cancelOperations();
    // The engine may be the caller (an account change stops it from inside its own event), so it
    // is kept alive until the next stop instead of being destroyed under its own feet.
    retired_ = std::move(engine_);
}

void SavedLibraryCloudSync::fetchNow() {
    // Declared before the lock so that it is destroyed after it: notifyIfChanged locks mutex_
    // itself and would deadlock the other way round. Being a destructor, it also reports changes
    // that were applied before fetchChanges threw.
    struct Notify {
        SavedLibraryCloudSync* self;
        ~Notify() { self->notifyIfChanged(); }
    } notify{this};
    std::lock_guard lock(mutex_);
    if (engine_)
        engine_->fetchChanges(zone_);
}

void SavedLibraryCloudSync::sendNow() {
    struct Notify {
        SavedLibraryCloudSync* self;
        ~Notify() { self->notifyIfChanged(); }
    } notify{this};
    std::lock_guard lock(mutex_);
    if (!engine_)
        return;
    // Reads the store again on each send, so edits made since start or the previous send are
    // included.
    enqueuePendingChanges(*engine_);
    engine_->sendChanges(zone_);
}

// Queues names only. The contents are read from the store later, in nextRecordZoneChangeBatch, so
// an edit made in between is sent in its newer form.
void SavedLibraryCloudSync::enqueuePendingChanges(SyncEngine& engine) {
    std::vector<std::string> names;
    for (const auto& change : store_->pendingChangesToSend())
        names.push_back(change.record.recordName());
    engine.addPendingRecordZoneChanges(names);
}

// True while the given engine is the running one and the store still has the account generation
// noted when the event began. A stop during the event leaves engine_ null, which fails the first
// half.
bool SavedLibraryCloudSync::isCurrent(const std::string& generation, SyncEngine& engine) const {
    return engine_.get() == &engine && store_->accountGeneration() == generation;
}

// Changes the error text and leaves the saved engine state as it is. changed_ is set even when the
// write fails, so the listener is told either way.
void SavedLibraryCloudSync::recordError(const std::string& message) {
    try {
        store_->updateSyncState(store_->syncState().engineState, message);
    } catch (const std::exception&) {
        // The error stays unrecorded; the next state update or failure tries again.
    }
    changed_ = true;
}

void SavedLibraryCloudSync::handleEvent(const SyncEvent& event, SyncEngine& engine) {
    if (engine_.get() != &engine)
        return;
    // Noted before any handler runs, so that later store writes can be checked against the account
    // the event began with.
    std::string generation = store_->accountGeneration();
    try {
        if (const auto* update = std::get_if<SyncEvent::StateUpdate>(&event.value)) {
            if (isCurrent(generation, engine)) {
                store_->updateSyncState(update->serialization, std::nullopt);
                changed_ = true;
            }
        } else if (const auto* change = std::get_if<SyncEvent::AccountChange>(&event.value)) {
            if (handleAccountChange(*change))
                changed_ = true;
        } else if (const auto* fetched =
                       std::get_if<SyncEvent::FetchedRecordZoneChanges>(&event.value)) {
            if (handleFetched(*fetched, generation, engine))
                changed_ = true;
        } else if (const auto* sent = std::get_if<SyncEvent::SentRecordZoneChanges>(&event.value)) {
            if (handleSent(*sent, generation, engine))
                changed_ = true;
        }
    } catch (const std::exception& error) {
        // An error that belongs to an earlier account must not be written into the state of the
        // next one. When a handler throws halfway its return value is lost, so recordError also
        // raises changed_ for what was already applied.
        if (isCurrent(generation, engine))
            recordError(error.what());
    }
}

// Signs the store out when no user is left, otherwise switches it to the new user. A successful
// switch keeps the engine running; a failed one stops it.
bool SavedLibraryCloudSync::handleAccountChange(const SyncEvent::AccountChange& change) {
    using Kind = SyncEvent::AccountChange::Kind;
    if (change.kind == Kind::signOut || !change.currentUser) {
        store_->signOut();
        return true;
    }
    try {
        store_->switchAccount(*change.currentUser);
    } catch (const std::exception& error) {
        store_->signOut(); // already signed out by the failed switch; kept for clarity
        try {
            // Saved without an engine state, so a later start does not resume from the one used
            // before the failed switch.
            store_->updateSyncState(std::nullopt,
                                    std::string("CloudKit account switch failed: ") + error.what());
        } catch (const std::exception&) {
        }
        // Runs inside the engine's own event, so it relies on retired_ keeping that engine alive.
        // Its further events find engine_ null and are ignored.
        stopLocked();
    }
    return true;
}

bool SavedLibraryCloudSync::handleFetched(const SyncEvent::FetchedRecordZoneChanges& event,
                                          const std::string& generation, SyncEngine& engine) {
    bool changed = false;
    for (const auto& cloud : event.modifications) {
        if (cloud.recordType != recordType)
            continue;
        // Tested for each record, because the store is shared and has its own lock: its account
        // can change between two records. The rest is then dropped, while changes already made are
        // still reported.
        if (!isCurrent(generation, engine))
            return changed;
        auto remote = remoteRecord(cloud);
        if (!remote)
            continue;
        if (store_->applyRemoteRecord(*remote))
            changed = true;
        // Kept even when the record itself changed nothing in the store, since the next save in
        // record is built on these fields.
        if (store_->rememberServerRecordSystemFields(remote->recordName(),
                                                     remote->serverRecordSystemFields))
            changed = true;
    }
    for (const auto& [name, type] : event.deletions) {
        if (!isCurrent(generation, engine))
            return changed;
        if (store_->applyRemotePhysicalDeletion(name))
            changed = true;
        // Forgets the system fields of the deleted record, so a later save under this name starts
        // a new record instead of building on one the server no longer has.
        if (store_->rememberServerRecordSystemFields(name, std::nullopt))
            changed = true;
    }
    return changed;
}

bool SavedLibraryCloudSync::handleSent(const SyncEvent::SentRecordZoneChanges& event,
                                       const std::string& generation, SyncEngine& engine) {
    if (!isCurrent(generation, engine))
        return false;
    bool changed = false;
    std::set<std::string> acknowledged;
    for (const auto& saved : event.savedRecords) {
        if (saved.recordType != recordType)
            continue;
        if (auto found = saved.fields.find("operationID"); found != saved.fields.end())
            if (const auto* id = std::get_if<std::string>(&found->second)) {
                // The saved record carries the operationID that record put into it. Only these ids
                // go to markSynced, so an edit made during the send under another id is not
                // acknowledged by mistake.
                acknowledged.insert(*id);
                changed = true;
            }
        if (store_->rememberServerRecordSystemFields(saved.recordName, saved.encodeSystemFields()))
            changed = true;
    }
    if (!acknowledged.empty())
        store_->markSynced(acknowledged);
    // A failed delete counts as a failure at once; a failed save counts only when the conflict
    // handling below cannot recover it.
    bool failure = !event.failedRecordDeletes.empty();
    for (const auto& [record, error] : event.failedRecordSaves) {
        if (record.recordType != recordType)
            continue;
        if (recoverServerRecordChanged(record, error, generation, engine))
            changed = true;
        else
            failure = true;
    }
    if (failure) {
        store_->updateSyncState(store_->syncState().engineState,
                                std::string("CloudKit failed to save saved library changes"));
        return true;
    }
    return changed;
}

// Settles a save refused because the server holds another version. False means it was no such
// conflict or the server's record does not read, and the caller counts a failure; true also covers
// a changed account, whose stale result is not reported as an error.
bool SavedLibraryCloudSync::recoverServerRecordChanged(const CloudRecord& failed,
                                                       const CloudError& error,
                                                       const std::string& generation,
                                                       SyncEngine& engine) {
    if (error.code() != CloudError::Code::serverRecordChanged || !error.serverRecord())
        return false;
    auto server = remoteRecord(*error.serverRecord());
    if (!server)
        return false;
    if (!isCurrent(generation, engine))
        return true;
    store_->applyRemoteRecord(*server);
    // Must come before the requeue. If the save was based on tag A and the server holds B, B's
    // fields are stored here and the retry starts from B; without this it would be refused again
    // for the same reason.
    store_->rememberServerRecordSystemFields(server->recordName(),
                                             server->serverRecordSystemFields);
    if (!isCurrent(generation, engine))
        return true;
    if (auto change = store_->requeueLatestChange(failed.recordName))
        engine.addPendingRecordZoneChanges({change->record.recordName()});
    return true;
}

std::vector<CloudRecord>
SavedLibraryCloudSync::nextRecordZoneChangeBatch(const std::vector<std::string>& names,
                                                 SyncEngine& engine) {
    std::vector<CloudRecord> out;
    if (engine_.get() != &engine)
        return out;
    // A name the store has no record for is skipped, so the batch can be shorter than the list of
    // names.
    for (const auto& name : names)
        if (auto remote = store_->remoteRecord(name))
            out.push_back(record(*remote, zone_, name));
    return out;
}

CloudRecord SavedLibraryCloudSync::record(const SavedLibraryRemoteRecord& remote,
                                          const std::string& zone, const std::string& recordName) {
    CloudRecord out;
    if (remote.serverRecordSystemFields)
        if (auto base = CloudRecord::fromSystemFields(*remote.serverRecordSystemFields);
            base && base->recordName == recordName && base->zone == zone)
            out = std::move(*base);
    // An empty name means no base was taken: the system fields were absent, unreadable or named
    // another record or zone.
    if (out.recordName.empty()) {
        out.recordType = std::string(recordType);
        out.zone = zone;
        out.recordName = recordName;
    }
    out.fields["kind"] = std::string(rawValue(remote.kind));
    out.fields["libraryID"] = remote.id;
    out.fields["version"] = remote.version();
    out.fields["deviceID"] = remote.deviceID;
    out.fields["modifiedAt"] = remote.modifiedAt;
    if (remote.operationID)
        out.fields["operationID"] = *remote.operationID;
    else
        out.fields.erase("operationID");
    // Erased when absent rather than left alone, so a value in the base record cannot mark an item
    // as deleted that no longer is. The same holds for operationID above.
    if (remote.deletedVersion)
        out.fields["deletedVersion"] = *remote.deletedVersion;
    else
        out.fields.erase("deletedVersion");
    SavedLibraryRemoteRecord payload = remote;
    // The payload travels without system fields; remoteRecord fills them in from the record it
    // arrives in.
    payload.serverRecordSystemFields.reset();
    try {
        out.encryptedValues["payload"] = savedLibraryJSONText(payload.encode());
    } catch (const JSONError&) {
        // Sent with its plain fields only.
    }
    return out;
}

std::optional<SavedLibraryRemoteRecord>
SavedLibraryCloudSync::remoteRecord(const CloudRecord& record) {
    std::string systemFields = record.encodeSystemFields();
    if (auto payload = record.encryptedValues.find("payload");
        payload != record.encryptedValues.end()) {
        if (auto json = JSON::parse(payload->second, std::nothrow)) {
            try {
                auto remote = SavedLibraryRemoteRecord::decode(*json);
                // Taken from the cloud record and not from the payload, which the sender wrote
                // before the server assigned the new tag.
                remote.serverChangeTag = record.changeTag;
                remote.serverRecordSystemFields = systemFields;
                return remote;
            } catch (const JSONError&) {
                // Fall back to the plain fields.
            }
        }
    }
    // Gives null both for a missing field and for one that holds another type, so the checks below
    // treat the two alike.
    auto text = [&](const char* key) -> const std::string* {
        auto found = record.fields.find(key);
        return found == record.fields.end() ? nullptr : std::get_if<std::string>(&found->second);
    };
    const std::string* kindText = text("kind");
    const std::string* id = text("libraryID");
    const std::string* device = text("deviceID");
    auto kind = kindText ? savedLibraryItemKind(*kindText) : std::nullopt;
    if (!kind || !id || !device)
        return std::nullopt;
    SavedLibraryRemoteRecord out;
    out.kind = *kind;
    out.id = *id;
    out.deviceID = *device;
    if (auto found = record.fields.find("deletedVersion"); found != record.fields.end())
        if (const auto* version = std::get_if<std::int64_t>(&found->second))
            out.deletedVersion = *version;
    // Stands in when modifiedAt is missing or not a date; such a record counts as modified at the
    // moment it is read.
    out.modifiedAt = std::chrono::system_clock::now();
    if (auto found = record.fields.find("modifiedAt"); found != record.fields.end())
        if (const auto* date = std::get_if<Date>(&found->second))
            out.modifiedAt = *date;
    if (const std::string* operation = text("operationID"))
        out.operationID = *operation;
    out.serverChangeTag = record.changeTag;
    out.serverRecordSystemFields = systemFields;
    return out;
}

} // namespace tolvan
