// Writing a finished layered layout back: the non-mutating transfer builds a new kernel graph that
// holds the same layout the mutating one writes onto the imported graph, and leaves both the
// layered graph and the imported kernel graph as they were.
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/DavGraphUtil.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"
#include "layoutkernel/layered/DavLayered.hpp"
#include "layoutkernel/layered/LayeredLayoutProvider.hpp"
#include "layoutkernel/layered/graph/DavGraphImporter.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace layouttransfertests {

using namespace layout;

namespace {

// Parses the text and imports it as a kernel graph. The text must be a JSON object, because the
// result is dereferenced as a dictionary; the parsed value lives in a local, so it stays valid for
// the whole import.
std::shared_ptr<DavNode> kernelGraph(const std::string& text) {
    Value value = parseJson(text);
    return JsonImporter().transform(*value.dictionaryValue());
}

// A box as text, for example "17,17 10x10" for position (17, 17) and size 10 by 10. The stream
// drops the fraction of whole numbers and rounds to six significant digits, so two boxes that
// differ beyond that compare equal. The vectors' own description() does print the fraction, which
// is why other expectations here read "(70.0,20.0)".
std::string shape(const DavShape& s) {
    std::ostringstream out;
    out << s.x << "," << s.y << " " << s.width << "x" << s.height;
    return out.str();
}

/// Every element of a kernel graph below the root by identifier: boxes of nodes, ports and
/// labels, and each edge's container, ends and sections.
void describe(const DavNode& node, std::map<std::string, std::string>& out) {
    // Labels of nodes and of ports share the "label " prefix, and a label without an identifier is
    // filed under its text. Two labels with the same key would overwrite one another, so test
    // graphs need distinct identifiers or texts.
    for (const auto& label : node.labels)
        out["label " + label->identifier.value_or(label->text)] = label->text + " " + shape(*label);
    // The port side is part of the text, so a transfer that placed the port correctly but lost its
    // side would still fail the comparison.
    for (const auto& port : node.ports) {
        out["port " + port->identifier.value_or("?")] =
            shape(*port) + " " + valueOf(*port, LayeredOptions::PORT_SIDE).description();
        for (const auto& label : port->labels)
            out["label " + label->identifier.value_or(label->text)] =
                label->text + " " + shape(*label);
    }
    // Naming the container in the text makes a child hung under the wrong parent show up as a
    // difference, even when its box is right.
    for (const auto& child : node.children) {
        out["node " + child->identifier.value_or("?")] =
            shape(*child) + " in " + node.identifier.value_or("root");
        describe(*child, out);
    }
    // Edges are read from the node that contains them, not from their ends. An edge is therefore
    // described once, and one kept at the wrong level of the hierarchy gives a different text.
    for (const auto& edge : node.containedEdges) {
        std::ostringstream text;
        text << "in " << node.identifier.value_or("root") << " from";
        for (const auto* end : edge->sources)
            text << " " << end->identifier.value_or("?");
        text << " to";
        for (const auto* end : edge->targets)
            text << " " << end->identifier.value_or("?");
        // An edge without sections adds nothing here, so an edge without a route stays
        // distinguishable from a routed one. Sections read like " | 57,37 87,37 117,37 [ap>bp]",
        // with an empty name between the brackets where the incoming or outgoing shape is null.
        for (const auto& section : edge->sections) {
            text << " | " << section->startX << "," << section->startY;
            for (const auto& bend : section->bendPoints)
                text << " " << bend->x << "," << bend->y;
            text << " " << section->endX << "," << section->endY;
            text << " ["
                 << (section->incomingShape ? section->incomingShape->identifier.value_or("?") : "")
                 << ">"
                 << (section->outgoingShape ? section->outgoingShape->identifier.value_or("?") : "")
                 << "]";
        }
        // A property that is not set describes itself as "nil", so clearing the routing and
        // leaving it at SPLINES give different texts.
        text << " " << valueOf(*edge, LayeredOptions::EDGE_ROUTING).description() << " "
             << valueOf(*edge, LayeredOptions::JUNCTION_POINTS).description();
        // Edge labels are written into the edge's own entry instead of getting a "label " key, so
        // they add nothing to the size of the map.
        for (const auto& label : edge->labels)
            text << " label " << label->text << " " << shape(*label);
        out["edge " + edge->identifier.value_or("?")] = text.str();
    }
}

// Adds the root's box, which the recursion leaves out, and returns a map ordered by key. Two
// graphs can then be compared entry by entry whatever the order of their children.
std::map<std::string, std::string> described(const DavNode& root) {
    std::map<std::string, std::string> out;
    out["root"] = shape(root);
    describe(root, out);
    return out;
}

/// The layered graph's own layout, every level: node boxes and every edge's points.
void describeLayered(const LGraph& graph, std::vector<std::string>& out) {
    // Edges are reached through the outgoing side of their source port, so an edge with both ends
    // set is not written a second time at its target. Junction points are included because a
    // transfer that shifted them in place would leave the bend points looking intact.
    auto nodeText = [&out](const LNode& node) {
        std::ostringstream text;
        text << node.position->x << "," << node.position->y << " " << node.size->x << "x"
             << node.size->y;
        for (const auto& port : node.ports)
            for (const auto& edge : port->outgoingEdges)
                text << " " << edge->bendPoints->description() << " "
                     << valueOf(*edge, LayeredOptions::JUNCTION_POINTS).description();
        out.push_back(text.str());
    };
    // Layered nodes come before layerless ones, and a nested graph's lines follow directly after
    // its compound node. The result is a list, so a change in the order of nodes counts as a
    // difference just as a moved point does.
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes)
            nodeText(*node);
    for (const auto& node : graph.layerlessNodes) {
        nodeText(*node);
        if (node->nestedGraph)
            describeLayered(*node->nestedGraph, out);
    }
}

std::vector<std::string> describedLayered(const LGraph& graph) {
    std::vector<std::string> out;
    describeLayered(graph, out);
    return out;
}

} // namespace

// Runs the same JSON through two separate kernel graphs: one laid out by the provider in a single
// call, the other imported, laid out and transferred in explicit steps. The second path gives the
// test a moment between layout and transfer at which to take snapshots.
TEST(LayoutTransfer, ANewGraphHoldsTheLayoutTheImportedGraphIsGivenAndNothingMoves) {
    struct Case {
        const char* name;
        const char* json;
    };
    // The cases differ in what the transfer has to carry. The first closes a cycle a, b, c, a
    // through e1, e2 and e3 and has labels on a node, a port and an edge. The last has edges that
    // leave their compound node: "across" runs from A1 to B and "deep" from A2 to C1, while
    // "inner" stays within A.
    const Case cases[] = {
        {"flat with labels, ports and a cycle",
         R"({"children":[
            {"id":"a","width":30,"height":20,"labels":[{"id":"la","text":"A","width":5,"height":5}],
             "layoutOptions":{"org.zeroduz.dav.nodeLabels.placement":"[H_CENTER, V_TOP, INSIDE]",
                              "org.zeroduz.dav.portLabels.placement":"[OUTSIDE]"},
             "ports":[{"id":"ap","width":4,"height":4,"labels":[{"id":"lap","text":"out","width":12,"height":6}]}]},
            {"id":"b","width":30,"height":20},{"id":"c","width":40,"height":25}],
          "edges":[{"id":"e1","sources":["ap"],"targets":["b"],
                    "labels":[{"id":"le1","text":"x","width":8,"height":6}]},
                   {"id":"e2","sources":["b"],"targets":["c"]},
                   {"id":"e3","sources":["c"],"targets":["a"]},
                   {"id":"e4","sources":["ap"],"targets":["c"]}]})"},
        {"splines",
         R"({"layoutOptions":{"org.zeroduz.dav.edgeRouting":"SPLINES"},
          "children":[{"id":"a","width":30,"height":20},{"id":"b","width":30,"height":20},
                      {"id":"c","width":30,"height":20}],
          "edges":[{"id":"e1","sources":["a"],"targets":["b"]},{"id":"e2","sources":["a"],"targets":["c"]},
                   {"id":"e3","sources":["b"],"targets":["c"]}]})"},
        {"network simplex with flexible sizes",
         R"({"layoutOptions":{"org.zeroduz.dav.layered.nodePlacement.strategy":"NETWORK_SIMPLEX",
            "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility.default":"NODE_SIZE"},
          "children":[{"id":"a","width":30,"height":20},{"id":"b","width":30,"height":20},
                      {"id":"c","width":30,"height":60}],
          "edges":[{"id":"e1","sources":["a"],"targets":["b"]},{"id":"e2","sources":["a"],"targets":["c"]}]})"},
        {"nested levels with an edge across them",
         R"({"layoutOptions":{"org.zeroduz.dav.hierarchyHandling":"INCLUDE_CHILDREN",
                             "org.zeroduz.dav.padding":"[top=7,left=9,bottom=7,right=9]"},
          "children":[
            {"id":"A","layoutOptions":{"org.zeroduz.dav.padding":"[top=10,left=10,bottom=10,right=10]",
                                      "org.zeroduz.dav.hierarchyHandling":"INCLUDE_CHILDREN"},
             "children":[{"id":"A1","width":20,"height":20},{"id":"A2","width":20,"height":20}],
             "edges":[{"id":"inner","sources":["A1"],"targets":["A2"]}]},
            {"id":"B","width":30,"height":30},
            {"id":"C","layoutOptions":{"org.zeroduz.dav.hierarchyHandling":"INCLUDE_CHILDREN"},
             "children":[{"id":"C1","width":25,"height":15}]}],
          "edges":[{"id":"across","sources":["A1"],"targets":["B"]},
                   {"id":"deep","sources":["A2"],"targets":["C1"]},
                   {"id":"top","sources":["B"],"targets":["C"]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the layout provider writes onto the imported graph.
        auto reference = kernelGraph(c.json);
        BasicProgressMonitor referenceMonitor;
        LayeredLayoutProvider().layout(*reference, referenceMonitor);
        const auto expected = described(*reference);

        // A fresh import of the same text, so nothing the provider wrote onto the reference can
        // leak into this path. It has to stay alive as long as the layered graph, since the
        // mutating transfer below is handed that graph alone and writes onto this one.
        auto imported = kernelGraph(c.json);
        LGraphRef graph = DavGraphImporter().importGraph(*imported);
        DavLayered driver;
        BasicProgressMonitor monitor;
        // The driver has separate entry points for a flat graph and for one laid out together with
        // its nested levels. The choice follows the root's hierarchy handling, which of these
        // cases the last one sets to INCLUDE_CHILDREN.
        if (valueOf(*imported, LayeredOptions::HIERARCHY_HANDLING).as<HierarchyHandling>() ==
            HierarchyHandling::includeChildren)
            driver.doCompoundLayout(*graph, &monitor);
        else
            driver.doLayout(*graph, &monitor);
        // Both snapshots are taken after the layout and before any transfer, so a later difference
        // can come from the transfer alone.
        const auto layeredBefore = describedLayered(*graph);
        const auto importedBefore = described(*imported);

        std::shared_ptr<DavNode> made = DavGraphLayoutTransferrer().applyLayoutNonMutating(*graph);
        ASSERT_TRUE(made);
        // The new graph stands on its own: its root is not hung into an existing kernel graph.
        EXPECT_EQ(made->parent(), nullptr);
        std::map<std::string, std::string> got = described(*made);
        // This loop proves that nothing expected is missing or different. It would not notice
        // additional elements, which is what the comparison of sizes after it is for.
        for (const auto& [key, value] : expected) {
            auto found = got.find(key);
            ASSERT_NE(found, got.end()) << key;
            EXPECT_EQ(found->second, value) << key;
        }
        EXPECT_EQ(got.size(), expected.size());
        // Neither the layered graph nor the imported graph moved: the mutating transfer after it
        // still writes exactly what the provider wrote.
        EXPECT_EQ(describedLayered(*graph), layeredBefore);
        EXPECT_EQ(described(*imported), importedBefore);
        // The mutating transfer has to come last. It shifts points of the layered graph itself, so
        // running it earlier would spoil the unchanged checks above and feed shifted input to the
        // non-mutating one.
        DavGraphLayoutTransferrer().apply(*graph);
        EXPECT_EQ(described(*imported), expected);
        // The mutating transfer did move the layered graph, so the comparison above had teeth.
        EXPECT_NE(describedLayered(*graph), layeredBefore);
    }
}

namespace {

/// Two nodes a and b of a flat graph with offset (5, 5) and padding 12, joined by an edge from
/// a's port to b's port, with one bend point, as the layered phases leave them.
struct FlatPair {
    // The members are initialised in the order they are declared, and the later ones depend on the
    // earlier: the graph is imported from root, and a, b and edge are references into that graph.
    // Reordering the declarations would read members before they exist.
    std::shared_ptr<DavNode> root = kernelGraph(R"({"children":[
        {"id":"a","width":10,"height":10,"ports":[{"id":"ap"}]},
        {"id":"b","width":10,"height":10,"ports":[{"id":"bp"}]}],
        "edges":[{"id":"e","sources":["ap"],"targets":["bp"]}]})");
    LGraphRef graph = DavGraphImporter().importGraph(*root);
    LNode& a = *graph->layerlessNodes[0];
    LNode& b = *graph->layerlessNodes[1];
    LEdge& edge = *a.ports[0]->outgoingEdges[0];

    // These values replace whatever the import set, so expected results can be worked out by hand
    // without running a layout. Content offset is offset plus padding, 5 + 12 = 17 both ways.
    FlatPair() {
        graph->offset->set(5, 5);
        graph->padding->left = 12;
        graph->padding->top = 12;
        a.position->set(0, 0);
        b.position->set(95, 0);
        // The port's position and its anchor are deliberately uneven, so leaving out either one
        // shows. The edge starts at node + port + anchor: x is 0 - 3 + 43 = 40 and y is 0 + 10 +
        // 10 = 20. At b the same sum gives 95 + 5 + 0 = 100 and 20.
        a.ports[0]->position->set(-3, 10);
        a.ports[0]->anchor->set(43, 10);
        b.ports[0]->position->set(5, 10);
        b.ports[0]->anchor->set(0, 10);
        // The bend point is in the same coordinates as the node positions, before the content
        // offset is added.
        edge.bendPoints->add(70, 20);
    }
};

} // namespace

// The blocks below each build their own FlatPair, because they change ports, sizes and properties
// that would otherwise carry over from one check to the next.
TEST(LayoutTransfer, TheStaticFormsWriteIntoGivenElementsAndKeepTheLayeredPoints) {
    // Positions: the graph's content offset, the port relative to its node.
    {
        FlatPair f;
        auto made = DavGraphLayoutTransferrer::applyLayoutNonMutating(
            *f.graph, DavGraphFactoryImpl::createDavNode());
        ASSERT_EQ(made->children.size(), 2u);
        EXPECT_EQ(shape(*made->children[0]), "17,17 10x10");
        ASSERT_EQ(made->children[0]->ports.size(), 1u);
        // A port's position is relative to its node, so the 17 added to the node must not be added
        // here again.
        EXPECT_EQ(made->children[0]->ports[0]->x, -3);
        EXPECT_EQ(made->children[0]->ports[0]->y, 10);
        EXPECT_EQ(made->children[0]->ports[0]->parent(), made->children[0].get());
        EXPECT_EQ(made->children[1]->parent(), made.get());
        // The route from the absolute anchor (40, 20) over (70, 20) to (100, 20), shifted by the
        // content offset (12 + 5 each way).
        ASSERT_EQ(made->containedEdges.size(), 1u);
        const DavEdge& e = *made->containedEdges[0];
        EXPECT_EQ(e.containingNode(), made.get());
        ASSERT_EQ(e.sections.size(), 1u);
        EXPECT_EQ(e.sections[0]->startX, 57);
        EXPECT_EQ(e.sections[0]->startY, 37);
        ASSERT_EQ(e.sections[0]->bendPoints.size(), 1u);
        EXPECT_EQ(e.sections[0]->bendPoints[0]->x, 87);
        EXPECT_EQ(e.sections[0]->endX, 117);
        ASSERT_EQ(e.sources.size(), 1u);
        EXPECT_EQ(e.sources[0], made->children[0]->ports[0].get());
        EXPECT_EQ(e.targets[0], made->children[1]->ports[0].get());
        // The link is checked from both directions: the edge names its ports, and the source port
        // lists the edge among its outgoing ones.
        EXPECT_EQ(made->children[0]->ports[0]->outgoingEdges,
                  std::vector<DavEdge*>{made->containedEdges[0].get()});
        EXPECT_EQ(e.sections[0]->incomingShape, e.sources[0]);
        // The layered edge keeps its one bend point, unshifted.
        EXPECT_EQ(f.edge.bendPoints->description(), "(70.0,20.0)");
        // The kernel graph it was imported from is untouched.
        EXPECT_EQ(f.root->children[0]->x, 0);
        EXPECT_TRUE(f.root->containedEdges[0]->sections.empty());
    }

    // The edge form into a caller's edge: one section is left of two, a target offset ends the
    // route further left, junction points are shifted copies, routing other than splines clears
    // the kernel edge's.
    struct EdgeCase {
        // The field end is the expected last point of the route, and routingAfter is how the
        // kernel edge's routing property describes itself after the call.
        const char* name;
        EdgeRouting routing;
        bool targetOffset;
        std::string end, routingAfter;
    };
    for (const EdgeCase& c :
         {EdgeCase{"orthogonal", EdgeRouting::ORTHOGONAL, false, "112,32", "nil"},
          EdgeCase{"splines", EdgeRouting::SPLINES, false, "112,32", "SPLINES"},
          EdgeCase{"target offset", EdgeRouting::POLYLINE, true, "110,32", "nil"}}) {
        SCOPED_TRACE(c.name);
        FlatPair f;
        // Moves the 40 from the anchor into the port's position. The absolute start is still (40,
        // 20), so the first point again depends on the sum and not on how it is split.
        f.a.ports[0]->position->set(40, 10);
        f.a.ports[0]->anchor->set(0, 10);
        f.b.ports[0]->position->set(5, 10);
        f.b.position->set(95, 0);
        // The test keeps its own pointer to the chain, so it can tell afterwards whether the
        // transfer shifted this chain or a copy of it.
        auto junctions =
            std::make_shared<KVectorChain>(KVectorChain{std::make_shared<KVector>(70, 20)});
        f.edge.setProperty(LayeredOptions::JUNCTION_POINTS, junctions);
        if (c.targetOffset)
            f.edge.setProperty(InternalProperties::TARGET_OFFSET, std::make_shared<KVector>(-2, 0));
        auto kernel = DavGraphFactoryImpl::createDavEdge();
        // The kernel edge starts out with leftovers of an earlier layout. The spare section must
        // go, and the old bend point must not survive, or it would appear as an extra point in the
        // route.
        kernel->sections.push_back(DavGraphFactoryImpl::createDavEdgeSection());
        kernel->sections.push_back(DavGraphFactoryImpl::createDavEdgeSection());
        kernel->sections[0]->bendPoints.push_back(DavGraphFactoryImpl::createDavBendPoint());
        // Set to SPLINES beforehand so that clearing is visible: for the other two routings the
        // property must end up as "nil".
        kernel->setProperty(LayeredOptions::EDGE_ROUTING, EdgeRouting::SPLINES);
        // With an offset of 12 the start becomes 40 + 12 = 52 and 20 + 12 = 32, the bend 70 + 12 =
        // 82, and the end 100 + 12 = 112. The target offset of -2 moves the last x to 110 and
        // leaves the other points alone.
        DavGraphLayoutTransferrer::applyEdgeLayout(f.edge, *kernel, c.routing, KVector(12, 12),
                                                   KVector());
        ASSERT_EQ(kernel->sections.size(), 1u);
        const DavEdgeSection& s = *kernel->sections[0];
        std::ostringstream route;
        route << s.startX << "," << s.startY;
        for (const auto& bend : s.bendPoints)
            route << " " << bend->x << "," << bend->y;
        route << " " << s.endX << "," << s.endY;
        EXPECT_EQ(route.str(), "52,32 82,32 " + c.end);
        EXPECT_EQ(s.incomingShape, nullptr);
        EXPECT_EQ(valueOf(*kernel, LayeredOptions::EDGE_ROUTING).description(), c.routingAfter);
        EXPECT_EQ(valueOf(*kernel, LayeredOptions::JUNCTION_POINTS).description(), "(82.0,32.0)");
        EXPECT_EQ(junctions->description(), "(70.0,20.0)");
        EXPECT_EQ(f.edge.bendPoints->description(), "(70.0,20.0)");
    }

    // The node form: the size is written only where the layout decides it.
    {
        FlatPair f;
        // The layered size differs from the kernel node's 10 by 10, so the resulting box reveals
        // which of the two was kept.
        f.a.size->set(44, 33);
        auto plain = DavGraphFactoryImpl::createDavNode();
        plain->setDimensions(10, 10);
        DavGraphLayoutTransferrer::applyNodeLayout(f.a, *plain, KVector(17, 17));
        EXPECT_EQ(shape(*plain), "17,17 10x10");
        auto constrained = DavGraphFactoryImpl::createDavNode();
        constrained->setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS,
                                 SizeConstraint::minimumSize());
        // With a size constraint on the kernel node the layered size replaces its own, while the
        // position is again the layered position (0, 0) plus the given offset.
        DavGraphLayoutTransferrer::applyNodeLayout(f.a, *constrained, KVector(1, 2));
        EXPECT_EQ(shape(*constrained), "1,2 44x33");
        f.graph->setProperty(LayeredOptions::NODE_PLACEMENT_STRATEGY,
                             NodePlacementStrategy::NETWORK_SIMPLEX);
        // The strategy sits on the graph and the flexibility on the node; together they let node
        // placement change sizes, so the size is now written even though this kernel node has no
        // size constraint.
        f.a.setProperty(
            Property<Value>("org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility"),
            Value(NodeFlexibility::NODE_SIZE));
        // Uses the same kernel node again with a zero offset. Its position goes from (17, 17) to
        // (0, 0), which shows that the position is assigned and not added to the old one.
        DavGraphLayoutTransferrer::applyNodeLayout(f.a, *plain, KVector());
        EXPECT_EQ(shape(*plain), "0,0 44x33");
    }

    // The graph node keeps only the port-label size constraint.
    for (const auto& [given, kept] :
         {std::pair{SizeConstraint::portLabels().unionWith(SizeConstraint::minimumSize()),
                    SizeConstraint::portLabels()},
          std::pair{SizeConstraint::minimumSize(), SizeConstraint{}}}) {
        FlatPair f;
        auto kernel = DavGraphFactoryImpl::createDavNode();
        // From the union of port labels and minimum size, port labels remain. From minimum size
        // alone nothing remains, so the result equals an empty constraint set.
        kernel->setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS, given);
        DavGraphLayoutTransferrer::applyParentNodeLayout(*f.graph, *kernel);
        EXPECT_EQ(kernel->getProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS), kept);
    }
}

TEST(LayoutTransfer, AnEdgeOutOfANestedGraphIsShiftedIntoTheCoordinatesItIsKeptIn) {
    // The top level at offset (0, 0) without padding holds compound node A at (30, 40); A's
    // nested graph has padding 10 left and top. The edge from A1 inside A to B at the top level
    // is kept in the top level's coordinates.
    auto root =
        kernelGraph(R"({"layoutOptions":{"org.zeroduz.dav.hierarchyHandling":"INCLUDE_CHILDREN"},
        "children":[{"id":"A","layoutOptions":{"org.zeroduz.dav.hierarchyHandling":"INCLUDE_CHILDREN"},
                     "children":[{"id":"A1","width":10,"height":10}]},
                    {"id":"B","width":10,"height":10}],
        "edges":[{"id":"across","sources":["A1"],"targets":["B"]}]})");
    LGraphRef top = DavGraphImporter().importGraph(*root);
    // Zeroing the top level's padding and offset leaves A's position and the nested padding as the
    // sole contributions, so the sums below have no other terms.
    top->padding->left = top->padding->top = 0;
    top->offset->set(0, 0);
    LNode* compound = nullptr;
    // The compound node is recognised by its nested graph instead of by its index, so the test
    // does not rely on the order in which the importer adds A and B.
    for (const auto& node : top->layerlessNodes)
        if (node->nestedGraph)
            compound = node.get();
    ASSERT_TRUE(compound);
    compound->position->set(30, 40);
    LGraph& nested = *compound->nestedGraph;
    nested.offset->set(0, 0);
    nested.padding->left = nested.padding->top = 10;
    LNode& inner = *nested.layerlessNodes[0];
    // The JSON gives A1 no port, yet the layered edge needs one to attach to, so the importer must
    // have made it.
    ASSERT_FALSE(inner.ports.empty());
    ASSERT_FALSE(inner.ports[0]->outgoingEdges.empty());
    LEdge& across = *inner.ports[0]->outgoingEdges[0];
    // The shift depends on this property: it names the graph in whose coordinates the edge is
    // kept, here the top level although the source lies inside A.
    ASSERT_EQ(elementIn<LGraph>(valueOf(across, InternalProperties::COORDINATE_SYSTEM_ORIGIN)),
              top.get());
    // The hierarchical offset is A's position alone, (30, 40). The nested padding of 10 is not
    // part of it and enters separately during the transfer, giving 0 + 10 + 30 = 40 and 0 + 10 +
    // 40 = 50 for the bend point.
    const KVector offset =
        DavGraphLayoutTransferrer::calculateHierarchicalOffsetNonMutating(across);
    EXPECT_EQ(offset.x, 30);
    EXPECT_EQ(offset.y, 40);
    EXPECT_EQ(DavGraphLayoutTransferrer().calculateHierarchicalOffset(across).x, 30);
    across.bendPoints->add(0, 0);

    auto made = DavGraphLayoutTransferrer().applyLayoutNonMutating(*top);
    const auto got = described(*made);
    // The one bend point at (0, 0) of A's content lands at (40, 50) of the top level, and the
    // edge is kept by the top level's node, not by A's.
    ASSERT_TRUE(got.contains("edge across"));
    EXPECT_NE(got.at("edge across").find("in root from A1 to B | "), std::string::npos)
        << got.at("edge across");
    EXPECT_NE(got.at("edge across").find(" 40,50 "), std::string::npos) << got.at("edge across");
    // Compares just the tail that names the container, since the box is of no interest here. A1
    // stays inside A even though its edge is held by the root.
    EXPECT_EQ(got.at("node A1").substr(got.at("node A1").find(" in ")), " in A");
    EXPECT_EQ(across.bendPoints->description(), "(0.0,0.0)");
}

TEST(LayoutTransfer, NodesAreCollectedLayerByLayerThenTheLayerlessOnes) {
    auto root = kernelGraph(R"({"children":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}]})");
    LGraphRef graph = DavGraphImporter().importGraph(*root);
    // A copy of the list, so the nodes remain reachable by index after the graph's own list is
    // replaced below.
    std::vector<LNodeRef> nodes = graph->layerlessNodes;
    ASSERT_EQ(nodes.size(), 4u);
    // A dummy that stands for no kernel node is passed over.
    auto dummy = std::make_shared<LNode>();
    Layer& first = graph->addLayer();
    Layer& second = graph->addLayer();
    // The second layer is filled before the first, and the layerless nodes are listed against
    // their import order. The expected order c, a, d, b therefore follows from the graph's
    // structure, not from the order of import or of these assignments.
    second.nodes = {nodes[0]};
    first.nodes = {nodes[2], dummy};
    graph->layerlessNodes = {nodes[3], nodes[1]};
    std::vector<std::string> order;
    // The identifier is dereferenced directly, which relies on the collected nodes having a kernel
    // node behind them; the dummy has none.
    for (LNode* node : DavGraphLayoutTransferrer::collectNodes(*graph))
        order.push_back(*DavGraphTransformer::getOriginIdentifier(*node));
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "d", "b"}));
}

} // namespace layouttransfertests
