/*
 * Checks the greedy switch heuristic, which reorders a layer by swapping neighbouring nodes, and
 * the two-node counters for edges between layers and for north and south port dummies. Counter
 * tests ask for a node pair and read two results, one for the given order and one for the reverse.
 * Heuristic tests run the initialisation steps, let it change a separate node order and, where the
 * graph is measured again, write that order back first. Expected values come from small hand-made
 * graphs or from brute-force helpers that compare the vertical places of edge ends. The last test
 * runs the heuristic through the complete sweep.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/ordering/GreedySwitchHeuristic.hpp"
#include "layoutkernel/layered/ordering/LayerSweepCrossingMinimizer.hpp"
#include "layoutkernel/layered/ordering/counting/BetweenLayerEdgeTwoNodeCrossingsCounter.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"
#include "layoutkernel/layered/ordering/counting/NorthSouthEdgeNeighbouringNodeCrossingsCounter.hpp"
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace greedyswitchtests {

using namespace layout;
using layout::testing::LayeredBuilder;
using layout::testing::verticalPlace;

namespace {

using B = LayeredBuilder;

/// Three layers of 1 to 5 nodes with up to 3 ports per side and random edges from each layer to
/// the next.
B randomThreeLayers(Random& random) {
    B b(3);
    std::vector<std::vector<LPort*>> east(3), west(3);
    for (int l = 0; l < 3; ++l) {
        // nextInt(5) gives 0 to 4, so a layer has at least one node and at most five.
        const int nodes = 1 + random.nextInt(5);
        for (int i = 0; i < nodes; ++i) {
            LNode& n = b.node(l);
            // The last layer gets no east ports and the first no west ports. Nodes without any
            // ports are possible too, so the tests also meet nodes with no edges.
            const int eastPorts = l < 2 ? random.nextInt(4) : 0;
            const int westPorts = l > 0 ? random.nextInt(4) : 0;
            for (int k = 0; k < eastPorts; ++k)
                east[static_cast<std::size_t>(l)].push_back(&B::port(n, PortSide::EAST));
            for (int k = 0; k < westPorts; ++k)
                west[static_cast<std::size_t>(l)].push_back(&B::port(n, PortSide::WEST));
        }
    }
    for (std::size_t l = 0; l < 2; ++l) {
        // With no port on one side there is nothing to choose from, and the draw below would be
        // asked for a number below zero choices.
        if (east[l].empty() || west[l + 1].empty())
            continue;
        // Zero to eight edges. Ports are drawn with repetition, so several edges may share a port
        // or even both ends, which covers ties in the counters.
        const int edges = random.nextInt(9);
        for (int i = 0; i < edges; ++i)
            B::edge(*east[l][static_cast<std::size_t>(
                        random.nextInt(static_cast<int>(east[l].size())))],
                    *west[l + 1][static_cast<std::size_t>(
                        random.nextInt(static_cast<int>(west[l + 1].size())))]);
    }
    return b;
}

/// Far ends of the node's edges on one side, as comparable vertical places.
std::vector<std::pair<int, int>> farEnds(LNode& node, PortSide side) {
    std::vector<std::pair<int, int>> ends;
    for (const auto& port : node.ports) {
        if (port->side != side)
            continue;
        // Follows the layer direction: outgoing edges on the east side and incoming ones on the
        // west. One entry is made per edge, so a port with two edges appears twice.
        for (const auto& e : side == PortSide::EAST ? port->outgoingEdges : port->incomingEdges)
            ends.push_back(
                verticalPlace(side == PortSide::EAST ? *e->getTarget() : *e->getSource()));
    }
    return ends;
}

/// Crossings between the two nodes' edges on a side with upper drawn above lower.
std::int64_t bruteForcePair(LNode& upper, LNode& lower, PortSide side) {
    std::int64_t crossings = 0;
    for (auto a : farEnds(upper, side))
        for (auto b : farEnds(lower, side))
            if (b < a)
                ++crossings;
    return crossings;
}

// Adds the two gaps of a three-layer graph, each counted from its left layer.
std::int64_t totalCrossings(B& b) {
    return layout::testing::bruteForceCrossings(b.layer(0)) +
           layout::testing::bruteForceCrossings(b.layer(1));
}

// Follows the order of calls the heuristic needs: ports get their ids first, then come the layer
// steps, the port steps, and the final step that ends the initialisation. The null argument means
// that there is no surrounding parent graph.
GreedySwitchHeuristic prepared(B& b, CrossMinType type) {
    GreedySwitchHeuristic heuristic(type, nullptr);
    const std::int64_t ports = b.number();
    auto order = b.order();
    for (int l = 0; l < static_cast<int>(order.size()); ++l)
        heuristic.initAtLayerLevel(l, order);
    // The indices are zero in each call, so what this loop supplies is one call per port, not the
    // port's place.
    for (std::int64_t p = 0; p < ports; ++p)
        heuristic.initAtPortLevel(0, 0, 0, order);
    heuristic.initAfterTraversal();
    return heuristic;
}

// The heuristic changes a separate NodeOrder, while the brute-force helpers read the graph's
// layers. Without this step they would measure the old order.
void applyOrder(B& b, const NodeOrder& order) {
    for (std::size_t l = 0; l < order.size(); ++l)
        b.layer(static_cast<int>(l)).setNodes(order[l]);
}

// Plain pointers let the tests compare node identity and sort the nodes without regard to their
// order.
std::vector<LNode*> raw(const std::vector<LNodeRef>& layer) {
    std::vector<LNode*> result;
    for (const auto& n : layer)
        result.push_back(n.get());
    return result;
}

// --- Two-node counters ------------------------------------------------------------------------

TEST(BetweenLayerTwoNodeCounter, MatchesBruteForceForEveryPairOnRandomGraphs) {
    Random random(31);
    for (int round = 0; round < 200; ++round) {
        B b = randomThreeLayers(random);
        auto order = b.order();
        // Layer 1 is the layer being examined, so it has neighbours on both sides. One counter
        // serves all pairs of the round, so each call has to replace the results of the one before
        // and not add to them.
        BetweenLayerEdgeTwoNodeCrossingsCounter counter(order, 1);
        const auto& free = order[1];
        for (std::size_t i = 0; i < free.size(); ++i)
            for (std::size_t j = 0; j < free.size(); ++j) {
                if (i == j)
                    continue;
                LNode& u = *free[i];
                LNode& l = *free[j];
                const auto west = bruteForcePair(u, l, PortSide::WEST);
                const auto westSwapped = bruteForcePair(l, u, PortSide::WEST);
                const auto east = bruteForcePair(u, l, PortSide::EAST);
                const auto eastSwapped = bruteForcePair(l, u, PortSide::EAST);
                // The results are left in two fields: upperLowerCrossings for u above l, and
                // lowerUpperCrossings for l above u. The next count overwrites them, so they have
                // to be read first.
                counter.countWesternEdgeCrossings(u, l);
                EXPECT_EQ(counter.upperLowerCrossings, west) << round;
                EXPECT_EQ(counter.lowerUpperCrossings, westSwapped) << round;
                counter.countEasternEdgeCrossings(u, l);
                EXPECT_EQ(counter.upperLowerCrossings, east) << round;
                EXPECT_EQ(counter.lowerUpperCrossings, eastSwapped) << round;
                counter.countBothSideCrossings(u, l);
                EXPECT_EQ(counter.upperLowerCrossings, west + east) << round;
                EXPECT_EQ(counter.lowerUpperCrossings, westSwapped + eastSwapped) << round;
            }
    }
}

TEST(BetweenLayerTwoNodeCounter, SkipsLoopsInLayerEdgesAndEdgesWithoutEnds) {
    B b(2);
    LNode& u = b.node(0);
    LNode& l = b.node(0);
    LNode& far1 = b.node(1);
    LNode& far2 = b.node(1);
    // u ends below l: one crossing in this order.
    // Ports are made side by side (east before west) so the side views hold.
    LPort& uEast = B::port(u, PortSide::EAST);
    LPort& uLoopEast = B::port(u, PortSide::EAST);
    LPort& uLoopWest = B::port(u, PortSide::WEST);
    LPort& uInLayerWest = B::port(u, PortSide::WEST);
    LPort& lEast = B::port(l, PortSide::EAST);
    LPort& lInLayerEast = B::port(l, PortSide::EAST);
    LPort& lDanglingEast = B::port(l, PortSide::EAST);
    // far2 stands below far1, so u above l crosses once and the swapped order not at all.
    B::edge(uEast, B::port(far2, PortSide::WEST));
    B::edge(lEast, B::port(far1, PortSide::WEST));
    // Noise that must not count: a self loop, an edge within the layer, a dangling edge.
    B::edge(uLoopEast, uLoopWest);
    // This edge leaves l on the east and enters u on the west, with both nodes in layer 0. It
    // therefore shows up on both sides and must be skipped on each.
    B::edge(lInLayerEast, uInLayerWest);
    // The edge has a source but no target, so a counter that walks l's outgoing edges meets one
    // with no far end to look up.
    auto dangling = LEdge::create();
    dangling->setSource(&lDanglingEast);
    auto order = b.order();
    BetweenLayerEdgeTwoNodeCrossingsCounter counter(order, 0);
    counter.countEasternEdgeCrossings(u, l);
    EXPECT_EQ(counter.upperLowerCrossings, 1);
    EXPECT_EQ(counter.lowerUpperCrossings, 0);
    counter.countWesternEdgeCrossings(u, l); // first layer: nothing to the west
    EXPECT_EQ(counter.upperLowerCrossings + counter.lowerUpperCrossings, 0);
    // Comparing a node with itself gives zero both ways, even though u has edges.
    counter.countBothSideCrossings(u, u);
    EXPECT_EQ(counter.upperLowerCrossings + counter.lowerUpperCrossings, 0);
}

// Edges of one node that end at one far port do not cross each other or an edge of the other
// node that ends there too, whether or not the walk over the node's ports meets them one after
// the other: the upper node's edges end at the lower, the upper and again the lower far port, and
// the lower node's one edge at the lower far port.
TEST(BetweenLayerTwoNodeCounter, EdgesToOneFarPortCountAsOneEntryWhereverTheWalkMeetsThem) {
    B b(2);
    LNode& u = b.node(0);
    LNode& l = b.node(0);
    LNode& far1 = b.node(1);
    LNode& far2 = b.node(1);
    // Both far ports are made once and reused. With a new port for each edge the ends would differ
    // and there would be no ties to test.
    LPort& toFar1 = B::port(far1, PortSide::WEST);
    LPort& toFar2 = B::port(far2, PortSide::WEST);
    // The edges are added as far2, far1, far2 so that the two with the same end are not next to
    // each other in the walk over u's ports.
    B::edge(B::port(u, PortSide::EAST), toFar2);
    B::edge(B::port(u, PortSide::EAST), toFar1);
    B::edge(B::port(u, PortSide::EAST), toFar2);
    B::edge(B::port(l, PortSide::EAST), toFar2);
    auto order = b.order();
    BetweenLayerEdgeTwoNodeCrossingsCounter counter(order, 0);
    counter.countEasternEdgeCrossings(u, l);
    EXPECT_EQ(counter.upperLowerCrossings, bruteForcePair(u, l, PortSide::EAST));
    EXPECT_EQ(counter.upperLowerCrossings, 0);
    EXPECT_EQ(counter.lowerUpperCrossings, 1); // swapped, l's edge crosses u's edge to far1
}

TEST(NorthSouthNeighbourCounter, CountsDummiesBesideLongEdgesAndNodes) {
    // Per case: the upper and lower node built in one layer; expected (upper-lower, lower-upper).
    struct Case {
        const char* name;
        int build; // 0: northern dummy over long edge, 1: southern, 2: node with two south
                   // port dummies over long edge, 3: dummies of different nodes
        std::int64_t upperLower;
        std::int64_t lowerUpper;
    };
    // A northern dummy hangs on a node below it, so its line cuts a long edge directly beneath the
    // dummy: one crossing as given, none when swapped. For a southern dummy it is the other way
    // round. A node with two south dummies sends two lines down through the long edge below it,
    // giving 2. Dummies of different nodes give no crossings in either order.
    for (const Case& c :
         {Case{"northern dummy", 0, 1, 0}, Case{"southern dummy", 1, 0, 1},
          Case{"node with south dummies", 2, 2, 0}, Case{"different nodes", 3, 0, 0}}) {
        B b(1);
        LNode& owner = b.node(0);
        LNode& other = b.node(0);
        // Appends a dummy to the layer together with a new real port on the node, and links them
        // as the counter expects: the dummy points to its node, the dummy's port to the real port,
        // and the real port back to the dummy. Each call adds to the layer, so the order of calls
        // also sets the order of the dummies.
        auto dummyFor = [&](LNode& node, PortSide side) -> LNode& {
            LNode& dummy = b.node(0, NodeType::northSouthPort);
            LPort& real = B::port(node, side);
            LPort& port = B::port(dummy, PortSide::WEST);
            port.setProperty(InternalProperties::ORIGIN, weakValue(real.shared()));
            dummy.setProperty(InternalProperties::ORIGIN, weakValue(node.shared()));
            real.setProperty(InternalProperties::PORT_DUMMY, weakValue(dummy.shared()));
            return dummy;
        };
        LNode* upper = nullptr;
        LNode* lower = nullptr;
        switch (c.build) {
        case 0:
        case 1:
            upper = &dummyFor(owner, c.build == 0 ? PortSide::NORTH : PortSide::SOUTH);
            lower = &b.node(0, NodeType::longEdge);
            break;
        case 2:
            dummyFor(owner, PortSide::SOUTH);
            dummyFor(owner, PortSide::SOUTH);
            upper = &owner;
            lower = &b.node(0, NodeType::longEdge);
            break;
        default:
            upper = &dummyFor(owner, PortSide::NORTH);
            lower = &dummyFor(other, PortSide::NORTH);
            break;
        }
        // Created only after the case has added its nodes, because it receives the layer as it is
        // at this moment.
        NorthSouthEdgeNeighbouringNodeCrossingsCounter counter(b.order()[0]);
        counter.countCrossings(*upper, *lower);
        EXPECT_EQ(counter.getUpperLowerCrossings(), c.upperLower) << c.name;
        EXPECT_EQ(counter.getLowerUpperCrossings(), c.lowerUpper) << c.name;
    }
}

// --- Greedy switch heuristic ------------------------------------------------------------------

TEST(GreedySwitchHeuristic, NeverLeavesMoreCrossingsAndStopsOnlyAtALocalOptimum) {
    Random random(7);
    for (CrossMinType type :
         {CrossMinType::TWO_SIDED_GREEDY_SWITCH, CrossMinType::ONE_SIDED_GREEDY_SWITCH}) {
        for (int round = 0; round < 150; ++round) {
            B b = randomThreeLayers(random);
            const bool twoSided = type == CrossMinType::TWO_SIDED_GREEDY_SWITCH;
            // Measures just what the chosen type can see. One-sided in a forward sweep looks only
            // at the gap to the west, so crossings to the east may grow and are left out of the
            // comparison.
            auto counted = [&] {
                return twoSided ? totalCrossings(b)
                                : layout::testing::bruteForceCrossings(b.layer(0));
            };
            const auto before = counted();
            // Taken before the heuristic runs, both to check the reported change and to check that
            // no node is lost.
            const auto nodesBefore = raw(b.layer(1).nodes);
            auto heuristic = prepared(b, type);
            auto order = b.order();
            const bool changed = heuristic.minimizeCrossings(order, 1, true, true);
            applyOrder(b, order);
            const auto after = counted();
            EXPECT_LE(after, before) << round;
            // The return value has to agree with what happened to the order: no silent change, and
            // no report without one.
            EXPECT_EQ(changed, raw(b.layer(1).nodes) != nodesBefore) << round;
            if (changed) {
                EXPECT_LT(after, before) << round;
            }
            // Sorting both lists removes the order and leaves the set of nodes. They are equal
            // only if the heuristic rearranged the layer without dropping or doubling a node.
            auto sorted = raw(b.layer(1).nodes);
            auto sortedBefore = nodesBefore;
            std::sort(sorted.begin(), sorted.end());
            std::sort(sortedBefore.begin(), sortedBefore.end());
            EXPECT_EQ(sorted, sortedBefore) << round;
            // No neighbouring pair is left whose swap would help.
            const auto& free = b.layer(1).nodes;
            // Only neighbours are compared, since a swap of neighbours is the single move the
            // heuristic has. A better order that needs several swaps at once may still exist, so
            // this proves a local optimum and not the best result.
            for (std::size_t i = 1; i < free.size(); ++i) {
                LNode& u = *free[i - 1];
                LNode& l = *free[i];
                std::int64_t now = bruteForcePair(u, l, PortSide::WEST);
                std::int64_t swapped = bruteForcePair(l, u, PortSide::WEST);
                // The eastern edges belong to the decision only in the two-sided case. Adding them
                // for the one-sided type would blame it for crossings it does not look at.
                if (twoSided) {
                    now += bruteForcePair(u, l, PortSide::EAST);
                    swapped += bruteForcePair(l, u, PortSide::EAST);
                }
                EXPECT_LE(now, swapped) << round << " pair " << i;
            }
        }
    }
}

TEST(GreedySwitchHeuristic, FirstLayerGetsOnePassWhileFreeLayersRepeat) {
    // Layer 0 [X, Y, Z] with edges to P1, P2, P0: one pass only swaps Y and Z.
    B b(2);
    LNode& x = b.node(0);
    LNode& y = b.node(0);
    LNode& z = b.node(0);
    LNode& p0 = b.node(1);
    LNode& p1 = b.node(1);
    LNode& p2 = b.node(1);
    B::edge(B::port(x, PortSide::EAST), B::port(p1, PortSide::WEST));
    B::edge(B::port(y, PortSide::EAST), B::port(p2, PortSide::WEST));
    B::edge(B::port(z, PortSide::EAST), B::port(p0, PortSide::WEST));
    {
        auto heuristic = prepared(b, CrossMinType::TWO_SIDED_GREEDY_SWITCH);
        auto order = b.order();
        // In the single pass X and Y stay, as P1 lies above P2. Then Y and Z swap, as P2 lies
        // below P0. X and Z have become neighbours, but the pass does not go back to them, so the
        // result is X, Z, Y.
        EXPECT_TRUE(heuristic.setFirstLayerOrder(order, true));
        EXPECT_EQ(raw(order[0]), (std::vector<LNode*>{&x, &z, &y}));
    }
    {
        auto heuristic = prepared(b, CrossMinType::TWO_SIDED_GREEDY_SWITCH);
        auto order = b.order();
        // Starts from X, Y, Z again, since the block above changed only its own copy. After the
        // first pass gives X, Z, Y, a second one finds that X to P1 and Z to P0 cross and swaps
        // them. Passes go on until none changes anything.
        EXPECT_TRUE(heuristic.minimizeCrossings(order, 0, false, false));
        EXPECT_EQ(raw(order[0]), (std::vector<LNode*>{&z, &x, &y}));
    }
    {
        // One-sided, a forward sweep sees only the edges to the west of the free layer (none
        // here); a backward sweep sees the eastern ones.
        auto heuristic = prepared(b, CrossMinType::ONE_SIDED_GREEDY_SWITCH);
        auto order = b.order();
        EXPECT_FALSE(heuristic.minimizeCrossings(order, 0, true, false));
        // The same heuristic and order are used again, which works because the forward call found
        // nothing to do and left the order as it was.
        EXPECT_TRUE(heuristic.minimizeCrossings(order, 0, false, false));
        EXPECT_EQ(raw(order[0]), (std::vector<LNode*>{&z, &x, &y}));
        // A one-sided decision can add crossings on the side it ignores, so this type cannot
        // promise an improvement.
        EXPECT_FALSE(heuristic.alwaysImproves());
        EXPECT_TRUE(heuristic.isDeterministic());
    }
}

TEST(GreedySwitchHeuristic, ConstraintsAndTiesKeepTheOrder) {
    // Free layer [U, L] whose edges cross once; the swap would remove the crossing unless the case
    // forbids it.
    enum Constraint {
        none,
        tie,
        successor,
        northSouthNextToNormal,
        upperNorthConnected,
        differentUnits,
        singleNode
    };
    struct Case {
        const char* name;
        Constraint constraint;
        bool swapped;
    };
    for (const Case& c : {Case{"plain", none, true}, Case{"tie", tie, false},
                          Case{"successor constraint", successor, false},
                          Case{"north/south dummy next to node", northSouthNextToNormal, false},
                          Case{"upper connected on its north side", upperNorthConnected, false},
                          Case{"member of another unit", differentUnits, false},
                          Case{"single node", singleNode, false}}) {
        B b(2);
        LNode& a = b.node(0);
        LNode& bottom = b.node(0);
        // A north/south dummy beside a normal node must not change places with it, even if that
        // would remove a crossing.
        LNode& u = b.node(1, c.constraint == northSouthNextToNormal ? NodeType::northSouthPort
                                                                    : NodeType::normal);
        LNode* l = c.constraint == singleNode ? nullptr : &b.node(1);
        // Here it is enough that the port carries a value for the property. No dummy node is built
        // for it.
        if (c.constraint == upperNorthConnected)
            B::port(u, PortSide::NORTH).setProperty(InternalProperties::PORT_DUMMY, Value(true));
        // The lower left node feeds U, while the upper one feeds L below. This makes the one
        // crossing that a swap would remove.
        B::edge(B::port(bottom, PortSide::EAST), B::port(u, PortSide::WEST));
        if (l) {
            B::edge(B::port(a, PortSide::EAST), B::port(*l, PortSide::WEST));
            // L now also has an edge from the lower left node, starting at a port below the one
            // that feeds U. There is one crossing in the given order and one after a swap, and a
            // swap needs a strict gain.
            if (c.constraint == tie)
                B::edge(B::port(bottom, PortSide::EAST), B::port(*l, PortSide::WEST));
            // Names L as a node that has to stay below U, which is exactly what the swap would
            // break.
            if (c.constraint == successor)
                u.setProperty(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS,
                              Value(Array{weakValue(l->shared())}));
            // L is given a unit that U does not belong to. Any node other than U would do, and a
            // is simply at hand.
            if (c.constraint == differentUnits)
                l->setProperty(InternalProperties::IN_LAYER_LAYOUT_UNIT, weakValue(a.shared()));
        }
        auto heuristic = prepared(b, CrossMinType::TWO_SIDED_GREEDY_SWITCH);
        auto order = b.order();
        const auto before = raw(order[1]);
        EXPECT_EQ(heuristic.minimizeCrossings(order, 1, true, false), c.swapped) << c.name;
        auto expected = before;
        // The layer has just two nodes when a swap is expected, so reversing the list is the same
        // as swapping them.
        if (c.swapped)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(raw(order[1]), expected) << c.name;
    }
}

/// The parent side of a nested graph as the sweep would present it.
struct FakeParentInfo : IGreedySwitchGraphInfo {
    bool bottomUp = false;
    // Stays null in the case where the parent's positions are gone, and the heuristic then has to
    // do without the parent.
    std::shared_ptr<SharedIntArray> positions;
    NodeOrder order;
    LNode* node = nullptr;
    bool hasParent() const override { return true; }
    bool isOrderedBottomUp() const override { return bottomUp; }
    std::shared_ptr<SharedIntArray> parentPortPositions() const override { return positions; }
    NodeOrder parentNodeOrder() const override { return order; }
    LNode* parentNode() const override { return node; }
};

TEST(GreedySwitchHeuristic, ExternalPortDummiesWeighCrossingsInTheParentGraph) {
    // Parent: S (layer 0) feeds the west ports a and b of N (layer 1). The nested graph's first
    // layer holds the dummies of a and b with no edges of their own, so only the parent's
    // crossings can ask for a swap.
    struct Case {
        const char* name;
        bool crossedInParent;
        bool bottomUp;
        bool parentDataGone;
        bool oneSided;
        bool swapped;
    };
    // Only the first case has all that a swap needs: a crossing in the parent, an inner graph not
    // ordered bottom-up, positions to work with, and a two-sided type. Each other case takes away
    // one of these and expects the order to stay.
    for (const Case& c : {Case{"crossing in parent", true, false, false, false, true},
                          Case{"no crossing in parent", false, false, false, false, false},
                          Case{"ordered bottom-up", true, true, false, false, false},
                          Case{"parent data gone", true, false, true, false, false},
                          Case{"one-sided", true, false, false, true, false}}) {
        B parent(2);
        LNode& s = parent.node(0);
        LNode& n = parent.node(1);
        LPort& s1 = B::port(s, PortSide::EAST);
        LPort& s2 = B::port(s, PortSide::EAST);
        LPort& a = B::port(n, PortSide::WEST);
        LPort& bp = B::port(n, PortSide::WEST);
        B::edge(s1, a);
        B::edge(s2, bp);
        const std::int64_t parentPorts = parent.number();
        auto parentOrder = parent.order();
        CrossingsCounter reference(
            std::vector<std::int64_t>(static_cast<std::size_t>(parentPorts)));
        // Swap the edges' far ends when the straight wiring does not cross (or vice versa).
        const bool crossesNow =
            reference.countCrossingsBetweenLayers(parentOrder[0], parentOrder[1]) > 0;
        if (crossesNow != c.crossedInParent) {
            s1.outgoingEdges[0]->setSource(&s2);
            // At this point s2 has both edges, with its own still at index 0, so this moves the
            // right one. Taking the last entry instead would undo the line above.
            s2.outgoingEdges[0]->setSource(&s1);
        }
        // Stops the test if the rewiring did not give the crossing state the case asks for, as the
        // result below would then mean nothing.
        ASSERT_EQ(reference.countCrossingsBetweenLayers(parentOrder[0], parentOrder[1]) > 0,
                  c.crossedInParent);

        B nested(2);
        LNode& du = nested.node(0, NodeType::externalPort);
        LNode& dl = nested.node(0, NodeType::externalPort);
        // Gives the second layer a node so that it is not empty. It has no edges and so adds no
        // crossings.
        nested.node(1);
        // Each dummy leads back to the parent port it represents. That is the only link through
        // which a swap of the two dummies can be weighed in the parent.
        du.setProperty(InternalProperties::ORIGIN, weakValue(a.shared()));
        dl.setProperty(InternalProperties::ORIGIN, weakValue(bp.shared()));

        // Declared before the heuristic because the heuristic is given its address. It is
        // destroyed after the heuristic, so the pointer stays valid throughout.
        FakeParentInfo info;
        info.bottomUp = c.bottomUp;
        if (!c.parentDataGone)
            info.positions =
                std::make_shared<SharedIntArray>(0, static_cast<std::size_t>(parentPorts));
        info.order = parentOrder;
        info.node = &n;

        GreedySwitchHeuristic heuristic(c.oneSided ? CrossMinType::ONE_SIDED_GREEDY_SWITCH
                                                   : CrossMinType::TWO_SIDED_GREEDY_SWITCH,
                                        &info);
        auto order = nested.order();
        // The nested graph has no ports, so there is no port step between the layer steps and the
        // final one.
        for (int l = 0; l < 2; ++l)
            heuristic.initAtLayerLevel(l, order);
        heuristic.initAfterTraversal();
        EXPECT_EQ(heuristic.minimizeCrossings(order, 0, true, false), c.swapped) << c.name;
        // Checks which dummy is on top and not just the return value, so a reported swap has to be
        // a real one.
        EXPECT_EQ(order[0][0].get(), c.swapped ? &dl : &du) << c.name;
    }
}

TEST(GreedySwitchHeuristic, RunsAsTheCatalogueSweepAndUntanglesAGraph) {
    // Two layers wired crosswise: a0 -> b2, a1 -> b1, a2 -> b0 has three crossings; the greedy
    // sweep reorders one layer into a drawing without any.
    using S = IntermediateProcessorStrategy;
    struct Case {
        S strategy;
        CrossMinType type;
    };
    for (const Case& c :
         {Case{S::TWO_SIDED_GREEDY_SWITCH, CrossMinType::TWO_SIDED_GREEDY_SWITCH},
          Case{S::ONE_SIDED_GREEDY_SWITCH, CrossMinType::ONE_SIDED_GREEDY_SWITCH}}) {
        B b(2);
        std::vector<LNode*> left, right;
        for (int i = 0; i < 3; ++i)
            left.push_back(&b.node(0));
        for (int i = 0; i < 3; ++i)
            right.push_back(&b.node(1));
        // Node i leads to node 2 - i, so all three pairs of edges are reversed and each pair
        // crosses once.
        for (int i = 0; i < 3; ++i)
            B::edge(B::port(*left[static_cast<std::size_t>(i)], PortSide::EAST),
                    B::port(*right[static_cast<std::size_t>(2 - i)], PortSide::WEST));
        ASSERT_EQ(layout::testing::bruteForceCrossings(b.layer(0)), 3);

        auto made = createIntermediateProcessor(c.strategy);
        // The catalogue returns a general processor. The cast proves that the strategy leads to
        // the sweep and gives access to its crossing type.
        auto* sweep = dynamic_cast<LayerSweepCrossingMinimizer*>(made.get());
        ASSERT_TRUE(sweep);
        EXPECT_EQ(sweep->getCrossMinType(), c.type);
        BasicProgressMonitor monitor;
        // The sweep works on the graph itself, so the result can be measured without writing an
        // order back. It does its own initialisation as well.
        sweep->process(*b.graph, monitor);
        EXPECT_EQ(layout::testing::bruteForceCrossings(b.layer(0)), 0) << toString(c.type);
        // Zero crossings would also result from losing nodes, so the total of three plus three is
        // checked too.
        EXPECT_EQ(b.layer(0).nodes.size() + b.layer(1).nodes.size(), 6u);
    }
}

} // namespace

} // namespace greedyswitchtests
