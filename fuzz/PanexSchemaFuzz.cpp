#include "panexkit/generated/PanexCodersEvents.hpp"
#include "panexkit/generated/PanexCodersResults.hpp"
#include "panexkit/generated/PanexCodersSubscriptions.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// A value that decodes must write JSON that decodes to an equal value again, and decoding must
// fail only with the decoding error.
template <typename T> void decodeAndRewrite(const panex::PanexJSON& json) {
    T value;
    try {
        value = panex::decodeValue<T>(json);
    } catch (const panex::PanexDecodingError& error) {
        (void)error.what();
        return;
    }
    const panex::PanexJSON written = panex::encode(value);
    T again;
    try {
        again = panex::decodeValue<T>(written);
    } catch (const panex::PanexDecodingError&) {
        std::abort();
    }
    // NaN cannot reach here (JSON has none), so equality must hold.
    if (!(again == value)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    panex::PanexJSON json;
    try {
        json = panex::PanexJSON::parse(text);
    } catch (const panex::PanexJSONSyntaxError&) {
        return 0;
    }
    decodeAndRewrite<panex::ResponseResult>(json);
    decodeAndRewrite<panex::PanexEvent>(json);
    decodeAndRewrite<panex::Subscription>(json);
    return 0;
}
