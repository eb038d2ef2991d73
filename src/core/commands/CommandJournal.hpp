#pragma once
// The durable record that makes commands idempotent across restarts: one SQLite database with
// the daemon's receipts (one row per command identifier ever started) and a client's pending
// commands (its outbox). Write-ahead logging with full synchronous writes makes every completed
// write durable before the call returns; the file is private to its user (0600 in a 0700
// folder).
//
// Threads: safe from any thread. One lock is held for the whole of every database operation;
// callers holding locks of their own take them before this one, never after.

#include "core/commands/Command.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tolvan {

class CommandJournal {
public:
    /// A journal failure; what() is the sentence callers compare and show.
    class Failure : public std::exception {
    public:
        explicit Failure(std::string description, bool damaged = false)
            : description_(std::move(description)), damaged_(damaged) {}
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }
        /// The database file itself is not a database or is corrupt (as SQLite tells): no
        /// retry can read it.
        bool damaged() const { return damaged_; }

    private:
        std::string description_;
        bool damaged_ = false;
    };

    /// One row of the pending table.
    struct Pending {
        std::string machine;
        Command command;
        bool attempted = false;
        bool operator==(const Pending&) const = default;
    };

    /// A journal on the database file at `path`; touches nothing until first used.
    explicit CommandJournal(std::string path);
    ~CommandJournal();
    CommandJournal(const CommandJournal&) = delete;
    CommandJournal& operator=(const CommandJournal&) = delete;

    const std::string& path() const { return path_; }

    /// Every held command, oldest first. Throws Failure("Missing held command") or
    /// Failure("Held command does not match its receipt") for a damaged row.
    std::vector<Command> heldCommands();
    /// The earlier reply for this identifier, or nothing when it was never started.
    std::optional<CommandReply> receipt(const Command& command);
    /// Nothing: carry the command out now (its receipt is "running"). A reply: answer with it
    /// instead. `releasingHeld` lets a held receipt with the same digest run again.
    std::optional<CommandReply> start(const Command& command, bool releasingHeld);
    /// The command's running receipt becomes held and keeps the command; exactly one row must
    /// change.
    void hold(const Command& command);
    /// The receipt becomes finished with the reply; a held reply is refused with
    /// "Expected a final command receipt".
    void record(const CommandReply& reply);
    /// The reply for a command whose outcome is unknown; touches no database.
    static CommandReply unknown(const std::string& id);

    /// Every pending row, oldest first.
    std::vector<Pending> pendingCommands();
    /// Adds a pending row (not attempted); an identifier already pending fails.
    void enqueue(const Command& command, const std::string& machine);
    /// Marks a pending row attempted; exactly one row must change.
    void markAttempted(const std::string& id);
    /// Deletes pending rows in one transaction; an empty list opens nothing.
    void removePending(const std::vector<std::string>& ids);

    /// SHA-256 of the command's sorted JSON text, as 64 lower-case hexadecimal digits.
    static std::string digest(const Command& command);

    /// Closes the database and moves its file, with the write-ahead log and shared-memory files
    /// beside it, to "<path>.damaged-<UTC time>", so that the next operation starts a new, empty
    /// journal: for a file SQLite found no database (damaged()). The new name; nothing when the
    /// file could not be moved (the journal is then as it was).
    std::optional<std::string> setAside();

private:
    struct Receipt;
    struct Statement;

    void openIfNeeded();  // under lock_
    void closeDatabase(); // under lock_
    void execute(const char* sql);
    std::optional<Receipt> readReceipt(const std::string& id);
    [[noreturn]] void fail();

    std::string path_;
    std::mutex lock_;
    sqlite3* database_ = nullptr; // guarded by lock_
};

} // namespace tolvan
