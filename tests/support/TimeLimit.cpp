#include "support/TimeLimit.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVAN_TIME_LIMIT_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOLVAN_TIME_LIMIT_TSAN 1
#endif

#ifdef TOLVAN_TIME_LIMIT_TSAN
constexpr std::chrono::seconds defaultLimit{360};
#else
constexpr std::chrono::seconds defaultLimit{120};
#endif

/// Exit status of a program ended by its time limit, as timeout(1) ends one.
constexpr int timedOutStatus = 124;

void say(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string fullName(const testing::TestInfo& test) {
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    if (test.value_param())
        name += std::string(" (GetParam() = ") + test.value_param() + ")";
    if (test.type_param())
        name += std::string(" (TypeParam = ") + test.type_param() + ")";
    return name;
}

/// Prints every thread's stack on standard error: gdb attaches to this process, prints and
/// detaches. Gives gdb `patience` (symbols of a large test executable take a while to read on a
/// loaded machine), then goes on without it.
void printStacks(std::chrono::seconds patience) {
    // Where the Yama module allows a process to be traced only by its ancestors, let gdb in.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(::getpid());
    std::vector<std::string> args{"gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off",
                                  "-ex", "set pagination off", "-ex", "set print thread-events off",
                                  "-ex", "thread apply all bt 60",
                                  // The executable by its link, which still reads when the file
                                  // was rebuilt (deleted) while the tests ran.
                                  "/proc/" + pid + "/exe", "-p", pid};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t gdb = -1;
    const int failed = ::posix_spawnp(&gdb, "gdb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        say(std::string("(no stacks: gdb did not start: ") + std::strerror(failed) + ")\n");
        return;
    }
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (true) {
        const pid_t done = ::waitpid(gdb, nullptr, WNOHANG);
        if (done == gdb || (done < 0 && errno != EINTR))
            return;
        if (std::chrono::steady_clock::now() >= giveUp) {
            // A tracer that dies detaches from this process, which then goes on to exit.
            ::kill(gdb, SIGKILL);
            ::waitpid(gdb, nullptr, 0);
            say("(gdb gave no stacks within " + std::to_string(patience.count()) + " s)\n");
            return;
        }
        ::usleep(50000);
    }
}

} // namespace

namespace {

/// The whole seconds in environment variable `name`, if set; a text that is not a number of
/// seconds ends the program, so a mistyped limit is never silently the default.
std::optional<std::chrono::seconds> secondsFrom(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds < 0) {
        std::fprintf(stderr, "%s must be a whole number of seconds, not \"%s\"\n", name, text);
        std::exit(2);
    }
    return std::chrono::seconds(seconds);
}

} // namespace

void TimeLimit::install() {
    // An executable whose slowest cases need longer has its own default (CASE_TIMEOUT of
    // tolvan_test, in its ctest entries' environment); the larger of it and this tree's wins.
    std::chrono::seconds limit =
        std::max(defaultLimit, secondsFrom("TOLVAN_TEST_TIMEOUT_DEFAULT").value_or(defaultLimit));
    if (const auto chosen = secondsFrom("TOLVAN_TEST_TIMEOUT"))
        limit = *chosen;
    if (limit.count() == 0)
        return;
    testing::UnitTest::GetInstance()->listeners().Append(new TimeLimit(limit));
}

TimeLimit::TimeLimit(std::chrono::seconds limit) : limit_(limit) {}

TimeLimit::~TimeLimit() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

void TimeLimit::OnTestProgramStart(const testing::UnitTest&) {
    watcher_ = std::thread([this] { watch(); });
    arm("the start of the test program");
}

void TimeLimit::OnEnvironmentsSetUpStart(const testing::UnitTest&) {
    arm("the global set-up (testing::Environment::SetUp)");
}

void TimeLimit::OnTestSuiteStart(const testing::TestSuite& suite) {
    arm(std::string("the set-up of test suite ") + suite.name());
}

void TimeLimit::OnTestStart(const testing::TestInfo& test) {
    arm(fullName(test), std::string(test.file()) + ":" + std::to_string(test.line()));
}

void TimeLimit::OnTestEnd(const testing::TestInfo& test) {
    arm("the tear-down after " + fullName(test));
}

void TimeLimit::OnEnvironmentsTearDownStart(const testing::UnitTest&) {
    arm("the global tear-down (testing::Environment::TearDown)");
}

void TimeLimit::OnTestProgramEnd(const testing::UnitTest&) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

void TimeLimit::arm(std::string running, std::string where) {
    {
        std::lock_guard lock(mutex_);
        running_ = std::move(running);
        where_ = std::move(where);
        deadline_ = std::chrono::steady_clock::now() + limit_;
        armed_ = true;
    }
    changed_.notify_all();
}

void TimeLimit::watch() {
    pthread_setname_np(pthread_self(), "test-time-limit");
    std::unique_lock lock(mutex_);
    while (!ended_) {
        if (!armed_) {
            changed_.wait(lock);
            continue;
        }
        const auto deadline = deadline_;
        if (changed_.wait_until(lock, deadline, [&] { return ended_ || deadline_ != deadline; }))
            continue;
        const std::string running = running_;
        const std::string where = where_;
        lock.unlock();
        expire(running, where);
    }
}

void TimeLimit::expire(const std::string& running, const std::string& where) {
    // What the test printed so far comes first; a stream another thread holds locked (a test
    // stuck inside a write) is left alone rather than waited for.
    if (ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
    const std::string seconds = std::to_string(limit_.count());
    say("\n" + (where.empty() ? std::string("test program") : where) + ": Failure\n" + running +
        " ran past its time limit of " + seconds +
        " s (TOLVAN_TEST_TIMEOUT sets it). The stacks of every thread follow.\n");
    printStacks(std::chrono::seconds(90));
    say("[  TIMEOUT ] " + running + " (" + seconds + " s): the test program ends here, status " +
        std::to_string(timedOutStatus) + "\n");
    // No destructors or exit handlers: they would wait on the very threads that hang.
    ::_exit(timedOutStatus);
}

} // namespace testsupport
