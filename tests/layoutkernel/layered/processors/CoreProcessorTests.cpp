// The core intermediate processors on small hand-built layered graphs: what each leaves behind
// (nodes, ports, edges, dummies, coordinates) and the pairs that must restore a graph.

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/DavLayered.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/graph/PortListSorter.hpp"
#include "layoutkernel/layered/processors/core/GraphTransformer.hpp"
#include "layoutkernel/layered/processors/core/InLayerConstraintProcessor.hpp"
#include "layoutkernel/layered/processors/core/InertProcessors.hpp"
#include "layoutkernel/layered/processors/core/InnermostNodeMarginCalculator.hpp"
#include "layoutkernel/layered/processors/core/LabelAndNodeSizeProcessor.hpp"
#include "layoutkernel/layered/processors/core/LayerSizeAndGraphHeightCalculator.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeJoiner.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeSplitter.hpp"
#include "layoutkernel/layered/processors/core/PortSideProcessor.hpp"
#include "layoutkernel/layered/processors/core/ReversedEdgeRestorer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace coreprocessortests {

using namespace layout;

namespace {

using IPS = IntermediateProcessorStrategy;
using IP = InternalProperties;

/// A layered graph built by hand: named nodes in given layers, ports and edges between them.
struct Layered {
    LGraphRef graph = LGraph::create();
    // A second owner beside the graph: a node can still be reached by name after a processor has
    // taken it out of a layer.
    std::map<std::string, LNodeRef> nodes;

    // Fetches or creates. The layer counts on the first call for a name; later calls return the
    // same node and ignore it. A negative layer leaves the node layerless.
    LNode& node(const std::string& name, int layer = -1) {
        // Looking up an unknown name inserts an empty reference, and the slot is filled in place
        // below.
        auto& slot = nodes[name];
        if (!slot) {
            slot = LNode::create(*graph);
            // The label carries the name, which is how layerNames and the tests recognise the node
            // after a processor has run.
            slot->labels.push_back(LLabel::create(name));
            if (layer < 0) {
                graph->layerlessNodes.push_back(slot);
            } else {
                // Fills up missing layers, so a first node in layer 2 also creates layers 0 and 1,
                // and these may stay empty. The long edge tests rely on this.
                while (static_cast<int>(graph->layers.size()) <= layer)
                    graph->addLayer();
                slot->setLayer(graph->layers[static_cast<std::size_t>(layer)].get());
            }
        }
        return *slot;
    }
    // Makes a new port on each call, and the node too if the name is new, in which case it is
    // layerless. To put several edges on one port, keep the returned reference and pass it to the
    // port version of edge.
    LPortRef port(const std::string& nodeName, PortSide side = PortSide::UNDEFINED) {
        auto p = LPort::create();
        p->setNode(&node(nodeName));
        p->side = side;
        return p;
    }
    LEdgeRef edge(const LPortRef& from, const LPortRef& to) {
        auto e = LEdge::create();
        e->setSource(from.get());
        e->setTarget(to.get());
        return e;
    }
    // The plain left-to-right case: each edge gets two ports of its own, EAST at the source and
    // WEST at the target.
    LEdgeRef edge(const std::string& from, const std::string& to) {
        return edge(port(from, PortSide::EAST), port(to, PortSide::WEST));
    }
    // Nodes inserted by a processor carry no label and show up as "dummy", so one comparison
    // checks both the order and where dummies were added.
    std::vector<std::string> layerNames(std::size_t layer) const {
        std::vector<std::string> result;
        for (const auto& n : graph->layers[layer]->nodes)
            result.push_back(n->labels.empty() ? "dummy" : n->labels.front()->text);
        return result;
    }
};

// Takes the processor by forwarding reference, so a temporary such as LongEdgeSplitter() can be
// passed directly. The monitor is dropped; tests that check the task name make their own.
template <typename Processor> void run(Processor&& processor, LGraph& graph) {
    BasicProgressMonitor monitor;
    processor.process(graph, monitor);
}

// Bend points are held by pointer, so they are turned into value pairs here to let whole routes be
// compared by coordinates.
std::vector<std::pair<double, double>> points(const LEdge& edge) {
    std::vector<std::pair<double, double>> result;
    for (const auto& p : edge.bendPoints->elements)
        result.emplace_back(p->x, p->y);
    return result;
}

// ----- catalogue ------------------------------------------------------------------------------

TEST(CoreProcessorCatalogue, MakesFreshProcessorsAndTheDirectionModes) {
    for (IPS s :
         {IPS::DIRECTION_PREPROCESSOR, IPS::LONG_EDGE_SPLITTER, IPS::PORT_SIDE_PROCESSOR,
          IPS::PORT_LIST_SORTER, IPS::IN_LAYER_CONSTRAINT_PROCESSOR,
          IPS::LABEL_AND_NODE_SIZE_PROCESSOR, IPS::INNERMOST_NODE_MARGIN_CALCULATOR,
          IPS::LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR, IPS::LONG_EDGE_JOINER,
          IPS::HORIZONTAL_COMPACTOR, IPS::REVERSED_EDGE_RESTORER, IPS::DIRECTION_POSTPROCESSOR,
          IPS::NODE_PROMOTION, IPS::FINAL_SPLINE_BENDPOINTS_CALCULATOR}) {
        // Two requests for one case must give two objects, so that state kept in a processor can't
        // leak from one layout into another.
        auto a = createIntermediateProcessor(s), b = createIntermediateProcessor(s);
        ASSERT_TRUE(a && b) << enumName(s);
        EXPECT_NE(a, b) << enumName(s);
        // The factory hands out a general object type. This cast shows that the object can really
        // be run on a graph.
        EXPECT_TRUE(dynamic_cast<ILayoutProcessor<LGraph>*>(a.get())) << enumName(s);
    }
    auto pre = std::dynamic_pointer_cast<GraphTransformer>(
        createIntermediateProcessor(IPS::DIRECTION_PREPROCESSOR));
    auto post = std::dynamic_pointer_cast<GraphTransformer>(
        createIntermediateProcessor(IPS::DIRECTION_POSTPROCESSOR));
    ASSERT_TRUE(pre && post);
    // Both cases come from one class and differ just in this mode. The mode decides the order of
    // the steps, which matters for Direction::UP, as a later test shows.
    EXPECT_EQ(pre->mode, GraphTransformerMode::TO_INPUT_DIRECTION);
    EXPECT_EQ(post->mode, GraphTransformerMode::TO_INTERNAL_LTR);
}

TEST(CoreProcessorCatalogue, InertCasesChangeNothingButSayWhyInTheLog) {
    for (IPS s : {IPS::INTERACTIVE_EXTERNAL_PORT_POSITIONER, IPS::PARTITION_PREPROCESSOR,
                  IPS::PARTITION_MIDPROCESSOR, IPS::NODE_PROMOTION, IPS::PARTITION_POSTPROCESSOR,
                  IPS::SEMI_INTERACTIVE_CROSSMIN_PROCESSOR, IPS::BREAKING_POINT_INSERTER,
                  IPS::BREAKING_POINT_PROCESSOR, IPS::ALTERNATING_LAYER_UNZIPPER,
                  IPS::SINGLE_EDGE_GRAPH_WRAPPER, IPS::HYPEREDGE_DUMMY_MERGER,
                  IPS::HYPERNODE_PROCESSOR, IPS::BREAKING_POINT_REMOVER}) {
        Layered g;
        g.edge("a", "b");
        // Position, direction and the two layerless nodes serve as the state to compare after the
        // run.
        g.node("a").position->set(3, 4);
        g.graph->setProperty(LayeredOptions::DIRECTION, Direction::DOWN);
        auto processor =
            std::dynamic_pointer_cast<ILayoutProcessor<LGraph>>(createIntermediateProcessor(s));
        ASSERT_TRUE(processor) << enumName(s);
        BasicProgressMonitor monitor;
        monitor.withLogging(true);
        processor->process(*g.graph, monitor);
        // An inert case must not open a task on the monitor: no task name is set and nothing is
        // left running. Its one log line is all it leaves behind.
        EXPECT_FALSE(monitor.isRunning()) << enumName(s);
        EXPECT_TRUE(monitor.taskName().empty()) << enumName(s);
        ASSERT_EQ(monitor.logs().size(), 1u) << enumName(s);
        EXPECT_NE(monitor.logs()[0].find("no effect"), std::string::npos);
        EXPECT_EQ(*g.node("a").position, KVector(3, 4));
        EXPECT_EQ(g.graph->layerlessNodes.size(), 2u);
        // The direction set above is the one property on the graph; a second one would mean that
        // the processor had stored something.
        EXPECT_EQ(g.graph->getAllProperties().size(), 1u);
    }
}

TEST(CoreProcessorCatalogue, HorizontalCompactorOnlyReportsWhenAStrategyIsSet) {
    struct Case {
        // The empty Value covers a strategy that is present as a key but holds nothing; it has to
        // act like NONE.
        Value strategy;
        bool reports;
    };
    for (const Case& c :
         {Case{Value(GraphCompactionStrategy::EDGE_LENGTH), true},
          Case{Value(GraphCompactionStrategy::NONE), false}, Case{Value(), false}}) {
        Layered g;
        g.node("a", 0).position->set(5, 6);
        g.graph->setProperty(LayeredOptions::COMPACTION_POST_COMPACTION_STRATEGY, c.strategy);
        BasicProgressMonitor monitor;
        auto processor = std::dynamic_pointer_cast<ILayoutProcessor<LGraph>>(
            createIntermediateProcessor(IPS::HORIZONTAL_COMPACTOR));
        processor->process(*g.graph, monitor);
        // Without a strategy no task is begun, so the name stays empty and the monitor is not
        // closed. With one, the task is opened and closed, yet the node doesn't move.
        EXPECT_EQ(monitor.taskName(), c.reports ? "Horizontal Compaction" : "");
        EXPECT_EQ(monitor.isClosed(), c.reports);
        EXPECT_EQ(*g.node("a").position, KVector(5, 6));
    }
}

// Counts the runs of processors made for one case.
int& runCount() {
    // Created on first use and kept for the whole test program, so a test has to reset it before
    // counting.
    static int count = 0;
    return count;
}
// The count is kept outside the object because the assembler makes the instances itself and the
// test never holds one.
class CountingProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph&, IDavProgressMonitor&) override { ++runCount(); }
};

TEST(CoreProcessorCatalogue, ACaseRequestedTwiceForOneSlotRunsOnce) {
    // Replaces what the shared registry makes for this case. The change reaches beyond this test,
    // which is why it is undone on the last line.
    registerIntermediateProcessor(IPS::HYPERNODE_PROCESSOR, [] {
        return std::static_pointer_cast<Object>(std::make_shared<CountingProcessor>());
    });
    runCount() = 0;
    LayeredAssembler assembler(5);
    auto c = LayeredConfiguration::create();
    // Two phases asking for the same case: the shared factory and a separate one of that case.
    c->addBefore(LayeredPhases::p3NodeOrdering, factoryOf(IPS::HYPERNODE_PROCESSOR));
    // A factory object of its own but with the same case: duplicates must be recognised by the
    // case and not by the address of the factory.
    c->addBefore(LayeredPhases::p3NodeOrdering,
                 std::make_shared<IntermediateProcessorFactory>(IPS::HYPERNODE_PROCESSOR));
    c->addBefore(LayeredPhases::p3NodeOrdering, factoryOf(IPS::HYPERNODE_PROCESSOR));
    // Another slot keeps its own run.
    c->addAfter(LayeredPhases::p5EdgeRouting, factoryOf(IPS::HYPERNODE_PROCESSOR));
    assembler.addProcessorConfiguration(*c);
    LGraph graph;
    auto processors = assembler.build(graph);
    // Three requests before node ordering collapse into one and the request after edge routing
    // adds another, so two processors are built and each one runs once.
    EXPECT_EQ(processors.size(), 2u);
    BasicProgressMonitor monitor;
    for (const auto& p : processors)
        p.process(std::any(&graph), monitor);
    EXPECT_EQ(runCount(), 2);
    // Takes the counting factory out again so that it doesn't serve later requests for this case.
    // The checks above are EXPECT and not ASSERT, so this line is reached even when one of them
    // fails.
    registerIntermediateProcessor(IPS::HYPERNODE_PROCESSOR, nullptr);
}

/// Every message logged anywhere in the monitor tree.
void collectLogs(const IDavProgressMonitor& monitor, std::vector<std::string>& into) {
    // Adds a monitor's own lines before going down into its children, since a processor inside a
    // full layout may log to a sub-monitor and not to the one passed in.
    into.insert(into.end(), monitor.logs().begin(), monitor.logs().end());
    for (const IDavProgressMonitor* child : monitor.subMonitors())
        collectLogs(*child, into);
}

TEST(CoreProcessorCatalogue, OptionsWithoutEffectAreLoggedAndTheLayoutStillRuns) {
    Layered g;
    g.edge("a", "b");
    g.node("a").size->set(30, 20);
    g.node("b").size->set(30, 20);
    // Two options that are accepted but have no effect; the whole driver is run to show that their
    // messages reach the monitor tree.
    g.graph->setProperty(LayeredOptions::LAYERING_NODE_PROMOTION_STRATEGY,
                         NodePromotionStrategy::NIKOLOV);
    g.graph->setProperty(LayeredOptions::WRAPPING_STRATEGY, WrappingStrategy::SINGLE_EDGE);
    DavLayered driver;
    BasicProgressMonitor monitor;
    monitor.withLogging(true);
    driver.doLayout(*g.graph, &monitor);
    std::vector<std::string> logs;
    collectLogs(monitor, logs);
    for (const char* treatment : {"Node promotion", "Single-edge graph wrapping"})
        EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& line) {
            // A result of 0 from find means that the line starts with the name, so a mention
            // further along in another message doesn't count.
            return line.find(treatment) == 0 && line.find("no effect") != std::string::npos;
        })) << treatment;
    // The layout was still carried out: b begins at or beyond the right border of a, which is 30
    // wide.
    EXPECT_GE(g.node("b").position->x, g.node("a").position->x + 30);
}

// ----- long edges -----------------------------------------------------------------------------

TEST(LongEdgeSplitter, SplitsEveryLayerInBetweenAndNamesTheRealEnds) {
    Layered g;
    g.node("a", 0);
    g.node("b", 1);
    g.node("c", 2);
    g.node("d", 3);
    LEdgeRef shortEdge = g.edge("a", "b");
    // A loop inside one layer. Its ends are no layers apart, so it must come through unsplit, like
    // the edge between neighbouring layers.
    LEdgeRef inLayer = g.edge(g.port("b", PortSide::SOUTH), g.port("b", PortSide::SOUTH));
    LEdgeRef e = g.edge("a", "d");
    // The end ports are remembered before the run because e will then end at a dummy, and the
    // checks need the real target.
    LPort* source = e->getSource();
    LPort* target = e->getTarget();
    auto junctions = std::make_shared<KVectorChain>();
    junctions->add(std::make_shared<KVector>(1, 1));
    e->setProperty(LayeredOptions::JUNCTION_POINTS, Value(junctions));
    e->setProperty(LayeredOptions::EDGE_THICKNESS, 5.0);
    auto head = LLabel::create("head"), tail = LLabel::create("tail");
    head->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, Value(EdgeLabelPlacement::head));
    tail->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, Value(EdgeLabelPlacement::tail));
    // One label for each end, to see which piece of the split edge each of them ends up on.
    e->labels = {head, tail};

    BasicProgressMonitor monitor;
    LongEdgeSplitter().process(*g.graph, monitor);
    EXPECT_EQ(monitor.taskName(), "Edge splitting");
    EXPECT_TRUE(monitor.isClosed());

    EXPECT_EQ(g.layerNames(0), (std::vector<std::string>{"a"}));
    // The dummy is appended behind the nodes already in the layer. Layers 1 and 2 get one each, as
    // the edge crosses both on its way from layer 0 to layer 3.
    EXPECT_EQ(g.layerNames(1), (std::vector<std::string>{"b", "dummy"}));
    EXPECT_EQ(g.layerNames(2), (std::vector<std::string>{"c", "dummy"}));
    EXPECT_EQ(shortEdge->getTarget()->getNode(), &g.node("b"));
    EXPECT_EQ(inLayer->getSource()->getNode(), &g.node("b"));

    LNode& d1 = *g.graph->layers[1]->nodes[1];
    LNode& d2 = *g.graph->layers[2]->nodes[1];
    for (LNode* d : {&d1, &d2}) {
        EXPECT_EQ(d->type, NodeType::longEdge);
        ASSERT_EQ(d->ports.size(), 2u);
        EXPECT_EQ(d->ports[0]->side, PortSide::WEST);
        EXPECT_EQ(d->ports[1]->side, PortSide::EAST);
        // A dummy is as high as the edge is thick, and its ports sit at half of that rounded down:
        // 5 / 2 gives 2.
        EXPECT_EQ(*d->ports[0]->position, KVector(0, 2));
        EXPECT_EQ(*d->ports[0]->anchor, KVector(0, 0));
        EXPECT_EQ(d->size->y, 5);
        // Each dummy in the chain names the real end ports of the edge, not the neighbouring
        // dummies, so the ends can be found from any place in the chain.
        EXPECT_EQ(elementIn<LPort>(valueOf(*d, IP::LONG_EDGE_SOURCE)), source);
        EXPECT_EQ(elementIn<LPort>(valueOf(*d, IP::LONG_EDGE_TARGET)), target);
        EXPECT_EQ(valueOf(*d, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
                  PortConstraints::fixedPos);
    }
    // The original edge object becomes the first piece, keeping its source, and new edges carry on
    // from the dummy's east port. This lets the joiner later give back the same object.
    EXPECT_EQ(e->getTarget(), d1.ports[0].get());
    LEdgeRef middle = d1.ports[1]->outgoingEdges.at(0);
    LEdgeRef last = d2.ports[1]->outgoingEdges.at(0);
    EXPECT_EQ(middle->getTarget(), d2.ports[0].get());
    EXPECT_EQ(last->getTarget(), target);
    // ORIGIN names the edge that was cut to make room for the dummy: e for the first dummy, but
    // for the second the piece created by the first cut.
    EXPECT_EQ(elementIn<LEdge>(valueOf(d1, IP::ORIGIN)), e.get());
    EXPECT_EQ(elementIn<LEdge>(valueOf(d2, IP::ORIGIN)), middle.get());
    // Junction points stay on the first piece; other properties travel along.
    EXPECT_TRUE(e->hasProperty(LayeredOptions::JUNCTION_POINTS));
    EXPECT_FALSE(last->hasProperty(LayeredOptions::JUNCTION_POINTS));
    // The thickness was set before splitting and has to reach the last piece, which is two cuts
    // away from the original edge.
    EXPECT_EQ(last->getProperty(LayeredOptions::EDGE_THICKNESS), 5.0);
    // The head label ends next to the real target, remembering its first edge.
    ASSERT_EQ(e->labels.size(), 1u);
    EXPECT_EQ(e->labels[0], tail);
    ASSERT_EQ(last->labels.size(), 1u);
    EXPECT_EQ(last->labels[0], head);
    EXPECT_EQ(elementIn<LEdge>(valueOf(*head, IP::END_LABEL_EDGE)), e.get());
}

TEST(LongEdgeSplitter, ThicknessSetsDummyHeightAndPortPlace) {
    struct Case {
        // storedAfter is the thickness found on the edge after the call, which can differ from the
        // one that was set.
        Value thickness;
        double height, portY, storedAfter;
    };
    // No value falls back to 1, giving a port at 1 / 2 rounded down, so 0. Five gives height 5 and
    // port at 2. A negative thickness is raised to 0, and the corrected value is written back to
    // the edge.
    for (const Case& c :
         {Case{Value(), 1, 0, 1}, Case{Value(5.0), 5, 2, 5}, Case{Value(-3.0), 0, 0, 0}}) {
        Layered g;
        g.node("a", 0);
        g.node("b", 2);
        LEdgeRef e = g.edge("a", "b");
        e->setProperty(LayeredOptions::EDGE_THICKNESS, c.thickness);
        // splitEdge is called directly on a dummy that lies in no layer, so this checks the cut
        // alone without the walk over the layers.
        auto dummy = LNode::create(*g.graph);
        LongEdgeSplitter::splitEdge(*e, *dummy);
        EXPECT_EQ(dummy->size->y, c.height);
        EXPECT_EQ(dummy->ports.at(1)->position->y, c.portY);
        EXPECT_EQ(e->getProperty(LayeredOptions::EDGE_THICKNESS), c.storedAfter);
    }
}

TEST(LongEdgeSplitter, TwoLayersAreLeftAlone) {
    Layered g;
    g.node("a", 0);
    g.node("b", 1);
    LEdgeRef e = g.edge("a", "b");
    // Neighbouring layers have nothing between them, so no dummy appears and the edge still ends
    // at b.
    run(LongEdgeSplitter(), *g.graph);
    EXPECT_EQ(g.layerNames(1), (std::vector<std::string>{"b"}));
    EXPECT_EQ(e->getTarget()->getNode(), &g.node("b"));
}

TEST(LongEdgeSplitter, BackwardEdgesAreTurnedRoundNotChainedToTheLastLayer) {
    Layered g;
    g.node("a", 0);
    g.node("b", 1);
    g.node("c", 2);
    g.node("d", 3);
    LEdgeRef back = g.edge("b", "a");     // to the layer before
    LEdgeRef longBack = g.edge("d", "a"); // from the last layer, across three
    run(LongEdgeSplitter(), *g.graph);
    EXPECT_EQ(back->getSource()->getNode(), &g.node("a"));
    EXPECT_EQ(back->getTarget()->getNode(), &g.node("b"));
    // The mark records that the edge was turned; ReversedEdgeRestorer goes by it below.
    EXPECT_EQ(back->getProperty(IP::REVERSED), true);
    EXPECT_EQ(longBack->getSource()->getNode(), &g.node("a"));
    // Once turned, the long edge runs from layer 0 to layer 3 and needs dummies in layers 1 and 2
    // alone. The last layer must not get one.
    EXPECT_EQ(g.layerNames(1), (std::vector<std::string>{"b", "dummy"}));
    EXPECT_EQ(g.layerNames(2), (std::vector<std::string>{"c", "dummy"}));
    EXPECT_EQ(g.layerNames(3), (std::vector<std::string>{"d"}));
    // After routing they run their own way again.
    run(LongEdgeJoiner(), *g.graph);
    // Comes after joining, so the edge is turned back as a whole. Before that its pieces, which
    // inherit its properties, would be turned one by one.
    run(ReversedEdgeRestorer(), *g.graph);
    EXPECT_EQ(back->getSource()->getNode(), &g.node("b"));
    EXPECT_EQ(longBack->getSource()->getNode(), &g.node("d"));
    EXPECT_EQ(longBack->getTarget()->getNode(), &g.node("a"));
}

TEST(LongEdgeJoiner, JoinsChainsWithTheirBendPointsLabelsAndJunctions) {
    // The flag decides whether the places of the removed dummies are kept as bend points.
    for (bool unnecessary : {false, true}) {
        Layered g;
        g.node("s", 0);
        // A third node in layer 2, so the dummy there is the second entry, and t can have incoming
        // edges besides the long one.
        g.node("u", 2);
        g.node("t", 3);
        LEdgeRef before = g.edge(g.port("u", PortSide::EAST), g.port("t", PortSide::WEST));
        LEdgeRef e = g.edge("s", "t");
        LPort* target = e->getTarget();
        LEdgeRef after = g.edge(g.port("u", PortSide::EAST), target->shared());
        // Moved onto the same target port as the other two edges, so that port has three incoming
        // edges and the position of the joined one can be checked.
        before->setTarget(target);
        run(LongEdgeSplitter(), *g.graph);
        LNode& d1 = *g.graph->layers[1]->nodes[0];
        LNode& d2 = *g.graph->layers[2]->nodes[1];
        // Distinct places for the dummies, so their coordinates can be told apart from the bend
        // points when they show up in the route.
        d1.position->set(10, 50);
        d2.position->set(20, 60);
        LEdgeRef middle = d1.ports[1]->outgoingEdges[0];
        LEdgeRef last = d2.ports[1]->outgoingEdges[0];
        // The joined edge must take the last piece's place among t's incoming edges.
        auto& incoming = target->incomingEdges;
        // Splitting put the last piece at the end of the list. It is swapped into the middle,
        // where neither adding at the front nor at the end would give the right result.
        std::swap(*std::find(incoming.begin(), incoming.end(), last), incoming[1]);
        e->bendPoints->add(std::make_shared<KVector>(1, 1));
        middle->bendPoints->add(std::make_shared<KVector>(2, 2));
        middle->bendPoints->add(std::make_shared<KVector>(3, 3));
        last->bendPoints->add(std::make_shared<KVector>(4, 4));
        auto l1 = LLabel::create("first"), l3 = LLabel::create("last");
        e->labels.push_back(l1);
        last->labels.push_back(l3);
        auto junctions = std::make_shared<KVectorChain>();
        junctions->add(std::make_shared<KVector>(7, 7));
        // Junction points are put on the middle piece alone, so e must gain a chain that it didn't
        // have before.
        middle->setProperty(LayeredOptions::JUNCTION_POINTS, Value(junctions));
        g.graph->setProperty(LayeredOptions::UNNECESSARY_BENDPOINTS, unnecessary);

        BasicProgressMonitor monitor;
        LongEdgeJoiner().process(*g.graph, monitor);
        EXPECT_EQ(monitor.taskName(), "Edge joining");

        // The dummies leave their layers, but the emptied layer itself stays in the graph.
        EXPECT_TRUE(g.graph->layers[1]->nodes.empty());
        EXPECT_EQ(g.layerNames(2), (std::vector<std::string>{"u"}));
        EXPECT_EQ(e->getTarget(), target);
        ASSERT_EQ(target->incomingEdges.size(), 3u);
        EXPECT_EQ(target->incomingEdges[1], e);
        using P = std::vector<std::pair<double, double>>;
        // The route is made of the pieces in order, with the place of each dummy in between when
        // the flag is set. With the default thickness a dummy's port sits at its origin, so (10,
        // 50) and (20, 60) appear unchanged.
        P expected = unnecessary ? P{{1, 1}, {10, 50}, {2, 2}, {3, 3}, {20, 60}, {4, 4}}
                                 : P{{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        EXPECT_EQ(points(*e), expected);
        // Labels are gathered in the same order as the pieces, the first edge's own label leading.
        EXPECT_EQ(e->labels, (std::vector<LLabelRef>{l1, l3}));
        auto joined = e->getProperty(LayeredOptions::JUNCTION_POINTS);
        ASSERT_TRUE(joined && *joined);
        ASSERT_EQ((*joined)->elements.size(), 1u);
        EXPECT_EQ(*(*joined)->elements[0], KVector(7, 7));
        EXPECT_NE((*joined)->elements[0], junctions->elements[0]) << "points are copied";
    }
}

// ----- direction ------------------------------------------------------------------------------

TEST(GraphTransformer, MirrorXUsesTheGraphSizeOrTheNodesExtent) {
    Layered g;
    g.graph->size->x = 100;
    // The offset counts twice: positions are mirrored within 100 - 2 * 10 = 80. The node moves to
    // 80 - 20 - 30 = 30 and the bend point, which has no width, to 80 - 25 = 55.
    g.graph->offset->x = 10;
    LNode& a = g.node("a");
    a.position->x = 20;
    a.size->x = 30;
    LEdgeRef e = g.edge("a", "a");
    e->bendPoints->add(std::make_shared<KVector>(25, 0));
    auto pre = std::vector<LNodeRef>{g.nodes["a"]};
    GraphTransformer::mirrorX(pre, *g.graph);
    EXPECT_EQ(a.position->x, 30);
    EXPECT_EQ(e->bendPoints->elements[0]->x, 55);

    // This graph has no size, so the width is taken from the nodes: the furthest right border with
    // its margin is 70 + 20 + 5 = 95. The nodes then land at 95 - 40 - 10 = 45 and 95 - 70 - 20 =
    // 5.
    Layered h;
    LNode& n1 = h.node("n1");
    n1.position->x = 40;
    n1.size->x = 10;
    LNode& n2 = h.node("n2");
    n2.position->x = 70;
    n2.size->x = 20;
    n2.margin->right = 5;
    GraphTransformer::mirrorX(h.graph->layerlessNodes, *h.graph);
    EXPECT_EQ(n1.position->x, 45);
    EXPECT_EQ(n2.position->x, 5);
}

TEST(GraphTransformer, StepsRewriteSidesAnchorsAndDirectionalOptions) {
    Layered g;
    LNode& a = g.node("a");
    a.size->set(40, 20);
    a.setProperty(LayeredOptions::NODE_LABELS_PLACEMENT,
                  Value(NodeLabelPlacement::hLeft().unionWith(NodeLabelPlacement::vTop())));
    // Two ports alike but for the anchor: this one is marked as supplied by the user, the other is
    // not.
    LPortRef explicitPort = g.port("a", PortSide::EAST);
    explicitPort->size->set(10, 6);
    explicitPort->anchor->set(3, 4);
    explicitPort->explicitlySuppliedPortAnchor = true;
    explicitPort->setProperty(LayeredOptions::PORT_INDEX, std::int64_t{3});
    LPortRef plainPort = g.port("a", PortSide::EAST);
    plainPort->size->set(10, 6);
    plainPort->anchor->set(10, 3);
    auto nodes = g.graph->layerlessNodes;

    GraphTransformer::mirrorX(nodes, *g.graph);
    EXPECT_EQ(explicitPort->side, PortSide::WEST);
    // The supplied anchor is mirrored within the port's width, 10 - 3 = 7. The other one ends in
    // the middle of the port's new outer border, at x 0.
    EXPECT_EQ(*explicitPort->anchor, KVector(7, 4));
    EXPECT_EQ(*plainPort->anchor, KVector(0, 3));
    // Mirroring reverses the order of the ports, so the index changes its sign: 3 becomes -3. A
    // port without an index must not be given one.
    EXPECT_EQ(explicitPort->getProperty(LayeredOptions::PORT_INDEX), -3);
    EXPECT_FALSE(plainPort->hasProperty(LayeredOptions::PORT_INDEX));
    // Mirroring in x swaps left and right and leaves the vertical part as it was.
    EXPECT_EQ(valueOf(a, LayeredOptions::NODE_LABELS_PLACEMENT).as<NodeLabelPlacement>(),
              NodeLabelPlacement::hRight().unionWith(NodeLabelPlacement::vTop()));

    Layered t;
    LNode& b = t.node("b");
    b.setProperty(LayeredOptions::NODE_LABELS_PLACEMENT,
                  Value(NodeLabelPlacement::insideTopLeft()));
    LPortRef north = t.port("b", PortSide::NORTH);
    t.graph->setProperty(LayeredOptions::EDGE_LABELS_SIDE_SELECTION,
                         EdgeLabelSideSelection::SMART_DOWN);
    auto ext = t.graph->layerlessNodes;
    LNode& dummy = t.node("ext");
    dummy.type = NodeType::externalPort;
    // An external port dummy meant for the separate first layer, that is, on the west side of the
    // graph.
    dummy.setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT, LayerConstraint::FIRST_SEPARATE);
    dummy.setProperty(IP::EXT_PORT_SIDE, PortSide::WEST);
    GraphTransformer::transpose(t.graph->layerlessNodes, *t.graph);
    // Swapping the axes maps top left onto itself, so the one visible change is the added
    // horizontal priority.
    EXPECT_EQ(valueOf(b, LayeredOptions::NODE_LABELS_PLACEMENT).as<NodeLabelPlacement>(),
              NodeLabelPlacement::insideTopLeft().unionWith(NodeLabelPlacement::hPriority()));
    EXPECT_EQ(north->side, PortSide::WEST);
    EXPECT_EQ(
        valueOf(*t.graph, LayeredOptions::EDGE_LABELS_SIDE_SELECTION).as<EdgeLabelSideSelection>(),
        EdgeLabelSideSelection::SMART_UP);
    // The west side becomes the north side. A dummy there belongs at the top of its layer and no
    // longer in a layer of its own, so the layer constraint is cleared and an in-layer one takes
    // its place.
    EXPECT_EQ(valueOf(dummy, LayeredOptions::LAYERING_LAYER_CONSTRAINT).as<LayerConstraint>(),
              LayerConstraint::NONE);
    EXPECT_EQ(valueOf(dummy, IP::IN_LAYER_CONSTRAINT).as<InLayerConstraint>(),
              InLayerConstraint::TOP);
    EXPECT_EQ(dummy.getProperty(IP::EXT_PORT_SIDE), PortSide::NORTH);
    // Mirror X turns the separate first layer into the separate last one.
    dummy.setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT, LayerConstraint::FIRST_SEPARATE);
    GraphTransformer::mirrorX(t.graph->layerlessNodes, *t.graph);
    EXPECT_EQ(valueOf(dummy, LayeredOptions::LAYERING_LAYER_CONSTRAINT).as<LayerConstraint>(),
              LayerConstraint::LAST_SEPARATE);
    // Transposing turned SMART_DOWN into SMART_UP; mirroring in x doesn't touch up and down, so
    // the value stays.
    EXPECT_EQ(
        valueOf(*t.graph, LayeredOptions::EDGE_LABELS_SIDE_SELECTION).as<EdgeLabelSideSelection>(),
        EdgeLabelSideSelection::SMART_UP);
}

TEST(GraphTransformer, PreThenPostProcessingRestoresEveryDirection) {
    struct Case {
        Direction direction;
        bool rotation;
    };
    // Each direction that needs work is tried with both kinds of congruency. RIGHT is the case
    // that needs no change.
    for (const Case& c : std::vector<Case>{{Direction::LEFT, false},
                                           {Direction::DOWN, false},
                                           {Direction::UP, false},
                                           {Direction::LEFT, true},
                                           {Direction::DOWN, true},
                                           {Direction::UP, true},
                                           {Direction::RIGHT, false}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.direction)) + (c.rotation ? " rot" : ""));
        Layered g;
        g.graph->setProperty(LayeredOptions::DIRECTION, c.direction);
        if (c.rotation)
            g.graph->setProperty(LayeredOptions::DIRECTION_CONGRUENCY,
                                 DirectionCongruency::ROTATION);
        g.graph->size->set(200, 100);
        // Sizes, offset and padding differ in x and y, so an axis swapped once too often or too
        // seldom shows up in the results.
        g.graph->offset->set(7, 3);
        g.graph->padding->set(DavPadding(1, 2, 3, 4));
        g.node("a", 0).position->set(10, 20);
        g.node("a").size->set(30, 15);
        g.node("b", 1).position->set(90, 60);
        g.node("b").size->set(20, 25);
        LEdgeRef e = g.edge("a", "b");
        e->bendPoints->add(std::make_shared<KVector>(50, 27));
        e->bendPoints->add(std::make_shared<KVector>(50, 72));
        auto label = LLabel::create("l");
        label->position->set(52, 30);
        label->size->set(8, 4);
        e->labels.push_back(label);
        e->getSource()->position->set(30, 5);
        e->getSource()->size->set(2, 2);

        BasicProgressMonitor preMonitor, postMonitor;
        GraphTransformer(GraphTransformerMode::TO_INPUT_DIRECTION).process(*g.graph, preMonitor);
        EXPECT_EQ(preMonitor.taskName(), "Graph transformation (TO_INPUT_DIRECTION)");
        EXPECT_TRUE(preMonitor.isClosed());
        // Guards against passing by doing nothing: the first step has to move b. For LEFT, for
        // example, x goes from 90 to 200 - 14 - 90 - 20 = 76, where 14 is twice the offset.
        if (c.direction != Direction::RIGHT) {
            EXPECT_NE(*g.node("b").position, KVector(90, 60));
        }
        // The same graph goes straight into the second processor with no layout in between, so
        // everything it holds must return to the values set above.
        GraphTransformer(GraphTransformerMode::TO_INTERNAL_LTR).process(*g.graph, postMonitor);
        EXPECT_EQ(postMonitor.taskName(), "Graph transformation (TO_INTERNAL_LTR)");

        EXPECT_EQ(*g.node("a").position, KVector(10, 20));
        EXPECT_EQ(*g.node("b").position, KVector(90, 60));
        EXPECT_EQ(*g.node("b").size, KVector(20, 25));
        EXPECT_EQ(points(*e), (std::vector<std::pair<double, double>>{{50, 27}, {50, 72}}));
        EXPECT_EQ(*label->position, KVector(52, 30));
        // Port positions are relative to the node, so they depend on the node's size being turned
        // together with them.
        EXPECT_EQ(*e->getSource()->position, KVector(30, 5));
        EXPECT_EQ(e->getSource()->side, PortSide::EAST);
        EXPECT_EQ(*g.graph->offset, KVector(7, 3));
        // The constructor takes top first and left last, so these two checks cover a value from
        // each axis.
        EXPECT_EQ(g.graph->padding->left, 4);
        EXPECT_EQ(g.graph->padding->top, 1);
    }
}

TEST(GraphTransformer, UpwardsMirrorsBeforeTransposingAndAfterOnTheWayBack) {
    // A node at (10, 20) sized (30, 15) in a graph of size (200, 100): mirror Y then transpose
    // gives (65, 10); transpose then mirror Y would give (20, 150).
    Layered g;
    g.graph->setProperty(LayeredOptions::DIRECTION, Direction::UP);
    g.graph->size->set(200, 100);
    g.node("a", 0).position->set(10, 20);
    g.node("a").size->set(30, 15);
    // Mirroring in y puts the node at 100 - 20 - 15 = 65, and swapping the axes turns (10, 65)
    // into (65, 10).
    run(GraphTransformer(GraphTransformerMode::TO_INPUT_DIRECTION), *g.graph);
    EXPECT_EQ(*g.node("a").position, KVector(65, 10));
}

// ----- ports ----------------------------------------------------------------------------------

TEST(PortSideProcessor, SidesFollowEdgesExternalPortsAndConstraints) {
    Layered g;
    LNode& free = g.node("free");
    free.setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::free);
    // Each port starts on a side that the processor would not choose, so a side left untouched
    // would show as a failure.
    LPortRef balanced = g.port("free", PortSide::NORTH);
    LPortRef output = g.port("free", PortSide::NORTH);
    output->anchor->set(1, 2);
    LPortRef lonely = g.port("free", PortSide::EAST);
    LNode& other = g.node("other");
    // The side follows the balance of edges: more out than in gives EAST, anything else WEST. One
    // in and one out is a tie and goes WEST, two out and one in go EAST, and a port with no edges
    // goes WEST.
    g.edge(g.port("other"), balanced);
    g.edge(balanced, g.port("other"));
    g.edge(output, g.port("other"));
    g.edge(output, g.port("other"));
    g.edge(g.port("other"), output);

    // Under a fixed order a side that is already known is kept. Just the undefined port gets one,
    // here EAST for its outgoing edge.
    g.node("fixed").setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedOrder);
    LPortRef kept = g.port("fixed", PortSide::NORTH);
    LPortRef decided = g.port("fixed", PortSide::UNDEFINED);
    g.edge(decided, g.port("other"));

    LNode& ext = g.node("ext");
    ext.type = NodeType::externalPort;
    ext.setProperty(IP::EXT_PORT_SIDE, PortSide::SOUTH);
    // An external port dummy with no side set.
    LNode& bare = g.node("bare");
    bare.type = NodeType::externalPort;
    LPortRef viaDummy = g.port("fixed", PortSide::UNDEFINED);
    viaDummy->setProperty(IP::PORT_DUMMY, weakValue(g.nodes["ext"]));
    // The outgoing edge alone would give EAST. The side stored on the dummy takes precedence, so
    // SOUTH is expected.
    g.edge(viaDummy, g.port("other"));
    LPortRef viaBare = g.port("free", PortSide::WEST);
    viaBare->setProperty(IP::PORT_DUMMY, weakValue(g.nodes["bare"]));

    BasicProgressMonitor monitor;
    PortSideProcessor().process(*g.graph, monitor);
    EXPECT_EQ(monitor.taskName(), "Port side processing");
    EXPECT_EQ(balanced->side, PortSide::WEST);
    EXPECT_EQ(output->side, PortSide::EAST);
    EXPECT_EQ(*output->anchor, KVector(1, 2)) << "anchors stay";
    EXPECT_EQ(lonely->side, PortSide::WEST);
    // The side is copied from the dummy even when the dummy has none, so the earlier WEST is lost.
    EXPECT_EQ(viaBare->side, PortSide::UNDEFINED);
    // With its sides decided the node counts as fixedSide from here on, while the stricter
    // fixedOrder of the other node stays.
    EXPECT_EQ(valueOf(free, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
              PortConstraints::fixedSide);
    EXPECT_EQ(kept->side, PortSide::NORTH);
    EXPECT_EQ(decided->side, PortSide::EAST);
    EXPECT_EQ(viaDummy->side, PortSide::SOUTH);
    EXPECT_EQ(valueOf(g.node("fixed"), LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
              PortConstraints::fixedOrder);
    // Nodes without constraints are treated as free.
    EXPECT_EQ(valueOf(other, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
              PortConstraints::fixedSide);
}

/// Port names in the node's list order.
std::vector<std::string> portOrder(const LNode& node) {
    // Reads the first label with at, which throws for an unnamed port, so nodes passed in here
    // need ports made by namedPort.
    std::vector<std::string> result;
    for (const auto& p : node.ports)
        result.push_back(p->labels.at(0)->text);
    return result;
}

LPortRef namedPort(Layered& g, const std::string& node, const std::string& name, PortSide side,
                   double x = 0, double y = 0) {
    LPortRef p = g.port(node, side);
    p->labels.push_back(LLabel::create(name));
    p->position->set(x, y);
    return p;
}

TEST(PortListSorter, OrdersPortsAsTheConstraintsAsk) {
    {
        // Ports are added in mixed order and must come out clockwise from the top left: north left
        // to right, east downwards, south right to left, west upwards. Ports without a side come
        // first.
        Layered g;
        g.node("n", 0).setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
        namedPort(g, "n", "W-low", PortSide::WEST, 0, 30);
        namedPort(g, "n", "S-left", PortSide::SOUTH, 5, 40);
        namedPort(g, "n", "N-right", PortSide::NORTH, 20, 0);
        namedPort(g, "n", "E-low", PortSide::EAST, 40, 30);
        namedPort(g, "n", "U", PortSide::UNDEFINED);
        namedPort(g, "n", "S-right", PortSide::SOUTH, 25, 40);
        namedPort(g, "n", "W-high", PortSide::WEST, 0, 10);
        namedPort(g, "n", "E-high", PortSide::EAST, 40, 10);
        namedPort(g, "n", "N-left", PortSide::NORTH, 5, 0);
        BasicProgressMonitor monitor;
        PortListSorter().process(*g.graph, monitor);
        EXPECT_EQ(monitor.taskName(), "Port order processing");
        EXPECT_EQ(portOrder(g.node("n")),
                  (std::vector<std::string>{"U", "N-left", "N-right", "E-high", "E-low", "S-right",
                                            "S-left", "W-low", "W-high"}));
        // Sorting moves the ports about, so the ranges of each side are worked out again and
        // marked as valid.
        EXPECT_TRUE(g.node("n").portSidesCached);
    }
    {
        // Indices decide under a fixed order; missing or equal indices fall back to positions.
        Layered g;
        g.node("n", 0).setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedOrder);
        // This index is a floating-point value and the others are integers; both kinds have to be
        // compared as numbers. By height the order would be i2, i1, i0, so the expected result can
        // come from the indices alone.
        namedPort(g, "n", "i2", PortSide::EAST, 0, 1)->setProperty(LayeredOptions::PORT_INDEX, 2.0);
        namedPort(g, "n", "i0", PortSide::EAST, 0, 3)
            ->setProperty(LayeredOptions::PORT_INDEX, std::int64_t{0});
        namedPort(g, "n", "i1", PortSide::EAST, 0, 2)
            ->setProperty(LayeredOptions::PORT_INDEX, std::int64_t{1});
        run(PortListSorter(), *g.graph);
        EXPECT_EQ(portOrder(g.node("n")), (std::vector<std::string>{"i0", "i1", "i2"}));
    }
    {
        Layered g;
        // With sides fixed but no order, ports are grouped by side. South and west run backwards
        // on the clockwise path, so their ports come out in the reverse of the order in which they
        // were added, while all positions are equal.
        g.node("n", 0).setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedSide);
        for (auto [name, side] :
             std::vector<std::pair<const char*, PortSide>>{{"W1", PortSide::WEST},
                                                           {"N1", PortSide::NORTH},
                                                           {"S1", PortSide::SOUTH},
                                                           {"S2", PortSide::SOUTH},
                                                           {"E1", PortSide::EAST},
                                                           {"S3", PortSide::SOUTH},
                                                           {"W2", PortSide::WEST}})
            namedPort(g, "n", name, side);
        run(PortListSorter(), *g.graph);
        EXPECT_EQ(portOrder(g.node("n")),
                  (std::vector<std::string>{"N1", "E1", "S3", "S2", "S1", "W2", "W1"}));
    }
    {
        // Free nodes keep their order; the side ranges are rebuilt all the same.
        Layered g;
        // No port constraints are set on this node at all.
        g.node("n", 0);
        namedPort(g, "n", "b", PortSide::WEST);
        namedPort(g, "n", "a", PortSide::EAST);
        run(PortListSorter(), *g.graph);
        EXPECT_EQ(portOrder(g.node("n")), (std::vector<std::string>{"b", "a"}));
        EXPECT_TRUE(g.node("n").portSidesCached);
    }
}

TEST(PortListSorter, PortDegreeOrdersFixedSideNodesOnly) {
    for (auto constraints : {PortConstraints::fixedSide, PortConstraints::fixedOrder}) {
        Layered g;
        g.graph->setProperty(LayeredOptions::PORT_SORTING_STRATEGY,
                             PortSortingStrategy::PORT_DEGREE);
        g.node("n", 0).setProperty(LayeredOptions::PORT_CONSTRAINTS, constraints);
        // The number is how many outgoing edges the port gets; the order is mixed so that sorting
        // by degree has something to change.
        std::vector<std::pair<const char*, int>> east{{"one", 1}, {"three", 3}, {"two", 2}};
        double y = 0;
        for (auto [name, degree] : east) {
            // Increasing heights make the order by position the same as the order of adding, which
            // is the result expected under fixedOrder.
            LPortRef p = namedPort(g, "n", name, PortSide::EAST, 0, y++);
            for (int i = 0; i < degree; ++i)
                g.edge(p, g.port("m"));
        }
        // Reversed edges do not count: this port counts 0 although it has 4 edges.
        LPortRef reversed = namedPort(g, "n", "reversed", PortSide::EAST, 0, y++);
        // Had these four counted, the port would come first under fixedSide; with a degree of 0 it
        // comes last.
        for (int i = 0; i < 4; ++i)
            g.edge(reversed, g.port("m"))->setProperty(IP::REVERSED, true);
        run(PortListSorter(), *g.graph);
        EXPECT_EQ(portOrder(g.node("n")),
                  constraints == PortConstraints::fixedSide
                      ? (std::vector<std::string>{"three", "two", "one", "reversed"})
                      : (std::vector<std::string>{"one", "three", "two", "reversed"}));
    }
}

// ----- sizes, margins and in-layer order ------------------------------------------------------

TEST(LabelAndNodeSizeProcessor, PlacesExternalPortLabels) {
    // Expected values for two stacked labels, 30 x 10 and 20 x 12, on an external port dummy 10 x
    // 20. The x of the first label and the y of both are checked.
    struct Case {
        PortSide side;
        PortLabelPlacement placement;
        bool treatAsGroup;
        double x, firstY, secondY;
    };
    auto inside = PortLabelPlacement::inside();
    auto insideNext = inside.unionWith(PortLabelPlacement::nextToPortIfPossible());
    // Inside on the east side, x leaves a gap of 3 plus the widest label, 30. Below the dummy the
    // first label starts at 20 + 2 = 22 and the second at 22 + 10 + 5 = 37. Next to the port the
    // whole group of 10 + 5 + 12 = 27 is centred, (20 - 27) / 2 = -3.5. Without grouping just the
    // first label is centred, (20 - 10) / 2 = 5.
    for (const Case& c :
         std::vector<Case>{{PortSide::EAST, inside, true, -3 - 30, 22, 37},
                           {PortSide::EAST, insideNext, true, -3 - 30, -3.5, 11.5},
                           {PortSide::EAST, insideNext, false, -3 - 30, 5, 20},
                           {PortSide::NORTH, PortLabelPlacement::outside(), true, 3 + 4, 0, 15},
                           {PortSide::WEST, PortLabelPlacement{}, true, 0, 0, 15}}) {
        Layered g;
        GraphPropertiesSet properties;
        properties.insert(GraphPropertiesSet::of(GraphProperties::EXTERNAL_PORTS));
        // This graph is built by hand, so the flag that it has external ports must be set here as
        // well.
        g.graph->setProperty(IP::GRAPH_PROPERTIES, Value(properties));
        g.graph->setProperty(LayeredOptions::PORT_LABELS_PLACEMENT, Value(c.placement));
        g.graph->setProperty(CoreOptions::PORT_LABELS_TREAT_AS_GROUP, c.treatAsGroup);
        LNode& dummy = g.node("ext", 0);
        dummy.type = NodeType::externalPort;
        dummy.size->set(10, 20);
        dummy.setProperty(IP::EXT_PORT_SIDE, c.side);
        dummy.setProperty(LayeredOptions::SPACING_LABEL_PORT_HORIZONTAL, 3.0);
        dummy.setProperty(LayeredOptions::SPACING_LABEL_PORT_VERTICAL, 2.0);
        dummy.setProperty(LayeredOptions::SPACING_LABEL_LABEL, 5.0);
        LPortRef p = g.port("ext", PortSide::WEST);
        // The port's x of 4 shows up in the NORTH case, where the label starts at 4 plus the gap
        // of 3.
        p->position->set(4, 0);
        auto first = LLabel::create("1"), second = LLabel::create("2");
        first->size->set(30, 10);
        second->size->set(20, 12);
        p->labels = {first, second};
        BasicProgressMonitor monitor;
        LabelAndNodeSizeProcessor().process(*g.graph, monitor);
        EXPECT_EQ(monitor.taskName(), "Node and Port Label Placement and Node Sizing");
        SCOPED_TRACE(static_cast<int>(c.side));
        EXPECT_EQ(first->position->x, c.x);
        EXPECT_EQ(first->position->y, c.firstY);
        EXPECT_EQ(second->position->y, c.secondY);
        EXPECT_EQ(*dummy.size, KVector(10, 20)) << "dummies are not sized";
    }
}

TEST(LabelAndNodeSizeProcessor, SizesOrdinaryNodesOnly) {
    Layered g;
    LNode& normal = g.node("normal", 0);
    LNode& dummy = g.node("dummy", 0);
    dummy.type = NodeType::longEdge;
    // Both nodes get the same size and the same minimum, so the node type is the one thing that
    // can explain the different results.
    for (LNode* n : {&normal, &dummy}) {
        n->size->set(1, 1);
        n->setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
        n->setProperty(LayeredOptions::NODE_SIZE_MINIMUM, Value(std::make_shared<KVector>(50, 40)));
    }
    run(LabelAndNodeSizeProcessor(), *g.graph);
    EXPECT_EQ(*normal.size, KVector(50, 40));
    EXPECT_EQ(*dummy.size, KVector(1, 1));
}

TEST(InnermostNodeMarginCalculator, NodeLabelsAndPortsCountEndLabelsDoNot) {
    Layered g;
    LNode& a = g.node("a", 0);
    a.size->set(30, 20);
    a.labels[0]->size->set(10, 8);
    // The label spans y -10 to -2, so the margin has to reach its far edge at 10 and not merely
    // cover its height of 8.
    a.labels[0]->position->set(0, -10); // above the node
    LEdgeRef e = g.edge("a", "b");
    g.node("b", 1);
    auto head = LLabel::create("tail");
    head->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, Value(EdgeLabelPlacement::tail));
    head->size->set(100, 100);
    // Far outside the node on purpose: if this label counted, the right margin would be 200 + 100
    // - 30 = 270 and not 4.
    head->position->set(200, 200);
    e->labels.push_back(head);
    LPort& port = *e->getSource();
    port.size->set(4, 4);
    port.position->set(30, 8); // reaching 4 beyond the east border
    BasicProgressMonitor monitor;
    InnermostNodeMarginCalculator().process(*g.graph, monitor);
    EXPECT_EQ(monitor.taskName(), "Node margin calculation");
    EXPECT_EQ(a.margin->top, 10);
    EXPECT_EQ(a.margin->right, 4);
    EXPECT_EQ(a.margin->bottom, 0);
}

TEST(InLayerConstraintProcessor, MovesTopAndBottomNodesKeepingRelativeOrder) {
    using C = InLayerConstraint;
    struct Case {
        // Pairs in the order in which the nodes enter the layer.
        std::vector<std::pair<const char*, C>> layer;
        std::vector<std::string> expected;
    };
    // Top nodes move to the front and bottom nodes to the end, with the order inside each group
    // unchanged. In the third case T3 passes both B1 and X but stays behind T2. The last case has
    // nothing to move.
    for (const Case& c : std::vector<Case>{
             {{{"A", C::TOP}, {"B", C::NONE}, {"C", C::TOP}, {"D", C::BOTTOM}, {"E", C::NONE}},
              {"A", "C", "B", "E", "D"}},
             {{{"B", C::BOTTOM}, {"A", C::TOP}, {"C", C::NONE}}, {"A", "C", "B"}},
             {{{"T1", C::TOP},
               {"X", C::NONE},
               {"T2", C::TOP},
               {"B1", C::BOTTOM},
               {"T3", C::TOP},
               {"B2", C::BOTTOM},
               {"Y", C::NONE}},
              {"T1", "T2", "T3", "X", "Y", "B1", "B2"}},
             {{{"P", C::NONE}, {"Q", C::NONE}}, {"P", "Q"}}}) {
        Layered g;
        for (auto [name, constraint] : c.layer)
            g.node(name, 0).setProperty(IP::IN_LAYER_CONSTRAINT, Value(constraint));
        // A value of another type counts as no constraint.
        g.node("odd", 0).setProperty(IP::IN_LAYER_CONSTRAINT, Value("TOP"));
        // The odd node is added last and counts as unconstrained, so it belongs right before the
        // first bottom node, or at the very end if there is none. The expected list is extended
        // here to match.
        std::vector<std::string> expected = c.expected;
        auto firstBottom = std::find_if(expected.begin(), expected.end(), [&](const auto& n) {
            // Looks up the constraint of the expected name in the case's own table, so the place
            // for the odd node needn't be written out for each case.
            for (auto [name, constraint] : c.layer)
                if (n == name)
                    return constraint == C::BOTTOM;
            return false;
        });
        expected.insert(firstBottom, "odd");
        BasicProgressMonitor monitor;
        InLayerConstraintProcessor().process(*g.graph, monitor);
        EXPECT_EQ(monitor.taskName(), "Layer constraint edge reversal");
        EXPECT_EQ(g.layerNames(0), expected);
        // Reordering must not detach a node or hand it to another layer.
        for (const auto& n : g.graph->layers[0]->nodes)
            EXPECT_EQ(n->getLayer(), g.graph->layers[0].get());
    }
}

TEST(LayerSizeAndGraphHeightCalculator, MeasuresLayersByTheirFirstAndLastNodes) {
    Layered g;
    LNode& top = g.node("top", 0);
    top.position->y = 10;
    top.size->set(30, 20);
    top.margin->top = 2;
    top.margin->bottom = 3;
    top.margin->left = 5;
    top.margin->right = 7;
    LNode& low = g.node("low", 0);
    // With a bottom at 510 this node would stretch the layer if it were measured. Heights come
    // from the first and last entries, which relies on nodes being listed from top to bottom.
    low.position->y = 500; // lowest, but not last
    low.size->set(10, 10);
    LNode& last = g.node("last", 0);
    last.position->y = 50;
    last.size->set(10, 10);
    last.margin->bottom = 4;
    // Becomes layer 1, between the two filled ones. It has to get size (0, 0) and leave the
    // graph's height alone.
    g.graph->addLayer(); // empty
    LNode& ext = g.node("ext", 2);
    ext.type = NodeType::externalPort;
    ext.position->y = 30;
    ext.size->set(5, 5);
    g.graph->offset->y = 100;
    // Extra room around external ports, 12 above and 1 below.
    g.graph->setProperty(LayeredOptions::SPACING_PORTS_SURROUNDING,
                         Value(std::make_shared<DavMargin>(12, 0, 1, 0)));
    BasicProgressMonitor monitor;
    LayerSizeAndGraphHeightCalculator().process(*g.graph, monitor);
    EXPECT_EQ(monitor.taskName(), "Layer size calculation");
    // The width is the widest node with its margins, 5 + 30 + 7 = 42. The height runs from 10 - 2
    // = 8 to 50 + 10 + 4 = 64, so 56.
    EXPECT_EQ(*g.graph->layers[0]->size, KVector(42, 56));
    EXPECT_EQ(*g.graph->layers[1]->size, KVector(0, 0));
    // The external port's spacing is added to its height: from 30 - 12 = 18 to 30 + 5 + 1 = 36, so
    // 18.
    EXPECT_EQ(*g.graph->layers[2]->size, KVector(5, 18));
    // The graph spans the smallest top, 8, to the largest bottom, 64, over the filled layers. The
    // offset takes up the 8, so that the content starts at zero.
    EXPECT_EQ(g.graph->size->y, 64 - 8);
    EXPECT_EQ(g.graph->offset->y, 100 - 8);

    Layered empty;
    empty.graph->addLayer();
    empty.graph->offset->y = 9;
    // With no nodes at all there is no top or bottom to measure: the height becomes 0 and the
    // offset is left as it was.
    run(LayerSizeAndGraphHeightCalculator(), *empty.graph);
    EXPECT_EQ(empty.graph->size->y, 0);
    EXPECT_EQ(empty.graph->offset->y, 9);
}

TEST(ReversedEdgeRestorer, TurnsMarkedEdgesBackWithTheirRoutes) {
    Layered g;
    g.node("a", 0);
    g.node("b", 1);
    LPortRef p = g.port("a", PortSide::EAST);
    LPortRef q = g.port("b", PortSide::WEST);
    // Two marked edges from the same port: turning the first changes the port's list.
    LEdgeRef first = g.edge(p, q), second = g.edge(p, q), plain = g.edge(p, q);
    // Both share their source port with an unmarked edge. Turning the first one takes it out of
    // that port's list while the list is being worked through, and the second must not be skipped
    // because of it.
    for (const auto& e : {first, second}) {
        e->setProperty(IP::REVERSED, true);
        e->bendPoints->add(std::make_shared<KVector>(1, 1));
        e->bendPoints->add(std::make_shared<KVector>(2, 2));
    }
    auto label = LLabel::create("l");
    label->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, Value(EdgeLabelPlacement::head));
    first->labels.push_back(label);
    BasicProgressMonitor monitor;
    ReversedEdgeRestorer().process(*g.graph, monitor);
    EXPECT_EQ(monitor.taskName(), "Restoring reversed edges");
    for (const auto& e : {first, second}) {
        EXPECT_EQ(e->getSource(), q.get());
        EXPECT_EQ(e->getTarget(), p.get());
        // The mark is set to false and not removed, so the property stays on the edge.
        EXPECT_EQ(e->getProperty(IP::REVERSED), false);
        // The route has to be reversed with the edge, as bend points are listed from source to
        // target.
        EXPECT_EQ(points(*e), (std::vector<std::pair<double, double>>{{2, 2}, {1, 1}}));
    }
    EXPECT_EQ(plain->getSource(), p.get());
    // The label stays at the same node, but that end is now the source, so head becomes tail.
    EXPECT_EQ(valueOf(*label, LayeredOptions::EDGE_LABELS_PLACEMENT).as<EdgeLabelPlacement>(),
              EdgeLabelPlacement::tail);
}

} // namespace

} // namespace coreprocessortests
