#pragma once
// Model-order lookups of the model-order cycle breakers and layerer, and the calculator that
// folds a node's layer constraint, group and model order into one comparable number.
//
// The lookup tables belong to one run (each phase instance holds its own), so entries never
// outlive the nodes they describe and concurrent layouts never share them.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace layout {

class ModelOrderPropertyScaffolding {
public:
    std::unordered_map<const LNode*, LayerConstraint> layerConstraintByNode;
    std::unordered_map<const LNode*, std::int64_t> modelOrderByNode;
    std::unordered_map<const LNode*, std::int64_t> cycleBreakingGroupIdByNode;
    std::unordered_map<const LGraph*, GroupOrderStrategy> groupOrderStrategyByGraph;
    std::unordered_map<const LGraph*, std::int64_t> maxModelOrderNodesByGraph;
    std::unordered_map<const LGraph*, std::int64_t> cbNumModelOrderGroupsByGraph;

    std::optional<LayerConstraint> layerConstraint(const LNode& node) const;
    std::optional<std::int64_t> modelOrder(const LNode& node) const;
    std::optional<std::int64_t> cycleBreakingGroupId(const LNode& node) const;
    std::optional<GroupOrderStrategy> groupOrderStrategy(const LGraph* graph) const;
    std::optional<std::int64_t> maxModelOrderNodes(const LGraph* graph) const;
    std::optional<std::int64_t> cbNumModelOrderGroups(const LGraph* graph) const;
};

class GroupModelOrderCalculator {
public:
    explicit GroupModelOrderCalculator(const ModelOrderPropertyScaffolding& scaffolding)
        : scaffolding_(&scaffolding) {}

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
    const ModelOrderPropertyScaffolding* scaffolding_;
};

using org_zeroduz_dav_alg_layered_p1cycles_ModelOrderPropertyScaffolding =
    ModelOrderPropertyScaffolding;
using org_zeroduz_dav_alg_layered_p1cycles_GroupModelOrderCalculator = GroupModelOrderCalculator;

/// Phases that order nodes by model order (cycle breakers, the model-order layerer) read the run's
/// lookup tables from here.
class ModelOrderAware {
public:
    std::shared_ptr<ModelOrderPropertyScaffolding> scaffolding =
        std::make_shared<ModelOrderPropertyScaffolding>();
};

} // namespace layout
