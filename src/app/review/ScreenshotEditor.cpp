/*
 * Turns drags and typed text into edits of one mark list, keeping whole copies of earlier lists
 * for undo. dragChanged picks up a mark into moving_ or starts one in drawing_, and dragEnded lets
 * go of it or commits it. A shape being drawn stays outside marks_ until then, so shownMarks joins
 * the two. Text takes two calls: dragEnded stores the place and addText makes the mark.
 */
#include "app/review/ScreenshotEditor.hpp"

#include <algorithm>
#include <cstdio>

namespace tolvan {

const std::vector<ScreenshotEditor::Colour>& ScreenshotEditor::colours() {
    static const std::vector<Colour> all{
        {"Blue", "#0A84FF"}, {"Yellow", "#FFD60A"}, {"Red", "#FF453A"}, {"Green", "#30D158"}};
    return all;
}

const std::vector<ScreenshotEditor::Choice>& ScreenshotEditor::widths() {
    static const std::vector<Choice> all{{"Thin", 2}, {"Medium", 4}, {"Heavy", 8}, {"Bold", 12}};
    return all;
}

const std::vector<double>& ScreenshotEditor::textSizes() {
    static const std::vector<double> all{14, 20, 28, 40};
    return all;
}

ScreenshotEditor::ScreenshotEditor(std::function<std::string()> makeID)
    : newID(std::move(makeID)) {}

std::vector<Mark> ScreenshotEditor::shownMarks() const {
    std::vector<Mark> shown = marks_;
    if (drawing_)
        shown.push_back(*drawing_);
    return shown;
}

void ScreenshotEditor::chooseTool(MarkTool tool) {
    tool_ = tool;
    if (tool != MarkTool::select)
        selected_.reset();
}

// Has to run before marks_ changes, since it saves the list as it stands. A new edit also ends the
// redo path, because the undone lists no longer follow from it.
void ScreenshotEditor::record() {
    history_.push_back(marks_);
    undone_.clear();
}

Mark ScreenshotEditor::make(MarkTool tool, MarkPoint at) const {
    Mark mark;
    mark.id = newID();
    mark.tool = tool;
    mark.color = colour_;
    mark.width = width_;
    mark.points = {at};
    return mark;
}

// With select, the first step copies the mark and each step shifts that copy by the whole distance
// from start. A mark at x 100 dragged from 10 to 15 and then to 30 stands at 105, then 120; adding
// step to step would give 125.
void ScreenshotEditor::dragChanged(MarkPoint start, MarkPoint at) {
    switch (tool_) {
    case MarkTool::select: {
        if (!moving_) {
            // Searches from the back, so the later of two overlapping marks is hit. Bounds from x
            // 100 to 150 take presses from 88 to 162.
            auto hit = std::find_if(marks_.rbegin(), marks_.rend(), [&](const Mark& m) {
                const MarkRect b = m.bounds();
                return start.x >= b.x - hitSlop && start.x <= b.x + b.width + hitSlop &&
                       start.y >= b.y - hitSlop && start.y <= b.y + b.height + hitSlop;
            });
            if (hit == marks_.rend()) {
                selected_.reset();
                return;
            }
            selected_ = hit->id;
            moving_ = *hit;
            // A click that moves nothing is still a step: undo gives back the list before it.
            record();
        }
        // Always from where the mark was when the move began, never step upon step.
        for (Mark& m : marks_)
            if (m.id == moving_->id)
                m = moving_->moved(at.x - start.x, at.y - start.y);
        return;
    }
    case MarkTool::pan:
    case MarkTool::text:
    case MarkTool::number:
        return;
    default:
        if (!drawing_) {
            drawing_ = make(tool_, start);
            drawing_->fontSize = 20;
        }
        if (tool_ == MarkTool::freehand)
            drawing_->points.push_back(at);
        else
            drawing_->points = {start, at};
    }
}

void ScreenshotEditor::dragEnded(MarkPoint at) {
    switch (tool_) {
    case MarkTool::select:
        moving_.reset();
        return;
    case MarkTool::pan:
        return;
    case MarkTool::text:
        textAt_ = at;
        return;
    case MarkTool::number: {
        // Pins 1 and 3 make the next one 4, so a gap is not filled; once pin 3 is deleted the next
        // is 2.
        int highest = 0;
        for (const Mark& m : marks_)
            highest = std::max(highest, m.number);
        Mark pin = make(MarkTool::number, at);
        pin.number = highest + 1;
        pin.fontSize = fontSize_;
        record();
        marks_.push_back(std::move(pin));
        return;
    }
    default:
        break;
    }
    if (!drawing_)
        return;
    Mark drawn = std::move(*drawing_);
    // Moving the value out leaves the optional engaged, so without this reset the next drag would
    // continue the old mark.
    drawing_.reset();
    const MarkRect r = drawn.rect();
    // A slip of the pointer is no mark; a freehand dot is.
    if (drawn.tool != MarkTool::freehand && r.width < 3 && r.height < 3)
        return;
    // Recorded before the old crop frame is erased, so one undo brings that frame back. A crop too
    // small to keep has already returned and leaves the old frame in place.
    record();
    if (drawn.tool == MarkTool::crop)
        std::erase_if(marks_, [](const Mark& m) { return m.tool == MarkTool::crop; });
    marks_.push_back(std::move(drawn));
}

void ScreenshotEditor::addText(const std::string& text) {
    const std::optional<MarkPoint> at = textAt_;
    // Cleared before the checks, so an empty text also ends the placement.
    textAt_.reset();
    if (!at || text.empty())
        return;
    Mark mark = make(MarkTool::text, *at);
    mark.text = text;
    mark.fontSize = fontSize_;
    record();
    marks_.push_back(std::move(mark));
}

void ScreenshotEditor::undo() {
    if (history_.empty())
        return;
    undone_.push_back(std::move(marks_));
    marks_ = std::move(history_.back());
    history_.pop_back();
    selected_.reset();
}

// Needs no reset of selected_: undo cleared it, and selecting a mark records a step, which empties
// undone_.
void ScreenshotEditor::redo() {
    if (undone_.empty())
        return;
    history_.push_back(std::move(marks_));
    marks_ = std::move(undone_.back());
    undone_.pop_back();
}

void ScreenshotEditor::deleteSelected() {
    if (!selected_)
        return;
    record();
    const std::string id = *selected_;
    std::erase_if(marks_, [&](const Mark& m) { return m.id == id; });
    selected_.reset();
}

void ScreenshotEditor::stepZoom() {
    zoom_ = zoom_ >= 2 ? 1 : zoom_ + 0.5;
}

void ScreenshotEditor::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, 1.0, 2.0);
}

std::string ScreenshotEditor::zoomText() const {
    if (zoom_ == 1)
        return "1×";
    char text[32];
    std::snprintf(text, sizeof text, "%g×", zoom_);
    return text;
}

namespace toolbar {

// With 12 tools and no Delete there are 16 buttons and 19 controls: 8 + 576 + 2 + 72 = 658 plus
// the label. Delete adds its 36 and one more gap of 4.
double fullWidth(bool withDelete, double zoomLabelWidth) {
    // Tools, undo, redo, colour and style are icon buttons; Delete only while it shows.
    const int buttons = static_cast<int>(allMarkTools().size()) + 4 + (withDelete ? 1 : 0);
    const int controls = buttons + 2 /* dividers */ + 1 /* zoom */;
    return 2 * padding + buttons * button + 2 * divider + zoomLabelWidth + (controls - 1) * spacing;
}

ToolbarVariant variant(double available, bool withDelete, double zoomLabelWidth) {
    return fullWidth(withDelete, zoomLabelWidth) <= available ? ToolbarVariant::full
                                                              : ToolbarVariant::compact;
}

} // namespace toolbar

} // namespace tolvan
