/*
 * Maps each direction onto a compaction towards smaller x by mirroring and transposing the
 * caller's own hitboxes, so the algorithms need to handle one case only. A direction change moves
 * the hitboxes first and then rebuilds or reverses the constraints, which in turn refreshes the
 * per-group counts. Locking flags are derived from those counts, so they belong between a
 * direction change and compact(), whose default algorithm uses the counts up.
 */
#include "layoutkernel/common/compaction/OneDimensionalCompactor.hpp"

#include "layoutkernel/common/compaction/LongestPathCompaction.hpp"
#include "layoutkernel/common/compaction/ScanlineConstraintCalculator.hpp"

#include <limits>
#include <unordered_map>

namespace layout {

OneDimensionalCompactor::OneDimensionalCompactor(CGraph& graph)
    : compactionAlgorithm(std::make_shared<LongestPathCompaction>()),
      constraintAlgorithm(std::make_shared<ScanlineConstraintCalculator>()), cGraph(graph) {
    // True means the node may be repositioned. A group no other group points into yields false, so
    // LongestPathCompaction leaves it where it is instead of pulling it to the start line.
    lockingStrategy = [](const std::pair<CNode*, Direction>& pair) {
        CNode* node = pair.first;
        if (!node || !node->cGroup)
            return true;
        return node->cGroup->outDegree != 0;
    };
    calculateGroupOffsets();
    for (const auto& node : cGraph.cNodes) {
        if (!node->cGroup) {
            // The new group is added to the caller's graph, because the passes below reach nodes
            // through their groups.
            auto group = std::make_shared<CGroup>(std::vector<CNode*>{node.get()});
            cGraph.cGroups.push_back(group);
        }
    }
}

// Picks the leftmost member as reference, so x offsets are never negative; on a tie the earlier
// member stays. Members at x = 30 and 10 get offsets 20 and 0. An empty group ends with a null
// reference.
OneDimensionalCompactor& OneDimensionalCompactor::calculateGroupOffsets() {
    for (const auto& group : cGraph.cGroups) {
        group->reference = nullptr;
        for (CNode* node : group->members()) {
            node->cGroupOffset = KVector(0, 0);
            if (!group->reference || node->hitbox->x < group->reference->hitbox->x)
                group->reference = node;
        }
        if (CNode* ref = group->reference)
            for (CNode* node : group->members())
                node->cGroupOffset =
                    KVector(node->hitbox->x - ref->hitbox->x, node->hitbox->y - ref->hitbox->y);
    }
    return *this;
}

void OneDimensionalCompactor::mirrorHitboxes() {
    for (const auto& node : cGraph.cNodes) {
        // The old right border becomes the new left one: x = 10 with width 30 turns into -40, and
        // mirroring again restores 10.
        node->hitbox->x = -node->hitbox->x - node->hitbox->width;
        if (node->parentNode)
            node->cGroupOffset.x = node->parentNode->hitbox->width - node->cGroupOffset.x;
    }
    // Mirroring can change which member is leftmost. Widths 10 and 20 at x = 0 and 2 go to -10 and
    // -22, so the second member takes over as reference.
    calculateGroupOffsets();
}

void OneDimensionalCompactor::transposeHitboxes() {
    for (const auto& node : cGraph.cNodes) {
        auto& h = *node->hitbox;
        std::swap(h.x, h.y);
        std::swap(h.width, h.height);
        std::swap(node->cGroupOffset.x, node->cGroupOffset.y);
    }
    calculateGroupOffsets();
}

// Turns every constraint round, so a to b and a to c become b to a and c to a. This suffices
// between opposite directions, where mirroring flips the order along the axis but keeps the pairs,
// and it saves a new calculation.
void OneDimensionalCompactor::reverseConstraints() {
    std::unordered_map<const CNode*, std::vector<CNode*>> incoming;
    for (const auto& node : cGraph.cNodes)
        incoming[node.get()];
    for (const auto& node : cGraph.cNodes)
        for (CNode* c : node->constraints) {
            // Only nodes of this graph were entered above, so a constraint to a node outside it is
            // dropped.
            auto it = incoming.find(c);
            if (it != incoming.end())
                it->second.push_back(node.get());
        }
    for (const auto& node : cGraph.cNodes)
        node->constraints = std::move(incoming[node.get()]);
    calculateConstraintsForCGroups();
}

void OneDimensionalCompactor::calculateConstraints() {
    for (const auto& node : cGraph.cNodes)
        node->constraints.clear();
    constraintAlgorithm->calculateConstraints(*this);
    calculateConstraintsForCGroups();
}

OneDimensionalCompactor& OneDimensionalCompactor::forceConstraintsRecalculation() {
    calculateConstraints();
    return *this;
}

// Here outDegree counts the constraints that arrive from other groups, one per constraint even
// when two join the same groups. incomingConstraints collects the nodes in other groups that this
// group's own constraints lead to.
void OneDimensionalCompactor::calculateConstraintsForCGroups() {
    for (const auto& group : cGraph.cGroups) {
        group->outDegree = 0;
        group->incomingConstraints.clear();
    }
    for (const auto& group : cGraph.cGroups)
        for (CNode* node : group->members())
            for (CNode* c : node->constraints) {
                if (c->cGroup == group.get())
                    continue;
                group->incomingConstraints.insert(c);
                if (c->cGroup)
                    ++c->cGroup->outDegree;
            }
}

// LEFT is the caller's frame, RIGHT is mirrored, UP is transposed, and DOWN is transposed and then
// mirrored. Each case undoes the old frame before building the new one, in that order. From LEFT
// to DOWN, a box with x 10, y 20, width 30 and height 40 first gets x 20 and width 40, then x -60;
// a smaller x now means further down.
OneDimensionalCompactor& OneDimensionalCompactor::changeDirection(Direction d) {
    if (finished || !cGraph.supports(d) || d == direction)
        return *this;
    const Direction old = direction;
    direction = d;
    using D = Direction;
    auto M = [this] { mirrorHitboxes(); };
    auto T = [this] { transposeHitboxes(); };
    auto R = [this] { reverseConstraints(); };
    auto C = [this] { calculateConstraints(); };
    if (d == D::UNDEFINED)
        return *this;
    switch (old) {
    case D::UNDEFINED:
        if (d == D::RIGHT)
            M();
        else if (d == D::UP)
            T();
        else if (d == D::DOWN)
            T(), M();
        C();
        break;
    case D::LEFT:
        if (d == D::RIGHT)
            M(), R();
        else if (d == D::UP)
            T(), C();
        else
            T(), M(), C();
        break;
    case D::RIGHT:
        if (d == D::LEFT)
            M(), R();
        else if (d == D::UP)
            M(), T(), C();
        else
            M(), T(), M(), C();
        break;
    case D::UP:
        if (d == D::LEFT)
            T(), C();
        else if (d == D::RIGHT)
            T(), M(), C();
        else
            M(), R();
        break;
    case D::DOWN:
        if (d == D::LEFT)
            M(), T(), C();
        else if (d == D::RIGHT)
            M(), T(), M(), C();
        else
            M(), R();
        break;
    }
    return *this;
}

OneDimensionalCompactor& OneDimensionalCompactor::compact() {
    if (finished)
        return *this;
    if (direction == Direction::UNDEFINED)
        changeDirection(Direction::LEFT);
    // Counted afresh because an earlier run has counted these down; a stale zero would release a
    // group before its predecessors are placed.
    for (const auto& group : cGraph.cGroups)
        group->outDegree = 0;
    for (const auto& node : cGraph.cNodes) {
        node->startPos = std::numeric_limits<double>::max();
        for (CNode* c : node->constraints)
            if (c->cGroup)
                ++c->cGroup->outDegree;
    }
    compactionAlgorithm->compact(*this);
    for (const auto& node : cGraph.cNodes)
        node->reposition = true;
    return *this;
}

OneDimensionalCompactor& OneDimensionalCompactor::finish() {
    // Has to come before the flag is set, since changeDirection ignores calls once finished is
    // true.
    changeDirection(Direction::LEFT);
    finished = true;
    return *this;
}

OneDimensionalCompactor& OneDimensionalCompactor::setLockingStrategy(LockingStrategy strategy) {
    lockingStrategy = std::move(strategy);
    return *this;
}

OneDimensionalCompactor& OneDimensionalCompactor::applyLockingStrategy() {
    return applyLockingStrategy(direction);
}

OneDimensionalCompactor& OneDimensionalCompactor::applyLockingStrategy(Direction d) {
    for (const auto& group : cGraph.cGroups)
        group->reposition = true;
    for (const auto& node : cGraph.cNodes) {
        bool flag = lockingStrategy ? (*lockingStrategy)({node.get(), d}) : true;
        node->reposition = flag;
        // Members move as one, so a single false flag holds the whole group.
        if (node->cGroup)
            node->cGroup->reposition = node->cGroup->reposition && flag;
    }
    return *this;
}

// One locked member locks the group; an empty group is never locked.
bool OneDimensionalCompactor::isLocked(const CGroup& group, Direction d) {
    for (const CNode* node : group.members())
        if (node->lock.get(d))
            return true;
    return false;
}

} // namespace layout
