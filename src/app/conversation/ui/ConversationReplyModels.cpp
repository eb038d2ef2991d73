/*
 * Builds the reply models and turns each fleet change into refreshes of the queue, the reply area
 * or both.
 */
#include "app/conversation/ui/ConversationReplyModels.hpp"

namespace tolvan {

ConversationReplyModels::ConversationReplyModels(WindowContext& owner,
                                                 QueuedMessagesModel::SendNow sendNow)
    : replyArea_(std::make_unique<ReplyAreaModel>(owner, nullptr)),
      queuedMessages_(
          std::make_unique<QueuedMessagesModel>(owner.fleet(), std::move(sendNow), nullptr)),
      messageActions_(std::make_unique<MessageActions>(owner, nullptr)) {
    // Later refreshes made by this class come only through fleetChanged, so the queue is loaded
    // once here.
    queuedMessages_->refresh();
}

void ConversationReplyModels::expose(QQmlEngine& engine) {
    MessageActions::setFor(engine, *messageActions_);
}

void ConversationReplyModels::fleetChanged(FleetProperty property) {
    switch (property) {
    case FleetProperty::selectedAgent:
        messageActions_->closeReviewDraft();
        // A new selection closes the review draft first, then needs both refreshes that a machines
        // change gets.
        [[fallthrough]];
    case FleetProperty::machines:
        queuedMessages_->refresh();
        replyArea_->refresh();
        break;
    case FleetProperty::pendingMessages:
        queuedMessages_->refresh();
        break;
    case FleetProperty::drafts:
    case FleetProperty::messageErrors:
    case FleetProperty::lastAnswer:
        replyArea_->refresh();
        break;
    // A newly added property lands here silently and refreshes nothing until it is given a case.
    default:
        break;
    }
}

} // namespace tolvan
