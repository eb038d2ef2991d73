#pragma once
// The plain-text verdict the app sends an agent about a web page it produced: approve, reject or
// comment, the user's words, the page's errors and what the user targeted on the page. Every
// page value is untrusted: it is bounded, flattened onto one line and fenced or quoted so that
// page content cannot end its own quoting.

#include "agentkit/JSON.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// The verdict of a web page review.
enum class ReviewDecision { approve, reject, comment };
std::string_view rawValue(ReviewDecision decision);
/// Nothing for any text but "approve", "reject" and "comment".
std::optional<ReviewDecision> reviewDecision(std::string_view text);
/// Every decision, in order.
const std::vector<ReviewDecision>& allReviewDecisions();

/// What the user targeted on the page, as the page capture reported it.
struct ReviewPageContext {
    std::string url;
    std::string kind;
    std::optional<std::string> selector;
    std::optional<std::string> tag;
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<std::string> quote;

    /// Limits in user-perceived characters of each value after normalising.
    static constexpr std::size_t urlLimit = 2000, kindLimit = 40, selectorLimit = 1000,
                                 tagLimit = 32, textLimit = 600, htmlLimit = 2000,
                                 quoteLimit = 1200;

    /// From raw page values: each normalised with line() under its limit; an optional value
    /// that comes out empty is absent, while url and kind stay even when empty.
    static ReviewPageContext make(std::string_view url, std::string_view kind,
                                  const std::optional<std::string>& selector = std::nullopt,
                                  const std::optional<std::string>& tag = std::nullopt,
                                  const std::optional<std::string>& text = std::nullopt,
                                  const std::optional<std::string>& html = std::nullopt,
                                  const std::optional<std::string>& quote = std::nullopt);

    bool operator==(const ReviewPageContext&) const = default;
    JSON encode() const;
    /// Keeps the values exactly as they arrive (no normalising); url and kind are required.
    static ReviewPageContext decode(const JSON& json);

    /// The context block of a review message (no trailing line feed).
    std::string messageSection() const;

    /// One value on one line: at most 4 x limit characters read, whitespace and control
    /// characters made spaces, runs of spaces collapsed and the ends trimmed; more than `limit`
    /// characters are cut to `limit` followed by "...".
    static std::string line(std::string_view value, std::size_t limit);
    /// The longest run of backticks in the value (0 when it has none).
    static std::size_t backtickRun(std::string_view value);
};

namespace ReviewMessage {

/// The whole message: the verdict line, the trimmed comment when any, the page context when
/// given, and the page's errors fenced when there are any; blocks separated by an empty line.
std::string text(ReviewDecision decision, std::string_view address, std::string_view comment,
                 const std::vector<std::string>& errors, bool marked,
                 const std::optional<ReviewPageContext>& pageContext);

} // namespace ReviewMessage

} // namespace tolvan
