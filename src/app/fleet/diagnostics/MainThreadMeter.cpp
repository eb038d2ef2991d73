/*
 * Times each pass from a pair of clock readings taken at its start and end, and gathers the
 * results in spans_ until stop() moves them out. passBegan() sets woke_, which marks a pass as
 * open: mark() and passEnded() do nothing without it. passEnded() closes the sampler's window
 * first, because its answer decides whether the pass goes to the driver list or through
 * recordPass().
 */
#include "app/fleet/diagnostics/MainThreadMeter.hpp"

#include <cstdio>
#include <ctime>

namespace tolvan {

namespace MainThreadMeterParts {

std::uint64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The subtraction is unsigned, so `from` must not be later than `to`: 1,000,000 to 3,500,000 gives
// 2.5.
double milliseconds(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(to - from) / 1'000'000.0;
}

JSON numbers(const std::vector<double>& values) {
    JSON::Array out;
    for (double value : values)
        out.push_back(JSON(value));
    return out;
}

JSON texts(const std::vector<std::string>& values) {
    JSON::Array out;
    for (const std::string& value : values)
        out.push_back(JSON(value));
    return out;
}

} // namespace MainThreadMeterParts

JSON MainThreadMeter::Spans::json() const {
    using MainThreadMeterParts::numbers;
    JSON::Array slowJSON;
    for (const Slow& pass : slow)
        slowJSON.push_back(JSON::Object{{"wall_ms", pass.wall},
                                        {"cpu_ms", pass.cpu},
                                        {"notes", MainThreadMeterParts::texts(pass.notes)},
                                        {"stacks", MainThreadMeterParts::texts(pass.stacks)}});
    return JSON::Object{{"spans_ms", numbers(wall)},
                        {"cpu_ms", numbers(cpu)},
                        {"frames_ms", numbers(frames)},
                        {"driver_ms", numbers(driver)},
                        {"slow", slowJSON}};
}

MainThreadMeter::Clock MainThreadMeter::systemClock() {
    // CLOCK_MONOTONIC stands still while the computer sleeps, as a pass's wall time should.
    return {[] { return MainThreadMeterParts::nanoseconds(CLOCK_MONOTONIC); },
            [] { return MainThreadMeterParts::nanoseconds(CLOCK_THREAD_CPUTIME_ID); }};
}

MainThreadMeter& MainThreadMeter::shared() {
    // Allocated once and never deleted, so code that runs during static destruction can still
    // reach it.
    static MainThreadMeter* meter = new MainThreadMeter();
    return *meter;
}

MainThreadMeter::MainThreadMeter(Clock clock) : clock_(std::move(clock)) {}

void MainThreadMeter::start(bool stacks, bool driver) {
    // An earlier run ends here, with its onRunning(false), before the new one announces itself, so
    // the hooks are not put in twice.
    stop();
    symbolize_ = stacks;
    if (stacks || driver) {
        sampler_ = std::make_unique<SlowPassSampler>();
        // The interval is in microseconds: stacks need the denser sampling, while telling driver
        // passes apart makes do with a quarter of it.
        sampler_->start(stacks ? 250 : 1000, driver);
    }
    running_ = true;
    if (onRunning)
        onRunning(true);
}

MainThreadMeter::Spans MainThreadMeter::stop() {
    if (running_ && onRunning)
        onRunning(false);
    running_ = false;
    if (sampler_) {
        sampler_->stop();
        sampler_.reset();
    }
    // A stop in the middle of a pass drops that pass: with woke_ empty, the passEnded() that
    // follows returns at once.
    woke_.reset();
    notes_.clear();
    lastFrame_.reset();
    Spans out = std::move(spans_);
    spans_ = Spans{};
    return out;
}

void MainThreadMeter::passBegan() {
    woke_ = Woke{clock_.wall(), clock_.cpu()};
    if (sampler_)
        sampler_->beginPass();
}

void MainThreadMeter::passEnded() {
    if (!woke_)
        return;
    // Both readings first, so the reporting below is not counted in the pass.
    std::uint64_t wallNow = clock_.wall();
    std::uint64_t cpuNow = clock_.cpu();
    double cpu = MainThreadMeterParts::milliseconds(woke_->cpu, cpuNow);
    SlowPassSampler::Taken taken;
    // Stack lines depend on CPU time alone. A pass that was slow only by wall time, say 20 ms of
    // wall and 1 ms of CPU, is still listed as slow but without stacks.
    if (sampler_)
        taken = sampler_->endPass(cpu > frameBudget, symbolize_);
    if (taken.driver) {
        // The automation driver's own work, not the app's: kept apart from the app's passes.
        spans_.driver.push_back(cpu);
    } else {
        recordPass(MainThreadMeterParts::milliseconds(woke_->wall, wallNow), cpu,
                   std::move(taken.lines));
    }
    // Done after recordPass(), which still needs the notes of the pass before. This pass's own
    // notes then become the "before." notes of the next one.
    previousNotes_.clear();
    for (const Note& note : notes_)
        previousNotes_.emplace_back(note.what);
    notes_.clear();
    woke_.reset();
}

void MainThreadMeter::recordPass(double wall, double cpu, std::vector<std::string> stacks) {
    spans_.wall.push_back(wall);
    spans_.cpu.push_back(cpu);
    if (wall > frameBudget || cpu > frameBudget) {
        Slow slow{wall, cpu, {}, std::move(stacks)};
        for (const std::string& name : previousNotes_)
            slow.notes.push_back("before." + name);
        for (const Note& note : notes_) {
            char at[64];
            std::snprintf(at, sizeof at, "@%.1f",
                          MainThreadMeterParts::milliseconds(woke_->cpu, note.cpu));
            slow.notes.push_back(note.what + std::string(at));
        }
        spans_.slow.push_back(std::move(slow));
    }
}

void MainThreadMeter::mark(const char* what) {
    if (woke_)
        notes_.push_back({what, clock_.cpu()});
}

void MainThreadMeter::frameMark() {
    if (!running_)
        return;
    // Frames are measured on the thread's CPU clock, so time spent asleep between two frames does
    // not count.
    std::uint64_t now = clock_.cpu();
    if (lastFrame_)
        spans_.frames.push_back(MainThreadMeterParts::milliseconds(*lastFrame_, now));
    lastFrame_ = now;
}

void MainThreadMeter::budgetGrant(std::size_t characters) {
    // Both bounds are inclusive: 300 is small, 301 and 1000 are large, 1001 is huge. Like other
    // marks, a grant outside a pass leaves no note.
    mark(characters <= 300 ? "budget.small" : characters <= 1000 ? "budget.large" : "budget.huge");
}

} // namespace tolvan
