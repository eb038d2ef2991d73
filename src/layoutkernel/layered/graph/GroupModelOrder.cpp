/*
 * Reads static tables keyed by the address of a node or graph and folds what they say about a node
 * into one comparable number. Each lookup answers nothing when there is no entry, and the
 * calculator then falls back to no constraint, the node's id or group 0. The two compute methods
 * add a constraint term to the order, and that term can advance counters kept in the calculator,
 * so a result may depend on the calls made since the last reset.
 */
#include "layoutkernel/layered/graph/GroupModelOrder.hpp"

namespace layout {

namespace {
template <typename Map, typename Key>
auto lookup(const Map& map, Key key) -> std::optional<typename Map::mapped_type> {
    auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}
} // namespace

std::optional<LayerConstraint> ModelOrderPropertyScaffolding::layerConstraint(const LNode& node) {
    return lookup(layerConstraintByNode, &node);
}
std::optional<std::int64_t> ModelOrderPropertyScaffolding::modelOrder(const LNode& node) {
    return lookup(modelOrderByNode, &node);
}
std::optional<std::int64_t> ModelOrderPropertyScaffolding::cycleBreakingGroupId(const LNode& node) {
    return lookup(cycleBreakingGroupIdByNode, &node);
}
std::optional<GroupOrderStrategy>
ModelOrderPropertyScaffolding::groupOrderStrategy(const LGraph* graph) {
    if (!graph)
        return std::nullopt;
    return lookup(groupOrderStrategyByGraph, graph);
}
std::optional<std::int64_t> ModelOrderPropertyScaffolding::maxModelOrderNodes(const LGraph* graph) {
    if (!graph)
        return std::nullopt;
    return lookup(maxModelOrderNodesByGraph, graph);
}
std::optional<std::int64_t>
ModelOrderPropertyScaffolding::cbNumModelOrderGroups(const LGraph* graph) {
    if (!graph)
        return std::nullopt;
    return lookup(cbNumModelOrderGroupsByGraph, graph);
}

LayerConstraint GroupModelOrderCalculator::layerConstraint(const LNode& node) const {
    return ModelOrderPropertyScaffolding::layerConstraint(node).value_or(LayerConstraint::NONE);
}

std::int64_t GroupModelOrderCalculator::modelOrderProperty(const LNode& node) const {
    // A node without an entry is compared by its id on the same scale as recorded orders, so
    // filling the table for some nodes mixes the two numberings.
    return ModelOrderPropertyScaffolding::modelOrder(node).value_or(node.id);
}

std::pair<std::int64_t, std::int64_t>
GroupModelOrderCalculator::groupModelOrderComponents(const LNode& node) const {
    return {ModelOrderPropertyScaffolding::cycleBreakingGroupId(node).value_or(0),
            modelOrderProperty(node)};
}

// Shifts constrained nodes into bands. With offset 100 and order 7, FIRST gives -93, no constraint
// 7 and LAST 107. The bands stay apart only while the rest of the sum stays within the offset.
std::int64_t GroupModelOrderCalculator::constraintTerm(const LNode& node, std::int64_t offset) {
    switch (layerConstraint(node)) {
    case LayerConstraint::NONE:
        return 0;
    case LayerConstraint::FIRST:
        return -offset;
    case LayerConstraint::FIRST_SEPARATE:
        // The counter is read before it grows, so with offset 100 the first such node gets -200
        // and the second -199. Asking again for the same node yields a new number.
        return firstSeparateNodes++ - 2 * offset;
    case LayerConstraint::LAST:
        return offset;
    case LayerConstraint::LAST_SEPARATE:
        return lastSeparateNodes++ + 2 * offset;
    }
    return 0;
}

std::int64_t GroupModelOrderCalculator::computeConstraintModelOrder(const LNode& node,
                                                                    std::int64_t offset) {
    return constraintTerm(node, offset) + modelOrderProperty(node);
}

// Group 2 with stride 100 and order 7 gives 207 when unconstrained. Orders must lie in 0 to stride
// - 1, or neighbouring groups overlap.
std::int64_t GroupModelOrderCalculator::computeConstraintGroupModelOrder(const LNode& node,
                                                                         std::int64_t offset,
                                                                         std::int64_t stride) {
    auto [group, order] = groupModelOrderComponents(node);
    return constraintTerm(node, offset) + group * stride + order;
}

} // namespace layout
