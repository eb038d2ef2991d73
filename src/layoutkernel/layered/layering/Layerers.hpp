#pragma once
// The second phase of the layered algorithm: every layerless node is given a layer so that edges
// run from lower to higher layers. No dummy nodes are made here.

#include "layoutkernel/layered/graph/GroupModelOrder.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <vector>

namespace layout {

/// The processors the longest-path, network-simplex and model-order layerers ask for.
std::shared_ptr<LayeredConfiguration> layerConstraintConfiguration();

/// Network simplex per connected component, largest first, balanced against earlier ones.
class NetworkSimplexLayerer : public ILayoutPhase {
public:
    std::vector<LNode*> componentNodes;
    std::vector<char> nodeVisited;

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    std::vector<std::vector<LNode*>> findConnectedComponents(const std::vector<LNodeRef>& nodes);
    void collectComponentDFS(LNode& start);
};

/// Layers by the longest path to a sink (or, for the source form, from a source).
class LongestPathLayerer : public ILayoutPhase {
public:
    std::vector<std::int64_t> nodeHeights;

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// The node's height, computed once. The walk keeps its own stack; a node met again while
    /// its height is being computed (a cycle left by an earlier phase) adds nothing.
    std::int64_t visit(LNode& node);

protected:
    explicit LongestPathLayerer(bool towardsSources) : towardsSources_(towardsSources) {}

public:
    LongestPathLayerer() : LongestPathLayerer(false) {}

private:
    bool towardsSources_;
    LGraph* layeredGraph_ = nullptr;
};

class LongestPathSourceLayerer : public LongestPathLayerer {
public:
    LongestPathSourceLayerer() : LongestPathLayerer(true) {}
};

/// Keeps the layering of the nodes' current x positions; backward edges push their targets on.
class InteractiveLayerer : public ILayoutPhase {
public:
    struct LayerSpan {
        double start;
        double end;
        std::vector<LNode*> nodes;
    };

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    static void insert(LNode& node, double minx, double maxx, std::vector<LayerSpan>& spans);
};

/// Fills layers in model order; a node opens a new layer when a predecessor lies in the current
/// one.
class BreadthFirstModelOrderLayerer : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_p2layers_NetworkSimplexLayerer = NetworkSimplexLayerer;
using org_zeroduz_dav_alg_layered_p2layers_LongestPathLayerer = LongestPathLayerer;
using org_zeroduz_dav_alg_layered_p2layers_LongestPathSourceLayerer = LongestPathSourceLayerer;
using org_zeroduz_dav_alg_layered_p2layers_InteractiveLayerer = InteractiveLayerer;
using org_zeroduz_dav_alg_layered_p2layers_BreadthFirstModelOrderLayerer =
    BreadthFirstModelOrderLayerer;
using org_zeroduz_dav_alg_layered_p2layers_CoffmanGrahamLayerer = EmptyLayoutPhase;
using org_zeroduz_dav_alg_layered_p2layers_StretchWidthLayerer = EmptyLayoutPhase;
using org_zeroduz_dav_alg_layered_p2layers_MinWidthLayerer = EmptyLayoutPhase;
using org_zeroduz_dav_alg_layered_p2layers_DepthFirstModelOrderLayerer = EmptyLayoutPhase;

} // namespace layout
