#include "DiagramCli.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/LiteralColours.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/text/TextOutput.hpp"
#include "mermaid/theme/Theme.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

namespace tolvan_diagram {

namespace diagram_cli {

constexpr const char* usage =
    "usage: tolvan-diagram render --svg [--literal-colours]|--png [--scale N]|--text|--ascii FILE\n"
    "  FILE is a Mermaid diagram; \"-\" reads standard input. The output goes to standard output.\n"
    "  --literal-colours writes plain hex colours instead of CSS variables and color-mix();\n"
    "  --scale gives the PNG's pixels per diagram unit (default 2, up to 16).\n";

enum class Output { none, svg, png, text, ascii };

constexpr double maxScale = 16;

/// A positive finite number up to maxScale, written in full ("2", "1.5").
std::optional<double> readScale(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !(value > 0) ||
        value > maxScale)
        return std::nullopt;
    return value;
}

/// Reads at most `limit` + 1 bytes, so a source past the parser's bound is refused by the parser
/// without first being held whole in memory.
bool readBounded(std::istream& in, std::size_t limit, std::string& text) {
    text.clear();
    char buffer[65536];
    while (text.size() <= limit) {
        in.read(buffer, sizeof buffer);
        const auto count = static_cast<std::size_t>(in.gcount());
        text.append(buffer, count);
        if (count < sizeof buffer)
            break;
    }
    if (text.size() > limit + 1)
        text.resize(limit + 1);
    return !in.bad();
}

/// Messages echo diagram text and file names; control characters (C0, DEL and C1) among them
/// are shown as "?" so nothing from the input can drive the terminal.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out.push_back('?');
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back('?');
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

} // namespace diagram_cli

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    return run(args, in, out, err, PngRenderer{});
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, const PngRenderer& png) {
    using diagram_cli::Output;
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << diagram_cli::usage;
        return args.empty() ? exitUsage : exitOk;
    }
    if (args[0] != "render") {
        err << "tolvan-diagram: unknown command \"" << diagram_cli::printable(args[0]) << "\"\n"
            << diagram_cli::usage;
        return exitUsage;
    }
    Output output = Output::none;
    std::string file;
    bool haveFile = false;
    bool literalColours = false;
    std::optional<double> scale;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Output chosen = Output::none;
        if (arg == "--literal-colours") {
            literalColours = true;
            continue;
        }
        if (arg == "--scale") {
            if (i + 1 >= args.size() || !(scale = diagram_cli::readScale(args[i + 1]))) {
                err << "tolvan-diagram: --scale needs a number above 0 and at most 16\n"
                    << diagram_cli::usage;
                return exitUsage;
            }
            ++i;
            continue;
        }
        if (arg == "--svg") {
            chosen = Output::svg;
        } else if (arg == "--png") {
            chosen = Output::png;
        } else if (arg == "--text" || arg == "--ascii") {
            chosen = arg == "--text" ? Output::text : Output::ascii;
        } else if (arg.size() > 1 && arg[0] == '-') {
            err << "tolvan-diagram: unknown option \"" << diagram_cli::printable(arg) << "\"\n"
                << diagram_cli::usage;
            return exitUsage;
        } else {
            if (haveFile) {
                err << "tolvan-diagram: more than one FILE given\n" << diagram_cli::usage;
                return exitUsage;
            }
            file = arg;
            haveFile = true;
            continue;
        }
        if (output != Output::none && output != chosen) {
            err << "tolvan-diagram: choose one of --svg, --png, --text and --ascii\n";
            return exitUsage;
        }
        output = chosen;
    }
    if (output == Output::none || !haveFile) {
        err << "tolvan-diagram: render needs an output (--svg, --png, --text or --ascii) and a "
               "FILE\n"
            << diagram_cli::usage;
        return exitUsage;
    }
    if (literalColours && output != Output::svg) {
        err << "tolvan-diagram: --literal-colours goes with --svg\n" << diagram_cli::usage;
        return exitUsage;
    }
    if (scale && output != Output::png) {
        err << "tolvan-diagram: --scale goes with --png\n" << diagram_cli::usage;
        return exitUsage;
    }
    if (output == Output::png && !png) {
        err << "tolvan-diagram: this build draws no PNG (it was built without Qt)\n";
        return exitFailed;
    }
    const mermaid::ParseLimits limits;
    std::string source;
    if (file == "-") {
        if (!diagram_cli::readBounded(in, limits.maxSourceBytes, source)) {
            err << "tolvan-diagram: cannot read standard input\n";
            return exitFailed;
        }
    } else {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            err << "tolvan-diagram: cannot open " << diagram_cli::printable(file) << ": "
                << std::strerror(errno) << "\n";
            return exitFailed;
        }
        if (!diagram_cli::readBounded(stream, limits.maxSourceBytes, source)) {
            err << "tolvan-diagram: cannot read " << diagram_cli::printable(file) << "\n";
            return exitFailed;
        }
    }
    try {
        if (output == Output::png) {
            const std::optional<std::string> picture = png(source, scale.value_or(2));
            if (!picture) {
                err << "tolvan-diagram: "
                    << (file == "-" ? std::string("standard input") : diagram_cli::printable(file))
                    << ": the picture is empty or too large to draw\n";
                return exitFailed;
            }
            out << *picture;
            return exitOk;
        }
        if (output == Output::svg && literalColours) {
            out << mermaid::renderLiteralColourSVG(source,
                                                   mermaid::diagramColors(mermaid::RenderOptions{}),
                                                   limits, mermaid::LayoutControl{});
        } else if (output == Output::svg) {
            out << mermaid::renderMermaidSVG(source, mermaid::RenderOptions{}, limits,
                                             mermaid::LayoutControl{});
        } else {
            // Box drawing (--text) or plain ASCII (--ascii), without colour: the drawing goes to
            // files and pipes as often as to a terminal.
            mermaid::text::AsciiRenderOptions options;
            options.useAscii = output == Output::ascii;
            options.limits = limits;
            out << mermaid::text::renderMermaidASCII(source, options);
        }
        out << "\n";
    } catch (const std::exception& error) {
        err << "tolvan-diagram: "
            << (file == "-" ? std::string("standard input") : diagram_cli::printable(file)) << ": "
            << diagram_cli::printable(error.what()) << "\n";
        return exitFailed;
    }
    return exitOk;
}

} // namespace tolvan_diagram
