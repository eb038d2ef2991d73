// The pull-request box: its headline and summary line from whatever the summary holds, the number
// as a link only for an address that is one, the checks' outcomes, and a machine without the
// GitHub tool told in plain words rather than the tool's error line.

#include "app/review/PullRequestBox.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace pullrequestbox {

// Each test starts from one base summary with only a state and a sixteen-character reviewed head,
// changes the fields it is about, and compares the box pullRequestBox builds from it. Fields the
// base leaves unset therefore show their fallbacks. Changing a value here changes the expected
// text in the tests below, which spell out "available" and "01234567".
RepositoryPRSummary summary() {
    RepositoryPRSummary s;
    s.state = "available";
    s.reviewedHead = "0123456789abcdef";
    return s;
}

TEST(PullRequestBox, HeadlineSummaryLineAndNumber) {
    // A case edits a fresh base summary through its function, then lists the four values expected
    // from the box. An empty optional means the box must hold no value there, which differs from
    // an empty string.
    struct Case {
        const char* name;
        std::function<void(RepositoryPRSummary&)> change;
        std::string headline, line;
        std::optional<std::string> numberText, url;
    };
    // The state stands in twice: as the headline without a title, and as the first part of the
    // line without a prState. Hashes are cut to eight characters, so "fedcba9876543210" reads
    // "fedcba98", while the shorter "abc" stays whole.
    const std::vector<Case> cases{
        {"only the reviewed head", [](RepositoryPRSummary&) {}, "available",
         "available - SHA 01234567", std::nullopt, std::nullopt},
        {"everything",
         [](RepositoryPRSummary& s) {
             s.title = "Add sign-up";
             s.prState = "OPEN";
             s.base = "main";
             s.head = "fedcba9876543210";
             s.number = 42;
             s.url = "https://github.com/o/r/pull/42";
         },
         "Add sign-up", "OPEN - SHA 01234567 - base main - head fedcba98", "#42",
         "https://github.com/o/r/pull/42"},
        {"a link without a number",
         [](RepositoryPRSummary& s) { s.url = "https://github.com/o/r/pull/7"; }, "available",
         "available - SHA 01234567", "Open", "https://github.com/o/r/pull/7"},
        {"a number and an address that is none",
         [](RepositoryPRSummary& s) {
             // The number and the link are decided separately: a rejected address still leaves
             // "#7" as plain text, just as a link without a number is labelled "Open".
             s.number = 7;
             s.url = "javascript:alert(1)";
         },
         "available", "available - SHA 01234567", "#7", std::nullopt},
        {"a short head", [](RepositoryPRSummary& s) { s.reviewedHead = "abc"; }, "available",
         "available - SHA abc", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryPRSummary s = summary();
        c.change(s);
        const PullRequestBox box = pullRequestBox(s);
        EXPECT_EQ(box.headline, c.headline);
        EXPECT_EQ(box.summaryLine, c.line);
        EXPECT_EQ(box.numberText, c.numberText);
        EXPECT_EQ(box.url, c.url);
        // Only the prefix is compared, so whatever follows it may vary between runs.
        EXPECT_EQ(box.observed.rfind("Observed ", 0), 0u);
        EXPECT_TRUE(box.checks.empty());
    }
}

TEST(PullRequestBox, ChecksShowTheirConclusionElseTheirStatus) {
    RepositoryPRSummary s = summary();
    // Each check gives its name, status, conclusion and address. "lint" is completed but shows
    // "failure" and does not count as passed. "deploy" has no conclusion, so it shows its status,
    // and its unusable address is dropped while the row stays.
    s.checks = {{"build", "completed", "success", "https://ci.example/1"},
                {"lint", "completed", "failure", std::nullopt},
                {"deploy", "in_progress", std::nullopt, "not an address"}};
    const PullRequestBox box = pullRequestBox(s);
    ASSERT_EQ(box.checks.size(), 3u);
    EXPECT_EQ(box.checks[0],
              (PullRequestCheckRow{"build", "success", true, "https://ci.example/1"}));
    EXPECT_EQ(box.checks[1], (PullRequestCheckRow{"lint", "failure", false, std::nullopt}));
    EXPECT_EQ(box.checks[2], (PullRequestCheckRow{"deploy", "in_progress", false, std::nullopt}));
}

// Whatever the machine says went wrong, a missing gh included, is shown as it came.
TEST(PullRequestBox, TheProblemIsShownAsTheMachineSaidIt) {
    // The texts mix several wordings for a missing tool with ones that merely resemble them, such
    // as a path under "/home/ghost". All must come through unchanged, so matching on "gh" or "No
    // such file" to reword a problem would fail here.
    for (const std::string problem : {
             "/usr/bin/env: ‘gh’: No such file or directory",
             "/usr/bin/env: 'gh': No such file or directory",
             "gh: No such file or directory",
             "sh: 1: gh: not found",
             "bash: gh: command not found",
             "Could not launch gh: exec: \"gh\": executable file not found in $PATH",
             "/usr/local/bin/gh: No such file or directory",
             "gh: To get started with GitHub CLI, please run:  gh auth login",
             "No pull request found for branch feature/gh",
             "/home/ghost/repo: No such file or directory",
             "Timed out running gh",
         }) {
        SCOPED_TRACE(problem);
        RepositoryPRSummary s = summary();
        s.state = "unavailable";
        s.problem = problem;
        const PullRequestBox box = pullRequestBox(s);
        // Stops this test before the next line dereferences an empty optional.
        ASSERT_TRUE(box.problem);
        EXPECT_EQ(*box.problem, problem);
    }
    EXPECT_FALSE(pullRequestBox(summary()).problem);
}

} // namespace pullrequestbox
