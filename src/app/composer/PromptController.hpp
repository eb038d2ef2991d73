#pragma once
// The composer's side of the agent's own prompt line: the prompt mirror that reads prompt lines and
// open exact editors back from the daemons, and opening, adopting, finishing and forgetting the
// exact prompt editor. The prompt line's shared state and draft edits are the fleet's.

#include "app/fleet/Fleet.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

/// The prompt mirror's loop, the exact editors it must leave alone and the panes whose agent could
/// open one now: the composer's state kept in the fleet (`PromptController::mirror`).
struct PromptMirrorState {
    /// What a pane showed when the mirror last read it: its prompt line can only have moved
    /// when its screen, its agent, its status, the user's typing or its open editor did.
    struct Seen {
        std::int64_t revision = 0;
        std::string agent;
        std::optional<std::string> sessionID;
        panex::AgentStatus status;
        std::optional<Date> typedAt;
        bool editorOpen = false;
        bool operator==(const Seen&) const = default;
    };

    bool running = false;
    /// Raised at each start and stop: a pass of an older generation ends.
    long generation = 0;
    /// The pause between passes, in seconds: the least time from a change to the pass it cues,
    /// and from one pass to the next while changes keep coming.
    double pause = 0.3;
    /// A pass is on its way (waiting for its pause or reading); cues meanwhile raise `cued`.
    bool passDue = false;
    /// A change came since the running pass took its candidates, or a pane could not be read
    /// yet (a typed edit or message still in flight): one more pass follows after the pause.
    bool cued = false;
    /// Whether the fleet's changes cue the mirror (the observer stays for the fleet's life).
    bool observing = false;
    /// The candidates read by the running mirror, each as it was when read.
    std::map<AgentRef, Seen> seen;
    /// Panes whose finishing edit is in flight.
    std::set<AgentRef> finishingExactEditors;
    /// Panes whose agent could open an exact prompt editor now.
    std::set<AgentRef> exactReady;
};

/// Keeps drafts and prompt lines in step, on the fleet it is given.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: the mirror's
/// loop is the composer's `mirror` kept in the fleet; callbacks that outlive a call hold the
/// fleet's address and `Fleet::alive()`, never the controller.
class PromptController {
public:
    explicit PromptController(Fleet& fleet) : fleet_(fleet) {}

    static PromptMirrorState& mirror(Fleet& fleet) {
        return fleet.featureState<PromptMirrorState>();
    }
    static const PromptMirrorState& mirror(const Fleet& fleet) {
        return fleet.featureState<PromptMirrorState>();
    }
    /// These change the fleet's exact editors and the panes opening one, and the panes ready for
    /// one, notifying when an editor opens or closes or a pane joins or leaves a set (an open
    /// editor's new text does not notify).
    void setExactPromptEditor(const AgentRef& ref, std::optional<ExactPromptEditorSnapshot> editor);
    void setExactPromptReady(const AgentRef& ref, bool ready);
    void setStartingExactEditor(const AgentRef& ref, bool starting);

    /// Reconciles the draft with the prompt line the mirror read (nothing: unreadable).
    void applyAgentPrompt(const AgentRef& ref, const std::optional<std::string>& prompt);
    bool mirrorsPrompt(const AgentRef& ref) const {
        return fleet_.prompts.promptInPanex.contains(ref);
    }
    /// Asks the pane's daemon to open the agent's editor; once while a request is in flight.
    void beginExactPrompt(const AgentRef& ref);
    /// Hands the draft to the pane's open editor as its final text and forgets the editor.
    void finishExactPrompt(const AgentRef& ref);
    /// Adopts an editor the daemon reports open.
    void applyExactEditor(const AgentRef& ref, const ExactPromptEditorSnapshot& snapshot);
    /// Drops a recorded editor the daemon no longer reports.
    void forgetExactEditor(const AgentRef& ref);
    /// Starts reading prompt lines back from the daemons (nothing while it runs): the selected
    /// pane and the panes of the shown tab, each again once what it shows changed, a pass
    /// `mirror().pause` seconds after the change that cued it. While nothing changes it sleeps:
    /// no pass, no timer, no read.
    void startPromptMirror();
    /// Finishes every open exact editor and stops the mirror.
    void stopPromptMirror();
    bool promptMirrorRunning() const { return mirror(fleet_).running; }
    /// One pass; `done` runs on the main thread when it ends.
    void mirrorPrompts(bool full, std::function<void()> done);
    /// Whether a pass may act on the pane now, given the `lastTyped` it saw before its call.
    bool canMirror(const AgentRef& ref, const std::optional<Date>& typedAt) const;

private:
    /// A change of the fleet that may have moved a prompt line: a pass follows the pause.
    void cueMirror();
    void schedulePass(double delay);
    void runPass(long generation);
    /// The selected pane, and with `full` the panes of the tab shown on the home screen.
    std::vector<AgentRef> mirrorCandidates(bool full) const;
    /// The pane is read again by the next pass, which the pause brings.
    void readAgain(const AgentRef& ref);
    void mirrorCandidate(std::shared_ptr<std::vector<AgentRef>> candidates, std::size_t index,
                         long generation, std::function<void()> done);
    void promptRead(const AgentRef& ref, const PanexAgent& agent, const PaneReadScope& scope,
                    const std::optional<Date>& typedAt, long generation,
                    std::function<void()> next);

    Fleet& fleet_;
};

} // namespace tolvan
