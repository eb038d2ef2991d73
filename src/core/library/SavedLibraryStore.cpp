/*
 * Holds one account's saved library in memory and writes the whole snapshot to disk after each
 * local edit, merged change or piece of sync bookkeeping. Such a change copies the snapshot first,
 * alters the live one and calls save, which puts the copy back if the write throws. Local edits
 * also queue a pending change, which the sync side reads through pendingChangesToSend or
 * remoteRecord and settles by id through markSynced. Fetched records enter through
 * applyRemoteRecord, where version numbers, tombstones and a shared tie-break decide which copy
 * stays. The mutex is not recursive, so the private helpers expect it to be held already and must
 * not call a public method that locks.
 */
#include "core/library/SavedLibraryStore.hpp"

#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

// The kind is part of the key because prompts and excerpts have separate id spaces: "prompt:a1"
// and "excerpt:a1" are two different tombstones.
std::string savedLibraryTombstoneKey(SavedLibraryItemKind kind, std::string_view id) {
    return std::string(rawValue(kind)) + ":" + std::string(id);
}

// Members are initialised in the order the class declares them, so persistence_ is ready before
// snapshot_ loads through it. An empty clock falls back to the system clock. If the load throws,
// no store comes into being.
SavedLibraryStore::SavedLibraryStore(std::string rootDirectory, std::string accountID,
                                     std::string deviceID, Clock clock)
    : persistence_{std::move(rootDirectory)}, deviceID_(std::move(deviceID)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      snapshot_(persistence_.load(accountID)) {}

// A supplied clock runs while mutex_ is held, so it must not call back into the store, or it would
// deadlock.
Date SavedLibraryStore::now() const {
    return clock_();
}

std::string SavedLibraryStore::accountID() const {
    // The returned string is copied before the lock is released, so the caller holds nothing that
    // a later switchAccount could replace.
    std::lock_guard lock(mutex_);
    return snapshot_.accountID;
}

std::string SavedLibraryStore::accountGeneration() const {
    std::lock_guard lock(mutex_);
    return snapshot_.accountGeneration;
}

SavedLibrarySnapshot SavedLibraryStore::snapshotCopy() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void SavedLibraryStore::switchAccount(const std::string& accountID) {
    std::lock_guard lock(mutex_);
    try {
        snapshot_ = persistence_.load(accountID);
    } catch (...) {
        // A failed load leaves snapshot_ unassigned, still holding the former account. Emptying it
        // keeps that account's items from being shown or edited after the switch. The locked
        // variant is needed because mutex_ is already held.
        signOutLocked();
        throw;
    }
}

void SavedLibraryStore::signOut() {
    std::lock_guard lock(mutex_);
    signOutLocked();
}

// Replaces only the snapshot in memory; the file of the account that was open stays as it was last
// saved.
void SavedLibraryStore::signOutLocked() {
    snapshot_ =
        SavedLibrarySnapshot::empty(std::string(SavedLibraryPersistence::signedOutAccountID));
}

namespace saved_library_store {

// The map yields items in id order and the sort is stable, so items with equal times keep that
// order and repeated reads agree. With a and b both updated at 5 and c at 9, the result is c, a,
// b.
template <typename T> std::vector<T> newestFirst(const std::map<std::string, T>& items) {
    std::vector<T> out;
    for (const auto& [id, item] : items)
        out.push_back(item);
    std::stable_sort(out.begin(), out.end(),
                     [](const T& a, const T& b) { return a.updatedAt > b.updatedAt; });
    return out;
}

/// Decides between two different copies of equal version the same way on every replica: the
/// later modification, then the greater content, wins.
bool remoteWinsTie(const SavedLibraryItem& local, const SavedLibraryItem& remote) {
    if (remote.updatedAt() != local.updatedAt())
        return remote.updatedAt() > local.updatedAt();
    // The strict comparison gives opposite answers when the two sides are swapped, so one device
    // keeps its copy exactly where the other takes it. This relies on equal content serialising to
    // the same text on every device.
    return remote.encode().serialized() > local.encode().serialized();
}

} // namespace saved_library_store

std::vector<SavedLibraryPrompt> SavedLibraryStore::prompts() const {
    std::lock_guard lock(mutex_);
    return saved_library_store::newestFirst(snapshot_.prompts);
}

std::vector<SavedLibraryExcerpt> SavedLibraryStore::excerpts() const {
    std::lock_guard lock(mutex_);
    return saved_library_store::newestFirst(snapshot_.excerpts);
}

std::vector<SavedLibraryPendingChange> SavedLibraryStore::pendingChanges() const {
    std::lock_guard lock(mutex_);
    return snapshot_.pendingChanges;
}

std::vector<SavedLibraryConflictCopy> SavedLibraryStore::conflicts() const {
    std::lock_guard lock(mutex_);
    return snapshot_.conflicts;
}

SavedLibrarySyncState SavedLibraryStore::syncState() const {
    std::lock_guard lock(mutex_);
    return snapshot_.syncState;
}

// Takes no lock; search calls it with mutex_ held. The items are copies, so the caller may move
// them out.
std::vector<SavedLibraryItem> SavedLibraryStore::allItems() const {
    std::vector<SavedLibraryItem> out;
    for (const auto& [id, prompt] : snapshot_.prompts)
        out.push_back({prompt});
    for (const auto& [id, excerpt] : snapshot_.excerpts)
        out.push_back({excerpt});
    // Stable: at equal times prompts stay ahead of excerpts.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.updatedAt() > b.updatedAt(); });
    return out;
}

std::vector<SavedLibraryItem>
SavedLibraryStore::search(std::string_view query,
                          const std::set<SavedLibraryItemKind>& kinds) const {
    std::lock_guard lock(mutex_);
    // The query is matched as one piece of text, not word by word: "  Foo " becomes "foo" and
    // finds "Food", while "red fox" needs those two words side by side.
    std::string needle = text::lowercased(text::trimmed(query));
    std::vector<SavedLibraryItem> out;
    // An empty set of kinds means no kinds, not all of them.
    if (kinds.empty())
        return out;
    for (auto& item : allItems()) {
        if (!kinds.contains(item.kind()))
            continue;
        if (needle.empty() ||
            text::lowercased(item.searchableText()).find(needle) != std::string::npos)
            out.push_back(std::move(item));
    }
    return out;
}

// The rollback must be copied before the first change of the operation. Restoring it undoes items,
// tombstones, queue and conflicts together, so memory does not run ahead of the file.
void SavedLibraryStore::save(const SavedLibrarySnapshot& rollback) {
    try {
        persistence_.save(snapshot_);
    } catch (...) {
        snapshot_ = rollback;
        throw;
    }
}

// Guards only the creation of items. Tombstones are not removed when a newer fetched item arrives,
// so an id that was once deleted stays barred from creation here.
void SavedLibraryStore::assertNotDeleted(SavedLibraryItemKind kind, const std::string& id) const {
    if (snapshot_.tombstones.contains(savedLibraryTombstoneKey(kind, id)))
        throw SavedLibraryStoreError(SavedLibraryStoreError::DeletedItem{kind, id});
}

// Changes queued under another account generation do not count, just as removePendingChanges
// leaves them in place.
bool SavedLibraryStore::hasPendingChange(const std::string& recordName) const {
    return std::any_of(snapshot_.pendingChanges.begin(), snapshot_.pendingChanges.end(),
                       [&](const auto& change) {
                           return change.accountGeneration == snapshot_.accountGeneration &&
                                  change.record.recordName() == recordName;
                       });
}

void SavedLibraryStore::removePendingChanges(const std::string& recordName) {
    std::erase_if(snapshot_.pendingChanges, [&](const auto& change) {
        return change.accountGeneration == snapshot_.accountGeneration &&
               change.record.recordName() == recordName;
    });
}

// One new UUID serves as both the id of the queued change and the operation id inside its record,
// which is what lets an upload be matched to its queue entry later.
void SavedLibraryStore::enqueue(const LocalChange& change, Date at) {
    std::string operationID = randomUUID();
    SavedLibraryRemoteRecord record =
        change.upsert ? SavedLibraryRemoteRecord::upsert(*change.upsert, deviceID_, at, operationID)
                      : SavedLibraryRemoteRecord::deletion(change.kind, change.id, change.version,
                                                           deviceID_, at, operationID);
    std::string name = record.recordName();
    // A deletion replaces the earlier queued changes of its record. An upsert is appended beside
    // them, so three edits in a row leave three entries, of which pendingChangesToSend picks the
    // last.
    if (!change.upsert)
        removePendingChanges(name);
    // Server fields remembered for this record name travel with the queued record; a name not seen
    // before goes without them.
    if (auto found = snapshot_.syncState.recordSystemFields.find(name);
        found != snapshot_.syncState.recordSystemFields.end())
        record.serverRecordSystemFields = found->second;
    snapshot_.pendingChanges.push_back({operationID,
                                        change.upsert
                                            ? SavedLibraryPendingChange::Operation::upsert
                                            : SavedLibraryPendingChange::Operation::remove,
                                        std::move(record), at, snapshot_.accountGeneration});
}

// Versions start at 1, which keeps 0 free to mean "no tombstone" in tombstoneVersion. The
// tombstone check comes before any change, so its exception needs no rollback.
SavedLibraryPrompt SavedLibraryStore::createPrompt(const std::string& name, const std::string& text,
                                                   const std::string& id) {
    std::lock_guard lock(mutex_);
    assertNotDeleted(SavedLibraryItemKind::prompt, id);
    auto rollback = snapshot_;
    // The clock is read once, so the item's times and the queue time are identical.
    Date at = now();
    SavedLibraryPrompt prompt{id, name, text, at, at, 1};
    snapshot_.prompts[id] = prompt;
    enqueue({SavedLibraryItem{prompt}, {}, {}, 0}, at);
    save(rollback);
    return prompt;
}

// Raising the version is what makes other devices accept the edit: a prompt at 3 becomes 4, and
// merge on a device holding 3 with nothing queued takes it.
SavedLibraryPrompt SavedLibraryStore::updatePrompt(const std::string& id, const std::string& name,
                                                   const std::string& text) {
    std::lock_guard lock(mutex_);
    auto found = snapshot_.prompts.find(id);
    if (found == snapshot_.prompts.end())
        throw SavedLibraryStoreError(SavedLibraryStoreError::MissingPrompt{id});
    auto rollback = snapshot_;
    Date at = now();
    SavedLibraryPrompt prompt = found->second;
    prompt.name = name;
    prompt.text = text;
    prompt.updatedAt = at;
    prompt.version += 1;
    found->second = prompt;
    enqueue({SavedLibraryItem{prompt}, {}, {}, 0}, at);
    save(rollback);
    return prompt;
}

void SavedLibraryStore::deletePrompt(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = snapshot_.prompts.find(id);
    if (found == snapshot_.prompts.end())
        throw SavedLibraryStoreError(SavedLibraryStoreError::MissingPrompt{id});
    auto rollback = snapshot_;
    Date at = now();
    // Read before the erase, which invalidates the iterator. The tombstone goes one above the
    // item: deleting version 4 leaves 5, so fetched copies at 4 or 5 are ignored, while one at 6
    // brings the item back.
    std::int64_t version = found->second.version + 1;
    snapshot_.prompts.erase(found);
    snapshot_.tombstones[savedLibraryTombstoneKey(SavedLibraryItemKind::prompt, id)] = {
        id, SavedLibraryItemKind::prompt, version, at, deviceID_};
    enqueue({std::nullopt, SavedLibraryItemKind::prompt, id, version}, at);
    save(rollback);
}

// Follows the same steps as createPrompt, but checks only excerpt tombstones, so a deleted prompt
// with the same id does not block it.
SavedLibraryExcerpt SavedLibraryStore::createExcerpt(
    const std::string& title, const std::string& text, const SavedLibraryProvenance& provenance,
    const std::vector<SavedLibraryAttachmentReference>& attachments, const std::string& id) {
    std::lock_guard lock(mutex_);
    assertNotDeleted(SavedLibraryItemKind::excerpt, id);
    auto rollback = snapshot_;
    Date at = now();
    SavedLibraryExcerpt excerpt{id, title, text, provenance, attachments, at, at, 1};
    snapshot_.excerpts[id] = excerpt;
    enqueue({SavedLibraryItem{excerpt}, {}, {}, 0}, at);
    save(rollback);
    return excerpt;
}

// Provenance and attachments are replaced as a whole, not merged, so the caller must pass the ones
// it wants to keep.
SavedLibraryExcerpt
SavedLibraryStore::updateExcerpt(const std::string& id, const std::string& title,
                                 const std::string& text, const SavedLibraryProvenance& provenance,
                                 const std::vector<SavedLibraryAttachmentReference>& attachments) {
    std::lock_guard lock(mutex_);
    auto found = snapshot_.excerpts.find(id);
    if (found == snapshot_.excerpts.end())
        throw SavedLibraryStoreError(SavedLibraryStoreError::MissingExcerpt{id});
    auto rollback = snapshot_;
    Date at = now();
    SavedLibraryExcerpt excerpt = found->second;
    excerpt.title = title;
    excerpt.text = text;
    excerpt.provenance = provenance;
    excerpt.attachments = attachments;
    excerpt.updatedAt = at;
    excerpt.version += 1;
    found->second = excerpt;
    enqueue({SavedLibraryItem{excerpt}, {}, {}, 0}, at);
    save(rollback);
    return excerpt;
}

// The excerpt's tombstone and queued deletion are saved together with its removal; a failed write
// brings the excerpt back and drops both.
void SavedLibraryStore::deleteExcerpt(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = snapshot_.excerpts.find(id);
    if (found == snapshot_.excerpts.end())
        throw SavedLibraryStoreError(SavedLibraryStoreError::MissingExcerpt{id});
    auto rollback = snapshot_;
    Date at = now();
    std::int64_t version = found->second.version + 1;
    snapshot_.excerpts.erase(found);
    snapshot_.tombstones[savedLibraryTombstoneKey(SavedLibraryItemKind::excerpt, id)] = {
        id, SavedLibraryItemKind::excerpt, version, at, deviceID_};
    enqueue({std::nullopt, SavedLibraryItemKind::excerpt, id, version}, at);
    save(rollback);
}

// Returns a copy, so merge and applyRemoteDeletion can change the maps and still use the earlier
// item.
std::optional<SavedLibraryItem> SavedLibraryStore::localItem(SavedLibraryItemKind kind,
                                                             const std::string& id) const {
    if (kind == SavedLibraryItemKind::prompt) {
        if (auto found = snapshot_.prompts.find(id); found != snapshot_.prompts.end())
            return SavedLibraryItem{found->second};
    } else if (auto found = snapshot_.excerpts.find(id); found != snapshot_.excerpts.end()) {
        return SavedLibraryItem{found->second};
    }
    return std::nullopt;
}

// With no tombstone the result is 0, which is below every locally created version and so blocks
// none of them.
std::int64_t SavedLibraryStore::tombstoneVersion(SavedLibraryItemKind kind,
                                                 const std::string& id) const {
    auto found = snapshot_.tombstones.find(savedLibraryTombstoneKey(kind, id));
    return found == snapshot_.tombstones.end() ? 0 : found->second.version;
}

// Stores the item under its own id, replacing what was there. It neither queues a change nor saves
// nor clears a tombstone; those are left to the caller.
void SavedLibraryStore::putItem(const SavedLibraryItem& item) {
    if (const auto* prompt = item.prompt())
        snapshot_.prompts[prompt->id] = *prompt;
    else
        snapshot_.excerpts[item.excerpt()->id] = *item.excerpt();
}

// Callers pass either the remote item or the remote deleted version, never both. The copy is only
// appended in memory, so the caller must save.
void SavedLibraryStore::recordConflict(const SavedLibraryItem& local,
                                       std::optional<SavedLibraryItem> remote,
                                       std::optional<std::int64_t> remoteDeletedVersion,
                                       const std::string& remoteDevice) {
    snapshot_.conflicts.push_back(
        {randomUUID(), local, std::move(remote), remoteDeletedVersion, now(), remoteDevice});
}

bool SavedLibraryStore::applyRemoteRecord(const SavedLibraryRemoteRecord& record) {
    std::lock_guard lock(mutex_);
    // A deleted version takes precedence over an item in the same record; a record with neither is
    // ignored.
    if (record.deletedVersion)
        return applyRemoteDeletion(record.kind, record.id, *record.deletedVersion, record.deviceID);
    if (!record.item)
        return false;
    const SavedLibraryItem& item = *record.item;
    // A deletion wins at equal versions: a tombstone at 5 drops items up to 5 and lets 6 through.
    if (tombstoneVersion(item.kind(), item.id()) >= item.version())
        return false;
    // False means the local copy stays, though merge may already have saved a conflict copy or a
    // raised version.
    if (!merge(localItem(item.kind(), item.id()), item, record.deviceID))
        return false;
    // Copied after merge, which saves its own changes. If this write fails, the store returns to
    // what merge left on disk, not to the state before it.
    auto rollback = snapshot_;
    putItem(item);
    save(rollback);
    return true;
}

// Returns whether the remote item should replace the local one, and leaves storing it to
// applyRemoteRecord. Conflict copies and queue changes are made and saved here.
bool SavedLibraryStore::merge(const std::optional<SavedLibraryItem>& local,
                              const SavedLibraryItem& remote, const std::string& remoteDevice) {
    if (!local)
        return true;
    bool differs = !(*local == remote);
    // A record carrying this device's own id is its own upload coming back, so it is not treated
    // as a competing edit.
    bool otherDevice = remoteDevice != deviceID_;
    std::string name = SavedLibraryRemoteRecord::recordName(remote.kind(), remote.id());
    if (differs && otherDevice && hasPendingChange(name)) {
        // A competing edit while ours is still queued. The local edit is kept and recorded
        // beside the remote copy, and every replica must end with the same copy: a local edit
        // older than the fetched version is lifted above it (else devices holding the newer
        // version would ignore the upload), and equal versions go by the shared tie-break.
        auto rollback = snapshot_;
        recordConflict(*local, remote, std::nullopt, remoteDevice);
        if (local->version() == remote.version() &&
            saved_library_store::remoteWinsTie(*local, remote)) {
            // The local edit has lost the tie, so its queued changes must go too, or they would
            // still be sent after the remote copy replaced it.
            removePendingChanges(name);
            save(rollback);
            return true;
        }
        // With local at 3 and remote at 5, the local edit becomes version 6 and is queued again. A
        // local version that is already higher, or that won the tie, needs no lifting, and its
        // queued change stays as it is.
        if (local->version() < remote.version()) {
            SavedLibraryItem lifted = *local;
            // The version lives inside the prompt or excerpt held by the variant, so the visit
            // sets it for either kind. The update time is left unchanged.
            std::visit([&](auto& payload) { payload.version = remote.version() + 1; },
                       lifted.value);
            putItem(lifted);
            enqueue({lifted, {}, {}, 0}, now());
        }
        save(rollback);
        return false;
    }
    // From here there is no competing queued edit, and the higher version simply wins.
    if (local->version() < remote.version())
        return true;
    if (local->version() > remote.version())
        return false;
    if (!differs || !otherDevice)
        return false;
    // Equal versions, different content, no local edit queued: keep a conflict copy and let the
    // shared tie-break pick the copy, so both devices converge instead of each keeping its own.
    auto rollback = snapshot_;
    recordConflict(*local, remote, std::nullopt, remoteDevice);
    // Saved before returning, because the caller writes again only when the remote copy wins; the
    // conflict copy must last in both cases.
    save(rollback);
    return saved_library_store::remoteWinsTie(*local, remote);
}

// A deletion beats a live local item whatever its version. Only when no item exists can it be
// outdated, and then it is measured against the tombstone.
bool SavedLibraryStore::applyRemoteDeletion(SavedLibraryItemKind kind, const std::string& id,
                                            std::int64_t version, const std::string& remoteDevice) {
    auto local = localItem(kind, id);
    std::int64_t current = local ? local->version() : tombstoneVersion(kind, id);
    if (!local && version < current)
        return false;
    // The tombstone must end above the item it removes: a deletion at 3 against a local item at 7
    // gives max(3, 8) = 8. Without a local item the higher of the two versions is kept.
    std::int64_t newVersion = local ? std::max(version, current + 1) : std::max(version, current);
    auto rollback = snapshot_;
    std::string name = SavedLibraryRemoteRecord::recordName(kind, id);
    // Only an edit not yet uploaded needs a conflict copy, and it must be taken before the queue
    // is cleared below, since hasPendingChange reads that queue.
    if (local && hasPendingChange(name) && remoteDevice != deviceID_)
        recordConflict(*local, std::nullopt, newVersion, remoteDevice);
    if (kind == SavedLibraryItemKind::prompt)
        snapshot_.prompts.erase(id);
    else
        snapshot_.excerpts.erase(id);
    // A queued upsert left here would still be offered for upload after the item was deleted.
    removePendingChanges(name);
    snapshot_.tombstones[savedLibraryTombstoneKey(kind, id)] = {id, kind, newVersion, now(),
                                                                remoteDevice};
    save(rollback);
    // Repeating a deletion at the tombstone's own version, say 5 against 5, rewrites its time and
    // device but reports false.
    return local.has_value() || newVersion > current;
}

bool SavedLibraryStore::applyRemotePhysicalDeletion(const std::string& recordName) {
    std::lock_guard lock(mutex_);
    auto parsed = SavedLibraryRemoteRecord::parseRecordName(recordName);
    if (!parsed)
        return false;
    // A bare removal carries no version, so 0 is passed: a local item at 4 gets a tombstone at 5,
    // and an existing tombstone above 0 is left alone. The device name "remote" stands for another
    // device, so a queued local edit gets a conflict copy.
    return applyRemoteDeletion(parsed->first, parsed->second, 0, "remote");
}

std::optional<SavedLibraryRemoteRecord>
SavedLibraryStore::remoteRecordLocked(const std::string& recordName) const {
    auto parsed = SavedLibraryRemoteRecord::parseRecordName(recordName);
    if (!parsed)
        return std::nullopt;
    auto [kind, id] = *parsed;
    std::optional<SavedLibraryRemoteRecord> out;
    // The record is built from the current state, not from the queue, so it has the newest
    // content. The item is looked up before the tombstone because an older tombstone can remain
    // beside an item that came back.
    if (auto item = localItem(kind, id)) {
        out = SavedLibraryRemoteRecord::upsert(*item, deviceID_, now());
    } else if (auto found = snapshot_.tombstones.find(savedLibraryTombstoneKey(kind, id));
               found != snapshot_.tombstones.end()) {
        // Unlike an upsert, which is stamped with this device and the present time, a deletion
        // keeps the device and time recorded in its tombstone.
        out = SavedLibraryRemoteRecord::deletion(kind, id, found->second.version,
                                                 found->second.deviceID, found->second.deletedAt);
    } else {
        return std::nullopt;
    }
    // The upload carries the id of the latest queued change of this name, so the sent-changes
    // event acknowledges it; without it a pending change would stay and be sent again for ever.
    for (auto it = snapshot_.pendingChanges.rbegin(); it != snapshot_.pendingChanges.rend(); ++it)
        if (it->accountGeneration == snapshot_.accountGeneration &&
            it->record.recordName() == out->recordName()) {
            out->operationID = it->id;
            break;
        }
    if (auto found = snapshot_.syncState.recordSystemFields.find(out->recordName());
        found != snapshot_.syncState.recordSystemFields.end())
        out->serverRecordSystemFields = found->second;
    return out;
}

std::optional<SavedLibraryRemoteRecord>
SavedLibraryStore::remoteRecord(const std::string& recordName) const {
    std::lock_guard lock(mutex_);
    return remoteRecordLocked(recordName);
}

std::vector<SavedLibraryPendingChange> SavedLibraryStore::pendingChangesToSend() const {
    std::lock_guard lock(mutex_);
    // Later entries overwrite earlier ones of the same name, so the last queued change wins: A1,
    // B1, A2 leaves B1 and A2. The pointers stay valid because the queue is not altered while the
    // lock is held.
    std::map<std::string, const SavedLibraryPendingChange*> latest;
    for (const auto& change : snapshot_.pendingChanges)
        if (change.accountGeneration == snapshot_.accountGeneration)
            latest[change.record.recordName()] = &change;
    std::vector<SavedLibraryPendingChange> out;
    for (const auto& [name, change] : latest)
        out.push_back(*change);
    // The map has lost the queue order, so it is rebuilt from the queue times; equal times fall
    // back to record name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.queuedAt < b.queuedAt; });
    return out;
}

// Takes no lock, because pendingChangesToSend does. The records are those stored in the queue,
// whereas remoteRecord builds one from the current state.
std::vector<SavedLibraryRemoteRecord> SavedLibraryStore::pendingRemoteRecords() const {
    std::vector<SavedLibraryRemoteRecord> out;
    for (auto& change : pendingChangesToSend())
        out.push_back(std::move(change.record));
    return out;
}

void SavedLibraryStore::markSynced(const std::set<std::string>& changeIDs) {
    std::lock_guard lock(mutex_);
    auto rollback = snapshot_;
    // An acknowledged change also settles the earlier changes of its record name: they were
    // coalesced into it when it was sent, and would otherwise be sent once more for nothing.
    auto& pending = snapshot_.pendingChanges;
    std::set<std::string> acknowledged; // names with an acknowledged change later in the queue
    std::vector<SavedLibraryPendingChange> kept;
    // Walking backwards shows whether a later change of the same name was acknowledged. With A1,
    // A2, A3 queued and A2 acknowledged, A3 is kept as a newer edit, while A2 and A1 go. Changes
    // of other generations are kept.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (it->accountGeneration == snapshot_.accountGeneration) {
            std::string name = it->record.recordName();
            if (changeIDs.contains(it->id)) {
                acknowledged.insert(std::move(name));
                continue;
            }
            if (acknowledged.contains(name))
                continue;
        }
        kept.push_back(*it);
    }
    // The walk collected the entries newest first; the queue must return to oldest first, since
    // other methods take the last entry of a name as its latest.
    std::reverse(kept.begin(), kept.end());
    pending = std::move(kept);
    snapshot_.syncState.lastSyncAt = now();
    snapshot_.syncState.lastError.reset();
    save(rollback);
}

// Stamps the sync time and clears the error without touching the queue; entries are acknowledged
// by id through markSynced.
void SavedLibraryStore::markSyncedRecordNames(const std::set<std::string>&) {
    std::lock_guard lock(mutex_);
    auto rollback = snapshot_;
    snapshot_.syncState.lastSyncAt = now();
    snapshot_.syncState.lastError.reset();
    save(rollback);
}

// Both values are overwritten, so passing nothing clears the stored one. To change only the error,
// pass the current engine state again.
void SavedLibraryStore::updateSyncState(const std::optional<std::string>& engineState,
                                        const std::optional<std::string>& lastError) {
    std::lock_guard lock(mutex_);
    auto rollback = snapshot_;
    snapshot_.syncState.engineState = engineState;
    snapshot_.syncState.lastError = lastError;
    save(rollback);
}

std::optional<std::string>
SavedLibraryStore::serverRecordSystemFields(const std::string& recordName) const {
    std::lock_guard lock(mutex_);
    auto found = snapshot_.syncState.recordSystemFields.find(recordName);
    if (found == snapshot_.syncState.recordSystemFields.end())
        return std::nullopt;
    return found->second;
}

bool SavedLibraryStore::rememberServerRecordSystemFields(const std::string& recordName,
                                                         const std::optional<std::string>& data) {
    std::lock_guard lock(mutex_);
    auto& fields = snapshot_.syncState.recordSystemFields;
    auto found = fields.find(recordName);
    std::optional<std::string> current;
    if (found != fields.end())
        current = found->second;
    // A missing entry compares equal to no data, so forgetting an unknown name or storing the same
    // fields twice causes no write. An empty string counts as data and differs from nothing.
    if (current == data)
        return false;
    auto rollback = snapshot_;
    if (data)
        fields[recordName] = *data;
    else
        fields.erase(recordName);
    save(rollback);
    return true;
}

std::optional<SavedLibraryPendingChange>
SavedLibraryStore::requeueLatestChange(const std::string& recordName) {
    std::lock_guard lock(mutex_);
    // Built before the queue is cleared, from the item or tombstone as it is now. A name that
    // matches neither queues nothing and leaves the existing entries alone.
    auto record = remoteRecordLocked(recordName);
    if (!record)
        return std::nullopt;
    auto rollback = snapshot_;
    // Replaces the operation id taken from the queue, so an acknowledgement of the earlier attempt
    // cannot settle this one.
    record->operationID = randomUUID();
    // Drops every earlier change of the name in this generation, leaving the new one as its single
    // entry.
    removePendingChanges(recordName);
    SavedLibraryPendingChange change{*record->operationID,
                                     record->deletedVersion
                                         ? SavedLibraryPendingChange::Operation::remove
                                         : SavedLibraryPendingChange::Operation::upsert,
                                     *record, now(), snapshot_.accountGeneration};
    snapshot_.pendingChanges.push_back(change);
    save(rollback);
    return change;
}

} // namespace tolvan
