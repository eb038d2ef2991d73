// A file of the conversation archive: whatever decodes must encode and decode back to an equal
// record, and the log restored from it must keep its row lists parallel and its rows inside the
// held entries, and take the same transcript again without a change.

#include "app/fleet/ConversationArchive.hpp"
#include "app/fleet/ConversationLog.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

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
        check(back && *back == *saved);
    }
    // The epoch picks a small capacity and a tool mode, so trimming and every mode are reached.
    auto bits = static_cast<std::uint64_t>(saved->epoch);
    auto mode = static_cast<ConversationLog::ToolMode>((bits >> 3) % 3);
    ConversationLog log(saved->transcript, saved->epoch, mode, static_cast<std::int64_t>(bits % 8));
    check(log.rowStarts.size() == log.rows.size() && log.weights.size() == log.rows.size() &&
          log.fingerprints.size() == log.rows.size() &&
          log.preparedCodeHighlights.size() == log.rows.size());
    for (std::int64_t start : log.rowStarts)
        check(start >= log.base &&
              start < log.base + static_cast<std::int64_t>(log.entries.size()));
    if (saved->transcript.entryStart)
        check(!log.merge(saved->transcript));
    return 0;
}
