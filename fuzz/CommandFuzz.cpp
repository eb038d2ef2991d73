// Commands and replies as clients send them: whatever decodes must encode and decode back to an
// equal value whose text and identity digest stay the same, so a resent command is always
// recognised as the one first received.

#include "agentkit/JSON.hpp"
#include "core/commands/Command.hpp"
#include "core/commands/CommandJournal.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename T> void roundTrip(const tolvan::JSON& value) {
    T first;
    try {
        first = T::decode(value);
    } catch (const tolvan::JSONError&) {
        return;
    }
    std::string text = first.encode().serialized();
    T second = T::decode(tolvan::JSON::parse(text));
    if (!(second == first) || second.encode().serialized() != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<tolvan::JSON> value = tolvan::JSON::parse(text, std::nothrow);
    if (!value)
        return 0;
    roundTrip<tolvan::CommandReply>(*value);
    try {
        tolvan::Command command = tolvan::Command::decode(*value);
        std::string digest = tolvan::CommandJournal::digest(command);
        tolvan::Command again =
            tolvan::Command::decode(tolvan::JSON::parse(command.encode().serialized()));
        if (!(again == command) || tolvan::CommandJournal::digest(again) != digest)
            std::abort();
        // Derived members never fail and always name a lane.
        if (command.action.lanes().empty())
            std::abort();
    } catch (const tolvan::JSONError&) {
    }
    return 0;
}
