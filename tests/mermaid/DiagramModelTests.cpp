// The diagram model's typed reads: a kind from its raw text, the payload as the model its kind
// names, and the content's lists read case by case.

#include "mermaid/Diagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace mermaid;

// Covers both directions of the mapping: a raw value must lead back to its kind, and near misses
// must give nothing instead of the closest kind.
TEST(DiagramModel, AKindIsReadOnlyFromItsExactRawText) {
    // Every kind's own text gives it back, in declaration order.
    for (std::size_t i = 0; i < allDiagramTypes.size(); ++i) {
        // The list position equals the enum value. The payload test below leans on this order when
        // it matches sources and variant cases by index.
        EXPECT_EQ(static_cast<std::size_t>(allDiagramTypes[i]), i);
        EXPECT_EQ(diagramTypeFromRaw(rawValue(allDiagramTypes[i])), allDiagramTypes[i]);
    }
    // Letter case, space, header words and variants are not raw values.
    for (const char* text :
         {"Flowchart", "FLOWCHART", "xychart", "XYChart", "statediagram", " flowchart",
          "flowchart ", "graph", "stateDiagram-v2", "xychart-beta", "sequence", "", "erDiagram\n"})
        EXPECT_EQ(diagramTypeFromRaw(text), std::nullopt) << '"' << text << '"';
}

// The sources stand in the order of allDiagramTypes, because the loop pairs them by index. A new
// kind needs its source at the same position, or the loop would pair the wrong text or read past
// the array.
TEST(DiagramModel, ATypedPayloadNeedsTheModelItsKindNames) {
    // What each kind's parsed text carries is read back in that kind's case.
    const char* sources[] = {"graph TD\nA --> B\n",           "stateDiagram-v2\n[*] --> On\n",
                             "sequenceDiagram\nA->>B: hi\n",  "classDiagram\nclass Animal\n",
                             "erDiagram\nA ||--o{ B : has\n", "xychart-beta\nbar [1, 2]\n"};
    for (std::size_t i = 0; i < allDiagramTypes.size(); ++i) {
        const MermaidGraph parsed = parseDiagram(sources[i]);
        ASSERT_EQ(parsed.type, allDiagramTypes[i]) << sources[i];
        const auto typed = parsed.typedPayload();
        ASSERT_TRUE(typed.has_value()) << sources[i];
        // The variant's cases follow the order of the kinds, so the flowchart is case 0 and the
        // state diagram case 1. Reordering one without the other breaks this.
        EXPECT_EQ(typed->index(), i) << sources[i];
    }
    const auto state = parseDiagram(sources[1]).typedPayload();
    // Flowcharts and state diagrams are separate cases of the variant, so the state must be asked
    // for by its own type. Its model has two nodes: the start marker and On.
    ASSERT_TRUE(std::holds_alternative<StateDiagramPayload>(*state));
    EXPECT_EQ(std::get<StateDiagramPayload>(*state).model.nodesInOrder.size(), 2u);

    // Payloads that do not fit their kind. The typed read has to answer with an empty optional and
    // not throw, whether the std::any is empty, holds another diagram's model or holds an
    // unrelated type.
    struct Case {
        const char* name;
        MermaidGraph graph;
    } none[] = {
        {"no payload", {DiagramType::flowchart, {}}},
        {"another kind's model", {DiagramType::sequenceDiagram, ClassDiagram{}}},
        {"the graph model for an xy chart", {DiagramType::xyChart, graph::MermaidGraph{}}},
        {"a model that is no payload", {DiagramType::erDiagram, std::string("erDiagram")}},
    };
    for (const auto& c : none)
        EXPECT_FALSE(c.graph.typedPayload().has_value()) << c.name;
}

/// Which of the content's lists a graph yields, and how long each is (-1: absent).
std::string listsOf(const PositionedGraph& g) {
    // An absent list prints as a dash and a present but empty one as 0, which keeps "not this
    // kind" apart from "this kind with nothing in it".
    const auto size = [](const auto& list) {
        return list ? std::to_string(list->size()) : std::string("-");
    };
    // Lifelines, activations and notes are read without a presence test, so they print 0 for other
    // kinds where the optional lists print a dash. The chart shows its width through
    // std::to_string, hence 7.000000 for 7.
    return "flow " + size(g.flowchartNodes()) + size(g.flowchartEdges()) +
           size(g.flowchartGroups()) + " class " + size(g.classNodes()) +
           size(g.classRelationships()) + " er " + size(g.erEntities()) +
           size(g.erRelationships()) + " seq " + size(g.sequenceActors()) +
           size(g.sequenceMessages()) + size(g.sequenceBlocks()) +
           std::to_string(g.seqLifelines().size()) + std::to_string(g.seqActivations().size()) +
           std::to_string(g.seqNotes().size()) + " xy " +
           (g.xyChartData() ? std::to_string(g.xyChartData()->width) : std::string("-"));
}

TEST(DiagramModel, EachListViewReadsOnlyItsOwnCase) {
    const MermaidGraph none;
    // The number of inner braces is the length of a list. Here 2 nodes, 1 edge and 3 groups print
    // as 213, so two swapped lists would change the text.
    FlowchartContent flow{{{}, {}}, {{}}, {{}, {}, {}}};
    // One node, two edges and no groups give 120 in the flow part: the flowchart views read a
    // state diagram's lists too.
    StateDiagramContent state{{{}}, {{}, {}}, {}};
    // Six lists with lengths 1, 2, 3, 1, 2, 3 print as 123123, in the order actors, messages,
    // blocks, lifelines, activations, notes.
    SequenceDiagramContent sequence{{{}}, {{}, {}}, {{}, {}, {}}, {{}}, {{}, {}}, {{}, {}, {}}};
    ClassDiagramContent classes{{{}, {}}, {{}}};
    ErDiagramContent er{{{}}, {{}, {}}};
    PositionedXYChart chart;
    // A width other than 0 tells this chart from the empty one that a graph makes from its kind
    // alone.
    chart.width = 7;
    struct Case {
        const char* name;
        // Built either with a content given, which decides the lists whatever the source graph is,
        // or from a source graph and a size only, where the content follows from the kind.
        PositionedGraph graph;
        const char* lists;
    } cases[] = {
        {"flowchart", {none, 1, 1, flow}, "flow 213 class -- er -- seq ---000 xy -"},
        {"state diagram, read as a flowchart",
         {none, 1, 1, state},
         "flow 120 class -- er -- seq ---000 xy -"},
        {"sequence", {none, 1, 1, sequence}, "flow --- class -- er -- seq 123123 xy -"},
        {"class", {none, 1, 1, classes}, "flow --- class 21 er -- seq ---000 xy -"},
        {"ER", {none, 1, 1, er}, "flow --- class -- er 12 seq ---000 xy -"},
        {"xy chart",
         {none, 1, 1, XYChartContent{chart}},
         "flow --- class -- er -- seq ---000 xy 7.000000"},
        {"no content", {none, 1, 1, std::monostate{}}, "flow --- class -- er -- seq ---000 xy -"},
        // Made from the kind alone: that kind's lists, all empty.
        {"empty xy chart",
         {{DiagramType::xyChart, {}}, 0, 0},
         "flow --- class -- er -- seq ---000 xy 0.000000"},
        {"empty ER",
         {{DiagramType::erDiagram, {}}, 0, 0},
         "flow --- class -- er 00 seq ---000 xy -"},
        {"empty state diagram",
         {{DiagramType::stateDiagram, {}}, 0, 0},
         "flow 000 class -- er -- seq ---000 xy -"},
        {"empty sequence",
         {{DiagramType::sequenceDiagram, {}}, 0, 0},
         "flow --- class -- er -- seq 000000 xy -"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listsOf(c.graph), c.lists) << c.name;
}

} // namespace
