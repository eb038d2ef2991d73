/*
 * Finds the height a row is known to have, from tables shared through the store and from a map
 * private to this view. use() sets the style and picks the current table, record() writes to both
 * places, and height() reads them back, the current width first. There is no current table until
 * use() has been given a positive width.
 */
#include "app/conversation/rows/ConversationRowHeights.hpp"

#include "agentkit/PerfCounters.hpp"

#include <algorithm>
#include <cmath>

namespace tolvan {

RowHeightStore::Style ConversationRowHeights::storeStyle(double width) const {
    return {width, style_ ? style_->layout : std::string(), style_ && style_->raw};
}

const RowHeightStore::Table*
ConversationRowHeights::find(const RowHeightStore::Style& style) const {
    const auto found = std::find_if(store_.tables.begin(), store_.tables.end(),
                                    [&](const auto& entry) { return entry.first == style; });
    return found != store_.tables.end() ? &found->second : nullptr;
}

void ConversationRowHeights::use(const Style& style) {
    if (style_ && *style_ == style)
        return;
    const bool otherConversation =
        !style_ || style_->ref != style.ref || style_->epoch != style.epoch;
    if (otherConversation)
        kept_.clear();
    // A change of width or colours alone keeps both fallbacks: after going from 600 to 500 wide, a
    // row not yet measured at 500 still answers with its last measured height, or else with the
    // one in the 600 table.
    if (style_ &&
        (otherConversation || style_->raw != style.raw || style_->layout != style.layout)) {
        lastMeasured_.clear();
        placement_.reset();
    }
    style_ = style;
    if (style.width > 0) {
        table_ = storeStyle(style.width);
        // Made the store's most recently used table, so it is the last one let go.
        store_.table(*table_);
    } else {
        table_.reset();
    }
    // Set only while empty, so it stays at the first positive width since the reset; at width 0 it
    // remains empty and a later call fills it.
    if (!placement_)
        placement_ = table_;
}

std::optional<double> ConversationRowHeights::height(std::uint64_t fingerprint) const {
    if (fingerprint == 0)
        return std::nullopt;
    if (table_)
        if (const auto* current = find(*table_))
            if (auto found = current->heights.find(fingerprint); found != current->heights.end())
                return found->second;
    if (auto found = lastMeasured_.find(fingerprint); found != lastMeasured_.end())
        return found->second;
    if (placement_)
        if (const auto* first = find(*placement_))
            if (auto found = first->heights.find(fingerprint); found != first->heights.end())
                return found->second;
    return std::nullopt;
}

void ConversationRowHeights::record(double height, std::uint64_t fingerprint, std::int64_t row,
                                    double width) {
    PerfCounters::shared().add("height.record", 1);
    if (fingerprint == 0 || kept_.contains(row))
        return;
    if (style_ && width > 0 && std::isfinite(width)) {
        const RowHeightStore::Style measured = storeStyle(width);
        store_.table(measured).record(height, fingerprint);
        // A height measured at another width is still stored under that width, but must not move
        // the current table.
        if (width == style_->width)
            table_ = measured;
    }
    if (lastMeasured_.size() >= measuredLimit && !lastMeasured_.contains(fingerprint))
        lastMeasured_.clear();
    lastMeasured_.insert_or_assign(fingerprint, height);
}

} // namespace tolvan
