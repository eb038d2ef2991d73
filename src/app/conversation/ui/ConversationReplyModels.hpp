#pragma once
// The conversation's models that act for the user, made once per window and handed to the views:
// `replyArea` (ReplyAreaModel), `queuedMessages` (QueuedMessagesModel) and `messageActions`
// (MessageActions); kept in step with the fleet's changes.
//
// Threads: main thread only, like the fleet.

#include "app/conversation/ui/MessageActions.hpp"
#include "app/conversation/ui/QueuedMessagesModel.hpp"
#include "app/conversation/ui/ReplyAreaModel.hpp"
#include "app/fleet/FleetProperty.hpp"

#include <memory>

class QQmlContext;

namespace tolvan {

class ConversationReplyModels {
public:
    ConversationReplyModels(WindowContext& owner, QueuedMessagesModel::SendNow sendNow);
    void expose(QQmlContext& context);
    void fleetChanged(FleetProperty property);

    ReplyAreaModel& replyArea() { return *replyArea_; }
    QueuedMessagesModel& queuedMessages() { return *queuedMessages_; }
    MessageActions& messageActions() { return *messageActions_; }

private:
    std::unique_ptr<ReplyAreaModel> replyArea_;
    std::unique_ptr<QueuedMessagesModel> queuedMessages_;
    std::unique_ptr<MessageActions> messageActions_;
};

} // namespace tolvan
