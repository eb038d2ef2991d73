#pragma once
// Which GitHub pull request belongs to a reviewed branch and how the checks of the reviewed
// commit stand, asked of the GitHub command-line tool within one time budget. Answers are cached
// per repository, branch and commit for every reader of the process, and simultaneous requests
// for one key share one reading.

#include "core/review/RepositoryReview.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tolvan {

/// What one run of a command-line tool gave.
struct RepositoryPRCommandResult {
    int exitCode = 0;
    std::string stdout;
    std::string stderr;
    bool operator==(const RepositoryPRCommandResult&) const = default;
};

/// A tool that could not run to its end; what() is the problem shown.
class RepositoryPRProcessError : public std::exception {
public:
    /// "Timed out running " and the command.
    static RepositoryPRProcessError timedOut(const std::string& command);
    /// The message itself.
    static RepositoryPRProcessError launchFailed(const std::string& message);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    explicit RepositoryPRProcessError(std::string message) : message_(std::move(message)) {}
    std::string message_;
};

class RepositoryPRReader {
public:
    /// (command, arguments, root folder, time-out in seconds) to the run's result; throws
    /// RepositoryPRProcessError.
    using Runner = std::function<RepositoryPRCommandResult(
        const std::string& command, const std::vector<std::string>& arguments,
        const std::string& root, double timeout)>;

    /// A reader with the default runner (cache scope "default") or with `runner` (a cache scope
    /// of its own, so injected runners never share answers).
    RepositoryPRReader(
        double cacheDuration, double requestTimeout, Runner runner = nullptr,
        std::function<Date()> now = [] { return std::chrono::system_clock::now(); });

    /// The summary of `branch` at `head` in the repository at `root`; served from the cache
    /// while fresh unless `refresh`. Fails only with the failure of a reading it waited for.
    RepositoryPRSummary summary(const std::string& root, const std::string& branch,
                                const std::string& head, bool refresh);

    /// A tool that writes more than this is stopped; its call fails with "Output too large from "
    /// and the command.
    static constexpr std::size_t maximumOutput = 64u << 20;

    /// Runs the tool through /usr/bin/env in `root`; throws timedOut (after terminating,
    /// killing and reaping a tool past its time) or launchFailed.
    static RepositoryPRCommandResult runCommand(const std::string& command,
                                                const std::vector<std::string>& arguments,
                                                const std::string& root, double timeout);

private:
    RepositoryPRSummary read(const std::string& root, const std::string& branch,
                             const std::string& head);

    Runner runner_;
    std::string cacheScope_;
    std::function<Date()> now_;
    double cacheDuration_;
    double requestTimeout_;
};

} // namespace tolvan
