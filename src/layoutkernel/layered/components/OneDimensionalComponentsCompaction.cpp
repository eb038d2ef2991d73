/*
 * Pushes components towards one another by compacting a constraint graph along one axis at a time,
 * repeating both halves until hardly anything moves. initCompaction builds the graph with the
 * transformer, compact runs the passes, and getOffset and getGraphSize read the outcome from the
 * transformer. Nodes that stand for external edges join the graph only for the half that needs
 * them, so each insert has to be paired with its withdraw before the other half starts. Between
 * the halves, nodes that were not in the graph are updated by hand to match the movement.
 */
#include "layoutkernel/layered/components/OneDimensionalComponentsCompaction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace layout {

namespace {

constexpr double kFarAway = std::numeric_limits<double>::max();

std::array<Direction, 2> directionsOf(OneDimensionalComponentsCompaction::Dir dir) {
    if (dir == OneDimensionalComponentsCompaction::Dir::HORZ)
        return {Direction::LEFT, Direction::RIGHT};
    return {Direction::UP, Direction::DOWN};
}

void removeNode(CGraph& graph, const CNode* node) {
    auto& nodes = graph.cNodes;
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [&](const std::shared_ptr<CNode>& n) { return n.get() == node; }),
                nodes.end());
}

} // namespace

// compactionGraph is a plain pointer to the graph that transform returns by reference, so the
// transformer is kept in the same object and should not be replaced on its own.
std::unique_ptr<OneDimensionalComponentsCompaction>
OneDimensionalComponentsCompaction::initCompaction(const InternalConnectedComponents& components,
                                                   double spacing) {
    auto compaction = std::make_unique<OneDimensionalComponentsCompaction>();
    compaction->transformer = std::make_unique<ComponentsToCGraphTransformer>(spacing);
    compaction->compactionGraph = &compaction->transformer->transform(components);
    return compaction;
}

void OneDimensionalComponentsCompaction::compact(IDavProgressMonitor&) {
    if (!compactionGraph || !transformer)
        return;
    verticalExternalExtensions.clear();
    horizontalExternalExtensions.clear();
    std::vector<CNode*> all;
    for (const auto& [key, entry] : transformer->externalExtensions) {
        const auto& [direction, node] = entry;
        all.push_back(node.get());
        // A node without a group cannot take part in compaction, but it is already in the list
        // that determines the bounding box.
        if (!node->cGroup)
            continue;
        if (direction == Direction::LEFT || direction == Direction::RIGHT)
            horizontalExternalExtensions.emplace_back(node->cGroup, node);
        else
            verticalExternalExtensions.emplace_back(node->cGroup, node);
    }
    // Both kinds of extension are in the graph while the compactor is constructed, and are taken
    // out right after. Each pass then inserts the ones it needs.
    insertExtensions(horizontalExternalExtensions);
    insertExtensions(verticalExternalExtensions);
    compactor = std::make_unique<OneDimensionalCompactor>(*compactionGraph);
    withdrawExtensions(horizontalExternalExtensions);
    withdrawExtensions(verticalExternalExtensions);
    for (const auto& node : compactionGraph->cNodes)
        all.push_back(node.get());
    // Starting from the opposite extremes makes the first hitbox replace all four bounds. The box
    // is taken once, before the first pass, and its upper left corner stays the reference for
    // alignExtensions in every pass.
    KVector tl(kFarAway, kFarAway), br(-kFarAway, -kFarAway);
    for (CNode* node : all) {
        const DavRectangle& h = *node->hitbox;
        tl.x = std::min(tl.x, h.x);
        tl.y = std::min(tl.y, h.y);
        br.x = std::max(br.x, h.x + h.width);
        br.y = std::max(br.y, h.y + h.height);
    }
    topLeft = tl;
    bottomRight = br;
    compactionPass();
    // Together with the call above this makes ten passes at most. The negated comparison ends the
    // loop also when the movement is not a number.
    for (int pass = 0; pass < 9; ++pass)
        if (!(compactionPass() > CompareFuzzy::tolerance))
            break;
    compactor->finish();
    transformer->applyLayout();
}

// The transformer's component offset is subtracted, so it counts in the opposite direction: a
// global offset of (5, 5) and a component offset of (-10, 0) give (15, 5).
KVector OneDimensionalComponentsCompaction::getOffset(const InternalComponent& component) const {
    if (!transformer)
        return KVector(0, 0);
    KVector t = transformer->getOffset(component);
    KVector g = transformer->globalOffset.value_or(KVector(0, 0));
    return KVector(g.x - t.x, g.y - t.y);
}

KVector OneDimensionalComponentsCompaction::getGraphSize() const {
    if (!transformer || !transformer->graphSize)
        return KVector(0, 0);
    return *transformer->graphSize;
}

// Absolute values keep opposite movements from cancelling: groups moved by 3 and -3 count as 6,
// not as a standstill.
double OneDimensionalComponentsCompaction::groupMovement() const {
    double sum = 0;
    for (const auto& group : compactionGraph->cGroups)
        sum += std::fabs(group->deltaNormalized);
    return sum;
}

void OneDimensionalComponentsCompaction::resetGroupDeltas() {
    for (const auto& group : compactionGraph->cGroups) {
        group->delta = 0;
        group->deltaNormalized = 0;
    }
}

// The first direction runs again at the end because the way back can open up room. The compactor
// is always left in the LEFT direction, so the code between the halves finds the same state
// whichever axis ran.
void OneDimensionalComponentsCompaction::compactBothWays(Direction there, Direction back) {
    compactor->changeDirection(there).compact();
    compactor->changeDirection(back).compact();
    compactor->changeDirection(there).compact();
    compactor->changeDirection(Direction::LEFT);
}

// The horizontal half runs with the left and right placeholders and the vertical extensions, the
// vertical half with the counterparts. Group offsets are calculated after each insertion, because
// the insertion changes the members of the groups.
double OneDimensionalComponentsCompaction::compactionPass() {
    if (!compactionGraph || !compactor)
        return 0;
    resetGroupDeltas();
    insertPlaceholders(Dir::HORZ);
    insertExtensions(verticalExternalExtensions);
    compactor->calculateGroupOffsets();
    compactBothWays(Direction::LEFT, Direction::RIGHT);
    withdrawExtensions(verticalExternalExtensions);
    withdrawPlaceholders(Dir::HORZ);
    alignExtensions(Dir::HORZ);
    followGroups(Dir::VERT);

    insertPlaceholders(Dir::VERT);
    insertExtensions(horizontalExternalExtensions);
    compactor->calculateGroupOffsets();
    // Has to be read before the reset below, which wipes the deltas of the horizontal half.
    // Movements of 4 and then 3 make the pass return 7.
    double sum = groupMovement();
    resetGroupDeltas();
    compactBothWays(Direction::UP, Direction::DOWN);
    withdrawExtensions(horizontalExternalExtensions);
    withdrawPlaceholders(Dir::VERT);
    alignExtensions(Dir::VERT);
    followGroups(Dir::HORZ);
    return sum + groupMovement();
}

// An extension joins the group of its component and so moves with it. The graph's node list and
// the group's members must change together, here and in withdrawExtensions.
void OneDimensionalComponentsCompaction::insertExtensions(const std::vector<GroupedNode>& list) {
    for (const auto& [group, node] : list) {
        if (!group || !node)
            continue;
        compactionGraph->cNodes.push_back(node);
        group->addCNode(node.get());
    }
}

void OneDimensionalComponentsCompaction::withdrawExtensions(const std::vector<GroupedNode>& list) {
    for (const auto& [group, node] : list) {
        if (!group || !node)
            continue;
        removeNode(*compactionGraph, node.get());
        group->removeCNode(node.get());
    }
}

// Unlike an extension, a placeholder comes with a group of its own, which enters the graph too, so
// it is not tied to the component's movement.
void OneDimensionalComponentsCompaction::insertPlaceholders(Dir dir) {
    for (Direction d : directionsOf(dir)) {
        auto it = transformer->externalPlaceholder.find(d);
        if (it == transformer->externalPlaceholder.end())
            continue;
        for (const auto& placeholder : it->second) {
            if (!placeholder.second)
                continue;
            compactionGraph->cNodes.push_back(placeholder.second);
            if (placeholder.second->cGroup)
                compactionGraph->cGroups.push_back(placeholder.ownGroup);
        }
    }
}

void OneDimensionalComponentsCompaction::withdrawPlaceholders(Dir dir) {
    for (Direction d : directionsOf(dir)) {
        auto it = transformer->externalPlaceholder.find(d);
        if (it == transformer->externalPlaceholder.end())
            continue;
        for (const auto& placeholder : it->second) {
            if (!placeholder.second)
                continue;
            // Nodes are matched by address, and the transformer's map still holds the placeholder,
            // so it can be inserted again in the next pass.
            removeNode(*compactionGraph, placeholder.second.get());
            CGroup* own = placeholder.second->cGroup;
            auto& groups = compactionGraph->cGroups;
            groups.erase(std::remove_if(groups.begin(), groups.end(),
                                        [&](const auto& g) { return g.get() == own; }),
                         groups.end());
        }
    }
}

// After a half, the extensions along its axis are fitted again: those to the left or top start at
// the border of the original bounding box, and each is at least 1 long, so a width of 0.4 becomes
// 1.
void OneDimensionalComponentsCompaction::alignExtensions(Dir dir) {
    if (!transformer || !topLeft)
        return;
    for (const auto& [key, entry] : transformer->externalExtensions) {
        const auto& [direction, node] = entry;
        DavRectangle& h = *node->hitbox;
        if (dir == Dir::HORZ && (direction == Direction::RIGHT || direction == Direction::LEFT)) {
            if (direction == Direction::LEFT)
                h.x = topLeft->x;
            h.width = std::max(h.width, 1.0);
        } else if (dir == Dir::VERT &&
                   (direction == Direction::DOWN || direction == Direction::UP)) {
            if (direction == Direction::UP)
                h.y = topLeft->y;
            h.height = std::max(h.height, 1.0);
        }
    }
}

// Placeholders of the other axis were outside the graph during the half just run, so they are
// shifted by their component's movement. When a component moved by -30 in the horizontal half, its
// upper placeholder goes from x 200 to 170.
void OneDimensionalComponentsCompaction::followGroups(Dir dir) {
    for (Direction d : directionsOf(dir)) {
        auto it = transformer->externalPlaceholder.find(d);
        if (it == transformer->externalPlaceholder.end())
            continue;
        for (const auto& placeholder : it->second) {
            if (!placeholder.first || !placeholder.second)
                continue;
            double delta = placeholder.first->deltaNormalized;
            if (d == Direction::LEFT || d == Direction::RIGHT)
                placeholder.second->hitbox->y += delta;
            else
                placeholder.second->hitbox->x += delta;
        }
    }
}

} // namespace layout
