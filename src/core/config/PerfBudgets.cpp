/*
 * Times a piece of work, reduces the samples to statistics and compares them with budgets kept as
 * TOML tables. Bench::measure gives sorted samples, fromText gathers the tables that hold p95_ms
 * or max_ms under their dotted paths, and verdict joins the two by name. recording derives new p95
 * limits from measured runs, and render writes the budgets out as tables again.
 */
#include "core/config/PerfBudgets.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "core/config/TOML.hpp"
#include "platform/Numbers.hpp"

namespace tolvan {

namespace {

// Picks a measured sample instead of interpolating: with 10 samples, 0.95 gives 9.5, rounded up to
// rank 10, the largest. The clamp keeps fraction 0 on the first sample, as rank 0 would index
// before the start.
double nearestRank(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty())
        return 0;
    const auto n = static_cast<double>(sorted.size());
    const double rank = std::clamp(std::ceil(fraction * n), 1.0, n);
    return sorted[static_cast<std::size_t>(rank) - 1];
}

// The unit is the place of the second digit: 123 has unit 10 and gives 130, 12.3 has unit 1 and
// gives 13. The floor of 0.01 also takes NaN and values without a logarithm.
double twoSignificantDigitsUp(double value) {
    if (std::isnan(value) || value <= 0.01)
        return 0.01;
    const double unit = std::pow(10.0, std::floor(std::log10(value)) - 1);
    return unit * std::ceil(value / unit);
}

std::string budgetNumber(double value) {
    // Whole numbers keep all their digits; %g would write 1500000 as 1.5e+06.
    if (exactInteger<std::int64_t>(value))
        return fmt::format("{}", static_cast<std::int64_t>(value));
    // fmt's printf never consults the locale: the budget text is the same everywhere.
    return fmt::sprintf("%g", value);
}

// `path` is shared by the whole recursion and restored after each inner table, so siblings see the
// same prefix. [a] and [a.b] can both hold limits and become the budgets a and a.b.
void collect(const TOMLDocument& table, std::vector<std::string>& path,
             std::map<std::string, PerfBudget>& out) {
    const JSON* p95 = table.find("p95_ms");
    const JSON* max = table.find("max_ms");
    if (p95 || max) {
        std::string name;
        for (const std::string& piece : path)
            name += (name.empty() ? "" : ".") + piece;
        out.insert_or_assign(name, PerfBudget{p95 ? p95->asDouble() : std::nullopt,
                                              max ? max->asDouble() : std::nullopt});
    }
    for (const auto& [key, value] : table) {
        const TOMLDocument* inner = value.asObject();
        if (!inner)
            continue;
        path.push_back(key);
        collect(*inner, path, out);
        path.pop_back();
    }
}

} // namespace

BenchStats::BenchStats(std::vector<double> samples) : samples(std::move(samples)) {
    // The parameter hides the member and has been moved from, hence `this->`. The percentiles and
    // max rely on ascending order.
    std::sort(this->samples.begin(), this->samples.end());
}

double BenchStats::p50() const {
    return nearestRank(samples, 0.5);
}
double BenchStats::p95() const {
    return nearestRank(samples, 0.95);
}
double BenchStats::max() const {
    return samples.empty() ? 0 : samples.back();
}
double BenchStats::mean() const {
    if (samples.empty())
        return 0;
    return std::accumulate(samples.begin(), samples.end(), 0.0) /
           static_cast<double>(samples.size());
}

BenchStats Bench::measure(int iterations, int warmup, const std::function<void()>& work) {
    for (int i = 0; i < warmup; ++i)
        work();
    std::vector<double> samples;
    // One run is timed even for 0 or negative iterations, so the result has a sample.
    const int runs = std::max(iterations, 1);
    samples.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
        samples.push_back(static_cast<double>(nanoseconds) / 1'000'000.0);
    }
    return BenchStats(std::move(samples));
}

double Bench::percentile(const std::vector<double>& sorted, double percent) {
    return nearestRank(sorted, percent / 100);
}

std::string_view budgetVerdictText(BudgetVerdict verdict) {
    switch (verdict) {
    case BudgetVerdict::within:
        return "within";
    case BudgetVerdict::over:
        return "over";
    case BudgetVerdict::unbudgeted:
        return "unbudgeted";
    }
    return "unbudgeted";
}

std::optional<BudgetVerdict> budgetVerdict(std::string_view text) {
    for (BudgetVerdict v : {BudgetVerdict::within, BudgetVerdict::over, BudgetVerdict::unbudgeted})
        if (budgetVerdictText(v) == text)
            return v;
    return std::nullopt;
}

PerfBudgets PerfBudgets::fromText(std::string_view text) {
    const TOMLDocument document = TOML::parse(text);
    PerfBudgets result;
    std::vector<std::string> path;
    collect(document, path, result.budgets);
    return result;
}

// A measurement equal to its limit is within; passing either limit is enough for over. An entry
// with neither limit counts as unbudgeted.
BudgetVerdict PerfBudgets::verdict(std::string_view name, const BenchStats& stats) const {
    auto it = budgets.find(std::string(name));
    if (it == budgets.end())
        return BudgetVerdict::unbudgeted;
    const PerfBudget& budget = it->second;
    if (!budget.p95Ms && !budget.maxMs)
        return BudgetVerdict::unbudgeted;
    if ((budget.p95Ms && *budget.p95Ms < stats.p95()) ||
        (budget.maxMs && *budget.maxMs < stats.max()))
        return BudgetVerdict::over;
    return BudgetVerdict::within;
}

// Works on a copy: budgets without a run stay as they are, and a known max is carried over because
// the whole entry is replaced. Headroom 1.5 on a p95 of 8.2 gives 12.3, recorded as 13.
PerfBudgets PerfBudgets::recording(const std::vector<std::pair<std::string, BenchStats>>& runs,
                                   double headroom) const {
    PerfBudgets result = *this;
    for (const auto& [name, stats] : runs) {
        std::optional<double> max;
        if (auto it = result.budgets.find(name); it != result.budgets.end())
            max = it->second.maxMs;
        result.budgets.insert_or_assign(
            name, PerfBudget{twoSignificantDigitsUp(headroom * stats.p95()), max});
    }
    return result;
}

std::string PerfBudgets::render(std::string_view header) const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With `<=` an empty header still gives one comment line, and a header ending in a newline
    // gets a last empty one.
    while (start <= header.size()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string_view::npos)
            end = header.size();
        lines.push_back(fmt::format("# {}", header.substr(start, end - start)));
        start = end + 1;
    }
    for (const auto& [name, budget] : budgets) {
        lines.emplace_back();
        lines.push_back(fmt::format("[{}]", name));
        if (budget.p95Ms)
            lines.push_back("p95_ms = " + budgetNumber(*budget.p95Ms));
        if (budget.maxMs)
            lines.push_back("max_ms = " + budgetNumber(*budget.maxMs));
    }
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace tolvan
