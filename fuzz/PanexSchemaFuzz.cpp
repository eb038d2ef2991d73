#include "panexkit/generated/PanexCodersEvents.hpp"
#include "panexkit/generated/PanexCodersResults.hpp"
#include "panexkit/generated/PanexCodersSubscriptions.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// A value that decodes must write JSON that decodes to an equal value again, and decoding must
// fail only with the decoding error. Decoding straight from the text must agree with decoding
// the parsed tree, in success, in the value and in the error.
template <typename T> void decodeAndRewrite(const panex::PanexJSON& json, std::string_view text) {
    T value;
    std::optional<panex::PanexDecodingError> treeError;
    try {
        value = panex::decodeValue<T>(json);
    } catch (const panex::PanexDecodingError& error) {
        (void)error.what();
        treeError = error;
    }
    try {
        T fromText = panex::decodeValueFromText<T>(text);
        if (treeError || !(fromText == value))
            std::abort();
    } catch (const panex::PanexDecodingError& error) {
        if (!treeError || error.reason != treeError->reason || error.path != treeError->path)
            std::abort();
    }
    if (treeError)
        return;
    const panex::PanexJSON written = panex::encode(value);
    T again;
    try {
        again = panex::decodeValue<T>(written);
    } catch (const panex::PanexDecodingError&) {
        std::abort();
    }
    // NaN cannot reach here (JSON has none), so equality must hold.
    if (!(again == value))
        std::abort();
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
    decodeAndRewrite<panex::ResponseResult>(json, text);
    decodeAndRewrite<panex::PanexEvent>(json, text);
    decodeAndRewrite<panex::Subscription>(json, text);
    return 0;
}
