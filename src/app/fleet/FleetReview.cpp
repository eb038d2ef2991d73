// Small operations around the selected pane: sending a review text without losing what the
// user had typed, and moving the keyboard between the message box and the live terminal.

#include "app/fleet/Fleet.hpp"

namespace tolvan {

void Fleet::sendReview(const AgentRef& ref, const std::string& text,
                       const std::optional<MessageFile>& screenshot) {
    std::optional<MessageDraft> typed = drafts.draft(ref);
    MessageDraft review{text, {}};
    if (screenshot)
        review.attachments.push_back(*screenshot);
    if (drafts.draft(ref) != review) {
        drafts.setDraft(ref, review);
        drafts.scheduleSave();
        notify(FleetProperty::drafts);
    }
    sendMessage(ref, SendMode::steerNow);
    // A refused send keeps the review in the composer, so nothing the user wrote is lost; the
    // text typed before is given up for it.
    std::optional<MessageDraft> left = drafts.draft(ref);
    if (left)
        return;
    if (typed && !typed->isEmpty() && left != typed) {
        drafts.setDraft(ref, typed);
        drafts.scheduleSave();
        notify(FleetProperty::drafts);
    }
}

void Fleet::focusMessageBox() {
    if (!selectedAgent_)
        return;
    if (terminalPanes_.erase(*selectedAgent_) > 0)
        notify(FleetProperty::terminalPanes);
    raiseFocusRequest();
}

void Fleet::toggleTerminal() {
    if (!selectedAgent_)
        return;
    playSound(InteractionCue::select);
    if (terminalPanes_.erase(*selectedAgent_) == 0)
        terminalPanes_.insert(*selectedAgent_);
    notify(FleetProperty::terminalPanes);
    raiseFocusRequest();
}

} // namespace tolvan
