#pragma once
// The local end of an ssh tunnel to another machine's tolvand. ssh listens there only once it
// has reached the machine; when it was refused (a host key that changed, a key not accepted), the
// socket is missing and its error says nothing of why. The reason is in ssh's closing lines,
// which the tunnel's log keeps: said as one sentence with what to do, that is the error a machine
// shows.

#include "core/daemon/LineSocket.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tolvan {

class TunnelOpener : public LineChannelOpener {
public:
    /// Opens on `socket`; `log` is where the tunnel's ssh writes what it prints; `host` is the
    /// machine the reasons name (the socket's name when empty).
    TunnelOpener(std::string socket, std::string log, std::string host = "");

    /// A channel on the socket. When nothing listens there, throws SSHBridgeError::channel
    /// with why ssh could not reach the machine (SystemSSH::reason of the log), else the
    /// socket's own error.
    std::shared_ptr<LineChannel> open(double timeout) const override;
    std::string label() const override { return socket_; }

    /// The log of the tunnel whose local end is `socket` (".../<name>.sock"): the data
    /// folder's "logs/ssh-<name>.log".
    static std::string logPath(const std::string& socket);
    /// The last line with text in the file, without control characters and at most 500
    /// bytes; nothing for a file that is missing or empty.
    static std::optional<std::string> lastComplaint(const std::string& log);
    /// Why a link that opened on the socket ended before the daemon answered, when the tunnel
    /// said so in its log since `since`: the far end refused the forward (no daemon listens
    /// there, or none is installed, as the tunnel's check there says). Waits up to `wait`
    /// seconds for the tunnel's words, and its check, to reach the log.
    std::optional<std::string> forwardFailure(std::filesystem::file_time_type since,
                                              double wait) const;
    /// Why a link that had opened on the socket ended, when the tunnel says so within `wait`
    /// seconds: its ssh ended (its count of ends is no longer `ends`) and its closing lines say
    /// why, or a session of its own wrote a reason to the log since `since`. Nothing when the
    /// tunnel is still up and said nothing: the far end closed the link.
    std::optional<std::string> endWords(std::filesystem::file_time_type since,
                                        const std::string& ends, double wait) const;
    /// How long open() waits for a tunnel that has neither its socket nor a word in its log.
    static constexpr double settleSeconds = 10;
    /// How long open() waits for such a tunnel while its log says its link ended and the
    /// machine is asked again.
    static constexpr double askedAgainSeconds = 45;
    /// The line the tunnel writes to its log for what its check on the machine found after a
    /// refused forward: tolvand installed there, or not; installed, and its daemon answers on the
    /// socket (`answers`): the forward itself was refused.
    static std::string checkLine(const std::optional<bool>& installed, const std::string& home,
                                 bool answers = false);

    /// The record of the ends of the tunnel whose local end is `socket`: the tunnel's ssh (or
    /// its home lookup) ended, and its log says why. Beside its log.
    static std::string endsPath(const std::string& socket);
    /// Notes one more end of the tunnel, once its log holds its last words.
    static void noteEnd(const std::string& socket);
    /// How many times the tunnel ended so far, as text (empty before the first): a link waiting
    /// to try again tries at once when it changes, so the machine says the new reason now.
    std::string ends() const;
    const std::string& host() const { return host_; }

private:
    std::string socket_;
    std::string log_;
    std::string ends_;
    std::string host_;
};

} // namespace tolvan
