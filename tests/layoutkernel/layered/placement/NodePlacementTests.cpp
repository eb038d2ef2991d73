#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/placement/BKNodePlacer.hpp"
#include "layoutkernel/layered/placement/InteractiveNodePlacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace nodeplacementtests {

using namespace layout;

namespace {

// A layered graph built layer by layer; nodes are named by "layer.index".
struct Layered {
    LGraphRef graph = LGraph::create();
    std::vector<std::vector<LNodeRef>> nodes;

    explicit Layered(const std::vector<int>& layerSizes, double height = 10) {
        for (int count : layerSizes) {
            Layer& layer = graph->addLayer();
            nodes.emplace_back();
            for (int i = 0; i < count; ++i) {
                auto n = LNode::create(*graph);
                n->getSize() = KVector(20, height);
                n->setLayer(&layer);
                nodes.back().push_back(n);
            }
        }
    }
    LNode& at(int layer, int index) {
        return *nodes[static_cast<std::size_t>(layer)][static_cast<std::size_t>(index)];
    }
    LEdge& connect(LNode& from, LNode& to, double fromY = 5, double toY = 5) {
        auto source = LPort::create();
        source->setNode(&from);
        source->getPosition().y = fromY;
        auto target = LPort::create();
        target->setNode(&to);
        target->getPosition().y = toY;
        auto e = LEdge::create();
        e->setSource(source.get());
        e->setTarget(target.get());
        return *e;
    }
    void useSpacings() {
        graph->setProperty(InternalProperties::SPACINGS, std::make_shared<Spacings>(*graph));
    }
};

// A reproducible graph of `layers` layers whose edges join consecutive layers only.
Layered randomLayered(int layers, int width, unsigned seed) {
    unsigned state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xffffu;
    };
    std::vector<int> sizes;
    for (int i = 0; i < layers; ++i)
        sizes.push_back(1 + static_cast<int>(next() % static_cast<unsigned>(width)));
    Layered g(sizes);
    for (int i = 0; i < layers; ++i)
        for (auto& n : g.nodes[static_cast<std::size_t>(i)])
            n->getSize().y = 5 + next() % 30;
    for (int i = 0; i + 1 < layers; ++i) {
        int edges = sizes[static_cast<std::size_t>(i)] + sizes[static_cast<std::size_t>(i) + 1];
        for (int k = 0; k < edges; ++k) {
            LNode& a = g.at(i, static_cast<int>(next() % static_cast<unsigned>(sizes[i])));
            LNode& b = g.at(i + 1, static_cast<int>(next() % static_cast<unsigned>(sizes[i + 1])));
            g.connect(a, b, next() % 5, next() % 5);
        }
    }
    return g;
}

std::vector<double> positions(const LGraph& graph) {
    std::vector<double> result;
    for (const auto& layer : graph.layers)
        for (const auto& n : layer->nodes)
            result.push_back(n->getPosition().y);
    return result;
}

void place(LGraph& graph) {
    NullDavProgressMonitor monitor;
    BKNodePlacer().process(graph, monitor);
}

} // namespace

TEST(NeighborhoodInformation, NumbersNodesAndKeepsTheStraightestEdges) {
    Layered g({2, 0, 3});
    // Two edges from one node, one of priority 0, and two of priority 2 into the same node.
    LEdge& plain = g.connect(g.at(0, 1), g.at(2, 2));
    LEdge& first = g.connect(g.at(0, 1), g.at(2, 0));
    LEdge& second = g.connect(g.at(0, 0), g.at(2, 0));
    LEdge& third = g.connect(g.at(0, 1), g.at(2, 0));
    g.connect(g.at(0, 0), g.at(2, 1))
        .setProperty(LayeredOptions::PRIORITY_STRAIGHTNESS, std::int64_t{-1});
    first.setProperty(LayeredOptions::PRIORITY_STRAIGHTNESS, std::int64_t{0});
    second.setProperty(LayeredOptions::PRIORITY_STRAIGHTNESS, std::int64_t{2});
    third.setProperty(LayeredOptions::PRIORITY_STRAIGHTNESS, std::int64_t{2});

    auto ni = NeighborhoodInformation::buildFor(*g.graph);
    EXPECT_EQ(ni->nodeCount, 5);
    EXPECT_EQ(ni->nodeIndex, (std::vector<std::int64_t>{0, 1, 0, 1, 2}));
    EXPECT_EQ(g.at(2, 0).id, 2);
    EXPECT_EQ(g.at(2, 2).id, 4);
    EXPECT_EQ(g.graph->layers[2]->id, 2);

    // Only the priority-2 edges remain, sorted by the position of their far end.
    const auto& left = ni->leftOf(&g.at(2, 0));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].first, &g.at(0, 0));
    EXPECT_EQ(left[0].second, &second);
    EXPECT_EQ(left[1].second, &third);
    // A negative priority never makes a neighbour.
    EXPECT_TRUE(ni->leftOf(&g.at(2, 1)).empty());
    EXPECT_EQ(ni->leftOf(&g.at(2, 2)).front().second, &plain);
    // Edges from the same node appear once per edge.
    LEdge& again = g.connect(g.at(0, 1), g.at(2, 2));
    ni = NeighborhoodInformation::buildFor(*g.graph);
    ASSERT_EQ(ni->leftOf(&g.at(2, 2)).size(), 2u);
    EXPECT_EQ(ni->leftOf(&g.at(2, 2))[1].second, &again);
    EXPECT_EQ(ni->rightOf(&g.at(0, 1)).size(), 1u); // only the priority-2 edge
    // A node the tables never numbered reads as having no neighbours.
    auto stranger = LNode::create(*g.graph);
    stranger->id = 99;
    EXPECT_TRUE(ni->leftOf(stranger.get()).empty());
    EXPECT_EQ(ni->indexOf(stranger.get()), 0);
}

TEST(BKAligner, AlignsWithTheMedianThatKeepsBlocksApart) {
    // One node on the right with two left neighbours: DOWN takes the upper median, UP the
    // lower one; a marked edge makes the aligner take the other median.
    struct Case {
        VDirection vdir;
        bool markFirst;
        int expectedRoot;
    };
    for (Case c : {Case{VDirection::DOWN, false, 0}, Case{VDirection::UP, false, 1},
                   Case{VDirection::DOWN, true, 1}}) {
        Layered g({2, 1});
        LEdge& e0 = g.connect(g.at(0, 0), g.at(1, 0));
        g.connect(g.at(0, 1), g.at(1, 0));
        auto ni = NeighborhoodInformation::buildFor(*g.graph);
        BKAlignedLayout layout(*g.graph, ni->nodeCount, c.vdir, HDirection::RIGHT);
        std::unordered_set<const LEdge*> marked;
        if (c.markFirst)
            marked.insert(&e0);
        BKAligner aligner(*g.graph, *ni);
        aligner.verticalAlignment(layout, marked);
        EXPECT_EQ(layout.rootOf(&g.at(1, 0)), &g.at(0, c.expectedRoot))
            << static_cast<int>(c.vdir) << c.markFirst;
        // Every block is a ring through align.
        LNode* r = layout.rootOf(&g.at(1, 0));
        EXPECT_EQ(layout.align[static_cast<std::size_t>(r->id)], &g.at(1, 0));
        EXPECT_EQ(layout.align[static_cast<std::size_t>(g.at(1, 0).id)], r);
    }
}

TEST(BKAligner, CrossingMediansAlignOnlyTheUpperNodeAndPortsLineUp) {
    Layered g({2, 2});
    // (1,0) wants (0,1) and (1,1) wants (0,0): the two alignments would cross.
    g.connect(g.at(0, 1), g.at(1, 0), 10, 30);
    g.connect(g.at(0, 0), g.at(1, 1));
    g.at(1, 0).getMargin().top = 3;
    g.at(1, 1).getMargin().top = 4;
    g.at(1, 1).getMargin().bottom = 2;
    auto ni = NeighborhoodInformation::buildFor(*g.graph);
    BKAlignedLayout layout(*g.graph, ni->nodeCount, VDirection::DOWN, HDirection::RIGHT);
    BKAligner aligner(*g.graph, *ni);
    aligner.verticalAlignment(layout, {});
    aligner.insideBlockShift(layout);
    EXPECT_EQ(layout.rootOf(&g.at(1, 0)), &g.at(0, 1));
    EXPECT_EQ(layout.rootOf(&g.at(1, 1)), &g.at(1, 1));
    auto slot = [&](int l, int i) { return static_cast<std::size_t>(g.at(l, i).id); };
    // The port at 10 and the one at 30 end level: the right node sits 20 higher, and the whole
    // block is shifted so that its highest margin edge is at 0.
    EXPECT_DOUBLE_EQ(layout.innerShift[slot(1, 0)] - layout.innerShift[slot(0, 1)], -20);
    EXPECT_DOUBLE_EQ(layout.innerShift[slot(1, 0)] - g.at(1, 0).getMargin().top, 0);
    EXPECT_DOUBLE_EQ(layout.blockSize[slot(0, 1)], 3 + 20 + 10);
    // A node alone in its block: its size with margins, shifted by its top margin.
    EXPECT_DOUBLE_EQ(layout.blockSize[slot(1, 1)], 4 + 10 + 2);
    EXPECT_DOUBLE_EQ(layout.innerShift[slot(1, 1)], 4);
}

TEST(BKCompactor, PacksOneLayerWithTheNodeTypeSpacing) {
    for (VDirection vdir : {VDirection::DOWN, VDirection::UP}) {
        Layered g({3});
        g.useSpacings();
        double spacing = Spacings(*g.graph).getVerticalSpacing(g.at(0, 0), g.at(0, 1));
        ASSERT_GT(spacing, 0);
        auto ni = NeighborhoodInformation::buildFor(*g.graph);
        BKAlignedLayout layout(*g.graph, ni->nodeCount, vdir, HDirection::RIGHT);
        BKAligner aligner(*g.graph, *ni);
        aligner.verticalAlignment(layout, {});
        aligner.insideBlockShift(layout);
        BKCompactor(*g.graph, *ni).horizontalCompaction(layout);
        std::vector<double> y = layout.y;
        // DOWN starts the first node at 0, UP the last one; the rest follow at node + spacing.
        double origin = vdir == VDirection::DOWN ? y[0] : y[2];
        EXPECT_DOUBLE_EQ(origin, 0);
        EXPECT_DOUBLE_EQ(y[1] - y[0], 10 + spacing);
        EXPECT_DOUBLE_EQ(y[2] - y[1], 10 + spacing);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(layout.sink[i], vdir == VDirection::DOWN ? &g.at(0, 0) : &g.at(0, 2));
    }
}

TEST(BKCompactor, ClassesKeepTheGraphsOwnNodeSpacingApart) {
    // Block {p} above block {a, y}; x sits above y in the second layer and forms its own class.
    // Classes stand the graph's own node spacing apart, and touch when the graph sets none.
    for (const std::optional<double> nodeNode : {std::optional<double>(), std::optional(35.0)}) {
        Layered g({2, 2});
        if (nodeNode)
            g.graph->setProperty(CoreOptions::SPACING_NODE_NODE, *nodeNode);
        g.connect(g.at(0, 1), g.at(1, 1));
        auto ni = NeighborhoodInformation::buildFor(*g.graph);
        BKAlignedLayout layout(*g.graph, ni->nodeCount, VDirection::DOWN, HDirection::RIGHT);
        BKAligner aligner(*g.graph, *ni);
        aligner.verticalAlignment(layout, {});
        aligner.insideBlockShift(layout);
        BKCompactor(*g.graph, *ni).horizontalCompaction(layout);
        auto yOf = [&](int l, int i) {
            LNode& n = g.at(l, i);
            return layout.y[static_cast<std::size_t>(n.id)] +
                   layout.innerShift[static_cast<std::size_t>(n.id)];
        };
        EXPECT_DOUBLE_EQ(yOf(1, 1) - (yOf(1, 0) + 10), nodeNode.value_or(0));
        // Touching fails the strict order check.
        EXPECT_EQ(BKNodePlacer::checkOrderConstraint(*g.graph, layout), nodeNode.has_value());
    }
}

namespace {

// The smallest extent any placement can have that keeps the layout's blocks straight and their
// inner shifts: the longest chain of "directly above in some layer" through the blocks, each step
// a node with its margins and the spacing to the next.
double stackingBound(const LGraph& graph, const BKAlignedLayout& layout, const Spacings& spacings) {
    std::vector<double> top(layout.y.size(), 0.0);
    auto slot = [](const LNode* n) { return static_cast<std::size_t>(n->id); };
    // Non-crossing blocks stack without cycles, so relaxation settles within one pass per block.
    bool changed = true;
    for (std::size_t pass = 0; changed && pass <= layout.y.size(); ++pass) {
        changed = false;
        for (const auto& layer : graph.layers)
            for (std::size_t i = 1; i < layer->nodes.size(); ++i) {
                LNode* a = layer->nodes[i - 1].get();
                LNode* b = layer->nodes[i].get();
                std::size_t ra = slot(layout.rootOf(a)), rb = slot(layout.rootOf(b));
                double need = top[ra] + layout.innerShift[slot(a)] + a->getSize().y +
                              a->getMargin().bottom + spacings.getVerticalSpacing(*a, *b) +
                              b->getMargin().top - layout.innerShift[slot(b)];
                if (top[rb] < need - 1e-9) {
                    top[rb] = need;
                    changed = true;
                }
            }
    }
    EXPECT_FALSE(changed) << "the blocks stack in a cycle";
    double low = INFINITY, high = -INFINITY;
    for (const auto& layer : graph.layers)
        for (const auto& n : layer->nodes) {
            double y = top[slot(layout.rootOf(n.get()))] + layout.innerShift[slot(n.get())];
            low = std::min(low, y - n->getMargin().top);
            high = std::max(high, y + n->getSize().y + n->getMargin().bottom);
        }
    return high - low;
}

double extentOf(const LGraph& graph, const BKAlignedLayout& layout) {
    double low = INFINITY, high = -INFINITY;
    for (const auto& layer : graph.layers)
        for (const auto& n : layer->nodes) {
            auto s = static_cast<std::size_t>(n->id);
            double y = layout.y[s] + layout.innerShift[s];
            low = std::min(low, y - n->getMargin().top);
            high = std::max(high, y + n->getSize().y + n->getMargin().bottom);
        }
    return high - low;
}

} // namespace

TEST(BKCompactor, EveryCandidateIsAsCompactAsItsBlocksAllow) {
    // Whatever the blocks, compaction and the class shifts must add no space of their own: each
    // candidate keeps every layer's order and is exactly as tall as the longest stacking chain
    // through its blocks. A class shifted by the wrong class's offset, or shifts that fail to add
    // up along the class graph, leaves gaps (or overlaps) that show here; most candidates of these
    // graphs have several classes joined by constraints.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Layered g = randomLayered(16, 24, seed);
        // Classes keep the graph's own node spacing apart: the same the node types take.
        g.graph->setProperty(CoreOptions::SPACING_NODE_NODE,
                             CoreOptions::SPACING_NODE_NODE.getDefault().value_or(0));
        g.useSpacings();
        for (const auto& layer : g.graph->layers)
            for (std::size_t i = 0; i < layer->nodes.size(); i += 3) {
                layer->nodes[i]->getMargin().top = static_cast<double>(seed % 3);
                layer->nodes[i]->getMargin().bottom = 2;
            }
        Spacings spacings(*g.graph);
        // The bound spaces every pair alike, as the compactor does when classes are kept apart by
        // the node spacing and all nodes are normal ones.
        ASSERT_EQ(spacings.getVerticalSpacing(g.at(0, 0), g.at(1, 0)),
                  CoreOptions::SPACING_NODE_NODE.getDefault().value_or(0));
        auto ni = NeighborhoodInformation::buildFor(*g.graph);
        for (VDirection vdir : {VDirection::DOWN, VDirection::UP})
            for (HDirection hdir : {HDirection::RIGHT, HDirection::LEFT}) {
                BKAlignedLayout layout(*g.graph, ni->nodeCount, vdir, hdir);
                BKAligner aligner(*g.graph, *ni);
                aligner.verticalAlignment(layout, {});
                aligner.insideBlockShift(layout);
                BKCompactor(*g.graph, *ni).horizontalCompaction(layout);
                std::string where = "seed " + std::to_string(seed) + " " + layout.toString();
                EXPECT_TRUE(BKNodePlacer::checkOrderConstraint(*g.graph, layout)) << where;
                EXPECT_NEAR(extentOf(*g.graph, layout), stackingBound(*g.graph, layout, spacings),
                            1e-6)
                    << where;
            }
    }
}

TEST(BKNodePlacer, OrderCheckIsStrict) {
    Layered g({2});
    auto ni = NeighborhoodInformation::buildFor(*g.graph);
    BKAlignedLayout layout(*g.graph, ni->nodeCount, VDirection::DOWN, HDirection::RIGHT);
    layout.y = {0, 10};
    EXPECT_FALSE(BKNodePlacer::checkOrderConstraint(*g.graph, layout)); // touching
    layout.y = {0, 10.5};
    EXPECT_TRUE(BKNodePlacer::checkOrderConstraint(*g.graph, layout));
    layout.y = {10.5, 0};
    EXPECT_FALSE(BKNodePlacer::checkOrderConstraint(*g.graph, layout));
    Layered empty({});
    EXPECT_TRUE(BKNodePlacer::checkOrderConstraint(*empty.graph, BKAlignedLayout()));
}

TEST(BKNodePlacer, ChainsAreStraight) {
    Layered g({1, 1, 1});
    g.connect(g.at(0, 0), g.at(1, 0), 5, 5);
    g.connect(g.at(1, 0), g.at(2, 0), 5, 5);
    place(*g.graph);
    EXPECT_EQ(positions(*g.graph), (std::vector<double>{0, 0, 0}));
}

TEST(BKNodePlacer, EveryAlignmentKeepsLayersApartAndIsRepeatable) {
    using FA = FixedAlignment;
    struct Case {
        std::optional<FA> align;
        bool straighten;
        bool favor;
    };
    const Case cases[] = {{std::nullopt, false, false}, {FA::BALANCED, true, false},
                          {FA::LEFTUP, false, false},   {FA::RIGHTUP, true, false},
                          {FA::LEFTDOWN, false, false}, {FA::RIGHTDOWN, true, false},
                          {FA::NONE, false, true},      {FA::NONE, true, true}};
    for (unsigned seed = 1; seed <= 12; ++seed)
        for (const Case& c : cases) {
            auto configure = [&](Layered& g) {
                // Classes keep the graph's own node spacing apart, so every candidate can keep
                // the layers' order.
                g.graph->setProperty(CoreOptions::SPACING_NODE_NODE,
                                     CoreOptions::SPACING_NODE_NODE.getDefault().value_or(0));
                g.useSpacings();
                if (c.align)
                    g.graph->setProperty(LayeredOptions::NODE_PLACEMENT_BK_FIXED_ALIGNMENT,
                                         Value(*c.align));
                if (c.straighten)
                    g.graph->setProperty(LayeredOptions::NODE_PLACEMENT_BK_EDGE_STRAIGHTENING,
                                         Value(EdgeStraighteningStrategy::IMPROVE_STRAIGHTNESS));
                if (c.favor)
                    g.graph->setProperty(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES, true);
            };
            Layered g = randomLayered(6, 5, seed);
            configure(g);
            place(*g.graph);
            Spacings spacings(*g.graph);
            std::string where = "seed " + std::to_string(seed) + " alignment " +
                                (c.align ? std::to_string(static_cast<int>(*c.align)) : "-");
            for (const auto& layer : g.graph->layers)
                for (std::size_t i = 1; i < layer->nodes.size(); ++i) {
                    const LNode& above = *layer->nodes[i - 1];
                    const LNode& below = *layer->nodes[i];
                    double gap =
                        below.getPosition().y - (above.getPosition().y + above.getSize().y);
                    ASSERT_TRUE(std::isfinite(gap)) << where;
                    EXPECT_GT(gap, 0) << where;
                    // A single candidate is compacted with the full spacing; the balanced mix
                    // only guarantees order.
                    bool single = c.align && *c.align != FA::NONE && *c.align != FA::BALANCED;
                    if (single && !c.straighten) {
                        EXPECT_GE(gap, spacings.getVerticalSpacing(below, above) - 1e-9) << where;
                    }
                }
            Layered again = randomLayered(6, 5, seed);
            configure(again);
            place(*again.graph);
            EXPECT_EQ(positions(*g.graph), positions(*again.graph)) << where;
        }
}

TEST(BKNodePlacer, AFixedAlignmentIsAppliedEvenWhenItBreaksTheOrder) {
    // Without the graph's own node spacing, blocks of different classes touch, which the order
    // check refuses; LEFTDOWN is the only candidate and still gives the positions. With the
    // spacing set, the same candidate keeps the nodes apart.
    for (const bool spaced : {false, true}) {
        Layered g({2, 2});
        g.connect(g.at(0, 1), g.at(1, 1));
        if (spaced)
            g.graph->setProperty(CoreOptions::SPACING_NODE_NODE, 20.0);
        g.graph->setProperty(LayeredOptions::NODE_PLACEMENT_BK_FIXED_ALIGNMENT,
                             Value(FixedAlignment::LEFTDOWN));
        place(*g.graph);
        const double gap =
            g.at(0, 1).getPosition().y - (g.at(0, 0).getPosition().y + g.at(0, 0).getSize().y);
        EXPECT_DOUBLE_EQ(gap, spaced ? 20 : 0) << spaced;
    }
}

TEST(BKNodePlacer, AsksForPortPositionsOnlyWithExternalPorts) {
    Layered g({1});
    BKNodePlacer placer;
    EXPECT_EQ(placer.getLayoutProcessorConfiguration(*g.graph), nullptr);
    GraphPropertiesSet props;
    props.add(GraphProperties::EXTERNAL_PORTS);
    g.graph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
    auto config = placer.getLayoutProcessorConfiguration(*g.graph);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config, SimpleNodePlacer().getLayoutProcessorConfiguration(*g.graph));
}

TEST(SimpleNodePlacer, StacksLayersAndCentresThemOnTheTallest) {
    Layered g({2, 1, 0});
    g.useSpacings();
    g.at(0, 0).getMargin().top = 3;
    g.at(1, 0).getPosition().y = 999; // overwritten whatever it was
    double spacing = Spacings(*g.graph).getVerticalSpacing(g.at(0, 1), g.at(0, 0));
    NullDavProgressMonitor monitor;
    SimpleNodePlacer().process(*g.graph, monitor);
    double tallest = 3 + 10 + spacing + 10;
    EXPECT_DOUBLE_EQ(g.graph->layers[0]->getSize().y, tallest);
    EXPECT_DOUBLE_EQ(g.at(0, 0).getPosition().y, 3);
    EXPECT_DOUBLE_EQ(g.at(0, 1).getPosition().y, 3 + 10 + spacing);
    EXPECT_DOUBLE_EQ(g.at(1, 0).getPosition().y, (tallest - 10) * 0.5);
    EXPECT_DOUBLE_EQ(g.graph->layers[2]->getSize().y, 0);
}

TEST(InteractiveNodePlacer, KeepsInputPositionsAndOnlyPushesDown) {
    struct Case {
        std::vector<double> inputY;
        std::vector<NodeType> types;
        std::vector<std::optional<double>> recorded;
        std::vector<double> expected; // in units of the node-node spacing s: value = a + b * s
        std::vector<double> perSpacing;
    };
    const Case cases[] = {
        // The first normal node keeps even a negative y; a later one inside it is pushed down.
        {{-50, -45}, {NodeType::normal, NodeType::normal}, {{}, {}}, {-50, -40}, {0, 1}},
        // A node already lower stays.
        {{0, 500}, {NodeType::normal, NodeType::normal}, {{}, {}}, {0, 500}, {0, 0}},
        // A dummy goes to its recorded place, pushed down when that is too high.
        {{0, 0}, {NodeType::normal, NodeType::longEdge}, {{}, 300.0}, {0, 300}, {0, 0}},
        {{0, 0}, {NodeType::normal, NodeType::longEdge}, {{}, 1.0}, {0, 10}, {0, 1}},
    };
    for (const Case& c : cases) {
        Layered g({static_cast<int>(c.inputY.size())});
        for (std::size_t i = 0; i < c.inputY.size(); ++i) {
            LNode& n = g.at(0, static_cast<int>(i));
            n.getPosition().y = c.inputY[i];
            n.setType(c.types[i]);
            if (c.recorded[i])
                n.setProperty(InternalProperties::ORIGINAL_DUMMY_NODE_POSITION, *c.recorded[i]);
        }
        NullDavProgressMonitor monitor;
        InteractiveNodePlacer().process(*g.graph, monitor);
        Spacings spacings;
        for (std::size_t i = 0; i < c.inputY.size(); ++i) {
            LNode& n = g.at(0, static_cast<int>(i));
            double s = i ? spacings.getVerticalSpacing(c.types[i], c.types[i - 1]) : 0;
            EXPECT_DOUBLE_EQ(n.getPosition().y, c.expected[i] + c.perSpacing[i] * s)
                << c.inputY[0] << " node " << i;
        }
    }
}

} // namespace nodeplacementtests
