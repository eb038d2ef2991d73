#pragma once
// The screenshot editor's marks and gestures, without Qt: the chosen tool, colour, stroke width and
// text size; a drag that draws a mark, moves the selected one or places a text; numbered pins;
// one crop frame; undo and redo over whole mark lists; the zoom steps. All points are image
// points: the view divides by its drawing scale before it calls in.
//
// Threads: main thread only (plain values).

#include "app/review/ScreenshotReview.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// The editor's toolbar comes in two forms: the full one has a button per tool and the zoom,
/// colour and style controls in the row; the compact one folds the tools into one menu and zoom,
/// colour, width and text size into another. The full one is shown whenever it fits.
enum class ToolbarVariant { full, compact };

namespace toolbar {
/// An icon button's frame, the gap between controls, the padding around them and a divider's
/// width, in points.
inline constexpr double button = 36;
inline constexpr double spacing = 4;
inline constexpr double padding = 4;
inline constexpr double divider = 1;

/// The full toolbar's width: every tool, undo and redo, Delete while a mark is selected, the
/// zoom label (as wide as the view measured it), the colour and style menus and two dividers.
double fullWidth(bool withDelete, double zoomLabelWidth);
/// The form shown in `available` points.
ToolbarVariant variant(double available, bool withDelete, double zoomLabelWidth);
} // namespace toolbar

class ScreenshotEditor {
public:
    struct Choice {
        const char* name;
        double value;
    };
    struct Colour {
        const char* name;
        const char* value;
    };
    static const std::vector<Colour>& colours();
    static const std::vector<Choice>& widths();
    static const std::vector<double>& textSizes();
    /// How far outside its bounds a mark is still hit, in image points.
    static constexpr double hitSlop = 12;

    /// Makes the identifiers of new marks; random by default, fixed in tests.
    std::function<std::string()> newID;

    explicit ScreenshotEditor(std::function<std::string()> makeID);

    const std::vector<Mark>& marks() const { return marks_; }
    /// The marks with the one being drawn on top.
    std::vector<Mark> shownMarks() const;
    MarkTool tool() const { return tool_; }
    /// Chooses a tool; any tool but select lets go of the selection.
    void chooseTool(MarkTool tool);
    const std::string& colour() const { return colour_; }
    void setColour(std::string colour) { colour_ = std::move(colour); }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }
    const std::optional<std::string>& selected() const { return selected_; }
    const std::optional<MarkPoint>& textAt() const { return textAt_; }
    bool canUndo() const { return !history_.empty(); }
    bool canRedo() const { return !undone_.empty(); }

    /// A step of the drag that started at `start`, now at `at` (a click is a step and an end at
    /// the same point).
    void dragChanged(MarkPoint start, MarkPoint at);
    void dragEnded(MarkPoint at);
    /// The text typed for the place the text tool chose; an empty text adds nothing.
    void addText(const std::string& text);
    void cancelText() { textAt_.reset(); }
    void undo();
    void redo();
    /// Removes the selected mark.
    void deleteSelected();

    double zoom() const { return zoom_; }
    /// 1, 1.5, 2, then 1 again.
    void stepZoom();
    void setZoom(double zoom);
    /// "1×", "1.5×", "2×".
    std::string zoomText() const;

private:
    void record();
    Mark make(MarkTool tool, MarkPoint at) const;

    std::vector<Mark> marks_;
    std::vector<std::vector<Mark>> history_, undone_;
    MarkTool tool_ = MarkTool::arrow;
    std::string colour_ = "#0A84FF";
    double width_ = 4;
    double fontSize_ = 20;
    double zoom_ = 1;
    std::optional<std::string> selected_;
    std::optional<Mark> drawing_;
    std::optional<Mark> moving_;
    std::optional<MarkPoint> textAt_;
};

} // namespace tolvan
