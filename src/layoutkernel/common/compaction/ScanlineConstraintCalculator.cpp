/*
 * Links nodes of a compaction graph to nodes that lie beyond them along the compaction axis, by
 * appending to their constraint lists. Hitboxes are read in one frame for every direction: x runs
 * along the axis, y across it. The quadratic way tests each ordered pair with spacing added. The
 * sweep opens a node at its low y and closes it at its high y, keeps open nodes sorted by centre
 * x, and links two only if they are still recorded as neighbours when one closes. A sweep with
 * spacing relies on the compactor and handler stored by calculateConstraints.
 */
#include "layoutkernel/common/compaction/ScanlineConstraintCalculator.hpp"

#include "layoutkernel/common/compaction/Scanline.hpp"

#include <algorithm>

namespace layout {

void QuadraticConstraintCalculation::calculateConstraints(OneDimensionalCompactor& compactor) {
    auto& nodes = compactor.cGraph.cNodes;
    // Emptied up front because the loops below only append; a second run would otherwise list the
    // same nodes again.
    for (const auto& node : nodes)
        node->constraints.clear();
    const bool horizontal =
        compactor.direction == Direction::LEFT || compactor.direction == Direction::RIGHT;
    // The spacing that counts is the one across the axis, hence the vertical value for left or
    // right and the horizontal one otherwise.
    auto spacing = [&](const CNode* n) {
        return horizontal ? n->getVerticalSpacing() : n->getHorizontalSpacing();
    };
    for (const auto& a : nodes) {
        for (const auto& b : nodes) {
            // Two null groups do not count as one group, so ungrouped nodes are still compared.
            if (a == b || (a->cGroup && a->cGroup == b->cGroup))
                continue;
            const double sp = std::max(spacing(a.get()), spacing(b.get()));
            const auto& ha = *a->hitbox;
            const auto& hb = *b->hitbox;
            if (b->parentNode == a.get())
                continue;
            // Equal x falls back to width, narrower first. With x and width both equal neither
            // node precedes the other, and the pair stays unlinked.
            const bool before = ha.x < hb.x || (ha.x == hb.x && ha.width < hb.width);
            // With a spacing of 5, a at y 0 to 10 and b at 14 to 20 give 25 and 1, so b is linked;
            // with b starting at 15 the second sum is 0 and it is not.
            if (before && sp + hb.y + hb.height - ha.y > CompareFuzzy::tolerance &&
                sp + ha.y + ha.height - hb.y > CompareFuzzy::tolerance)
                a->constraints.push_back(b.get());
        }
    }
}

// Duplicates are found by identity, not by the comparator, since different nodes may share a
// centre.
void ScanlineOrderedSet::insert(CNode* x) {
    if (std::find(elements.begin(), elements.end(), x) != elements.end())
        return;
    std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(elements.size()) - 1;
    while (lo <= hi) {
        std::ptrdiff_t mid = (lo + hi) / 2;
        if (comparator(elements[static_cast<std::size_t>(mid)], x) < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    elements.insert(elements.begin() + lo, x);
}

// Searches by identity, as bisection could land on another node with the same centre; an absent
// node is ignored.
void ScanlineOrderedSet::remove(const CNode* x) {
    auto it = std::find(elements.begin(), elements.end(), x);
    if (it != elements.end())
        elements.erase(it);
}

// Keeps the last element that compared less and continues to its right, which passes over elements
// that compare the same. With centres 10, 20, 20 and 30, a node at 20 gets 10 here and 30 from
// higher.
CNode* ScanlineOrderedSet::lower(const CNode* x) const {
    CNode* found = nullptr;
    std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(elements.size()) - 1;
    while (lo <= hi) {
        std::ptrdiff_t mid = (lo + hi) / 2;
        CNode* e = elements[static_cast<std::size_t>(mid)];
        if (comparator(e, x) < 0) {
            found = e;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

CNode* ScanlineOrderedSet::higher(const CNode* x) const {
    CNode* found = nullptr;
    std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(elements.size()) - 1;
    while (lo <= hi) {
        std::ptrdiff_t mid = (lo + hi) / 2;
        CNode* e = elements[static_cast<std::size_t>(mid)];
        if (comparator(e, x) > 0) {
            found = e;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return found;
}

ScanlineConstraintCalculator::ConstraintsScanlineHandler::ConstraintsScanlineHandler(
    OneDimensionalCompactor& c)
    : intervals([](const CNode* a, const CNode* b) {
          double ca = a->hitbox->x + a->hitbox->width * 0.5;
          double cb = b->hitbox->x + b->hitbox->width * 0.5;
          return ca < cb ? -1 : (ca > cb ? 1 : 0);
      }),
      cand(std::max<std::size_t>(1, c.cGraph.cNodes.size()), nullptr), compactor(&c) {}

// Renumbers all the graph's nodes by position, because cand is indexed by node id; this has to
// happen before the first insert.
void ScanlineConstraintCalculator::ConstraintsScanlineHandler::reset() {
    intervals.removeAll();
    const std::size_t n = compactor ? compactor->cGraph.cNodes.size() : 0;
    cand.assign(std::max<std::size_t>(1, n), nullptr);
    if (compactor)
        for (std::size_t i = 0; i < n; ++i)
            compactor->cGraph.cNodes[i]->id = static_cast<std::int64_t>(i);
}

void ScanlineConstraintCalculator::ConstraintsScanlineHandler::handle(const Timestamp& t) {
    if (t.low)
        insert(t);
    else
        remove(t);
}

// cand holds, per node id, the left neighbour recorded last. Opening u between two nodes
// overwrites the right one's entry, so those two stop being a recorded pair.
void ScanlineConstraintCalculator::ConstraintsScanlineHandler::insert(const Timestamp& t) {
    CNode* u = t.node;
    intervals.insert(u);
    cand.at(static_cast<std::size_t>(u->id)) = intervals.lower(u);
    if (CNode* r = intervals.higher(u))
        cand.at(static_cast<std::size_t>(r->id)) = u;
}

// Links u with a neighbour on either side if cand still names the left one of the pair. Take
// separate groups with centres 10, 20 and 15, opened in that order: 10 to 15 and 15 to 20 are
// linked, 10 to 20 is not.
void ScanlineConstraintCalculator::ConstraintsScanlineHandler::remove(const Timestamp& t) {
    CNode* u = t.node;
    CNode* l = intervals.lower(u);
    if (l && cand.at(static_cast<std::size_t>(u->id)) == l && l->cGroup &&
        (!u->cGroup || u->cGroup != l->cGroup))
        l->constraints.push_back(u);
    CNode* r = intervals.higher(u);
    if (r && cand.at(static_cast<std::size_t>(r->id)) == u && r->cGroup &&
        (!u->cGroup || u->cGroup != r->cGroup))
        u->constraints.push_back(r);
    intervals.remove(u);
}

void ScanlineConstraintCalculator::run(const std::vector<Timestamp>& events) {
    auto coordinate = [](const Timestamp& t) {
        return t.low ? t.node->hitbox->y : t.node->hitbox->y + t.node->hitbox->height;
    };
    constraintsScanlineHandler->reset();
    auto* handler = constraintsScanlineHandler.get();
    Scanline<Timestamp>::execute(
        events,
        [&](const Timestamp& a, const Timestamp& b) {
            // At equal coordinates closings come before openings, so a node spanning 0 to 10
            // leaves the set before one spanning 10 to 20 enters and the two are not linked.
            double ca = coordinate(a), cb = coordinate(b);
            return ca < cb || (ca == cb && !a.low && b.low);
        },
        [handler](const Timestamp& t) { handler->handle(t); });
}

// Works on the hitboxes as they are, without spacing. The compactor's address is kept for later
// sweeps, so it has to outlive them.
void ScanlineConstraintCalculator::calculateConstraints(OneDimensionalCompactor& c) {
    compactor = &c;
    constraintsScanlineHandler = std::make_unique<ConstraintsScanlineHandler>(c);
    std::vector<Timestamp> events;
    for (const auto& node : c.cGraph.cNodes) {
        events.push_back({true, node.get()});
        events.push_back({false, node.get()});
    }
    run(events);
}

void ScanlineConstraintCalculator::sweep(const std::function<bool(const CNode*)>& filterFun,
                                         const std::function<double(const CNode*)>& spacingFun) {
    if (!compactor || !constraintsScanlineHandler)
        return;
    // The widening must precede run, which reads the hitboxes to order the events.
    blowUpHitboxes(filterFun, spacingFun);
    std::vector<Timestamp> events;
    for (const auto& node : compactor->cGraph.cNodes)
        if (filterFun(node.get())) {
            events.push_back({true, node.get()});
            events.push_back({false, node.get()});
        }
    run(events);
    normalizeHitboxes(filterFun, spacingFun);
}

void ScanlineConstraintCalculator::resize(const std::function<bool(const CNode*)>& filter,
                                          const std::function<double(const CNode*)>& spacingFun,
                                          double sign) {
    if (!compactor)
        return;
    const Direction d = compactor->direction;
    for (const auto& node : compactor->cGraph.cNodes) {
        if (!filter(node.get()))
            continue;
        const double s = spacingFun(node.get());
        // Negated so that NaN is skipped along with zero and negative spacing.
        if (!(s > 0))
            continue;
        // With neither ignore flag set, each side grows by half the spacing less EPSILON: a
        // spacing of 5 turns y 10 to 20 into 8 to 22. A spacing of 1 or less changes nothing.
        const double dy = std::max(0.0, s * 0.5 - EPSILON);
        const double dh = std::max(0.0, s - 2 * EPSILON);
        bool moveY = true, growHeight = true;
        if (d == Direction::LEFT || d == Direction::RIGHT) {
            moveY = !node->spacingIgnore.up;
            growHeight = !node->spacingIgnore.down;
        } else if (d == Direction::UP || d == Direction::DOWN) {
            moveY = !node->spacingIgnore.left;
            growHeight = !node->spacingIgnore.right;
        }
        if (moveY)
            node->hitbox->y -= sign * dy;
        if (growHeight)
            node->hitbox->height += sign * dh;
    }
}

void ScanlineConstraintCalculator::blowUpHitboxes(
    const std::function<bool(const CNode*)>& filter,
    const std::function<double(const CNode*)>& spacingFun) {
    resize(filter, spacingFun, 1.0);
}

// Takes back what blowUpHitboxes added, provided that filter, spacings, direction and ignore flags
// have not changed in between.
void ScanlineConstraintCalculator::normalizeHitboxes(
    const std::function<bool(const CNode*)>& filter,
    const std::function<double(const CNode*)>& spacingFun) {
    resize(filter, spacingFun, -1.0);
}

} // namespace layout
