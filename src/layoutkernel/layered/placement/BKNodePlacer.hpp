#pragma once
// Node placement by the Brandes-Koepf method: up to four candidate layouts (one per pair of sweep
// directions), each made of blocks of aligned nodes that are compacted against each other, then
// either their balanced combination or the narrowest candidate that keeps every layer's order.
// Coordinates computed here run along the layer axis (a node's position.y).
//
// Each candidate is exactly as tall as the longest chain of "directly above in some layer" through
// its blocks. A block is straight, so the depth it needs in one layer holds in every layer it
// spans; on large graphs with many crossings such carried depths add up from layer to layer along
// the sweep, and even the balanced combination is then several times wider than the
// network-simplex placer's (BM_PlacementWidth in bench/LayeredBench.cpp).

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace layout {

enum class VDirection { DOWN, UP };
enum class HDirection { RIGHT, LEFT };

/// Numbers the layers and nodes of a graph and keeps, per node, its neighbours in the previous and
/// the next layer (sorted by position, only the edges of the highest straightness priority).
class NeighborhoodInformation {
public:
    using Neighbor = std::pair<LNode*, LEdge*>;

    std::int64_t nodeCount = 0;
    std::vector<std::int64_t> layerIndex;
    std::vector<std::int64_t> nodeIndex;
    std::vector<std::vector<Neighbor>> leftNeighbors;
    std::vector<std::vector<Neighbor>> rightNeighbors;

    /// Renumbers every layer and node of graph and fills the tables.
    static std::unique_ptr<NeighborhoodInformation> buildFor(LGraph& graph);
    static void determineAllLeftNeighbors(NeighborhoodInformation& ni, LGraph& graph);
    static void determineAllRightNeighbors(NeighborhoodInformation& ni, LGraph& graph);
    static std::vector<Neighbor> sortNeighbors(std::vector<Neighbor> list,
                                               const std::vector<std::int64_t>& nodeIndex);
    void cleanup();

    /// The node's index in its layer; 0 for a node the tables do not know.
    std::int64_t indexOf(const LNode* node) const;
    const std::vector<Neighbor>& leftOf(const LNode* node) const;
    const std::vector<Neighbor>& rightOf(const LNode* node) const;
};

/// One candidate layout: blocks, classes and block positions, indexed by node id.
class BKAlignedLayout {
public:
    BKAlignedLayout();
    BKAlignedLayout(LGraph& graph, std::int64_t nodeCount, VDirection vdir, HDirection hdir);

    std::vector<LNode*> root;
    std::vector<double> blockSize;
    std::vector<LNode*> align;
    std::vector<double> innerShift;
    std::vector<LNode*> sink;
    std::vector<double> shift;
    std::vector<double> y;
    VDirection vdir = VDirection::DOWN;
    HDirection hdir = HDirection::RIGHT;
    std::vector<bool> su;
    std::vector<bool> od;
    LGraphRef layeredGraph;
    std::shared_ptr<Spacings> spacings;

    double layoutSize() const;
    double calculateDelta(const LPort& port1, const LPort& port2) const;
    void shiftBlock(LNode* node, double delta);
    double getMinY(LNode* node) const;
    double getMaxY(LNode* node) const;
    static LNode* getUpperNeighbor(const LNode* node, const NeighborhoodInformation& ni);
    static LNode* getLowerNeighbor(const LNode* node, const NeighborhoodInformation& ni);
    double checkSpaceAbove(LNode* blockNode, double delta, const NeighborhoodInformation& ni) const;
    double checkSpaceBelow(LNode* blockNode, double delta, const NeighborhoodInformation& ni) const;
    std::string toString() const;
    void cleanup();

    /// Bound-checked slot of a node: nullopt for a node whose id lies outside the tables.
    std::optional<std::size_t> slot(const LNode* node) const;
    /// The node's block root, the node itself when it has none.
    LNode* rootOf(LNode* node) const;
    /// Absolute position of a port along the layer axis.
    double absolute(const LPort& port) const;

private:
    void initArrays(std::size_t count);
    double spacingBetween(const LNode& a, const LNode& b) const;
};

/// Decides whether a block is held where one of its edges becomes straight.
class ThresholdStrategy {
public:
    static constexpr double THRESHOLD = 1.7976931348623157e308;

    struct Postprocessable {
        Postprocessable(LNode* free, bool isRoot) : free(free), isRoot(isRoot) {}
        LNode* free;
        bool isRoot;
        bool hasEdges = false;
        LEdge* edge = nullptr;
    };

    virtual ~ThresholdStrategy() = default;
    virtual void init(BKAlignedLayout& layout, const NeighborhoodInformation& info);
    void finishBlock(LNode* node) { blockFinished.insert(node); }
    virtual double calculateThreshold(double oldThresh, LNode* blockRoot, LNode* currentNode);
    virtual void postProcess() {}
    static LNode* getOther(const LEdge& edge, LNode* node);

    std::unordered_set<const LNode*> blockFinished;
    std::deque<Postprocessable> postProcessablesQueue;
    std::vector<Postprocessable> postProcessablesStack;

protected:
    /// The value that leaves a block unconstrained in the compaction direction.
    double invalid() const;
    BKAlignedLayout* bal = nullptr;
    const NeighborhoodInformation* ni = nullptr;
};

class NullThresholdStrategy : public ThresholdStrategy {
public:
    double calculateThreshold(double, LNode*, LNode*) override { return invalid(); }
};

/// Straightens one edge at the start and one at the end of every block.
class SimpleThresholdStrategy : public ThresholdStrategy {
public:
    double calculateThreshold(double oldThresh, LNode* blockRoot, LNode* currentNode) override;
    void postProcess() override;
    Postprocessable pickEdge(Postprocessable pp);
    double getBound(LNode* blockNode, bool isRoot);
    bool process(const Postprocessable& pp);
};

/// Groups nodes of consecutive layers into blocks and lines up the ports inside each block.
class BKAligner {
public:
    BKAligner(LGraph& graph, const NeighborhoodInformation& ni) : layeredGraph(graph), ni(ni) {}
    void verticalAlignment(BKAlignedLayout& layout,
                           const std::unordered_set<const LEdge*>& markedEdges);
    void insideBlockShift(BKAlignedLayout& layout);

private:
    LGraph& layeredGraph;
    const NeighborhoodInformation& ni;
};

/// Gives every block its position, packing blocks against their neighbours and classes against
/// each other.
class BKCompactor {
public:
    struct ClassNode;
    struct ClassEdge {
        double separation;
        std::size_t target;
    };
    struct ClassNode {
        std::optional<double> classShift;
        LNode* node = nullptr;
        std::vector<ClassEdge> outgoing;
        std::int64_t indegree = 0;
    };

    BKCompactor(LGraph& graph, const NeighborhoodInformation& ni);
    void horizontalCompaction(BKAlignedLayout& layout);

    std::unique_ptr<ThresholdStrategy> threshStrategy;
    std::shared_ptr<Spacings> spacings;
    bool useSimpleThreshold = false;

private:
    void placeBlock(LNode* root, BKAlignedLayout& layout);
    void placeClasses(BKAlignedLayout& layout);
    std::size_t getOrCreateClassNode(LNode* sink);

    LGraph& layeredGraph;
    const NeighborhoodInformation& ni;
    // Class nodes in creation order, so the class graph is walked the same way on every run.
    std::vector<ClassNode> classNodes;
    std::unordered_map<const LNode*, std::size_t> sinkNodes;
    std::unordered_set<const LNode*> placedBlockRoots;
    double interClassSpacing = 0;
};

/// The default phase-4 placer.
class BKNodePlacer : public ILayoutPhase {
public:
    static constexpr std::size_t MIN_LAYERS_FOR_CONFLICTS = 3;

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    static FixedAlignment getFixedAlignment(const LGraph& graph);
    static bool getFavorStraightEdges(const LGraph& graph);
    void markConflicts(LGraph& graph);
    bool incidentToInnerSegment(const LNode& node, std::int64_t layer1, std::int64_t layer2) const;
    BKAlignedLayout createBalancedLayout(const std::vector<BKAlignedLayout>& layouts,
                                         std::int64_t nodeCount);
    static bool checkOrderConstraint(const LGraph& graph, const BKAlignedLayout& layout);
    /// Block root to its nodes, in layer-then-node order; roots in first-seen order.
    static std::vector<std::pair<LNode*, std::vector<LNode*>>>
    getBlocks(const BKAlignedLayout& layout);

private:
    // Held weakly: a placer kept by the driver must not keep the graph it placed alive.
    std::weak_ptr<LGraph> lGraph;
    std::unordered_set<const LEdge*> markedEdges;
    std::unique_ptr<NeighborhoodInformation> ni;
    bool produceBalancedLayout = false;
};

/// The processors a placer needs for graphs with external ports, shared by the placers.
std::shared_ptr<LayeredConfiguration> hierarchyProcessingAdditions(const LGraph& graph);

/// Stacks every layer's nodes top to bottom with their spacings and centres each layer on the
/// tallest one.
class SimpleNodePlacer : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// The placement itself, also the fallback of other placers whose result breaks an order.
    static void place(LGraph& graph);
};

} // namespace layout
