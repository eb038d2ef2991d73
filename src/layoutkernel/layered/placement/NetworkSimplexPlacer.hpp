#pragma once
// Places the nodes of every layer by network simplex: each node (or, when its size or port
// positions may change, its top and bottom), each port of such a node and each edge between
// layers becomes part of an auxiliary graph whose optimal layering straightens the edges while
// minimum lengths keep nodes and ports apart. The solved values are written back as positions.

#include "layoutkernel/common/NGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace layout {

class LLabel;

class NetworkSimplexPlacer : public ILayoutPhase {
public:
    /// The auxiliary representation of one layered node: one auxiliary node, or a head and a
    /// tail for a node that may change its size or port positions.
    struct NodeRep {
        LNode* origin;
        NNode* head;
        NNode* tail;
        bool isFlexible;
    };

    /// The auxiliary representation of one edge: from its "edge" node to the auxiliary nodes of
    /// its source port (left) and target port (right).
    struct EdgeRep {
        LEdge* origin;
        NEdge* left;
        NEdge* right;

        /// The solved source attachment coordinate minus the target attachment coordinate.
        std::int64_t notStraightBy() const;
        bool isStraight() const { return notStraightBy() == 0; }
    };

    /// A chain of edges through nodes with one incoming and one outgoing edge.
    struct Path {
        std::vector<LEdge*> edges;

        void add(LEdge* edge) { edges.push_back(edge); }
        /// For two edges: puts the one that runs into the middle node first.
        void orderTwoPath();
        bool isTwoPathCenterNodeFlexible() const;
        bool containsLongEdgeDummy() const;
        bool containsFlexibleNode(bool (*test)(NodeFlexibility)) const;
        /// The source of the first edge followed by the target of every edge.
        std::vector<LNode*> nodes() const;
    };

    static constexpr double EDGE_WEIGHT_BASE = 4.0;
    static constexpr double SMALL_EDGE_WEIGHT = 0.1;
    static constexpr double NODE_SIZE_WEIGHT_STATIC = 10000.0;
    static constexpr double NODE_SIZE_WEIGHT_FLEXIBLE = 1.0;
    static constexpr double EPSILON = 0.00001;
    static constexpr int VISITED = -1;
    static constexpr int OTHER = 0;
    static constexpr int JUNCTION = 2;
    static constexpr const char* KEY_NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES =
        "org.zeroduz.dav.layered.nodePlacement.favorStraightEdges";
    static constexpr const char* KEY_THOROUGHNESS = "org.zeroduz.dav.layered.thoroughness";
    static constexpr const char* KEY_PRIORITY_STRAIGHTNESS =
        "org.zeroduz.dav.layered.priority.straightness";
    static constexpr const char* KEY_SPACING_PORT_PORT = "org.zeroduz.dav.spacing.portPort";
    static constexpr const char* KEY_SPACING_PORTS_SURROUNDING =
        "org.zeroduz.dav.spacing.portsSurrounding";
    static constexpr const char* KEY_NODE_LABELS_PLACEMENT = "org.zeroduz.dav.nodeLabels.placement";
    static constexpr const char* KEY_PORT_CONSTRAINTS = "org.zeroduz.dav.portConstraints";
    static constexpr const char* KEY_PORT_DUMMY = "portDummy";

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    void prepare();
    void cleanup();

    // Auxiliary graph
    static bool isFlexibleNode(LNode& node);
    static bool isHandledEdge(const LEdge& edge);
    void buildInitialAuxiliaryGraph();
    void transformLayer(Layer& layer);
    NodeRep transformFixedPosNode(LNode& node);
    NodeRep transformFixedOrderNode(LNode& node);
    void transformPorts(const std::vector<LPortRef>& ports, const NodeRep& rep);
    void transformEdges();
    void transformEdge(LEdge& edge);
    static double getEdgeWeight(const LEdge& edge);
    static double getEdgeWeight(NodeType source, NodeType target);
    NNode* createNode(std::any origin, const char* type, std::int64_t baseLayer);
    NEdge* createEdge(double weight, std::int64_t delta, NNode* source, NNode* target);

    // Constraint edges
    void insertNorthSouthAuxiliaryEdges();
    void insertInLayerEdgeAuxiliaryEdges();
    void insertFlexibleWhereSpaceAuxiliaryEdges();

    // Write-back
    void applyPositions();
    static void adjustLabelPosition(const LNode& node, LLabel& label, double delta);

    // Straight-edge preference
    static int getNodeState(const LNode& node);
    static std::int64_t length(const NEdge* edge);
    void preferStraightEdges();
    void markEdgeCrossings();
    void markCrossingEdges(Layer& left, Layer& right);
    std::vector<Path> identifyPaths();
    Path follow(LEdge* edge, LNode* node, Path path);
    void postProcessTwoPaths();
    bool improveTwoPath(const Path& path, bool probe);

    LGraph* lGraph = nullptr;
    std::shared_ptr<Spacings> spacings;
    std::unique_ptr<NGraph> nGraph;
    std::vector<std::optional<NodeRep>> nodeReps;
    std::vector<std::optional<EdgeRep>> edgeReps;
    std::unordered_map<const LPort*, NNode*> portMap;
    std::int64_t nodeCount = 0;
    std::int64_t edgeCount = 0;
    std::vector<int> nodeState;
    std::vector<Path> twoPaths;
    std::vector<bool> crossing;
    std::vector<NEdge*> flexibleWhereSpacePermitsEdges;

private:
    const NodeRep* repOf(const LNode* node) const;
    const EdgeRep* repOf(const LEdge* edge) const;
    NodeRep* mutableRepOf(const LNode* node);
};

} // namespace layout
