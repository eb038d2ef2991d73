/*
 * Checks how a single node gets its size, its port and label positions and its margins, using
 * small graphs with sizes chosen so that results can be worked out by hand. Some tests run the
 * whole calculation and read positions back from the graph; others build a node context and call
 * single phases on it. Those phases share state through the context: port contexts and cells are
 * created first, then size contributions are configured or minimum sizes computed, and labels are
 * placed last. A test that skips a phase sets the values that phase would have left behind. The
 * last test runs the same calculation on a layered graph through its adapters.
 */
#include "FakeAdapters.hpp"

#include "layoutkernel/common/nodes/NodeLabelAndSizeCalculator.hpp"
#include "layoutkernel/common/nodes/NodeLabelCellCreator.hpp"
#include "layoutkernel/common/nodes/NodeMarginCalculator.hpp"
#include "layoutkernel/common/nodes/PortLabelPlacementCalculator.hpp"
#include "layoutkernel/common/nodes/PortPlacementCalculator.hpp"
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/Spacings.hpp"
#include "layoutkernel/layered/graph/LGraphAdapters.hpp"

#include <gtest/gtest.h>

namespace nodemicrolayouttests {

using namespace layout;
using namespace layout::fake;
using A = ContainerArea;
using O = CoreOptions;

namespace {

// Holds a graph with one node, 100 by 50 unless a test asks for another size. Tests set properties
// on the graph or node first and then call context() or run().
struct Fixture {
    std::shared_ptr<Graph> graph = std::make_shared<Graph>();
    std::shared_ptr<Node> node;

    explicit Fixture(double w = 100, double h = 50) { node = Graph::addNode(graph, w, h); }
    // Each call builds a new context, so a test that changes properties midway asks for another
    // one instead of reusing the first.
    NodeContext context() const { return NodeContext(graph.get(), node); }
    // Runs the complete calculation and returns the computed size. With apply set to false the
    // size is still returned, but the node and its ports keep their old values.
    KVector run(bool apply = true) {
        return NodeLabelAndSizeCalculator::process(*graph, node, apply, false);
    }
};

// Collects the x positions in the order the ports were added, so one vector comparison covers a
// whole side.
std::vector<double> xs(const std::vector<std::shared_ptr<Port>>& ports) {
    std::vector<double> out;
    for (auto& p : ports)
        out.push_back(p->position.x);
    return out;
}

} // namespace

// Covers three sources of a value: the default of an unset option, the fallback for a value of the
// wrong type, and spacings taken from the graph or from the node's individual spacings.
TEST(NodeContext, ReadsOptionsWithTheirDefaultsAndFallbacks) {
    Fixture f;
    NodeContext c = f.context();
    EXPECT_EQ(c.sizeOptions, SizeOptions::defaultMinimumSize());
    EXPECT_TRUE(c.sizeConstraints.isEmpty());
    // An unset option reads as undefined here, while the mistyped value further down reads as
    // free, so the two cases must stay distinct.
    EXPECT_EQ(c.portConstraints, PortConstraints::undefined);
    EXPECT_EQ(c.nodeLabelSpacing, 5);
    EXPECT_EQ(c.labelLabelSpacing, 0);
    EXPECT_EQ(c.labelCellSpacing, 0);
    EXPECT_EQ(c.portPortSpacing, 10);
    EXPECT_EQ(c.portLabelSpacingHorizontal, 1);
    EXPECT_EQ(c.portLabelSpacingVertical, 1);
    EXPECT_TRUE(c.nodeLabelsPadding->equals(DavPadding(5)));
    EXPECT_TRUE(c.surroundingPortMargins->equals(DavMargin()));
    EXPECT_TRUE(c.nodeContainer->symmetrical);
    // In a fresh context the middle row is already the centre cell of the node container; the
    // later phases hang their cells into this row.
    EXPECT_EQ(c.nodeContainer->getCell(A::center), c.nodeContainerMiddleRow);
    EXPECT_EQ(c.getPortAlignment(PortSide::NORTH), PortAlignment::distributed);

    // Mistyped options fall back (not to their defaults); the graph's spacings are inherited
    // unless the node's individual spacings override them; a side's own alignment wins.
    f.node->props.setProperty(O::NODE_SIZE_OPTIONS, Value("asymmetrical"));
    // A number is not a port constraint, so the context falls back to free. In the same way the
    // string above yields empty size options, not the default minimum size.
    f.node->props.setProperty(O::PORT_CONSTRAINTS, Value(3.0));
    f.graph->set(O::SPACING_PORT_PORT, 7.0);
    f.graph->set(O::SPACING_LABEL_LABEL, 2.0);
    auto individual = std::make_shared<IndividualSpacings>();
    // The graph says 2 and the individual spacings say 3, so the node sees 3. The port spacing is
    // missing from the individual object, so the graph's 7 still comes through.
    individual->setProperty(O::SPACING_LABEL_LABEL, Value(3.0));
    f.node->props.setProperty(O::SPACING_INDIVIDUAL, Value(individual));
    f.node->set(O::PORT_ALIGNMENT_EAST, PortAlignment::end);
    NodeContext d = f.context();
    EXPECT_TRUE(d.sizeOptions.isEmpty());
    EXPECT_EQ(d.portConstraints, PortConstraints::free);
    EXPECT_EQ(d.portPortSpacing, 7);
    EXPECT_EQ(d.labelLabelSpacing, 3);
    // The gap between label cells follows the gap between labels at twice its value: 2 * 3 = 6
    // here, and 0 for the default of 0 above.
    EXPECT_EQ(d.labelCellSpacing, 6);
    EXPECT_EQ(d.getPortAlignment(PortSide::EAST), PortAlignment::end);
    EXPECT_EQ(d.getPortAlignment(PortSide::WEST), PortAlignment::distributed);

    // With a value of the right type the option takes effect and the middle row is no longer
    // symmetrical.
    f.node->set(O::NODE_SIZE_OPTIONS, SizeOptions::asymmetrical());
    EXPECT_FALSE(f.context().nodeContainerMiddleRow->symmetrical);
}

// Ports are added in mixed side order on purpose, so that the numbering across sides and the order
// within a side can be told apart.
TEST(PortContext, SidesListClockwiseAndUndefinedPortsAreSkipped) {
    Fixture f;
    auto undefined = f.node->addPort(PortSide::UNDEFINED, 5, 5);
    auto a = f.node->addPort(PortSide::NORTH, 5, 5);
    auto b = f.node->addPort(PortSide::NORTH, 5, 5);
    auto c = f.node->addPort(PortSide::SOUTH, 5, 5);
    auto d = f.node->addPort(PortSide::SOUTH, 5, 5);
    auto e = f.node->addPort(PortSide::NORTH, 5, 5);
    NodeContext context = f.context();
    PortContextCreator::createPortContexts(context, false);
    // Ids count only ports that have a side. The undefined port was added first but keeps -1, and
    // a to e receive 0 to 4 in the order they were added.
    EXPECT_EQ(undefined->volatileId, -1);
    EXPECT_EQ(a->volatileId, 0);
    EXPECT_EQ(e->volatileId, 4);
    // Compares adapters by address, so the check is about which port stands where and not about
    // equal sizes.
    auto order = [&](PortSide side) {
        std::vector<PortAdapter*> out;
        for (auto& p : context.portsOf(side))
            out.push_back(p->port.get());
        return out;
    };
    EXPECT_EQ(order(PortSide::NORTH), (std::vector<PortAdapter*>{a.get(), b.get(), e.get()}));
    // The southern list runs against the order of adding: c came before d, yet d is listed first.
    // The northern list keeps the order of adding, even with southern ports in between.
    EXPECT_EQ(order(PortSide::SOUTH), (std::vector<PortAdapter*>{d.get(), c.get()}));
    // A side without contexts has no entry, so the lookup gives null and the map holds just the
    // north and south lists.
    EXPECT_EQ(context.portContexts[PortSide::UNDEFINED], nullptr);
    EXPECT_EQ(context.portContexts.values().size(), 2u);
    const auto& north = context.portsOf(PortSide::NORTH);
    // Both ports are 5 by 5 on the same side, and their contexts still compare and hash as
    // different.
    EXPECT_FALSE(*north[0] == *north[1]);
    EXPECT_NE(std::hash<PortContext>{}(*north[0]), std::hash<PortContext>{}(*north[1]));
}

TEST(PortContext, LabelsNextToPort) {
    using P = PortLabelPlacement;
    // Inside labels of a plain node always sit next to the port. On a compound node that takes the
    // next-to-port flag and no connections to the inside. Outside labels need the flag and a port
    // without edges.
    struct Case {
        PortLabelPlacement placement;
        bool compound, compoundConnections, withEdge, expected;
    } cases[] = {
        {P::inside(), false, false, false, true},
        {P::inside(), true, false, false, false},
        {P::inside().unionWith(P::nextToPortIfPossible()), true, false, false, true},
        {P::inside().unionWith(P::nextToPortIfPossible()), true, true, false, false},
        {P::outside().unionWith(P::nextToPortIfPossible()), false, false, false, true},
        {P::outside().unionWith(P::nextToPortIfPossible()), false, false, true, false},
        {P::outside(), false, false, false, false},
    };
    for (const auto& k : cases) {
        Fixture f;
        f.node->compound = k.compound;
        f.node->set(O::PORT_LABELS_PLACEMENT, k.placement);
        auto port = f.node->addPort(PortSide::EAST, 5, 5);
        port->compoundConnections = k.compoundConnections;
        if (k.withEdge)
            port->outgoing.push_back(std::make_shared<Edge>());
        // The context is built after the placement, compound flag and edge are in place, since the
        // port context derives its answer from them in its constructor.
        NodeContext c = f.context();
        EXPECT_EQ(PortContext(c, port).labelsNextToPort, k.expected) << k.placement.rawValue;
    }
}

// Four labels end up in two cells: two share the outside top cell, one goes to the inside centre
// and one has no location at all.
TEST(NodeLabelCellCreator, LabelsGoToTheCellOfTheirLocation) {
    Fixture f;
    f.node->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::outsideTopCenter());
    // This label has no placement of its own and therefore takes the node's, which puts it in the
    // same cell as the second label.
    auto first = f.node->addLabel(10, 4);
    auto second = f.node->addLabel(12, 4);
    second->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::outsideTopCenter());
    auto nowhere = f.node->addLabel(8, 4);
    // An empty placement set on the label itself wins over the node's placement, so the label gets
    // no cell instead of falling back to the outside top.
    nowhere->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement{});
    auto inside = f.node->addLabel(6, 4);
    inside->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::insideCenter());

    NodeContext c = f.context();
    NodeLabelCellCreator::createNodeLabelCells(c, false, true);
    ASSERT_EQ(c.nodeLabelCells.size(), 2u);
    auto top = c.nodeLabelCells.at(NodeLabelLocation::OUT_T_C);
    EXPECT_EQ(top->getLabels().size(), 2u);
    EXPECT_EQ(c.outsideNodeLabelContainers.at(PortSide::NORTH)->getCell(A::center), top);
    // Straight after creation the cell above the node counts towards the height only. Whether it
    // may also widen the node is decided later by the configurator.
    EXPECT_TRUE(top->isContributingToMinimumHeight());
    EXPECT_FALSE(top->isContributingToMinimumWidth());
    EXPECT_EQ(c.insideNodeLabelContainer->getCell(A::center, A::center),
              c.nodeLabelCells.at(NodeLabelLocation::IN_C_C));
    EXPECT_EQ(c.nodeContainerMiddleRow->getCell(A::center), c.insideNodeLabelContainer);
    // The gap between label and node is the bottom padding of the northern container, equal to the
    // default node label spacing of 5.
    EXPECT_EQ(c.outsideNodeLabelContainers.at(PortSide::NORTH)->getPadding().bottom, 5);

    NodeContext only = f.context();
    // With the second argument true only inside cells are made: one cell remains and the map of
    // outside containers stays empty.
    NodeLabelCellCreator::createNodeLabelCells(only, true, true);
    EXPECT_EQ(only.nodeLabelCells.size(), 1u);
    EXPECT_TRUE(only.outsideNodeLabelContainers.empty());
    LabelPlacer::placeOuterNodeLabelContainers(only); // nothing to place, nothing to break
}

// Shows which cells may enlarge the node under each combination of size constraint, port
// constraint and size option.
TEST(CellSystemConfigurator, SizeContributions) {
    using SC = SizeConstraint;
    // The cells must exist before the configurator runs, because it only switches flags on them.
    // The node has one label outside at the top and one inside at the centre, so both kinds of
    // label cell are present.
    auto configured = [](SizeConstraint constraints, PortConstraints pc, SizeOptions options) {
        Fixture f;
        f.node->set(O::NODE_SIZE_CONSTRAINTS, constraints);
        f.node->set(O::PORT_CONSTRAINTS, pc);
        f.node->set(O::NODE_SIZE_OPTIONS, options);
        f.node->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::outsideTopCenter());
        f.node->addLabel(10, 4);
        auto inside = f.node->addLabel(10, 4);
        inside->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::insideCenter());
        auto c = std::make_unique<NodeContext>(f.graph.get(), f.node);
        NodeLabelCellCreator::createNodeLabelCells(*c, false, true);
        InsidePortLabelCellCreator::createInsidePortLabelCells(*c);
        CellSystemConfigurator::configureCellSystemSizeContributions(*c);
        return c;
    };
    // The pair is width first, height second; the expected values below read in that order.
    auto flags = [](const Cell& cell) {
        return std::pair(cell.isContributingToMinimumWidth(), cell.isContributingToMinimumHeight());
    };
    using Flags = std::pair<bool, bool>;

    // The port label constraint alone enlarges nothing. It matters only together with the ports
    // constraint, as the free case below shows.
    auto labelsOnly = configured(SC::portLabels(), PortConstraints::free, {});
    for (auto& [side, band] : labelsOnly->insidePortLabelCells)
        EXPECT_EQ(flags(*band), Flags(false, false));
    EXPECT_EQ(flags(*labelsOnly->nodeContainerMiddleRow), Flags(false, false));

    auto fixedPos = configured(SC::ports(), PortConstraints::fixedPos, {});
    // Ports at fixed positions on the north side need a certain node width, but without the port
    // label constraint the band asks for no height.
    EXPECT_EQ(flags(*fixedPos->insidePortLabelCells.at(PortSide::NORTH)), Flags(true, false));
    EXPECT_EQ(flags(*fixedPos->insidePortLabelCells.at(PortSide::EAST)), Flags(false, false));
    EXPECT_EQ(flags(*fixedPos->nodeContainerMiddleRow), Flags(false, false));

    auto free = configured(SC::ports().unionWith(SC::portLabels()), PortConstraints::free, {});
    EXPECT_EQ(flags(*free->insidePortLabelCells.at(PortSide::NORTH)), Flags(true, true));
    EXPECT_EQ(flags(*free->insidePortLabelCells.at(PortSide::WEST)), Flags(true, true));

    auto labels = configured(SC::nodeLabels(), PortConstraints::free, {});
    EXPECT_EQ(flags(*labels->nodeLabelCells.at(NodeLabelLocation::OUT_T_C)), Flags(true, true));
    EXPECT_EQ(flags(*labels->insideNodeLabelContainer), Flags(true, true));

    auto overhang = configured(SC::nodeLabels(), PortConstraints::free,
                               SizeOptions::outsideNodeLabelsOverhang());
    // Overhanging takes the outside label out of both dimensions, while the label inside the node
    // still counts in full.
    EXPECT_EQ(flags(*overhang->nodeLabelCells.at(NodeLabelLocation::OUT_T_C)), Flags(false, false));
    EXPECT_EQ(flags(*overhang->nodeLabelCells.at(NodeLabelLocation::IN_C_C)), Flags(true, true));

    auto client = configured(SC::minimumSize(), PortConstraints::free,
                             SizeOptions::minimumSizeAccountsForPadding());
    EXPECT_EQ(flags(*client->insideNodeLabelContainer), Flags(true, true));
    // The minimum size is meant for the client area, so only the centre cell of the inside
    // container may carry it.
    EXPECT_TRUE(client->insideNodeLabelContainer->onlyCenterCellContributesToMinimumSize);
}

// The surrounding margin is 10 at the top and 3 at the bottom, and the northern band is 6 high.
// With free ports the side bands need only 10 - 6 = 4 more at the top; with fixed positions they
// keep the full 10.
TEST(CellSystemConfigurator, EastAndWestBandsCountOnlyTheMarginBeyondTheNorthBand) {
    for (auto constraints : {PortConstraints::free, PortConstraints::fixedPos}) {
        Fixture f;
        f.node->set(O::PORT_CONSTRAINTS, constraints);
        f.graph->set(O::SPACING_PORTS_SURROUNDING, std::make_shared<DavMargin>(10, 0, 3, 0));
        NodeContext c = f.context();
        // Removes the label gap from the sum, so that the expected paddings come from the margin
        // and the band height alone.
        c.portLabelSpacingVertical = 0;
        InsidePortLabelCellCreator::createInsidePortLabelCells(c);
        // Stands in for the size calculation, which is not run here. The southern band gets no
        // height, so its margin of 3 stays whole in both cases.
        c.insidePortLabelCells.at(PortSide::NORTH)->minimumContentAreaSize->y = 6;
        CellSystemConfigurator::updateVerticalInsidePortLabelCellPadding(c);
        double expectedTop = constraints == PortConstraints::free ? 4 : 10;
        for (PortSide side : {PortSide::EAST, PortSide::WEST}) {
            EXPECT_EQ(c.insidePortLabelCells.at(side)->getPadding().top, expectedTop);
            EXPECT_EQ(c.insidePortLabelCells.at(side)->getPadding().bottom, 3);
        }
    }
}

// A label 30 wide sits above a node 20 wide. Where the strip may overhang it starts at (20 - 30) /
// 2 = -5 and is 30 wide; otherwise it is held to the node's own 0 to 20.
TEST(LabelPlacer, OutsideStripIsCentredAboveTheNode) {
    struct Case {
        SizeConstraint constraints;
        SizeOptions options;
        double x, width;
    } cases[] = {
        {SizeConstraint{}, SizeOptions::outsideNodeLabelsOverhang(), -5, 30},
        {SizeConstraint{}, SizeOptions{}, 0, 20},
        // Overhanging labels do not widen the node, yet their strip still reaches around them
        // instead of collapsing onto the node's top edge.
        {SizeConstraint::nodeLabels(), SizeOptions::outsideNodeLabelsOverhang(), -5, 30},
    };
    for (const auto& k : cases) {
        Fixture f(20, 40);
        f.node->set(O::NODE_SIZE_CONSTRAINTS, k.constraints);
        f.node->set(O::NODE_SIZE_OPTIONS, k.options);
        f.node->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::outsideTopCenter());
        auto label = f.node->addLabel(30, 12);
        NodeContext c = f.context();
        // Set before the cells are created, because the spacing goes into the container's padding.
        // With no gap the strip ends exactly at the node's top edge, at y = -12 for a label 12
        // high.
        c.nodeLabelSpacing = 0;
        NodeLabelCellCreator::createNodeLabelCells(c, false, true);
        CellSystemConfigurator::configureCellSystemSizeContributions(c);
        // Without a size constraint the width flag is set by hand, so that the cell reports the
        // label's width of 30. The first two rows then differ only in the overhang option.
        if (k.constraints.isEmpty())
            c.nodeLabelCells.at(NodeLabelLocation::OUT_T_C)->setContributesToMinimumWidth(true);
        LabelPlacer::placeLabels(c);
        const DavRectangle& r = c.outsideNodeLabelContainers.at(PortSide::NORTH)->cellRectangle;
        EXPECT_EQ(r.x, k.x);
        EXPECT_EQ(r.width, k.width);
        EXPECT_EQ(r.y, -12);
        EXPECT_EQ(r.height, 12);
        EXPECT_EQ(label->position.y, -12);
    }
}

// Three ports of width 10 with spacing 10 take up 50. On a width of 100, distributed splits the
// free 70 into four gaps of 17.5, justified into two gaps of 35, and centre starts at (100 - 50) /
// 2 = 25.
TEST(PortPlacement, FreePortsFollowTheSideAlignment) {
    using PA = PortAlignment;
    struct Case {
        PortAlignment alignment;
        double nodeWidth;
        SizeOptions options;
        std::vector<double> expected;
    } cases[] = {
        {PA::distributed, 100, {}, {17.5, 45, 72.5}},
        {PA::justified, 100, {}, {0, 45, 90}},
        {PA::begin, 100, {}, {0, 20, 40}},
        {PA::center, 100, {}, {25, 45, 65}},
        {PA::end, 100, {}, {50, 70, 90}},
        // Too narrow: packed from the start with the spacing shrunk by the shortfall...
        {PA::begin, 30, {}, {0, 10, 20}},
        {PA::distributed, 30, {}, {0, 10, 20}},
        // ...or overhanging evenly on both ends with the spacing kept.
        {PA::begin, 30, SizeOptions::portsOverhang(), {-10, 10, 30}},
    };
    // On a width of 30 the ports lack 20, which comes off the two gaps and leaves them at 0, hence
    // 0, 10, 20. With overhang the gaps stay at 10 and the row starts at (30 - 50) / 2 = -10.
    for (const auto& k : cases) {
        Fixture f(k.nodeWidth, 50);
        f.node->set(O::PORT_ALIGNMENT_DEFAULT, k.alignment);
        f.node->set(O::NODE_SIZE_OPTIONS, k.options);
        std::vector<std::shared_ptr<Port>> ports;
        for (int i = 0; i < 3; ++i)
            ports.push_back(f.node->addPort(PortSide::NORTH, 10, 5));
        f.run();
        EXPECT_EQ(xs(ports), k.expected) << static_cast<int>(k.alignment) << " " << k.nodeWidth;
        // Without a border offset a northern port stands wholly outside, so its y is minus its own
        // height.
        EXPECT_EQ(ports[0]->position.y, -5);
        EXPECT_EQ(f.node->size.x, k.nodeWidth); // no size constraints: the node keeps its size
    }
    // A single port is centred whether distributed or justified.
    for (auto alignment : {PA::distributed, PA::justified}) {
        // Justified has no second port to spread towards, so it must not leave the port at the
        // start: both alignments give (100 - 10) / 2 = 45.
        Fixture f;
        f.node->set(O::PORT_ALIGNMENT_DEFAULT, alignment);
        auto port = f.node->addPort(PortSide::SOUTH, 10, 5);
        f.run();
        EXPECT_EQ(port->position.x, 45);
        EXPECT_EQ(port->position.y, 50);
    }
}

// With fixed positions the coordinate along the side is kept and the one across it is recomputed
// from the port size, the node size and the border offset.
TEST(PortPlacement, BorderOffsetsAndFixedPortsAcrossTheSide) {
    Fixture f(100, 50);
    f.node->set(O::PORT_CONSTRAINTS, PortConstraints::fixedPos);
    auto north = f.node->addPort(PortSide::NORTH, 10, 10, 30, 0);
    auto south = f.node->addPort(PortSide::SOUTH, 10, 10, 60, 0);
    auto west = f.node->addPort(PortSide::WEST, 6, 10, 0, 20);
    // A negative offset pulls the port into the node. For the northern port of height 10 this
    // gives y = -10 + 5 = -5.
    north->set(O::PORT_BORDER_OFFSET, -5.0);
    south->set(O::PORT_BORDER_OFFSET, -5.0);
    f.run();
    EXPECT_EQ(north->position.x, 30);
    EXPECT_EQ(north->position.y, -5);
    EXPECT_EQ(south->position.x, 60);
    EXPECT_EQ(south->position.y, 45); // -5 and then the node height
    // No offset is set on this port, so it stands its full width of 6 outside the node.
    EXPECT_EQ(west->position.x, -6);
    EXPECT_EQ(west->position.y, 20);
}

// The node grows from 100 by 50 to 200 by 80, so a port that kept its coordinate instead of its
// ratio would show up at once.
TEST(PortPlacement, FixedRatioPortsKeepTheirFractionOfTheSide) {
    Fixture f(100, 50);
    f.node->set(O::PORT_CONSTRAINTS, PortConstraints::fixedRatio);
    f.node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    f.node->set(O::NODE_SIZE_MINIMUM, std::make_shared<KVector>(200, 80));
    auto stored = f.node->addPort(PortSide::NORTH, 10, 10, 0, 0);
    // The stored ratio wins over the position: the port stands at 0 but moves to 0.5 * 200 = 100.
    stored->set(PortPlacementCalculator::PORT_RATIO_OR_POSITION(), 0.5);
    // Without a stored ratio a port keeps the fraction it stands at, not the corner.
    auto unstored = f.node->addPort(PortSide::NORTH, 10, 10, 25, 0);
    auto east = f.node->addPort(PortSide::EAST, 10, 10, 100, 10);
    f.run();
    EXPECT_EQ(f.node->size.x, 200);
    EXPECT_EQ(f.node->size.y, 80);
    EXPECT_EQ(stored->position.x, 100);
    EXPECT_EQ(unstored->position.x, 50);
    EXPECT_EQ(east->position.x, 200);
    EXPECT_EQ(east->position.y, 16);
}

TEST(PortPlacement, FixedRatioRequirementsAndMargins) {
    // Ratios that differ by as little as 0.005 count as equal and require no size; dividing by
    // that difference would ask for a width of 6000. Otherwise the gap is divided by the
    // difference, 30 / 0.25 = 120.
    EXPECT_EQ(minSizeRequiredToRespectSpacing(30, 0.5, 0.505), 0);
    EXPECT_EQ(minSizeRequiredToRespectSpacing(30, 0.25, 0.5), 120);

    // Ports at the same ratio need no width between them; different ratios need the gap.
    auto required = [](double secondRatio) {
        Fixture f(100, 50);
        f.node->set(O::PORT_CONSTRAINTS, PortConstraints::fixedRatio);
        for (double ratio : {0.25, secondRatio})
            f.node->addPort(PortSide::NORTH, 10, 5)
                ->set(PortPlacementCalculator::PORT_RATIO_OR_POSITION(), ratio);
        NodeContext c = f.context();
        PortContextCreator::createPortContexts(c, false);
        InsidePortLabelCellCreator::createInsidePortLabelCells(c);
        // Writes its result into the northern band's minimum content size, so both the port
        // contexts and the band have to exist before this call.
        HorizontalPortPlacementSizeCalculator::calculateHorizontalPortPlacementSize(c);
        return c.insidePortLabelCells.at(PortSide::NORTH)->minimumContentAreaSize->x;
    };
    EXPECT_EQ(required(0.25), 0);
    // The port width of 10 plus the spacing of 10 has to fit into a quarter of the node's width,
    // so 80 is required.
    EXPECT_EQ(required(0.5), (10 + 10) / 0.25);

    // Uniform spacing with outside labels: the outermost margins stay 0 after unification.
    Fixture f;
    f.node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::portLabels());
    f.node->set(O::NODE_SIZE_OPTIONS, SizeOptions::uniformPortSpacing());
    f.node->set(O::PORT_LABELS_PLACEMENT, PortLabelPlacement::outside());
    // The widest label comes first and the middle port has the narrowest, so the expected 21 on
    // the middle port can only come from unifying the margins.
    for (double w : {20.0, 8.0, 14.0}) {
        auto port = f.node->addPort(PortSide::NORTH, 4, 4);
        port->labels.push_back(std::make_shared<Label>(w, 5));
    }
    NodeContext c = f.context();
    PortContextCreator::createPortContexts(c, false);
    InsidePortLabelCellCreator::createInsidePortLabelCells(c);
    // Fills only the margins of the northern port contexts; nothing is placed.
    HorizontalPortPlacementSizeCalculator::setupPortMargins(c, PortSide::NORTH);
    const auto& ports = c.portsOf(PortSide::NORTH);
    EXPECT_EQ(ports[0]->portMargin.left, 0);
    EXPECT_EQ(ports[1]->portMargin.left, 0);
    EXPECT_EQ(ports[0]->portMargin.right, 21); // the widest label plus its spacing
    EXPECT_EQ(ports[1]->portMargin.right, 21);
    EXPECT_EQ(ports[2]->portMargin.right, 0);
}

// With just two ports the first label can go to the left of its port and the second to the right,
// so the two do not compete for the space between the ports.
TEST(PortLabelPlacement, OutsideLabelsOfTwoPortsFaceAway) {
    for (bool firstHasLabel : {true, false}) {
        Fixture f(100, 50);
        f.node->set(O::NODE_SIZE_CONSTRAINTS,
                    SizeConstraint::ports().unionWith(SizeConstraint::portLabels()));
        f.node->set(O::PORT_LABELS_PLACEMENT, PortLabelPlacement::outside());
        f.node->set(O::PORT_ALIGNMENT_DEFAULT, PortAlignment::begin);
        auto first = f.node->addPort(PortSide::NORTH, 10, 10);
        auto second = f.node->addPort(PortSide::NORTH, 10, 10);
        auto firstLabel = std::make_shared<Label>(20, 8);
        auto secondLabel = std::make_shared<Label>(20, 8);
        if (firstHasLabel)
            first->labels.push_back(firstLabel);
        second->labels.push_back(secondLabel);
        f.run();
        if (firstHasLabel) {
            // Label positions are relative to the port: -(20 + 1) puts the label one spacing left
            // of it, and -(8 + 1) one spacing above the node side of the label's port.
            EXPECT_EQ(firstLabel->position.x, -21); // the other side of its port
            EXPECT_EQ(firstLabel->position.y, -9);
            // The second label keeps the usual place, right of its port: port width 10 plus label
            // spacing 1.
            EXPECT_EQ(secondLabel->position.x, 11);
        } else {
            // The decision looks at the first port; its treatment goes to the first labelled.
            EXPECT_EQ(secondLabel->position.x, -21);
        }
    }
}

// The bounds may push a label off centre, but never so far that it leaves the port's own extent.
TEST(PortLabelPlacement, CentringOnThePortStaysWithinTheBounds) {
    struct Case {
        double width, portX, portWidth, minX, maxX, expected;
    } cases[] = {
        {30, 40, 10, 5, 100, 30}, // centred
        {30, 0, 10, 5, 100, 0},   // pushed right, but not past the port itself
        {30, 2, 10, 5, 100, 2},   // the port lies beyond the bound
        {30, 90, 10, 0, 95, 70},  // pushed left up to the port's far end
    };
    // In the second row centring gives 0 + 5 - 15 = -10; the bound of 5 would push it to 5, but it
    // stops at the port's x of 0. In the last row centring gives 80 and the bound would give 95 -
    // 30 = 65, but it stops at 100 - 30 = 70.
    for (const auto& k : cases) {
        DavRectangle r(0, 0, k.width, 5);
        PortLabelPlacementCalculator::centerPortLabel(r, KVector(k.portX, 0),
                                                      KVector(k.portWidth, 5), k.minX, k.maxX);
        EXPECT_EQ(r.x, k.expected) << k.portX;
    }
}

// The ports are 10 apart and their labels 30 wide, so the labels cannot share one row inside the
// node.
TEST(PortLabelPlacement, ConstrainedInsideLabelsStackAndGrowTheBand) {
    Fixture f(100, 50);
    f.node->set(O::PORT_CONSTRAINTS, PortConstraints::fixedPos);
    f.node->set(O::PORT_LABELS_PLACEMENT, PortLabelPlacement::inside());
    auto a = f.node->addPort(PortSide::NORTH, 10, 10, 40, -10);
    auto b = f.node->addPort(PortSide::NORTH, 10, 10, 50, -10);
    auto la = std::make_shared<Label>(30, 8), lb = std::make_shared<Label>(30, 8);
    a->labels.push_back(la);
    b->labels.push_back(lb);
    NodeContext c = f.context();
    PortContextCreator::createPortContexts(c, false);
    InsidePortLabelCellCreator::createInsidePortLabelCells(c);
    // Placement reads the band's rectangle, which the cell layout would normally have set. Its
    // height starts at 0, so the height asked for at the end comes from the placement alone.
    c.insidePortLabelCells.at(PortSide::NORTH)->cellRectangle = DavRectangle(0, 0, 100, 0);
    PortLabelPlacementCalculator::placePortLabels(c, PortSide::NORTH);
    const DavRectangle& ra = c.portsOf(PortSide::NORTH)[0]->portLabelCell->cellRectangle;
    const DavRectangle& rb = c.portsOf(PortSide::NORTH)[1]->portLabelCell->cellRectangle;
    // The two labels overlap along the side, so one sits below the other, and the band grows
    // to the depth of the stack.
    EXPECT_NE(ra.y, rb.y);
    // The rows are one label height plus the label spacing apart. Which of the two labels lies
    // deeper is left open.
    EXPECT_EQ(std::abs(ra.y - rb.y), 8 + 1);
    EXPECT_EQ(c.insidePortLabelCells.at(PortSide::NORTH)->minimumContentAreaSize->y, 8 + 1 + 8);
}

// Each block starts from a node small or large enough that the tested rule, and not the initial
// size, decides the result.
TEST(NodeLabelAndSizeCalculator, SizesFromConstraints) {
    // A minimum size without a value falls back to 20 by 20.
    Fixture small(5, 5);
    small.node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    EXPECT_EQ(small.run().x, 20);
    EXPECT_EQ(small.node->size.y, 20);

    // Accounting for padding, the minimum goes to the client area inside the label padding.
    Fixture client(5, 5);
    client.node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    client.node->set(O::NODE_SIZE_OPTIONS, SizeOptions::minimumSizeAccountsForPadding().unionWith(
                                               SizeOptions::computePadding()));
    client.node->set(O::NODE_SIZE_MINIMUM, std::make_shared<KVector>(40, 30));
    // The client area of 40 by 30 gets 5 of padding on each side, which makes 50 by 40, and the
    // computed padding is written back to the node.
    client.run();
    EXPECT_EQ(client.node->size.x, 50);
    EXPECT_EQ(client.node->size.y, 40);
    EXPECT_TRUE(client.node->padding.equals(DavPadding(5)));

    // A fixed graph size never lets a node shrink.
    Fixture fixedGraph(80, 60);
    fixedGraph.graph->set(O::NODE_SIZE_FIXED_GRAPH_SIZE, true);
    fixedGraph.node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    // The minimum here is the fallback of 20 by 20, below the present 80, so the width stays as it
    // is.
    fixedGraph.run();
    EXPECT_EQ(fixedGraph.node->size.x, 80);

    // Node labels inside widen the node to the labels plus padding.
    Fixture labelled(5, 5);
    labelled.node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::nodeLabels());
    labelled.node->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::insideCenter());
    auto label = labelled.node->addLabel(30, 10);
    // The label of 30 by 10 plus 5 on each side gives 40 by 20, and the label starts right after
    // the padding at 5, 5.
    labelled.run();
    EXPECT_EQ(labelled.node->size.x, 40);
    EXPECT_EQ(labelled.node->size.y, 20);
    EXPECT_EQ(label->position.x, 5);
    EXPECT_EQ(label->position.y, 5);
}

// The computed size is returned, but the node stays 5 wide and the port stays at 1, 1, so a caller
// can ask for a size without changing the graph.
TEST(NodeLabelAndSizeCalculator, WithoutApplyingNothingReachesTheGraph) {
    Fixture f(5, 5);
    f.node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    auto port = f.node->addPort(PortSide::NORTH, 4, 4, 1, 1);
    KVector size = f.run(false);
    EXPECT_EQ(size.x, 20);
    EXPECT_EQ(f.node->size.x, 5);
    EXPECT_EQ(port->position.x, 1);
    EXPECT_EQ(port->position.y, 1);
}

// Only the graph's direction changes between the runs. The second label moves by exactly one label
// width or height, since the default gap between labels is 0.
TEST(NodeLabelAndSizeCalculator, VerticalLayoutsPutNodeLabelsSideBySide) {
    for (Direction d : {Direction::RIGHT, Direction::DOWN}) {
        Fixture f;
        f.graph->set(O::DIRECTION, d);
        f.node->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::insideTopLeft());
        auto a = f.node->addLabel(10, 5);
        auto b = f.node->addLabel(10, 5);
        f.run();
        if (d == Direction::DOWN) {
            EXPECT_EQ(b->position.x, a->position.x + 10);
            EXPECT_EQ(b->position.y, a->position.y);
        } else {
            EXPECT_EQ(b->position.x, a->position.x);
            EXPECT_EQ(b->position.y, a->position.y + 5);
        }
    }
}

TEST(NodeLabelAndSizeUtilities, PortsWithBorderOffsetReserveNodePadding) {
    // The option affects only the side opposite the port: the top is 6 in both runs, while the
    // bottom is 2 without the option and 0 with it.
    for (bool asymmetrical : {false, true}) {
        Fixture f;
        if (asymmetrical)
            f.node->set(O::NODE_SIZE_OPTIONS, SizeOptions::asymmetrical());
        auto port = f.node->addPort(PortSide::NORTH, 10, 10);
        port->set(O::PORT_BORDER_OFFSET, -4.0);
        NodeContext c = f.context();
        PortContextCreator::createPortContexts(c, false);
        NodeLabelAndSizeUtilities::setupNodePaddingForPortsWithOffset(c);
        const DavPadding& p = c.nodeContainer->getPadding();
        EXPECT_EQ(p.top, 6);
        EXPECT_EQ(p.bottom, asymmetrical ? 0 : 2);
    }
    // With labels placed by the layout, only the negative offset counts.
    Fixture f;
    f.node->set(O::PORT_LABELS_PLACEMENT, PortLabelPlacement::outside());
    f.node->addPort(PortSide::WEST, 10, 10)->set(O::PORT_BORDER_OFFSET, -4.0);
    NodeContext c = f.context();
    PortContextCreator::createPortContexts(c, false);
    NodeLabelAndSizeUtilities::setupNodePaddingForPortsWithOffset(c);
    EXPECT_EQ(c.nodeContainer->getPadding().left, 4);
    EXPECT_EQ(c.nodeContainer->getPadding().right, 0);
}

// Only labels inside the node count. The outside label is much taller, at 50, so a bottom padding
// of 0 shows that it was left out.
TEST(NodeLabelAndSizeCalculator, InsideNodeLabelPadding) {
    Fixture f;
    auto top = f.node->addLabel(30, 10);
    top->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::insideTopCenter());
    auto outside = f.node->addLabel(30, 50);
    outside->set(O::NODE_LABELS_PLACEMENT, NodeLabelPlacement::outsideBottomLeft());
    DavPadding p = NodeLabelAndSizeCalculator::computeInsideNodeLabelPadding(*f.graph, f.node,
                                                                             Direction::RIGHT);
    EXPECT_EQ(p.top, 10 + 5);
    EXPECT_EQ(p.bottom, 0);
    EXPECT_EQ(p.left, 0);
}

TEST(NodeMarginCalculator, MarginsCoverWhatReachesBeyondTheNode) {
    // Builds a 20 by 20 node with a northern port reaching 10 above it and an eastern port
    // reaching 8 beyond it. The eastern port's edge carries a label whose placement varies, and
    // the port itself may carry a label 12 wide.
    auto build = [](EdgeLabelPlacement placement, bool outsidePortLabels) {
        auto f = std::make_unique<Fixture>(20, 20);
        f->graph->set(O::SPACING_LABEL_NODE, 5.0);
        f->node->addPort(PortSide::NORTH, 10, 10, 5, -10);
        auto east = f->node->addPort(PortSide::EAST, 8, 4, 20, 5);
        auto edge = std::make_shared<Edge>();
        auto label = std::make_shared<Label>(30, 10);
        label->set(O::EDGE_LABELS_PLACEMENT, placement);
        edge->labels.push_back(label);
        east->outgoing.push_back(edge);
        if (outsidePortLabels) {
            f->node->set(O::PORT_LABELS_PLACEMENT, PortLabelPlacement::outside());
            east->labels.push_back(std::make_shared<Label>(12, 4, 8, 0));
        }
        return f;
    };
    auto tail = build(EdgeLabelPlacement::tail, false);
    // The port starts at x = 20, the node's right edge, so what lies beyond the port's x is the
    // margin itself. The top margin of 10 comes from the northern port.
    NodeMarginCalculator(tail->graph).process();
    EXPECT_EQ(tail->node->margin.top, 10);
    EXPECT_EQ(tail->node->margin.right, 48); // 5 + 5 + 8 + 30 beyond the port's x
    EXPECT_EQ(tail->node->margin.left, 0);

    // Runs on the graph that already has margins. Zeros here also show that a new run replaces the
    // old values instead of only letting them grow.
    NodeMarginCalculator(tail->graph).excludePorts().excludeEdgeHeadTailLabels().process();
    EXPECT_EQ(tail->node->margin.top, 0);
    EXPECT_EQ(tail->node->margin.right, 0);

    auto centre = build(EdgeLabelPlacement::center, false);
    NodeMarginCalculator(centre->graph).process();
    // A label at the centre of an edge belongs to no end of it, so only the port's width of 8
    // remains.
    EXPECT_EQ(centre->node->margin.right, 8);

    auto pushed = build(EdgeLabelPlacement::tail, true);
    NodeMarginCalculator(pushed->graph).process();
    // The port label occupies the 12 directly beyond the port, and the tail label moves outwards
    // by that much.
    EXPECT_EQ(pushed->node->margin.right, 48 + 12);
}

// Runs the chain as a whole: the sorting hook is called once, the size falls back to 20, and the
// port of height 4 on the top side then gives a top margin of 4.
TEST(NodeMicroLayout, SortsSizesAndComputesMargins) {
    auto graph = std::make_shared<Graph>();
    auto node = Graph::addNode(graph, 5, 5);
    node->set(O::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    node->addPort(PortSide::NORTH, 4, 4);
    NodeMicroLayout::forGraph(graph).execute();
    EXPECT_EQ(node->sorted, 1);
    EXPECT_EQ(node->size.x, 20);
    EXPECT_EQ(node->margin.top, 4);
}

// Label positions are relative to the port, so neither the node's final size nor the place of the
// port on its side enters the expected values.
TEST(PortLabelPlacement, InsideLabelsSitNextToTheirPortsWithinTheNode) {
    Fixture f(100, 60);
    f.node->set(O::NODE_SIZE_CONSTRAINTS,
                SizeConstraint::ports().unionWith(SizeConstraint::portLabels()));
    f.node->set(O::PORT_LABELS_PLACEMENT, PortLabelPlacement::inside());
    auto north = f.node->addPort(PortSide::NORTH, 10, 10);
    auto east = f.node->addPort(PortSide::EAST, 10, 10);
    auto northLabel = std::make_shared<Label>(20, 8), eastLabel = std::make_shared<Label>(20, 8);
    north->labels.push_back(northLabel);
    east->labels.push_back(eastLabel);
    f.run();
    // Centred under the north port, one label spacing inside the border.
    EXPECT_EQ(northLabel->position.x, -5);
    EXPECT_EQ(northLabel->position.y, 11);
    // Left of the east port, centred on it.
    EXPECT_EQ(eastLabel->position.x, -21);
    EXPECT_EQ(eastLabel->position.y, 1);
}

// With x offsets of 10 between ports and labels 30 wide, each label overlaps the next two along
// the side, so no two of the three can share a row.
TEST(PortLabelPlacement, ConstrainedOutsideLabelsStackAwayFromTheNode) {
    Fixture f(100, 50);
    f.node->set(O::PORT_CONSTRAINTS, PortConstraints::fixedPos);
    f.node->set(O::PORT_LABELS_PLACEMENT, PortLabelPlacement::outside());
    std::vector<std::shared_ptr<Label>> labels;
    for (double x : {10.0, 20.0, 30.0}) {
        auto port = f.node->addPort(PortSide::NORTH, 5, 5, x, -5);
        labels.push_back(std::make_shared<Label>(30, 6));
        port->labels.push_back(labels.back());
    }
    f.run();
    // Each label starts right of its port; overlapping ones stack upwards, one above the other.
    for (const auto& label : labels)
        EXPECT_EQ(label->position.x, 5 + 1);
    // Smaller y is further from the node, so from left to right each label must lie higher than
    // the one before. Only the order is checked, not the exact distances.
    EXPECT_LT(labels[1]->position.y, labels[0]->position.y);
    EXPECT_LT(labels[2]->position.y, labels[1]->position.y);
}

TEST(NodeLabelAndSizeCalculator, WorksOnTheLayeredGraphThroughItsAdapters) {
    auto graph = LGraph::create();
    Layer& layer = graph->addLayer();
    auto node = LNode::create(*graph);
    // The node has to be in a layer before the graph is adapted and processed, so that the
    // calculation finds it among the graph's nodes.
    node->setLayer(&layer);
    node->size->set(5, 5);
    node->setProperty(O::NODE_SIZE_CONSTRAINTS,
                      Value(SizeConstraint::minimumSize().unionWith(SizeConstraint::ports())));
    auto port = LPort::create();
    port->setNode(node.get());
    port->setSide(PortSide::NORTH);
    port->size->set(4, 4);
    auto adapter = LGraphAdapters::adapt(graph);
    NodeLabelAndSizeCalculator::process(*adapter);
    // The ports constraint asks for 24, more than the default minimum of 20, so it decides the
    // width. The height has no such demand and stays at the minimum.
    EXPECT_EQ(node->size->x, 4 + 2 * 10); // the port with the distributed spacing on both ends
    EXPECT_EQ(node->size->y, 20);         // the default minimum
    EXPECT_EQ(port->position->x, 10);     // a single distributed port is centred
    EXPECT_EQ(port->position->y, -4);
}

} // namespace nodemicrolayouttests
