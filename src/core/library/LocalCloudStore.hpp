#pragma once
// A cloud account and private database kept in one SQLite file, with the record, zone and
// change-tag semantics the saved library expects of the platform's cloud: each account has its
// own records; every save and removal gets a place in the zone's change log, which fetches page
// through. Processes and threads may share the file (SQLite's own locking; a busy wait of 5 s).
//
// Threads: every call takes `mutex_` around its use of the connection.

#include "core/library/CloudDatabase.hpp"

#include <mutex>
#include <string>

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

    std::mutex mutex_;
    sqlite3* db_ = nullptr; // guarded by mutex_
};

} // namespace tolvan
