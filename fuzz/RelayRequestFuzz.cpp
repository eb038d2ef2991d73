// One relay message from a companion app, read as a request and, when it is not one, as a reply.
// Invariants: reading never fails other than by JSONError; a message that reads writes back to
// text that reads to the same value and writes the same text again (parse, write, parse is the
// identity), and written text never holds a bare solidus.

#include "core/relay/RelayJSON.hpp"
#include "core/relay/WatchReply.hpp"
#include "core/relay/WatchRequest.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvan;

namespace {

template <typename T> void roundTrip(const JSON& json) {
    T value;
    try {
        value = T::decode(json);
    } catch (const JSONError&) {
        return;
    }
    std::string text = relay::write(value.encode());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '/' && (i == 0 || text[i - 1] != '\\'))
            std::abort();
    T again = T::decode(relay::read(text));
    if (!(again == value) || relay::write(again.encode()) != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = JSON::parse(text, std::nothrow);
    if (!json)
        return 0;
    roundTrip<WatchRequest>(*json);
    roundTrip<WatchReply>(*json);
    return 0;
}
