/*
 * Reads the text of a Codex terminal screen: the model footer, the reply and status line in
 * progress, and a menu, which becomes a Question. The readers anchor themselves near the bottom,
 * at the last prompt mark, the footer or a key hint, and search upward from there so that older
 * output is not taken for the current state. CodexScreenPlugin mostly forwards to these functions;
 * questionOnScreen() also weighs a pending item against the screen. Apart from the compiled
 * patterns and constant tables, nothing is kept between calls.
 */
#include "core/plugins/codex/CodexScreenReading.hpp"

#include "agentkit/Strings.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/AgentPromptText.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tolvan {

namespace {

constexpr std::string_view promptMark = "\u203a";
constexpr std::string_view replyBullet = "\u2022";
constexpr std::string_view statusBullet = "\u25e6";
constexpr std::string_view ellipsis = "\u2026";

/// A compiled pattern, made once and then only read; each use takes a matcher of its own.
class Pattern {
public:
    // Throws when the source does not compile. The patterns are made inside functions, so this
    // surfaces at their first use and not at program start.
    explicit Pattern(std::string_view source) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        pattern_.reset(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                           source.data(), static_cast<int32_t>(source.size()))),
                                       0, parseError, status));
        if (U_FAILURE(status))
            throw std::logic_error("Codex screen pattern does not compile");
    }

    struct Found {
        std::vector<std::optional<std::string>> captures; // absent: the group took no part
        std::string before;                               // the text before the match
        std::string after;                                // the text after the match
    };

    // Finds the first match and copies groups 1 to `groups` into captures, so group g is at index
    // g - 1. Zero suits callers that need just the match or the text around it. Asking for a group
    // the pattern lacks sets the error status and gives nothing.
    std::optional<Found> find(std::string_view line, int groups) const {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(
            icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
        UErrorCode status = U_ZERO_ERROR;
        // The matcher refers to `text` without copying it, so `text` must outlive it; being
        // declared first, it is destroyed last.
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
        if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
            return std::nullopt;
        Found found;
        for (int g = 1; g <= groups; ++g) {
            // A start below zero marks a group that took no part. Reading its text would give an
            // empty string and hide the difference from a group that matched nothing.
            if (matcher->start(g, status) < 0) {
                found.captures.emplace_back();
                continue;
            }
            std::string utf8;
            matcher->group(g, status).toUTF8String(utf8);
            found.captures.emplace_back(std::move(utf8));
        }
        // ICU positions count UTF-16 units, so the text around the match is cut from `text` and
        // not from the UTF-8 bytes of `line`.
        text.tempSubString(0, matcher->start(status)).toUTF8String(found.before);
        text.tempSubString(matcher->end(status)).toUTF8String(found.after);
        if (U_FAILURE(status))
            return std::nullopt;
        return found;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// Compiled at the first call; the language makes that initialisation safe across threads, and
// later calls share the result.
const Pattern& statusRegex() {
    static const Pattern pattern(CodexScreenReading::codexStatusPattern);
    return pattern;
}
const Pattern& optionRegex() {
    static const Pattern pattern(AgentMenuReading::optionPattern);
    return pattern;
}
const Pattern& wideGap() {
    static const Pattern pattern("\\s{2,}");
    return pattern;
}

// Openings of a bullet that reports an action and not a reply. A trailing space demands a whole
// word: "Ran ls" is an action, "Random" is not.
const std::vector<std::string_view> activityPrefixes{
    "Ran ",    "Running ", "Called ", "Calling ", "Explored",     "Exploring",
    "Edited ", "Editing ", "Added ",  "Deleted ", "Read ",        "Searched ",
    "Search ", "Listed ",  "Waited",  "Waiting",  "Updated Plan", "Working"};

// operationMenu() compares the whole list, so number, order and wording must all agree.
// planDetails below uses the same order.
const std::vector<std::string> planLabels{
    "Yes, implement this plan", "Yes, clear context and implement", "No, stay in Plan mode"};
// What Codex writes beside each of them: a pane narrower than the menu cuts these at its last
// column ("Swi"), and the cut words would stand as the choice's whole description.
const std::vector<std::string_view> planDetails{"Switch to Default and start coding.",
                                                "Fresh thread with this plan.",
                                                "Continue planning with the model."};

/// The plan option's description whole where the screen shows only its start (the cut marked
/// with an ellipsis or not); another text, as a later Codex may write, stays as read.
std::optional<std::string> wholePlanDetail(std::size_t option, std::optional<std::string> read) {
    if (!read || option >= planDetails.size())
        return read;
    std::string_view start = strings::trimWhitespace(*read);
    for (std::string_view mark : {ellipsis, std::string_view("...")})
        if (start.ends_with(mark))
            start = strings::trimWhitespace(start.substr(0, start.size() - mark.size()));
    const std::string_view whole = planDetails[option];
    // The text must be a proper, non-empty start of the known one: "Fresh thread…" becomes "Fresh
    // thread with this plan.", while "Fresh start" or a lone ellipsis is returned as read.
    if (!start.empty() && start.size() < whole.size() && whole.starts_with(start))
        return std::string(whole);
    return read;
}

// Splitting at newlines would leave a carriage return at the end of each line, and liveReply()
// would join it into its text.
std::string withoutCarriageReturns(std::string_view screen) {
    std::string out;
    out.reserve(screen.size());
    for (char c : screen)
        if (c != '\r')
            out += c;
    return out;
}

/// The label before its first run of two or more white-space characters, and what follows.
std::pair<std::string, std::optional<std::string>> cutLabel(const std::string& label) {
    // "Fast   Uses less time" gives "Fast" and "Uses less time". A gap with nothing after it gives
    // no description.
    std::optional<Pattern::Found> gap = wideGap().find(label, 0);
    if (!gap)
        return {label, std::nullopt};
    return {gap->before, gap->after.empty() ? std::nullopt : std::optional(gap->after)};
}

std::optional<std::size_t> lastPromptLine(const std::vector<std::string>& lines) {
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].starts_with(promptMark))
            return i;
    return std::nullopt;
}

// Collects the bullet block nearest above the last prompt line, without its bullet and indent.
// Gives nothing when that block is an action or belongs to an earlier turn.
std::optional<std::vector<std::string>> liveReplyLines(const std::vector<std::string>& lines) {
    std::optional<std::size_t> prompt = lastPromptLine(lines);
    if (!prompt)
        return std::nullopt;
    std::optional<std::size_t> reply;
    std::optional<std::size_t> earlierPrompt;
    for (std::size_t i = *prompt; i-- > 0;) {
        if (!earlierPrompt && lines[i].starts_with(promptMark))
            earlierPrompt = i;
        // The running status line can start with the same bullet, so its interrupt hint rules it
        // out.
        if (!reply && lines[i].starts_with(replyBullet) &&
            lines[i].find("esc to interrupt") == std::string::npos)
            reply = i;
    }
    // A prompt between the bullet and the last prompt means the reply answers an older message.
    // With the last prompt at 20 and an earlier one at 10, a bullet at 12 counts and one at 4 does
    // not.
    if (!reply || (earlierPrompt && *earlierPrompt > *reply))
        return std::nullopt;
    std::string first = AgentPromptText::droppingLeadingSpace(
        std::string_view(lines[*reply]).substr(replyBullet.size()));
    for (std::string_view prefix : activityPrefixes)
        if (first.starts_with(prefix))
            return std::nullopt;
    std::vector<std::string> out{first};
    for (std::size_t i = *reply + 1; i < *prompt; ++i) {
        const std::string& line = lines[i];
        // Blank lines are kept as paragraph breaks; liveReply() trims those at the end.
        if (strings::trimWhitespace(line).empty()) {
            out.emplace_back();
            continue;
        }
        // An indented corner or vertical bar draws the output of an action, so the whole block is
        // rejected even though its first words matched no known prefix.
        if (line.starts_with("  \u2514") || line.starts_with("  \u2502"))
            return std::nullopt;
        // Reply text is indented by two spaces, so the first line without them ends it.
        if (!line.starts_with("  "))
            break;
        out.push_back(line.substr(2));
    }
    return out;
}

} // namespace

namespace CodexScreenReading {

// The lines are copies, because liveStatus() splits a temporary string that is gone once the
// statement ends.
std::vector<std::string> lines(std::string_view screen) {
    std::vector<std::string> out;
    for (std::string_view line : strings::split(screen, '\n'))
        out.emplace_back(line);
    return out;
}

// Only the lowest line with content can be the footer, apart from the queue hint, which is passed
// over. Any other text there means no footer, even if a matching line stands higher up.
std::optional<std::size_t> modelFooter(const std::vector<std::string>& lines) {
    for (std::size_t i = lines.size(); i-- > 0;) {
        std::string_view trimmed = strings::trimWhitespace(lines[i]);
        if (trimmed.empty() || trimmed == "tab to queue message")
            continue;
        if (statusRegex().find(trimmed, 0))
            return i;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<StatusLine> modelStatus(std::string_view screen) {
    std::vector<std::string> all = lines(screen);
    std::optional<std::size_t> footer = modelFooter(all);
    if (!footer)
        return std::nullopt;
    std::optional<Pattern::Found> found =
        statusRegex().find(strings::trimWhitespace(all[*footer]), 2);
    // The model group must have taken part; the effort group may be absent, and then the effort
    // stays empty. The model is lowercased, the effort kept as shown.
    if (!found || !found->captures[0])
        return std::nullopt;
    StatusLine status;
    status.model = strings::lowercased(*found->captures[0]);
    status.effort = found->captures[1];
    return status;
}

std::optional<std::string> liveReply(std::string_view screen) {
    std::optional<std::vector<std::string>> reply =
        liveReplyLines(lines(withoutCarriageReturns(screen)));
    if (!reply)
        return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < reply->size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += (*reply)[i];
    }
    std::string_view trimmed = strings::trimWhitespace(joined);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> liveStatus(std::string_view screen) {
    std::vector<std::string> all = lines(withoutCarriageReturns(screen));
    std::optional<std::size_t> prompt = lastPromptLine(all);
    if (!prompt || *prompt == 0)
        return std::nullopt;
    std::optional<std::string_view> found;
    for (std::size_t i = *prompt, seen = 0; i-- > 0 && seen < 6; ++seen) {
        if (all[i].find("esc to interrupt)") != std::string::npos) {
            found = all[i];
            break;
        }
    }
    if (!found)
        return std::nullopt;
    std::string_view line = *found;
    if (line.starts_with(replyBullet))
        line.remove_prefix(replyBullet.size());
    else if (line.starts_with(statusBullet))
        line.remove_prefix(statusBullet.size());
    else
        return std::nullopt;
    line = strings::trimWhitespace(line);
    std::string words;
    // Keeps the text up to its last ellipsis, or else cuts at the bracket and adds one: "Working
    // (5s, esc to interrupt)" becomes "Working…". With neither, the whole line stands.
    if (std::size_t at = line.rfind(ellipsis); at != std::string_view::npos)
        words = std::string(line.substr(0, at + ellipsis.size()));
    else if (std::size_t paren = line.find(" ("); paren != std::string_view::npos)
        words = std::string(line.substr(0, paren)) + std::string(ellipsis);
    else
        words = std::string(line);
    // At most one character is no status worth showing.
    std::size_t characters = std::count_if(words.begin(), words.end(), [](char c) {
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes. A lone ellipsis is
        // three bytes but one character, so it is dropped.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (characters <= 1)
        return std::nullopt;
    return words;
}

// Recognises the plan menu by its labels and other menus by their key hint, then reads the options
// again line by line to recover descriptions. Gives nothing as soon as one sign of a live menu is
// absent.
std::optional<Question> operationMenu(std::string_view screen) {
    std::vector<std::string> all = lines(screen);
    std::optional<std::size_t> hint;
    for (std::size_t i = all.size(); i-- > 0;)
        if (!strings::trimWhitespace(all[i]).empty()) {
            hint = i;
            break;
        }
    // A screen that shows a question is left to questionOnScreen(), so the same menu is not
    // offered twice.
    if (!hint || AgentMenuReading::questionPlace(screen))
        return std::nullopt;
    std::vector<AgentMenuOption> menu = AgentMenuReading::menu(screen);
    std::vector<std::string> cut;
    // On a wide screen the label line also carries the description, so labels are cut at the gap
    // before they are compared with planLabels.
    for (const AgentMenuOption& option : menu)
        cut.push_back(cutLabel(option.label).first);

    bool plan = false;
    std::size_t closing = 0;
    std::string text;
    std::optional<std::size_t> footer = modelFooter(all);
    // The plan menu is closed by the model footer instead of a key hint, and its question text is
    // fixed here. `closing` is the line just below the options in both cases.
    if (cut == planLabels && footer) {
        plan = true;
        closing = *footer;
        text = "Implement this plan?";
    } else {
        const std::string& hintLine = all[*hint];
        // Both an accepting and a leaving key must be named on the last line with content; one
        // alone could be ordinary text.
        bool keys = (hintLine.find("enter select") != std::string::npos ||
                     hintLine.find("enter default") != std::string::npos) &&
                    hintLine.find("esc back") != std::string::npos;
        if (!keys)
            return std::nullopt;
        std::optional<std::string> question = AgentMenuReading::menuQuestion(screen);
        if (!question)
            return std::nullopt;
        closing = *hint;
        text = *question;
    }
    bool anySelected = false;
    for (const AgentMenuOption& option : menu)
        anySelected = anySelected || option.selected;
    if (!anySelected || closing == 0 || menu.empty())
        return std::nullopt;

    std::optional<std::size_t> firstLine;
    // Searches upward from the closing line, so the nearest copy of the first label wins over one
    // left higher in the output.
    for (std::size_t i = closing; i-- > 0;) {
        std::optional<Pattern::Found> found = optionRegex().find(all[i], 3);
        if (found && found->captures[2] == menu.front().label) {
            firstLine = i;
            break;
        }
    }
    if (!firstLine)
        return std::nullopt;
    if (plan) {
        // The lowest prompt mark must sit on an option between the first one and the footer. If it
        // is elsewhere, the labels are not taken as a menu awaiting a choice.
        std::optional<std::size_t> cursor = lastPromptLine(all);
        if (!cursor || *cursor < *firstLine || *cursor >= closing ||
            !optionRegex().find(all[*cursor], 3))
            return std::nullopt;
    }

    std::vector<QuestionOption> options;
    std::optional<std::string> label;
    std::vector<std::string> details;
    // Stores the option gathered so far and clears the state for the next. It does nothing before
    // the first label, and the call after the loop stores the last option.
    auto finish = [&] {
        if (!label)
            return;
        std::optional<std::string> detail;
        if (!details.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < details.size(); ++i)
                joined += (i ? " " : "") + details[i];
            detail = std::move(joined);
        }
        options.push_back(QuestionOption{*label, std::move(detail)});
        label.reset();
        details.clear();
    };
    // Lines below an option belong to its description until the next option starts: "2. Fast  Uses
    // less" followed by "time" gives the label "Fast" and the detail "Uses less time".
    for (std::size_t i = *firstLine; i < closing; ++i) {
        std::optional<Pattern::Found> found = optionRegex().find(all[i], 3);
        if (found && found->captures[2]) {
            finish();
            auto [head, rest] = cutLabel(*found->captures[2]);
            label = head;
            if (rest)
                details.push_back(*rest);
            continue;
        }
        std::string_view trimmed = strings::trimWhitespace(all[i]);
        if (!trimmed.empty())
            details.emplace_back(trimmed);
    }
    finish();
    // Both readings of the menu must agree on the number of options; otherwise a choice could
    // stand for a different entry on the screen.
    if (options.size() != menu.size())
        return std::nullopt;
    if (plan)
        for (std::size_t i = 0; i < options.size(); ++i)
            options[i].detail = wholePlanDetail(i, std::move(options[i].detail));

    Question question;
    question.id = "codex.operation.menu";
    question.header = "Codex";
    question.text = std::move(text);
    question.options = std::move(options);
    question.multiSelect = false;
    // The closing line decides whether the choice can also be limited to the session.
    if (all[closing].find("s session") != std::string::npos)
        question.selectionScopes = std::vector<MenuSelectionScope>{MenuSelectionScope::defaultScope,
                                                                   MenuSelectionScope::session};
    else
        question.selectionScopes =
            std::vector<MenuSelectionScope>{MenuSelectionScope::defaultScope};
    return question;
}

} // namespace CodexScreenReading

std::optional<AgentScreenStatus> CodexScreenPlugin::status(const std::string& screen) const {
    std::optional<StatusLine> status = CodexScreenReading::modelStatus(screen);
    if (!status || !status->model)
        return std::nullopt;
    return AgentScreenStatus{AgentScreenModelAndEffort{*status->model, status->effort}};
}

std::optional<std::string> CodexScreenPlugin::liveReply(const std::string& screen) const {
    return CodexScreenReading::liveReply(screen);
}

std::optional<std::string> CodexScreenPlugin::liveStatus(const std::string& screen) const {
    return CodexScreenReading::liveStatus(screen);
}

std::optional<Question> CodexScreenPlugin::operationMenu(const std::string& screen) const {
    return CodexScreenReading::operationMenu(screen);
}

// Returns the item while it still awaits an answer and nothing once it does not. Plans with a
// screen and independently answered questions are settled first; what remains goes to
// AgentMenuReading::unanswered(), and its first question may gain an option seen on the screen.
std::optional<Pending>
CodexScreenPlugin::questionOnScreen(const std::optional<Pending>& pending,
                                    const std::optional<std::string>& screen) const {
    if (pending && screen && std::holds_alternative<PendingPlan>(pending->value)) {
        // Codex asks about its plan in a menu under it, and its record does not change when the
        // user answers there (staying in Plan mode writes nothing): a plan whose menu is gone
        // from the screen was answered.
        std::optional<Question> shown = CodexScreenReading::operationMenu(*screen);
        // Some other menu may have taken the plan's place, so its text must mention a plan;
        // "Implement this plan?" from operationMenu() does.
        if (!shown || strings::lowercased(shown->text).find("plan") == std::string::npos)
            return std::nullopt;
        return pending;
    }
    if (pending) {
        if (const auto* asked = std::get_if<PendingQuestion>(&pending->value)) {
            // An unset flag is not equal to true, so one such question sends the item down the
            // ordinary path. An empty list satisfies all_of and is handled here.
            bool queued =
                std::all_of(asked->questions.begin(), asked->questions.end(),
                            [](const Question& q) { return q.answerIndependently == true; });
            if (queued) {
                // Queued questions stay pending only while their heading is visible, so without a
                // screen they give nothing.
                if (screen && screen->find("Queued follow-up inputs") != std::string::npos)
                    return pending;
                return std::nullopt;
            }
        }
    }
    std::optional<Pending> left = AgentMenuReading::unanswered(pending, screen);
    if (!left || !screen)
        return left;
    auto* asked = std::get_if<PendingQuestion>(&left->value);
    if (!asked || asked->questions.empty())
        return left;
    // A reference into `left`, so an option added below reaches the returned value and leaves
    // `pending` unchanged.
    Question& first = asked->questions.front();
    static constexpr std::string_view none = "None of the above";
    if (!AgentMenuReading::questionPlace(*screen))
        return left;
    std::optional<std::string> shown = AgentMenuReading::menuQuestion(*screen);
    // The menu on the screen may belong to another question; its options must not be added to this
    // one. Both texts are normalised before they are compared.
    if (!shown || AgentMenuReading::normalize(*shown) != AgentMenuReading::normalize(first.text))
        return left;
    // An option already in the list is not added a second time.
    for (const QuestionOption& option : first.options)
        if (option.label == none)
            return left;
    for (const AgentMenuOption& option : AgentMenuReading::menu(*screen)) {
        // Two spaces must follow the words, so a longer label such as "None of the above options"
        // does not match. "None of the above  Add notes" yields the description "Add notes".
        if (option.label == none || option.label.starts_with(std::string(none) + "  ")) {
            std::string_view rest =
                strings::trimWhitespace(std::string_view(option.label).substr(none.size()));
            first.options.push_back(QuestionOption{
                std::string(none), rest.empty() ? std::nullopt : std::optional(std::string(rest))});
            return left;
        }
    }
    return left;
}

} // namespace tolvan
