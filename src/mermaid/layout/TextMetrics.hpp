#pragma once
// Deterministic text measuring from per-character width classes and the advances of the face
// viewers fall back to (DejaVu Sans) where the document's own font is missing: no font engine
// takes part, so a layout is the same on every machine, and its boxes hold their text in either
// face. A drawing that sets its labels in real fonts (the native renderer) puts its own measure in
// place of the estimate for the layouts it runs, so its boxes hold the text it draws.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

/// A line height of 1.3 times the font size.
inline constexpr double LINE_HEIGHT_RATIO = 1.3;

/// A measured, possibly multi-line label.
struct MultilineMetrics {
    double width = 0;               ///< the widest line
    double height = 0;              ///< all lines
    std::vector<std::string> lines; ///< the lines as split, tags not removed
    double lineHeight = 0;          ///< the height of one line
    bool operator==(const MultilineMetrics&) const = default;
};

/// The width in em of one character (an extended grapheme cluster, given as UTF-8).
double getCharWidth(std::string_view character);

/// The width in pixels of one line of text (formatting tags already removed) at a font size and
/// CSS weight, as a drawing with real fonts sets it.
using LineWidthMeasure =
    std::function<double(std::string_view line, double fontSize, int fontWeight)>;

/// While alive, measureTextWidth on this thread (and so every layout and SVG writer run on it)
/// asks `measure` instead of estimating. Scopes nest, the innermost winning; other threads keep
/// measuring as they did.
class ScopedLineWidthMeasure {
public:
    explicit ScopedLineWidthMeasure(LineWidthMeasure measure);
    ~ScopedLineWidthMeasure();
    ScopedLineWidthMeasure(const ScopedLineWidthMeasure&) = delete;
    ScopedLineWidthMeasure& operator=(const ScopedLineWidthMeasure&) = delete;

private:
    LineWidthMeasure measure_;
    const LineWidthMeasure* previous_;
};

/// The estimated width in pixels: fontSize × 0.15 + ratio(weight) × fontSize × Σ character widths,
/// or the text's advance in DejaVu Sans (Bold from weight 600) where that is wider; the scoped
/// measure's width instead while one is installed on this thread.
double measureTextWidth(std::string_view text, double fontSize, int fontWeight);
/// The same for a text drawn at `drawnWeight` though its box is estimated at `fontWeight` (class
/// and entity names are drawn bold): the class estimate reads `fontWeight`, the fallback face and
/// a scoped measure `drawnWeight`.
double measureTextWidth(std::string_view text, double fontSize, int fontWeight, int drawnWeight);

/// Splits at line feeds, measures each line without its inline formatting tags.
MultilineMetrics measureMultilineText(std::string_view text, double fontSize, int fontWeight);

/// True when the text holds an emoji (Emoji_Presentation or Extended_Pictographic).
bool containsEmoji(std::string_view text);

/// True when the code point lies in one of the wide (two-column) ranges.
bool isFullWidthCodePoint(char32_t codePoint);

/// The number of extended grapheme clusters of the text.
std::size_t characterCount(std::string_view text);

} // namespace mermaid
