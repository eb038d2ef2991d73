#include "app/conversation/rows/ConversationFollowing.hpp"

namespace tolvan {

bool ConversationFollowing::geometryChanged(const Geometry& geometry) {
    const double contentBottom = geometry.contentHeight + geometry.bottomInset;
    const double reach = contentBottom - bottomReach;
    const bool reached = geometry.endKnown && geometry.visibleBottom >= reach;
    atBottom_ = reached;
    const auto old = last_;
    last_ = geometry;
    const bool sameLayout = old && old->containerWidth == geometry.containerWidth &&
                            old->containerHeight == geometry.containerHeight &&
                            old->contentHeight == geometry.contentHeight &&
                            old->bottomInset == geometry.bottomInset;
    if (sameLayout) {
        // The reader scrolled and nothing was laid out anew.
        if (reached)
            following_ = true;
        else if (readerScrolling_ && following_ && geometry.visibleTop < old->visibleTop - 1)
            following_ = false;
        return false;
    }
    if (reached)
        following_ = true;
    else if (readerScrolling_ && following_)
        following_ = false;
    // The list re-estimates its content height as it builds rows on the way, so a reader's
    // scroll changes the layout too: pulling the view back to the end then would undo the
    // reader's first few points up. The end is caught up with when the scroll stops.
    return following_ && !readerScrolling_ && geometry.visibleBottom < contentBottom - 0.5;
}

bool ConversationFollowing::setReaderScrolling(bool scrolling) {
    const bool stopped = readerScrolling_ && !scrolling;
    readerScrolling_ = scrolling;
    return stopped && following_ && last_ &&
           last_->visibleBottom < last_->contentHeight + last_->bottomInset - 0.5;
}

void ConversationFollowing::snapToBottom() {
    following_ = true;
    readerScrolling_ = false;
}

void ConversationFollowing::stopFollowing() {
    following_ = false;
}

std::optional<ConversationFollowing::PromptPlace>
ConversationFollowing::promptPlace(std::int64_t top, std::int64_t first,
                                   const std::function<bool(std::int64_t)>& isPrompt) {
    for (std::int64_t k = top; k >= first; --k)
        if (isPrompt(k))
            return PromptPlace{k, k < top};
    return std::nullopt;
}

bool ConversationFollowing::headerShown(const std::optional<PromptPlace>& place, std::int64_t top,
                                        const std::function<std::int64_t(std::int64_t)>& entryOf) {
    return place && place->above && entryOf(place->number) != entryOf(top);
}

std::optional<std::int64_t>
ConversationFollowing::previousPrompt(const std::optional<PromptPlace>& place, std::int64_t first,
                                      const std::function<bool(std::int64_t)>& isPrompt) {
    if (!place)
        return std::nullopt;
    if (place->above)
        return place->number;
    for (std::int64_t k = place->number - 1; k >= first; --k)
        if (isPrompt(k))
            return k;
    return std::nullopt;
}

} // namespace tolvan
