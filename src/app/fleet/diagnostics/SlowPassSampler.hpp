#pragma once
// Explains slow passes of the main thread: while the main-thread meter has a pass open, a thread
// of the sampler's own interrupts the thread that started it at a fixed interval and copies its
// return addresses; when the pass closes, the meter takes the samples, asks whether any lay in a
// user-interface automation driver's code, and, for a slow pass, turns them into readable lines.
//
// A capture sends a real-time signal to the sampled thread; its handler (async-signal-safe: no
// allocation, no locks) unwinds into a preallocated buffer the sampling thread then copies.
// Addresses are named outside the handler, only for slow passes, after the pass was timed.
//
// Threads: start, beginPass, endPass and stop on the sampled (main) thread; the sampling thread
// only touches `running_`, `passStart_` and `samples_` under `lock_`.

#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan {

class SlowPassSampler {
public:
    /// Code of an automation driver: from `start` (included) to `end` (excluded).
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };
    using Sample = std::vector<std::uint64_t>;
    /// At most this many addresses in one sample, however deep the stack.
    static constexpr std::size_t maxFrames = 128;
    /// No sample is taken before a pass has lasted this long, so short passes run undisturbed.
    static constexpr std::uint64_t settleNanoseconds = 1'000'000;

    SlowPassSampler() = default;
    SlowPassSampler(const SlowPassSampler&) = delete;
    SlowPassSampler& operator=(const SlowPassSampler&) = delete;
    ~SlowPassSampler();

    /// Starts sampling the calling thread every `intervalMicroseconds`; nothing when running.
    void start(std::uint32_t intervalMicroseconds, bool driver);
    void beginPass();
    struct Taken {
        std::vector<std::string> lines;
        bool driver = false;
    };
    /// Ends the pass; stack lines only when `slow`, `symbolize` and at least one sample.
    Taken endPass(bool slow, bool symbolize);
    /// Stops sampling; the sampling thread has ended when this returns.
    void stop();

    /// Whether any address of any sample lies in any of `ranges`.
    static bool touches(const std::vector<Sample>& samples, const std::vector<Range>& ranges);
    /// The readable lines for the samples of one pass: leaf counts, one representative stack,
    /// then every name by the share of samples containing it. `name` is asked once per address.
    static std::vector<std::string> report(const std::vector<Sample>& samples,
                                           const std::function<std::string(std::uint64_t)>& name);
    /// "symbol [image]", "? [image]" when the image has no symbol there, or "0x…" when the
    /// address lies in no loaded image.
    static std::string nameOf(std::uint64_t address);
    /// The executable code of the automation drivers loaded in this process.
    static std::vector<Range> driverCode();

private:
    void run();
    bool capture(Sample& into);

    std::mutex lock_;
    pthread_t mainThread_{};
    std::uint32_t interval_ = 250;
    std::vector<Range> driverCode_;
    bool running_ = false;
    std::uint64_t passStart_ = 0;
    std::vector<Sample> samples_;
    std::thread thread_;
};

} // namespace tolvan
