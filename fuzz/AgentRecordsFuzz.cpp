// Claude Code and Grok record lines (the first byte picks the parser; the rest is JSON lines).
// Invariants: feeding is append-only (held entries never shrink or change), reading the
// transcript between lines changes nothing (a copy fed line by line equals one fed at once),
// and a finished turn never has anything pending.

#include "agentkit/RecordLines.hpp"
#include "core/records/ClaudeReader.hpp"
#include "core/records/GrokReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename Parser> void check(const std::vector<tolvan::JSON>& lines) {
    Parser whole;
    for (const tolvan::JSON& line : lines)
        whole.feed(line);

    Parser stepwise;
    for (const tolvan::JSON& line : lines) {
        const std::size_t before = stepwise.held.entries.size();
        Parser copy = stepwise;
        stepwise.feed(line);
        tolvan::Transcript t = stepwise.transcript();
        if (stepwise.held.entries.size() < before)
            std::abort();
        for (std::size_t i = 0; i < before; ++i)
            if (!(stepwise.held.entries[i] == copy.held.entries[i]))
                std::abort();
        if (t.turnFinished && t.pending)
            std::abort();
    }
    if (!(stepwise == whole) || !(stepwise.transcript() == whole.transcript()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    bytes.push_back('\n');
    std::vector<tolvan::JSON> lines = tolvan::completeLines(bytes).lines;
    if (data[0] % 2 == 0)
        check<tolvan::ClaudeParse>(lines);
    else
        check<tolvan::GrokParse>(lines);
    return 0;
}
