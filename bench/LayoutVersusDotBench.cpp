// The whole layout against Graphviz's `dot` on the same graphs: the graphviz-doc examples
// flattened to fixed boxes at dot's own node sizes, and generated flowcharts (with back edges) and
// DAGs of 10 to 5,000 nodes whose edges carry labels now and then. Each graph goes through the
// kernel's JSON entry in this process and through `dot -Tjson` as a process, the repetitions
// interleaved; both drawings are measured the same way (crossings of the edge routes, total edge
// length, area of the bounding box, bends per edge), and per size class the report gives the
// kernel's figures as ratios of dot's. A bend of the kernel is a bend point of its route; one of
// dot is a joint between two cubic pieces of its spline (where a curve may change its course; a
// spline of one piece has none). Run once with the kernel's defaults and once with the option set
// the diagram layer passes (--options=diagram). Side-by-side SVGs of each class's median graph go
// to --out (by default layout-vs-dot beside this program in its build tree).
//
//   layout_vs_dot_bench [--reps=N] [--min-nodes=N] [--max-nodes=N] [--options=defaults|diagram]
//                       [--set=KEY=VALUE]... [--only=TEXT] [--examples=DIR] [--out=DIR]
//
// --set puts one more layout option on the kernel's graph (over the chosen set), so the effect of
// one option, say dot's spacings, can be measured on the same corpus; --only keeps the graphs whose
// name holds TEXT.

#include "LeaveNothing.hpp"
#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace layoutvsdot {

namespace fs = std::filesystem;
using layout::Array;
using layout::Dictionary;
using layout::Value;

// Sizes are in points. The kernel takes them as they are, while dotInput divides them by 72
// because dot reads inches.
struct Node {
    std::string name;
    double width = 0, height = 0;
};
// Both ends are positions in Graph::nodes, not names, so the nodes must not be reordered or erased
// once edges have been added.
struct Edge {
    int source = 0, target = 0;
    std::string label; // empty: none
};
// Positions carry identity through both tools: node i is written to dot as n{i}, and edge i
// becomes the kernel's id e{i}.
struct Graph {
    std::string name;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
};

// In both drawings y grows downwards; dotDrawing turns dot's coordinates over to make this hold.
struct Point {
    double x = 0, y = 0;
};
// x and y are the top-left corner. Dot reports centres, so dotDrawing shifts its boxes by half
// their size.
struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};
/// A drawing reduced to what both tools give: node boxes, edge routes as polylines, its extent.
struct Drawing {
    std::vector<Box> nodes;
    // One entry per edge, kept even when the edge came back without a route, because the number of
    // entries is the divisor for bends per edge.
    std::vector<std::vector<Point>> routes;
    std::vector<Box> labels;
    // Counted while the routes are read. Afterwards it could not be told from the polyline, since
    // a cubic piece of dot's is cut into eight chords whose joints are not bends.
    long bends = 0;
    double width = 0, height = 0;
};
// One tool's figures for one graph. Lengths are in points and areas in square points, so a ratio
// between the tools has no unit.
struct Measures {
    double seconds = 0;
    long crossings = 0;
    double length = 0;
    double area = 0;
    double bendsPerEdge = 0;
};

// Label boxes of both tools: the kernel gets the size dot's 10-point Times gives such a text.
constexpr double kLabelCharWidth = 5.0;
constexpr double kLabelHeight = 14.0;

/// The command's standard output; `ok` (when given) says whether it exited with status 0.
std::string runCommand(const std::string& command, bool* ok = nullptr) {
    std::string output;
    // Cleared before the pipe is opened, so a command that could not be started reads as failed
    // too.
    if (ok)
        *ok = false;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    std::size_t got;
    // fread returns 0 at the end of the stream or on an error. Appending by count rather than as a
    // C string keeps output that holds zero bytes whole.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // pclose waits for the shell to end, so a caller that times runCommand measures the whole
    // process. It comes after the reading, since closing early could cut off a command that is
    // still writing. For a pipeline the status is that of its last command.
    const int status = pclose(pipe);
    if (ok)
        *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

// The steady clock only moves forward, so an adjustment of the system time during a repetition
// cannot distort the result.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The two tools write numbers differently: dot's JSON gives a node's width as a string such as
// "0.75", other values arrive as doubles or integers. A missing member, or a text that does not
// start with a number, counts as 0.
double num(const Value* v) {
    if (!v)
        return 0;
    if (const double* d = v->doubleValue())
        return *d;
    if (const std::int64_t* i = v->intValue())
        return static_cast<double>(*i);
    if (const std::string* s = v->stringValue())
        return std::atof(s->c_str());
    return 0;
}

// ----- the corpus

/// Splits a line of `dot -Tplain` output into words; a quoted word keeps its blanks.
std::vector<std::string> plainWords(const std::string& line) {
    // For example, node "a b" 1.5 yields the three words node, a b and 1.5. Runs of blanks yield
    // no empty words, but a quoted empty name does, which keeps the later words at their
    // positions.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // The backslash is dropped and the character after it taken literally, so an
                // escaped quote does not end the word.
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i];
            }
            // Steps over the closing quote. If the quote was never closed, i ends up past the end
            // of the line, which also ends the outer loop.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ')
                word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

/// A graphviz example flattened: its nodes as boxes at the sizes dot gives them, its edges
/// without labels, clusters and ports dropped.
std::optional<Graph> flattenExample(const fs::path& file) {
    std::string command = file.extension() == ".gz"
                              ? fmt::format("zcat '{}' | dot -Tplain 2>/dev/null", file.string())
                              : fmt::format("dot -Tplain '{}' 2>/dev/null", file.string());
    // The exit status is not asked for: a file that dot cannot read gives no node lines and is
    // rejected by the size check at the end.
    std::istringstream plain(runCommand(command));
    Graph graph;
    graph.name = file.filename().string();
    std::unordered_map<std::string, int> index;
    std::string line;
    while (std::getline(plain, line)) {
        auto words = plainWords(line);
        // A node line reads node, name, x, y, width, height and so on, with sizes in inches. Word
        // 4 being 0.75 thus gives a width of 54 points. The floor of 4 points keeps nodes that dot
        // draws as mere dots from having no extent.
        if (words.size() >= 6 && words[0] == "node") {
            index[words[1]] = static_cast<int>(graph.nodes.size());
            graph.nodes.push_back({words[1], std::max(4.0, std::atof(words[4].c_str()) * 72),
                                   std::max(4.0, std::atof(words[5].c_str()) * 72)});
        } else if (words.size() >= 3 && words[0] == "edge") {
            // Only edges whose two ends were already listed under exactly these names are kept.
            // This relies on the plain format listing the nodes before the edges.
            auto s = index.find(words[1]), t = index.find(words[2]);
            if (s != index.end() && t != index.end())
                graph.edges.push_back({s->second, t->second, {}});
        }
    }
    // With fewer than two nodes or no edge there is nothing to compare, and an edge length of zero
    // would make the length ratio meaningless.
    if (graph.nodes.size() < 2 || graph.edges.empty())
        return std::nullopt;
    return graph;
}

/// Nodes in order, each fed from one to three recent ones, a few long forward edges and (for a
/// flowchart) back edges that close loops; about a third of the edges carry a label.
Graph generate(int n, bool flowchart, unsigned seed) {
    // The seed fixes the engine's sequence, and each call of pick uses up part of it. Adding,
    // removing or moving a draw therefore changes everything drawn after it, and figures from
    // before and after such a change no longer concern the same graphs. The distribution's results
    // may also differ between standard libraries.
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Graph graph;
    graph.name = fmt::format("{}-{}-s{}", flowchart ? "flowchart" : "dag", n, seed);
    // Widths run from 60 to 140 in steps of 10, and the height is always 40.
    for (int i = 0; i < n; ++i)
        graph.nodes.push_back({fmt::format("n{}", i), 60.0 + 10 * pick(0, 8), 40});
    auto label = [&]() -> std::string {
        // Of the values 0, 1 and 2 only 0 goes on to pick a text, so two edges in three stay
        // without a label.
        if (pick(0, 2) != 0)
            return {};
        static const char* words[] = {"yes", "no", "retry", "on error", "done", "next step"};
        return words[pick(0, 5)];
    };
    for (int i = 1; i < n; ++i) {
        // One draw in three asks for two feeds, the others for one. The min holds node 1 to a
        // single feed, as only node 0 comes before it.
        int feeds = std::min(i, pick(1, 3) == 1 ? 2 : 1);
        std::set<int> from;
        // The set swallows repeated draws, so the loop draws until it has enough different
        // sources. It ends because the window of up to six preceding nodes always holds at least
        // that many: for i = 2 it is nodes 0 and 1, and at most two are wanted.
        while (static_cast<int>(from.size()) < feeds)
            from.insert(pick(std::max(0, i - 6), i - 1));
        for (int f : from)
            graph.edges.push_back({f, i, label()});
    }
    // One extra edge per ten nodes, so 500 for 5,000 nodes and none below 10. Since a stops at n -
    // 2, there is always a node after it for b, which lies at most 30 places on. Such an edge may
    // repeat one from the loop above, which gives parallel edges.
    for (int k = 0; k < n / 10; ++k) {
        int a = pick(0, n - 2), b = pick(a + 1, std::min(n - 1, a + 30));
        graph.edges.push_back({a, b, label()});
    }
    // The back edges are drawn last, so with equal n and seed the flowchart has exactly the nodes
    // and edges of the DAG and then these in addition.
    if (flowchart)
        for (int k = 0; k < std::max(1, n / 15); ++k) {
            // b lies one to ten places before a, so the edge runs against the node order. Starting
            // a at 1 guarantees that such a b exists.
            int a = pick(1, n - 1), b = pick(std::max(0, a - 10), a - 1);
            graph.edges.push_back({a, b, label()});
        }
    return graph;
}

// ----- the two tools

Dictionary diagramOptions() {
    // What the diagram layer passes for a flowchart drawn top-down.
    return Dictionary{
        {"dav.algorithm", "layered"},
        {"dav.direction", "DOWN"},
        {"dav.spacing.nodeNode", "28"},
        {"dav.spacing.edgeEdge", "12"},
        {"dav.layered.spacing.nodeNodeBetweenLayers", "48"},
        {"dav.layered.spacing.edgeEdgeBetweenLayers", "12"},
        {"dav.layered.spacing.edgeNodeBetweenLayers", "12"},
        {"dav.padding", "[top=40,left=40,bottom=40,right=40]"},
        {"dav.edgeRouting", "ORTHOGONAL"},
        {"dav.contentAlignment", "H_CENTER V_CENTER"},
        {"dav.layered.nodePlacement.bk.fixedAlignment", "BALANCED"},
        {"dav.layered.considerModelOrder.strategy", "NODES_AND_EDGES"},
        {"dav.layered.thoroughness", "3"},
        {"dav.layered.compaction.postCompaction.strategy", "LEFT_RIGHT_CONSTRAINT_LOCKING"},
        {"dav.layered.highDegreeNodes.treatment", "true"},
        {"dav.layered.highDegreeNodes.threshold", "8"},
        {"dav.layered.wrapping.strategy", "OFF"},
        {"dav.hierarchyHandling", "INCLUDE_CHILDREN"},
    };
}

// Builds the kernel's JSON graph. Node names serve as ids and as the ends of edges, so they must
// be unique within the graph.
Dictionary kernelInput(const Graph& graph, bool diagram,
                       const std::vector<std::pair<std::string, std::string>>& extra) {
    Array children, edges;
    for (const Node& node : graph.nodes)
        children.push_back(
            Value(Dictionary{{"id", node.name}, {"width", node.width}, {"height", node.height}}));
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const Edge& e = graph.edges[i];
        Dictionary edge{{"id", fmt::format("e{}", i)},
                        {"sources", Array{Value(graph.nodes[e.source].name)}},
                        {"targets", Array{Value(graph.nodes[e.target].name)}}};
        // An edge without a text gets no labels member at all, so the kernel does not reserve room
        // for an empty label.
        if (!e.label.empty()) {
            // The width is 5 points per byte of the text: "retry" is 25 wide and "next step" 45.
            Dictionary label{{"text", e.label},
                             {"width", kLabelCharWidth * static_cast<double>(e.label.size())},
                             {"height", kLabelHeight}};
            if (diagram) {
                label.set("layoutOptions", Dictionary{{"dav.edgeLabels.inline", "true"},
                                                      {"dav.edgeLabels.placement", "CENTER"}});
            }
            edge.set("labels", Array{Value(label)});
        }
        edges.push_back(Value(edge));
    }
    // Top-down like dot; everything else is the kernel's default unless the diagram set is asked.
    Dictionary options = diagram ? diagramOptions() : Dictionary{{"dav.direction", "DOWN"}};
    // Applied after the chosen set and in the order of the command line. The values are handed
    // over as strings, like those of diagramOptions.
    for (const auto& [key, value] : extra)
        options.set(key, value);
    return Dictionary{
        {"id", "root"}, {"layoutOptions", options}, {"children", children}, {"edges", edges}};
}

// Nodes are written by position, so names from the examples need no quoting here. With fixedsize
// and an empty label dot keeps the given box, for instance 90 points as 1.2500 inches. Edge labels
// go between quotes unescaped, so the words in generate must stay free of quotes and backslashes.
std::string dotInput(const Graph& graph) {
    std::string text = "digraph G {\n node [shape=box, fixedsize=true, label=\"\"];\n"
                       " edge [fontsize=10, arrowhead=none];\n";
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        text += fmt::format(" n{} [width={:.4f}, height={:.4f}];\n", i, graph.nodes[i].width / 72,
                            graph.nodes[i].height / 72);
    for (const Edge& e : graph.edges)
        text += e.label.empty()
                    ? fmt::format(" n{} -> n{};\n", e.source, e.target)
                    : fmt::format(" n{} -> n{} [label=\"{}\"];\n", e.source, e.target, e.label);
    return text + "}\n";
}

// Reads positions, routes and labels from the kernel's result. Coordinates are taken as they
// stand, since y already grows downwards there.
Drawing kernelDrawing(const Dictionary& out) {
    Drawing d;
    d.width = num(out.find("width"));
    d.height = num(out.find("height"));
    std::map<std::string, std::size_t> order;
    if (const Value* children = out.find("children"))
        for (const Value& child : *children->arrayValue()) {
            const Dictionary& c = *child.dictionaryValue();
            d.nodes.push_back(
                {num(c.find("x")), num(c.find("y")), num(c.find("width")), num(c.find("height"))});
        }
    if (const Value* edges = out.find("edges"))
        for (const Value& edge : *edges->arrayValue()) {
            const Dictionary& e = *edge.dictionaryValue();
            std::vector<Point> route;
            // An edge without sections still adds an empty route further down. Several sections
            // are strung into one polyline in their listed order.
            if (const Value* sections = e.find("sections"))
                for (const Value& section : *sections->arrayValue()) {
                    const Dictionary& s = *section.dictionaryValue();
                    // Expects a value that is present, so each section must carry both a
                    // startPoint and an endPoint; only bendPoints may be missing.
                    auto point = [](const Value* p) {
                        const Dictionary& pd = *p->dictionaryValue();
                        return Point{num(pd.find("x")), num(pd.find("y"))};
                    };
                    route.push_back(point(s.find("startPoint")));
                    if (const Value* bends = s.find("bendPoints"))
                        for (const Value& b : *bends->arrayValue()) {
                            route.push_back(point(&b));
                            // Only the inner points count. The start and end of a section are
                            // where the route meets its nodes, not bends.
                            ++d.bends;
                        }
                    route.push_back(point(s.find("endPoint")));
                }
            d.routes.push_back(route);
            if (const Value* labels = e.find("labels"))
                for (const Value& label : *labels->arrayValue()) {
                    const Dictionary& l = *label.dictionaryValue();
                    d.labels.push_back({num(l.find("x")), num(l.find("y")), num(l.find("width")),
                                        num(l.find("height"))});
                }
        }
    return d;
}

/// Reads dot's JSON: y grows upwards there, so it is turned over; splines become polylines
/// through eight points per cubic piece.
Drawing dotDrawing(const std::string& json) {
    Drawing d;
    Value root = layout::parseJson(json);
    const Dictionary& g = *root.dictionaryValue();
    double bb[4] = {0, 0, 0, 0};
    // The bounding box is one string, left, bottom, right, top, in points. It has to be read
    // before the nodes and edges because flip relies on it.
    if (const Value* v = g.find("bb"))
        std::sscanf(v->stringValue()->c_str(), "%lf,%lf,%lf,%lf", &bb[0], &bb[1], &bb[2], &bb[3]);
    d.width = bb[2] - bb[0];
    d.height = bb[3] - bb[1];
    // Moves the origin to the top-left corner of the bounding box. With a box of 0,0,200,100 the
    // point (50, 30) becomes (50, 70).
    auto flip = [&](double x, double y) { return Point{x - bb[0], bb[3] - y}; };
    if (const Value* objects = g.find("objects"))
        for (const Value& object : *objects->arrayValue()) {
            const Dictionary& o = *object.dictionaryValue();
            // Entries such as subgraphs carry no position of their own and are not boxes to draw.
            if (!o.find("pos"))
                continue;
            double x = 0, y = 0;
            std::sscanf(o.find("pos")->stringValue()->c_str(), "%lf,%lf", &x, &y);
            // Positions are in points but sizes in inches, hence the factor of 72 on these two
            // alone.
            double w = num(o.find("width")) * 72, h = num(o.find("height")) * 72;
            Point c = flip(x, y);
            // From centre to corner: a box of 54 by 36 centred on (50, 70) starts at (23, 52).
            d.nodes.push_back({c.x - w / 2, c.y - h / 2, w, h});
        }
    if (const Value* edges = g.find("edges"))
        for (const Value& edge : *edges->arrayValue()) {
            const Dictionary& e = *edge.dictionaryValue();
            // Dot lists a spline as a start point followed by three points per cubic piece, the
            // last of which is also the start of the next piece. One piece therefore has 4 points,
            // two have 7.
            std::vector<Point> controls;
            if (const Value* pos = e.find("pos")) {
                std::istringstream words(*pos->stringValue());
                std::string word;
                while (words >> word) {
                    // Such a word starts with the letter e or s and a comma, whereas a control
                    // point starts with a number. Taken as a control point it would shift the
                    // grouping into threes below.
                    if (word.size() > 2 && word[1] == ',' && (word[0] == 'e' || word[0] == 's'))
                        continue; // arrow ends, drawn without arrows here
                    double x = 0, y = 0;
                    std::sscanf(word.c_str(), "%lf,%lf", &x, &y);
                    controls.push_back(flip(x, y));
                }
            }
            std::vector<Point> route;
            // The loop over the pieces adds only points after a piece's start, so the very first
            // point has to go in here.
            if (!controls.empty())
                route.push_back(controls[0]);
            // Pieces less one: 4 points give no joint, 7 give one, and 10 give 9 / 3 - 1 = 2.
            if (controls.size() >= 7)
                d.bends += static_cast<long>((controls.size() - 1) / 3 - 1);
            // Advancing by three makes the last point of one piece the first of the next. The
            // condition leaves out an incomplete piece at the end.
            for (std::size_t i = 0; i + 3 < controls.size(); i += 3)
                for (int k = 1; k <= 8; ++k) {
                    // The weights of the cubic Bézier formula add up to 1; halfway, at t = 0.5,
                    // they are 1/8, 3/8, 3/8 and 1/8. At k = 8, u is 0 and the point falls exactly
                    // on the piece's end, so neighbouring pieces join without a gap or a doubled
                    // point.
                    double t = k / 8.0, u = 1 - t;
                    const Point &a = controls[i], &b = controls[i + 1], &c = controls[i + 2],
                                &p = controls[i + 3];
                    route.push_back({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x +
                                         t * t * t * p.x,
                                     u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y +
                                         t * t * t * p.y});
                }
            d.routes.push_back(route);
            if (const Value* lp = e.find("lp")) {
                // lp is the centre of the label. Its size is computed with the constants that
                // kernelInput uses rather than taken from dot, so label boxes have the same size
                // in both pictures.
                double x = 0, y = 0;
                std::sscanf(lp->stringValue()->c_str(), "%lf,%lf", &x, &y);
                Point c = flip(x, y);
                const std::string* text =
                    e.find("label") ? e.find("label")->stringValue() : nullptr;
                double w = kLabelCharWidth * static_cast<double>(text ? text->size() : 1);
                d.labels.push_back({c.x - w / 2, c.y - kLabelHeight / 2, w, kLabelHeight});
            }
        }
    return d;
}

// ----- measures

double cross(Point o, Point a, Point b) {
    // Twice the signed area of the triangle o, a, b. The sign tells on which side of the line from
    // o to a the point b lies, and 0 means on the line: o = (0, 0), a = (1, 0), b = (0, 1) gives
    // 1.
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

/// Whether two segments cross at a point inside both (touching ends and overlaps do not count).
bool properlyCross(Point a, Point b, Point c, Point d) {
    // The tolerance applies to the cross product, not to a distance. An end on the other line, or
    // within rounding of it, counts for neither side, so routes that merely touch or run along
    // each other are not crossings.
    constexpr double eps = 1e-6;
    // Two segments cross when the ends of each lie on opposite sides of the other. For (0,0)-(2,2)
    // and (0,2)-(2,0) the four values are 4, -4, -4 and 4, so both pairs differ in sign and the
    // segments cross.
    double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
    return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
           ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

/// Crossings between routes of different edges, one per crossing point, found through a grid.
long crossings(const Drawing& d) {
    // The edge number is kept so that segments of one route are not tested against each other.
    struct Segment {
        Point a, b;
        int edge;
    };
    std::vector<Segment> segments;
    for (std::size_t e = 0; e < d.routes.size(); ++e)
        for (std::size_t i = 0; i + 1 < d.routes[e].size(); ++i)
            segments.push_back({d.routes[e][i], d.routes[e][i + 1], static_cast<int>(e)});
    // The cell size affects only the speed, not the count: larger cells mean more pairs to test,
    // smaller ones more entries per segment.
    const double cell = 60;
    std::unordered_map<long long, std::vector<int>> grid;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Segment& g = segments[s];
        // A segment is entered in all cells of its bounding rectangle, so two that cross always
        // share the cell of the crossing point. From (50, 10) to (130, 10) that is columns 0 to 2
        // in row 0. floor rather than truncation keeps negative coordinates out of cell 0.
        long x0 = std::lround(std::floor(std::min(g.a.x, g.b.x) / cell)),
             x1 = std::lround(std::floor(std::max(g.a.x, g.b.x) / cell)),
             y0 = std::lround(std::floor(std::min(g.a.y, g.b.y) / cell)),
             y1 = std::lround(std::floor(std::max(g.a.y, g.b.y) / cell));
        // The key has the column in the upper 32 bits and the row in the lower ones. The mask is
        // needed for negative rows, whose sign bits would otherwise change the column part.
        for (long x = x0; x <= x1; ++x)
            for (long y = y0; y <= y1; ++y)
                grid[(static_cast<long long>(x) << 32) ^ (y & 0xffffffff)].push_back(
                    static_cast<int>(s));
    }
    // Two long segments can share several cells and be found in each. A set of pairs with the
    // smaller number first counts them once.
    std::set<std::pair<int, int>> found;
    for (const auto& [key, list] : grid)
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                const Segment &p = segments[list[i]], &q = segments[list[j]];
                if (p.edge != q.edge && properlyCross(p.a, p.b, q.a, q.b))
                    found.insert({std::min(list[i], list[j]), std::max(list[i], list[j])});
            }
    return static_cast<long>(found.size());
}

// Sums straight pieces. For dot these are chords of its curves, so its total can come out slightly
// below the true length of the splines, never above it.
double length(const Drawing& d) {
    double total = 0;
    for (const auto& route : d.routes)
        for (std::size_t i = 0; i + 1 < route.size(); ++i)
            total += std::hypot(route[i + 1].x - route[i].x, route[i + 1].y - route[i].y);
    return total;
}

// ----- pictures

std::string svgOf(const Drawing& d, double dx, const char* colour) {
    // dx places the drawing beside the other one; the 20 downwards leave room for the captions,
    // whose baseline is at y = 14.
    std::string out = fmt::format("<g transform=\"translate({:.1f},20)\">\n", dx);
    out += fmt::format("<rect x=\"0\" y=\"0\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"none\" "
                       "stroke=\"#ccc\"/>\n",
                       d.width, d.height);
    for (const Box& b : d.nodes)
        out += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" "
                           "fill=\"#eef\" stroke=\"#333\"/>\n",
                           b.x, b.y, b.w, b.h);
    for (const auto& route : d.routes) {
        out += "<polyline fill=\"none\" stroke=\"";
        out += colour;
        out += "\" points=\"";
        for (const Point& p : route)
            out += fmt::format("{:.1f},{:.1f} ", p.x, p.y);
        out += "\"/>\n";
    }
    for (const Box& b : d.labels)
        out += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" "
                           "fill=\"#fd9\" fill-opacity=\"0.7\"/>\n",
                           b.x, b.y, b.w, b.h);
    return out + "</g>\n";
}

void writeSideBySide(const fs::path& file, const std::string& title, const Drawing& kernel,
                     const Drawing& dot) {
    // The 60 are margins of 20 to the left, between and to the right, the 40 those above and
    // below. With widths of 300 and 200 the picture is 560 wide and dot's drawing runs from 340 to
    // 540.
    double width = kernel.width + dot.width + 60, height = std::max(kernel.height, dot.height) + 40;
    std::ofstream out(file);
    out << fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{:.0f}\" "
                       "height=\"{:.0f}\" viewBox=\"0 0 {:.0f} {:.0f}\">\n",
                       width, height, width, height);
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << fmt::format("<text x=\"20\" y=\"14\" font-size=\"12\">kernel: {}</text>\n", title);
    out << fmt::format("<text x=\"{:.0f}\" y=\"14\" font-size=\"12\">dot</text>\n",
                       kernel.width + 40);
    out << svgOf(kernel, 20, "#a22") << svgOf(dot, kernel.width + 40, "#22a") << "</svg>\n";
}

// ----- the run

struct Result {
    std::string name;
    std::size_t nodes = 0;
    Measures kernel, dot;
    // The full drawings are kept until the report, because the graph to be pictured for a class is
    // known only once all its graphs have been measured.
    Drawing kernelDrawing, dotDrawing;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the mean of the
// middle two: 1, 2, 4, 8 gives 3. An empty list gives NaN.
double median(std::vector<double> v) {
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The result indexes kClassNames. Both 50 and 200 belong to class 1, 201 starts class 2, 1000
// class 3 and 5000 class 4.
int sizeClass(std::size_t nodes) {
    return nodes < 50 ? 0 : nodes <= 200 ? 1 : nodes < 1000 ? 2 : nodes < 5000 ? 3 : 4;
}
// Order and number must match sizeClass and the loop over the classes in run.
const char* kClassNames[] = {"under-50", "50-200", "201-999", "1000-4999", "5000+"};

// Returns 2 for a wrong argument and 1 when dot is missing. A graph on which either tool fails is
// reported and skipped, and the result is still 0.
int run(int argc, char** argv) {
    int reps = 3;
    std::size_t minNodes = 0, maxNodes = 5000;
    bool diagram = false;
    std::vector<std::pair<std::string, std::string>> extra;
    std::string only;
    fs::path examples = "/usr/share/doc/graphviz/examples/graphs/directed";
    fs::path out = LAYOUT_VS_DOT_OUT;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Matches only an argument that starts with the key and an equals sign, so a bare --reps
        // ends at the usage message.
        auto value = [&](const char* key) -> std::optional<std::string> {
            std::string prefix = std::string(key) + "=";
            if (a.rfind(prefix, 0) == 0)
                return a.substr(prefix.size());
            return std::nullopt;
        };
        // A repetition count below 1, or one that is not a number, becomes 1, so the medians have
        // a sample. --set splits at its first equals sign: a=b=c sets a to b=c. Without one the
        // test fails and the argument falls through to the usage message.
        if (auto v = value("--reps"))
            reps = std::max(1, std::atoi(v->c_str()));
        else if (auto v = value("--min-nodes"))
            minNodes = static_cast<std::size_t>(std::atol(v->c_str()));
        else if (auto v = value("--max-nodes"))
            maxNodes = static_cast<std::size_t>(std::atol(v->c_str()));
        else if (auto v = value("--options"))
            diagram = *v == "diagram";
        else if (auto v = value("--set"); v && v->find('=') != std::string::npos)
            extra.emplace_back(v->substr(0, v->find('=')), v->substr(v->find('=') + 1));
        else if (auto v = value("--only"))
            only = *v;
        else if (auto v = value("--examples"))
            examples = *v;
        else if (auto v = value("--out"))
            out = *v;
        else {
            std::fprintf(
                stderr,
                "usage: %s [--reps=N] [--min-nodes=N] [--max-nodes=N] [--options=defaults|diagram] "
                "[--set=KEY=VALUE]... [--only=TEXT] [--examples=DIR] [--out=DIR]\n",
                argv[0]);
            return 2;
        }
    }
    if (runCommand("command -v dot").empty()) {
        std::fprintf(stderr, "graphviz `dot` is not installed (scripts/setup installs it)\n");
        return 1;
    }
    std::vector<Graph> corpus;
    // Without the examples folder the run goes on with the generated graphs alone.
    if (fs::is_directory(examples)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(examples))
            files.push_back(entry.path());
        // The order of a directory listing is unspecified; sorting gives each run the same
        // sequence of graphs.
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            if (auto g = flattenExample(file);
                g && g->nodes.size() >= minNodes && g->nodes.size() <= maxNodes)
                corpus.push_back(std::move(*g));
    }
    // The seed depends on the size only, so the flowchart and the DAG of one size share their
    // nodes and forward edges and differ just in the back edges.
    for (int n : {10, 20, 35, 50, 100, 200, 350, 500, 1000, 2000, 5000})
        for (bool flowchart : {true, false})
            if (static_cast<std::size_t>(n) >= minNodes && static_cast<std::size_t>(n) <= maxNodes)
                corpus.push_back(generate(n, flowchart, 1000u + static_cast<unsigned>(n)));

    // Built once, outside the timed part, and used for all graphs.
    layout::DAV dav;
    fs::create_directories(out);
    // The process number keeps benches that run at the same time from overwriting each other's
    // input file.
    const fs::path scratch = fs::temp_directory_path() / fmt::format("layout-vs-dot-{}", getpid());
    fs::create_directories(scratch);
    bench::LeaveNothing::instance().folder(scratch);
    std::vector<Result> results;
    for (const Graph& graph : corpus) {
        Result r;
        r.name = graph.name;
        r.nodes = graph.nodes.size();
        // Without --only the text is empty, which is found at the start of any name, so no graph
        // is skipped.
        if (graph.name.find(only) == std::string::npos)
            continue;
        // Both inputs are prepared before the clock starts, so building them is in neither tool's
        // time.
        Dictionary input = kernelInput(graph, diagram, extra);
        const fs::path dotFile = scratch / "graph.gv";
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before dot opens it.
        std::ofstream(dotFile) << dotInput(graph);
        std::vector<double> kernelTimes, dotTimes;
        Dictionary output;
        std::string dotJson;
        bool dotOk = true;
        try {
            // Alternating the tools within a repetition lets a slow spell of the machine fall on
            // both instead of skewing the ratio.
            for (int rep = 0; rep < reps; ++rep) {
                auto start = std::chrono::steady_clock::now();
                output = dav.layout(input, std::nullopt, 600);
                kernelTimes.push_back(seconds(start));
                // Dot's time includes starting the process, reading the file and writing the JSON,
                // while the kernel's covers only the call in this process. This weighs most on
                // small graphs.
                start = std::chrono::steady_clock::now();
                bool ok = false;
                dotJson =
                    runCommand(fmt::format("dot -Tjson '{}' 2>/dev/null", dotFile.string()), &ok);
                // One failed repetition is enough to rule the graph out, even if a later one
                // succeeds. For the drawings only the last output of each tool is kept.
                dotOk = dotOk && ok;
                dotTimes.push_back(seconds(start));
            }
        } catch (const std::exception& error) {
            // An exception in any repetition drops the whole graph, including the times already
            // taken.
            std::fprintf(stderr, "%s: kernel failed: %s\n", graph.name.c_str(), error.what());
            continue;
        }
        // A graph dot fails on (it exits 1 on some large ones) is left out of the ratios: its
        // time measures a failure, not a layout.
        if (dotJson.empty() || !dotOk) {
            std::fprintf(stderr, "%s: dot failed; no ratio for this graph\n", graph.name.c_str());
            continue;
        }
        r.kernelDrawing = kernelDrawing(output);
        r.dotDrawing = dotDrawing(dotJson);
        // The tuples hold pointers, so although the loop copies them, the figures land in r
        // itself. Running both tools through one body guarantees that they are measured alike.
        for (auto [m, d, times] : {std::tuple{&r.kernel, &r.kernelDrawing, &kernelTimes},
                                   std::tuple{&r.dot, &r.dotDrawing, &dotTimes}}) {
            m->seconds = median(*times);
            m->crossings = crossings(*d);
            m->length = length(*d);
            m->area = d->width * d->height;
            // A drawing without routes gives 0 rather than a division by zero.
            m->bendsPerEdge =
                d->routes.empty() ? 0 : static_cast<double>(d->bends) / d->routes.size();
        }
        std::printf("%-28s %5zu nodes %5zu edges  time %8.4f s / %8.4f s  crossings %6ld / %6ld  "
                    "length %10.0f / %10.0f  area %12.0f / %12.0f  bends/edge %5.2f / %5.2f\n",
                    r.name.c_str(), r.nodes, graph.edges.size(), r.kernel.seconds, r.dot.seconds,
                    r.kernel.crossings, r.dot.crossings, r.kernel.length, r.dot.length,
                    r.kernel.area, r.dot.area, r.kernel.bendsPerEdge, r.dot.bendsPerEdge);
        // Flushed per graph, so progress shows at once even when the output goes to a pipe or
        // file.
        std::fflush(stdout);
        // Moved last, because r is no longer usable for the printing above afterwards.
        results.push_back(std::move(r));
    }
    fs::remove_all(scratch);

    std::printf("\noptions: %s, %d interleaved repetitions; figures are kernel / dot\n",
                diagram ? "the diagram layer's" : "the kernel's defaults (direction DOWN)", reps);
    for (const auto& [key, value] : extra)
        std::printf("  and %s = %s\n", key.c_str(), value.c_str());
    std::printf("%-10s %6s %12s %12s %12s %12s %14s %16s\n", "nodes", "graphs", "time (med)",
                "crossings", "cross (med)", "length (med)", "area (med)", "bends/edge (med)");
    for (int c = 0; c < 5; ++c) {
        // Pointers into results stay valid here since nothing is added to it any more.
        std::vector<const Result*> in;
        for (const Result& r : results)
            if (sizeClass(r.nodes) == c)
                in.push_back(&r);
        if (in.empty())
            continue;
        // Ratios are taken per graph before the median, so a single large graph cannot dominate
        // its class. Below 1 the kernel is faster, shorter or smaller.
        std::vector<double> time, cross, len, area, kernelBends, dotBends;
        long kernelCrossings = 0, dotCrossings = 0;
        for (const Result* r : in) {
            time.push_back(r->kernel.seconds / r->dot.seconds);
            kernelCrossings += r->kernel.crossings;
            dotCrossings += r->dot.crossings;
            // Adding one to both sides keeps the ratio defined when dot has no crossings: 0
            // against 0 gives 1, and 3 against 1 gives 4 / 2 = 2.
            cross.push_back((r->kernel.crossings + 1.0) / (r->dot.crossings + 1.0));
            len.push_back(r->kernel.length / r->dot.length);
            area.push_back(r->kernel.area / r->dot.area);
            // Bends are reported as two medians instead of a ratio, since dot's figure is 0 when
            // all its splines are single pieces.
            kernelBends.push_back(r->kernel.bendsPerEdge);
            dotBends.push_back(r->dot.bendsPerEdge);
        }
        std::printf("%-10s %6zu %11.3fx %5ld/%-6ld %11.2fx %11.2fx %13.2fx %8.2f / %.2f\n",
                    kClassNames[c], in.size(), median(time), kernelCrossings, dotCrossings,
                    median(cross), median(len), median(area), median(kernelBends),
                    median(dotBends));
        // The class's median graph by edge length, both drawings side by side.
        std::vector<const Result*> byLength = in;
        // Sorted by the ratio of the two lengths, not by length itself, so the picture shows a
        // typical comparison rather than a graph of middling size.
        std::sort(byLength.begin(), byLength.end(), [](const Result* a, const Result* b) {
            return a->kernel.length / a->dot.length < b->kernel.length / b->dot.length;
        });
        // With an even count this takes the upper of the middle two, index 2 of 4, because a
        // picture needs one actual graph and not a mean.
        const Result* mid = byLength[byLength.size() / 2];
        // The option set is part of the file name, so a defaults run and a diagram run can share a
        // folder. Options from --set are not, so runs that differ only in those need separate
        // --out folders to keep both pictures.
        writeSideBySide(out / fmt::format("{}-{}-{}.svg", kClassNames[c],
                                          diagram ? "diagram" : "defaults", mid->name),
                        mid->name, mid->kernelDrawing, mid->dotDrawing);
    }
    std::printf("(crossings: sums over the class, then the median of (kernel+1)/(dot+1) per graph; "
                "bends per edge: medians per graph, kernel / dot; pictures in %s)\n",
                out.string().c_str());
    return 0;
}

} // namespace layoutvsdot

int main(int argc, char** argv) {
    return layoutvsdot::run(argc, argv);
}
