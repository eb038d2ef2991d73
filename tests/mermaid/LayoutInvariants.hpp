#pragma once
// What must hold of any good drawing of a laid-out flowchart or state diagram, checked by the
// layout tests on the layouts of the SVG and the native renderer, and the diagrams they check.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/KernelGraphBuilder.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace layout_invariants {

using mermaid::FlowchartContent;
using mermaid::PositionedEdgePayload;
using mermaid::PositionedGraph;
using mermaid::PositionedGroupPayload;
using mermaid::PositionedNodePayload;
using mermaid::StateDiagramContent;

struct Records {
    const std::vector<PositionedNodePayload>* nodes;
    const std::vector<PositionedEdgePayload>* edges;
    const std::vector<PositionedGroupPayload>* groups;
};

inline Records recordsOf(const PositionedGraph& g) {
    if (const auto* flow = std::get_if<FlowchartContent>(&g.content))
        return {&flow->nodes, &flow->edges, &flow->groups};
    const auto& state = std::get<StateDiagramContent>(g.content);
    return {&state.nodes, &state.edges, &state.groups};
}

/// Everything of a positioned graph as text, to compare two runs.
inline std::string dump(const PositionedGraph& g) {
    std::ostringstream out;
    out.precision(17);
    Records r = recordsOf(g);
    out << g.width << ' ' << g.height << '\n';
    for (const auto& n : *r.nodes)
        out << n.id << ' ' << n.shape << ' ' << n.x << ' ' << n.y << ' ' << n.width << ' '
            << n.height << '\n';
    for (const auto& e : *r.edges) {
        out << e.source << '>' << e.target;
        for (const auto& p : e.points)
            out << ' ' << p.x << ',' << p.y;
        if (e.labelPosition)
            out << " @" << e.labelPosition->x << ',' << e.labelPosition->y;
        out << '\n';
    }
    std::function<void(const std::vector<PositionedGroupPayload>&)> groups =
        [&](const std::vector<PositionedGroupPayload>& list) {
            for (const auto& b : list) {
                out << b.id << ' ' << b.x << ' ' << b.y << ' ' << b.width << ' ' << b.height
                    << '\n';
                groups(b.children);
            }
        };
    groups(*r.groups);
    return out.str();
}

inline double distanceToSegment(mermaid::PositionedPointPayload p,
                                mermaid::PositionedPointPayload a,
                                mermaid::PositionedPointPayload b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double l2 = dx * dx + dy * dy;
    double t = l2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

inline bool boxLike(const std::string& shape) {
    return shape == "rectangle" || shape == "rounded" || shape == "stadium" ||
           shape == "subroutine";
}

/// The end point lies on the node's outline: on the box border for box-like shapes, within the
/// box (and off its centre) for shapes whose outline lies inside it.
inline void expectOnOutline(mermaid::PositionedPointPayload p, const PositionedNodePayload& n,
                            const std::string& what) {
    const double tolerance = 1.5;
    bool inside = p.x >= n.x - tolerance && p.x <= n.x + n.width + tolerance &&
                  p.y >= n.y - tolerance && p.y <= n.y + n.height + tolerance;
    EXPECT_TRUE(inside) << what << " at " << p.x << ',' << p.y << " outside " << n.id;
    if (boxLike(n.shape)) {
        double toBorder = std::min({std::abs(p.x - n.x), std::abs(p.x - n.x - n.width),
                                    std::abs(p.y - n.y), std::abs(p.y - n.y - n.height)});
        EXPECT_LE(toBorder, tolerance) << what << " not on the border of " << n.id;
    } else {
        double cx = n.x + n.width / 2, cy = n.y + n.height / 2;
        EXPECT_GT(std::hypot(p.x - cx, p.y - cy), std::min(n.width, n.height) / 4)
            << what << " near the centre of " << n.id;
    }
}

/// Lays a parsed diagram out as one of the outputs does.
using Layout = std::function<PositionedGraph(const mermaid::MermaidGraph&)>;

inline PositionedGraph nativeLayout(const mermaid::MermaidGraph& parsed) {
    return mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{});
}

/// The SVG output's layout: the builders' own spacings.
inline PositionedGraph svgLayout(const mermaid::MermaidGraph& parsed) {
    return mermaid::layoutGraphSync(parsed, mermaid::RenderOptions{});
}

inline void checkInvariants(const std::string& source, const Layout& layoutOf = nativeLayout) {
    SCOPED_TRACE(source);
    mermaid::MermaidGraph parsed = mermaid::parseMermaid(source);
    const auto& model = std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload);
    PositionedGraph laid = layoutOf(parsed);
    Records r = recordsOf(laid);
    EXPECT_EQ(r.nodes->size(), model.nodesInOrder.size());
    EXPECT_EQ(r.edges->size(), model.edges.size());
    EXPECT_TRUE(std::isfinite(laid.width) && std::isfinite(laid.height));

    std::map<std::string, const PositionedNodePayload*> byId;
    for (const auto& n : *r.nodes) {
        byId[n.id] = &n;
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y));
        EXPECT_GE(n.x, -0.5);
        EXPECT_GE(n.y, -0.5);
        EXPECT_LE(n.x + n.width, laid.width + 0.5) << n.id;
        EXPECT_LE(n.y + n.height, laid.height + 0.5) << n.id;
    }
    // No two node boxes overlap.
    for (std::size_t i = 0; i < r.nodes->size(); ++i)
        for (std::size_t j = i + 1; j < r.nodes->size(); ++j) {
            const auto& a = (*r.nodes)[i];
            const auto& b = (*r.nodes)[j];
            double ox = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            double oy = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            EXPECT_FALSE(ox > 0.5 && oy > 0.5) << a.id << " overlaps " << b.id;
        }
    // Every edge runs from its source's outline to its target's, and its label sits on it.
    for (const auto& e : *r.edges) {
        std::string what = e.source + "->" + e.target;
        ASSERT_GE(e.points.size(), 2u) << what;
        for (const auto& p : e.points)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << what;
        if (byId.contains(e.source) && e.source != e.target)
            expectOnOutline(e.points.front(), *byId[e.source], what + " start");
        if (byId.contains(e.target) && e.source != e.target)
            expectOnOutline(e.points.back(), *byId[e.target], what + " end");
        // An arrowhead takes its direction from the piece it ends: one of at least a unit that
        // comes from outside the box it points at (a piece from inside points back out of it).
        const std::size_t last = e.points.size() - 1;
        auto expectHeading = [&](std::size_t end, std::size_t before, const std::string& node,
                                 const std::string& which) {
            const auto& p = e.points[end];
            const auto& q = e.points[before];
            EXPECT_GE(std::hypot(p.x - q.x, p.y - q.y), 1) << what << ' ' << which;
            if (e.source == e.target || !byId.contains(node) || !boxLike(byId[node]->shape))
                return;
            const PositionedNodePayload& n = *byId[node];
            EXPECT_FALSE(q.x > n.x + 1 && q.x < n.x + n.width - 1 && q.y > n.y + 1 &&
                         q.y < n.y + n.height - 1)
                << what << ' ' << which << " comes from inside " << node;
        };
        if (e.hasArrowEnd)
            expectHeading(last, last - 1, e.target, "end arrowhead");
        if (e.hasArrowStart)
            expectHeading(0, 1, e.source, "start arrowhead");
        if (e.label && !e.label->empty()) {
            ASSERT_TRUE(e.labelPosition) << what;
            double nearest = 1e9;
            for (std::size_t k = 0; k + 1 < e.points.size(); ++k)
                nearest = std::min(
                    nearest, distanceToSegment(*e.labelPosition, e.points[k], e.points[k + 1]));
            EXPECT_LE(nearest, 2.0) << what << " label off its edge";
        }
    }
    // Subgraph boxes contain their members and their nested boxes.
    std::function<void(const std::vector<PositionedGroupPayload>&, const PositionedGroupPayload*)>
        checkGroups = [&](const std::vector<PositionedGroupPayload>& list,
                          const PositionedGroupPayload* parent) {
            // Frames side by side keep apart: one widened for its title once ran over its
            // neighbour and cut the neighbour's title.
            for (std::size_t i = 0; i < list.size(); ++i)
                for (std::size_t j = i + 1; j < list.size(); ++j) {
                    const auto &a = list[i], &b = list[j];
                    EXPECT_FALSE(
                        std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > 0.5 &&
                        std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > 0.5)
                        << a.id << " overlaps " << b.id;
                }
            for (const auto& box : list) {
                auto contains = [&](double x, double y, double w, double h) {
                    return x >= box.x - 0.5 && y >= box.y - 0.5 &&
                           x + w <= box.x + box.width + 0.5 && y + h <= box.y + box.height + 0.5;
                };
                for (const auto& entry : model.nodesInOrder) {
                    if (mermaid::findSubgraph(entry.id, model.subgraphs) == box.id) {
                        const PositionedNodePayload& n = *byId[entry.id];
                        EXPECT_TRUE(contains(n.x, n.y, n.width, n.height))
                            << entry.id << " outside its box " << box.id;
                        // Nor against a side of it, where it reads as stuck to the frame.
                        EXPECT_TRUE(contains(n.x - 8, n.y - 8, n.width + 16, n.height + 16))
                            << entry.id << " against a side of " << box.id;
                    }
                }
                EXPECT_GE(box.width + 0.5, mermaid::emptySubgraphSize(box.label).width)
                    << box.id << " narrower than its title";
                if (parent) {
                    EXPECT_TRUE(box.x >= parent->x - 0.5 && box.y >= parent->y - 0.5 &&
                                box.x + box.width <= parent->x + parent->width + 0.5 &&
                                box.y + box.height <= parent->y + parent->height + 0.5)
                        << box.id << " outside " << parent->id;
                }
                checkGroups(box.children, &box);
            }
        };
    checkGroups(*r.groups, nullptr);
    // An edge keeps inside the innermost frame that holds both its ends, and runs in
    // horizontal and vertical pieces only.
    std::map<std::string, const PositionedGroupPayload*> boxById;
    std::function<void(const std::vector<PositionedGroupPayload>&)> indexBoxes =
        [&](const std::vector<PositionedGroupPayload>& list) {
            for (const auto& box : list) {
                boxById[box.id] = &box;
                indexBoxes(box.children);
            }
        };
    indexBoxes(*r.groups);
    std::map<std::string, std::vector<std::string>> framesOf; // outermost first
    std::function<void(const mermaid::graph::SubgraphList&, std::vector<std::string>)> walk =
        [&](const mermaid::graph::SubgraphList& list, std::vector<std::string> chain) {
            for (const auto& sub : list) {
                std::vector<std::string> inner = chain;
                inner.push_back(sub->id);
                framesOf[sub->id] = inner;
                for (const std::string& id : sub->nodeIds)
                    framesOf.try_emplace(id, inner);
                walk(sub->children, inner);
            }
        };
    walk(model.subgraphs, {});
    for (const auto& e : *r.edges) {
        const std::string what = e.source + "->" + e.target;
        for (std::size_t k = 0; k + 1 < e.points.size(); ++k) {
            const auto a = e.points[k], b = e.points[k + 1];
            EXPECT_FALSE(std::abs(a.x - b.x) > 0.5 && std::abs(a.y - b.y) > 0.5)
                << what << " piece " << k << " diagonal: " << a.x << ',' << a.y << " to " << b.x
                << ',' << b.y;
        }
        const std::vector<std::string>& from = framesOf[e.source];
        const std::vector<std::string>& to = framesOf[e.target];
        std::string common;
        for (std::size_t k = 0; k < std::min(from.size(), to.size()) && from[k] == to[k]; ++k)
            common = from[k];
        // An edge to a frame itself ends on its side: the frame holding both is the one
        // around it.
        if (common == e.source || common == e.target)
            common = from.size() < 2 || to.size() < 2 ? "" : common;
        if (common.empty() || !boxById.contains(common))
            continue;
        const PositionedGroupPayload& box = *boxById[common];
        for (const auto& p : e.points)
            EXPECT_TRUE(p.x >= box.x - 1 && p.x <= box.x + box.width + 1 && p.y >= box.y - 1 &&
                        p.y <= box.y + box.height + 1)
                << what << " leaves " << common << " at " << p.x << ',' << p.y;
    }
    // The same input gives the same output.
    EXPECT_EQ(dump(layoutOf(parsed)), dump(laid));
}

inline const char* const kDiagrams[] = {
    // A small decision flow with labels on edges.
    "flowchart TD\n"
    "  start([Start]) --> check{Is it valid?}\n"
    "  check -->|yes| save[(Save to DB)]\n"
    "  check -->|no| fix[Fix input]\n"
    "  fix --> check\n"
    "  save --> done((Done))\n",
    // Every shape, left to right.
    "graph LR\n"
    "  a[Rect] --> b(Round) --> c{Diamond} --> d([Stadium]) --> e((Circle))\n"
    "  e --> f[[Sub]] --> g(((Double))) --> h{{Hexagon}} --> i[(Cylinder)]\n"
    "  i --> j>Flag] --> k[/Trap\\] --> l[\\Alt/]\n",
    // A fan-out and a fan-in.
    "graph TD\n  A --> B & C & D\n  B & C & D --> E\n",
    // Subgraphs nested three deep, with edges into and out of them.
    "flowchart TB\n"
    "  in[Input] --> p1\n"
    "  subgraph outer [Pipeline]\n"
    "    p1[Parse] --> p2[Check]\n"
    "    subgraph mid [Stage two]\n"
    "      m1[Plan] --> m2[Build]\n"
    "      subgraph inner [Core]\n"
    "        c1[Solve] --> c2[Emit]\n"
    "      end\n"
    "    end\n"
    "    p2 --> m1\n"
    "    m2 --> c1\n"
    "  end\n"
    "  c2 --> out[Output]\n"
    "  p2 -. skip .-> out\n",
    // A subgraph with its own direction (the separate-hierarchy form), bottom to top.
    "flowchart BT\n"
    "  subgraph left\n    direction LR\n    a1 --> a2 --> a3\n  end\n"
    "  subgraph right\n    b1 --> b2\n  end\n"
    "  a3 -->|cross| b1\n  x --> a1\n  b2 --> y\n",
    // Labels with markup and line breaks, right to left, a self loop.
    "graph RL\n"
    "  A[\"**Bold** title<br/>second line\"] -- \"an *edge*\\nlabel\" --> B(\"H<sub>2</sub>O\")\n"
    "  B --> B\n  B ==> C{{\"~~old~~ new\"}}\n",
    // A state diagram with composite and pseudo states, descriptions and notes.
    "stateDiagram-v2\n"
    "  [*] --> Idle\n"
    "  Idle --> Working : start\n"
    "  state Working {\n"
    "    [*] --> Fetch\n"
    "    Fetch --> Compute : data ready\n"
    "    state Compute {\n"
    "      [*] --> Step\n"
    "      Step --> [*]\n"
    "    }\n"
    "    Compute --> [*]\n"
    "  }\n"
    "  Working --> Idle : done\n"
    "  Idle --> [*]\n"
    "  Idle : waiting for work\n"
    "  note right of Idle : a note\n",
    // A state diagram left to right with a choice-like fan.
    ("stateDiagram\n  direction LR\n  [*] --> A\n  A --> B : x\n  A --> C : y\n  B --> D\n"
     "  C --> D\n  D --> [*]\n"),
    // Two nodes linked both ways, left to right, above a narrower one of their column: the
    // routes bend a few units beside the wide node, closer than the column's alignment would
    // move it (an end piece shorter than a unit, or one turned back into the node).
    ("stateDiagram-v2\n  direction LR\n  Idle --> Working : start\n  Working --> Idle\n"
     "  Stop --> [*]\n"),
    "flowchart LR\n  Idle -->|start| Working\n  Working --> Idle\n  Quit --> Off\n",
    // Frames stacked in one column, two empty, one with a node under a longer title, one with
    // nodes of three widths: the column's alignment once took the nodes out of their frames,
    // and the kernel sized the frames for the nodes, not for their titles.
    "flowchart LR\n"
    "  subgraph live[\"Already live / verify only\"]\n  end\n"
    "  subgraph partial[\"Partially live / verify-track\"]\n  end\n"
    "  subgraph notlive[\"Not live / adopt-track\"]\n    TEE[TEE Prover]\n  end\n"
    "  subgraph risks[\"Mantle-specific rewrite risks\"]\n    R1[Sequencer fee model]\n"
    "    R2[DA layer]\n    R3[Bridge withdrawals]\n  end\n",
    // The same with nodes of widths that the column's alignment took to within 3 of their
    // frame's side.
    "flowchart LR\n"
    "  subgraph live[\"Already live / verify only\"]\n  end\n"
    "  subgraph partial[\"Partially live / verify-track\"]\n  end\n"
    "  subgraph notlive[\"Not live / adopt-track\"]\n    TEE[TEE Prover]\n  end\n"
    "  subgraph risks[\"Mantle-specific rewrite risks\"]\n    R1[Custom gas token]\n"
    "    R2[Blob DA via EigenDA]\n    R3[Sequencer fee model]\n  end\n",
    // An edge between two frames of one outer frame, one of them with a direction of its own:
    // the part between them was routed outside the outer frame, or lost, its ends joined by a
    // slanted piece taken round every frame.
    "flowchart LR\n  subgraph outer[\"Stage two\"]\n    subgraph io[\"IO\"]\n      direction TB\n"
    "      N4[Node xxxxxxx]\n    end\n    N4 --> F4\n  end\n",
    "flowchart LR\n  subgraph outer[\"Stage two\"]\n    direction TB\n    subgraph io[\"IO\"]\n"
    "      N4[Node xxxxxxx]\n    end\n    F4\n  end\n  N4 --> F4\n",
    // A node entered from above moved along the flow by its column's alignment: the route's
    // piece before the bend above it was left slanted.
    "flowchart LR\n  subgraph F0[\"Core 0\"]\n    direction TB\n    N1[Node xxxxxxxxx]\n  end\n"
    "  N0 --> N1\n  N0 -.-> N2\n",
    // A frame without a direction, laid out by itself beside one with its own, flows as the
    // diagram does: laid out left to right, its two nodes stood one above the other, and the
    // top-down alignment of their row put them on one place.
    "flowchart TD\n  subgraph F4[\"Core 4\"]\n    N8[Node xx]\n  end\n"
    "  subgraph F2[\"Stage two 2\"]\n    N6[Node xx]\n    N7[Node xxxxxx]\n  end\n"
    "  subgraph F6[\"Stage two 6\"]\n    direction LR\n    N9[Node xxxxxxxx]\n  end\n"
    "  N0 --> N3\n  N3 -.-> N6\n  N4 --> N7\n  N8 --> N9\n  N0 --> F4\n",
    // A frame with no edge inside, laid out by itself, has its nodes stacked along the flow:
    // lined up as one rank they lay one over the other.
    "flowchart TD\n  subgraph F4[\"Core 4\"]\n    N1[Node ]\n    N5[Node xxxxxxxx]\n    N8[Node "
    "xx]\n"
    "  end\n  subgraph F6[\"Stage two 6\"]\n    direction LR\n    N9[Node xxxxxxxx]\n  end\n"
    "  N0 --> N3\n  N3 -.-> N6\n  N0 --> F4\n  N9 --> F5\n",
    // Two frames side by side under one node, the left one's title wider than its nodes: the
    // kernel laid it out as narrow as its nodes, and widened for its title it ran over the
    // right one.
    "flowchart TD\n  subgraph monitoring [namespace: monitoring]\n    P[Prometheus] --> "
    "G[Grafana]\n  end\n  subgraph ma [Monitoring & Analytics]\n    X --> Y\n  end\n"
    "  A -.-> Y\n  A --> P\n",
};

/// A flowchart of `nodes` nodes in `frames` frames, some nested, some empty, a quarter with a
/// direction of their own; the nodes are placed in their frames first and the edges written
/// after, a third of them labelled and some dotted, some between frames, some inside one, and
/// some from a node to a frame.
inline std::string randomFramedFlowchart(unsigned seed, int nodes, int frames,
                                         const char* direction) {
    std::mt19937 random(seed);
    std::vector<int> parent(static_cast<std::size_t>(frames), -1); // -1: at the top
    for (int f = 1; f < frames; ++f)
        if (random() % 3 == 0)
            parent[static_cast<std::size_t>(f)] = static_cast<int>(random() % f);
    std::vector<int> home(static_cast<std::size_t>(nodes)); // -1: outside every frame
    for (int& h : home)
        h = random() % 4 == 0 ? -1 : static_cast<int>(random() % frames);
    const char* titles[] = {"Core", "A much longer title than its nodes", "Stage two", "IO"};
    std::function<std::string(int, const std::string&)> frame = [&](int f,
                                                                    const std::string& indent) {
        std::string out = indent + "subgraph F" + std::to_string(f) + "[\"" +
                          titles[static_cast<std::size_t>(f) % 4] + " " + std::to_string(f) +
                          "\"]\n";
        if (random() % 4 == 0)
            out += indent + (random() % 2 ? "  direction LR\n" : "  direction TB\n");
        for (int n = 0; n < nodes; ++n)
            if (home[static_cast<std::size_t>(n)] == f)
                out += indent + "  N" + std::to_string(n) + "[Node " +
                       std::string(static_cast<std::size_t>(random() % 12), 'x') + "]\n";
        for (int c = 0; c < frames; ++c)
            if (parent[static_cast<std::size_t>(c)] == f)
                out += frame(c, indent + "  ");
        return out + indent + "end\n";
    };
    std::string source = std::string("flowchart ") + direction + "\n";
    for (int n = 0; n < nodes; ++n)
        if (home[static_cast<std::size_t>(n)] == -1)
            source += "  N" + std::to_string(n) + "\n";
    for (int f = 0; f < frames; ++f)
        if (parent[static_cast<std::size_t>(f)] == -1)
            source += frame(f, "  ");
    for (int n = 1; n < nodes; ++n)
        for (int k = 0; k < 1 + (random() % 5 < 2); ++k) {
            const std::string from = "N" + std::to_string(random() % n);
            const char* arrow = random() % 5 == 0 ? " -.-> " : " --> ";
            const std::string label = random() % 3 == 0 ? "|ok| " : "";
            source += "  " + from + arrow + label + "N" + std::to_string(n) + "\n";
        }
    for (int f = 0; f < frames; ++f)
        if (random() % 3 == 0)
            source +=
                "  N" + std::to_string(random() % nodes) + " --> F" + std::to_string(f) + "\n";
    return source;
}

/// The flowcharts and state diagrams of both folders that keep real projects' diagrams, by
/// folder and file name, in name order.
inline std::vector<std::pair<std::string, std::string>> corpusGraphs() {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"tests/mermaid/real", "tests/mermaid/corpus"})
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(TOLVAN_SOURCE_DIR) / folder))
            if (const std::string name = entry.path().filename().string();
                name.starts_with("flow-") || name.starts_with("state-"))
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> diagrams;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        diagrams.emplace_back(file.parent_path().filename().string() + "/" +
                                  file.filename().string(),
                              std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return diagrams;
}

} // namespace layout_invariants
