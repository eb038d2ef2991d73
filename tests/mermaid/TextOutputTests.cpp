// The text output seen as a user sees it: exact drawings of the main diagram kinds, the entry's
// rules (kind detection, directions, options, errors) and what may reach a terminal.

#include "mermaid/RandomFlowchart.hpp"
#include "mermaid/SvgDiagramTable.hpp"
#include "mermaid/TracedLines.hpp"

#include "layoutkernel/DAV.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagram.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "mermaid/text/TextOutput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace text_output_tests {

using mermaid::text::AsciiColorModeOption;
using mermaid::text::AsciiRenderOptions;
using mermaid::text::AsciiThemeColorMode;
using mermaid::text::renderMermaidASCII;

std::string render(const std::string& source, bool ascii = false) {
    AsciiRenderOptions options;
    options.useAscii = ascii;
    return renderMermaidASCII(source, options);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

std::size_t codePoints(const std::string& line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A row as a terminal shows it: one entry per cell, a double-width character followed by an
// empty entry, combining marks joined to the cell before. The test's own small width rule (the
// scripts these tests use), not the renderer's table.
std::vector<std::string> terminalCells(const std::string& row) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < row.size();) {
        const auto lead = static_cast<unsigned char>(row[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? lead : lead & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n && i + k < row.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(row[i + k]) & 0x3F);
        const std::string piece = row.substr(i, n);
        i += n;
        if (c >= 0x300 && c <= 0x36F && !cells.empty()) {
            cells.back() += piece;
            continue;
        }
        cells.push_back(piece);
        const bool wide = (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1F300 && c <= 0x1FAFF);
        if (wide)
            cells.emplace_back();
    }
    return cells;
}

// The arms (left, right, up, down) of the box-drawing characters the text output draws: light,
// heavy, dashed and double lines, square and rounded corners, T-junctions, crosses (a thick line
// through a light one among them), and the half lines that end a line on purpose.
const std::map<std::string, std::array<bool, 4>>& boxArms() {
    static const std::map<std::string, std::array<bool, 4>> arms = [] {
        std::map<std::string, std::array<bool, 4>> table;
        const std::pair<const char*, std::array<bool, 4>> groups[] = {
            {"─━┄╌═", {true, true, false, false}}, {"│┃┆┊║", {false, false, true, true}},
            {"┌╭╔", {false, true, false, true}},   {"┐╮╗", {true, false, false, true}},
            {"└╰╚", {false, true, true, false}},   {"┘╯╝", {true, false, true, false}},
            {"├", {false, true, true, true}},      {"┤", {true, false, true, true}},
            {"┬", {true, true, false, true}},      {"┴", {true, true, true, false}},
            {"┼╂┿", {true, true, true, true}},     {"╴", {true, false, false, false}},
            {"╶", {false, true, false, false}},    {"╵", {false, false, true, false}},
            {"╷", {false, false, false, true}}};
        for (const auto& [glyphs, own] : groups)
            for (const std::string& glyph : terminalCells(glyphs))
                table[glyph] = own;
        return table;
    }();
    return arms;
}

// Where a line's junctions disagree with their neighbours, one entry per loose arm: every arm of
// a box-drawing character must meet either a box-drawing character with the opposite arm or a
// character a line may end at (an arrow head, a marker, a shape's corner glyph, label text). A
// blank cell, the picture's edge or a line character turned the other way is a loose arm: a
// junction one cell off its line, a message that stops short of its lifeline, a label one cell too
// wide for its frame. Counted in terminal cells. Two allowances, both written down here: "╟" and
// "╢" are markers (crow's feet, subroutine corners), so their own arms are not checked; a lone
// "─" with blanks on both sides is a chart legend's swatch, not a line.
std::vector<std::string> looseArms(const std::string& text) {
    std::vector<std::vector<std::string>> grid;
    for (const std::string& row : lines(text))
        grid.push_back(terminalCells(row));
    const auto& arms = boxArms();
    auto at = [&grid](long long x, long long y) -> std::string {
        if (y < 0 || y >= static_cast<long long>(grid.size()) || x < 0 ||
            x >= static_cast<long long>(grid[static_cast<std::size_t>(y)].size()))
            return " ";
        return grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    };
    const long long dx[] = {-1, 1, 0, 0};
    const long long dy[] = {0, 0, -1, 1};
    const std::size_t opposite[] = {1, 0, 3, 2};
    const char* names[] = {"left", "right", "up", "down"};
    std::vector<std::string> loose;
    for (long long y = 0; y < static_cast<long long>(grid.size()); ++y)
        for (long long x = 0; x < static_cast<long long>(grid[static_cast<std::size_t>(y)].size());
             ++x) {
            const std::string own = at(x, y);
            const auto found = arms.find(own);
            if (found == arms.end())
                continue;
            if (own == "─" && at(x - 1, y) == " " && at(x + 1, y) == " ")
                continue;
            for (std::size_t a = 0; a < 4; ++a) {
                if (!found->second[a])
                    continue;
                const std::string next = at(x + dx[a], y + dy[a]);
                const auto neighbour = arms.find(next);
                const bool meets =
                    neighbour != arms.end() ? neighbour->second[opposite[a]] : next != " ";
                if (!meets)
                    loose.push_back("'" + own + "' at " + std::to_string(x) + "," +
                                    std::to_string(y) + " " + names[a] + " meets '" + next + "'");
            }
        }
    return loose;
}

void expectClosedLines(const std::string& text) {
    for (const std::string& arm : looseArms(text))
        ADD_FAILURE() << arm << "\n" << text;
}

TEST(TextOutputDrawing, FlowchartWithDecisionAndLabels) {
    EXPECT_EQ(render("graph TD\n A[Start] --> B{Is it?}\n B -->|Yes| C[OK]\n B -->|No| D[End]\n"
                     " C --> D\n"),
              R"(┌────────┐            
│        │            
│ Start  │            
│        │            
└────┬───┘            
     │                
     │                
     │                
     │                
     ▼                
◇────────◇            
│        │            
│ Is it? ├────────┐   
│        │        │   
◇────┬───◇       No   
     │            │   
    Yes           │   
     │            │   
     │            │   
     ▼            ▼   
┌────────┐     ┌─────┐
│        │     │     │
│   OK   ├────►│ End │
│        │     │     │
└────────┘     └─────┘)");
}

TEST(TextOutputDrawing, EdgeLabelsKeepTheirSpacesAndLeaveTheArrowheads) {
    const std::string text = render("graph LR\nA -->|two words here| B\nB --> C\nC -->|no| A\n");
    EXPECT_NE(text.find("two words here"), std::string::npos) << text;
    EXPECT_NE(text.find("no"), std::string::npos) << text;
    std::size_t heads = 0;
    for (const char* head : {"►", "◄", "▲", "▼"})
        for (std::size_t at = text.find(head); at != std::string::npos;
             at = text.find(head, at + 1))
            ++heads;
    EXPECT_EQ(heads, 3u) << text;
}

TEST(TextOutputDrawing, LeftToRightSubgraphInAscii) {
    EXPECT_EQ(
        render("graph LR\n subgraph CI\n A[Build] --> B(Test)\n end\n B --> C{{Ship}}\n", true),
        R"(+------------------------+             
|           CI           |             
|                        |             
|                        |             
| +-------+     .------. |     *------*
| |       |     |      | |     |      |
| | Build |---->| Test |------>| Ship |
| |       |     |      | |     |      |
| +-------+     '------' |     *------*
|                        |             
+------------------------+             )");
}

TEST(TextOutputDrawing, StateDiagramInAscii) {
    EXPECT_EQ(render("stateDiagram-v2\n [*] --> Idle\n Idle --> Busy: go\n Busy --> [*]\n", true),
              R"(.------.
|  *   |
'------'
    |   
    |   
    |   
    |   
    v   
.------.
|      |
| Idle |
|      |
'------'
    |   
   go   
    |   
    |   
    v   
.------.
|      |
| Busy |
|      |
'------'
    |   
    |   
    |   
    |   
    v   
#======#
#  *   #
#======#)");
}

TEST(TextOutputDrawing, CompositeStateIsAFrameThatItsTransitionsReach) {
    // The transitions name the composite state itself: they end at its frame and start from
    // it; the state outside stays outside, the start state inside stays inside.
    EXPECT_EQ(render("stateDiagram-v2\n  A --> C : in\n  state C {\n    [*] --> B\n  }\n"
                     "  C --> D : out\n"),
              R"(  ╭─────╮  
  │     │  
  │  A  │  
  │     │  
  ╰──┬──╯  
     │     
     │     
    in     
     │     
     ▼     
┌─────────┐
│    C    │
│         │
│         │
│ ╭─────╮ │
│ │  ●  │ │
│ ╰──┬──╯ │
│    │    │
│    │    │
│    │    │
│    │    │
│    ▼    │
│ ╭─────╮ │
│ │     │ │
│ │  B  │ │
│ │     │ │
│ ╰─────╯ │
│         │
└────┬────┘
     │     
     │     
    out    
     │     
     ▼     
  ╭─────╮  
  │     │  
  │  D  │  
  │     │  
  ╰─────╯  )");
    // The picture table's state diagram: Idle and Done lie outside the Running frame, its
    // members inside, and the two transitions of the composite state are drawn.
    const auto state = std::find_if(std::begin(svg_table::diagrams), std::end(svg_table::diagrams),
                                    [](const auto& d) { return d.name == "state"; });
    const std::vector<std::string> rows = lines(render(std::string(state->source)));
    std::size_t top = 0, bottom = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].find("┌") != std::string::npos)
            top = r;
        if (rows[r].find("└") != std::string::npos)
            bottom = r;
    }
    auto rowOf = [&rows](const std::string& word) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(word) != std::string::npos)
                return r;
        return rows.size();
    };
    EXPECT_LT(rowOf("Idle"), top);
    EXPECT_GT(rowOf("Done"), bottom);
    for (const char* inside : {"Running", "Working", "Waiting"}) {
        EXPECT_GT(rowOf(inside), top) << inside;
        EXPECT_LT(rowOf(inside), bottom) << inside;
    }
    EXPECT_LT(rowOf("●"), rowOf("Idle")) << "the outer start state comes first";
    const auto innerStart =
        std::find_if(rows.begin() + static_cast<std::ptrdiff_t>(top), rows.end(),
                     [](const std::string& row) { return row.find("●") != std::string::npos; });
    EXPECT_LT(innerStart - rows.begin(), static_cast<std::ptrdiff_t>(bottom));
    EXPECT_LT(rowOf("start"), top);
    EXPECT_GT(rowOf("finish"), bottom);
    // Transitions between nested composite states are cut at a frame inside another frame:
    // their turns go with the cut lines, nothing is left hanging.
    const std::string nested = render(
        "stateDiagram-v2\n  state Y {\n    state Z {\n      [*] --> q\n    }\n    Z --> r\n  }\n"
        "  A --> Y\n  Y --> Z\n  Z --> Z\n  q --> Y\n");
    EXPECT_EQ(looseArms(nested), std::vector<std::string>{}) << nested;
}

TEST(TextOutputDrawing, AnEdgeBetweenASubgraphAndItsOwnNodeRunsFromTheFrame) {
    // The subgraph's frame and its node: the line joins them inside the frame, arrow and all,
    // whichever side of the node is free, and nothing of it hangs loose.
    const struct {
        const char* source;
        std::size_t heads;
        const char* label;
    } cases[] = {
        {"graph TD\nsubgraph S\nA-->B\nend\nS --> B\n", 2, ""},
        {"graph LR\nsubgraph S\nA\nend\nS -->|go| A\nA --> S\n", 2, "go"},
        {"stateDiagram-v2\nstate C {\n[*] --> B\n}\nC --> B\n", 2, ""},
    };
    for (const auto& c : cases) {
        const std::string text = render(c.source);
        SCOPED_TRACE(text);
        std::size_t heads = 0;
        for (const char* head : {"►", "◄", "▲", "▼"})
            for (std::size_t at = text.find(head); at != std::string::npos;
                 at = text.find(head, at + 1))
                ++heads;
        EXPECT_EQ(heads, c.heads);
        EXPECT_NE(text.find(c.label), std::string::npos);
        EXPECT_EQ(looseArms(text), std::vector<std::string>{});
    }
}

TEST(TextOutputDrawing, SequenceMessage) {
    EXPECT_EQ(render("sequenceDiagram\n A->>B: hi\n"), R"( ┌───┐     ┌───┐   
 │ A │     │ B │   
 └─┬─┘     └─┬─┘   
   │         │     
   │   hi    │     
   ├─────────▶     
   │         │     
 ┌─┴─┐     ┌─┴─┐   
 │ A │     │ B │   
 └───┘     └───┘   )");
}

TEST(TextOutputDrawing, BlockHeadersLeaveTheLifelinesDrawn) {
    // The header and the divider's text start past the lifeline they would cover; a blank of
    // a header that lies on a lifeline leaves it drawn (the picture table's "alt┼[flaky]").
    EXPECT_EQ(render("sequenceDiagram\n  A->>B: hi\n  alt ok\n    B->>A: yes\n  else no\n"
                     "    B->>A: no\n  end\n"),
              R"( ┌───┐     ┌───┐   
 │ A │     │ B │   
 └─┬─┘     └─┬─┘   
   │         │     
   │   hi    │     
   ├─────────▶     
   │         │     
┌──┼alt [ok]─┼───┐ 
│  │         │   │ 
│  │   yes   │   │ 
│  ◀─────────┤   │ 
│  │         │   │ 
├╌╌┼[no]╌╌╌╌╌┼╌╌╌┤ 
│  │         │   │ 
│  │   no    │   │ 
│  ◀─────────┤   │ 
│  │         │   │ 
└──┼─────────┼───┘ 
   │         │     
 ┌─┴─┐     ┌─┴─┐   
 │ A │     │ B │   
 └───┘     └───┘   )");
}

TEST(TextOutputDrawing, ClassInheritanceInAscii) {
    EXPECT_EQ(render("classDiagram\n Animal <|-- Dog\n Animal : +name\n Animal : +eat()\n"
                     " Dog : +bark()\n",
                     true),
              R"(+--------+     
| Animal |     
+--------+     
| +name  |     
+--------+     
| +eat() |     
+--------+     
     ^         
     |         
     |         
+---------+    
| Dog     |    
+---------+    
|         |    
+---------+    
| +bark() |    
+---------+    
               
               )");
}

TEST(TextOutputDrawing, ClassRelationsKeepTheirOwnRowsAndLabelsBesideTheirLines) {
    // Two relations leave Owner: each from its own column, along its own row, with its own
    // marker; the labels sit beside their lines, where they hide neither a line nor a marker.
    EXPECT_EQ(render("classDiagram\n  Owner o-- Pet : owns\n  Pet ..> Food : eats\n"
                     "  Owner *-- Address\n"),
              R"(┌───────────┐             
│   Owner   │             
└───────────┘             
 ◇ owns    ◆              
 │         │              
 └─┐       └────┐         
   │            │         
┌──┴──┐    ┌────┴────┐    
│ Pet │    │ Address │    
└──┬──┘    └─────────┘    
   ┊ eats                 
   └┐                     
    ▼                     
┌──────┐                  
│ Food │                  
└──────┘                  
                          
                          )");
}

TEST(TextOutputDrawing, ClassArrowsPointIntoTheClassTheyEndAt) {
    // "A <-- B" ends at A, the upper box: its head under A pointed down, away from A, and read
    // as the arrow of a relation leaving A.
    const struct {
        const char* arrow;
        const char* unicode;
        const char* ascii;
        bool underUpper;
    } cases[] = {
        {"<--", "▲", "^", true},  {"<..", "▲", "^", true},  {"-->", "▼", "v", false},
        {"..>", "▼", "v", false}, {"<|--", "△", "^", true}, {"..|>", "△", "^", true},
    };
    for (const auto& c : cases)
        for (const bool ascii : {false, true}) {
            const std::string text =
                render(std::string("classDiagram\n  A ") + c.arrow + " B\n", ascii);
            const std::vector<std::string> rows = lines(text);
            // The rows right under the upper box and right over the lower one.
            std::size_t under = 0, over = 0;
            for (std::size_t k = 1; k < rows.size(); ++k) {
                const bool top = rows[k].starts_with(ascii ? "+" : "┌");
                const bool bottom = rows[k].starts_with(ascii ? "+" : "└");
                if (bottom && under == 0 && k > 1)
                    under = k + 1;
                if (top && k > under && under > 0 && over == 0)
                    over = k - 1;
            }
            ASSERT_GT(over, under) << text;
            const std::string head = ascii ? c.ascii : c.unicode;
            EXPECT_NE(rows[c.underUpper ? under : over].find(head), std::string::npos)
                << c.arrow << "\n"
                << text;
        }
}

TEST(TextOutputDrawing, ErRelationsThatCrossTurnOnRowsOfTheirOwn) {
    // Both vertical relations turn between the same two rows of boxes: each on its own row,
    // crossing where they must, with corners at the turns and the labels clear of both lines. The
    // gap after a box is wide enough for the label of a relation drawn across it.
    EXPECT_EQ(render("erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ ITEM : contains\n"
                     "  CUSTOMER }|..|{ ADDRESS : uses\n"),
              R"(┌──────────┐        ┌───────┐     
│ CUSTOMER │├─────○╟│ ORDER │     
└──────────┘places  └───┬───┘     
      ╢                 │         
    ┌─┼─────────────────┘ contains
    │ └╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┐          
    ╟       uses       ╟          
┌──────┐          ┌─────────┐     
│ ITEM │          │ ADDRESS │     
└──────┘          └─────────┘     
                                  
                                  )");
}

TEST(TextOutputDrawing, ErRelationsIntoOneSideOfABoxMeetItApart) {
    // Two relations into C's top met it in its middle column: B's line joined A's there, and
    // only one marker showed which relation ended at C how. Each meets it in a column of its
    // own, the box wider for them, nearest the side its line comes from.
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "Unicode");
        const std::string text = render(
            "erDiagram\n  A ||--o{ B : has\n  B ||--|{ C : holds\n  A ||..o| C : may\n", ascii);
        const std::vector<std::string> rows = lines(text);
        const auto top = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
            return (row.starts_with("│") || row.starts_with("|")) &&
                   row.find(" C ") != std::string::npos;
        });
        ASSERT_NE(top, rows.end()) << text;
        ASSERT_NE(top, rows.begin()) << text;
        const std::vector<std::string> markers = terminalCells(*std::prev(top, 2));
        EXPECT_NE(std::find(markers.begin(), markers.end(), ascii ? "<" : "╟"), markers.end())
            << text;
        EXPECT_NE(std::find(markers.begin(), markers.end(), ascii ? "o" : "○"), markers.end())
            << text;
        EXPECT_NE(text.find(" holds"), std::string::npos) << text;
        EXPECT_NE(text.find(" may "), std::string::npos) << text;
    }
}

TEST(TextOutputDrawing, ErRelationshipLabelsAreNeverCrossedByALine) {
    // Labels are written once every line is drawn, beside their line where it is clear and in
    // the nearest clear cells otherwise: each reads whole on one row.
    const struct {
        const char* source;
        std::vector<const char*> labels;
    } cases[] = {
        {"erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ LINE_ITEM : contains\n"
         "  PRODUCT ||--o{ LINE_ITEM : \"ordered in\"\n  CUSTOMER }|..|{ ADDRESS : \"lives at\"\n",
         {"places", "contains", "ordered in", "lives at"}},
        {"erDiagram\n  TOP ||--o{ LEFT : a\n  LEFT ||--o{ RIGHT : \"ordered in\"\n"
         "  LEFT ||--o{ BOTTOM : b\n  TOP ||--o{ BOTTOM : c\n",
         {"ordered in"}},
        {"erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ PRODUCT : \"ordered in\"\n"
         "  ORDER ||--|{ SHIPMENT : ships\n  CUSTOMER ||--o{ SHIPMENT : receives\n"
         "  PRODUCT ||--o{ SHIPMENT : packs\n",
         {"places", "ordered in", "ships", "receives", "packs"}},
        {"erDiagram\n  A ||--o{ B : \"ordered in\"\n  B ||--o{ C : x\n  A ||--o{ C : y\n"
         "  D ||--o{ B : z\n  D ||--o{ C : w\n",
         {"ordered in"}},
    };
    for (const auto& c : cases)
        for (const bool ascii : {false, true}) {
            const std::string text = render(c.source, ascii);
            for (const char* label : c.labels) {
                bool whole = false;
                for (const std::string& row : lines(text))
                    whole = whole || row.find(label) != std::string::npos;
                EXPECT_TRUE(whole) << "\"" << label << "\" is not whole in\n" << text;
            }
        }
}

TEST(TextOutputDrawing, ErOneToManyInAscii) {
    EXPECT_EQ(render("erDiagram\n A ||--o{ B : has\n", true), R"(+---+      +---+    
| A ||---o<| B |    
+---+ has  +---+    
                    
                    )");
}

TEST(TextOutputEntry, DetectsTheKindAsTheParseEntryDoes) {
    // One rule for the text, the SVG and the layout: a leading comment line, a trailing title and
    // the letter case do not change the kind.
    const struct {
        const char* source;
        const char* kind;
    } cases[] = {
        {"sequenceDiagram\nA->>B: x", "sequence"},
        {"  SEQUENCEDIAGRAM   \nA->>B: x", "sequence"},
        {"sequenceDiagram extra\nA->>B: x", "sequence"},
        {"%% comment\n\nsequenceDiagram\nA->>B: x", "sequence"},
        {"classDiagram\nclass A", "class"},
        {"classDiagram v2\nclass A", "class"},
        {"erDiagram\nA ||--o{ B : x", "er"},
        {"xychart-beta\nbar [1]", "xychart"},
        {"xychart\nbar [1]", "xychart"},
        {"stateDiagram-v2\n[*] --> A", "flowchart"},
        {"graph TD\nA-->B", "flowchart"},
        {"pie\n\"a\": 1", "flowchart"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mermaid::text::detectDiagramType(c.source), c.kind) << c.source;
        const mermaid::DiagramType shared = mermaid::detectDiagramType(c.source);
        const bool flow = shared == mermaid::DiagramType::flowchart ||
                          shared == mermaid::DiagramType::stateDiagram;
        EXPECT_EQ(flow, std::string(c.kind) == "flowchart") << c.source;
    }
    // The road follows: a commented sequence diagram is drawn as one.
    EXPECT_EQ(render("%% comment\nsequenceDiagram\nA->>B: hi"),
              render("sequenceDiagram\nA->>B: hi"));
}

TEST(TextOutputEntry, DirectionsComeFromTheHeaderLine) {
    // TB is TD; a comment line before the header is skipped for the direction; a state
    // diagram's body direction does not turn it.
    EXPECT_EQ(render("graph TB\nA-->B"), render("graph TD\nA-->B"));
    EXPECT_EQ(render("%% note\ngraph LR\nA-->B"), render("graph LR\nA-->B"));
    EXPECT_EQ(render("stateDiagram-v2\ndirection LR\nA-->B"), render("stateDiagram-v2\nA-->B"));
}

TEST(TextOutputEntry, BottomToTopFlipsTheStructureButNotTheLabels) {
    EXPECT_EQ(render("graph BT\n A[two<br>lines] -->|lbl<br>v2| B[down ^]"), R"(┌────────┐
│        │
│ down ^ │
│        │
└────────┘
     ▲    
     │    
    lbl   
    v2    
     │    
┌────┴───┐
│        │
│  two   │
│ lines  │
│        │
└────────┘)");
}

// A box of a drawing as rows and columns of its frame, borders included.
struct Rect {
    long long left = -1, top = -1, right = -1, bottom = -1;
    bool inside(const Rect& outer) const {
        return outer.left < left && right < outer.right && outer.top < top && bottom < outer.bottom;
    }
};

using Grid = std::vector<std::vector<std::string>>;

Grid cellsOf(const std::string& text) {
    Grid grid;
    for (const std::string& row : lines(text))
        grid.push_back(terminalCells(row));
    return grid;
}

std::string cellAt(const Grid& grid, long long x, long long y) {
    if (y < 0 || y >= static_cast<long long>(grid.size()) || x < 0 ||
        x >= static_cast<long long>(grid[static_cast<std::size_t>(y)].size()))
        return " ";
    return grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}

// Where `text` starts on the drawing, read left to right on one row, with a blank or a border
// either side; (-1, -1) when it is nowhere.
std::pair<long long, long long> findText(const Grid& grid, const std::string& text) {
    const std::vector<std::string> want = terminalCells(text);
    const auto letter = [](const std::string& c) {
        return c.size() == 1 && std::isalnum(static_cast<unsigned char>(c[0]));
    };
    for (long long y = 0; y < static_cast<long long>(grid.size()); ++y) {
        const auto& row = grid[static_cast<std::size_t>(y)];
        for (std::size_t x = 0; x + want.size() <= row.size(); ++x)
            if (std::equal(want.begin(), want.end(), row.begin() + static_cast<long>(x)) &&
                !letter(cellAt(grid, static_cast<long long>(x) - 1, y)) &&
                !letter(cellAt(grid, static_cast<long long>(x + want.size()), y)))
                return {static_cast<long long>(x), y};
    }
    return {-1, -1};
}

// The box round (x, y): up from there to its top border, along it both ways to its ends and
// down its left side to the end of that: each end a corner. Lines that cross or leave a border
// do not end it.
Rect boxFrom(const Grid& grid, long long x, long long y, bool ascii) {
    const auto is = [&](long long cx, long long cy, std::string_view glyphs) {
        const std::string c = cellAt(grid, cx, cy);
        return c != " " && glyphs.find(c) != std::string_view::npos;
    };
    const std::string_view across = ascii ? "-|+" : "─┼┬┴┌┐└┘";
    const std::string_view down = ascii ? "|-+" : "│┼├┤┌└";
    Rect box;
    for (box.top = y - 1; box.top >= 0 && !is(x, box.top, across); --box.top)
        ;
    for (box.left = x; box.left > 0 && is(box.left - 1, box.top, across); --box.left)
        ;
    for (box.right = x; is(box.right + 1, box.top, across); ++box.right)
        ;
    if (box.top < 0 || !is(box.left, box.top, ascii ? "+" : "┌") ||
        !is(box.right, box.top, ascii ? "+" : "┐"))
        return {};
    for (box.bottom = box.top + 1; is(box.left, box.bottom + 1, down); ++box.bottom)
        ;
    if (!is(box.left, box.bottom, ascii ? "+" : "└"))
        return {};
    return box;
}

TEST(TextOutputEntry, TurnedDrawingsKeepEachFramesTitleRowsOnTop) {
    // Bottom-to-top is drawn top-down and turned: each frame's title rows ended up under its
    // members, the title written on the row against the top member and the frame's spare rows at
    // its bottom. A turned frame is its unturned self with its members mirrored inside it: the
    // same rows above and below them, the title on its first inner row, read left to right.
    const struct {
        const char* what;
        const char* body;
        std::vector<const char*> frames, nodes;
    } cases[] = {
        {"a frame with a line in",
         "subgraph one [First part]\nX --> Y\nend\nA --> X\n",
         {"First part"},
         {"A", "X", "Y"}},
        {"nested frames",
         "subgraph outer [Outer frame]\nsubgraph inner [Inner]\nX -->|go| Y\nend\nZ\nend\n"
         "A --> X\nY --> B\nZ --> B\n",
         {"Outer frame", "Inner"},
         {"A", "B", "X", "Y", "Z"}},
        {"two frames in a row",
         "subgraph p [Part one]\nP\nend\nsubgraph q [Part two]\nQ\nend\nP --> Q\n",
         {"Part one", "Part two"},
         {"P", "Q"}},
    };
    for (const auto& c : cases)
        for (const bool ascii : {false, true})
            for (const bool vertical : {true, false}) {
                const char* plain = vertical ? "TB" : "LR";
                const char* turned = vertical ? "BT" : "RL";
                SCOPED_TRACE(std::string(c.what) + ", " + turned + (ascii ? ", ASCII" : ""));
                const std::string a =
                    render(std::string("flowchart ") + plain + "\n" + c.body, ascii);
                const std::string b =
                    render(std::string("flowchart ") + turned + "\n" + c.body, ascii);
                const Grid ga = cellsOf(a), gb = cellsOf(b);
                const std::string both = a + "\n" + b;
                // Outside the frames the rows between a frame and what lies beyond it may differ
                // by a row or two (each turns its lines on the middle row between them), and a
                // line through a title's row widens its frame for the title beside the line:
                // across the turn only the order of what lies outside the frames is kept.
                const long long width = static_cast<long long>(ga[0].size());
                if (!vertical)
                    ASSERT_EQ(width, static_cast<long long>(gb[0].size())) << both;
                // Every frame and node, found from its title or name in each drawing.
                std::vector<std::pair<std::string, std::array<Rect, 2>>> items;
                for (const auto* names : {&c.frames, &c.nodes})
                    for (const char* name : *names) {
                        std::array<Rect, 2> rects;
                        for (int k = 0; k < 2; ++k) {
                            const Grid& g = k == 0 ? ga : gb;
                            const auto [x, y] = findText(g, name);
                            ASSERT_GE(x, 0) << "\"" << name << "\" does not read whole\n" << both;
                            rects[static_cast<std::size_t>(k)] = boxFrom(g, x, y, ascii);
                            ASSERT_GE(rects[static_cast<std::size_t>(k)].top, 0)
                                << "no box round \"" << name << "\"\n"
                                << both;
                            if (names == &c.frames)
                                EXPECT_EQ(y, rects[static_cast<std::size_t>(k)].top + 1)
                                    << "\"" << name << "\" is not on its frame's first row\n"
                                    << both;
                        }
                        items.emplace_back(name, rects);
                    }
                // The innermost frame around each item, in each drawing.
                const auto parentOf = [&](std::size_t i, int k) -> std::optional<std::size_t> {
                    std::optional<std::size_t> best;
                    for (std::size_t f = 0; f < c.frames.size(); ++f)
                        if (f != i && items[i].second[k].inside(items[f].second[k]) &&
                            (!best || items[f].second[k].inside(items[*best].second[k])))
                            best = f;
                    return best;
                };
                // The rows (columns) a frame keeps before and after what it holds.
                const auto gaps = [&](std::size_t f, int k) {
                    long long first = std::numeric_limits<long long>::max(), last = -1;
                    for (std::size_t i = 0; i < items.size(); ++i)
                        if (parentOf(i, k) == f) {
                            const Rect& r = items[i].second[k];
                            first = std::min(first, vertical ? r.top : r.left);
                            last = std::max(last, vertical ? r.bottom : r.right);
                        }
                    const Rect& frame = items[f].second[k];
                    return std::pair{first - (vertical ? frame.top : frame.left),
                                     (vertical ? frame.bottom : frame.right) - last};
                };
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const auto& [name, r] = items[i];
                    SCOPED_TRACE(name);
                    const auto pa = parentOf(i, 0), pb = parentOf(i, 1);
                    ASSERT_EQ(pa, pb) << both;
                    if (i < c.frames.size())
                        EXPECT_EQ(gaps(i, 1), gaps(i, 0)) << both;
                    // Along the turn, in the mirrored order among what shares its frame (a node
                    // beside a frame keeps to the row of the frame's members, and members keep to
                    // the left of a frame widened for its title, so neither is mirrored in its
                    // own frame).
                    const auto lo = [&](const Rect& x) { return vertical ? x.top : x.left; };
                    const auto hi = [&](const Rect& x) { return vertical ? x.bottom : x.right; };
                    for (std::size_t j = 0; j < items.size(); ++j)
                        if (j != i && parentOf(j, 0) == pa && hi(r[0]) < lo(items[j].second[0]))
                            EXPECT_GT(lo(r[1]), hi(items[j].second[1])) << items[j].first << "\n"
                                                                        << both;
                    EXPECT_EQ(hi(r[1]) - lo(r[1]), hi(r[0]) - lo(r[0])) << both;
                    EXPECT_EQ(vertical ? r[1].left : r[1].top, vertical ? r[0].left : r[0].top)
                        << both;
                }
            }
}

TEST(TextOutputEntry, RightToLeftMirrorsTheStructureButNotTheLabels) {
    EXPECT_EQ(render("graph RL\n A[Build it] -->|go| B(Test)", true), R"(.------.     +----------+
|      |     |          |
| Test |<-go-| Build it |
|      |     |          |
'------'     +----------+)");
}

TEST(TextOutputEntry, LineEndsAreNormalised) {
    const std::string lf = "graph TD\nA[one]-->B[two]\n";
    EXPECT_EQ(render("graph TD\r\nA[one]-->B[two]\r\n"), render(lf));
    EXPECT_EQ(render("graph TD\rA[one]-->B[two]\r"), render(lf));
    EXPECT_EQ(render("sequenceDiagram\r\nA->>B: hi\r\n"), render("sequenceDiagram\nA->>B: hi\n"));
}

TEST(TextOutputEntry, ParserErrorsPassThrough) {
    EXPECT_THROW(render("%% only a comment\n"), mermaid::MermaidParseError);
    EXPECT_THROW(render(""), mermaid::MermaidParseError);
    EXPECT_THROW(mermaid::text::renderErAscii("erDiagram extra\nA ||--o{ B : x", {}, {}, {}),
                 mermaid::ErParserError);
    EXPECT_EQ(render("sequenceDiagram\n"), "");
    EXPECT_EQ(render("classDiagram\n"), "");
    EXPECT_EQ(render("erDiagram\n"), "");
}

TEST(TextOutputEntry, BoundsAndTheCallsTimeReachEveryKind) {
    const char* const small[] = {
        "flowchart TD\nA --> B\nC --> D",
        "sequenceDiagram\nA->>B: x\nC->>D: y",
        "classDiagram\nA <|-- B\nC <|-- D",
        "erDiagram\nA ||--o{ B : x\nC ||--o{ D : y",
        "xychart-beta\nx-axis [a, b, c, d]\nbar [1, 2, 3, 4]",
    };
    for (const char* source : small) {
        SCOPED_TRACE(source);
        AsciiRenderOptions bounded;
        bounded.limits.maxNodes = 3;
        bounded.limits.maxEdges = 3;
        try {
            renderMermaidASCII(source, bounded);
            ADD_FAILURE() << "past the bounds";
        } catch (const mermaid::MermaidParseError& error) {
            EXPECT_EQ(error.kind(), mermaid::MermaidParseError::Kind::tooLarge);
        }
        AsciiRenderOptions stopped;
        std::stop_source stop;
        stop.request_stop();
        stopped.control.stop = stop.get_token();
        EXPECT_THROW(renderMermaidASCII(source, stopped), mermaid::LayoutCancelledError);
        AsciiRenderOptions noTime;
        noTime.control.timeLimit = 0;
        try {
            renderMermaidASCII(source, noTime);
            ADD_FAILURE() << "no time-out";
        } catch (const layout::DAVError& error) {
            EXPECT_EQ(error.kind(), layout::DAVError::Kind::timedOut);
        }
    }
    // The default bounds are the SVG entry's: 10,001 actors are refused in text as there.
    std::string actors = "sequenceDiagram\n";
    for (int i = 0; i <= 10000; ++i)
        actors += "participant P" + std::to_string(i) + "\n";
    EXPECT_THROW(render(actors), mermaid::MermaidParseError);
    // Long chains at the bounds end soon after a small limit (they took a minute and more).
    std::string er = "erDiagram\n";
    std::string flow = "flowchart TD\n";
    for (int i = 9999; i > 0; --i) {
        er += "E" + std::to_string(i) + " ||--o{ E" + std::to_string(i - 1) + " : has\n";
        flow += "n" + std::to_string(i) + " --> n" + std::to_string(i - 1) + "\n";
    }
    for (const std::string& chain : {er, flow}) {
        AsciiRenderOptions limited;
        limited.control.timeLimit = 0.2;
        const auto started = std::chrono::steady_clock::now();
        try {
            renderMermaidASCII(chain, limited);
        } catch (const layout::DAVError& error) {
            EXPECT_EQ(error.kind(), layout::DAVError::Kind::timedOut);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

TEST(TextOutputEntry, AutomaticColourIsNoColour) {
    const std::string source = "graph TD\nA-->B";
    AsciiRenderOptions automatic;
    automatic.colorMode = AsciiColorModeOption{};
    EXPECT_EQ(renderMermaidASCII(source, automatic), render(source));
    AsciiRenderOptions coloured;
    coloured.colorMode = AsciiColorModeOption{AsciiThemeColorMode::truecolor};
    const std::string text = renderMermaidASCII(source, coloured);
    // Default line colour #71717a, arrow #52525b.
    EXPECT_NE(text.find("\x1b[38;2;113;113;122m"), std::string::npos);
    EXPECT_NE(text.find("\x1b[38;2;82;82;91m▼\x1b[0m"), std::string::npos);
}

TEST(TextOutputEntry, AccentAndBackgroundColourOnlyCharts) {
    AsciiRenderOptions options;
    options.colorMode = AsciiColorModeOption{AsciiThemeColorMode::truecolor};
    options.theme = std::map<std::string, std::string>{{"accent", "#ff0000"}};
    const std::string chart = "xychart-beta\nx-axis [a, b]\nbar [1, 2]";
    EXPECT_NE(renderMermaidASCII(chart, options).find("\x1b[38;2;255;0;0m█"), std::string::npos);
    const std::string flow = "graph TD\nA-->B";
    AsciiRenderOptions plain;
    plain.colorMode = options.colorMode;
    EXPECT_EQ(renderMermaidASCII(flow, options), renderMermaidASCII(flow, plain));
}

// Labels come from agents' transcripts: no control character may reach the terminal, and in
// HTML mode no theme text may reach the markup unless it is a colour.
TEST(TextOutputEntry, LabelsCarryNoControlCharacters) {
    const std::string esc = "\x1b[31m";
    const std::string c1 = "\xc2\x9b"; // U+009B, the one-byte CSI
    const std::vector<std::string> sources = {
        "graph TD\nA[a" + esc + "b] -->|x\x07y| B[\x7f]",
        "sequenceDiagram\nA->>B: hi" + esc + "\nNote over A: n" + c1,
        "classDiagram\nclass A" + esc + "\nA : +f\x08",
        "erDiagram\nA" + esc + " ||--o{ B : x\x01",
        "xychart-beta\ntitle \"t" + esc + "\"\nx-axis [a\x02, b]\nbar [1, 2]",
    };
    for (const std::string& source : sources) {
        const std::string text = render(source);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << source;
            if (c == 0xc2 && i + 1 < text.size()) {
                EXPECT_FALSE(static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                             static_cast<unsigned char>(text[i + 1]) <= 0x9f)
                    << source;
            }
        }
    }
}

TEST(TextOutputEntry, HtmlOutputWritesOnlyHexColours) {
    AsciiRenderOptions options;
    options.colorMode = AsciiColorModeOption{AsciiThemeColorMode::html};
    options.theme =
        std::map<std::string, std::string>{{"fg", "red\"><script>x</script>"}, {"line", "#00ff00"}};
    const std::string html = renderMermaidASCII("graph TD\nA[a<b]-->B", options);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("red"), std::string::npos);
    EXPECT_NE(html.find("a&lt;b"), std::string::npos);
    EXPECT_NE(html.find("<span style=\"color:#00ff00\">"), std::string::npos);
}

// Every row covers as many terminal cells as the first: a terminal shows the picture as a
// rectangle, and a row one cell short or long shifts everything right of it.
void expectEvenRows(const std::string& text) {
    const std::vector<std::string> rows = lines(text);
    ASSERT_FALSE(rows.empty());
    const std::size_t width = terminalCells(rows[0]).size();
    for (const std::string& row : rows)
        EXPECT_EQ(terminalCells(row).size(), width) << row << "\n" << text;
}

// The ASCII character set's output is printable ASCII, so a terminal without Unicode shows it
// whole (the sources here write their labels in ASCII; a label's own text is drawn as written).
void expectPrintableAscii(const std::string& text) {
    for (unsigned char c : text)
        EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << text;
}

TEST(TextOutputEntry, EveryKindHasEvenLinesAndAsciiModeStaysAscii) {
    const std::vector<std::string> sources = {
        "graph TD\nA[Start] --> B{Check}\nB -->|yes| C((Done))\nB -.->|no| D>Flag]\n"
        "subgraph S [Inner]\nC\nD\nend\nD ==> A",
        "graph LR\nA --> B & C --> D\nD --> A\nE",
        "stateDiagram-v2\n[*] --> A\nstate G {\nA --> B\n}\nB --> [*]",
        "sequenceDiagram\nparticipant A\nparticipant B\nA->>B: one\nalt ok\nB-->>A: two\nelse no\n"
        "B-xA: three\nend\nNote right of B: note\nA->>A: self",
        "classDiagram\nclass A {\n+int x\n+run() void\n}\nA <|-- B\nA *-- C : has\nB ..> C",
        "erDiagram\nA ||--o{ B : has\nB }|..|| C : in\nA {\nint id PK\n}\nD",
        // Charts leave blank cells right of their shorter rows (axis rows, short bars).
        "xychart-beta\ntitle \"Load\"\nx-axis [a, b, c]\ny-axis 0 --> 10\nbar [2, 9, 4]\n"
        "line [1, 5, 8]",
        "xychart-beta horizontal\nx-axis [short, a longer one]\nbar [3, 7]\nline [1, 2]",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        expectEvenRows(render(source));
        const std::string ascii = render(source, true);
        expectEvenRows(ascii);
        expectPrintableAscii(ascii);
    }
}

// Loose arms the renderer still draws in the picture table, pinned so that a new one or a mended
// one shows here. The charts' are the ends of their axes, lines that end by design; the ER
// diagram's is the bar of a "one" marker standing against its box's side, a marker like the crow's
// feet. A block's header text no longer blanks the lifeline it crosses, and the class and ER
// relations' lines keep apart: the test below holds them to it.
const std::map<std::string_view, std::vector<std::string>> knownLooseArms = {
    {"er", {"'├' at 19,3 up meets ' '"}},
    {"xychart-vertical", {"'─' at 64,23 right meets ' '"}},
    {"xychart-horizontal", {"'│' at 8,2 up meets ' '", "'─' at 68,20 right meets ' '"}},
};

TEST(TextOutputEntry, EveryDiagramOfThePictureTableJoinsUpAndIsWrittenForALook) {
    // The table the SVG tests draw; its text pictures go beside the SVG and PNG of each diagram.
    // Junctions are checked in the Unicode set only: the ASCII set's "+" does not say which arms
    // it has.
    const std::filesystem::path folder = svg_table::picturesFolder();
    for (const auto& diagram : svg_table::diagrams) {
        SCOPED_TRACE(diagram.name);
        const std::string source(diagram.source);
        const std::string unicode = render(source);
        const std::string ascii = render(source, true);
        std::ofstream(folder / (std::string(diagram.name) + ".txt")) << unicode << "\n";
        std::ofstream(folder / (std::string(diagram.name) + ".ascii.txt")) << ascii << "\n";
        expectEvenRows(unicode);
        expectEvenRows(ascii);
        expectPrintableAscii(ascii);
        const auto known = knownLooseArms.find(diagram.name);
        EXPECT_EQ(looseArms(unicode),
                  known == knownLooseArms.end() ? std::vector<std::string>{} : known->second)
            << unicode;
        // Two relations without a box in common share no row or column of a line, other than
        // where one crosses the other, and never run end to end.
        for (const bool inAscii : {false, true}) {
            mermaid::text::AsciiConfig config;
            config.useAscii = inAscii;
            const std::string kind(diagram.name);
            if (kind == "class" || kind == "er")
                EXPECT_EQ(mermaid_test::unrelatedLinesThatMeet(
                              kind == "class" ? mermaid::text::traceClassLines(source, config)
                                              : mermaid::text::traceErLines(source, config)),
                          std::vector<std::string>{})
                    << (inAscii ? ascii : unicode);
        }
    }
}

TEST(TextOutputEntry, WideCharactersKeepBoxesClosed) {
    // CJK ideographs, kana, Hangul and emoji cover two terminal cells, a combining accent none.
    const std::vector<std::string> sources = {
        "graph TD\nA[中文标签] --> B[🚀 go]\nB --> C[e\u0301te\u0301]\nA -->|はい| C",
        "graph LR\nA[한국어] --> B{判断}\nB --> C([カタカナ])",
        "sequenceDiagram\nparticipant 用户\nparticipant Bot\n用户->>Bot: 你好 🚀\nBot-->>用户: ok",
        "classDiagram\nclass 订单 {\n+int 数量\n+提交() void\n}\n订单 <|-- Order",
    };
    for (const std::string& source : sources) {
        const std::string text = render(source);
        expectEvenRows(text);
        expectClosedLines(text);
    }
}

TEST(TextOutputEntry, NoteBeforeTheFirstMessageIsDrawn) {
    const std::string text = render("sequenceDiagram\nNote over A: early\nA->>B: hi");
    EXPECT_NE(text.find("early"), std::string::npos);
    EXPECT_LT(text.find("early"), text.find("hi"));
    EXPECT_NE(render("sequenceDiagram\nparticipant A\nNote over A: alone").find("alone"),
              std::string::npos);
}

TEST(TextOutputEntry, ChartValuesStayInsideThePlot) {
    // 50 lies far above the 0..10 axis and 4 values stand for 2 categories: bars are cut at
    // the plot's top and the values without a category are not drawn.
    const std::string text =
        render("xychart-beta\ntitle \"T\"\nx-axis [a, b]\ny-axis 0 --> 10\nbar [50, 5, 7, 9]");
    const std::vector<std::string> rows = lines(text);
    ASSERT_GT(rows.size(), 2u);
    EXPECT_EQ(rows[0].find("█"), std::string::npos); // the title row
    EXPECT_NE(rows[2].find("█"), std::string::npos); // the plot's top row
    std::size_t widest = 0;
    for (const std::string& row : rows)
        widest = std::max(widest, codePoints(row));
    EXPECT_LE(widest, 66u); // yLW 2, plot 60, 4 more
    // Values near the largest double once made every tick "-inf" or "-nan": they are held at
    // ±1e300, so the axis reads finite numbers and the bars are drawn. Ticks that far out are
    // in exponent form: with every digit printed the chart was hundreds of columns wide.
    for (const char* huge : {"xychart-beta\nx-axis [a, b]\nbar [1.7e308, -1.7e308]",
                             "xychart-beta horizontal\nx-axis [a, b]\ny-axis -1e308 --> 1e308\n"
                             "bar [1e308, -5e307]",
                             "xychart-beta\nx-axis [a, b]\ny-axis -1.8e308 --> 1.8e308\n"
                             "bar [1.8e308, -1.8e308]",
                             "xychart-beta horizontal\nx-axis [a, b]\nbar [-1e300, 1e300]"}) {
        const std::string drawn = render(huge);
        EXPECT_EQ(drawn.find("inf"), std::string::npos) << drawn;
        EXPECT_EQ(drawn.find("nan"), std::string::npos) << drawn;
        EXPECT_NE(drawn.find("█"), std::string::npos) << drawn;
        EXPECT_NE(drawn.find("e+"), std::string::npos) << drawn;
        std::size_t hugeWidest = 0;
        for (const std::string& row : lines(drawn))
            hugeWidest = std::max(hugeWidest, codePoints(row));
        EXPECT_LE(hugeWidest, 120u) << drawn;
    }
}

std::uint64_t fingerprint(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return hash;
}

TEST(TextOutputRouting, LargeDrawingsKeepTheirBytes) {
    // The search's tie rules and the layers' merging decide every character. These drawings are
    // large enough to take the fast roads (the flat search, layers merged without sorting); their
    // fingerprints were taken from the straightforward search and map-based layers. The meshes'
    // were taken again when an edge began to leave from its node's frame itself: the cells between
    // a frame and a widened border column are now drawn, and nothing else changed; and again when
    // arrows began to reach a frame beyond a widened border column and the second of two edges
    // between the same nodes stopped running on the first; and again when labels moved off the
    // last upright stretch (where they hid the arrowhead) onto a level run, and nodes named bare
    // before their definition took the defined label. The subgraphs' was taken again when each
    // subgraph came to be placed as a block of its own, the meshes' when labels that would cover
    // one another began to move apart, and again when a box whose first column a label widened
    // stopped running over the lines (and nodes) past its last column, and again when labels came
    // to be placed last, each where it reads whole beside its own line, the drawing growing
    // where one has no room; and again when routes began to keep off the lines of unrelated
    // edges, and again when an edge with no way apart began to move the lines in its way; the
    // meshes' and the subgraphs' again when the edges through one gap got lanes of their own
    // there (the meshes' gaps grew for them, the dotted edges left the subgraphs' loops); the
    // meshes' again when the run from a frame to a line started cells away from it stopped
    // covering the arrowheads of lines into that node.
    const auto fan = [](const char* direction, int n) {
        std::string s = std::string("graph ") + direction + "\n";
        for (int i = 0; i < n; ++i)
            s += "  A --> N" + std::to_string(i) + "\n";
        return s;
    };
    const auto mesh = [](const char* direction, int n) {
        std::string s = std::string("graph ") + direction + "\n";
        for (int i = 0; i < n; ++i) {
            const std::string from = "  N" + std::to_string(i);
            s += from + " --> N" + std::to_string((i * 7 + 3) % n) + "\n";
            s += from + " -->|e" + std::to_string(i) + "| N" + std::to_string((i * 13 + 5) % n) +
                 "\n";
        }
        return s;
    };
    std::string fanIn = "graph TD\n";
    for (int i = 0; i < 100; ++i)
        fanIn += "  N" + std::to_string(i) + " --> A\n";
    std::string groups = "graph LR\n";
    for (int g = 0; g < 4; ++g) {
        const std::string G = std::to_string(g);
        groups += "  subgraph G" + G + " [Group " + G + "]\n";
        for (int i = 0; i < 5; ++i)
            groups += "    G" + G + "N" + std::to_string(i) + "[Node " + G + "." +
                      std::to_string(i) + "] --> G" + G + "N" + std::to_string((i + 1) % 5) + "\n";
        groups += "  end\n";
    }
    for (int g = 0; g < 4; ++g)
        groups += "  G" + std::to_string(g) + "N0 -.-> G" + std::to_string((g + 1) % 4) + "N2\n";
    const struct {
        const char* name;
        std::string source;
        bool ascii;
        std::size_t size;
        std::uint64_t fingerprint;
    } cases[] = {
        {"fan-out TD", fan("TD", 300), false, 89425, 0x0ca6cef02326d6aeULL},
        {"fan-out LR", fan("LR", 300), false, 83200, 0x58418a29b75ac990ULL},
        {"fan-in", fanIn, false, 25533, 0xe0efc08f09a76b17ULL},
        {"mesh TD", mesh("TD", 40), false, 35749, 0xf7006bc637e3ad52ULL},
        {"mesh BT", mesh("BT", 40), false, 35749, 0x11fbf7f1a891d74cULL},
        {"mesh RL in ASCII", mesh("RL", 40), true, 22193, 0xe15bc9eb2d8238b8ULL},
        {"subgraphs", groups, false, 11997, 0xa4cc3c59a41e7289ULL},
    };
    for (const auto& c : cases) {
        const std::string text = render(c.source, c.ascii);
        EXPECT_EQ(text.size(), c.size) << c.name;
        EXPECT_EQ(fingerprint(text), c.fingerprint) << c.name;
    }
}

// How many times a word (or words) stands whole in the drawing: no letter, digit or "_" joined
// to either end, so "ooko" and "two wordso" do not count.
std::size_t wholeCount(const std::string& text, const std::string& word) {
    const auto joins = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && joins(text[at - 1]);
        const bool after = at + word.size() < text.size() && joins(text[at + word.size()]);
        n += !before && !after;
    }
    return n;
}

std::size_t headCount(const std::string& text, bool ascii) {
    std::size_t n = 0;
    for (const std::string& row : lines(text)) {
        const std::vector<std::string> cells = terminalCells(row);
        // In ASCII a "v" is a head only where it is no letter of a word.
        const auto letter = [&](std::size_t i) {
            return i < cells.size() && cells[i].size() == 1 &&
                   (std::isalnum(static_cast<unsigned char>(cells[i][0])) || cells[i] == "_");
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string& cell = cells[i];
            n += ascii ? (cell == ">" || cell == "<" || cell == "^" ||
                          (cell == "v" && !letter(i - 1) && !letter(i + 1)))
                       : (cell == "►" || cell == "◄" || cell == "▲" || cell == "▼");
        }
    }
    return n;
}

TEST(TextOutputRouting, ALineOfAnotherStyleLeavesItsNodeApart) {
    // The solid edge to C once left A down the column the dotted one to D needed, the only side
    // that one could take: the dotted trunk carried a solid corner and read as one line with a
    // junction. The solid edge now leaves A beside the solid line to B.
    const std::string text = render("flowchart LR\nA[One] --> B\nA -- yes --> C\nA -.-> D\n");
    const std::vector<std::string> rows = lines(text);
    std::size_t trunk = std::string::npos, top = 0;
    for (std::size_t y = 0; y < rows.size() && trunk == std::string::npos; ++y) {
        const std::vector<std::string> cells = terminalCells(rows[y]);
        const auto dotted = std::find(cells.begin(), cells.end(), "┆");
        if (dotted != cells.end()) {
            trunk = static_cast<std::size_t>(dotted - cells.begin());
            top = y;
        }
    }
    ASSERT_NE(trunk, std::string::npos) << text;
    // Down the dotted trunk: dotted cells, then the one corner that turns it to D.
    std::string column;
    for (std::size_t y = top; y < rows.size(); ++y) {
        const std::vector<std::string> cells = terminalCells(rows[y]);
        const std::string cell = trunk < cells.size() ? cells[trunk] : " ";
        if (cell != "┆") {
            column = cell;
            EXPECT_EQ(trunk + 1 < cells.size() ? cells[trunk + 1] : "", "┄") << text;
            break;
        }
    }
    EXPECT_EQ(column, "└") << text;
    EXPECT_EQ(wholeCount(text, "yes"), 1u) << text;
    EXPECT_EQ(headCount(text, false), 3u) << text;
}

TEST(TextOutputLabels, EveryEdgeLabelReadsWholeOnceAndHidesNoHead) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> words; // edge labels and node names, each to read once
        std::size_t heads;              // arrowheads the drawing shows
    };
    std::string parallel = "flowchart TD\n";
    std::vector<std::string> parallelWords{"A", "B"};
    for (int i = 0; i < 200; ++i) {
        parallel += "A -->|l" + std::to_string(i) + "| B\n";
        parallelWords.push_back("l" + std::to_string(i));
    }
    const std::vector<Case> cases = {
        // The label's stretch ends in a turn and a head: it once lost its last letter to the head.
        {"a label on a short last stretch",
         "flowchart LR\nA[One] --> B\nA -- yes --> C\nZ --> one\nsubgraph one [First part]\n"
         "X --> Y\nend\n",
         {"One", "B", "C", "Z", "X", "Y", "First part", "yes"},
         4},
        {"two labels on one line",
         "flowchart TD\nA -->|yes| B\nA -->|no| B\n",
         {"A", "B", "yes", "no"},
         1},
        {"two hundred labels on one line", parallel, parallelWords, 1},
        // A child's transition to its own composite has no room between its box and the head.
        {"a transition to the composite",
         "stateDiagram-v2\n[*] --> Active\nstate Active {\n  Fresh --> Active : "
         "refresh_token_valid\n}\nActive --> Expired : no_activity_30min\n",
         {"Active", "Fresh", "Expired", "refresh_token_valid", "no_activity_30min"},
         3},
        {"labels in a bottom-to-top chart",
         "flowchart BT\nA -->|first| B\nA -->|second| C\nB -->|third| C\n",
         {"A", "B", "C", "first", "second", "third"},
         3},
        {"labels in a right-to-left chart",
         "flowchart RL\nA -->|first| B\nA -->|second| C\nB -->|third| C\n",
         {"A", "B", "C", "first", "second", "third"},
         3},
    };
    for (const Case& c : cases)
        for (const bool ascii : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ascii ? " in ASCII" : ""));
            const std::string text = render(c.source, ascii);
            for (const std::string& word : c.words)
                EXPECT_EQ(wholeCount(text, word), 1u) << word << "\n" << text;
            EXPECT_EQ(headCount(text, ascii), c.heads) << text;
            expectEvenRows(text);
            if (!ascii)
                expectClosedLines(text);
        }
}

/// The places ("column,row") where the word stands with no line within two cells of it: a label
/// is written one blank away from its line at most, so one further off is beside no line.
std::vector<std::string> wordsOffTheLines(const std::string& text, const std::string& word) {
    static const std::set<std::string> lineCells = {
        "─", "│", "┄", "┆", "━", "┃", "╌", "┊", "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼", "╭",
        "╮", "╯", "╰", "►", "◄", "▲", "▼", "-", "|", "+", ".", ":", "=", "H", ">", "<", "^", "v"};
    std::vector<std::vector<std::string>> grid;
    for (const std::string& row : lines(text))
        grid.push_back(terminalCells(row));
    const auto line = [&](long long x, long long y) {
        return y >= 0 && y < static_cast<long long>(grid.size()) && x >= 0 &&
               x < static_cast<long long>(grid[static_cast<std::size_t>(y)].size()) &&
               lineCells.contains(grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    };
    const std::vector<std::string> letters = terminalCells(word);
    const long long length = static_cast<long long>(letters.size());
    std::vector<std::string> off;
    for (long long y = 0; y < static_cast<long long>(grid.size()); ++y) {
        const auto& row = grid[static_cast<std::size_t>(y)];
        for (long long x = 0; x + length <= static_cast<long long>(row.size()); ++x) {
            if (!std::equal(letters.begin(), letters.end(), row.begin() + x))
                continue;
            bool near = false;
            for (long long dy = -2; dy <= 2 && !near; ++dy)
                for (long long nx = x - 2; nx < x + length + 2 && !near; ++nx)
                    near = line(nx, y + dy);
            if (!near)
                off.push_back(std::to_string(x) + "," + std::to_string(y));
        }
    }
    return off;
}

TEST(TextOutputLabels, SeededRandomFlowchartsKeepEveryLabelAndNodeName) {
    // A third of the edges labelled "ok", a third "two words": where a label finds no room the
    // drawing grows, so every one reads whole, beside a line, and no node's name is cut. In one
    // of 40 nodes top-down, labels placed after others had grown the drawing were written where
    // their lines had been before it grew, rows above them in empty space; the ASCII drawing
    // lost one under another edge's line.
    struct Case {
        unsigned seed;
        int nodes;
        const char* direction;
    } cases[] = {{1, 40, "TD"}, {7, 40, "BT"}, {66, 40, "TD"}, {2, 120, "LR"}, {3, 300, "TD"}};
    for (const auto& c : cases)
        for (const bool ascii : {false, true}) {
            SCOPED_TRACE(std::to_string(c.nodes) + " nodes " + c.direction +
                         (ascii ? " in ASCII" : ""));
            const mermaid_test::RandomFlowchart chart =
                mermaid_test::randomFlowchart(c.seed, c.nodes, c.direction);
            const std::string text = render(chart.source, ascii);
            EXPECT_EQ(wholeCount(text, "ok"), chart.ok);
            EXPECT_EQ(wholeCount(text, "two words"), chart.twoWords);
            for (const char* label : {"ok", "two words"})
                EXPECT_EQ(wordsOffTheLines(text, label), std::vector<std::string>{}) << label;
            for (int i = 0; i < c.nodes; ++i)
                EXPECT_EQ(wholeCount(text, "N" + std::to_string(i)), 1u) << "N" << i;
            expectEvenRows(text);
            std::ofstream(svg_table::picturesFolder() /
                          ("random-" + std::to_string(c.nodes) + "-" + c.direction +
                           (ascii ? ".ascii" : "") + ".txt"))
                << text << "\n";
        }
}

TEST(TextOutputLabels, ALabelOnItsOwnUprightLineShowsNoGapInIt) {
    // A label may stand across its own upright stretch, its letters over the line; in this
    // chart "two words" stood with its space on the line, which read as broken there. Every
    // line of the drawing joins up, and every label still reads whole beside a line.
    // In another a label stood on its own level line where another edge's upright line crossed
    // it: the upright line showed a gap of one cell there.
    for (const unsigned seed : {7u, 16u}) {
        SCOPED_TRACE(seed);
        const mermaid_test::RandomFlowchart chart = mermaid_test::randomFlowchart(seed, 120, "LR");
        const std::string text = render(chart.source);
        std::ofstream(svg_table::picturesFolder() /
                      ("random-120-LR-" + std::to_string(seed) + ".txt"))
            << text << "\n";
        expectClosedLines(text);
        EXPECT_EQ(wholeCount(text, "ok"), chart.ok);
        EXPECT_EQ(wholeCount(text, "two words"), chart.twoWords);
        EXPECT_EQ(wordsOffTheLines(text, "two words"), std::vector<std::string>{});
    }
}

TEST(TextOutputLabels, LabelsKeepClearOfLifelinesAndBreakWhereTheDiagramSaysSo) {
    // A message to itself writes its label right of its loop: the next lifeline moves aside.
    const std::string label = "a self message whose label is long enough to reach B";
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "Unicode");
        const std::string text = render(
            "sequenceDiagram\nparticipant A\nparticipant B\nA->>A: " + label + "\nA->>B: hi\n",
            ascii);
        EXPECT_EQ(wholeCount(text, label), 1u) << text;
        // B's lifeline runs unbroken from under its top box to its bottom box.
        const std::vector<std::string> rows = lines(text);
        const std::vector<std::string> top = terminalCells(rows.at(1));
        const auto b = std::find(top.begin(), top.end(), "B") - top.begin();
        std::size_t broken = 0;
        for (std::size_t y = 3; y + 3 < rows.size(); ++y) {
            const std::vector<std::string> cells = terminalCells(rows[y]);
            const std::string cell = b < static_cast<long>(cells.size()) ? cells[b] : " ";
            broken += cell == " " || std::isalpha(static_cast<unsigned char>(cell[0]));
        }
        EXPECT_EQ(broken, 0u) << text;
    }
    // A label's line ending in a backslash means the break that follows, in the drawing too.
    const std::string text =
        render("flowchart LR\nI[\"AI-Powered Intake\\\n   Service\"] --> J[Review]\n");
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
    EXPECT_EQ(wholeCount(text, "AI-Powered Intake"), 1u) << text;
    EXPECT_EQ(wholeCount(text, "Service"), 1u) << text;
}

TEST(TextOutputLabels, BlockTitlesAndNotesHideTheLifelinesBehindThem) {
    // A block's title and a divider's label read whole over the lifelines they cross, in a frame
    // as wide as they need; a note's box covers the lifelines behind it, so its shorter lines are
    // followed by blanks up to its side.
    const struct {
        const char* source;
        std::vector<std::string> titles;
        std::vector<std::string> noteLines;
    } cases[] = {
        // The title runs past the frame the messages give it.
        {"sequenceDiagram\nA->>B: x\nloop Every minute\nB->>C: ping\nend\n",
         {"loop [Every minute]"},
         {}},
        // A nested title whose blank fell on a lifeline showed it through the text.
        {"sequenceDiagram\nparticipant U as User\nactor A as Agent\nparticipant T as Tool\n"
         "U->>A: Fix\nloop until green\nA->>T: run tests\nalt flaky\nA->>A: retry\n"
         "else real\nA->>T: patch\nend\nend\n",
         {"loop [until green]", "alt [flaky]", "[real]"},
         {}},
        {"sequenceDiagram\nA->>B: hi\nalt flaky\nA->>A: retry\nelse a much longer divider label\n"
         "A->>B: x\nend\n",
         {"alt [flaky]", "[a much longer divider label]"},
         {}},
        {"sequenceDiagram\nA->>B: x\nB->>C: y\nNote over A,C: hi<br>a much longer line of text\n",
         {},
         {"hi", "a much longer line of text"}},
    };
    for (const auto& c : cases)
        for (const bool ascii : {false, true}) {
            SCOPED_TRACE(std::string(c.source) + (ascii ? " ASCII" : ""));
            const std::string text = render(c.source, ascii);
            for (const std::string& title : c.titles) {
                std::size_t found = 0;
                for (std::size_t at = text.find(title); at != std::string::npos;
                     at = text.find(title, at + 1))
                    ++found;
                EXPECT_EQ(found, 1u) << title << "\n" << text;
            }
            // The note's side follows each line's blanks at the one column of the box.
            std::set<std::size_t> sides;
            for (const std::string& row : lines(text))
                for (const std::string& line : c.noteLines) {
                    const std::vector<std::string> cells = terminalCells(row);
                    const std::vector<std::string> word = terminalCells(line);
                    const auto at =
                        std::search(cells.begin(), cells.end(), word.begin(), word.end());
                    if (at == cells.end() || at == cells.begin() || *(at - 1) != " ")
                        continue;
                    auto next =
                        std::find_if(at + static_cast<std::ptrdiff_t>(word.size()), cells.end(),
                                     [](const std::string& cell) { return cell != " "; });
                    ASSERT_NE(next, cells.end()) << row;
                    EXPECT_EQ(*next, ascii ? "|" : "│") << row;
                    sides.insert(static_cast<std::size_t>(next - cells.begin()));
                }
            if (!c.noteLines.empty())
                EXPECT_EQ(sides.size(), 1u) << text;
            expectEvenRows(text);
        }
}

TEST(TextOutputLabels, TitlesEntitiesAndSelfRelationsReadAsTheOtherOutputsShowThem) {
    // Entities are read as the SVG reads them, in every kind.
    const std::pair<const char*, const char*> entities[] = {
        {"flowchart TD\nA[\"She said &quot;hi&quot; &amp; left\"] --> B\n",
         "She said \"hi\" & left"},
        // Quotes around a whole label are the label's delimiters there, as in the SVG.
        {"stateDiagram-v2\nA --> B : &quot;go&quot;\n", " go "},
        {"sequenceDiagram\nA->>B: say &quot;x&quot; &amp; go\n", "say \"x\" & go"},
        {"erDiagram\nA ||--o{ B : &quot;has&quot;\n", " has "},
        {"classDiagram\nA <|-- B : &quot;is&quot;\n", " is "},
        // An xy chart's quotes hold the entity: the title reads whole, not cut at its quote.
        {"xychart-beta\ntitle \"She said &quot;hi&quot;\"\nx-axis [a, b]\nbar [1, 2]\n",
         "She said \"hi\""},
        {"xychart-beta\nx-axis \"A &amp; B\" [a, b]\nbar [1, 2]\n", "A & B"},
    };
    // Quoted categories print as their text, as the axis of the SVG shows them.
    for (const char* header : {"xychart-beta", "xychart-beta horizontal"})
        for (const bool ascii : {false, true}) {
            const std::string text = render(
                std::string(header) + "\nx-axis [\"a b\", \"c\", d]\nbar [1, 2, 3]\n", ascii);
            EXPECT_EQ(wholeCount(text, "a b"), 1u) << text;
            EXPECT_EQ(wholeCount(text, "c"), 1u) << text;
            EXPECT_EQ(text.find('"'), std::string::npos) << text;
        }
    for (const auto& [source, shown] : entities)
        for (const bool ascii : {false, true}) {
            const std::string text = render(source, ascii);
            EXPECT_NE(text.find(shown), std::string::npos) << text;
            EXPECT_EQ(text.find("&quot;"), std::string::npos) << text;
            EXPECT_EQ(text.find("&amp;"), std::string::npos) << text;
        }
    // An entity's relation to itself is only its markers: its label would read as another's.
    const std::string er = render("erDiagram\nA ||--o{ A : parent\nA ||--o{ B : has\n");
    EXPECT_EQ(wholeCount(er, "parent"), 0u) << er;
    EXPECT_EQ(wholeCount(er, "has"), 1u) << er;
    // A title wider than what its frame holds reads whole, and the line entering the frame
    // through its title's row stays drawn beside it.
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "Unicode");
        const std::string text =
            render("flowchart TD\nsubgraph mon[\"namespace: monitoring\"]\nP[prom]\nend\nA --> P\n",
                   ascii);
        ASSERT_EQ(wholeCount(text, "namespace: monitoring"), 1u) << text;
        for (const std::string& row : lines(text))
            if (row.find("namespace") != std::string::npos) {
                const std::vector<std::string> cells = terminalCells(row);
                EXPECT_EQ(std::count(cells.begin(), cells.end(), ascii ? "|" : "│"), 3) << text;
            }
        expectEvenRows(text);
        if (!ascii)
            expectClosedLines(text);
        const std::string lr =
            render("flowchart LR\nsubgraph M[\"Monitoring & Analytics\"]\nG[Grafana]\n"
                   "Q[Prometheus]\nend\nX[App] -.-> Q\nX --> G\nY --> X\n",
                   ascii);
        EXPECT_EQ(wholeCount(lr, "Monitoring & Analytics"), 1u) << lr;
        // A title wider than what its frame holds stands whole and centred between its borders,
        // a space from each, in a frame just as wide as it needs, in every direction (a turned
        // drawing once cut it at its border).
        for (const char* direction : {"LR", "RL", "TD", "BT"})
            for (const char* title : {"Monitoring & Analytics", "Monitoring and Analytics!"}) {
                SCOPED_TRACE(std::string(direction) + " " + title);
                const std::string framed =
                    render("flowchart " + std::string(direction) + "\nsubgraph M[\"" +
                               std::string(title) + "\"]\nC\nend\n",
                           ascii);
                const std::string border = ascii ? "|" : "│";
                bool found = false;
                for (const std::string& row : lines(framed)) {
                    const std::size_t at = row.find(title);
                    if (at == std::string::npos)
                        continue;
                    found = true;
                    const std::size_t left = row.rfind(border, at);
                    const std::size_t right = row.find(border, at);
                    ASSERT_NE(left, std::string::npos) << framed;
                    ASSERT_NE(right, std::string::npos) << framed;
                    const std::size_t before = at - left - border.size();
                    const std::size_t after = right - at - std::string_view(title).size();
                    EXPECT_GE(before, 1u) << framed;
                    EXPECT_LE(std::max(before, after) - std::min(before, after), 1u) << framed;
                }
                EXPECT_TRUE(found) << framed;
            }
    }
}

// The four ends an ER relation may have, as the source writes them on its left and on its
// right, and the markers that show them.
struct ErEnd {
    const char* left;
    const char* right;
    bool zero, many;
    const char* nearText[2]; // Unicode, ASCII: the end at the left or upper box
    const char* farText[2];
};
const ErEnd erEnds[] = {
    {"||", "||", false, false, {"│", "|"}, {"│", "|"}},
    {"|o", "o|", true, false, {"○│", "o|"}, {"○│", "o|"}},
    {"}|", "|{", false, true, {"╢", ">"}, {"╟", "<"}},
    {"}o", "o{", true, true, {"╢○", ">o"}, {"○╟", "o<"}},
};

struct SelfRelation {
    std::size_t first, second; // indexes into erEnds
};

// Where a box's frame stands in a drawing: the rows of its top, name and bottom, the columns of
// its two sides.
struct ErBoxCells {
    std::size_t top = 0, name = 0, bottom = 0, left = 0, right = 0;
};

std::optional<ErBoxCells> erBoxNamed(const std::vector<std::vector<std::string>>& grid,
                                     const std::string& name, bool ascii) {
    const std::string side = ascii ? "|" : "│";
    for (std::size_t row = 1; row + 1 < grid.size(); ++row)
        for (std::size_t x = 2; x + 2 < grid[row].size(); ++x) {
            if (grid[row][x] != name || grid[row][x - 1] != " " || grid[row][x + 1] != " ")
                continue;
            std::size_t left = x - 1, right = x + 1;
            while (left > 0 && grid[row][left] == " ")
                --left;
            while (right + 1 < grid[row].size() && grid[row][right] == " ")
                ++right;
            if (grid[row][left] == side && grid[row][right] == side)
                return ErBoxCells{row - 1, row, row + 1, left, right};
        }
    return std::nullopt;
}

TEST(TextOutputDrawing, AnEntitysRelationsToItselfAreTheirTwoMarkersBesideItsBox) {
    // A relation of an entity to itself has no line and no label: only its second end's near
    // marker just right of the box and its first end's far marker just left of it, on the box's
    // centre row, a further one on the row below. At the left edge the far marker fell left of
    // the drawing and was lost, and beside another relation one of the two wrote over the
    // other's marker.
    const struct {
        const char* name;
        std::string others; // the other relations, each "||--o{", labelled without an "o"
        std::vector<SelfRelation> self;
        std::vector<const char*> labels;
    } cases[] = {
        {"alone at the left edge", "", {{0, 3}}, {}},
        {"beside a relation on its right", "A ||--o{ B : has\n", {{0, 3}}, {"has"}},
        {"beside one from its left", "B ||--o{ A : has\n", {{0, 3}}, {"has"}},
        {"with lines right and below",
         "A ||--o{ B : has\nA ||--o{ C : x\n",
         {{3, 1}},
         {"has", "x"}},
        {"twice on one box", "A ||--o{ B : has\n", {{1, 2}, {3, 0}}, {"has"}},
        {"right of another, many to many", "B ||--o{ A : has\n", {{2, 2}}, {"has"}},
    };
    std::vector<std::pair<std::string, std::vector<SelfRelation>>> shapes;
    for (const auto& c : cases) {
        std::string source = "erDiagram\n";
        for (const SelfRelation& s : c.self)
            source += std::string("A ") + erEnds[s.first].left + "--" + erEnds[s.second].right +
                      " A : owns\n";
        source += c.others;
        shapes.push_back({source, c.self});
    }
    // Every pair of ends, the box alone at the left edge.
    for (std::size_t first = 0; first < std::size(erEnds); ++first)
        for (std::size_t second = 0; second < std::size(erEnds); ++second)
            shapes.push_back({std::string("erDiagram\nA ") + erEnds[first].left + "--" +
                                  erEnds[second].right + " A : owns\n",
                              {{first, second}}});
    for (std::size_t i = 0; i < shapes.size(); ++i)
        for (const bool ascii : {false, true}) {
            const auto& [source, self] = shapes[i];
            SCOPED_TRACE(source + (ascii ? "ASCII" : "Unicode"));
            const std::string text = render(source, ascii);
            std::vector<std::vector<std::string>> grid;
            for (const std::string& row : lines(text))
                grid.push_back(terminalCells(row));
            const auto box = erBoxNamed(grid, "A", ascii);
            if (!box) {
                ADD_FAILURE() << "no box A in\n" << text;
                continue;
            }
            // The box is whole: its corners, its top and bottom, its sides beside the markers.
            const std::string corner = "+";
            EXPECT_EQ(grid[box->top][box->left], ascii ? corner : "┌") << text;
            EXPECT_EQ(grid[box->top][box->right], ascii ? corner : "┐") << text;
            EXPECT_EQ(grid[box->bottom][box->left], ascii ? corner : "└") << text;
            EXPECT_EQ(grid[box->bottom][box->right], ascii ? corner : "┘") << text;
            for (std::size_t x = box->left + 1; x < box->right; ++x)
                for (const std::size_t row : {box->top, box->bottom}) {
                    const std::string& cell = grid[row][x];
                    EXPECT_TRUE(ascii ? cell == "-" : cell == "─" || cell == "┬" || cell == "┴")
                        << x << "," << row << "\n"
                        << text;
                }
            for (std::size_t k = 0; k < self.size(); ++k) {
                const std::size_t row = box->name + k;
                const std::vector<std::string> nearCells =
                    terminalCells(erEnds[self[k].second].nearText[ascii]);
                const std::vector<std::string> farCells =
                    terminalCells(erEnds[self[k].first].farText[ascii]);
                if (box->left < farCells.size()) {
                    ADD_FAILURE() << "no room left of the box for " << farCells.size() << "\n"
                                  << text;
                    continue;
                }
                for (std::size_t j = 0; j < nearCells.size(); ++j)
                    EXPECT_EQ(grid[row][box->right + 1 + j], nearCells[j]) << row << "\n" << text;
                for (std::size_t j = 0; j < farCells.size(); ++j)
                    EXPECT_EQ(grid[row][box->left - farCells.size() + j], farCells[j])
                        << row << "\n"
                        << text;
            }
            // No label for it, and every other relation keeps its label and both its markers.
            EXPECT_EQ(wholeCount(text, "owns"), 0u) << text;
            std::size_t zeros = 0, crows = 0;
            for (const SelfRelation& s : self)
                for (const std::size_t end : {s.first, s.second}) {
                    zeros += erEnds[end].zero;
                    crows += erEnds[end].many;
                }
            for (const char* label : {"has", "x"})
                if (source.find(std::string(" : ") + label + "\n") != std::string::npos) {
                    EXPECT_EQ(wholeCount(text, label), 1u) << text;
                    ++zeros;
                    ++crows;
                }
            std::size_t seenZeros = 0, seenCrows = 0;
            for (const auto& row : grid)
                for (const std::string& cell : row) {
                    seenZeros += cell == (ascii ? "o" : "○");
                    seenCrows += ascii ? cell == "<" || cell == ">" : cell == "╢" || cell == "╟";
                }
            EXPECT_EQ(seenZeros, zeros) << text;
            EXPECT_EQ(seenCrows, crows) << text;
            expectEvenRows(text);
        }
}

TEST(TextOutputDrawing, AnEntitysRelationToItselfLeavesTheOtherLinesWhereTheyWere) {
    // Where the markers stand clear of the other relations' lines, those lines are drawn as
    // without it, cell for cell: only the markers' cells differ. A box at the left edge moves
    // right, with everything else, by its far marker's width; the label it does not show takes
    // no room between the boxes.
    const std::string entity = "A {\nint id PK\nstring name\nstring more\n}\n";
    const struct {
        std::string others;
        std::size_t shift;
    } cases[] = {
        {"erDiagram\nB ||--o{ A : has\nA ||--o{ C : x\n" + entity, 0},
        {"erDiagram\n" + entity + "A ||--o{ B : has\nA ||--o{ C : x\n", 2},
    };
    for (const auto& c : cases)
        for (const bool ascii : {false, true}) {
            SCOPED_TRACE(c.others + (ascii ? "ASCII" : "Unicode"));
            std::vector<std::string> before = lines(render(c.others, ascii));
            for (std::string& row : before)
                row = std::string(c.shift, ' ') + row;
            const std::string text = render(c.others + "A }o--o{ A : is the parent of\n", ascii);
            const std::vector<std::string> after = lines(text);
            ASSERT_EQ(after.size(), before.size()) << text;
            std::vector<std::string> changed;
            for (std::size_t row = 0; row < after.size(); ++row) {
                const std::vector<std::string> a = terminalCells(after[row]);
                const std::vector<std::string> b = terminalCells(before[row]);
                ASSERT_EQ(a.size(), b.size()) << text;
                for (std::size_t x = 0; x < a.size(); ++x)
                    if (a[x] != b[x]) {
                        EXPECT_EQ(b[x], " ") << x << "," << row << "\n" << text;
                        changed.push_back(a[x]);
                    }
            }
            // Row by row, left to right: the far marker left of the box, the near one right.
            const std::vector<std::string> markers =
                ascii ? std::vector<std::string>{"o", "<", ">", "o"}
                      : std::vector<std::string>{"○", "╟", "╢", "○"};
            EXPECT_EQ(changed, markers) << text;
        }
}

} // namespace text_output_tests
