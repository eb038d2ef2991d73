/*
 * Builds small layered graphs by hand, runs the label processors on them, and compares the
 * resulting labels, dummy nodes, ports and margins with values worked out in the tests. End labels
 * pass through a preprocessor that gathers them into cells per port, a sorter that reorders those
 * cells, and a postprocessor that turns them into label positions. Centre labels pass through an
 * inserter that cuts the edge at a label dummy, a switcher that picks its layer, a side selector,
 * and a remover that restores the edge. State travels between these steps as properties on nodes,
 * ports and labels, so a test must either run the earlier step or set its properties by hand. The
 * last test runs the centre-label steps in sequence on one edge.
 */
#include "LabelProcessorTestGraphs.hpp"

#include "layoutkernel/layered/graph/LGraphAdapters.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeJoiner.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeSplitter.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelPostprocessor.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelPreprocessor.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelSorter.hpp"
#include "layoutkernel/layered/processors/labels/LabelDummyInserter.hpp"
#include "layoutkernel/layered/processors/labels/LabelDummyRemover.hpp"
#include "layoutkernel/layered/processors/labels/LabelDummySwitcher.hpp"
#include "layoutkernel/layered/processors/labels/LabelManagementProcessor.hpp"
#include "layoutkernel/layered/processors/labels/LabelSideSelector.hpp"

#include <gtest/gtest.h>

namespace labelprocessortests {

using namespace layout;
using layout::testing::LabelGraph;
using layout::testing::runProcessor;

namespace {

// Null means either that the node has no end-label record or that the stored object is of another
// type. The result is a borrowed pointer into the record the node's property holds, so it must not
// be used after the postprocessor has removed that property.
EndLabelCells* cellsOf(const LNode& node) {
    auto object = valueOf(node, InternalProperties::END_LABELS).as<std::shared_ptr<Object>>();
    return object ? dynamic_cast<EndLabelCells*>(object->get()) : nullptr;
}

// The order is that of the cell's own list, which is what the gathering and sorting tests compare.
std::vector<std::string> textsIn(const LabelCell& cell) {
    std::vector<std::string> texts;
    for (const auto& label : cell.labels)
        texts.push_back(label->getText());
    return texts;
}

// Works on label dummies and on labels alike, since both hold properties. A side that was not set
// comes back as an empty optional, so a comparison with an expected side fails instead of
// dereferencing nothing.
std::optional<LabelSide> sideOf(const IPropertyHolder& holder) {
    return valueOf(holder, InternalProperties::LABEL_SIDE).as<LabelSide>();
}

// Rectangles are compared as text, so one failed check shows position and size together. Two
// rectangles count as equal when their descriptions match.
std::string describe(const DavRectangle& r) {
    return r.description();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Label management

TEST(LabelManagementProcessor, MeasuresLabelsStackedOrSideBySide) {
    struct Case {
        std::vector<KVector> sizes;
        bool sideBySide;
        KVector expected;
    };
    for (const Case& c : {
             // Labels 30x10 and 20x12 with a gap of 5. Stacked, the width is the larger of 30 and
             // 20 and the height is 10 + 5 + 12 = 27. Side by side, the width is 30 + 5 + 20 = 55
             // and the height is the larger of 10 and 12. One label adds no gap, and an empty list
             // measures 0x0 rather than minus one gap.
             Case{{{30, 10}, {20, 12}}, false, {30, 27}},
             Case{{{30, 10}, {20, 12}}, true, {55, 12}},
             Case{{{30, 10}}, false, {30, 10}},
             Case{{{30, 10}}, true, {30, 10}},
             Case{{}, false, {0, 0}},
             Case{{}, true, {0, 0}},
         }) {
        std::vector<LLabelRef> labels;
        for (const auto& size : c.sizes) {
            labels.push_back(LLabel::create());
            labels.back()->size->set(size);
        }
        // A null first argument means nothing may shorten the labels, so the call only measures.
        // The 5 is the gap between neighbouring labels.
        KVector size =
            LabelManagementProcessor::doManageLabels(nullptr, labels, 1, 5, c.sideBySide);
        EXPECT_EQ(size.x, c.expected.x);
        EXPECT_EQ(size.y, c.expected.y);
        // Measuring must leave the labels' own widths as they were given.
        for (std::size_t i = 0; i < labels.size(); ++i)
            EXPECT_EQ(labels[i]->size->x, c.sizes[i].x);
    }
}

// Nothing on these graphs asks for label management, so both catalogue entries have to return
// without reporting a task. The 400 wide label would be the obvious candidate for shortening if
// one of them acted anyway.
TEST(LabelManagementProcessor, BothCatalogueCasesLeaveTheGraphAndMonitorUntouched) {
    for (auto strategy : {IntermediateProcessorStrategy::END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR,
                          IntermediateProcessorStrategy::CENTER_LABEL_MANAGEMENT_PROCESSOR}) {
        LabelGraph g;
        auto a = g.node(0, "a", NodeType::normal, {20, 20});
        auto b = g.node(1, "b");
        auto e = LabelGraph::connect(*a, *b);
        auto l = LabelGraph::label(*e, EdgeLabelPlacement::center, {400, 10});
        // The catalogue returns a general processor pointer. The cast checks that both strategies
        // map to the same class, which then differs only in its flag.
        auto processor = std::dynamic_pointer_cast<LabelManagementProcessor>(
            createIntermediateProcessor(strategy));
        ASSERT_TRUE(processor);
        EXPECT_EQ(processor->placeAtCenter,
                  strategy == IntermediateProcessorStrategy::CENTER_LABEL_MANAGEMENT_PROCESSOR);
        EXPECT_EQ(runProcessor(*processor, *g.graph), "");
        EXPECT_EQ(l->size->x, 400);
        EXPECT_EQ(e->labels.size(), 1u);
        EXPECT_EQ(a->size->x, 20);
    }
}

// ---------------------------------------------------------------------------------------------
// End labels

TEST(EndLabelPreprocessor, PlacesTheCellOutsideTheMarginBesideThePort) {
    // Node 40x60 with margins 1 (top), 2 (right), 3 (bottom), 4 (left); a port whose anchor
    // point is (10, 20); one end label of 8x12 on an edge of thickness 2; edge-label spacing 5.
    struct Case {
        PortSide side;
        // An empty value leaves the side property off the label, which is a different input from
        // setting UNKNOWN.
        std::optional<LabelSide> labelSide;
        // Relative to the node's top left corner, so cells to the west or north have negative
        // coordinates.
        DavRectangle expected;
    };
    for (const Case& c : {
             // Away from the node the cell keeps margin plus spacing: east x = 40 + 2 + 5 = 47,
             // west x = -4 - 5 - 8 = -17, north y = -1 - 5 - 12 = -18, south y = 60 + 3 + 5 = 68.
             // Along the side it keeps thickness plus spacing from the anchor point. ABOVE ends
             // before it (y = 20 - 2 - 5 - 12 = 1), or left of it on north and south (x = 10 - 2 -
             // 5 - 8 = -5). A missing side counts as ABOVE, while INLINE and UNKNOWN land where
             // BELOW does.
             Case{PortSide::EAST, LabelSide::ABOVE, {40 + 2 + 5, 20 - 2 - 5 - 12, 8, 12}},
             Case{PortSide::EAST, std::nullopt, {47, 1, 8, 12}},
             Case{PortSide::EAST, LabelSide::BELOW, {47, 20 + 2 + 5, 8, 12}},
             Case{PortSide::WEST, LabelSide::ABOVE, {-4 - 5 - 8, 1, 8, 12}},
             Case{PortSide::WEST, LabelSide::INLINE, {-17, 27, 8, 12}},
             Case{PortSide::NORTH, LabelSide::ABOVE, {10 - 2 - 5 - 8, -1 - 5 - 12, 8, 12}},
             Case{PortSide::NORTH, LabelSide::BELOW, {10 + 2 + 5, -18, 8, 12}},
             Case{PortSide::SOUTH, LabelSide::ABOVE, {-5, 60 + 3 + 5, 8, 12}},
             Case{PortSide::SOUTH, LabelSide::UNKNOWN, {17, 68, 8, 12}},
         }) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.side)) + " " +
                     (c.labelSide ? std::to_string(static_cast<int>(*c.labelSide)) : "none"));
        LabelGraph g;
        g.graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 5.0);
        auto n = g.node(0, "n", NodeType::normal, {40, 60});
        n->margin->set(1, 2, 3, 4);
        auto other = g.node(1, "other");
        // Position (6, 16) plus anchor (4, 4) gives the anchor point (10, 20). Splitting it this
        // way makes the test fail if the processor uses the port position alone.
        auto p = LabelGraph::port(*n, c.side, {6, 16}, {4, 4});
        auto e = LabelGraph::edge(*p, *LabelGraph::port(*other, PortSide::WEST));
        e->setProperty(LayeredOptions::EDGE_THICKNESS, 2.0);
        // The port is the edge's source, so a tail label is the one that belongs beside it.
        auto tail = LabelGraph::label(*e, EdgeLabelPlacement::tail, {8, 12}, "t");
        if (c.labelSide)
            tail->setProperty(InternalProperties::LABEL_SIDE, *c.labelSide);

        EXPECT_EQ(runProcessor(EndLabelPreprocessor(), *g.graph), "End label pre-processing");
        auto* cells = cellsOf(*n);
        ASSERT_TRUE(cells);
        ASSERT_EQ(cells->cells.size(), 1u);
        EXPECT_EQ(cells->cells[0].first, p);
        EXPECT_EQ(describe(cells->cells[0].second->cellRectangle), describe(c.expected));
        // The preprocessor leaves the greatest edge thickness on the port, and on each gathered
        // label the edge it came from.
        EXPECT_EQ(p->getProperty(InternalProperties::MAX_EDGE_THICKNESS), 2.0);
        EXPECT_EQ(elementIn<LEdge>(valueOf(*tail, InternalProperties::END_LABEL_EDGE)), e.get());
        // The node's margin box now reaches over the cell, and only where the cell sticks out.
        DavRectangle box(-n->margin->left, -n->margin->top, n->margin->left + 40 + n->margin->right,
                         n->margin->top + 60 + n->margin->bottom);
        // The margin box before the run: x = -4, y = -1, width 4 + 40 + 2 = 46, height 1 + 60 + 3
        // = 64. For the first case the cell reaches x = 47 + 8 = 55, so the width grows to 59 and
        // the other three sides stay put.
        DavRectangle grown(-4, -1, 46, 64);
        grown.unionWith(c.expected);
        EXPECT_EQ(describe(box), describe(grown));
        // The edge has no head label, so the node at its far end must not receive a record.
        EXPECT_FALSE(cellsOf(*other));
    }
}

// Mixes ports that should get a cell with ports that should not, and puts head, centre and tail
// labels on one edge in shuffled order, so that a cell filled from the wrong end or in the wrong
// order shows up.
TEST(EndLabelPreprocessor, GathersOnlyTheLabelsThatBelongAtEachPort) {
    LabelGraph g;
    g.graph->setProperty(LayeredOptions::SPACING_LABEL_LABEL, 3.0);
    auto n = g.node(0, "n", NodeType::normal, {20, 20});
    n->margin->set(1, 1, 1, 1);
    auto m = g.node(1, "m", NodeType::normal, {20, 20});
    // This port has no edge and the next one has an edge with only a centre label. Neither may get
    // a cell.
    auto free = LabelGraph::port(*n, PortSide::EAST);
    auto centreOnly = LabelGraph::port(*n, PortSide::EAST);
    auto out = LabelGraph::port(*n, PortSide::EAST);
    auto loop = LabelGraph::port(*n, PortSide::NORTH);
    auto in = LabelGraph::port(*m, PortSide::WEST);

    auto c = LabelGraph::edge(*centreOnly, *in);
    LabelGraph::label(*c, EdgeLabelPlacement::center);
    auto e = LabelGraph::edge(*out, *in);
    LabelGraph::label(*e, EdgeLabelPlacement::head, {6, 6}, "h1");
    LabelGraph::label(*e, EdgeLabelPlacement::tail, {10, 4}, "t1");
    LabelGraph::label(*e, EdgeLabelPlacement::center, {6, 6}, "c");
    LabelGraph::label(*e, EdgeLabelPlacement::tail, {7, 5}, "t2");
    // A self-loop on a single port makes that port both source and target of the edge, so its
    // labels could be picked up from either end.
    auto self = LabelGraph::edge(*loop, *loop);
    LabelGraph::label(*self, EdgeLabelPlacement::head, {4, 4}, "sh");
    LabelGraph::label(*self, EdgeLabelPlacement::tail, {4, 4}, "st");
    // A label that already knows its edge keeps it.
    auto earlier = LEdge::create();
    auto known = LabelGraph::label(*e, EdgeLabelPlacement::tail, {1, 1}, "known");
    // The preset edge differs from the edge whose list holds the label, so the later check can
    // tell a value that was kept from one that was overwritten.
    known->setProperty(InternalProperties::END_LABEL_EDGE, weakValue(earlier));

    runProcessor(EndLabelPreprocessor(), *g.graph);

    // The preprocessor renumbers the ports of a node by their place in its list, so port ids set
    // before this step do not survive it.
    for (std::size_t i = 0; i < n->ports.size(); ++i)
        EXPECT_EQ(n->ports[i]->id, static_cast<std::int64_t>(i));
    auto* cells = cellsOf(*n);
    ASSERT_TRUE(cells);
    EXPECT_FALSE(cells->cellOf(*free));
    EXPECT_FALSE(cells->cellOf(*centreOnly));
    ASSERT_TRUE(cells->cellOf(*out));
    // The tail labels keep the order they have on the edge, with the head and centre labels left
    // out.
    EXPECT_EQ(textsIn(*cells->cellOf(*out)), (std::vector<std::string>{"t1", "t2", "known"}));
    // Stacked: the widest label by the heights plus one gap between each two.
    EXPECT_EQ(cells->cellOf(*out)->cellRectangle.width, 10);
    EXPECT_EQ(cells->cellOf(*out)->cellRectangle.height, 4 + 3 + 5 + 3 + 1);
    ASSERT_TRUE(cells->cellOf(*loop));
    // Only the tail label is taken for the self-loop. The port is also the edge's target, yet the
    // head label does not join the cell.
    EXPECT_EQ(textsIn(*cells->cellOf(*loop)), (std::vector<std::string>{"st"}));
    EXPECT_EQ(elementIn<LEdge>(valueOf(*known, InternalProperties::END_LABEL_EDGE)), earlier.get());
    // The head label is the target port's business.
    auto* targetCells = cellsOf(*m);
    ASSERT_TRUE(targetCells && targetCells->cellOf(*in));
    EXPECT_EQ(textsIn(*targetCells->cellOf(*in)), (std::vector<std::string>{"h1"}));
}

// Labels 10x4 and 6x8 with a gap of 2. For DOWN and UP they stand side by side: 10 + 2 + 6 = 18
// wide and 8 high. For the other directions, UNDEFINED included, they are stacked: 10 wide and 4 +
// 2 + 8 = 14 high.
TEST(EndLabelPreprocessor, VerticalLayoutsPutLabelsSideBySide) {
    for (auto direction : {Direction::RIGHT, Direction::LEFT, Direction::UNDEFINED, Direction::DOWN,
                           Direction::UP}) {
        SCOPED_TRACE(static_cast<int>(direction));
        LabelGraph g;
        g.graph->setProperty(LayeredOptions::DIRECTION, direction);
        g.graph->setProperty(LayeredOptions::SPACING_LABEL_LABEL, 2.0);
        auto n = g.node(0, "n");
        auto m = g.node(1, "m");
        auto e = LabelGraph::connect(*n, *m);
        LabelGraph::label(*e, EdgeLabelPlacement::tail, {10, 4});
        LabelGraph::label(*e, EdgeLabelPlacement::tail, {6, 8});
        runProcessor(EndLabelPreprocessor(), *g.graph);
        auto* cell = cellsOf(*n)->cells.at(0).second.get();
        bool vertical = direction == Direction::DOWN || direction == Direction::UP;
        // The flag is true when labels are stacked: it follows the horizontal layout direction,
        // not the way the labels are lined up.
        EXPECT_EQ(cell->horizontalLayoutMode, !vertical);
        EXPECT_EQ(cell->cellRectangle.width, vertical ? 18 : 10);
        EXPECT_EQ(cell->cellRectangle.height, vertical ? 8 : 14);
    }
}

TEST(EndLabelPreprocessor, NodesWithoutEndLabelsKeepTheirMargins) {
    LabelGraph g;
    auto n = g.node(0, "n", NodeType::normal, {20, 20});
    n->margin->set(1, 2, 3, 4);
    auto m = g.node(1, "m");
    auto e = LabelGraph::connect(*n, *m);
    LabelGraph::label(*e, EdgeLabelPlacement::center);
    runProcessor(EndLabelPreprocessor(), *g.graph);
    // The property has to be absent rather than hold an empty record, and without a cell the
    // margins have nothing to grow over.
    EXPECT_FALSE(n->hasProperty(InternalProperties::END_LABELS));
    EXPECT_FALSE(m->hasProperty(InternalProperties::END_LABELS));
    EXPECT_EQ(n->margin->top, 1);
    EXPECT_EQ(n->margin->right, 2);
    EXPECT_EQ(n->margin->bottom, 3);
    EXPECT_EQ(n->margin->left, 4);
}

// The real north port has no edge of its own here. Its edge hangs on a port of a dummy node, so
// gathering has to go from the port to its dummy and accept only those dummy ports that name the
// real port as their origin.
TEST(EndLabelPreprocessor, LabelsAtADummyOfThePortCountForThePort) {
    LabelGraph g;
    auto n = g.node(0, "n", NodeType::normal, {20, 20});
    auto north = LabelGraph::port(*n, PortSide::NORTH, {10, 0});
    auto dummy = g.node(0, "d", NodeType::northSouthPort);
    // Links the real port to its dummy. The ORIGIN property set on the dummy's port below is the
    // link back, and both are part of the set-up for the label to be found.
    north->setProperty(InternalProperties::PORT_DUMMY, Value(dummy));
    auto standsFor = LabelGraph::port(*dummy, PortSide::EAST);
    standsFor->setProperty(InternalProperties::ORIGIN, weakValue(north));
    // Has no origin, so the label on its edge must not be credited to the north port although it
    // sits on the same dummy.
    auto unrelated = LabelGraph::port(*dummy, PortSide::EAST);
    auto m = g.node(1, "m");
    auto e = LabelGraph::edge(*standsFor, *LabelGraph::port(*m, PortSide::WEST));
    e->setProperty(LayeredOptions::EDGE_THICKNESS, 4.0);
    LabelGraph::label(*e, EdgeLabelPlacement::tail, {5, 5}, "viaDummy");
    auto f = LabelGraph::edge(*unrelated, *LabelGraph::port(*m, PortSide::WEST));
    LabelGraph::label(*f, EdgeLabelPlacement::tail, {5, 5}, "other");

    // Called directly rather than through a full run, so the result shows the gathering alone,
    // without cell placement or margin growth.
    auto labels = EndLabelPreprocessor::gatherLabels(*north);
    ASSERT_TRUE(labels);
    ASSERT_EQ(labels->size(), 1u);
    EXPECT_EQ(labels->front()->text, "viaDummy");
    // The thickness of the edge at the dummy is recorded on the real port, the one the cell will
    // be placed beside.
    EXPECT_EQ(north->getProperty(InternalProperties::MAX_EDGE_THICKNESS), 4.0);
    auto lonely = LabelGraph::port(*n, PortSide::SOUTH);
    // A port with nothing to gather yields an empty result and gets no thickness property.
    EXPECT_FALSE(EndLabelPreprocessor::gatherLabels(*lonely));
    EXPECT_FALSE(lonely->hasProperty(InternalProperties::MAX_EDGE_THICKNESS));
}

TEST(EndLabelPostprocessor, MovesCellsByTheNodePositionAndPlacesTheLabels) {
    LabelGraph g;
    g.graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 5.0);
    auto n = g.node(0, "n", NodeType::normal, {40, 60});
    auto m = g.node(1, "m");
    auto e = LabelGraph::edge(*LabelGraph::port(*n, PortSide::EAST, {40, 20}),
                              *LabelGraph::port(*m, PortSide::WEST));
    // Zero thickness keeps the expected positions to node position, port position, spacing and
    // label sizes.
    e->setProperty(LayeredOptions::EDGE_THICKNESS, 0.0);
    auto wide = LabelGraph::label(*e, EdgeLabelPlacement::tail, {10, 4}, "wide");
    auto narrow = LabelGraph::label(*e, EdgeLabelPlacement::tail, {6, 4}, "narrow");
    // A long-edge dummy with a cell of its own is not a node whose cells are applied.
    auto dummy = g.node(1, "d", NodeType::longEdge);
    auto record = std::make_shared<EndLabelCells>();
    dummy->setProperty(InternalProperties::END_LABELS, Value(record));

    runProcessor(EndLabelPreprocessor(), *g.graph);
    // The node is moved only after its cells were computed. Cells are relative to the node, so the
    // postprocessor has to add the final position: x = 100 + 45 = 145 and y = 200 + 7 = 207, with
    // the second label 4 lower at 211.
    n->position->set(KVector(100, 200));
    EXPECT_EQ(runProcessor(EndLabelPostprocessor(), *g.graph), "End label post-processing");

    // Cell at x = 40 + 5, bottom aligned above the port (20 - 5 - 8 = 7), labels left aligned.
    EXPECT_EQ(wide->position->x, 145);
    EXPECT_EQ(wide->position->y, 207);
    EXPECT_EQ(narrow->position->x, 145);
    EXPECT_EQ(narrow->position->y, 211);
    // The record is dropped once it has been applied, so its cells cannot be added a second time.
    // The long-edge dummy is passed over and keeps its record.
    EXPECT_FALSE(n->hasProperty(InternalProperties::END_LABELS));
    EXPECT_TRUE(dummy->hasProperty(InternalProperties::END_LABELS));
}

// ---------------------------------------------------------------------------------------------
// End label sorting

namespace {

// One source node with one east port, to which each scenario adds its own targets. The members
// initialise in declaration order, and each needs the one before it: the graph, then the node,
// then the port.
struct SortFixture {
    LabelGraph g;
    LNodeRef source = g.node(0, "s", NodeType::normal, {20, 20});
    LPortRef out = LabelGraph::port(*source, PortSide::EAST);

    // The preprocessor has to run first, because the sorter only reorders cells that already
    // exist. The port must carry at least one end label; otherwise there is no cell to read the
    // texts from.
    std::vector<std::string> sortedAt(LNode& node, LPort& port) {
        runProcessor(EndLabelPreprocessor(), *g.graph);
        EXPECT_EQ(runProcessor(EndLabelSorter(), *g.graph), "Sort end labels");
        return textsIn(*cellsOf(node)->cellOf(port));
    }
};

} // namespace

TEST(EndLabelSorter, GroupsLabelsByEdgeInTheOrderOfTheEdgesOtherEnds) {
    {
        SCOPED_TRACE("to two nodes: the node numbered first goes first");
        SortFixture f;
        // The upper node is created first and so gets the lower number, while the edge to the
        // lower node is attached to the port first. An order taken from the attachment of the
        // edges would therefore give the wrong result.
        auto upper = f.g.node(1, "upper"), lower = f.g.node(1, "lower");
        auto toLower = LabelGraph::edge(*f.out, *LabelGraph::port(*lower, PortSide::WEST));
        auto toUpper = LabelGraph::edge(*f.out, *LabelGraph::port(*upper, PortSide::WEST));
        LabelGraph::label(*toLower, EdgeLabelPlacement::tail, {5, 5}, "lower1");
        LabelGraph::label(*toUpper, EdgeLabelPlacement::tail, {5, 5}, "upper1");
        LabelGraph::label(*toLower, EdgeLabelPlacement::tail, {5, 5}, "lower2");
        // The labels of one edge stay together and keep their order on that edge, so "lower2"
        // follows "lower1".
        EXPECT_EQ(f.sortedAt(*f.source, *f.out),
                  (std::vector<std::string>{"upper1", "lower1", "lower2"}));
        // The whole graph was numbered: node, then its ports.
        EXPECT_EQ(f.source->id, 0);
        EXPECT_EQ(f.out->id, 1);
        // The source takes 0 and its only port 1, so the first node of the next layer continues
        // with 2.
        EXPECT_EQ(upper->id, 2);
    }
    {
        SCOPED_TRACE("to two ports of one node: the port numbered last goes first");
        SortFixture f;
        auto t = f.g.node(1, "t");
        // Both ports are on the WEST side, where a later port in the list counts as higher up.
        // That agrees with the side selection tests below, in which the first of two WEST ports
        // gets BELOW.
        auto p1 = LabelGraph::port(*t, PortSide::WEST), p2 = LabelGraph::port(*t, PortSide::WEST);
        auto e1 = LabelGraph::edge(*f.out, *p1);
        auto e2 = LabelGraph::edge(*f.out, *p2);
        LabelGraph::label(*e1, EdgeLabelPlacement::tail, {5, 5}, "first");
        LabelGraph::label(*e2, EdgeLabelPlacement::tail, {5, 5}, "second");
        EXPECT_EQ(f.sortedAt(*f.source, *f.out), (std::vector<std::string>{"second", "first"}));
    }
    {
        SCOPED_TRACE("head labels from two source ports: the port numbered first goes first");
        SortFixture f;
        auto t = f.g.node(1, "t");
        auto in = LabelGraph::port(*t, PortSide::WEST);
        // Added to the source after the fixture's port, so it is numbered later. Its edge is
        // nevertheless attached to the target first, which again separates numbering from
        // attachment order.
        auto second = LabelGraph::port(*f.source, PortSide::EAST);
        auto late = LabelGraph::edge(*second, *in);
        auto early = LabelGraph::edge(*f.out, *in);
        LabelGraph::label(*late, EdgeLabelPlacement::head, {5, 5}, "late");
        LabelGraph::label(*early, EdgeLabelPlacement::head, {5, 5}, "early");
        EXPECT_EQ(f.sortedAt(*t, *in), (std::vector<std::string>{"early", "late"}));
    }
}

TEST(EndLabelSorter, OneLabelledEdgeNeedsNoSorting) {
    SortFixture f;
    auto t = f.g.node(1, "t");
    auto e = LabelGraph::edge(*f.out, *LabelGraph::port(*t, PortSide::WEST));
    for (const char* text : {"c", "a", "b"})
        LabelGraph::label(*e, EdgeLabelPlacement::tail, {5, 5}, text);
    // A second edge with only a centre label does not count.
    auto other = LabelGraph::edge(*f.out, *LabelGraph::port(*t, PortSide::WEST));
    LabelGraph::label(*other, EdgeLabelPlacement::center);
    // A marker value. The sorter numbers the graph only if some cell holds labels of more than one
    // edge, so the 42 survives when there is nothing to sort. The texts c, a, b would also show
    // any alphabetical ordering.
    f.source->id = 42;
    EXPECT_EQ(f.sortedAt(*f.source, *f.out), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(f.source->id, 42);
}

// The preprocessor makes cells for an external port dummy too, but the sorter must pass them over.
// The second edge leads to the node numbered first, so a sort would have turned x, y into y, x.
TEST(EndLabelSorter, CellsOfDummyNodesKeepTheirOrder) {
    LabelGraph g;
    auto s = g.node(0, "s");
    auto ext = g.node(0, "ext", NodeType::externalPort);
    auto out = LabelGraph::port(*ext, PortSide::EAST);
    auto t = g.node(1, "t");
    auto toLower = LabelGraph::edge(*out, *LabelGraph::port(*t, PortSide::WEST));
    auto toUpper = LabelGraph::edge(*out, *LabelGraph::port(*s, PortSide::WEST));
    LabelGraph::label(*toLower, EdgeLabelPlacement::tail, {5, 5}, "x");
    LabelGraph::label(*toUpper, EdgeLabelPlacement::tail, {5, 5}, "y");
    runProcessor(EndLabelPreprocessor(), *g.graph);
    runProcessor(EndLabelSorter(), *g.graph);
    EXPECT_EQ(textsIn(*cellsOf(*ext)->cellOf(*out)), (std::vector<std::string>{"x", "y"}));
}

// ---------------------------------------------------------------------------------------------
// Label sides

namespace {

/// A label dummy of the given height on an edge of the given thickness, with its two ports.
LNodeRef labelDummy(LabelGraph& g, int layer, double height, double thickness,
                    bool inlineLabel = false, const std::string& name = "d") {
    auto d = g.node(layer, name, NodeType::label, {30, height});
    auto origin = LEdge::create();
    origin->setProperty(LayeredOptions::EDGE_THICKNESS, thickness);
    // The side selector has no chain of edges to look at here. The edge stored as the dummy's
    // origin is where it finds the thickness.
    d->setProperty(InternalProperties::ORIGIN, Value(origin));
    auto label = LLabel::create("represented");
    // Whether a dummy is inline is marked on the label it represents, not on the dummy itself.
    if (inlineLabel)
        label->setProperty(LayeredOptions::EDGE_LABELS_INLINE, true);
    d->setProperty(InternalProperties::REPRESENTED_LABELS, arrayOf(std::vector<LLabelRef>{label}));
    // Both ports start at y = 1 so that a test can tell a port the selector moved from one it left
    // alone.
    LabelGraph::port(*d, PortSide::WEST, {0, 1});
    LabelGraph::port(*d, PortSide::EAST, {0, 1});
    return d;
}

// Without a mode the graph property stays unset, which exercises the selector's default.
void selectSides(LGraph& graph, std::optional<EdgeLabelSideSelection> mode) {
    if (mode)
        graph.setProperty(LayeredOptions::EDGE_LABELS_SIDE_SELECTION, *mode);
    EXPECT_EQ(runProcessor(LabelSideSelector(), graph), "Label side selection");
}

} // namespace

TEST(LabelSideSelector, AlwaysStrategiesSideEveryLabelAndMoveDummyPorts) {
    struct Case {
        std::optional<EdgeLabelSideSelection> mode;
        bool inlineLabel;
        LabelSide expected;
        double portY;
        double height;
    };
    for (const Case& c : {
             // BELOW leaves the ports at 1, near the top, with the label under the edge. ABOVE
             // moves them to 30 - 2 = 28, near the bottom; the 2 is half the thickness of 3,
             // rounded up. Inline shrinks the dummy to 30 - 5 - 3 = 22 and puts the ports at 22 /
             // 2 = 11. An unset mode behaves like ALWAYS_DOWN.
             Case{std::nullopt, false, LabelSide::BELOW, 1, 30},
             Case{EdgeLabelSideSelection::ALWAYS_DOWN, false, LabelSide::BELOW, 1, 30},
             Case{EdgeLabelSideSelection::ALWAYS_UP, false, LabelSide::ABOVE, 30 - 2, 30},
             // Inline: height 30 less spacing 5 and thickness 3; the edge runs through the middle.
             Case{std::nullopt, true, LabelSide::INLINE, 11, 22},
             Case{EdgeLabelSideSelection::ALWAYS_UP, true, LabelSide::INLINE, 11, 22},
         }) {
        SCOPED_TRACE(std::to_string(c.mode ? static_cast<int>(*c.mode) : -1) +
                     (c.inlineLabel ? " inline" : ""));
        LabelGraph g;
        g.graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 5.0);
        auto a = g.node(0, "a");
        auto d = labelDummy(g, 1, 30, 3, c.inlineLabel);
        auto e = LabelGraph::connect(*a, *d);
        auto endLabel = LabelGraph::label(*e, EdgeLabelPlacement::head);
        selectSides(*g.graph, c.mode);
        EXPECT_EQ(sideOf(*d), c.expected);
        // End labels follow the strategy even when the dummy at the end of their edge is inline,
        // so INLINE is never expected for them here.
        EXPECT_EQ(sideOf(*endLabel), c.mode == EdgeLabelSideSelection::ALWAYS_UP
                                         ? LabelSide::ABOVE
                                         : LabelSide::BELOW);
        // The dummy's own two ports (the one the test edge added is not checked).
        EXPECT_EQ(d->ports[0]->position->y, c.portY);
        EXPECT_EQ(d->ports[1]->position->y, c.portY);
        EXPECT_EQ(d->size->y, c.height);
    }
}

TEST(LabelSideSelector, InlineDummyCentresOnTheEdge) {
    LabelGraph g;
    g.graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 5.0);
    auto d = labelDummy(g, 0, 30, 2, true);
    selectSides(*g.graph, EdgeLabelSideSelection::ALWAYS_DOWN);
    // 30 less spacing 5 and thickness 2 leaves 23. The middle is 11.5, so inline ports are not
    // rounded to whole numbers.
    EXPECT_EQ(d->size->y, 23);
    EXPECT_EQ(d->ports[0]->position->y, 11.5);
}

// Under DIRECTION_DOWN an edge in its normal direction gets BELOW and a reversed one gets ABOVE.
// This holds for the end labels of an edge and for label dummies, which take their direction from
// the edges connected to them.
TEST(LabelSideSelector, DirectionStrategySidesReversedEdgesTheOtherWay) {
    LabelGraph g;
    auto a = g.node(0, "a"), b = g.node(2, "b");
    auto forward = LabelGraph::connect(*a, *b);
    auto backward = LabelGraph::connect(*a, *b);
    backward->setProperty(InternalProperties::REVERSED, true);
    auto f = LabelGraph::label(*forward, EdgeLabelPlacement::tail);
    auto r = LabelGraph::label(*backward, EdgeLabelPlacement::tail);
    // A label dummy between two reversed pieces of one edge.
    auto d = labelDummy(g, 1, 30, 1);
    LabelGraph::connect(*a, *d)->setProperty(InternalProperties::REVERSED, true);
    LabelGraph::connect(*d, *b)->setProperty(InternalProperties::REVERSED, true);
    auto straight = labelDummy(g, 1, 30, 1, false, "straight");
    // Connected on one side only and by an unreversed edge, so this dummy serves as the
    // counterpart to the reversed one.
    LabelGraph::connect(*a, *straight);

    selectSides(*g.graph, EdgeLabelSideSelection::DIRECTION_DOWN);
    EXPECT_EQ(sideOf(*f), LabelSide::BELOW);
    EXPECT_EQ(sideOf(*r), LabelSide::ABOVE);
    EXPECT_EQ(sideOf(*d), LabelSide::ABOVE);
    EXPECT_EQ(sideOf(*straight), LabelSide::BELOW);
}

TEST(LabelSideSelector, SmartStrategiesSideDummiesByTheirNeighbours) {
    // A layer from top to bottom: N normal node, L label dummy, E long-edge dummy; a digit after
    // a dummy names the pair of end nodes its edge joins (dummies with one digit share an edge's
    // ends). Expected: the sides of the label dummies from top to bottom.
    struct Case {
        EdgeLabelSideSelection mode;
        std::vector<std::string> layer;
        std::vector<LabelSide> expected;
    };
    constexpr auto A = LabelSide::ABOVE, B = LabelSide::BELOW;
    const auto down = EdgeLabelSideSelection::SMART_DOWN, up = EdgeLabelSideSelection::SMART_UP;
    for (const Case& c : {
             // A label dummy alone takes the strategy's own side, as do three in a row whose edges
             // share the same ends. Two neighbouring dummies turn away from each other instead:
             // {"L1", "E1"} gives ABOVE under SMART_DOWN and {"E1", "L1"} gives BELOW under
             // SMART_UP, against the strategy's side in both. With {"L1", "L1", "L2"} under
             // SMART_DOWN the top one goes ABOVE and the remaining two BELOW.
             Case{down, {"L1", "N", "L2"}, {A, B}},
             Case{down, {"N", "L1", "L2", "N"}, {A, B}},
             Case{down, {"N", "L1", "L1", "L1", "N"}, {B, B, B}},
             Case{down, {"N", "L1", "L1", "L2", "N"}, {A, B, B}},
             Case{up, {"N", "L1", "L1", "L1", "N"}, {A, A, A}},
             Case{up, {"E1", "L1"}, {B}},
             Case{up, {"L1"}, {A}},
             Case{down, {"L1"}, {B}},
             Case{down, {"L1", "E1"}, {A}},
             Case{up, {"N", "E1", "L2"}, {B}},
             Case{down, {"N", "L1", "E1", "N"}, {A}},
             Case{up, {"N", "L1", "E1", "E1"}, {A}},
         }) {
        std::string trace;
        for (const auto& n : c.layer)
            trace += n + " ";
        SCOPED_TRACE(trace + (c.mode == up ? "up" : "down"));
        LabelGraph g;
        std::vector<LNodeRef> ends;
        // Three possible pairs of ends: digit k joins node k to node k + 3, so digits from 0 to 2
        // are valid. The nodes are layerless, which keeps them out of the layer whose order is
        // being tested.
        for (int i = 0; i < 6; ++i) {
            ends.push_back(g.node(-1, "end" + std::to_string(i)));
            LabelGraph::port(*ends.back(), PortSide::EAST);
        }
        std::vector<LNodeRef> labels;
        for (const auto& entry : c.layer) {
            if (entry == "N") {
                g.node(0, "n");
                continue;
            }
            LNodeRef node =
                entry[0] == 'L' ? labelDummy(g, 0, 30, 1) : g.node(0, "e", NodeType::longEdge);
            int pair = entry[1] - '0';
            // The dummies have no real edges. These two properties alone say which ends an edge
            // joins, so "L1" and "E1" both point at ends 1 and 4 and count as having the same
            // ends.
            node->setProperty(InternalProperties::LONG_EDGE_SOURCE,
                              weakValue(ends[pair]->ports[0]));
            node->setProperty(InternalProperties::LONG_EDGE_TARGET,
                              weakValue(ends[pair + 3]->ports[0]));
            if (entry[0] == 'L')
                labels.push_back(node);
        }
        selectSides(*g.graph, c.mode);
        std::vector<LabelSide> sides;
        // A dummy without a side is reported as UNKNOWN, which none of the cases expects, so it
        // fails the comparison.
        for (const auto& l : labels)
            sides.push_back(sideOf(*l).value_or(LabelSide::UNKNOWN));
        EXPECT_EQ(sides, c.expected);
    }
}

TEST(LabelSideSelector, SmartStrategiesSplitEndLabelsOfTwoPortsOnASide) {
    struct Case {
        PortSide side;
        int ports;
        std::vector<LabelSide> expected;
    };
    constexpr auto A = LabelSide::ABOVE, B = LabelSide::BELOW;
    for (const Case& c : {
             // Two labelled ports on one side get opposite sides. On EAST and NORTH the first in
             // the list gets ABOVE, on WEST and SOUTH it gets BELOW. With one port or three there
             // is no such split and each label takes the strategy's default, BELOW.
             Case{PortSide::EAST, 2, {A, B}},
             Case{PortSide::NORTH, 2, {A, B}},
             Case{PortSide::WEST, 2, {B, A}},
             Case{PortSide::SOUTH, 2, {B, A}},
             Case{PortSide::EAST, 3, {B, B, B}},
             Case{PortSide::EAST, 1, {B}},
         }) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.side)) + " x" + std::to_string(c.ports));
        LabelGraph g;
        auto n = g.node(0, "n");
        auto other = g.node(1, "other");
        // An unconnected port between them adds nothing and splits nothing.
        std::vector<LLabelRef> labels;
        for (int i = 0; i < c.ports; ++i) {
            auto p = LabelGraph::port(*n, c.side);
            LabelGraph::port(*n, c.side);
            auto e = LabelGraph::edge(*p, *LabelGraph::port(*other, PortSide::WEST));
            labels.push_back(LabelGraph::label(*e, EdgeLabelPlacement::tail));
        }
        // A port on another side closes the group.
        auto w = LabelGraph::port(*n, c.side == PortSide::WEST ? PortSide::EAST : PortSide::WEST);
        auto e = LabelGraph::edge(*LabelGraph::port(*other, PortSide::EAST), *w);
        auto lone = LabelGraph::label(*e, EdgeLabelPlacement::head);
        selectSides(*g.graph, EdgeLabelSideSelection::SMART_DOWN);
        std::vector<LabelSide> sides;
        for (const auto& l : labels)
            sides.push_back(sideOf(*l).value_or(LabelSide::UNKNOWN));
        EXPECT_EQ(sides, c.expected);
        // The only labelled port on its side, so it takes the default and must not be drawn into
        // the pair before it.
        EXPECT_EQ(sideOf(*lone), LabelSide::BELOW);
    }
}

// ---------------------------------------------------------------------------------------------
// Label dummy switching

namespace {

/// A long edge from a node in layer `from` to one in layer `to`, cut into a chain of long-edge
/// dummies with a label dummy of the given width in layer `labelLayer`.
struct Chain {
    LNodeRef source, target, label;
};

// The label layer has to lie strictly between the two ends; otherwise no label dummy is made and
// the chain's label stays null. Missing layers are created on the way, and each node is appended
// at the bottom of its layer, so several chains can share one graph.
Chain chain(LabelGraph& g, int from, int to, int labelLayer, double width,
            const std::string& name = "label") {
    Chain c;
    c.source = g.node(from, "s");
    LNodeRef previous = c.source;
    std::vector<LEdgeRef> pieces;
    for (int layer = from + 1; layer < to; ++layer) {
        LNodeRef n = layer == labelLayer ? g.node(layer, name, NodeType::label, {width, 10})
                                         : g.node(layer, "e", NodeType::longEdge);
        if (layer == labelLayer)
            c.label = n;
        pieces.push_back(LabelGraph::connect(*previous, *n));
        previous = n;
    }
    c.target = g.node(to, "t");
    pieces.push_back(LabelGraph::connect(*previous, *c.target));
    return c;
}

/// The layer indices of the chain from its source to its target, with the label's marked "L".
std::string walk(const Chain& c) {
    std::string text;
    const LNode* node = c.source.get();
    // Follows the first outgoing edge of each node, which is enough for a chain. The limit of 20
    // steps ends the walk if a switch has wired the chain into a loop.
    for (int guard = 0; node && guard < 20; ++guard) {
        text += (node == c.label.get() ? "L" : "") + std::to_string(node->getLayer()->getIndex());
        auto out = node->getOutgoingEdges();
        node = out.empty() ? nullptr : out.front()->getTarget()->getNode();
        if (node)
            text += " ";
    }
    return text;
}

// Without a strategy the graph property is not touched, so a caller may have set it before or may
// be testing the default.
void switchLabels(LGraph& graph, std::optional<CenterEdgeLabelPlacementStrategy> strategy) {
    if (strategy)
        graph.setProperty(LayeredOptions::EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY, *strategy);
    EXPECT_EQ(runProcessor(LabelDummySwitcher(), graph), "Label dummy switching");
}

} // namespace

TEST(LabelDummySwitcher, MovesTheLabelToTheLayerItsStrategyPrefers) {
    using CS = CenterEdgeLabelPlacementStrategy;
    struct Case {
        std::optional<CS> strategy;
        bool reversed;
        std::vector<double> widths;
        std::string expected;
        std::optional<Alignment> alignment;
    };
    // Chains from layer 1 to layer 6 with the label dummy in layer 4; the widths are those of
    // the normal nodes standing in layers 2 to 5.
    for (const Case& c : {
             // The candidates are layers 2 to 5. MEDIAN takes the lower of the two middle ones, 3,
             // and is also the default. TAIL and HEAD take the layer next to that end of the edge
             // and set an alignment towards it; a reversed edge swaps the two. WIDEST takes the
             // first of equally wide layers: widths 10, 30, 30, 5 give layer 3, and four equal
             // widths give layer 2.
             Case{std::nullopt, false, {}, "1 2 L3 4 5 6", std::nullopt},
             Case{CS::MEDIAN_LAYER, false, {}, "1 2 L3 4 5 6", std::nullopt},
             Case{CS::TAIL_LAYER, false, {}, "1 L2 3 4 5 6", Alignment::left},
             Case{CS::TAIL_LAYER, true, {}, "1 2 3 4 L5 6", Alignment::right},
             Case{CS::HEAD_LAYER, false, {}, "1 2 3 4 L5 6", Alignment::right},
             Case{CS::HEAD_LAYER, true, {}, "1 L2 3 4 5 6", Alignment::left},
             Case{CS::WIDEST_LAYER, false, {10, 30, 30, 5}, "1 2 L3 4 5 6", std::nullopt},
             Case{CS::WIDEST_LAYER, false, {10, 10, 10, 10}, "1 L2 3 4 5 6", std::nullopt},
             // Ends of the layers side by side with spacing 5: 10, 25, 70, 85; the first at
             // least half of 85 is the third.
             Case{CS::CENTER_LAYER, false, {10, 10, 40, 10}, "1 2 3 L4 5 6", std::nullopt},
         }) {
        SCOPED_TRACE((c.strategy ? std::to_string(static_cast<int>(*c.strategy)) : "default") +
                     (c.reversed ? " reversed" : ""));
        LabelGraph g;
        g.graph->setProperty(LayeredOptions::SPACING_EDGE_NODE_BETWEEN_LAYERS, 2.5);
        g.graph->setProperty(LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS, 5.0);
        // An empty leading layer makes the chain start at index 1, so a layer index mistaken for a
        // position in the chain would show in the result.
        g.layer(0);
        // The label is only 1 wide, less than the nodes added below, so it does not influence
        // which layer is widest.
        auto ch = chain(g, 1, 6, 4, 1);
        // Only the two pieces touching the label are marked as reversed. The chain itself still
        // runs from layer 1 to layer 6.
        if (c.reversed)
            for (const auto& e : ch.label->getConnectedEdges())
                e->setProperty(InternalProperties::REVERSED, true);
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            g.node(static_cast<int>(i) + 2, "w", NodeType::normal, {c.widths[i], 10});
        switchLabels(*g.graph, c.strategy);
        EXPECT_EQ(walk(ch), c.expected);
        EXPECT_EQ(valueOf(*ch.label, LayeredOptions::ALIGNMENT).as<Alignment>(), c.alignment);
        // Switching moves two nodes between layers, so each node's own layer reference must still
        // agree with the list that holds it.
        for (const auto& layer : g.graph->layers)
            for (const auto& n : layer->nodes)
                EXPECT_EQ(n->getLayer(), layer.get());
    }
}

// The label dummy is the only dummy between its ends, so there is just one candidate layer
// whatever the strategy.
TEST(LabelDummySwitcher, LabelWithoutLongEdgeDummiesStaysPut) {
    using CS = CenterEdgeLabelPlacementStrategy;
    for (CS strategy : allCenterEdgeLabelPlacementStrategies()) {
        SCOPED_TRACE(static_cast<int>(strategy));
        LabelGraph g;
        auto ch = chain(g, 0, 2, 1, 10);
        switchLabels(*g.graph, strategy);
        EXPECT_EQ(walk(ch), "0 L1 2");
        // TAIL and HEAD set the alignment even when the label does not move, since the choice of
        // end still applies.
        bool aligned = strategy == CS::TAIL_LAYER || strategy == CS::HEAD_LAYER;
        EXPECT_EQ(ch.label->hasProperty(LayeredOptions::ALIGNMENT), aligned);
    }
}

TEST(LabelDummySwitcher, SpaceEfficientPlacesWideLabelsFirst) {
    LabelGraph g;
    g.graph->setProperty(LayeredOptions::EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY,
                         CenterEdgeLabelPlacementStrategy::SPACE_EFFICIENT_LAYER);
    // Both labels start away from layer 1. The 50 wide one is placed first and takes layer 1; the
    // 20 wide one then fits there without widening it, so both end in the same layer.
    auto narrow = chain(g, 0, 4, 2, 20, "narrow");
    auto wide = chain(g, 0, 4, 3, 50, "wide");
    switchLabels(*g.graph, std::nullopt);
    EXPECT_EQ(walk(wide), "0 L1 2 3 4");
    EXPECT_EQ(walk(narrow), "0 L1 2 3 4");

    // A layer already wide enough takes the label at once.
    LabelGraph h;
    h.graph->setProperty(LayeredOptions::EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY,
                         CenterEdgeLabelPlacementStrategy::SPACE_EFFICIENT_LAYER);
    auto ch = chain(h, 0, 4, 1, 20);
    // The layer's stored width of 25 already covers the label's 20, so the label moves from layer
    // 1 to layer 2. The strategy thus reads the layer size that was set, not just the nodes
    // standing in the layer.
    h.layer(2).size->x = 25;
    switchLabels(*h.graph, std::nullopt);
    EXPECT_EQ(walk(ch), "0 1 L2 3 4");
}

TEST(LabelDummySwitcher, ALabelsOwnStrategyOverridesTheGraphs) {
    LabelGraph g;
    auto ch = chain(g, 0, 5, 2, 10);
    auto plain = LLabel::create("plain");
    auto own = LLabel::create("own");
    own->setProperty(LayeredOptions::EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY,
                     CenterEdgeLabelPlacementStrategy::HEAD_LAYER);
    // One represented label with its own strategy is enough, even if it is not the first.
    // HEAD_LAYER puts the dummy in layer 4, whereas the graph's TAIL_LAYER would have put it in
    // layer 1.
    ch.label->setProperty(InternalProperties::REPRESENTED_LABELS,
                          arrayOf(std::vector<LLabelRef>{plain, own}));
    switchLabels(*g.graph, CenterEdgeLabelPlacementStrategy::TAIL_LAYER);
    EXPECT_EQ(walk(ch), "0 1 2 3 L4 5");
}

// ---------------------------------------------------------------------------------------------
// Label dummies

namespace {

/// a -> b with the given labels, all layerless, ready for insertion.
struct LabelledEdge {
    LabelGraph g;
    LNodeRef a = g.node(-1, "a");
    LNodeRef b = g.node(-1, "b");
    LEdgeRef edge = LabelGraph::connect(*a, *b);
    // The original ports are kept because the edge's own ends change when it is cut. They are what
    // a restored edge is compared with.
    LPortRef aPort = edge->getSource()->shared();
    LPortRef bPort = edge->getTarget()->shared();

    LNodeRef insert() {
        EXPECT_EQ(runProcessor(LabelDummyInserter(), *g.graph), "Label dummy insertions");
        // New dummies are appended after a and b, so the last layerless node is the dummy as long
        // as one edge needs one. Null means that nothing was inserted.
        return g.graph->layerlessNodes.size() > 2 ? g.graph->layerlessNodes.back() : nullptr;
    }
    /// Puts a, the dummy and b into three layers as a layerer would.
    void layer(const LNodeRef& dummy) {
        a->setLayer(&g.layer(0));
        dummy->setLayer(&g.layer(1));
        b->setLayer(&g.layer(2));
        // Assigning a layer does not take a node off the layerless list, so the list is emptied by
        // hand to avoid listing the nodes twice.
        g.graph->layerlessNodes.clear();
    }
};

std::vector<std::string> texts(const std::vector<LLabelRef>& labels) {
    std::vector<std::string> result;
    for (const auto& l : labels)
        result.push_back(l->text);
    return result;
}

} // namespace

TEST(LabelDummyInserter, CutsTheEdgeAtOneDummyCarryingAllCentreLabels) {
    LabelledEdge f;
    LabelGraph::label(*f.edge, EdgeLabelPlacement::center, {5, 5}, "c1");
    LabelGraph::label(*f.edge, EdgeLabelPlacement::tail, {5, 5}, "t");
    LabelGraph::label(*f.edge, EdgeLabelPlacement::center, {5, 5}, "c2");
    LabelGraph::label(*f.edge, EdgeLabelPlacement::head, {5, 5}, "h");
    // A parallel edge without labels, which must still run straight from a to b afterwards.
    auto unlabelled = LabelGraph::connect(*f.a, *f.b);
    auto dummy = f.insert();
    ASSERT_TRUE(dummy);
    ASSERT_EQ(f.g.graph->layerlessNodes.size(), 3u);

    EXPECT_EQ(dummy->type, NodeType::label);
    EXPECT_EQ(elementIn<LEdge>(valueOf(*dummy, InternalProperties::ORIGIN)), f.edge.get());
    // The dummy remembers the ports at the ends of the whole edge, not those of the two pieces it
    // now joins.
    EXPECT_EQ(elementIn<LPort>(valueOf(*dummy, InternalProperties::LONG_EDGE_SOURCE)),
              f.aPort.get());
    EXPECT_EQ(elementIn<LPort>(valueOf(*dummy, InternalProperties::LONG_EDGE_TARGET)),
              f.bPort.get());
    EXPECT_EQ(valueOf(*dummy, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
              PortConstraints::fixedPos);
    EXPECT_EQ(texts(elementsOf<LLabel>(valueOf(*dummy, InternalProperties::REPRESENTED_LABELS))),
              (std::vector<std::string>{"c1", "c2"}));
    // The original edge keeps its tail label because it still starts at a. The head label has to
    // move to the new piece, which is the one that now reaches b.
    EXPECT_EQ(texts(f.edge->labels), (std::vector<std::string>{"t"}));
    // The edge now ends at the dummy; a new piece runs on to b with the head label.
    ASSERT_EQ(dummy->ports.size(), 2u);
    // The first port takes the incoming piece and the second the outgoing one.
    EXPECT_EQ(f.edge->getTarget(), dummy->ports[0].get());
    ASSERT_EQ(dummy->ports[1]->outgoingEdges.size(), 1u);
    auto next = dummy->ports[1]->outgoingEdges.front();
    EXPECT_EQ(next->getTarget(), f.bPort.get());
    EXPECT_EQ(texts(next->labels), (std::vector<std::string>{"h"}));
    EXPECT_EQ(unlabelled->getTarget()->getNode(), f.b.get());
}

TEST(LabelDummyInserter, SizesTheDummyToHoldItsLabelsBesideTheEdge) {
    struct Case {
        const char* name;
        Direction direction;
        std::optional<double> thickness;
        KVector size;
        double portY;
        double writtenBack;
    };
    for (const Case& c : {
             // 2 * thickness + heights + one label spacing + edge-label spacing.
             Case{"right", Direction::RIGHT, 2.0, {30, 2 * 2 + 22 + 1 + 2}, 1, 2},
             Case{"unset direction", Direction::UNDEFINED, 2.0, {30, 29}, 1, 2},
             // Widths with one label spacing; the tallest label plus spacing and thickness.
             Case{"down", Direction::DOWN, 2.0, {30 + 1 + 20, 12 + 2 + 2}, 1, 2},
             Case{"up", Direction::UP, 2.0, {51, 16}, 1, 2},
             Case{
                 "unset thickness", Direction::RIGHT, std::nullopt, {30, 1 + 22 + 1 + 2 + 1}, 0, 1},
             Case{"negative thickness", Direction::RIGHT, -3.0, {30, 22 + 1 + 2}, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        LabelledEdge f;
        f.g.graph->setProperty(LayeredOptions::DIRECTION, c.direction);
        f.g.graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 2.0);
        f.g.graph->setProperty(LayeredOptions::SPACING_LABEL_LABEL, 1.0);
        if (c.thickness)
            f.edge->setProperty(LayeredOptions::EDGE_THICKNESS, *c.thickness);
        LabelGraph::label(*f.edge, EdgeLabelPlacement::center, {30, 10});
        LabelGraph::label(*f.edge, EdgeLabelPlacement::center, {20, 12});
        auto dummy = f.insert();
        ASSERT_TRUE(dummy);
        EXPECT_EQ(dummy->size->x, c.size.x);
        EXPECT_EQ(dummy->size->y, c.size.y);
        // The port sits at half the thickness, rounded down: 2 gives 1, while 1 and 0 both give 0.
        for (const auto& port : dummy->ports)
            EXPECT_EQ(port->position->y, c.portY);
        // A negative thickness is treated as zero, and that value is written back to the edge, so
        // later steps read the same thickness the dummy was sized with.
        EXPECT_EQ(f.edge->getProperty(LayeredOptions::EDGE_THICKNESS), c.writtenBack);
    }
}

TEST(LabelDummyInserter, SelfLoopsAndEdgesWithoutCentreLabelsGetNoDummy) {
    LabelGraph g;
    auto a = g.node(-1, "a");
    // The loop uses two different ports of one node, so it has to be recognised by its node and
    // not by a shared port.
    auto loop = LabelGraph::edge(*LabelGraph::port(*a, PortSide::EAST),
                                 *LabelGraph::port(*a, PortSide::WEST));
    LabelGraph::label(*loop, EdgeLabelPlacement::center, {5, 5}, "loop");
    auto b = g.node(-1, "b");
    auto ends = LabelGraph::connect(*a, *b);
    LabelGraph::label(*ends, EdgeLabelPlacement::tail, {5, 5}, "t");
    // A label without a placement does not count as a centre label: it stays on the edge and
    // causes no dummy.
    auto unplaced = LLabel::create("unplaced");
    ends->labels.push_back(unplaced);
    runProcessor(LabelDummyInserter(), *g.graph);
    EXPECT_EQ(g.graph->layerlessNodes.size(), 2u);
    EXPECT_EQ(texts(loop->labels), (std::vector<std::string>{"loop"}));
    EXPECT_EQ(texts(ends->labels), (std::vector<std::string>{"t", "unplaced"}));
}

TEST(LabelDummyRemover, PlacesLabelsWhereTheDummyStoodAndJoinsTheEdge) {
    // Labels 30x10 and 20x12, thickness 2, edge-label spacing 2, label spacing 1; the dummy ends
    // at (100, 50): 30x29 in horizontal layouts, 51x16 in vertical ones.
    struct Case {
        const char* name;
        Direction direction;
        LabelSide side;
        bool inlineLabels;
        KVector first, second;
    };
    for (const Case& c : {
             // Stacked labels are centred, x = 100 + (30 - 20) / 2 = 105. BELOW starts at 50 + 2 +
             // 2 = 54, with the second label at 54 + 10 + 1 = 65. In a row the second starts at
             // 100 + 30 + 1 = 131. ABOVE aligns bottoms, 50 + 12 - 10 = 52, and BELOW aligns tops.
             // INLINE centres both on y = 58, the middle of the 16 high dummy. UP reverses the
             // row, so the first label starts at 100 + 20 + 1 = 121.
             Case{"right, below", Direction::RIGHT, LabelSide::BELOW, false, {100, 54}, {105, 65}},
             Case{"right, above", Direction::RIGHT, LabelSide::ABOVE, false, {100, 50}, {105, 61}},
             Case{"down, above", Direction::DOWN, LabelSide::ABOVE, false, {100, 52}, {131, 50}},
             Case{"down, below", Direction::DOWN, LabelSide::BELOW, false, {100, 54}, {131, 54}},
             Case{"up, above", Direction::UP, LabelSide::ABOVE, false, {121, 52}, {100, 50}},
             Case{"down, inline", Direction::DOWN, LabelSide::INLINE, true, {100, 53}, {131, 52}},
         }) {
        SCOPED_TRACE(c.name);
        LabelledEdge f;
        f.g.graph->setProperty(LayeredOptions::DIRECTION, c.direction);
        f.g.graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 2.0);
        f.g.graph->setProperty(LayeredOptions::SPACING_LABEL_LABEL, 1.0);
        f.edge->setProperty(LayeredOptions::EDGE_THICKNESS, 2.0);
        auto tail = LabelGraph::label(*f.edge, EdgeLabelPlacement::tail, {5, 5}, "t");
        auto first = LabelGraph::label(*f.edge, EdgeLabelPlacement::center, {30, 10}, "c1");
        auto second = LabelGraph::label(*f.edge, EdgeLabelPlacement::center, {20, 12}, "c2");
        LabelGraph::label(*f.edge, EdgeLabelPlacement::head, {5, 5}, "h");
        for (const auto& l : {first, second})
            l->setProperty(LayeredOptions::EDGE_LABELS_INLINE, c.inlineLabels);
        auto dummy = f.insert();
        ASSERT_TRUE(dummy);
        f.layer(dummy);
        // Position and side are set by hand in place of the steps that would normally provide
        // them. The remover reads both to place the labels.
        dummy->position->set(KVector(100, 50));
        dummy->setProperty(InternalProperties::LABEL_SIDE, c.side);

        EXPECT_EQ(runProcessor(LabelDummyRemover(), *f.g.graph), "Label dummy removal");
        EXPECT_EQ(first->position->x, c.first.x);
        EXPECT_EQ(first->position->y, c.first.y);
        EXPECT_EQ(second->position->x, c.second.x);
        EXPECT_EQ(second->position->y, c.second.y);
        // The edge runs from a to b again, with every label back in order.
        EXPECT_TRUE(f.g.layer(1).nodes.empty());
        EXPECT_EQ(f.edge->getSource(), f.aPort.get());
        EXPECT_EQ(f.edge->getTarget(), f.bPort.get());
        EXPECT_EQ(f.bPort->incomingEdges.size(), 1u);
        // The tail label never left the edge, the centre labels return from the dummy, and the
        // head label comes back from the second piece, which restores the original order.
        EXPECT_EQ(texts(f.edge->labels), (std::vector<std::string>{"t", "c1", "c2", "h"}));
        // An end label is not placed here. Its position stays at the initial 0.
        EXPECT_EQ(tail->position->x, 0);
    }
}

// Two label dummies stand next to each other in one layer, so taking out the first while walking
// the layer must not cause the second to be skipped. The third label dummy has no origin edge and
// has to stay.
TEST(LabelDummyRemover, RemovesNeighbouringDummiesAndKeepsDummiesWithoutAnEdge) {
    LabelGraph g;
    auto a = g.node(-1, "a"), b = g.node(-1, "b");
    auto e1 = LabelGraph::connect(*a, *b);
    auto e2 = LabelGraph::connect(*a, *b);
    LabelGraph::label(*e1, EdgeLabelPlacement::center, {5, 5}, "one");
    LabelGraph::label(*e2, EdgeLabelPlacement::center, {5, 5}, "two");
    runProcessor(LabelDummyInserter(), *g.graph);
    ASSERT_EQ(g.graph->layerlessNodes.size(), 4u);
    a->setLayer(&g.layer(0));
    // Entries 0 and 1 of the layerless list are a and b; the two inserted dummies follow them.
    for (std::size_t i = 2; i < 4; ++i)
        g.graph->layerlessNodes[i]->setLayer(&g.layer(1));
    auto orphan = g.node(1, "orphan", NodeType::label);
    b->setLayer(&g.layer(2));
    g.graph->layerlessNodes.clear();

    runProcessor(LabelDummyRemover(), *g.graph);
    EXPECT_EQ(g.layerNames(), (std::vector<std::vector<std::string>>{{"a"}, {"orphan"}, {"b"}}));
    EXPECT_EQ(texts(e1->labels), (std::vector<std::string>{"one"}));
    EXPECT_EQ(texts(e2->labels), (std::vector<std::string>{"two"}));
    EXPECT_EQ(LabelGraph::name(e2->getTarget()->getNode()), "b");
}

TEST(LabelDummies, TravelThroughLongEdgeChainsAndComeBackToTheirEdge) {
    // a in layer 0, b in layer 4; the layerer put the label dummy next to a. The splitter cuts
    // the rest of the edge, the switcher moves the label to the middle of the chain, the joiner
    // and the remover put the edge back together.
    LabelledEdge f;
    f.g.graph->setProperty(LayeredOptions::SPACING_EDGE_LABEL, 2.0);
    LabelGraph::label(*f.edge, EdgeLabelPlacement::tail, {5, 5}, "t");
    auto centre = LabelGraph::label(*f.edge, EdgeLabelPlacement::center, {30, 10}, "c");
    LabelGraph::label(*f.edge, EdgeLabelPlacement::head, {5, 5}, "h");
    auto dummy = f.insert();
    ASSERT_TRUE(dummy);
    f.a->setLayer(&f.g.layer(0));
    dummy->setLayer(&f.g.layer(1));
    // Leaves layers 2 and 3 empty between the dummy and b, which is the gap the splitter has to
    // fill.
    f.b->setLayer(&f.g.layer(4));
    f.g.graph->layerlessNodes.clear();

    runProcessor(LongEdgeSplitter(), *f.g.graph);
    // The piece from the dummy to b spans layers 2 and 3, so each receives a long-edge dummy.
    ASSERT_EQ(f.g.layer(2).nodes.size(), 1u);
    runProcessor(LabelDummySwitcher(), *f.g.graph);
    // The chain now occupies layers 1 to 3 and the default strategy takes the middle one, so the
    // label has changed places with the long-edge dummy of layer 2.
    EXPECT_EQ(dummy->getLayer(), &f.g.layer(2));
    // Stores the side the remover needs later. With no mode set it is BELOW, which the expected y
    // at the end relies on.
    runProcessor(LabelSideSelector(), *f.g.graph);
    // Stands in for node placement: the layers are 50 apart and all nodes are at y = 40, so the
    // label dummy in layer 2 lands at (100, 40).
    double x = 0;
    for (const auto& layer : f.g.graph->layers) {
        for (const auto& node : layer->nodes)
            node->position->set(KVector(x, 40));
        x += 50;
    }
    // The joiner clears the long-edge dummies first, then the remover takes out the label dummy
    // and joins what is left into the original edge.
    runProcessor(LongEdgeJoiner(), *f.g.graph);
    runProcessor(LabelDummyRemover(), *f.g.graph);

    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(f.g.layer(i).nodes.empty()) << i;
    EXPECT_EQ(f.edge->getSource(), f.aPort.get());
    EXPECT_EQ(f.edge->getTarget(), f.bPort.get());
    // One edge at each end shows that the pieces made by the inserter and the splitter are no
    // longer attached to the outer ports.
    EXPECT_EQ(f.aPort->outgoingEdges.size(), 1u);
    EXPECT_EQ(f.bPort->incomingEdges.size(), 1u);
    EXPECT_EQ(texts(f.edge->labels), (std::vector<std::string>{"t", "c", "h"}));
    // Below the edge: thickness 1 and spacing 2 under the dummy's top, in layer 2.
    EXPECT_EQ(centre->position->x, 100);
    EXPECT_EQ(centre->position->y, 43);
}

} // namespace labelprocessortests
