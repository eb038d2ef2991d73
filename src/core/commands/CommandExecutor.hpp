#pragma once
// tolvand's single entry for commands. Every submitted command runs at most once: a repeated
// identifier gets the first reply again (or a refusal when its content differs), commands of one
// pane (or of the layout) run one at a time on that lane's serial queue, messages that must wait
// for the agent's turn are held per pane and released one at a time, and a command that changes
// the machine is answered only after the next snapshot was published, so a client that sees the
// reply can already see its effect.
//
// Threads and locks: one lock guards every mutable member. It is never held while `run`,
// `deliver`, `publish`, a reply callback, or the journal's `start` and `hold` are called; it is
// held around the journal's `receipt` and `record` and the ledger's calls, so the order is always
// executor first, then journal or ledger. Reply callbacks may be called on any thread.

#include "core/commands/Command.hpp"
#include "core/commands/CommandJournal.hpp"
#include "core/commands/ReviewSubmissionLedger.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"
#include "platform/SerialQueue.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan {

class CommandExecutor {
public:
    /// What `run` and `deliver` return.
    struct Outcome {
        enum class Kind { done, queued, hold };
        Kind kind = Kind::done;
        std::optional<JSON> result;

        static Outcome done(std::optional<JSON> result = std::nullopt) {
            return {Kind::done, std::move(result)};
        }
        static Outcome queued(std::optional<JSON> result = std::nullopt) {
            return {Kind::queued, std::move(result)};
        }
        static Outcome hold() { return {Kind::hold, std::nullopt}; }
        bool operator==(const Outcome&) const = default;
    };

    /// Carries a command out; a thrown error's what() becomes the failed reply's error.
    using Run = std::function<Outcome(const Command&)>;
    /// Builds and publishes a fresh snapshot of the machine.
    using Publish = std::function<void()>;
    /// Receives replies: any number of held ones, then at most one final one.
    using Reply = std::function<void(const CommandReply&)>;
    /// The monotonic clock that spaces releases of held messages (injected by tests).
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    /// How many final replies are remembered without a journal.
    static constexpr std::size_t remember = 2000;
    /// After a release, a pane releases again only once its agent was seen working or blocked,
    /// or after this long.
    static constexpr std::chrono::seconds releaseSpacing{10};

    /// Restores held commands from the journal; when they cannot be read, every command but a
    /// `sendNow` is refused with "Commands unavailable: " and the journal's message. A journal
    /// file SQLite finds no database is set aside (CommandJournal::setAside), said once on
    /// standard error, and a new, empty journal used instead.
    CommandExecutor(Run run, Run deliver, Publish publish,
                    std::unique_ptr<ReviewSubmissionLedger> reviewLedger,
                    std::unique_ptr<CommandJournal> journal, Now now = nullptr);
    /// Finishes the work already queued on every lane and the confirmation queue.
    ~CommandExecutor();
    CommandExecutor(const CommandExecutor&) = delete;
    CommandExecutor& operator=(const CommandExecutor&) = delete;

    /// Checks the command, then runs it on its lane or answers at once; every reply goes to
    /// `reply`.
    void submit(const Command& command, Reply reply);
    /// Releases the oldest held command of each pane whose agent is done or idle; panes missing
    /// from `statuses` count as unknown.
    void agentsChanged(const std::map<std::string, panex::AgentStatus>& statuses);
    /// A pane's agent status; nothing for a pane it does not know.
    using StatusOf = std::function<std::optional<panex::AgentStatus>(const std::string& pane)>;
    /// The same, asking `statusOf` for the panes that hold commands only: a machine's agents
    /// need not be listed for the few panes that wait for a turn to end.
    void agentsChanged(const StatusOf& statusOf);
    /// The identifiers of the commands held for a pane, oldest first.
    std::vector<std::string> heldMessages(const std::string& pane);
    /// Releases a held command at once; an identifier that is not held does nothing.
    void sendNow(const std::string& id);
    /// A review command's state: its final reply, a held reply, the ledger's receipt, or
    /// nothing. Throws when the ledger cannot read its receipt.
    std::optional<CommandReply> reviewReceipt(const std::string& id);

private:
    SerialQueue& queueLocked(const CommandLane& lane); // under lock_
    void carryOut(const Command& command, bool released);
    void finish(CommandReply reply, bool write);
    void confirm(CommandReply reply);
    void drain();
    bool isHeldLocked(const std::string& id) const; // under lock_

    Run run_;
    Run deliver_;
    Publish publish_;
    std::unique_ptr<ReviewSubmissionLedger> reviewLedger_;
    std::unique_ptr<CommandJournal> journal_;
    Now now_;

    std::mutex lock_;
    std::optional<std::string> restoreFailure_;                            // guarded by lock_
    std::unordered_map<std::string, std::string> identities_;              // guarded by lock_
    std::unordered_map<std::string, Command> reviewCommands_;              // guarded by lock_
    std::unordered_map<CommandLane, std::unique_ptr<SerialQueue>> queues_; // guarded by lock_
    std::unordered_map<std::string, std::vector<Reply>> waiting_;          // guarded by lock_
    std::unordered_map<std::string, CommandReply> finished_;               // guarded by lock_
    std::deque<std::string> finishedOrder_;                                // guarded by lock_
    std::map<std::string, std::deque<Command>> held_;                      // guarded by lock_
    std::unordered_map<std::string, std::chrono::steady_clock::time_point>
        released_;                          // guarded by lock_
    std::vector<CommandReply> unconfirmed_; // guarded by lock_
    bool confirming_ = false;               // guarded by lock_
    std::unique_ptr<SerialQueue> confirmQueue_;
};

} // namespace tolvan
