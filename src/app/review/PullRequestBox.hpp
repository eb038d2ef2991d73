#pragma once
// What the review screen's pull-request box says about a summary: the headline, the line of state
// and revisions, the number or link, when it was observed, what could not be read, and each check
// with its outcome. A problem that only says the GitHub command-line tool is missing on the
// machine is told in plain words instead of the tool's raw error line.
//
// Threads: values only; any thread.

#include "core/review/RepositoryReview.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct PullRequestCheckRow {
    std::string name;
    /// The conclusion, else the status.
    std::string outcome;
    bool succeeded = false;
    std::optional<std::string> url;
    bool operator==(const PullRequestCheckRow&) const = default;
};

struct PullRequestBox {
    std::string headline;
    std::string summaryLine;
    /// "#42" or "Open"; shown as a link when `url` is set, as plain text otherwise.
    std::optional<std::string> numberText;
    std::optional<std::string> url;
    std::string observed;
    std::optional<std::string> problem;
    std::vector<PullRequestCheckRow> checks;
    bool operator==(const PullRequestBox&) const = default;
};

/// Whether an address is one the box may offer as a link: an absolute http or https address.
bool pullRequestLinkable(std::string_view url);

PullRequestBox pullRequestBox(const RepositoryPRSummary& summary);

} // namespace tolvan
