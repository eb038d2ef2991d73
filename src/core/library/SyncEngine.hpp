#pragma once
// Keeps one zone of a CloudDatabase in step for a delegate: remembers which records to save and
// how far fetching got (its state, which the delegate stores and hands back at the next start),
// notices account changes, and reports everything as events. Each call runs to completion on
// the caller's thread and calls the delegate synchronously.

#include "core/library/CloudDatabase.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

struct SyncEngineState {
    std::optional<std::string> serverChangeToken;
    std::vector<std::string> pendingRecordZoneChanges; ///< record names to save, in order
    std::vector<std::string> pendingZoneSaves;
    std::optional<std::string> userRecordName;

    bool operator==(const SyncEngineState&) const = default;
    /// The serialised state (compact JSON text).
    std::string serialization() const;
    /// Throws JSONError when the bytes are not a state.
    static SyncEngineState fromSerialization(std::string_view bytes);
};

struct SyncEvent {
    struct StateUpdate {
        std::string serialization;
    };
    struct AccountChange {
        enum class Kind { signIn, switchAccounts, signOut };
        Kind kind;
        std::optional<std::string> previousUser;
        std::optional<std::string> currentUser;
    };
    struct FetchedRecordZoneChanges {
        std::vector<CloudRecord> modifications;
        std::vector<std::pair<std::string, std::string>> deletions; ///< name, record type
    };
    struct SentRecordZoneChanges {
        std::vector<CloudRecord> savedRecords;
        std::vector<std::pair<CloudRecord, CloudError>> failedRecordSaves;
        std::vector<std::pair<std::string, CloudError>> failedRecordDeletes;
    };
    std::variant<StateUpdate, AccountChange, FetchedRecordZoneChanges, SentRecordZoneChanges> value;
};

class SyncEngine;

class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;
    virtual void handleEvent(const SyncEvent& event, SyncEngine& engine) = 0;
    /// The records to save for these pending names; a name left out is dropped from the state.
    virtual std::vector<CloudRecord>
    nextRecordZoneChangeBatch(const std::vector<std::string>& names, SyncEngine& engine) = 0;
};

class SyncEngine {
public:
    /// `state` absent: a first run for the account signed in now.
    SyncEngine(CloudDatabase& database, CloudAccount& account, std::optional<SyncEngineState> state,
               SyncEngineDelegate& delegate, std::size_t batchLimit = 100);

    const SyncEngineState& state() const { return state_; }
    /// Adds names not yet pending, in order.
    void addPendingRecordZoneChanges(const std::vector<std::string>& names);
    void addPendingZoneSave(const std::string& zone);

    /// Fetches every change of the zone since the last token, page by page. Throws CloudError.
    void fetchChanges(const std::string& zone);
    /// Saves the pending zones, then the pending records in batches. Throws CloudError for a
    /// failure of a whole call; per-record failures arrive in the sent-changes event.
    void sendChanges(const std::string& zone);
    /// Every later call does nothing.
    void cancelOperations() { cancelled_ = true; }

private:
    /// False when the account has no user (after reporting the change).
    bool checkAccount(const std::string& zone);
    void emitState();

    CloudDatabase& database_;
    CloudAccount& account_;
    SyncEngineDelegate& delegate_;
    SyncEngineState state_;
    std::size_t batchLimit_;
    bool cancelled_ = false;
};

} // namespace tolvan
