/*
 * Splits an executable's test cases over shards by their known running time and hands the result
 * to GoogleTest as a filter. planShard() reads the shard request and the list of seconds from the
 * environment, gathers the registered cases the current filter selects, and has shardCases() pick
 * this shard's. Each shard is planned in its own process without talking to the others, so the
 * split must depend only on inputs they share.
 */
#include "support/ShardPlan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string_view>
#include <utility>

namespace testsupport {

// With two shards and costs A 60, B 50, C 1, D 1, A goes to shard 0 and B to shard 1; C and D then
// follow B, as 50 and 51 are less than 60. Shard 0 runs A, shard 1 runs B, C and D.
std::vector<std::string> shardCases(const std::vector<std::string>& cases,
                                    const std::map<std::string, double>& seconds,
                                    double otherSeconds, int count, int index) {
    if (count <= 1)
        return cases;
    std::vector<double> cost(cases.size(), otherSeconds);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (const auto it = seconds.find(cases[k]); it != seconds.end())
            cost[k] = it->second;
    }
    // The slowest first (a stable sort keeps the registered order among equals), each to the
    // shard with the least so far.
    std::vector<std::size_t> order(cases.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    std::vector<double> load(static_cast<std::size_t>(count), 0.0);
    std::vector<bool> mine(cases.size(), false);
    for (const std::size_t k : order) {
        // min_element returns the first of equal loads, which is what settles ties.
        const auto least =
            static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        load[least] += cost[k];
        mine[k] = static_cast<int>(least) == index;
    }
    std::vector<std::string> out;
    // Walks the cases, not the cost order, so the registered order comes back.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (mine[k])
            out.push_back(cases[k]);
    }
    return out;
}

std::map<std::string, double> readCaseSeconds(const std::string& path) {
    std::map<std::string, double> seconds;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        double value = 0;
        std::string name;
        // A negative time is dropped, text after the name is ignored, and a later line for the
        // same case replaces the earlier.
        if (fields >> value >> name && value >= 0)
            seconds[name] = value;
    }
    return seconds;
}

namespace {

bool globMatches(const char* pattern, const char* name) {
    // GoogleTest's own patterns: "*" any text, "?" any one character.
    if (*pattern == '\0')
        return *name == '\0';
    // The star either ends here or takes one more character and stays: for "a*c" and "abc" it
    // takes the b, then ends before the c.
    if (*pattern == '*')
        return globMatches(pattern + 1, name) || (*name != '\0' && globMatches(pattern, name + 1));
    return *name != '\0' && (*pattern == '?' || *pattern == *name) &&
           globMatches(pattern + 1, name + 1);
}

bool anyMatches(std::string_view patterns, const std::string& name) {
    // The bound includes size(), so an empty list is still tried once, as an empty pattern that
    // matches only an empty name. After the last pattern, start is size() + 1 and the loop ends.
    for (std::size_t start = 0; start <= patterns.size();) {
        std::size_t end = patterns.find(':', start);
        if (end == std::string_view::npos)
            end = patterns.size();
        if (globMatches(std::string(patterns.substr(start, end - start)).c_str(), name.c_str()))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool filterSelects(std::string_view filter, const std::string& name) {
    // The first dash splits the filter; later ones belong to the negative patterns. "-Slow.*"
    // leaves the positive part empty, which then counts as "*".
    const std::size_t dash = filter.find('-');
    const std::string_view positive = filter.substr(0, dash);
    const std::string_view negative =
        dash == std::string_view::npos ? std::string_view() : filter.substr(dash + 1);
    return anyMatches(positive.empty() ? "*" : positive, name) &&
           (negative.empty() || !anyMatches(negative, name));
}

void planShard() {
    const char* total = std::getenv("GTEST_TOTAL_SHARDS");
    const char* index = std::getenv("GTEST_SHARD_INDEX");
    const char* list = std::getenv("TOLVAN_TEST_CASE_SECONDS");
    // Returning early here or below leaves GoogleTest's shard variables set, so its own split
    // applies.
    if (total == nullptr || index == nullptr || list == nullptr)
        return;
    const int count = std::atoi(total);
    const int shard = std::atoi(index);
    const std::map<std::string, double> seconds = readCaseSeconds(list);
    if (count <= 1 || shard < 0 || shard >= count || seconds.empty())
        return;
    // The entry's own filter (the shards leave out what other entries run) picks the cases
    // first; the shard's are then named one by one.
    const std::string given = GTEST_FLAG_GET(filter);
    std::vector<std::string> cases;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    // Parameterized cases are registered while GoogleTest initializes, so they are found only
    // after that.
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(t)->name();
            if (filterSelects(given, name))
                cases.push_back(std::move(name));
        }
    }
    std::string filter;
    for (const std::string& name : shardCases(cases, seconds, 1.0, count, shard))
        filter += (filter.empty() ? "" : ":") + name;
    // An empty shard runs nothing, not everything.
    GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
    // GoogleTest would split the chosen cases once more.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
}

} // namespace testsupport
