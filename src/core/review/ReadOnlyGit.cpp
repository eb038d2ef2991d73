#include "core/review/ReadOnlyGit.hpp"

#include "core/review/ProcessOutput.hpp"
#include "core/review/RepositoryReview.hpp"
#include "platform/Process.hpp"

#include <algorithm>
#include <array>

namespace tolvan::ReadOnlyGit {

std::optional<Run> run(const std::string& root, const std::vector<std::string>& arguments,
                       const Overrides& overrides, std::chrono::steady_clock::time_point deadline,
                       std::size_t limit, std::string& failure) {
    std::vector<std::string> argv{"git"};
    std::vector<std::string> rest = ReadOnlyGit::arguments(root, arguments);
    argv.insert(argv.end(), rest.begin(), rest.end());
    Process process("/usr/bin/env", std::move(argv));
    // A configured hook or alias may start children of its own: a run that overstays its
    // deadline ends with all of them.
    process.setOwnProcessGroup(true);
    process.setEnvironment(environment(processEnvironment(), overrides));
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::pipe);
    process.start();
    Run out;
    auto drained = ProcessOutput::drain(process, out.out, out.err, deadline, limit);
    std::optional<int> status;
    if (drained == ProcessOutput::Drained::ended)
        status = ProcessOutput::waitUntil(process, deadline);
    if (!status) {
        ProcessOutput::stop(process, std::chrono::seconds(2));
        failure = drained == ProcessOutput::Drained::tooLarge ? "output too large" : "timed out";
        return std::nullopt;
    }
    out.status = *status;
    return out;
}

Overrides configuredCommands(const std::string& root,
                             std::chrono::steady_clock::time_point deadline) {
    static const std::vector<std::string> listing{"config", "--null", "--name-only", "--get-regexp",
                                                  "^(filter|diff)\\."};
    std::string failure;
    std::optional<Run> listed = run(root, listing, {}, deadline, 1 << 20, failure);
    if (!listed)
        throw RepositoryReviewError::gitFailed(listing, -1, failure);
    // git exits 1 when no key matches.
    if (listed->status != 0 && listed->status != 1)
        throw RepositoryReviewError::gitFailed(listing, listed->status, listed->err);
    return configuredCommands(listed->out);
}

Overrides configuredCommands(std::string_view listing) {
    Overrides out;
    auto add = [&out](std::string key, std::string value) {
        if (std::none_of(out.begin(), out.end(),
                         [&](const auto& kept) { return kept.first == key; }))
            out.emplace_back(std::move(key), std::move(value));
    };
    while (!listing.empty()) {
        std::size_t end = std::min(listing.find('\0'), listing.size());
        std::string_view key = listing.substr(0, end);
        listing.remove_prefix(std::min(end + 1, listing.size()));
        // git writes the section and the variable in lower case; a driver's name between them
        // keeps its case and may hold dots.
        std::size_t first = key.find('.'), last = key.rfind('.');
        if (first == std::string_view::npos)
            continue;
        std::string_view section = key.substr(0, first), variable = key.substr(last + 1);
        std::string driver(first < last ? key.substr(first + 1, last - first - 1) : "");
        if (section == "filter" && first < last) {
            for (const char* command : {".clean", ".smudge", ".process"})
                add("filter." + driver + command, "");
            add("filter." + driver + ".required", "false");
        } else if (section == "diff" && first < last &&
                   (variable == "command" || variable == "textconv")) {
            add(std::string(key), "");
        } else if (key == "diff.external") {
            add(std::string(key), "");
        }
    }
    return out;
}

bool readsWorkTree(const std::vector<std::string>& arguments) {
    static constexpr std::array<std::string_view, 6> objectsOnly{
        "rev-parse", "for-each-ref", "merge-base", "branch", "symbolic-ref", "config"};
    return arguments.empty() || std::find(objectsOnly.begin(), objectsOnly.end(),
                                          arguments.front()) == objectsOnly.end();
}

Environment environment(Environment base, const Overrides& overrides) {
    for (auto it = base.begin(); it != base.end();)
        it = it->first == "GIT_CONFIG_PARAMETERS" || it->first.starts_with("GIT_CONFIG_KEY_") ||
                     it->first.starts_with("GIT_CONFIG_VALUE_") || it->first == "GIT_EXTERNAL_DIFF"
                 ? base.erase(it)
                 : std::next(it);
    Overrides settings{{"core.fsmonitor", "false"},
                       // Read commands run no hooks, but a diff that finds files only touched
                       // writes the index when it can, and that runs the post-index-change hook.
                       {"core.hooksPath", "/dev/null"},
                       {"core.pager", "cat"},
                       // A submodule's changes as commit names, never as a diff or status git would
                       // run inside it under that repository's own configuration.
                       {"diff.submodule", "short"},
                       {"diff.ignoreSubmodules", "dirty"},
                       {"status.submoduleSummary", "false"},
                       {"protocol.allow", "never"}};
    settings.insert(settings.end(), overrides.begin(), overrides.end());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        base["GIT_CONFIG_KEY_" + std::to_string(i)] = std::move(settings[i].first);
        base["GIT_CONFIG_VALUE_" + std::to_string(i)] = std::move(settings[i].second);
    }
    base["GIT_CONFIG_COUNT"] = std::to_string(settings.size());
    base["GIT_OPTIONAL_LOCKS"] = "0";
    base["GIT_TERMINAL_PROMPT"] = "0";
    base["GIT_PAGER"] = "cat";
    // A partial clone fetches a missing object on demand, through whatever transport and helper
    // its configuration names: an empty list allows none (it outranks protocol.<name>.allow),
    // and newer git also skips the fetch itself.
    base["GIT_ALLOW_PROTOCOL"] = "";
    base["GIT_NO_LAZY_FETCH"] = "1";
    return base;
}

std::vector<std::string> arguments(const std::string& root,
                                   const std::vector<std::string>& arguments) {
    std::vector<std::string> out{"--no-pager", "-C", root};
    out.insert(out.end(), arguments.begin(), arguments.end());
    if (!arguments.empty() && (arguments.front() == "status" || arguments.front() == "diff"))
        out.insert(out.begin() + 4, "--ignore-submodules=dirty");
    return out;
}

} // namespace tolvan::ReadOnlyGit
