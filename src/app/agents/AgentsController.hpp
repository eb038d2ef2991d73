#pragma once
// The agents feature's controller, the one header other features use: the kinds of agents a
// machine can start, starting them in panes, the multiplexer's agent panel, and swapping a pane's
// agent for another kind with the conversation carried over.

#include "app/agents/AgentSwapReview.hpp"
#include "app/fleet/Fleet.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace panex {
struct AgentStartRequest;
struct AgentViewSetParams;
} // namespace panex

namespace tolvan {

struct PromptEditorStartup;

/// Starts agents and swaps them, on the fleet it is given.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`AgentsController(fleet).prepareAgentSwap(...)`); callbacks that outlive a
/// call hold the fleet's address and `Fleet::alive()`, never the controller.
class AgentsController {
public:
    explicit AgentsController(Fleet& fleet) : fleet_(fleet) {}

    /// The final sentence of an agent start or of a swap step.
    using SentenceDone = std::function<void(const std::string&)>;

    // Starting agents in multiplexer panes and the multiplexer's agent panel (AgentStarts.cpp).

    /// The kinds the current machine's multiplexer can start, sorted; empty on any failure.
    void loadAgentKinds(std::function<void(std::vector<std::string>)> done);
    /// The kinds the machine's multiplexer can start, sorted; empty on any failure.
    void loadAgentKinds(const std::string& machine,
                        std::function<void(std::vector<std::string>)> done);
    /// Starts an agent beside the selected pane, else in a new tab of the selected space, and
    /// flashes how it went.
    void startAgent(const std::string& kind);
    /// Starts an agent in a new pane to the right of `beside`, in its agent's working folder.
    void startAgent(const std::string& kind, const AgentRef& beside, SentenceDone done);
    /// Starts an agent in the existing pane `ref`, under the kind's first free name on its
    /// machine; a shell that is not ready yet is asked again for up to 15 seconds.
    void startAgentIn(const std::string& kind, const AgentRef& ref, SentenceDone done);
    /// The kind's first free agent name on the machine ("claude-2" beside claude-1 and
    /// claude-3), whatever space the names stand in.
    std::string freeAgentName(const std::string& machine, const std::string& kind) const;
    /// Sends the start request until the pane's shell takes it: a refusal because the shell is
    /// not ready is sent again after the patience's `retryPause` until the deadline (taken at the
    /// first answer when none is given, its `shellWait` later); `done` gets the last outcome.
    void startWhenShellReady(const std::string& machine, const panex::AgentStartRequest& request,
                             std::optional<std::chrono::steady_clock::time_point> deadline,
                             CallDone done);
    /// Opens a pane (a split of `pane`, else a new tab of `space`) and starts the agent in it.
    void startAgentInNewPane(const std::string& kind, const std::string& machine,
                             const std::optional<std::string>& pane,
                             const std::optional<std::string>& space,
                             const std::optional<std::string>& cwd, SentenceDone done);
    /// The name a kind is shown by: the known kinds' display names, any other kind its own.
    static std::string agentKindDisplayName(const std::string& kind);
    /// The exact prompt editor's launch settings for a Claude Code agent on a machine that
    /// grants the editor; nothing for other kinds. The failure text on error.
    void promptEditorStartupSettings(const AgentRef& ref, const std::string& kind,
                                     std::function<void(const std::optional<PromptEditorStartup>&,
                                                        const std::optional<std::string>& error)>
                                         done);
    /// Activates the exact prompt editor of a launch; nothing on success, else the last error.
    void activatePromptEditor(const AgentRef& ref, const std::string& launchID,
                              std::function<void(const std::optional<std::string>&)> done);
    /// Sets the multiplexer's agent panel on the current machine and flashes the outcome.
    void setAgentView(const panex::AgentViewSetParams& params);
    /// Clears the system's agent panel on the current machine and flashes the outcome.
    void clearAgentView();

    // Agent swaps. The visible review is the agents' state kept in the fleet.

    /// The visible agent swap review; the review dialog shows while it is set.
    static const std::optional<AgentSwapReview>& agentSwapReview(const Fleet& fleet) {
        return fleet.featureState<Swaps>().review;
    }
    /// Shows the review (nothing hides it); remembering it is the caller's. Notifies
    /// (FleetProperty::agentSwapReview) when it differs.
    void setAgentSwapReview(std::optional<AgentSwapReview> review);
    /// Shows the review the fleet's remembered values keep, or none; the app does so once it has
    /// given the fleet its remembered values.
    void showRememberedAgentSwap();

    /// Asks the pane's daemon to prepare a swap to `kind`; the review shows when it answers.
    /// Nothing happens for a pane without an agent, a shell, or a pane already swapping.
    void prepareAgentSwap(const std::string& kind, const AgentRef& ref);
    void swapAgent(const std::string& kind, const AgentRef& ref) { prepareAgentSwap(kind, ref); }
    /// The preparation step; `then` hears (review, nothing) or (nothing, error text) once per
    /// outcome, "No agent to swap" when nothing could be sent. Only with `showsReview` does the
    /// review become the visible, remembered one.
    void prepareAgentSwap(const std::string& kind, const AgentRef& ref, bool showsReview,
                          std::function<void(const std::optional<AgentSwapReview>&,
                                             const std::optional<std::string>&)>
                              then);
    /// Marks and remembers the review as confirmed before the step is sent, then confirms it.
    void confirmAgentSwap(const AgentSwapReview& review);
    /// Forgets the review (visible or remembered, by id) and cancels the preparation.
    void cancelAgentSwap(const AgentSwapReview& review);
    /// Asks for the preparation's phase; the reply shows the updated review again.
    void refreshAgentSwapStatus(const AgentSwapReview& review);
    /// Hides the review; it is still remembered, so it shows again at the next start.
    void hideAgentSwapReview();
    void cancelVisibleAgentSwapReview();
    /// A review is visible for the pane, or a swap step for it waits in the outbox.
    bool isSwappingAgent(const AgentRef& ref) const;
    // The same steps for a caller that waits for text (the phone relay): no visible review, no
    // notices beyond the preparation's; each answers once its final reply arrives.
    void prepareAgentSwapForRelay(const std::string& kind, const AgentRef& ref,
                                  std::function<void(const std::optional<AgentSwapReview>&,
                                                     const std::optional<std::string>&)>
                                      done);
    /// The error, else the daemon's message, else "Agent swapped".
    void confirmAgentSwap(const std::string& preparation, const AgentRef& ref, SentenceDone done);
    /// The error, else "Swap canceled".
    void cancelAgentSwap(const std::string& preparation, const AgentRef& ref, SentenceDone done);
    /// The error, else the status text and, after a blank line, any recovery action.
    void agentSwapStatus(const std::string& preparation, const AgentRef& ref, SentenceDone done);

    /// How long a start refused because the pane's shell is not ready keeps being retried, and
    /// the pause between tries, in seconds (the agents' state kept in the fleet).
    struct StartPatience {
        double shellWait = 15;
        double retryPause = 0.3;
    };
    static StartPatience& patience(Fleet& fleet) { return fleet.featureState<StartPatience>(); }

private:
    struct Swaps {
        std::optional<AgentSwapReview> review;
    };

    Fleet& fleet_;
};

} // namespace tolvan
