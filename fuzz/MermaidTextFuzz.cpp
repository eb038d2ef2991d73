// Text output: never crashes, draws the same text twice for the same input, and writes no
// control character but the line feed (and, in the ANSI modes, the escape that starts a colour
// sequence it made itself). In flowcharts and state diagrams no node lies inside the frame of a
// subgraph it does not belong to.
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/text/GraphConversion.hpp"
#include "mermaid/text/GridPlacement.hpp"
#include "mermaid/text/TextOutput.hpp"

#include <any>
#include <cstdio>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The placement again, as the drawing had it, to see which node lies in which frame. A source
// the renderer read through front matter may not parse alone: it is then left out.
void checkFrames(const std::string& source, bool ascii) {
    mermaid::MermaidGraph parsed;
    try {
        parsed = mermaid::parseMermaid(source);
    } catch (const std::exception&) {
        return;
    }
    const auto* model = std::any_cast<mermaid::graph::MermaidGraph>(&parsed.payload);
    if (!model)
        return;
    mermaid::text::AsciiConfig config;
    config.useAscii = ascii;
    config.graphDirection = model->direction == mermaid::graph::Direction::LR ||
                                    model->direction == mermaid::graph::Direction::RL
                                ? "LR"
                                : "TD";
    mermaid::text::AsciiGraph graph = mermaid::text::convertToAsciiGraph(*model, config);
    mermaid::text::createMapping(graph);
    for (const auto& [node, frame] : mermaid::text::nodesInForeignFrames(graph)) {
        std::fprintf(stderr, "node %s inside the frame of %s\n", graph.nodes[node].name.c_str(),
                     graph.subgraphs[frame].name.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Large graphs only make the run slow; the parser's own bounds are fuzzed elsewhere.
    if (size < 1 || size > 4096)
        return 0;
    const std::uint8_t flags = data[0];
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    mermaid::text::AsciiRenderOptions options;
    options.useAscii = (flags & 1) != 0;
    const auto mode = static_cast<mermaid::text::AsciiThemeColorMode>((flags >> 1) % 5);
    options.colorMode = mermaid::text::AsciiColorModeOption{mode};
    if (flags & 0x10)
        options.theme =
            std::map<std::string, std::string>{{"fg", "\x1b[0m<b>"}, {"accent", "#f00"}};
    std::string first;
    try {
        first = mermaid::text::renderMermaidASCII(source, options);
    } catch (const std::exception&) {
        return 0;
    }
    if (mermaid::text::renderMermaidASCII(source, options) != first)
        std::abort();
    const bool ansi = mode == mermaid::text::AsciiThemeColorMode::ansi16 ||
                      mode == mermaid::text::AsciiThemeColorMode::ansi256 ||
                      mode == mermaid::text::AsciiThemeColorMode::truecolor;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto c = static_cast<unsigned char>(first[i]);
        if (c == 0x1b) {
            // Only the sequences the output writes: ESC "[" digits and ";" then "m".
            if (!ansi || i + 1 >= first.size() || first[i + 1] != '[')
                std::abort();
            std::size_t j = i + 2;
            while (j < first.size() && ((first[j] >= '0' && first[j] <= '9') || first[j] == ';'))
                ++j;
            if (j >= first.size() || first[j] != 'm')
                std::abort();
            i = j;
            continue;
        }
        if ((c < 0x20 && c != '\n') || c == 0x7f)
            std::abort();
        if (c == 0xc2 && i + 1 < first.size() && static_cast<unsigned char>(first[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(first[i + 1]) <= 0x9f)
            std::abort();
    }
    if (mermaid::text::detectDiagramType(source) == "flowchart")
        checkFrames(source, options.useAscii.value_or(false));
    return 0;
}
