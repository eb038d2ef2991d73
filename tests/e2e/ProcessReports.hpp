#pragma once
// Sanitizer reports of the programs a test executable starts (tolvand, panex-sim, its scripted
// agents). Their standard error goes to logs nobody reads, so a report there would pass
// silently: before the first test, the sanitizers' options gain a log path in a private folder
// that every child inherits, and after the last test any report found there fails the run with
// its text. Include this header in exactly one source file of a test executable. Without
// sanitizers nothing writes there and nothing fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvan::test {

class ProcessReports : public ::testing::Environment {
public:
    void SetUp() override {
        // A death test run afresh ("threadsafe") is this executable started again for one case,
        // which ends in _Exit and never reaches TearDown: a folder of its own would be left
        // behind. Its children keep the options it inherited, so their reports land in the
        // parent run's folder, which the parent reads.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return;
        char tmpl[] = "/tmp/tolvan-reports.XXXXXX";
        if (::mkdtemp(tmpl) == nullptr)
            return;
        folder_ = tmpl;
        // Options read at start-up: this process keeps its own, its children take the new ones.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* before = std::getenv(name);
            std::string options = before && *before ? std::string(before) + ":" : "";
            std::string prefix = std::string(name) == "ASAN_OPTIONS" ? "/asan" : "/ubsan";
            ::setenv(name, (options + "log_path=" + folder_ + prefix).c_str(), 1);
        }
    }
    void TearDown() override {
        if (folder_.empty())
            return;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            ADD_FAILURE() << "a process started by the tests reported:\n" << text.str();
        }
        std::filesystem::remove_all(folder_, error);
    }

private:
    std::string folder_;
};

inline ::testing::Environment* const processReports =
    ::testing::AddGlobalTestEnvironment(new ProcessReports);

} // namespace tolvan::test
