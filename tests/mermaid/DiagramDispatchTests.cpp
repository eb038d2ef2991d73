/*
 * Runs short Mermaid sources through mermaid::parseDiagram, which picks a reader by header, and
 * checks what reaches that reader once front matter, directives, comments, entities and unusual
 * line ends are dealt with. The result pairs a type with a std::any payload, so the tests settle
 * the type first and then any_cast to the model that belongs to it. Several sources also go
 * through the SVG and text renderers, to show that these read the same raw text the same way. The
 * last test covers the failing side: errors of the single readers and the limits on counts.
 */
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/FrontMatter.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"
#include "mermaid/parse/XYChart.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/text/TextOutput.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::DiagramType;

// The source opens with a blank line, so the opening fence need not be the first line. The title
// loses its quotes, and the indented title under config does not replace it. The body starts right
// at the header, with no line of the front matter left.
TEST(DiagramDispatch, FrontMatterGivesATitleAndIsNoStatement) {
    const std::string source = "\n---\ntitle: \"Checkout\"\nconfig:\n  title: nested\n---\n"
                               "sequenceDiagram\nA->>B: pay\n";
    const mermaid::FrontMatter front = mermaid::readFrontMatter(source);
    EXPECT_EQ(front.title, "Checkout");
    EXPECT_EQ(front.body, "sequenceDiagram\nA->>B: pay\n");
    EXPECT_EQ(mermaid::parseDiagram(source).type, DiagramType::sequenceDiagram);
    // Without a front matter the title is an empty optional rather than an empty string, and the
    // dashes inside an edge are not taken for a fence.
    EXPECT_FALSE(mermaid::readFrontMatter("graph TD\nA --- B\n").title);

    // Both outputs show the title above the diagram; the SVG escapes it.
    const std::string flow = "---\ntitle: Build & ship <fast>\n---\ngraph LR\na --> b\n";
    const std::string svg = mermaid::renderMermaidSVG(flow, {});
    EXPECT_NE(svg.find(">Build &amp; ship &lt;fast&gt;</text>"), std::string::npos) << svg;
    const std::string text = mermaid::text::renderMermaidASCII(flow);
    // Only the first line of the drawing is searched, so a title placed under or beside the
    // diagram would fail. The text output shows the characters as written, where the SVG needs
    // entities.
    EXPECT_NE(text.substr(0, text.find('\n')).find("Build & ship <fast>"), std::string::npos)
        << text;

    // A front matter never closed is refused, naming what is missing.
    try {
        mermaid::parseDiagram("---\ntitle: x\ngraph TD\nA-->B\n");
        // Reached only if the parser accepts the source. Without it the test would pass silently
        // when nothing is thrown.
        ADD_FAILURE() << "no error";
    } catch (const mermaid::MermaidParseError& error) {
        EXPECT_NE(std::string(error.what()).find("front matter"), std::string::npos);
    }
}

TEST(DiagramDispatch, ADirectiveOverSeveralLinesIsNoStatement) {
    // Real diagrams spread their settings over lines of their own; no line of them is the
    // header or a statement, in any output.
    struct Case {
        const char* name;
        const char* source;
        DiagramType type;
    } cases[] = {
        {"over five lines",
         "%%{init: {\n  'theme': 'base',\n  'themeVariables': {\n    'primaryColor': '#fff'\n  "
         "}\n}}%%\nflowchart LR\n  A[Intake] --> B[Review]\n",
         DiagramType::flowchart},
        {"indented, closing beside the header",
         "  %%{ init: {\n 'flowchart': {'curve': 'basis'}}\n"
         "}%%   graph TD\nA[Intake] --> B[Review]\n",
         DiagramType::flowchart},
        {"after the front matter",
         "---\ntitle: T\n---\n%%{init:\n{'theme':'dark'}}%%\n"
         "flowchart TD\nA[Intake] --> B[Review]\n",
         DiagramType::flowchart},
        {"after the header",
         "flowchart TD\n%%{init: {\n'theme': 'dark'}}%%\nA[Intake] --> "
         "B[Review]\n",
         DiagramType::flowchart},
        {"a sequence diagram",
         "%%{init: {\n'sequence': {'mirrorActors': false}}}%%\n"
         "sequenceDiagram\nIntake->>Review: hi\n",
         DiagramType::sequenceDiagram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header has to be found behind the directive: a directive line taken for the header
        // would give another type or an error.
        const auto parsed = mermaid::parseDiagram(c.source);
        EXPECT_EQ(parsed.type, c.type);
        // Only the flowchart cases carry a graph model. For the sequence diagram the any_cast
        // would throw std::bad_any_cast, so its content is checked through the outputs below.
        if (c.type == DiagramType::flowchart) {
            const auto& g = std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload);
            // Intake and Review joined by one arrow give 2 nodes and 1 edge. A settings line read
            // as a statement would show up here as an extra node.
            EXPECT_EQ(g.nodesById().size(), 2u);
            EXPECT_EQ(g.edges.size(), 1u);
        }
        const std::string svg = mermaid::renderMermaidSVG(c.source, {});
        EXPECT_NE(svg.find(">Intake<"), std::string::npos);
        // A setting name in the output would mean that part of the directive was drawn as text.
        EXPECT_EQ(svg.find("theme"), std::string::npos);
        const std::string text = mermaid::text::renderMermaidASCII(c.source);
        EXPECT_NE(text.find("Intake"), std::string::npos) << text;
        EXPECT_NE(text.find("Review"), std::string::npos) << text;
        EXPECT_EQ(text.find("theme"), std::string::npos) << text;
    }
    // One never closed is left as it is: its lines are what they are.
    EXPECT_THROW(mermaid::parseDiagram("%%{init: {\n'theme': 'dark'}\nflowchart LR\nA --> B\n"),
                 mermaid::MermaidParseError);
}

TEST(DiagramDispatch, EachKindReachesItsReaderWithCleanedDecodedLines) {
    // The header is in capitals, indented, and stands after a comment line. The arrow is written
    // with entities, so decoding has to happen before the message is matched: -&gt;&gt; must
    // already be ->> by then.
    const auto sequence = mermaid::parseDiagram(
        "%% comment\n  SEQUENCEDIAGRAM\n\n  Alice-&gt;&gt;Bob: a &amp; b &lt;br&gt; c\n");
    ASSERT_EQ(sequence.type, DiagramType::sequenceDiagram);
    const auto& messages =
        std::any_cast<const mermaid::SequenceDiagram&>(sequence.payload).messages;
    ASSERT_EQ(messages.size(), 1u);
    // The decoded break tag stays in the label as plain characters; it is not turned into a line
    // break at this stage.
    EXPECT_EQ(messages[0].label, "a & b <br> c");

    const auto classes = mermaid::parseDiagram("classDiagram\n  A &lt;|-- B\n");
    ASSERT_EQ(classes.type, DiagramType::classDiagram);
    EXPECT_EQ(std::any_cast<const mermaid::ClassDiagram&>(classes.payload).relationships.size(),
              1u);

    // The last line has no line end and must still be read. The decoded quotes act as delimiters
    // here, so the label is has without them.
    const auto er = mermaid::parseDiagram("erDiagram\nA ||--o{ B : &quot;has&quot;");
    ASSERT_EQ(er.type, DiagramType::erDiagram);
    EXPECT_EQ(std::any_cast<const mermaid::ErDiagram&>(er.payload).relationships.at(0).label,
              "has");

    // The word after the header belongs to the header line and sets the orientation; it is not a
    // statement.
    const auto xy = mermaid::parseDiagram("xychart-beta horizontal\nbar [1, 2]");
    ASSERT_EQ(xy.type, DiagramType::xyChart);
    EXPECT_TRUE(std::any_cast<const mermaid::XYChart&>(xy.payload).horizontal);

    // An xy chart's quoted texts may hold a quote as an entity: it does not end them. The SVG
    // (and the native drawing, from the same model) show each whole.
    const std::string quoted = "xychart-beta\ntitle \"She said &quot;hi&quot;\"\n"
                               "x-axis \"A &amp; B\" [a, b]\ny-axis \"&lt;ms&gt;\" 0 --> 9\n"
                               "bar [1, 2]";
    // The chart is taken by value because the parse result is a temporary: a reference into its
    // payload would dangle after this statement.
    const auto chart = std::any_cast<mermaid::XYChart>(mermaid::parseDiagram(quoted).payload);
    EXPECT_EQ(chart.title, "She said \"hi\"");
    EXPECT_EQ(chart.xAxis.title, "A & B");
    EXPECT_EQ(chart.yAxis.title, "<ms>");
    const std::string svg = mermaid::renderMermaidSVG(quoted, mermaid::RenderOptions{});
    // The model holds real quote characters, and the SVG writer escapes them again on the way out.
    EXPECT_NE(svg.find(">She said &quot;hi&quot;</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">A &amp; B</text>"), std::string::npos) << svg;
}

TEST(DiagramDispatch, EveryLineEndEndsALine) {
    // Text copied from documents and web pages ends its lines in many ways; each kind reads
    // every one of them as a line end, in every output.
    const std::pair<const char*, const char*> ends[] = {
        {"CR LF", "\r\n"}, {"CR", "\r"},     {"vertical tab", "\v"}, {"form feed", "\f"},
        {"NEL", "\u0085"}, {"LS", "\u2028"}, {"PS", "\u2029"},
    };
    for (const auto& [name, end] : ends) {
        // The line end is captured as a std::string because two const char pointers cannot be
        // added with +. It follows the last line too, so a source also ends in the character under
        // test.
        const auto join = [end = std::string(end)](std::initializer_list<const char*> lines) {
            std::string text;
            for (const char* line : lines)
                text += line + end;
            return text;
        };
        const std::string classes = join({"classDiagram", "  Animal <|-- Dog", "  Dog : +bark()"});
        const auto parsed = mermaid::parseDiagram(classes);
        ASSERT_EQ(parsed.type, DiagramType::classDiagram) << name;
        EXPECT_EQ(std::any_cast<const mermaid::ClassDiagram&>(parsed.payload).relationships.size(),
                  1u)
            << name;
        EXPECT_NO_THROW(mermaid::renderMermaidSVG(classes, {})) << name;
        // The member stands on the last line, so finding it shows that the earlier ends did split
        // the text and that the final one did not stick to the name.
        EXPECT_NE(mermaid::text::renderMermaidASCII(classes).find("bark"), std::string::npos)
            << name;

        const auto flow = mermaid::parseDiagram(join({"graph TD", "A[one] --> B[two]"}));
        const auto& g = std::any_cast<const mermaid::graph::MermaidGraph&>(flow.payload);
        // If the line end were missed, B would not exist and at() would throw; if it were kept as
        // text, the label would differ from two.
        EXPECT_EQ(g.nodesById().at("B").label, "two") << name;
        const auto sequence = mermaid::parseDiagram(join({"sequenceDiagram", "A->>B: hi"}));
        EXPECT_EQ(std::any_cast<const mermaid::SequenceDiagram&>(sequence.payload).messages.size(),
                  1u)
            << name;
    }
}

TEST(DiagramDispatch, ReaderErrorsPassThroughAndCountsAreBounded) {
    // These headers are close enough to reach the class, sequence and ER readers, which then
    // refuse the rest of the line. EXPECT_THROW names the reader's own error type, so a general
    // error in its place would fail.
    EXPECT_THROW(mermaid::parseDiagram("classDiagram-v2\nA --> B"), mermaid::ClassParserError);
    EXPECT_THROW(mermaid::parseDiagram("sequenceDiagram autonumber"), mermaid::SequenceParserError);
    EXPECT_THROW(mermaid::parseDiagram("erDiagram LR"), mermaid::ErParserError);
    mermaid::ParseLimits limits;
    // Small limits keep the sources short: four classes exceed 3 nodes, and three messages or
    // three relationships exceed 2 edges. Repeating the same pair of ends does not lower the
    // count.
    limits.maxNodes = 3;
    limits.maxEdges = 2;
    EXPECT_THROW(mermaid::parseDiagram("classDiagram\nclass A\nclass B\nclass C\nclass D", limits),
                 mermaid::MermaidParseError);
    EXPECT_THROW(mermaid::parseDiagram("sequenceDiagram\nA->>B: 1\nA->>B: 2\nA->>B: 3", limits),
                 mermaid::MermaidParseError);
    EXPECT_THROW(
        mermaid::parseDiagram("erDiagram\nA ||--|| B : 1\nA ||--|| B : 2\nA ||--|| B : 3", limits),
        mermaid::MermaidParseError);
    EXPECT_THROW(mermaid::parseDiagram("xychart-beta\nbar [1, 2, 3]", limits),
                 mermaid::MermaidParseError);
    // Exactly three classes pass, so the limit is the largest count allowed, not the first one
    // refused.
    EXPECT_NO_THROW(mermaid::parseDiagram("classDiagram\nclass A\nclass B\nclass C", limits));
}

} // namespace
