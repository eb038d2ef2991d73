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
#include "core/attention/QueueOptions.hpp"
#include "core/panex/PanexAgent.hpp"
#include "core/panex/PanexClient.hpp"
#include "core/panex/TabLayout.hpp"
#include "core/plugins/AgentExtension.hpp"
#include "core/records/ToolResultMaterializer.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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
    /// of its agent panes, or the multiplexer cannot describe one: a full snapshot is then due.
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
    /// The item after the given pane's, wrapping; finished items only when asked.
    static std::optional<AttentionItem> next(const std::vector<AttentionItem>& items,
                                             const std::optional<std::string>& after,
                                             bool includeFinished);

    std::optional<StatusLine> statusLine(const PanexAgent& agent);
    std::optional<AgentRecordReading> recordReading(const PanexAgent& agent);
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
    /// The agent's transcript as `transcript(_:)` gives it, with its summary, kept from the
    /// previous refresh while the agent's record file keeps its size and modification time
    /// (reading, linking and summarising a large transcript costs far more than looking at the
    /// file). Null without a transcript.
    std::shared_ptr<const RecordLook> keptTranscript(const PanexAgent& agent);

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

    std::optional<AttentionItem> generalItem(const PanexAgent& agent, const std::string& space,
                                             VisibleScreen& visible, LazyTranscript& record);
    std::optional<AttentionItem> operationItem(const PanexAgent& agent, const std::string& space,
                                               VisibleScreen& visible, LazyTranscript& record);
    std::optional<AttentionItem> idleAsking(const PanexAgent& agent, const std::string& space,
                                            VisibleScreen& visible, LazyTranscript& record);
    std::optional<Pending> plan(const Transcript* transcript, VisibleScreen& visible);
    std::optional<std::string> planText(const std::string& path);
    bool gated(const PanexAgent& agent) const;
    AgentRecordContext context(const PanexAgent& agent) const;
    /// What one look at an agent pane found.
    struct AgentLook {
        std::vector<AttentionItem> items;
        StatusLine status;
    };
    /// The machine as the last snapshot left it, pane by pane, so that a look at a few panes
    /// can be set among the others.
    struct LastLook {
        std::vector<PanexAgent> agents;
        std::vector<PanexWorkspace> workspaces;
        std::optional<std::vector<PanexTab>> tabs;
        std::optional<std::vector<TabLayout>> layouts;
        std::map<std::string, AgentLook> looks; // by pane
    };
    AgentLook perAgent(const PanexAgent& agent,
                       const std::map<std::string, std::string>& spaceNames);
    /// What every refresh does with the whole list of panes before looking at any: tells the
    /// record plugins, keeps answers and caches only for live panes and sessions.
    void noteAgents(const std::vector<PanexAgent>& agents);
    /// The snapshot of a look at the machine, with the output-watch items and the queue order.
    MachineSnapshot assemble(const LastLook& look);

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
    struct KeptTranscript {
        RecordSessionKey key;
        std::string cwd;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::shared_ptr<const RecordLook> look;
    };
    std::map<std::string, KeptTranscript> keptTranscripts_; // tailsLock_; by pane

    std::mutex lastLock_;
    std::shared_ptr<const LastLook> last_; // lastLock_

    // Moves inline tool-result data out of transcripts; it guards its own cache, so linking
    // may run on many threads at once while the engine stays logically unchanged.
    mutable ToolResultMaterializer toolResultMaterializer_;
    AnswerState answerState_;
    OutputWatches outputWatches_;
};

} // namespace tolvan
