/*
 * Samples one thread's call stack from a helper thread: the helper sends a signal, the handler
 * runs on the sampled thread and unwinds it into a process-wide buffer, and capture() copies the
 * frames out. beginPass() opens a window by setting passStart_, run() keeps samples only while
 * that same window is open, and endPass() closes it and turns the samples into a driver flag and
 * report lines. lock_ guards what the helper and the sampled thread share, while the atomic
 * `state` orders the hand-over with the handler. start() must be called on the thread to be
 * sampled.
 */
#include "app/fleet/diagnostics/SlowPassSampler.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <ucontext.h>
#include <unordered_map>
#include <unordered_set>

namespace tolvan {

namespace SlowPassSamplerParts {

// The handler finds nothing through a sampler: its buffer and hand-over state are process-wide,
// and `captureLock` lets one capture at a time use them.
constexpr int idle = 0;
// One capture takes the state from idle to requested, the handler takes it to writing and then
// written, and capture() returns it to idle once the frames are copied. A capture that gives up
// goes from requested straight back to idle.
constexpr int requested = 1;
constexpr int writing = 2;
constexpr int written = 3;
// Room for the handler's own frames and the signal trampoline above the sampled ones.
constexpr int bufferFrames = static_cast<int>(SlowPassSampler::maxFrames) + 8;

std::atomic<int> state{idle};
// These three are plain variables: the handler fills them before its release store of `written`,
// and capture() reads them only after an acquire load has seen that value.
void* frames[bufferFrames];
int frameCount = 0;
std::uintptr_t interrupted = 0;
std::mutex captureLock;

// The instruction the signal interrupted. On other architectures it is 0, which matches no real
// frame, so the sample then keeps the handler's frames too.
std::uintptr_t programCounter(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Async-signal-safe: only a compare-exchange, the unwinder into a static buffer, and stores.
void onSignal(int, siginfo_t*, void* context) {
    // The interrupted code may be about to read errno, so the handler puts back whatever its own
    // calls changed.
    int savedErrno = errno;
    int expected = requested;
    // A signal that arrives after its capture gave up finds no request and leaves the buffer
    // alone.
    if (state.compare_exchange_strong(expected, writing, std::memory_order_acq_rel)) {
        interrupted = programCounter(context);
        frameCount = ::backtrace(frames, bufferFrames);
        state.store(written, std::memory_order_release);
    }
    errno = savedErrno;
}

int signalNumber() {
    // The static initialiser installs the handler once per process. It stays installed after a
    // sampler stops, so a signal delivered late does not meet the default action, which would end
    // the process.
    static const int number = [] {
        // The unwinder loads libgcc on its first use, which allocates: done here, before any
        // handler can run.
        void* warm[4];
        ::backtrace(warm, 4);
        int chosen = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return number;
}

std::uint64_t uptime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

bool isDriverImage(const std::string& path) {
    static constexpr const char* marks[] = {"XCTAutomationSupport", "XCTestCore",
                                            "libXCTestBundleInject"};
    for (const char* mark : marks)
        if (path.find(mark) != std::string::npos)
            return true;
    static constexpr std::string_view runtime = "/AXRuntime";
    // This name must end the path: "/a/AXRuntime" matches and "/a/AXRuntimeExtra" does not,
    // whereas the marks above match anywhere in the path.
    return path.size() >= runtime.size() &&
           path.compare(path.size() - runtime.size(), runtime.size(), runtime) == 0;
}

} // namespace SlowPassSamplerParts

SlowPassSampler::~SlowPassSampler() {
    stop();
}

void SlowPassSampler::start(std::uint32_t intervalMicroseconds, bool driver) {
    std::lock_guard held(lock_);
    if (running_)
        return;
    interval_ = intervalMicroseconds;
    // The ranges are read once, so images loaded after the start are not recognised as driver
    // code.
    driverCode_ = driver ? driverCode() : std::vector<Range>{};
    mainThread_ = ::pthread_self();
    SlowPassSamplerParts::signalNumber();
    // Set before the thread exists, since run() leaves its loop as soon as it sees false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void SlowPassSampler::beginPass() {
    std::lock_guard held(lock_);
    passStart_ = SlowPassSamplerParts::uptime();
    samples_.clear();
}

SlowPassSampler::Taken SlowPassSampler::endPass(bool slow, bool symbolize) {
    std::vector<Sample> taken;
    {
        // The lock is held only for the swap; matching and naming the samples can be slow and
        // would otherwise hold up the helper thread.
        std::lock_guard held(lock_);
        taken.swap(samples_);
        // Zero means that no pass is open.
        passStart_ = 0;
    }
    Taken out;
    out.driver = touches(taken, driverCode_);
    if (slow && symbolize && !taken.empty())
        out.lines = report(taken, nameOf);
    return out;
}

void SlowPassSampler::stop() {
    {
        std::lock_guard held(lock_);
        running_ = false;
        passStart_ = 0;
        samples_.clear();
    }
    // Ends within one interval; a capture in flight is answered by this thread's handler even
    // while it waits here.
    if (thread_.joinable())
        thread_.join();
}

void SlowPassSampler::run() {
    auto nap = [this] { std::this_thread::sleep_for(std::chrono::microseconds(interval_)); };
    nap();
    std::unique_lock held(lock_);
    while (running_) {
        std::uint64_t start = passStart_;
        // Released during the capture, so the sampled thread can begin or end a pass without
        // waiting for the helper to finish.
        held.unlock();
        // Passes shorter than the settle time get no samples at all, which spares the many short
        // ones the cost of a signal.
        if (start != 0 && SlowPassSamplerParts::uptime() - start > settleNanoseconds) {
            Sample sample;
            // Reserved up front, so the push_backs in capture() do not allocate: the buffer is
            // larger than the maxFrames it copies.
            sample.reserve(SlowPassSamplerParts::bufferFrames);
            if (capture(sample)) {
                held.lock();
                // Only into the pass it was taken in: that one may have ended meanwhile.
                if (passStart_ == start)
                    samples_.push_back(std::move(sample));
                held.unlock();
            }
        }
        nap();
        held.lock();
    }
}

bool SlowPassSampler::capture(Sample& into) {
    using namespace SlowPassSamplerParts;
    std::lock_guard one(captureLock);
    // The request must be visible before the signal goes out, or the handler would find idle and
    // ignore it.
    state.store(requested, std::memory_order_release);
    if (::pthread_sigqueue(mainThread_, signalNumber(), sigval{}) != 0) {
        state.store(idle, std::memory_order_release);
        return false;
    }
    // A thread that blocks the signal never answers: give up on this sample, unless the handler
    // has already begun writing, which it then finishes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        int now = state.load(std::memory_order_acquire);
        if (now == written)
            break;
        if (now == requested && std::chrono::steady_clock::now() > deadline) {
            int expected = requested;
            // If the exchange fails, the handler got in first; the loop then goes on until it
            // reports `written`.
            if (state.compare_exchange_strong(expected, idle, std::memory_order_acq_rel))
                return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    // The handler's own frames and the signal trampoline come first; the sample begins at the
    // interrupted instruction when the unwinder reported it.
    int first = 0;
    // For frames [handler, trampoline, f, g] interrupted in f, the sample becomes [f, g]. With no
    // match, `first` stays 0 and the whole buffer is used.
    for (int i = 0; i < frameCount; ++i)
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == interrupted) {
            first = i;
            break;
        }
    for (int i = first; i < frameCount && into.size() < maxFrames; ++i)
        into.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    // Only now may the buffer be reused, because the frames have been copied into the sample.
    state.store(idle, std::memory_order_release);
    return !into.empty();
}

// True when one address of one sample lies in a range, so a single hit marks the whole pass.
// Ranges exclude their end, and with no ranges the answer is false.
bool SlowPassSampler::touches(const std::vector<Sample>& samples,
                              const std::vector<Range>& ranges) {
    for (const Sample& sample : samples)
        for (std::uint64_t address : sample)
            for (const Range& range : ranges)
                if (address >= range.start && address < range.end)
                    return true;
    return false;
}

// Builds three parts: functions by how often they were innermost, one example stack for the top
// one, and functions by how many samples contain them. Samples [A, B] and [C, B] give "leaf 1/2
// A", "leaf 1/2 C", the stack A, B, and then "2/2 B", "1/2 A", "1/2 C".
std::vector<std::string>
SlowPassSampler::report(const std::vector<Sample>& samples,
                        const std::function<std::string(std::uint64_t)>& name) {
    // Each distinct address is named once. References into an unordered_map survive later
    // insertions, so named() can return one.
    std::unordered_map<std::uint64_t, std::string> names;
    auto named = [&](std::uint64_t address) -> const std::string& {
        auto found = names.find(address);
        if (found == names.end())
            found = names.emplace(address, name(address)).first;
        return found->second;
    };
    struct Count {
        std::string name;
        int leaf = 0;
        int inclusive = 0;
    };
    std::vector<Count> counts; // in order of first appearance, so equal counts keep that order
    std::unordered_map<std::string, std::size_t> index;
    auto at = [&](const std::string& of) -> Count& {
        auto [it, added] = index.emplace(of, counts.size());
        if (added)
            counts.push_back({of});
        // This reference lasts only until `counts` grows, so callers use it at once.
        return counts[it->second];
    };
    for (const Sample& sample : samples) {
        if (sample.empty())
            continue;
        at(named(sample.front())).leaf++;
        // Counts a name once per sample, so a recursive function cannot exceed the number of
        // samples.
        std::unordered_set<std::string> seen;
        for (std::uint64_t address : sample)
            if (seen.insert(named(address)).second)
                at(named(address)).inclusive++;
    }
    std::string total = std::to_string(samples.size());
    std::vector<std::string> lines;
    std::vector<Count> byLeaf = counts;
    std::stable_sort(byLeaf.begin(), byLeaf.end(),
                     [](const Count& a, const Count& b) { return a.leaf > b.leaf; });
    for (std::size_t i = 0; i < byLeaf.size() && i < 15 && byLeaf[i].leaf > 0; ++i)
        lines.push_back("leaf " + std::to_string(byLeaf[i].leaf) + "/" + total + " " +
                        byLeaf[i].name);
    if (!byLeaf.empty() && byLeaf.front().leaf > 0) {
        // The first sample whose innermost function is the top leaf serves as the example; one
        // stack is enough to show how it was reached.
        for (const Sample& sample : samples) {
            if (sample.empty() || named(sample.front()) != byLeaf.front().name)
                continue;
            for (std::size_t i = 0; i < sample.size() && i < 40; ++i)
                lines.push_back("  at " + named(sample[i]));
            break;
        }
    }
    std::vector<Count> byInclusive = counts;
    std::stable_sort(byInclusive.begin(), byInclusive.end(),
                     [](const Count& a, const Count& b) { return a.inclusive > b.inclusive; });
    for (std::size_t i = 0; i < byInclusive.size() && i < 150; ++i)
        lines.push_back(std::to_string(byInclusive[i].inclusive) + "/" + total + " " +
                        byInclusive[i].name);
    return lines;
}

// Addresses without an exported symbol become "? [image]", so report() counts all such functions
// of one image together. An address in no loaded image keeps its hex form.
std::string SlowPassSampler::nameOf(std::uint64_t address) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), &info) == 0) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(address));
        return hex;
    }
    std::string image = info.dli_fname ? info.dli_fname : "";
    if (std::size_t slash = image.rfind('/'); slash != std::string::npos)
        image.erase(0, slash + 1);
    // The name as the image stores it: a report read next to the binary's own symbol table.
    std::string symbol = info.dli_sname ? info.dli_sname : "?";
    return symbol + " [" + image + "]";
}

std::vector<SlowPassSampler::Range> SlowPassSampler::driverCode() {
    std::vector<Range> ranges;
    ::dl_iterate_phdr(
        [](dl_phdr_info* image, std::size_t, void* out) {
            // Returning 0 tells dl_iterate_phdr to go on with the next image, so both exits
            // continue the walk.
            if (!image->dlpi_name || !SlowPassSamplerParts::isDriverImage(image->dlpi_name))
                return 0;
            for (int i = 0; i < image->dlpi_phnum; ++i) {
                const auto& segment = image->dlpi_phdr[i];
                // Only mapped, executable, non-empty segments can hold a sampled instruction
                // address.
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X) || segment.p_memsz == 0)
                    continue;
                // Segment addresses are relative to where the image was loaded: base 0x10000 with
                // p_vaddr 0x2000 and size 0x500 covers 0x12000 up to, not including, 0x12500.
                std::uint64_t start = image->dlpi_addr + segment.p_vaddr;
                static_cast<std::vector<Range>*>(out)->push_back({start, start + segment.p_memsz});
            }
            return 0;
        },
        &ranges);
    return ranges;
}

} // namespace tolvan
