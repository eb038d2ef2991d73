#pragma once
// The composer's side of the agent's own prompt line: the prompt mirror that reads prompt lines and
// open exact editors back from the daemons, and opening, adopting, finishing and forgetting the
// exact prompt editor. The prompt line's shared state and draft edits are the fleet's.

#include "app/fleet/Fleet.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

/// The prompt mirror's loop, the exact editors it must leave alone and the panes whose agent could
/// open one now: the composer's state kept in the fleet (`PromptController::mirror`).
struct PromptMirrorState {
    bool running = false;
    /// Raised at each start and stop: a pass of an older generation ends.
    long generation = 0;
    /// The pause between passes, in seconds.
    double pause = 0.3;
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
    /// Starts reading prompt lines back from the daemons, one pass every `mirror().pause`
    /// seconds (every third pass also the panes of the shown tab); nothing while it runs.
    void startPromptMirror();
    /// Finishes every open exact editor and stops the mirror.
    void stopPromptMirror();
    bool promptMirrorRunning() const { return mirror(fleet_).running; }
    /// One pass; `done` runs on the main thread when it ends.
    void mirrorPrompts(bool full, std::function<void()> done);
    /// Whether a pass may act on the pane now, given the `lastTyped` it saw before its call.
    bool canMirror(const AgentRef& ref, const std::optional<Date>& typedAt) const;

private:
    void mirrorCandidate(std::shared_ptr<std::vector<AgentRef>> candidates, std::size_t index,
                         long generation, std::function<void()> done);
    void promptRead(const AgentRef& ref, const PanexAgent& agent, const PaneReadScope& scope,
                    const std::optional<Date>& typedAt, long generation,
                    std::function<void()> next);

    Fleet& fleet_;
};

} // namespace tolvan
