#include "app/conversation/ConversationSignature.hpp"

#include <cstdint>

namespace tolvan::ConversationSignature {

namespace {

// Characters as code points: continuation bytes of UTF-8 are not counted.
std::int64_t characters(const std::string& text) {
    std::int64_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U)
            ++count;
    return count;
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
