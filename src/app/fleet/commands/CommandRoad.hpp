#pragma once
// The command road: every change the app asks of a machine gets an identifier, is kept in the
// durable outbox with its prediction, and reaches the machine's daemon on its link; replies come
// back on the subscription and reach the handler registered for the command. A daemon that takes
// no commands on its link has each one carried out as one-shot requests by LegacyCommandRoad, one
// command of a machine after another (FleetLegacy.cpp).
//
// Threads: main thread only, like the fleet; deliveries hand their outcome back through its queue.

#include "app/fleet/commands/PaneMoveTrail.hpp"
#include "core/commands/Outbox.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class DaemonLink;
class Fleet;
struct AgentRef;

namespace FleetCommands {
/// An edit of an agent's prompt line made for what the line showed then (the draft mirror's):
/// never delivered once a new link opens, when the line may show anything.
bool momentary(const Command& command);
} // namespace FleetCommands

class CommandRoad {
public:
    /// A command waits in the outbox, its handler registered, until its machine's daemon gives a
    /// final reply, however long the machine is away: nothing here times it out. A machine away
    /// for minutes gets what was asked of it meanwhile once it is back, once (the daemon's
    /// journal turns a command sent again into the same reply).
    using ReplyHandler = std::function<void(const CommandReply&)>;

    explicit CommandRoad(Fleet& fleet);
    CommandRoad(const CommandRoad&) = delete;
    CommandRoad& operator=(const CommandRoad&) = delete;

    /// Opens the durable outbox once per launch, carrying over commands issued before; on
    /// failure every later command fails with the reason, the file's path and what to do (also
    /// given to `onCommandFailed`). A file SQLite finds no database (overwritten, or corrupt)
    /// is kept as "<file>.damaged-<UTC time>" and a new one started instead, said once on
    /// standard error and to `onCommandFailed`.
    void keepCommands(const std::optional<std::string>& journalPath = std::nullopt);
    /// Whether the outbox's journal was asked for (once per launch, even when it failed).
    bool commandPersistenceStarted() const { return persistenceStarted_; }
    /// Sends a command through the outbox; returns its identifier whatever happens.
    std::string run(const std::string& machine, CommandAction action,
                    Outbox::Prediction predict = nullptr, ReplyHandler then = nullptr);
    /// A fresh command identifier, for a command its caller sends later (a message whose files
    /// upload first).
    std::string nextCommandID();
    /// Sends a command its caller made (its own identifier and binding) through the outbox, its
    /// replies going to `then`; the failure's text, with nothing sent and no handler kept, when
    /// the outbox cannot keep the command.
    std::optional<std::string> sendCommand(const Command& command, const std::string& machine,
                                           ReplyHandler then);
    /// The further replies of a command the outbox holds go to `then` in place of its handler.
    void awaitReply(const std::string& id, ReplyHandler then);

    /// How taking a command back ended.
    struct Withdrawal {
        enum class Kind {
            withdrawn, ///< out of the outbox and its journal: no daemon ever gets it
            sent,      ///< handed to a link, replied to, or no longer waiting: it went
            failed,    ///< the journal could not drop it; it still waits (`why`)
        };
        Kind kind = Kind::sent;
        std::string why;
        /// What the command's sender asked to be told of a withdrawal (onWithdrawn); the
        /// caller of withdraw decides whether to tell it.
        std::function<void()> tell;
    };
    /// Takes back a command of `machine` that no daemon can have yet: never handed to a link,
    /// no reply. Its handler is dropped uncalled and its prediction no longer shown. The check
    /// and the removal are one step on the main thread, where deliveries mark a command handed
    /// to a link before it leaves: a command is either withdrawn or sent, never both or neither.
    Withdrawal withdraw(const std::string& id, const std::string& machine);
    /// Whether withdraw would take the command back now.
    bool canWithdraw(const std::string& id, const std::string& machine) const;
    /// What a command taken back tells its sender in place of a final reply; forgotten with the
    /// command's final reply.
    void onWithdrawn(const std::string& id, std::function<void()> then);
    /// Drops the command from the outbox and its journal with its handler, uncalled.
    void forget(const std::string& id);

    /// Stores the machine's new link and delivers every unfinished command of it, but the
    /// edits of its prompt lines made for a moment that has passed (see FleetCommands::momentary),
    /// which are dropped.
    void attachLink(std::shared_ptr<DaemonLink> link, const std::string& machine);
    void recordReply(const CommandReply& reply, const std::string& machine);
    void handleReply(const CommandReply& reply);
    void deliverCommand(const Command& command, const std::string& machine);
    /// The machine's last snapshot with the outbox's predictions becomes the one it shows.
    void reapplyOutbox(const std::string& machine);
    /// Takes the machine's commands out of the outbox; nothing (the failure reported) when the
    /// journal cannot drop them.
    std::optional<std::vector<Outbox::Entry>> takeMachine(const std::string& machine);

    /// Runs an attempted command on the machine's chain of one-shot requests; returns at once.
    void deliverLegacy(const Command& command, const std::string& machine);
    /// Marks a successful answer answered, keeping its prediction until a snapshot shows it or
    /// it expires, and runs its handler; `same` tells whether the machine is still the one asked.
    void holdAnswered(const CommandReply& reply, const std::string& machine,
                      const std::function<bool()>& same);

    const Outbox& outbox() const { return outbox_; }
    Outbox& outbox() { return outbox_; }
    /// The pane parameter of a multiplexer request aimed at the agent: "$focused" while a shell
    /// command of its machine is in the outbox (the shell's pane is not known yet), else the pane.
    std::string paneTarget(const AgentRef& ref) const;
    /// Receives the text of each failed command nobody else handles.
    std::function<void(const std::string&)> onCommandFailed;
    /// The panes this road's commands moved lately, and where to.
    PaneMoveTrail paneMoves;

private:
    Fleet& fleet_;
    Outbox outbox_;
    std::optional<std::string> persistenceError_;
    bool persistenceStarted_ = false;
    std::map<std::string, ReplyHandler> handlers_;
    std::map<std::string, std::function<void()>> withdrawals_;
    long count_ = 0;
    std::string prefix_;
};

} // namespace tolvan
