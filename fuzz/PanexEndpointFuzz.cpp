/*
 * Feeds raw bytes to the endpoint frame decoder and checks that a decoded message keeps its value
 * through a second encoding. A control message goes one step further: its data is parsed as JSON
 * and read as a welcome, which gets its own round trip and then a validation. A broken expectation
 * aborts, which the fuzzer reports as a crash.
 */
#include "panexkit/PanexEndpointConnection.hpp"
#include "panexkit/PanexError.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

/// Writes a decoded message back in the shortest integer forms.
std::string reencode(const panex::PanexEndpointMessage& message) {
    panex::EndpointWire wire;
    if (auto* control = std::get_if<panex::PanexEndpointControl>(&message)) {
        wire.integer(panex::EndpointWire::controlKind);
        wire.string(control->kind);
        wire.string(control->data);
    } else if (auto* chunk = std::get_if<panex::PanexEndpointResponseChunk>(&message)) {
        wire.integer(panex::EndpointWire::responseChunkKind);
        wire.string(chunk->bootID);
        wire.string(chunk->requestID);
        wire.integer(chunk->final ? 1 : 0);
        wire.string(chunk->data);
    } else {
        // Returned as it stands, with no kind or length written before it.
        return std::get<panex::PanexEndpointOpaque>(message).payload;
    }
    return wire.bytes();
}

} // namespace

// Every frame either decodes or fails with the malformed-frame error; what decodes must survive
// being written again and decoded once more. Welcome texts must decode or fail cleanly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view frame(reinterpret_cast<const char*>(data), size);
    panex::PanexEndpointMessage message;
    try {
        message = panex::EndpointWire::decode(frame);
    } catch (const panex::PanexError& error) {
        if (error.code() != "malformed_endpoint_frame")
            std::abort();
        return 0;
    }
    // Messages are compared, not bytes, because a frame may hold longer integer forms than
    // reencode writes. This decode is outside the try, so an error from it ends the run.
    if (!(panex::EndpointWire::decode(reencode(message)) == message))
        std::abort();
    if (auto* control = std::get_if<panex::PanexEndpointControl>(&message)) {
        try {
            panex::PanexEndpointWelcome welcome =
                panex::decodeWelcome(panex::PanexJSON::parse(control->data));
            if (!(panex::decodeWelcome(panex::encode(welcome)) == welcome))
                std::abort();
            // A welcome may decode and still be refused here, so a PanexError is an accepted
            // outcome.
            try {
                welcome.validate();
            } catch (const panex::PanexError&) {
            }
        } catch (const panex::PanexError&) {
        } catch (const panex::PanexJSONSyntaxError&) {
        }
    }
    return 0;
}
