#pragma once
// The composer's side of the agent's own prompt line: the prompt mirror that reads prompt lines and
// open exact editors back from the daemons, and opening, adopting, finishing and forgetting the
// exact prompt editor. The prompt line's shared state and draft edits are the fleet's.

#include "app/fleet/Fleet.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// Keeps drafts and prompt lines in step, on the fleet it is given.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: the mirror's
/// loop is the fleet's `promptMirror`; callbacks that outlive a call hold the fleet's address and
/// `Fleet::alive()`, never the controller.
class PromptController {
public:
    explicit PromptController(Fleet& fleet) : fleet_(fleet) {}

    /// Reconciles the draft with the prompt line the mirror read (nothing: unreadable).
    void applyAgentPrompt(const AgentRef& ref, const std::optional<std::string>& prompt);
    bool mirrorsPrompt(const AgentRef& ref) const { return fleet_.promptInPanex.contains(ref); }
    /// Asks the pane's daemon to open the agent's editor; once while a request is in flight.
    void beginExactPrompt(const AgentRef& ref);
    /// Hands the draft to the pane's open editor as its final text and forgets the editor.
    void finishExactPrompt(const AgentRef& ref);
    /// Adopts an editor the daemon reports open.
    void applyExactEditor(const AgentRef& ref, const ExactPromptEditorSnapshot& snapshot);
    /// Drops a recorded editor the daemon no longer reports.
    void forgetExactEditor(const AgentRef& ref);
    /// Starts reading prompt lines back from the daemons, one pass every `promptMirror.pause`
    /// seconds (every third pass also the panes of the shown tab); nothing while it runs.
    void startPromptMirror();
    /// Finishes every open exact editor and stops the mirror.
    void stopPromptMirror();
    bool promptMirrorRunning() const { return fleet_.promptMirror.running; }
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
