#pragma once
// The fixed sizes, fonts and strokes of native drawing, and the vocabulary of edge styles.

#include <QFont>

#include <optional>
#include <string>
#include <string_view>

namespace mermaid::native {

enum class LineStyle { solid, dotted, dashed, thick };
enum class ArrowHead { none, arrow, open, circle, cross, diamond };

std::optional<LineStyle> lineStyleFromRaw(std::string_view raw);
std::optional<ArrowHead> arrowHeadFromRaw(std::string_view raw);
/// 2 for thick lines, 1 otherwise.
double widthMultiplier(LineStyle style);

struct EdgeStyle {
    LineStyle lineStyle = LineStyle::solid;
    ArrowHead sourceArrow = ArrowHead::none;
    ArrowHead targetArrow = ArrowHead::arrow;
    std::optional<std::string> color;  ///< a hex colour; absent: the theme decides
    std::optional<double> strokeWidth; ///< absent: the connector width times the multiplier
    bool operator==(const EdgeStyle&) const = default;
};

/// A CSS weight (100..900) as a font weight; every value not in the table is regular.
QFont::Weight fontWeight(int weight);

struct RenderConfig {
    double nodePaddingHorizontal = 20;
    double nodePaddingVertical = 10;
    double nodePaddingDiamondExtra = 24;
    double fontSizeNodeLabel = 13;
    double fontSizeEdgeLabel = 11;
    double fontSizeGroupHeader = 12;
    int fontWeightNodeLabel = 500;
    int fontWeightEdgeLabel = 400;
    int fontWeightGroupHeader = 600;
    double strokeWidthOuterBox = 1;
    double strokeWidthInnerBox = 0.75;
    double strokeWidthConnector = 1;
    double arrowHeadWidth = 8;
    double arrowHeadHeight = 5;
    double groupHeaderContentPad = 12;
    double subgraphPadding = 24;
    double nodeSpacing = 28;
    double layerSpacing = 48;
    double graphPadding = 40;
    double textBaselineShiftEm = 0.35;
    double minimumNodeWidth = 60;
    double minimumNodeHeight = 36;
    double statePseudostateSize = 28;
    double cylinderEllipseRadius = 7;
    double subroutineInset = 8;
    double asymmetricIndent = 12;
    double doubleCircleGap = 5;
    double edgeLabelPadding = 8;
    double edgeLabelCornerRadius = 2;
    double edgeLabelBorderWidth = 1;
    double sequenceLoopH = 20;
    double sequenceTabHeight = 18;
    double sequenceFoldSize = 6;
    double classPadding = 40;
    double classBoxPadX = 8;
    double classHeaderBaseHeight = 32;
    double classAnnotationHeight = 16;
    double classMemberRowHeight = 20;
    double classSectionPadY = 8;
    double classEmptySectionHeight = 8;
    double classMinWidth = 120;
    double classMemberFontSize = 11;
    int classMemberFontWeight = 400;
    double classNodeSpacing = 40;
    double classLayerSpacing = 60;
    double erPadding = 40;
    double erBoxPadX = 14;
    double erHeaderHeight = 34;
    double erRowHeight = 22;
    double erMinWidth = 140;
    double erAttrFontSize = 11;

    bool operator==(const RenderConfig&) const = default;

    static const RenderConfig& shared();

    /// The named family at the label's size when it exists (in its own face), else the system
    /// font at the label's size and weight.
    QFont edgeLabelFont(const std::optional<std::string>& family = std::nullopt) const;
    QFont nodeLabelFont(const std::optional<std::string>& family = std::nullopt) const;
    QFont groupHeaderFont(const std::optional<std::string>& family = std::nullopt) const;
};

} // namespace mermaid::native
