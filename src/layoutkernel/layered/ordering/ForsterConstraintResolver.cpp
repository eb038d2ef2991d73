/*
 * Turns one layer's nodes into single-node groups and their in-layer successor constraints into
 * edges between groups. While an edge contradicts the barycenters, its two ends are merged,
 * predecessor first, and the merged group is placed by its common barycenter; the group sequence
 * is then written back as the node order. Groups keep no barycenter themselves but read and write
 * the per-node states. init must run first, then the layer step, then the node step.
 */
#include "layoutkernel/layered/ordering/ForsterConstraintResolver.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace layout {

using Group = ForsterConstraintResolver::ConstraintGroup;

// ---------------------------------------------------------------------------------------------
// Groups

Group::ConstraintGroup(ForsterConstraintResolver& owner, LNode& node)
    : resolver(&owner), nodes{&node} {
    // On the first walk the group is made before the node's state, so the weights keep their
    // defaults; resetGroup finds the state.
    if (BarycenterState* state = owner.stateOf(node)) {
        summedWeight = state->summedWeight;
        degree = state->degree;
    }
}

Group::ConstraintGroup(ForsterConstraintResolver& owner, ConstraintGroup& p, ConstraintGroup& s)
    : resolver(&owner) {
    // Putting s's nodes after p's is what satisfies p before s; edges between the two are
    // therefore dropped below.
    nodes = p.nodes;
    nodes.insert(nodes.end(), s.nodes.begin(), s.nodes.end());
    if (p.outgoingConstraints) {
        std::vector<ConstraintGroup*> list;
        for (ConstraintGroup* c : *p.outgoingConstraints)
            if (c != &s)
                list.push_back(c);
        if (s.outgoingConstraints)
            for (ConstraintGroup* c : *s.outgoingConstraints) {
                if (c == &p)
                    continue;
                // With p -> c and s -> c, c expected 2 edges but now gets 1.
                // findViolatedConstraint queues c only when count and arrived edges match, so the
                // count must drop too.
                if (std::find(list.begin(), list.end(), c) != list.end())
                    --c->incomingConstraintsCount; // the two constraints collapse into one
                else
                    list.push_back(c);
            }
        outgoingConstraints = std::move(list);
    } else if (s.outgoingConstraints) {
        std::vector<ConstraintGroup*> list;
        for (ConstraintGroup* c : *s.outgoingConstraints)
            if (c != &p)
                list.push_back(c);
        outgoingConstraints = std::move(list);
    }
    summedWeight = p.summedWeight + s.summedWeight;
    degree = p.degree + s.degree;
    // Weight 6 with degree 2 and weight 1 with degree 1 give 7 / 3, about 2.33, not 2, the plain
    // mean of 3 and 1 that is used when there is no degree.
    if (degree > 0) {
        setBarycenter(summedWeight / static_cast<double>(degree));
        return;
    }
    // Read before any write, because setBarycenter also changes the states p and s read from.
    const auto bp = p.getBarycenter();
    const auto bs = s.getBarycenter();
    if (bp && bs)
        setBarycenter((*bp + *bs) * 0.5);
    else if (bp)
        setBarycenter(bp);
    else if (bs)
        setBarycenter(bs);
}

std::optional<double> Group::getBarycenter() const {
    if (nodes.empty())
        return std::nullopt;
    // One node can stand for the group, since setBarycenter gives all its nodes the same value.
    BarycenterState* state = resolver->stateOf(*nodes.front());
    return state ? state->barycenter : std::nullopt;
}

void Group::setBarycenter(std::optional<double> value) {
    for (LNode* node : nodes)
        if (BarycenterState* state = resolver->stateOf(*node))
            state->barycenter = value;
}

void Group::addOutgoingConstraint(ConstraintGroup* group) {
    if (!outgoingConstraints)
        outgoingConstraints.emplace();
    outgoingConstraints->push_back(group);
}

bool Group::removeOutgoingConstraint(ConstraintGroup* group) {
    if (!outgoingConstraints)
        return false;
    const auto before = outgoingConstraints->size();
    std::erase(*outgoingConstraints, group);
    return outgoingConstraints->size() < before;
}

void Group::prependIncomingConstraint(ConstraintGroup* group) {
    if (!incomingConstraints)
        incomingConstraints.emplace();
    incomingConstraints->insert(incomingConstraints->begin(), group);
}

// ---------------------------------------------------------------------------------------------
// Resolver

void ForsterConstraintResolver::init(const NodeOrder& layers) {
    constraintsBetweenNonDummies = false;
    if (!layers.empty() && !layers.front().empty()) {
        if (LGraph* graph = layers.front().front()->getGraph()) {
            const Value* stored = graph->find(
                PropertyId("org.zeroduz.dav.layered.inLayerSuccessorConstraintsBetweenNonDummies"));
            if (stored)
                if (auto flag = stored->as<bool>())
                    constraintsBetweenNonDummies = *flag;
        }
    }
    // initAtNodeLevel only appends to the units, so without this a repeated walk would list nodes
    // twice. Both tables get equal row counts, so later checks test just one.
    layoutUnits.clear();
    barycenterStates.assign(layers.size(), {});
    constraintGroups.assign(layers.size(), {});
}

void ForsterConstraintResolver::initAtLayerLevel(int l, const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()) ||
        l >= static_cast<int>(constraintGroups.size()))
        return;
    const auto count = nodeOrder[static_cast<std::size_t>(l)].size();
    barycenterStates[static_cast<std::size_t>(l)].assign(count, nullptr);
    constraintGroups[static_cast<std::size_t>(l)].assign(count, nullptr);
}

void ForsterConstraintResolver::initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(l)];
    if (n < 0 || n >= static_cast<int>(layer.size()))
        return;
    initAtNodeLevel(*layer[static_cast<std::size_t>(n)], true);
}

// The layer id picks the row and the node id the slot, so ids must be unique within a layer and
// below the sizes taken from the node order; ids out of range are skipped. With full false,
// barycenter state and layout units stay as they are.
void ForsterConstraintResolver::initAtNodeLevel(LNode& node, bool full) {
    Layer* layer = node.getLayer();
    if (!layer || layer->id < 0 || node.id < 0 ||
        layer->id >= static_cast<std::int64_t>(constraintGroups.size()))
        return;
    auto& groupRow = constraintGroups[static_cast<std::size_t>(layer->id)];
    if (node.id >= static_cast<std::int64_t>(groupRow.size()))
        return;
    groupRow[static_cast<std::size_t>(node.id)] = std::make_shared<ConstraintGroup>(*this, node);
    if (!full)
        return;
    auto& stateRow = barycenterStates[static_cast<std::size_t>(layer->id)];
    if (node.id < static_cast<std::int64_t>(stateRow.size()))
        stateRow[static_cast<std::size_t>(node.id)] = std::make_shared<BarycenterState>(node);
    const Value& unit =
        node.getProperty(static_cast<const IProperty&>(InternalProperties::IN_LAYER_LAYOUT_UNIT));
    if (LNode* root = elementIn<LNode>(unit))
        layoutUnits[root].push_back(&node);
}

Group* ForsterConstraintResolver::groupOf(const LNode& node) const {
    Layer* layer = node.getLayer();
    if (!layer || layer->id < 0 || node.id < 0 ||
        layer->id >= static_cast<std::int64_t>(constraintGroups.size()))
        return nullptr;
    const auto& row = constraintGroups[static_cast<std::size_t>(layer->id)];
    return node.id < static_cast<std::int64_t>(row.size())
               ? row[static_cast<std::size_t>(node.id)].get()
               : nullptr;
}

BarycenterState* ForsterConstraintResolver::stateOf(const LNode& node) const {
    Layer* layer = node.getLayer();
    if (!layer || layer->id < 0 || node.id < 0 ||
        layer->id >= static_cast<std::int64_t>(barycenterStates.size()))
        return nullptr;
    const auto& row = barycenterStates[static_cast<std::size_t>(layer->id)];
    return node.id < static_cast<std::int64_t>(row.size())
               ? row[static_cast<std::size_t>(node.id)].get()
               : nullptr;
}

// Units are keyed by their root, so a node that is nobody's root yields just itself.
std::vector<LNode*> ForsterConstraintResolver::layoutUnitNodes(LNode& node) const {
    auto it = layoutUnits.find(&node);
    if (it != layoutUnits.end() && !it->second.empty())
        return it->second;
    return {&node};
}

// Gives the node a fresh group with the weights now in its state. The barycenter is not restored:
// it lives in the state and keeps what the last pass wrote.
void ForsterConstraintResolver::resetGroup(LNode& node) {
    Layer* layer = node.getLayer();
    if (!groupOf(node) || !layer)
        return;
    constraintGroups[static_cast<std::size_t>(layer->id)][static_cast<std::size_t>(node.id)] =
        std::make_shared<ConstraintGroup>(*this, node);
}

void ForsterConstraintResolver::processConstraints(std::vector<LNodeRef>& nodes) {
    // The first pass settles just the explicit constraints between normal nodes. The second starts
    // from the order and barycenters it left, with single-node groups again, and adds the other
    // nodes and the chain of normal nodes.
    if (constraintsBetweenNonDummies) {
        processConstraints(nodes, true);
        for (const auto& node : nodes)
            resetGroup(*node);
    }
    processConstraints(nodes, false);
}

// Violations are judged by barycenter, and by list position only on ties, so the nodes are
// expected in ascending barycenter order.
void ForsterConstraintResolver::processConstraints(std::vector<LNodeRef>& nodes,
                                                   bool onlyBetweenNormalNodes) {
    std::vector<GroupRef> groups;
    for (const auto& node : nodes) {
        Layer* layer = node->getLayer();
        if (groupOf(*node))
            groups.push_back(constraintGroups[static_cast<std::size_t>(layer->id)]
                                             [static_cast<std::size_t>(node->id)]);
    }
    buildConstraintsGraph(groups, onlyBetweenNormalNodes);
    // Every merge removes two groups and adds one, so the loop ends after fewer merges than
    // there are groups.
    while (auto violated = findViolatedConstraint(groups))
        handleViolatedConstraint(violated->first, violated->second, groups);

    std::vector<LNodeRef> rebuilt;
    rebuilt.reserve(nodes.size());
    for (const auto& group : groups) {
        const auto barycenter = group->getBarycenter();
        for (LNode* node : group->nodes) {
            rebuilt.push_back(node->shared());
            if (BarycenterState* state = stateOf(*node))
                state->barycenter = barycenter;
        }
    }
    nodes = std::move(rebuilt);
    // Merged and removed groups are released only now, when this pass follows no more edges.
    mergedInPass.clear();
}

void ForsterConstraintResolver::buildConstraintsGraph(const std::vector<GroupRef>& groups,
                                                      bool onlyBetweenNormalNodes) {
    // Edges of an earlier pass may name groups merged then, so both the lists and the counts start
    // over.
    for (const auto& group : groups) {
        group->outgoingConstraints.reset();
        group->incomingConstraintsCount = 0;
    }
    LNode* last = nullptr;
    for (const auto& group : groups) {
        LNode* node = group->getNode();
        if (!node)
            continue;
        if (onlyBetweenNormalNodes && node->type != NodeType::normal)
            continue;
        const Value& successors = node->getProperty(
            static_cast<const IProperty&>(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS));
        // Collected first and added later, so that a bad entry discards the whole property before
        // any edge has been made.
        std::vector<LNode*> successorNodes;
        if (const Array* array = successors.arrayValue()) {
            for (const Value& entry : *array) {
                LNode* successor = elementIn<LNode>(entry);
                if (!successor) {
                    successorNodes.clear(); // not a list of nodes: no constraints
                    break;
                }
                successorNodes.push_back(successor);
            }
        }
        for (LNode* successor : successorNodes) {
            if (onlyBetweenNormalNodes && successor->type != NodeType::normal)
                continue;
            if (Group* target = groupOf(*successor)) {
                group->addOutgoingConstraint(target);
                ++target->incomingConstraintsCount;
            }
        }
        // Links each normal node to the next one in list order, so their relative order survives;
        // other nodes in between do not break the chain. The link covers whole layout units: a
        // unit of 2 nodes followed by one of 3 gives 2 * 3 = 6 edges.
        if (!onlyBetweenNormalNodes && node->type == NodeType::normal) {
            if (last)
                for (LNode* a : layoutUnitNodes(*last))
                    for (LNode* b : layoutUnitNodes(*node)) {
                        Group* ga = groupOf(*a);
                        Group* gb = groupOf(*b);
                        if (ga && gb) {
                            ga->addOutgoingConstraint(gb);
                            ++gb->incomingConstraintsCount;
                        }
                    }
            last = node;
        }
    }
}

// Walks the edges in topological order from the groups without predecessors and returns the first
// (predecessor, successor) pair whose barycenters contradict the edge. A group is checked once all
// its incoming edges have arrived; groups on a cycle never get that far, so the walk still ends.
std::optional<std::pair<Group*, Group*>>
ForsterConstraintResolver::findViolatedConstraint(const std::vector<GroupRef>& groups) const {
    auto indexOf = [&groups](const Group* g) -> std::int64_t {
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].get() == g)
                return static_cast<std::int64_t>(i);
        return -1;
    };
    std::deque<Group*> queue;
    for (const auto& group : groups) {
        group->incomingConstraints.reset();
        if (group->hasOutgoingConstraints() && group->incomingConstraintsCount == 0)
            queue.push_back(group.get());
    }
    while (!queue.empty()) {
        Group* g = queue.front();
        queue.pop_front();
        if (g->hasIncomingConstraints()) {
            const auto bg = g->getBarycenter();
            for (Group* p : *g->incomingConstraints) {
                if (!bg)
                    continue;
                const auto bp = p->getBarycenter();
                const float fp =
                    bp ? static_cast<float>(*bp) : std::numeric_limits<float>::quiet_NaN();
                const float fg = static_cast<float>(*bg);
                // Barycenters equal as floats are a tie, so tiny rounding differences alone cause
                // no merge; the edge is then violated only if p stands after g in the list.
                // Otherwise g must not lie below p: p at 5 and g at 2 are returned. A p without
                // barycenter becomes NaN here and minus infinity below, so it never violates.
                if (fp == fg) {
                    if (indexOf(p) > indexOf(g))
                        return std::make_pair(p, g);
                } else if (*bg < (bp ? *bp : -std::numeric_limits<double>::infinity())) {
                    return std::make_pair(p, g);
                }
            }
        }
        if (!g->outgoingConstraints)
            g->outgoingConstraints.emplace();
        for (Group* s : *g->outgoingConstraints) {
            s->prependIncomingConstraint(g);
            // Compares arrived edges with expected ones, so s is queued when the last comes in;
            // with 2 expected, the first leaves it waiting.
            if (s->incomingConstraintsCount ==
                static_cast<std::int64_t>(s->incomingConstraints->size()))
                queue.push_back(s);
        }
    }
    return std::nullopt;
}

// One scan removes both groups, inserts their merger before the first group with a larger
// barycenter, or at the end, and redirects edges. With degree 1 each and barycenters A 1, s 2, B
// 3, p 5, the edge p -> s merges to (5 + 2) / 2 = 3.5, giving A, B, {p, s}.
void ForsterConstraintResolver::handleViolatedConstraint(Group* first, Group* second,
                                                         std::vector<GroupRef>& groups) {
    auto merged = std::make_shared<ConstraintGroup>(*this, *first, *second);
    mergedInPass.push_back(merged);
    bool inserted = false;
    std::size_t i = 0;
    while (i < groups.size()) {
        Group* current = groups[i].get();
        if (current == first || current == second) {
            // Keep the removed group alive for the rest of the pass: others may still name it.
            mergedInPass.push_back(groups[i]);
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const auto here = current->getBarycenter();
        const auto mine = merged->getBarycenter();
        if (!inserted && here && mine && *mine < *here) {
            groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(i), merged);
            inserted = true;
            // Stepping over the inserted group brings the scan back to current, whose edges must
            // still be redirected.
            ++i;
            continue;
        }
        // However many edges led to the two old groups, a single edge to the merged group replaces
        // them, so its count rises by just one.
        if (current->hasOutgoingConstraints()) {
            const bool removedFirst = current->removeOutgoingConstraint(first);
            const bool removedSecond = current->removeOutgoingConstraint(second);
            if (removedFirst || removedSecond) {
                current->addOutgoingConstraint(merged.get());
                ++merged->incomingConstraintsCount;
            }
        }
        ++i;
    }
    if (!inserted)
        groups.push_back(merged);
}

} // namespace layout
