/*
 * Parses small state diagram texts and compares the resulting graph with the expected nodes,
 * edges, labels and nesting. Each test builds its own graph, so they share no state and can run in
 * any order. The id and edge lists are compared whole and in order, so an extra or a reordered
 * item fails just as a lost one does. Labels, shapes and styles are then read by node id or by
 * edge position.
 */
#include "ParseTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using mermaid::graph::NodeShape;
using mermaid_test::edgePairs;
using mermaid_test::nodeIds;
using mermaid_test::parseGraph;
using testing::ElementsAre;

// A [*] on the left of an arrow makes a new start node each time, numbered from the second on
// (_start, _start2, _start3); on the right it makes _end. The arrows and the colon work with or
// without spaces around them.
TEST(StateParser, PseudoStatesTransitionsAndDescriptions) {
    auto g = parseGraph("stateDiagram-v2\n"
                        "[*] --> Idle\nIdle --> Running : start\nRunning --> [*]\n"
                        "[*] --> Other\n[*]-->Third\nA-->B\nB --> C:done\n"
                        "Idle : waiting <br> for work\n");
    EXPECT_EQ(g.direction, mermaid::graph::Direction::TD);
    EXPECT_THAT(nodeIds(g), ElementsAre("_start", "Idle", "Running", "_end", "_start2", "Other",
                                        "_start3", "Third", "A", "B", "C"));
    EXPECT_THAT(edgePairs(g), ElementsAre("_start->Idle", "Idle->Running", "Running->_end",
                                          "_start2->Other", "_start3->Third", "A->B", "B->C"));
    auto byId = g.nodesById();
    EXPECT_EQ(byId["_start"].shape, NodeShape::stateStart);
    EXPECT_EQ(byId["_start"].label, "");
    EXPECT_EQ(byId["_end"].shape, NodeShape::stateEnd);
    EXPECT_EQ(byId["Idle"].shape, NodeShape::rounded);
    EXPECT_EQ(byId["Idle"].label, "Idle"); // the first registration fixes the label
    EXPECT_EQ(g.edges[1].label, "start");
    EXPECT_EQ(g.edges[6].label, "done");
    for (const auto& e : g.edges) {
        EXPECT_FALSE(e.hasArrowStart);
        EXPECT_TRUE(e.hasArrowEnd);
        EXPECT_EQ(e.style, mermaid::graph::EdgeStyle::solid);
    }
}

// Covers three orders: Wait is declared before its description and Early is used before its
// declaration, so both keep what came first. New is first met in its description, which therefore
// becomes its label.
TEST(StateParser, NamedStatesKeepTheirFirstLabel) {
    auto g = parseGraph("stateDiagram\nstate \"Waiting for input\" as Wait\nWait : idle\n"
                        "Early --> X\nstate \"Late name\" as Early\nNew : a **b**");
    auto byId = g.nodesById();
    EXPECT_EQ(byId["Wait"].label, "Waiting for input");
    EXPECT_EQ(byId["Early"].label, "Early");
    EXPECT_EQ(byId["New"].label, "a <b>b</b>");
}

TEST(StateParser, CompositeStatesNestAndAreNoNodes) {
    // The lines after "Busy : text" must leave little behind: the stray brace, the my-box opening,
    // the fork and the "--" add no node and no subgraph, while the note still attaches to A.
    auto g = parseGraph("stateDiagram-v2\n"
                        "direction LR\n"
                        "A --> Busy\n"
                        "state Busy {\n"
                        "  direction TB\n"
                        "  [*] --> Working\n"
                        "  Working --> Done\n"
                        "  state \"Deep work\" as Deep {\n"
                        "    Focus --> [*]\n"
                        "  }\n"
                        "}\n"
                        "Busy --> B\n"
                        "Busy : text\n"
                        "}\n"
                        "state my-box {\n"
                        "note right of A : a note\n"
                        "state Fork1 <<fork>>\n"
                        "--\n");
    EXPECT_EQ(g.direction, mermaid::graph::Direction::LR);
    ASSERT_EQ(g.subgraphs.size(), 1u);
    const auto& busy = *g.subgraphs[0];
    EXPECT_EQ(busy.direction, mermaid::graph::Direction::TB);
    // A subgraph lists only its direct members: Focus and _end belong to Deep alone.
    EXPECT_THAT(busy.nodeIds, ElementsAre("_start", "Working", "Done"));
    ASSERT_EQ(busy.children.size(), 1u);
    EXPECT_EQ(busy.children[0]->label, "Deep work");
    EXPECT_THAT(busy.children[0]->nodeIds, ElementsAre("Focus", "_end"));
    // The early node Busy is removed when Busy turns out composite; the description line after
    // it describes the composite state and makes no node.
    EXPECT_THAT(nodeIds(g),
                ElementsAre("A", "_start", "Working", "Done", "Focus", "_end", "B", "_note1"));
    // Edges go on naming Busy although it is no longer a node.
    EXPECT_THAT(edgePairs(g), ElementsAre("A->Busy", "_start->Working", "Working->Done",
                                          "Focus->_end", "Busy->B", "A->_note1"));
}

TEST(StateParser, NotesAreBoxesBesideTheirState) {
    auto g = parseGraph("stateDiagram-v2\nIdle --> Busy\nnote right of Busy : working\n"
                        "note left of Idle\n  waits for jobs\n  polls the queue\nend note\n"
                        "note right of Idle :\nnote over Idle : not a side\n");
    EXPECT_THAT(nodeIds(g), ElementsAre("Idle", "Busy", "_note1", "_note2"));
    // The side decides the edge's direction: a right note follows its state, a left note precedes
    // it. The empty note and "note over" make neither node nor edge.
    EXPECT_THAT(edgePairs(g), ElementsAre("Idle->Busy", "Busy->_note1", "_note2->Idle"));
    const auto byId = g.nodesById();
    EXPECT_EQ(byId.at("_note1").label, "working");
    EXPECT_EQ(byId.at("_note2").label, "waits for jobs\npolls the queue");
    EXPECT_EQ(g.edges[1].style, mermaid::graph::EdgeStyle::dotted);
    EXPECT_FALSE(g.edges[1].hasArrowEnd);
    EXPECT_FALSE(g.edges[1].hasArrowStart);
}

TEST(StateParser, HeaderAloneAndLinkStyles) {
    auto g = parseGraph("stateDiagram-v2");
    EXPECT_TRUE(g.nodesInOrder.empty());
    EXPECT_EQ(g.direction, mermaid::graph::Direction::TD);
    auto styled = parseGraph("STATEDIAGRAM\nA --> B\nlinkStyle 0 stroke:red;direction rl");
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(styled.linkStyles[0], (mermaid::graph::StyleMap{{"stroke", "red"}}));
    EXPECT_EQ(styled.direction, mermaid::graph::Direction::RL);
}

} // namespace
