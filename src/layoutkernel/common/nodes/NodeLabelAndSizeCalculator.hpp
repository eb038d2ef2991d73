#pragma once
// Sizes nodes and places their ports, port labels and node labels through the graph adapters,
// so the same sequence serves any graph model.

#include "layoutkernel/common/nodes/NodeContext.hpp"
#include "layoutkernel/common/nodes/NodeMarginCalculator.hpp"

#include <memory>
#include <optional>

namespace layout {

struct NodeLabelAndSizeCalculator {
    /// Every node of the graph, results applied, inside port labels not ignored.
    static void process(GraphAdapter& graph);
    /// The sequence for one node; returns its new size. Without `applyResults` nothing reaches
    /// the graph and the sequence stops once the height is known.
    static KVector process(GraphAdapter& graph, std::shared_ptr<NodeAdapter> node,
                           bool applyResults, bool ignoreInsidePortLabels);
    /// The room the node's inside labels need along each border.
    static DavPadding computeInsideNodeLabelPadding(GraphAdapter& graph,
                                                    std::shared_ptr<NodeAdapter> node,
                                                    Direction layoutDirection);
};

struct NodeLabelAndSizeUtilities {
    static constexpr double DEFAULT_MINIMUM_SIZE = 20.0;
    /// Constraints holding nothing beyond this set leave the node at the size it has.
    static constexpr SizeConstraint EFFECTIVELY_FIXED_SIZE_CONSTRAINTS =
        SizeConstraint::portLabels();

    static KVector getMinimumNodeOrClientAreaSize(const NodeContext& context);
    static std::optional<KVector> getMinimumClientAreaSize(const NodeContext& context);
    static std::optional<KVector> getMinimumNodeSize(const NodeContext& context);
    static void setupMinimumClientAreaSize(NodeContext& context);
    static void setupNodePaddingForPortsWithOffset(NodeContext& context);
    static void offsetSouthernPortsByNodeSize(NodeContext& context);
    static void setNodePadding(NodeContext& context);
    static void applyStuff(NodeContext& context);
    static bool areSizeConstraintsFixed(const NodeContext& context);
    static bool isFirstOutsidePortLabelPlacedDifferently(const NodeContext& context, PortSide side);
};

struct NodeSizeCalculator {
    static void setNodeWidth(NodeContext& context);
    static void setNodeHeight(NodeContext& context);
};

struct NodeDimensionCalculation {
    static void calculateLabelAndNodeSizes(const std::shared_ptr<GraphAdapter>& adapter);
    static void calculateNodeMargins(const std::shared_ptr<GraphAdapter>& adapter);
    static NodeMarginCalculator
    getNodeMarginCalculator(const std::shared_ptr<GraphAdapter>& adapter);
    static void sortPortLists(const std::shared_ptr<GraphAdapter>& adapter);
};

/// Port sorting, sizing and margins for a whole graph.
class NodeMicroLayout {
public:
    static NodeMicroLayout forGraph(std::shared_ptr<GraphAdapter> adapter) {
        return NodeMicroLayout(std::move(adapter));
    }
    void execute();

    std::shared_ptr<GraphAdapter> adapter;

private:
    explicit NodeMicroLayout(std::shared_ptr<GraphAdapter> adapter) : adapter(std::move(adapter)) {}
};

} // namespace layout
