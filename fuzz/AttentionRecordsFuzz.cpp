// JSON text through the attention records that arrive from outside (snapshots from other
// daemons, answer requests from clients, the answer state file): whatever decodes must encode
// and decode back to an equal value, and an outcome's message never depends on how it was read.

#include "agentkit/JSON.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AnswerState.hpp"
#include "core/attention/AttentionRecords.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename T> void roundTrip(const tolvan::JSON& value) {
    try {
        T decoded = T::decode(value);
        T again = T::decode(decoded.encode());
        if (!(again == decoded))
            std::abort();
    } catch (const tolvan::JSONError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<tolvan::JSON> value = tolvan::JSON::parse(text, std::nothrow);
    if (!value)
        return 0;
    roundTrip<tolvan::MachineSnapshot>(*value);
    roundTrip<tolvan::AttentionItem>(*value);
    roundTrip<tolvan::AnswerRequest>(*value);
    roundTrip<tolvan::AnswerState::State>(*value);
    try {
        tolvan::AnswerOutcome outcome = tolvan::AnswerOutcome::decode(*value);
        tolvan::AnswerOutcome again = tolvan::AnswerOutcome::decode(outcome.encode());
        if (!(again == outcome) || again.message() != outcome.message())
            std::abort();
    } catch (const tolvan::JSONError&) {
    }
    return 0;
}
