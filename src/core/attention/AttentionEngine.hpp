#pragma once
// The daemon's long-lived view of one machine: from what the multiplexer reports of every pane,
// what each agent's record says and what its screen shows, it builds the machine's snapshot with
// its ordered attention queue, and tells the other parts of the daemon one agent's transcript,
// items or status line.
//
// Threads: any thread may call in. `tailsLock_` guards the caches (record sessions, live status
// overlays, plan texts, reset conversations); it is never held while the multiplexer is called,
// a screen is read or a record is located, but record plugins make sessions and decide resets
// under it and must not call back into the engine. The answer state and the output watches guard
// themselves.

#include "agentkit/Pending.hpp"
#include "agentkit/StatusLine.hpp"
#include "agentkit/Transcript.hpp"
#include "core/attention/AnswerState.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/attention/CardBuilder.hpp"
#include "core/attention/OutputWatches.hpp"
#include "core/attention/RecordFileWatch.hpp"
#include "core/attention/SharedList.hpp"
#include "core/config/QueueOptions.hpp"
#include "core/panex/PanexAgent.hpp"
#include "core/panex/PanexClient.hpp"
#include "core/panex/TabLayout.hpp"
#include "core/plugins/AgentExtension.hpp"
#include "core/records/ToolResultMaterializer.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvan {

class RecordLocator;

class AttentionEngine;

/// One agent pane's screen, read lazily and at most once per source. Made for one agent and one
/// use; never shared between threads. Given the engine and the revision the pane listing reported,
/// a source already read at that revision is taken from the engine's kept readings instead of
/// being read again, and what is read is kept for the next refresh.
class VisibleScreen {
public:
    VisibleScreen(const PanexClient& panex, std::string pane);
    VisibleScreen(const PanexClient& panex, std::string pane, AttentionEngine& keeper,
                  std::int64_t revision);

    /// The visible screen as plain text (30 lines); absent when the read failed.
    const std::optional<std::string>& text();
    /// The multiplexer's detection region (40 lines); absent when the read failed.
    const std::optional<std::string>& detection();
    /// The last 15 visible lines with their escape sequences; absent when the read failed.
    const std::optional<std::string>& ansi();
    /// True when a read of the visible or the detection text failed.
    bool failed() const { return failure_ != nullptr; }
    /// The newest revision of the pane's screen among the readings taken so far (a kept reading
    /// counts at the revision it was kept under); absent before any reading.
    std::optional<std::int64_t> newestReading() const { return newest_; }
    /// True when no read of any source failed (a failed read is made again by the next look).
    bool complete() const { return !incomplete_; }
    /// True when this screen belongs to a refresh that reuses what earlier refreshes read.
    bool reusesReadings() const { return keeper_ != nullptr; }
    /// Says that the ANSI lines will likely be wanted too: the visible text is then read once
    /// with its escape sequences, and both the text and the ANSI lines come from that read.
    void expectAnsi() { ansiWithText_ = true; }

    /// Which of a pane's readings: the visible text, the detection text, the ANSI lines.
    enum class Source { text, detection, ansi };

private:
    const std::optional<std::string>& get(Source source, bool& read,
                                          std::optional<std::string>& value);
    /// Fills the visible text and the ANSI lines from kept readings or one read with escape
    /// sequences; leaves whatever it could not get unread.
    void readTextWithAnsi();

    const PanexClient& panex_;
    std::string pane_;
    AttentionEngine* keeper_ = nullptr;
    std::int64_t revision_ = 0;
    bool read_ = false;
    std::optional<std::string> value_;
    bool readDetection_ = false;
    std::optional<std::string> detectionValue_;
    bool readAnsi_ = false;
    std::optional<std::string> ansiValue_;
    bool ansiWithText_ = false;
    std::optional<std::int64_t> newest_;
    bool incomplete_ = false;
    std::exception_ptr failure_;
};

class AttentionEngine {
public:
    /// The key of an open record session.
    struct RecordSessionKey {
        std::string agent;
        AgentRecordLocation location;
        bool operator==(const RecordSessionKey&) const = default;
        bool operator<(const RecordSessionKey& other) const;
    };

    /// Model and effort last read from a pane's screen, kept while the agent, its session and
    /// the record's own model and effort stay the same.
    struct LiveStatusOverlay {
        std::string agentName;
        std::string session;
        std::optional<std::string> recordModel;
        std::optional<std::string> recordEffort;
        StatusLine status;
        bool operator==(const LiveStatusOverlay&) const = default;
    };

    /// An engine over one multiplexer session. `answerStatePath` names the answer state file
    /// (memory only without one).
    AttentionEngine(std::shared_ptr<const PanexClient> panex, std::string machine,
                    QueueOptions options, std::shared_ptr<RecordLocator> locator,
                    AgentExtensions extensions,
                    std::optional<std::string> answerStatePath = std::nullopt);
    /// The same with the built-in agent extensions for the locator's records home (the default
    /// home without a locator).
    AttentionEngine(std::shared_ptr<const PanexClient> panex, std::string machine,
                    QueueOptions options, std::shared_ptr<RecordLocator> locator,
                    std::optional<std::string> answerStatePath = std::nullopt);
    AttentionEngine(const AttentionEngine&) = delete;
    AttentionEngine& operator=(const AttentionEngine&) = delete;

    const PanexClient& panex() const { return *panex_; }
    const std::shared_ptr<RecordLocator>& locator() const { return locator_; }
    const std::string& machine() const { return machine_; }
    const AgentExtensions& extensions() const { return extensions_; }
    AnswerState& answerState() { return answerState_; }
    OutputWatches& outputWatches() { return outputWatches_; }

    /// Read on every snapshot; set before the engine is shared between threads.
    QueueOptions options;
    /// The clock; replaceable in tests.
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };

    /// The machine now. Throws the multiplexer's error when it cannot even list its panes.
    MachineSnapshot snapshot();
    /// The machine with only the named panes looked at afresh (their rows in the multiplexer,
    /// their records and screens, the spaces' and tabs' aggregate states) and every other pane as
    /// the last snapshot left it. Nothing when there was no snapshot yet, a named pane is not one
    /// of its agent panes, the multiplexer cannot describe one, a named pane moved, or a pane,
    /// tab or space came or went since: a full snapshot is then due.
    std::optional<MachineSnapshot> refreshPanes(const std::set<std::string>& panes);

    /// One agent's items with a fresh screen.
    std::vector<AttentionItem> items(const PanexAgent& agent, const std::string& space);
    std::optional<AttentionItem> item(const PanexAgent& agent, const std::string& space);
    /// One agent's items on the given screen: one per unanswered independent question, else the
    /// single item of the general rule, or none.
    std::vector<AttentionItem> items(const PanexAgent& agent, const std::string& space,
                                     VisibleScreen& visible);
    /// The single item of the general rule.
    std::optional<AttentionItem> item(const PanexAgent& agent, const std::string& space,
                                      VisibleScreen& visible);

    /// The items in queue order by the engine's options.
    std::vector<AttentionItem> order(std::vector<AttentionItem> items) const;
    /// Stable queue order: rank, then state-change sequence (ascending when oldest first),
    /// then revision (higher first), then pane (greater first).
    static std::vector<AttentionItem> order(std::vector<AttentionItem> items, bool oldestFirst);
    /// Puts the items in the stable queue order of `order(_:oldestFirst:)`.
    static void sortQueue(std::vector<const AttentionItem*>& items, bool oldestFirst);
    /// True when `a` comes before `b` in that order (for items in no particular order so far).
    static bool queuedBefore(const AttentionItem& a, const AttentionItem& b, bool oldestFirst);
    /// The item after the given pane's, wrapping; finished items only when asked.
    static std::optional<AttentionItem> next(const std::vector<AttentionItem>& items,
                                             const std::optional<std::string>& after,
                                             bool includeFinished);

    std::optional<StatusLine> statusLine(const PanexAgent& agent);
    /// The agent's record as the session reads it: the newest entries at least, enough for its
    /// card (`whole` false when older ones were left out).
    std::optional<AgentRecordReading> recordReading(const PanexAgent& agent);
    /// Every entry of the record's window; `keep` as for AgentRecordSession::readWhole.
    std::optional<AgentRecordReading> wholeRecordReading(const PanexAgent& agent, bool keep);
    std::optional<Transcript> transcript(const PanexAgent& agent);
    std::optional<std::string> recordPath(const PanexAgent& agent);
    /// The readings of a pane's screen kept from earlier refreshes, all taken at `revision`.
    struct KeptScreen {
        std::int64_t revision = 0;
        std::optional<std::string> text;
        std::optional<std::string> detection;
        std::optional<std::string> ansi;
    };
    /// A kept reading of the pane's screen at that revision, if there is one.
    std::optional<std::string> keptReading(const std::string& pane, std::int64_t revision,
                                           VisibleScreen::Source source);
    /// Keeps a reading of the pane's screen taken at `revision` (readings of another revision
    /// are dropped).
    void keepReading(const std::string& pane, std::int64_t revision, VisibleScreen::Source source,
                     const std::string& text);

    /// An agent's linked transcript with its card summary; shared between refreshes and never
    /// changed once made.
    struct RecordLook {
        Transcript transcript;
        CardBuilder::Summary summary;
        /// The look at a transcript, summary made; null without one.
        static std::shared_ptr<const RecordLook> of(std::optional<Transcript> transcript);
    };
    /// Where an agent's record is, and its file's size and modification time when looked at.
    struct RecordStamp {
        RecordSessionKey key;
        /// The folder links in the transcript are resolved against.
        std::string cwd;
        /// Size and modification time (nanoseconds); absent when the file could not be looked
        /// at, and then the stamp matches no other.
        std::optional<std::pair<std::int64_t, std::int64_t>> file;
        bool operator==(const RecordStamp&) const = default;
        /// True when both stamps looked at the same unchanged file.
        bool sameFile(const RecordStamp& other) const { return file && *this == other; }
    };
    /// The stamp of the agent's record now (one stat); nothing when the agent has no record.
    /// With `mark`, the record watch's mark for the file, taken before it is looked at (0 when
    /// the watch cannot follow it).
    std::optional<RecordStamp> recordStamp(const PanexAgent& agent, std::uint64_t* mark = nullptr);
    /// A file's size and modification time (nanoseconds); nothing when it cannot be looked at.
    static std::optional<std::pair<std::int64_t, std::int64_t>> fileStamp(const std::string& path);

    /// The agent's transcript as `transcript(_:)` gives it, with its summary, kept from the
    /// previous refresh while the agent's record file keeps its size and modification time
    /// (reading, linking and summarising a large transcript costs far more than looking at the
    /// file). Null without a transcript.
    std::shared_ptr<const RecordLook> keptTranscript(const PanexAgent& agent);
    /// The same with the record's stamp taken before, by the caller.
    std::shared_ptr<const RecordLook> keptTranscript(const PanexAgent& agent,
                                                     const std::optional<RecordStamp>& stamp);

    /// Marks the agent's current conversation as reset: no record until its plugin reports that
    /// the record moved on.
    void resetConversation(const PanexAgent& agent);

    /// This machine's short host name in lower case.
    static std::string localMachineName();
    /// The last `lines` lines of a text after trailing blank lines are dropped.
    static std::string tail(const std::string& text, std::size_t lines);

    /// The record status with what the screen shows (mode, or model and effort).
    StatusLine liveStatus(const PanexAgent& agent, const StatusLine& record,
                          const std::optional<std::string>& screen,
                          const AgentScreenPlugin& plugin);
    bool hasCurrentRecord(const PanexAgent& agent);
    std::optional<std::pair<std::shared_ptr<AgentRecordPlugin>, AgentRecordLocation>>
    recordLocation(const PanexAgent& agent);
    std::shared_ptr<AgentRecordSession> recordSession(const PanexAgent& agent);
    std::optional<Pending> projectQuestion(const std::optional<Pending>& pending,
                                           const std::optional<std::string>& screen,
                                           const std::string& agentName) const;
    /// A plan waiting on the screen, for a transcript that waits for nothing.
    std::optional<Pending> waitingPlan(const std::optional<Transcript>& transcript,
                                       VisibleScreen& visible);
    std::optional<AttentionItem> idleAskingItem(const PanexAgent& agent, const std::string& space,
                                                VisibleScreen& visible);

    /// The transcript with linked local files attached and large tool results moved out.
    Transcript artifactLinked(Transcript transcript, const std::string& cwd) const;

private:
    struct LazyTranscript;

    /// With `screenWaits` false the screen is not read for waits, choices or its tail: the
    /// items are what the status and the record give.
    std::vector<AttentionItem> items(const PanexAgent& agent, const std::string& space,
                                     VisibleScreen& visible, LazyTranscript& record,
                                     bool screenWaits = true);
    /// The items without the pane's run.
    std::vector<AttentionItem> detect(const PanexAgent& agent, const std::string& space,
                                      VisibleScreen& visible, LazyTranscript& record,
                                      bool screenWaits);
    std::optional<AttentionItem> generalItem(const PanexAgent& agent, const std::string& space,
                                             VisibleScreen& visible, LazyTranscript& record,
                                             bool screenWaits = true);
    std::optional<AttentionItem> operationItem(const PanexAgent& agent, const std::string& space,
                                               VisibleScreen& visible, LazyTranscript& record);
    std::optional<AttentionItem> idleAsking(const PanexAgent& agent, const std::string& space,
                                            VisibleScreen& visible, LazyTranscript& record);
    std::optional<Pending> plan(const Transcript* transcript, VisibleScreen& visible);
    /// The same for a detection, which then depends on the plan file.
    std::optional<Pending> plan(LazyTranscript& record, VisibleScreen& visible);
    std::optional<std::string> planText(const std::string& path);
    bool gated(const PanexAgent& agent) const;
    AgentRecordContext context(const PanexAgent& agent) const;
    /// A decision that compared the clock: `seconds` after `since` is the edge, and the decision
    /// holds while the clock stays on the same side of it (`before`).
    struct ClockEdge {
        Date since;
        double seconds = 0;
        bool before = false;
        /// True when the clock at `at` is on the side the decision saw.
        bool holdsAt(Date at) const {
            return (std::chrono::duration<double>(at - since).count() < seconds) == before;
        }
    };
    /// What one look at an agent pane found, with everything it depended on besides the
    /// multiplexer's row: while the row and all of these stay the same, a fresh look finds the
    /// same, so a refresh takes it as it is (an unchanged agent then costs one stat of its
    /// record file and comparisons).
    struct AgentLook {
        /// Shared with the queues of the snapshots made while the look holds.
        SharedList<AttentionItem> items;
        StatusLine status;

        /// The row, the space's name and the queue options the look was made with.
        PanexAgent agent;
        std::string space;
        /// The engine's count of reset conversations when the look began.
        std::uint64_t resets = 0;
        /// The record's stamp taken before the look read it; absent without a record.
        std::optional<RecordStamp> record;
        /// The record session and the status line it gave; null without a record.
        std::shared_ptr<AgentRecordSession> session;
        /// The record is a folder of files whose status may stand beside the watched one.
        bool statusBeside = false;
        std::optional<StatusLine> recordStatus;
        /// The questions answered one by one in this conversation when the look began.
        std::set<std::string> accepted;
        /// The answer state's count of changes when `accepted` was last found to hold.
        mutable std::atomic<std::uint64_t> answersSeen = 0;
        /// Set when the look compared the clock.
        std::optional<ClockEdge> clock;
        /// The newest revision of the pane's screen the look saw: its row's, or a later one it
        /// read.
        std::int64_t screenRevision = 0;
        /// A status the multiplexer reports before the pane's screen shows it: no screen seen
        /// since the status came (none newer than `revision`) was drawn for it, and the look
        /// keeps the items of the look before it since `since`, when the status was first seen.
        struct ScreenBehind {
            std::int64_t revision = 0;
            Date since;
        };
        std::optional<ScreenBehind> behind;
        /// A blocked status whose wait neither the record nor the screen tells yet (its menu is
        /// still to be drawn): since the first look under the status (`since`), the look keeps
        /// the items of the look before it, for as long as an agent takes to draw its menu.
        /// An agent that stays blocked with no menu is told as a bare "blocked" after that.
        std::optional<Date> drawing;
        /// The waits an agent left: it told the multiplexer it waited (blocked), then that it
        /// is idle or done, while its screen still shows what it waited for. An agent drops a
        /// menu when it takes the answer, so a screen that still shows it was drawn before the
        /// status, even when the multiplexer took in its last bytes after the status. The look
        /// is then what the status and the record give, and those waits are not read from the
        /// screen again while the agent stays idle or done.
        struct LeftWaits {
            /// The waits as the look under the blocked status found them.
            std::vector<AttentionItem> waits;
        };
        std::optional<LeftWaits> left;
        /// Under a blocked status, every wait the looks found since the status was told (a look
        /// whose screen could not be read keeps what the one before found): what the agent
        /// leaves when it tells it is idle or done.
        std::vector<AttentionItem> waited;
        /// False when something the look used cannot be checked cheaply (a plan file read, a
        /// failed screen read); it is then made afresh next time.
        bool reusable = false;
        /// When the record session was last told it is in use (the clock's count).
        mutable std::atomic<Date::rep> sessionToldAt = 0;
        /// The record watch's mark for the record as last looked at (0: none): while the
        /// watch holds, the record is not looked at again.
        mutable std::atomic<std::uint64_t> recordMark = 0;
    };
    /// The machine as the last snapshot left it, pane by pane, so that a look at a few panes
    /// can be set among the others, and the next refresh can take the looks that still hold.
    /// Its lists share their elements with the snapshots made from it: the look at a few panes
    /// copies pointers, and makes again only what those panes changed.
    struct LastLook {
        SharedList<PanexAgent> agents;
        SharedList<PanexWorkspace> workspaces;
        std::optional<SharedList<PanexTab>> tabs;
        std::optional<SharedList<TabLayout>> layouts;
        /// The look at each of `agents` (the one of its pane), by index; null without one.
        SharedList<std::shared_ptr<const AgentLook>> looks;
        QueueOptions options;
        /// The looks' items in queue order (`oldestFirst`), the output watches' not among them.
        SharedList<AttentionItem> items;
        bool oldestFirst = false;
        /// The looks' status lines that are not empty, by pane.
        SharedMap<std::string, StatusLine> statusLines;
        /// Where each pane, space and tab stands in the lists above: made by a full look and
        /// shared by the looks at a few panes after it, which replace rows but never add,
        /// remove or move one.
        struct Places {
            /// The first row of each pane, space and tab (the one a full look takes).
            std::unordered_map<std::string, std::size_t> panes, spaces, tabs;
            /// Panes listed more than once (never in a consistent listing).
            std::unordered_set<std::string> repeated;
        };
        std::shared_ptr<const Places> places;
    };
    /// The look at one agent pane: `before` (the previous look at the pane, may be null) when it
    /// still holds at `at`, else a fresh one. With `sameRow`, `before` was made from this very
    /// row in this space (the session read again unchanged) and they are not compared.
    std::shared_ptr<const AgentLook> perAgent(const PanexAgent& agent,
                                              const std::map<std::string, std::string>& spaceNames,
                                              const std::shared_ptr<const AgentLook>& before,
                                              Date at, bool sameRow = false);
    /// The waits the agent left (see AgentLook::LeftWaits) as the look at `agent` carries them:
    /// its status went from blocked to idle or done since `before`, and `before` found those
    /// waits under the blocked status, or `before` carried them and it stays idle or done.
    /// Nothing otherwise.
    static std::optional<AgentLook::LeftWaits> leftWaits(const PanexAgent& agent,
                                                         const AgentLook* before);
    /// True when `found` holds waits and every one of them is a wait the agent left.
    static bool allLeft(const AgentLook::LeftWaits& left, const SharedList<AttentionItem>& found);
    /// The waits found under a blocked status so far: `before`'s (a look under the same status)
    /// and those of `found` it did not know.
    static std::vector<AttentionItem> waitedSoFar(const AgentLook* before,
                                                  const SharedList<AttentionItem>& found);
    /// Whether the waits the look at `agent` found (`found`) pair its status with a screen
    /// drawn before it: the status changed since `before` while the screen did not move on from
    /// what `before` saw or still shows the waits `before` found, or the status changed while
    /// this look read the screen (`visible`). Nothing once the screen moved on or the agent had
    /// `screenCatchUpSeconds` to draw its new state.
    std::optional<AgentLook::ScreenBehind> screenBehind(const PanexAgent& agent,
                                                        const AgentLook* before,
                                                        const SharedList<AttentionItem>& found,
                                                        const VisibleScreen& visible, Date at);
    /// Whether the look at a blocked `agent` holds back its bare wait (`found`: a wait that
    /// neither the record nor a menu on the screen tells) while the agent draws what it waits
    /// for: the first look under the status at `at`, or one after it within the time an agent
    /// takes to draw. The time that look began; nothing once the wait is told.
    static std::optional<Date> menuStillDrawn(const PanexAgent& agent, const AgentLook* before,
                                              bool sameStatus,
                                              const SharedList<AttentionItem>& found, Date at);
    /// True when a fresh look at `agent` at `at` would find what `before` found.
    bool stillHolds(const AgentLook& before, const PanexAgent& agent, const std::string& space,
                    Date at, bool sameRow = false);
    /// Keeps the record sessions of the looks taken again (`found` as it was `before`) from
    /// expiring: their records are in use.
    void keepSessionsOf(const std::vector<std::shared_ptr<const AgentLook>>& before,
                        const std::vector<std::shared_ptr<const AgentLook>>& found, Date at);
    /// The same for the looks `kept`.
    void keepSessionsOf(const std::vector<const AgentLook*>& kept, Date at);
    /// Where each pane, space and tab of a full look stands in its lists.
    static std::shared_ptr<const LastLook::Places> placesOf(const LastLook& look);
    /// The previous looks of a refresh: the last snapshot's, when it was made with the same
    /// queue options.
    std::shared_ptr<const LastLook> previousLooks();
    /// What every refresh does with the whole list of panes before looking at any: tells the
    /// record plugins, keeps answers and caches only for live panes and sessions.
    void noteAgents(const SharedList<PanexAgent>& agents);
    void closeIdleRecordSessions();
    /// Orders every look's items and gathers their status lines afresh.
    void arrange(LastLook& look) const;
    /// The same after the looks at the agents at `named` changed from `was`: only their items
    /// and status lines are taken out and set in again, where the full order puts them.
    void rearrange(LastLook& look, const std::vector<std::size_t>& named,
                   const std::vector<std::shared_ptr<const AgentLook>>& was) const;

public:
    /// The agent panes whose last look held back a wait while its menu was still being drawn:
    /// a look at each again soon tells what it waits for.
    std::vector<std::string> panesDrawingTheirWait();

private:
    /// The snapshot of a look at the machine, with the output-watch items and the queue order,
    /// taken at `takenAt`: when the multiplexer was asked for the lists and layouts it holds.
    MachineSnapshot assemble(const LastLook& look, Date takenAt);

    std::shared_ptr<const PanexClient> panex_;
    std::shared_ptr<RecordLocator> locator_;
    AgentExtensions extensions_;
    std::string machine_;

    std::mutex tailsLock_;
    struct CachedSession {
        std::shared_ptr<AgentRecordSession> session;
        Date lastUsed;
    };
    std::map<RecordSessionKey, CachedSession> recordSessions_;                 // tailsLock_
    std::map<std::string, LiveStatusOverlay> liveStatusOverlays_;              // tailsLock_
    std::map<std::string, std::pair<Date, std::string>> planTexts_;            // tailsLock_
    std::map<std::string, std::pair<std::string, std::string>> resetSessions_; // tailsLock_
    std::map<std::string, KeptScreen> keptScreens_;                            // tailsLock_
    /// By pane: the answer its record last ended in with no menu on the screen, and when a look
    /// first saw it so.
    std::map<std::string, std::pair<std::string, Date>> answersSeen_; // tailsLock_
    std::optional<Date> sessionsClosedAt_; // tailsLock_: the last look for idle sessions
    struct KeptTranscript {
        RecordStamp stamp;
        std::shared_ptr<const RecordLook> look;
    };
    std::map<std::string, KeptTranscript> keptTranscripts_; // tailsLock_; by pane
    /// Lets go of the refresh's look at the agent's record once the record changed: a reading
    /// of its newest form must not hold a message's older forms beside it until the next
    /// refresh (forms written faster than refreshes left it two or more behind).
    void dropStaleLook(const PanexAgent& agent);
    /// How many conversations were reset; a look made before a reset is not taken again.
    std::atomic<std::uint64_t> resets_ = 0;

    /// Which record files changed since they were looked at, without a look at each.
    RecordFileWatch recordFiles_;

    std::mutex lastLock_;
    std::shared_ptr<const LastLook> last_; // lastLock_
    /// The last session snapshot's reply, and the full look made from it while that look is the
    /// last one: a session that reads the same again is that look's, and is not decoded.
    panex::PanexConnection::ReplyMemo sessionReply_; // lastLock_
    std::weak_ptr<const LastLook> sessionLook_;      // lastLock_
    /// When the multiplexer was asked for the spaces, tabs and layouts the last look holds. A
    /// look at a few panes keeps those of the look before it, so its snapshot is taken then: a
    /// client that holds a command's predicted effect until a snapshot taken after the reply
    /// would otherwise let go of it for a layout read before the command was carried out.
    Date listsAskedAt_{}; // lastLock_
    /// The look at the agents that the session snapshot `same` (the last look's) lists again,
    /// asked for at `asked`.
    MachineSnapshot lookAgain(const std::shared_ptr<const LastLook>& same,
                              panex::PanexConnection::ReplyMemo memo, Date asked);

    // Moves inline tool-result data out of transcripts; it guards its own cache, so linking
    // may run on many threads at once while the engine stays logically unchanged.
    mutable ToolResultMaterializer toolResultMaterializer_;
    AnswerState answerState_;
    OutputWatches outputWatches_;
};

} // namespace tolvan
