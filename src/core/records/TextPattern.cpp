/*
 * Wraps an ICU regular expression behind a UTF-8 interface. Input text is converted to UTF-16 for
 * each call, matched with a matcher local to that call, and the results are converted back,
 * offsets included. The compiled pattern is the only state and is not changed after construction.
 */
#include "core/records/TextPattern.hpp"

#include "platform/ICUText.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>
#include <string>

namespace tolvan {

namespace {

using text::fromUTF8;
using text::toUTF8;

// UTF-8 byte length of the first `units` UTF-16 units of `u`.
std::size_t utf8Offset(const icu::UnicodeString& u, int32_t units) {
    // ICU counts UTF-16 units while callers index bytes, so the prefix is re-encoded and measured.
    // For "é=1", 3 units become 4 bytes.
    std::string prefix;
    u.tempSubString(0, units).toUTF8String(prefix);
    return prefix.size();
}

} // namespace

struct TextPattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

TextPattern::TextPattern(std::string_view pattern, bool caseInsensitive)
    : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    compiled_->pattern.reset(icu::RegexPattern::compile(
        fromUTF8(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled_->pattern)
        throw std::invalid_argument("bad regular expression: " + std::string(pattern));
}

// Defined here because unique_ptr needs the complete Compiled type to delete it.
TextPattern::~TextPattern() = default;

bool TextPattern::find(std::string_view text) const {
    return firstMatch(text).has_value();
}

std::optional<TextPattern::Match> TextPattern::firstMatch(std::string_view text) const {
    // A RegexPattern is immutable and may be shared; each call gets its own matcher.
    icu::UnicodeString u = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(u, status));
    // An ICU error during the search is reported like a text without a match.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    int32_t start = matcher->start(status);
    int32_t end = matcher->end(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Match{utf8Offset(u, start), utf8Offset(u, end)};
}

std::string TextPattern::replaceAll(std::string_view text, std::string_view replacement) const {
    icu::UnicodeString u = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(u, status));
    // On an ICU failure the text comes back unchanged, here and after the replacement.
    if (U_FAILURE(status))
        return std::string(text);
    // Escape the replacement so "$" and "\" stay literal.
    std::string escaped;
    // "$1" becomes "\$1", so ICU does not read it as a group reference. Going byte by byte cannot
    // split a character, since bytes of multibyte UTF-8 sequences never equal these ASCII
    // characters.
    for (char c : replacement) {
        if (c == '$' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    icu::UnicodeString literal = fromUTF8(escaped);
    icu::UnicodeString result = matcher->replaceAll(literal, status);
    if (U_FAILURE(status))
        return std::string(text);
    return toUTF8(result);
}

} // namespace tolvan
