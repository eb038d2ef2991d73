// Laid-out flowcharts and state diagrams checked by what must hold of any good drawing.

#include "ParseTestSupport.hpp"

#include "layoutkernel/DAV.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/KernelGraphBuilder.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/svg/SvgEntry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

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

Records recordsOf(const PositionedGraph& g) {
    if (const auto* flow = std::get_if<FlowchartContent>(&g.content))
        return {&flow->nodes, &flow->edges, &flow->groups};
    const auto& state = std::get<StateDiagramContent>(g.content);
    return {&state.nodes, &state.edges, &state.groups};
}

/// Everything of a positioned graph as text, to compare two runs.
std::string dump(const PositionedGraph& g) {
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

double distanceToSegment(mermaid::PositionedPointPayload p, mermaid::PositionedPointPayload a,
                         mermaid::PositionedPointPayload b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double l2 = dx * dx + dy * dy;
    double t = l2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool boxLike(const std::string& shape) {
    return shape == "rectangle" || shape == "rounded" || shape == "stadium" ||
           shape == "subroutine";
}

/// The end point lies on the node's outline: on the box border for box-like shapes, within the
/// box (and off its centre) for shapes whose outline lies inside it.
void expectOnOutline(mermaid::PositionedPointPayload p, const PositionedNodePayload& n,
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

void checkInvariants(const std::string& source) {
    SCOPED_TRACE(source);
    mermaid::MermaidGraph parsed = mermaid::parseMermaid(source);
    const auto& model = std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload);
    PositionedGraph laid = mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{});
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
    EXPECT_EQ(dump(mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{})), dump(laid));
}

const char* const kDiagrams[] = {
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
};

TEST(LayoutInvariants, RealWorldDiagrams) {
    for (const char* diagram : kDiagrams)
        checkInvariants(diagram);
}

/// A flowchart of `nodes` nodes in `frames` frames, some nested, some empty, a quarter with a
/// direction of their own; the nodes are placed in their frames first and the edges written
/// after, a third of them labelled and some dotted, some between frames, some inside one, and
/// some from a node to a frame.
std::string randomFramedFlowchart(unsigned seed, int nodes, int frames, const char* direction) {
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

TEST(LayoutInvariants, SeededRandomFlowchartsWithFrames) {
    // Every node inside its frame, every frame as wide as its title, every edge inside the
    // frame that holds both its ends and in horizontal and vertical pieces. Frames with a
    // direction of their own (some nested in one without) are laid out each by itself, which
    // once routed an edge between two frames of one outer frame round the outside of it, slanted
    // an edge where a node moved under its bend, laid frames without a direction out left to
    // right in a top-down diagram, and lined up nodes such a frame had stacked one over another.
    const struct {
        unsigned seed;
        int nodes, frames;
        const char* direction;
    } cases[] = {{300, 8, 5, "LR"},  {313, 21, 9, "TD"},  {314, 22, 2, "RL"},
                 {318, 26, 5, "RL"}, {323, 31, 10, "BT"}, {342, 20, 2, "RL"},
                 {365, 13, 7, "TD"}, {2, 40, 8, "TB"},    {3, 60, 6, "LR"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        checkInvariants(randomFramedFlowchart(c.seed, c.nodes, c.frames, c.direction));
    }
}

TEST(LayoutInvariants, TheCorpusFlowchartsAndStateDiagrams) {
    // The diagrams as real projects write them, in both folders that keep them.
    for (const char* folder : {"tests/mermaid/real", "tests/mermaid/corpus"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(TOLVAN_SOURCE_DIR) / folder))
            if (const std::string name = entry.path().filename().string();
                name.starts_with("flow-") || name.starts_with("state-"))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << folder;
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            std::ifstream in(file, std::ios::binary);
            checkInvariants(std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
}

TEST(LayoutInvariants, ALoopsLabelBoxLeavesTheLoopInSight) {
    // The label is drawn in a box reaching 8 past its text on every side; no piece of its loop
    // may run inside that box.
    for (const char* source :
         {"flowchart TD\nA[Fetch] -->|retry on failure| A\nA --> B[Done]\n",
          "flowchart LR\nA[Fetch] -->|retry on failure| A\nA --> B[Done]\n"
          "B -->|again| B\n",
          "stateDiagram-v2\nIdle --> Idle : tick every second\nIdle --> Busy\n"}) {
        SCOPED_TRACE(source);
        const mermaid::MermaidGraph parsed = mermaid::parseMermaid(source);
        const PositionedGraph laid = mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{});
        const Records r = recordsOf(laid);
        std::size_t loops = 0;
        for (const auto& e : *r.edges) {
            if (e.source != e.target || !e.label)
                continue;
            ++loops;
            ASSERT_TRUE(e.labelPosition);
            const auto metrics = mermaid::measureMultilineText(*e.label, 11, 400);
            const double left = e.labelPosition->x - metrics.width / 2 - 8;
            const double right = e.labelPosition->x + metrics.width / 2 + 8;
            const double top = e.labelPosition->y - metrics.height / 2 - 8;
            const double bottom = e.labelPosition->y + metrics.height / 2 + 8;
            for (std::size_t k = 0; k + 1 < e.points.size(); ++k) {
                const auto a = e.points[k], b = e.points[k + 1];
                const bool inside = std::max(a.x, b.x) > left && std::min(a.x, b.x) < right &&
                                    std::max(a.y, b.y) > top && std::min(a.y, b.y) < bottom;
                EXPECT_FALSE(inside) << e.source << " loop piece " << k << " under its label";
            }
        }
        EXPECT_GE(loops, 1u);
    }
}

TEST(LayoutInvariants, DuplicateIdsAreRefusedByLineOrLaidOutConsistently) {
    // One id names one box: a second subgraph (composite state) of an id is refused, and so is a
    // flowchart node shaped under a subgraph's id; a bare reference reaches the subgraph, and a
    // state that turns composite (or a description of one) leaves no node of the box's id.
    struct Case {
        const char* text;
        int refusedLine; ///< 0: laid out
        const char* mentions;
    };
    const Case cases[] = {
        {"flowchart TB\nsubgraph outer \n  subgraph outer\nend\nc\nend  \n", 3,
         "subgraph on line 2"},
        {"flowchart TB\nsubgraph S\nA\nend\nsubgraph S\nB\nend\nA-->B", 5, "subgraph on line 2"},
        {"flowchart TB\nsubgraph S\n  subgraph T\n  end\n  subgraph T\n  end\nend", 5,
         "subgraph on line 3"},
        {"flowchart TB\nS[Node] --> X\nsubgraph S\nA\nend", 2, "subgraph on line 3"},
        {"flowchart TB\nsubgraph S\nA\nend\nS((Node))", 5, "subgraph on line 2"},
        {"flowchart TB\nsubgraph S\nS[Inside]\nend", 3, "subgraph on line 2"},
        // Both titles give the id a_b: the id is compared, not the title.
        {"flowchart TB\nsubgraph a b\nend\nsubgraph a_b [Other]\nend", 4, "subgraph on line 2"},
        {"flowchart TB\nX --> S\nsubgraph S\nA\nend\nS --> Y", 0, ""},
        {"flowchart TB\nsubgraph S\n  S --> x\nend", 0, ""}, // a member's edge to its own box
        {"flowchart TB\na-->b\nsubgraph a\n", 0, ""},        // closed at the end
        {"stateDiagram-v2\nstate A {\n  state A {\n  }\n}", 3, "declared on line 2"},
        {"stateDiagram-v2\nstate A {\n  x\n}\nstate A {\n  y --> z\n}", 5, "declared on line 2"},
        {"stateDiagram-v2\nstate P {\n  state A {\n  }\n  state A {\n  }\n}", 5,
         "declared on line 3"},
        {"stateDiagram-v2\nA --> B\nstate A {\n  x --> y\n}\nA --> C", 0, ""},
        {"stateDiagram-v2\nstate A {\n  A --> x\n}", 0, ""},
        {"stateDiagram-v2\nstate A {\n  x --> y\n}\nA : described\nstate \"Named\" as A\n"
         "B --> A",
         0, ""},
        {"stateDiagram-v2\nstate Outer {\n  A --> B\n  state A {\n    x\n  }\n}", 0, ""},
        {"stateDiagram-v2\nB --> A\nstate A {\n  x --> y\n", 0, ""}, // closed at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.refusedLine == 0) {
            checkInvariants(c.text);
            const auto model = mermaid_test::parseGraph(c.text);
            std::set<std::string> boxes;
            for (const auto& [id, members] : mermaid::subgraphNodeIdsById(model.subgraphs))
                boxes.insert(id);
            for (const auto& entry : model.nodesInOrder)
                EXPECT_FALSE(boxes.contains(entry.id)) << entry.id << " is a node and a box";
            const PositionedGraph laid =
                mermaid::layoutGraphSync(mermaid::parseMermaid(c.text), mermaid::RenderOptions{});
            EXPECT_EQ(recordsOf(laid).nodes->size(), model.nodesInOrder.size());
            continue;
        }
        try {
            mermaid::parseMermaid(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const mermaid::MermaidParseError& error) {
            EXPECT_EQ(error.kind(), mermaid::MermaidParseError::Kind::invalidStatement);
            EXPECT_THAT(error.what(),
                        testing::StartsWith("Line " + std::to_string(c.refusedLine) + ": "));
            EXPECT_THAT(error.what(), testing::HasSubstr(c.mentions));
        }
    }
}

TEST(LayoutEntry, AMissingPayloadGivesAnEmptyResultWithoutTheKernel) {
    mermaid::MermaidGraph xy{mermaid::DiagramType::stateDiagram, {}};
    PositionedGraph g = mermaid::layoutGraphSync(xy, mermaid::LayoutConfig{});
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(g.height, 0);
    EXPECT_TRUE(std::get<StateDiagramContent>(g.content).nodes.empty());
    mermaid::MermaidGraph wrong{mermaid::DiagramType::flowchart, std::string("not a graph")};
    EXPECT_TRUE(std::holds_alternative<FlowchartContent>(
        mermaid::layoutGraphSync(wrong, mermaid::RenderOptions{}).content));
}

TEST(LayoutEntry, ConfigReachesOnlyTheRootAndIsCheckedForBadNumbers) {
    auto model = mermaid_test::parseGraph("graph TD\nsubgraph s\nA-->B\nend");
    layout::Dictionary graph = mermaid::buildDavGraphIncludingChildren(model);
    mermaid::applyLayoutConfig(graph, {12.9, 30.5, 50, 20});
    const auto* options = graph.find("layoutOptions")->dictionaryValue();
    EXPECT_EQ(*options->find("dav.padding")->stringValue(), "[top=12,left=12,bottom=12,right=12]");
    EXPECT_EQ(*options->find("dav.spacing.nodeNode")->stringValue(), "30");
    EXPECT_EQ(*options->find("dav.layered.spacing.nodeNodeBetweenLayers")->stringValue(), "50");
    EXPECT_EQ(*options->find("dav.spacing.componentComponent")->stringValue(), "20");
    EXPECT_EQ(*options->find("dav.algorithm")->stringValue(), "layered");
    const auto& compound = *graph.find("children")->arrayValue()->at(0).dictionaryValue();
    EXPECT_EQ(*compound.find("layoutOptions")
                   ->dictionaryValue()
                   ->find("dav.spacing.nodeNode")
                   ->stringValue(),
              "28");

    mermaid::applyLayoutConfig(graph, {NAN, INFINITY, -3.7, 1e300});
    options = graph.find("layoutOptions")->dictionaryValue();
    EXPECT_EQ(*options->find("dav.padding")->stringValue(), "[top=40,left=40,bottom=40,right=40]");
    EXPECT_EQ(*options->find("dav.spacing.nodeNode")->stringValue(), "28");
    EXPECT_EQ(*options->find("dav.layered.spacing.nodeNodeBetweenLayers")->stringValue(), "0");
    EXPECT_EQ(*options->find("dav.spacing.componentComponent")->stringValue(), "100000");
    // Laying out with such a configuration stays well defined.
    auto parsed = mermaid::parseMermaid("graph TD\nA-->B");
    auto laid = mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{NAN, -1e308, INFINITY, 0});
    EXPECT_TRUE(std::isfinite(laid.width));
}

TEST(LayoutEntry, AFailedFirstRunIsRetriedFlat) {
    // Two subgraphs with one id make two compound nodes with one id: the compound form fails,
    // the flat fallback (no compound nodes) does not. The parser refuses such a text, so the
    // model is built by hand.
    auto twice =
        mermaid_test::parseGraph("graph TD\nsubgraph S\nA\nend\nsubgraph T\nB\nend\nA-->B");
    twice.subgraphs[1]->id = "S";
    const mermaid::MermaidGraph parsed{mermaid::DiagramType::flowchart, twice};
    for (bool native : {true, false}) {
        PositionedGraph g = native ? mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{})
                                   : mermaid::layoutGraphSync(parsed, mermaid::RenderOptions{});
        const auto& flow = std::get<FlowchartContent>(g.content);
        EXPECT_EQ(flow.nodes.size(), 2u);
        EXPECT_TRUE(flow.groups.empty()); // the fallback has no compound nodes
        EXPECT_GE(flow.edges[0].points.size(), 2u);
    }
    // Without subgraphs, the SVG entry reports the first error; the native one retries, fails
    // again and reports the retry's.
    auto loose = mermaid_test::parseGraph("graph TD\nA --> B");
    loose.edges[0].source = "sg"; // an edge from nothing
    const mermaid::MermaidGraph dangling{mermaid::DiagramType::flowchart, loose};
    EXPECT_THROW(mermaid::layoutGraphSync(dangling, mermaid::RenderOptions{}), layout::DAVError);
    EXPECT_THROW(mermaid::layoutGraphSync(dangling, mermaid::LayoutConfig{}), layout::DAVError);
}

std::string bigFlowchart(int nodes) {
    std::string text = "graph TD\n";
    for (int i = 1; i < nodes; ++i)
        text += "n" + std::to_string(i / 3) + " --> n" + std::to_string(i) + "\n";
    return text;
}

TEST(LayoutEntry, OneDeadlineCoversBothRunsAndStopsAreHonoured) {
    auto parsed = mermaid::parseMermaid(bigFlowchart(400));
    mermaid::LayoutControl tight;
    tight.timeLimit = 0.001;
    auto started = std::chrono::steady_clock::now();
    try {
        mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{}, tight);
        ADD_FAILURE() << "no time-out";
    } catch (const layout::DAVError& error) {
        EXPECT_EQ(error.kind(), layout::DAVError::Kind::timedOut);
        EXPECT_STREQ(error.what(), "DAV layout timed out after 0.001s");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    mermaid::LayoutControl none;
    none.timeLimit = NAN;
    EXPECT_THROW(mermaid::layoutGraphSync(parsed, mermaid::RenderOptions{}, none),
                 layout::DAVError);

    std::stop_source stop;
    stop.request_stop();
    mermaid::LayoutControl stopped;
    stopped.stop = stop.get_token();
    EXPECT_THROW(mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{}, stopped),
                 mermaid::LayoutCancelledError);
}

std::string repeated(const std::string& header, int count,
                     const std::function<std::string(int)>& line) {
    std::string text = header + "\n";
    for (int i = 0; i < count; ++i)
        text += line(i) + "\n";
    return text;
}

TEST(LayoutEntry, EveryKernelRoadEndsSoonAfterItsLimit) {
    // Inputs whose routing, port ordering or layering ran far past any limit: 2,500 edges
    // between two layers from one 600-byte line, 2,000 parallel edges, a star of 2,000 leaves,
    // ER and class chains (whose layouts took no limit at all). Each call must end soon after its
    // limit: the bound below is far from the limits and far from the minutes these inputs took
    // when a phase did not look at the deadline. The inputs are kept small enough for their
    // linear steps to stay quick in a sanitizer build.
    std::string amp = "flowchart TD\n";
    for (const char* side : {"a", "b"}) {
        for (int i = 0; i < 50; ++i)
            amp += (i ? " & " : "") + std::string(side) + std::to_string(i);
        amp += side[0] == 'a' ? " --> " : "\n";
    }
    const std::string inputs[] = {
        amp,
        repeated("flowchart TD", 2000, [](int) { return "A-->B"; }),
        repeated("flowchart LR", 2000, [](int i) { return "H-->n" + std::to_string(i); }),
        repeated("erDiagram", 3000,
                 [](int i) {
                     return "E" + std::to_string(i) + " ||--o{ E" + std::to_string(i + 1) +
                            " : has";
                 }),
        repeated("classDiagram", 2000,
                 [](int i) { return "C" + std::to_string(i) + " <|-- C" + std::to_string(i + 1); }),
    };
    // A limit that passes early in the call and one that passes in its later phases.
    for (double limit : {0.2, 3.0})
        for (const std::string& input : inputs) {
            SCOPED_TRACE(input.substr(0, 40) + " within " + std::to_string(limit));
            mermaid::LayoutControl control;
            control.timeLimit = limit;
            const auto started = std::chrono::steady_clock::now();
            try {
                mermaid::renderMermaidSVG(input, mermaid::RenderOptions{}, mermaid::ParseLimits{},
                                          control);
            } catch (const layout::DAVError& error) {
                EXPECT_EQ(error.kind(), layout::DAVError::Kind::timedOut) << error.what();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - started,
                      std::chrono::seconds(20) + std::chrono::duration<double>(limit));
        }
}

// Layouts on several threads at once share the one kernel instance (ThreadSanitizer lane).
TEST(LayoutEntry, ConcurrentLayoutsAgree) {
    const std::string source = kDiagrams[3];
    auto parsed = mermaid::parseMermaid(source);
    const std::string expected = dump(mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{}));
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            auto own = mermaid::parseMermaid(source);
            results[t] = dump(mermaid::layoutGraphSync(own, mermaid::LayoutConfig{}));
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
