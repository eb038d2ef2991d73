#pragma once
// The single owner of one account's saved library, in memory and on disk: reads, the user's
// edits with their tombstones and pending changes, the synchroniser's bookkeeping, and the
// merging of changes fetched from the cloud.
//
// Threads: every operation takes `mutex_` for its whole run (the store's serial owner), so each
// is atomic against every other; nothing is called out while it is held. Results are copies.

#include "core/library/SavedLibraryPersistence.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class SavedLibraryStore {
public:
    using Clock = std::function<Date()>;

    /// Opens the account's library (a fresh one when it has no file). Throws what the load
    /// throws.
    SavedLibraryStore(std::string rootDirectory, std::string accountID, std::string deviceID,
                      Clock clock = {});

    std::string accountID() const;
    std::string accountGeneration() const;
    const std::string& deviceID() const { return deviceID_; }
    SavedLibrarySnapshot snapshotCopy() const;

    /// Loads another account's library in place of this one (nothing saved). On failure the
    /// store is signed out and the error passed on.
    void switchAccount(const std::string& accountID);
    /// An empty "signed-out" library with a new generation; nothing saved.
    void signOut();

    /// Most recently updated first.
    std::vector<SavedLibraryPrompt> prompts() const;
    std::vector<SavedLibraryExcerpt> excerpts() const;
    std::vector<SavedLibraryPendingChange> pendingChanges() const;
    std::vector<SavedLibraryConflictCopy> conflicts() const;
    SavedLibrarySyncState syncState() const;
    /// Items of the kinds whose lower-cased searchable text holds the trimmed, lower-cased query
    /// (every item of those kinds for an empty query), newest first.
    std::vector<SavedLibraryItem> search(std::string_view query,
                                         const std::set<SavedLibraryItemKind>& kinds) const;

    // Edits. Each saves; a failed save restores the library as it was and passes the error on.
    /// Throws SavedLibraryStoreError(deletedItem) when the id has a tombstone.
    SavedLibraryPrompt createPrompt(const std::string& name, const std::string& text,
                                    const std::string& id);
    /// Throws SavedLibraryStoreError(missingPrompt).
    SavedLibraryPrompt updatePrompt(const std::string& id, const std::string& name,
                                    const std::string& text);
    void deletePrompt(const std::string& id);
    SavedLibraryExcerpt createExcerpt(
        const std::string& title, const std::string& text, const SavedLibraryProvenance& provenance,
        const std::vector<SavedLibraryAttachmentReference>& attachments, const std::string& id);
    SavedLibraryExcerpt
    updateExcerpt(const std::string& id, const std::string& title, const std::string& text,
                  const SavedLibraryProvenance& provenance,
                  const std::vector<SavedLibraryAttachmentReference>& attachments);
    void deleteExcerpt(const std::string& id);

    /// Applies a fetched record; true when the library changed.
    bool applyRemoteRecord(const SavedLibraryRemoteRecord& record);
    /// Applies the removal of a record from the zone; true when the library changed.
    bool applyRemotePhysicalDeletion(const std::string& recordName);

    /// The outgoing record of the current item or tombstone under the name, with the operation
    /// id of the latest pending change of that name (so its upload acknowledges it) and the
    /// remembered system fields; nothing when the name names neither.
    std::optional<SavedLibraryRemoteRecord> remoteRecord(const std::string& recordName) const;
    std::vector<SavedLibraryRemoteRecord> pendingRemoteRecords() const;
    /// The latest pending change per record name of the current generation, oldest first.
    std::vector<SavedLibraryPendingChange> pendingChangesToSend() const;
    /// Removes those pending changes of the current generation, stamps the sync time, clears the
    /// last error and saves.
    void markSynced(const std::set<std::string>& changeIDs);
    void markSyncedRecordNames(const std::set<std::string>& recordNames);
    void updateSyncState(const std::optional<std::string>& engineState,
                         const std::optional<std::string>& lastError);
    std::optional<std::string> serverRecordSystemFields(const std::string& recordName) const;
    /// Stores (or, for no data, forgets) the fields; true and saved only when they changed.
    bool rememberServerRecordSystemFields(const std::string& recordName,
                                          const std::optional<std::string>& data);
    /// Re-queues the current state of the name after the server refused a save.
    std::optional<SavedLibraryPendingChange> requeueLatestChange(const std::string& recordName);

private:
    struct LocalChange {
        std::optional<SavedLibraryItem> upsert;
        SavedLibraryItemKind kind = SavedLibraryItemKind::prompt;
        std::string id;
        std::int64_t version = 0;
    };

    // All below run under mutex_.
    Date now() const;
    void save(const SavedLibrarySnapshot& rollback);
    void assertNotDeleted(SavedLibraryItemKind kind, const std::string& id) const;
    void enqueue(const LocalChange& change, Date now);
    std::vector<SavedLibraryItem> allItems() const;
    std::optional<SavedLibraryItem> localItem(SavedLibraryItemKind kind,
                                              const std::string& id) const;
    std::int64_t tombstoneVersion(SavedLibraryItemKind kind, const std::string& id) const;
    bool hasPendingChange(const std::string& recordName) const;
    void removePendingChanges(const std::string& recordName);
    void putItem(const SavedLibraryItem& item);
    std::optional<SavedLibraryRemoteRecord> remoteRecordLocked(const std::string& recordName) const;
    bool merge(const std::optional<SavedLibraryItem>& local, const SavedLibraryItem& remote,
               const std::string& remoteDevice);
    bool applyRemoteDeletion(SavedLibraryItemKind kind, const std::string& id, std::int64_t version,
                             const std::string& remoteDevice);
    void recordConflict(const SavedLibraryItem& local, std::optional<SavedLibraryItem> remote,
                        std::optional<std::int64_t> remoteDeletedVersion,
                        const std::string& remoteDevice);
    void signOutLocked();

    const SavedLibraryPersistence persistence_;
    const std::string deviceID_;
    const Clock clock_;
    mutable std::mutex mutex_;
    SavedLibrarySnapshot snapshot_; // guarded by mutex_
};

/// "prompt:" or "excerpt:" followed by the id.
std::string savedLibraryTombstoneKey(SavedLibraryItemKind kind, std::string_view id);

} // namespace tolvan
