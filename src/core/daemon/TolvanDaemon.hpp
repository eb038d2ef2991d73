#pragma once
// tolvand's long-lived service: keeps this machine's snapshot fresh, pushes each change of
// content to its subscribers, serves one-shot requests and durable commands on its socket, and
// keeps the list of connected devices.
//
// Threads: the accept loop, one thread per client, the event watch and the reconcile loop; a
// serial refresh queue; one feed queue per subscriber; the command executor's lanes. Locks: the
// refresh lock is held across a whole refresh; the daemon lock (`lock_`) guards the current
// snapshot, subscribers, watches and scheduling flags and is held only for short reads and
// writes, never across a multiplexer call or a socket write. Order: refresh lock, daemon lock,
// then a feed's or watches' lock. The roster's lock is never held with another.

#include "agentkit/JSON.hpp"
#include "core/attention/AnswerGuard.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/commands/CommandExecutor.hpp"
#include "core/daemon/DeviceRoster.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/SubscriberFeed.hpp"
#include "core/editor/DaemonEditorMethods.hpp"
#include "core/editor/ExactPromptEditors.hpp"
#include "panexkit/PanexLineSocket.hpp"
#include "platform/SerialQueue.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tolvan {

/// What a client has of a pane's conversation.
struct ConversationHave {
    std::string generation;
    std::int64_t end = 0;
};

class TolvanDaemon : public std::enable_shared_from_this<TolvanDaemon> {
public:
    /// Clients served at once; one more is told so and closed.
    static constexpr std::size_t maxConnections = 256;
    /// How long one write to a client may block before the client is given up.
    static constexpr double clientWriteTimeout = 30;

    static std::shared_ptr<TolvanDaemon> make(std::shared_ptr<AttentionEngine> engine,
                                              std::string socketPath);
    ~TolvanDaemon();
    TolvanDaemon(const TolvanDaemon&) = delete;
    TolvanDaemon& operator=(const TolvanDaemon&) = delete;

    /// Refuses to start beside a daemon already answering, listens, refreshes once, starts the
    /// workers and accepts clients for ever. Throws only before the accept loop.
    void run();
    /// run() without the accept loop: returns the listening socket.
    std::shared_ptr<LineSocket> start();
    /// Accepts clients until the listening socket is closed.
    void acceptLoop(const std::shared_ptr<LineSocket>& listener);

    /// A new snapshot, published; nothing when the multiplexer does not answer and there was no
    /// snapshot before.
    std::optional<MachineSnapshot> refresh();
    /// One refresh after the delay unless one is already pending.
    void scheduleRefresh(double delay);
    std::optional<MachineSnapshot> snapshot();

    /// Serves one client until its connection ends.
    void serve(const std::shared_ptr<LineSocket>& socket);
    /// One one-shot method. Throws the method's error.
    JSON handle(const std::string& method, const JSON& params);

    AttentionEngine& engine() { return *engine_; }
    AnswerGuard& answers() { return answers_; }
    DeviceRoster& devices() { return devices_; }
    CommandExecutor& commands();
    const std::string& socketPath() const { return socketPath_; }

    /// Seconds between reconcile refreshes; read afresh on each pass.
    std::atomic<double> reconcileInterval{2.0};
    /// The daemon's log sink; by default "tolvand: " + text on standard error.
    std::function<void(const std::string&)> log;

    /// The "devices" event line.
    std::string devicesEvent();
    /// The "snapshot" event line of a snapshot.
    static std::string snapshotEvent(const MachineSnapshot& snapshot);
    /// True when two snapshots differ at most in the time they were taken.
    static bool sameContent(const MachineSnapshot& a, const MachineSnapshot& b);

    // Command execution, shared with the one-shot methods.
    CommandExecutor::Outcome runCommand(const Command& command);
    CommandExecutor::Outcome deliverHeld(const Command& command);
    PanexAgent agent(const std::string& pane);
    PanexAgent focusedPane();
    std::vector<std::string> attachmentPaths(const std::vector<CommandImage>& images);
    static std::string traceLabel(const CommandAction& action);
    void trace(const std::string& message);

private:
    TolvanDaemon(std::shared_ptr<AttentionEngine> engine, std::string socketPath);

    struct Watch {
        std::int64_t limit = 200;
        std::optional<ConversationHave> have;
    };
    struct ConversationWatches {
        std::mutex lock;
        std::map<std::string, Watch> panes; // lock
    };

    std::optional<MachineSnapshot> panexUnreachable();
    void reconcileLoop();
    void watchPanex();
    void drop(const std::shared_ptr<LineSocket>& socket);
    void sendDevices();
    bool hello(const JSON* presence, const std::shared_ptr<LineSocket>& socket);
    std::shared_ptr<SubscriberFeed> feed(const LineSocket* socket);
    void subscribe(const JSON& id, const JSON& params, const std::shared_ptr<LineSocket>& socket);
    void watchConversation(const std::string& method, const JSON& id, const JSON& params,
                           const std::shared_ptr<LineSocket>& socket);
    void submitCommand(const JSON& id, const JSON& params,
                       const std::shared_ptr<LineSocket>& socket);
    std::optional<std::string> conversationPush(const std::string& pane,
                                                const std::weak_ptr<ConversationWatches>& watches);
    JSON conversation(const std::string& pane, std::int64_t limit);
    void sendInput(const std::string& pane, const std::optional<std::string>& text,
                   const std::vector<std::string>& keys);
    CommandExecutor::Outcome runPrompt(const CommandActions::Prompt& prompt);
    CommandExecutor::Outcome runInput(const CommandActions::Input& input);
    void submitPrompt(const std::string& text, const std::vector<CommandImage>& images,
                      const PanexAgent& agent);
    void didSendPrompt(const std::string& text, const PanexAgent& agent);
    void pressEnter(const std::string& pane);
    std::string eraseKeystrokes(const PanexAgent& agent, const std::string& from,
                                const std::string& to);
    DaemonEditorMethods& editorMethods();

    std::shared_ptr<AttentionEngine> engine_;
    ExactPromptEditors exactEditors_;
    AnswerGuard answers_;
    std::string socketPath_;
    std::optional<std::string> binary_;
    DeviceRoster devices_;

    std::mutex lock_;
    std::optional<MachineSnapshot> current_;                                    // lock_
    std::map<const LineSocket*, std::shared_ptr<SubscriberFeed>> subscribers_;  // lock_
    std::map<const LineSocket*, std::shared_ptr<ConversationWatches>> watches_; // lock_
    bool refreshScheduled_ = false;                                             // lock_
    std::shared_ptr<panex::PanexLineSocket> panexEventSocket_;                  // lock_
    std::set<std::string> watchedPanes_;                                        // lock_
    bool loggedProtocolWarning_ = false;                                        // lock_
    bool eventConnectionOpen_ = false;                                          // lock_

    std::mutex refreshLock_;
    std::atomic<std::size_t> connections_{0};
    std::unique_ptr<SerialQueue> refreshQueue_;
    std::once_flag commandsOnce_;
    std::unique_ptr<CommandExecutor> commands_;
    std::once_flag editorOnce_;
    std::unique_ptr<DaemonEditorMethods> editor_;
    int dataLock_ = -1;
};

} // namespace tolvan
