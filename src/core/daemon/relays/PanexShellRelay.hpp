#pragma once
// Carries the multiplexer's client-shell endpoint over a tolvand connection, so that a client
// on any machine can reach it: the daemon turns each endpoint frame into one JSON line and each
// request line into an endpoint request; byte payloads travel as Base64 text. The client side
// opens the relay with a bounded handshake and reads and writes those lines.
//
// Threads: on the daemon the connection's thread reads requests while one reader thread writes
// frames; the socket's write lock keeps lines whole. A link does no locking of its own.

#include "agentkit/JSON.hpp"
#include "core/daemon/LineSocket.hpp"
#include "panexkit/PanexEndpointConnection.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace tolvan {

namespace PanexShellRelay {

/// Serves one connection that asked for "panex.shell" until either side ends.
void run(const std::shared_ptr<LineSocket>& socket, const std::string& apiSocketPath,
         const JSON& id);
/// An endpoint message as its relay line.
JSON envelope(const panex::PanexEndpointMessage& message);
/// {"code", "message"} of a multiplexer error; "endpoint_closed" for any other.
JSON errorValue(const std::exception& error);

} // namespace PanexShellRelay

/// The client's end of an open relay.
class PanexShellLink {
public:
    PanexShellLink(panex::PanexEndpointWelcome welcome, std::shared_ptr<LineChannel> channel)
        : welcome_(std::move(welcome)), channel_(std::move(channel)) {}
    ~PanexShellLink() { close(); }
    PanexShellLink(const PanexShellLink&) = delete;
    PanexShellLink& operator=(const PanexShellLink&) = delete;

    const panex::PanexEndpointWelcome& welcome() const { return welcome_; }
    /// The next endpoint message; nothing at the end. A relayed error, or a line of another
    /// shape, throws PanexError.
    std::optional<panex::PanexEndpointMessage> read();
    /// Sends a request of a method the endpoint advertised; writes nothing otherwise.
    void send(const std::string& id, const std::string& bootID, panex::PanexMethod method,
              const JSON& params);
    void close() { channel_->close(); }

private:
    panex::PanexEndpointWelcome welcome_;
    std::shared_ptr<LineChannel> channel_;
};

} // namespace tolvan
