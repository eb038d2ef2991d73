// Lines of a Codex session file through CodexParse: a parser made fresh over the records it is
// fed never asks for a full re-read (it already starts in the right format), trimming never
// adds entries, and the transcript's JSON form reads back unchanged.

#include "agentkit/RecordLines.hpp"
#include "core/plugins/codex/CodexReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes += '\n';
    std::vector<JSON> records = completeLines(bytes).lines;

    Transcript once = CodexReader::parse(records);
    CodexParse parse = CodexParse::fresh(records);
    for (const JSON& record : records) {
        parse.feed(record);
        if (parse.needsFullReset())
            std::abort();
    }
    if (parse.transcript() != once)
        std::abort();
    parse.trimFront(RecordRetention::maxEntries, RecordRetention::maxBytes);
    if (parse.transcript().entries.size() > once.entries.size())
        std::abort();

    JSON written = once.encode();
    if (written.writable() &&
        Transcript::decode(written).encode().serialized() != written.serialized())
        std::abort();
    return 0;
}
