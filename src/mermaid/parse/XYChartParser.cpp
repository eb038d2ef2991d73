/*
 * Turns the lines of an xy chart into an XYChart. parseXYChart offers each line to a fixed
 * sequence of matchers; a matcher returns nothing for a line it cannot read, so the line passes on
 * to the next one and may end up ignored. After the last line, a missing value-axis range is
 * worked out from the series, and only then are entities decoded, when quotes and commas have done
 * their work as separators. Chart numbers go through parseDecimal, which keeps them finite.
 */
#include "mermaid/parse/XYChart.hpp"

#include "mermaid/parse/LineText.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mermaid {

const char* rawValue(XYSeriesType type) {
    return type == XYSeriesType::bar ? "bar" : "line";
}

std::optional<XYSeriesType> xySeriesType(std::string_view raw) {
    if (raw == "bar")
        return XYSeriesType::bar;
    if (raw == "line")
        return XYSeriesType::line;
    return std::nullopt;
}

namespace xychart_parser {

namespace lt = linetext;

// The text between the first and the last double quote when they are two different quotes.
std::optional<std::string_view> quotedSpan(std::string_view text, std::size_t& last) {
    // Searching from both ends keeps inner quotes in the text: `"a "b" c"` gives `a "b" c`, and
    // `""` gives an empty text rather than nothing. `last` is an offset into `text` and is
    // meaningful only when a span is returned; parseAxisRange uses it to cut the title off.
    const std::size_t first = text.find('"');
    if (first == std::string_view::npos)
        return std::nullopt;
    last = text.rfind('"');
    if (last == first)
        return std::nullopt;
    return text.substr(first + 1, last - first - 1);
}

// "keyword", white space, then a double-quoted text of at least one character; the quoted text
// and the offset just after its closing quote.
std::optional<std::string_view> keywordQuoted(std::string_view line, std::string_view keyword,
                                              std::size_t& end) {
    // substr clips to the line's length, so a line shorter than the keyword simply compares
    // unequal. Case matters here, unlike in the header.
    if (line.substr(0, keyword.size()) != keyword || line.size() == keyword.size())
        return std::nullopt;
    const std::size_t open = lt::skipSpace(line, keyword.size());
    // If skipSpace stops right at the keyword's end, no white space followed, so `title"Sales"` is
    // refused. The size test has to come before line[open], since a line of keyword and spaces has
    // no character there.
    if (open == keyword.size() || open >= line.size() || line[open] != '"')
        return std::nullopt;
    // The first following quote closes the text, unlike in quotedSpan. For `title "Sales"`, open
    // is 6, close is 12 and end becomes 13, the length of the line. When nothing is returned, end
    // keeps its old value.
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos || close == open + 1)
        return std::nullopt;
    end = close + 1;
    return line.substr(open + 1, close - open - 1);
}

// "keyword", white space, "[", at least one character other than "]", "]": the bracketed text.
std::optional<std::string_view> seriesList(std::string_view line, std::string_view keyword) {
    if (line.substr(0, keyword.size()) != keyword || line.size() == keyword.size())
        return std::nullopt;
    const std::size_t open = lt::skipSpace(line, keyword.size());
    if (open == keyword.size() || open >= line.size() || line[open] != '[')
        return std::nullopt;
    // The first "]" ends the list and text after it is ignored. For `bar []` close equals open +
    // 1, so nothing is returned and no series is added.
    const std::size_t close = line.find(']', open + 1);
    if (close == std::string_view::npos || close == open + 1)
        return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

bool hasWordAt(std::string_view line, std::size_t at, std::size_t length) {
    return lt::isWordBoundary(line, at) && lt::isWordBoundary(line, at + length);
}

bool mentionsHorizontal(std::string_view line) {
    constexpr std::string_view word = "horizontal";
    // Every offset is tried, since an earlier hit may be part of a longer word, as in
    // "horizontally horizontal". Adding to i, rather than subtracting from line.size(), avoids an
    // unsigned wrap when the line is shorter than the word.
    for (std::size_t i = 0; i + word.size() <= line.size(); ++i)
        if (lt::startsWithNoCase(line.substr(i), word) && hasWordAt(line, i, word.size()))
            return true;
    return false;
}

bool isHeader(std::string_view line) {
    // "xychart", optionally "-beta", then a word boundary. "-" is no word character, so after
    // "xychart" the boundary holds whenever "-beta" could follow.
    return lt::startsWithNoCase(line, "xychart") && lt::isWordBoundary(line, 7);
}

} // namespace xychart_parser

namespace {

// Whether a well-formed unsigned decimal that a double cannot hold is too large (rather than too
// close to zero): the power of ten of its first significant digit is positive.
bool overflowsDouble(std::string_view text) {
    std::size_t i = 0;
    // Power of ten of the first nonzero digit. Each integer digit after it adds one; if the
    // integer part is all zeros, each fraction digit up to and including it takes one off.
    // "123e400" gives 2 + 400, too large; "0.001e-400" gives -3 - 400, too small.
    long long order = 0;
    bool significant = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (significant)
            ++order;
        else if (text[i] != '0')
            significant = true;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (!significant && i < text.size() && text[i] >= '0' && text[i] <= '9') {
            --order;
            significant = text[i] != '0';
            ++i;
        }
        // Later fraction digits do not move the first significant one; they are stepped over to
        // reach the exponent.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // Saturated: a longer exponent changes nothing about which side of the range it is on.
        for (; i < text.size(); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    // The sign of the sum is enough because parseDecimal asks only about numbers outside a
    // double's range, which lie hundreds of powers of ten to one side or the other.
    return significant && order + exponent > 0;
}

} // namespace

// The grammar is checked by hand before from_chars runs, because from_chars also takes "inf" and
// "nan", refuses a leading "+" and stops without an error at trailing text. "5", "-.5", "5." and
// "+1.2e3" are accepted; ".", "1e" and "1 2" are not.
std::optional<double> parseDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t exponentStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == exponentStart)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const char* begin = text.data() + mantissaStart;
    // Parsing starts after the sign, which is put back below. For an out-of-range number
    // from_chars leaves value unchanged, so the side is found from the text: "1e400" becomes 1e300
    // and "1e-400" becomes 0.
    const auto result = std::from_chars(begin, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = overflowsDouble(text.substr(mantissaStart)) ? kXYChartMaxMagnitude : 0.0;
    else if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    if (mantissaStart > 0 && text[0] == '-')
        value = -value;
    // A number so large that a span or padding computed from it would overflow poisons every
    // coordinate; it is held at the bound, as one past the range of a double is.
    return std::clamp(value, -kXYChartMaxMagnitude, kXYChartMaxMagnitude);
}

std::vector<double> parseNumberList(std::string_view text) {
    std::vector<double> values;
    for (std::string_view piece : linetext::split(text, ",")) {
        if (piece.empty())
            continue;
        if (auto value = parseDecimal(linetext::trimLine(piece)))
            values.push_back(*value);
    }
    return values;
}

std::optional<XAxisCategories> parseXAxisCategories(std::string_view line) {
    namespace lt = linetext;
    if (line.substr(0, 6) != "x-axis")
        return std::nullopt;
    const std::size_t open = line.find('[');
    // With no "]" at all, find returns npos, which is not less than open; that case passes here
    // and is refused after the loop.
    if (open == std::string_view::npos || line.find(']') < open)
        return std::nullopt;
    // Categories are written as diagrams write them elsewhere: `["a b", "c, d", e]`. A quoted
    // name is its text without the quotes, and its commas and brackets are part of it.
    std::vector<std::string_view> pieces;
    std::size_t start = open + 1, close = std::string_view::npos;
    // Flips at each double quote; commas and brackets count only while it is false. `[a, "b, c"]`
    // gives two pieces. An unclosed quote hides the final "]", so close stays npos and the line is
    // refused.
    bool quoted = false;
    for (std::size_t i = open + 1; i < line.size() && close == std::string_view::npos; ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && (line[i] == ',' || line[i] == ']')) {
            pieces.push_back(line.substr(start, i - start));
            start = i + 1;
            if (line[i] == ']')
                close = i;
        }
    }
    if (close == std::string_view::npos)
        return std::nullopt;
    XAxisCategories result;
    // open is at least 6, as "x-axis" holds no bracket, so the length cannot wrap.
    const std::string_view titlePart = lt::trimLine(line.substr(6, open - 6));
    std::size_t last = 0;
    if (auto title = xychart_parser::quotedSpan(titlePart, last))
        result.title = std::string(*title);
    for (std::string_view piece : pieces) {
        // Tested before trimming, so only a piece without characters is dropped: `[a,,b]` has two
        // categories, and `[]` still returns a result, with an empty list.
        if (piece.empty())
            continue;
        std::string_view name = lt::trimLine(piece);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        result.categories.emplace_back(name);
    }
    return result;
}

std::optional<AxisRange> parseAxisRange(std::string_view line, std::string_view prefix) {
    namespace lt = linetext;
    if (line.substr(0, prefix.size()) != prefix || line.find("-->") == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = lt::trimLine(line.substr(prefix.size()));
    AxisRange result;
    std::size_t last = 0;
    // The title is cut off before the split, so an arrow inside it is not taken for the separator:
    // `y-axis "a --> b" 0 --> 50` has the bounds 0 and 50.
    if (auto title = xychart_parser::quotedSpan(rest, last)) {
        result.title = std::string(*title);
        rest = lt::trimLine(rest.substr(last + 1));
    }
    const auto parts = lt::split(rest, "-->");
    if (parts.size() != 2)
        return std::nullopt;
    const auto low = parseDecimal(lt::trimLine(parts[0]));
    const auto high = parseDecimal(lt::trimLine(parts[1]));
    if (!low || !high)
        return std::nullopt;
    result.min = *low;
    result.max = *high;
    return result;
}

// For titles, categories and ranges a later line replaces an earlier one, while series add up in
// the order written. The header is looked for on each line, and horizontal stays set once it is.
XYChart parseXYChart(const std::vector<std::string>& lines) {
    namespace xp = xychart_parser;
    XYChart chart;
    for (const std::string& text : lines) {
        const std::string_view line = text;
        if (xp::isHeader(line)) {
            if (xp::mentionsHorizontal(line))
                chart.horizontal = true;
            continue;
        }
        std::size_t end = 0;
        if (auto title = xp::keywordQuoted(line, "title", end)) {
            chart.title = std::string(*title);
            continue;
        }
        if (auto categories = parseXAxisCategories(line)) {
            chart.xAxis.categories = std::move(categories->categories);
            // An axis line without a title leaves the title from an earlier line in place.
            if (categories->title)
                chart.xAxis.title = std::move(categories->title);
            continue;
        }
        if (auto range = parseAxisRange(line, "x-axis")) {
            chart.xAxis.range = XYRange{range->min, range->max};
            if (range->title)
                chart.xAxis.title = std::move(range->title);
            continue;
        }
        if (auto range = parseAxisRange(line, "y-axis")) {
            chart.yAxis.range = XYRange{range->min, range->max};
            if (range->title)
                chart.yAxis.title = std::move(range->title);
            continue;
        }
        // Takes a line that holds only a title, even `y-axis "a --> b"`, for which parseAxisRange
        // finds no bounds.
        if (auto title = xp::keywordQuoted(line, "y-axis", end);
            title && linetext::skipSpace(line, end) == line.size()) {
            chart.yAxis.title = std::string(*title);
            continue;
        }
        if (auto list = xp::seriesList(line, "bar")) {
            chart.series.push_back({XYSeriesType::bar, parseNumberList(*list)});
            continue;
        }
        if (auto list = xp::seriesList(line, "line"))
            chart.series.push_back({XYSeriesType::line, parseNumberList(*list)});
    }

    if (!chart.yAxis.range) {
        if (chart.series.empty()) {
            chart.yAxis.range = XYRange{0, 100};
        } else {
            // Tells the first value from the rest; comparing with the initial 0 instead would pull
            // the minimum of all-positive data down to 0. Series without a single number leave
            // both ends at 0, which gives -0.1 to 0.1.
            bool any = false;
            double low = 0;
            double high = 0;
            for (const XYChartSeries& series : chart.series)
                for (double value : series.data) {
                    low = any ? std::min(low, value) : value;
                    high = any ? std::max(high, value) : value;
                    any = true;
                }
            // Equal values would make a range of no height, so the span is then 1. A tenth of it
            // pads each end, and a positive low end below half the span drops to 0: 10 and 50 pad
            // to 6 and 54, giving 0 to 54, while 90 and 100 give 89 to 101.
            const double span = high - low == 0 ? 1 : high - low;
            const double paddedLow = low - span * 0.1;
            const double paddedHigh = high + span * 0.1;
            chart.yAxis.range =
                XYRange{paddedLow > 0 && paddedLow < span / 2 ? 0 : paddedLow, paddedHigh};
        }
    }
    // Entities are read once the quotes are: a quoted title may hold "&quot;", which read
    // first would end its quotes there.
    const auto decode = [](std::optional<std::string>& text) {
        if (text)
            text = mermaid_parser::decodeEntities(*text);
    };
    decode(chart.title);
    // Categories were split before this point, so a comma or quote that decoding yields stays part
    // of its name.
    for (XYAxis* axis : {&chart.xAxis, &chart.yAxis}) {
        decode(axis->title);
        if (axis->categories)
            for (std::string& category : *axis->categories)
                category = mermaid_parser::decodeEntities(category);
    }
    return chart;
}

} // namespace mermaid
