#pragma once
// One diagram prepared once from its source, theme and spacing: the prepared diagram and its
// bounds, or the reason it cannot be drawn. Changing an input prepares again; setting an equal
// one does not. Copies share the prepared diagram.

#include "app/diagrams/DiagramFit.hpp"
#include "mermaid/native/DiagramTheme.hpp"
#include "mermaid/native/ImageRenderer.hpp"

#include <QImage>
#include <QRectF>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvan::diagrams {

/// The spacing as the layout takes it.
mermaid::LayoutConfig layoutConfigOf(const DiagramSpacing& spacing);

/// The bounds on a diagram the app lays out. Its sources come from transcripts, and the layout's
/// memory and time grow far faster than the text: 700 bytes of "&"-joined nodes (60 to 60, 3,600
/// edges) took the layout past a gigabyte. The parser's own limits, set to what a diagram that
/// can be read in a conversation holds, refuse such a text before anything is laid out; it is
/// then shown as its code with the reason.
mermaid::ParseLimits appLimits();

/// How long the layout of a source may hold a worker: 10 seconds and 20 ms more for each line
/// break, at most 60. A chart of 500 steps, each in a line of its own, lays out in 0.15 s, and
/// forty times as long unoptimised with the sanitizers, longer again on a loaded machine, where
/// 10 seconds ran out; a line of joined nodes, whose layout takes longest for its size, gains
/// nothing.
double layoutSecondsOf(std::string_view source);

/// The theme a view draws with: its appearance's colours (an invalid accent is none), the system
/// font (at `textSize` when it is above 0, a message's diagram at the conversation's text size),
/// line width 1.5, corner radius 8.
mermaid::native::DiagramTheme themeOf(const QColor& background, const QColor& foreground,
                                      const QColor& accent, bool transparent = false,
                                      double textSize = 0);

class MermaidDiagram {
public:
    MermaidDiagram(std::string source, mermaid::native::DiagramTheme theme,
                   DiagramSpacing spacing = {});

    const std::string& source() const { return source_; }
    const mermaid::native::DiagramTheme& theme() const { return theme_; }
    const DiagramSpacing& spacing() const { return spacing_; }
    void setSource(std::string source);
    void setTheme(mermaid::native::DiagramTheme theme);
    void setSpacing(DiagramSpacing spacing);

    /// The parse or layout error of the source; none for an empty source.
    const std::optional<std::string>& parseError() const { return parseError_; }
    /// Origin (0, 0), at least 1 by 1 with a diagram; empty without one.
    const QRectF& diagramBounds() const { return bounds_; }
    const std::optional<mermaid::native::PreparedDiagram>& preparedDiagram() const {
        return prepared_;
    }

    /// The diagram at `scale` pixels per unit, the background filled unless the theme is
    /// transparent; none without a diagram or past the image limits.
    std::optional<QImage> renderImage(double scale) const;

    /// How many times this value prepared (for callers that cache what they drew).
    int preparations() const { return preparations_; }

private:
    void prepare();

    std::string source_;
    mermaid::native::DiagramTheme theme_;
    DiagramSpacing spacing_;
    std::optional<std::string> parseError_;
    QRectF bounds_;
    std::optional<mermaid::native::PreparedDiagram> prepared_;
    int preparations_ = 0;
};

/// Prepared diagrams (or why a source cannot be drawn) by theme and source, kept for the whole
/// run: a message drawn again (scrolled back into view, shown in another pane, its bubble made
/// anew) is not parsed and laid out again. A new entry past 200 empties the table first, so it
/// bounds itself without tracking use. Any thread may ask; two askers of a key not yet stored
/// may both prepare it, and the last one stored stays.
class DiagramTable {
public:
    struct Entry {
        std::optional<mermaid::native::PreparedDiagram> diagram;
        std::string error; ///< set when there is no diagram
    };
    static constexpr std::size_t capacity = 200;

    /// The one table the app's diagram views share.
    static DiagramTable& shared();
    /// The theme's background, foreground, accent ("nil" without one), font size and whether it
    /// fills its background, then the source.
    static std::string keyOf(const mermaid::native::DiagramTheme& theme, std::string_view source);

    std::optional<Entry> find(const std::string& key) const;
    void store(const std::string& key, Entry entry);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace tolvan::diagrams
