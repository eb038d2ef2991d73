// Diagram text to SVG: whatever the text, the entry ends (within its limits), refuses only with
// the parsers' and the layout's errors, and every document it writes is well-formed XML without
// control characters.

#include "MermaidFuzzRun.hpp"
#include "mermaid/svg/SvgEntry.hpp"

#include <expat.h>

#include <cstdint>
#include <string>

namespace {

bool wellFormed(const std::string& document) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()),
                              XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

} // namespace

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
    check(wellFormed(document), "well-formed XML", document);
    return 0;
}
