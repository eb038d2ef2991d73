#pragma once
// A client's commands addressed to machines whose outcome it has not settled yet. Each entry may
// carry a prediction, an edit of the machine's snapshot that shows the command's expected effect
// at once. With a journal, entries survive a restart of the client (its pending table): a command
// is written there before it is added, and its row is removed before a final reply removes the
// entry or before it is marked answered, so after a failure the list is as before the call.
//
// A plain value without a lock: its owner serialises every use (the app keeps it on its main
// thread).

#include "core/attention/AttentionRecords.hpp"
#include "core/commands/Command.hpp"
#include "core/commands/CommandJournal.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct Outbox {
    /// An edit of a machine's snapshot in place.
    using Prediction = std::function<void(MachineSnapshot&)>;

    struct Entry {
        std::string machine;
        Command command;
        /// The command's predicted effect; nothing when it changes nothing visible.
        Prediction predict;
        /// Held once the machine replied held.
        std::optional<CommandReply::Status> status;
        /// When the client marked the command answered.
        std::optional<Date> answeredAt;
        bool attempted = false;
    };

    /// Oldest first.
    std::vector<Entry> entries;
    /// Where entries are persisted; nothing for an outbox kept only in memory.
    std::shared_ptr<CommandJournal> journal;

    /// An empty outbox kept only in memory.
    Outbox() = default;
    /// One entry per pending row of the journal, in its order (no predictions). Throws the
    /// journal's failure.
    explicit Outbox(std::shared_ptr<CommandJournal> journal);

    /// Enqueues the command in the journal first (its failure adds nothing), then appends it.
    void add(const Command& command, const std::string& machine, Prediction predict = nullptr);
    /// Marks the oldest entry with the identifier attempted (in the journal first).
    void markAttempted(const std::string& id);
    /// False for an unknown identifier, and for an attempted entry unless the peer keeps
    /// durable receipts.
    bool canSend(const std::string& id, bool durablePeer) const;
    /// Held: the entry stays, with status held. Final: the entry and its row go. Returns the
    /// affected entry, or nothing for an unknown identifier.
    std::optional<Entry> record(const CommandReply& reply);
    /// The snapshot with the predictions of the machine's entries applied, oldest first.
    MachineSnapshot apply(const MachineSnapshot& snapshot, const std::string& machine) const;
    /// The commands of the machine's entries that are not answered, oldest first.
    std::vector<Command> unfinished(const std::string& machine) const;
    bool contains(const std::string& id) const;
    /// Removes and returns the machine's entries (their rows in one transaction first).
    std::vector<Entry> remove(const std::string& machine);
    /// Takes back the identifier's entry while no peer can have it: never attempted, no reply,
    /// not answered. Its row goes first (the journal's failure changes nothing); returns the
    /// entry, or nothing when it is unknown or already went out.
    std::optional<Entry> withdraw(const std::string& id);
    /// Removes the identifier's row (even with no entry), then marks the oldest entry answered.
    void answered(const std::string& id, Date at);
    /// Drops the machine's answered entries without prediction, whose prediction the update
    /// already shows, or answered at least `settle` seconds before `at`.
    void settleAnswered(const std::string& machine, const MachineSnapshot& update, Date at,
                        double settle);
    /// Drops the machine's entries answered at least `after` seconds before `now`.
    void expireAnswered(const std::string& machine, Date now, double after);

private:
    Entry* oldest(const std::string& id);
    const Entry* oldest(const std::string& id) const;
};

} // namespace tolvan
