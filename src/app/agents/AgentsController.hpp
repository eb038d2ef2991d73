#pragma once
// The agents feature's controller, the one header other features use: the kinds of agents a
// machine can start, and swapping a pane's agent for another kind with the conversation carried
// over.

#include "app/fleet/Fleet.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// Starts agents and swaps them, on the fleet it is given.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`AgentsController(fleet).prepareAgentSwap(...)`); callbacks that outlive a
/// call hold the fleet's address and `Fleet::alive()`, never the controller.
class AgentsController {
public:
    explicit AgentsController(Fleet& fleet) : fleet_(fleet) {}

    /// The final sentence of an agent start or of a swap step.
    using SentenceDone = Fleet::SentenceDone;

    // Starting agents (the steps themselves are still the fleet's: `Fleet::startAgentIn`).

    /// The kinds the current machine's multiplexer can start, sorted; empty on any failure.
    void loadAgentKinds(std::function<void(std::vector<std::string>)> done);

    // Agent swaps. The visible review is the fleet's (`Fleet::agentSwapReview`).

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

private:
    Fleet& fleet_;
};

} // namespace tolvan
