#pragma once
// The durable memory of one machine's answer path, kept in one small JSON file: the outcome of
// every delivered answer by idempotency key (so a repeat, even after a restart, is reported as a
// duplicate instead of typed again) and, per agent conversation, the questions answered one by
// one (so they are not offered again while the agent still lists the rest). It also keeps each
// pane's present run (which agent and conversation runs there, and how far its state sequence
// got), so that a question asked again after the agent, the multiplexer or the machine started
// over, at the same place and with the same fingerprint, is told from the one answered before.
//
// Threads: every operation takes the one lock for its whole run, file writes included. Callers
// that hold a lock of their own (the answer guard) take theirs first; nothing here calls out.

#include "core/attention/AnswerRecords.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan {

/// The identity of one agent conversation in one pane.
struct AnswerSession {
    std::string pane;
    std::string agent;
    std::optional<std::string> session;

    bool operator==(const AnswerSession&) const = default;
    auto operator<=>(const AnswerSession&) const = default;

    JSON encode() const;
    static AnswerSession decode(const JSON& json);
};

/// A write refused or failed; what() describes why.
class AnswerStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AnswerState {
public:
    /// One pane's present run: a token minted when the daemon first sees it, the agent and
    /// conversation that run there, and the highest state-change sequence seen in it. A pane's
    /// sequence only grows while its agent and multiplexer live, so a lower one (or another agent
    /// or conversation) means the pane started over.
    struct PaneRun {
        std::string run;
        std::string agent;
        std::optional<std::string> session;
        std::int64_t highest = -1;
        bool operator==(const PaneRun&) const = default;
    };
    /// What the multiplexer says of one agent pane now.
    struct Sighting {
        std::string pane;
        std::string agent;
        std::optional<std::string> session;
        std::int64_t stateChangeSeq = -1;
    };

    /// The file's contents.
    struct State {
        std::string machine;
        std::map<AnswerSession, std::set<std::string>> accepted;
        std::map<std::string, AnswerOutcome> completed;
        /// The present run of each agent pane, by pane.
        std::map<std::string, PaneRun> runs;
        /// The run of its pane each receipt was delivered in, by idempotency key (receipts
        /// written before runs were kept have none).
        std::map<std::string, std::string> receiptRuns;

        bool operator==(const State&) const = default;
        JSON encode() const;
        static State decode(const JSON& json);
    };

    /// Loads the file at `path`; without a path the state lives in memory only. A missing file
    /// is a first start. A file that reads but is no answer state of this machine (garbage, cut
    /// short, empty, a member of the wrong form, another machine's) is set aside as
    /// "<path>.damaged-<UTC time>", said once on standard error, and the state starts empty.
    /// Any other failure (the file cannot be read, or cannot be moved) leaves the state empty
    /// and sets loadError, and the file is then never written.
    AnswerState(std::string machine, std::optional<std::string> path);
    AnswerState(const AnswerState&) = delete;
    AnswerState& operator=(const AnswerState&) = delete;

    /// The receipt stored for a key.
    std::optional<AnswerOutcome> receipt(const std::string& key) const;
    /// Stores a receipt (with the run of its pane it was delivered in, when known) and writes
    /// the file; on a failed write the previous receipt (or its absence) is restored and the
    /// error thrown.
    void complete(const AnswerOutcome& outcome, const std::string& key,
                  const std::optional<std::string>& run = std::nullopt);
    /// False only when the receipt for the key was delivered in another run of the pane than
    /// the present one: the waiting state it answered is gone, and the same state shown now is
    /// a new occurrence. True when either run is unknown.
    bool sameRun(const std::string& key, const std::string& pane) const;
    /// Notes one agent pane as the multiplexer lists it and returns the pane's present run (a
    /// new one when the pane started over).
    std::string noteRun(const Sighting& sighting);
    /// Notes every agent pane of a whole listing; panes not in it lose their run, so an agent
    /// that comes back later starts a new one.
    void noteRuns(const std::vector<Sighting>& sightings);
    /// The pane's present run, when it was noted.
    std::optional<std::string> runOf(const std::string& pane) const;
    /// Adds a question identifier to the session's set and writes the file (nothing when already
    /// there); on a failed write the identifier stays in memory and the error is thrown.
    void accept(const std::string& questionID, const AnswerSession& session);
    /// The identifiers among `ids` accepted for the session; the stored set is narrowed to them.
    std::set<std::string> accepted(const AnswerSession& session, const std::set<std::string>& ids);
    /// Every identifier accepted for the session so far; nothing is narrowed.
    std::set<std::string> acceptedSoFar(const AnswerSession& session) const;
    /// How many times the questions accepted in any conversation changed: while it stays, every
    /// conversation's accepted questions are what they were when it was read.
    std::uint64_t acceptedChanges() const { return acceptedChanges_.load(); }
    /// Forgets the acceptances of every session not in `sessions`.
    void retain(const std::set<AnswerSession>& sessions);
    /// Why the file could not be used, when it could not.
    std::optional<std::string> loadError() const;
    /// Where a damaged file found at start was kept, when one was.
    std::optional<std::string> damagedFileKept() const;

    /// The answer state file's name for a machine: "answers-<hash>.json".
    static std::string fileName(const std::string& machine);

private:
    void persist();        // lock held; throws
    void persistPruning(); // lock held; reports a failure on standard error
    /// Lock held; true when the file must be written for the change.
    bool noteRunLocked(const Sighting& sighting, std::string& run);
    /// Lock held: writes a change of runs, a sequence grown alone at most once a second.
    void persistRuns(bool started);

    std::optional<std::string> path_;
    mutable std::mutex lock_;
    State state_;                                         // guarded by lock_
    std::atomic<std::uint64_t> acceptedChanges_ = 0;      // raised under lock_
    std::optional<std::string> loadError_;                // set once, at construction
    std::optional<std::string> damagedKept_;              // set once, at construction
    bool runsDirty_ = false;                              // guarded by lock_
    std::chrono::steady_clock::time_point runsWritten_{}; // guarded by lock_
};

} // namespace tolvan
