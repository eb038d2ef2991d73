#include "app/canvas/AgentSwapDialog.hpp"

#include "app/agents/AgentsController.hpp"

#include <utility>

namespace tolvan {

AgentSwapDialog::Face AgentSwapDialog::face() const {
    Face face;
    face.title = "Review Agent Swap";
    const std::optional<AgentSwapReview>& review = AgentsController::agentSwapReview(fleet_);
    face.open = review.has_value();
    if (review) {
        face.message =
            "Swap " + review->source + " to " + review->target + "?\n\n" + review->message;
        if (review->status)
            face.message += "\n\nStatus: " + *review->status;
        if (review->recoveryAction)
            face.message += "\n\nRecovery: " + *review->recoveryAction;
    }
    face.buttons.push_back(Button::status);
    // A confirmation already sent is never offered again: the status is what tells the user
    // how it went.
    if (review && review->confirmationSent) {
        face.buttons.push_back(Button::dismiss);
    } else {
        face.buttons.push_back(Button::swap);
        face.buttons.push_back(Button::cancel);
    }
    return face;
}

std::string AgentSwapDialog::label(Button button) {
    switch (button) {
    case Button::status:
        return "Status";
    case Button::dismiss:
        return "Dismiss";
    case Button::swap:
        return "Swap";
    case Button::cancel:
        return "Cancel";
    }
    return {};
}

bool AgentSwapDialog::cancels(Button button) {
    return button == Button::dismiss || button == Button::cancel;
}

void AgentSwapDialog::press(Button button) {
    AgentsController agents(fleet_);
    // A copy: each step replaces the visible review.
    const std::optional<AgentSwapReview> review = AgentsController::agentSwapReview(fleet_);
    switch (button) {
    case Button::status:
        keepAfterDismiss_ = true;
        if (review)
            agents.refreshAgentSwapStatus(*review);
        break;
    case Button::swap:
        // Marks the visible review confirmation-sent before anything is sent, so the dismissal
        // below hides it rather than cancelling the swap just confirmed.
        if (review)
            agents.confirmAgentSwap(*review);
        break;
    case Button::cancel:
        if (review)
            agents.cancelAgentSwap(*review);
        break;
    case Button::dismiss:
        agents.hideAgentSwapReview();
        break;
    }
    dismissed();
}

void AgentSwapDialog::dismissed() {
    AgentsController agents(fleet_);
    const std::optional<AgentSwapReview> review = AgentsController::agentSwapReview(fleet_);
    // The flag serves the one dismissal after "Status"; it is spent even when no review is left,
    // so it cannot keep a later review whose Escape must cancel.
    const bool keep = std::exchange(keepAfterDismiss_, false);
    if (!review || keep)
        return;
    if (review->confirmationSent)
        agents.hideAgentSwapReview();
    else
        agents.cancelAgentSwap(*review);
}

} // namespace tolvan
