// The pull request reader against a scripted GitHub tool: which answers make which summary,
// the shared cache and shared readings.

#include "core/review/RepositoryPRReader.hpp"
#include "ReviewRepo.hpp"
#include "TolvanPaths.hpp"
#include "core/review/ProcessOutput.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace tolvan;

namespace {

/// Answers by the first argument after "gh" (and the last for "api"); counts the calls.
struct ScriptedTool {
    // Keys are the short words the runner derives: repo, pr, check-runs and status. A key that is
    // absent answers with exit 1 and no text.
    std::map<std::string, RepositoryPRCommandResult> answers;
    // Atomic because the sharing test reads it in its own thread while a lookup in another thread
    // counts up.
    std::atomic<int> calls{0};
    // Runs inside a call, after it is counted and before it is answered, so a test can hold the
    // tool up or throw from it. Empty means nothing extra happens.
    std::function<void()> during;

    // The returned function keeps a pointer to this object, so the tool must outlive every reader
    // that was given it.
    RepositoryPRReader::Runner runner() {
        return [this](const std::string& command, const std::vector<std::string>& arguments,
                      const std::string&, double) {
            EXPECT_EQ(command, "gh");
            ++calls;
            if (during)
                during();
            // For api calls the last path segment decides: repos/me/app/commits/abc/check-runs
            // becomes check-runs. The other calls are known by their first word, so the argument
            // list must not be empty.
            std::string key = arguments.front();
            if (key == "api")
                key = arguments.back().substr(arguments.back().rfind('/') + 1);
            auto found = answers.find(key);
            return found == answers.end() ? RepositoryPRCommandResult{1, "", ""} : found->second;
        };
    }
};

const std::string pr =
    R"({"number":7,"title":"Fix it","url":"https://gh/p/7","headRefOid":"abc","headRefName":"feature","baseRefName":"main","state":"OPEN"})";

// One good answer for each of the four calls a full reading makes; tests then replace single
// entries.
void answerWell(ScriptedTool& tool) {
    tool.answers["repo"] = {0, R"({"nameWithOwner":"me/app"})", ""};
    tool.answers["pr"] = {0, "[" + pr + "]", ""};
    // Two pages in one array, as a paginated and slurped call gives them. The total of 3 stands on
    // the first page only and is one more than the runs listed, which sets up the incomplete
    // reading.
    tool.answers["check-runs"] = {
        0,
        R"([{"total_count":3,"check_runs":[{"name":"build","status":"completed","conclusion":"success","details_url":"https://ci/1"}]},{"check_runs":[{"name":"lint","status":"queued","html_url":"https://gh/c/2","details_url":"https://ci/2"}]}])",
        ""};
    // A bare object here, not an array of pages; the reader has to take both shapes.
    tool.answers["status"] = {
        0, R"({"statuses":[{"context":"deploy","state":"pending","target_url":"https://d"}]})", ""};
}

} // namespace

TEST(RepositoryPRReader, AvailableSummaryWithItsChecksAndProblems) {
    ScriptedTool tool;
    answerWell(tool);
    RepositoryPRReader reader(30, 10, tool.runner());
    // The reviewed revision is padded with white space and differs from the head abc in one
    // letter, so this call tests both the trimming and the mismatch.
    RepositoryPRSummary summary = reader.summary("/repo", "feature", " abd\n", false);
    EXPECT_EQ(summary.state, "available");
    EXPECT_EQ(summary.number, 7);
    EXPECT_EQ(summary.reviewedHead, "abd");
    EXPECT_EQ(summary.prState, "OPEN");
    // Check runs come first, in page order, then commit statuses. A run's html_url wins over its
    // details_url, as lint shows, and build falls back to the latter. For a status, state and
    // target_url fill the same places and there is no conclusion.
    EXPECT_EQ(summary.checks, (std::vector<RepositoryPRCheck>{
                                  {"build", "completed", "success", "https://ci/1"},
                                  {"lint", "queued", std::nullopt, "https://gh/c/2"},
                                  {"deploy", "pending", std::nullopt, "https://d"},
                              }));
    // A summary stays available in spite of problems, which are joined with a semicolon. The 2
    // counts the runs of both pages; the deploy status is not one of them.
    EXPECT_EQ(summary.problem, "Pull request head abc does not match reviewed revision abd; "
                               "GitHub check runs incomplete: read 2 of 3");
    EXPECT_EQ(summary.encode().member("conclusion"), nullptr);
}

TEST(RepositoryPRReader, AnswersThatGiveNoPullRequest) {
    // Each change is applied on top of the good answers, so a case names just what differs. An
    // empty problem means that some text is expected but its wording is left open.
    struct Case {
        std::string name;
        std::function<void(ScriptedTool&)> change;
        std::string branch;
        std::string state;
        std::string problem;
    };
    std::vector<Case> cases{
        {"repository refused",
         [](ScriptedTool& t) {
             // The tool's error text becomes the problem, without the white space around it.
             t.answers["repo"] = {1, "", " not signed in\n"};
         },
         "feature", "unavailable", "not signed in"},
        {"pull requests refused",
         [](ScriptedTool& t) {
             // With no error text to pass on, the reader falls back to a sentence of its own.
             t.answers["pr"] = {4, "", ""};
         },
         "feature", "unavailable", "GitHub pull request unavailable"},
        {"no match", [](ScriptedTool&) {}, "other/feature", "no_pr",
         "No pull request found for branch other/feature"},
        {"two matches",
         [](ScriptedTool& t) {
             // Both entries have the head name feature while fork:feature is asked for, so the
             // part before the colon does not take part in that match. A slash does: other/feature
             // above finds nothing in the same answer.
             t.answers["pr"] = {0, "[" + pr + "," + pr + "]", ""};
         },
         "fork:feature", "unavailable", "Ambiguous pull requests for branch fork:feature"},
        {"empty answer",
         [](ScriptedTool& t) {
             t.answers["repo"] = {0, "", ""};
         },
         "feature", "unavailable", ""},
        {"launch failure",
         [](ScriptedTool& t) {
             // The exception leaves the runner in the middle of a call; the reader must turn it
             // into an unavailable summary instead of letting it reach the caller.
             t.during = [] {
                 throw RepositoryPRProcessError::launchFailed("Could not launch gh: x");
             };
         },
         "feature", "unavailable", "Could not launch gh: x"},
    };
    for (Case& c : cases) {
        ScriptedTool tool;
        answerWell(tool);
        c.change(tool);
        RepositoryPRSummary summary =
            RepositoryPRReader(30, 10, tool.runner()).summary("/r", c.branch, "abc", false);
        EXPECT_EQ(summary.state, c.state) << c.name;
        if (!c.problem.empty())
            EXPECT_EQ(summary.problem, c.problem) << c.name;
        else
            EXPECT_TRUE(summary.problem && !summary.problem->empty()) << c.name;
        EXPECT_FALSE(summary.number) << c.name;
        EXPECT_TRUE(summary.checks.empty()) << c.name;
    }

    // A blank revision is refused before any tool call, hence a count of 0, and it is handed back
    // as it was given, not trimmed.
    ScriptedTool unused;
    RepositoryPRSummary blank =
        RepositoryPRReader(30, 10, unused.runner()).summary("/r", "b", "  ", false);
    EXPECT_EQ(blank.problem, "No reviewed repository revision");
    EXPECT_EQ(blank.reviewedHead, "  ");
    EXPECT_EQ(unused.calls, 0);
}

TEST(RepositoryPRReader, ReadingsAreCachedAndShared) {
    ScriptedTool tool;
    answerWell(tool);
    Date now = std::chrono::system_clock::now();
    std::mutex clock;
    // The clock is injected so that the test can age the cache without sleeping. Reading and
    // moving it take the same mutex, so the reader may ask for the time from any thread.
    RepositoryPRReader reader(30, 10, tool.runner(), [&] {
        std::lock_guard guard(clock);
        return now;
    });
    reader.summary("/r", "feature", "abc", false);
    EXPECT_EQ(tool.calls, 4);
    reader.summary("/r", "feature", "abc", false);
    EXPECT_EQ(tool.calls, 4);
    // The last argument forces a new reading although the cached one is fresh: four more calls.
    reader.summary("/r", "feature", "abc", true);
    EXPECT_EQ(tool.calls, 8);
    {
        std::lock_guard guard(clock);
        // Exactly the 30 seconds given to the constructor, counted from the forced reading. An
        // answer of that age is already too old, so the calls rise from 8 to 12.
        now += std::chrono::seconds(30);
    }
    reader.summary("/r", "feature", "abc", false);
    EXPECT_EQ(tool.calls, 12);

    // Another reader with its own tool never sees these answers.
    ScriptedTool other;
    answerWell(other);
    RepositoryPRReader(30, 10, other.runner()).summary("/r", "feature", "abc", false);
    EXPECT_EQ(other.calls, 4);

    // Two lookups at once share one reading.
    ScriptedTool slow;
    answerWell(slow);
    std::atomic<bool> release{false};
    // Holds each call until the flag is set. The call is counted first, so a count above 0 tells
    // the test that the first lookup is inside the tool.
    slow.during = [&] {
        while (!release)
            std::this_thread::yield();
    };
    RepositoryPRReader shared(30, 10, slow.runner());
    RepositoryPRSummary a, b;
    std::thread first([&] { a = shared.summary("/r", "feature", "abc", true); });
    while (slow.calls == 0)
        std::this_thread::yield();
    // Whether it comes while the first reading runs (and waits for it) or after (and finds its
    // answer), the second lookup starts no reading of its own.
    std::thread second([&] { b = shared.summary("/r", "feature", "abc", false); });
    // Must come before the joins, or the first thread would spin for ever. It stays set, so the
    // later calls of the same reading pass straight through.
    release = true;
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(slow.calls, 4);
}

namespace prreadertest {

/// A folder in which the stand-in `gh` (tests/core/review/fixtures/gh) answers from a scenario,
/// found on the search path as the real tool would be.
class StandInTool {
public:
    explicit StandInTool(const std::string& scenario) {
        std::ofstream(folder_.path() + "/.gh-scenario") << scenario;
        // The value is copied into a string before setenv, which may invalidate the pointer getenv
        // returned.
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        std::string fixtures =
            std::string(tolvanPath("TOLVAN_SOURCE_DIR")) + "/tests/core/review/fixtures";
        ::setenv("PATH", (fixtures + ":" + savedPath_).c_str(), 1);
    }
    // Several of these can live in one test: they are destroyed in reverse order, so each puts
    // back the path its predecessor had set.
    ~StandInTool() { ::setenv("PATH", savedPath_.c_str(), 1); }
    const std::string& root() const { return folder_.path(); }
    /// Each call's arguments, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream log(root() + "/gh-calls.log");
        for (std::string line; std::getline(log, line);)
            out.push_back(line);
        return out;
    }

private:
    reviewrepo::Folder folder_;
    std::string savedPath_;
};

// Serves both as the reviewed revision and as the head the scenario reports, so no mismatch is
// added to the problem.
const std::string sha = "8a1f2c3d4e5f60718293a4b5c6d7e8f901234567";

} // namespace prreadertest

TEST(RepositoryPRReader, TheRealRunnerAgainstAStandInTool) {
    using prreadertest::sha;
    prreadertest::StandInTool open("gh-open");
    RepositoryPRSummary summary =
        RepositoryPRReader(30, 10).summary(open.root(), "feature/login", sha, false);
    EXPECT_EQ(summary.state, "available");
    EXPECT_EQ(summary.number, 42);
    EXPECT_EQ(summary.title, "Add the login form");
    EXPECT_EQ(summary.url, "https://github.com/octo-org/demo/pull/42");
    EXPECT_EQ(summary.head, sha);
    EXPECT_EQ(summary.base, "main");
    EXPECT_EQ(summary.prState, "OPEN");
    EXPECT_EQ(summary.problem, std::nullopt);
    EXPECT_EQ(
        summary.checks,
        (std::vector<RepositoryPRCheck>{
            {"build", "completed", "success", "https://github.com/octo-org/demo/runs/4001"},
            {"test (ubuntu)", "in_progress", std::nullopt, "https://ci.example.com/jobs/4002"},
            {"lint", "completed", "failure", "https://github.com/octo-org/demo/runs/4003"},
            {"deploy/preview", "pending", std::nullopt, "https://preview.example.com/42"},
        }));
    std::string commit = "repos/octo-org/demo/commits/" + sha;
    // The log ends each argument with a tab, the last one too. The order is fixed: the
    // repository's name and the pull request's head are needed to build the two commit paths.
    EXPECT_EQ(open.calls(),
              (std::vector<std::string>{
                  "repo\tview\t--json\tnameWithOwner\t",
                  "pr\tlist\t--state\tall\t--head\tfeature/login\t--json\t"
                  "number,title,url,headRefOid,headRefName,baseRefName,state\t--limit\t100\t",
                  "api\t--paginate\t--slurp\t" + commit + "/check-runs\t",
                  "api\t--paginate\t--slurp\t" + commit + "/status\t",
              }));

    prreadertest::StandInTool signedOut("gh-signedout");
    RepositoryPRSummary refused =
        RepositoryPRReader(30, 10).summary(signedOut.root(), "feature/login", sha, false);
    EXPECT_EQ(refused.state, "unavailable");
    EXPECT_EQ(refused.problem,
              "To get started with GitHub CLI, please run:  gh auth login\nAlternatively, "
              "populate the GH_TOKEN environment variable with a GitHub API authentication "
              "token.");

    // A tool that ignores SIGTERM is killed once the budget is spent, and reaped.
    prreadertest::StandInTool stuck("gh-stuck");
    // Measured on the steady clock, which changes of the system time do not move. Four seconds of
    // budget and two quarters make 4.5, which leaves 1.5 seconds for a slow machine.
    auto started = std::chrono::steady_clock::now();
    RepositoryPRSummary late =
        RepositoryPRReader(30, 4).summary(stuck.root(), "feature/login", sha, false);
    // The budget, a quarter second to end the tool and another before it is killed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    EXPECT_EQ(late.state, "unavailable");
    EXPECT_EQ(late.problem, "Timed out running gh");
    std::ifstream pidFile(stuck.root() + "/gh.pid");
    pid_t pid = 0;
    // Must stop the test on failure: with a pid of 0 the kill below would ask about the test's own
    // process group.
    ASSERT_TRUE(pidFile >> pid);
    // Signal 0 sends nothing and just asks whether the process exists. A dead child that nobody
    // waited for would still be found, so ESRCH proves that it was reaped as well.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ReviewProcesses, OutputBeyondTheLimitStopsAndReapsTheChild) {
    // A program that writes without end, so the limit of 100000 bytes is reached long before the
    // ten second deadline.
    Process process("/usr/bin/yes", {});
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::pipe);
    process.start();
    std::string out, err;
    EXPECT_EQ(ProcessOutput::drain(process, out, err,
                                   ProcessOutput::Clock::now() + std::chrono::seconds(10), 100000),
              ProcessOutput::Drained::tooLarge);
    // The limit holds for what is handed back, even if the last read from the pipe brought more.
    EXPECT_LE(out.size(), 100000u);
    ProcessOutput::stop(process, std::chrono::milliseconds(250));
    EXPECT_FALSE(process.isRunning());
    // The child does not resist SIGTERM, so it ends by that signal, given as 128 plus its number:
    // 143. Asking after stop still yields the status.
    EXPECT_EQ(process.wait(), 128 + SIGTERM);
}
