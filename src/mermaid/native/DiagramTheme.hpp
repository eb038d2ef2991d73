#pragma once
// The colours, font and strokes a native drawing uses. A theme needs only a background and a
// foreground: every other colour is given or derived by mixing the foreground into the background.

#include "mermaid/Diagram.hpp"
#include "mermaid/native/Colour.hpp"

#include <QColor>
#include <QFont>

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {
struct DiagramColors;
}

namespace mermaid::native {

struct EdgeStyle;

using InlineStyles = std::map<std::string, std::string>;

struct DiagramTheme {
    QColor background;
    QColor foreground;
    std::optional<QColor> line;
    std::optional<QColor> accent;
    std::optional<QColor> muted;
    std::optional<QColor> surface;
    std::optional<QColor> border;
    QFont font;
    double lineWidth = 1.5;
    double cornerRadius = 8;
    bool transparent = false;

    DiagramTheme();
    DiagramTheme(QColor background, QColor foreground);

    QColor effectiveLine() const;
    QColor effectiveAccent() const;
    QColor effectiveMuted() const;
    QColor effectiveSurface() const;
    QColor effectiveBorder() const;
    QColor subgraphHeaderColor() const;
    QColor effectiveArrow() const;
    QColor effectiveTextFaint() const;
    QColor effectiveTextSecondary() const;
    QColor keyBadgeColor() const;
    QColor effectiveInnerStroke() const;
    /// Background mixed towards the foreground by `amount`.
    QColor mix(double amount) const;

    QColor nodeFillColor(const InlineStyles& styles) const;
    QColor nodeStrokeColor(const InlineStyles& styles) const;
    QColor nodeTextColor(const InlineStyles& styles) const;
    // The same lookups from a node's own styles. Templates, so that a braced list of styles
    // ("{{"fill", ...}}", "{}") still means the styles and is not ambiguous.
    template <std::same_as<MermaidNode> Node> QColor nodeFillColor(const Node& node) const {
        return nodeFillColor(node.inlineStyles);
    }
    template <std::same_as<MermaidNode> Node> QColor nodeStrokeColor(const Node& node) const {
        return nodeStrokeColor(node.inlineStyles);
    }
    template <std::same_as<MermaidNode> Node> QColor nodeTextColor(const Node& node) const {
        return nodeTextColor(node.inlineStyles);
    }
    QColor edgeColor(const EdgeStyle& style) const;

    DiagramTheme withTransparent(bool value) const;

    /// Colours compared component-wise, fonts by equality, and the three numbers and the flag.
    bool operator==(const DiagramTheme& other) const;

    /// The built-in themes, in their fixed order, with their display names.
    static const std::vector<std::pair<std::string, DiagramTheme>>& allThemes();
    /// "Zinc Light" (the default), ...; looked up in any letter case, a blank counting as a
    /// hyphen: "Tokyo Night", "tokyo-night" and "TOKYO NIGHT" find the same theme.
    static std::optional<DiagramTheme> named(std::string_view name);
    static const DiagramTheme& defaultTheme();
    static const DiagramTheme& zincLight();
    static const DiagramTheme& zincDark();
    /// A theme from the colours of an editor theme (or any DiagramColors record).
    static DiagramTheme fromColors(const DiagramColors& colors);
};

/// The system font at a size in drawing units and a CSS weight (100 to 900).
QFont systemFont(double size, int weight);

} // namespace mermaid::native
