#pragma once
// The one place a parsed diagram of any kind becomes a laid-out one for native drawing. Only
// flowcharts and state diagrams take the spacing; the other kinds have their own fixed geometry.
// Text is measured in the drawing's fonts (FontMeasure.hpp), not with the SVG output's estimate,
// so native boxes may be wider than the same diagram's SVG boxes.

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/GraphLayout.hpp"

namespace mermaid::native {

struct GraphLayout {
    LayoutConfig config;

    /// A payload that is not the model of the diagram's kind gives that kind's empty content of
    /// size 0 by 0. Throws what the kind's layout throws.
    PositionedGraph layout(const MermaidGraph& graph, const LayoutControl& control = {}) const;
};

} // namespace mermaid::native
