#pragma once
// A small benchmark kit: time a piece of work repeatedly, summarise the samples with
// nearest-rank percentiles, and judge them against per-benchmark limits kept in a TOML text.
// Touches no file: callers read and write the budget texts.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

/// Timing samples in milliseconds, always sorted ascending.
struct BenchStats {
    std::vector<double> samples;

    BenchStats() = default;
    /// Sorts the samples.
    explicit BenchStats(std::vector<double> samples);

    std::size_t count() const { return samples.size(); }
    /// Nearest-rank percentiles; 0 for no samples.
    double p50() const;
    double p95() const;
    double max() const;
    double mean() const;

    bool operator==(const BenchStats&) const = default;
};

namespace Bench {

/// Runs the work `warmup` times untimed, then max(iterations, 1) times timed with the monotonic
/// clock. An exception from the work stops the run and passes on.
BenchStats measure(int iterations, int warmup, const std::function<void()>& work);

/// The nearest-rank value of a sorted list for a percentage from 0 to 100; 0 when empty.
double percentile(const std::vector<double>& sorted, double percent);

} // namespace Bench

/// Limits of one benchmark in milliseconds; absent limits are not judged.
struct PerfBudget {
    std::optional<double> p95Ms;
    std::optional<double> maxMs;
    bool operator==(const PerfBudget&) const = default;
};

/// How a measurement compares with its budget.
enum class BudgetVerdict { within, over, unbudgeted };

/// "within", "over" or "unbudgeted".
std::string_view budgetVerdictText(BudgetVerdict verdict);
/// The verdict with this text; nothing for any other text.
std::optional<BudgetVerdict> budgetVerdict(std::string_view text);

/// Budgets by benchmark name.
struct PerfBudgets {
    std::map<std::string, PerfBudget> budgets;

    PerfBudgets() = default;
    explicit PerfBudgets(std::map<std::string, PerfBudget> budgets) : budgets(std::move(budgets)) {}

    /// Reads a budget text: every table holding p95_ms or max_ms is one budget named by its
    /// dotted path. Throws the reader's TOMLError.
    static PerfBudgets fromText(std::string_view text);

    /// unbudgeted without a limit; over when a present limit is below the measurement.
    BudgetVerdict verdict(std::string_view name, const BenchStats& stats) const;

    /// These budgets with each named run's p95 times the headroom (raised to two significant
    /// digits) as its new p95 limit; max limits are kept.
    PerfBudgets recording(const std::vector<std::pair<std::string, BenchStats>>& runs,
                          double headroom) const;

    /// The budget text: the header as comment lines, then one table per budget.
    std::string render(std::string_view header) const;

    bool operator==(const PerfBudgets&) const = default;
};

} // namespace tolvan
