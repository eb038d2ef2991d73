/*
 * Builds the pull-request box as plain values from one summary, without input, output or stored
 * state. Optional fields of the summary fall back to a neighbouring field or drop their part of
 * the text. Addresses of the pull request and of its checks pass the same link test before they
 * reach the box.
 */
#include "app/review/PullRequestBox.hpp"

#include "app/review/ReviewScreen.hpp"

#include <algorithm>
#include <cctype>

namespace tolvan {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string prefix8(const std::string& text) {
    return text.substr(0, 8);
}

} // namespace

bool pullRequestLinkable(std::string_view url) {
    const std::string l = lower(url);
    for (std::string_view scheme : {"https://", "http://"})
        if (l.starts_with(scheme) && l.size() > scheme.size() &&
            l.find_first_of(" \t\r\n") == std::string::npos)
            return true;
    return false;
}

PullRequestBox pullRequestBox(const RepositoryPRSummary& summary) {
    PullRequestBox box;
    box.headline = summary.title.value_or(summary.state);
    box.summaryLine =
        summary.prState.value_or(summary.state) + " - SHA " + prefix8(summary.reviewedHead);
    if (summary.base)
        box.summaryLine += " - base " + *summary.base;
    if (summary.head)
        box.summaryLine += " - head " + prefix8(*summary.head);
    const std::optional<std::string> number =
        summary.number ? std::optional("#" + std::to_string(*summary.number)) : std::nullopt;
    // Without a linkable address, the number stays plain text, or is absent when the summary has
    // none; "Open" appears only with a link.
    if (summary.url && pullRequestLinkable(*summary.url)) {
        box.url = summary.url;
        box.numberText = number.value_or("Open");
    } else {
        box.numberText = number;
    }
    box.observed = "Observed " + reviewDateText(summary.observedAt);
    // The machine's own words: gh's message says what is missing and how to mend it.
    box.problem = summary.problem;
    for (const RepositoryPRCheck& check : summary.checks) {
        PullRequestCheckRow row;
        row.name = check.name;
        row.outcome = check.conclusion.value_or(check.status);
        // Only the exact conclusion "success" counts, so a check that still has just a status
        // shows that status and is not marked as succeeded.
        row.succeeded = check.conclusion == "success";
        if (check.url && pullRequestLinkable(*check.url))
            row.url = check.url;
        box.checks.push_back(std::move(row));
    }
    return box;
}

} // namespace tolvan
