#include "app/conversation/ConversationDemand.hpp"

#include "app/conversation/ConversationFeeds.hpp"
#include "platform/Random.hpp"

namespace tolvan {

ConversationDemandHolder::ConversationDemandHolder(Fleet& fleet) : fleet_(fleet) {}

ConversationDemandHolder::~ConversationDemandHolder() {
    release();
}

void ConversationDemandHolder::show(const std::optional<AgentRef>& ref, bool onScreen) {
    if (ref == ref_ && (!ref || onScreen == onScreen_))
        return;
    std::shared_ptr<ConversationFeeds> before = feeds_.lock();
    // A release alone reads nothing of the fleet: a view may go after it.
    std::shared_ptr<ConversationFeeds> feeds = ref ? ConversationFeeds::of(fleet_) : nullptr;
    feeds_ = feeds;
    std::optional<AgentRef> old = std::exchange(ref_, ref);
    std::string oldHolder = std::exchange(holder_, randomUUID());
    onScreen_ = onScreen;
    // The new registration comes first: the same pane shown on and off screen in turn keeps
    // some demand throughout.
    if (ref_ && feeds)
        feeds->need(*ref_, onScreen ? ConversationDemand::visible : ConversationDemand::hidden,
                    holder_);
    if (old && before)
        before->release(*old, oldHolder);
}

} // namespace tolvan
