// Mermaid text from strangers: the flowchart and state-diagram parsers never crash, refuse only
// with their own error, give every node once, and read the same text the same way twice. A label
// line's inline formatting is well-formed markup whose text is the line without its tags.

#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagram.hpp"
#include "mermaid/svg/SvgMarkup.hpp"

#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string summary(const mermaid::graph::MermaidGraph& g) {
    std::string out;
    for (const auto& entry : g.nodesInOrder)
        out += entry.id + '\x1f' + entry.node.label + '\x1f' +
               std::string(mermaid::graph::rawValue(entry.node.shape)) + '\n';
    for (const auto& edge : g.edges)
        out += edge.source + '>' + edge.target + '|' + edge.label.value_or("-") + '\n';
    return out;
}

// The character data of a markup fragment, or nothing when it is not well-formed.
std::optional<std::string> markupText(const std::string& fragment) {
    std::string text;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &text);
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
        static_cast<std::string*>(data)->append(s, static_cast<std::size_t>(length));
    });
    const std::string document = "<t>" + fragment + "</t>";
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()),
                              XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

void checkInlineFormatting(std::string_view normalised) {
    for (std::string_view line : mermaid::linetext::split(normalised, "\n")) {
        // Labels reach markup as characters XML allows, as the SVG writer hands them over.
        const std::string allowed = mermaid::svg::xmlCharacters(line);
        std::optional<std::string> text = markupText(mermaid::renderInlineFormatting(allowed));
        check(text.has_value(), "formatted label text is well-formed markup");
        check(*text == mermaid::stripFormattingTags(allowed),
              "formatted label text reads as the label without its tags");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    mermaid::ParseLimits limits;
    limits.maxNodes = 2000;
    limits.maxEdges = 4000;
    std::string first;
    for (int round = 0; round < 2; ++round) {
        try {
            mermaid::MermaidGraph parsed = mermaid::parseDiagram(text, limits);
            // The other kinds have their own targets (mermaid_class, mermaid_er, ...).
            if (parsed.type != mermaid::DiagramType::flowchart &&
                parsed.type != mermaid::DiagramType::stateDiagram)
                continue;
            const auto* g = std::any_cast<mermaid::graph::MermaidGraph>(&parsed.payload);
            check(g != nullptr, "a flowchart or state payload");
            std::set<std::string> ids;
            for (const auto& entry : g->nodesInOrder) {
                check(entry.id == entry.node.id, "entry id is the node's id");
                check(ids.insert(entry.id).second, "every node once");
            }
            check(g->nodesInOrder.size() <= limits.maxNodes, "node bound");
            check(g->edges.size() <= limits.maxEdges, "edge bound");
            std::string now = summary(*g);
            if (round == 0)
                first = now;
            else
                check(first == now, "the same text reads the same way");
        } catch (const mermaid::MermaidParseError&) {
        } catch (const mermaid::ClassParserError&) {
        } catch (const mermaid::ErParserError&) {
        } catch (const mermaid::SequenceParserError&) {
        }
    }
    // The label operations take any text.
    std::string normalised = mermaid::normalizeBrTags(text);
    std::string stripped = mermaid::stripFormattingTags(normalised);
    check(stripped.size() <= normalised.size(), "stripping never adds text");
    checkInlineFormatting(normalised);
    return 0;
}
