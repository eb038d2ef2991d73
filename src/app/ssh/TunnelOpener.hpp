#pragma once
// The local end of an ssh tunnel to another machine's tolvand. ssh listens there only once it
// has reached the machine; when it was refused (a host key that changed, a key not accepted), the
// socket is missing and its error says nothing of why. The reason is what ssh printed last,
// which the tunnel's log keeps: that is the error a machine shows.

#include "core/daemon/LineSocket.hpp"

#include <optional>
#include <string>

namespace tolvan {

class TunnelOpener : public LineChannelOpener {
public:
    /// Opens on `socket`; `log` is where the tunnel's ssh writes what it prints.
    TunnelOpener(std::string socket, std::string log);

    /// A channel on the socket. When nothing listens there, throws SSHBridgeError::channel
    /// with the last line ssh printed, else the socket's own error.
    std::shared_ptr<LineChannel> open(double timeout) const override;
    std::string label() const override { return socket_; }

    /// The log of the tunnel whose local end is `socket` (".../<name>.sock"): the data
    /// folder's "logs/ssh-<name>.log".
    static std::string logPath(const std::string& socket);
    /// The last line with text in the file, without control characters and at most 500
    /// bytes; nothing for a file that is missing or empty.
    static std::optional<std::string> lastComplaint(const std::string& log);

private:
    std::string socket_;
    std::string log_;
};

} // namespace tolvan
