/*
 * Lays out graphs by running each graph's own list of processors over it in order. A flat layout
 * splits the graph into components, runs the full list on one component after another, then
 * combines them and fits the size. A compound layout instead advances all graphs of a hierarchy
 * side by side, so that processors working on the whole hierarchy run once, on the root. A third
 * path applies the list one processor at a time for tests. The lists are read only after the
 * configurator has prepared the graph, and cancellation is checked between processors in both full
 * layouts.
 */
#include "layoutkernel/layered/DavLayered.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/components/ComponentsProcessor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <fmt/format.h>

namespace layout {

// Without a given monitor, a local one serves for the length of the call. A single component runs
// directly on the main monitor, while several share its one unit of work equally, 0.25 each for
// four. A cancelled run returns before combine, so the components' results are not merged into
// graph.
void DavLayered::doLayout(LGraph& graph, IDavProgressMonitor* given) {
    BasicProgressMonitor own;
    IDavProgressMonitor& monitor = given ? *given : own;
    monitor.begin("Layered layout", 1);
    graphConfigurator.prepareGraphForLayout(graph);
    std::vector<LGraphRef> components = componentsProcessor.split(graph);
    if (components.size() == 1) {
        layout(*components.front(), monitor);
    } else {
        float work = 1.0f / static_cast<float>(components.size());
        for (const auto& component : components) {
            if (monitor.isCanceled())
                return;
            if (IDavProgressMonitor* sub = monitor.subTask(work))
                layout(*component, *sub);
        }
    }
    if (monitor.isCanceled())
        return;
    componentsProcessor.getGraphPlacer().combine(components, graph);
    resizeGraph(graph);
    monitor.done();
}

void DavLayered::layout(LGraph& graph, IDavProgressMonitor& monitor) {
    // A monitor that is already running belongs to the caller, as with doLayout's single
    // component, so it is neither begun nor finished here.
    bool wasRunning = monitor.isRunning();
    if (!wasRunning)
        monitor.begin("Component Layout", 1);
    const std::vector<AnyGraphProcessor>* listed = processorsOf(graph);
    if (!listed)
        return;
    // The loop works on a copy, so a processor that changes the list stored on the graph cannot
    // invalidate the iteration.
    const std::vector<AnyGraphProcessor> processors = *listed;
    if (monitor.isLoggingEnabled()) {
        monitor.log(
            Value(fmt::format("DAV Layered uses the following {} modules:", processors.size())));
        for (std::size_t i = 0; i < processors.size(); ++i)
            monitor.log(Value(fmt::format("   Slot {:02}: AnyGraphProcessor", i)));
    }
    float work = processors.empty() ? 0.0f : 1.0f / static_cast<float>(processors.size());
    // The std::any must hold exactly an LGraph*, because any_cast matches the precise type; the
    // other callers of process wrap the same pointer type.
    std::any erased(&graph);
    for (const auto& processor : processors) {
        if (monitor.isCanceled())
            return;
        if (IDavProgressMonitor* sub = monitor.subTask(work))
            processor.process(erased, *sub);
    }
    // Layers exist only while the processors run. Afterwards the nodes go back to layerlessNodes,
    // the list that applyGraphResize and collectAllGraphsBottomUp read, and drop their link to the
    // layer before the layers are cleared.
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes) {
            graph.layerlessNodes.push_back(node);
            node->layer.reset();
        }
    graph.layers.clear();
    if (!wasRunning)
        monitor.done();
}

void DavLayered::doCompoundLayout(LGraph& graph, IDavProgressMonitor* given) {
    BasicProgressMonitor own;
    IDavProgressMonitor& monitor = given ? *given : own;
    monitor.begin("Layered layout", 2);
    // Every graph of the hierarchy is laid out on its own, so edges between levels are cut into
    // one segment per graph first and joined again once all graphs have their layout.
    if (IDavProgressMonitor* sub = monitor.subTask(1))
        compoundGraphPreprocessor->process(graph, *sub);
    if (IDavProgressMonitor* sub = monitor.subTask(1))
        hierarchicalLayout(graph, *sub);
    if (IDavProgressMonitor* sub = monitor.subTask(1))
        compoundGraphPostprocessor->process(graph, *sub);
    monitor.done();
}

// Each graph is recorded before the graphs nested in it, so reversing the list puts children ahead
// of their parents and the root last. With A and B in the root and C in A, the list root, A, B, C
// comes back as C, B, A, root.
std::vector<LGraph*> DavLayered::collectAllGraphsBottomUp(LGraph& root) {
    std::vector<LGraph*> result{&root};
    std::vector<LGraph*> stack{&root};
    while (!stack.empty()) {
        LGraph* graph = stack.back();
        stack.pop_back();
        for (const auto& node : graph->layerlessNodes)
            if (node->nestedGraph) {
                result.push_back(node->nestedGraph.get());
                stack.push_back(node->nestedGraph.get());
            }
    }
    return {result.rbegin(), result.rend()};
}

// Gives every graph the root's hierarchical greedy switch type, or an empty value if the root has
// none, but only when all graphs use the root's crossing minimization strategy; otherwise nothing
// is changed. It runs before any graph is prepared, so the configurator sees the aligned values.
void DavLayered::reviewAndCorrectHierarchicalProcessors(LGraph& root,
                                                        const std::vector<LGraph*>& graphs) {
    auto strategy = [](const LGraph& g) {
        return readEnumLenient<CrossingMinimizationStrategy>(
            g, LayeredOptions::CROSSING_MINIMIZATION_STRATEGY);
    };
    auto rootStrategy = strategy(root);
    for (LGraph* graph : graphs)
        if (strategy(*graph) != rootStrategy)
            return;
    auto rootType = readEnumLenient<GreedySwitchType>(
        root, LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_HIERARCHICAL_TYPE);
    for (LGraph* graph : graphs)
        graph->setProperty(LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_HIERARCHICAL_TYPE,
                           rootType ? Value(*rootType) : Value());
}

// Sweeps over the graphs bottom-up, running each one's processors up to and including its next
// hierarchy-aware one. Take a child with the list a, H, b and a root with c, H, d, where H is
// hierarchy-aware: the first sweep runs a on the child, then c and H on the root, and the second
// runs b, then d.
void DavLayered::hierarchicalLayout(LGraph& root, IDavProgressMonitor& monitor) {
    auto graphs = collectAllGraphsBottomUp(root);
    reviewAndCorrectHierarchicalProcessors(root, graphs);
    struct Entry {
        LGraph* graph;
        std::vector<AnyGraphProcessor> processors;
        std::size_t next = 0;
    };
    std::vector<Entry> entries;
    float total = 0;
    for (LGraph* graph : graphs) {
        graphConfigurator.prepareGraphForLayout(*graph);
        const auto* listed = processorsOf(*graph);
        Entry entry{graph, listed ? *listed : std::vector<AnyGraphProcessor>{}};
        total += static_cast<float>(entry.processors.size());
        entries.push_back(std::move(entry));
    }
    monitor.begin("Recursive hierarchical layout", total);
    // Points into entries, so it is set only once the vector has stopped growing. If every graph
    // has a parent node it stays null and no processor runs.
    Entry* rootEntry = nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!it->graph->getParentNode()) {
            rootEntry = &*it;
            break;
        }
    while (rootEntry && rootEntry->next < rootEntry->processors.size()) {
        if (monitor.isCanceled())
            break;
        for (auto& entry : entries) {
            std::any erased(entry.graph);
            while (entry.next < entry.processors.size()) {
                // The deadline reaches the hierarchical road too, before every processor.
                if (monitor.isCanceled())
                    break;
                const AnyGraphProcessor& processor = entry.processors[entry.next++];
                bool isChild = entry.graph->getParentNode() != nullptr;
                // The child's index has already moved past this processor, so the child skips it
                // for good and resumes after it in the next sweep. The root comes last in the
                // sweep and runs it once the children have reached this point.
                if (processor.isHierarchyAware && isChild)
                    break;
                if (IDavProgressMonitor* sub = monitor.subTask(1))
                    processor.process(erased, *sub);
                if (processor.isHierarchyAware)
                    break;
            }
        }
    }
    // Processors of a child graph still waiting when the root's list ends are not run: a child
    // waits only at a processor that works on the whole hierarchy, and every graph of one
    // hierarchy reaches the same such processors.
    monitor.done();
}

// Raises the size to the minimum where the constraints ask for one and never shrinks it: 100 by 15
// with a minimum of 50 by 30 becomes 100 by 30.
void DavLayered::resizeGraph(LGraph& graph) {
    auto constraints = enumOption<SizeConstraint>(graph, LayeredOptions::NODE_SIZE_CONSTRAINTS)
                           .value_or(SizeConstraint{});
    auto options =
        enumOption<SizeOptions>(graph, LayeredOptions::NODE_SIZE_OPTIONS).value_or(SizeOptions{});
    KVector oldSize = graph.getActualSize();
    KVector newSize = oldSize;
    if (constraints.contains(SizeConstraint::minimumSize())) {
        auto stored =
            valueOf(graph, LayeredOptions::NODE_SIZE_MINIMUM).as<std::shared_ptr<KVector>>();
        std::shared_ptr<KVector> minimum =
            stored && *stored ? *stored : std::make_shared<KVector>();
        if (options.contains(SizeOptions::defaultMinimumSize())) {
            if (minimum->x <= 0)
                minimum->x = 20;
            if (minimum->y <= 0)
                minimum->y = 20;
        }
        newSize.x = std::max(oldSize.x, minimum->x);
        newSize.y = std::max(oldSize.y, minimum->y);
    }
    // A fixed graph size skips the whole resize, including the offset and external port changes.
    auto fixed = graph.getProperty(LayeredOptions::NODE_SIZE_FIXED_GRAPH_SIZE);
    if (fixed && *fixed)
        return;
    applyGraphResize(graph, oldSize, newSize);
}

void DavLayered::applyGraphResize(LGraph& graph, const KVector& oldSize, const KVector& newSize) {
    auto alignment = enumOption<ContentAlignment>(graph, LayeredOptions::CONTENT_ALIGNMENT)
                         .value_or(ContentAlignment{});
    double dx = newSize.x - oldSize.x;
    double dy = newSize.y - oldSize.y;
    // Extra width shifts the content through the offset: growing from 100 to 140 adds 20 when
    // centred, 40 when aligned right and nothing otherwise. Height works the same way.
    if (dx > 0) {
        if (alignment.contains(ContentAlignment::hCenter()))
            graph.offset->x += dx / 2;
        else if (alignment.contains(ContentAlignment::hRight()))
            graph.offset->x += dx;
    }
    if (dy > 0) {
        if (alignment.contains(ContentAlignment::vCenter()))
            graph.offset->y += dy / 2;
        else if (alignment.contains(ContentAlignment::vBottom()))
            graph.offset->y += dy;
    }
    // Ports on the south and east sides move by the full growth to stay with their borders,
    // whatever the alignment; the other sides keep their place.
    auto props = graphPropertiesOf(graph);
    if (props.has(GraphProperties::EXTERNAL_PORTS) && (dx > 0 || dy > 0))
        for (const auto& node : graph.layerlessNodes) {
            if (node->type != NodeType::externalPort)
                continue;
            auto side = node->getProperty(InternalProperties::EXT_PORT_SIDE);
            if (side == PortSide::SOUTH)
                node->position->y += dy;
            else if (side == PortSide::EAST)
                node->position->x += dx;
        }
    // The stored size leaves out the padding that newSize includes: 140 with 12 on each side is
    // stored as 116.
    graph.size->x = newSize.x - graph.padding->left - graph.padding->right;
    graph.size->y = newSize.y - graph.padding->top - graph.padding->bottom;
}

// Prepares and splits the graph as doLayout does, but runs no processor; the returned state
// carries the components and the position in the list.
DavLayered::TestExecutionState DavLayered::prepareLayoutTest(LGraphRef graph) {
    TestExecutionState state;
    graphConfigurator.prepareGraphForLayout(*graph);
    state.graphs = componentsProcessor.split(*graph);
    return state;
}

std::vector<AnyGraphProcessor>
DavLayered::getLayoutTestConfiguration(const TestExecutionState& state) const {
    if (state.graphs.empty())
        return {};
    // The first component's list stands for all of them, since each step applies one processor to
    // every component.
    const auto* listed = processorsOf(*state.graphs.front());
    return listed ? *listed : std::vector<AnyGraphProcessor>{};
}

bool DavLayered::isLayoutTestFinished(const TestExecutionState& state) const {
    if (state.graphs.empty())
        return true;
    const auto* listed = processorsOf(*state.graphs.front());
    return !listed || state.step >= listed->size();
}

void DavLayered::runLayoutTestStep(TestExecutionState& state) {
    // This check also keeps step within the list that is indexed below.
    if (isLayoutTestFinished(state))
        return;
    auto processors = getLayoutTestConfiguration(state);
    layoutTest(state.graphs, processors[state.step]);
    ++state.step;
}

// Runs all remaining steps; there is no earlier stopping point.
void DavLayered::runLayoutTestUntil(TestExecutionState& state) {
    while (!isLayoutTestFinished(state))
        runLayoutTestStep(state);
}

void DavLayered::layoutTest(const std::vector<LGraphRef>& graphs,
                            const AnyGraphProcessor& processor) {
    for (const auto& graph : graphs) {
        BasicProgressMonitor monitor;
        processor.process(std::any(graph.get()), monitor);
    }
}

} // namespace layout
