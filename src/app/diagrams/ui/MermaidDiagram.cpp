/*
 * Turns Mermaid text, a theme and spacing into a prepared diagram or an error text, and keeps a
 * locked table of such results. The constructor, and each setter that sees a real change, runs
 * prepare(), which parses and lays out on the calling thread; renderImage() then draws from that
 * result, so another scale costs no new layout. MermaidDiagram does not consult DiagramTable
 * itself: a caller that wants reuse makes a key with keyOf(), tries find() and hands a new result
 * to store().
 */
#include "app/diagrams/ui/MermaidDiagram.hpp"

#include <algorithm>

namespace tolvan::diagrams {

mermaid::LayoutConfig layoutConfigOf(const DiagramSpacing& spacing) {
    return {spacing.padding, spacing.nodeSpacing, spacing.layerSpacing, spacing.componentSpacing};
}

mermaid::ParseLimits appLimits() {
    mermaid::ParseLimits limits;
    limits.maxSourceBytes = 64u << 10;
    limits.maxLineBytes = 16u << 10;
    // A chart of 500 steps in chains (630 edges) is one a reader follows, and lays out in 0.15 s;
    // a few dozen nodes each joined to each other asked a gigabyte at 3,600 edges.
    limits.maxNodes = 1000;
    limits.maxEdges = 1000;
    limits.maxSubgraphDepth = 16;
    return limits;
}

// A source with 500 line breaks gets 10 + 0.02 * 500 = 20 seconds; 3,000 breaks would give 70,
// which is cut to 60.
double layoutSecondsOf(std::string_view source) {
    const auto lines = static_cast<double>(std::count(source.begin(), source.end(), '\n'));
    return std::min(10 + 0.02 * lines, 60.0);
}

mermaid::native::DiagramTheme themeOf(const QColor& background, const QColor& foreground,
                                      const QColor& accent, bool transparent, double textSize) {
    mermaid::native::DiagramTheme theme(background, foreground);
    if (textSize > 0)
        theme.font = mermaid::native::systemFont(textSize, 400);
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

// Compares field by field, so a field added to DiagramSpacing has to be added here too, or a
// change to it alone would prepare nothing.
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

// The old outcome is cleared before anything can fail, so a source that does not parse leaves no
// earlier diagram or bounds behind. The count rises for an empty source too.
void MermaidDiagram::prepare() {
    ++preparations_;
    parseError_.reset();
    prepared_.reset();
    bounds_ = QRectF();
    if (source_.empty())
        return;
    try {
        mermaid::native::MermaidImageRenderer renderer(theme_, layoutConfigOf(spacing_));
        renderer.limits = appLimits();
        prepared_ = renderer.prepare(source_);
        bounds_ = prepared_->bounds();
    } catch (const std::exception& error) {
        parseError_ = error.what();
    }
}

DiagramTable& DiagramTable::shared() {
    static DiagramTable table;
    return table;
}

std::string DiagramTable::keyOf(const mermaid::native::DiagramTheme& theme,
                                std::string_view source) {
    const auto colour = [](const QColor& c) { return c.name(QColor::HexArgb).toStdString(); };
    std::string key = colour(theme.background) + "|" + colour(theme.foreground) + "|" +
                      (theme.accent ? colour(*theme.accent) : std::string("nil")) + "|" +
                      std::to_string(theme.font.pixelSize()) + "|" +
                      (theme.transparent ? "clear" : "filled") + "|";
    // The source comes last because it may hold "|" itself; the fields before it cannot, so two
    // different inputs cannot run together into one key.
    key += source;
    return key;
}

std::optional<DiagramTable::Entry> DiagramTable::find(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    // Returns a copy made under the lock, which stays usable after another thread empties the
    // table.
    return found->second;
}

void DiagramTable::store(const std::string& key, Entry entry) {
    const std::lock_guard lock(mutex_);
    // With 201 entries held, a new key clears them all and is then stored alone; a key already
    // present is just replaced.
    if (entries_.size() > capacity && !entries_.contains(key))
        entries_.clear();
    entries_.insert_or_assign(key, std::move(entry));
}

std::size_t DiagramTable::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace tolvan::diagrams
