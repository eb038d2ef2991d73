/*
 * Tests the layered layout in its parts and as a whole: repair of options, choice of phases and
 * processors, the driver's run over flat and nested graphs, and the way in and out. JSON text
 * becomes a DavNode tree, the importer turns that into an LGraph, the driver works on its
 * layerless nodes, and the transferrer writes positions and edge sections back to the tree. To see
 * which processors run, tests register recorders that append to one static log. Log and registry
 * outlive a single test, so a Recording must stay in scope until the driver has finished, and two
 * must not overlap.
 */
#include "../LayeredTestGraphs.hpp"

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"
#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/LayeredLayoutProvider.hpp"
#include "layoutkernel/layered/graph/DavGraphImporter.hpp"
#include "layoutkernel/layered/graph/GraphConfigurator.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

namespace layereddrivertests {

using namespace layout;

namespace {

// The text must hold a JSON object at the top level, since the dictionary is dereferenced
// directly. Options, ports and edges therefore pass through the same importer as real input.
std::shared_ptr<DavNode> kernelGraph(const std::string& text) {
    Value value = parseJson(text);
    return JsonImporter().transform(*value.dictionaryValue());
}

// Records which processors ran, on which graph, in order.
std::vector<std::string>& runLog() {
    // One list for all recorder instances, since the driver creates the processors itself and a
    // test has no handle on them. Entries stay until the next Recording clears them.
    static std::vector<std::string> log;
    return log;
}

// Leaves the graph alone and logs its strategy name with "child" or "root", depending on whether
// the graph has a parent node. The Aware flag does not change the behaviour; it only makes the two
// variants distinct types.
template <IntermediateProcessorStrategy S, bool Aware>
class Recorder : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor&) override {
        std::string where = graph.getParentNode() ? "child" : "root";
        runLog().push_back(std::string(enumName(S)) + "@" + where);
    }
};
// Records in the same way but also carries the hierarchy-aware interface, by which the driver
// tells processors that handle a whole hierarchy in one run from those that run graph by graph.
template <IntermediateProcessorStrategy S>
class AwareRecorder : public Recorder<S, true>, public IHierarchyAwareLayoutProcessor {};

// A plain function template, so that its address can be registered as a creator. Each call makes a
// new processor.
template <IntermediateProcessorStrategy S> std::shared_ptr<Object> makeRecorder() {
    return std::make_shared<Recorder<S, false>>();
}
template <IntermediateProcessorStrategy S> std::shared_ptr<Object> makeAwareRecorder() {
    return std::make_shared<AwareRecorder<S>>();
}

/// Registers recording processors for the test's lifetime only.
class Recording {
public:
    Recording(std::initializer_list<std::pair<IntermediateProcessorStrategy, ProcessorCreator>> all)
        : cases_(all) {
        // Clears what an earlier test logged before the new recorders can run.
        runLog().clear();
        for (auto [strategy, creator] : cases_)
            registerIntermediateProcessor(strategy, creator);
    }
    // Registers null for each strategy again, so that recorders do not leak into later tests, even
    // when this one ends early on a failed assertion.
    ~Recording() {
        for (auto [strategy, creator] : cases_)
            registerIntermediateProcessor(strategy, nullptr);
    }

private:
    // Kept so that the destructor undoes exactly what the constructor registered.
    std::vector<std::pair<IntermediateProcessorStrategy, ProcessorCreator>> cases_;
};

using IPS = IntermediateProcessorStrategy;

} // namespace

TEST(GraphConfigurator, RepairsOptionsAndChoosesDefaultPhases) {
    struct SpacingCase {
        Value given;
        double expected;
    };
    // An absent spacing gets the default 10, and 2 is the lower limit: 1.5 is raised to 2 and the
    // integer 5 reads as 5.0. NaN and text, which have no usable number, also end at 2.
    for (const auto& c : std::vector<SpacingCase>{{Value(), 10.0},
                                                  {Value(1.5), 2.0},
                                                  {Value(2.0), 2.0},
                                                  {Value(std::int64_t{5}), 5.0},
                                                  {Value(std::nan("")), 2.0},
                                                  {Value("wide"), 2.0}}) {
        // A fresh graph per case, because the repair writes its result into the graph's own
        // properties.
        auto graph = LGraph::create();
        graph->setProperty(LayeredOptions::SPACING_EDGE_EDGE, c.given);
        GraphConfigurator().configureGraphProperties(*graph);
        EXPECT_EQ(readDouble(*graph, LayeredOptions::SPACING_EDGE_EDGE), c.expected)
            << c.given.description();
    }

    struct SeedCase {
        Value given;
        std::int64_t seed;
    };
    // An absent seed falls back to 1. Doubles are accepted and lose their fraction, so 7.9 seeds
    // with 7.
    for (const auto& c : std::vector<SeedCase>{
             {Value(), 1}, {Value(42.0), 42}, {Value(7.9), 7}, {Value(std::int64_t{9}), 9}}) {
        auto graph = LGraph::create();
        graph->setProperty(LayeredOptions::RANDOM_SEED, c.given);
        GraphConfigurator().configureGraphProperties(*graph);
        auto random = valueOf(*graph, InternalProperties::RANDOM).as<std::shared_ptr<Random>>();
        ASSERT_TRUE(random);
        // The seed cannot be read back, so the first number drawn is compared with that of a new
        // generator with the expected seed. Any earlier draw during configuration would break the
        // match.
        EXPECT_EQ((*random)->nextInt(), Random(c.seed).nextInt());
    }

    auto graph = LGraph::create();
    graph->setProperty(LayeredOptions::DIRECTION, Direction::UNDEFINED);
    // An undefined direction is settled by the aspect ratio: 0.5 asks for a drawing taller than
    // wide, which gives DOWN.
    graph->setProperty(LayeredOptions::ASPECT_RATIO, 0.5);
    GraphConfigurator configurator;
    configurator.prepareGraphForLayout(*graph);
    EXPECT_EQ(graph->getProperty(LayeredOptions::DIRECTION), Direction::DOWN);
    EXPECT_EQ(graph->getProperty(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES), true);
    EXPECT_TRUE(valueOf(*graph, InternalProperties::SPACINGS).isObject());
    // Refers to the list inside the configurator, which must therefore stay alive while the checks
    // run.
    const auto& phases = configurator.algorithmAssembler.phaseFactoryList();
    ASSERT_EQ(phases.size(), 5u);
    // The position in the list identifies the phase: 0 breaks cycles, 1 assigns layers and 4
    // routes edges. The cast to the matching factory type is needed to reach the chosen strategy.
    EXPECT_EQ(std::dynamic_pointer_cast<PhaseFactory<CycleBreakingStrategy>>(phases[0])->strategy,
              CycleBreakingStrategy::GREEDY);
    EXPECT_EQ(std::dynamic_pointer_cast<PhaseFactory<LayeringStrategy>>(phases[1])->strategy,
              LayeringStrategy::NETWORK_SIMPLEX);
    EXPECT_EQ(std::dynamic_pointer_cast<PhaseFactory<EdgeRouterFactory>>(phases[4])->strategy,
              EdgeRouterFactory::ORTHOGONAL);
}

TEST(GraphConfigurator, StrategyTextsChooseTheirPhaseOrAreRefused) {
    auto graph = LGraph::create();
    // The option is given as text here, not as an enum value, and must still select the matching
    // strategy.
    graph->setProperty(LayeredOptions::CYCLE_BREAKING_STRATEGY, "DEPTH_FIRST");
    GraphConfigurator configurator;
    configurator.prepareGraphForLayout(*graph);
    EXPECT_EQ(std::dynamic_pointer_cast<PhaseFactory<CycleBreakingStrategy>>(
                  configurator.algorithmAssembler.phaseFactoryList()[0])
                  ->strategy,
              CycleBreakingStrategy::DEPTH_FIRST);
    // An unknown name is an error. This differs from the spacing, where an unusable value is
    // quietly replaced.
    graph->setProperty(LayeredOptions::LAYERING_STRATEGY, "SIDEWAYS");
    EXPECT_THROW(configurator.prepareGraphForLayout(*graph), DAVError);
}

TEST(GraphConfigurator, ProcessorsRunInSlotAndCaseOrder) {
    // The order of this list has no influence on the run. The layer constraint preprocessor, for
    // instance, is registered before the edge reverser but runs after it.
    Recording recording{
        {IPS::DIRECTION_PREPROCESSOR, &makeRecorder<IPS::DIRECTION_PREPROCESSOR>},
        {IPS::PORT_SIDE_PROCESSOR, &makeRecorder<IPS::PORT_SIDE_PROCESSOR>},
        {IPS::LAYER_CONSTRAINT_PREPROCESSOR, &makeRecorder<IPS::LAYER_CONSTRAINT_PREPROCESSOR>},
        {IPS::EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER,
         &makeRecorder<IPS::EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER>},
        {IPS::TWO_SIDED_GREEDY_SWITCH, &makeRecorder<IPS::TWO_SIDED_GREEDY_SWITCH>},
        {IPS::INNERMOST_NODE_MARGIN_CALCULATOR,
         &makeRecorder<IPS::INNERMOST_NODE_MARGIN_CALCULATOR>},
        {IPS::END_LABEL_SORTER, &makeRecorder<IPS::END_LABEL_SORTER>},
        {IPS::REVERSED_EDGE_RESTORER, &makeRecorder<IPS::REVERSED_EDGE_RESTORER>},
        {IPS::DIRECTION_POSTPROCESSOR, &makeRecorder<IPS::DIRECTION_POSTPROCESSOR>},
    };
    layout::testing::TestGraph g;
    // A single edge makes a single connected component, so each recorder logs once. A second
    // component would repeat the entries.
    g.edge("a", "b");
    g.graph->setProperty(LayeredOptions::DIRECTION, Direction::DOWN);
    DavLayered driver;
    BasicProgressMonitor monitor;
    driver.doLayout(*g.graph, &monitor);
    EXPECT_EQ(runLog(), (std::vector<std::string>{
                            "DIRECTION_PREPROCESSOR@root",
                            "EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER@root",
                            "LAYER_CONSTRAINT_PREPROCESSOR@root",
                            "PORT_SIDE_PROCESSOR@root",
                            "TWO_SIDED_GREEDY_SWITCH@root",
                            "INNERMOST_NODE_MARGIN_CALCULATOR@root",
                            "END_LABEL_SORTER@root",
                            "REVERSED_EDGE_RESTORER@root",
                            "DIRECTION_POSTPROCESSOR@root",
                        }));
    // The phases ran in between: every node is back among the layerless nodes, without layers.
    EXPECT_TRUE(g.graph->layers.empty());
    // Both end nodes of the edge must come back.
    EXPECT_EQ(g.graph->layerlessNodes.size(), 2u);
    EXPECT_FALSE(monitor.isRunning());
}

TEST(GraphConfigurator, OptionDrivenProcessors) {
    // Flattens the configuration into pairs of slot and processor name, so that the tests can ask
    // for a processor at an exact place. The configurator is new on each call and carries nothing
    // over from the call before.
    auto slots = [](LGraph& graph) {
        GraphConfigurator configurator;
        auto c = configurator.getPhaseIndependentLayoutProcessorConfiguration(graph);
        std::vector<std::pair<int, std::string>> result;
        for (int slot = 0; slot < 10; ++slot)
            for (const auto& f : c->processorsAt(slot))
                result.emplace_back(
                    slot, std::string(
                              enumName(dynamic_cast<IntermediateProcessorFactory&>(*f).strategy)));
        return result;
    };
    // Looks for the exact pair: a processor present in another slot does not count, which is what
    // the port side checks below rely on.
    auto has = [](const auto& list, int slot, const std::string& name) {
        return std::find(list.begin(), list.end(), std::pair{slot, name}) != list.end();
    };
    auto graph = LGraph::create();
    // Feedback edges make the port side processor run early: it is expected in slot 0 and must not
    // show up in slot 4 as well.
    graph->setProperty(LayeredOptions::FEEDBACK_EDGES, true);
    // Passes the text through the importer's own guess, so the option holds the kind of value that
    // imported JSON would give it.
    graph->setProperty(LayeredOptions::WRAPPING_STRATEGY,
                       JsonImporter::guessValue(Value("MULTI_EDGE")));
    graph->setProperty(LayeredOptions::EDGE_ROUTING, EdgeRouting::POLYLINE);
    graph->setProperty(LayeredOptions::COMPACTION_POST_COMPACTION_STRATEGY,
                       GraphCompactionStrategy::EDGE_LENGTH);
    graph->setProperty(LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_ACTIVATION_THRESHOLD,
                       40.0);
    // Puts the graph at 50 nodes, above the activation threshold of 40, so the greedy switch is
    // left out of slot 6.
    for (int i = 0; i < 50; ++i)
        graph->layerlessNodes.push_back(LNode::create(*graph));
    auto list = slots(*graph);
    EXPECT_TRUE(has(list, 0, "PORT_SIDE_PROCESSOR"));
    EXPECT_FALSE(has(list, 4, "PORT_SIDE_PROCESSOR"));
    EXPECT_TRUE(has(list, 4, "BREAKING_POINT_INSERTER"));
    EXPECT_TRUE(has(list, 6, "BREAKING_POINT_PROCESSOR"));
    EXPECT_TRUE(has(list, 9, "BREAKING_POINT_REMOVER"));
    // Compaction is requested, but with polyline routing the compactor is not added. The change to
    // orthogonal routing below brings it in with the same compaction strategy.
    EXPECT_FALSE(has(list, 9, "HORIZONTAL_COMPACTOR"));
    EXPECT_FALSE(has(list, 6, "TWO_SIDED_GREEDY_SWITCH"));
    graph->setProperty(LayeredOptions::EDGE_ROUTING, EdgeRouting::ORTHOGONAL);
    // A threshold of 0 means no limit, not a limit of zero nodes: the same 50 nodes now get the
    // greedy switch.
    graph->setProperty(LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_ACTIVATION_THRESHOLD,
                       0.0);
    list = slots(*graph);
    EXPECT_TRUE(has(list, 9, "HORIZONTAL_COMPACTOR"));
    EXPECT_TRUE(has(list, 6, "TWO_SIDED_GREEDY_SWITCH"));
}

TEST(DavLayered, HierarchicalListsInterleaveUntilTheRootsListEnds) {
    Recording recording{
        {IPS::DIRECTION_PREPROCESSOR, &makeRecorder<IPS::DIRECTION_PREPROCESSOR>},
        {IPS::PORT_SIDE_PROCESSOR, &makeAwareRecorder<IPS::PORT_SIDE_PROCESSOR>},
        {IPS::END_LABEL_SORTER, &makeAwareRecorder<IPS::END_LABEL_SORTER>},
    };
    auto root = LGraph::create();
    auto compound = LNode::create(*root);
    // Creating a node does not list it in its graph, so it is added by hand, as is the child's
    // node below.
    root->layerlessNodes.push_back(compound);
    auto child = LGraph::create();
    // Both directions have to be set. The nested graph leads the traversal downwards, and the
    // parent node marks the child as nested, which the recorder also reads.
    compound->setNestedGraph(child);
    child->setParentNode(compound.get());
    child->layerlessNodes.push_back(LNode::create(*child));
    // Both levels must ask for the joint layout, and both get a fixed direction so that it does
    // not depend on defaults.
    for (auto* g : {root.get(), child.get()}) {
        g->setProperty(LayeredOptions::HIERARCHY_HANDLING, HierarchyHandling::includeChildren);
        g->setProperty(LayeredOptions::DIRECTION, Direction::DOWN);
    }
    // The child waits for the whole hierarchy at a later processor than the root does, so the
    // root's list ends while the rest of the child's still waits: that rest is not run.
    child->setProperty(LayeredOptions::FEEDBACK_EDGES, false);
    // Children come before their parents, so a nested graph has had its turn before the graph that
    // contains it.
    EXPECT_EQ(DavLayered::collectAllGraphsBottomUp(*root),
              (std::vector<LGraph*>{child.get(), root.get()}));
    DavLayered driver;
    BasicProgressMonitor monitor;
    driver.doCompoundLayout(*root, &monitor);
    // The plain preprocessor runs on each graph, child first. The two hierarchy-aware processors
    // run once, on the root, and have no entry for the child.
    EXPECT_EQ(runLog(), (std::vector<std::string>{
                            "DIRECTION_PREPROCESSOR@child",
                            "DIRECTION_PREPROCESSOR@root",
                            "PORT_SIDE_PROCESSOR@root",
                            "END_LABEL_SORTER@root",
                        }));
}

TEST(DavLayered, ResizingHonoursMinimumSizeAndAlignment) {
    DavLayered driver;
    auto graph = LGraph::create();
    graph->size->set(5, 5);
    graph->setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    graph->setProperty(LayeredOptions::NODE_SIZE_OPTIONS, SizeOptions::defaultMinimumSize());
    // A minimum of 0 by 0 counts as not given, and the default of 20 by 20 takes its place under
    // these size options.
    auto minimum = std::make_shared<KVector>();
    graph->setProperty(LayeredOptions::NODE_SIZE_MINIMUM, minimum);
    driver.resizeGraph(*graph);
    EXPECT_EQ(*graph->size, KVector(20, 20));
    // The test still holds the vector it passed in, and the default was written into that same
    // object. A minimum shared between graphs would change for all of them.
    EXPECT_EQ(*minimum, KVector(20, 20));

    auto wide = LGraph::create();
    // Sets two horizontal alignments at once to show which one prevails. The offset of 30 below is
    // the centred one.
    wide->setProperty(LayeredOptions::CONTENT_ALIGNMENT,
                      ContentAlignment::hCenter().unionWith(ContentAlignment::hRight()));
    auto port = LNode::create(*wide);
    port->type = NodeType::externalPort;
    port->setProperty(InternalProperties::EXT_PORT_SIDE, PortSide::EAST);
    wide->layerlessNodes.push_back(port);
    wide->setProperty(InternalProperties::GRAPH_PROPERTIES,
                      GraphPropertiesSet::of(GraphProperties::EXTERNAL_PORTS));
    driver.applyGraphResize(*wide, KVector(40, 10), KVector(100, 10));
    // The graph grows from 40 to 100, and centring shifts the content by half the gain: (100 - 40)
    // / 2 = 30. Right alignment would have given 60.
    EXPECT_EQ(wide->offset->x, 30);
    // A port on the east side has to stay on the border, so it moves by the full gain of 100 - 40
    // = 60, whatever the alignment.
    EXPECT_EQ(port->position->x, 60);
    EXPECT_EQ(wide->size->x, 100);

    auto fixed = LGraph::create();
    fixed->setProperty(LayeredOptions::NODE_SIZE_FIXED_GRAPH_SIZE, true);
    fixed->setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    driver.resizeGraph(*fixed);
    // A fixed graph size overrides the minimum size constraint: the size stays at zero instead of
    // growing to 20 by 20.
    EXPECT_EQ(*fixed->size, KVector(0, 0));
}

TEST(LayeredLayoutProvider, ImportsLaysOutAndWritesBack) {
    // The three edges form the cycle a, b, c, a, so the run has to reverse an edge and restore it
    // before writing back. Node a also has a label.
    auto root = kernelGraph(R"({"children":[
        {"id":"a","width":30,"height":20,"labels":[{"text":"A","width":5,"height":5}]},
        {"id":"b","width":30,"height":20},{"id":"c","width":30,"height":20}],
        "edges":[{"id":"e1","sources":["a"],"targets":["b"]},{"id":"e2","sources":["b"],"targets":["c"]},
                 {"id":"e3","sources":["c"],"targets":["a"]}]})");
    LayeredLayoutProvider provider;
    BasicProgressMonitor monitor;
    provider.layout(*root, monitor);
    // Each edge, including the one that closes the cycle, must come back with exactly one section.
    for (const auto& edge : root->containedEdges)
        EXPECT_EQ(edge->sections.size(), 1u);
    // The width given in the input is kept; the label does not make the node grow.
    EXPECT_EQ(root->children[0]->width, 30);
}

TEST(LayeredLayoutProvider, MalformedRequestsAreRefusedAndLeaveTheGraphUntouched) {
    struct Case {
        const char* edges;
        const char* message;
    };
    // One case per rule: no target, no source, and more than one target on a single edge.
    for (const auto& c : std::vector<Case>{
             {R"([{"id":"e","sources":["a"],"targets":[]}])", "Edges must have a target."},
             {R"([{"id":"e","sources":[],"targets":["a"]}])", "Edges must have a source."},
             {R"([{"id":"e","sources":["a"],"targets":["b","c"]}])",
              "Hyperedges are not supported."},
         }) {
        // The model order strategy and the placed port are there on purpose. An accepted import
        // would note a model order on the nodes and a side on the port, so the checks after the
        // call can tell whether anything was written.
        auto root = kernelGraph(std::string(R"({"layoutOptions":{
            "org.zeroduz.dav.layered.cycleBreaking.strategy":"MODEL_ORDER"},
            "ports":[{"id":"p","x":3,"y":4}],
            "children":[{"id":"a"},{"id":"b"},{"id":"c"}],"edges":)") +
                                c.edges + "}");
        LayeredLayoutProvider provider;
        BasicProgressMonitor monitor;
        // Caught by hand to compare the message. Reaching the line after the call means that the
        // request was accepted, which is reported as a failure.
        try {
            provider.layout(*root, monitor);
            ADD_FAILURE() << "accepted: " << c.edges;
        } catch (const DAVError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
        // The check of the edges has to come before the first write, since a refused request must
        // leave no property on the caller's graph.
        EXPECT_FALSE(root->children[0]->hasProperty(InternalProperties::MODEL_ORDER));
        EXPECT_FALSE(root->ports[0]->hasProperty(LayeredOptions::PORT_SIDE));
    }
}

TEST(LayeredLayoutProvider, AnEndlessEdgeAtAGraphsPortListedInAnotherNodeIsPassedOver) {
    // The edge is listed in a node without children, which no level imports: each level lays
    // out what it holds. Laid out as one hierarchy, the edge is one of the hierarchy's and is
    // refused.
    const struct {
        const char* name;
        const char* graph;
        // Whether the layout has to throw. Both outcomes are checked, so a case that wrongly
        // succeeds or wrongly fails is reported under its name.
        bool refused;
    } cases[] = {
        {"at the root's port",
         R"({"ports":[{"id":"p","width":4,"height":4}],"children":[{"id":"a","width":20,
             "height":20},{"id":"c","width":20,"height":20,
             "edges":[{"id":"e","sources":["p"],"targets":[]}]}],
             "edges":[{"id":"f","sources":["a"],"targets":["c"]}]})",
         false},
        {"at a compound node's port",
         R"({"children":[{"id":"q","ports":[{"id":"qp","width":4,"height":4}],
             "children":[{"id":"x","width":20,"height":20,
               "edges":[{"id":"e","sources":["qp"],"targets":[]}]},{"id":"y","width":20,"height":20}],
             "edges":[{"id":"g","sources":["x"],"targets":["qp"]}]},{"id":"b","width":20,"height":20}],
             "edges":[{"id":"f","sources":["qp"],"targets":["b"]}]})",
         false},
        {"without a source",
         R"({"children":[{"id":"q","ports":[{"id":"qp","width":4,"height":4}],
             "children":[{"id":"x","width":20,"height":20,
               "edges":[{"id":"e","sources":[],"targets":["qp"]}]},{"id":"y","width":20,"height":20}]},
             {"id":"b","width":20,"height":20}],"edges":[{"id":"f","sources":["qp"],"targets":["b"]}]})",
         false},
        {"in one hierarchy",
         R"({"layoutOptions":{"dav.hierarchyHandling":"INCLUDE_CHILDREN"},"children":[{"id":"q",
             "ports":[{"id":"qp","width":4,"height":4}],"children":[{"id":"x","width":20,"height":20,
               "edges":[{"id":"e","sources":["qp"],"targets":[]}]},{"id":"y","width":20,"height":20}],
             "edges":[{"id":"g","sources":["x"],"targets":["qp"]}]},{"id":"b","width":20,"height":20}],
             "edges":[{"id":"f","sources":["qp"],"targets":["b"]}]})",
         true},
    };
    // One instance serves all cases, so a refusal must not disturb a later layout.
    DAV dav;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value input = parseJson(c.graph);
        try {
            Dictionary output = dav.layout(*input.dictionaryValue(), std::nullopt, 10);
            EXPECT_FALSE(c.refused);
            // A missing or non-numeric width counts as 0 and fails. The bound of 40 is the width
            // of two 20 wide nodes, so a result above it shows that the remaining nodes were
            // really laid out.
            EXPECT_GT(
                output.find("width")->doubleValue() ? *output.find("width")->doubleValue() : 0, 40);
        } catch (const DAVError& error) {
            EXPECT_TRUE(c.refused) << error.message();
            EXPECT_EQ(error.message(), "Edges must have a target.");
        }
    }
}

TEST(LayeredLayoutProvider, ACancelledRunWritesNothingBack) {
    auto root = kernelGraph(R"({"children":[{"id":"a","x":7,"y":9},{"id":"b"}],
        "edges":[{"id":"e","sources":["a"],"targets":["b"]}]})");
    LayeredLayoutProvider provider;
    double now = 0;
    // The clock is simulated: each reading moves it on by one second, so the limit of 1 is passed
    // after a few readings without any waiting and the run is cancelled at the same point every
    // time.
    TimeoutProgressMonitor monitor(1, [&now] { return now += 1; });
    // Cancelling is not an error at this level. The call returns normally, and the unchanged input
    // is the only sign.
    provider.layout(*root, monitor);
    EXPECT_EQ(root->children[0]->x, 7);
    // The edge had no section before the run and must not receive a half-finished one.
    EXPECT_TRUE(root->containedEdges[0]->sections.empty());
}

TEST(DavGraphImporter, ImportsNodesPortsEdgesAndFeatures) {
    auto root = kernelGraph(R"({"layoutOptions":{
        "org.zeroduz.dav.layered.considerModelOrder.crossingCounterNodeInfluence":0.5},
        "ports":[{"id":"p"}],
        "children":[{"id":"a","width":10,"height":10,"ports":[{"id":"ap"}]},
          {"id":"skip","layoutOptions":{"org.zeroduz.dav.noLayout":true}},
          {"id":"b","layoutOptions":{"org.zeroduz.dav.layered.considerModelOrder.noModelOrder":true}},
          {"id":"c"}],
        "edges":[{"id":"e1","sources":["ap"],"targets":["b"],"labels":[{"text":"x"}]
},
                 {"id":"e2","sources":["ap"],"targets":["c"]},
                 {"id":"e3","sources":["a"],"targets":["skip"]},
                 {"id":"e4","sources":["c"],"targets":["p"]},
                 {"id":"e5","sources":["c"],"targets":["c"]}]
})");
    DavGraphImporter importer;
    auto graph = importer.importGraph(*root);
    ASSERT_EQ(graph->layerlessNodes.size(), 4u); // the dummy of p, then a, b and c
    // Only nodes that take part are numbered. With "skip" left out of the layout and b opted out,
    // a gets 0 and c gets 1, without a gap.
    EXPECT_EQ(root->children[0]->getProperty(InternalProperties::MODEL_ORDER), 0);
    EXPECT_FALSE(root->children[2]->hasProperty(InternalProperties::MODEL_ORDER));
    EXPECT_EQ(root->children[3]->getProperty(InternalProperties::MODEL_ORDER), 1);
    // Holds the number of ordered nodes, one more than the highest index given.
    EXPECT_EQ(graph->getProperty(InternalProperties::MAX_MODEL_ORDER_NODES), 2);
    auto props = valueOf(*graph, InternalProperties::GRAPH_PROPERTIES).as<GraphPropertiesSet>();
    ASSERT_TRUE(props);
    // Each feature has its cause in the input: p is a port of the graph itself, two edges leave
    // port ap, e5 runs from c to c, and e1 carries a label.
    for (auto p : {GraphProperties::EXTERNAL_PORTS, GraphProperties::HYPEREDGES,
                   GraphProperties::SELF_LOOPS, GraphProperties::CENTER_LABELS})
        EXPECT_TRUE(props->has(p)) << Value(p).description();
    // Index 1, because the dummy node for the port p comes first.
    LNode& a = *graph->layerlessNodes[1];
    EXPECT_EQ(valueOf(a, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
              PortConstraints::free);
    // Just the declared port ap. An edge that names a node gets a port made for it, so an imported
    // e3 would have added a second one; its target is excluded from the layout, and the edge is
    // dropped.
    ASSERT_EQ(a.ports.size(), 1u);
    // These are e1 and e2, in the order of the input.
    EXPECT_EQ(a.ports[0]->outgoingEdges.size(), 2u);
    LEdge& e1 = *a.ports[0]->outgoingEdges[0];
    EXPECT_FALSE(e1.hasProperty(LayeredOptions::JUNCTION_POINTS));
    // The label states no placement, and the import fills in the centre. This is also what sets
    // the centre label feature.
    EXPECT_EQ(valueOf(*e1.labels[0], LayeredOptions::EDGE_LABELS_PLACEMENT),
              Value(EdgeLabelPlacement::center));
    LNode& dummy = *graph->layerlessNodes[0];
    EXPECT_EQ(dummy.type, NodeType::externalPort);
    // Edge e4 ends at p, so inside the LGraph it ends at the port of the dummy.
    EXPECT_EQ(dummy.ports[0]->incomingEdges.size(), 1u);
    // The side is written onto the input port itself, not just onto the dummy. Port p only
    // receives an edge and sends none.
    EXPECT_EQ(root->ports[0]->getProperty(CoreOptions::PORT_SIDE), PortSide::EAST);
}

TEST(DavGraphLayoutTransferrer, WritesPositionsAndSections) {
    auto root = kernelGraph(R"({"children":[{"id":"a","width":10,"height":10},
        {"id":"b","width":10,"height":10}],"edges":[{"id":"e","sources":["a"],"targets":["b"]}]})");
    auto graph = DavGraphImporter().importGraph(*root);
    // Offset and padding are added to every position written back: 5 + 12 = 17 in both directions.
    graph->offset->set(5, 5);
    graph->padding->left = 12;
    graph->padding->top = 12;
    LNode& a = *graph->layerlessNodes[0];
    LNode& b = *graph->layerlessNodes[1];
    b.position->set(60, 0);
    // The input names nodes, not ports, so these ports were created by the import.
    LEdge& e = *a.ports[0]->outgoingEdges[0];
    a.ports[0]->position->set(10, 5);
    // With both anchors at zero the edge ends lie exactly at the port positions, which keeps the
    // sums below simple.
    a.ports[0]->anchor->set(0, 0);
    b.ports[0]->position->set(0, 5);
    b.ports[0]->anchor->set(0, 0);
    e.bendPoints->add(35, 5);
    e.setProperty(InternalProperties::TARGET_OFFSET, std::make_shared<KVector>(-2, 0));
    graph->setProperty(LayeredOptions::EDGE_ROUTING, EdgeRouting::SPLINES);
    root->setProperty(LayeredOptions::EDGE_ROUTING, EdgeRouting::SPLINES);
    // Receives nothing but the LGraph and finds the input elements through it, so the input tree
    // must still be alive.
    DavGraphLayoutTransferrer().apply(*graph);
    EXPECT_EQ(root->children[0]->x, 17);
    // Node b sits at 60, plus the shift of 17.
    EXPECT_EQ(root->children[1]->x, 77);
    ASSERT_EQ(root->containedEdges[0]->sections.size(), 1u);
    const DavEdgeSection& section = *root->containedEdges[0]->sections[0];
    // Node position 0, port position 10 and the shift of 17 make 27. The y value is 5 + 17 = 22.
    EXPECT_EQ(section.startX, 27);
    EXPECT_EQ(section.startY, 22);
    ASSERT_EQ(section.bendPoints.size(), 1u);
    // Bend points get the same shift: 35 + 17 = 52.
    EXPECT_EQ(section.bendPoints[0]->x, 52);
    // The target offset applies at this end alone: 60 + 0 + 17 - 2 = 75.
    EXPECT_EQ(section.endX, 75);
    EXPECT_EQ(root->containedEdges[0]->getProperty(CoreOptions::EDGE_ROUTING),
              EdgeRouting::SPLINES);
}

TEST(DavGraphImporter, ImportsNestedLevelsWithTheirEdges) {
    auto root =
        kernelGraph(R"({"layoutOptions":{"org.zeroduz.dav.hierarchyHandling":"INCLUDE_CHILDREN",
        "org.zeroduz.dav.layered.crossingMinimization.forceNodeModelOrder":true},
        "children":[
          {"id":"A","layoutOptions":{"org.zeroduz.dav.hierarchyHandling":"INCLUDE_CHILDREN"},
           "children":[{"id":"A1"},{"id":"A2"}],
           "edges":[{"id":"inner","sources":["A1"],"targets":["A2"]},
                    {"id":"down","sources":["A"],"targets":["A1"]}]},
          {"id":"B"},
          {"id":"C","layoutOptions":{"org.zeroduz.dav.algorithm":"other"},"children":[{"id":"C1"}]}],
        "edges":[{"id":"across","sources":["A1"],"targets":["B"]}]})");
    auto graph = DavGraphImporter().importGraph(*root);
    ASSERT_EQ(graph->layerlessNodes.size(), 3u);
    LNode& a = *graph->layerlessNodes[0];
    ASSERT_TRUE(a.nestedGraph);
    // The nested graph points back to the node that stands for it one level up.
    EXPECT_EQ(a.nestedGraph->getParentNode(), &a);
    EXPECT_EQ(a.nestedGraph->layerlessNodes.size(), 2u);
    // C names another algorithm, so it is imported as a plain node and its child C1 stays out of
    // this hierarchy.
    EXPECT_FALSE(graph->layerlessNodes[2]->nestedGraph);
    // Model order runs breadth first over the levels whose parent asks for it.
    EXPECT_EQ(root->children[0]->getProperty(InternalProperties::MODEL_ORDER), 0);
    EXPECT_EQ(root->children[1]->getProperty(InternalProperties::MODEL_ORDER), 1);
    // The root asks for a forced model order but A does not, so the children of A receive none.
    EXPECT_FALSE(root->children[0]->children[0]->hasProperty(InternalProperties::MODEL_ORDER));

    // Gives null when an edge carries no origin, which is what tells the two edges below apart.
    auto originOf = [](const LEdge& edge) {
        return elementIn<LGraph>(valueOf(edge, InternalProperties::COORDINATE_SYSTEM_ORIGIN));
    };
    LNode& a1 = *a.nestedGraph->layerlessNodes[0];
    std::vector<LEdgeRef> out = a1.getOutgoingEdges();
    ASSERT_EQ(out.size(), 2u); // across (the root's edges come first), inner
    // This edge leaves the nested graph for B, so its coordinates are relative to the root graph.
    // The inner edge stays within its own graph and needs no origin.
    EXPECT_EQ(originOf(*out[0]), graph.get());
    EXPECT_EQ(originOf(*out[1]), nullptr);
    EXPECT_EQ(a1.getIncomingEdges().size(), 1u); // down, from A's port inside A's graph

    // The hierarchical road runs every level's list.
    LayeredLayoutProvider provider;
    BasicProgressMonitor monitor;
    // Runs on the same tree that was imported above, so a second import must cope with the
    // properties the first one left on its nodes.
    EXPECT_NO_THROW(provider.layout(*root, monitor));
}

TEST(DavLayered, EachComponentRunsItsOwnListAndAllNodesComeBack) {
    // The plain recorder is used here: its log entries count how often the processor list was run.
    Recording recording{{IPS::PORT_SIDE_PROCESSOR, &makeRecorder<IPS::PORT_SIDE_PROCESSOR>}};
    layout::testing::TestGraph g;
    g.edge("a", "b");
    // Together with the edge before it this forms a cycle, so a and b are one component. The
    // unconnected c and d make the second.
    g.edge("b", "a");
    g.edge("c", "d");
    DavLayered driver;
    BasicProgressMonitor monitor;
    driver.doLayout(*g.graph, &monitor);
    // One entry per component shows that the graph was split before the processors ran.
    EXPECT_EQ(runLog().size(), 2u);
    // The components are joined again at the end, so all four nodes must be back in the one graph
    // the caller passed in.
    EXPECT_EQ(g.graph->layerlessNodes.size(), 4u);
    EXPECT_TRUE(g.graph->layers.empty());
    // Each component reports its progress to a monitor of its own beneath the caller's.
    EXPECT_EQ(monitor.subMonitors().size(), 2u);
}

} // namespace layereddrivertests
