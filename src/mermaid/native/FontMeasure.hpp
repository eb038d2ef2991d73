#pragma once
// Layout text measured in the fonts the native drawing sets it in. The layouts size boxes from
// their text's width; the width estimate they use by default runs short of real fonts (DejaVu
// Sans, the usual face here, by about 15%), so a label drawn in its font would spill out of its
// box. Every native layout therefore runs with this measure in place of the estimate.

#include "mermaid/layout/TextMetrics.hpp"

#include <string_view>

namespace mermaid::native {

/// The advance of one line of text in the drawing's font of that size and weight (the system
/// font, as the label fonts of RenderConfig give it when no family is named).
double drawingFontWidth(std::string_view line, double fontSize, int fontWeight);

/// While alive, layouts and SVG writers on this thread measure with drawingFontWidth. Without a
/// GUI application there are no fonts to ask: the estimate stays in place.
[[nodiscard]] ScopedLineWidthMeasure measureWithDrawingFonts();

} // namespace mermaid::native
