#pragma once
// Keeps one account's saved library in step with a zone of the user's private cloud database:
// tells its sync engine which records to save, builds each outgoing record from the store,
// applies fetched and sent results through the store's operations, follows account changes and
// keeps the engine's state in the store so a later start resumes where the last one stopped.
//
// Threads: public operations take `mutex_` for their whole run (the synchroniser's serial
// owner); the engine calls the delegate operations synchronously inside them. The change
// callback is called after `mutex_` is released. Lock order: mutex_, then the store's.

#include "core/library/SavedLibraryStore.hpp"
#include "core/library/SyncEngine.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

class SavedLibraryCloudSync : public SyncEngineDelegate {
public:
    static constexpr std::string_view defaultContainerIdentifier = "iCloud.com.ostrel.tolvan";
    static constexpr std::string_view zoneName = "TolvanLibrary";
    static constexpr std::string_view recordType = "SavedLibraryItem";

    SavedLibraryCloudSync(std::shared_ptr<SavedLibraryStore> store, CloudDatabase& database,
                          CloudAccount& account, std::string zone, std::function<void()> onChange);
    ~SavedLibraryCloudSync() override;

    bool running() const;
    const std::shared_ptr<SavedLibraryStore>& store() const { return store_; }

    /// Starts a new engine from the state saved in the store (replacing any running one), asks
    /// for the zone and queues the store's pending changes. Throws JSONError when the saved
    /// state does not read (nothing changes then).
    void start(bool automaticallySync = true);
    /// Drops the engine; calls of the old engine apply nothing further.
    void stop();
    /// Fetches the zone's changes. Throws CloudError.
    void fetchNow();
    /// Queues the store's pending changes and sends them. Throws CloudError.
    void sendNow();
    void handlePushNotification() { fetchNow(); }

    /// The cloud record of a remote record, built on its remembered system fields when they
    /// name this record.
    static CloudRecord record(const SavedLibraryRemoteRecord& remote, const std::string& zone,
                              const std::string& recordName);
    /// The remote record of a cloud record: its payload, else its plain fields; nothing when
    /// neither reads.
    static std::optional<SavedLibraryRemoteRecord> remoteRecord(const CloudRecord& record);

private:
    void handleEvent(const SyncEvent& event, SyncEngine& engine) override;
    std::vector<CloudRecord> nextRecordZoneChangeBatch(const std::vector<std::string>& names,
                                                       SyncEngine& engine) override;

    // Under mutex_.
    void enqueuePendingChanges(SyncEngine& engine);
    bool isCurrent(const std::string& generation, SyncEngine& engine) const;
    bool handleAccountChange(const SyncEvent::AccountChange& change);
    bool handleFetched(const SyncEvent::FetchedRecordZoneChanges& event,
                       const std::string& generation, SyncEngine& engine);
    bool handleSent(const SyncEvent::SentRecordZoneChanges& event, const std::string& generation,
                    SyncEngine& engine);
    bool recoverServerRecordChanged(const CloudRecord& failed, const CloudError& error,
                                    const std::string& generation, SyncEngine& engine);
    void recordError(const std::string& message);
    void stopLocked();
    void notifyIfChanged(); // without mutex_

    const std::shared_ptr<SavedLibraryStore> store_;
    CloudDatabase& database_;
    CloudAccount& account_;
    const std::string zone_;
    const std::function<void()> onChange_;
    mutable std::mutex mutex_;
    std::unique_ptr<SyncEngine> engine_;  // guarded by mutex_
    std::unique_ptr<SyncEngine> retired_; // guarded by mutex_
    bool changed_ = false;                // guarded by mutex_
};

} // namespace tolvan
