/*
 * Describes the mark tools, measures and shifts marks, and packs a marked screenshot into a
 * feedback draft. The tool lookups all read one table, and the editor's hit test and moves rest on
 * bounds and moved. screenshotFeedback joins the page's address, the message and the image into a
 * draft with one comment and one attachment, whose file name screenshotAttachmentName derives from
 * the address.
 */
#include "app/review/ScreenshotReview.hpp"

#include "platform/Text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace tolvan {

namespace {

struct ToolName {
    MarkTool tool;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// rawValue, title and symbol index this table with the enum's value, so the entries must stand in
// the order of the MarkTool enumerators. A swapped pair would still compile and give each tool the
// other's names.
constexpr std::array<ToolName, 12> toolNames{{
    {MarkTool::select, "select", "Select", "cursorarrow"},
    {MarkTool::pan, "pan", "Pan", "hand.draw"},
    {MarkTool::arrow, "arrow", "Arrow", "arrow.up.right"},
    {MarkTool::rectangle, "rectangle", "Rectangle", "rectangle"},
    {MarkTool::line, "line", "Line", "line.diagonal"},
    {MarkTool::ellipse, "ellipse", "Ellipse", "circle"},
    {MarkTool::highlight, "highlight", "Highlight", "highlighter"},
    {MarkTool::blur, "blur", "Blur", "drop.halffull"},
    {MarkTool::text, "text", "Text", "textformat"},
    {MarkTool::number, "number", "Number", "1.circle.fill"},
    {MarkTool::crop, "crop", "Crop", "crop"},
    {MarkTool::freehand, "freehand", "Freehand", "scribble"},
}};

} // namespace

std::string_view rawValue(MarkTool tool) {
    return toolNames[static_cast<std::size_t>(tool)].raw;
}

// Matches exactly, case included: "arrow" is found, "Arrow" gives nothing.
std::optional<MarkTool> markTool(std::string_view raw) {
    for (const ToolName& t : toolNames)
        if (t.raw == raw)
            return t.tool;
    return std::nullopt;
}

std::string_view title(MarkTool tool) {
    return toolNames[static_cast<std::size_t>(tool)].title;
}

std::string_view symbol(MarkTool tool) {
    return toolNames[static_cast<std::size_t>(tool)].symbol;
}

const std::vector<MarkTool>& allMarkTools() {
    static const std::vector<MarkTool> tools = [] {
        std::vector<MarkTool> all;
        for (const ToolName& t : toolNames)
            all.push_back(t.tool);
        return all;
    }();
    return tools;
}

// Uses just the first and last point, in either direction: a drag from (50, 80) to (20, 100) gives
// x 20, y 80, width 30, height 20.
MarkRect Mark::rect() const {
    if (points.empty())
        return {};
    const MarkPoint& a = points.front();
    const MarkPoint& b = points.back();
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

MarkRect Mark::bounds() const {
    const MarkPoint p = points.empty() ? MarkPoint{} : points.front();
    switch (tool) {
    // The point is the top left corner and the width is an estimate of 0.6 of the font size per
    // grapheme. Five graphemes at size 20 give 60 by 26; a single one would give 12 and is widened
    // to 40, so short texts stay easy to hit.
    case MarkTool::text:
        return {p.x, p.y,
                std::max(fontSize * static_cast<double>(text::graphemeCount(text)) * 0.6, 40.0),
                fontSize * 1.3};
    // Here the point is the centre. Size 20 gives a radius of 14 and a box 28 wide; size 14 would
    // give 9.8 and is raised to 12.
    case MarkTool::number: {
        const double r = std::max(fontSize * 0.7, 12.0);
        return {p.x - r, p.y - r, 2 * r, 2 * r};
    }
    case MarkTool::freehand: {
        // A stroke can reach beyond its two ends, so all points are measured. An empty list has to
        // return first, since minmax_element would give end iterators that must not be
        // dereferenced.
        if (points.empty())
            return {};
        auto [minX, maxX] = std::minmax_element(points.begin(), points.end(),
                                                [](auto& a, auto& b) { return a.x < b.x; });
        auto [minY, maxY] = std::minmax_element(points.begin(), points.end(),
                                                [](auto& a, auto& b) { return a.y < b.y; });
        return {minX->x, minY->y, maxX->x - minX->x, maxY->y - minY->y};
    }
    default:
        return rect();
    }
}

// The copy keeps its id, by which the editor finds the mark again on the next step of a drag.
Mark Mark::moved(double dx, double dy) const {
    Mark copy = *this;
    for (MarkPoint& point : copy.points) {
        point.x += dx;
        point.y += dy;
    }
    return copy;
}

std::string screenshotAttachmentName(std::string_view address) {
    std::string_view rest = address;
    std::string host, port;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        // Cut off before the search for '@' and ':', so that those characters in a path or query
        // are not taken for user info or a port.
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view hostPart = authority;
        // A bracketed IPv6 host has colons of its own, so the port is looked for only after the
        // closing bracket. The host "::1" then fails the plain check, and with port 8080 the name
        // becomes review-page-8080.png.
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            hostPart = authority.substr(1, close == std::string_view::npos ? close : close - 1);
            authority = close == std::string_view::npos ? "" : authority.substr(close + 1);
            if (!authority.empty() && authority.front() == ':')
                port = authority.substr(1);
        } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        host = hostPart;
    }
    // Only a host and port made of plain characters reach a file name.
    auto plain = [](const std::string& s) {
        // The cast matters: isalnum is undefined for negative char values, which bytes outside
        // ASCII can be.
        return !s.empty() && std::isalnum(static_cast<unsigned char>(s.front())) &&
               std::all_of(s.begin(), s.end(), [](unsigned char c) {
                   return std::isalnum(c) || c == '.' || c == '-' || c == '_';
               });
    };
    if (!plain(host))
        host.clear();
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        port.clear();
    // Host localhost with port 3000 gives review-localhost-3000.png. An address without "://"
    // leaves both empty and gives review-page.png.
    return "review-" + (host.empty() ? std::string("page") : host) +
           (port.empty() ? "" : "-" + port) + ".png";
}

// The comment's title carries the address as given, while the attachment's name takes at most its
// host and port. Without a page context, a plain line with the address stands in for the context's
// section.
ReviewFeedbackDraft screenshotFeedback(ReviewDecision decision, std::string_view address,
                                       std::string_view comment,
                                       const std::vector<std::string>& errors, bool marked,
                                       const std::optional<ReviewPageContext>& pageContext,
                                       const std::string& machine, const ReviewTarget& target,
                                       std::string png, std::string commentID,
                                       std::string draftID) {
    ReviewFeedbackDraft draft;
    draft.id = std::move(draftID);
    draft.machine = machine;
    draft.target = target;
    draft.comments.push_back(
        ReviewComment{std::move(commentID), "Browser review - " + std::string(address),
                      pageContext ? pageContext->messageSection() : "Page: " + std::string(address),
                      ReviewMessage::text(decision, address, comment, errors, marked, pageContext),
                      std::nullopt});
    draft.attachments.push_back(
        ReviewFeedbackAttachment{screenshotAttachmentName(address), std::move(png)});
    return draft;
}

} // namespace tolvan
