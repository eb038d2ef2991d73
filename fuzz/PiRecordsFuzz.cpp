// Lines of a pi session file through PiParse: whatever the records hold, the transcript built
// from them must be a well-formed one whose JSON form reads back unchanged, and the one-off reading
// must equal feeding the same records through a fresh accumulator.

#include "agentkit/RecordLines.hpp"
#include "core/plugins/pi/PiReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes += '\n';
    std::vector<JSON> records = completeLines(bytes).lines;

    Transcript once = PiReader::parse(records);
    PiParse parse = PiParse::fresh(records);
    for (const JSON& record : records)
        parse.feed(record);
    // A fresh accumulator fed the same records agrees with the one-off reading.
    if (!(parse.transcript().encode() == once.encode()))
        std::abort();
    // Reading the transcript leaves the accumulator as it was: asking twice agrees too.
    if (!(parse.transcript().encode() == once.encode()))
        std::abort();
    parse.trimFront(RecordRetention::maxEntries, RecordRetention::maxBytes);
    Transcript trimmed = parse.transcript();
    if (trimmed.entries.size() > once.entries.size())
        std::abort();

    // Its JSON form (dates in whole seconds) reads back into the same form.
    JSON written = once.encode();
    if (written.writable() &&
        Transcript::decode(written).encode().serialized() != written.serialized())
        std::abort();
    return 0;
}
