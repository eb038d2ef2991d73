/*
 * Turns a review verdict and values taken from a page into the one message an agent reads.
 * ReviewPageContext::make flattens raw values through line, messageSection lays them out, and
 * ReviewMessage::text puts that section between the user's comment and the page errors. A context
 * also goes to and from JSON; decode does not call line, so the rendering code still has to cope
 * with line breaks and values of any length. Nothing is kept between calls except constant tables.
 */
#include "core/review/ReviewMessage.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/ICUText.hpp"
#include "platform/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <memory>

namespace tolvan {

namespace ReviewMessageText {

/// True for a character made only of whitespace, or holding a control or format scalar.
bool replaceable(const icu::UnicodeString& cluster) {
    // A scalar that is not whitespace clears this for good, yet the loop goes on, because a later
    // control or format scalar still decides the result: a letter followed by a zero-width joiner
    // is replaced as a whole.
    bool allSpace = true;
    for (int32_t i = 0; i < cluster.length();) {
        UChar32 c = cluster.char32At(i);
        int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return true;
        allSpace = allSpace && u_isUWhiteSpace(c);
        // A scalar above U+FFFF takes two UTF-16 units; stepping by one would read its second half
        // as a scalar of its own.
        i += U16_LENGTH(c);
    }
    // An empty cluster never enters the loop and leaves allSpace true, hence the length test.
    return allSpace && cluster.length() > 0;
}

std::string repeated(char c, std::size_t n) {
    return std::string(n, c);
}

std::string inlineCode(std::string_view value) {
    // One backtick more than the longest run inside, so that no run in the value can close the
    // span: a longest run of 2 gets three on each side.
    std::string fence = repeated('`', ReviewPageContext::backtickRun(value) + 1);
    // The padding spaces keep a backtick at either end of the value from merging with the fence
    // and lengthening it.
    if (value.find('`') != std::string_view::npos)
        return fence + " " + std::string(value) + " " + fence;
    return fence + std::string(value) + fence;
}

/// Every line prefixed "> "; a CR LF pair is one character and does not end a line.
std::string quoted(std::string_view value) {
    std::string out = "> ";
    for (std::size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] == '\n' && !(i > 0 && value[i - 1] == '\r'))
            out += "> ";
    }
    return out;
}

std::optional<std::string> normalised(const std::optional<std::string>& value, std::size_t limit) {
    if (!value)
        return std::nullopt;
    std::string out = ReviewPageContext::line(*value, limit);
    // A non-empty input can still flatten to nothing, for example one made only of blanks. It
    // becomes absent, so messageSection prints no heading for it.
    return out.empty() ? std::nullopt : std::optional<std::string>(std::move(out));
}

/// Leading and trailing blanks and line breaks removed.
std::string trimmedComment(std::string_view text) {
    return text::trimmed(text);
}

} // namespace ReviewMessageText

std::string_view rawValue(ReviewDecision decision) {
    switch (decision) {
    case ReviewDecision::approve:
        return "approve";
    case ReviewDecision::reject:
        return "reject";
    case ReviewDecision::comment:
        // Leaves the switch so that the final return also serves a value outside the enumerators.
        break;
    }
    return "comment";
}

// Compares against rawValue, so both directions share one spelling. The match is exact: "Approve"
// gives nothing.
std::optional<ReviewDecision> reviewDecision(std::string_view text) {
    for (ReviewDecision decision : allReviewDecisions())
        if (rawValue(decision) == text)
            return decision;
    return std::nullopt;
}

const std::vector<ReviewDecision>& allReviewDecisions() {
    // Built on the first call and shared by reference afterwards. A new enumerator has to be added
    // here too, or reviewDecision will not find it.
    static const std::vector<ReviewDecision> all{ReviewDecision::approve, ReviewDecision::reject,
                                                 ReviewDecision::comment};
    return all;
}

std::string ReviewPageContext::line(std::string_view value, std::size_t limit) {
    // Bounds the work before ICU sees the text. A kind has a limit of 40, so 160 characters are
    // read: 160 blanks followed by a word come out empty, as the word is not reached.
    std::string head = text::graphemePrefix(value, 4 * limit);
    icu::UnicodeString u = text::fromUTF8(head);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString flat;
    // When ICU supplies no iterator, flat stays empty and so does the result; the value is not
    // passed on unflattened.
    if (U_SUCCESS(status) && it) {
        it->setText(u);
        for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE;
             start = end, end = it->next()) {
            icu::UnicodeString cluster = u.tempSubString(start, end - start);
            // Decided for a whole cluster at a time, so a CR LF pair gives one space and not two.
            if (ReviewMessageText::replaceable(cluster))
                flat += u' ';
            else
                flat += cluster;
        }
    }
    std::string spaced = text::toUTF8(flat);
    std::string out;
    for (std::size_t at = 0; at < spaced.size();) {
        std::size_t end = spaced.find(' ', at);
        if (end == std::string::npos)
            end = spaced.size();
        // Two neighbouring spaces give an empty stretch, which is skipped. With " a  b" the
        // stretches are empty, "a", empty and "b", and the separator is added only before "b",
        // giving "a b".
        if (end > at) {
            if (!out.empty())
                out += ' ';
            out.append(spaced, at, end - at);
        }
        at = end + 1;
    }
    // Counted after collapsing, so dropped blanks do not use up the limit. The dots come on top of
    // it: a kind of 41 characters ends up 43 long.
    if (text::graphemeCount(out) > limit)
        return text::graphemePrefix(out, limit) + "...";
    return out;
}

std::size_t ReviewPageContext::backtickRun(std::string_view value) {
    std::size_t longest = 0, run = 0;
    for (char c : value) {
        // Any other byte resets the run. Looking at bytes is enough, since no byte of a multi-byte
        // UTF-8 character equals a backtick.
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

ReviewPageContext ReviewPageContext::make(std::string_view url, std::string_view kind,
                                          const std::optional<std::string>& selector,
                                          const std::optional<std::string>& tag,
                                          const std::optional<std::string>& text,
                                          const std::optional<std::string>& html,
                                          const std::optional<std::string>& quote) {
    using ReviewMessageText::normalised;
    // Filled by position, so the order must follow the fields of the struct; the optional strings
    // share a type, and a swapped pair would still compile.
    return {line(url, urlLimit),
            line(kind, kindLimit),
            normalised(selector, selectorLimit),
            normalised(tag, tagLimit),
            normalised(text, textLimit),
            normalised(html, htmlLimit),
            normalised(quote, quoteLimit)};
}

JSON ReviewPageContext::encode() const {
    JSON::Object o{{"url", url}, {"kind", kind}};
    coding::put(o, "selector", selector);
    coding::put(o, "tag", tag);
    coding::put(o, "text", text);
    coding::put(o, "html", html);
    coding::put(o, "quote", quote);
    return o;
}

ReviewPageContext ReviewPageContext::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review page context");
    return {coding::requiredString(o, "url"),      coding::requiredString(o, "kind"),
            coding::optionalString(o, "selector"), coding::optionalString(o, "tag"),
            coding::optionalString(o, "text"),     coding::optionalString(o, "html"),
            coding::optionalString(o, "quote")};
}

std::string ReviewPageContext::messageSection() const {
    std::string out = "Page target context (quoted untrusted page data):";
    out += "\nURL: " + url;
    out += "\nTarget: " + kind;
    if (tag)
        out += "\nElement: <" + *tag + ">";
    if (selector)
        out += "\nSelector: " + ReviewMessageText::inlineCode(*selector);
    if (quote)
        out += "\nSelected text:\n" + ReviewMessageText::quoted(*quote);
    if (text)
        out += "\nElement text:\n" + ReviewMessageText::quoted(*text);
    if (html) {
        // Three backticks are the minimum for a block: a longest run of 1 still gives 3, while a
        // run of 3 gives 4.
        std::string fence(std::max<std::size_t>(backtickRun(*html) + 1, 3), '`');
        out += "\nElement HTML:\n" + fence + "\n" + *html + "\n" + fence;
    }
    return out;
}

std::string ReviewMessage::text(ReviewDecision decision, std::string_view address,
                                std::string_view comment, const std::vector<std::string>& errors,
                                bool marked, const std::optional<ReviewPageContext>& pageContext) {
    // Indexed by the enumerator's value, so the order must follow ReviewDecision: comment is 2 and
    // picks "Review of ".
    static const char* verdicts[] = {"Approved ", "Rejected ", "Review of "};
    std::string out = verdicts[static_cast<int>(decision)];
    out += address;
    out += marked ? " (marked-up screenshot attached)." : " (screenshot attached).";
    // A comment made only of blanks trims to nothing and adds no block, so no stray empty lines
    // follow the verdict.
    if (std::string words = ReviewMessageText::trimmedComment(comment); !words.empty())
        out += "\n\n" + words;
    if (pageContext)
        out += "\n\n" + pageContext->messageSection();
    if (!errors.empty()) {
        out += "\n\nPage errors (" + std::to_string(errors.size()) + "):\n```\n";
        for (std::size_t i = 0; i < errors.size(); ++i)
            out += (i > 0 ? "\n" : "") + errors[i];
        out += "\n```";
    }
    return out;
}

} // namespace tolvan
