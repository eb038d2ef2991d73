// Processes a test signals that another program started: held so that a signal reaches the
// process listed or none.

#include "support/HeldProcesses.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

using testsupport::HeldProcesses;

char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

template <typename Condition> bool waitFor(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A shell with two sleeps below it, one of which has ended and is not yet reaped (its shell is
// stopped): only the live one named is held, nothing of the shell's own, and nothing else on
// the machine. A signal through the hold reaches it; after it ended, the hold reaches nothing.
TEST(HeldProcesses, HoldOnlyTheLiveNamedProcessesBelowTheAncestor) {
    const char* script = "sleep 0.2 & sleep 60 & wait";
    const char* argv[] = {"/bin/sh", "-c", script, nullptr};
    pid_t shell = -1;
    ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    auto sleepers = [&] { return HeldProcesses::below(shell, "sleep").pids(); };
    ASSERT_TRUE(waitFor([&] { return sleepers().size() == 2; }));
    ::kill(shell, SIGSTOP);
    // The short sleep ends while its shell cannot reap it: a zombie, left out.
    std::vector<pid_t> both = sleepers();
    ASSERT_TRUE(waitFor([&] { return sleepers().size() == 1; }));
    HeldProcesses held = HeldProcesses::below(shell, "sleep");
    ASSERT_EQ(held.pids().size(), 1u);
    const pid_t live = held.pids().front();
    EXPECT_NE(std::find(both.begin(), both.end(), live), both.end());
    EXPECT_TRUE(HeldProcesses::below(shell, "sh").empty());
    EXPECT_TRUE(HeldProcesses::below(::getpid(), "sleep").pids().size() == 1);

    held.signal(SIGSTOP);
    EXPECT_TRUE(waitFor([&] { return stateOf(live) == 'T'; }));
    held.signal(SIGKILL);
    ::kill(shell, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    // Both sleeps reaped with their shell: the hold's signal goes nowhere and harms nothing.
    held.signal(SIGKILL);
    EXPECT_TRUE(HeldProcesses::below(shell, "sleep").empty());
}

} // namespace
