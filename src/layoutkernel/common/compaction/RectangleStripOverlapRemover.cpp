/*
 * Stacks rectangles away from a start coordinate until none that share a stretch of the other axis
 * overlap. The work is done in a frame where only y changes: nodes are sorted, a sweep records
 * which x ranges meet, the strategy assigns y from those records, and the result is written back
 * for the chosen direction. Only one coordinate of each caller rectangle ends up changed.
 */
#include "layoutkernel/common/compaction/RectangleStripOverlapRemover.hpp"

#include <algorithm>

namespace layout {

std::unique_ptr<RectangleStripOverlapRemover>
RectangleStripOverlapRemover::create(OverlapRemovalDirection direction) {
    return std::unique_ptr<RectangleStripOverlapRemover>(
        new RectangleStripOverlapRemover(direction));
}

RectangleStripOverlapRemover& RectangleStripOverlapRemover::withGap(double horizontal,
                                                                    double vertical) {
    gapHorizontal_ = horizontal;
    gapVertical_ = vertical;
    return *this;
}

RectangleStripOverlapRemover& RectangleStripOverlapRemover::withStartCoordinate(double start) {
    startCoordinate_ = start;
    return *this;
}

RectangleStripOverlapRemover& RectangleStripOverlapRemover::withOverlapRemovalStrategy(
    std::shared_ptr<IRectangleStripOverlapRemovalStrategy> strategy) {
    strategy_ = std::move(strategy);
    return *this;
}

// The rectangle is kept by pointer and must outlive removeOverlaps. For left and right a copy with
// swapped axes is worked on: x 5, y 10, width 30, height 20 becomes x 10, width 20, height 30.
RectangleStripOverlapRemover& RectangleStripOverlapRemover::addRectangle(DavRectangle& rect) {
    auto node = std::make_unique<RectangleNode>();
    node->originalRectangle = &rect;
    if (direction_ == OverlapRemovalDirection::up || direction_ == OverlapRemovalDirection::down) {
        node->rectangle = &rect;
    } else {
        node->ownedRectangle = std::make_unique<DavRectangle>(rect.y, 0, rect.height, rect.width);
        node->rectangle = node->ownedRectangle.get();
    }
    rectangleNodes_.push_back(std::move(node));
    return *this;
}

double RectangleStripOverlapRemover::removeOverlaps() {
    // A null strategy therefore selects the greedy one.
    if (!strategy_)
        strategy_ = std::make_shared<GreedyRectangleStripOverlapRemover>();
    std::stable_sort(
        rectangleNodes_.begin(), rectangleNodes_.end(),
        [](const auto& a, const auto& b) { return compareLeftRectangleBorders(*a, *b); });
    computeOverlaps();
    double depth = strategy_->removeOverlaps(*this);
    for (auto& node : rectangleNodes_)
        exportRectangle(*node);
    return depth;
}

void RectangleStripOverlapRemover::computeOverlaps() {
    // Active rectangles ordered by right border; among equal borders the newest comes first.
    std::vector<RectangleNode*> active;
    for (auto& owned : rectangleNodes_) {
        RectangleNode* n = owned.get();
        // Nodes arrive by left border, so a rectangle that ends before this one cannot meet a
        // later one either. The test is strict: a range ending at 10 still counts as meeting one
        // that starts at 10.
        while (!active.empty() &&
               active.front()->rectangle->x + active.front()->rectangle->width < n->rectangle->x)
            active.erase(active.begin());
        for (RectangleNode* a : active) {
            a->overlappingNodes.push_back(n);
            n->overlappingNodes.push_back(a);
        }
        auto at = std::find_if(active.begin(), active.end(), [&](RectangleNode* e) {
            return !compareRightRectangleBorders(*e, *n);
        });
        active.insert(at, n);
    }
}

// The working y is a distance from the start coordinate. Going left from 100 with working height
// 30 and y 0 gives x = 70, so the right border sits on 100.
void RectangleStripOverlapRemover::exportRectangle(RectangleNode& node) const {
    const DavRectangle& w = *node.rectangle;
    DavRectangle& out = *node.originalRectangle;
    switch (direction_) {
    case OverlapRemovalDirection::up:
        out.y = startCoordinate_ - w.height - w.y;
        break;
    case OverlapRemovalDirection::down:
        out.y = startCoordinate_ + w.y;
        break;
    case OverlapRemovalDirection::left:
        out.x = startCoordinate_ - w.height - w.y;
        break;
    case OverlapRemovalDirection::right:
        out.x = startCoordinate_ + w.y;
        break;
    }
}

double GreedyRectangleStripOverlapRemover::removeOverlaps(RectangleStripOverlapRemover& remover) {
    const double gap = remover.getVerticalGap();
    std::vector<const RectangleStripOverlapRemover::RectangleNode*> placed;
    double depth = 0;
    for (const auto& owned : remover.getRectangleNodes()) {
        auto* n = owned.get();
        double y = 0;
        auto overlapping = n->overlappingNodes;
        // Ascending y makes one pass enough, because y only grows and a neighbour already cleared
        // cannot be hit again.
        std::stable_sort(overlapping.begin(), overlapping.end(),
                         [](auto* a, auto* b) { return a->rectangle->y < b->rectangle->y; });
        for (auto* p : overlapping) {
            // Neighbours not yet placed have no final y and are passed over; they will avoid this
            // node when their turn comes.
            if (std::find(placed.begin(), placed.end(), p) == placed.end())
                continue;
            const DavRectangle& r = *p->rectangle;
            // With gap 5, height 10 and neighbours at 0 to 20 and 40 to 50, y moves from 0 to 25
            // and stays, as 40 is not below 5 + 35.
            if (y < gap + (r.y + r.height) && r.y < gap + (y + n->rectangle->height))
                y = gap + (r.y + r.height);
        }
        n->rectangle->y = y;
        placed.push_back(n);
        depth = std::max(depth, y + n->rectangle->height);
    }
    return depth;
}

} // namespace layout
