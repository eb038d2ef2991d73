#pragma once
// Diagram label text: normalising what the source writes (line breaks, tags, Markdown-style
// emphasis), XML escaping, removing the inline formatting tags, and writing a possibly multi-line
// formatted label as SVG text.

#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

/// Normalises label text from diagram source: surrounding double quotes dropped, br tags and a
/// written backslash-n become line feeds, sub/sup/small/mark tags dropped, **x** becomes <b>x</b>,
/// *x* becomes <i>x</i> and ~~x~~ becomes <s>x</s>.
std::string normalizeBrTags(std::string_view text);

/// Replaces & < > " and ' by their XML entities (& first, so entities are escaped again).
std::string escapeXml(std::string_view text);

/// Removes the inline formatting tags b, strong, i, em, u, s and del (in any letter case).
std::string stripFormattingTags(std::string_view text);

/// One line of label text as SVG character content: escaped text, with formatted runs in tspan
/// elements.
std::string renderInlineFormatting(std::string_view line);

/// A run of one label line in one set of styles, its tags removed.
struct StyledRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool operator==(const StyledRun&) const = default;
};

/// One line of label text cut into its styled runs, for drawings that set each run in its own
/// font; a line without formatting tags is one plain run (none when it is empty).
std::vector<StyledRun> formattedRuns(std::string_view line);

/// True when the text holds an inline formatting tag.
bool hasFormattingTags(std::string_view text);

/// A label as one SVG text element centred on (cx, cy); several lines become tspan rows.
std::string renderMultilineText(std::string_view text, double cx, double cy, double fontSize,
                                std::string_view attrs, double baselineShift);

/// A background rectangle (the text box grown by padding, centred on (cx, cy)), a line feed and
/// the text element.
std::string renderMultilineTextWithBackground(std::string_view text, double cx, double cy,
                                              double textWidth, double textHeight, double fontSize,
                                              double padding, std::string_view textAttrs,
                                              std::string_view bgAttrs);

/// The shortest decimal text that reads back as the same double, always with a fractional part
/// or exponent (15 gives "15.0").
std::string formatNumber(double value);

} // namespace mermaid
