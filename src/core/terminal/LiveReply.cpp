#include "core/terminal/LiveReply.hpp"

#include "agentkit/Strings.hpp"
#include "core/records/Characters.hpp"
#include "core/records/TextPattern.hpp"

#include <algorithm>

namespace tolvan {

namespace {

constexpr std::string_view promptGlyph = "\u276F"; // ❯
constexpr std::string_view ruleGlyph = "\u2500";   // ─
constexpr std::string_view bulletGlyph = "\u23FA"; // ⏺
constexpr std::string_view resultGlyph = "\u23BF"; // ⎿
constexpr std::string_view ellipsis = "\u2026";    // …
constexpr std::string_view boxCorner = "\u256D";   // ╭

const TextPattern& durationSuffix() {
    static const TextPattern p(" \u00B7 (\\d+m )?\\d+s$");
    return p;
}
const TextPattern& runningStep() {
    static const TextPattern p("^[A-Z][a-z]+ing\\b[^\u2026]*\u2026$");
    return p;
}
const TextPattern& finishedTurn() {
    static const TextPattern p("^\\S+ for (\\d+h )?(\\d+m )?\\d+s( \u00B7 .*)?$");
    return p;
}
const TextPattern& newMessagesNotice() {
    static const TextPattern p("\\s*\\d+ new messages? \\(click\\) \u2193\\s*");
    return p;
}

std::string_view trimmed(std::string_view line) {
    return strings::trimSpacesAndTabs(line);
}
bool blank(std::string_view line) {
    return trimmed(line).empty();
}
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Claude Code's footer under its prompt box: its input mode ("⏵⏵ accept edits on (shift+tab to
// cycle)", "⏸ plan mode on").
bool isFooter(std::string_view line) {
    return startsWith(line, "  ") &&
           (startsWith(line.substr(2), "\u23F5\u23F5") || startsWith(line.substr(2), "\u23F8"));
}

// A line that ends the reply part of a frame: its working indicator (a spinner glyph and words
// ending in "…"), or the rule atop its prompt box. Neither is indented, as a reply's lines are.
bool frameEdge(std::string_view line) {
    if (characters::beginsWith(line, ruleGlyph) && LiveReply::isRule(line))
        return true;
    const auto& spinner = LiveStatus::claudeSpinner();
    const std::string_view glyph = characters::first(line);
    return std::find(spinner.begin(), spinner.end(), glyph) != spinner.end() &&
           line.substr(glyph.size()).starts_with(" ") &&
           line.find(ellipsis) != std::string_view::npos;
}

// The index of the prompt line whose rule stands right above it, when the last prompt line has
// one; nothing otherwise.
std::optional<std::size_t> promptUnderRule(std::span<const std::string> lines) {
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (!characters::beginsWith(lines[i], promptGlyph))
            continue;
        if (i == 0 || !LiveReply::isRule(lines[i - 1]))
            return std::nullopt;
        return i;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> screenLines(std::string_view screen) {
    std::string text;
    text.reserve(screen.size());
    for (char c : screen)
        if (c != '\r')
            text.push_back(c);
    std::vector<std::string> lines;
    for (std::string_view line : strings::split(text, '\n'))
        lines.emplace_back(line);
    return lines;
}

namespace LiveReply {

bool isRule(std::string_view line) {
    std::string_view t = trimmed(line);
    std::size_t count = 0;
    while (startsWith(t, ruleGlyph)) {
        t.remove_prefix(ruleGlyph.size());
        ++count;
    }
    return t.empty() && count >= 4;
}

std::vector<std::string> trimmedEnd(std::span<const std::string> lines) {
    std::vector<std::string> out(lines.begin(), lines.end());
    while (!out.empty()) {
        const std::string& last = out.back();
        bool indented = true;
        std::vector<std::string_view> chars = characters::split(
            std::string_view(last).substr(0, std::min<std::size_t>(last.size(), 80)));
        for (std::size_t i = 0; i < std::min<std::size_t>(chars.size(), 20); ++i)
            indented = indented && chars[i] == " ";
        if (!blank(last) && !indented)
            break;
        out.pop_back();
    }
    return out;
}

bool isClaudeStep(std::string_view text) {
    if (durationSuffix().find(text))
        return true;
    if (text.find(" (MCP)(") != std::string_view::npos)
        return true;
    std::size_t paren = text.find('(');
    if (paren == std::string_view::npos || paren == 0)
        return false;
    std::string_view before = text.substr(0, paren);
    if (!characters::isLetter(characters::first(before)) || before.back() == ' ')
        return false;
    return text.ends_with(")") || text.ends_with(ellipsis);
}

namespace {

// Whether the agent wrapped the row `row` into the one after it: it filled the row to the pane's
// `width` (told by the rule of the prompt box, which spans it), or left its last cell for a wide
// character that did not fit there, or ended it at a space the read leaves out. Its next row
// goes on with the same line, under the two spaces the agent sets before each piece.
enum class Wrap { none, joined, atSpace };
Wrap wrapAfter(std::string_view row, std::string_view next, std::size_t width) {
    const std::size_t cells = characters::cells(row);
    if (width == 0 || cells + 1 < width || cells > width)
        return Wrap::none;
    if (cells == width || characters::cells(characters::first(next)) == 2)
        return Wrap::joined;
    // The space went with the row above; a row that starts at a space is a line of its own.
    return characters::isWhitespace(characters::first(next)) ? Wrap::none : Wrap::atSpace;
}

// The reply's lines from `from` on, each unindented by its two spaces, appended to `reply`, up to
// the first line that is not indented (the working indicator); nothing when a line there is a
// tool's output or when a prompt line follows. A row that goes on with the line the agent wrapped
// at the pane's `width` (0: not known) is joined to it, so the reply holds the agent's lines
// as they were written, not as the pane's width cut them.
std::optional<std::vector<std::string>> continued(const std::vector<std::string>& region,
                                                  std::size_t from, std::vector<std::string> reply,
                                                  std::size_t width) {
    // A prompt line below: the text is from an earlier turn.
    for (std::size_t i = from; i < region.size(); ++i)
        if (characters::beginsWith(region[i], promptGlyph))
            return std::nullopt;
    for (std::size_t i = from; i < region.size(); ++i) {
        std::string_view line = region[i];
        if (blank(line)) {
            reply.emplace_back();
        } else if (startsWith(line, "  ") && characters::beginsWith(line.substr(2), resultGlyph)) {
            return std::nullopt; // the bullet is a tool call with output
        } else if (!startsWith(line, "  ")) {
            return reply;
        } else {
            std::string piece = newMessagesNotice().replaceAll(line.substr(2), " ");
            const Wrap wrap = !reply.empty() && i > 0 && !blank(region[i - 1])
                                  ? wrapAfter(region[i - 1], piece, width)
                                  : Wrap::none;
            if (wrap == Wrap::none)
                reply.push_back(std::move(piece));
            else
                reply.back() += (wrap == Wrap::atSpace ? " " : "") + piece;
        }
    }
    return reply;
}

} // namespace

std::optional<std::vector<std::string>> claude(std::span<const std::string> lines) {
    std::optional<std::size_t> prompt = promptUnderRule(lines);
    if (!prompt)
        return std::nullopt;
    std::vector<std::string> region = trimmedEnd(lines.subspan(0, *prompt - 1));
    const std::size_t width = characters::cells(lines[*prompt - 1]);
    // Above the screen the lines read may hold the top of an older frame: a frame drawn for a
    // taller pane that lands once the pane was made shorter (a tab split, or refitted to the
    // cell that shows it) scrolls its top rows into the scrollback, and the agent draws its
    // whole frame again below them. The copy's own working indicator, or the rule of its prompt
    // box (with the prompt line and footer under it), stands above lines of the reply being
    // written, where no such line does in one frame: the reply is read below the lowest of them.
    // (Read from the copy's bullet, the reply stopped at the copy's working indicator: one taller
    // than the screen showed only the few lines the copy held, for as long as it was written.)
    // The lines Claude Code draws under its working indicator (a tip, "  ⎿  Tip: …", or its
    // todo list, "  ⎿  ☐ …" and the items under it) are indented as a reply's lines are, but
    // belong to the indicator: the reply's own lines are looked for above it. (Taken for the
    // reply's, they put the copy's edge at the indicator itself, and the reading cut the reply
    // away with the copy: the conversation showed "Writing…" over an empty reply.)
    std::size_t ownEnd = region.size();
    for (std::size_t i = region.size(); i-- > 0;) {
        if (blank(region[i]) || startsWith(region[i], " "))
            continue;
        if (frameEdge(region[i]) && !isRule(region[i]))
            ownEnd = i;
        break;
    }
    std::optional<std::size_t> lowestOwn;
    for (std::size_t i = ownEnd; i-- > 0 && !lowestOwn;)
        if (startsWith(region[i], "  ") && !blank(region[i]) && !isFooter(region[i]))
            lowestOwn = i;
    for (std::size_t i = lowestOwn.value_or(0); lowestOwn && i-- > 0;) {
        if (!frameEdge(region[i]))
            continue;
        std::size_t top = i + 1;
        while (top < region.size() &&
               (blank(region[top]) || isFooter(region[top]) || isRule(region[top]) ||
                characters::beginsWith(region[top], promptGlyph)))
            ++top;
        region.erase(region.begin(), region.begin() + static_cast<std::ptrdiff_t>(top));
        break;
    }
    std::optional<std::size_t> bullet;
    for (std::size_t i = region.size(); i-- > 0;)
        if (characters::beginsWith(region[i], bulletGlyph)) {
            bullet = i;
            break;
        }
    if (!bullet) {
        // A reply taller than the screen: its first line, the bullet's, went above the lines the
        // screen keeps, and what is left from the top down is the rest of it while the agent
        // writes. Its own lines are indented by two spaces; deeper lines (a tool's output, whose
        // call went above too) are read only among them. At the very top a deeper line is the
        // end of a line the agent wrapped (in a narrow pane a reply's line breaks into pieces,
        // the later ones indented by the two spaces, so a piece starting at a space reads
        // deeper) whose start went above: it is passed over, the reply read from its next own
        // line. (Given up there, a reply stopped growing once its first line left a narrow
        // pane's screen.)
        std::size_t first = 0;
        while (first < region.size() &&
               (blank(region[first]) || (startsWith(region[first], "  ") &&
                                         characters::isWhitespace(characters::first(
                                             std::string_view(region[first]).substr(2))))))
            ++first;
        if (first == region.size() || !startsWith(region[first], "  "))
            return std::nullopt;
        std::optional<std::vector<std::string>> rest = continued(region, first, {}, width);
        if (!rest || rest->empty())
            return std::nullopt;
        return rest;
    }
    std::string_view first = characters::dropFirst(region[*bullet]);
    if (startsWith(first, " "))
        first.remove_prefix(1);
    if (isClaudeStep(first))
        return std::nullopt;
    return continued(region, *bullet + 1, {std::string(first)}, width);
}

std::string letters(std::string_view text) {
    return characters::letters(text);
}

bool recorded(std::string_view reply, const std::optional<Transcript>& transcript) {
    if (!transcript)
        return false;
    const EntryList& entries = transcript->entries;
    std::size_t from = 0;
    for (std::size_t i = entries.size(); i-- > 0;) {
        const TranscriptEntry& e = entries[i];
        if (e.role == EntryRole::user && !(e.event && e.event->kind == RecordEvent::Kind::answer)) {
            from = i + 1;
            break;
        }
    }
    const std::string wanted = letters(reply);
    for (std::size_t i = from; i < entries.size(); ++i) {
        const TranscriptEntry& e = entries[i];
        if (e.event && e.event->kind == RecordEvent::Kind::questionAsked) {
            std::string asked = letters(e.text);
            if (!asked.empty() && asked == wanted)
                return true;
        } else if (e.role == EntryRole::assistant) {
            std::string said = letters(e.text);
            if (!said.empty() && (said.starts_with(wanted) || wanted.starts_with(said)))
                return true;
        }
    }
    return false;
}

} // namespace LiveReply

namespace LiveStatus {

const std::vector<std::string>& claudeSpinner() {
    static const std::vector<std::string> spinner = {"*",      "\u00B7", "\u2722", "\u2733",
                                                     "\u2736", "\u273B", "\u273D"};
    return spinner;
}

std::optional<std::string> words(std::string_view text) {
    std::string_view t = trimmed(text);
    std::string out;
    if (std::size_t at = t.rfind(ellipsis); at != std::string_view::npos)
        out = std::string(t.substr(0, at + ellipsis.size()));
    else if (std::size_t paren = t.find(" ("); paren != std::string_view::npos)
        out = std::string(t.substr(0, paren)) + std::string(ellipsis);
    else
        out = std::string(t);
    if (characters::split(out).size() < 2)
        return std::nullopt;
    return out;
}

std::optional<std::string> claudeRunningStep(std::span<const std::string> lines) {
    std::size_t from = 0;
    for (std::size_t i = lines.size(); i-- > 0;)
        if (characters::beginsWith(lines[i], promptGlyph)) {
            from = i + 1;
            break;
        }
    for (std::size_t i = lines.size(); i-- > from;) {
        std::string_view line = lines[i];
        std::string_view yielded;
        if (characters::beginsWith(line, bulletGlyph)) {
            yielded = characters::dropFirst(line);
        } else if (startsWith(line, "  ") && line.size() > 2) {
            std::string_view third = characters::first(line.substr(2));
            if (characters::isWhitespace(third) || third == resultGlyph)
                continue;
            yielded = line.substr(2);
        } else {
            continue;
        }
        std::string_view text = trimmed(yielded);
        if (runningStep().find(text))
            return std::string(text);
        if (std::optional<TextPattern::Match> suffix = durationSuffix().firstMatch(text)) {
            if (suffix->begin == 0)
                return std::nullopt;
            return std::string(text.substr(0, suffix->begin));
        }
    }
    return std::nullopt;
}

std::optional<std::string> claude(std::span<const std::string> lines) {
    std::optional<std::size_t> prompt = promptUnderRule(lines);
    if (!prompt || *prompt - 1 == 0)
        return std::nullopt;
    const std::size_t rule = *prompt - 1;
    std::optional<std::size_t> spinnerLine;
    for (std::size_t i = rule, walked = 0; i-- > 0 && walked < 16; ++walked) {
        const std::string& line = lines[i];
        if (blank(line) || startsWith(line, " "))
            continue;
        spinnerLine = i;
        break;
    }
    if (!spinnerLine)
        return std::nullopt;
    std::string_view line = lines[*spinnerLine];
    std::string_view glyph = characters::first(line);
    const auto& spinner = claudeSpinner();
    if (std::find(spinner.begin(), spinner.end(), glyph) == spinner.end())
        return std::nullopt;
    std::string_view rest = trimmed(line.substr(glyph.size()));
    if (finishedTurn().find(rest))
        return std::nullopt;
    if (std::optional<std::string> step = claudeRunningStep(lines.subspan(0, *spinnerLine)))
        return step;
    return words(rest);
}

std::optional<std::string> grok(std::span<const std::string> lines) {
    std::optional<std::size_t> box;
    for (std::size_t i = lines.size(); i-- > 0;)
        if (characters::beginsWith(trimmed(lines[i]), boxCorner)) {
            box = i;
            break;
        }
    if (!box)
        return std::nullopt;
    for (std::size_t i = *box, looked = 0; i-- > 0 && looked < 3; ++looked) {
        std::string_view line = trimmed(lines[i]);
        if (line.empty())
            continue;
        int scalar = characters::firstScalar(line);
        if (scalar < 0x2800 || scalar > 0x28FF)
            return std::nullopt;
        return words(characters::dropFirst(line));
    }
    return std::nullopt;
}

} // namespace LiveStatus

namespace StreamReveal {

std::size_t next(std::size_t shown, std::string_view text) {
    // ASCII without CR LF pairs (a long reply's usual text) is walked where it lies, each byte a
    // character as characters::split has it: the list of its characters cost 16 bytes a byte at
    // every step, 300 MB for a table of 18 MiB.
    const bool bytewise =
        std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
        text.find("\r\n") == std::string_view::npos;
    std::vector<std::string_view> chars;
    if (!bytewise)
        chars = characters::split(text);
    const std::size_t count = bytewise ? text.size() : chars.size();
    const auto character = [&](std::size_t at) {
        return bytewise ? text.substr(at, 1) : chars[at];
    };
    if (shown >= count)
        return count;
    const std::size_t remaining = count - shown;
    const std::size_t step = remaining >= 80 ? remaining / 8 : 10;
    std::size_t target = shown + step;
    if (target >= count)
        return count;
    while (target < count && !characters::isWhitespace(character(target)))
        ++target;
    return target;
}

bool continues(std::string_view shown, std::string_view newer) {
    std::string old = characters::letters(shown);
    return !old.empty() && characters::letters(newer).starts_with(old);
}

} // namespace StreamReveal

} // namespace tolvan
