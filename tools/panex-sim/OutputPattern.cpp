#include "OutputPattern.hpp"

#include "SimError.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace panexsim {

struct OutputPattern::Compiled {
    // Immutable once compiled, so matchers for several threads can come from it.
    std::unique_ptr<icu::RegexPattern> pattern;
};

OutputPattern::OutputPattern(std::string pattern, bool regex) : pattern_(std::move(pattern)) {
    if (pattern_.size() > kMaxPatternBytes)
        throw SimError("invalid_params", "a pattern may be at most " +
                                             std::to_string(kMaxPatternBytes) + " bytes long");
    if (!regex)
        return;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    compiled_ = std::make_unique<Compiled>();
    compiled_->pattern.reset(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern_), 0, parseError, status));
    if (U_FAILURE(status) || !compiled_->pattern)
        throw SimError("invalid_params", "invalid regular expression: " + pattern_);
}

OutputPattern::~OutputPattern() = default;

bool OutputPattern::matches(const std::string& text, Budget& budget) const {
    if (!compiled_)
        return text.find(pattern_) != std::string::npos;
    if (budget.count() <= 0)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
    if (U_FAILURE(status))
        return false;
    // ICU counts its limit in steps of the match engine, about a millisecond each; the clock
    // below is what is actually taken off the budget.
    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(budget).count();
    matcher->setTimeLimit(static_cast<int32_t>(std::clamp<long long>(limit, 1, 1000)), status);
    auto start = std::chrono::steady_clock::now();
    bool found = matcher->find(status);
    budget -= std::chrono::duration_cast<Budget>(std::chrono::steady_clock::now() - start);
    if (status == U_REGEX_TIME_OUT)
        budget = Budget(0);
    return U_SUCCESS(status) && found;
}

} // namespace panexsim
