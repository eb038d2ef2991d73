#pragma once
// The client side of the multiplexer's client-shell endpoint: a binary protocol of
// length-prefixed frames, each starting with a varint kind.

#include "panexkit/PanexJSON.hpp"
#include "panexkit/PanexLineSocket.hpp"
#include "panexkit/generated/PanexMethod.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace panex {

/// The error a server puts in its welcome to refuse a client.
struct PanexEndpointHandshakeError {
    std::string code;
    std::string message;
    bool operator==(const PanexEndpointHandshakeError&) const = default;
};

/// The server's answer to the hello.
struct PanexEndpointWelcome {
    std::uint32_t generation = 0;
    std::string serverVersion;
    std::string snapshotCodec;
    std::string surfaceCodec;
    std::string inputCodec;
    std::string blobCodec;
    std::vector<std::string> methods;      // absent in JSON: empty
    std::vector<std::string> capabilities; // absent in JSON: empty
    std::optional<PanexEndpointHandshakeError> error;
    bool operator==(const PanexEndpointWelcome&) const = default;

    /// Throws the welcome's own error when it carries one, else PanexError
    /// "unsupported_endpoint" unless it is generation 1 with the four shell codecs.
    void validate() const;
};

/// Reads a welcome; throws PanexError("invalid_welcome") for a missing or mistyped member.
PanexEndpointWelcome decodeWelcome(const PanexJSON& json);
/// Writes a welcome with exactly its keys ("error" only when present).
PanexJSON encode(const PanexEndpointWelcome& welcome);

struct PanexEndpointControl {
    std::string kind;
    std::string data; // JSON text
    bool operator==(const PanexEndpointControl&) const = default;
};

struct PanexEndpointResponseChunk {
    std::string bootID;
    std::string requestID;
    bool final = false;
    std::string data; // bytes
    bool operator==(const PanexEndpointResponseChunk&) const = default;
};

/// A frame of a kind this client does not parse, kept whole (kind prefix included).
struct PanexEndpointOpaque {
    std::uint64_t tag = 0;
    std::string payload;
    bool operator==(const PanexEndpointOpaque&) const = default;
};

using PanexEndpointMessage =
    std::variant<PanexEndpointControl, PanexEndpointResponseChunk, PanexEndpointOpaque>;

/// The frame encoding: varint integers (1, 3, 5 or 9 bytes), length-prefixed strings and byte
/// runs.
class EndpointWire {
public:
    static constexpr std::uint64_t requestKind = 15;
    static constexpr std::uint64_t responseChunkKind = 18;
    static constexpr std::uint64_t controlKind = 20;

    void integer(std::uint64_t value);
    void string(std::string_view text);
    const std::string& bytes() const { return bytes_; }

    /// A whole control frame: kind 20, the control kind, the compact JSON text of `data`.
    static std::string control(std::string_view kind, const PanexJSON& data);
    /// Decodes one frame; throws PanexError("malformed_endpoint_frame").
    static PanexEndpointMessage decode(std::string_view frame);

private:
    std::string bytes_;
};

class PanexEndpointConnection {
public:
    /// Frames in both directions stay within this size.
    static constexpr std::int64_t maximumFrameSize = 2'097'152;

    /// The endpoint's socket beside the API socket: /a/b/panex.sock gives /a/b/panex-client.sock.
    static std::string socketPath(std::string_view apiSocketPath);

    /// Connects, says hello and checks the welcome, all within `timeout` seconds (which must be
    /// positive and finite: else PanexError "invalid_timeout" before anything is opened). A late
    /// handshake fails with "timeout" and its socket is closed; so does a server that takes no
    /// connection within the time-out (its listen queue full).
    static std::unique_ptr<PanexEndpointConnection> connect(std::string_view apiSocketPath,
                                                            double timeout);

    PanexEndpointConnection(PanexEndpointWelcome welcome, std::shared_ptr<PanexLineSocket> socket);
    ~PanexEndpointConnection();
    PanexEndpointConnection(const PanexEndpointConnection&) = delete;
    PanexEndpointConnection& operator=(const PanexEndpointConnection&) = delete;

    const PanexEndpointWelcome& welcome() const { return welcome_; }

    /// Sends one request frame. Throws "unsupported_endpoint_command" for a method the welcome
    /// did not advertise, then "invalid_request" for an empty id or boot id.
    void send(std::string_view id, std::string_view bootID, std::string_view method,
              const PanexJSON& params);
    void send(std::string_view id, std::string_view bootID, PanexMethod method,
              const PanexJSON& params) {
        send(id, bootID, rawValue(method), params);
    }
    /// The next message; nothing when the server closed the connection between frames.
    std::optional<PanexEndpointMessage> read();
    /// Closes the socket; safe to repeat.
    void close();

    /// The hello the client sends, built once.
    static const PanexJSON& hello();

private:
    PanexEndpointWelcome welcome_;
    std::shared_ptr<PanexLineSocket> socket_;
};

} // namespace panex
