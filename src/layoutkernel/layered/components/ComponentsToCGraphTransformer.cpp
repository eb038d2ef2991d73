/*
 * Builds a compaction graph from components, with one group per component and one node per hull
 * rectangle or extension, and reads the compacted result back. The order is transform, then
 * compaction of the returned graph by the caller, then applyLayout, and only then the offset and
 * size getters. transform remembers where each component's first hull rectangle stood, applyLayout
 * moves the rectangles, and getOffset compares the two positions.
 */
#include "layoutkernel/layered/components/ComponentsToCGraphTransformer.hpp"

#include <algorithm>
#include <limits>

namespace layout {

// The first hull rectangle stands for the whole component. If it stood at (10, 5) and now stands
// at (4, 5), the result is (6, 0), so subtracting the offset from an old position gives the new
// one.
KVector ComponentsToCGraphTransformer::getOffset(const InternalComponent& component) const {
    auto old = oldPosition.find(&component);
    auto node = offsets.find(&component);
    if (old == oldPosition.end() || node == offsets.end())
        return KVector(0, 0);
    return KVector(old->second.x - node->second->rect->x, old->second.y - node->second->rect->y);
}

KVector& ComponentsToCGraphTransformer::getGlobalOffset() {
    if (globalOffset)
        return *globalOffset;
    // Both getters share this fallback vector and reset it on each call, so what a caller writes
    // into it before applyLayout is not kept.
    zero_ = KVector(0, 0);
    return zero_;
}

KVector& ComponentsToCGraphTransformer::getGraphSize() {
    if (graphSize)
        return *graphSize;
    zero_ = KVector(0, 0);
    return zero_;
}

// The returned reference belongs to this transformer and is valid until the next call, which
// replaces the graph.
CGraph& ComponentsToCGraphTransformer::transform(const InternalConnectedComponents& components) {
    cGraph = std::make_unique<CGraph>(
        std::set<Direction>{Direction::LEFT, Direction::RIGHT, Direction::UP, Direction::DOWN});
    for (const auto& component : components.components) {
        auto group = std::make_shared<CGroup>();
        cGraph->cGroups.push_back(group);
        PortSideSet sides = component->externalExtensionSides();
        for (const auto& rect : component->rectilinearConvexHull) {
            auto node = std::make_shared<CRectNode>(rect, spacing);
            setLock(*node, sides);
            // Only the first hull rectangle of a component is recorded. Its position has to be
            // copied now, because applyLayout later overwrites the rectangle itself.
            if (!oldPosition.count(component.get())) {
                oldPosition[component.get()] = KVector(rect->x, rect->y);
                offsets[component.get()] = node;
            }
            cGraph->cNodes.push_back(node);
            group->addCNode(node.get());
        }
        // Extension nodes join the component's group but not the graph's cNodes;
        // externalExtensions keeps them alive. applyLayout therefore neither writes their
        // positions back nor counts them in the drawing's size.
        for (const auto& extension : component->externalExtensions) {
            auto node = std::make_shared<CRectNode>(extension->extensionRect, spacing);
            Direction direction = portSideToDirection(extension->side);
            std::pair<const InternalComponent*, PortSide> key{component.get(), extension->side};
            auto it = std::find_if(externalExtensions.begin(), externalExtensions.end(),
                                   [&](const auto& entry) { return entry.first == key; });
            if (it != externalExtensions.end())
                it->second = {direction, node};
            else
                externalExtensions.push_back({key, {direction, node}});
            setLock(*node, sides);
            group->addCNode(node.get());
            if (extension->placeholderRect) {
                auto placeholder = std::make_shared<CRectNode>(extension->placeholderRect, 1.0);
                setLock(*placeholder, sides);
                // The placeholder gets a group of its own instead of joining the component's, and
                // a spacing of 1.0 instead of the configured one.
                auto own = std::make_shared<CGroup>();
                own->addCNode(placeholder.get());
                externalPlaceholder[direction].push_back({group.get(), placeholder, own});
            }
        }
    }
    return *cGraph;
}

// For one side or two adjacent sides, the flag opposite each side is false and the others are
// true. NORTH alone clears only down; NORTH with EAST clears down and left. No sides, or just two
// opposite ones, set all four flags.
void ComponentsToCGraphTransformer::setLock(CNode& node, PortSideSet s) {
    using P = PortSide;
    auto is = [&](std::initializer_list<PortSide> sides) { return s == PortSideSet(sides); };
    auto lock = [&](bool l, bool r, bool u, bool d) { node.lock.set(l, r, u, d); };
    if (s.isEmpty() || is({P::NORTH, P::SOUTH}) || is({P::EAST, P::WEST}) ||
        is({P::NORTH, P::SOUTH, P::WEST}) || is({P::NORTH, P::EAST, P::WEST}) ||
        is({P::EAST, P::SOUTH, P::WEST}) || is({P::NORTH, P::EAST, P::SOUTH, P::WEST}))
        lock(true, true, true, true);
    else if (is({P::NORTH}))
        lock(true, true, true, false);
    else if (is({P::EAST}))
        lock(false, true, true, true);
    else if (is({P::SOUTH}))
        lock(true, true, false, true);
    else if (is({P::WEST}))
        lock(true, false, true, true);
    else if (is({P::NORTH, P::EAST}))
        lock(false, true, true, false);
    else if (is({P::EAST, P::SOUTH}))
        lock(false, true, false, true);
    else if (is({P::SOUTH, P::WEST}))
        lock(true, false, false, true);
    else if (is({P::NORTH, P::WEST}))
        lock(true, false, true, false);
}

// Call once per transform, after compaction, since it empties the graph at the end.
void ComponentsToCGraphTransformer::applyLayout() {
    if (!cGraph)
        return;
    for (const auto& node : cGraph->cNodes)
        node->applyElementPosition();
    constexpr double MAX = std::numeric_limits<double>::max();
    double minX = MAX, minY = MAX, maxX = -MAX, maxY = -MAX;
    bool any = false;
    auto widen = [&](const CNode& node) {
        const DavRectangle& h = *node.hitbox;
        minX = std::min(minX, h.x);
        minY = std::min(minY, h.y);
        maxX = std::max(maxX, h.x + h.width);
        maxY = std::max(maxY, h.y + h.height);
        any = true;
    };
    for (const auto& node : cGraph->cNodes)
        widen(*node);
    // Placeholders are not in cNodes, so they are measured separately; they enlarge the bounds,
    // but their rectangles are not written back.
    for (const auto& [direction, list] : externalPlaceholder)
        for (const auto& placeholder : list)
            if (placeholder.second)
                widen(*placeholder.second);
    // Nothing to measure (no hull rectangle, no placeholder): the drawing stays where it is and
    // has no extent, instead of moving by the largest double.
    if (!any)
        minX = minY = maxX = maxY = 0;
    // The offset moves the top-left corner to the origin. Bounds from (-3, 2) to (7, 10) give
    // offset (3, -2) and size (10, 8).
    globalOffset = KVector(-minX, -minY);
    graphSize = KVector(maxX - minX, maxY - minY);
    // getOffset still works after this, because offsets holds its own shared pointers to the nodes
    // it needs.
    cGraph->cGroups.clear();
    cGraph->cNodes.clear();
}

} // namespace layout
