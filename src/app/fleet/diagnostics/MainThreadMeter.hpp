#pragma once
// A diagnostic meter of the app's main thread: how long each busy stretch between two sleeps of
// the event loop takes (a pass), how much of it is the thread's own CPU time, which named pieces
// of work ran in the slow ones, and the CPU time between frames of an animation. Idle until the
// control socket starts it; it hands everything back as one report when stopped.
//
// The event loop tells the meter when a pass begins and ends (`passBegan`, `passEnded`); the app
// connects them to its event dispatcher through `onRunning` while the meter runs. Started with
// stacks (or driver attribution), a `SlowPassSampler` samples the thread that started it during
// passes: slow passes then carry its stack lines, and passes that ran an automation driver's code
// are kept apart in `driver`.
//
// Threads: the main thread only, like the loop it measures; the sampler has its own thread.

#include "agentkit/JSON.hpp"
#include "app/fleet/diagnostics/SlowPassSampler.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class MainThreadMeter {
public:
    /// One frame at 120 frames per second, in milliseconds: a longer pass is slow.
    static constexpr double frameBudget = 1000.0 / 120;

    struct Slow {
        double wall = 0;
        double cpu = 0;
        std::vector<std::string> notes;
        std::vector<std::string> stacks;
        bool operator==(const Slow&) const = default;
    };
    struct Spans {
        std::vector<double> wall;
        std::vector<double> cpu;
        std::vector<Slow> slow;
        std::vector<double> frames;
        std::vector<double> driver;
        bool operator==(const Spans&) const = default;
        /// {"spans_ms","cpu_ms","frames_ms","driver_ms","slow"}.
        JSON json() const;
    };
    /// Readings in nanoseconds: monotonic wall time and the calling thread's CPU time.
    struct Clock {
        std::function<std::uint64_t()> wall;
        std::function<std::uint64_t()> cpu;
    };
    static Clock systemClock();

    /// The app's one meter.
    static MainThreadMeter& shared();
    explicit MainThreadMeter(Clock clock = systemClock());

    /// Told true when measuring starts and false when it stops: the event loop's hooks go in
    /// and out with it.
    std::function<void(bool running)> onRunning;

    /// Starts (or restarts, discarding what was gathered) measuring; with `stacks` the slow
    /// passes get the calling thread's stacks, with `driver` passes in automation driver code are
    /// set aside.
    void start(bool stacks, bool driver);
    /// Stops and hands over everything gathered since the start.
    Spans stop();
    bool running() const { return running_; }
    /// Whether a stack sampler runs (started with stacks or driver attribution).
    bool sampling() const { return sampler_ != nullptr; }

    void passBegan();
    void passEnded();
    /// A named piece of work running now (a literal); nothing outside a pass.
    void mark(const char* what);
    /// A frame of an animation; the first after a start only sets the reference.
    void frameMark();
    /// A text layout grant of `characters` from the Markdown renderer.
    void budgetGrant(std::size_t characters);

    /// mark() and frameMark() on the shared meter.
    static void note(const char* what) { shared().mark(what); }
    static void frame() { shared().frameMark(); }

private:
    struct Woke {
        std::uint64_t wall;
        std::uint64_t cpu;
    };
    struct Note {
        const char* what;
        std::uint64_t cpu;
    };
    /// A measured pass of the app's own: into the lists, and into `slow` when over the budget.
    void recordPass(double wall, double cpu, std::vector<std::string> stacks);

    Clock clock_;
    bool running_ = false;
    std::optional<Woke> woke_;
    std::vector<Note> notes_;
    Spans spans_;
    std::vector<std::string> previousNotes_;
    std::optional<std::uint64_t> lastFrame_;
    std::unique_ptr<SlowPassSampler> sampler_;
    bool symbolize_ = false;
};

} // namespace tolvan
