#pragma once
// Styling constants shared by every Mermaid diagram kind, and the text-width estimators under the
// names the renderers use.

#include <string>
#include <string_view>

namespace mermaid {

struct FontSizes {
    double nodeLabel;
    double edgeLabel;
    double groupHeader;
};

struct FontWeights {
    int nodeLabel;
    int edgeLabel;
    int groupHeader;
};

struct NodePadding {
    double horizontal;
    double vertical;
    double diamondExtra;
};

struct StrokeWidths {
    double outerBox;
    double innerBox;
    double connector;
};

struct ArrowHead {
    double width;
    double height;
};

inline constexpr FontSizes FONT_SIZES{13, 11, 12};
inline constexpr FontWeights FONT_WEIGHTS{500, 400, 600};
inline constexpr NodePadding NODE_PADDING{20, 10, 24};
inline constexpr StrokeWidths STROKE_WIDTHS{1, 0.75, 1};
inline constexpr ArrowHead ARROW_HEAD{8, 5};
inline constexpr double GROUP_HEADER_CONTENT_PAD = 12;
inline constexpr std::string_view TEXT_BASELINE_SHIFT = "0.35em";
inline constexpr std::string_view MONO_FONT = "'JetBrains Mono'";
inline constexpr std::string_view MONO_FONT_STACK =
    "'JetBrains Mono', 'SF Mono', 'Fira Code', ui-monospace, monospace";

/// The estimated width in pixels of text at a font size and CSS weight; the same function as
/// measureTextWidth.
double estimateTextWidth(std::string_view text, double fontSize, int fontWeight);

/// The width of text in a monospace font: characters (grapheme clusters) × fontSize × 0.6.
double estimateMonoTextWidth(std::string_view text, double fontSize);

} // namespace mermaid
