#pragma once
// Screenshot review without Qt: the marks drawn on a captured page (arrows, boxes, highlights,
// blurred areas, text, numbered badges, a crop, freehand strokes), their geometry in image
// points, and the feedback draft a marked screenshot is sent as.
//
// Threads: values only; any thread.

#include "core/review/ReviewFeedback.hpp"
#include "core/review/ReviewMessage.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

enum class MarkTool {
    select,
    pan,
    arrow,
    rectangle,
    line,
    ellipse,
    highlight,
    blur,
    text,
    number,
    crop,
    freehand
};

std::string_view rawValue(MarkTool tool);
/// The tool of exactly that raw value (case matters); nothing for any other text.
std::optional<MarkTool> markTool(std::string_view raw);
std::string_view title(MarkTool tool);
/// The name of the system symbol a tool is shown with ("cursorarrow", "scribble").
std::string_view symbol(MarkTool tool);
const std::vector<MarkTool>& allMarkTools();

struct MarkPoint {
    double x = 0;
    double y = 0;
    bool operator==(const MarkPoint&) const = default;
};

struct MarkRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MarkRect&) const = default;
};

/// One mark in image points (origin top-left, y downwards).
struct Mark {
    std::string id;
    MarkTool tool = MarkTool::arrow;
    std::string color = "#0A84FF";
    double width = 4;
    std::vector<MarkPoint> points;
    std::string text;
    int number = 0;
    double fontSize = 20;
    bool operator==(const Mark&) const = default;

    /// The rectangle spanned by the first and last points.
    MarkRect rect() const;
    /// What the editor hit-tests and outlines when the mark is selected.
    MarkRect bounds() const;
    Mark moved(double dx, double dy) const;
};

/// The picture's attachment name: "review-" and the page's host (or "page"), "-" and the port
/// when the address names one, ".png".
std::string screenshotAttachmentName(std::string_view address);

/// The feedback a marked screenshot is sent as: one comment carrying the review message, and
/// the picture attached.
ReviewFeedbackDraft screenshotFeedback(ReviewDecision decision, std::string_view address,
                                       std::string_view comment,
                                       const std::vector<std::string>& errors, bool marked,
                                       const std::optional<ReviewPageContext>& pageContext,
                                       const std::string& machine, const ReviewTarget& target,
                                       std::string png, std::string commentID, std::string draftID);

} // namespace tolvan
