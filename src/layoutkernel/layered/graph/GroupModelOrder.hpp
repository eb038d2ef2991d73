#pragma once
// Model-order lookups of the model-order cycle breakers and layerer, and the calculator that
// folds a node's layer constraint, group and model order into one comparable number.
//
// The six lookup tables are the process's own and start empty: the layout only reads them, and a
// caller of the kernel that wants other model orders, groups or constraints than the nodes'
// ids fills them before it starts the layouts that use them (and empties them afterwards: an
// entry is matched by the address of a node or graph, which a later one may reuse).

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace layout {

class ModelOrderPropertyScaffolding {
public:
    ModelOrderPropertyScaffolding() = delete;

    static inline std::unordered_map<const LNode*, LayerConstraint> layerConstraintByNode;
    static inline std::unordered_map<const LNode*, std::int64_t> modelOrderByNode;
    static inline std::unordered_map<const LNode*, std::int64_t> cycleBreakingGroupIdByNode;
    static inline std::unordered_map<const LGraph*, GroupOrderStrategy> groupOrderStrategyByGraph;
    static inline std::unordered_map<const LGraph*, std::int64_t> maxModelOrderNodesByGraph;
    static inline std::unordered_map<const LGraph*, std::int64_t> cbNumModelOrderGroupsByGraph;

    static std::optional<LayerConstraint> layerConstraint(const LNode& node);
    static std::optional<std::int64_t> modelOrder(const LNode& node);
    static std::optional<std::int64_t> cycleBreakingGroupId(const LNode& node);
    static std::optional<GroupOrderStrategy> groupOrderStrategy(const LGraph* graph);
    static std::optional<std::int64_t> maxModelOrderNodes(const LGraph* graph);
    static std::optional<std::int64_t> cbNumModelOrderGroups(const LGraph* graph);
};

class GroupModelOrderCalculator {
public:
    std::int64_t firstSeparateNodes = 0;
    std::int64_t lastSeparateNodes = 0;

    /// The constraint term for offset plus the node's model order.
    std::int64_t computeConstraintModelOrder(const LNode& node, std::int64_t offset);
    /// The constraint term plus group id times stride plus model order.
    std::int64_t computeConstraintGroupModelOrder(const LNode& node, std::int64_t offset,
                                                  std::int64_t stride);
    void resetInternalCounters() { firstSeparateNodes = lastSeparateNodes = 0; }
    LayerConstraint layerConstraint(const LNode& node) const;
    /// The recorded model order, else the node's id.
    std::int64_t modelOrderProperty(const LNode& node) const;
    /// (group id, model order).
    std::pair<std::int64_t, std::int64_t> groupModelOrderComponents(const LNode& node) const;

private:
    std::int64_t constraintTerm(const LNode& node, std::int64_t offset);
};

using org_zeroduz_dav_alg_layered_p1cycles_ModelOrderPropertyScaffolding =
    ModelOrderPropertyScaffolding;
using org_zeroduz_dav_alg_layered_p1cycles_GroupModelOrderCalculator = GroupModelOrderCalculator;

} // namespace layout
