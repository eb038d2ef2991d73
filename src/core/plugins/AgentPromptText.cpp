/*
 * Turns a raw terminal line into plain and typed text, and works out the keystrokes that edit a
 * prompt. UTF-8 is walked by code point while escape sequences are removed, and by grapheme
 * cluster where a user-perceived character counts, as in deleting or dropping a leading space.
 * Both walks advance through sequenceLength, which moves at least one byte even on malformed
 * input, so the loops end. matches cleans the expected text through clean, so the prompt handed to
 * it must have been cleaned with the same flag.
 */
#include "core/plugins/AgentPromptText.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <memory>

namespace tolvan::AgentPromptText {

namespace {

constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr std::string_view kRule = "\u2500";

/// The byte length of the UTF-8 sequence that starts at `at` (1 for a stray byte).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    // `at` must lie inside the text, since U8_NEXT reads the byte there before it looks at the
    // length.
    std::int32_t i = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i,
            static_cast<std::int32_t>(text.size()), c);
    (void)c;
    return static_cast<std::size_t>(i) - at;
}

/// The rendition codes of a select-graphic-rendition parameter text: empty or unreadable
/// parameters count as 0.
std::vector<long> renditionCodes(std::string_view parameters) {
    std::vector<long> codes;
    std::size_t start = 0;
    // Runs once even for empty text, so a bare "ESC[m" yields the single code 0, a reset. "1;;2"
    // yields 1, 0, 2.
    while (true) {
        std::size_t end = parameters.find(';', start);
        std::string_view piece = parameters.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        long value = 0;
        std::string_view digits = piece;
        // from_chars does not accept a leading plus sign, so it is removed first.
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || ptr != digits.data() + digits.size())
            value = 0;
        codes.push_back(value);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return codes;
}

void applyRendition(std::string_view parameters, bool& faint) {
    std::vector<long> codes = renditionCodes(parameters);
    std::size_t i = 0;
    while (i < codes.size()) {
        long code = codes[i];
        // The arguments must be stepped over, or they would be read as codes of their own. In
        // "38;5;2" the index moves from 0 to 3 and the final 2 is a colour index, not faint. A
        // truncated sequence moves the index past the end, which ends the loop.
        if (code == 38 || code == 48 || code == 58) {
            // Extended colours carry their own arguments: 5 and an index, or 2 and three parts.
            if (i + 1 < codes.size() && codes[i + 1] == 5)
                i += 3;
            else
                i += 5;
            continue;
        }
        if (code == 0 || code == 22)
            faint = false;
        else if (code == 2)
            faint = true;
        ++i;
    }
}

/// Grapheme cluster boundaries of a UTF-8 text, as byte offsets (0 and size included).
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    // The leading 0 is present even for empty text, so the number of clusters is the size minus
    // one and callers may subtract without underflow.
    std::vector<std::size_t> bounds{0};
    if (text.empty())
        return bounds;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without break rules, fall back to code points.
        for (std::size_t at = 0; at < text.size();) {
            at += sequenceLength(text, at);
            bounds.push_back(at);
        }
        return bounds;
    }
    it->setText(unicode);
    // Map UTF-16 offsets back to UTF-8 offsets by walking both in step.
    std::size_t byte = 0;
    int32_t unit = 0;
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        // A code point takes one or two UTF-16 units but one to four bytes, so each offset moves
        // by its own length. An emoji outside the basic plane moves unit by 2 and byte by 4.
        while (unit < next && byte < text.size()) {
            UChar32 c = unicode.char32At(unit);
            unit += U16_LENGTH(c);
            byte += sequenceLength(text, byte);
        }
        bounds.push_back(byte);
    }
    // Keeps the last boundary at the end of the text, so slices between neighbouring boundaries
    // cover all of it.
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

} // namespace

Line visible(std::string_view line) {
    Line out;
    // Starts off for each call: faint intensity set on one line does not carry over to the next.
    bool faint = false;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '\x1b') {
            std::size_t length = sequenceLength(line, i);
            out.plain.append(line.substr(i, length));
            if (!faint)
                out.typed.append(line.substr(i, length));
            i += length;
            continue;
        }
        // An escape sequence cut off by the end of the line ends the reading, and its bytes are
        // not taken as text: "ab" followed by "ESC[3" gives "ab".
        if (i + 1 >= line.size())
            break;
        char kind = line[i + 1];
        if (kind == '[') {
            std::size_t start = i + 2;
            std::size_t at = start;
            // Parameters run up to the first byte from 0x40 to 0x7E, which names the command. Only
            // 'm' changes the state; other commands, such as cursor movement, are just removed.
            while (at < line.size() && !(static_cast<unsigned char>(line[at]) >= 0x40 &&
                                         static_cast<unsigned char>(line[at]) <= 0x7E))
                ++at;
            if (at >= line.size())
                break;
            if (line[at] == 'm')
                applyRendition(line.substr(start, at - start), faint);
            i = at + 1;
        } else if (kind == ']') {
            // An operating system command, such as a window title, ends at BEL or at ESC with the
            // character after it, normally a backslash. Its payload is visible in neither text.
            std::size_t at = i + 2;
            bool ended = false;
            while (at < line.size()) {
                if (line[at] == '\x07') {
                    at += 1;
                    ended = true;
                    break;
                }
                if (line[at] == '\x1b') {
                    if (at + 1 >= line.size())
                        break;
                    at += 1 + sequenceLength(line, at + 1);
                    ended = true;
                    break;
                }
                at += sequenceLength(line, at);
            }
            if (!ended)
                break;
            i = at;
        } else {
            i += 1 + sequenceLength(line, i + 1);
        }
    }
    return out;
}

bool isRule(std::string_view line) {
    std::size_t count = 0;
    // The count is of all such characters on the line, adjacent or not, so a rule with a label in
    // it still qualifies.
    for (std::size_t at = line.find(kRule); at != std::string_view::npos;
         at = line.find(kRule, at + kRule.size())) {
        if (++count >= 20)
            return true;
    }
    return false;
}

std::size_t leadingSpaces(std::string_view line) {
    std::size_t count = 0;
    while (count < line.size() && line[count] == ' ')
        ++count;
    return count;
}

std::string droppingLeadingSpace(std::string_view line) {
    // Most lines start with neither: answer without building break rules.
    if (!line.starts_with(' ') && !line.starts_with(kNoBreakSpace))
        return std::string(line);
    std::vector<std::size_t> bounds = graphemeBoundaries(line);
    if (bounds.size() < 2)
        return std::string(line);
    // Compares the whole first cluster, not the first byte. A space followed by a combining accent
    // forms one character with it and stays, because removing the space alone would leave the
    // accent without its base.
    std::string_view first = line.substr(0, bounds[1]);
    if (first == " " || first == kNoBreakSpace)
        return std::string(line.substr(bounds[1]));
    return std::string(line);
}

std::string clean(const std::vector<std::string>& lines, bool preservingTrailingEmptyLines) {
    std::vector<std::string_view> trimmed;
    trimmed.reserve(lines.size());
    for (const auto& line : lines) {
        std::string_view view = line;
        // Repeats until neither kind matches, so a mixed run of spaces and no-break spaces goes
        // too. The views point into `lines`, and nothing is copied until the join.
        while (true) {
            if (!view.empty() && view.back() == ' ')
                view.remove_suffix(1);
            else if (view.ends_with(kNoBreakSpace))
                view.remove_suffix(kNoBreakSpace.size());
            else
                break;
        }
        trimmed.push_back(view);
    }
    if (!preservingTrailingEmptyLines) {
        // The size check keeps one line when all are empty. {"a ", " ", ""} gives "a", or "a" and
        // two line feeds when trailing empty lines are preserved.
        while (trimmed.size() > 1 && trimmed.back().empty())
            trimmed.pop_back();
    }
    std::string out;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (i > 0)
            out += '\n';
        out.append(trimmed[i]);
    }
    return out;
}

bool matches(std::string_view prompt, std::string_view typed, bool preservingTrailingEmptyLines) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line feed yields a last empty line, and empty text yields one empty line, so the
    // preserving flag has the same lines to act on as in the typed text.
    while (true) {
        std::size_t end = typed.find('\n', start);
        lines.emplace_back(typed.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return clean(lines, preservingTrailingEmptyLines) == prompt;
}

std::string keystrokes(std::string_view from, std::string_view to, std::string_view newline) {
    std::vector<std::size_t> a = graphemeBoundaries(from);
    std::vector<std::size_t> b = graphemeBoundaries(to);
    // Characters are equal only when their scalar sequences are identical: compare bytes.
    std::size_t k = 0;
    // Whole clusters are compared, so an "e" that gains a combining accent counts as changed and
    // is deleted and typed again as one character. Both bounds keep k at or below either cluster
    // count.
    while (k + 1 < a.size() && k + 1 < b.size() &&
           from.substr(a[k], a[k + 1] - a[k]) == to.substr(b[k], b[k + 1] - b[k]))
        ++k;
    // From "cat" to "car", k stops at 2: one delete goes out, then "r". When `to` is a prefix of
    // `from`, b[k] equals its size and nothing follows the deletes.
    std::string out(a.size() - 1 - k, '\x7f');
    std::string_view rest = to.substr(b[k]);
    for (char c : rest) {
        if (c == '\n')
            out.append(newline);
        else
            out += c;
    }
    return out;
}

std::string message(const std::string& text, const std::vector<std::string>& paths) {
    std::string out;
    bool first = true;
    // The separator goes in front of each piece but the first one kept, so empty pieces leave no
    // blank line: an empty text with "/a", "" and "/b" gives "/a" and "/b" on two lines.
    auto add = [&](const std::string& piece) {
        if (piece.empty())
            return;
        if (!first)
            out += '\n';
        out += piece;
        first = false;
    };
    add(text);
    for (const auto& path : paths)
        add(path);
    return out;
}

} // namespace tolvan::AgentPromptText
