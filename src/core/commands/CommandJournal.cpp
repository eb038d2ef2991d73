/*
 * Keeps two tables in one SQLite file: receipts, which let a repeated command be answered instead
 * of run again, and pending commands waiting to be sent. A receipt row is created as running by
 * `start`, may go to held and back to running, and ends as finished through `record`; `hold` and
 * `record` fail when no matching row exists. Database operations take the lock, open the file on
 * first use and work through `Statement`, which turns SQLite errors into exceptions. The private
 * helpers expect the lock to be held already.
 */
#include "core/commands/CommandJournal.hpp"

#include "platform/Digest.hpp"
#include "platform/Files.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace tolvan {
namespace {

// `hold` and `heldCommands` spell this state out inside their SQL, so the word must change in all
// three places together.
constexpr const char* heldReplyCommand = "held";
// The write-ahead log is checkpointed after this many pages (SQLite's default is 1000), so it
// starts again from its beginning every few dozen commands and each commit overwrites blocks
// the log file already has. A commit that appends must also make the file's new size durable,
// which costs about twice the sync of an overwrite; a command's two commits write about three
// pages, so with the default the log would append for its first few hundred commands after
// every start and hold about 4 MB.
constexpr const char* checkpointPages = "PRAGMA wal_autocheckpoint=64";
constexpr const char* differentCommandContent =
    "This command identifier already belongs to different content";

// Identifiers are bound as NUL-terminated text, so "a\0b" would be stored as "a" and share that
// command's row. The limit counts bytes: 128 pass, 129 do not.
bool validIdentifier(const std::string& id) {
    return !id.empty() && id.size() <= 128 && id.find('\0') == std::string::npos;
}

std::string encodedText(const JSON& json) {
    std::string out;
    if (!json.write(out))
        throw JSONError("a value holds a number that cannot be written as JSON");
    return out;
}

} // namespace

// One receipts row in memory. `reply` stays empty when the column is NULL, as it is while the
// command is running or held.
struct CommandJournal::Receipt {
    std::string digest;
    std::string state;
    std::optional<CommandReply> reply;
};

// A prepared statement finalised on every way out.
struct CommandJournal::Statement {
    CommandJournal& journal;
    sqlite3_stmt* statement = nullptr;

    // When preparing fails, SQLite leaves `statement` null, so nothing leaks although the
    // destructor does not run for a constructor that throws.
    Statement(CommandJournal& owner, const char* sql) : journal(owner) {
        if (sqlite3_prepare_v2(journal.database_, sql, -1, &statement, nullptr) != SQLITE_OK)
            journal.fail();
    }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the column readers below count from 0. The length -1 makes
    // SQLite stop at the first NUL.
    void text(int index, const std::string& value) {
        // The database copies the text, so the caller's string may go away.
        if (sqlite3_bind_text(statement, index, value.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)
            journal.fail();
    }
    void blob(int index, const std::string& value) {
        if (sqlite3_bind_blob(statement, index, value.data(), int(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            journal.fail();
    }
    /// True for a row, false when done.
    bool step() {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        journal.fail();
    }
    // For statements that yield no rows: an unexpected row counts as a failure.
    void complete() {
        if (step())
            journal.fail();
    }
    // Bindings survive a reset, so they are cleared separately. The result of the reset is ignored
    // because it only repeats an error that `step` has already thrown.
    void reset() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    std::optional<std::string> textColumn(int index) {
        if (sqlite3_column_type(statement, index) == SQLITE_NULL)
            return std::nullopt;
        const unsigned char* bytes = sqlite3_column_text(statement, index);
        return std::string(reinterpret_cast<const char*>(bytes),
                           std::size_t(sqlite3_column_bytes(statement, index)));
    }
    std::optional<std::string> blobColumn(int index) {
        if (sqlite3_column_type(statement, index) == SQLITE_NULL)
            return std::nullopt;
        // SQLite gives a null pointer for a zero-length blob, so an empty value comes back as an
        // empty string and only a NULL column as nothing.
        const void* bytes = sqlite3_column_blob(statement, index);
        int size = sqlite3_column_bytes(statement, index);
        if (!bytes || size == 0)
            return std::string();
        return std::string(static_cast<const char*>(bytes), std::size_t(size));
    }
};

CommandJournal::CommandJournal(std::string path) : path_(std::move(path)) {}

CommandJournal::~CommandJournal() {
    closeDatabase();
}

void CommandJournal::fail() {
    // The low byte is the primary code: an extended code such as 267 (11 + 256) becomes 11,
    // SQLITE_CORRUPT. The message is copied here, before unwinding finalises statements or rolls
    // back and replaces it.
    const int code = database_ ? (sqlite3_errcode(database_) & 0xff) : SQLITE_OK;
    throw Failure(std::string("Command receipts: ") +
                      (database_ ? sqlite3_errmsg(database_) : "the database is not open"),
                  code == SQLITE_NOTADB || code == SQLITE_CORRUPT);
}

std::optional<std::string> CommandJournal::setAside() {
    std::lock_guard guard(lock_);
    closeDatabase();
    // The siblings must move too: a write-ahead log left at the old name would be taken for the
    // new database's own.
    return setAsideDamaged(path_, {"-wal", "-shm"});
}

void CommandJournal::closeDatabase() {
    if (database_) {
        sqlite3_close_v2(database_);
        // A null handle is what makes `openIfNeeded` open again, and makes a second close
        // harmless.
        database_ = nullptr;
    }
}

void CommandJournal::execute(const char* sql) {
    if (sqlite3_exec(database_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

void CommandJournal::openIfNeeded() {
    if (database_)
        return;
    createDirectories(parentOf(path_), 0700);
    {
        // The database and its write-ahead log and shared-memory siblings take the database
        // file's mode; with this umask none of them is ever readable by another user.
        ScopedUmask mask(077);
        sqlite3* handle = nullptr;
        int rc = sqlite3_open_v2(path_.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        // SQLite may hand back a handle even when opening fails, and it still has to be closed. A
        // file that is no database usually passes this point, since its content is first read by
        // the statements below, where `fail` marks it damaged.
        if (rc != SQLITE_OK) {
            if (handle)
                sqlite3_close_v2(handle);
            throw Failure("Command receipts could not be opened");
        }
        database_ = handle;
        // Waits up to five seconds for another connection's lock before reporting busy; `lock_`
        // stays held meanwhile.
        sqlite3_busy_timeout(database_, 5000);
        // `execute` needs `database_` set, so a failure during setup must clear it again, or the
        // next operation would take a half-prepared connection for a ready one.
        try {
            execute("PRAGMA journal_mode=WAL");
            execute("PRAGMA synchronous=FULL");
            execute("PRAGMA cache_size=-1024");
            execute(checkpointPages);
            // Both tables keep SQLite's implicit rowid, which the listing queries sort by.
            execute("CREATE TABLE IF NOT EXISTS receipts (id TEXT PRIMARY KEY NOT NULL, digest "
                    "TEXT NOT NULL, state TEXT NOT NULL, payload BLOB, reply BLOB)");
            execute("CREATE TABLE IF NOT EXISTS pending (id TEXT PRIMARY KEY NOT NULL, machine "
                    "TEXT NOT NULL, payload BLOB NOT NULL, attempted INTEGER NOT NULL DEFAULT 0)");
        } catch (...) {
            closeDatabase();
            throw;
        }
    }
    // The umask affects only newly created files; this also narrows a database file that already
    // existed with a wider mode.
    if (::chmod(path_.c_str(), 0600) != 0) {
        // Saved first, because closing the database may overwrite errno.
        int error = errno;
        closeDatabase();
        throw std::system_error(error, std::generic_category(), "chmod " + path_);
    }
}

// The hash covers the whole encoded command. Changing how commands encode would make rows stored
// earlier look like different content, and stored held commands fail to load.
std::string CommandJournal::digest(const Command& command) {
    return sha256Hex(encodedText(command.encode()));
}

CommandReply CommandJournal::unknown(const std::string& id) {
    return CommandReply::failed(
        id, "Delivery unknown. Check the original pane before repeating this action.");
}

std::optional<CommandJournal::Receipt> CommandJournal::readReceipt(const std::string& id) {
    if (!validIdentifier(id))
        throw Failure("Invalid command identifier");
    Statement select(*this, "SELECT digest, state, reply FROM receipts WHERE id=?");
    select.text(1, id);
    if (!select.step())
        return std::nullopt;
    auto digest = select.textColumn(0);
    auto state = select.textColumn(1);
    if (!digest || !state)
        fail();
    Receipt receipt{std::move(*digest), std::move(*state), std::nullopt};
    if (auto reply = select.blobColumn(2))
        receipt.reply = CommandReply::decode(JSON::parse(*reply));
    return receipt;
}

namespace {

// The digest is compared first, so a command with other content never receives the stored reply.
// With equal digests, held gives a held reply and finished gives the stored one; a running row,
// perhaps left by a process that stopped midway, gives the unknown reply.
CommandReply earlierReply(const std::string& state, const std::string& storedDigest,
                          const std::optional<CommandReply>& stored, const Command& command,
                          const std::string& digest) {
    if (storedDigest != digest)
        return CommandReply::failed(command.id, differentCommandContent);
    if (state == heldReplyCommand)
        return CommandReply::held(command.id);
    if (state == "finished" && stored && stored->status != CommandReply::Status::held)
        return *stored;
    return CommandJournal::unknown(command.id);
}

} // namespace

std::optional<CommandReply> CommandJournal::receipt(const Command& command) {
    std::string commandDigest = digest(command);
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    auto found = readReceipt(command.id);
    if (!found)
        return std::nullopt;
    return earlierReply(found->state, found->digest, found->reply, command, commandDigest);
}

std::optional<CommandReply> CommandJournal::start(const Command& command, bool releasingHeld) {
    std::string commandDigest = digest(command);
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    // Takes the write lock before the lookup, so no other connection can insert the same
    // identifier between the read and the insert.
    execute("BEGIN IMMEDIATE");
    try {
        auto found = readReceipt(command.id);
        // A held row with an equal digest passes only when `releasingHeld` is true; without it the
        // caller gets the held reply back and the row stays as it is.
        if (found && !(releasingHeld && found->state == heldReplyCommand &&
                       found->digest == commandDigest)) {
            execute("COMMIT");
            return earlierReply(found->state, found->digest, found->reply, command, commandDigest);
        }
        {
            // The conflict branch is reached only for a held row being released. Clearing its
            // payload and marking it running means that a stop before `record` leads to the
            // unknown reply, not to a second delivery.
            Statement insert(*this,
                             "INSERT INTO receipts(id,digest,state) VALUES(?,?,'running') ON "
                             "CONFLICT(id) DO UPDATE SET state='running',payload=NULL,reply=NULL");
            insert.text(1, command.id);
            insert.text(2, commandDigest);
            insert.complete();
        }
        execute("COMMIT");
        return std::nullopt;
    } catch (...) {
        // Called directly, not through `execute`, so that a failing rollback cannot replace the
        // original exception.
        sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void CommandJournal::hold(const Command& command) {
    std::string payload = encodedText(command.encode());
    std::string commandDigest = sha256Hex(payload);
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    // Matching on digest and running state means only a command that `start` let through can be
    // held; holding it twice changes no row and fails.
    Statement update(*this, "UPDATE receipts SET state='held',payload=? WHERE id=? AND digest=? "
                            "AND state='running'");
    update.blob(1, payload);
    update.text(2, command.id);
    update.text(3, commandDigest);
    update.complete();
    if (sqlite3_changes(database_) != 1)
        fail();
}

void CommandJournal::record(const CommandReply& reply) {
    if (!reply.isFinal())
        throw Failure("Expected a final command receipt");
    std::string payload = encodedText(reply.encode());
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    // Matches on the identifier alone, so the row's earlier state does not matter, but `start`
    // must have created it.
    Statement update(*this, "UPDATE receipts SET state='finished',payload=NULL,reply=? WHERE id=?");
    update.blob(1, payload);
    update.text(2, reply.id);
    update.complete();
    if (sqlite3_changes(database_) != 1)
        fail();
}

std::vector<Command> CommandJournal::heldCommands() {
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    // The rowid survives the update in `start`, so the order is that of first starting, not of
    // holding: if A starts before B but B is held first, A still comes first.
    Statement select(*this,
                     "SELECT payload,id,digest FROM receipts WHERE state='held' ORDER BY rowid");
    std::vector<Command> out;
    while (select.step()) {
        auto payload = select.blobColumn(0);
        auto id = select.textColumn(1);
        auto storedDigest = select.textColumn(2);
        if (!payload || !id || !storedDigest)
            throw Failure("Missing held command");
        Command command = Command::decode(JSON::parse(*payload));
        // The decoded command is encoded and hashed again, so decoding must lose nothing. One bad
        // row fails the whole call, and no partial list is returned.
        if (command.id != *id || digest(command) != *storedDigest)
            throw Failure("Held command does not match its receipt");
        out.push_back(std::move(command));
    }
    return out;
}

std::vector<CommandJournal::Pending> CommandJournal::pendingCommands() {
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    Statement select(*this, "SELECT id,machine,payload,attempted FROM pending ORDER BY rowid");
    std::vector<Pending> out;
    while (select.step()) {
        auto id = select.textColumn(0);
        auto machine = select.textColumn(1);
        auto payload = select.blobColumn(2);
        if (!id || !machine || !payload)
            fail();
        Command command = Command::decode(JSON::parse(*payload));
        if (command.id != *id)
            throw Failure("Pending command identifier mismatch");
        out.push_back(Pending{std::move(*machine), std::move(command),
                              sqlite3_column_int64(select.statement, 3) != 0});
    }
    return out;
}

void CommandJournal::enqueue(const Command& command, const std::string& machine) {
    // A NUL in the machine name would cut the stored text short, as with identifiers.
    if (!validIdentifier(command.id) || machine.empty() || machine.find('\0') != std::string::npos)
        throw Failure("Invalid pending command");
    std::string payload = encodedText(command.encode());
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    Statement insert(*this, "INSERT INTO pending(id,machine,payload) VALUES(?,?,?)");
    insert.text(1, command.id);
    insert.text(2, machine);
    insert.blob(3, payload);
    insert.complete();
}

void CommandJournal::markAttempted(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    Statement update(*this, "UPDATE pending SET attempted=1 WHERE id=?");
    update.text(1, id);
    update.complete();
    // SQLite counts matched rows even when the value is unchanged, so marking a row twice succeeds
    // and only a missing row fails.
    if (sqlite3_changes(database_) != 1)
        fail();
}

void CommandJournal::removePending(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    std::lock_guard<std::mutex> guard(lock_);
    openIfNeeded();
    execute("BEGIN IMMEDIATE");
    try {
        {
            Statement remove(*this, "DELETE FROM pending WHERE id=?");
            for (const std::string& id : ids) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                remove.reset();
                remove.text(1, id);
                // Deleting an identifier that is absent or listed twice is no error; any real
                // failure undoes the whole batch.
                remove.complete();
            }
        }
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace tolvan
