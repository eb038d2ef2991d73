#pragma once
// A cloud account and private database kept in one SQLite file, with the record, zone and
// change-tag semantics the saved library expects of the platform's cloud: each account has its
// own records; every save and removal gets a place in the zone's change log, which fetches page
// through. Processes and threads may share the file (SQLite's own locking; a busy wait of 5 s).
// The log keeps one row per record (its latest change), and a save that changes nothing is not
// written, so an app that saves the same records on every pass leaves the file as it was. A
// record whose stored body does not read (not JSON, a field missing) is moved to a table of its
// own with the reason and logged; every call goes on without it.
//
// Threads: every call takes `mutex_` around its use of the connection.

#include "core/library/CloudDatabase.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct sqlite3;

namespace tolvan {

class LocalCloudStore : public CloudAccount, public CloudDatabase {
public:
    /// Opens (creating when missing) the store file with mode 0600. Throws CloudError(other).
    explicit LocalCloudStore(const std::string& path);
    ~LocalCloudStore() override;
    LocalCloudStore(const LocalCloudStore&) = delete;
    LocalCloudStore& operator=(const LocalCloudStore&) = delete;

    /// Signs a user in (or out, with no user) for every client of the file.
    void setAccount(CloudAccountStatus status, const std::optional<std::string>& user);

    /// Where set-aside records are reported (by default standard error).
    void setLog(std::function<void(const std::string&)> log);
    /// Why the store cannot be trusted now (its file gone or replaced, its tables missing, its
    /// pages damaged); nothing when it is sound.
    std::optional<std::string> health();
    /// The records set aside because their stored body did not read: name and reason, oldest
    /// first.
    std::vector<std::pair<std::string, std::string>> setAsideRecords();

    CloudAccountStatus accountStatus() override;
    std::string userRecordName() override;

    void saveZone(const std::string& zone) override;
    std::vector<SaveResult> save(const std::vector<CloudRecord>& records) override;
    std::vector<std::pair<std::string, std::optional<CloudError>>>
    remove(const std::string& zone, const std::vector<std::string>& recordNames) override;
    FetchPage fetchChanges(const std::string& zone, const std::optional<std::string>& token,
                           std::size_t limit) override;

private:
    std::string currentUser();  // under mutex_; throws notAuthenticated
    void exec(const char* sql); // under mutex_
    /// The stored record; nothing when there is none or its body did not read, in which case it
    /// has been set aside (under mutex_).
    std::optional<CloudRecord> load(const std::string& user, const std::string& zone,
                                    const std::string& name);

    std::string path_;
    dev_t device_ = 0; // the file's identity when opened
    ino_t inode_ = 0;
    std::function<void(const std::string&)> log_; // guarded by mutex_

    std::mutex mutex_;
    sqlite3* db_ = nullptr; // guarded by mutex_
};

} // namespace tolvan
