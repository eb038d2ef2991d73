/*
 * Checks how a layered graph is split into connected components and how these are placed again, by
 * rows, by groups around external port sides, or by compaction. The graphs are built by hand with
 * known sizes, so the expected coordinates follow from adding widths and spacings. On a processor,
 * split comes first: it returns the parts, the chosen placer is checked after it, and combine then
 * writes the parts' nodes back into the target. The compaction tests use the compactor and the
 * transformer directly, where results are read after the compaction or applyLayout.
 */
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/DavLayered.hpp"
#include "layoutkernel/layered/components/ComponentGroup.hpp"
#include "layoutkernel/layered/components/ComponentsCompactionModel.hpp"
#include "layoutkernel/layered/components/ComponentsCompactor.hpp"
#include "layoutkernel/layered/components/ComponentsProcessor.hpp"
#include "layoutkernel/layered/components/ComponentsToCGraphTransformer.hpp"
#include "layoutkernel/layered/components/GraphPlacers.hpp"
#include "layoutkernel/layered/components/OneDimensionalComponentsCompaction.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace componentstests {

using namespace layout;

namespace {

// Creating a node for a graph does not replace listing it, so it is also appended to
// layerlessNodes. That list is what the tests compare after splitting and combining, in insertion
// order.
LNodeRef addNode(LGraph& graph, double x, double y, double w, double h,
                 NodeType type = NodeType::normal) {
    auto node = LNode::create(graph);
    node->type = type;
    node->position->set(x, y);
    node->size->set(w, h);
    graph.layerlessNodes.push_back(node);
    return node;
}

LPortRef addPort(const LNodeRef& node, PortSide side = PortSide::EAST) {
    auto port = LPort::create();
    port->setNode(node.get());
    port->side = side;
    return port;
}

// Makes two new ports per call, so calling it twice for the same nodes gives parallel edges that
// share no port. The port references are temporaries that end with their statement; after that the
// ports live on through their nodes.
LEdgeRef connect(const LNodeRef& from, const LNodeRef& to) {
    auto edge = LEdge::create();
    edge->setSource(addPort(from).get());
    edge->setTarget(addPort(to, PortSide::WEST).get());
    return edge;
}

// Stands for a port of the surrounding graph: the node type marks it as such and the property
// tells which border it belongs to.
LNodeRef externalDummy(LGraph& graph, PortSide side, double x = 0, double y = 0) {
    auto node = addNode(graph, x, y, 10, 10, NodeType::externalPort);
    node->setProperty(InternalProperties::EXT_PORT_SIDE, Value(side));
    return node;
}

// Turns letters into a set, for example "NW" into north and west, and an empty text into the empty
// set. Any letter other than N, E and S counts as west.
PortSideSet sides(std::string_view letters) {
    PortSideSet set;
    for (char c : letters)
        set.insert(c == 'N'   ? PortSide::NORTH
                   : c == 'E' ? PortSide::EAST
                   : c == 'S' ? PortSide::SOUTH
                              : PortSide::WEST);
    return set;
}

// Builds a component of one node that fills the graph from the origin. After placement the node's
// position is therefore the shift that its component received. The port sides are set directly,
// without external dummies or edges.
LGraphRef component(double w, double h, std::string_view ports = "") {
    auto graph = LGraph::create();
    addNode(*graph, 0, 0, w, h);
    graph->size->set(w, h);
    setExternalPortConnections(*graph, sides(ports));
    return graph;
}

// Replaces the whole property set instead of adding to it, so call it on a graph whose other flags
// do not matter.
void markExternalPorts(LGraph& graph) {
    GraphPropertiesSet set;
    set.add(GraphProperties::EXTERNAL_PORTS);
    graph.setProperty(InternalProperties::GRAPH_PROPERTIES, Value(set));
}

} // namespace

TEST(ComponentsProcessor, SplitsIntoComponentsCarryingTheGraphsSettings) {
    auto graph = LGraph::create();
    graph->padding->set(1, 2, 3, 4);
    graph->setProperty(LayeredOptions::SPACING_COMPONENT_COMPONENT, Value(7.0));
    // Set on the input graph so that its absence from the parts below means something: the spacing
    // and the padding are handed on, the minimum size is not.
    graph->setProperty(CoreOptions::NODE_SIZE_MINIMUM, Value(std::make_shared<KVector>(5, 5)));
    auto a = addNode(*graph, 0, 0, 10, 10);
    auto b = addNode(*graph, 0, 0, 10, 10);
    auto lone = addNode(*graph, 0, 0, 10, 10);
    auto c = addNode(*graph, 0, 0, 10, 10);
    // This edge points at a, the first node in the list, so a can reach c only against the edge's
    // direction. The walk has to follow edges both ways to put them in one component.
    connect(c, a);
    connect(a, b);
    connect(a, b); // a second edge between the same nodes
    connect(b, b); // and a self-loop: neither visits a node twice
    auto north = externalDummy(*graph, PortSide::NORTH);
    auto west = externalDummy(*graph, PortSide::WEST);
    // Both dummies hang on the lone node, so they belong to its component although they were added
    // last.
    connect(north, lone);
    connect(lone, west);

    ComponentsProcessor processor;
    auto parts = processor.split(*graph);
    ASSERT_EQ(parts.size(), 2u);
    // The nodes stand in the order in which the walk from a reaches them, not in the order of the
    // input, where b comes before c.
    EXPECT_EQ(parts[0]->layerlessNodes, (std::vector<LNodeRef>{a, c, b}));
    EXPECT_EQ(parts[1]->layerlessNodes, (std::vector<LNodeRef>{lone, north, west}));
    EXPECT_EQ(externalPortConnections(*parts[0]), PortSideSet{});
    // The second part's sides are collected from its two dummies; the first has none and gets an
    // empty set.
    EXPECT_EQ(externalPortConnections(*parts[1]), sides("NW"));
    for (const auto& part : parts) {
        EXPECT_EQ(part->getProperty(LayeredOptions::SPACING_COMPONENT_COMPONENT), 7.0);
        EXPECT_FALSE(part->hasProperty(CoreOptions::NODE_SIZE_MINIMUM));
        EXPECT_TRUE(part->padding->equals(*graph->padding));
    }
    // Splitting changes the owner of the nodes but leaves the input graph's list as it was, so
    // until combine runs the two disagree.
    EXPECT_EQ(a->getGraph(), parts[0].get());
    EXPECT_EQ(graph->layerlessNodes.size(), 6u); // still listed in the input graph
    // Compares addresses: the processor hands out one of its own placers. The graph was not
    // flagged as having external ports, so it is the simple one, even though dummies are present.
    EXPECT_EQ(&processor.getGraphPlacer(), &processor.simpleRowGraphPlacer);

    // The simple row placer puts them side by side and moves the nodes back.
    a->position->set(0, 0);
    processor.combine(parts, *graph);
    // The six nodes were still listed after the split, so the list must be emptied before the
    // parts are added. Otherwise the count would be twelve.
    EXPECT_EQ(graph->layerlessNodes.size(), 6u);
    EXPECT_EQ(a->getGraph(), graph.get());
}

TEST(ComponentsProcessor, WhetherToSplitAndWhichPlacer) {
    struct Case {
        bool separate, extPorts;
        // An empty optional leaves the property unset, so the case runs with the default.
        std::optional<PortConstraints> constraints;
        std::optional<ComponentOrderingStrategy> strategy;
        std::size_t parts;
        int placer; // 0 simple, 1 group, 2 group model order, 3 model order rows
    } cases[] = {
        {false, false, {}, {}, 1, 0},
        {true, false, {}, {}, 2, 0},
        {true, true, PortConstraints::fixedOrder, {}, 1, 0},
        {true, true, PortConstraints::fixedPos, {}, 1, 0},
        {true, true, PortConstraints::fixedSide, {}, 2, 1},
        {true, true, {}, ComponentOrderingStrategy::MODEL_ORDER, 2, 3},
        {true, true, {}, ComponentOrderingStrategy::GROUP_MODEL_ORDER, 2, 2},
        {true, true, {}, ComponentOrderingStrategy::INSIDE_PORT_SIDE_GROUPS, 2, 1},
    };
    // Two unconnected nodes make the outcome visible: two parts if the graph is split, one if not.
    // With external ports, a fixed order or fixed positions keep the graph whole, while fixed
    // sides still allow the split.
    for (const auto& k : cases) {
        auto graph = LGraph::create();
        addNode(*graph, 0, 0, 1, 1);
        addNode(*graph, 0, 0, 1, 1);
        graph->setProperty(LayeredOptions::SEPARATE_CONNECTED_COMPONENTS, Value(k.separate));
        if (k.extPorts)
            markExternalPorts(*graph);
        if (k.constraints)
            graph->setProperty(CoreOptions::PORT_CONSTRAINTS, Value(*k.constraints));
        if (k.strategy)
            graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_COMPONENTS, Value(*k.strategy));
        ComponentsProcessor processor;
        auto parts = processor.split(*graph);
        ASSERT_EQ(parts.size(), k.parts);
        if (k.parts == 1) {
            // Unsplit means the very same graph object and not a copy.
            EXPECT_EQ(parts[0], graph);
        }
        AbstractGraphPlacer* expected[] = {
            &processor.simpleRowGraphPlacer, &processor.componentGroupGraphPlacer,
            &processor.componentGroupModelOrderGraphPlacer, &processor.modelOrderRowGraphPlacer};
        EXPECT_EQ(&processor.getGraphPlacer(), expected[k.placer]);
    }
    // Unsplit, the simple placer leaves the graph as it is.
    auto graph = LGraph::create();
    graph->setProperty(LayeredOptions::SEPARATE_CONNECTED_COMPONENTS, Value(false));
    addNode(*graph, 3, 4, 1, 1);
    graph->size->set(9, 9);
    ComponentsProcessor processor;
    // The split runs first, as the argument of combine. Its single component is the target itself,
    // so clearing the target before reading the component would lose the node and the size of 9.
    processor.combine(processor.split(*graph), *graph);
    EXPECT_EQ(graph->size->x, 9);
    EXPECT_EQ(graph->layerlessNodes.size(), 1u);

    // An empty graph gives no components and an empty, zero-sized result.
    auto empty = LGraph::create();
    // A size other than zero, so that the zeros expected below must come from combine.
    empty->size->set(5, 5);
    auto none = processor.split(*empty);
    EXPECT_TRUE(none.empty());
    processor.combine(none, *empty);
    EXPECT_EQ(empty->size->x, 0);
    EXPECT_EQ(empty->size->y, 0);
}

TEST(ComponentsProcessor, ModelOrderSortsComponentsStably) {
    for (auto strategy :
         {ComponentOrderingStrategy::NONE, ComponentOrderingStrategy::MODEL_ORDER}) {
        auto graph = LGraph::create();
        graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_COMPONENTS, Value(strategy));
        // The model orders are 5, none and 2 in input order. Without a strategy the input order
        // stays; with MODEL_ORDER the result is 2, 5, and then the component that has no order.
        auto five = addNode(*graph, 0, 0, 1, 1);
        five->setProperty(InternalProperties::MODEL_ORDER, Value(std::int64_t{5}));
        auto none = addNode(*graph, 0, 0, 1, 1);
        auto two = addNode(*graph, 0, 0, 1, 1);
        two->setProperty(InternalProperties::MODEL_ORDER, Value(std::int64_t{2}));
        auto parts = ComponentsProcessor().split(*graph);
        std::vector<LNodeRef> order;
        // The nodes are unconnected, so each part holds a single node and its front identifies the
        // part.
        for (const auto& p : parts)
            order.push_back(p->layerlessNodes.front());
        if (strategy == ComponentOrderingStrategy::NONE)
            EXPECT_EQ(order, (std::vector<LNodeRef>{five, none, two}));
        else
            EXPECT_EQ(order, (std::vector<LNodeRef>{two, five, none}));
    }
    EXPECT_EQ(componentOrderingStrategyFromRawValue("MODEL_ORDER"),
              ComponentOrderingStrategy::MODEL_ORDER);
    // The lookup is case-sensitive and answers an unknown spelling with nullopt instead of a
    // default.
    EXPECT_EQ(componentOrderingStrategyFromRawValue("model_order"), std::nullopt);
}

TEST(ComponentsProcessor, LongChainsNeedNoDeepRecursion) {
    auto graph = LGraph::create();
    // Long enough that a search calling itself once per node could exhaust the call stack.
    constexpr int n = 50000;
    LNodeRef previous = addNode(*graph, 0, 0, 1, 1);
    for (int i = 1; i < n; ++i) {
        auto node = addNode(*graph, 0, 0, 1, 1);
        connect(previous, node);
        previous = node;
    }
    auto parts = ComponentsProcessor().split(*graph);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->layerlessNodes.size(), static_cast<std::size_t>(n));
    // The chain is walked from its first node, so the last one created must also be the last one
    // found.
    EXPECT_EQ(parts[0]->layerlessNodes.back(), previous);
}

TEST(RowGraphPlacers, RowsFromAreaAndAspectRatio) {
    auto target = LGraph::create();
    auto a = component(100, 100), b = component(100, 100);
    // The offset is added to the place in the row: b is placed at x 120, after 100 of width and 20
    // of spacing, and its node ends at 123 and 4.
    b->offset->set(3, 4);
    auto bNode = b->layerlessNodes.front();
    SimpleRowGraphPlacer().combine({a, b}, *target);
    // The row is max(100, sqrt(20000) * 1.6) wide, so both fit with the default spacing 20.
    EXPECT_EQ(bNode->position->x, 123);
    EXPECT_EQ(bNode->position->y, 4);
    // 100 + 20 + 100 is 220, which fits the allowed width of about 226. The offset of b does not
    // enlarge the target.
    EXPECT_EQ(target->size->x, 220);
    EXPECT_EQ(target->size->y, 100);
    EXPECT_EQ(target->layerlessNodes.size(), 2u);

    // A narrow row: every component after the first starts a new one.
    auto narrow = LGraph::create();
    std::vector<LGraphRef> parts{component(60, 10), component(60, 20), component(60, 30)};
    // Two components would need 60 + 20 + 60, which is 140 and over the row width of 100. The rows
    // thus start at 0, at 10 + 20 = 30 and at 30 + 20 + 20 = 70.
    SimpleRowGraphPlacer().placeComponents(parts, *narrow, 100, 20);
    EXPECT_EQ(parts[1]->layerlessNodes.front()->position->y, 30);
    EXPECT_EQ(parts[2]->layerlessNodes.front()->position->y, 70);
    EXPECT_EQ(narrow->size->x, 60);
    // The heights 10, 20 and 30 plus two spacings; there is none after the last row.
    EXPECT_EQ(narrow->size->y, 60 + 40);

    // One separate component: its size and padding become the target's.
    auto single = component(40, 30);
    single->padding->set(1, 1, 1, 1);
    // A single component takes a shorter way through combine, but its offset must still reach its
    // node, which ends at x 5.
    single->offset->set(5, 0);
    auto into = LGraph::create();
    SimpleRowGraphPlacer().combine({single}, *into);
    EXPECT_EQ(into->size->x, 40);
    EXPECT_TRUE(into->padding->equals(DavPadding(1)));
    EXPECT_EQ(into->layerlessNodes.front()->position->x, 5);
}

TEST(RowGraphPlacers, ModelOrderRowsFollowExternalPortSides) {
    // A west-facing first component opens a new row; the first row stays empty.
    auto target = LGraph::create();
    auto west = component(50, 50, "W");
    // The empty first row has height 0, yet the spacing of 20 after it still counts. The width
    // limit of 1000 is wide enough that no row here is broken for lack of room.
    ModelOrderRowGraphPlacer().placeComponents({west}, *target, 1000, 20);
    EXPECT_EQ(west->layerlessNodes.front()->position->y, 20);

    // A south-facing component pushes every later row to its right edge plus the spacing;
    // a north-facing one goes right of everything placed so far.
    auto south = component(50, 50, "S"), east = component(30, 30, "E"), after = component(30, 30),
         north = component(10, 10, "N");
    ModelOrderRowGraphPlacer().placeComponents({south, east, after, north}, *target, 1000, 20);
    // The south-facing component is 50 wide, so later rows start at 50 + 20.
    EXPECT_EQ(east->layerlessNodes.front()->position->x, 70);
    EXPECT_EQ(after->layerlessNodes.front()->position->x, 70); // new row after an east component
    EXPECT_EQ(after->layerlessNodes.front()->position->y, 70);
    // The components at x 70 are 30 wide, so everything placed so far ends at 100 and the spacing
    // is added to that.
    EXPECT_EQ(north->layerlessNodes.front()->position->x, 20 + 100);
}

TEST(ComponentGroup, CompatibilityTables) {
    auto graphWith = [](std::string_view letters) { return component(1, 1, letters); };
    // The plain table is symmetric: whoever comes first, two side sets block each other or not.
    std::vector<std::string_view> all = {"",   "N",  "E",  "S",   "W",   "NE",  "NS",  "NW",
                                         "ES", "EW", "SW", "NES", "NEW", "NSW", "ESW", "NESW"};
    // The list holds all 16 subsets of the four sides, so the two loops try every ordered pair.
    for (auto x : all)
        for (auto y : all) {
            // Adding changes what a group accepts next, so each pair needs two fresh groups.
            ComponentGroup gx, gy;
            gx.add(graphWith(x));
            gy.add(graphWith(y));
            EXPECT_EQ(gx.canAdd(*graphWith(y)), gy.canAdd(*graphWith(x))) << x << " " << y;
        }
    struct Case {
        std::string_view held, candidate;
        // Whether the candidate may join a group that already holds the other set, for the plain
        // group and for the model order group. In this table the model order group is the stricter
        // one: it refuses whatever the plain group refuses, and also pairs such as E followed by
        // N.
        bool plain, modelOrder;
    } cases[] = {
        {"NW", "NW", false, false},  {"NW", "NEW", false, false}, {"NW", "NSW", false, false},
        {"NW", "N", true, true},     {"NW", "W", true, true},     {"NW", "", true, true},
        {"", "NESW", false, false},  {"NESW", "", false, false},  {"NESW", "NE", true, false},
        {"NESW", "NW", true, false}, {"NESW", "ES", true, true},  {"NESW", "SW", true, true},
        {"E", "N", true, false},     {"E", "W", true, false},     {"E", "", true, false},
        {"S", "S", true, true},      {"S", "ES", true, true},     {"S", "N", true, false},
        {"S", "", true, false},      {"S", "W", true, false},
    };
    for (const auto& k : cases) {
        ComponentGroup plain;
        ModelOrderComponentGroup ordered;
        plain.add(graphWith(k.held));
        ordered.add(graphWith(k.held));
        EXPECT_EQ(plain.canAdd(*graphWith(k.candidate)), k.plain) << k.held << "+" << k.candidate;
        EXPECT_EQ(ordered.canAdd(*graphWith(k.candidate)), k.modelOrder)
            << k.held << "+" << k.candidate;
    }
    ComponentGroup group;
    // Asking for sides that the group does not hold gives an empty list and is no error.
    EXPECT_TRUE(group.getComponents(sides("NE")).empty());
    auto c = graphWith("NE");
    EXPECT_TRUE(group.add(c));
    EXPECT_EQ(group.getComponents(sides("NE")), std::vector<LGraphRef>{c});
}

TEST(ComponentGroupPlacers, GroupsAroundACentre) {
    // The default spacing between components, since the targets here do not set one.
    const double s = 20;
    // A single component without external ports sits at the origin.
    auto target = LGraph::create();
    auto lone = component(100, 50);
    ComponentGroupGraphPlacer().combine({lone}, *target);
    EXPECT_EQ(target->size->x, 100);
    EXPECT_EQ(target->size->y, 50);
    EXPECT_EQ(lone->layerlessNodes.front()->position->x, 0);

    // West and east share a group; the east one moves right of the west one.
    auto west = component(30, 30, "W"), east = component(40, 40, "E");
    // The same placer serves the next pair too, so groups left over from this one would push the
    // north-west components further out than expected.
    ComponentGroupGraphPlacer placer;
    placer.combine({west, east}, *target);
    // The groups serve one combine only: a placer that kept them would keep the graphs alive.
    EXPECT_TRUE(placer.componentGroups.empty());
    EXPECT_EQ(west->layerlessNodes.front()->position->x, 0);
    EXPECT_EQ(east->layerlessNodes.front()->position->x, 30 + s);

    // Two north-west components need two groups, the second placed diagonally.
    auto nw1 = component(30, 30, "NW"), nw2 = component(30, 30, "NW");
    placer.combine({nw1, nw2}, *target);
    // The second group starts where the first one ends plus the spacing, 30 + 20 = 50, on both
    // axes.
    EXPECT_EQ(nw2->layerlessNodes.front()->position->x, 30 + s);
    EXPECT_EQ(nw2->layerlessNodes.front()->position->y, 30 + s);

    // Model order, rightward: S then E need two groups; the second goes below the first and is
    // indented to the end of the group that had a south-facing port.
    auto south = component(30, 30, "S"), eastAfter = component(30, 30, "E");
    ComponentGroupModelOrderGraphPlacer ordered;
    ordered.combine({south, eastAfter}, *target);
    EXPECT_TRUE(ordered.componentGroups.empty());
    // The x of 50 is the indent behind the south-facing group and the y of 50 is the row below it,
    // each from 30 + 20.
    EXPECT_EQ(eastAfter->layerlessNodes.front()->position->x, 30 + s);
    EXPECT_EQ(eastAfter->layerlessNodes.front()->position->y, 30 + s);

    // An undefined direction advances like a rightward one instead of piling groups up.
    auto target2 = LGraph::create();
    // Set explicitly, because a graph without the property would test the default direction again.
    target2->setProperty(CoreOptions::DIRECTION, Value(Direction::UNDEFINED));
    auto s1 = component(30, 30, "S"), e1 = component(30, 30, "E");
    ComponentGroupModelOrderGraphPlacer().combine({s1, e1}, *target2);
    EXPECT_EQ(e1->layerlessNodes.front()->position->y, 30 + s);
    // A direction without its own branch could leave the size at zero, which the position check
    // alone would not show.
    EXPECT_GT(target2->size->x, 0);
}

TEST(ComponentsCompaction, TransformerLocksSpacingsAndWriteBack) {
    struct Case {
        std::string_view letters;
        Quadruplet lock;
    } cases[] = {
        {"", {true, true, true, true}},        {"N", {true, true, true, false}},
        {"E", {false, true, true, true}},      {"SW", {true, false, false, true}},
        {"NS", {true, true, true, true}},      {"NESW", {true, true, true, true}},
        {"NES", {false, false, false, false}},
    };
    // The lock depends on the combination of sides and not on their number. No side, the opposite
    // pair NS and all four sides lock every direction, a single side frees one, and NES frees all
    // four.
    for (const auto& k : cases) {
        CNode node(std::make_shared<DavRectangle>());
        ComponentsToCGraphTransformer::setLock(node, sides(k.letters));
        EXPECT_EQ(node.lock.left, k.lock.left) << k.letters;
        EXPECT_EQ(node.lock.right, k.lock.right) << k.letters;
        EXPECT_EQ(node.lock.up, k.lock.up) << k.letters;
        EXPECT_EQ(node.lock.down, k.lock.down) << k.letters;
    }
    // Without a value for the second argument there is no spacing to look up, so the answer is 0.
    ComponentsToCGraphTransformer::CRectNode bare(std::make_shared<DavRectangle>(1, 2, 3, 4),
                                                  std::nullopt);
    EXPECT_EQ(bare.getHorizontalSpacing(), 0);

    // A component without hull rectangles has no anchor; nothing at all to measure leaves the
    // drawing where it is with no extent.
    InternalConnectedComponents components;
    // The component's graph has no nodes, so there is nothing from which hull rectangles could be
    // made.
    components.components.push_back(std::make_shared<InternalComponent>(LGraph::create()));
    ComponentsToCGraphTransformer transformer(5);
    // The graph is returned by reference and belongs to the transformer, which must therefore
    // outlive its use. The component still gets its group, even though that group is empty.
    CGraph& graph = transformer.transform(components);
    EXPECT_EQ(graph.cGroups.size(), 1u);
    // Must come before the offsets and the size are read, since it turns the compacted positions
    // into them.
    transformer.applyLayout();
    EXPECT_EQ(transformer.getOffset(*components.components[0]).x, 0);
    EXPECT_EQ(transformer.getGlobalOffset().x, 0);
    EXPECT_EQ(transformer.getGraphSize().x, 0);
    // Equal addresses show that the getter hands out one stored vector, so a caller may keep the
    // reference while the transformer lives.
    EXPECT_EQ(&transformer.getGlobalOffset(), &transformer.getGlobalOffset());

    // An empty compaction does nothing and reports zero.
    OneDimensionalComponentsCompaction idle;
    BasicProgressMonitor monitor;
    idle.compact(monitor);
    EXPECT_EQ(idle.getGraphSize().x, 0);
    // This compaction was never given the component, and an unknown one yields a zero offset
    // instead of an error.
    EXPECT_EQ(idle.getOffset(*components.components[0]).y, 0);
}

TEST(ComponentsCompaction, ComponentsMoveUpToTheSpacing) {
    // Two boxes far apart on one row: compaction pulls the right one to the spacing, and the
    // offsets move both so the drawing starts at the origin.
    auto left = component(20, 20), right = component(20, 20);
    // The shifts leave the boxes at x 10 to 30 and 200 to 220, a gap of 170 that the compaction
    // has to close down to 15.
    LGraphUtil::offsetGraph(*left, 10, 10);
    LGraphUtil::offsetGraph(*right, 200, 10);
    ComponentsCompactor compactor;
    // The third argument is the spacing. The nodes are moved by this call already, so no separate
    // step applies the offsets.
    compactor.compact({left, right}, KVector(), 15);
    auto l = left->layerlessNodes.front(), r = right->layerlessNodes.front();
    EXPECT_NEAR(l->position->x, 0, 1e-6);
    EXPECT_NEAR(l->position->y, 0, 1e-6);
    // The left box ends at 20 and the right one starts at 35. Positions are compared with a
    // tolerance because compaction computes them in floating point.
    EXPECT_NEAR(r->position->x - (l->position->x + 20), 15, 1e-6);
    // 20 + 15 + 20 along the row, and the height of a single box across it.
    EXPECT_NEAR(compactor.getGraphSize().x, 55, 1e-6);
    EXPECT_NEAR(compactor.getGraphSize().y, 20, 1e-6);
    EXPECT_EQ(compactor.getOffset().x, 0);
}

TEST(ComponentsCompaction, CompactorGeometryHelpers) {
    KVector a(0, 0), b(10, 0);
    // The third argument is the thickness, laid half on either side of the segment: 1 gives y from
    // -0.5 to 0.5.
    DavRectangle thin = ComponentsCompactor::segmentToRectangle(a, b, 1);
    EXPECT_EQ(thin.y, -0.5);
    EXPECT_EQ(thin.height, 1);
    DavRectangle thick = ComponentsCompactor::segmentToRectangle(a, b, 3);
    // The ends are widened as well, by 1.5 each, so a segment of length 10 becomes 13 wide.
    EXPECT_EQ(thick.x, -1.5);
    EXPECT_EQ(thick.width, 13);

    ComponentsCompactor compactor;
    // The borders are set by hand because no compaction has run here that would compute them.
    compactor.graphTopLeft = KVector(0, 0);
    compactor.graphBottomRight = KVector(100, 80);
    // The port moves out to the border but never back in. For north the smaller y wins: 30 becomes
    // 0, while -30 already lies beyond the border and stays.
    EXPECT_EQ(compactor.getExternalPortPosition(KVector(5, 30), PortSide::NORTH).y, 0);
    EXPECT_EQ(compactor.getExternalPortPosition(KVector(5, -30), PortSide::NORTH).y, -30);
    EXPECT_EQ(compactor.getExternalPortPosition(KVector(5, 30), PortSide::EAST).x, 100);

    auto graph = LGraph::create();
    auto node = addNode(*graph, 10, 10, 20, 20);
    node->margin->right = 5;
    auto port = addPort(node, PortSide::EAST);
    port->position->set(20, 5);
    // The node's x of 10, the port's x of 20 within the node and the right margin of 5 add up to
    // 35.
    EXPECT_EQ(ComponentsCompactor::getPortPositionOnMargin(*port).x, 35);

    // A component of external-port dummies only gets a regular dummy 2 inside the border.
    auto dummies = LGraph::create();
    externalDummy(*dummies, PortSide::WEST, 100, 40);
    setExternalPortConnections(*dummies, sides("W"));
    // The new node is added to the passed graph itself, so the caller's list grows from one entry
    // to two.
    compactor.transformLGraph(dummies);
    ASSERT_EQ(dummies->layerlessNodes.size(), 2u);
    EXPECT_EQ(dummies->layerlessNodes[1]->type, NodeType::normal);
    // Inside means to the right for a west port, so x goes from 100 to 102 while y keeps the
    // dummy's 40.
    EXPECT_EQ(dummies->layerlessNodes[1]->position->x, 102);
    EXPECT_EQ(dummies->layerlessNodes[1]->position->y, 40);
    // A side named without an external edge reserves no strip.
    InternalComponent model(dummies);
    EXPECT_TRUE(compactor.transformLGraph(dummies)->externalExtensions.empty());

    // An empty component graph is no failure.
    EXPECT_EQ(compactor.createDummyNode(*LGraph::create()), nullptr);
}

TEST(ComponentsCompactionModel, RecordsOfOneBuild) {
    auto graph = LGraph::create();
    addNode(*graph, 0, 0, 1, 1, NodeType::externalPort);
    // A model of the graph as it is now; after the next nodes are added, a second one is built to
    // see them.
    EXPECT_FALSE(InternalComponent(graph).containsRegularNodes);
    addNode(*graph, 0, 0, 1, 1, NodeType::longEdge);
    addNode(*graph, 0, 0, 1, 1);
    InternalComponent component(graph);
    EXPECT_TRUE(component.containsRegularNodes);
    EXPECT_TRUE(component.externalExtensionSides().isEmpty());
    EXPECT_TRUE(component.getExternalEdges().empty());

    Hullpoints points;
    points.addRect(DavRectangle(2, 3, 4, 5));
    ASSERT_EQ(points.points.size(), 4u);
    // The corners run row by row and not around the outline: index 1 is the top right at 2 + 4 =
    // 6, and index 2 is the bottom left at 3 + 5 = 8.
    EXPECT_EQ(points.points[1], Point(6, 3));
    EXPECT_EQ(points.points[2], Point(2, 8));
    EXPECT_EQ(points.topLeft.x, 2);
    EXPECT_EQ(points.bottomRight.y, 8);

    // Both ends external: the source end is the external port.
    auto g = LGraph::create();
    // Different sides at the two ends, so that the side and the direction below reveal which end
    // was taken: north and up belong to the source, and south would mean the target.
    auto from = externalDummy(*g, PortSide::NORTH), to = externalDummy(*g, PortSide::SOUTH);
    auto edge = connect(from, to);
    InternalExternalExtension ee(edge);
    EXPECT_EQ(ee.externalPort.get(), edge->getSource());
    EXPECT_EQ(ee.externalPortSide, PortSide::NORTH);
    EXPECT_EQ(ee.getDirection(), Direction::UP);
}

TEST(ComponentsProcessor, TheLayeredDriverSplitsAndCombinesThroughIt) {
    DavLayered driver;
    auto graph = LGraph::create();
    auto a = addNode(*graph, 0, 0, 10, 10);
    auto b = addNode(*graph, 0, 0, 10, 10);
    auto parts = driver.componentsProcessor.split(*graph);
    ASSERT_EQ(parts.size(), 2u);
    // No layout runs between split and combine, so the parts get their sizes by hand; the row
    // placer works with these and not with the nodes' 10 by 10.
    for (const auto& part : parts)
        part->size->set(100, 100);
    driver.componentsProcessor.combine(parts, *graph);
    EXPECT_EQ(b->position->x, 120); // beside the first, the default spacing apart
    // 100 + 20 + 100, which stays within the row width of sqrt(20000) * 1.6, about 226.
    EXPECT_EQ(graph->size->x, 220);
    EXPECT_EQ(graph->layerlessNodes, (std::vector<LNodeRef>{a, b}));
}

} // namespace componentstests
