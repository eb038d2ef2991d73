#pragma once
// The text output's entry: Mermaid source in, the diagram drawn in characters out (Unicode box
// drawing or plain ASCII, optionally coloured with ANSI sequences or HTML spans).

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mermaid::text {

/// The colour mode a caller asks for.
enum class AsciiThemeColorMode { none, ansi16, ansi256, truecolor, html };

/// An explicit colour mode, or automatic (absent mode). Automatic resolves to no colour: the
/// entry never consults the environment or the terminal.
struct AsciiColorModeOption {
    std::optional<AsciiThemeColorMode> explicitMode;
};

/// Options of renderMermaidASCII; each optional.
struct AsciiRenderOptions {
    std::optional<bool> useAscii;              ///< absent: Unicode box drawing
    std::optional<long long> paddingX;         ///< absent: 5 (flowcharts and state diagrams)
    std::optional<long long> paddingY;         ///< absent: 5 (flowcharts and state diagrams)
    std::optional<long long> boxBorderPadding; ///< absent: 1 (flowcharts and state diagrams)
    std::optional<AsciiColorModeOption> colorMode;
    /// Colours by key: "fg", "border", "line", "arrow", "corner", "junction", and for xy charts
    /// "accent" and "bg". Other keys are ignored.
    std::optional<std::map<std::string, std::string>> theme;
    /// Bounds on the source and on what it declares, as the SVG entry applies them.
    ParseLimits limits;
    /// The call's time limit and stop request, as the SVG entry's layout has them.
    LayoutControl control;
};

/// The diagram drawn in characters: lines joined by "\n", no final line break. Throws the
/// parsers' errors (MermaidParseError, also for a source past the limits, SequenceParserError,
/// ClassParserError, ErParserError), AsciiErRenderError, and once the control's time is up the
/// layout's time-out (layout::DAVError) or LayoutCancelledError.
std::string renderMermaidASCII(std::string_view source, const AsciiRenderOptions& options = {});
/// The same as renderMermaidASCII.
std::string renderMermaidAscii(std::string_view source, const AsciiRenderOptions& options = {});

/// "flowchart", "sequence", "class", "er" or "xychart": the kind the parse entry detects
/// (mermaid::detectDiagramType), state diagrams drawn as flowcharts.
std::string detectDiagramType(std::string_view source);

} // namespace mermaid::text
