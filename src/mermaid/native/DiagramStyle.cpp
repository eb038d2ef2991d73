/*
 * Translates style words and CSS weights into the enums and font values that drawing uses, and
 * picks the fonts for labels. The word lookups return none for an unknown word and leave the
 * fallback to the caller. The three label fonts share one helper that differs by size and weight
 * and falls back to systemFont.
 */
#include "mermaid/native/DiagramStyle.hpp"

#include "mermaid/native/DiagramTheme.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

namespace mermaid::native {

// The match is exact and case-sensitive, so text has to be lower-cased beforehand: "Dotted" gives
// none.
std::optional<LineStyle> lineStyleFromRaw(std::string_view raw) {
    if (raw == "solid")
        return LineStyle::solid;
    if (raw == "dotted")
        return LineStyle::dotted;
    if (raw == "dashed")
        return LineStyle::dashed;
    if (raw == "thick")
        return LineStyle::thick;
    return std::nullopt;
}

std::optional<ArrowHead> arrowHeadFromRaw(std::string_view raw) {
    static constexpr std::pair<std::string_view, ArrowHead> table[] = {
        {"none", ArrowHead::none},   {"arrow", ArrowHead::arrow},
        {"open", ArrowHead::open},   {"circle", ArrowHead::circle},
        {"cross", ArrowHead::cross}, {"diamond", ArrowHead::diamond}};
    for (const auto& [name, head] : table)
        if (name == raw)
            return head;
    return std::nullopt;
}

double widthMultiplier(LineStyle style) {
    return style == LineStyle::thick ? 2 : 1;
}

QFont::Weight fontWeight(int weight) {
    // Nothing is rounded to a neighbour: 400 reaches Normal through the default, and so does 650.
    switch (weight) {
    case 100:
        return QFont::Thin;
    case 200:
        return QFont::ExtraLight;
    case 300:
        return QFont::Light;
    case 500:
        return QFont::Medium;
    case 600:
        return QFont::DemiBold;
    case 700:
        return QFont::Bold;
    case 800:
        return QFont::ExtraBold;
    case 900:
        return QFont::Black;
    default:
        return QFont::Normal;
    }
}

const RenderConfig& RenderConfig::shared() {
    // Built from the member defaults on the first call; every caller then gets a reference to the
    // same constant object.
    static const RenderConfig config;
    return config;
}

namespace {

QFont labelFont(const std::optional<std::string>& family, double size, int weight) {
    // The font database needs a running QGuiApplication, so qGuiApp is tested before the family is
    // looked up. Without one, even a named family leads to systemFont.
    if (family && qGuiApp && QFontDatabase::hasFamily(QString::fromStdString(*family))) {
        QFont font(QString::fromStdString(*family));
        // Pixel sizes are whole and must be above zero, so 0.75 is rounded to 1 and 0.2 is raised
        // to 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    }
    return systemFont(size, weight);
}

} // namespace

QFont RenderConfig::edgeLabelFont(const std::optional<std::string>& family) const {
    return labelFont(family, fontSizeEdgeLabel, fontWeightEdgeLabel);
}
QFont RenderConfig::nodeLabelFont(const std::optional<std::string>& family) const {
    return labelFont(family, fontSizeNodeLabel, fontWeightNodeLabel);
}
QFont RenderConfig::groupHeaderFont(const std::optional<std::string>& family) const {
    return labelFont(family, fontSizeGroupHeader, fontWeightGroupHeader);
}

} // namespace mermaid::native
