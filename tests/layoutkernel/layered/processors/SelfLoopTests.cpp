/*
 * Exercises self-loop handling in the layered layout at three levels: the data structures and
 * single steps, the four intermediate processors run on hand-built graphs, and whole layouts from
 * JSON input. LoopNode builds a node with named ports, and its helpers do by hand what the
 * processors do, so a test can enter the sequence at a chosen step. That sequence is: install the
 * holder, hide loop ports, assign sides, restore ports, compute the sides of each loop, find route
 * directions, place labels, assign slots, and route. Later steps read what earlier ones stored in
 * the holder, so the order matters. The processor and layout tests mostly check geometric rules,
 * such as routes outside the node and off each other's tracks, while the step tests compare exact
 * numbers.
 */
#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"
#include "layoutkernel/core/math/BiLinkedHashMultiMap.hpp"
#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/graph/GraphConfigurator.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/processors/selfloops/LabelPlacer.hpp"
#include "layoutkernel/layered/processors/selfloops/OrthogonalSelfLoopRouter.hpp"
#include "layoutkernel/layered/processors/selfloops/PortRestorer.hpp"
#include "layoutkernel/layered/processors/selfloops/PortSideAssigner.hpp"
#include "layoutkernel/layered/processors/selfloops/RoutingDirector.hpp"
#include "layoutkernel/layered/processors/selfloops/RoutingSlotAssigner.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace selflooptests {

using namespace layout;

namespace {

using Names = std::vector<std::string>;
using Point = std::pair<double, double>;

// One node with named ports; self loops and other edges between them.
struct LoopNode {
    LGraphRef graph = LGraph::create();
    LNodeRef node;
    // Stays null until connectOut first needs it, so a test must call connectOut before it
    // dereferences this.
    LNodeRef other;
    // Reverse lookup from port to name. It is keyed by address, so it still finds a port after
    // that port has left the node or changed its side.
    std::map<const LPort*, std::string> names;
    // Keeps a reference to each port while it is hidden and no longer listed by the node, so
    // operator[] works during the whole hide and restore cycle.
    std::map<std::string, LPortRef> ports;

    // The three spacings are the base of the exact coordinates expected further down: the first
    // track runs 5 outside the border, a label sits 2 beyond its track, and the next track lies 10
    // beyond that label. Changing one of them changes the expected bend points, label positions
    // and margins.
    explicit LoopNode(double width = 40, double height = 20) {
        node = LNode::create(*graph);
        node->getSize() = KVector(width, height);
        graph->layerlessNodes.push_back(node);
        graph->setProperty(LayeredOptions::SPACING_NODE_SELF_LOOP, 5.0);
        graph->setProperty(LayeredOptions::SPACING_EDGE_EDGE, 10.0);
        graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 2.0);
    }
    // Ports join the node's list in the order of the calls, and several tests rely on that order
    // as the clockwise order. The position is relative to the node. Using a name twice would
    // replace the entry in ports while the earlier port stays on the node.
    LPort& port(const std::string& name, PortSide side, double x = 0, double y = 0) {
        auto p = LPort::create();
        p->setNode(node.get());
        p->setSide(side);
        p->getPosition() = KVector(x, y);
        names[p.get()] = name;
        ports[name] = p;
        return *p;
    }
    // Throws for a name that was not given to port(), so a typing mistake in a test table ends the
    // test instead of adding an empty entry.
    LPort& operator[](const std::string& name) { return *ports.at(name); }
    // A labelHeight of 0 means no label. Otherwise the label is 12 wide, a width that the expected
    // label positions depend on, and its text joins the two names, as in "AB" for A to B.
    LEdgeRef loop(const std::string& from, const std::string& to, double labelHeight = 0) {
        auto e = LEdge::create();
        e->setSource(&(*this)[from]);
        e->setTarget(&(*this)[to]);
        if (labelHeight > 0) {
            auto label = LLabel::create(from + to);
            label->getSize() = KVector(12, labelHeight);
            e->labels.push_back(label);
        }
        return e;
    }
    // An edge from the port to a second node, so the port carries more than self loops.
    void connectOut(const std::string& from) {
        // The second node is made once and shared by later calls; each call still adds its own
        // target port and edge.
        if (!other) {
            other = LNode::create(*graph);
            graph->layerlessNodes.push_back(other);
        }
        // This port gets no entry in names, which is harmless to portOrder because that reads only
        // the ports of the main node.
        auto target = LPort::create();
        target->setNode(other.get());
        auto e = LEdge::create();
        e->setSource(&(*this)[from]);
        e->setTarget(target.get());
    }
    // Reads the node's live list, so hidden ports are absent from the result. A port that did not
    // come from port() makes at() throw.
    Names portOrder() const {
        Names result;
        for (const auto& p : node->ports)
            result.push_back(names.at(p.get()));
        return result;
    }
    // The parameter hides the member of the same name: the result follows the given list, here the
    // ports of one hyper loop, and not the node's list.
    Names names_(const std::vector<SelfLoopPort*>& ports) const {
        Names result;
        for (const SelfLoopPort* p : ports)
            result.push_back(names.at(&p->getLPort()));
        return result;
    }
    // Takes the ports that carry only self loops off the node, as the pre-processor does.
    void hideLoopPorts(SelfLoopHolder& holder) {
        // Walks the holder's list rather than node->ports, because taking a port off the node
        // changes the node's list during the loop.
        for (const auto& p : holder.slPortsList)
            if (p->hadOnlySelfLoops()) {
                p->getLPort().setNode(nullptr);
                p->setHidden(true);
                // Set only once a port has really been hidden; with none to hide, the holder's
                // flag keeps its value.
                holder.setPortsHidden(true);
            }
    }
    // Groups each loop's ports by the side they have now, so it must run after the sides are
    // final. The tests that skip the processors call it before asking for a loop type, restoring
    // ports or routing.
    void computeSides(SelfLoopHolder& holder) {
        for (const auto& loop : holder.slHyperLoops)
            loop->computePortsPerSide();
    }
    // Spreads the ports evenly along their sides in list order (the clockwise order).
    void placePorts() {
        KVector size = node->getSize();
        for (PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST}) {
            auto onSide = node->getPorts(side);
            double n = static_cast<double>(onSide.size());
            for (std::size_t i = 0; i < onSide.size(); ++i) {
                // Divides the side into n + 1 equal gaps, so no port lands on a corner. Two ports
                // on a 40 wide north side get f = 1/3 and 2/3, which is x = 13.33 and 26.67.
                double f = (static_cast<double>(i) + 1) / (n + 1);
                KVector& pos = onSide[i]->getPosition();
                switch (side) {
                case PortSide::NORTH:
                    pos.set(f * size.x, 0);
                    break;
                case PortSide::EAST:
                    pos.set(size.x, f * size.y);
                    break;
                case PortSide::SOUTH:
                    // Clockwise order runs right to left along the bottom, hence 1 - f: the first
                    // of two ports on a 40 wide side gets x = 26.67 and the second 13.33. West is
                    // mirrored in the same way and runs bottom to top.
                    pos.set((1 - f) * size.x, size.y);
                    break;
                default:
                    pos.set(0, (1 - f) * size.y);
                    break;
                }
                // With a zero anchor an edge meets the port exactly at the position set above,
                // whatever size the port has.
                onSide[i]->getAnchor().set(0, 0);
            }
        }
    }
    // Runs the routing steps without the processor. The director fixes the end ports and occupied
    // sides, the placer then chooses where labels go, the slot assigner needs those label places
    // to keep loops with overlapping labels apart, and the router turns slots into bend points.
    // Call computeSides first.
    void route(SelfLoopHolder& holder, bool polyline = false) {
        RoutingDirector().determineLoopRoutes(holder);
        selfloops::LabelPlacer().placeLabels(holder, Value{});
        RoutingSlotAssigner().assignRoutingSlots(holder);
        if (polyline)
            PolylineSelfLoopRouter().routeSelfLoops(holder);
        else
            OrthogonalSelfLoopRouter().routeSelfLoops(holder);
    }
};

// The chain stores pointers, so comparing its elements would compare addresses. Copying the
// coordinates into pairs lets EXPECT_EQ compare values and print them.
std::vector<Point> points(const KVectorChain& chain) {
    std::vector<Point> result;
    for (const auto& p : chain.elements)
        result.emplace_back(p->x, p->y);
    return result;
}

// Holds only the inner points of the route; the two port anchors are not part of it, which is why
// segmentsOf adds them.
std::vector<Point> bends(const LEdge& edge) {
    return points(edge.getBendPoints());
}

void runProcessor(IntermediateProcessorStrategy strategy, LGraph& graph) {
    auto object = createSelfLoopProcessor(strategy);
    // The factory's result is not typed as a graph processor, so the cast both converts it and
    // checks it: a wrong kind of object gives null and fails on the next line.
    auto processor = std::dynamic_pointer_cast<ILayoutProcessor<LGraph>>(object);
    // A fatal assertion in a helper leaves only the helper. The calling test is marked as failed
    // but carries on with a graph that was not processed.
    ASSERT_TRUE(processor);
    BasicProgressMonitor monitor;
    processor->process(graph, monitor);
    // Catches a processor that begins its monitor task and returns without ending it.
    EXPECT_FALSE(monitor.isRunning());
}

// --- The ordered one-to-many map ---------------------------------------------------------

TEST(SelfLoopMultiMap, ValuesMoveBetweenKeysThatKeepTheirOrder) {
    BiLinkedHashMultiMap<std::string, int> map;
    map.put("a", 1);
    map.put("b", 2);
    map.put("a", 3);
    EXPECT_EQ(map.getValues("a"), (std::vector<int>{1, 3}));
    EXPECT_EQ(map.getKey(3), "a");

    // A value belongs to one key at a time, so putting 1 under "b" takes it away from "a" and
    // appends it behind 2.
    map.put("b", 1);
    EXPECT_EQ(map.getValues("a"), (std::vector<int>{3}));
    EXPECT_EQ(map.getValues("b"), (std::vector<int>{2, 1}));
    EXPECT_EQ(map.getKey(1), "b");
    map.put("b", 3);
    EXPECT_TRUE(map.getValues("a").empty());
    // Key "a" has lost its last value by now but is still listed, and still in first place: moving
    // values neither removes nor reorders keys.
    EXPECT_EQ(map.keySet(), (std::vector<std::string>{"a", "b"}));
    map.put("b", 2); // again under its own key: to the end
    EXPECT_EQ(map.getValues("b"), (std::vector<int>{1, 3, 2}));
    // Looking up a value that was never put gives an empty result instead of an error.
    EXPECT_FALSE(map.getKey(9));

    BiLinkedHashMultiMap<int, int> numbers;
    // With no keys at all, a key that is not in the map counts as maximal.
    EXPECT_TRUE(numbers.isMaximalKey(0));
    numbers.putAll(1, {10});
    numbers.putAll(5, {50});
    // The keys go in as 1, 5, 3, so insertion order and numeric order differ. The checks below
    // show that minimal and maximal go by key value: 3 was added last and is neither.
    numbers.putAll(3, {30});
    EXPECT_TRUE(numbers.isMaximalKey(5));
    EXPECT_TRUE(numbers.isMinimalKey(1));
    EXPECT_FALSE(numbers.isMaximalKey(3));
    EXPECT_FALSE(numbers.isMinimalKey(3));
}

// --- The self-loop model -------------------------------------------------------------------

TEST(SelfLoopModel, LoopsSharingPortsFormOneHyperLoop) {
    LoopNode n;
    n.port("P1", PortSide::NORTH);
    n.port("P2", PortSide::NORTH);
    n.port("P3", PortSide::EAST);
    n.port("P4", PortSide::SOUTH);
    n.port("P5", PortSide::SOUTH);
    // P1-P2 and P2-P3 meet at P2, so the two edges and three ports must merge into one hyper loop.
    // P4-P4 shares nothing and stands alone.
    n.loop("P1", "P2");
    n.loop("P2", "P3", 10);
    n.loop("P4", "P4");
    // Gives P5 an ordinary edge next to its self loop. It still forms a hyper loop, but no longer
    // counts as a port with only self loops, and so would not be hidden.
    n.connectOut("P5");
    n.loop("P5", "P5");

    ASSERT_TRUE(SelfLoopHolder::needsSelfLoopProcessing(*n.node));
    // The second node has an incoming edge but no loop, which shows that ordinary edges do not
    // trigger the processing.
    EXPECT_FALSE(SelfLoopHolder::needsSelfLoopProcessing(*n.other));
    auto holder = SelfLoopHolder::install(*n.node);
    EXPECT_EQ(SelfLoopHolder::of(*n.node), holder.get());
    ASSERT_EQ(holder->slHyperLoops.size(), 3U);
    EXPECT_EQ(n.names_(holder->slHyperLoops[0]->slPorts), (Names{"P1", "P2", "P3"}));
    EXPECT_EQ(holder->slHyperLoops[0]->slEdges.size(), 2U);
    EXPECT_EQ(n.names_(holder->slHyperLoops[1]->slPorts), (Names{"P4"}));
    EXPECT_EQ(n.names_(holder->slHyperLoops[2]->slPorts), (Names{"P5"}));
    // The loop P4-P4 both leaves and enters the port, so the two directions cancel out to 0.
    EXPECT_EQ(holder->getSLPort(n["P4"])->getSLNetFlow(), 0);
    EXPECT_TRUE(holder->getSLPort(n["P4"])->hadOnlySelfLoops());
    EXPECT_FALSE(holder->getSLPort(n["P5"])->hadOnlySelfLoops());
    // The labelled edge made the first loop's block; the others have none.
    ASSERT_TRUE(holder->slHyperLoops[0]->getSLLabels());
    EXPECT_EQ(holder->slHyperLoops[0]->getSLLabels()->getLLabels().size(), 1U);
    EXPECT_FALSE(holder->slHyperLoops[1]->getSLLabels());

    // The loop type is derived from the ports per side, so this has to run before the type is
    // read. P1 and P2 lie north and P3 east, which makes a corner.
    holder->slHyperLoops[0]->computePortsPerSide();
    EXPECT_EQ(holder->slHyperLoops[0]->getSelfLoopType(), SelfLoopType::TWO_SIDES_CORNER);
    holder->slHyperLoops[0]->setRoutingSlot(PortSide::NORTH, 2);
    holder->slHyperLoops[1]->setRoutingSlot(PortSide::NORTH, 1);
    // The count is the highest slot index plus one, 2 + 1 = 3, and not the number of loops on the
    // side, which is 2.
    EXPECT_EQ(holder->getRoutingSlotCount()[ordinal(PortSide::NORTH)], 3);
}

// Adjacent sides make a corner, including west and north where the clockwise order wraps around.
// Facing sides are opposing. An undefined side gives no type even next to a real one, and so does
// an empty set.
TEST(SelfLoopModel, LoopTypeFollowsTheSidesItsPortsOccupy) {
    using S = PortSide;
    struct Case {
        std::set<PortSide> sides;
        std::optional<SelfLoopType> type;
    } cases[] = {
        {{S::NORTH}, SelfLoopType::ONE_SIDE},
        {{S::NORTH, S::EAST}, SelfLoopType::TWO_SIDES_CORNER},
        {{S::WEST, S::NORTH}, SelfLoopType::TWO_SIDES_CORNER},
        {{S::EAST, S::WEST}, SelfLoopType::TWO_SIDES_OPPOSING},
        {{S::NORTH, S::SOUTH}, SelfLoopType::TWO_SIDES_OPPOSING},
        {{S::NORTH, S::EAST, S::SOUTH}, SelfLoopType::THREE_SIDES},
        {{S::NORTH, S::EAST, S::SOUTH, S::WEST}, SelfLoopType::FOUR_SIDES},
        {{S::NORTH, S::UNDEFINED}, std::nullopt},
        {{}, std::nullopt},
    };
    // The message prints only how many sides the case has, so several cases share the same number
    // in a failure report.
    for (const auto& c : cases)
        EXPECT_EQ(selfLoopTypeFromPortSides(c.sides), c.type) << c.sides.size();
}

TEST(SelfLoopModel, LabelBlocksStackOrLineUpByDirection) {
    struct Case {
        Direction direction;
        // For RIGHT the labels stack: width max(30, 20) = 30, height 10 + 5 + 12 = 27. For DOWN
        // they stand in a row: width 30 + 5 + 20 = 55, height max(10, 12) = 12.
        KVector size;
        std::vector<double> xs; // per side EAST, WEST, SOUTH with CENTER alignment
    } cases[] = {
        {Direction::RIGHT, {30, 27}, {10, 20, 15}},
        {Direction::DOWN, {55, 12}, {10, 10, 10}},
    };
    for (const auto& c : cases) {
        LoopNode n;
        n.graph->setProperty(LayeredOptions::DIRECTION, c.direction);
        n.graph->setProperty(LayeredOptions::SPACING_LABEL_LABEL, 5.0);
        n.port("A", PortSide::NORTH);
        auto e = n.loop("A", "A");
        for (KVector s : {KVector(30, 10), KVector(20, 12)}) {
            auto label = LLabel::create();
            label->getSize() = s;
            e->labels.push_back(label);
        }
        auto holder = SelfLoopHolder::install(*n.node);
        SelfHyperLoopLabels& block = *holder->slHyperLoops[0]->getSLLabels();
        EXPECT_EQ(block.getSize().x, c.size.x);
        EXPECT_EQ(block.getSize().y, c.size.y);
        // A value that does not work as a label manager must leave the measured size as it was.
        block.applyLabelManagement(Value("manager"), 1);
        EXPECT_EQ(block.getSize().x, c.size.x);
        EXPECT_EQ(block.getSize().y, c.size.y);

        // The second label (20 wide) across the block at (10, 20).
        block.getPosition() = KVector(10, 20);
        std::size_t i = 0;
        for (PortSide side : {PortSide::EAST, PortSide::WEST, PortSide::SOUTH}) {
            block.setSide(side);
            // The offset is added to the block position, and each label position is set anew
            // rather than increased: three calls in a row each yield an offset of 100, not 100,
            // 200 and 300.
            block.applyPlacement(KVector(100, 40));
            // RIGHT looks at the narrower second label in the stack, where x depends on the side:
            // flush left at 10 for east, flush right at 10 + 30 - 20 = 20 for west, centred at 10
            // + (30 - 20) / 2 = 15 for south. DOWN looks at the first label of the row, which
            // begins at the block's left edge for all three sides.
            const KVector& p = e->labels[c.direction == Direction::RIGHT ? 1 : 0]->getPosition();
            EXPECT_EQ(p.x, c.xs[i++] + 100) << static_cast<int>(side);
        }
        // In the stack the second label starts below the first: 20 + 10 + 5 + 40 = 75. In the row
        // it starts at the top of the block: 20 + 40 = 60.
        EXPECT_EQ(e->labels[1]->getPosition().y, c.direction == Direction::RIGHT ? 75 : 60);
    }
}

// --- Port sides and restoration order --------------------------------------------------------

TEST(SelfLoopPorts, DistributionGivesHiddenPortsSides) {
    {
        LoopNode n;
        auto& a = n.port("A", PortSide::WEST);
        // The size matters because the assigner derives the anchor from it: on the north side it
        // is the middle of the top edge, so a 4 wide port gets (2, 0).
        a.getSize() = KVector(4, 6);
        auto& b = n.port("B", PortSide::EAST);
        // An anchor supplied explicitly must survive the change of side, so x stays 1 below.
        b.setExplicitlySuppliedPortAnchor(true);
        b.getAnchor() = KVector(1, 1);
        n.loop("A", "B");
        auto holder = SelfLoopHolder::install(*n.node);
        // Sides are handed only to hidden ports, so without this step the assigner would leave A
        // on the west and B on the east.
        n.hideLoopPorts(*holder);
        PortSideAssigner().assignPortSides(*holder);
        EXPECT_EQ(a.side, PortSide::NORTH);
        EXPECT_EQ(a.getAnchor().x, 2);
        EXPECT_EQ(a.getAnchor().y, 0);
        EXPECT_EQ(b.side, PortSide::NORTH);
        EXPECT_EQ(b.getAnchor().x, 1);
    }
    {
        // Loops of 3, 2 and 2 ports: north takes the first, south the next two.
        LoopNode n;
        for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
            n.port(name, PortSide::UNDEFINED);
        n.loop("A", "B");
        n.loop("B", "C");
        n.loop("D", "E");
        n.loop("F", "G");
        n.node->setProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_DISTRIBUTION,
                            SelfLoopDistributionStrategy::NORTH_SOUTH);
        auto holder = SelfLoopHolder::install(*n.node);
        n.hideLoopPorts(*holder);
        // No distribution strategy is set in the block above, and both ports went north. Here the
        // strategy must keep the ports of one hyper loop together, so A, B and C move as a group
        // although they come from two edges.
        PortSideAssigner().assignPortSides(*holder);
        std::string sides;
        for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
            sides += n[name].side == PortSide::NORTH ? 'N' : 'S';
        // One letter per port from A to G, where anything but north is written as S. The sides end
        // up with 3 and 4 ports.
        EXPECT_EQ(sides, "NNNSSSS");
    }
    {
        // Five loops of two ports: whole sides first, then a corner, sources first.
        LoopNode n;
        for (int i = 0; i < 5; ++i) {
            n.port("s" + std::to_string(i), PortSide::UNDEFINED);
            n.port("t" + std::to_string(i), PortSide::UNDEFINED);
            n.loop("s" + std::to_string(i), "t" + std::to_string(i));
        }
        n.connectOut("t1"); // partly resident: counts, but keeps its side
        n.node->setProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_DISTRIBUTION,
                            SelfLoopDistributionStrategy::EQUALLY);
        auto holder = SelfLoopHolder::install(*n.node);
        n.hideLoopPorts(*holder);
        PortSideAssigner().assignPortSides(*holder);
        using S = PortSide;
        // Pairs of source side and target side. Loop 1 was given the south, but t1 has an ordinary
        // edge and was not hidden, so it stays undefined. Loop 4 comes after the four whole sides
        // are used and spans the west-north corner, with its source on the west.
        std::vector<std::pair<S, S>> expected{{S::NORTH, S::NORTH},
                                              {S::SOUTH, S::UNDEFINED},
                                              {S::EAST, S::EAST},
                                              {S::WEST, S::WEST},
                                              {S::WEST, S::NORTH}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(n["s" + std::to_string(i)].side, expected[i].first) << i;
            EXPECT_EQ(n["t" + std::to_string(i)].side, expected[i].second) << i;
        }
    }
}

// Each case hides the loop ports, restores them and compares the whole port list, so it checks
// both where the loop ports go and that the residents keep their relative order.
TEST(SelfLoopPorts, HiddenPortsReturnWhereTheirLoopShapeAsks) {
    using S = PortSide;
    struct PortSpec {
        const char* name;
        PortSide side;
    };
    struct Case {
        const char* what;
        SelfLoopOrderingStrategy ordering;
        std::vector<PortSpec> ports; // residents are ports no loop names
        std::vector<std::pair<const char*, const char*>> loops;
        // The node's expected port list, clockwise from north. For a west-north corner the loop
        // ports sit at opposite ends of the list: B first on the north and A last on the west,
        // since the list wraps around exactly at that corner.
        Names order;
    } cases[] = {
        {"one loop before the residents",
         SelfLoopOrderingStrategy::STACKED,
         {{"X", S::NORTH}, {"Y", S::NORTH}, {"A", S::NORTH}, {"B", S::NORTH}},
         {{"A", "B"}},
         {"A", "B", "X", "Y"}},
        {"stacked loops enclose earlier ones",
         SelfLoopOrderingStrategy::STACKED,
         {{"A1", S::NORTH}, {"B1", S::NORTH}, {"A2", S::NORTH}, {"B2", S::NORTH}},
         {{"A1", "B1"}, {"A2", "B2"}},
         {"A2", "A1", "B1", "B2"}},
        {"reverse stacked",
         SelfLoopOrderingStrategy::REVERSE_STACKED,
         {{"A1", S::NORTH}, {"B1", S::NORTH}, {"A2", S::NORTH}, {"B2", S::NORTH}},
         {{"A1", "B1"}, {"A2", "B2"}},
         {"A1", "A2", "B2", "B1"}},
        {"sequenced",
         SelfLoopOrderingStrategy::SEQUENCED,
         {{"A1", S::NORTH}, {"B1", S::NORTH}, {"A2", S::NORTH}, {"B2", S::NORTH}},
         {{"A1", "B1"}, {"A2", "B2"}},
         {"B1", "A1", "B2", "A2"}},
        {"split after the first target",
         SelfLoopOrderingStrategy::STACKED,
         {{"P", S::NORTH}, {"Q", S::NORTH}, {"R", S::NORTH}},
         {{"P", "Q"}, {"P", "R"}},
         {"P", "R", "Q"}},
        {"corner loop next to its corner",
         SelfLoopOrderingStrategy::STACKED,
         {{"X", S::NORTH}, {"Z", S::EAST}, {"A", S::NORTH}, {"B", S::EAST}},
         {{"A", "B"}},
         {"X", "A", "B", "Z"}},
        {"west-north corner",
         SelfLoopOrderingStrategy::STACKED,
         {{"X", S::NORTH}, {"W", S::WEST}, {"A", S::WEST}, {"B", S::NORTH}},
         {{"A", "B"}},
         {"B", "X", "W", "A"}},
        {"three sides without west",
         SelfLoopOrderingStrategy::STACKED,
         {{"X", S::NORTH},
          {"Z", S::EAST},
          {"V", S::SOUTH},
          {"a", S::NORTH},
          {"b", S::EAST},
          {"c", S::SOUTH}},
         {{"a", "b"}, {"b", "c"}},
         {"X", "a", "b", "Z", "c", "V"}},
        {"residents out of side order are kept",
         SelfLoopOrderingStrategy::STACKED,
         {{"X", S::EAST}, {"Y", S::NORTH}, {"A", S::NORTH}, {"B", S::NORTH}},
         {{"A", "B"}},
         {"A", "B", "X", "Y"}},
    };
    for (const auto& c : cases) {
        LoopNode n;
        for (const auto& p : c.ports)
            n.port(p.name, p.side);
        for (const auto& [from, to] : c.loops)
            n.loop(from, to);
        n.node->setProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_ORDERING, c.ordering);
        auto holder = SelfLoopHolder::install(*n.node);
        // The residents in these tables have no edges at all. They are not in the holder's port
        // list, so they stay on the node.
        n.hideLoopPorts(*holder);
        n.computeSides(*holder);
        BasicProgressMonitor monitor;
        // For loops A1-B1 and A2-B2, stacking puts the second around the first: A2, A1, B1, B2.
        // Reverse stacking puts it inside: A1, A2, B2, B1. Sequencing sets them side by side with
        // each target before its source: B1, A1, B2, A2.
        PortRestorer().restorePorts(*holder, monitor);
        EXPECT_EQ(n.portOrder(), c.order) << c.what;
        // Both the holder's flag and the flag of each port must be cleared, as hideLoopPorts set
        // them separately.
        EXPECT_FALSE(holder->arePortsHidden()) << c.what;
        for (const auto& p : holder->slPortsList) {
            EXPECT_FALSE(p->isHidden()) << c.what;
            EXPECT_EQ(p->getLPort().getNode(), n.node.get()) << c.what;
        }
    }
}

// --- Route direction and routing slots ---------------------------------------------------------

TEST(SelfLoopRoutes, EndPortsAndSidesFollowTheLoopType) {
    using S = PortSide;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, PortSide>> ports; // in list order
        std::vector<std::pair<const char*, const char*>> loops;
        // The route is described clockwise from left to right. In the opposing case that is from N
        // over the east side to S, so east counts as occupied although no port lies there. The
        // direction of the edges plays no part: B to A on one side still has A on the left.
        std::string left, right;
        std::set<PortSide> occupied;
    } cases[] = {
        {"one side",
         {{"A", S::NORTH}, {"x", S::NORTH}, {"y", S::NORTH}, {"B", S::NORTH}},
         {{"B", "A"}},
         "A",
         "B",
         {S::NORTH}},
        {"west-north corner",
         {{"N1", S::NORTH}, {"N2", S::NORTH}, {"W1", S::WEST}, {"W2", S::WEST}},
         {{"N1", "W1"}, {"N2", "W1"}, {"W2", "N1"}},
         "W1",
         "N2",
         {S::WEST, S::NORTH}},
        {"three sides without east",
         {{"N", S::NORTH}, {"S", S::SOUTH}, {"W", S::WEST}},
         {{"N", "S"}, {"S", "W"}},
         "S",
         "N",
         {S::SOUTH, S::WEST, S::NORTH}},
        // Equal penalties: the route starts on the side listed first (north).
        {"opposing",
         {{"N", S::NORTH}, {"S", S::SOUTH}},
         {{"S", "N"}},
         "N",
         "S",
         {S::NORTH, S::EAST, S::SOUTH}},
        // Gaps between the loop's ports: W-N 0, N-E 3 (a connected port), E-S 2 (two free
        // ports), S-W 0; the route leaves out the most expensive one.
        {"four sides",
         {{"N", S::NORTH},
          {"c", S::NORTH},
          {"E", S::EAST},
          {"f", S::EAST},
          {"f2", S::EAST},
          {"S", S::SOUTH},
          {"W", S::WEST}},
         {{"N", "E"}, {"E", "S"}, {"S", "W"}},
         "E",
         "N",
         {S::NORTH, S::EAST, S::SOUTH, S::WEST}},
    };
    for (const auto& c : cases) {
        LoopNode n;
        for (const auto& [name, side] : c.ports)
            n.port(name, side);
        // Only the four-sided case has a port "c". The ordinary edge makes the gap between N and E
        // the costliest, so the route starts at E and goes over south and west to N.
        if (n.ports.count("c"))
            n.connectOut("c");
        for (const auto& [from, to] : c.loops)
            n.loop(from, to);
        auto holder = SelfLoopHolder::install(*n.node);
        n.computeSides(*holder);
        RoutingDirector().determineLoopRoutes(*holder);
        // The edges of each case share ports and thus form one hyper loop, so index 0 is the only
        // one to check.
        SelfHyperLoop& loop = *holder->slHyperLoops[0];
        // Fatal because both pointers are dereferenced right below.
        ASSERT_TRUE(loop.getLeftmostPort() && loop.getRightmostPort()) << c.what;
        EXPECT_EQ(n.names.at(&loop.getLeftmostPort()->getLPort()), c.left) << c.what;
        EXPECT_EQ(n.names.at(&loop.getRightmostPort()->getLPort()), c.right) << c.what;
        EXPECT_EQ(loop.getOccupiedPortSides(), c.occupied) << c.what;
    }
}

// Two one-side loops on four north ports, given by the port indices they join.
TEST(SelfLoopRoutes, SlotsNestEncloseAndAvoidOverlaps) {
    struct Case {
        const char* what;
        // Indices into the four ports p0 to p3, which lie at x = 10, 20, 30 and 40 on a 50 wide
        // node.
        std::pair<int, int> a, b;
        double labelA, labelB;
        // Loops may share a slot when neither their spans nor their labels overlap. The first and
        // the last side-by-side cases use the same ports and differ only in having labels, which
        // is enough to force separate slots.
        bool sameSlot;
        std::int64_t outer; // 0: a outside, 1: b outside, -1: not checked
    } cases[] = {
        {"a encloses b", {0, 3}, {1, 2}, 0, 0, false, 0},
        {"b encloses a", {1, 2}, {0, 3}, 0, 0, false, 1},
        {"side by side", {0, 1}, {2, 3}, 0, 0, true, -1},
        {"crossing", {0, 2}, {1, 3}, 0, 0, false, -1},
        {"side by side, labels overlap", {0, 1}, {2, 3}, 8, 8, false, -1},
    };
    for (const auto& c : cases) {
        LoopNode n(50, 20);
        for (int i = 0; i < 4; ++i)
            n.port("p" + std::to_string(i), PortSide::NORTH, 10.0 * (i + 1), 0);
        auto name = [](int i) { return "p" + std::to_string(i); };
        n.loop(name(c.a.first), name(c.a.second), c.labelA);
        n.loop(name(c.b.first), name(c.b.second), c.labelB);
        auto holder = SelfLoopHolder::install(*n.node);
        n.computeSides(*holder);
        RoutingDirector().determineLoopRoutes(*holder);
        // Has to come before the slot assignment, because the case with overlapping labels depends
        // on the label positions being known.
        selfloops::LabelPlacer().placeLabels(*holder, Value{});
        RoutingSlotAssigner().assignRoutingSlots(*holder);
        auto slot = [&](std::size_t i) {
            return holder->slHyperLoops[i]->getRoutingSlot(PortSide::NORTH);
        };
        // The holder lists loops by their first port; map back to a and b.
        bool aFirst = std::min(c.a.first, c.a.second) < std::min(c.b.first, c.b.second);
        // If a = {1, 2} and b = {0, 3}, the holder lists b first, so a is at index 1. Without this
        // mapping the check for the outer loop would compare the wrong way round.
        std::int64_t slotA = slot(aFirst ? 0 : 1), slotB = slot(aFirst ? 1 : 0);
        EXPECT_EQ(slotA == slotB, c.sameSlot) << c.what;
        if (c.outer == 0) {
            // A higher slot number lies further from the node, so the enclosing loop needs the
            // larger one.
            EXPECT_GT(slotA, slotB) << c.what;
        }
        if (c.outer == 1) {
            EXPECT_GT(slotB, slotA) << c.what;
        }
        EXPECT_GT(holder->getRoutingSlotCount()[ordinal(PortSide::NORTH)], std::max(slotA, slotB))
            << c.what;
    }
}

// --- Bend points and labels ----------------------------------------------------------------------

TEST(SelfLoopRouting, OrthogonalRoutesRunOnTracksOutsideTheNode) {
    {
        // One loop over the north side.
        LoopNode n;
        n.port("A", PortSide::NORTH, 10, 0);
        n.port("B", PortSide::NORTH, 30, 0);
        auto e = n.loop("A", "B");
        auto holder = SelfLoopHolder::install(*n.node);
        n.computeSides(*holder);
        n.route(*holder);
        // The route rises straight from each port to the first track, 5 above the border, so the
        // bends keep the x of the ports.
        EXPECT_EQ(bends(*e), (std::vector<Point>{{10, -5}, {30, -5}}));
        // The margin has to grow to cover the track; otherwise neighbours could be placed on top
        // of the loop.
        EXPECT_EQ(n.node->getMargin().top, 5);
    }
    {
        // Nested loops; the inner one's label pushes the outer track out.
        LoopNode n(60, 20);
        for (double x : {10, 20, 40, 50})
            n.port("p" + std::to_string(static_cast<int>(x)), PortSide::NORTH, x, 0);
        auto outer = n.loop("p10", "p50");
        auto inner = n.loop("p20", "p40", 8);
        auto holder = SelfLoopHolder::install(*n.node);
        n.computeSides(*holder);
        n.route(*holder);
        EXPECT_EQ(bends(*inner), (std::vector<Point>{{20, -5}, {40, -5}}));
        // The inner track is at -5. Its 8 high label begins 2 above that and reaches up to -5 - 2
        // - 8 = -15, and the outer track follows 10 further out, at -25.
        EXPECT_EQ(bends(*outer), (std::vector<Point>{{10, -25}, {50, -25}}));
        // The inner loop has index 1 because the holder lists loops by their first port and p10
        // comes before p20.
        SelfHyperLoopLabels& block = *holder->slHyperLoops[1]->getSLLabels();
        EXPECT_EQ(block.getSide(), PortSide::NORTH);
        // (60 - 12) / 2 = 24.
        EXPECT_EQ(block.getPosition().x, 24); // centred over the 60 wide node
        EXPECT_EQ(block.getPosition().y, -15);
        EXPECT_EQ(n.node->getMargin().top, 25);
    }
    {
        // A corner loop turns once, clockwise from north to east.
        LoopNode n;
        n.port("N", PortSide::NORTH, 20, 0);
        n.port("E", PortSide::EAST, 40, 10);
        auto e = n.loop("N", "E");
        auto holder = SelfLoopHolder::install(*n.node);
        n.computeSides(*holder);
        n.route(*holder);
        // Up from N to y = -5, right to x = 40 + 5 = 45, then down to the height of E. The corner
        // point (45, -5) belongs to both sides' tracks.
        EXPECT_EQ(bends(*e), (std::vector<Point>{{20, -5}, {45, -5}, {45, 10}}));
        EXPECT_EQ(n.node->getMargin().right, 5);
    }
    {
        // The polyline router cuts the corners of the same north loop.
        LoopNode n;
        n.port("A", PortSide::NORTH, 10, 0);
        n.port("B", PortSide::NORTH, 30, 0);
        auto e = n.loop("A", "B");
        auto holder = SelfLoopHolder::install(*n.node);
        n.computeSides(*holder);
        n.route(*holder, true);
        // Each right angle becomes two points 2.5 away from it: the corner (10, -5) turns into
        // (10, -2.5) and (12.5, -5). That is half of the 5 long rise from the port.
        EXPECT_EQ(bends(*e), (std::vector<Point>{{10, -2.5}, {12.5, -5}, {27.5, -5}, {30, -2.5}}));
    }
    KVectorChain corner{std::make_shared<KVector>(0, 0), std::make_shared<KVector>(100, 0),
                        std::make_shared<KVector>(100, 100)};
    // The first and last points of the chain are dropped, and the one corner at (100, 0) is
    // replaced by the points 10 before and 10 after it. The result can therefore serve as a list
    // of bend points directly.
    EXPECT_EQ(points(PolylineSelfLoopRouter::cutCorners(corner, 10)),
              (std::vector<Point>{{90, 0}, {100, 10}}));
}

// The direction is read from the occupied sides, which are set by hand here instead of by the
// director, so that both outcomes can be reached on the same edge.
TEST(SelfLoopRouting, OpposingLoopsTurnTowardsTheirOccupiedSide) {
    LoopNode n;
    n.port("N", PortSide::NORTH, 20, 0);
    n.port("S", PortSide::SOUTH, 20, 20);
    n.loop("N", "S");
    auto holder = SelfLoopHolder::install(*n.node);
    SelfHyperLoop& loop = *holder->slHyperLoops[0];
    const SelfLoopEdge& edge = *loop.slEdges[0];
    using D = OrthogonalSelfLoopRouter::EdgeRoutingDirection;
    // With only west marked, the way from N to S leads over west, which is counter-clockwise.
    loop.addOccupiedPortSide(PortSide::WEST);
    EXPECT_EQ(OrthogonalSelfLoopRouter::routingDirection(edge), D::COUNTER_CLOCKWISE);
    // West is still marked, so this also shows that east takes precedence when both are occupied.
    loop.addOccupiedPortSide(PortSide::EAST);
    EXPECT_EQ(OrthogonalSelfLoopRouter::routingDirection(edge), D::CLOCKWISE);
}

TEST(SelfLoopRouting, LabelBlocksTakeTheSideTheirLoopShapeAsks) {
    using S = PortSide;
    using A = SelfHyperLoopLabels::Alignment;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, PortSide>> ports;
        std::vector<std::pair<const char*, const char*>> loops;
        // Inline labels sit on the route itself, which moves the block of the three-sided loop
        // from the north end to the middle side, west.
        bool inlineLabels;
        PortSide side;
        A alignment;
    } cases[] = {
        {"three sides, inline",
         {{"N", S::NORTH}, {"S", S::SOUTH}, {"W", S::WEST}},
         {{"N", "S"}, {"S", "W"}},
         true,
         S::WEST,
         A::CENTER},
        {"three sides",
         {{"N", S::NORTH}, {"S", S::SOUTH}, {"W", S::WEST}},
         {{"N", "S"}, {"S", "W"}},
         false,
         S::NORTH,
         A::RIGHT},
        {"four sides from north",
         {{"N", S::NORTH}, {"E", S::EAST}, {"S", S::SOUTH}, {"W", S::WEST}},
         {{"W", "N"}, {"N", "E"}, {"E", "S"}},
         false,
         S::SOUTH,
         A::CENTER},
        {"east side", {{"A", S::EAST}, {"B", S::EAST}}, {{"A", "B"}}, false, S::EAST, A::TOP},
    };
    for (const auto& c : cases) {
        LoopNode n;
        for (const auto& [name, side] : c.ports)
            n.port(name, side);
        // The ports are created at (0, 0), so they need real positions before the label placer and
        // the router read them.
        n.placePorts();
        std::vector<LEdgeRef> edges;
        // One label per edge, so a loop of several edges collects several labels in a single
        // block.
        for (const auto& [from, to] : c.loops)
            edges.push_back(n.loop(from, to, 8));
        for (const auto& e : edges)
            e->labels[0]->setProperty(LayeredOptions::EDGE_LABELS_INLINE, c.inlineLabels);
        auto holder = SelfLoopHolder::install(*n.node);
        n.computeSides(*holder);
        n.route(*holder);
        SelfHyperLoopLabels& block = *holder->slHyperLoops[0]->getSLLabels();
        EXPECT_EQ(block.getSide(), c.side) << c.what;
        EXPECT_EQ(block.getAlignment(), c.alignment) << c.what;
    }

    // In sequence on the north side, blocks pair from both ends towards the middle.
    LoopNode n(80, 20);
    // Ports at x = 10 to 60 on an 80 wide node give three neighbouring loops spanning 10 to 20, 30
    // to 40 and 50 to 60.
    for (int i = 0; i < 6; ++i)
        n.port("p" + std::to_string(i), PortSide::NORTH, 10.0 * (i + 1), 0);
    n.loop("p0", "p1", 8);
    n.loop("p2", "p3", 8);
    n.loop("p4", "p5", 8);
    n.node->setProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_ORDERING,
                        SelfLoopOrderingStrategy::SEQUENCED);
    auto holder = SelfLoopHolder::install(*n.node);
    n.computeSides(*holder);
    n.route(*holder);
    std::vector<A> alignments;
    for (const auto& loop : holder->slHyperLoops)
        alignments.push_back(loop->getSLLabels()->getAlignment());
    // The outer two blocks are aligned to face away from the middle: the first ends at its loop's
    // right port, the last begins at its loop's left port.
    EXPECT_EQ(alignments, (std::vector<A>{A::RIGHT, A::CENTER, A::LEFT}));
    // Right aligned means that the 12 wide block ends at the port at x = 20 and so starts at 8.
    EXPECT_EQ(holder->slHyperLoops[0]->getSLLabels()->getPosition().x, 20 - 12);
    // The middle block is centred on the node, giving 34, and not on its own loop, whose centre is
    // at 35. The last block starts at its left port, x = 50.
    EXPECT_EQ(holder->slHyperLoops[1]->getSLLabels()->getPosition().x, (80 - 12) / 2.0);
    EXPECT_EQ(holder->slHyperLoops[2]->getSLLabels()->getPosition().x, 50);
}

// --- The processors
// -------------------------------------------------------------------------------

struct Segment {
    Point a, b;
};

// Joins the source anchor, the bends and the target anchor into a polyline, so n bends give n + 1
// segments. Both ends are dereferenced, so the edge must be reconnected, and its bends must be in
// the same absolute coordinates as the anchors. Both hold only after the post-processor has run.
std::vector<Segment> segmentsOf(const LEdge& edge) {
    std::vector<Point> route;
    const LPort& s = *edge.getSource();
    const LPort& t = *edge.getTarget();
    route.emplace_back(s.getAbsoluteAnchor().x, s.getAbsoluteAnchor().y);
    for (const Point& p : bends(edge))
        route.push_back(p);
    route.emplace_back(t.getAbsoluteAnchor().x, t.getAbsoluteAnchor().y);
    std::vector<Segment> result;
    for (std::size_t i = 0; i + 1 < route.size(); ++i)
        result.push_back({route[i], route[i + 1]});
    return result;
}

// Whether two axis-parallel segments lie on one line and share more than a point.
bool overlapOnTrack(const Segment& s, const Segment& t) {
    // A segment that is not horizontal is treated as vertical below, so slanted input would give a
    // meaningless answer. The callers check for straight segments separately.
    auto horizontal = [](const Segment& x) { return x.a.second == x.b.second; };
    auto span = [](double a, double b) { return std::pair{std::min(a, b), std::max(a, b)}; };
    if (horizontal(s) && horizontal(t) && s.a.second == t.a.second) {
        auto [l1, r1] = span(s.a.first, s.b.first);
        auto [l2, r2] = span(t.a.first, t.b.first);
        // Length of the common part: spans 0 to 10 and 8 to 20 share 2 and overlap, while 0 to 10
        // and 10 to 20 share 0 and merely touch. The small threshold absorbs rounding.
        return std::min(r1, r2) - std::max(l1, l2) > 1e-9;
    }
    if (!horizontal(s) && !horizontal(t) && s.a.first == t.a.first) {
        auto [l1, r1] = span(s.a.second, s.b.second);
        auto [l2, r2] = span(t.a.second, t.b.second);
        return std::min(r1, r2) - std::max(l1, l2) > 1e-9;
    }
    return false;
}

// Runs the four processors in pipeline order on one node that has a loop of each type, and checks
// the state after the pre-processor, after the restorer and at the end.
TEST(SelfLoopProcessors, EveryLoopTypeIsHiddenRestoredRoutedAndReconnected) {
    LoopNode n(60, 40);
    using S = PortSide;
    for (auto [name, side] : std::vector<std::pair<const char*, PortSide>>{{"n1", S::NORTH},
                                                                           {"n2", S::NORTH},
                                                                           {"n3", S::NORTH},
                                                                           {"n4", S::NORTH},
                                                                           {"e1", S::EAST},
                                                                           {"e2", S::EAST},
                                                                           {"e3", S::EAST},
                                                                           {"e4", S::EAST},
                                                                           {"s1", S::SOUTH},
                                                                           {"s2", S::SOUTH},
                                                                           {"s3", S::SOUTH},
                                                                           {"w1", S::WEST},
                                                                           {"w2", S::WEST}}) {
        // A real size makes port anchors matter, unlike the zero-sized ports in the tests above.
        n.port(name, side).getSize() = KVector(2, 2);
    }
    n.connectOut("e2"); // a resident loop port
    n.node->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedSide);
    // Two separate properties are read: the current constraints decide whether the pre-processor
    // may hide ports, and the original ones tell the restorer to keep the given sides.
    n.node->setProperty(InternalProperties::ORIGINAL_PORT_CONSTRAINTS, PortConstraints::fixedSide);
    // Holds on to the edges while they are detached from their ports, together with the names of
    // the ports they must come back to.
    std::vector<std::pair<LEdgeRef, std::pair<std::string, std::string>>> loops;
    auto loop = [&](const char* from, const char* to, double label) {
        loops.push_back({n.loop(from, to, label), {from, to}});
    };
    loop("n1", "n2", 8); // one side
    loop("e1", "s1", 0); // corner
    loop("w1", "e2", 8); // opposing
    // Edges that share a port join up: n3-e3-s2 spans three sides and n4-e4-s3-w2 spans four. With
    // the three single-edge loops this uses 2 + 2 + 2 + 3 + 4 = 13 ports, each exactly once.
    loop("n3", "e3", 0); // three sides
    loop("e3", "s2", 8);
    loop("n4", "e4", 8); // four sides
    loop("e4", "s3", 0);
    loop("s3", "w2", 0);

    runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PREPROCESSOR, *n.graph);
    SelfLoopHolder* holder = SelfLoopHolder::of(*n.node);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->arePortsHidden());
    EXPECT_EQ(n.portOrder(), (Names{"e2"}));
    // The loop from w1 is detached although e2 itself stays on the node for its ordinary edge.
    EXPECT_TRUE(n["e2"].incomingEdges.empty());
    for (const auto& [edge, ends] : loops)
        EXPECT_FALSE(edge->getSource() || edge->getTarget());

    // The pre-processor ran while the node was merely in layerlessNodes. The remaining three run
    // after layering, so the node is given a layer first.
    Layer& layer = n.graph->addLayer();
    n.node->setLayer(&layer);
    runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PORT_RESTORER, *n.graph);
    EXPECT_FALSE(holder->arePortsHidden());
    ASSERT_EQ(n.node->ports.size(), 13U);
    std::set<SelfLoopType> types;
    for (const auto& l : holder->slHyperLoops)
        if (l->getSelfLoopType())
            types.insert(*l->getSelfLoopType());
    // Each of the five loop types must occur, otherwise the geometry checks below would silently
    // cover less than intended.
    EXPECT_EQ(types.size(), 5U);
    // Fixed sides stay, and the list runs clockwise side by side.
    EXPECT_EQ(n["w1"].side, PortSide::WEST);
    for (std::size_t i = 1; i < n.node->ports.size(); ++i)
        EXPECT_LE(ordinal(n.node->ports[i - 1]->side), ordinal(n.node->ports[i]->side));

    // Restoring fixes only the order and the side of the ports. The router reads positions, so
    // they are set between the two steps.
    n.placePorts();
    runProcessor(IntermediateProcessorStrategy::SELF_LOOP_ROUTER, *n.graph);
    // Moved only after routing, so the checks against pos below also prove that the post-processor
    // shifts bends and labels by the node's position.
    n.node->getPosition() = KVector(100, 50);
    runProcessor(IntermediateProcessorStrategy::SELF_LOOP_POSTPROCESSOR, *n.graph);

    const KVector& pos = n.node->getPosition();
    const KVector& size = n.node->getSize();
    const LMargin& margin = n.node->getMargin();
    // Tells which hyper loop an edge belongs to, so that edges of the same loop can be left out of
    // the overlap check.
    std::map<const LEdge*, std::size_t> loopOf;
    for (std::size_t i = 0; i < holder->slHyperLoops.size(); ++i)
        for (SelfLoopEdge* e : holder->slHyperLoops[i]->slEdges)
            loopOf[&e->getLEdge()] = i;
    for (const auto& [edge, ends] : loops) {
        // Reconnected to its own ports.
        EXPECT_EQ(edge->getSource(), &n[ends.first]);
        EXPECT_EQ(edge->getTarget(), &n[ends.second]);
        auto route = bends(*edge);
        ASSERT_GE(route.size(), 2U) << ends.first;
        for (const Segment& s : segmentsOf(*edge))
            EXPECT_TRUE(s.a.first == s.b.first || s.a.second == s.b.second)
                << ends.first << " has a slanted segment";
        for (const auto& [x, y] : route) {
            // Strict comparison: a bend lying exactly on the border counts as not outside, since
            // tracks must keep their distance.
            bool outside = x < pos.x || x > pos.x + size.x || y < pos.y || y > pos.y + size.y;
            EXPECT_TRUE(outside) << ends.first << " bends inside the node at " << x << "," << y;
            // The four bounds together check that the margin encloses the complete route. The
            // tolerance covers rounding when the position was added.
            EXPECT_GE(x, pos.x - margin.left - 1e-9);
            EXPECT_LE(x, pos.x + size.x + margin.right + 1e-9);
            EXPECT_GE(y, pos.y - margin.top - 1e-9);
            EXPECT_LE(y, pos.y + size.y + margin.bottom + 1e-9);
        }
    }
    // Edges of different loops never share a stretch of track.
    for (const auto& [e1, ends1] : loops)
        for (const auto& [e2, ends2] : loops)
            if (loopOf[e1.get()] < loopOf[e2.get()]) {
                // The condition above takes each pair of loops once and skips edges of the same
                // loop, which may share a track.
                for (const Segment& s : segmentsOf(*e1))
                    for (const Segment& t : segmentsOf(*e2)) {
                        EXPECT_FALSE(overlapOnTrack(s, t))
                            << ends1.first << "-" << ends1.second << " and " << ends2.first << "-"
                            << ends2.second;
                    }
            }
    // Labels sit outside the node.
    for (const auto& [edge, ends] : loops)
        for (const auto& label : edge->labels) {
            const KVector& p = label->getPosition();
            const KVector& s = label->getSize();
            // One of the four sides must separate label and node; touching the border is still
            // accepted.
            bool apart = p.x + s.x <= pos.x || p.x >= pos.x + size.x || p.y + s.y <= pos.y ||
                         p.y >= pos.y + size.y;
            EXPECT_TRUE(apart) << ends.first << " label at " << p.x << "," << p.y;
        }
}

// Each case runs the pre-processor and then directly the post-processor, so it also covers nodes
// whose hidden ports the restorer did not bring back.
TEST(SelfLoopProcessors, PortsAreHiddenOnlyWhereTheirOrderIsFree) {
    struct Case {
        const char* what;
        // An empty value leaves the property unset, which is a different case from setting it to
        // free but must behave the same.
        std::optional<PortConstraints> constraints;
        bool externalPorts;
        NodeType type;
        bool holder;
        // Where hiding is allowed, C still remains because connectOut gives it an ordinary edge.
        Names remaining;
    } cases[] = {
        {"free", PortConstraints::free, false, NodeType::normal, true, {"C"}},
        {"unset", std::nullopt, false, NodeType::normal, true, {"C"}},
        {"fixed order",
         PortConstraints::fixedOrder,
         false,
         NodeType::normal,
         true,
         {"A", "B", "C"}},
        {"fixed position",
         PortConstraints::fixedPos,
         false,
         NodeType::normal,
         true,
         {"A", "B", "C"}},
        {"external ports inside",
         PortConstraints::free,
         true,
         NodeType::normal,
         true,
         {"A", "B", "C"}},
        {"dummy", PortConstraints::free, false, NodeType::longEdge, false, {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        LoopNode n;
        n.node->type = c.type;
        n.port("A", PortSide::NORTH);
        n.port("B", PortSide::NORTH);
        n.port("C", PortSide::EAST);
        n.loop("A", "B");
        n.loop("C", "C");
        n.connectOut("C");
        if (c.constraints)
            n.node->setProperty(LayeredOptions::PORT_CONSTRAINTS, *c.constraints);
        if (c.externalPorts) {
            auto nested = LGraph::create();
            // A nested graph with external ports pins the order of the node's ports just as a
            // fixed order does, so nothing may be hidden although the constraint says free.
            nested->setProperty(InternalProperties::GRAPH_PROPERTIES,
                                GraphPropertiesSet::of(GraphProperties::EXTERNAL_PORTS));
            n.node->setNestedGraph(nested);
        }
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PREPROCESSOR, *n.graph);
        EXPECT_EQ(SelfLoopHolder::of(*n.node) != nullptr, c.holder) << c.what;
        EXPECT_EQ(n.portOrder(), c.remaining) << c.what;
        // C starts with two outgoing edges, its loop and the one to the other node. Whenever a
        // holder is installed the loop edge is detached, even if the ports have to stay. The dummy
        // gets no holder and keeps both.
        EXPECT_EQ(n["C"].outgoingEdges.size(), c.holder ? 1U : 2U) << c.what;

        // Without a restorer run, the post-processor still brings every port and edge back.
        Layer& layer = n.graph->addLayer();
        n.node->setLayer(&layer);
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_POSTPROCESSOR, *n.graph);
        // For the dummy this shows that the post-processor leaves an untouched node intact; for
        // the others, that it undoes what the pre-processor took away.
        EXPECT_EQ(n.node->ports.size(), 3U) << c.what;
        EXPECT_EQ(n["A"].outgoingEdges.size(), 1U) << c.what;
        EXPECT_EQ(n["B"].incomingEdges.size(), 1U) << c.what;
        EXPECT_EQ(n["C"].incomingEdges.size(), 1U) << c.what;
    }
}

TEST(SelfLoopProcessors, RestorerLeavesFixedOrderAndDummyNodesAlone) {
    // A free node without first-given constraints gets north sides; a fixed-order one keeps its
    // hidden ports off the node for the post-processor, and a dummy is never touched.
    struct Case {
        const char* what;
        std::optional<PortConstraints> original;
        NodeType type;
        std::size_t ports;
        PortSide sideOfA;
    } cases[] = {
        {"unset", std::nullopt, NodeType::normal, 2, PortSide::NORTH},
        {"fixed side", PortConstraints::fixedSide, NodeType::normal, 2, PortSide::WEST},
        {"fixed order", PortConstraints::fixedOrder, NodeType::normal, 0, PortSide::WEST},
        {"dummy", std::nullopt, NodeType::label, 0, PortSide::WEST},
    };
    for (const auto& c : cases) {
        LoopNode n;
        n.port("A", PortSide::WEST);
        n.port("B", PortSide::WEST);
        n.loop("A", "B");
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PREPROCESSOR, *n.graph);
        ASSERT_EQ(n.node->ports.size(), 0U) << c.what;
        // Changed only after the pre-processor has run, since that one passes over dummies and
        // would neither install a holder nor hide the ports.
        n.node->type = c.type;
        if (c.original)
            n.node->setProperty(InternalProperties::ORIGINAL_PORT_CONSTRAINTS, *c.original);
        Layer& layer = n.graph->addLayer();
        n.node->setLayer(&layer);
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PORT_RESTORER, *n.graph);
        EXPECT_EQ(n.node->ports.size(), c.ports) << c.what;
        // Only the unset case moves A from west to north. The others show the original side,
        // whether the port was restored or is still hidden.
        EXPECT_EQ(n["A"].side, c.sideOfA) << c.what;
    }
}

TEST(SelfLoopProcessors, RouterPicksItsRouterByEdgeRoutingAndSkipsStrangeHolders) {
    struct Case {
        // A raw Value rather than the enum, so that the table can also hold an absent value and
        // one of the wrong type.
        Value routing;
        // Two bends mean the orthogonal router, which turns once above each port. Four mean the
        // polyline router, which replaces each of these corners by two points. Anything but
        // POLYLINE falls back to orthogonal, splines included.
        std::size_t bendPoints;
    } cases[] = {
        {Value{}, 2},
        {Value(EdgeRouting::ORTHOGONAL), 2},
        {Value(EdgeRouting::SPLINES), 2},
        {Value("POLYLINE"), 2}, // not an edge routing value
        {Value(EdgeRouting::POLYLINE), 4},
    };
    for (const auto& c : cases) {
        LoopNode n;
        n.graph->setProperty(LayeredOptions::EDGE_ROUTING, c.routing);
        n.port("A", PortSide::NORTH, 10, 0);
        n.port("B", PortSide::NORTH, 30, 0);
        auto e = n.loop("A", "B");
        // The holder is installed directly, so the ports stay on the node and keep the positions
        // given above.
        SelfLoopHolder::install(*n.node);
        Layer& layer = n.graph->addLayer();
        n.node->setLayer(&layer);
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PORT_RESTORER, *n.graph);
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_ROUTER, *n.graph);
        EXPECT_EQ(e->getBendPoints().size(), c.bendPoints) << c.routing.description();
    }

    // With a label manager the blocks are measured again; the manager shortens nothing.
    LoopNode n;
    n.graph->setProperty(LabelManagementOptions::LABEL_MANAGER, Value("any manager"));
    n.graph->setProperty(LayeredOptions::DIRECTION, Direction::RIGHT);
    n.graph->setProperty(LayeredOptions::SPACING_LABEL_LABEL, 2.0);
    n.port("A", PortSide::NORTH, 10, 0);
    n.port("B", PortSide::NORTH, 30, 0);
    auto e = n.loop("A", "B", 10);
    for (double h : {12.0, 8.0}) {
        auto label = LLabel::create("x");
        label->getSize() = KVector(12, h);
        e->labels.push_back(label);
    }
    auto holder = SelfLoopHolder::install(*n.node);
    // Wiping the size measured during install proves that the router processor measures again;
    // without that, the height below would stay 0.
    holder->slHyperLoops[0]->getSLLabels()->getSize() = KVector(0, 0);
    // A second node whose holder property holds something else is passed over.
    auto stranger = LNode::create(*n.graph);
    stranger->setProperty(InternalProperties::SELF_LOOP_HOLDER, Value("not a holder"));
    Layer& layer = n.graph->addLayer();
    n.node->setLayer(&layer);
    stranger->setLayer(&layer);
    runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PORT_RESTORER, *n.graph);
    runProcessor(IntermediateProcessorStrategy::SELF_LOOP_ROUTER, *n.graph);
    // Three labels stacked with a gap of 2: 10 + 2 + 12 + 2 + 8 = 34.
    EXPECT_EQ(holder->slHyperLoops[0]->getSLLabels()->getSize().y, 34);
    EXPECT_EQ(e->labels[0]->getText(), "AB");
}

// Random nodes of self loops through all four processors: every port and edge comes back, and
// the routes stay orthogonal, outside the node and off each other's tracks.
TEST(SelfLoopProcessors, RandomLoopsComeBackRoutedApart) {
    // The fixed seed makes a failing round repeatable by its number. Adding, removing or
    // reordering a draw changes the rounds that follow it.
    Random random(7);
    const PortSide sides[] = {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST};
    for (int round = 0; round < 500; ++round) {
        LoopNode n(40 + 10.0 * static_cast<double>(random.nextInt(5)), 30);
        bool fixedSides = random.nextInt(2) == 0;
        // From 2 to 10 ports. Some may end up without a loop and then act as residents.
        int portCount = 2 + static_cast<int>(random.nextInt(9));
        std::vector<std::string> names;
        for (int i = 0; i < portCount; ++i) {
            names.push_back("p" + std::to_string(i));
            n.port(names.back(), fixedSides ? sides[random.nextInt(4)] : PortSide::UNDEFINED)
                .getSize() = KVector(2, 2);
        }
        // Half of the possible outcomes of the draw fix the sides and test restoring on given
        // sides. The rest leave them undefined and test the distribution strategies instead.
        if (fixedSides) {
            // The port list runs clockwise, side by side.
            std::stable_sort(n.node->ports.begin(), n.node->ports.end(),
                             [](const LPortRef& a, const LPortRef& b) {
                                 return ordinal(a->side) < ordinal(b->side);
                             });
            n.node->setProperty(InternalProperties::ORIGINAL_PORT_CONSTRAINTS,
                                PortConstraints::fixedSide);
        } else {
            const SelfLoopDistributionStrategy distributions[] = {
                SelfLoopDistributionStrategy::NORTH, SelfLoopDistributionStrategy::NORTH_SOUTH,
                SelfLoopDistributionStrategy::EQUALLY};
            n.node->setProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_DISTRIBUTION,
                                distributions[random.nextInt(3)]);
        }
        const SelfLoopOrderingStrategy orderings[] = {SelfLoopOrderingStrategy::STACKED,
                                                      SelfLoopOrderingStrategy::REVERSE_STACKED,
                                                      SelfLoopOrderingStrategy::SEQUENCED};
        n.node->setProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_ORDERING,
                            orderings[random.nextInt(3)]);
        std::vector<std::pair<LEdgeRef, std::pair<std::string, std::string>>> loops;
        int edgeCount = 1 + static_cast<int>(random.nextInt(5));
        for (int i = 0; i < edgeCount; ++i) {
            const std::string& from = names[static_cast<std::size_t>(random.nextInt(portCount))];
            const std::string& to = names[static_cast<std::size_t>(random.nextInt(portCount))];
            // A loop from a port to itself is dropped, so a round can have fewer edges than drawn,
            // or none at all.
            if (from == to)
                continue;
            loops.push_back({n.loop(from, to, random.nextInt(2) ? 8 : 0), {from, to}});
        }
        // Without a loop the pre-processor installs no holder, and the assertion on the holder
        // below would fail for no good reason.
        if (loops.empty())
            continue;
        std::string what = "round " + std::to_string(round);

        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PREPROCESSOR, *n.graph);
        Layer& layer = n.graph->addLayer();
        n.node->setLayer(&layer);
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_PORT_RESTORER, *n.graph);
        // Counts ports with and without loops, so one that is lost or restored twice shows up
        // before positions are handed out.
        ASSERT_EQ(n.node->ports.size(), static_cast<std::size_t>(portCount)) << what;
        n.placePorts();
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_ROUTER, *n.graph);
        n.node->getPosition() = KVector(100, 50);
        runProcessor(IntermediateProcessorStrategy::SELF_LOOP_POSTPROCESSOR, *n.graph);

        SelfLoopHolder* holder = SelfLoopHolder::of(*n.node);
        ASSERT_TRUE(holder) << what;
        std::map<const LEdge*, std::size_t> loopOf;
        for (std::size_t i = 0; i < holder->slHyperLoops.size(); ++i)
            for (SelfLoopEdge* e : holder->slHyperLoops[i]->slEdges)
                loopOf[&e->getLEdge()] = i;
        const KVector& pos = n.node->getPosition();
        const KVector& size = n.node->getSize();
        for (const auto& [edge, ends] : loops) {
            EXPECT_EQ(edge->getSource(), &n[ends.first]) << what;
            EXPECT_EQ(edge->getTarget(), &n[ends.second]) << what;
            for (const Segment& s : segmentsOf(*edge))
                EXPECT_TRUE(s.a.first == s.b.first || s.a.second == s.b.second) << what;
            for (const auto& [x, y] : bends(*edge))
                EXPECT_TRUE(x < pos.x || x > pos.x + size.x || y < pos.y || y > pos.y + size.y)
                    << what << ": " << ends.first << "-" << ends.second << " at " << x << "," << y;
            for (const auto& label : edge->labels) {
                const KVector& p = label->getPosition();
                const KVector& s = label->getSize();
                EXPECT_TRUE(p.x + s.x <= pos.x || p.x >= pos.x + size.x || p.y + s.y <= pos.y ||
                            p.y >= pos.y + size.y)
                    << what << ": label of " << ends.first << "-" << ends.second << " at " << p.x
                    << "," << p.y;
            }
        }
        for (const auto& [e1, ends1] : loops)
            for (const auto& [e2, ends2] : loops)
                if (loopOf[e1.get()] < loopOf[e2.get()]) {
                    for (const Segment& s : segmentsOf(*e1))
                        for (const Segment& t : segmentsOf(*e2)) {
                            EXPECT_FALSE(overlapOnTrack(s, t))
                                << what << ": " << ends1.first << "-" << ends1.second << " and "
                                << ends2.first << "-" << ends2.second;
                        }
                }
    }
}

// --- Whole layouts -----------------------------------------------------------------------------

struct JsonBox {
    double x = 0, y = 0, w = 0, h = 0;
    // True only for points more than slack inside the border, so a route that runs along the
    // border or ends on it is not reported as entering the node.
    bool contains(double px, double py, double slack = 1e-6) const {
        return px > x + slack && px < x + w - slack && py > y + slack && py < y + h - slack;
    }
    bool onBorder(double px, double py) const {
        const double e = 1e-6;
        // Each border line extends beyond the box, so a point far above the node could still match
        // its left x. Requiring the point to lie within the slightly widened box rules this out.
        bool inside = px >= x - e && px <= x + w + e && py >= y - e && py <= y + h + e;
        return inside && (std::abs(px - x) < e || std::abs(px - x - w) < e ||
                          std::abs(py - y) < e || std::abs(py - y - h) < e);
    }
};

// A missing or non-numeric entry reads as 0, so a coordinate that the output leaves out does not
// fail here but shows up as a wrong position in the checks.
double numberIn(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    return v && v->doubleValue() ? *v->doubleValue() : 0;
}

// Self loops through the whole layered layout: each comes back with a route from the border of
// its node around the outside of it, and its label beside the node, under every edge routing and
// direction.
TEST(SelfLoopLayout, LoopsComeBackRoutedAroundTheirNodeWithTheirLabels) {
    // OPTIONS is a placeholder filled in for each combination. Edges l1 and l2 are two loops on
    // the same node, of which only l1 has a label, and e is an ordinary edge that gives the layout
    // a second layer.
    const std::string graph = R"({"layoutOptions":{OPTIONS},"children":[
        {"id":"a","width":40,"height":30},{"id":"b","width":30,"height":20}],
        "edges":[{"id":"l1","sources":["a"],"targets":["a"],
                  "labels":[{"text":"L","width":12,"height":8}]},
                 {"id":"l2","sources":["a"],"targets":["a"]},
                 {"id":"e","sources":["a"],"targets":["b"]}]})";
    // One instance serves all twelve combinations, so state left over from one layout would
    // disturb the next.
    DAV dav;
    for (const char* routing : {"ORTHOGONAL", "POLYLINE", "SPLINES"})
        for (const char* direction : {"RIGHT", "DOWN", "LEFT", "UP"}) {
            std::string what = std::string(routing) + " " + direction;
            std::string options = std::string(R"("dav.edgeRouting":")") + routing +
                                  R"(","dav.direction":")" + direction + R"(")";
            std::string json = graph;
            // 7 is the length of the placeholder. The search is case-sensitive, so it does not
            // stop at the earlier "layoutOptions".
            json.replace(json.find("OPTIONS"), 7, options);
            Value input = parseJson(json);
            Dictionary output = dav.layout(*input.dictionaryValue(), std::nullopt, 10);
            std::map<std::string, JsonBox> boxes;
            for (const Value& child : *output.find("children")->arrayValue()) {
                const Dictionary& c = *child.dictionaryValue();
                boxes[*c.find("id")->stringValue()] = {numberIn(c, "x"), numberIn(c, "y"),
                                                       numberIn(c, "width"), numberIn(c, "height")};
            }
            const JsonBox& a = boxes.at("a");
            const JsonBox& b = boxes.at("b");
            for (const Value& edgeValue : *output.find("edges")->arrayValue()) {
                const Dictionary& edge = *edgeValue.dictionaryValue();
                std::string id = *edge.find("id")->stringValue();
                const Value* sections = edge.find("sections");
                // Fatal because the first section is dereferenced right after; a loop must come
                // back as one continuous route.
                ASSERT_TRUE(sections && sections->arrayValue()->size() == 1) << what << " " << id;
                const Dictionary& section = *sections->arrayValue()->front().dictionaryValue();
                std::vector<std::pair<double, double>> route;
                auto add = [&](const Value* p) {
                    const Dictionary& d = *p->dictionaryValue();
                    route.emplace_back(numberIn(d, "x"), numberIn(d, "y"));
                };
                add(section.find("startPoint"));
                // The entry may be absent for a straight edge, so it is tested before use.
                if (const Value* bendPoints = section.find("bendPoints"))
                    for (const Value& p : *bendPoints->arrayValue())
                        add(&p);
                add(section.find("endPoint"));
                // The ordinary edge is only required to have one section; the checks below
                // describe loops.
                if (id == "e")
                    continue;
                EXPECT_TRUE(a.onBorder(route.front().first, route.front().second))
                    << what << " " << id << " starts off its node";
                EXPECT_TRUE(a.onBorder(route.back().first, route.back().second))
                    << what << " " << id << " ends off its node";
                // Two end points and at least two bends, the minimum for leaving a side and
                // returning to it.
                EXPECT_GE(route.size(), 4U) << what << " " << id;
                // Starts at the second point and stops before the last, because the ends lie on
                // the border and were checked above.
                for (std::size_t i = 1; i + 1 < route.size(); ++i) {
                    auto [x, y] = route[i];
                    EXPECT_FALSE(a.contains(x, y) || b.contains(x, y))
                        << what << " " << id << " bends into a node at " << x << "," << y;
                }
                // Only the polyline routing cuts corners. The spline routing is held to straight
                // segments as well, in line with the router falling back to orthogonal for it.
                if (std::string(routing) != "POLYLINE") {
                    for (std::size_t i = 1; i < route.size(); ++i)
                        EXPECT_TRUE(route[i - 1].first == route[i].first ||
                                    route[i - 1].second == route[i].second)
                            << what << " " << id << " slants";
                }
                if (id == "l1") {
                    const Value* labels = edge.find("labels");
                    ASSERT_TRUE(labels && !labels->arrayValue()->empty()) << what;
                    const Dictionary& label = *labels->arrayValue()->front().dictionaryValue();
                    JsonBox box{numberIn(label, "x"), numberIn(label, "y"),
                                numberIn(label, "width"), numberIn(label, "height")};
                    // Compared with the node directly, since the edges and the children sit in the
                    // same top-level graph and share its coordinates.
                    bool apart = box.x + box.w <= a.x || box.x >= a.x + a.w ||
                                 box.y + box.h <= a.y || box.y >= a.y + a.h;
                    EXPECT_TRUE(apart) << what << " label at " << box.x << "," << box.y;
                }
            }
        }
}

} // namespace

} // namespace selflooptests
