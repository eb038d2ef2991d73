#pragma once
// SVG whose colours are plain hex values: every var() reference and color-mix() of the SVG
// output's colour scheme resolved, for viewers that evaluate neither (librsvg 2.54 draws an
// unresolved color-mix() fill black).

#include "mermaid/Diagram.hpp"
#include "mermaid/theme/Theme.hpp"

#include <string>
#include <string_view>

namespace mermaid {

struct ParseLimits;
struct LayoutControl;

/// The document with the custom properties it defines (in its opening element's style and its
/// style elements) substituted into every attribute and style rule, and each color-mix() of two
/// literal colours in srgb computed. A reference to nothing, a mix that cannot be computed, and
/// references nested deeper than 16 become the neutral "#666666". Text content is left alone, so
/// a label that reads "var(--bg)" keeps its words. A document that defines no custom property comes
/// back unchanged.
std::string resolveLiteralColours(std::string_view svg);

/// The SVG output of a diagram in these colours, resolved; the background is always painted.
/// Throws what renderMermaidSVG throws.
std::string renderLiteralColourSVG(std::string_view text, const DiagramColors& colors,
                                   const ParseLimits& limits, const LayoutControl& control);
/// The same with every render option (font, interactive output); the background is painted
/// unless the options ask for a transparent one.
std::string renderLiteralColourSVG(std::string_view text, const RenderOptions& options,
                                   const ParseLimits& limits, const LayoutControl& control);

/// "#RRGGBB" of a color-mix(in srgb, A p%, B) of two hex colours; empty when it is not one.
std::string mixHexColours(std::string_view arguments);

} // namespace mermaid
