#include "app/conversation/ConversationSignature.hpp"

#include <cstdint>
#include <cstring>

namespace tolvan::ConversationSignature {

namespace {

// Characters as code points: continuation bytes of UTF-8 are not counted.
std::int64_t characters(std::string_view text) {
    // Every byte but a continuation byte (10xxxxxx) starts a character. Counted eight bytes at a
    // time: the signature is made on every refresh, and the last entry may be a reply of
    // megabytes (a long table).
    std::int64_t continuations = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // A byte's top bit set and the one below it clear (each byte's bit 6 moved up to 7),
        // summed across the word by one multiplication (each byte holds 0 or 1, the sum at
        // most 8): without a population count instruction in the baseline set, a count
        // through bits took 15-20 ms on a reply of 28 MB.
        const std::uint64_t starts = (word & ~(word << 1) & 0x8080808080808080ULL) >> 7;
        continuations += static_cast<std::int64_t>((starts * 0x0101010101010101ULL) >> 56);
    }
    for (; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U)
            ++continuations;
    return static_cast<std::int64_t>(text.size()) - continuations;
}

} // namespace

std::string of(const ConversationLog* log, const std::optional<std::string>& text,
               const std::vector<PendingMessage>& pending) {
    const std::int64_t epoch = log ? log->epoch : -1;
    const std::int64_t end = log ? log->base + static_cast<std::int64_t>(log->entries.size()) : 0;
    const std::int64_t last =
        log && !log->entries.empty() ? characters(log->entries.back().text) : 0;
    const std::int64_t live =
        log && log->summary.liveReply ? characters(*log->summary.liveReply) : 0;
    std::string out;
    out += std::to_string(epoch);
    out += '|';
    out += std::to_string(end);
    out += '|';
    out += std::to_string(last);
    out += '|';
    out += std::to_string(live);
    out += '|';
    out += text.value_or("");
    out += '|';
    out += std::to_string(pending.size());
    out += '|';
    out += log ? "false" : "true";
    return out;
}

} // namespace tolvan::ConversationSignature
