// Diagram text to SVG: whatever the text, the entry ends (within its limits), refuses only with
// the parsers' and the layout's errors, and every document it writes is well-formed XML without
// control characters.

#include "layoutkernel/DAV.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/KernelInstance.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"
#include "mermaid/svg/SvgEntry.hpp"

#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition, const char* what, const std::string& document) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n%s\n", what, document.c_str());
        std::abort();
    }
}

bool wellFormed(const std::string& document) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()),
                              XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    mermaid::ParseLimits limits;
    limits.maxNodes = 80;
    limits.maxEdges = 160;
    limits.maxSubgraphDepth = 8;
    mermaid::LayoutControl control;
    control.timeLimit = 5;
    mermaid::RenderOptions options;
    options.interactive = size % 2 == 0;
    std::string document;
    try {
        document = mermaid::renderMermaidSVG(text, options, limits, control);
    } catch (const mermaid::MermaidParseError&) {
        return 0;
    } catch (const mermaid::ClassParserError&) {
        return 0;
    } catch (const mermaid::ErParserError&) {
        return 0;
    } catch (const mermaid::SequenceParserError&) {
        return 0;
    } catch (const layout::DAVError&) {
        return 0;
    } catch (const mermaid::KernelGraphError&) {
        return 0;
    }
    check(document.starts_with("<svg ") && document.ends_with("</svg>"), "a whole document",
          document);
    for (unsigned char c : document)
        check(c >= 0x20 || c == '\n', "no control characters", document);
    check(wellFormed(document), "well-formed XML", document);
    return 0;
}
