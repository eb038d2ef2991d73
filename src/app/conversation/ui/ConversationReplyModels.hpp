#pragma once
// The conversation's models that act for the user, made once per window and handed to the views:
// `replyArea` (ReplyAreaModel), `queuedMessages` (QueuedMessagesModel) and `messageActions`
// (MessageActions); kept in step with the fleet's changes. The first two are the main window's
// typed properties (the shell hands them over as it loads the window); the message menus reach
// the third as the engine's singleton MessageActions.
//
// Threads: main thread only, like the fleet.

#include "app/conversation/ui/MessageActions.hpp"
#include "app/conversation/ui/QueuedMessagesModel.hpp"
#include "app/conversation/ui/ReplyAreaModel.hpp"
#include "app/fleet/FleetProperty.hpp"

#include <memory>

class QQmlEngine;

namespace tolvan {

class ConversationReplyModels {
public:
    ConversationReplyModels(WindowContext& owner, QueuedMessagesModel::SendNow sendNow);
    /// Makes the message actions `engine`'s singleton MessageActions.
    void expose(QQmlEngine& engine);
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
