/*
 * Turns a message's Markdown into one line of plain text and cuts a window around a match in a
 * text. plain walks the input line by line, keeps the flag for being inside a code fence, and
 * sends lines outside code through linePlain, which strips block marks and leaves inline marks to
 * inlinePlain. The helpers keep no state between calls. snippet takes a byte offset into the very
 * text it is given, so an offset found in the Markdown does not fit plain's result.
 */
#include "agentkit/SearchText.hpp"

#include "platform/Text.hpp"

#include <cctype>
#include <vector>

namespace tolvan::SearchText {

namespace {

// A carriage return is taken off the back only, where a CRLF line end leaves it after the cut at
// the line feed.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool isFence(std::string_view line) {
    return line.starts_with("```") || line.starts_with("~~~");
}

/// Made only of `-`, `=`, `*`, `_`, `|`, `:` and blanks, with three marks or more: a table's or
/// a heading's rule, or a thematic break.
bool isRule(std::string_view line) {
    // Bars, colons and blanks are allowed but not counted: `|---|:--|` has five marks and is a
    // rule, while `| |` and an empty line have none and are not.
    std::size_t marks = 0;
    for (char c : line) {
        if (c == '-' || c == '=' || c == '*' || c == '_')
            ++marks;
        else if (c != '|' && c != ':' && c != ' ' && c != '\t')
            return false;
    }
    return marks >= 3;
}

bool isPunctuationOrBlank(char c) {
    return c == ' ' || c == '\t' || std::ispunct(static_cast<unsigned char>(c));
}

/// One line's inline Markdown as its words.
std::string inlinePlain(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        // A footnote's mark ("[^1]") reads as nothing.
        if (line.substr(i).starts_with("[^")) {
            // A mark that is never closed falls through and is read as ordinary characters.
            const std::size_t close = line.find(']', i);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        // An image or a link reads as its words.
        const bool image = c == '!' && i + 1 < line.size() && line[i + 1] == '[';
        if (c == '[' || image) {
            // The words go through inlinePlain again, so `[**a**](u)` gives `a`; they are shorter
            // than the line, which bounds the recursion. Without `](` and a later `)`, the bracket
            // is kept as it stands.
            const std::size_t open = image ? i + 1 : i;
            const std::size_t close = line.find("](", open);
            const std::size_t end =
                close == std::string_view::npos ? close : line.find(')', close + 2);
            if (end != std::string_view::npos &&
                line.substr(open + 1, close - open - 1).find('\n') == std::string_view::npos) {
                out += inlinePlain(line.substr(open + 1, close - open - 1));
                i = end + 1;
                continue;
            }
        }
        if (c == '`') {
            ++i;
            continue;
        }
        // Must come before the emphasis test: `\*` gives a plain `*` here and both bytes are
        // stepped over, so the star cannot open or close emphasis.
        if (c == '\\' && i + 1 < line.size() &&
            std::ispunct(static_cast<unsigned char>(line[i + 1]))) {
            out += line[i + 1];
            i += 2;
            continue;
        }
        // Emphasis marks: a run of `*`, `_` or `~` that opens (after a blank or punctuation,
        // before a word) or closes (after a word, before a blank or punctuation).
        if (c == '*' || c == '_' || c == '~') {
            std::size_t run = i;
            while (run < line.size() && line[run] == c)
                ++run;
            // The two sides must differ. In `**bold**` each run touches the word on one side and
            // is dropped; `snake_case` has letters on both sides and `2 * 3` blanks on both, so
            // those marks stay. A single `~`, as in `~5`, stays too.
            const bool afterBlank = i == 0 || isPunctuationOrBlank(line[i - 1]);
            const bool beforeBlank = run == line.size() || isPunctuationOrBlank(line[run]);
            if (afterBlank != beforeBlank && (c != '~' || run - i >= 2)) {
                i = run;
                continue;
            }
            out.append(line.substr(i, run - i));
            i = run;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

/// A line outside code as it reads.
std::string linePlain(std::string_view line) {
    line = trimmed(line);
    while (line.starts_with(">"))
        line = trimmed(line.substr(1));
    if (line.starts_with("#")) {
        // `## Title` gives `Title` and `###` alone gives an empty line, but `#tag` is kept because
        // no blank follows the mark.
        std::size_t marks = line.find_first_not_of('#');
        if (marks == std::string_view::npos || line[marks] == ' ')
            line = trimmed(line.substr(marks == std::string_view::npos ? line.size() : marks));
    }
    for (std::string_view bullet : {"- ", "* ", "+ "})
        if (line.starts_with(bullet)) {
            line = trimmed(line.substr(2));
            // The box is looked for only behind a bullet: `- [x] done` gives `done`, while a bare
            // `[x] done` keeps its box.
            if (line.starts_with("[ ] ") || line.starts_with("[x] ") || line.starts_with("[X] "))
                line = line.substr(4);
            break;
        }
    // Without a leading bar, a line is a table row only when it ends in a bar and has another
    // before it: `a | b |` is a row, `a |` is not.
    if (line.starts_with("|") || (line.ends_with("|") && line.find('|') != line.size() - 1)) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t bar = line.find('|', start);
            // A bar escaped in a cell is the cell's own.
            while (bar != std::string_view::npos && bar > 0 && line[bar - 1] == '\\')
                bar = line.find('|', bar + 1);
            const std::string_view cell = trimmed(line.substr(
                start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
            // Empty cells are dropped, including those outside the outer bars: `| a | b |` is cut
            // into four pieces and gives `a · b`.
            if (!cell.empty())
                cells.push_back(inlinePlain(cell));
            if (bar == std::string_view::npos)
                break;
            start = bar + 1;
        }
        std::string joined;
        for (const std::string& cell : cells)
            joined += (joined.empty() ? "" : " · ") + cell;
        return joined;
    }
    return inlinePlain(line);
}

} // namespace

std::string plain(std::string_view markdown) {
    std::string out;
    bool code = false;
    // Blanks are merged across calls too: text already added ends in one blank, which parts the
    // lines and swallows the next line's indentation. Nothing blank is added while `out` is empty,
    // so the result never starts with a blank.
    auto add = [&out](std::string_view text) {
        for (char c : text) {
            const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (blank) {
                if (!out.empty() && out.back() != ' ')
                    out += ' ';
            } else {
                out += c;
            }
        }
        if (!out.empty() && out.back() != ' ')
            out += ' ';
    };
    std::size_t start = 0;
    while (start <= markdown.size()) {
        std::size_t end = markdown.find('\n', start);
        const std::string_view line = markdown.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string_view bare = trimmed(line);
        // The fence line itself is not added, so a language name behind the marks goes with it.
        // Code is tested before rules, which keeps a `---` inside code. A fence left open makes
        // the rest of the text code.
        if (isFence(bare))
            code = !code;
        else if (code)
            add(line);
        else if (!isRule(bare))
            add(linePlain(line));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string snippet(const std::string& text, std::size_t at, std::size_t before,
                    std::size_t length) {
    // Characters, not bytes: count code points before the match.
    std::size_t points = 0;
    // Bytes of the form 10xxxxxx continue a code point and are not counted. In `héllo wörld` with
    // `at` 7 (the `w`) and `before` 2, six points precede the match, four are skipped, and the
    // part starts at `o wörld`.
    for (std::size_t i = 0; i < at && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++points;
    const std::size_t skip = points > before ? points - before : 0;
    std::size_t from = 0;
    for (std::size_t skipped = 0; from < text.size() && skipped < skip; ++skipped) {
        ++from;
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
            ++from;
    }
    return text::graphemePrefix(std::string_view(text).substr(from), length);
}

} // namespace tolvan::SearchText
