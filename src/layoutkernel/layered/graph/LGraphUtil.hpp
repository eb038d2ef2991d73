#pragma once
// Operations on the layered graph shared by the import, the compound processors, the layout
// transfer and the phases: moving graphs, nested coordinates, external-port dummies, ports and
// their sides, resizing, placement within a layer and the survey of graph features.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <limits>
#include <optional>

namespace layout {

class LGraphUtil {
public:
    LGraphUtil() = delete;

    /// Moves every layerless node, the bend points, junction points and labels of its outgoing
    /// edges by (dx, dy).
    static void offsetGraph(LGraph& graph, double dx, double dy);
    static void offsetGraphs(const std::vector<LGraphRef>& graphs, double dx, double dy);
    /// The smallest integer model order among the layerless nodes; the largest Int when none.
    static std::int64_t getMinimalModelOrder(const LGraph& graph);
    /// Whether child lies (at any depth) inside parent's nested graph; never for itself.
    static bool isDescendant(const LNode* child, const LNode* parent);
    /// Turns a point relative to oldGraph into one relative to newGraph, in place.
    static void changeCoordSystem(KVector& point, const LGraph* oldGraph, const LGraph* newGraph);
    /// The dummy node that stands for an external port inside graph (not added to any list).
    static LNodeRef createExternalPortDummy(IPropertyHolder& propertyHolder,
                                            PortConstraints portConstraints, PortSide portSide,
                                            int netFlow, const KVector& portNodeSize,
                                            const KVector& portPosition,
                                            std::shared_ptr<KVector> portSize,
                                            Direction layoutDirection, LGraph& layeredGraph);
    /// Where an external port lies on the graph's border after layout; moves the dummy there.
    static KVector getExternalPortPosition(const LGraph& graph, LNode& portDummy, double portWidth,
                                           double portHeight);
    /// The graph's direction; DOWN for an aspect ratio below 1, else RIGHT, when it has none.
    static Direction getDirection(const LGraph& graph);
    /// The node's input or output collector port, created on first use; a fresh port for
    /// UNDEFINED.
    static LPort& provideCollectorPort(LGraph* graph, LNode& node, PortType type, PortSide side);
    /// A port for an edge end at endPoint (relative to the node's graph), or a collector port.
    static LPort& createPort(LNode& node, const std::optional<KVector>& endPoint, PortType type,
                             LGraph& layeredGraph);
    static void initializePort(LPort& port, PortConstraints portConstraints, Direction direction,
                               const KVector* anchorPos);
    static PortSide calcPortSide(const LPort& port, Direction direction);
    static double calcPortOffset(const LPort& port, PortSide side);
    static void centerPoint(KVector& point, const KVector& boundary, PortSide side);
    static void resizeNode(LNode& node, const KVector& newSize, bool movePorts, bool moveLabels);
    static void placeNodesHorizontally(Layer& layer, double xoffset);
    static double findMaxNonDummyNodeWidth(const Layer& layer, bool respectNodeMargins);
    /// Stores the set of features of the graph's layerless nodes as GRAPH_PROPERTIES.
    static void computeGraphProperties(LGraph& graph);
    /// The node's individual value, else its graph's, else 0 for numbers, else the default.
    static Value getIndividualOrInherited(const LNode& node, const IProperty& property);
    static double getIndividualOrInheritedDouble(const LNode& node, const IProperty& property);
};

} // namespace layout
