#include "app/conversation/ConversationDemand.hpp"

#include "app/conversation/ConversationFeeds.hpp"
#include "platform/Random.hpp"

namespace tolvan {

ConversationDemandHolder::ConversationDemandHolder(Fleet& fleet)
    : feeds_(ConversationFeeds::of(fleet)) {}

ConversationDemandHolder::~ConversationDemandHolder() {
    release();
}

void ConversationDemandHolder::show(const std::optional<AgentRef>& ref, bool onScreen) {
    if (ref == ref_ && (!ref || onScreen == onScreen_))
        return;
    std::shared_ptr<ConversationFeeds> feeds = feeds_.lock();
    std::optional<AgentRef> old = std::exchange(ref_, ref);
    std::string oldHolder = std::exchange(holder_, randomUUID());
    onScreen_ = onScreen;
    if (!feeds)
        return;
    // The new registration comes first: the same pane shown on and off screen in turn keeps
    // some demand throughout.
    if (ref_)
        feeds->need(*ref_, onScreen ? ConversationDemand::visible : ConversationDemand::hidden,
                    holder_);
    if (old)
        feeds->release(*old, oldHolder);
}

} // namespace tolvan
