/*
 * Turns a pane's visible text into numbered options and finds the option an answer means. The text
 * is cut into lines, each line is tried against the option pattern, and runs of consecutive
 * numbers become menus, of which the lowest usable one counts. The question counter and the
 * question above the menu are likewise sought from the bottom up, so older output higher on the
 * screen loses to newer. Labels and choices are matched in their normalized form, which the
 * literal phrases tested here must therefore follow. The two compiled patterns are the shared
 * state, built on first use.
 */
#include "core/plugins/AgentMenuReading.hpp"

#include "platform/Text.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <memory>
#include <stdexcept>

namespace tolvan {

JSON AgentMenuOption::encode() const {
    return JSON::object({{"number", number}, {"label", label}, {"selected", selected}});
}

AgentMenuOption AgentMenuOption::decode(const JSON& json) {
    std::optional<std::int64_t> number = json.intMember("number");
    const auto* label = json.stringMember("label");
    std::optional<bool> selected = json.boolMember("selected");
    if (!number || !label || !selected)
        throw JSONError("a menu option needs \"number\", \"label\" and \"selected\"");
    return AgentMenuOption{*number, *label, *selected};
}

namespace AgentMenuReading {

namespace {

/// A compiled pattern, made once and then only read; each use takes a matcher of its own.
class Pattern {
public:
    explicit Pattern(std::string_view source) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        pattern_.reset(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                           source.data(), static_cast<int32_t>(source.size()))),
                                       0, parseError, status));
        if (U_FAILURE(status))
            throw std::logic_error("menu pattern does not compile");
    }

    /// The captures 1..groups of a match against the whole line (`find` when not anchored at
    /// the end), or nothing.
    std::optional<std::vector<std::string>> match(std::string_view line, int groups) const {
        // The matcher refers to this string instead of copying it, so the string has to be a named
        // local that outlives the matcher.
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(
            icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
        if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
            return std::nullopt;
        std::vector<std::string> captures;
        for (int g = 1; g <= groups; ++g) {
            icu::UnicodeString capture = matcher->group(g, status);
            if (U_FAILURE(status))
                return std::nullopt;
            std::string utf8;
            capture.toUTF8String(utf8);
            captures.push_back(std::move(utf8));
        }
        return captures;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

const Pattern& optionRegex() {
    // Initialisation of a local static runs once even when several threads arrive together, so no
    // lock is needed around the compiled pattern.
    static const Pattern pattern(optionPattern);
    return pattern;
}

const Pattern& counterRegex() {
    static const Pattern pattern(questionCounterPattern);
    return pattern;
}

// The views point into the caller's text and must not outlive it. There is at least one line even
// for empty text, and a final line break adds an empty line: "a\nb\n" gives "a", "b" and "".
std::vector<std::string_view> lines(std::string_view screen) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = screen.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(screen.substr(start));
            return out;
        }
        out.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
}

/// A decimal integer of ASCII digits only; the pattern's \d also takes other scripts' digits,
/// which do not parse.
std::optional<std::int64_t> decimal(std::string_view digits) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be consumed, so "2x" is refused. A number too large for 64 bits, which
    // the counter pattern would let through, gives nothing as well.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

// For "│ ❯ 2. Yes │" the captures are "❯", "2" and "Yes", which makes option 2 labelled "Yes" and
// selected. Without the mark the first capture is empty and the option is not selected.
std::optional<AgentMenuOption> optionLine(std::string_view line) {
    std::optional<std::vector<std::string>> captures = optionRegex().match(line, 3);
    if (!captures)
        return std::nullopt;
    std::optional<std::int64_t> number = decimal((*captures)[1]);
    if (!number)
        return std::nullopt;
    return AgentMenuOption{*number, (*captures)[2], !(*captures)[0].empty()};
}

/// The line without `characters` (UTF-8 sequences) at both ends.
std::string_view trimming(std::string_view line,
                          std::initializer_list<std::string_view> characters) {
    // Passes repeat until one removes nothing, because taking off a frame character can expose a
    // space and the reverse. Whole sequences are removed, so a multi-byte character is not split.
    // No entry in the list may be empty: it would match on every pass and the loop would not end.
    bool changed = true;
    while (changed && !line.empty()) {
        changed = false;
        for (std::string_view c : characters) {
            if (line.starts_with(c)) {
                line.remove_prefix(c.size());
                changed = true;
            }
            if (line.ends_with(c)) {
                line.remove_suffix(c.size());
                changed = true;
            }
        }
    }
    return line;
}

// The pattern is anchored at the start, so the caller strips frame and indentation first.
// "Question 2/3" gives (2, 3), and further text after the counter is allowed.
std::optional<std::pair<std::int64_t, std::int64_t>> counter(std::string_view trimmed) {
    std::optional<std::vector<std::string>> captures = counterRegex().match(trimmed, 2);
    if (!captures)
        return std::nullopt;
    std::optional<std::int64_t> number = decimal((*captures)[0]);
    std::optional<std::int64_t> total = decimal((*captures)[1]);
    if (!number || !total)
        return std::nullopt;
    return std::pair{*number, *total};
}

bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

/// Steps through the code points of a UTF-8 text; a malformed sequence gives a negative value.
template <typename F> void eachCodePoint(std::string_view text, F&& f) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        f(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
}

} // namespace

std::vector<AgentMenuOption> menu(std::string_view screen) {
    std::vector<std::vector<AgentMenuOption>> finished;
    std::vector<AgentMenuOption> current;
    int others = 0;
    for (std::string_view line : lines(screen)) {
        if (std::optional<AgentMenuOption> option = optionLine(line)) {
            // Only the direct successor extends a run. After 1 and 2, a line numbered 4 closes the
            // menu and is itself dropped, since a new run has to begin at 1.
            if (!current.empty() && option->number == current.back().number + 1) {
                current.push_back(std::move(*option));
                others = 0;
                continue;
            }
            if (!current.empty()) {
                finished.push_back(std::move(current));
                current.clear();
            }
            if (option->number == 1) {
                current.push_back(std::move(*option));
                others = 0;
            }
            continue;
        }
        // Up to three lines in a row that are not options may stand between two options, which
        // leaves room for wrapped labels and descriptions. The fourth ends the menu, and each
        // option found starts the count again.
        if (!current.empty() && ++others >= 4) {
            finished.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        finished.push_back(std::move(current));
    // Runs were stored from top to bottom, so going backwards meets the lowest one first. A single
    // numbered line does not count as a menu and is passed over for an earlier run.
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        if (it->size() >= 2)
            return *it;
    }
    return {};
}

// "Yes, and don't ask again (Recommended)" becomes "yes and dont ask again". Punctuation is
// deleted, not turned into a space, which is why the phrases in option() are spelled "dont ask"
// without an apostrophe.
std::string normalize(std::string_view text) {
    std::string lower = tolvan::text::lowercased(text);
    std::string withoutTag;
    for (std::size_t at = 0;;) {
        std::size_t found = lower.find("(recommended)", at);
        withoutTag.append(lower, at, found == std::string::npos ? std::string::npos : found - at);
        if (found == std::string::npos)
            break;
        at = found + 13;
    }
    std::string withoutWord;
    for (std::size_t at = 0;;) {
        std::size_t found = withoutTag.find("recommended", at);
        withoutWord.append(withoutTag, at,
                           found == std::string::npos ? std::string::npos : found - at);
        if (found == std::string::npos)
            break;
        at = found + 11;
    }
    std::string kept;
    eachCodePoint(withoutWord, [&](UChar32 c, std::string_view bytes) {
        // A malformed sequence arrives as a negative value and is dropped before the category
        // lookup. Tabs and other white space are dropped too; only the plain space separates
        // words.
        if (c == ' ' || (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0))
            kept.append(bytes);
    });
    std::string out;
    for (std::size_t at = 0; at < kept.size();) {
        std::size_t end = kept.find(' ', at);
        if (end == std::string::npos)
            end = kept.size();
        if (end > at) {
            if (!out.empty())
                out += ' ';
            out.append(kept, at, end - at);
        }
        at = end + 1;
    }
    return out;
}

std::optional<AgentMenuOption> option(std::string_view choice,
                                      const std::vector<AgentMenuOption>& options) {
    std::string c = normalize(choice);
    std::vector<std::string> labels;
    labels.reserve(options.size());
    for (const auto& option : options)
        labels.push_back(normalize(option.label));

    // Exact matches are tried over the whole list before any prefix. With "Yes, always" above
    // "Yes", the choice "yes" must take the second, which a prefix test alone would miss.
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (labels[i] == c)
            return options[i];
    }
    // A choice may run on past the label, as "yes please" does past "Yes", but only from four
    // characters up. Otherwise a short word such as "now" would pick "No".
    bool longChoice = tolvan::text::graphemeCount(c) >= 4;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (labels[i].starts_with(c) || (longChoice && c.starts_with(labels[i])))
            return options[i];
    }
    auto first = [&](auto&& test) -> std::optional<AgentMenuOption> {
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (test(labels[i]))
                return options[i];
        }
        return std::nullopt;
    };
    // A one-time yes is preferred over a lasting one: "allow" on "Yes, and don't ask again" and
    // "Yes, just once" takes the second. Only when each yes is a lasting one does the second
    // search accept it.
    if (c == "implement the plan" || c == "allow" || c == "yes" || c == "approve") {
        if (auto found = first([](const std::string& l) {
                return l.starts_with("yes") && !contains(l, "dont ask") && !contains(l, "always");
            }))
            return found;
        return first([](const std::string& l) { return l.starts_with("yes"); });
    }
    // With no lasting option on the menu this returns nothing; it does not fall back to a one-time
    // yes.
    if (c == "allow for session" || c == "yes for this session" || c == "approve for session") {
        return first([](const std::string& l) {
            return contains(l, "dont ask") || contains(l, "always") || contains(l, "session") ||
                   contains(l, "allow all");
        });
    }
    if (c == "deny" || c == "no")
        return first([](const std::string& l) { return l.starts_with("no"); });
    if (c == "critique" || c == "revise") {
        return first([](const std::string& l) {
            return l.starts_with("no") || contains(l, "keep planning") || contains(l, "tell");
        });
    }
    // The last resort is the choice appearing anywhere inside a label, with the topmost such
    // option winning.
    return first([&](const std::string& l) { return contains(l, c); });
}

std::optional<AgentMenuOption> freeTextOption(const std::vector<AgentMenuOption>& options) {
    for (const auto& option : options) {
        std::string l = normalize(option.label);
        if (contains(l, "type something") || l.starts_with("other") || contains(l, "tell") ||
            contains(l, "chat about"))
            return option;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> openQuestionKeys(std::string_view screen) {
    std::string lower = tolvan::text::lowercased(screen);
    if (!contains(lower, "to answer"))
        return std::nullopt;
    // Both the "to answer" hint and a written form of the shortcut are required, so no key is sent
    // on the hint alone. The different spellings all give the same key name.
    if (contains(lower, "⌥ + ↑") || contains(lower, "alt+up") || contains(lower, "⌥+↑"))
        return std::vector<std::string>{"alt+up"};
    return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> questionPlace(std::string_view screen) {
    std::vector<std::string_view> all = lines(screen);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        std::string_view trimmed = trimming(*it, {" ", "\t", "│", "┃", "|"});
        if (auto place = counter(trimmed))
            return place;
    }
    return std::nullopt;
}

std::optional<std::string> menuQuestion(std::string_view screen) {
    std::vector<AgentMenuOption> options = menu(screen);
    if (options.empty())
        return std::nullopt;
    const AgentMenuOption& head = options.front();
    std::vector<std::string_view> all = lines(screen);
    std::optional<std::size_t> headLine;
    for (std::size_t i = all.size(); i-- > 0;) {
        std::optional<AgentMenuOption> option = optionLine(all[i]);
        if (option && option->number == head.number && option->label == head.label) {
            headLine = i;
            break;
        }
    }
    if (!headLine || *headLine == 0)
        return std::nullopt;
    std::vector<std::string_view> collected;
    for (std::size_t i = *headLine; i-- > 0 && collected.size() < 6;) {
        std::string_view trimmed = trimming(all[i], {" ", "\t", "│", "┃", "|", "╭", "╮", "╰", "╯"});
        // Blank lines between the question and the menu are skipped, but once text has been
        // collected a blank line marks the top of the question.
        if (trimmed.empty()) {
            if (collected.empty())
                continue;
            break;
        }
        // A line of nothing but rule characters is a border or separator. Corners were already
        // stripped, so "╭───╮" arrives here as "───" and ends the question.
        if (trimming(trimmed, {"─", "━", "═", "-"}).empty())
            break;
        if (counter(trimmed))
            break;
        // The loop climbs the screen, so each line goes in front of those below it to keep reading
        // order.
        collected.insert(collected.begin(), trimmed);
    }
    if (collected.empty())
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        if (i > 0)
            out += ' ';
        out.append(collected[i]);
    }
    return out;
}

bool isQuestionScreen(std::string_view screen, const std::vector<std::string>& markers) {
    if (markers.empty())
        return false;
    std::string lower = tolvan::text::lowercased(screen);
    std::string collapsed;
    bool inSpace = false;
    // Each run of white space, line breaks included, becomes one space, so a phrase wrapped onto
    // the next line still matches. Markers are only lowercased, so they have to be written with
    // single spaces themselves.
    eachCodePoint(lower, [&](UChar32 c, std::string_view bytes) {
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!inSpace)
                collapsed += ' ';
            inSpace = true;
            return;
        }
        inSpace = false;
        collapsed.append(bytes);
    });
    for (const auto& marker : markers) {
        if (contains(collapsed, tolvan::text::lowercased(marker)))
            return true;
    }
    return false;
}

std::optional<Pending> unanswered(const std::optional<Pending>& pending,
                                  const std::optional<std::string>& screen) {
    if (!pending || !screen)
        return pending;
    const auto* form = std::get_if<PendingQuestion>(&pending->value);
    if (!form || form->questions.size() < 2)
        return pending;
    auto place = questionPlace(*screen);
    auto count = static_cast<std::int64_t>(form->questions.size());
    // A total that differs from the form's own count means the counter belongs to some other form.
    // At question 1 there is nothing to cut, and the upper bound keeps the slice below inside the
    // list.
    if (!place || place->second != count || place->first < 2 || place->first > count)
        return pending;
    PendingQuestion rest;
    // With three questions and "Question 2/3" on screen, the copy starts at index 1, keeps
    // questions 2 and 3, and adds 1 to the answered count. At least one question remains.
    rest.questions.assign(form->questions.begin() + (place->first - 1), form->questions.end());
    rest.answered = form->answered + static_cast<std::size_t>(place->first - 1);
    return Pending{std::move(rest)};
}

} // namespace AgentMenuReading
} // namespace tolvan
