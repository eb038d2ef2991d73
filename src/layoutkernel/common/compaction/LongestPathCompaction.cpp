/*
 * Places groups in dependency order: a group enters the stack once every constraint counted into
 * it has been followed, so its start position is final when it is popped. Results collect in
 * startPos and the hitboxes change only at the end, because the pass still reads the old x values.
 * On entry outDegree must hold the number of constraints pointing into each group; the pass counts
 * it down.
 */
#include "layoutkernel/common/compaction/LongestPathCompaction.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace layout {

void LongestPathCompaction::compact(OneDimensionalCompactor& compactor) {
    CGraph& graph = compactor.cGraph;
    const bool horizontal =
        compactor.direction == Direction::LEFT || compactor.direction == Direction::RIGHT;
    auto spacing = [&](const CNode* n) {
        return horizontal ? n->getHorizontalSpacing() : n->getVerticalSpacing();
    };

    // The leftmost current member position: for nodes at 40, 10 and 25 it is 10. Groups that
    // nothing pushes start there.
    double startLine = std::numeric_limits<double>::max();
    for (const auto& node : graph.cNodes) {
        double referenceX = 0;
        if (node->cGroup && node->cGroup->reference)
            referenceX = node->cGroup->reference->hitbox->x;
        startLine = std::min(startLine, referenceX + node->cGroupOffset.x);
    }
    std::vector<CGroup*> stack;
    for (const auto& group : graph.cGroups) {
        group->startPos = startLine;
        if (group->outDegree == 0)
            stack.push_back(group.get());
    }
    std::unordered_set<const CGroup*> processed;
    while (!stack.empty()) {
        CGroup* g = stack.back();
        stack.pop_back();
        processed.insert(g);
        const double r = g->reference ? g->reference->hitbox->x : 0;
        for (CNode* n : g->members()) {
            double t = g->startPos + n->cGroupOffset.x;
            n->startPos = (g->reposition || n->hitbox->x < t) ? t : n->hitbox->x;
        }
        // A reference going from 50 to 20 gives m = 30. Towards LEFT deltaNormalized drops by 30;
        // towards RIGHT the frame is mirrored, so the same 30 is a gain in unmirrored coordinates.
        const double m = r - (g->reference ? g->reference->startPos : 0);
        g->delta += m;
        if (compactor.direction == Direction::RIGHT || compactor.direction == Direction::DOWN)
            g->deltaNormalized += m;
        else
            g->deltaNormalized -= m;
        for (CNode* d : g->members()) {
            for (CNode* h : d->constraints) {
                CGroup* target = h->cGroup;
                if (!target)
                    continue;
                double s = std::max(spacing(d), spacing(h));
                // startPos belongs to the group's reference, hence the subtracted offset: with d
                // at 0, width 10, s = 5 and an offset of 3, the group starts at 12 and h lands at
                // 15.
                target->startPos = std::max(target->startPos,
                                            d->startPos + d->hitbox->width + s - h->cGroupOffset.x);
                if (!h->reposition)
                    target->startPos = std::max(target->startPos, h->hitbox->x - h->cGroupOffset.x);
                if (--target->outDegree == 0)
                    stack.push_back(target);
            }
        }
    }
    // A node whose group was never reached (its groups' constraints form a cycle, or a group-less
    // node points into it) has no computed position; it stays put rather than being sent to the
    // largest double.
    for (const auto& node : graph.cNodes) {
        if (node->cGroup && processed.count(node->cGroup))
            node->hitbox->x = node->startPos;
    }
}

} // namespace layout
