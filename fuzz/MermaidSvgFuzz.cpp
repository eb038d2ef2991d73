// Diagram text to SVG: whatever the text, the entry ends (within its limits), refuses only with
// the parsers' and the layout's errors, and every document it writes is well-formed XML without
// control characters, which draws no node, class, entity or subgraph twice (each id once), and
// draws each node, class and entity of the parsed diagram, and none it does not hold.

#include "MermaidFuzzRun.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/svg/SvgMarkup.hpp"

#include <expat.h>

#include <any>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct Drawn {
    std::set<std::pair<std::string, std::string>> seen; // (class, id)
    std::string twice;
};

// Well-formed, and what it draws: the first (class, id) drawn twice, if any.
bool wellFormed(const std::string& document, Drawn& drawn) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &drawn);
    XML_SetStartElementHandler(
        parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
            if (std::string_view(name) != "g")
                return;
            const char* kind = nullptr;
            const char* id = nullptr;
            for (const XML_Char** a = attributes; *a; a += 2) {
                if (std::string_view(a[0]) == "class")
                    kind = a[1];
                else if (std::string_view(a[0]) == "data-id")
                    id = a[1];
            }
            if (!kind || !id)
                return;
            const std::string_view k(kind);
            if (k != "node" && k != "class-node" && k != "entity" && k != "subgraph")
                return;
            auto* d = static_cast<Drawn*>(data);
            if (!d->seen.emplace(kind, id).second && d->twice.empty())
                d->twice = std::string(kind) + " " + id;
        });
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()),
                              XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

/// What the diagram holds that its document must draw, as (class, id) pairs: a flowchart's or a
/// state diagram's nodes, a class diagram's classes, an ER diagram's entities. The text is read
/// as the entry reads it: its line ends (a vertical tab or a form feed among them) made line feeds
/// before the characters XML refuses are replaced.
std::set<std::pair<std::string, std::string>> expectedOf(const std::string& text) {
    std::set<std::pair<std::string, std::string>> expected;
    // Read as the SVG entry reads it (its own statement breaks), so a line it splits names the
    // classes of its parts.
    const mermaid::MermaidGraph diagram = mermaid::parseDiagram(
        mermaid::svg::xmlCharacters(mermaid::linetext::normalizeLineEnds(text)),
        fuzz_mermaid::fuzzLimits(), mermaid::SourceReading::svg);
    if (const auto* graph = std::any_cast<mermaid::graph::MermaidGraph>(&diagram.payload)) {
        for (const auto& entry : graph->nodesInOrder)
            expected.emplace("node", entry.id);
    } else if (const auto* classes = std::any_cast<mermaid::ClassDiagram>(&diagram.payload)) {
        for (const auto& node : classes->classes)
            expected.emplace("class-node", node.id);
    } else if (const auto* er = std::any_cast<mermaid::ErDiagram>(&diagram.payload)) {
        for (const auto& entity : er->entities)
            expected.emplace("entity", entity.id);
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every writer once, so what they make on first use exists before the first input.
    for (const char* text : {"flowchart TB\nsubgraph s\na --> b\nend\n", "classDiagram\nA <|-- B\n",
                             "erDiagram\nA ||--o{ B : has\n", "sequenceDiagram\nA->>B: hi\n",
                             "xychart-beta\nx-axis [a, b]\nbar [1, 2]\n"})
        fuzz_mermaid::acceptedBy([&] {
            mermaid::renderMermaidSVG(text, {}, fuzz_mermaid::fuzzLimits(),
                                      fuzz_mermaid::fuzzControl());
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz_mermaid::check;
    const std::string text(reinterpret_cast<const char*>(data), size);
    mermaid::RenderOptions options;
    options.interactive = size % 2 == 0;
    std::string document;
    if (!fuzz_mermaid::acceptedBy([&] {
            document = mermaid::renderMermaidSVG(text, options, fuzz_mermaid::fuzzLimits(),
                                                 fuzz_mermaid::fuzzControl());
        }))
        return 0;
    check(document.starts_with("<svg ") && document.ends_with("</svg>"), "a whole document",
          document);
    for (unsigned char c : document)
        check(c >= 0x20 || c == '\n', "no control characters", document);
    Drawn drawn;
    check(wellFormed(document, drawn), "well-formed XML", document);
    if (!drawn.twice.empty())
        std::fprintf(stderr, "drawn twice: %s\n", drawn.twice.c_str());
    check(drawn.twice.empty(), "each node drawn once", document);

    // A node whose id is also a subgraph's is drawn as that subgraph.
    const auto expected = expectedOf(text);
    for (const auto& [kind, id] : expected) {
        const bool found = drawn.seen.contains({kind, id}) ||
                           (kind == "node" && drawn.seen.contains({"subgraph", id}));
        if (!found)
            std::fprintf(stderr, "not drawn: %s %s\n", kind.c_str(), id.c_str());
        check(found, "each node of the diagram drawn", document);
    }
    for (const auto& [kind, id] : drawn.seen) {
        const bool held = kind == "subgraph" || expected.contains({kind, id});
        if (!held)
            std::fprintf(stderr, "drawn but not in the diagram: %s %s\n", kind.c_str(), id.c_str());
        check(held, "only the diagram's nodes drawn", document);
    }
    return 0;
}
