#pragma once
// The conversation's models that act for the user, made once per window and handed to the views:
// `replyArea` (ReplyAreaModel), `queuedMessages` (QueuedMessagesModel) and `messageActions`
// (MessageActions); kept in step with the fleet's changes. The first two are the main window's
// typed properties (the shell hands them over as it loads the window); the message menus reach
// `messageActions` by name in the window's context.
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
    /// Names `messageActions` in the context.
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
