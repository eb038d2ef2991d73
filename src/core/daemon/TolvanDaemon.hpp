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
#include "core/daemon/ConversationWatches.hpp"
#include "core/daemon/DaemonMethodTable.hpp"
#include "core/daemon/DeviceRoster.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/LiveReplyStreams.hpp"
#include "core/daemon/PaneReadMemo.hpp"
#include "core/daemon/PanexMirror.hpp"
#include "core/daemon/RecordWatches.hpp"
#include "core/daemon/SnapshotEncoder.hpp"
#include "core/daemon/SubscriberFeed.hpp"
#include "core/editor/DaemonEditorMethods.hpp"
#include "core/editor/ExactPromptEditors.hpp"
#include "panexkit/PanexLineSocket.hpp"
#include "panexkit/generated/PanexTypesEvents.hpp"
#include "panexkit/generated/PanexTypesReport.hpp"
#include "platform/SerialQueue.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tolvan {

class TolvanDaemon : public std::enable_shared_from_this<TolvanDaemon> {
public:
    /// Panes one client may follow the conversations of while the machine shows fewer.
    static constexpr std::size_t maxConversationWatches = 512;
    /// Clients served at once; one more is told so and closed.
    static constexpr std::size_t maxConnections = 256;
    /// How long one write to a client may block before the client is given up.
    static constexpr double clientWriteTimeout = 30;
    /// What unfinished request lines may hold across all connections together: room for two
    /// of the longest lines at once.
    static constexpr std::size_t unfinishedLineBytes = 2 * LineSocket::maxLineBytes;

    /// Panes one client may follow the conversations of: as many as the current snapshot has
    /// rows, and never fewer than this (maxConversationWatches unless changed).
    std::atomic<std::size_t> conversationWatchFloor{maxConversationWatches};
    /// Clients served at once (maxConnections unless changed before clients come).
    std::atomic<std::size_t> connectionLimit{maxConnections};
    /// Seconds after which a connection with no request in flight, no subscription, no stream
    /// and no registration, that sent nothing since, is closed.
    std::atomic<double> idleTimeout{60};
    /// Seconds within which a line, once begun, must end; a client over it is told and closed.
    std::atomic<double> unfinishedLineTimeout{300};
    /// Connections one process may hold at once: one careless or hostile process cannot fill
    /// the daemon by itself.
    std::atomic<std::size_t> processConnectionLimit{64};
    /// Slots of the limit kept for processes that hold only a few connections (the app, the
    /// queue tool, the command line), whatever many others hold.
    std::atomic<std::size_t> reservedConnections{8};
    /// A process holding fewer connections than this may take a kept slot.
    static constexpr std::size_t fewConnections = 4;
    /// Seconds after which a subscriber that has left written lines unread counts as idle and
    /// may make room for a new client.
    std::atomic<double> stalledSubscriberTime{10};
    /// Connections being served now.
    std::size_t connectionCount() const { return connections_.load(); }
    /// The budget of unfinished request lines, shared by every connection.
    LineBudget& unfinishedLines() { return *lineBudget_; }

    static std::shared_ptr<TolvanDaemon> make(std::shared_ptr<AttentionEngine> engine,
                                              std::string socketPath);
    ~TolvanDaemon();
    TolvanDaemon(const TolvanDaemon&) = delete;
    TolvanDaemon& operator=(const TolvanDaemon&) = delete;

    /// Called on the starting thread just before the socket is bound (false) and just after
    /// (true), so that the entry point can note the file it must remove when told to end.
    std::function<void(bool bound)> binding;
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
    /// A look at only the given agent pane after the delay, together with every other pane named
    /// before it ran; a full refresh then due covers it.
    void schedulePaneRefresh(const std::string& pane, double delay);
    /// Looks again at only the panes named since the last look, and publishes the snapshot; a
    /// full refresh when the engine cannot set them among the others.
    void refreshNamedPanes();
    /// Looks again, `drawnWaitLook` seconds from now, at each agent pane whose look held back
    /// its wait while the agent drew its menu: nothing else brings a look as the screen moves,
    /// and the reconcile's comes only seconds later.
    void followDrawnWaits();
    static constexpr double drawnWaitLook = 0.25;
    /// Runs `work` on the refresh queue after the delay while the daemon lives.
    void onRefreshQueue(double delay, std::function<void(TolvanDaemon&)> work);
    std::optional<MachineSnapshot> snapshot();

    /// Serves one client until its connection ends.
    void serve(const std::shared_ptr<LineSocket>& socket);
    /// One one-shot method. Throws the method's error.
    JSON handle(const std::string& method, const JSON& params);
    /// One one-shot method whose result is written as it is made; what writes it. Throws the
    /// method's error.
    JSONWriter::Write handleWritten(const std::string& method, const JSON& params);
    /// The method's entry (nothing for an unknown one), once what every request does before it
    /// is answered is done: traced, and what was read of its pane let go unless it only reads.
    const DaemonMethod* prepare(const std::string& method, const JSON& params);
    /// Every method of the socket protocol by name, with what answers it; each source that
    /// answers methods adds its own. ping announces the capabilities its entries name.
    static const DaemonMethodTable& methods();

    AttentionEngine& engine() { return *engine_; }
    AnswerGuard& answers() { return answers_; }
    DeviceRoster& devices() { return devices_; }
    /// Mirrors waiting counts into the multiplexer; its options are set before run().
    PanexMirror& mirror() { return *mirror_; }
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

    /// The panes whose agents are watched for status changes: every agent but plain shells.
    static std::set<std::string> agentPanes(const std::optional<MachineSnapshot>& snapshot);
    /// The multiplexer event subscriptions: the fixed kinds, then one status subscription per
    /// agent pane in ascending order.
    static std::vector<JSON> eventSubscriptions(const std::set<std::string>& panes);
    /// The snapshot with a status change patched into the first agent of its pane; nothing when
    /// no agent has that pane or the change alters nothing.
    static std::optional<MachineSnapshot>
    patchedStatus(const MachineSnapshot& snapshot,
                  const panex::PaneAgentStatusChangedEventPayload& change,
                  std::optional<std::size_t> row = std::nullopt);
    /// The statuses of the agents by pane (the first agent of a pane), for held commands.
    static CommandExecutor::StatusOf statusesOf(SharedList<PanexAgent> agents);
    /// Patches a status change into the current snapshot and pushes it at once, so subscribers
    /// see a question or a finished turn before the next full refresh.
    void applyStatusChange(const panex::PaneAgentStatusChangedEventPayload& change);

    /// Reads the reply a watched working agent is writing, and its one-line status, from its
    /// screen; pushes the pane's conversation when either changed.
    void refreshLiveReply(const std::string& pane);
    /// The live reply and status last read for a pane.
    std::pair<std::optional<std::string>, std::optional<std::string>>
    liveReply(const std::string& pane);

    /// Runs `work` on a thread of its own that the daemon tracks (a watch_output wait); false
    /// when the system refuses a thread.
    bool startOutputWatch(std::string watchID, std::function<void()> work);
    /// Removes every watch whose thread still runs and waits for those threads to end; for
    /// shutting down and for test harnesses that need a quiet daemon between inputs.
    void joinOutputWatches();

    // Command execution, shared with the one-shot methods.
    CommandExecutor::Outcome runCommand(const Command& command);
    CommandExecutor::Outcome deliverHeld(const Command& command);
    /// Throws PanexError("review_target_changed") when the command carries a review target whose
    /// agent session no longer runs in its pane; returns at once for any other command.
    void checkReviewTarget(const Command& command);
    PanexAgent agent(const std::string& pane);
    PanexAgent focusedPane();
    std::vector<std::string> attachmentPaths(const std::vector<CommandImage>& images);
    static std::string traceLabel(const CommandAction& action);
    void trace(const std::string& message);

private:
    TolvanDaemon(std::shared_ptr<AttentionEngine> engine, std::string socketPath);

    std::optional<MachineSnapshot> panexUnreachable();
    /// Makes a new snapshot current: releases held messages, pushes it when its content changed,
    /// resubscribes when the agent panes changed, and follows records and waiting counts. Rows
    /// outside `lookedAt` (when given) and rows of panes named since the look began stay as
    /// status events left them.
    void publish(MachineSnapshot snapshot, const std::set<std::string>* lookedAt = nullptr);
    /// Sends the current snapshot to every subscriber on the push queue, unless a push is
    /// already waiting there (it will send whatever is current when it runs).
    void schedulePush();
    /// A status event's patch waits for the look at its pane, which sends it with whatever else
    /// the look read: one line per change, not the patch and then the look. Should the look
    /// not publish within `statusPushHold` (the look is two requests; the bound is for a
    /// multiplexer that stopped answering), the patch goes out alone. `hold` is what
    /// `heldPushLocked` gave, taken with the patch under `lock_`: a push the queue runs between
    /// the patch and its hold would send the patch alone.
    void holdStatusPush(std::uint64_t hold);
    /// Marks the push held (call with `lock_` taken); the hold to arm, or 0 when one is armed.
    std::uint64_t heldPushLocked();
    static constexpr double statusPushHold = 0.5;
    /// Sends the current snapshot unless its content is what was last sent.
    void pushCurrent();
    /// Follows the record files of every watched pane (runs on the record-watch queue).
    void armRecordWatches();
    /// Says that the watches saw something happen to the pane's followed record file: the next
    /// arming looks at it again.
    void touchRecord(const std::string& pane);
    void scheduleArming(double delay = 0);
    /// Every pane some client watches the conversation of (daemon lock held).
    std::set<std::string> watchedConversations();
    /// Polls watched working panes that have no running terminal stream, once a second, and
    /// those whose live reply went missing from their screen.
    void watchLiveReplies();
    /// Queues a conversation push for every client that watches the pane.
    void conversationChanged(const std::string& pane);
    void reconcileLoop();
    void watchPanex();
    void drop(const std::shared_ptr<LineSocket>& socket);
    /// Something a connection waits for (a command's reply, a stream, a registration) began or
    /// ended; a connection waiting for something is never idle.
    void busy(const LineSocket* socket, int change);
    /// True when the connection waits for nothing and nobody follows it.
    bool idle(const LineSocket* socket);
    /// Closes the connection that has been idle longest (of `process` alone, when given): one
    /// waiting for nothing, or a subscriber that stopped reading; false when none is idle.
    bool closeIdlest(pid_t process = 0);
    /// Closes the idlest connection that waits for nothing of the process holding the most,
    /// when that process holds some and the new client's `process` none, or it holds at least
    /// two more than `held` (what the new client's process holds); false when none does.
    bool closeFromBusiest(pid_t process, std::size_t held);
    /// Tells a client turned away why, as the reply to its first request when that comes within
    /// a moment (a client reads only the reply to its own request), and closes it.
    void refuse(const std::shared_ptr<LineSocket>& client, const std::string& why);
    /// Counts a new client of `process` when there is room for it, making room as needed;
    /// otherwise what the client is told.
    std::optional<std::string> admit(pid_t process);
    /// Reads the next request line, closing the connection when it idles or its line is too
    /// slow; nothing once the connection ends.
    std::optional<std::string> nextRequest(const std::shared_ptr<LineSocket>& socket);
    void sendDevices();
    bool hello(const JSON* presence, const std::shared_ptr<LineSocket>& socket);
    std::shared_ptr<SubscriberFeed> feed(const LineSocket* socket);
    /// The methods that work with their connection (subscriptions, streams, durable commands,
    /// the SSH agent registration).
    static void addConnectionMethods(DaemonMethodTable& table);
    /// The one-shot methods on the daemon's own state: ping, snapshots, the queue, devices,
    /// counters, conversations and agents' commands.
    static void addStateMethods(DaemonMethodTable& table);
    /// The one-shot methods that read and type into panes, the editors, search and the
    /// pass-through to the multiplexer.
    static void addPaneIOMethods(DaemonMethodTable& table);
    void subscribe(const JSON& id, const JSON& params, const std::shared_ptr<LineSocket>& socket);
    void watchConversation(const std::string& method, const JSON& id, const JSON& params,
                           const std::shared_ptr<LineSocket>& socket);
    /// Streams a pane's terminal frames to the connection until either side ends.
    void observe(const JSON& params, const JSON& id, const std::shared_ptr<LineSocket>& socket);
    void submitCommand(const JSON& id, const JSON& params,
                       const std::shared_ptr<LineSocket>& socket);
    std::optional<JSONWriter::Write>
    conversationPush(const std::string& pane, const std::weak_ptr<ConversationWatches>& watches);
    /// Moves the pushes of the pane still being written onto its newest reading (on the shared
    /// queue, once for every change that comes while one waits).
    void chaseWrittenPushes(const std::string& pane);
    Transcript conversation(const std::string& pane, std::int64_t limit);
    /// The queue of a snapshot taken now, else of the last one.
    std::vector<AttentionItem> freshQueue();
    /// The latest entry of each agent's conversation that holds the text, as search hits.
    JSON searchConversations(const std::string& text);
    void sendInput(const std::string& pane, const std::optional<std::string>& text,
                   const std::vector<std::string>& keys);
    CommandExecutor::Outcome runPrompt(const CommandActions::Prompt& prompt);
    CommandExecutor::Outcome runInput(const CommandActions::Input& input);
    void submitPrompt(const std::string& text, const std::vector<CommandImage>& images,
                      const PanexAgent& agent);
    /// Whether the agent in the pane shows its prompt box now, read live from the multiplexer:
    /// false as soon as it tells it waits on something, or works while the message (sent in
    /// `mode`) is for after its turn. `session` gets the session of the run it saw.
    bool showsItsPrompt(const PanexAgent& agent, SendMode mode,
                        std::optional<std::string>& session);
    /// Whether the pane still runs the agent's run of `session`, asking nothing: checked right
    /// before a message for the prompt is typed.
    bool stillRuns(const std::string& pane, const std::optional<std::string>& session);
    void didSendPrompt(const std::string& text, const PanexAgent& agent);
    void pressEnter(const std::string& pane);
    std::string eraseKeystrokes(const PanexAgent& agent, const std::string& from,
                                const std::string& to);
    DaemonEditorMethods& editorMethods();
    /// A pane's screen as the multiplexer shows it ("ansi", escapes kept), from memory while the
    /// pane is unchanged since it was last read.
    std::string polledScreen(const std::string& pane, const std::string& source,
                             std::optional<std::int64_t> lines);
    /// A pane's "pane.get" result, from memory while the pane is unchanged.
    JSON polledPaneGet(const std::string& pane);

    std::shared_ptr<AttentionEngine> engine_;
    PaneReadMemo polledReads_;
    ExactPromptEditors exactEditors_;
    AnswerGuard answers_;
    std::string socketPath_;
    std::optional<std::string> binary_;
    DeviceRoster devices_;

    std::mutex lock_;
    std::optional<MachineSnapshot> current_;                                    // lock_
    std::map<const LineSocket*, std::shared_ptr<SubscriberFeed>> subscribers_;  // lock_
    std::map<const LineSocket*, std::shared_ptr<ConversationWatches>> watches_; // lock_
    ConversationPushShelf pushShelf_;
    std::set<std::string> chasesDue_; // lock_; panes whose written pushes wait for a chase
    bool refreshScheduled_ = false;   // lock_
    /// When the next arming of the record watches runs, while one waits: the calls before it
    /// are its own (every status event and every look asks for one).
    std::optional<std::chrono::steady_clock::time_point> armingDue_; // lock_
    bool paneRefreshScheduled_ = false;                              // lock_
    bool pushScheduled_ = false;                                     // lock_
    bool pushHeld_ = false;                                          // lock_
    std::uint64_t pushHolds_ = 0; // lock_; the holds made so far, so a late bound ends only its own
    std::shared_ptr<const MachineSnapshot> pushed_; // lock_; the content subscribers were last sent
    std::set<std::string> namedPanes_;              // lock_; panes to look at again
    std::set<std::string> drawnWaitLooks_; // lock_; panes a look held back for, to look at soon
    /// Where each pane's first agent is in the current snapshot: made again when its panes
    /// or their places change, so that a status event finds its row without a walk.
    std::unordered_map<std::string, std::size_t> rowOf_;       // lock_
    std::shared_ptr<panex::PanexLineSocket> panexEventSocket_; // lock_
    std::set<std::string> watchedPanes_;                       // lock_
    bool loggedProtocolWarning_ = false;                       // lock_
    std::map<std::string, std::string> liveReplies_;           // lock_
    std::map<std::string, std::string> liveStatuses_;          // lock_
    /// Since when each pane's live reply has been missing from its screen while its agent works
    /// and its record does not hold it: it is kept until `liveReplyMissingGrace` has passed.
    std::map<std::string, std::chrono::steady_clock::time_point> liveReplyMissing_; // lock_
    struct Client {
        std::weak_ptr<LineSocket> socket;
        int busy = 0;       // things the connection waits for
        pid_t process = 0;  // the peer's process, 0 when unknown
        int unanswered = 0; // commands not answered even once
    };
    /// Every connection being served.
    std::map<const LineSocket*, Client> clients_; // lock_
    std::condition_variable answered_;            // with lock_: a command got its first reply
    std::shared_ptr<LineBudget> lineBudget_ = std::make_shared<LineBudget>(unfinishedLineBytes);
    /// Refused clients waiting for their first request to be answered with the refusal.
    std::shared_ptr<std::atomic<std::size_t>> refusing_ =
        std::make_shared<std::atomic<std::size_t>>(0);

    struct OutputWatchThread {
        std::string watchID;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::mutex outputWatchLock_;
    std::vector<OutputWatchThread> outputWatchThreads_; // outputWatchLock_

    std::mutex refreshLock_;
    std::atomic<std::size_t> connections_{0};
    std::unique_ptr<SerialQueue> refreshQueue_;
    std::unique_ptr<SerialQueue> pushQueue_;
    /// The pushed line's cache of agents' and items' texts; pushQueue_ only.
    SnapshotEncoder encoder_;
    std::once_flag commandsOnce_;
    std::unique_ptr<CommandExecutor> commands_;
    std::once_flag editorOnce_;
    std::unique_ptr<DaemonEditorMethods> editor_;
    int dataLock_ = -1;
    std::unique_ptr<SerialQueue> watchQueue_;
    std::unique_ptr<RecordWatches> recordWatches_;
    /// The record file found for each watched pane's agent, by the row it was found for: a row
    /// the snapshot still shares has the same session, place and program, so its file is the one
    /// found before. A pane with no file yet is looked for again once `recordRetry` passed.
    struct FoundRecord {
        std::shared_ptr<const PanexAgent> agent;
        std::optional<std::string> path;
        std::chrono::steady_clock::time_point lookedAt;
        /// Whether the watches follow the file found (one not there yet is not followed, and is
        /// tried again once `recordRetry` passed, as a record not found is).
        bool followed = false;
    };
    std::map<std::string, FoundRecord> foundRecords_; // watchQueue_ only
    /// What the last arming followed: the watched panes' rows then. While the same panes are
    /// watched, an arming looks again only at the panes whose rows the snapshot no longer
    /// shares, whose followed file the watches saw something happen to (`touchedRecords_`: a
    /// file written, or renamed over or away) and whose record was not found or followed yet,
    /// once `recordRetry` passed; every other
    /// pane's watch stands as it is (at thousands of watched panes, a stat of every record file
    /// at each status change was most of what tolvand did for it).
    struct Arming {
        std::map<std::string, std::shared_ptr<const PanexAgent>> agents;
    };
    std::optional<Arming> lastArming_; // watchQueue_ only
    /// The panes whose followed record file the watches saw something happen to since the last
    /// arming took them.
    std::mutex touchedLock_;
    std::set<std::string> touchedRecords_; // touchedLock_
    static constexpr double recordRetry = 1.0;
    std::shared_ptr<LiveReplyStreams> liveReplyStreams_;
    std::unique_ptr<PanexMirror> mirror_;
};

} // namespace tolvan
