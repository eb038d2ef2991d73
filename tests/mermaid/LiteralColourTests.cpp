// Resolving the SVG output's custom properties and colour mixes into plain hex colours.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/LiteralColours.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::mixHexColours;
using mermaid::resolveLiteralColours;

TEST(LiteralColours, ReferencesResolveThroughDefinitionsAndFallbacks) {
    struct Case {
        const char* name;
        std::string svg;
        std::string expected;
    } cases[] = {
        {"chain", R"x(<svg style="--a:var(--b);--b:#123456"><rect fill="var(--a)"/></svg>)x",
         R"x(<svg style="--a:#123456;--b:#123456"><rect fill="#123456"/></svg>)x"},
        {"fallback", R"x(<svg style="--x:#000000"><rect fill="var(--nowhere, red)"/></svg>)x",
         R"x(<svg style="--x:#000000"><rect fill="red"/></svg>)x"},
        {"nothing", R"x(<svg style="--x:#000000"><rect fill="var(--nowhere)"/></svg>)x",
         R"x(<svg style="--x:#000000"><rect fill="#666666"/></svg>)x"},
        // A fallback holding parentheses is taken whole, not cut at its first ")".
        {"nested fallback",
         R"x(<svg style="--fg:#000000;--bg:#FFFFFF"><rect fill="var(--line, color-mix(in srgb, var(--fg) 50%, var(--bg)))"/></svg>)x",
         R"x(<svg style="--fg:#000000;--bg:#FFFFFF"><rect fill="#808080"/></svg>)x"},
        // A definition that refers to itself stops at the depth bound.
        {"cycle", R"x(<svg style="--a:var(--a)"><rect fill="var(--a)"/></svg>)x",
         R"x(<svg style="--a:#666666"><rect fill="#666666"/></svg>)x"},
        {"style element",
         "<svg style=\"--fg:#000000\"><style>\n  svg { --_t: var(--fg); }\n  text { fill: "
         "var(--_t); }\n"
         "</style><text>var(--fg)</text></svg>",
         "<svg style=\"--fg:#000000\"><style>\n  svg { --_t: #000000; }\n  text { fill: #000000; "
         "}\n"
         "</style><text>var(--fg)</text></svg>"},
        // Label text is left alone, and a definition written in a label defines nothing.
        {"label text",
         R"x(<svg style="--bg:#FFFFFF"><text>--bg: red; var(--bg)</text><rect fill="var(--bg)"/></svg>)x",
         R"x(<svg style="--bg:#FFFFFF"><text>--bg: red; var(--bg)</text><rect fill="#FFFFFF"/></svg>)x"},
        // Without a single definition nothing is resolved: mixes and references stay as written.
        {"no definitions",
         R"x(<svg><rect fill="var(--bg)" stroke="color-mix(in srgb, #000000 50%, #FFFFFF)"/></svg>)x",
         R"x(<svg><rect fill="var(--bg)" stroke="color-mix(in srgb, #000000 50%, #FFFFFF)"/></svg>)x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveLiteralColours(c.svg), c.expected) << c.name;

    // Definitions that each repeat the one before would double at every step: past a colour's
    // length a value is no colour, so the document does not grow.
    std::string doubling = "<svg style=\"--a0:#FFFFFF";
    for (int i = 1; i <= 24; ++i)
        doubling += ";--a" + std::to_string(i) + ":var(--a" + std::to_string(i - 1) + ") var(--a" +
                    std::to_string(i - 1) + ")";
    doubling += "\"><rect fill=\"var(--a24)\"/></svg>";
    const std::string resolved = resolveLiteralColours(doubling);
    EXPECT_LT(resolved.size(), 4 * doubling.size());
    EXPECT_EQ(resolved.find("var("), std::string::npos);
}

TEST(LiteralColours, MixesOfTwoColoursInSrgb) {
    struct Case {
        const char* arguments;
        const char* expected;
    } cases[] = {
        {"in srgb, #000000 50%, #FFFFFF", "#808080"},
        {"in srgb, #FFFFFF 75%, #000000 25%", "#BFBFBF"},
        {"in srgb, #FFFFFF, #000000 25%", "#BFBFBF"},
        {"in srgb, #FFFFFF 30%, #000000 10%", "#BFBFBF"}, // shares scaled to a whole
        {"in srgb, #FFF, #000", "#808080"},
        {"in srgb, #27272A 50%, #FFFFFF", "#939395"},
        {"in oklab, #000000 50%, #FFFFFF", ""},
        {"in srgb, red 50%, #FFFFFF", ""},
        {"in srgb, #000000 150%, #FFFFFF", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mixHexColours(c.arguments), c.expected) << c.arguments;
}

TEST(LiteralColours, EveryKindsDocumentComesOutWithoutCssColourFunctions) {
    const char* sources[] = {
        "graph TD\nA --> B\nsubgraph G\nB\nend\n",
        "stateDiagram-v2\n[*] --> A\nA --> [*]\n",
        "sequenceDiagram\nA->>B: hi\nNote over A: n\n",
        "classDiagram\nA <|-- B\n",
        "erDiagram\nA ||--o{ B : has\n",
        "xychart-beta\nbar [1, 2]\nline [2, 1]\n",
    };
    mermaid::DiagramColors colours;
    colours.bg = "#1E1E2E";
    colours.fg = "#CDD6F4";
    for (const char* source : sources) {
        const std::string svg = mermaid::renderLiteralColourSVG(source, colours, {}, {});
        EXPECT_EQ(svg.find("var("), std::string::npos) << source;
        EXPECT_EQ(svg.find("color-mix("), std::string::npos) << source;
        EXPECT_EQ(svg.find("#666666"), std::string::npos) << source; // nothing left unresolved
        EXPECT_NE(svg.find("#1E1E2E"), std::string::npos) << source;
    }
}

} // namespace
