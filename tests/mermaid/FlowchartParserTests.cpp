/*
 * Runs Mermaid flowchart text through the parser and checks the graph that comes out: nodes,
 * edges, subgraphs and styles. Well-formed input goes through parseGraph, and edgePairs and
 * nodeIds flatten the result into strings such as "A->B", so one comparison covers content and
 * order. Tests of refused input call parseMermaid or parseDiagram directly and catch
 * MermaidParseError, whose kind tells a bad header from an empty or oversized diagram. The last
 * tests cover the input limits, which state diagrams share, and the dispatcher that picks the
 * diagram type.
 */
#include "ParseTestSupport.hpp"

#include "mermaid/parse/MermaidParser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using mermaid::MermaidParseError;
using mermaid::graph::EdgeStyle;
using mermaid::graph::NodeShape;
using mermaid_test::edgePairs;
using mermaid_test::nodeIds;
using mermaid_test::parseGraph;
using testing::ElementsAre;

TEST(FlowchartParser, EveryShapeFromItsBrackets) {
    auto g = parseGraph("flowchart TD\n"
                        "a1[Rect]\na2(Round)\na3{Decide}\na4([Stadium])\na5((Circle))\n"
                        "a6[[Sub]]\na7(((Double)))\na8{{Hex}}\na9[(Db)]\na10>Flag]\n"
                        "a11[/Trap\\]\na12[\\Alt/]\na13\na14[/In/] --> a15[\\Out\\]\n"
                        "a16[/x/] --> a17[/y\\]\n");
    // The table follows the order in which ids first appear, so entry i belongs to node a(i+1),
    // and a new node in the source has to go in at the same place here. Where a slash opens the
    // label, the closing one decides the shape: "[/x/]" leans right but "[/y\]" is a trapezoid.
    const NodeShape expected[] = {
        NodeShape::rectangle,    NodeShape::rounded,   NodeShape::diamond,
        NodeShape::stadium,      NodeShape::circle,    NodeShape::subroutine,
        NodeShape::doublecircle, NodeShape::hexagon,   NodeShape::cylinder,
        NodeShape::asymmetric,   NodeShape::trapezoid, NodeShape::trapezoidAlt,
        NodeShape::rectangle,    NodeShape::leanRight, NodeShape::leanLeft,
        NodeShape::leanRight,    NodeShape::trapezoid};
    ASSERT_EQ(g.nodesInOrder.size(), 17u);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_EQ(g.nodesInOrder[i].node.shape, expected[i]) << g.nodesInOrder[i].id;
    EXPECT_EQ(g.nodesInOrder[0].node.label, "Rect");
    EXPECT_EQ(g.nodesInOrder[6].node.label, "Double");
    EXPECT_EQ(g.nodesInOrder[10].node.label, "Trap");
    // A node without brackets is a rectangle labelled with its own id.
    EXPECT_EQ(g.nodesInOrder[12].node.label, "a13");
    EXPECT_EQ(g.nodesInOrder[13].node.label, "In");
    EXPECT_EQ(g.nodesInOrder[16].node.label, "y");
    EXPECT_EQ(g.direction, mermaid::graph::Direction::TD);
}

TEST(FlowchartParser, ArrowFormsAndLabels) {
    struct Case {
        const char* statement;
        EdgeStyle style;
        bool start;
        bool end;
        std::optional<std::string> label;
    };
    // A label can stand between pipes after the arrow or inside the arrow itself, and both forms
    // must give the same edge. Pipes holding just spaces count as no label at all, not as an empty
    // one. The cases without spaces check that an id stops where the arrow starts, even when the
    // id has a hyphen of its own.
    const Case cases[] = {
        {"A --> B", EdgeStyle::solid, false, true, std::nullopt},
        {"A --- B", EdgeStyle::solid, false, false, std::nullopt},
        {"A -.-> B", EdgeStyle::dotted, false, true, std::nullopt},
        {"A -.- B", EdgeStyle::dotted, false, false, std::nullopt},
        {"A ==> B", EdgeStyle::thick, false, true, std::nullopt},
        {"A === B", EdgeStyle::thick, false, false, std::nullopt},
        {"A <--> B", EdgeStyle::solid, true, true, std::nullopt},
        {"A -->|yes| B", EdgeStyle::solid, false, true, "yes"},
        {"A -->|  | B", EdgeStyle::solid, false, true, std::nullopt},
        {"A -- yes --> B", EdgeStyle::solid, false, true, "yes"},
        {"A -- yes --- B", EdgeStyle::solid, false, false, "yes"},
        {"A -. maybe .-> B", EdgeStyle::dotted, false, true, "maybe"},
        {"A == sure ==> B", EdgeStyle::thick, false, true, "sure"},
        {"A -->|a<br>b| B", EdgeStyle::solid, false, true, "a\nb"},
        {"A-->B", EdgeStyle::solid, false, true, std::nullopt},
        {"A-.->B", EdgeStyle::dotted, false, true, std::nullopt},
        {"my-node-->B", EdgeStyle::solid, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto g = parseGraph(std::string("graph LR\n") + c.statement);
        ASSERT_EQ(g.edges.size(), 1u) << c.statement;
        const auto& e = g.edges[0];
        EXPECT_EQ(e.target, "B") << c.statement;
        EXPECT_EQ(e.style, c.style) << c.statement;
        EXPECT_EQ(e.hasArrowStart, c.start) << c.statement;
        EXPECT_EQ(e.hasArrowEnd, c.end) << c.statement;
        EXPECT_EQ(e.label, c.label) << c.statement;
        // Exactly two nodes means that no piece of the arrow or its label was taken for a node.
        EXPECT_EQ(g.nodesInOrder.size(), 2u) << c.statement;
    }
    // The table compares targets alone, so the hyphenated source is checked here: "my-node-->B"
    // must split into "my-node" and "B", not at the first hyphen.
    EXPECT_EQ(parseGraph("graph LR\nmy-node-->B").edges[0].source, "my-node");
}

TEST(FlowchartParser, TheDottedArrowNeedsARealDot) {
    // The dotted arrow's middle may be any character: "--->" is a longer solid arrow, and only
    // a dot makes it dotted.
    struct Case {
        const char* statement;
        EdgeStyle style;
        std::optional<std::string> label;
    };
    // The edge and node lists are compared as well as the style, because a misread middle
    // character could end the arrow early and leave stray text as a node. "-=->" shows that a
    // middle other than a dot still links, as a solid line.
    const Case cases[] = {{"A ---> B", EdgeStyle::solid, std::nullopt},
                          {"A--->B", EdgeStyle::solid, std::nullopt},
                          {"A --->|go| B", EdgeStyle::solid, "go"},
                          {"A -.-> B", EdgeStyle::dotted, std::nullopt},
                          {"A -=-> B", EdgeStyle::solid, std::nullopt}};
    for (const Case& c : cases) {
        auto g = parseGraph(std::string("graph TD\n") + c.statement);
        EXPECT_THAT(edgePairs(g), ElementsAre("A->B")) << c.statement;
        EXPECT_THAT(nodeIds(g), ElementsAre("A", "B")) << c.statement;
        // The check above has already recorded the failure. Skipping here avoids indexing a
        // missing edge and lets the remaining cases run.
        if (g.edges.size() != 1)
            continue;
        EXPECT_EQ(g.edges[0].style, c.style) << c.statement;
        EXPECT_TRUE(g.edges[0].hasArrowEnd) << c.statement;
        EXPECT_FALSE(g.edges[0].hasArrowStart) << c.statement;
        EXPECT_EQ(g.edges[0].label, c.label) << c.statement;
    }
}

TEST(FlowchartParser, ChainsAndGroups) {
    // "&" links every source to every target, going through the targets for one source before
    // moving to the next: D->F, D->G, then E->F, E->G. Edge order matters beyond this test, since
    // linkStyle addresses edges by their index.
    auto g = parseGraph("graph TD\nA --> B --> C\nD & E --> F & G");
    EXPECT_THAT(edgePairs(g), ElementsAre("A->B", "B->C", "D->F", "D->G", "E->F", "E->G"));
    EXPECT_THAT(nodeIds(g), ElementsAre("A", "B", "C", "D", "E", "F", "G"));
}

TEST(FlowchartParser, FirstLabelledDefinitionFixesLabelAndShape) {
    // A node first named bare in an edge takes the label and shape of its later definition;
    // once labelled, later definitions change nothing.
    auto g = parseGraph("graph TD\nA[One] --> B\nA[Two]\nB{Decide}\nB[Again]\nC[ x ]");
    // "A[Two]" and "B[Again]" come too late, because both nodes have a label by then. B got its
    // diamond from the second statement, as the edge had named it without brackets. Spaces inside
    // unquoted brackets are kept, so C reads " x ".
    auto byId = g.nodesById();
    EXPECT_EQ(byId["A"].label, "One");
    EXPECT_EQ(byId["B"].shape, NodeShape::diamond);
    EXPECT_EQ(byId["B"].label, "Decide");
    EXPECT_EQ(byId["C"].label, " x ");
    EXPECT_THAT(nodeIds(g), ElementsAre("A", "B", "C"));
}

TEST(FlowchartParser, SemicolonsSplitOnlyOutsideBracketsAndQuotes) {
    // A comment runs to the end of its source line, semicolons included, so "D-->E" makes nothing
    // while F on the next line is read. Hence comments have to be recognised before the line is
    // split at its semicolons.
    auto g = parseGraph("graph TD;A[a;b]-->B;B-->C(\"x;y\");%% c; D-->E\nF");
    EXPECT_THAT(nodeIds(g), ElementsAre("A", "B", "C", "F"));
    EXPECT_EQ(g.nodesById()["A"].label, "a;b");
    EXPECT_EQ(g.nodesById()["C"].label, "x;y");
    EXPECT_THAT(edgePairs(g), ElementsAre("A->B", "B->C"));
}

TEST(FlowchartParser, DirectivesNeverBecomeNodes) {
    // The bare "classDef" and "click" at the end matter: a keyword with no arguments could
    // otherwise fall through to the node reader and become a node of that name.
    auto g = parseGraph("graph TD\nA --> B\n"
                        "style A fill:#f9f,stroke:#333\n"
                        "classDef big font-size:20px\nclass A big\n"
                        "click A call callback()\nlinkStyle 0 stroke:red\n"
                        "accTitle: my title\ndirection LR\nclassDef\nclick\n");
    EXPECT_THAT(nodeIds(g), ElementsAre("A", "B"));
    EXPECT_EQ(g.nodeStyles["A"], (mermaid::graph::StyleMap{{"fill", "#f9f"}, {"stroke", "#333"}}));
}

TEST(FlowchartParser, AStatementWhoseLinkCannotBeReadKeepsTheNodesReadSoFar) {
    // No arrow this reader knows follows the first node (or the second): the nodes read before
    // stay, the rest of the statement makes nothing. A semicolon ends a style's statement, so
    // what follows it is a statement of its own.
    struct Case {
        const char* statement;
        std::vector<std::string> nodes;
        std::size_t edges;
    };
    // In the last case the semicolon cuts the style in two, and the rest, "stroke:#333", is read
    // as a node statement whose id ends at the colon. "A & B -> C" keeps both nodes of the group
    // but makes no edge, as the link is what failed.
    const Case cases[] = {
        {"A -> B", {"A"}, 0},
        {"A --x B", {"A"}, 0},
        {"A --o B", {"A"}, 0},
        {"A ~~~ B", {"A"}, 0},
        {"A B", {"A"}, 0},
        {"A[Start] B[End]", {"A"}, 0},
        {"A --> B -> C", {"A", "B"}, 1},
        {"A & B -> C", {"A", "B"}, 0},
        {"foo bar baz", {"foo"}, 0},
        {"style A fill:#f9f;stroke:#333", {"stroke"}, 0},
    };
    for (const Case& c : cases) {
        auto g = parseGraph(std::string("graph LR\n") + c.statement);
        EXPECT_EQ(nodeIds(g), c.nodes) << c.statement;
        EXPECT_EQ(g.edges.size(), c.edges) << c.statement;
    }
}

TEST(FlowchartParser, StylesClassesAndLinkStyles) {
    // A repeated classDef replaces the earlier one, so no stroke is left in "important", whereas
    // repeated style and linkStyle statements for one target add up. In "D:::late-->C" the class
    // name has to stop at the arrow.
    auto g = parseGraph("graph TD\nA --> B\nB --> C\n"
                        "classDef important fill:#f00, stroke : #0f0 ,bad, :x\n"
                        "classDef important fill:#f00,color:a:b\n"
                        "class A,B important\nC:::other\nD:::late-->C\n"
                        "style A fill:#0f0\nstyle A stroke:#00f\n"
                        "linkStyle 0,2 stroke:#f00\nlinkStyle default stroke:#999\n"
                        "linkStyle 99 color:red\nlinkStyle 0 stroke-width:2px");
    // A property splits at its first colon, so "color:a:b" keeps "a:b" as its value.
    EXPECT_EQ(g.classDefs["important"],
              (mermaid::graph::StyleMap{{"fill", "#f00"}, {"color", "a:b"}}));
    EXPECT_EQ(g.classAssignments["A"], "important");
    EXPECT_EQ(g.classAssignments["B"], "important");
    EXPECT_EQ(g.classAssignments["C"], "other");
    EXPECT_EQ(g.classAssignments["D"], "late");
    EXPECT_THAT(edgePairs(g), ElementsAre("A->B", "B->C", "D->C"));
    EXPECT_EQ(g.nodeStyles["A"], (mermaid::graph::StyleMap{{"fill", "#0f0"}, {"stroke", "#00f"}}));
    EXPECT_EQ(g.linkStyles[0],
              (mermaid::graph::StyleMap{{"stroke", "#f00"}, {"stroke-width", "2px"}}));
    EXPECT_EQ(g.linkStyles[2], (mermaid::graph::StyleMap{{"stroke", "#f00"}}));
    // Index -1 holds the default link style, apart from the styles of numbered edges.
    EXPECT_EQ(g.linkStyles[-1], (mermaid::graph::StyleMap{{"stroke", "#999"}}));
    // An index is stored even when no edge has it: this graph has three edges, yet the entry for
    // 99 is kept. Code that reads linkStyles cannot take each key for a valid edge index.
    EXPECT_EQ(g.linkStyles[99], (mermaid::graph::StyleMap{{"color", "red"}}));
}

TEST(FlowchartParser, SubgraphsNestThreeDeepWithDirectionsAndCrossingEdges) {
    // The first edge names "outer" before its subgraph is opened, so whether a name is a node
    // cannot be settled when it is first met. The second "end" after "c2 --> finish" has nothing
    // to close and is ignored.
    auto g = parseGraph("flowchart LR\n"
                        "start --> outer\n"
                        "subgraph outer [Outer box]\n"
                        "  direction TB\n"
                        "  a1 --> a2\n"
                        "  subgraph middle\n"
                        "    b1\n"
                        "    subgraph My inner group\n"
                        "      c1 --> c2\n"
                        "    end\n"
                        "  end\n"
                        "end\n"
                        "c2 --> finish\nend\n"
                        "subgraph open\nz1\n");
    ASSERT_EQ(g.subgraphs.size(), 2u);
    const auto& outer = *g.subgraphs[0];
    EXPECT_EQ(outer.id, "outer");
    EXPECT_EQ(outer.label, "Outer box");
    EXPECT_EQ(outer.direction, mermaid::graph::Direction::TB);
    // A subgraph lists its direct members; nodes of nested ones appear in the children alone. Here
    // b1, c1 and c2 must not show up in outer.
    EXPECT_THAT(outer.nodeIds, ElementsAre("a1", "a2"));
    ASSERT_EQ(outer.children.size(), 1u);
    const auto& middle = *outer.children[0];
    EXPECT_THAT(middle.nodeIds, ElementsAre("b1"));
    ASSERT_EQ(middle.children.size(), 1u);
    // A title of several words with no bracketed label serves as both: the id takes underscores
    // for the spaces, the label keeps the text as written.
    EXPECT_EQ(middle.children[0]->id, "My_inner_group");
    EXPECT_EQ(middle.children[0]->label, "My inner group");
    EXPECT_THAT(middle.children[0]->nodeIds, ElementsAre("c1", "c2"));
    // A bare reference to a subgraph is no node; the never-closed subgraph closes at the end.
    EXPECT_EQ(g.subgraphs[1]->id, "open");
    EXPECT_THAT(g.subgraphs[1]->nodeIds, ElementsAre("z1"));
    EXPECT_THAT(nodeIds(g), ElementsAre("start", "a1", "a2", "b1", "c1", "c2", "finish", "z1"));
    // c2 is used again outside its subgraph, which makes an edge but does not move the node out of
    // "My_inner_group".
    EXPECT_THAT(edgePairs(g), ElementsAre("start->outer", "a1->a2", "c1->c2", "c2->finish"));
}

TEST(FlowchartParser, HeadersAndErrors) {
    EXPECT_EQ(parseGraph("flowchart lr").direction, mermaid::graph::Direction::LR);
    EXPECT_EQ(parseGraph("graph BT\n").direction, mermaid::graph::Direction::BT);
    // Extra text after a valid direction spoils the header too. The error carries the whole
    // offending line, so detail() can be compared with the input itself.
    for (const char* bad : {"graph", "graph XY", "hello world", "graph TD extra"}) {
        try {
            mermaid::parseMermaid(bad);
            ADD_FAILURE() << bad;
        } catch (const MermaidParseError& error) {
            EXPECT_EQ(error.kind(), MermaidParseError::Kind::invalidHeader);
            EXPECT_EQ(error.detail(), bad);
        }
    }
    // Comments, blank lines and lone semicolons are set aside before a header is looked for, so
    // such input is reported as empty and not as having a bad header.
    for (const char* empty : {"", "  \n\n%% only a comment\n ; ;"}) {
        try {
            mermaid::parseMermaid(empty);
            ADD_FAILURE() << empty;
        } catch (const MermaidParseError& error) {
            EXPECT_EQ(error.kind(), MermaidParseError::Kind::emptyDiagram);
        }
    }
}

TEST(FlowchartParser, LabelsCarryMarkupAndLineBreaks) {
    // Markdown emphasis becomes <b> and <i> tags, while <sub> is dropped and its text kept, giving
    // "H2O". The "\\n" reaches the parser as a backslash and an n, two characters that must turn
    // into one line break.
    auto g = parseGraph("graph TD\nA[\"**Bold** and *it*<br/>second\"] -- \"two\\nlines\" --> "
                        "B(H<sub>2</sub>O)");
    auto byId = g.nodesById();
    EXPECT_EQ(byId["A"].label, "<b>Bold</b> and <i>it</i>\nsecond");
    EXPECT_EQ(byId["B"].label, "H2O");
    EXPECT_EQ(g.edges[0].label, "two\nlines");
}

TEST(FlowchartParser, AQuotedLabelOverTwoSourceLinesKeepsBothAsLines) {
    auto g = parseGraph("flowchart TD\n"
                        "subgraph S[Service]\n"
                        "  A[\"line one\n"
                        "     line two\"] --> B(\"x\n  y\"); C\n"
                        "end\n");
    auto byId = g.nodesById();
    // The indent of the second source line belongs to the layout of the source, so it is removed
    // when the two lines are joined.
    EXPECT_EQ(byId["A"].label, "line one\nline two");
    EXPECT_EQ(byId["B"].label, "x\ny");
    // Real diagrams end such a line with a backslash, meaning the break.
    EXPECT_EQ(parseGraph("flowchart LR\nI[\"AI-Powered Intake\\\n   Service\"] --> J\n")
                  .nodesById()["I"]
                  .label,
              "AI-Powered Intake\nService");
    ASSERT_EQ(g.subgraphs.size(), 1u);
    // C follows the closing quote of a label that spans lines. Finding it here shows that the
    // semicolon there still splits statements, and that "end" was still seen as a line of its own.
    EXPECT_THAT(g.subgraphs[0]->nodeIds, ElementsAre("A", "B", "C"));
    EXPECT_THAT(edgePairs(g), ElementsAre("A->B"));

    // A quote inside a label that does not begin with it (inches, a stray mark) never runs the
    // label into the statements below, nor does a quote no later line closes.
    auto loose = parseGraph("graph TD\nA[12\" disk] --> B\nB --> C[\"open\nC --> D\n");
    // D is the telling node: it appears only if the unclosed quote in "C[\"open" did not swallow
    // the next line.
    EXPECT_THAT(nodeIds(loose), ElementsAre("A", "B", "C", "D"));
    EXPECT_EQ(loose.nodesById()["A"].label, "12\" disk");
}

TEST(FlowchartParser, UnicodeIdsAndLabels) {
    auto g = parseGraph("graph TD\nÄpfel[Grüße 🍎] --> 東京\n東京 --> Ωmega");
    // Ids may hold letters outside ASCII, and a second mention of such an id has to match the
    // first, leaving three nodes and not four.
    EXPECT_THAT(nodeIds(g), ElementsAre("Äpfel", "東京", "Ωmega"));
    EXPECT_EQ(g.nodesById()["Äpfel"].label, "Grüße 🍎");
}

TEST(ParseLimits, OversizedInputIsRefusedWithAClearError) {
    // The limits are tiny so that each case below goes over one with a few characters. A case
    // should go over just the limit it names, or go over that one first, as the error names the
    // first one hit.
    mermaid::ParseLimits limits;
    limits.maxSourceBytes = 100;
    limits.maxLineBytes = 20;
    limits.maxNodes = 3;
    limits.maxEdges = 2;
    limits.maxSubgraphDepth = 2;
    struct Case {
        std::string text;
        const char* mentions;
    };
    const Case cases[] = {
        {"graph TD\n" + std::string(120, 'A'), "bytes of source"},
        {"graph TD\n" + std::string(30, 'A'), "line 2"},
        {"graph TD\nA-->B\nC-->D", "more than 3 nodes"},
        {"graph TD\nA-->B\nB-->A\nA-->A", "more than 2 edges"},
        {"graph TD\nsubgraph a\nsubgraph b\nsubgraph c", "nested more than 2"},
        {"stateDiagram-v2\nstate a {\nstate b {\nstate c {", "nested more than 2"},
        {"stateDiagram\nA-->B\nB-->C\nC-->D", "more than 3 nodes"},
    };
    for (const auto& c : cases) {
        try {
            mermaid::parseMermaid(c.text, limits);
            ADD_FAILURE() << c.text;
        } catch (const MermaidParseError& error) {
            EXPECT_EQ(error.kind(), MermaidParseError::Kind::tooLarge);
            EXPECT_THAT(error.what(), testing::HasSubstr(c.mentions));
        }
    }
}

TEST(ParseEntry, DispatcherDecodesEntitiesAndSetsTheKind) {
    auto flow = mermaid::parseDiagram("%% lead\nGRAPH TD\nA[&lt;b&gt;x&lt;/b&gt; &amp; y] --> B");
    EXPECT_EQ(flow.type, mermaid::DiagramType::flowchart);
    // The payload is a std::any, so asking for a type other than the one stored throws and fails
    // the test.
    auto g = std::any_cast<mermaid::graph::MermaidGraph>(flow.payload);
    // Entities are decoded before the label's markup is read, so "&lt;b&gt;" ends up as a real
    // bold tag.
    EXPECT_EQ(g.nodesById()["A"].label, "<b>x</b> & y");
    auto state = mermaid::parseDiagram("stateDiagram-v2\n[*] --> A");
    EXPECT_EQ(state.type, mermaid::DiagramType::stateDiagram);
    EXPECT_THROW(mermaid::parseDiagram("pie title x"), MermaidParseError);
}

} // namespace
