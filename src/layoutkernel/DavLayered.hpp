#pragma once
// The driver of the layered algorithm: configures a graph, runs its processor list (per connected
// component, or bottom-up through a hierarchy of nested graphs) and resizes the result.

#include "layoutkernel/GraphConfigurator.hpp"
#include "layoutkernel/LayoutProvider.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace layout {

class IDavProgressMonitor;

/// How the flat road splits a graph into connected components and puts the laid-out components
/// back together. The default keeps the graph whole (one component, nothing to combine); the
/// components processing installs its own.
struct ComponentsSplitting {
    std::function<std::vector<LGraphRef>(LGraph&)> split;
    std::function<void(const std::vector<LGraphRef>&, LGraph&)> combine;
};

class DavLayered {
public:
    class TestExecutionState {
    public:
        std::vector<LGraphRef> graphs;
        std::size_t step = 0;
        const std::vector<LGraphRef>& getGraphs() const { return graphs; }
        std::size_t getStep() const { return step; }
    };

    GraphConfigurator graphConfigurator;
    ComponentsSplitting componentsProcessor;
    TestController* testController = nullptr;

    DavLayered();

    void doLayout(LGraph& graph, IDavProgressMonitor* monitor);
    void doCompoundLayout(LGraph& graph, IDavProgressMonitor* monitor);
    void hierarchicalLayout(LGraph& root, IDavProgressMonitor& monitor);
    static std::vector<LGraph*> collectAllGraphsBottomUp(LGraph& root);
    static void reviewAndCorrectHierarchicalProcessors(LGraph& root,
                                                       const std::vector<LGraph*>& graphs);
    static bool isRoot(const LGraph& graph) { return graph.getParentNode() == nullptr; }
    static bool hasNestedGraph(const LNode& node) { return node.nestedGraph != nullptr; }
    /// Runs the graph's processor list, then moves every node back to the layerless nodes.
    void layout(LGraph& graph, IDavProgressMonitor& monitor);
    void resizeGraph(LGraph& graph);
    void applyGraphResize(LGraph& graph, const KVector& oldSize, const KVector& newSize);

    TestExecutionState prepareLayoutTest(LGraphRef graph);
    bool isLayoutTestFinished(const TestExecutionState& state) const;
    void runLayoutTestStep(TestExecutionState& state);
    void runLayoutTestUntil(TestExecutionState& state);
    std::vector<AnyGraphProcessor>
    getLayoutTestConfiguration(const TestExecutionState& state) const;
    void layoutTest(const std::vector<LGraphRef>& graphs, const AnyGraphProcessor& processor);
    void setTestController(TestController* controller) { testController = controller; }
};

} // namespace layout
