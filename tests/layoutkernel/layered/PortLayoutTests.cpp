// Whole layered layouts of kernel graphs that send edges through north/south port dummies,
// inverted port dummies, high-degree tree layers and the greedy switch: every port must stay on
// its side, every edge must come back from the dummies attached to its own ports, and the layout
// must be the same for the same input. Port sides and the other options are set as typed values
// on the imported graph.

#include "../LaidOutJson.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/core/graph/JsonExporter.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"
#include "layoutkernel/layered/LayeredLayoutProvider.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace portlayouttests {

using namespace layout;

namespace {

using layout::testing::Box;
using layout::testing::number;
using layout::testing::Point;
using layout::testing::text;

// What the checks need from one layout, looked up by id. Nodes and ports share the boxes map, so
// an id may stand for one of them only; a port named like a node would overwrite its box.
struct Laid {
    std::map<std::string, Box> boxes; // nodes and ports, absolute
    std::map<std::string, std::vector<Point>> routes;
    // The ids of the first source and first target, each of which may name a node or a port.
    std::map<std::string, std::pair<std::string, std::string>> ends;
    std::size_t nodeCount = 0;
    std::string json;
};

/// Lays the JSON graph out after `typed` set options on the kernel graph as typed values (the
/// layered options read enumerations and integers only in their own types).
Laid run(const std::string& json, const std::function<void(DavNode&)>& typed) {
    // The order matters: import, then the typed options, then the layout in place, then the
    // export. The results below are read back from the exported dictionary and not from the kernel
    // graph, so the exporter is tested along with the layout.
    Value input = parseJson(json);
    auto root = JsonImporter().transform(*input.dictionaryValue());
    typed(*root);
    LayeredLayoutProvider provider;
    BasicProgressMonitor monitor;
    provider.layout(*root, monitor);
    Dictionary output = JsonExporter().exportGraph(*root);
    Laid laid;
    laid.json = writeJson(Value(output));
    // Children and edges are dereferenced without a check, so a test graph must have both lists.
    // Children of children are not visited, which is why a child's own coordinates can be taken as
    // absolute.
    for (const Value& child : *output.find("children")->arrayValue()) {
        const Dictionary& c = *child.dictionaryValue();
        ++laid.nodeCount;
        Box box{number(c, "x"), number(c, "y"), number(c, "width"), number(c, "height")};
        laid.boxes[text(c.find("id"))] = box;
        if (const Value* ports = c.find("ports"))
            for (const Value& port : *ports->arrayValue()) {
                const Dictionary& p = *port.dictionaryValue();
                // Port coordinates are relative to their node, so the node's corner is added: a
                // port at x 60 on a node at x 100 is stored at 160.
                laid.boxes[text(p.find("id"))] = {box.x + number(p, "x"), box.y + number(p, "y"),
                                                  number(p, "width"), number(p, "height")};
            }
    }
    for (const Value& edge : *output.find("edges")->arrayValue()) {
        const Dictionary& e = *edge.dictionaryValue();
        const std::string id = text(e.find("id"));
        laid.ends[id] = {text(&e.find("sources")->arrayValue()->front()),
                         text(&e.find("targets")->arrayValue()->front())};
        // Creating the entry before looking for sections keeps an edge without a route in the map
        // as an empty list. The route check then reports it as lost instead of passing over it.
        auto& points = laid.routes[id];
        const Value* sections = e.find("sections");
        if (!sections || sections->arrayValue()->empty())
            continue;
        // Later sections are ignored; the test edges have one source and one target each.
        const Dictionary& s = *sections->arrayValue()->front().dictionaryValue();
        auto point = [](const Value* v) {
            return Point{number(*v->dictionaryValue(), "x"), number(*v->dictionaryValue(), "y")};
        };
        // Start, bends and end are appended in this order, so front() and back() are the
        // attachment points and neighbouring entries form the segments.
        points.push_back(point(s.find("startPoint")));
        if (const Value* bends = s.find("bendPoints"))
            for (const Value& b : *bends->arrayValue())
                points.push_back(point(&b));
        points.push_back(point(s.find("endPoint")));
    }
    return laid;
}

// Accepts points inside the box as well as on its border, with a small slack for rounding. A box
// from x 10 with width 4 takes x values from 10 to 14, give or take 1e-6.
bool near(const Box& b, Point p) {
    constexpr double slack = 1e-6;
    return p.x >= b.x - slack && p.x <= b.x + b.w + slack && p.y >= b.y - slack &&
           p.y <= b.y + b.h + slack;
}

// Checks the node count, that each route has at least two points, and that its ends touch the
// boxes named in ends. The failed ASSERT leaves this function only, and the calling test goes on.
// An end id that is neither a node nor a port makes at() throw.
void expectAttachedRoutes(const Laid& laid, std::size_t nodes, bool orthogonal,
                          const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(laid.nodeCount, nodes);
    for (const auto& [id, points] : laid.routes) {
        ASSERT_GE(points.size(), 2u) << id << " lost its route";
        const auto& [source, target] = laid.ends.at(id);
        EXPECT_TRUE(near(laid.boxes.at(source), points.front()))
            << id << " starts at " << points.front().x << "," << points.front().y;
        EXPECT_TRUE(near(laid.boxes.at(target), points.back()))
            << id << " ends at " << points.back().x << "," << points.back().y;
        if (!orthogonal)
            continue;
        // A segment passes if either coordinate stays the same, so one of zero length passes too.
        // Going from (0,0) to (5,0) is accepted, to (5,3) is not.
        for (std::size_t i = 1; i < points.size(); ++i)
            EXPECT_TRUE(std::abs(points[i].x - points[i - 1].x) < 1e-6 ||
                        std::abs(points[i].y - points[i - 1].y) < 1e-6)
                << id << " segment " << i << " is slanted";
    }
}

// No position is given, since placing the port on its side is what the layout has to do.
std::string port(const std::string& id) {
    return R"({"id":")" + id + R"(","width":4,"height":4})";
}

std::string edge(const std::string& id, const std::string& from, const std::string& to) {
    return R"({"id":")" + id + R"(","sources":[")" + from + R"("],"targets":[")" + to + R"("]})";
}

// A hub with fixed-side ports on all four sides (the side is the port name's first letter):
// north and south ports with incoming, outgoing and in/out edges, a same-side loop, a
// north-to-south loop, and an inverted east input port.
const std::string kPortGraph = [] {
    // The hub's text is left open inside its ports array, so that the loop can append the ports
    // before the array and the object are closed.
    std::string hub = R"({"id":"h","width":60,"height":40,"ports":[)";
    bool first = true;
    for (const char* id : {"n1", "n2", "n3", "e1", "e2", "s1", "s2", "s3", "w1"}) {
        hub += (first ? "" : ",") + port(id);
        first = false;
    }
    // Closes the ports array and the hub. The other nodes follow with a leading comma each, which
    // is valid because the hub stands first in the list.
    std::string children = hub + "]}";
    for (const char* id : {"a", "b", "c", "d", "f"})
        children += std::string(R"(,{"id":")") + id + R"(","width":20,"height":20})";
    // Several ports carry more than one edge: n3 takes io1 in and sends io2 out, n1 is the target
    // of in1 and the source of loop2, and s3 ends loop2 and starts south. The edge inv enters at
    // e2, an east port, which makes that the inverted one.
    std::string edges = edge("in1", "a", "n1") + "," + edge("out1", "n2", "b") + "," +
                        edge("io1", "c", "n3") + "," + edge("io2", "n3", "d") + "," +
                        edge("loop1", "s1", "s2") + "," + edge("loop2", "n1", "s3") + "," +
                        edge("inv", "f", "e2") + "," + edge("main", "w1", "e1") + "," +
                        edge("plain", "a", "w1") + "," + edge("south", "s3", "f");
    return R"({"children":[)" + children + R"(],"edges":[)" + edges + "]}";
}();

// Gives ports their sides as typed values, between import and layout. Nodes without ports keep
// their own constraints, so in kPortGraph this touches the hub alone.
void fixHubPorts(DavNode& root) {
    for (const auto& child : root.children) {
        if (child->ports.empty())
            continue;
        child->setProperty(CoreOptions::PORT_CONSTRAINTS, Value(PortConstraints::fixedSide));
        for (const auto& p : child->ports) {
            // Copies the character out before the temporary string is gone. Letters other than n,
            // e and s, and also a missing identifier, end up as WEST, so a new port name must
            // start with the letter of its side.
            const char c = p->identifier.value_or("?")[0];
            const PortSide side = c == 'n'   ? PortSide::NORTH
                                  : c == 'e' ? PortSide::EAST
                                  : c == 's' ? PortSide::SOUTH
                                             : PortSide::WEST;
            p->setProperty(CoreOptions::PORT_SIDE, Value(side));
        }
    }
}

/// Which side of its node's box a port lies on.
PortSide sideOf(const Box& node, const Box& port) {
    // The tests run in order and the first match wins, so a port beyond a corner counts as north
    // or south before east. With a node from y 0 to 40, a port of height 4 at y -4 is NORTH and
    // one at y 40 is SOUTH. WEST is what remains, so a port lying inside the box is also reported
    // as WEST.
    if (port.y + port.h <= node.y + 1e-6)
        return PortSide::NORTH;
    if (port.y >= node.y + node.h - 1e-6)
        return PortSide::SOUTH;
    if (port.x >= node.x + node.w - 1e-6)
        return PortSide::EAST;
    return PortSide::WEST;
}

TEST(PortLayouts, NorthSouthAndInvertedPortsComeBackOnTheirPorts) {
    struct Case {
        const char* name;
        std::function<void(DavNode&)> options;
        // Whether segments must run parallel to an axis. Polyline and spline routes are checked at
        // their ends only.
        bool orthogonal;
    };
    // The first case changes no option and expects axis-parallel routes, so it also pins down the
    // default routing.
    const std::vector<Case> cases{
        {"orthogonal", [](DavNode&) {}, true},
        {"polyline",
         [](DavNode& r) { r.setProperty(CoreOptions::EDGE_ROUTING, Value(EdgeRouting::POLYLINE)); },
         false},
        {"splines",
         [](DavNode& r) { r.setProperty(CoreOptions::EDGE_ROUTING, Value(EdgeRouting::SPLINES)); },
         false},
        {"one-sided greedy switch",
         [](DavNode& r) {
             r.setProperty(LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_TYPE,
                           Value(GreedySwitchType::ONE_SIDED));
         },
         true},
        {"no greedy switch",
         [](DavNode& r) {
             r.setProperty(LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_TYPE,
                           Value(GreedySwitchType::OFF));
         },
         true},
    };
    for (const Case& c : cases) {
        // Captures the case by reference, which is fine because it is used within the same turn of
        // the loop. The same function prepares both runs, so a difference between them comes from
        // the layout and not from the options.
        auto typed = [&](DavNode& root) {
            fixHubPorts(root);
            c.options(root);
        };
        Laid laid = run(kPortGraph, typed);
        // Six nodes are the hub and a, b, c, d and f. A higher count would mean that dummy nodes
        // had leaked into the exported graph.
        expectAttachedRoutes(laid, 6, c.orthogonal, c.name);
        const Box& hub = laid.boxes.at("h");
        for (const char* id : {"n1", "n2", "n3", "e1", "e2", "s1", "s2", "s3", "w1"}) {
            const PortSide expected = id[0] == 'n'   ? PortSide::NORTH
                                      : id[0] == 'e' ? PortSide::EAST
                                      : id[0] == 's' ? PortSide::SOUTH
                                                     : PortSide::WEST;
            EXPECT_EQ(sideOf(hub, laid.boxes.at(id)), expected) << c.name << " " << id;
        }
        // Parses and lays out the text once more with a fresh importer and provider, then compares
        // the written bytes, which covers node order and bend points as well as sizes.
        EXPECT_EQ(run(kPortGraph, typed).json, laid.json) << c.name;
    }
}

TEST(PortLayouts, HighDegreeTreesAndGreedySwitchKeepRoutesWhole) {
    // A hub fed by four leaves and a two-level tree; tree treatment on with a low threshold.
    std::string children =
        R"({"id":"hub","width":30,"height":30},{"id":"x","width":20,"height":20},{"id":"y","width":20,"height":20},{"id":"z","width":20,"height":20},{"id":"t1","width":20,"height":20},{"id":"t2","width":20,"height":20})";
    // The edges form a chain hub, x, y, z leaving the hub and a chain t2, t1 leading into it, so
    // t1 is the tree's root next to the hub.
    std::string edges = edge("ex", "hub", "x") + "," + edge("exy", "x", "y") + "," +
                        edge("eyz", "y", "z") + "," + edge("et1", "t2", "t1") + "," +
                        edge("et2", "t1", "hub");
    // The four leaves bring the hub to six edges: l0 to l3, et2 coming in and ex going out. The
    // other nodes have two at most, so with a threshold of 4 the hub alone counts as high-degree.
    for (int i = 0; i < 4; ++i) {
        const std::string id = "l" + std::to_string(i);
        children += R"(,{"id":")" + id + R"(","width":20,"height":20})";
        edges += "," + edge("e" + id, id, "hub");
    }
    const std::string json = R"({"children":[)" + children + R"(],"edges":[)" + edges + "]}";
    for (GreedySwitchType greedy : {GreedySwitchType::TWO_SIDED, GreedySwitchType::ONE_SIDED}) {
        auto typed = [&](DavNode& root) {
            root.setProperty(LayeredOptions::HIGH_DEGREE_NODES_TREATMENT, Value(true));
            root.setProperty(LayeredOptions::HIGH_DEGREE_NODES_THRESHOLD, Value(std::int64_t{4}));
            root.setProperty(LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_TYPE,
                             Value(greedy));
        };
        Laid laid = run(json, typed);
        // Ten nodes: the hub, x, y, z, t1, t2 and the four leaves. Nodes taken out for the tree
        // treatment must therefore all be back in the export.
        expectAttachedRoutes(laid, 10, true, "high degree");
        // The leaves and the tree root stand in the layer right before the hub, the tree's
        // second level one further.
        const Box& hub = laid.boxes.at("hub");
        // The 20 is the width of these nodes, so the test compares right edges with the hub's left
        // edge: a leaf at x 0 needs the hub beyond x 20.
        for (const char* leaf : {"l0", "l1", "l2", "l3", "t1"})
            EXPECT_LT(laid.boxes.at(leaf).x + 20, hub.x) << leaf;
        EXPECT_LT(laid.boxes.at("t2").x + 20, laid.boxes.at("t1").x);
        EXPECT_EQ(run(json, typed).json, laid.json);
    }
}

} // namespace

} // namespace portlayouttests
