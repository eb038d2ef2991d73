#pragma once
// The appearance settings follow the user from computer to computer: each computer keeps a
// replica of a last-writer-wins document of the appearance keys, publishes it in the cloud's
// key-value store under a key of its own, merges every published document and applies the
// result to its configuration. The replica is kept in a local file beside the configuration, so
// its identity and its edits survive restarts.
//
// Threads: the fleet's main thread only. The cloud key-value store may be shared by several
// processes (the store file's own locking).

#include "core/config/AppearanceReplica.hpp"
#include "core/library/CloudDatabase.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tolvan {

class Fleet;

/// What the sync needs of the key-value store.
class AppearanceKeyValueStore {
public:
    virtual ~AppearanceKeyValueStore() = default;
    /// Every key with its bytes.
    virtual std::map<std::string, std::string> dictionaryRepresentation() = 0;
    /// A key's bytes; nothing when the key is missing.
    virtual std::optional<std::string> data(const std::string& key) = 0;
    virtual void set(const std::string& bytes, const std::string& key) = 0;
    /// Sends pending writes and reads what others wrote; false when it could not.
    virtual bool synchronize() { return true; }
};

/// The key-value store kept as records of one zone of the cloud database: one "KeyValue" record
/// per key, its bytes encrypted. Reads page through the zone's changes since the last read.
class CloudKeyValueStore : public AppearanceKeyValueStore {
public:
    static constexpr const char* zone = "TolvanKeyValue";

    explicit CloudKeyValueStore(std::shared_ptr<CloudDatabase> database);

    std::map<std::string, std::string> dictionaryRepresentation() override;
    std::optional<std::string> data(const std::string& key) override;
    /// A write refused because another writer changed the key meanwhile is made again over the
    /// newer copy (the last writer wins, as in the platform's store). Cloud errors are dropped:
    /// the next write or synchronize() sends the value again.
    void set(const std::string& bytes, const std::string& key) override;
    bool synchronize() override;

    /// True when a read finds keys written by another writer since the last call (the external
    /// change the sync merges on). Reads the zone's changes; false when the cloud cannot be read.
    bool changedExternally();

private:
    /// Brings `values_` up to date; the names of records others changed. Throws CloudError.
    std::set<std::string> fetch();
    void send(const std::string& key);

    std::shared_ptr<CloudDatabase> database_;
    bool zoneReady_ = false;
    std::optional<std::string> token_;
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> tags_;   // the server's change tag of each key
    std::map<std::string, std::string> unsent_; // written here, not yet accepted
    std::set<std::string> ownTags_;             // change tags of this writer's saves
    bool externalSeen_ = false;
};

/// One computer's replica of the appearance settings and its exchange through the store.
class AppearanceSync {
public:
    using Changed = std::function<void(const AppearanceSettings&)>;
    using Report = std::function<void(const std::string& line)>;

    /// "appearance-replica-v2.json" in the folder of the configuration file.
    static std::string localFile(const std::string& configPath);

    /// Reads the local file (a missing, unreadable or invalid one gives a new replica id), records
    /// the difference between the saved and the current settings as this computer's edits, then
    /// merges what the store holds and asks the store to synchronise. `report` gets every
    /// failure's line (standard output when empty).
    AppearanceSync(std::shared_ptr<AppearanceKeyValueStore> store, std::string localURL,
                   AppearanceSettings current, Changed changed, Report report = {});

    /// A local change: the new complete settings. Never throws.
    void record(const AppearanceSettings& settings);
    /// Merges every document of the store and hands a different result to the handler. Never
    /// throws; a failure leaves the replica, the settings and the file as they were.
    void pull();

    const AppearanceReplica& replica() const { return replica_; }
    const AppearanceSettings& current() const { return current_; }

private:
    void save(const AppearanceReplica& replica, const AppearanceSettings& settings);
    void publish();
    void report(const std::string& what);

    std::shared_ptr<AppearanceKeyValueStore> store_;
    std::string localURL_;
    Changed changed_;
    Report report_;
    AppearanceReplica replica_;
    AppearanceSettings current_;
};

/// The fleet's appearance sync: follows the fleet's configuration, applies merged settings to it
/// without recording them as local edits, and merges again when the store changed elsewhere.
/// Lives as long as the fleet (its observer does nothing once this is gone).
class AppearanceFollower {
public:
    AppearanceFollower(Fleet& fleet, std::shared_ptr<CloudKeyValueStore> store,
                       AppearanceSync::Report report = {});
    ~AppearanceFollower();
    AppearanceFollower(const AppearanceFollower&) = delete;
    AppearanceFollower& operator=(const AppearanceFollower&) = delete;

    /// Merges when the store changed elsewhere since the last poll (the app polls on a timer).
    void poll();
    AppearanceSync& sync() { return *state_->sync; }

private:
    struct State {
        Fleet* fleet = nullptr;
        bool applying = false;
        AppearanceSettings seen;
        std::unique_ptr<AppearanceSync> sync;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<CloudKeyValueStore> store_;
};

} // namespace tolvan
