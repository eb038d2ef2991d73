// The flowchart grid of the text output: conversion, placement, path finding, routing and the
// drawing of edge layers.

#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/EdgeBundling.hpp"
#include "mermaid/text/EdgeDrawing.hpp"
#include "mermaid/text/EdgeRouting.hpp"
#include "mermaid/text/GraphConversion.hpp"
#include "mermaid/text/GraphDrawing.hpp"
#include "mermaid/text/GridPlacement.hpp"
#include "mermaid/text/PathFinder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <random>
#include <string_view>

namespace text_layout_tests {

using namespace mermaid::text;
using namespace std::string_view_literals;

AsciiGraph placed(const std::string& source, const std::string& direction = "TD") {
    const mermaid::MermaidGraph parsed = mermaid::parseMermaid(source);
    AsciiConfig config;
    config.graphDirection = direction;
    AsciiGraph graph = convertToAsciiGraph(
        std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload), config);
    createMapping(graph);
    return graph;
}

GridCoord cellOf(const AsciiGraph& graph, const std::string& name) {
    for (const AsciiNode& node : graph.nodes)
        if (node.name == name)
            return node.gridCoord.value_or(GridCoord{-1, -1});
    return {-2, -2};
}

std::unordered_map<std::uint64_t, std::size_t> blocks(std::initializer_list<GridCoord> corners) {
    std::unordered_map<std::uint64_t, std::size_t> grid;
    for (const GridCoord c : corners)
        for (long long dx = 0; dx < 3; ++dx)
            for (long long dy = 0; dy < 3; ++dy)
                grid[packGridKey({c.x + dx, c.y + dy})] = 0;
    return grid;
}

TEST(TextPathFinder, RoutesAroundBlocks) {
    using Path = std::vector<GridCoord>;
    const SearchBounds wide{100, 100, {}};
    EXPECT_EQ(getPath({}, {2, 2}, {2, 2}, wide), Path({{2, 2}}));
    EXPECT_EQ(getPath({}, {0, 0}, {2, 2}, wide), Path({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));
    EXPECT_EQ(mergePath(*getPath({}, {0, 0}, {2, 2}, wide)), Path({{0, 0}, {2, 0}, {2, 2}}));
    EXPECT_EQ(mergePath(*getPath({}, {0, 0}, {3, 0}, wide)), Path({{0, 0}, {3, 0}}));
    EXPECT_EQ(getPath(blocks({{0, 0}, {0, 4}}), {1, 2}, {1, 4}, wide),
              Path({{1, 2}, {1, 3}, {1, 4}}));
    EXPECT_EQ(getPath(blocks({{0, 0}}), {2, 1}, {1, 2}, wide),
              Path({{2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}}));
    EXPECT_EQ(mergePath({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 2}}),
              Path({{0, 0}, {2, 0}, {2, 2}, {3, 2}}));
    EXPECT_EQ(mergePath({{0, 0}, {2, 0}, {3, 0}}), Path({{0, 0}, {2, 0}, {3, 0}}));
}

TEST(TextPathFinder, SearchStopsAtTheBoundsOfTheGrid) {
    // A start boxed in by its own node finds nothing; a target walled in by nodes is given up
    // once the bounded region is searched, instead of walking the whole quadrant.
    const auto grid = blocks({{0, 0}});
    EXPECT_FALSE(getPath(grid, {1, 1}, {5, 5}, searchBounds(grid, 8)));
    auto walled = blocks({{0, 0}, {4, 0}, {8, 0}});
    for (long long x = 0; x < 12; ++x)
        walled[packGridKey({x, 3})] = 0;
    const SearchBounds bounds = searchBounds(walled, 8);
    EXPECT_EQ(bounds.maxX, 19);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(getPath(walled, {3, 1}, {5, 1000000}, bounds));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Routes inside the bounds are the same as without them.
    const auto open = blocks({{0, 0}, {4, 4}});
    EXPECT_EQ(getPath(open, {2, 1}, {5, 4}, searchBounds(open, 8)),
              getPath(open, {2, 1}, {5, 4}, SearchBounds{1000, 1000, {}}));
}

TEST(TextPathFinder, FlatSearchFindsTheSameRoutesAsTheGeneralOne) {
    // Bounds made from the grid carry its occupancy and take the search on cell numbers; the
    // same bounds without it take the general search. Tie rules included, both must agree on
    // every route, on targets inside nodes and on routes that do not exist.
    std::mt19937 random(20261217);
    for (int round = 0; round < 40; ++round) {
        std::unordered_map<std::uint64_t, std::size_t> grid;
        const long long size = 6 + static_cast<long long>(random() % 30);
        for (int n = 0; n < size; ++n)
            grid[packGridKey({static_cast<long long>(random() % size),
                              static_cast<long long>(random() % size)})] = 0;
        const SearchBounds flat = searchBounds(grid, 3);
        ASSERT_FALSE(flat.occupied.empty());
        const SearchBounds general{flat.maxX, flat.maxY, {}};
        for (int pair = 0; pair < 20; ++pair) {
            const auto cell = [&random, &flat] {
                return GridCoord{static_cast<long long>(random() % (flat.maxX + 1)),
                                 static_cast<long long>(random() % (flat.maxY + 1))};
            };
            const GridCoord from = cell();
            const GridCoord to = cell();
            EXPECT_EQ(getPath(grid, from, to, flat), getPath(grid, from, to, general))
                << "round " << round << " from " << from.x << "," << from.y << " to " << to.x << ","
                << to.y;
        }
    }
}

TEST(TextPathFinder, RoutesApartCrossOtherLinesStraightAndLeaveLinesOfTheirOwnEnds) {
    using Path = std::vector<GridCoord>;
    const SearchBounds bounds{20, 20, {}};
    LineGrid lines(bounds);
    // Line 1 runs down column 5 between ends 1 and 2, line 2 along row 12 between ends 5 and 6.
    lines.add({{5, 0}, {5, 20}}, 1, 2, 1);
    lines.add({{0, 12}, {10, 12}}, 5, 6, 2);
    const struct {
        GridCoord cell;
        std::uint64_t from, to;
        LineRoom room;
    } rooms[] = {
        {{5, 8}, 3, 4, LineRoom::crossLevel}, // only across the upright line
        {{5, 8}, 9, 1, LineRoom::free},       // a line of the same end
        {{5, 0}, 3, 4, LineRoom::taken},      // a line's end
        {{5, 12}, 1, 8, LineRoom::crossUpright},
        {{5, 12}, 3, 4, LineRoom::taken}, // both lines pass
        {{5, 12}, 2, 6, LineRoom::free},  // each shares an end
        {{3, 3}, 3, 4, LineRoom::free},
    };
    for (const auto& r : rooms)
        EXPECT_EQ(lines.room(r.cell, r.from, r.to), r.room)
            << r.cell.x << "," << r.cell.y << " for " << r.from << "-" << r.to;
    // Straight across one line, and round the crossing of the two with one bend off both lines.
    EXPECT_EQ(mergePath(*getPathAvoiding({}, {2, 5}, {8, 5}, bounds, lines, 3, 4)),
              Path({{2, 5}, {8, 5}}));
    const auto apart = getPathAvoiding({}, {2, 5}, {8, 14}, bounds, lines, 3, 4);
    ASSERT_TRUE(apart);
    const Path corners = mergePath(*apart);
    EXPECT_EQ(corners.size(), 3u);
    EXPECT_FALSE(lines.meets(corners, 3, 4));
    EXPECT_EQ(lines.linesMet({{2, 12}, {8, 12}}, 3, 4), std::vector<std::size_t>{2});
    EXPECT_TRUE(lines.linesMet({{2, 12}, {8, 12}}, 5, 4).empty());
    // A target closed in by nodes on three sides and a line's corner on the fourth is found out.
    std::unordered_map<std::uint64_t, std::size_t> grid;
    for (const GridCoord c : {GridCoord{8, 4}, GridCoord{8, 6}, GridCoord{9, 5}})
        grid[packGridKey(c)] = 0;
    LineGrid pocket(bounds);
    pocket.add({{7, 0}, {7, 5}, {0, 5}}, 1, 2, 7);
    EXPECT_FALSE(getPathAvoiding(grid, {2, 9}, {8, 5}, bounds, pocket, 3, 4));
    EXPECT_TRUE(getPathAvoiding(grid, {2, 9}, {8, 5}, bounds, pocket, 1, 4));
    // A line taken out leaves the room it took, and the ends the others share.
    pocket.remove({{7, 0}, {7, 5}, {0, 5}}, 7);
    EXPECT_TRUE(getPathAvoiding(grid, {2, 9}, {8, 5}, bounds, pocket, 3, 4));
    lines.remove({{0, 12}, {10, 12}}, 2);
    EXPECT_EQ(lines.room({5, 12}, 3, 4), LineRoom::crossLevel);
    EXPECT_EQ(lines.room({5, 12}, 2, 9), LineRoom::free);
}

TEST(TextRouting, EdgesBetweenTheSameNodesKeepRoutesOfTheirOwn) {
    // A stop from inside the composite once moved the underrun out of its way onto the buffer
    // full's route: one line with a head at each end, and the boxes widened for a label that had
    // no stretch of its own.
    const AsciiGraph graph = placed(
        "stateDiagram-v2\n[*] --> Stopped\nStopped --> Playing : play\nstate Playing {\n"
        "  [*] --> Buffering\n  Buffering --> Streaming : buffer full\n"
        "  Streaming --> Buffering : underrun\n}\nPlaying --> Paused : pause\n"
        "Paused --> Playing : resume\nPlaying --> Stopped : stop\nPaused --> Stopped : stop\n");
    for (std::size_t i = 0; i < graph.edges.size(); ++i)
        for (std::size_t j = i + 1; j < graph.edges.size(); ++j) {
            const AsciiEdge &a = graph.edges[i], &b = graph.edges[j];
            if (!((a.from == b.from && a.to == b.to) || (a.from == b.to && a.to == b.from)) ||
                a.path.empty())
                continue;
            EXPECT_NE(a.path, b.path) << i << " and " << j;
            EXPECT_FALSE(std::equal(a.path.rbegin(), a.path.rend(), b.path.begin(), b.path.end()))
                << i << " and " << j;
        }
}

TEST(TextRouting, SidesByRelativePosition) {
    AsciiGraph graph;
    graph.nodes.resize(2);
    const struct {
        GridCoord to;
        const char* direction;
        std::array<Direction, 4> sides;
    } cases[] = {
        {{4, 0}, "LR", {Right, Left, Right, Left}}, {{-4, 0}, "LR", {Down, Down, Left, Right}},
        {{0, -4}, "TD", {Right, Right, Up, Down}},  {{4, -4}, "TD", {Right, Down, Up, Left}},
        {{4, 4}, "LR", {Down, Left, Right, Up}},    {{-4, 4}, "TD", {Left, Up, Down, Right}},
        {{-4, -4}, "LR", {Down, Down, Left, Down}}, {{0, 4}, "TD", {Down, Up, Down, Up}},
    };
    for (const auto& c : cases) {
        graph.nodes[0].gridCoord = GridCoord{8, 8};
        graph.nodes[1].gridCoord = GridCoord{8 + c.to.x, 8 + c.to.y};
        AsciiEdge edge;
        edge.from = 0;
        edge.to = 1;
        EXPECT_EQ(determineStartAndEndDir(graph, edge, c.direction), c.sides)
            << c.to.x << "," << c.to.y << " " << c.direction;
    }
    AsciiEdge loop;
    EXPECT_EQ(determineStartAndEndDir(graph, loop, "LR"), (std::array{Right, Down, Down, Right}));
}

TEST(TextRouting, LabelGoesOnTheLastWideEnoughStretch) {
    AsciiGraph graph;
    graph.columnWidth = {{0, 3}, {1, 3}, {2, 9}};
    AsciiEdge edge;
    edge.text = "hello";
    edge.path = {{0, 0}, {0, 4}, {2, 4}};
    determineLabelLine(graph, edge);
    EXPECT_EQ(edge.labelLine, (std::vector<GridCoord>{{0, 4}, {2, 4}}));
    EXPECT_EQ(graph.columnWidth[1], 7);
    // No stretch wide enough: the widest, the first of equals.
    AsciiGraph narrow;
    AsciiEdge wide = edge;
    wide.text = "a much longer label";
    determineLabelLine(narrow, wide);
    EXPECT_EQ(wide.labelLine, (std::vector<GridCoord>{{0, 0}, {0, 4}}));
    AsciiEdge bare;
    bare.path = edge.path;
    determineLabelLine(narrow, bare);
    EXPECT_TRUE(bare.labelLine.empty());
}

TEST(TextPlacement, LevelsFollowTheDirection) {
    const AsciiGraph td = placed("graph TD\nA-->B\nA-->C\nB-->D");
    EXPECT_EQ(cellOf(td, "A"), (GridCoord{0, 0}));
    EXPECT_EQ(cellOf(td, "B"), (GridCoord{0, 4}));
    EXPECT_EQ(cellOf(td, "C"), (GridCoord{4, 4}));
    EXPECT_EQ(cellOf(td, "D"), (GridCoord{0, 8}));
    const AsciiGraph lr = placed("graph LR\nA-->B\nA-->C", "LR");
    EXPECT_EQ(cellOf(lr, "B"), (GridCoord{4, 0}));
    EXPECT_EQ(cellOf(lr, "C"), (GridCoord{4, 4}));
    // A node listed first stays a root even when a later node has an edge to it.
    const AsciiGraph listed = placed("graph TD\nB\nA\nA-->B");
    EXPECT_EQ(cellOf(listed, "B"), (GridCoord{0, 0}));
    EXPECT_EQ(cellOf(listed, "A"), (GridCoord{4, 0}));
}

TEST(TextPlacement, SubgraphsArePlacedAsBlocks) {
    auto offset = [](const AsciiGraph& g, const std::string& a, const std::string& b) {
        const GridCoord from = cellOf(g, a), to = cellOf(g, b);
        return GridCoord{to.x - from.x, to.y - from.y};
    };
    // A subgraph entered from outside follows the node that enters it.
    const AsciiGraph entered = placed("graph TD\nsubgraph S\nB\nend\nA-->B");
    EXPECT_EQ(offset(entered, "A", "B"), (GridCoord{0, 4}));
    // A subgraph of its own direction runs its levels that way, and what follows it in the
    // diagram lies past its whole block.
    const AsciiGraph turned = placed("graph TD\nsubgraph S\ndirection LR\nA-->B\nend\nR");
    EXPECT_EQ(offset(turned, "A", "B"), (GridCoord{4, 0}));
    EXPECT_EQ(offset(turned, "B", "R"), (GridCoord{4, 0}));
    // A node reached from deep inside one subgraph, but a member of another, waits until the
    // first subgraph's block ends: level by level it would lie among the first one's members.
    const AsciiGraph apart =
        placed("graph LR\nsubgraph P\na-->b\na-->c\nb-->e\nend\nsubgraph Q\nd\nend\nc-->d", "LR");
    for (const char* member : {"a", "b", "c", "e"})
        EXPECT_GT(cellOf(apart, "d").x, cellOf(apart, member).x + 2) << member;
}

TEST(TextPlacement, NoFrameTakesInAForeignNode) {
    // Drawn, each node's box lies inside the frames of its own subgraphs and outside all others.
    const std::string_view sources[] = {
        "graph LR\nsubgraph P\na-->b\na-->c\nb-->e\nend\nsubgraph Q\nd\nend\nc-->d",
        "graph TD\nsubgraph P\na-->b\na-->c\nb-->e\nend\nsubgraph Q\nd\nend\nc-->d\nx-->a",
        "graph TD\nsubgraph O [Outer]\nsubgraph I [Inner]\np-->q\nend\nr\nend\nsubgraph T\n"
        "s\nend\nq-->s\nr-->s\nu-->p\ns-->u",
        "graph LR\nsubgraph A\ndirection TB\na1-->a2-->a3\nend\nsubgraph B\nb1-->b2\nend\n"
        "a3-->b1\na1-->b2\nb2-->a2",
        // A label widens the first column of e, whose box then reaches into the free column
        // the frame and r's room lie in.
        "graph LR\nA\nsubgraph sB\nB --> C ---e\nend\n1 -->r\nC -->|yes[\\lease|p",
        "stateDiagram-v2\n[*] --> Idle\nIdle --> Run\nstate Run {\n[*] --> Fetch\nFetch --> "
        "Build\n}\nstate Check {\n[*] --> Lint\n}\nRun --> Check\nCheck --> Idle\nIdle --> "
        "[*]",
        // The innermost frame grows to take in the loop; the two frames around it grow with it,
        // past the room c leaves only for one.
        "graph TD\nsubgraph u\nsubgraph m\nsubgraph i\nc2---c2\nend\nend\nend\nc",
        // The innermost frame may not grow down for its loop: the outer frame, as wide as p
        // beside it, would then reach over 1 under p.
        "graph TD\nsubgraph r\np\nsubgraph 2\nsubgraph x\nc2-->c2\nend\nend\nend\n2-->1",
        // A label (broken UTF-8, a NUL in it) widens the first column of - far beyond its last:
        // the box of - may not run on over 2 and into the frame of d.
        "flowchart TB\np-- d([Stadium]) <--> \xe9\x07\x00\x80--be)) B -->C&h\n-\n2\nsubgraph d\nm"sv,
    };
    for (const std::string_view source : sources) {
        SCOPED_TRACE(source);
        const std::string text(source);
        AsciiGraph graph = placed(text, text.find(" LR") != std::string::npos ? "LR" : "TD");
        for (std::size_t s = 0; s < graph.subgraphs.size(); ++s) {
            const AsciiSubgraph& frame = graph.subgraphs[s];
            ASSERT_LT(frame.minX, frame.maxX);
            for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
                const AsciiNode& node = graph.nodes[n];
                ASSERT_TRUE(node.drawingCoord && node.drawing) << node.name;
                const long long x0 = node.drawingCoord->x, y0 = node.drawingCoord->y;
                const long long x1 = x0 + static_cast<long long>(node.drawing->size()) - 1;
                const long long y1 = y0 + static_cast<long long>(node.drawing->front().size()) - 1;
                const bool member =
                    std::find(frame.nodes.begin(), frame.nodes.end(), n) != frame.nodes.end();
                const bool inside =
                    x0 > frame.minX && x1 < frame.maxX && y0 > frame.minY && y1 < frame.maxY;
                const bool touches =
                    x0 <= frame.maxX && x1 >= frame.minX && y0 <= frame.maxY && y1 >= frame.minY;
                if (member)
                    EXPECT_TRUE(inside) << node.name << " outside its frame " << frame.name;
                else
                    EXPECT_FALSE(touches) << node.name << " in the frame of " << frame.name;
            }
        }
    }
}

TEST(TextEdgeDrawing, AnEdgeBetweenASubgraphAndOneNestedInItJoinsTheFrames) {
    // Each edge crosses the room between the two frames on one row: from the outer frame's left
    // side in to the nested frame, or from the nested frame's right side out to the outer one,
    // its arrow head against the frame it reaches, crossing no node and no frame beside.
    const struct {
        const char* source;
        bool ascii;
        int in, out; // edges from outer into inner, and from inner out to outer
        const char* label;
    } cases[] = {
        {"flowchart TD\nsubgraph outer\nsubgraph inner\nx\nend\nend\nouter-->inner", false, 1, 0,
         nullptr},
        {"flowchart TD\nsubgraph outer\nsubgraph inner\nx\nend\nend\ninner-->outer", false, 0, 1,
         nullptr},
        {"flowchart TD\nsubgraph outer\nsubgraph inner\nx\nend\nend\nouter-->inner", true, 1, 0,
         nullptr},
        // An empty nested subgraph is framed round its title; a label fits beside it.
        {"flowchart TD\nsubgraph outer\nsubgraph inner\nend\nend\nouter-->|go|inner", false, 1, 0,
         "go"},
        // Members beside the nested frame and a second edge the same way: each takes a row of
        // its own past the nodes.
        {"flowchart TD\nsubgraph outer\ny\nsubgraph inner\nx-->z\nend\nw\nend\nouter-->inner\n"
         "inner-->outer\nouter-.->inner\nq-->outer",
         false, 2, 1, nullptr},
        // Two levels down the line crosses the frame between.
        {"flowchart LR\nsubgraph outer\nsubgraph mid\nsubgraph inner\nx\nend\nend\nend\n"
         "outer-->inner\ninner-->outer",
         false, 1, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string source(c.source);
        const mermaid::MermaidGraph parsed = mermaid::parseMermaid(source);
        AsciiConfig config;
        config.useAscii = c.ascii;
        config.graphDirection = source.find(" LR") != std::string::npos ? "LR" : "TD";
        AsciiGraph graph = convertToAsciiGraph(
            std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload), config);
        createMapping(graph);
        const Canvas canvas = drawGraph(graph);
        const auto frame = [&graph](const std::string& name) {
            return *std::find_if(graph.subgraphs.begin(), graph.subgraphs.end(),
                                 [&](const AsciiSubgraph& s) { return s.name == name; });
        };
        const AsciiSubgraph outer = frame("outer"), inner = frame("inner");
        const auto at = [&canvas](long long x, long long y) {
            return canvas.at(static_cast<std::size_t>(x)).at(static_cast<std::size_t>(y));
        };
        const auto crossings = [&](long long from, long long to) {
            int rows = 0;
            for (long long y = inner.minY + 1; y < inner.maxY; ++y) {
                if (at(to - 1, y) != (c.ascii ? ">" : "►"))
                    continue;
                ++rows;
                EXPECT_EQ(at(from, y), c.ascii ? "|" : "├") << "row " << y;
                for (long long x = from + 1; x < to - 1; ++x)
                    EXPECT_NE(at(x, y), " ") << "row " << y << " column " << x;
                EXPECT_NE(at(to, y), " ") << "row " << y; // the frame reached
            }
            return rows;
        };
        EXPECT_EQ(crossings(outer.minX, inner.minX), c.in);
        EXPECT_EQ(crossings(inner.maxX, outer.maxX), c.out);
        for (const auto& [node, s] : nodesInForeignFrames(graph))
            ADD_FAILURE() << graph.nodes[node].name << " in the frame of "
                          << graph.subgraphs[s].name;
        if (c.label)
            EXPECT_NE(canvasToString(canvas).find(c.label), std::string::npos);
    }
}

TEST(TextPlacement, LongChainsAndUnreachableCyclesArePlaced) {
    // Levels past the first hundred grid cells get entries of their own.
    std::string chain = "graph LR\n";
    for (int i = 0; i < 40; ++i)
        chain += "N" + std::to_string(i) + "-->N" + std::to_string(i + 1) + "\n";
    const AsciiGraph lr = placed(chain, "LR");
    for (int i = 0; i <= 40; ++i)
        EXPECT_EQ(cellOf(lr, "N" + std::to_string(i)), (GridCoord{4 * i, 0})) << i;
    // R sits in a subgraph entered from X and X is entered from R: neither is a root, and both
    // are still drawn.
    const AsciiGraph cycle = placed("graph TD\nsubgraph S\nR\nend\nX-->R\nR-->X");
    for (const AsciiNode& node : cycle.nodes) {
        EXPECT_TRUE(node.gridCoord) << node.name;
        EXPECT_TRUE(node.drawing) << node.name;
    }
}

TEST(TextConversion, EachNodeStaysInOneBranch) {
    const mermaid::MermaidGraph parsed = mermaid::parseMermaid(
        "graph TD\nsubgraph P\nA\nsubgraph C\nA\nB\nend\nend\nsubgraph Q\nB\nD\nend\nA-->Z9\n"
        "classDef hot fill:#f00\nclass A hot\nclass D cold");
    const AsciiGraph graph =
        convertToAsciiGraph(std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload), {});
    auto names = [&graph](const AsciiSubgraph& s) {
        std::string out;
        for (std::size_t n : s.nodes)
            out += graph.nodes[n].name;
        return out;
    };
    ASSERT_EQ(graph.subgraphs.size(), 3u);
    EXPECT_EQ(graph.subgraphs[0].name, "P");
    EXPECT_EQ(names(graph.subgraphs[0]), "AB");
    EXPECT_EQ(graph.subgraphs[1].name, "C");
    EXPECT_EQ(graph.subgraphs[1].parent, std::optional<std::size_t>(0));
    EXPECT_EQ(names(graph.subgraphs[1]), "B"); // A was placed in P first
    EXPECT_EQ(names(graph.subgraphs[2]), "D"); // B belongs to C, the first to claim it
    const auto a = std::find_if(graph.nodes.begin(), graph.nodes.end(),
                                [](const AsciiNode& n) { return n.name == "A"; });
    EXPECT_EQ(a->styleClassName, "hot");
    EXPECT_EQ(a->styleClass.styles.at("fill"), "#f00");
}

TEST(TextEdgeDrawing, LinesCornersAndSparseLayers) {
    AsciiGraph graph;
    graph.canvas = mkCanvas(19, 19);
    EdgeLayer layer = emptyLayer(graph);
    EXPECT_EQ(drawLine(layer, {4, 2}, {4, 7}, 1, -1, false, AsciiEdgeStyle::solid),
              (std::vector<DrawingCoord>{{4, 3}, {4, 4}, {4, 5}, {4, 6}}));
    EXPECT_EQ(layer.at(4, 3), "│");
    EdgeLayer diagonal = emptyLayer(graph);
    drawLine(diagonal, {14, 2}, {10, 6}, 1, -1, true, AsciiEdgeStyle::thick);
    EXPECT_EQ(diagonal.at(13, 2), "=");
    EXPECT_EQ(diagonal.at(10, 2), "=");
    EXPECT_EQ(diagonal.at(10, 5), "H");
    EXPECT_EQ(diagonal.finalCells().size(), 7u);

    // A routed edge keeps only the cells it draws, whatever the canvas size.
    AsciiGraph big = placed("graph TD\nA-->B\nB-->C\nA-->C");
    increaseSize(big.canvas, 400, 400);
    std::size_t cells = 0;
    for (const AsciiEdge& edge : big.edges)
        for (const EdgeLayer& l : drawArrow(big, edge))
            cells += l.finalCells().size();
    EXPECT_LT(cells, 200u);
}

TEST(TextBundling, EdgesIntoOneNodeShareAStretch) {
    AsciiGraph graph = placed("graph TD\nA-->C\nB-->C\nA-->D\nE-->E");
    std::vector<EdgeBundle> bundles = analyzeEdgeBundles(graph);
    ASSERT_EQ(bundles.size(), 1u); // fan-in into C; A's other edge stays alone, E's loop too
    EXPECT_EQ(bundles[0].type, "fan-in");
    EXPECT_EQ(graph.nodes[bundles[0].sharedNode].name, "C");
    EXPECT_EQ(bundles[0].otherNodes.size(), 2u);
    const GridCoord c = cellOf(graph, "C");
    EXPECT_EQ(calculateJunctionPoint(graph, bundles[0]), (GridCoord{c.x + 1, c.y - 1}));
    graph.bundles = bundles;
    processBundles(graph);
    EXPECT_EQ(graph.bundles[0].sharedPath,
              (std::vector<GridCoord>{{c.x + 1, c.y - 1}, {c.x + 1, c.y}}));
    EXPECT_EQ(graph.edges[0].endDir, Up);
    ASSERT_TRUE(graph.edges[1].pathToJunction);
    EXPECT_EQ(graph.edges[1].pathToJunction->back(), (GridCoord{c.x + 1, c.y - 1}));
    const std::string text = canvasToString(drawGraph(graph));
    // One arrow head into C for the bundle, one into D for the lone edge.
    std::size_t heads = 0;
    for (std::size_t at = text.find("▼"); at != std::string::npos; at = text.find("▼", at + 1))
        ++heads;
    EXPECT_EQ(heads, 2u) << text;
    // Labels, other styles or another direction form no bundle.
    AsciiGraph labelled = placed("graph TD\nA-->|x|C\nB-->C");
    EXPECT_TRUE(analyzeEdgeBundles(labelled).empty());
    AsciiGraph styled = placed("graph TD\nA-.->C\nB-->C");
    EXPECT_TRUE(analyzeEdgeBundles(styled).empty());
    AsciiGraph across = placed("graph LR\nA-->C\nB-->C", "LR");
    EXPECT_TRUE(analyzeEdgeBundles(across).empty());
}

} // namespace text_layout_tests
