// Laid-out flowcharts and state diagrams checked by what must hold of any good drawing.

#include "LayoutInvariants.hpp"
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

using namespace layout_invariants;

TEST(LayoutInvariants, RealWorldDiagrams) {
    for (const char* diagram : kDiagrams) {
        checkInvariants(diagram);
        checkInvariants(diagram, svgLayout);
    }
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
        const std::string source = randomFramedFlowchart(c.seed, c.nodes, c.frames, c.direction);
        checkInvariants(source);
        checkInvariants(source, svgLayout);
    }
}

TEST(LayoutInvariants, TheCorpusFlowchartsAndStateDiagrams) {
    // The diagrams as real projects write them, in both folders that keep them.
    const auto diagrams = corpusGraphs();
    ASSERT_GE(diagrams.size(), 20u);
    for (const auto& [name, source] : diagrams) {
        SCOPED_TRACE(name);
        checkInvariants(source);
        checkInvariants(source, svgLayout);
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
