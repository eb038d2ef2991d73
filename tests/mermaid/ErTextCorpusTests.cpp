// ER diagrams drawn as text, random ones and the one that showed a fault: each relationship's
// label beside its own line and nearer it than any other line.
#include "mermaid/TracedLines.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "mermaid/text/TextOutput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(DiagramCorpus, ErLabelsStandNoNearerAnotherLineThanTheirOwn) {
    // "has many" of E5-E1 stood beside E0-E1's line, 7 cells from its own. That diagram and
    // random ones of labelled relationships of every cardinality, some to an entity itself.
    const char* ends[] = {"||--||", "||--o{", "}o--||", "|o..o|", "}|--|{", "||..o{", "}o--o{"};
    const char* labels[] = {"has many", "r", "belongs to", "x"};
    std::vector<std::pair<std::string, std::string>> cases = {
        {"the first found", "erDiagram\nE4 ||--|| E1 : \"r0\"\nE3 ||--o{ E2 : \"has many\"\n"
                            "E5 ||--o{ E1 : \"has many\"\nE0 }o--|| E1 : \"r4\"\n"
                            "E4 |o..o| E3 : \"has many\"\n"},
        // A pair related twice: the lines into one side stood three columns apart, too near
        // for a label between them, and "l5 more" went beside the next line.
        {"a pair related twice", "erDiagram\nC0 }o--|| C1 : \"r2\"\nC1 |o..o| C2 : \"l3 more\"\n"
                                 "C2 ||--|| C0 : \"l5 more\"\nC0 |o..o| C2 : \"r6\"\n"}};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        const std::size_t entities = 3 + pick(4);
        std::string source = "erDiagram\n";
        for (std::size_t k = 0, n = 3 + pick(5); k < n; ++k) {
            const std::size_t from = pick(entities);
            const std::size_t to = pick(6) == 0 ? from : pick(entities);
            // One pick a statement: the operands of one expression are drawn in an order each
            // compiler chooses, and the cases would differ between them.
            const char* label = labels[pick(std::size(labels))];
            const char* end = ends[pick(std::size(ends))];
            source += "  E" + std::to_string(from) + " " + end + " E" + std::to_string(to) +
                      " : \"" + label + std::to_string(k) + "\"\n";
        }
        cases.emplace_back("random " + std::to_string(seed), source);
    }
    // Diagrams whose labels still stand nearer another line, with the reason. A listed one that
    // no longer does fails the test, so the list only shrinks.
    const std::map<std::string, const char*> stillAway = {};
    std::size_t labelled = 0, away = 0;
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        const auto er = std::any_cast<mermaid::ErDiagram>(mermaid::parseDiagram(source).payload);
        // A relation of an entity to itself has no line and no label.
        std::vector<std::string> labels;
        for (const auto& rel : er.relationships)
            if (rel.entity1 != rel.entity2)
                labels.push_back(rel.label);
        labelled += labels.size();
        for (const bool ascii : {false, true}) {
            mermaid::text::AsciiConfig config;
            config.useAscii = ascii;
            const auto lines = mermaid::text::traceErLines(source, config);
            const auto faults = mermaid_test::labelsAwayFromTheirLines(lines, labels, true);
            away += faults.size();
            mermaid::text::AsciiRenderOptions options;
            options.useAscii = ascii;
            if (stillAway.contains(name))
                EXPECT_FALSE(faults.empty())
                    << name << " now keeps its labels: take it off the list";
            else if (!faults.empty())
                ADD_FAILURE() << faults.size() << " labels away, the first " << faults[0] << "\n"
                              << source << "\n"
                              << mermaid::text::renderMermaidASCII(source, options);
        }
    }
    std::cout << away << " of " << 2 * labelled << " labels nearer another line\n";
}

} // namespace
