#include "core/review/RepositoryPRReader.hpp"
#include "core/review/RepositoryReviewStore.hpp"
#include "core/review/ReviewFeedback.hpp"
#include "core/review/ReviewMessage.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tolvan;

// What git and the GitHub tool print. A patch gives lines numbered 1, 2, ... of the three kinds,
// added lines without an old number and removed ones without a new number; every file patch
// starts where git starts one. Any GitHub answer gives a summary of a known state, and only an
// "available" one names a pull request or carries checks. A feedback draft or page context that
// decodes writes back to an equal value, and the messages built from them never fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::int64_t expected = 0;
    for (const RepositoryReviewLine& line : RepositoryReviewStore::parseUnifiedDiff(text)) {
        if (line.id != ++expected)
            std::abort();
        if (line.kind == "added"     ? line.oldLine.has_value()
            : line.kind == "removed" ? line.newLine.has_value()
                                     : line.kind != "context")
            std::abort();
    }
    for (const std::string& patch : RepositoryReviewStore::splitFilePatches(text))
        if (!patch.starts_with("diff --git "))
            std::abort();
    auto [additions, deletions] = RepositoryReviewStore::patchChangeCounts(text);
    if (additions < 0 || deletions < 0)
        std::abort();

    // One reader for every run: its answers share one cache entry, replaced on each run.
    static std::string answer;
    static RepositoryPRReader reader(
        0, 10, [](const std::string&, const std::vector<std::string>&, const std::string&, double) {
            return RepositoryPRCommandResult{0, answer, ""};
        });
    answer = text;
    RepositoryPRSummary summary = reader.summary("/r", "feature", "abc", true);
    bool available = summary.state == "available";
    if (!available && summary.state != "no_pr" && summary.state != "unavailable")
        std::abort();
    if (!available && (summary.number || !summary.checks.empty() || summary.title))
        std::abort();

    if (auto json = JSON::parse(text, std::nothrow)) {
        try {
            ReviewFeedbackDraft draft = ReviewFeedbackDraft::decode(*json);
            if (!(ReviewFeedbackDraft::decode(JSON::parse(draft.encode().serialized())) == draft))
                std::abort();
            (void)draft.message();
        } catch (const JSONError&) {
        }
        try {
            ReviewPageContext context = ReviewPageContext::decode(*json);
            (void)ReviewMessage::text(ReviewDecision::comment, context.url, context.kind, {}, true,
                                      context);
            ReviewPageContext bounded =
                ReviewPageContext::make(context.url, context.kind, context.selector, context.tag,
                                        context.text, context.html, context.quote);
            if (bounded.messageSection().find('\n', 0) == std::string::npos)
                std::abort();
        } catch (const JSONError&) {
        }
    }
    return 0;
}
