#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

using tolvan::Process;
using namespace std::chrono_literals;

namespace {

/// True once the thread `tid` of this process sleeps in the kernel (state S), checked for up to
/// five seconds: a thread that announced it is about to block is then really blocked.
bool eventuallySleeping(pid_t tid) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The state follows the command name, which is in parentheses and may hold spaces.
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

/// True once `pid` is gone or only a zombie waiting for whoever reaps orphans here, checked for
/// up to `tries` hundredths of a second.
bool eventuallyEnded(pid_t pid, int tries = 1000) {
    for (int i = 0; i < tries; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (text.empty() ||
            (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z'))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST(Process, CapturesOutputAndStatusWithoutAShell) {
    // The argument reaches the program as one word: no shell splits or expands it.
    Process process("/bin/echo", {"a b;$HOME"});
    process.setStandardOutput(Process::Output::pipe);
    process.start();
    EXPECT_EQ(process.readAllOutput(), "a b;$HOME\n");
    EXPECT_EQ(process.wait(), 0);
    EXPECT_FALSE(process.isRunning());

    Process failing("/bin/sh", {"-c", "echo oops >&2; exit 3"});
    failing.setStandardOutput(Process::Output::pipe);
    failing.setStandardError(Process::Output::null);
    failing.start();
    EXPECT_EQ(failing.readAllOutput(), "");
    EXPECT_EQ(failing.wait(), 3);
}

TEST(Process, EnvironmentIsExactlyTheGivenMap) {
    Process process("/usr/bin/env", {});
    process.setEnvironment(tolvan::Environment{{"ONLY", "this"}});
    process.setStandardOutput(Process::Output::pipe);
    process.start();
    EXPECT_EQ(process.readAllOutput(), "ONLY=this\n");
}

TEST(Process, MissingExecutableFailsToStart) {
    Process process("/nonexistent/tool", {});
    EXPECT_THROW(process.start(), std::system_error);
    EXPECT_EQ(process.pid(), -1);
}

TEST(Process, TimedReadsAndTermination) {
    Process process("/bin/sleep", {"30"});
    process.setStandardOutput(Process::Output::pipe);
    process.start();
    std::string out;
    EXPECT_EQ(process.readOutput(out, 20ms), Process::ReadResult::timedOut);
    EXPECT_TRUE(process.isRunning());
    std::thread killer([&] {
        std::this_thread::sleep_for(20ms);
        process.terminate();
    });
    EXPECT_EQ(process.readOutput(out), Process::ReadResult::ended); // woken by the child's end
    killer.join();
    EXPECT_EQ(process.wait(), 128 + 15);
}

TEST(Process, AChildInAGroupOfItsOwnEndsWithWhatItStarted) {
    // A shell that starts a long sleep and waits: ended as a group, the sleep goes too; ended
    // alone (the default), the sleep would outlive it.
    for (bool own : {true, false}) {
        Process process("/bin/sh", {"-c", "sleep 300 & echo $!; wait"});
        process.setOwnProcessGroup(own);
        process.setStandardOutput(Process::Output::pipe);
        process.start();
        std::string out;
        while (out.find('\n') == std::string::npos &&
               process.readOutput(out, 10s) == Process::ReadResult::data)
            ;
        const pid_t sleeper = static_cast<pid_t>(std::stol(out));
        ASSERT_GT(sleeper, 0) << out;
        if (own) {
            process.terminate();
            EXPECT_EQ(process.wait(), 128 + 15);
            EXPECT_TRUE(eventuallyEnded(sleeper)) << "the group's sleep outlived its shell";
        } else {
            process.kill();
            EXPECT_EQ(process.wait(), 128 + 9);
            EXPECT_FALSE(eventuallyEnded(sleeper, 30));
            ::kill(sleeper, SIGKILL);
        }
    }
}

TEST(Process, WaitingHoldsOffNeitherTerminateNorIsRunning) {
    Process process("/bin/sleep", {"10"});
    process.start();
    std::atomic<pid_t> waiterThread{0};
    std::atomic<int> status{-2};
    std::thread waiter([&] {
        waiterThread = ::gettid();
        status = process.wait();
    });
    while (waiterThread == 0)
        std::this_thread::yield();
    ASSERT_TRUE(eventuallySleeping(waiterThread)); // now blocked inside wait()
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(process.isRunning());
    process.terminate();
    auto took = std::chrono::steady_clock::now() - start;
    waiter.join();
    EXPECT_LT(took, 2s);
    EXPECT_EQ(status, 128 + SIGTERM); // the child really was signalled
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.wait(), 128 + SIGTERM);
}

TEST(Process, DestructionEndsAChildUnlessDetached) {
    pid_t supervised, detached;
    {
        Process process("/bin/sleep", {"30"});
        process.start();
        supervised = process.pid();
    }
    EXPECT_NE(::kill(supervised, 0), 0); // terminated and reaped
    {
        Process process("/bin/sleep", {"30"});
        process.start();
        detached = process.pid();
        process.detach();
    }
    EXPECT_EQ(::kill(detached, 0), 0); // still running
    ::kill(detached, SIGKILL);
    ::waitpid(detached, nullptr, 0);
}

TEST(Process, AHeldInputEndsOnlyWhenItsHolderGoes) {
    const std::string ended = ::testing::TempDir() + "held-input-" + std::to_string(::getpid());
    std::remove(ended.c_str());
    pid_t child;
    {
        Process process("/bin/sh", {"-c", "cat; echo ended >" + ended});
        process.setStandardInput(Process::Input::held);
        process.start();
        child = process.pid();
        // Ours, inherited, may be the null device or a terminal; the held one never ends early.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(process.isRunning());
        process.detach(); // the holder goes without ending the child, as when the app dies
    }
    EXPECT_TRUE(eventuallyEnded(child));
    ::waitpid(child, nullptr, 0);
    std::ifstream in(ended);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "ended");
    std::remove(ended.c_str());
}
