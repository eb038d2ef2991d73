#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"
#include "mermaid/parse/XYChart.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::DiagramType;

TEST(DiagramDispatch, EachKindReachesItsReaderWithCleanedDecodedLines) {
    const auto sequence = mermaid::parseDiagram(
        "%% comment\n  SEQUENCEDIAGRAM\n\n  Alice-&gt;&gt;Bob: a &amp; b &lt;br&gt; c\n");
    ASSERT_EQ(sequence.type, DiagramType::sequenceDiagram);
    const auto& messages =
        std::any_cast<const mermaid::SequenceDiagram&>(sequence.payload).messages;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].label, "a & b <br> c");

    const auto classes = mermaid::parseDiagram("classDiagram\n  A &lt;|-- B\n");
    ASSERT_EQ(classes.type, DiagramType::classDiagram);
    EXPECT_EQ(std::any_cast<const mermaid::ClassDiagram&>(classes.payload).relationships.size(),
              1u);

    const auto er = mermaid::parseDiagram("erDiagram\nA ||--o{ B : &quot;has&quot;");
    ASSERT_EQ(er.type, DiagramType::erDiagram);
    EXPECT_EQ(std::any_cast<const mermaid::ErDiagram&>(er.payload).relationships.at(0).label,
              "has");

    const auto xy = mermaid::parseDiagram("xychart-beta horizontal\nbar [1, 2]");
    ASSERT_EQ(xy.type, DiagramType::xyChart);
    EXPECT_TRUE(std::any_cast<const mermaid::XYChart&>(xy.payload).horizontal);
}

TEST(DiagramDispatch, ReaderErrorsPassThroughAndCountsAreBounded) {
    EXPECT_THROW(mermaid::parseDiagram("classDiagram-v2\nA --> B"), mermaid::ClassParserError);
    EXPECT_THROW(mermaid::parseDiagram("sequenceDiagram autonumber"), mermaid::SequenceParserError);
    EXPECT_THROW(mermaid::parseDiagram("erDiagram LR"), mermaid::ErParserError);
    mermaid::ParseLimits limits;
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
    EXPECT_NO_THROW(mermaid::parseDiagram("classDiagram\nclass A\nclass B\nclass C", limits));
}

} // namespace
