#include "app/diagrams/ui/MermaidDiagram.hpp"

namespace tolvan::diagrams {

mermaid::LayoutConfig layoutConfigOf(const DiagramSpacing& spacing) {
    return {spacing.padding, spacing.nodeSpacing, spacing.layerSpacing, spacing.componentSpacing};
}

mermaid::native::DiagramTheme themeOf(const QColor& background, const QColor& foreground,
                                      const QColor& accent, bool transparent) {
    mermaid::native::DiagramTheme theme(background, foreground);
    if (accent.isValid())
        theme.accent = accent;
    theme.transparent = transparent;
    return theme;
}

MermaidDiagram::MermaidDiagram(std::string source, mermaid::native::DiagramTheme theme,
                               DiagramSpacing spacing)
    : source_(std::move(source)), theme_(std::move(theme)), spacing_(spacing) {
    prepare();
}

void MermaidDiagram::setSource(std::string source) {
    if (source == source_)
        return;
    source_ = std::move(source);
    prepare();
}

void MermaidDiagram::setTheme(mermaid::native::DiagramTheme theme) {
    if (theme == theme_)
        return;
    theme_ = std::move(theme);
    prepare();
}

void MermaidDiagram::setSpacing(DiagramSpacing spacing) {
    if (spacing.padding == spacing_.padding && spacing.nodeSpacing == spacing_.nodeSpacing &&
        spacing.layerSpacing == spacing_.layerSpacing &&
        spacing.componentSpacing == spacing_.componentSpacing)
        return;
    spacing_ = spacing;
    prepare();
}

std::optional<QImage> MermaidDiagram::renderImage(double scale) const {
    if (!prepared_)
        return std::nullopt;
    return mermaid::native::renderPrepared(*prepared_, theme_, scale);
}

void MermaidDiagram::prepare() {
    ++preparations_;
    parseError_.reset();
    prepared_.reset();
    bounds_ = QRectF();
    if (source_.empty())
        return;
    try {
        const mermaid::native::MermaidImageRenderer renderer(theme_, layoutConfigOf(spacing_));
        prepared_ = renderer.prepare(source_);
        bounds_ = prepared_->bounds();
    } catch (const std::exception& error) {
        parseError_ = error.what();
    }
}

} // namespace tolvan::diagrams
