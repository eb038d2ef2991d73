/*
 * Turns label source into a small tag language and then into SVG text. normalizeBrTags comes
 * first: it reduces breaks to line feeds and emphasis marks to b, i and s tags. The rendering
 * functions split that text at line feeds and cut each line into segments at its formatting tags,
 * and escape the text only after the cutting, since escaped tags would no longer be recognised.
 * matchTag is the shared recogniser, so stripping, detecting and rendering agree on what counts as
 * a formatting tag.
 */
#include "mermaid/parse/LabelText.hpp"

#include "mermaid/parse/Scan.hpp"

#include <array>
#include <charconv>
#include <vector>

namespace mermaid {

namespace label_text {

/// A tag "<" "/"? name \s* ">" at i whose name is one of names (ASCII, any letter case). Returns
/// the offset after it and the index of the name, or 0 when there is none.
template <std::size_t N>
std::size_t matchTag(std::string_view s, std::size_t i,
                     const std::array<std::string_view, N>& names, bool* closing, int* which) {
    // A match ends at least three characters after i, so 0 is free to mean "no tag".
    if (i >= s.size() || s[i] != '<')
        return 0;
    std::size_t p = i + 1;
    *closing = p < s.size() && s[p] == '/';
    if (*closing)
        ++p;
    int index = 0;
    for (std::string_view name : names) {
        // This is only a prefix test; the ">" required after optional space is what keeps "b" from
        // matching a br tag, or "s" a sub tag.
        if (scan::startsWithNoCase(s, p, name)) {
            std::size_t q = scan::skipSpace(s, p + name.size());
            if (q < s.size() && s[q] == '>') {
                *which = index;
                return q + 1;
            }
        }
        ++index;
    }
    return 0;
}

/// A table of, for every offset, the first offset at or after it where needle starts (npos when
/// none), so repeated searches over one text stay linear.
std::vector<std::size_t> nextOccurrences(std::string_view s, std::string_view needle) {
    // The extra last entry lets callers look up the offset s.size() without a bounds check. For
    // "a**b**" and the needle "**" the table is 1, 1, 4, 4, 4, npos, npos.
    std::vector<std::size_t> next(s.size() + 1, std::string_view::npos);
    // Filling from the back lets each entry reuse the answer of the one after it.
    for (std::size_t i = s.size(); i-- > 0;)
        next[i] = s.substr(i).starts_with(needle) ? i : next[i + 1];
    return next;
}

/// For every offset, the first offset at or after it where a line terminator starts.
std::vector<std::size_t> nextLineTerminators(std::string_view s) {
    std::vector<bool> starts(s.size(), false);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t after = 0;
        // Only offsets where a code point starts are marked; the continuation bytes of a
        // multi-byte character stay false.
        starts[i] = scan::isLineTerminator(scan::decodeAt(s, i, &after));
        i = after;
    }
    std::vector<std::size_t> next(s.size() + 1, std::string_view::npos);
    for (std::size_t i = s.size(); i-- > 0;)
        next[i] = starts[i] ? i : next[i + 1];
    return next;
}

/// Replaces every "MARK label MARK" (the shortest non-empty label on one line) by
/// open + label + close, left to right.
std::string replaceDelimited(std::string_view s, std::string_view mark, std::string_view open,
                             std::string_view close) {
    // Text without the mark skips building both tables.
    if (s.find(mark) == std::string_view::npos)
        return std::string(s);
    auto next = nextOccurrences(s, mark);
    auto breaks = nextLineTerminators(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        if (next[i] == i && i + mark.size() < s.size()) {
            // Searching one byte past the label's start forces a non-empty label: "****" finds no
            // closing mark and is copied unchanged. The size test above keeps this index within
            // the table.
            std::size_t from = i + mark.size() + 1;
            std::size_t end = next[from];
            std::size_t labelStart = i + mark.size();
            // A line terminator before the closing mark cancels the match. The opening mark is
            // then copied byte by byte and the search goes on from the next byte.
            if (end != std::string_view::npos &&
                (breaks[labelStart] == std::string_view::npos || breaks[labelStart] >= end)) {
                out += open;
                out.append(s.substr(labelStart, end - labelStart));
                out += close;
                i = end + mark.size();
                continue;
            }
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

/// "*x*" to "<i>x</i>" where x neither starts nor ends with white space or an asterisk.
std::string replaceItalic(std::string_view s) {
    if (s.find('*') == std::string_view::npos)
        return std::string(s);
    auto next = nextOccurrences(s, "*");
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '*' && i + 1 < s.size()) {
            std::size_t afterFirst = 0;
            char32_t first = scan::decodeAt(s, i + 1, &afterFirst);
            // An asterisk followed by white space or another asterisk cannot open emphasis, so "2
            // * 3" stays as written.
            if (first != '*' && !scan::isPatternSpace(first)) {
                // The nearest asterisk after the first character is the only candidate, so the
                // emphasised text never holds an asterisk itself. The search starts after the
                // whole first code point, which may be several bytes long.
                std::size_t close = next[afterFirst];
                if (close != std::string_view::npos) {
                    // With a single character between the asterisks, the test of the first
                    // character already covers the last one.
                    bool ok = close == afterFirst;
                    if (!ok) {
                        std::size_t lastStart = 0;
                        ok = !scan::isPatternSpace(scan::decodeBefore(s, close, &lastStart));
                    }
                    if (ok) {
                        out += "<i>";
                        out.append(s.substr(i + 1, close - i - 1));
                        out += "</i>";
                        i = close + 1;
                        continue;
                    }
                }
            }
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

// A stretch of text between formatting tags, with the styles in force there.
struct StyledSegment {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};

// The order is tied to the switch in parseFormattedSegments, which picks the style by index: 0 and
// 1 bold, 2 and 3 italic, 4 underline, the rest strikethrough.
constexpr std::array<std::string_view, 7> formattingTagNames{"b", "strong", "i",  "em",
                                                             "u", "s",      "del"};
constexpr std::array<std::string_view, 4> droppedTagNames{"sub", "sup", "small", "mark"};

constexpr const std::array<std::string_view, 7>& formattingTags() {
    return formattingTagNames;
}

// Cuts a line at its formatting tags, keeping one on/off flag per style instead of a stack. Tags
// may therefore overlap, which normalizeBrTags can produce: "***x***" closes its b before its i,
// and x still comes out both bold and italic. A second opening tag of the same style has no extra
// effect, and a style left open lasts to the end of the line.
std::vector<StyledSegment> parseFormattedSegments(std::string_view s) {
    std::vector<StyledSegment> segments;
    StyledSegment current;
    std::size_t position = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '<')
            continue;
        bool closing = false;
        int which = 0;
        std::size_t end = matchTag(s, i, formattingTags(), &closing, &which);
        if (end == 0)
            continue;
        // Adjacent tags have no text between them and give no segment, so a line made only of tags
        // yields an empty list.
        if (i > position) {
            current.text = std::string(s.substr(position, i - position));
            segments.push_back(current);
        }
        bool on = !closing;
        switch (which) {
        case 0:
        case 1:
            current.bold = on;
            break;
        case 2:
        case 3:
            current.italic = on;
            break;
        case 4:
            current.underline = on;
            break;
        default:
            current.strikethrough = on;
            break;
        }
        position = end;
        // The loop's own increment then lands on the first character after the tag.
        i = end - 1;
    }
    if (position < s.size()) {
        current.text = std::string(s.substr(position));
        segments.push_back(current);
    }
    return segments;
}

// Plain segments are returned without a tspan; the others get one that carries all their styles.
std::string renderStyledSegment(const StyledSegment& segment) {
    std::string escaped = escapeXml(segment.text);
    if (!segment.bold && !segment.italic && !segment.underline && !segment.strikethrough)
        return escaped;
    std::string out = "<tspan";
    if (segment.bold)
        out += " font-weight=\"bold\"";
    if (segment.italic)
        out += " font-style=\"italic\"";
    // Both decorations have to share one attribute value, because an XML element may not repeat an
    // attribute.
    if (segment.underline || segment.strikethrough) {
        out += " text-decoration=\"";
        if (segment.underline)
            out += "underline";
        if (segment.underline && segment.strikethrough)
            out += ' ';
        if (segment.strikethrough)
            out += "line-through";
        out += '"';
    }
    out += '>';
    out += escaped;
    out += "</tspan>";
    return out;
}

bool hasFormattingTag(std::string_view s) {
    for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
        bool closing = false;
        int which = 0;
        if (matchTag(s, i, formattingTags(), &closing, &which) != 0)
            return true;
    }
    return false;
}

// Returns views into s and at least one line, so lines[0] exists even for an empty label. A final
// line feed adds an empty last line.
std::vector<std::string_view> splitLines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(s.substr(start));
            return lines;
        }
        lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace label_text

std::string normalizeBrTags(std::string_view text) {
    std::string_view s = text;
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
    // Only one pair is removed.
    if (s.size() > 1 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    // Line breaks (<br>, <br/>, <br />, any case) and the written "\n"; sub, sup, small and mark
    // tags are dropped with their content kept.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            if (scan::startsWithNoCase(s, i + 1, "br")) {
                // i + 3 is the offset just after "<br". Anything other than space, an optional
                // slash and ">" from there leaves the "<" to be copied as ordinary text.
                std::size_t p = scan::skipSpace(s, i + 3);
                if (p < s.size() && s[p] == '/')
                    ++p;
                if (p < s.size() && s[p] == '>') {
                    out.push_back('\n');
                    i = p + 1;
                    continue;
                }
            }
        } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out.push_back('\n');
            i += 2;
            continue;
        } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
            // A line of a label ended in a backslash means the break the next line gives.
            ++i;
            continue;
        }
        out.push_back(s[i]);
        ++i;
    }
    std::string dropped;
    dropped.reserve(out.size());
    for (std::size_t i = 0; i < out.size();) {
        bool closing = false;
        int which = 0;
        std::size_t end = out[i] == '<' ? label_text::matchTag(out, i, label_text::droppedTagNames,
                                                               &closing, &which)
                                        : 0;
        if (end != 0) {
            i = end;
            continue;
        }
        dropped.push_back(out[i]);
        ++i;
    }
    // Bold must run before italic: replaceItalic alone would turn "**x**" into an italic x with a
    // stray asterisk on each side. The tags inserted here are ones the formatting functions
    // recognise.
    std::string bold = label_text::replaceDelimited(dropped, "**", "<b>", "</b>");
    std::string italic = label_text::replaceItalic(bold);
    return label_text::replaceDelimited(italic, "~~", "<s>", "</s>");
}

// Works in one pass over the input, so the ampersands it inserts are not escaped again within the
// call. Bytes of multi-byte characters pass through unchanged.
std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Opening and closing tags are removed one by one without pairing them, so an unmatched tag goes
// too. Any other "<" is kept.
std::string stripFormattingTags(std::string_view text) {
    if (text.find('<') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool closing = false;
        int which = 0;
        std::size_t end =
            text[i] == '<'
                ? label_text::matchTag(text, i, label_text::formattingTags(), &closing, &which)
                : 0;
        if (end != 0) {
            i = end;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// Tags outside the formatting set are escaped with the rest of the text and so show up literally
// in the drawing.
std::string renderInlineFormatting(std::string_view line) {
    if (!label_text::hasFormattingTag(line))
        return escapeXml(line);
    std::string out;
    for (const auto& segment : label_text::parseFormattedSegments(line))
        out += label_text::renderStyledSegment(segment);
    return out;
}

// Uses the same cutting as renderInlineFormatting but returns the text unescaped, as it is not
// going into XML here.
std::vector<StyledRun> formattedRuns(std::string_view line) {
    std::vector<StyledRun> runs;
    if (!label_text::hasFormattingTag(line)) {
        if (!line.empty())
            runs.push_back({std::string(line)});
        return runs;
    }
    for (auto& segment : label_text::parseFormattedSegments(line))
        runs.push_back({std::move(segment.text), segment.bold, segment.italic, segment.underline,
                        segment.strikethrough});
    return runs;
}

bool hasFormattingTags(std::string_view text) {
    return label_text::hasFormattingTag(text);
}

std::string formatNumber(double value) {
    char buffer[64];
    // Without a format or precision argument to_chars writes the shortest text that round-trips,
    // and it ignores the locale, so the decimal sign is always a point.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // The "e" catches exponents such as "1e+30" and the "n" catches "inf" and "nan", none of which
    // may get ".0" appended.
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

// Copies attrs as they stand into the text element, so they must already be well-formed XML
// attributes. No text-anchor is written here; horizontal centring on cx depends on attrs providing
// it.
std::string renderMultilineText(std::string_view text, double cx, double cy, double fontSize,
                                std::string_view attrs, double baselineShift) {
    auto lines = label_text::splitLines(text);
    std::string out = "<text x=\"" + formatNumber(cx) + "\" y=\"" + formatNumber(cy) + "\"";
    out += ' ';
    out += attrs;
    if (lines.size() == 1) {
        out += " dy=\"" + formatNumber(fontSize * baselineShift) + "\">";
        out += renderInlineFormatting(lines[0]);
        out += "</text>";
        return out;
    }
    out += '>';
    double lineHeight = fontSize * 1.3;
    double n = static_cast<double>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each dy is relative to the row before, so only the first row carries the offset that
        // centres the block. With font size 10, shift 0.35 and three lines, the line height is 13
        // and the first dy is 3.5 - 13 = -9.5; the baselines fall at -9.5, 3.5 and 16.5 from cy,
        // the middle one where a single line would sit.
        double dy = i == 0 ? fontSize * baselineShift + lineHeight * ((n - 1) * -0.5) : lineHeight;
        // Repeating x brings every row back to cx; otherwise a row would continue where the last
        // one ended.
        out += "<tspan x=\"" + formatNumber(cx) + "\" dy=\"" + formatNumber(dy) + "\">";
        out += renderInlineFormatting(lines[i]);
        out += "</tspan>";
    }
    out += "</text>";
    return out;
}

std::string renderMultilineTextWithBackground(std::string_view text, double cx, double cy,
                                              double textWidth, double textHeight, double fontSize,
                                              double padding, std::string_view textAttrs,
                                              std::string_view bgAttrs) {
    // Padding is added on both sides: a text width of 40 with padding 4 at cx 100 gives a box 48
    // wide starting at x 76.
    double boxWidth = textWidth + padding * 2;
    double boxHeight = textHeight + padding * 2;
    std::string out = "<rect x=\"" + formatNumber(cx - boxWidth / 2) + "\" y=\"" +
                      formatNumber(cy - boxHeight / 2) + "\" width=\"" + formatNumber(boxWidth) +
                      "\" height=\"" + formatNumber(boxHeight) + "\" ";
    out += bgAttrs;
    out += " />\n";
    // SVG paints in document order, so the text must follow the rectangle to appear on top of it.
    out += renderMultilineText(text, cx, cy, fontSize, textAttrs, 0.35);
    return out;
}

} // namespace mermaid
