/*
 * Implements the cloud account and database on SQLite tables, with each record's body stored as
 * JSON and each save or removal given a rising number in the changes table. That number ties the
 * calls together: save turns it into the record's change tag, and fetchChanges returns it as the
 * token to resume from. Public calls take mutex_ first and then use private helpers that expect it
 * held. The cloud calls find their rows under the user currentUser returns, so they need a
 * signed-in account. save and remove each run in one write transaction, so an exception undoes the
 * whole batch, while a refused record only gets an error in its own result.
 */
#include "core/library/LocalCloudStore.hpp"

#include "platform/Files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

namespace tolvan {

namespace local_cloud_store {

// Finalises a statement on every way out of a call, exceptions included; sqlite3_close refuses to
// close a connection that still has open statements.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// sqlite3_errmsg describes the connection's most recent call, so build the error before making
// another call on db.
CloudError failure(sqlite3* db, const std::string& what) {
    return CloudError(CloudError::Code::other, what + ": " + sqlite3_errmsg(db));
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw failure(db, "prepare");
    return Statement(statement);
}

// SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may pass temporaries, as save
// does with the serialised body. An empty std::string still has a non-null pointer and binds as an
// empty text, not NULL; the NOT NULL column for a change's type depends on that when load logs an
// empty one.
void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

// The text is asked for before its length, because sqlite3_column_bytes then counts the bytes of
// that same UTF-8 form. NULL comes back as an empty string, so a caller that must tell the two
// apart checks the column type itself, as currentUser does.
std::string column(sqlite3_stmt* statement, int index) {
    const auto* text = sqlite3_column_text(statement, index);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, index)))
                : std::string();
}

void step(sqlite3* db, sqlite3_stmt* statement) {
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw failure(db, "step");
}

// These words are stored in the account table and matched again by accountStatus and currentUser.
// Changing one would make accountStatus read files that hold the old word as couldNotDetermine.
const char* statusText(CloudAccountStatus status) {
    switch (status) {
    case CloudAccountStatus::available:
        return "available";
    case CloudAccountStatus::noAccount:
        return "noAccount";
    case CloudAccountStatus::restricted:
        return "restricted";
    case CloudAccountStatus::couldNotDetermine:
        return "couldNotDetermine";
    case CloudAccountStatus::temporarilyUnavailable:
        return "temporarilyUnavailable";
    }
    return "couldNotDetermine";
}

/// Holds a write transaction; rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {
        // IMMEDIATE takes the write lock now rather than at the first write. Another process
        // therefore cannot change a record between the tag check in save and the write that
        // follows it. If this throws, the destructor does not run, and there is nothing to roll
        // back.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw failure(db_, "begin");
    }
    void commit() {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw failure(db_, "commit");
        // Set only after COMMIT succeeds, so a failed commit is still rolled back by the
        // destructor.
        done_ = true;
    }
    ~Transaction() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

/// The stored body of a record; nothing when there is none.
std::optional<std::string> loadBody(sqlite3* db, const std::string& user, const std::string& zone,
                                    const std::string& name) {
    auto statement = prepare(db, "SELECT body FROM records WHERE user=? AND zone=? AND name=?");
    bindText(statement.get(), 1, user);
    bindText(statement.get(), 2, zone);
    bindText(statement.get(), 3, name);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return std::nullopt;
    return column(statement.get(), 0);
}

bool zoneExists(sqlite3* db, const std::string& user, const std::string& zone) {
    auto statement = prepare(db, "SELECT 1 FROM zones WHERE user=? AND zone=?");
    bindText(statement.get(), 1, user);
    bindText(statement.get(), 2, zone);
    return sqlite3_step(statement.get()) == SQLITE_ROW;
}

// Gives the record a new place at the end of the log and returns its number. Call it in the same
// transaction as the change it describes, as save and remove do, so that log and records cannot
// disagree after a failure.
std::int64_t logChange(sqlite3* db, const std::string& user, const std::string& zone,
                       const std::string& name, const std::string& type) {
    auto statement = prepare(db, "INSERT INTO changes(user, zone, name, type) VALUES(?,?,?,?)");
    bindText(statement.get(), 1, user);
    bindText(statement.get(), 2, zone);
    bindText(statement.get(), 3, name);
    bindText(statement.get(), 4, type);
    step(db, statement.get());
    // The row id belongs to the connection, not to the statement; mutex_ keeps another thread's
    // insert from slipping in between.
    const std::int64_t seq = sqlite3_last_insert_rowid(db);
    // A fetch reads only a name's latest change (the record as it is now, or its removal), so
    // the earlier rows of the name are never needed again.
    auto older = prepare(db, "DELETE FROM changes WHERE user=? AND zone=? AND name=? AND seq < ?");
    bindText(older.get(), 1, user);
    bindText(older.get(), 2, zone);
    bindText(older.get(), 3, name);
    sqlite3_bind_int64(older.get(), 4, seq);
    step(db, older.get());
    return seq;
}

} // namespace local_cloud_store

LocalCloudStore::LocalCloudStore(const std::string& path)
    : path_(path), log_([](const std::string& text) {
          std::fprintf(stderr, "tolvan: cloud store: %s\n", text.c_str());
      }) {
    createDirectories(parentOf(path), 0700);
    {
        // SQLite creates a missing file during the open, so the narrowed umask has to be in force
        // here: it strips all group and other permissions. The umask belongs to the whole process,
        // hence the small scope.
        ScopedUmask umask(077);
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle that must be closed. The message is copied
            // first because it belongs to that handle, and the destructor will not run for a
            // constructor that throws.
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw CloudError(CloudError::Code::other, "open " + path + ": " + message);
        }
    }
    // Milliseconds to wait for another connection's lock before a statement gives up with
    // SQLITE_BUSY; BEGIN IMMEDIATE in Transaction is where writers usually queue.
    sqlite3_busy_timeout(db_, 5000);
    std::lock_guard lock(mutex_);
    // With a write-ahead log, readers in other processes can go on while one connection writes.
    exec("PRAGMA journal_mode=WAL");
    // The CHECK allows a single row, so the signed-in account is one setting shared by everyone
    // who opens the file.
    exec("CREATE TABLE IF NOT EXISTS account(id INTEGER PRIMARY KEY CHECK(id = 1), status TEXT "
         "NOT NULL, user TEXT)");
    exec("CREATE TABLE IF NOT EXISTS zones(user TEXT NOT NULL, zone TEXT NOT NULL, PRIMARY "
         "KEY(user, zone))");
    exec("CREATE TABLE IF NOT EXISTS records(user TEXT NOT NULL, zone TEXT NOT NULL, name TEXT "
         "NOT NULL, body TEXT NOT NULL, PRIMARY KEY(user, zone, name))");
    // AUTOINCREMENT keeps numbers from being reused even after their rows are deleted. If 7 could
    // come back, a client holding token 7 would never see the new change, and an old tag t7 could
    // match a different version.
    exec("CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT NOT "
         "NULL, zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS set_aside(user TEXT NOT NULL, zone TEXT NOT NULL, name TEXT "
         "NOT NULL, body TEXT NOT NULL, reason TEXT NOT NULL, at TEXT NOT NULL DEFAULT "
         "CURRENT_TIMESTAMP)");
    // A file written before the log was kept compact: keep each name's latest row.
    exec("DELETE FROM changes WHERE seq NOT IN (SELECT MAX(seq) FROM changes GROUP BY user, zone, "
         "name)");
    // Remembered so that health can notice another file put at the same path; this connection
    // would go on using the old one.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
}

// The function is called with mutex_ held, so it must not call back into this store: the mutex is
// not recursive. An empty function turns the reports off.
void LocalCloudStore::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

// Goes from cheap checks to costly ones and returns the first problem found. mutex_ is held
// throughout, so other calls on this object wait while quick_check walks the database.
std::optional<std::string> LocalCloudStore::health() {
    std::lock_guard lock(mutex_);
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0)
        return "the store file " + path_ + " is gone: " + std::strerror(errno);
    if (info.st_dev != device_ || info.st_ino != inode_)
        return "the store file " + path_ + " was replaced";
    // SQLite reads on from its cache and its write-ahead log, so a file cut short under it
    // answers every query for a while: its header and length tell first.
    // The header is read through SQLite's own descriptor: closing any other descriptor of the
    // file would drop every POSIX lock this process holds on it, SQLite's included, and another
    // process closing its connection would then take itself for the last one and drop the
    // write-ahead log this connection still writes to.
    {
        char header[16] = {};
        sqlite3_file* file = nullptr;
        bool read =
            sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            file && file->pMethods &&
            file->pMethods->xRead(file, header, sizeof(header), 0) == SQLITE_OK;
        // Sixteen bytes are compared: the fifteen characters and the terminating zero, which is
        // part of the header too.
        if (!read || std::memcmp(header, "SQLite format 3", 16) != 0)
            return "the store file " + path_ + " is damaged: it has lost its header";
    }
    try {
        auto size = local_cloud_store::prepare(db_, "PRAGMA page_size");
        if (sqlite3_step(size.get()) == SQLITE_ROW) {
            const auto page = sqlite3_column_int64(size.get(), 0);
            // A database file is a whole number of pages. With pages of 4096 bytes, a file of
            // 10000 bytes leaves a remainder of 1808 and is reported; one cut exactly at a page
            // boundary passes here and is left to the checks below.
            if (page > 0 && info.st_size % page != 0)
                return "the store file " + path_ + " is damaged: it was cut short";
        }
    } catch (const CloudError& error) {
        return "the store file " + path_ + " cannot be read: " + error.what();
    }
    try {
        auto tables = local_cloud_store::prepare(
            db_, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                 "('account','zones','records','changes')");
        // The number must match the names listed in the query; a table added to that list needs it
        // raised. set_aside is not among them, so its absence is not reported here.
        if (sqlite3_step(tables.get()) != SQLITE_ROW || sqlite3_column_int(tables.get(), 0) != 4)
            return "the store file " + path_ + " lost its tables";
        auto check = local_cloud_store::prepare(db_, "PRAGMA quick_check");
        int rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW)
            return "the store file " + path_ + " cannot be read: " + sqlite3_errmsg(db_);
        // quick_check gives the single row "ok" or one row per problem; only the first problem is
        // passed on.
        std::string verdict = local_cloud_store::column(check.get(), 0);
        if (verdict != "ok")
            return "the store file " + path_ + " is damaged: " + verdict;
    } catch (const CloudError& error) {
        return "the store file " + path_ + " cannot be read: " + error.what();
    }
    return std::nullopt;
}

// Covers the records of all users and zones, not just the signed-in one, and needs no account. A
// name appears again for each time it was set aside.
std::vector<std::pair<std::string, std::string>> LocalCloudStore::setAsideRecords() {
    std::lock_guard lock(mutex_);
    auto statement =
        local_cloud_store::prepare(db_, "SELECT name, reason FROM set_aside ORDER BY rowid");
    std::vector<std::pair<std::string, std::string>> records;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        records.emplace_back(local_cloud_store::column(statement.get(), 0),
                             local_cloud_store::column(statement.get(), 1));
    return records;
}

// Reading can write: a bad body is copied to set_aside, deleted from records and logged as a
// change. save and remove call this inside their transaction, so a later exception there undoes
// the move as well.
std::optional<CloudRecord> LocalCloudStore::load(const std::string& user, const std::string& zone,
                                                 const std::string& name) {
    std::optional<std::string> body = local_cloud_store::loadBody(db_, user, zone, name);
    if (!body)
        return std::nullopt;
    std::string reason;
    try {
        CloudRecord record = CloudRecord::decode(JSON::parse(*body));
        // A body that decodes but carries another name or zone than its row is treated as
        // unreadable too; otherwise callers would get a record under the wrong identity.
        if (record.recordName == name && record.zone == zone)
            return record;
        reason = "its body names another record";
    } catch (const std::exception& error) {
        reason = error.what();
    }
    // One record that does not read must not stop every reader of the zone: it is moved out of
    // the way, with what was wrong, and the call goes on as if it had been removed.
    auto keep = local_cloud_store::prepare(
        db_, "INSERT INTO set_aside(user, zone, name, body, reason) VALUES(?, ?, ?, ?, ?)");
    local_cloud_store::bindText(keep.get(), 1, user);
    local_cloud_store::bindText(keep.get(), 2, zone);
    local_cloud_store::bindText(keep.get(), 3, name);
    local_cloud_store::bindText(keep.get(), 4, *body);
    local_cloud_store::bindText(keep.get(), 5, reason);
    local_cloud_store::step(db_, keep.get());
    auto drop =
        local_cloud_store::prepare(db_, "DELETE FROM records WHERE user=? AND zone=? AND name=?");
    local_cloud_store::bindText(drop.get(), 1, user);
    local_cloud_store::bindText(drop.get(), 2, zone);
    local_cloud_store::bindText(drop.get(), 3, name);
    local_cloud_store::step(db_, drop.get());
    // Readers that kept the record from before it went bad learn that it is gone.
    local_cloud_store::logChange(db_, user, zone, name, "");
    if (log_)
        log_("set aside record " + name + " of zone " + zone + ": " + reason);
    return std::nullopt;
}

LocalCloudStore::~LocalCloudStore() {
    // Statements are local to the calls that prepare them, so none is open by now.
    sqlite3_close(db_);
}

void LocalCloudStore::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw local_cloud_store::failure(db_, sql);
}

void LocalCloudStore::setAccount(CloudAccountStatus status,
                                 const std::optional<std::string>& user) {
    std::lock_guard lock(mutex_);
    auto statement = local_cloud_store::prepare(
        db_, "INSERT OR REPLACE INTO account(id, status, user) VALUES(1, ?, ?)");
    local_cloud_store::bindText(statement.get(), 1, local_cloud_store::statusText(status));
    if (user)
        local_cloud_store::bindText(statement.get(), 2, *user);
    else
        sqlite3_bind_null(statement.get(), 2);
    local_cloud_store::step(db_, statement.get());
}

CloudAccountStatus LocalCloudStore::accountStatus() {
    std::lock_guard lock(mutex_);
    auto statement = local_cloud_store::prepare(db_, "SELECT status FROM account WHERE id = 1");
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return CloudAccountStatus::noAccount; // nobody signed in yet
    std::string text = local_cloud_store::column(statement.get(), 0);
    for (auto status : {CloudAccountStatus::available, CloudAccountStatus::noAccount,
                        CloudAccountStatus::restricted, CloudAccountStatus::couldNotDetermine,
                        CloudAccountStatus::temporarilyUnavailable})
        if (text == local_cloud_store::statusText(status))
            return status;
    // A word this code does not know, perhaps written by another program sharing the file, is not
    // taken for a usable account.
    return CloudAccountStatus::couldNotDetermine;
}

// Requires both the status available and a user that is not NULL. It reads the table on each call
// instead of caching, so a sign-in or sign-out made by another process takes effect at the next
// call.
std::string LocalCloudStore::currentUser() {
    auto statement =
        local_cloud_store::prepare(db_, "SELECT status, user FROM account WHERE id = 1");
    if (sqlite3_step(statement.get()) != SQLITE_ROW ||
        local_cloud_store::column(statement.get(), 0) != "available" ||
        sqlite3_column_type(statement.get(), 1) == SQLITE_NULL)
        throw CloudError(CloudError::Code::notAuthenticated,
                         "No account is signed in to the cloud store");
    return local_cloud_store::column(statement.get(), 1);
}

std::string LocalCloudStore::userRecordName() {
    std::lock_guard lock(mutex_);
    return currentUser();
}

void LocalCloudStore::saveZone(const std::string& zone) {
    std::lock_guard lock(mutex_);
    std::string user = currentUser();
    // IGNORE makes a repeated call for an existing zone succeed without changing anything.
    auto statement =
        local_cloud_store::prepare(db_, "INSERT OR IGNORE INTO zones(user, zone) VALUES(?, ?)");
    local_cloud_store::bindText(statement.get(), 1, user);
    local_cloud_store::bindText(statement.get(), 2, zone);
    local_cloud_store::step(db_, statement.get());
}

std::vector<CloudDatabase::SaveResult>
LocalCloudStore::save(const std::vector<CloudRecord>& records) {
    std::lock_guard lock(mutex_);
    std::string user = currentUser();
    local_cloud_store::Transaction transaction(db_);
    std::vector<SaveResult> results;
    for (const auto& record : records) {
        SaveResult result{record.recordName, std::nullopt, std::nullopt};
        if (!local_cloud_store::zoneExists(db_, user, record.zone)) {
            result.error =
                CloudError(CloudError::Code::zoneNotFound, "Zone not found: " + record.zone);
            results.push_back(std::move(result));
            continue;
        }
        // Sees what earlier records of this batch wrote. If the same new record is listed twice
        // without a tag, the first is saved, say as t8, and the second fails with
        // serverRecordChanged because its missing tag differs from t8.
        auto server = load(user, record.zone, record.recordName);
        // Comparing the optionals covers two cases at once. With t7 stored, a record tagged t5 is
        // refused, and so is one with no tag, since that claims to be new. The error carries the
        // stored copy for the caller to merge with.
        if (server && server->changeTag != record.changeTag) {
            result.error = CloudError(CloudError::Code::serverRecordChanged,
                                      "Server record changed: " + record.recordName, server);
        } else if (!server && record.changeTag) {
            result.error =
                CloudError(CloudError::Code::unknownItem, "Unknown item: " + record.recordName);
        } else {
            // The log comes first because its number makes the tag: change 12 gives t12. The tag
            // must be set before the body is serialised, as the next load takes it from there.
            std::int64_t seq = local_cloud_store::logChange(db_, user, record.zone,
                                                            record.recordName, record.recordType);
            CloudRecord saved = record;
            saved.changeTag = "t" + std::to_string(seq);
            auto statement = local_cloud_store::prepare(
                db_, "INSERT OR REPLACE INTO records(user, zone, name, body) "
                     "VALUES(?, ?, ?, ?)");
            local_cloud_store::bindText(statement.get(), 1, user);
            local_cloud_store::bindText(statement.get(), 2, record.zone);
            local_cloud_store::bindText(statement.get(), 3, record.recordName);
            local_cloud_store::bindText(statement.get(), 4, saved.encode().serialized());
            local_cloud_store::step(db_, statement.get());
            // The caller has to keep this copy's tag; saving again with the tag it sent would be
            // refused.
            result.saved = std::move(saved);
        }
        results.push_back(std::move(result));
    }
    transaction.commit();
    return results;
}

// Removes by name without comparing change tags, so the latest version goes whatever the caller
// last saw. A zone that does not exist is not reported as such: each name in it comes back as
// unknownItem, as does the second mention of a repeated name.
std::vector<std::pair<std::string, std::optional<CloudError>>>
LocalCloudStore::remove(const std::string& zone, const std::vector<std::string>& recordNames) {
    std::lock_guard lock(mutex_);
    std::string user = currentUser();
    local_cloud_store::Transaction transaction(db_);
    std::vector<std::pair<std::string, std::optional<CloudError>>> results;
    for (const auto& name : recordNames) {
        auto server = load(user, zone, name);
        if (!server) {
            results.emplace_back(
                name, CloudError(CloudError::Code::unknownItem, "Unknown item: " + name));
            continue;
        }
        auto statement = local_cloud_store::prepare(
            db_, "DELETE FROM records WHERE user=? AND zone=? AND name=?");
        local_cloud_store::bindText(statement.get(), 1, user);
        local_cloud_store::bindText(statement.get(), 2, zone);
        local_cloud_store::bindText(statement.get(), 3, name);
        local_cloud_store::step(db_, statement.get());
        // The type is written to the log because the record's row is gone, and fetchChanges has to
        // report the type of a deleted record.
        local_cloud_store::logChange(db_, user, zone, name, server->recordType);
        results.emplace_back(name, std::nullopt);
    }
    transaction.commit();
    return results;
}

// Pages through the log by number, then looks up each name's present state. Callers pass the
// returned token back and repeat while moreComing is set.
CloudDatabase::FetchPage LocalCloudStore::fetchChanges(const std::string& zone,
                                                       const std::optional<std::string>& token,
                                                       std::size_t limit) {
    std::lock_guard lock(mutex_);
    std::string user = currentUser();
    if (!local_cloud_store::zoneExists(db_, user, zone))
        throw CloudError(CloudError::Code::zoneNotFound, "Zone not found: " + zone);
    std::int64_t since = 0;
    if (token) {
        try {
            // A token is the bare number, such as 12, unlike the change tag t12, which does not
            // parse and would start again from the beginning.
            since = std::stoll(*token);
        } catch (const std::exception&) {
            since = 0; // an unreadable token fetches everything again
        }
    }
    auto statement = local_cloud_store::prepare(
        db_, "SELECT seq, name, type FROM changes WHERE user=? AND zone=? "
             "AND seq > ? ORDER BY seq LIMIT ?");
    local_cloud_store::bindText(statement.get(), 1, user);
    local_cloud_store::bindText(statement.get(), 2, zone);
    sqlite3_bind_int64(statement.get(), 3, since);
    // One row more than asked for shows whether another page exists. With limit 2 and changes 3, 5
    // and 9, the third row only sets moreComing; the token stays 5, and the next page starts with
    // 9.
    sqlite3_bind_int64(statement.get(), 4, static_cast<sqlite3_int64>(limit) + 1);
    FetchPage page;
    std::vector<std::pair<std::string, std::string>> names;
    std::int64_t last = since;
    std::size_t rows = 0;
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        if (++rows > limit) {
            page.moreComing = true;
            break;
        }
        last = sqlite3_column_int64(statement.get(), 0);
        std::string name = local_cloud_store::column(statement.get(), 1);
        std::string type = local_cloud_store::column(statement.get(), 2);
        // If a name has several rows in the page, the last one decides its type and place, so it
        // is reported once.
        std::erase_if(names, [&](const auto& entry) { return entry.first == name; });
        names.emplace_back(std::move(name), std::move(type));
    }
    // The log says only that a name changed; whether it counts as modified or deleted depends on
    // whether it loads now. A record that load sets aside here is listed as deleted, and its new
    // log row lies past this page's token, so a later fetch lists it again with an empty type.
    for (const auto& [name, type] : names) {
        if (auto record = load(user, zone, name))
            page.modified.push_back(std::move(*record));
        else
            page.deleted.emplace_back(name, type);
    }
    // With no new rows this is the number the call started from, so an up-to-date client gets an
    // equivalent token back, and a first fetch of an empty zone gets 0.
    page.changeToken = std::to_string(last);
    return page;
}

} // namespace tolvan
