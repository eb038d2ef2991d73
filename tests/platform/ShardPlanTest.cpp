// How a sharded test executable splits its cases among its ctest entries.

#include "support/ShardPlan.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using testsupport::shardCases;

TEST(ShardPlan, EveryCaseRunsOnceAndTheSlowOnesOnShardsOfTheirOwn) {
    // Registered so that GoogleTest's every-third split puts both minute-long cases on shard 0.
    const std::vector<std::string> cases{"A.slow", "A.b", "A.c", "B.slow", "B.b", "B.c",
                                         "C.a",    "C.b", "C.c", "C.d",    "C.e", "C.f"};
    // Gone.case is not among the registered cases, so its 90 seconds must not count towards a
    // shard.
    const std::map<std::string, double> seconds{
        {"A.slow", 60}, {"B.slow", 55}, {"C.c", 20}, {"Gone.case", 90}};
    std::set<std::string> seen;
    std::vector<double> load;
    for (int index = 0; index < 3; ++index) {
        const std::vector<std::string> mine = shardCases(cases, seconds, 1.0, 3, index);
        double total = 0;
        for (const std::string& name : mine) {
            EXPECT_TRUE(seen.insert(name).second) << name << " on two shards";
            // A case without a recorded time counts as 1.0, the same default passed to shardCases.
            total += seconds.count(name) ? seconds.at(name) : 1.0;
        }
        // In the order they were registered.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end(), [&](const auto& a, const auto& b) {
            return std::find(cases.begin(), cases.end(), a) <
                   std::find(cases.begin(), cases.end(), b);
        }));
        load.push_back(total);
    }
    EXPECT_EQ(seen, std::set<std::string>(cases.begin(), cases.end()));
    // Shard 0 gets A.slow alone (60) and shard 1 B.slow alone (55); shard 2 gets C.c and the nine
    // unlisted cases, 20 + 9 * 1.0 = 29. Whole numbers this small are exact in a double, so they
    // can be compared for equality.
    EXPECT_EQ(load, (std::vector<double>{60, 55, 29}));
    // One shard, or none asked: every case.
    EXPECT_EQ(shardCases(cases, seconds, 1.0, 1, 0), cases);
    // More shards than cases: some run nothing, none runs a case twice.
    std::size_t shared = 0;
    for (int index = 0; index < 20; ++index)
        shared += shardCases(cases, seconds, 1.0, 20, index).size();
    EXPECT_EQ(shared, cases.size());
}

TEST(ShardPlan, AFilterSelectsAsGoogleTestsOwnDoes) {
    struct Case {
        const char* filter;
        const char* name;
        bool selected;
    };
    // Colons separate patterns and those after the dash exclude; with nothing before the dash, all
    // the rest is selected. A pattern must match the whole name: A.slow does not exclude A.slower,
    // and B.? takes B.c but not B.cd.
    const std::vector<Case> cases{
        {"*", "A.b", true},
        {"-Screens/ScreenWalk.*:Screens/ScreenFit.*", "Screens/ScreenFit.EveryScreen/home", false},
        {"-Screens/ScreenWalk.*:Screens/ScreenFit.*", "MainWindowEndToEnd/ALongReply.Reads/split",
         true},
        {"A.*:B.?", "B.c", true},
        {"A.*:B.?", "B.cd", false},
        {"A.*-A.slow", "A.slow", false},
        {"A.*-A.slow", "A.slower", true},
        {"", "A.b", true},
        {"A.b", "A.bc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::filterSelects(c.filter, c.name), c.selected)
            << c.filter << " " << c.name;
}

TEST(ShardPlan, TheListSkipsWhatItCannotRead) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/shard-planXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const auto path = std::filesystem::path(folder) / "seconds";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is read. The heading, the blank line, the word in place of a number and the negative time
    // must leave no entry.
    std::ofstream(path) << "# seconds and case\n64 Window.Long\n\nslow Window.Word\n-3 "
                           "Window.Negative\n12.5 Param/Suite.Case/split\n";
    EXPECT_EQ(
        testsupport::readCaseSeconds(path.string()),
        (std::map<std::string, double>{{"Window.Long", 64}, {"Param/Suite.Case/split", 12.5}}));
    // The file goes first: its absence must read as an empty map, and a directory can only be
    // removed once empty.
    std::filesystem::remove(path);
    EXPECT_TRUE(testsupport::readCaseSeconds(path.string()).empty());
    std::filesystem::remove(folder);
}

} // namespace
