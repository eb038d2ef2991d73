#pragma once
// Mermaid diagram text to a complete SVG document: the parse entry (entity decoding, kind
// detection, the kind's parser), the kind's layout, then the kind's SVG writer. Colours are CSS
// custom properties on the opening element; every derived colour is a variable of the style block.

#include "mermaid/Diagram.hpp"

#include <future>
#include <string>
#include <string_view>

namespace mermaid {

struct DiagramColors;
struct ParseLimits;
struct LayoutControl;

/// The SVG writer a diagram goes to: flowcharts and state diagrams share one.
enum class SVGDiagramKind { flowchart, sequence, classDiagram, er, xyChart };

/// The writer the parse entry's kind goes to (detectDiagramType on the decoded text): the first
/// line that is neither blank nor a "%%" comment decides, a title after the header does not.
SVGDiagramKind detectSVGDiagramKind(std::string_view decodedText);

/// bg (else "#FFFFFF"), fg (else "#27272A") and the five optional colours as given.
DiagramColors diagramColors(const RenderOptions& options);

/// The SVG document of a diagram. Throws what the parse and layout steps throw (MermaidParseError,
/// the sequence, class and ER parsers' header errors, the kernel's errors); the writers never fail.
std::string renderMermaidSVG(std::string_view text, const RenderOptions& options);
/// The same, with explicit bounds on the source and a layout time limit and stop token.
std::string renderMermaidSVG(std::string_view text, const RenderOptions& options,
                             const ParseLimits& limits, const LayoutControl& control);
/// The same as renderMermaidSVG.
std::string renderMermaidSync(std::string_view text, const RenderOptions& options);
/// renderMermaidSVG on another thread; the future gives its text or rethrows its error.
std::future<std::string> renderMermaidSVGAsync(std::string text, RenderOptions options);
/// The same as renderMermaidSVGAsync.
std::future<std::string> renderMermaid(std::string text, RenderOptions options);

} // namespace mermaid
