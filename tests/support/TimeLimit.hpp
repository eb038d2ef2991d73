#pragma once
// A time limit on each test case: a test that hangs (a deadlock, a wait that never ends, a loop
// that spins) fails within minutes, naming itself and showing where every thread stood, instead
// of holding its whole executable until ctest's much longer limit ends it without a word.

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

/// Watches the test program from a thread of its own. Each test case, and each stretch of set-up
/// or tear-down around the cases, has `limit` to finish; past it the listener names what was
/// running, prints every thread's stack (gdb, attached for a moment) and ends the process with
/// status 124, so ctest reports the executable at once.
class TimeLimit : public testing::EmptyTestEventListener {
public:
    /// Appends a TimeLimit to GoogleTest's listeners. The limit is TOLVAN_TEST_TIMEOUT seconds
    /// when set (0 turns it off), else 120 s, or 360 s when built with ThreadSanitizer (which
    /// runs the same code several times slower), or the executable's own default
    /// (TOLVAN_TEST_TIMEOUT_DEFAULT, set by its ctest entries) when that is longer.
    static void install();

    explicit TimeLimit(std::chrono::seconds limit);
    ~TimeLimit() override;

    void OnTestProgramStart(const testing::UnitTest&) override;
    void OnEnvironmentsSetUpStart(const testing::UnitTest&) override;
    void OnTestSuiteStart(const testing::TestSuite& suite) override;
    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;
    void OnEnvironmentsTearDownStart(const testing::UnitTest&) override;
    void OnTestProgramEnd(const testing::UnitTest&) override;

private:
    /// Starts the clock again for `running`; `where` is its "file:line" when known.
    void arm(std::string running, std::string where = {});
    void watch();
    [[noreturn]] void expire(const std::string& running, const std::string& where);

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_;                            // guarded by mutex_
    std::string where_;                              // guarded by mutex_
    std::chrono::steady_clock::time_point deadline_; // guarded by mutex_
    bool armed_ = false;                             // guarded by mutex_
    bool ended_ = false;                             // guarded by mutex_
    std::thread watcher_;
};

} // namespace testsupport
