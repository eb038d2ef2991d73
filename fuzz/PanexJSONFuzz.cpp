#include "panexkit/PanexJSON.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever parses must serialise and parse back to an equal value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        panex::PanexJSON value = panex::PanexJSON::parse(text);
        std::string written = value.serialized();
        if (written != "null" && !(panex::PanexJSON::parse(written) == value))
            std::abort();
    } catch (const panex::PanexJSONSyntaxError&) {
    }
    return 0;
}
