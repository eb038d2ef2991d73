// JSON text through the system's JSON value: whatever parses must write and parse back to an
// equal value with the same bytes; a value that decodes as a transcript must encode and decode
// back to an equal transcript.

#include "agentkit/JSON.hpp"
#include "agentkit/Transcript.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<tolvan::JSON> value = tolvan::JSON::parse(text, std::nothrow);
    if (!value)
        return 0;
    std::string written = value->serialized();
    std::optional<tolvan::JSON> back = tolvan::JSON::parse(written, std::nothrow);
    if (!back || !(*back == *value) || back->serialized() != written)
        std::abort();
    try {
        tolvan::Transcript transcript = tolvan::Transcript::decode(*value);
        tolvan::Transcript again = tolvan::Transcript::decode(transcript.encode());
        if (!(again == transcript))
            std::abort();
    } catch (const tolvan::JSONError&) {
    }
    return 0;
}
