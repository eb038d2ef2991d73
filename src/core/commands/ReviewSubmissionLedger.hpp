#pragma once
// The receipts of review feedback submissions: one private JSON file per submission identifier,
// written before the feedback is delivered and completed with its reply afterwards, so each
// submission reaches an agent at most once and always with the same content.
//
// Threads: one lock is held across every operation's file reads and writes; the ledger calls
// nothing that waits on another lock, so a caller may hold its own lock while calling it.

#include "core/commands/Command.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

class ReviewSubmissionLedger {
public:
    class Failure : public std::exception {
    public:
        explicit Failure(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    /// A ledger over `directory`; touches no file.
    explicit ReviewSubmissionLedger(std::string directory);

    /// Nothing: the submission is now recorded as begun and is to be delivered. A reply: do not
    /// deliver; answer with it. Throws on an invalid identifier or an unreadable receipt.
    std::optional<CommandReply> prepare(const Command& command);
    /// Stores the reply in its receipt; a missing receipt is no error and stores nothing.
    void record(const CommandReply& reply);
    /// The stored final reply, the delivery-unknown reply when none is final, or nothing when the
    /// identifier was never prepared.
    std::optional<CommandReply> receipt(const std::string& id);
    /// The delivery-unknown reply for a submission.
    static CommandReply unknown(const std::string& id);

    /// The receipt file of an identifier: URL-safe Base64 of its bytes plus ".json". Throws
    /// Failure("Invalid feedback submission identifier") for an empty or over-long identifier.
    std::string file(const std::string& id) const;

private:
    struct Record;
    std::optional<Record> read(const std::string& path) const;
    void write(const Record& record) const;

    std::string directory_;
    std::mutex lock_;
};

} // namespace tolvan
