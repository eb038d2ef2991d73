#pragma once
// A pattern watched on a pane's output (a substring or an ICU regular expression), compiled once
// when a client asks for it and then matched against line after line under a budget of time, so
// a pattern that backtracks without end costs its own watch a bounded time per output change and
// nothing more.

#include <chrono>
#include <memory>
#include <string>

namespace panexsim {

class OutputPattern {
public:
    using Budget = std::chrono::microseconds;

    /// Throws SimError("invalid_params") for a regular expression that does not compile or a
    /// pattern longer than kMaxPatternBytes.
    OutputPattern(std::string pattern, bool regex);
    ~OutputPattern();
    OutputPattern(const OutputPattern&) = delete;
    OutputPattern& operator=(const OutputPattern&) = delete;

    /// Whether the text contains the pattern. A regular expression runs for at most what is left
    /// of `budget`, and the time it took is taken off; one that runs out counts as no match.
    /// Safe from several threads at once (each call has its own matcher).
    bool matches(const std::string& text, Budget& budget) const;

    static constexpr std::size_t kMaxPatternBytes = 4096;

private:
    struct Compiled;
    std::string pattern_;
    std::unique_ptr<Compiled> compiled_; // null for a substring
};

} // namespace panexsim
