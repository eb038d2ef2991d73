/*
 * Declares two ways to lay out an LGraph, doLayout and doCompoundLayout, beside a set of test
 * functions that carry a TestExecutionState from call to call. The configurator, the components
 * processor and the compound pre- and postprocessor are members, so one instance keeps them from
 * run to run. The static helpers need no instance: a graph's place in the hierarchy is read from
 * its parent node, a node's content from its nestedGraph pointer.
 */
#pragma once
// The driver of the layered algorithm: configures a graph, runs its processor list (per connected
// component, or bottom-up through a hierarchy of nested graphs) and resizes the result.

#include "layoutkernel/core/LayoutProvider.hpp"
#include "layoutkernel/layered/components/ComponentsProcessor.hpp"
#include "layoutkernel/layered/graph/CompoundGraphPostprocessor.hpp"
#include "layoutkernel/layered/graph/CompoundGraphPreprocessor.hpp"
#include "layoutkernel/layered/graph/GraphConfigurator.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace layout {

class IDavProgressMonitor;

class DavLayered {
public:
    // A fresh state starts at step 0. getGraphs returns a reference into the state, so it must not
    // outlive the state it came from.
    class TestExecutionState {
    public:
        std::vector<LGraphRef> graphs;
        std::size_t step = 0;
        const std::vector<LGraphRef>& getGraphs() const { return graphs; }
        std::size_t getStep() const { return step; }
    };

    GraphConfigurator graphConfigurator;
    ComponentsProcessor componentsProcessor;
    std::shared_ptr<CompoundGraphPreprocessor> compoundGraphPreprocessor =
        std::make_shared<CompoundGraphPreprocessor>();
    std::shared_ptr<CompoundGraphPostprocessor> compoundGraphPostprocessor =
        std::make_shared<CompoundGraphPostprocessor>();
    // Null until a controller is set. The class holds a plain pointer and does not delete it, so
    // the caller must keep the controller alive while it is set.
    TestController* testController = nullptr;

    void doLayout(LGraph& graph, IDavProgressMonitor* monitor);
    void doCompoundLayout(LGraph& graph, IDavProgressMonitor* monitor);
    void hierarchicalLayout(LGraph& root, IDavProgressMonitor& monitor);
    // The result holds raw pointers that own nothing; use them only while the hierarchy under root
    // exists.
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
