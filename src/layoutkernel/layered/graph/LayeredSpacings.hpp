#pragma once
// How much space lies between two nodes of the layered graph, by their node types, within a layer
// (vertical) or between neighbouring layers (horizontal).

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <array>

namespace layout {

class Spacings : public Object {
public:
    /// The tables for graph; the values are read from the graph when asked.
    explicit Spacings(LGraph& graph);
    /// The tables for a new empty graph.
    Spacings();

    std::weak_ptr<LGraph> graph;
    static constexpr int n = 8;
    std::array<const IProperty*, 64> nodeTypeSpacingOptionsHorizontal{};
    std::array<const IProperty*, 64> nodeTypeSpacingOptionsVertical{};

    double getHorizontalSpacing(NodeType a, NodeType b) const;
    double getVerticalSpacing(NodeType a, NodeType b) const;
    /// The larger of the two nodes' values of the pair's option.
    double getHorizontalSpacing(const LNode& a, const LNode& b) const;
    double getVerticalSpacing(const LNode& a, const LNode& b) const;
    /// As for two nodes when both are nodes; 0 otherwise.
    double getHorizontalSpacing(const LGraphElement& a, const LGraphElement& b) const;
    /// The node's individual value of the option, else its graph's value; 0 when neither.
    static double getIndividualOrDefault(const LNode& node, const IProperty& option);

private:
    void precalculateNodeTypeSpacings();
    double graphValue(const IProperty* option) const;
    static double nodesValue(const IProperty* option, const LNode& a, const LNode& b);

    // Keeps the graph of the parameterless form alive.
    LGraphRef ownGraph_;
};

/// The spacing table stored on the graph, or a table of the default spacings when it holds none,
/// so a placer never lets nodes touch.
std::shared_ptr<Spacings> spacingsOf(const LGraph& graph);

/// Names the layered spacing catalogue; it holds nothing.
class LayeredSpacings {
public:
    LayeredSpacings() = default;
};

using org_zeroduz_dav_alg_layered_options_Spacings = Spacings;
using org_zeroduz_dav_alg_layered_options_LayeredSpacings = LayeredSpacings;

} // namespace layout
