/*
 * Answers one queued Codex question by driving the terminal: keys go out through the transport,
 * and the screen read back decides the next step. answer() finds the question's rank in the
 * pending list, opens the editor if it is closed, steps to that rank, picks an option or types
 * text, then looks for the echo in the conversation. The screen helpers keep no state and work on
 * the text they are given. Every check on the question comes before its answer keys, because
 * nothing here can take back an answer sent to the wrong one.
 */
#include "core/plugins/codex/CodexAsyncQuestionAnswer.hpp"

#include "agentkit/Strings.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/codex/CodexMenuKeys.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

namespace tolvan::CodexAsyncQuestionAnswer {

namespace {

constexpr std::string_view heading = "Queued follow-up inputs";

const char* const questionChanged = "The question changed. Refresh the pane before answering.";
const char* const noLongerWaiting = "This question is no longer waiting for an answer.";
const char* const queueChanged = "The queued questions changed. Refresh the pane before answering.";
const char* const selectionChanged = "The selected question changed. Review it before answering.";
const char* const fieldChanged = "The question's answer field changed.";
const char* const choicesChanged = "The question choices changed. Review them before answering.";
const char* const notConfirmed = "Codex has not confirmed this answer. Open the pane to review it.";

/// The text cut at white space, empty pieces dropped, joined with single spaces.
std::string normalized(std::string_view text) {
    // The pane wraps and indents text, so both sides of a comparison pass through here: "Use it\n
    // now" becomes "Use it now".
    std::string out;
    std::size_t i = 0;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !isSpace(text[i]))
            ++i;
        if (i > start) {
            if (!out.empty())
                out += ' ';
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

// Finds the first line that holds nothing but a position: "  2 of 3" gives (2, 3), while "step 2
// of 3" is passed over. No such line, or a number too large for 64 bits, gives nothing.
std::optional<std::pair<std::int64_t, std::int64_t>> firstPosition(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("(?m)^\\s*(\\d+) of (\\d+)\\s*$"), 0, parseError, status));
    // The pattern is a constant, so a failure here is a programming error and not a matter of what
    // the screen shows.
    if (U_FAILURE(status))
        throw std::logic_error("queued question position pattern does not compile");
    // The matcher refers to this string and to the pattern without copying them, so both are
    // declared before it and outlive it.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    std::int64_t numbers[2] = {0, 0};
    for (int g = 1; g <= 2; ++g) {
        std::string digits;
        matcher->group(g, status).toUTF8String(digits);
        auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), numbers[g - 1]);
        if (U_FAILURE(status) || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
    }
    return std::pair{numbers[0], numbers[1]};
}

using CodexMenuKeys::firstSelected;
using CodexMenuKeys::moves;

} // namespace

bool isEditor(std::string_view screen) {
    return screen.find(heading) != std::string_view::npos &&
           (screen.find("\u2303] skip") != std::string_view::npos ||
            screen.find("ctrl+] skip") != std::string_view::npos);
}

std::string editor(std::string_view screen) {
    // Searching from the end skips the same words quoted higher up in the conversation.
    std::size_t at = screen.rfind(heading);
    if (at == std::string_view::npos)
        return std::string(screen);
    return std::string(screen.substr(at + heading.size()));
}

std::optional<std::pair<std::int64_t, std::int64_t>> position(std::string_view screen) {
    if (!isEditor(screen))
        return std::nullopt;
    // With one question pending, (1, 1) fits. With more, a missing position makes answer() refuse,
    // since the totals differ.
    return firstPosition(editor(screen)).value_or(std::pair<std::int64_t, std::int64_t>{1, 1});
}

AgentAnswerSubmission answer(const AgentAnswerContext& context, const std::string& screen,
                             AgentAnswerTransport& transport) {
    const std::optional<Question>& question = context.question;
    if (!question || !question->id)
        return AgentAnswerSubmission::rejected(questionChanged);
    std::int64_t k = 0;
    // k is the question's one-based rank, matching how the editor counts; 0 stays reserved for
    // "not found".
    for (std::size_t i = 0; i < context.pendingQuestions.size(); ++i)
        if (context.pendingQuestions[i].id == question->id) {
            k = static_cast<std::int64_t>(i) + 1;
            break;
        }
    if (k == 0)
        return AgentAnswerSubmission::rejected(questionChanged);
    std::int64_t n = static_cast<std::int64_t>(context.pendingQuestions.size());

    std::string current = screen;
    if (!isEditor(current)) {
        if (current.find(heading) == std::string::npos ||
            current.find("to answer") == std::string::npos)
            return AgentAnswerSubmission::rejected(noLongerWaiting);
        // Only a closed editor gets this key; in an open one the same key steps between questions.
        transport.sendKeys({"shift+left"});
        transport.pause(0.35);
        current = transport.readScreen();
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> place = position(current);
    // The pending list and the editor must agree on the total, or rank k could point at a
    // different question.
    if (!place || place->second != n)
        return AgentAnswerSubmission::rejected(queueChanged);

    // Shift+left raises the position and shift+right lowers it. At "1 of 3" with k = 3, d is 2 and
    // shift+left is sent twice.
    std::int64_t d = k - place->first;
    if (d != 0) {
        transport.sendKeys(std::vector<std::string>(static_cast<std::size_t>(d > 0 ? d : -d),
                                                    d > 0 ? "shift+left" : "shift+right"));
        transport.pause(0.35);
        current = transport.readScreen();
    }
    // Checked even when no step was needed: rank, total and question text must all match before
    // any answer key goes out.
    place = position(current);
    std::string editorText = editor(current);
    if (!place || *place != std::pair<std::int64_t, std::int64_t>{k, n} ||
        normalized(editorText).find(normalized(question->text)) == std::string::npos)
        return AgentAnswerSubmission::rejected(selectionChanged);

    std::vector<AgentMenuOption> menu = AgentMenuReading::menu(editorText);
    std::string answerText;
    std::string_view typed =
        context.text ? strings::trimWhitespace(*context.text) : std::string_view();
    if (!typed.empty()) {
        if (!question->options.empty()) {
            std::optional<AgentMenuOption> selected = firstSelected(menu);
            // The free-text field is the row after the last option: with three options it is row
            // 4, and from row 1 that takes three "down" keys.
            std::int64_t fieldNumber = static_cast<std::int64_t>(question->options.size()) + 1;
            bool hasField = std::any_of(menu.begin(), menu.end(), [&](const AgentMenuOption& o) {
                return o.number == fieldNumber;
            });
            if (!selected || !hasField)
                return AgentAnswerSubmission::rejected(fieldChanged);
            transport.sendKeys(moves(selected->number, fieldNumber));
            transport.pause(0.25);
        }
        // Goes to the start of the line and cuts to its end, so text left in the field does not
        // mix with the answer.
        transport.sendKeys({"ctrl+a", "ctrl+k"});
        transport.sendText(std::string(typed));
        transport.pause(0.6);
        transport.sendKeys({"enter"});
        answerText = std::string(typed);
    } else {
        // Stays 0 when no choice was given or no option has that label, which is refused below. Of
        // two equal labels the first wins.
        std::int64_t index = 0;
        if (context.choice)
            for (std::size_t i = 0; i < question->options.size(); ++i)
                if (question->options[i].label == *context.choice) {
                    index = static_cast<std::int64_t>(i) + 1;
                    break;
                }
        std::optional<AgentMenuOption> selected = firstSelected(menu);
        // The drawn menu must show the same label under the same number, since the keys count rows
        // and do not look at labels.
        bool matches = std::any_of(menu.begin(), menu.end(), [&](const AgentMenuOption& o) {
            return o.number == index && context.choice && o.label == *context.choice;
        });
        if (index == 0 || !selected || !matches)
            return AgentAnswerSubmission::rejected(choicesChanged);
        std::vector<std::string> keys = moves(selected->number, index);
        keys.push_back("enter");
        transport.sendKeys(keys);
        answerText = *context.choice;
    }

    // A typed answer may span several lines, so the echo is matched on its first non-blank one.
    std::string firstLine = answerText;
    for (std::string_view line : strings::split(answerText, '\n')) {
        if (!strings::trimWhitespace(line).empty()) {
            firstLine = std::string(line);
            break;
        }
    }
    // For "Which port?" answered with "8080" this is "> Which port? 8080".
    std::string echo = "> " + normalized(question->text) + " " + normalized(firstLine);
    for (int reading = 0; reading < 10; ++reading) {
        transport.pause(0.15);
        std::string now = transport.readScreen();
        // Text from the heading down is cut off, so that the question still standing in the editor
        // is not taken for the echo.
        std::string_view conversation = now;
        if (std::size_t at = conversation.find(heading); at != std::string_view::npos)
            conversation = conversation.substr(0, at);
        if (normalized(conversation).find(echo) == std::string::npos)
            continue;
        bool open = isEditor(now);
        // The echo alone is not enough, the queue must have shrunk too. With n = 3 an open editor
        // has to show a total of 2; a closed one counts only once the "to answer" hint is gone.
        if ((!open && now.find("to answer") == std::string::npos) ||
            (open && position(now) && position(now)->second == n - 1))
            return AgentAnswerSubmission::submitted("async question", true);
    }
    // The answer keys have already been sent by now, so this refusal does not mean that Codex
    // ignored them.
    return AgentAnswerSubmission::rejected(notConfirmed);
}

} // namespace tolvan::CodexAsyncQuestionAnswer
