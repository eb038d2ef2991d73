#pragma once
// The stand-in multiplexer's session: workspaces, tabs and panes in split layouts, each pane a
// real program in a pseudo-terminal, with the agent state the multiplexer keeps per pane and the
// event fan-out to subscribers and waiters.
//
// Locking: one lock, `mutex`, guards every member marked "guarded by mutex". Subscriber queues
// have their own lock, always taken after `mutex` (never the other way round). Processes are
// stopped and reader threads joined only with `mutex` released.

#include "OutputPattern.hpp"
#include "PaneProcess.hpp"
#include "Screen.hpp"

#include "panexkit/PanexJSON.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace panexsim {

using panex::PanexJSON;

/// Fixed facts of one server.
struct ModelOptions {
    std::string sessionName = "default";
    std::string socketPath;    // handed to panes as PANEX_SOCKET_PATH
    std::string selfPath;      // this program, for scripted agents ("{self}" in layouts)
    bool spawnPrograms = true; // false: panes hold a screen but no process (request fuzzing)
    int areaCols = 160;
    int areaRows = 48;
    std::int64_t maxWaitMs = 24LL * 3600 * 1000; // cap on every blocking wait
    std::size_t maxConnections = 256;            // per socket; the one past it is refused
    int idleTimeoutMs = 60000; // a connection with no request and no subscription is closed
};

/// A node of a tab's split tree: a leaf names a pane, an inner node splits its rectangle.
struct LayoutNode {
    std::string paneId;    // leaf when not empty
    std::string splitId;   // inner node
    std::string direction; // "right" or "down"
    double ratio = 0.5;
    std::unique_ptr<LayoutNode> first, second;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

/// What a reporter said about the agent in a pane.
struct AgentReport {
    std::string agent;
    std::string source;
    std::string state;
    std::string message;
    std::optional<std::string> sessionId;
    std::optional<std::string> sessionPath;
    std::optional<std::vector<std::string>> resumeArgv;
    /// The agent's process in the pane, when the report came from inside it: the report holds
    /// only while that process runs.
    ProcessIdentity process;
};

/// A queue of lines pushed to one subscription, wait or terminal observer.
struct Subscriber {
    static constexpr std::size_t kMaxQueuedLines = 65536;
    std::mutex m;
    std::condition_variable cv;
    std::deque<PanexJSON> queue;    // guarded by m
    bool closed = false;            // guarded by m
    PanexJSON::Array subscriptions; // what an event subscription asked for
    // The panes of its status-change subscriptions without a status filter, kept apart from
    // `subscriptions` so that an event is matched by one look-up, not a scan of thousands.
    std::set<std::string, std::less<>> statusPanes;
    std::optional<PanexJSON> eventMatch;                // what an events.wait asked for
    std::function<bool(const PanexJSON& event)> accept; // extra filter for internal waits

    void push(PanexJSON line);
    void close();
    /// The next line, or nothing when closed or when `until` passes.
    std::optional<PanexJSON> pop(std::chrono::steady_clock::time_point until);
};

/// An output pattern watched on a pane (subscriptions and waits). Matched with no lock held: by
/// the request that registers it, then only by the pane's reader thread.
struct OutputWatch {
    std::string source;
    std::optional<std::int64_t> lines;
    bool stripAnsi = true;
    std::shared_ptr<const OutputPattern> pattern; // compiled once, when the client asked
    std::string lastMatched; // identity of the last line reported, so a line fires once
    bool once = false;       // a wait: removed after the first match
    bool fired = false;      // a wait that has matched (set by the checking thread)
    std::shared_ptr<Subscriber> target;
};
struct Pane {
    /// Output watches one pane takes; more are refused ("too_many_watches").
    static constexpr std::size_t kMaxWatches = 64;
    /// Typed input waiting for a program that does not read; more is refused ("input_queue_full").
    static constexpr std::size_t kMaxPendingInput = 1u << 20;

    std::string id, tabId, workspaceId, terminalId;
    std::unique_ptr<Screen> screen;
    PaneChild child; // set before the reader starts, never changed after
    // The reader thread alone reaps the child, once; signals from other threads go through
    // signalChild, which takes childMutex and skips a reaped child, so a signal never reaches a
    // process that reused the pid.
    std::mutex childMutex;
    std::atomic<bool> reaped{false}; // written under childMutex
    std::thread reader;
    std::atomic<bool> stopReading{false};
    std::atomic<bool> readerDone{false};
    int wake = -1;            // eventfd that wakes the reader for new input
    std::string pendingInput; // guarded by mutex; typed but not yet written
    std::atomic<bool> inputPending{false};
    bool closed = false;
    std::int64_t revision = 0;
    std::string startCwd;
    std::optional<std::string> label;
    Rect rect;
    // Agent state.
    std::optional<AgentReport> report;
    std::string detectedAgent;
    std::string status = "unknown";
    std::int64_t stateChangeSeq = -1;
    std::optional<std::int64_t> completionSeq;
    std::optional<std::string> displayAgent, metaTitle;
    std::optional<std::map<std::string, std::string>> stateLabels, tokens;
    std::chrono::steady_clock::time_point lastDetection{};
    std::vector<std::shared_ptr<OutputWatch>> watches; // guarded by mutex
    std::vector<std::shared_ptr<Subscriber>> observers;
    /// How many lines back into the scrollback the pane's view is scrolled ("pane.scroll"); 0
    /// shows the live screen. Observers see the view, not the live screen, while it is not 0.
    std::size_t scrollOffset = 0;
};

struct Tab {
    std::string id, workspaceId, label;
    std::unique_ptr<LayoutNode> root;
    std::string focusedPaneId;
    bool zoomed = false;
    /// The size a client shows this tab at, in cells, once one said (0: the server's area).
    int areaCols = 0, areaRows = 0;
};

struct Workspace {
    std::string id, label, cwd;
    std::map<std::string, std::string> env;
    std::vector<std::string> tabIds;
    std::string activeTabId;
    std::optional<std::map<std::string, std::string>> tokens;
    std::int64_t nextPane = 1, nextTab = 1;
};

/// How a new pane starts.
struct PaneStart {
    std::vector<std::string> command;
    std::string cwd;
    std::map<std::string, std::string> env;
    std::optional<std::string> label;
};

struct PaneText;

/// Where "pane.move" takes a pane: a new tab of a workspace, a new workspace, or beside a pane of
/// an existing tab.
struct PaneMove {
    enum class Kind { newTab, newWorkspace, tab };
    Kind kind = Kind::newTab;
    std::optional<std::string> workspaceId;  // newTab: the pane's own workspace when absent
    std::optional<std::string> label;        // newTab, newWorkspace
    std::optional<std::string> tabLabel;     // newWorkspace
    std::string tabId;                       // tab
    std::optional<std::string> targetPaneId; // tab: its focused pane when absent
    std::string split = "right";             // tab: the moved pane goes right of or below
    double ratio = 0.5;                      // tab: the target's share of the split
};

/// What a move did. A moved pane has a new identifier in its new workspace.
struct PaneMoved {
    bool changed = false;
    std::optional<std::string> reason;
    std::string previousPaneId, previousTabId, previousWorkspaceId;
    std::optional<std::string> closedTabId, closedWorkspaceId;
    std::optional<std::string> createdTabId, createdWorkspaceId;
};

class Model {
public:
    explicit Model(ModelOptions options);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const ModelOptions& options() const { return options_; }

    /// Stops every pane's program and joins every reader; later requests see no panes.
    void shutdown();
    bool stopping() const { return stopping_.load(); }

    std::mutex mutex;
    // Everything below up to the private section is guarded by mutex.
    std::vector<std::unique_ptr<Workspace>> workspaces; // in order
    std::map<std::string, std::unique_ptr<Tab>> tabs;
    std::map<std::string, std::unique_ptr<Pane>> panes;
    std::string focusedWorkspaceId;
    std::vector<std::shared_ptr<Subscriber>> subscribers;

    // Lookups (lock held); throw SimError("not_found") when missing.
    Workspace& workspace(const std::string& id);
    Tab& tab(const std::string& id);
    Pane& pane(const std::string& id);
    /// A pane named by id, or an agent named by its pane label or its agent name.
    Pane& agentTarget(const std::string& target);
    Workspace* focusedWorkspace();
    Pane* focusedPane();
    int workspaceNumber(const std::string& id) const;
    int tabNumber(const Tab& tab) const;

    // Changes (lock held). Panes to stop are collected in `doomed` and must be handed to
    // reap() after the lock is released.
    Workspace& createWorkspace(const std::optional<std::string>& label, const std::string& cwd,
                               const std::map<std::string, std::string>& env, bool focus,
                               const PaneStart* rootPane = nullptr,
                               const PanexJSON* layoutRoot = nullptr,
                               const std::optional<std::string>& tabLabel = std::nullopt);
    /// A new tab holding one pane started with `start`, or the panes of `layoutRoot` (a layout
    /// node as "layout.apply" takes it; checked whole before anything starts).
    Tab& createTab(Workspace& ws, const std::optional<std::string>& label, const PaneStart& start,
                   bool focus, const PanexJSON* layoutRoot = nullptr);
    Pane& splitPane(Pane& target, const std::string& direction, double ratio,
                    const PaneStart& start, bool focus);
    void closePane(std::string paneId, std::vector<std::unique_ptr<Pane>>& doomed);
    /// Moves a live pane (its program keeps running) and renames it; a tab or workspace left
    /// without panes closes. The destination is checked whole before anything changes; throws
    /// SimError("not_found") for a missing workspace, tab or target pane.
    PaneMoved movePane(Pane& pane, const PaneMove& move, bool focus,
                       std::vector<std::unique_ptr<Pane>>& doomed);
    void closeTab(std::string tabId, std::vector<std::unique_ptr<Pane>>& doomed);
    void closeWorkspace(std::string wsId, std::vector<std::unique_ptr<Pane>>& doomed);
    /// Keeps numbered tab labels in step with positions after tabs close or move: a tab labelled
    /// with its old 1-based position takes its new one; labels a user gave stay.
    void relabelTabs(Workspace& ws, const std::vector<std::string>& oldOrder);
    void focusPane(Pane& pane);
    void focusTab(Tab& tab);
    void focusWorkspace(Workspace& ws);
    void relayout(Tab& tab);
    /// The cells the tab's panes are laid out in: the size a client shows it at, else the
    /// server's area.
    Rect areaOf(const Tab& tab) const;
    /// A client shows the pane `cols` by `rows` cells large: the pane's tab takes the area that
    /// gives the pane that size, as near as its splits allow without passing it, and is laid out
    /// anew (its panes' programs told their new sizes); whether anything changed.
    bool showPaneAt(Pane& pane, int cols, int rows);
    /// Builds a tab's tree from a layout node (the layout file and layout.apply).
    std::unique_ptr<LayoutNode> buildTree(Workspace& ws, Tab& tab, const PanexJSON& node);
    /// Throws SimError("invalid_params") when a layout node cannot be built.
    static void validateTree(const PanexJSON& node, int depth = 0);

    // Agent state (lock held).
    void applyReport(Pane& pane, AgentReport report, std::optional<std::string> stateText);
    void releaseAgent(Pane& pane);
    /// The agent process in the pane that a report from `caller` speaks for (see
    /// paneProcessOf); a caller outside the pane keeps what the pane's report had, if any.
    ProcessIdentity reportingProcess(const Pane& pane, pid_t caller) const;
    void setStatus(Pane& pane, const std::string& status);
    /// A client looked at the pane (focused it, or watches its terminal): a finished turn that
    /// was "done" (not yet seen) becomes "idle" (finished and seen) until the next turn.
    void markSeen(Pane& pane);
    /// Looks for an agent among the pane's foreground processes in the last shared process table
    /// (see processTable()); at most four times a second per pane unless `force`.
    void detectAgent(Pane& pane, bool force = false);
    std::string agentOf(const Pane& pane) const;

    /// Registers a subscription or wait (lock held); one registered while the server stops is
    /// closed at once, so nothing waits on a server that is going away.
    void addSubscriber(std::shared_ptr<Subscriber> subscriber);
    /// Sends an event to every subscriber that asked for it; `data` carries its "type".
    void emit(PanexJSON data);
    /// Queues input for a pane's program (its reader thread writes it as the program reads);
    /// throws SimError("pane_exited") when the program has ended. Mouse reports among the bytes
    /// reach the program only as it asked for them (MouseModes::route). With PANEX_SIM_INPUT_LOG
    /// naming a folder, the bytes queued are also appended to "<folder>/<pane id>.typed", beside
    /// the log of what the program read.
    void typeInto(Pane& pane, const std::string& bytes);
    /// Scrolls the pane's view to `offset` lines back (limited to its scrollback) and draws it
    /// for the pane's observers when it moved (lock held).
    void scrollView(Pane& pane, std::int64_t offset);

    /// Starts watching a pane's output (lock released). A wait (`once`) whose pattern already
    /// matches what the pane shows gets that match back and is not added; otherwise the watch is
    /// added and what the pane shows now is not reported. Throws SimError("not_found") for an
    /// unknown pane and SimError("too_many_watches") past Pane::kMaxWatches.
    std::optional<PanexJSON> watchOutput(const std::string& paneId,
                                         std::shared_ptr<OutputWatch> watch);

    /// Stops the programs of panes removed from the model (lock released).
    void reap(std::vector<std::unique_ptr<Pane>>& doomed);

    std::string nextSplitId() { return "s" + std::to_string(++splitCounter_); }

    /// The process table all panes share, scanned again once it is older than a quarter second.
    /// The scan runs with no lock held (call this without `mutex`); while another thread scans,
    /// the previous table is returned rather than scanning twice.
    std::shared_ptr<const ProcessTable> processTable();

private:
    Pane& makePane(Workspace& ws, Tab& tab, const PaneStart& start);
    void startReader(Pane& pane);
    void readLoop(Pane* pane);
    void onOutput(Pane& pane, const std::string& bytes);
    void writePending(Pane& pane);
    void checkWatches(Pane& pane, const std::vector<std::shared_ptr<OutputWatch>>& watches,
                      const PaneText& text);
    void detachPane(Pane& pane, std::vector<std::unique_ptr<Pane>>& doomed);
    static void signalChild(Pane& pane, int signal);
    static void reapChild(Pane& pane);
    void collectRetired(std::vector<std::unique_ptr<Pane>>& out);

    ModelOptions options_;
    std::atomic<bool> stopping_{false};
    std::int64_t workspaceCounter_ = 0;          // guarded by mutex
    std::int64_t terminalCounter_ = 0;           // guarded by mutex
    std::int64_t splitCounter_ = 0;              // guarded by mutex
    std::int64_t statusSeq_ = 0;                 // guarded by mutex
    std::int64_t completionCounter_ = 0;         // guarded by mutex
    std::vector<std::unique_ptr<Pane>> retired_; // guarded by mutex; exited on their own
    // The shared process table. processMutex_ is taken alone or after `mutex`, and only for
    // moments: never across a scan.
    std::shared_ptr<const ProcessTable> lastProcessTable();
    std::mutex processMutex_;
    std::shared_ptr<const ProcessTable> processes_; // guarded by processMutex_
    bool scanning_ = false;                         // guarded by processMutex_
};

/// "w1", "w1:t3", "w1:pA": a kind letter and a number in the multiplexer's base 32.
std::string idNumber(std::int64_t n);

/// The subscription tag of an event type ("pane_closed" gives "pane.closed").
std::string subscriptionTag(const std::string& eventType);

/// Whether an events.wait filter matches an event object.
bool eventMatches(const PanexJSON& match, const PanexJSON& event);

} // namespace panexsim
