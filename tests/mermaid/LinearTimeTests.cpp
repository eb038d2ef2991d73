// Every statement is read in time linear in its length: 100 KB lines of the shapes that make
// backtracking patterns slow parse at once (a quadratic reader would take minutes on them).

#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// A linear reader takes well under a second on each input, a quadratic one minutes: the bound sits
// far from both, so a loaded machine's slowness never reads as a fault.
constexpr double kLimit = 30;

std::string repeat(std::string_view piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes)
        out += piece;
    return out;
}

TEST(LinearTime, PathologicalLinesParseQuickly) {
    constexpr std::size_t kLine = 100 * 1024;
    const std::string lines[] = {
        "graph TD\nA[" + repeat("x", kLine),
        "graph TD\nA" + repeat("[[x] --> B", kLine),
        "graph TD\nA" + repeat("(((x)) --> B", kLine),
        "graph TD\n" + repeat("A-", kLine) + ">",
        "graph TD\nA -- " + repeat("x ", kLine),
        "graph TD\nA --" + repeat(" ", kLine) + "x",
        "graph TD\nA -->" + repeat("|", kLine),
        "graph TD\n" + repeat("A & ", kLine),
        "graph TD\nA" + repeat(":::c", kLine),
        "graph TD\nA[" + repeat("*a ", kLine) + "]",
        "graph TD\nA[" + repeat("**a", kLine) + "]",
        "graph TD\nA[" + repeat("~~<b", kLine) + "]",
        "graph TD\nA[" + repeat("<br ", kLine) + "]",
        "graph TD\nlinkStyle " + repeat("0 ", kLine) + "x",
        "graph TD\nlinkStyle " + repeat("0,", kLine),
        "graph TD\nsubgraph " + repeat("a b-", kLine) + "[x",
        "graph TD\nclass " + repeat("a,", kLine) + " x y",
        "graph TD\nstyle " + repeat("a,", kLine),
        "graph TD\n" + repeat("A --> ", kLine) + "B",
        "stateDiagram\n" + repeat("A", kLine) + "--",
        "stateDiagram\n" + repeat("A-", kLine),
        "stateDiagram\nstate \"" + repeat("x", kLine),
        "stateDiagram\nA --> B : " + repeat("x ", kLine),
        "stateDiagram\nstate " + repeat("a", kLine) + " {x",
    };
    for (const auto& text : lines) {
        auto started = std::chrono::steady_clock::now();
        try {
            mermaid::parseMermaid(text);
        } catch (const mermaid::MermaidParseError&) {
        }
        auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, kLimit) << text.substr(0, 40);
    }
}

TEST(LinearTime, LabelOperationsOnLongText) {
    constexpr std::size_t kText = 100 * 1024;
    for (const std::string& text :
         {repeat("*a ", kText), repeat("**a\n", kText), repeat("~~", kText), repeat("<b ", kText),
          repeat("<sub", kText), repeat("\\", kText)}) {
        auto started = std::chrono::steady_clock::now();
        mermaid::normalizeBrTags(text);
        mermaid::stripFormattingTags(text);
        mermaid::renderInlineFormatting(text);
        auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, kLimit) << text.substr(0, 20);
    }
}

} // namespace
