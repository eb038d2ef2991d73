/*
 * Exercises SweepCopy, which saves a node order together with the nodes' port orders and later
 * writes both back to a graph. Each test builds a small layered graph, takes a snapshot from a
 * NodeOrder, calls the transfer and reads the result from the graph's own layers and port lists.
 * The transfer's boolean decides whether port constraints are tightened as well. The cases also
 * cover saved data that no longer fits the graph, and ports that change side.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/SweepCopy.hpp"

#include <gtest/gtest.h>

namespace sweepcopytests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Returns raw pointers so that layers can be compared by node identity. They own nothing and stay
// valid only while the graph keeps its nodes.
std::vector<LNode*> nodesOf(const Layer& layer) {
    std::vector<LNode*> result;
    for (const auto& n : layer.nodes)
        result.push_back(n.get());
    return result;
}

TEST(SweepCopy, WritesTheSnapshotBackNotLaterChanges) {
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LNode& c = b.node(0);
    LPort& p1 = LayeredBuilder::port(a, PortSide::EAST);
    LPort& p2 = LayeredBuilder::port(a, PortSide::EAST);
    LNode& right = b.node(1);
    NodeOrder order = b.order();
    // The snapshot must differ from the graph's own order {a, c}; otherwise a transfer that wrote
    // nothing would pass too.
    std::swap(order[0][0], order[0][1]);
    SweepCopy copy(order);
    // Later changes to the working order and to port lists do not reach the snapshot.
    std::swap(order[0][0], order[0][1]);
    std::swap(a.ports[0], a.ports[1]);
    // Transfers from a copy of the snapshot, so the saved port orders must survive copying as well
    // as the node orders.
    SweepCopy second(copy);
    second.transferNodeAndPortOrdersToGraph(*b.graph, false);
    EXPECT_EQ(nodesOf(b.layer(0)), (std::vector<LNode*>{&c, &a}));
    EXPECT_EQ(nodesOf(b.layer(1)), (std::vector<LNode*>{&right}));
    EXPECT_EQ(a.ports[0].get(), &p1);
    EXPECT_EQ(a.ports[1].get(), &p2);
    // After the transfer, ids match the written positions: c is at 0 and a at 1.
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(a.id, 1);
    EXPECT_FALSE(a.hasProperty(LayeredOptions::PORT_CONSTRAINTS));

    // A port added after the snapshot is kept: a saved list that is not the node's ports is
    // not written.
    LPort& p3 = LayeredBuilder::port(c, PortSide::WEST);
    LayeredBuilder::port(a, PortSide::WEST);
    // Puts p2 first, against the saved p1, p2. The node now has three ports and the saved list
    // two, so p2 staying first shows that the list was skipped.
    std::swap(a.ports[0], a.ports[1]);
    copy.transferNodeAndPortOrdersToGraph(*b.graph, false);
    EXPECT_EQ(a.ports.size(), 3u);
    EXPECT_EQ(a.ports[0].get(), &p2);
    ASSERT_EQ(c.ports.size(), 1u);
    EXPECT_EQ(c.ports[0].get(), &p3);
}

TEST(SweepCopy, LayerCountsMayDifferAndOnlyPermutationsAreWritten) {
    LayeredBuilder b(3);
    LNode& a = b.node(0);
    LNode& c = b.node(0);
    LNode& d = b.node(1);
    LNode& e = b.node(1);
    LNode& f = b.node(2);
    LNode& g = b.node(2);
    auto A = a.shared(), C = c.shared(), D = d.shared(), E = e.shared();
    // Layer 0 reversed; layer 1 saved with a node missing and one doubled; no saved layer 2;
    // a saved fourth layer the graph lacks.
    NodeOrder saved{{C, A}, {D, D}};
    saved.push_back({});
    saved.push_back({E});
    saved[2] = {f.shared()}; // shorter than the graph's layer 2: not a permutation
    SweepCopy copy(saved);
    copy.transferNodeAndPortOrdersToGraph(*b.graph, false);
    EXPECT_EQ(nodesOf(b.layer(0)), (std::vector<LNode*>{&c, &a}));
    EXPECT_EQ(nodesOf(b.layer(1)), (std::vector<LNode*>{&d, &e}));
    EXPECT_EQ(nodesOf(b.layer(2)), (std::vector<LNode*>{&f, &g}));
    EXPECT_EQ(b.graph->layers.size(), 3u);
    // A snapshot without an order writes nothing, even with the flag set, so layer 0 keeps the {c,
    // a} from the previous transfer.
    SweepCopy(std::nullopt).transferNodeAndPortOrdersToGraph(*b.graph, true);
    EXPECT_EQ(nodesOf(b.layer(0)), (std::vector<LNode*>{&c, &a}));
}

TEST(SweepCopy, FixesPortOrderUnlessOrderOrPositionIsAlreadyFixed) {
    // An empty before leaves the property unset on the node. Unset, free and fixedSide end as
    // fixedOrder, while fixedRatio and fixedPos must not be weakened to it.
    struct Case {
        std::optional<PortConstraints> before;
        PortConstraints after;
    };
    for (auto c : {Case{std::nullopt, PortConstraints::fixedOrder},
                   Case{PortConstraints::free, PortConstraints::fixedOrder},
                   Case{PortConstraints::fixedSide, PortConstraints::fixedOrder},
                   Case{PortConstraints::fixedRatio, PortConstraints::fixedRatio},
                   Case{PortConstraints::fixedPos, PortConstraints::fixedPos}}) {
        LayeredBuilder b(1);
        LNode& n = b.node(0);
        if (c.before)
            n.setProperty(LayeredOptions::PORT_CONSTRAINTS, *c.before);
        SweepCopy(b.order()).transferNodeAndPortOrdersToGraph(*b.graph, true);
        EXPECT_EQ(n.getProperty(static_cast<const IProperty&>(LayeredOptions::PORT_CONSTRAINTS))
                      .as<PortConstraints>(),
                  c.after);
    }
}

// A dummy after its origin node in the layer pulls the port to the south side, one before it to
// the north. This happens although the flag is false.
TEST(SweepCopy, MovesNorthSouthPortsToTheSideTheirDummyLiesOn) {
    struct Case {
        PortSide side;
        bool dummyFirst;
        PortSide expectedSide;
        double expectedAnchorY;
    };
    // With port height 5 and anchor 2, the move to south expects 5 - 2 = 3 and the move to north
    // -3. The third port is already on the right side and keeps 2.
    for (auto c : {Case{PortSide::NORTH, false, PortSide::SOUTH, 3.0},
                   Case{PortSide::SOUTH, true, PortSide::NORTH, -3.0},
                   Case{PortSide::NORTH, true, PortSide::NORTH, 2.0}}) {
        LayeredBuilder b(1);
        LNode* origin = nullptr;
        LNode* dummy = nullptr;
        for (int k = 0; k < 2; ++k) {
            // With dummyFirst false, k = 0 creates the origin and k = 1 the dummy; with true it is
            // the reverse. Creation order is the order in the layer.
            if ((k == 0) == c.dummyFirst)
                dummy = &b.node(0, NodeType::northSouthPort);
            else
                origin = &b.node(0);
        }
        LPort& west = LayeredBuilder::port(*origin, PortSide::WEST);
        LPort& moving = LayeredBuilder::port(*origin, c.side);
        // Port list mixes sides so the re-sort has to group them again.
        std::swap(origin->ports[0], origin->ports[1]);
        moving.getSize().y = 5;
        moving.setExplicitlySuppliedPortAnchor(true);
        moving.getAnchor().y = 2;
        LPort& dummyPort = LayeredBuilder::port(*dummy, PortSide::WEST);
        // No edge joins the dummy to the origin node, so these two properties are the link: the
        // dummy's port refers to the moving port, and the dummy to the node that owns it.
        dummyPort.setProperty(InternalProperties::ORIGIN, weakValue(moving.shared()));
        dummy->setProperty(InternalProperties::IN_LAYER_LAYOUT_UNIT, weakValue(origin->shared()));
        SweepCopy(b.order()).transferNodeAndPortOrdersToGraph(*b.graph, false);
        EXPECT_EQ(moving.side, c.expectedSide);
        EXPECT_DOUBLE_EQ(moving.getAnchor().y, c.expectedAnchorY);
        ASSERT_EQ(origin->ports.size(), 2u);
        EXPECT_EQ(origin->ports[0].get(), &moving); // north or south before west
        EXPECT_EQ(origin->ports[1].get(), &west);
    }
}

} // namespace

} // namespace sweepcopytests
