/*
 * Turns a command line into one rendered diagram on the output stream, or a message on the error
 * stream and an exit status. Control runs in stages: options are read into separate SVG and text
 * settings, checked against the chosen output once all arguments are seen, then the source is read
 * up to the parser's size limit, tested for having anything to draw, and handed to one renderer.
 * The helpers return an empty result for a bad value and leave the wording to the caller. User
 * text echoed in messages is filtered first, since it may carry control characters.
 */
#include "DiagramCli.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/LiteralColours.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/text/TextOutput.hpp"
#include "mermaid/theme/Theme.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <type_traits>
#include <variant>

namespace tolvan_diagram {

namespace diagram_cli {

// The ranges and defaults here are plain text, so they must be kept in step by hand with maxScale,
// maxPadding and the PNG scale fallback in run, as must the refusal messages that repeat them.
constexpr const char* usage =
    "usage: tolvan-diagram render --svg [SVG OPTIONS]|--png [--scale N]|--text|--ascii [TEXT "
    "OPTIONS] FILE\n"
    "  FILE is a Mermaid diagram; \"-\" reads standard input. The output goes to standard output.\n"
    "  --scale gives the PNG's pixels per diagram unit (default 2, up to 16).\n"
    "SVG options:\n"
    "  --bg, --fg, --line, --accent, --muted, --surface, --border COLOUR\n"
    "      the background, text, edge, accent, muted text, node fill and node border colours\n"
    "      (#rgb, #rrggbb, rgb(), hsl() or a CSS colour name)\n"
    "  --font FAMILY      the font family (default Inter)\n"
    "  --transparent      no background\n"
    "  --interactive      hover tooltips on xy-chart bars and points\n"
    "  --literal-colours  plain hex colours instead of CSS variables and color-mix()\n"
    "Text options:\n"
    "  --color MODE       none (default), ansi16, ansi256, truecolor or html\n"
    "  --padding-x N, --padding-y N, --box-border-padding N\n"
    "      flowchart and state spacing between columns, between rows and inside boxes\n"
    "      (default 5, 5 and 1; 0 to 40)\n";

// none means that no output option has been seen yet; run refuses to go on while it still holds.
enum class Output { none, svg, png, text, ascii };

// The bound is inclusive: 16 is accepted and 16.5 is refused.
constexpr double maxScale = 16;

/// A positive finite number up to maxScale, written in full ("2", "1.5").
std::optional<double> readScale(const std::string& text) {
    // strtod leaves end at the first character it did not use, so "2x" stops at the x and is
    // refused below. errno is cleared first because strtod sets it on overflow or underflow but
    // never resets it.
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(value > 0) rather than value <= 0 so that "nan", which strtod accepts, is
    // refused too: every comparison with NaN is false. "inf" parses as well, but fails the upper
    // bound.
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !(value > 0) ||
        value > maxScale)
        return std::nullopt;
    return value;
}

/// A whole number from 0 to maxPadding, written in full.
constexpr long long maxPadding = 40;
std::optional<long long> readPadding(const std::string& text) {
    // Two digits are enough for the largest value, and checking length and digits first means
    // stoll can neither throw nor overflow. Signs and blanks are refused, so "-1" and "+5" fail,
    // while "05" passes as 5.
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long long value = std::stoll(text);
    // Two digits can still reach 99, so "40" passes and "41" is refused here.
    if (value > maxPadding)
        return std::nullopt;
    return value;
}

// Matches the whole name with its case, so "ANSI16" yields no mode and the caller refuses it.
std::optional<mermaid::text::AsciiThemeColorMode> readColorMode(const std::string& text) {
    using Mode = mermaid::text::AsciiThemeColorMode;
    static const std::pair<const char*, Mode> modes[] = {{"none", Mode::none},
                                                         {"ansi16", Mode::ansi16},
                                                         {"ansi256", Mode::ansi256},
                                                         {"truecolor", Mode::truecolor},
                                                         {"html", Mode::html}};
    for (const auto& [name, mode] : modes)
        if (text == name)
            return mode;
    return std::nullopt;
}

/// The SVG colour options by flag; each is written into the document's markup, so only colour
/// syntax is taken.
std::optional<std::string>* colourOption(mermaid::RenderOptions& options, std::string_view flag) {
    using Colour = std::optional<std::string> mermaid::RenderOptions::*;
    // Pointers to members let one table serve any options object: the match is applied to the
    // caller's object, and the returned pointer refers to a field inside it, valid only as long as
    // that object lives.
    static const std::pair<std::string_view, Colour> flags[] = {
        {"--bg", &mermaid::RenderOptions::bg},
        {"--fg", &mermaid::RenderOptions::fg},
        {"--line", &mermaid::RenderOptions::line},
        {"--accent", &mermaid::RenderOptions::accent},
        {"--muted", &mermaid::RenderOptions::muted},
        {"--surface", &mermaid::RenderOptions::surface},
        {"--border", &mermaid::RenderOptions::border}};
    for (const auto& [name, member] : flags)
        if (flag == name)
            return &(options.*member);
    // Null means that the flag is not a colour option, not that it is wrong; the argument loop
    // then goes on to try the other kinds of option.
    return nullptr;
}

/// The text output's padding options by flag.
std::optional<long long>* paddingOption(mermaid::text::AsciiRenderOptions& options,
                                        std::string_view flag) {
    using Padding = std::optional<long long> mermaid::text::AsciiRenderOptions::*;
    // The same scheme as the colour table, with whole numbers as the fields' type.
    static const std::pair<std::string_view, Padding> flags[] = {
        {"--padding-x", &mermaid::text::AsciiRenderOptions::paddingX},
        {"--padding-y", &mermaid::text::AsciiRenderOptions::paddingY},
        {"--box-border-padding", &mermaid::text::AsciiRenderOptions::boxBorderPadding}};
    for (const auto& [name, member] : flags)
        if (flag == name)
            return &(options.*member);
    return nullptr;
}

/// Reads at most `limit` + 1 bytes, so a source past the parser's bound is refused by the parser
/// without first being held whole in memory.
bool readBounded(std::istream& in, std::size_t limit, std::string& text) {
    text.clear();
    char buffer[65536];
    // The size is tested before each block, so the text can briefly run past the limit by up to
    // one buffer. With a limit of 100000, two full blocks give 131072 bytes, the loop stops, and
    // the cut below leaves 100001.
    while (text.size() <= limit) {
        in.read(buffer, sizeof buffer);
        const auto count = static_cast<std::size_t>(in.gcount());
        text.append(buffer, count);
        // A short block means the end of the input or an error; the return value tells them apart.
        if (count < sizeof buffer)
            break;
    }
    // One byte beyond the limit is kept on purpose: cutting to the limit itself would make an
    // oversized source look like one that just fits, and its tail would be lost silently.
    if (text.size() > limit + 1)
        text.resize(limit + 1);
    // Reaching the end in the middle of a block sets the stream's eof and fail bits, which is the
    // normal finish here, so only the bad bit counts as a failure. Empty input succeeds with empty
    // text.
    return !in.bad();
}

/// Messages echo diagram text and file names; control characters (C0, DEL and C1) among them
/// are shown as "?" so nothing from the input can drive the terminal.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Newlines and tabs fall in this range too, so echoed text cannot break a message into
        // several lines.
        if (c < 0x20 || c == 0x7F) {
            // In UTF-8 the C1 controls are the byte pairs C2 80 to C2 9F. Both bytes become a
            // single "?", hence the extra step of the index; other multi-byte characters, such as
            // C3 A9, pass through unchanged.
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

/// Whether the diagram declares nothing any output draws: a flowchart or state diagram without
/// nodes or groups, a sequence diagram without participants or notes, a class diagram without
/// classes, an ER diagram without entities. An xy chart always draws its axes.
/// A text that does not parse draws nothing either, but its output's own reader says why.
bool drawsNothing(std::string_view source, const mermaid::ParseLimits& limits) {
    std::optional<mermaid::DiagramPayload> payload;
    // The parse error is swallowed because the renderer is called next on the same source and its
    // exception is what the user gets to see.
    try {
        payload = mermaid::parseDiagram(source, limits).typedPayload();
    } catch (const std::exception&) {
        return false;
    }
    // Without a typed payload there is nothing to inspect, so the renderer is left to decide.
    if (!payload)
        return false;
    return std::visit(
        [](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            // The choice must be made at compile time: the payload kinds have models with
            // different members, and a plain if would have to compile each branch for each kind. A
            // kind that is not named here counts as drawing something.
            if constexpr (std::is_same_v<Kind, mermaid::FlowchartPayload> ||
                          std::is_same_v<Kind, mermaid::StateDiagramPayload>)
                return kind.model.nodesInOrder.empty() && kind.model.subgraphs.empty();
            else if constexpr (std::is_same_v<Kind, mermaid::SequenceDiagramPayload>)
                return kind.model.actors.empty() && kind.model.notes.empty();
            else if constexpr (std::is_same_v<Kind, mermaid::ClassDiagramPayload>)
                return kind.model.classes.empty();
            else if constexpr (std::is_same_v<Kind, mermaid::ErDiagramPayload>)
                return kind.model.entities.empty();
            else
                return false;
        },
        *payload);
}

} // namespace diagram_cli

// An empty PngRenderer converts to false, which is how the longer overload knows to refuse --png.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    return run(args, in, out, err, PngRenderer{});
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, const PngRenderer& png) {
    using diagram_cli::Output;
    // Help that was asked for goes to standard output with success; a call without arguments gets
    // the same text on the error stream as a usage error. Help is recognised only as the first
    // argument.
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
    mermaid::RenderOptions svgOptions;
    mermaid::text::AsciiRenderOptions textOptions;
    // The first option of each output's own, to name it when it is given with another output.
    std::string svgFlag, textFlag;
    // Returns the status as well as printing, so that a caller can report and leave in a single
    // return statement.
    auto refuse = [&err](const std::string& message) {
        err << "tolvan-diagram: " << message << "\n" << diagram_cli::usage;
        return exitUsage;
    };
    // Starts after "render". An option that takes a value moves the index past it, so the value is
    // never read as an option or as FILE.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        Output chosen = Output::none;
        if (arg == "--literal-colours" || arg == "--transparent" || arg == "--interactive") {
            if (arg == "--literal-colours")
                literalColours = true;
            else
                (arg == "--transparent" ? svgOptions.transparent : svgOptions.interactive) = true;
            // Only the first such flag is kept, for the message: "--bg red --transparent --text"
            // is refused by naming --bg.
            if (svgFlag.empty())
                svgFlag = arg;
            continue;
        }
        if (arg == "--scale") {
            // hasValue is tested first, which keeps args[i + 1] within bounds. When --scale is
            // repeated, the last value wins.
            if (!hasValue || !(scale = diagram_cli::readScale(args[i + 1])))
                return refuse("--scale needs a number above 0 and at most 16");
            ++i;
            continue;
        }
        if (std::optional<std::string>* colour = diagram_cli::colourOption(svgOptions, arg)) {
            if (!hasValue || !mermaid::isColorSyntax(args[i + 1]))
                return refuse(arg + " needs a colour: #rgb, #rrggbb, rgb(), hsl() or a CSS " +
                              "colour name" +
                              (hasValue ? ", not \"" + diagram_cli::printable(args[i + 1]) + "\""
                                        : std::string()));
            *colour = args[++i];
            if (svgFlag.empty())
                svgFlag = arg;
            continue;
        }
        if (arg == "--font") {
            if (!hasValue || !mermaid::isAllowedFontFamily(args[i + 1]))
                return refuse(
                    "--font needs a family name of letters, digits, blanks, hyphens "
                    "and underscores (at most 64)" +
                    (hasValue ? std::string(", not \"") + diagram_cli::printable(args[i + 1]) + "\""
                              : std::string()));
            svgOptions.font = args[++i];
            if (svgFlag.empty())
                svgFlag = arg;
            continue;
        }
        if (arg == "--color") {
            std::optional<mermaid::text::AsciiThemeColorMode> mode;
            if (!hasValue || !(mode = diagram_cli::readColorMode(args[i + 1])))
                return refuse(
                    "--color needs none, ansi16, ansi256, truecolor or html" +
                    (hasValue ? std::string(", not \"") + diagram_cli::printable(args[i + 1]) + "\""
                              : std::string()));
            textOptions.colorMode = mermaid::text::AsciiColorModeOption{mode};
            ++i;
            if (textFlag.empty())
                textFlag = arg;
            continue;
        }
        if (std::optional<long long>* padding = diagram_cli::paddingOption(textOptions, arg)) {
            // The next argument is taken as the value whatever it looks like, so "--padding-x
            // --text" is refused for its value instead of using the default.
            if (!hasValue || !(*padding = diagram_cli::readPadding(args[i + 1])))
                return refuse(arg + " needs a whole number from 0 to 40" +
                              (hasValue ? ", not \"" + diagram_cli::printable(args[i + 1]) + "\""
                                        : std::string()));
            ++i;
            if (textFlag.empty())
                textFlag = arg;
            continue;
        }
        if (arg == "--svg") {
            chosen = Output::svg;
        } else if (arg == "--png") {
            chosen = Output::png;
        } else if (arg == "--text" || arg == "--ascii") {
            // The length test in the next branch lets a lone "-" through as FILE, meaning standard
            // input. A file whose name begins with a hyphen has to be given with a path, as in
            // "./-name".
            chosen = arg == "--text" ? Output::text : Output::ascii;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return refuse("unknown option \"" + diagram_cli::printable(arg) + "\"");
        } else {
            if (haveFile)
                return refuse("more than one FILE given");
            file = arg;
            haveFile = true;
            continue;
        }
        // Repeating the same output is accepted; only a different one conflicts. Arguments that
        // choose no output have already continued the loop, so chosen is set here.
        if (output != Output::none && output != chosen) {
            err << "tolvan-diagram: choose one of --svg, --png, --text and --ascii\n";
            return exitUsage;
        }
        output = chosen;
    }
    if (output == Output::none || !haveFile)
        return refuse("render needs an output (--svg, --png, --text or --ascii) and a FILE");
    // These checks wait until the loop is done because options may come before the output they
    // belong to, as in "--bg red --svg FILE".
    if (!svgFlag.empty() && output != Output::svg)
        return refuse(svgFlag + " goes with --svg");
    if (!textFlag.empty() && output != Output::text && output != Output::ascii)
        return refuse(textFlag + " goes with --text or --ascii");
    if (scale && output != Output::png)
        return refuse("--scale goes with --png");
    // A correct command that this build cannot carry out gives exitFailed, not exitUsage, and is
    // turned down before any input is read.
    if (output == Output::png && !png) {
        err << "tolvan-diagram: this build draws no PNG (it was built without Qt)\n";
        return exitFailed;
    }
    // One set of limits bounds the reading, the check for an empty drawing and the SVG and text
    // renderers, so they agree on what is too large.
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
        // A blank drawing with success would read as a drawing of the diagram: say there is
        // nothing to draw instead (as a statement that makes no node leaves a flowchart).
        if (diagram_cli::drawsNothing(source, limits)) {
            err << "tolvan-diagram: "
                << (file == "-" ? std::string("standard input") : diagram_cli::printable(file))
                << ": the diagram has nothing to draw\n";
            return exitFailed;
        }
        // Picture bytes are written as they are, and this branch returns before the newline that
        // ends the SVG and text outputs, which would otherwise follow the PNG data.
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
        // Each renderer finishes before its result is streamed, so a diagram that throws leaves
        // nothing of a partial drawing on the output.
        if (output == Output::svg && literalColours) {
            out << mermaid::renderLiteralColourSVG(source, svgOptions, limits,
                                                   mermaid::LayoutControl{});
        } else if (output == Output::svg) {
            out << mermaid::renderMermaidSVG(source, svgOptions, limits, mermaid::LayoutControl{});
        } else {
            // Box drawing (--text) or plain ASCII (--ascii), without colour unless asked for: the
            // drawing goes to files and pipes as often as to a terminal.
            textOptions.useAscii = output == Output::ascii;
            textOptions.limits = limits;
            out << mermaid::text::renderMermaidASCII(source, textOptions);
        }
        out << "\n";
    } catch (const std::exception& error) {
        // The exception's text may quote the diagram, so it is filtered like the file name.
        err << "tolvan-diagram: "
            << (file == "-" ? std::string("standard input") : diagram_cli::printable(file)) << ": "
            << diagram_cli::printable(error.what()) << "\n";
        return exitFailed;
    }
    return exitOk;
}

} // namespace tolvan_diagram
