#include "core/review/RepositoryPRReader.hpp"
#include "core/review/RepositoryReviewStore.hpp"
#include "core/review/ReviewFeedback.hpp"
#include "core/review/ReviewMessage.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tolvan;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// Page values reach the message bounded and flattened onto one line each, so the page cannot
// add a line, end its quoting or close its fence: the message has exactly the lines its blocks
// make, every value inside its block.
void checkPageMessage(const ReviewPageContext& page, const std::string& comment) {
    for (const std::string* value : {&page.url, &page.kind})
        check(value->find_first_of("\r\n") == std::string::npos, "a value on one line");
    for (const auto* value : {&page.selector, &page.tag, &page.text, &page.html, &page.quote})
        check(!*value ||
                  (!(*value)->empty() && (*value)->find_first_of("\r\n") == std::string::npos),
              "an optional value on one line, absent when empty");
    const std::string section = page.messageSection();
    const std::size_t lines = 3 + (page.tag ? 1 : 0) + (page.selector ? 1 : 0) +
                              (page.quote ? 2 : 0) + (page.text ? 2 : 0) + (page.html ? 4 : 0);
    check(count(section, "\n") + 1 == lines, "the page adds no line");
    if (page.quote)
        check(section.find("\nSelected text:\n> " + *page.quote + "\n") != std::string::npos ||
                  section.ends_with("\nSelected text:\n> " + *page.quote),
              "the selected text is quoted");
    if (page.html) {
        const std::string fence(
            std::max<std::size_t>(ReviewPageContext::backtickRun(*page.html) + 1, 3), '`');
        check(section.ends_with("\n" + fence + "\n" + *page.html + "\n" + fence),
              "the page's HTML is fenced last, by a fence longer than any run inside it");
    }
    const std::string whole =
        ReviewMessage::text(ReviewDecision::reject, page.url, comment, {"e1", "e2"}, false, page);
    check(whole.starts_with("Rejected " + page.url + " (screenshot attached)."), "the verdict");
    check(whole.find("\n\n" + section + "\n\nPage errors (2):\n```\ne1\ne2\n```") !=
              std::string::npos,
          "the page's block, then its errors fenced");
    check(whole.ends_with("\ne1\ne2\n```"), "the errors close the message");
}

// One block per comment, separated by rules; every line of a quote is quoted.
void checkDraftMessage(const ReviewFeedbackDraft& draft) {
    const std::string message = draft.message();
    check(message.empty() == draft.comments.empty(), "a message exactly when there are comments");
    // The message adds four line feeds per comment and four per rule, none of its own inside.
    std::size_t feeds = 0;
    for (const ReviewComment& comment : draft.comments)
        feeds += count(comment.context, "\n") + count(comment.quote, "\n") +
                 count(comment.text, "\n") + 4;
    if (!draft.comments.empty())
        check(count(message, "\n") == feeds + 4 * (draft.comments.size() - 1),
              "the message's lines are its comments' lines and its own");
    for (const ReviewComment& comment : draft.comments) {
        std::string quote = "> ";
        for (char c : comment.quote) {
            quote += c;
            if (c == '\n')
                quote += "> ";
        }
        check(message.find(comment.context + "\n\n" + quote + "\n\n" + comment.text) !=
                  std::string::npos,
              "each comment: its context, its quote with every line quoted, its words");
    }
}

} // namespace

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
            checkDraftMessage(draft);
        } catch (const JSONError&) {
        }
        try {
            ReviewPageContext context = ReviewPageContext::decode(*json);
            (void)ReviewMessage::text(ReviewDecision::comment, context.url, context.kind, {}, true,
                                      context);
            ReviewPageContext bounded =
                ReviewPageContext::make(context.url, context.kind, context.selector, context.tag,
                                        context.text, context.html, context.quote);
            checkPageMessage(bounded, context.text.value_or(""));
        } catch (const JSONError&) {
        }
    }
    return 0;
}
