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

bool missingGitHubTool(std::string_view problem) {
    const std::string l = lower(problem);
    const bool notFound = l.find("no such file or directory") != std::string::npos ||
                          l.find("command not found") != std::string::npos ||
                          l.find("executable file not found") != std::string::npos ||
                          l.find(": not found") != std::string::npos;
    if (!notFound)
        return false;
    // "gh" as a word of its own: env's ‘gh’, a shell's "gh:", "Could not launch gh: ...".
    auto isWordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '/';
    };
    for (std::size_t at = l.find("gh"); at != std::string::npos; at = l.find("gh", at + 1)) {
        const bool startsWord = at == 0 || !isWordChar(l[at - 1]) ||
                                (l[at - 1] == '/' && at >= 4 && l.compare(at - 4, 4, "bin/") == 0);
        const bool endsWord = at + 2 == l.size() || !isWordChar(l[at + 2]);
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

std::string pullRequestProblemText(const std::string& problem) {
    if (missingGitHubTool(problem))
        return "The pull request can't be read without gh, the GitHub command-line tool, on the "
               "machine that owns this pane. Install and sign in to gh there to see it; the "
               "changes can be reviewed without it.";
    return problem;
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
    if (summary.url && pullRequestLinkable(*summary.url)) {
        box.url = summary.url;
        box.numberText = number.value_or("Open");
    } else {
        box.numberText = number;
    }
    box.observed = "Observed " + reviewDateText(summary.observedAt);
    if (summary.problem)
        box.problem = pullRequestProblemText(*summary.problem);
    for (const RepositoryPRCheck& check : summary.checks) {
        PullRequestCheckRow row;
        row.name = check.name;
        row.outcome = check.conclusion.value_or(check.status);
        row.succeeded = check.conclusion == "success";
        if (check.url && pullRequestLinkable(*check.url))
            row.url = check.url;
        box.checks.push_back(std::move(row));
    }
    return box;
}

} // namespace tolvan
