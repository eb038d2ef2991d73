// Whole layered layouts through the JSON entry, checked by properties any correct layout has:
// nodes apart, edge routes that start and end on their nodes, straight orthogonal segments, the
// direction honoured, and byte-identical output for identical input.

#include "../LaidOutJson.hpp"

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace layeredendtoendtests {

using namespace layout;

namespace {

using layout::testing::Box;
using layout::testing::number;
using layout::testing::Point;
using layout::testing::text;

// An edge read back from the output, with its first source, first target and first section. An
// edge that came back without a section has empty points, and expectSoundLayout reports that.
struct Route {
    std::string id, source, target;
    std::vector<Point> points; // start, bend points, end
    std::vector<std::pair<std::string, Box>> labels;
};
// The parts of an output that the checks look at. Nodes and ports come from the top level of the
// graph alone; routes keep the order of the output's edge array, so tests can pick one by index.
struct Result {
    Box graph;
    std::map<std::string, Box> nodes;
    std::map<std::string, Box> ports; // absolute
    std::vector<Route> routes;
    std::string text;
};

// Reads an x/y object. The value must be present, as the pointer is dereferenced without a check.
Point point(const Value* v) {
    const Dictionary& d = *v->dictionaryValue();
    return {number(d, "x"), number(d, "y")};
}

// Slack for floating-point rounding, in layout units. The containment checks widen a box by it,
// while overlap() shrinks the comparison by it, so rounding cannot fail a correct layout either
// way.
constexpr double kTolerance = 1e-6;

// Parses the input, lays it out and flattens the top level of the output into a Result. Children
// of children are not collected, which is why the tests on nested graphs read the output
// dictionary themselves.
Result layoutJson(DAV& dav, const std::string& json) {
    Value input = parseJson(json);
    Dictionary output = dav.layout(*input.dictionaryValue(), std::nullopt, 10);
    Result result;
    // Serialises the complete output, nested graphs included, so a comparison of text also covers
    // what the other fields leave out.
    result.text = writeJson(Value(output));
    result.graph = {number(output, "x"), number(output, "y"), number(output, "width"),
                    number(output, "height")};
    if (const Value* children = output.find("children"))
        for (const Value& child : *children->arrayValue()) {
            const Dictionary& c = *child.dictionaryValue();
            Box box{number(c, "x"), number(c, "y"), number(c, "width"), number(c, "height")};
            std::string id = text(c.find("id"));
            result.nodes[id] = box;
            if (const Value* ports = c.find("ports"))
                for (const Value& port : *ports->arrayValue()) {
                    const Dictionary& p = *port.dictionaryValue();
                    // Port positions are relative to their node, whereas the points of top-level
                    // edges are compared in graph coordinates. A port at x 30 in a node at x 50 is
                    // stored at x 80.
                    result.ports[text(p.find("id"))] = {box.x + number(p, "x"),
                                                        box.y + number(p, "y"), number(p, "width"),
                                                        number(p, "height")};
                }
        }
    if (const Value* edges = output.find("edges"))
        for (const Value& edge : *edges->arrayValue()) {
            const Dictionary& e = *edge.dictionaryValue();
            Route route;
            route.id = text(e.find("id"));
            // The edges in these tests have one source and one target, so the front entry stands
            // for the whole list.
            route.source = text(&e.find("sources")->arrayValue()->front());
            route.target = text(&e.find("targets")->arrayValue()->front());
            const Value* sections = e.find("sections");
            // A missing or empty section list is no error at this point: the route is kept with no
            // points, so that the number of routes still equals the number of edges.
            if (sections && !sections->arrayValue()->empty()) {
                const Dictionary& s = *sections->arrayValue()->front().dictionaryValue();
                // The order start, bends, end matters: neighbouring points are later read as
                // segments, and front() and back() as the two ends of the edge.
                route.points.push_back(point(s.find("startPoint")));
                if (const Value* bends = s.find("bendPoints"))
                    for (const Value& b : *bends->arrayValue())
                        route.points.push_back(point(&b));
                route.points.push_back(point(s.find("endPoint")));
            }
            if (const Value* labels = e.find("labels"))
                for (const Value& label : *labels->arrayValue()) {
                    const Dictionary& l = *label.dictionaryValue();
                    route.labels.emplace_back(text(l.find("text")),
                                              Box{number(l, "x"), number(l, "y"),
                                                  number(l, "width"), number(l, "height")});
                }
            result.routes.push_back(route);
        }
    return result;
}

// The border counts as inside, and so does a point up to the tolerance beyond it.
bool within(const Box& b, Point p) {
    return p.x >= b.x - kTolerance && p.x <= b.x + b.w + kTolerance && p.y >= b.y - kTolerance &&
           p.y <= b.y + b.h + kTolerance;
}

// Being in line with a side is not enough, hence the call to within(). For a box at 0,0 of size
// 30x20, the point 30,10 passes; 30,50 is in line with the right side but lies below the box and
// fails; 15,10 is inside but on no side and fails.
bool onBorder(const Box& b, Point p) {
    bool onVertical = std::abs(p.x - b.x) < kTolerance || std::abs(p.x - b.x - b.w) < kTolerance;
    bool onHorizontal = std::abs(p.y - b.y) < kTolerance || std::abs(p.y - b.y - b.h) < kTolerance;
    return within(b, p) && (onVertical || onHorizontal);
}

// Boxes overlap when their extents intersect on both axes by more than the tolerance. Boxes that
// merely touch are apart: with x ranges 0 to 30 and 30 to 60, the test 30 < 30 - 1e-6 is false.
bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w - kTolerance && b.x < a.x + a.w - kTolerance &&
           a.y < b.y + b.h - kTolerance && b.y < a.y + a.h - kTolerance;
}

/// Whether an edge end lies where it attaches: on the named port (its anchor lies within it), or
/// on the border of the named node.
bool attached(const Result& r, const std::string& id, Point p) {
    // An edge may name a port or a node, so the ports are searched first and any other id is taken
    // for a node. An id that is neither makes at() throw, which fails the test instead of letting
    // the end pass.
    if (auto port = r.ports.find(id); port != r.ports.end())
        return within(port->second, p);
    return onBorder(r.nodes.at(id), p);
}

/// Checks what every layout must satisfy; orthogonal asks for axis-parallel segments.
void expectSoundLayout(const Result& r, bool orthogonal, const std::string& what) {
    // Adds the caller's description to every failure reported until this function returns, so a
    // failing sample in a loop can be told from the others.
    SCOPED_TRACE(what);
    // Starting b after a visits each pair once and never compares a node with itself.
    for (auto a = r.nodes.begin(); a != r.nodes.end(); ++a)
        for (auto b = std::next(a); b != r.nodes.end(); ++b)
            EXPECT_FALSE(overlap(a->second, b->second)) << a->first << " overlaps " << b->first;
    for (const Route& route : r.routes) {
        // This has to be an ASSERT, since front() and back() below need points to exist. It
        // returns from this function only: the remaining routes go unchecked, but the calling test
        // carries on.
        ASSERT_GE(route.points.size(), 2u) << route.id << " has no route";
        Point start = route.points.front(), end = route.points.back();
        EXPECT_TRUE(attached(r, route.source, start))
            << route.id << " starts at " << start.x << "," << start.y;
        EXPECT_TRUE(attached(r, route.target, end))
            << route.id << " ends at " << end.x << "," << end.y;
        if (!orthogonal)
            continue;
        // A segment runs from point i - 1 to point i, so a route of two points has one segment,
        // numbered 1. Two equal points also pass, because both differences are zero.
        for (std::size_t i = 1; i < route.points.size(); ++i) {
            Point p = route.points[i - 1], q = route.points[i];
            EXPECT_TRUE(std::abs(p.x - q.x) < kTolerance || std::abs(p.y - q.y) < kTolerance)
                << route.id << " segment " << i << " is slanted";
        }
    }
}

// Wraps three bare fragments in their brackets. Each fragment is a comma-separated list without
// enclosing braces, and an empty string is valid, giving an empty object or array.
std::string graphJson(const std::string& options, const std::string& children,
                      const std::string& edges) {
    return R"({"layoutOptions":{)" + options + R"(},"children":[)" + children + R"(],"edges":[)" +
           edges + "]}";
}

// Gives every node the same size, 30x20. The comma goes before each element except the first,
// recognised by the still empty result. Ids are inserted unescaped, so they must not contain
// quotes or backslashes.
std::string nodes(const std::vector<std::string>& ids) {
    std::string result;
    for (const auto& id : ids)
        result += std::string(result.empty() ? "" : ",") + R"({"id":")" + id +
                  R"(","width":30,"height":20})";
    return result;
}

// Edge ids count up from e0 by position, so repeated pairs stay distinct edges: {a,b},{a,b}
// becomes e0 and e1.
std::string edges(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string result;
    int n = 0;
    for (const auto& [from, to] : pairs)
        result += std::string(result.empty() ? "" : ",") + R"({"id":"e)" + std::to_string(n++) +
                  R"(","sources":[")" + from + R"("],"targets":[")" + to + R"("]})";
    return result;
}

// GoogleTest builds a new fixture for each test, so tests do not share an engine.
class LayeredEndToEnd : public ::testing::Test {
protected:
    // One engine serves all layouts of a test, so state left behind by one run could show up in
    // the next.
    DAV dav;
};

// Small graphs whose faults show: a long edge across layers, a cycle, a diamond with a shortcut,
// parallel edges, disconnected parts.
struct Sample {
    const char* name;
    // Fragments in the form graphJson expects, as built by nodes() and edges().
    std::string children, edges;
};
// In the first sample the edge a->d runs beside the chain a, b, c, d and so has to pass the layers
// of b and c.
const std::vector<Sample> kSamples = {
    {"chain with a long edge", nodes({"a", "b", "c", "d"}),
     edges({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"a", "d"}})},
    {"cycle", nodes({"a", "b", "c"}), edges({{"a", "b"}, {"b", "c"}, {"c", "a"}})},
    {"diamond with shortcut", nodes({"s", "l", "r", "m", "t"}),
     edges({{"s", "l"}, {"s", "r"}, {"l", "m"}, {"r", "m"}, {"m", "t"}, {"s", "t"}})},
    {"parallel edges and two parts", nodes({"a", "b", "x", "y"}),
     edges({{"a", "b"}, {"a", "b"}, {"x", "y"}})},
};

// Without crossing minimisation long edges go through dummy nodes that must vanish again.
const char* kNoCrossingMinimization =
    R"("org.zeroduz.dav.layered.crossingMinimization.strategy":"NONE")";

// Lays out each sample four times: with and without crossing minimisation, and each of these with
// the default and with polyline routing.
TEST_F(LayeredEndToEnd, LayoutsKeepNodesApartAndRoutesOnTheirEnds) {
    for (const Sample& s : kSamples)
        for (std::string options : {std::string(), std::string(kNoCrossingMinimization)}) {
            // The parentheses are needed: they build a std::string first, whereas s.name + " "
            // would try to add two character pointers and not compile.
            std::string what = s.name + (" " + options);
            // No routing is set here, yet axis-parallel segments are demanded, so this also fixes
            // orthogonal as the default routing.
            expectSoundLayout(layoutJson(dav, graphJson(options, s.children, s.edges)), true, what);
            // Polyline routes: only the segments may slant.
            options += std::string(options.empty() ? "" : ",") + R"("dav.edgeRouting":"POLYLINE")";
            // The description was built before the routing option was appended, so the suffix is
            // what tells this layout from the previous one in a failure message.
            expectSoundLayout(layoutJson(dav, graphJson(options, s.children, s.edges)), false,
                              what + " (polyline)");
        }
}

// Lays out the same chain in all four directions, with and without crossing minimisation, and
// checks that each step of the chain moves the right way.
TEST_F(LayeredEndToEnd, TheDirectionTurnsTheLayout) {
    struct Case {
        const char* direction;
        // Exactly one of the two is non-zero. Since y grows downwards, DOWN is positive and UP
        // negative.
        double dx, dy; // the sign in which a chain advances
    };
    for (const Case& c :
         std::vector<Case>{{"RIGHT", 1, 0}, {"LEFT", -1, 0}, {"DOWN", 0, 1}, {"UP", 0, -1}})
        for (const char* crossingMinimization : {"", kNoCrossingMinimization}) {
            std::string options = std::string(R"("dav.direction":")") + c.direction + R"(")";
            // Tests the first character, that is, whether the string is empty. Appending the comma
            // regardless would leave a trailing one and make the JSON invalid.
            if (*crossingMinimization)
                options += std::string(",") + crossingMinimization;
            // Besides the chain there are a long edge a->d and a self loop on b. Both must be
            // routed soundly, but they are left out of the advance check below, where b->b could
            // never advance.
            std::string json =
                graphJson(options, nodes({"a", "b", "c", "d"}),
                          edges({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"a", "d"}, {"b", "b"}}));
            Result r = layoutJson(dav, json);
            expectSoundLayout(r, true, options);
            SCOPED_TRACE(options);
            for (auto [from, to] : {std::pair{"a", "b"}, {"b", "c"}, {"c", "d"}}) {
                const Box& p = r.nodes.at(from);
                const Box& q = r.nodes.at(to);
                // Compares the facing sides rather than the origins, so the successor must lie
                // wholly beyond its predecessor. For RIGHT, a 30 wide node at x 12 needs its
                // successor at x 42 or more; for UP, the successor's bottom must not be below the
                // predecessor's top.
                bool advances = c.dx > 0   ? q.x >= p.x + p.w
                                : c.dx < 0 ? q.x + q.w <= p.x
                                : c.dy > 0 ? q.y >= p.y + p.h
                                           : q.y + q.h <= p.y;
                EXPECT_TRUE(advances) << from << "->" << to;
            }
            // Everything lies within the graph's own box, whatever the direction.
            for (const auto& [id, box] : r.nodes)
                EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.x + box.w <= r.graph.w + kTolerance &&
                            box.y + box.h <= r.graph.h + kTolerance)
                    << id;
        }
}

// The graph is a chain a, b, c, d with one more edge from a2 to d2 that skips b and c. Without
// crossing minimisation it still has to come back as a single edge.
TEST_F(LayeredEndToEnd, PortsAndLongEdgesComeBackWhole) {
    // Fixed-side ports: every edge must start and end on its own port, also after a split.
    std::string json = R"({"layoutOptions":{)" + std::string(kNoCrossingMinimization) +
                       R"(},"children":[
        {"id":"a","width":30,"height":40,"layoutOptions":{"dav.portConstraints":"FIXED_SIDE"},
         "ports":[{"id":"a1","width":4,"height":4,"layoutOptions":{"dav.port.side":"EAST"}},
                  {"id":"a2","width":4,"height":4,"layoutOptions":{"dav.port.side":"EAST"}}]},
        {"id":"b","width":30,"height":20},{"id":"c","width":30,"height":20},
        {"id":"d","width":30,"height":40,
         "ports":[{"id":"d1","width":4,"height":4},{"id":"d2","width":4,"height":4}]}],
      "edges":[{"id":"e1","sources":["a1"],"targets":["b"]},{"id":"e2","sources":["b"],"targets":["c"]},
               {"id":"e3","sources":["c"],"targets":["d1"]},{"id":"e4","sources":["a2"],"targets":["d2"]}]})";
    Result r = layoutJson(dav, json);
    // The edge ends name ports here, so attached() finds them in r.ports and demands that each end
    // lies within its own 4x4 port, not just somewhere on the node.
    expectSoundLayout(r, true, "ports");
    // A piece of a split edge left in the output would raise this count. It is an ASSERT because
    // routes[3] is read next.
    ASSERT_EQ(r.routes.size(), 4u);
    // The long edge a2 -> d2 is one edge with one section, left to right.
    const Route& longEdge = r.routes[3];
    // The input sets no direction, so this relies on left to right being the default.
    EXPECT_LT(longEdge.points.front().x, longEdge.points.back().x);
}

TEST_F(LayeredEndToEnd, SameInputGivesTheSameBytes) {
    // A second engine with its own history. Repeating a layout on dav reveals state carried over
    // from an earlier run; running it on this one reveals output that depends on the instance.
    DAV other;
    for (const Sample& s : kSamples)
        for (const char* options : {"", kNoCrossingMinimization}) {
            std::string json = graphJson(options, s.children, s.edges);
            std::string first = layoutJson(dav, json).text;
            EXPECT_EQ(layoutJson(dav, json).text, first) << s.name << options;
            EXPECT_EQ(layoutJson(other, json).text, first) << s.name << options;
        }
}

/// The distance from a box to the nearest point of a route's polyline (sampled finely).
double distance(const Box& b, const Route& route) {
    // Takes how far the point lies outside the box on each axis, zero if it is within that extent,
    // and combines the two. For a box at 0,0 of size 10x10, the point 13,14 gives 3 and 4, hence a
    // distance of 5; a point inside gives 0.
    auto toBox = [&b](double x, double y) {
        double dx = std::max({b.x - x, 0.0, x - b.x - b.w});
        double dy = std::max({b.y - y, 0.0, y - b.y - b.h});
        return std::hypot(dx, dy);
    };
    // Stays infinite for a route without points, so a check for an upper limit fails rather than
    // passes.
    double best = INFINITY;
    // The last point is paired with itself, so a route of a single point is measured too.
    for (std::size_t i = 0; i < route.points.size(); ++i) {
        Point p = route.points[i];
        Point q = i + 1 < route.points.size() ? route.points[i + 1] : p;
        // Takes 65 samples per segment, both ends included. The result can be slightly larger than
        // the true distance but not smaller; on a segment of length 64 the samples are 1 apart.
        for (int step = 0; step <= 64; ++step) {
            double t = step / 64.0;
            best = std::min(best, toBox(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)));
        }
    }
    return best;
}

TEST_F(LayeredEndToEnd, SelfLoopsAndLabelsComeBackPlaced) {
    const std::string children = R"({"id":"a","width":30,"height":20},
                                    {"id":"b","width":30,"height":20},
                                    {"id":"c","width":30,"height":20})";
    // The order matters, as the checks below use indexes: routes[0] is the loop, routes[1] is e,
    // and within e labels[0] is the head label and labels[1] the tail label. The middle label
    // names no placement.
    const std::string edgeList =
        R"({"id":"loop","sources":["a"],"targets":["a"],
            "labels":[{"text":"L","width":12,"height":6}]},
           {"id":"e","sources":["a"],"targets":["b"],"labels":[
             {"text":"head","width":6,"height":6,"layoutOptions":{"dav.edgeLabels.placement":"HEAD"}},
             {"text":"tail","width":6,"height":6,"layoutOptions":{"dav.edgeLabels.placement":"TAIL"}},
             {"text":"middle","width":24,"height":8}]},
           {"id":"f","sources":["b"],"targets":["c"]},
           {"id":"long","sources":["a"],"targets":["c"],"labels":[{"text":"far","width":16,"height":8}]})";
    // Six layouts, three routings in one horizontal and one vertical direction, so that label
    // sizes are tried both along and across the layers.
    for (const char* routing : {"ORTHOGONAL", "POLYLINE", "SPLINES"})
        for (const char* direction : {"RIGHT", "DOWN"}) {
            std::string options = std::string(R"("dav.edgeRouting":")") + routing +
                                  R"(","dav.direction":")" + direction + R"(")";
            SCOPED_TRACE(options);
            Result r = layoutJson(dav, graphJson(options, children, edgeList));
            // Polyline and spline routes may slant, but their ends must still lie on the nodes.
            expectSoundLayout(r, std::string(routing) == "ORTHOGONAL", options);
            ASSERT_EQ(r.routes.size(), 4u);
            const Route& loop = r.routes[0];
            const Box& a = r.nodes.at("a");
            // Both ends of the loop are already known to lie on the border of a, so the loop is
            // shown to be real only by a point more than 1 unit outside. A route that just follows
            // the border fails.
            EXPECT_TRUE(std::any_of(loop.points.begin(), loop.points.end(), [&](Point p) {
                return p.x < a.x - 1 || p.x > a.x + a.w + 1 || p.y < a.y - 1 || p.y > a.y + a.h + 1;
            })) << "the loop leaves its node";
            // Collects the labels of all edges seen so far. A label is appended after its
            // comparisons, so it meets each earlier label once and never itself; the five labels
            // make ten pairs.
            std::vector<std::pair<std::string, Box>> labels;
            for (const Route& route : r.routes)
                for (const auto& [labelText, box] : route.labels) {
                    for (const auto& [id, node] : r.nodes)
                        EXPECT_FALSE(overlap(box, node)) << labelText << " covers " << id;
                    // Measured from the nearest side of the label's box, not its centre, so a wide
                    // label is not penalised for its size.
                    EXPECT_LT(distance(box, route), 20) << labelText << " is far from its edge";
                    for (const auto& [otherText, other] : labels)
                        EXPECT_FALSE(overlap(box, other)) << labelText << " covers " << otherText;
                    labels.emplace_back(labelText, box);
                }
            // End labels stay at their ends: the head label nearer b, the tail label nearer a.
            const Route& e = r.routes[1];
            ASSERT_EQ(e.labels.size(), 3u);
            // Measures from the centre of the label. The values are only compared with each other,
            // so the square root can be left out.
            auto squaredDistance = [](const Box& box, Point p) {
                double dx = box.x + box.w / 2 - p.x, dy = box.y + box.h / 2 - p.y;
                return dx * dx + dy * dy;
            };
            Point start = e.points.front(), end = e.points.back();
            EXPECT_LT(squaredDistance(e.labels[0].second, end),
                      squaredDistance(e.labels[0].second, start));
            EXPECT_LT(squaredDistance(e.labels[1].second, start),
                      squaredDistance(e.labels[1].second, end));
        }
}

TEST_F(LayeredEndToEnd, RandomSmallGraphsUnderMixedOptions) {
    // A fixed seed and the generator's raw output keep the graphs the same everywhere.
    std::mt19937 random(20261217);
    const char* directions[] = {"RIGHT", "DOWN", "LEFT", "UP"};
    const char* routings[] = {"ORTHOGONAL", "POLYLINE"};
    // The direction changes every round, the routing every 4 rounds, and crossing minimisation is
    // off in every third. As 8 and 3 share no factor, 24 rounds take each of the 8 pairs of
    // direction and routing three times, exactly once without crossing minimisation.
    for (int round = 0; round < 24; ++round) {
        // Gives 3 to 10 nodes.
        int n = 3 + static_cast<int>(random() % 8);
        std::vector<std::string> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back("n" + std::to_string(i));
        std::vector<std::pair<std::string, std::string>> pairs;
        // Gives n to 2n - 1 edges, so 3 to 5 for three nodes.
        int m = n + static_cast<int>(random() % static_cast<unsigned>(n));
        // The ends are drawn independently, so self loops, parallel edges, cycles and nodes
        // without edges can all occur.
        for (int k = 0; k < m; ++k)
            // Braces draw the two ends in order on every compiler.
            pairs.push_back({ids[random() % ids.size()], ids[random() % ids.size()]});
        std::string options = std::string(R"("dav.direction":")") + directions[round % 4] +
                              R"(","dav.edgeRouting":")" + routings[(round / 4) % 2] + R"(")";
        if (round % 3 == 0)
            options += std::string(",") + kNoCrossingMinimization;
        std::string json = graphJson(options, nodes(ids), edges(pairs));
        Result r = layoutJson(dav, json);
        // The whole input serves as the description, so a failure prints the graph it needs to be
        // reproduced. The std::string on the right makes == compare characters instead of
        // pointers.
        expectSoundLayout(r, routings[(round / 4) % 2] == std::string("ORTHOGONAL"), json);
        // Self loops and parallel edges must come back as well, neither dropped nor merged.
        EXPECT_EQ(r.routes.size(), pairs.size());
    }
}

// The cycle consists of e2 from a1 to c1 and e0 from c back to a2. Here c1 is fixed on the west
// side, and both e0 and e1 carry an end label.
TEST_F(LayeredEndToEnd, EndLabelsOnACycleThroughFixedPortsAreReleased) {
    // The cycle reverses an edge into a fixed west port, which is then rerouted through a dummy
    // node carrying the end labels; the labels must not keep their edge alive afterwards (the
    // leak checker of the sanitizer build reports it).
    std::string json = R"({"children":[
        {"id":"a","width":30,"height":20,"ports":[{"id":"a1","width":4,"height":4},
                                                   {"id":"a2","width":4,"height":4}]},
        {"id":"b","width":30,"height":20},
        {"id":"c","width":30,"height":20,"layoutOptions":{"dav.portConstraints":"FIXED_POS"},
         "ports":[{"id":"c1","width":4,"height":4,"layoutOptions":{"dav.port.side":"WEST"}}]}],
      "edges":[
        {"id":"e0","sources":["c"],"targets":["a2"],"labels":[
          {"text":"t","width":10,"height":6,"layoutOptions":{"dav.edgeLabels.placement":"TAIL"}}]},
        {"id":"e1","sources":["a1"],"targets":["b"],"labels":[
          {"text":"h","width":10,"height":6,"layoutOptions":{"dav.edgeLabels.placement":"HEAD"}}]},
        {"id":"e2","sources":["a1"],"targets":["c1"]}]})";
    // Checks the geometry of nodes and routes; the positions of the labels are not looked at.
    expectSoundLayout(layoutJson(dav, json), true, "cycle through fixed ports");
}

TEST_F(LayeredEndToEnd, NestedGraphsWithExternalPortsAreLaidOutAndReleased) {
    // Laid out level by level, the inner graph gets an external port dummy for the compound
    // node's port, and its components are put together by the component group placer; nothing
    // of the layered graphs may stay alive afterwards (the leak checker of the sanitizer build
    // reports it).
    std::string json = R"({"children":[
        {"id":"p","width":100,"height":100,"ports":[{"id":"p1","width":4,"height":4}],
         "children":[{"id":"a","width":20,"height":20}],
         "edges":[{"id":"e1","sources":["a"],"targets":["p1"]}]},
        {"id":"b","width":20,"height":20}],
      "edges":[{"id":"e2","sources":["p1"],"targets":["b"]}]})";
    // The Result holds p and b but not the inner node a, so the checks below ask for the presence
    // of the outer nodes and, through the text, for the same complete output on a second run.
    Result r = layoutJson(dav, json);
    EXPECT_TRUE(r.nodes.count("p") && r.nodes.count("b"));
    EXPECT_EQ(r.text, layoutJson(dav, json).text);
}

TEST_F(LayeredEndToEnd, ASubgraphNamingTheLayeredAlgorithmIsLaidOutInEveryForm) {
    // A compound node may name the algorithm its parent uses, by its short name or in full. With
    // children included it is then part of its parent's run (the engine lays none of it out on
    // its own); separately it gets its own run. Either way its content is placed inside it.
    struct Case {
        const char* handling;
        const char* algorithm;
    };
    // The first two cases differ in the spelling of the algorithm, the last two in the spelling of
    // the handling.
    const Case cases[] = {{"INCLUDE_CHILDREN", "layered"},
                          {"INCLUDE_CHILDREN", "org.zeroduz.dav.layered"},
                          {"SEPARATE_CHILDREN", "layered"},
                          {"SEPARATE", "layered"}};
    // Keyed by the handling alone, so the second INCLUDE_CHILDREN case replaces the text of the
    // first. Just the two separate forms are compared at the end.
    std::map<std::string, std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handling) + " " + c.algorithm);
        std::string json = std::string(R"({"layoutOptions":{"dav.algorithm":"layered",
            "dav.hierarchyHandling":")") +
                           c.handling + R"("},
          "children":[
            {"id":"s","layoutOptions":{"dav.algorithm":")" +
                           c.algorithm + R"("},
             "children":[{"id":"a","width":30,"height":20},{"id":"b","width":30,"height":20}],
             "edges":[{"id":"ab","sources":["a"],"targets":["b"]}]},
            {"id":"x","width":30,"height":20}],
          "edges":[{"id":"xs","sources":["x"],"targets":["s"]}]})";
        Value input = parseJson(json);
        Dictionary output = dav.layout(*input.dictionaryValue(), std::nullopt, 10);
        texts[c.handling] = writeJson(Value(output));
        // Points into output, so it is valid only while output lives and stays unchanged.
        const Dictionary* s = nullptr;
        for (const Value& child : *output.find("children")->arrayValue())
            if (text(child.dictionaryValue()->find("id")) == "s")
                s = child.dictionaryValue();
        ASSERT_TRUE(s);
        // The origin is 0,0 because the children's coordinates are relative to s, wherever s
        // itself was placed.
        Box box{0, 0, number(*s, "width"), number(*s, "height")};
        // The edge a->b puts the two 30 wide nodes in successive layers from left to right, so s
        // must be at least 60 wide, while its height has to hold just one node of 20.
        EXPECT_GE(box.w, 60);
        EXPECT_GE(box.h, 20);
        std::vector<Box> inner;
        for (const Value& child : *s->find("children")->arrayValue()) {
            const Dictionary& d = *child.dictionaryValue();
            inner.push_back({number(d, "x"), number(d, "y"), 30, 20});
            // Two opposite corners suffice to show that an upright box lies inside another.
            EXPECT_TRUE(within(box, {inner.back().x, inner.back().y}) &&
                        within(box, {inner.back().x + 30, inner.back().y + 20}))
                << text(d.find("id"));
        }
        ASSERT_EQ(inner.size(), 2u);
        EXPECT_FALSE(overlap(inner[0], inner[1]));
    }
    // These two cases use the same algorithm name, so their inputs differ in the handling alone,
    // and both spellings must give identical bytes.
    EXPECT_EQ(texts["SEPARATE"], texts["SEPARATE_CHILDREN"]);
}

TEST_F(LayeredEndToEnd, NestedGraphsOfAnotherCrossingMinimizerAreLaidOutWhole) {
    // Laid out as one hierarchy, a nested graph whose crossing minimizer waits for the whole
    // hierarchy stops there while the root, minimizing no crossings, runs its list to the end.
    for (const char* strategy : {"NONE", "LAYER_SWEEP", "INTERACTIVE"}) {
        SCOPED_TRACE(strategy);
        // The strategy under test is the root's; p keeps LAYER_SWEEP throughout, so the two levels
        // agree in one round and differ in the other two.
        std::string json =
            std::string(R"({"layoutOptions":{"dav.hierarchyHandling":"INCLUDE_CHILDREN",
            "org.zeroduz.dav.layered.crossingMinimization.strategy":")") +
            strategy + R"("},"children":[
            {"id":"p","children":[{"id":"a","width":20,"height":20},{"id":"b","width":20,"height":20},
                                  {"id":"c","width":20,"height":20}],
             "layoutOptions":{"org.zeroduz.dav.layered.crossingMinimization.strategy":"LAYER_SWEEP"},
             "edges":[{"id":"e1","sources":["a"],"targets":["b"]},
                      {"id":"e2","sources":["b"],"targets":["c"]}]},
            {"id":"d","width":20,"height":20}],
            "edges":[{"id":"e3","sources":["c"],"targets":["d"]}]})";
        Value input = parseJson(json);
        Dictionary output = dav.layout(*input.dictionaryValue(), std::nullopt, 10);
        const Dictionary* p = nullptr;
        for (const Value& child : *output.find("children")->arrayValue())
            if (text(child.dictionaryValue()->find("id")) == "p")
                p = child.dictionaryValue();
        ASSERT_TRUE(p);
        std::vector<Box> inner;
        for (const Value& child : *p->find("children")->arrayValue()) {
            const Dictionary& c = *child.dictionaryValue();
            inner.push_back(
                {number(c, "x"), number(c, "y"), number(c, "width"), number(c, "height")});
        }
        // Guards against an empty or partial list, for which the pairwise check below would pass
        // without comparing all three nodes.
        ASSERT_EQ(inner.size(), 3u);
        for (std::size_t i = 0; i < inner.size(); ++i)
            for (std::size_t j = i + 1; j < inner.size(); ++j)
                EXPECT_FALSE(overlap(inner[i], inner[j])) << i << " overlaps " << j;
        std::size_t routed = 0;
        // Edges may be listed at the root or inside p, so both are searched. The cast gives the
        // two list elements one type, without which the loop's list would not compile.
        for (const Dictionary* holder : {static_cast<const Dictionary*>(&output), p})
            if (const Value* edges = holder->find("edges"))
                for (const Value& edge : *edges->arrayValue())
                    if (const Value* s = edge.dictionaryValue()->find("sections"))
                        routed += s->arrayValue()->empty() ? 0 : 1;
        // These are e1 and e2 inside p, and e3, which leaves p from c to reach d. Each must have
        // come back with at least one section.
        EXPECT_EQ(routed, 3u);
    }
}

} // namespace

} // namespace layeredendtoendtests
