// A file of the conversation archive: whatever decodes must encode and decode back to an equal
// record, and the log restored from it must keep its row lists parallel and its rows inside the
// held entries, and take the same transcript again without a change.

#include "app/conversation/ConversationArchive.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvan;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<ConversationArchive::Saved> saved = ConversationArchive::Saved::decode(text);
    if (!saved)
        return 0;
    std::optional<std::string> written = saved->encode();
    if (written) {
        std::optional<ConversationArchive::Saved> back =
            ConversationArchive::Saved::decode(*written);
        if (!back || !(*back == *saved))
            std::abort();
    }
    // The epoch picks a small capacity and a tool mode, so trimming and every mode are reached.
    auto bits = static_cast<std::uint64_t>(saved->epoch);
    auto mode = static_cast<ConversationLog::ToolMode>((bits >> 3) % 3);
    ConversationLog log(saved->transcript, saved->epoch, mode, static_cast<std::int64_t>(bits % 8));
    std::size_t rows = log.rows.size();
    if (log.rowStarts.size() != rows || log.weights.size() != rows ||
        log.fingerprints.size() != rows || log.preparedCodeHighlights.size() != rows)
        std::abort();
    auto end = log.base + static_cast<std::int64_t>(log.entries.size());
    for (std::int64_t start : log.rowStarts)
        if (start < log.base || start >= end)
            std::abort();
    if (saved->transcript.entryStart && log.merge(saved->transcript))
        std::abort();
    return 0;
}
