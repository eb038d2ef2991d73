/*
 * Finds the pull request of a branch and the checks of a commit by running the GitHub tool up to
 * four times and merging its JSON. A request looks under one process-wide lock for a reading in
 * progress, then for a fresh cached answer, and else registers a reading of its own. That reading
 * spends one time budget on the repository's name, the pull requests, the check runs and the
 * commit statuses. Its summary is cached and the reading unregistered in one locked step, and only
 * then do waiting callers get the outcome. Failed calls and unreadable answers become a summary's
 * problem text.
 */
#include "core/review/RepositoryPRReader.hpp"

#include "core/review/ProcessOutput.hpp"
#include "core/review/ReadOnlyGit.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <variant>

namespace tolvan {

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

// Copies the text without the white space at either end: for "  ab\n" start is 2 and end is 3, so
// two characters are kept. Text of nothing but white space gives an empty string.
std::string trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(start, end - start + 1));
}

// Identifies one answer. summary() fills these four strings by position, so a changed order would
// still compile and mix them up. The defaulted comparison gives std::map its ordering.
struct CacheKey {
    std::string scope, root, branch, head;
    auto operator<=>(const CacheKey&) const = default;
};
// An answer and the time it was stored, on the clock of the reader that made it.
struct Cached {
    RepositoryPRSummary summary;
    Date storedAt;
};
/// One reading in progress; callers for its key wait for its result.
struct InFlight {
    std::mutex lock;
    std::condition_variable condition;
    // Empty while the reading runs, then set once to the summary or to the exception that ended
    // it.
    std::optional<std::variant<RepositoryPRSummary, std::exception_ptr>> result; // lock
};

// Shared by every reader of the process. `cacheLock` and an InFlight's lock never nest.
std::mutex cacheLock;
std::map<CacheKey, Cached>& cache() {
    static std::map<CacheKey, Cached> entries; // cacheLock
    return entries;
}
// Readings not yet finished, at most one for a key. The shared pointer lets waiters keep a reading
// after its entry is erased.
std::map<CacheKey, std::shared_ptr<InFlight>>& inFlight() {
    static std::map<CacheKey, std::shared_ptr<InFlight>> entries; // cacheLock
    return entries;
}

/// The problem of a failed call: its error output, else its output, else the last resort.
std::string fallback(const RepositoryPRCommandResult& result, const std::string& lastResort) {
    // Output of white space alone counts as none, so a tool that fails after printing just a
    // newline still yields a readable problem.
    std::string err = trimmed(result.stderr);
    if (!err.empty())
        return err;
    std::string out = trimmed(result.stdout);
    return out.empty() ? lastResort : out;
}

// Returns a reference into `object`, which must outlive its use. A missing key throws, and read()
// turns that into an unavailable summary.
const JSON& member(const JSON& object, std::string_view key, const char* what) {
    const JSON* value = object.member(key);
    if (value == nullptr)
        throw std::runtime_error(std::string("GitHub answer has no ") + what);
    return *value;
}
// Returns a copy, so it may be called on a temporary, as read() does with a freshly parsed answer.
std::string textMember(const JSON& object, std::string_view key) {
    const auto* value = member(object, key, std::string(key).c_str()).asString();
    if (value == nullptr)
        throw std::runtime_error("GitHub answer's " + std::string(key) + " is not text");
    return *value;
}
std::optional<std::string> optionalText(const JSON& object, std::string_view key) {
    const auto* value = object.stringMember(key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

/// Pages as "--slurp" gives them (an array of envelopes), else one envelope.
std::vector<JSON> pages(const std::string& output) {
    JSON value = JSON::parse(output);
    // Two objects in an array give two pages. An empty array gives none, and an array holding
    // anything but objects falls through to the exception below.
    if (const JSON::Array* array = value.asArray()) {
        bool envelopes = true;
        for (const JSON& page : *array)
            envelopes = envelopes && page.asObject() != nullptr;
        if (envelopes)
            return std::vector<JSON>(array->begin(), array->end());
    }
    if (value.asObject() == nullptr)
        throw std::runtime_error("GitHub answer is not an object");
    return {value};
}

// The reference points into `object`, so a page must stay alive while its list is looped over.
const JSON::Array& list(const JSON& object, std::string_view key) {
    const JSON::Array* array = member(object, key, std::string(key).c_str()).asArray();
    if (array == nullptr)
        throw std::runtime_error("GitHub answer's " + std::string(key) + " is not a list");
    return *array;
}

} // namespace

RepositoryPRProcessError RepositoryPRProcessError::timedOut(const std::string& command) {
    return RepositoryPRProcessError("Timed out running " + command);
}
RepositoryPRProcessError RepositoryPRProcessError::launchFailed(const std::string& message) {
    return RepositoryPRProcessError(message);
}

// The scope depends on whether a runner was passed, not on runner_, which is filled in either way.
// Readers with the default runner share answers.
RepositoryPRReader::RepositoryPRReader(double cacheDuration, double requestTimeout, Runner runner,
                                       std::function<Date()> now)
    : runner_(runner ? runner : Runner(runCommand)),
      cacheScope_(runner ? randomUUID() : std::string("default")), now_(std::move(now)),
      cacheDuration_(cacheDuration), requestTimeout_(requestTimeout) {}

// One deadline covers listing the configuration, draining the pipes and waiting for the exit. A
// non-zero exit is returned in the result, not thrown.
RepositoryPRCommandResult RepositoryPRReader::runCommand(const std::string& command,
                                                         const std::vector<std::string>& arguments,
                                                         const std::string& root, double timeout) {
    // env runs the tool in the repository's folder and finds it on the daemon's search path;
    // nothing goes through a shell.
    std::vector<std::string> argv{"-C", root, command};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Taken before the configuration is listed, so the listing uses up part of the tool's time. A
    // negative time-out counts as 0, and fractions are kept: 1.5 gives 1500 ms.
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(std::max(timeout, 0.0)));
    // The tool reads the repository through git, which must start nothing the repository's
    // configuration names for it either.
    ReadOnlyGit::Overrides overrides;
    // If the listing fails the tool is not started at all, since it would run without the
    // overrides.
    try {
        overrides = ReadOnlyGit::configuredCommands(root, deadline);
    } catch (const std::exception& error) {
        throw RepositoryPRProcessError::launchFailed("Could not launch " + command + ": " +
                                                     error.what());
    }
    Process process("/usr/bin/env", std::move(argv));
    // A configured hook or alias may start children of its own: a run that overstays its
    // deadline ends with all of them.
    process.setOwnProcessGroup(true);
    process.setEnvironment(ReadOnlyGit::environment(processEnvironment(), overrides));
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::pipe);
    try {
        process.start();
    } catch (const std::exception& error) {
        throw RepositoryPRProcessError::launchFailed("Could not launch " + command + ": " +
                                                     error.what());
    }
    RepositoryPRCommandResult result;
    // Reading comes before waiting: a tool that fills a pipe nobody empties would block and not
    // exit.
    auto drained =
        ProcessOutput::drain(process, result.stdout, result.stderr, deadline, maximumOutput);
    std::optional<int> status;
    // The pipes can close before the process exits, so the exit is awaited separately, within the
    // same deadline. If either step falls short, `status` stays empty.
    if (drained == ProcessOutput::Drained::ended)
        status = ProcessOutput::waitUntil(process, deadline);
    if (!status) {
        // SIGTERM, a quarter second, SIGKILL; reaped either way.
        ProcessOutput::stop(process, std::chrono::milliseconds(250));
        if (drained == ProcessOutput::Drained::tooLarge)
            throw RepositoryPRProcessError::launchFailed("Output too large from " + command);
        throw RepositoryPRProcessError::timedOut(command);
    }
    result.exitCode = *status;
    // Output that is not UTF-8 is dropped whole, not repaired. The exit code stays, so after a
    // failed run fallback() moves on to the other stream or to its last resort.
    if (!text::isValidUTF8(result.stdout))
        result.stdout.clear();
    if (!text::isValidUTF8(result.stderr))
        result.stderr.clear();
    return result;
}

RepositoryPRSummary RepositoryPRReader::summary(const std::string& root, const std::string& branch,
                                                const std::string& head, bool refresh) {
    // The trimmed head goes into the key, so "abc\n" and "abc" share one reading. With nothing
    // left no tool is run and nothing is cached, and the answer carries the head as it was passed.
    std::string reviewed = trimmed(head);
    if (reviewed.empty()) {
        RepositoryPRSummary none;
        none.state = "unavailable";
        none.reviewedHead = head;
        none.observedAt = now_();
        none.problem = "No reviewed repository revision";
        return none;
    }
    CacheKey key{cacheScope_, root, branch, reviewed};
    Date t0 = now_();
    std::shared_ptr<InFlight> mine;
    std::shared_ptr<InFlight> other;
    {
        // Looking up and registering happen under one lock, so two callers for the same key cannot
        // both start a reading.
        std::lock_guard guard(cacheLock);
        // A reading in progress comes before the cache and before `refresh`: a refreshing caller
        // joins it instead of starting another.
        if (auto found = inFlight().find(key); found != inFlight().end()) {
            other = found->second;
        } else {
            auto cached = cache().find(key);
            // With a duration of 30, an answer stored 29.9 s ago is served and one stored exactly
            // 30 s ago is read again.
            if (!refresh && cached != cache().end() &&
                t0 - cached->second.storedAt <
                    std::chrono::duration_cast<Date::duration>(Seconds(cacheDuration_)))
                return cached->second.summary;
            mine = std::make_shared<InFlight>();
            inFlight()[key] = mine;
        }
    }
    // cacheLock is released by now, so this wait does not hold up callers for other keys.
    if (other) {
        std::unique_lock wait(other->lock);
        // The predicate also covers a result set before the wait began, whose notification this
        // caller would have missed.
        other->condition.wait(wait, [&] { return other->result.has_value(); });
        if (auto* failure = std::get_if<std::exception_ptr>(&*other->result))
            std::rethrow_exception(*failure);
        return std::get<RepositoryPRSummary>(*other->result);
    }
    std::variant<RepositoryPRSummary, std::exception_ptr> outcome;
    // Everything is caught, whatever its type: an exception leaving here would keep the key
    // registered and its waiters blocked.
    try {
        outcome = read(root, branch, reviewed);
    } catch (...) {
        outcome = std::current_exception();
    }
    {
        // Storing and unregistering share one lock. Between two separate steps a caller could find
        // neither the reading nor its answer and start a second reading.
        std::lock_guard guard(cacheLock);
        // An exception is not cached, so the next caller reads again. A summary whose state is
        // "unavailable" is cached like any other and served until it ages out or a caller
        // refreshes.
        if (auto* made = std::get_if<RepositoryPRSummary>(&outcome))
            cache()[key] = Cached{*made, now_()};
        if (auto found = inFlight().find(key); found != inFlight().end() && found->second == mine)
            inFlight().erase(found);
    }
    {
        std::lock_guard guard(mine->lock);
        // Copied, not moved, since this caller still returns or rethrows `outcome` below.
        mine->result = outcome;
    }
    mine->condition.notify_all();
    if (auto* failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    return std::get<RepositoryPRSummary>(outcome);
}

// A non-zero exit of either of the first two calls ends the reading, because the later ones need
// the repository's name and one matching request. For the two check calls it only adds a problem.
RepositoryPRSummary RepositoryPRReader::read(const std::string& root, const std::string& branch,
                                             const std::string& head) {
    RepositoryPRSummary summary;
    summary.reviewedHead = head;
    summary.observedAt = now_();
    // Builds a new summary, so request fields and checks gathered before a failure are left out.
    // The observation time stays that of the start.
    auto unavailable = [&](std::string problem) {
        RepositoryPRSummary out;
        out.state = "unavailable";
        out.reviewedHead = head;
        out.observedAt = summary.observedAt;
        out.problem = std::move(problem);
        return out;
    };
    // The budget runs on the real clock whatever clock the reader was given.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       Seconds(std::max(requestTimeout_, 0.0)));
    // Each call may use what is left of the budget: with 10 s in all and 4 s spent, the next gets
    // at most 6. With nothing left the runner is not called.
    auto gh = [&](std::vector<std::string> arguments) {
        double remaining = Seconds(deadline - Clock::now()).count();
        if (remaining <= 0)
            throw RepositoryPRProcessError::timedOut("gh");
        return runner_("gh", arguments, root, std::min(requestTimeout_, remaining));
    };
    try {
        RepositoryPRCommandResult repository = gh({"repo", "view", "--json", "nameWithOwner"});
        if (repository.exitCode != 0)
            return unavailable(fallback(repository, "GitHub repository unavailable"));
        std::string nameWithOwner = textMember(JSON::parse(repository.stdout), "nameWithOwner");

        // Closed and merged requests are listed too, so a branch with an old request and a new one
        // ends as ambiguous below.
        RepositoryPRCommandResult requests =
            gh({"pr", "list", "--state", "all", "--head", branch, "--json",
                "number,title,url,headRefOid,headRefName,baseRefName,state", "--limit", "100"});
        if (requests.exitCode != 0)
            return unavailable(fallback(requests, "GitHub pull request unavailable"));
        JSON listed = JSON::parse(requests.stdout);
        if (listed.asArray() == nullptr)
            throw std::runtime_error("GitHub pull request answer is not a list");
        std::vector<JSON> matching;
        for (const JSON& request : *listed.asArray()) {
            if (request.asObject() == nullptr)
                throw std::runtime_error("GitHub pull request answer holds a non-object");
            std::optional<std::string> headName = optionalText(request, "headRefName");
            // The name must match whole or follow a colon: branch "someone:fix" matches the name
            // "fix", while "hotfix" does not.
            if (headName && (*headName == branch || branch.ends_with(":" + *headName)))
                matching.push_back(request);
        }
        if (matching.empty()) {
            RepositoryPRSummary none = unavailable("No pull request found for branch " + branch);
            none.state = "no_pr";
            return none;
        }
        if (matching.size() > 1)
            return unavailable("Ambiguous pull requests for branch " + branch);
        const JSON& request = matching.front();
        auto number = member(request, "number", "number").asInt();
        if (!number)
            throw std::runtime_error("GitHub answer's number is not a number");
        summary.state = "available";
        summary.number = *number;
        summary.title = textMember(request, "title");
        summary.url = textMember(request, "url");
        summary.head = textMember(request, "headRefOid");
        summary.base = optionalText(request, "baseRefName");
        summary.prState = textMember(request, "state");

        std::vector<std::string> problems;
        // A different head does not stop the reading. The checks below are those of the reviewed
        // commit, not of the pull request's head.
        if (*summary.head != head)
            problems.push_back("Pull request head " + *summary.head +
                               " does not match reviewed revision " + head);
        std::string commit = "repos/" + nameWithOwner + "/commits/" + head;
        RepositoryPRCommandResult runs =
            gh({"api", "--paginate", "--slurp", commit + "/check-runs"});
        // A failed exit costs only these checks, but a time-out or an unreadable answer throws and
        // gives up the whole summary.
        if (runs.exitCode != 0) {
            problems.push_back(fallback(runs, "GitHub check runs unavailable"));
        } else {
            std::optional<std::int64_t> total;
            std::int64_t read = 0;
            for (const JSON& page : pages(runs.stdout)) {
                // The largest total stated by a page counts. With 30 runs read of a total of 35
                // the summary is marked incomplete; when no page states a total, nothing is
                // compared.
                if (auto count = page.intMember("total_count"))
                    total = std::max(total.value_or(*count), *count);
                for (const JSON& run : list(page, "check_runs")) {
                    std::optional<std::string> url = optionalText(run, "html_url");
                    if (!url)
                        url = optionalText(run, "details_url");
                    summary.checks.push_back({textMember(run, "name"), textMember(run, "status"),
                                              optionalText(run, "conclusion"), url});
                    ++read;
                }
            }
            if (total && read < *total)
                problems.push_back("GitHub check runs incomplete: read " + std::to_string(read) +
                                   " of " + std::to_string(*total));
        }
        RepositoryPRCommandResult statuses =
            gh({"api", "--paginate", "--slurp", commit + "/status"});
        if (statuses.exitCode != 0) {
            problems.push_back(fallback(statuses, "GitHub commit statuses unavailable"));
        } else {
            // A commit status has a single state, so it fills the status field and leaves the
            // conclusion empty.
            for (const JSON& page : pages(statuses.stdout))
                for (const JSON& status : list(page, "statuses"))
                    summary.checks.push_back({textMember(status, "context"),
                                              textMember(status, "state"), std::nullopt,
                                              optionalText(status, "target_url")});
        }
        // The state stays "available" here, so callers must look at the problem as well as the
        // state.
        if (!problems.empty()) {
            std::string joined;
            for (const std::string& problem : problems)
                joined += (joined.empty() ? "" : "; ") + problem;
            summary.problem = joined;
        }
        return summary;
    } catch (const std::exception& error) {
        return unavailable(error.what());
    }
}

} // namespace tolvan
