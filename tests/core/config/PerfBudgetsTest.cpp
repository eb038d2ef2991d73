/*
 * Checks how benchmark timings become statistics and how these are judged against limits kept in
 * TOML text. Bench::measure yields a BenchStats, PerfBudgets compares that with the named budget,
 * and recording() turns measured values into new p95 limits that render() writes out. The last
 * step is read back with fromText, so the written and the read form must stay in agreement.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/config/PerfBudgets.hpp"
#include "core/config/TOML.hpp"

namespace tolvan {
namespace {

BenchStats oneToTwenty() {
    std::vector<double> samples;
    // Samples are added from 20 down to 1, so the test for a front value of 1 proves that
    // BenchStats sorts them.
    for (int i = 20; i >= 1; --i)
        samples.push_back(i);
    return BenchStats(samples);
}

TEST(BenchStats, UsesNearestRankPercentiles) {
    const BenchStats stats = oneToTwenty();
    EXPECT_EQ(stats.samples.front(), 1);
    // With 20 samples, nearest rank takes the sample at position 0.50 * 20 = 10 and, for p95, 0.95
    // * 20 = 19, with no interpolation. Percentile 0 gives the first sample, and empty statistics
    // give 0 rather than fail.
    EXPECT_EQ(stats.p50(), 10);
    EXPECT_EQ(stats.p95(), 19);
    EXPECT_EQ(stats.max(), 20);
    EXPECT_EQ(stats.mean(), 10.5);
    EXPECT_EQ(Bench::percentile(stats.samples, 0), 1);
    EXPECT_EQ(Bench::percentile(stats.samples, 100), 20);

    const BenchStats empty;
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.p50() + empty.p95() + empty.max() + empty.mean(), 0);
}

TEST(Bench, MeasureTakesAtLeastOneSampleAndPassesErrorsOn) {
    int runs = 0;
    // A sample count of 0 is raised to 1 and a negative warm-up count means none. With 5 and 2
    // below, the function runs 7 times but 5 timings are kept.
    EXPECT_EQ(Bench::measure(0, -3, [&] { ++runs; }).count(), 1u);
    EXPECT_EQ(runs, 1);
    runs = 0;
    EXPECT_EQ(Bench::measure(5, 2, [&] { ++runs; }).count(), 5u);
    EXPECT_EQ(runs, 7);
    EXPECT_THROW(Bench::measure(3, 0, [] { throw std::runtime_error("boom"); }),
                 std::runtime_error);
}

TEST(PerfBudgets, ReadsNestedBudgetTables) {
    const PerfBudgets budgets = PerfBudgets::fromText(
        "# budgets\n[record]\nnote = \"x\"\n[record.tail]\np95_ms = 13\nmax_ms = \"fast\"\n"
        "[solo]\nmax_ms = 50\n");
    // The record table holds no limit itself and gets no entry, while its subtable is listed under
    // the dotted name. The text value of max_ms counts as absent.
    EXPECT_EQ(budgets.budgets,
              (std::map<std::string, PerfBudget>{{"record.tail", {13.0, std::nullopt}},
                                                 {"solo", {std::nullopt, 50.0}}}));
    EXPECT_THROW(PerfBudgets::fromText("[[x]]"), TOMLError);
}

TEST(PerfBudgets, JudgesAgainstPresentLimits) {
    const PerfBudgets budgets = PerfBudgets::fromText("[solo]\nmax_ms = 50\n[none]\nother = 1\n");
    // A limit is inclusive: a maximum of 50 is within 50, and 50.5 is over.
    EXPECT_EQ(budgets.verdict("solo", BenchStats({10, 50})), BudgetVerdict::within);
    EXPECT_EQ(budgets.verdict("solo", BenchStats({10, 50.5})), BudgetVerdict::over);
    EXPECT_EQ(budgets.verdict("none", BenchStats({1})), BudgetVerdict::unbudgeted);
    EXPECT_EQ(budgets.verdict("missing", BenchStats({1})), BudgetVerdict::unbudgeted);
    EXPECT_EQ(PerfBudgets(std::map<std::string, PerfBudget>{{"empty", {}}})
                  .verdict("empty", BenchStats({1})),
              BudgetVerdict::unbudgeted);
    EXPECT_EQ(budgetVerdict("over"), BudgetVerdict::over);
    EXPECT_EQ(budgetVerdict("Over"), std::nullopt);
}

TEST(PerfBudgets, RecordsWithHeadroomAndRendersTheText) {
    const PerfBudgets start(std::map<std::string, PerfBudget>{{"tail", {1.0, 80.0}}});
    const PerfBudgets recorded = start.recording({{"tail", BenchStats({12.34})},
                                                  {"head", BenchStats({100})},
                                                  {"tiny", BenchStats({0.001})},
                                                  {"small", BenchStats({0.0567})}},
                                                 1.234);
    // The p95 is multiplied by the headroom factor and rounded up to two significant digits: 100 *
    // 1.234 = 123.4 becomes 130. The tiny value, 0.001234, is raised to 0.01 instead. An existing
    // max limit such as 80 is kept, and a new entry gets none.
    EXPECT_EQ(recorded.budgets.at("tail"), (PerfBudget{16.0, 80.0})); // 15.2 -> 16
    EXPECT_EQ(recorded.budgets.at("head"), (PerfBudget{130.0, std::nullopt}));
    EXPECT_EQ(recorded.budgets.at("tiny").p95Ms, 0.01);
    EXPECT_NEAR(*recorded.budgets.at("small").p95Ms, 0.07, 1e-12);

    const PerfBudgets one = PerfBudgets().recording({{"bench.x", BenchStats({12.34})}}, 1);
    // Header lines are each prefixed with "# ", the empty one included, which leaves a trailing
    // space there.
    EXPECT_EQ(one.render("Budgets\n\nms"), "# Budgets\n# \n# ms\n\n[bench.x]\np95_ms = 13\n");
    EXPECT_EQ(PerfBudgets(std::map<std::string, PerfBudget>{{"b", {0.057, 1e20}}}).render("h"),
              "# h\n\n[b]\np95_ms = 0.057\nmax_ms = 1e+20\n");
    EXPECT_EQ(PerfBudgets::fromText(recorded.render("x")), recorded);
}

} // namespace
} // namespace tolvan
