#pragma once
// Reaching another machine's tolvand through the system ssh client: `HubOpener` starts ssh with
// the bridge verb on the far side (optionally one hop further, from the hub to a link), and
// `ProcessLineChannel` speaks lines over the child's standard input and output.
//
// Destinations are never taken as ssh options: one that starts with "-" is refused, and "--"
// always stands before it.

#include "app/ssh/LineBuffer.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "core/daemon/LineSocket.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class SSHChild;

/// A line channel over a system ssh child. One reader and one writer at a time.
class ProcessLineChannel : public LineChannel {
public:
    /// Starts the child; throws std::system_error when it cannot be started.
    ProcessLineChannel(const std::string& executable, const std::vector<std::string>& arguments,
                       double timeout, std::string host = "the machine");
    /// Terminates the child if it still runs.
    ~ProcessLineChannel() override;

    /// Writes the bytes and a newline in one write. Once ssh has gone, throws SSHBridgeError
    /// with why it ended as readLine() reads it, else std::system_error.
    void writeLine(const std::string& bytes) override;
    /// The next line; nothing at a clean end (status 0, or still running, with nothing but
    /// blanks on standard error). Throws SSHBridgeError: timeout, or at the end of the stream why
    /// the session ended when ssh or the bridge printed anything (SystemSSH::reason of it, also
    /// after status 0), else "ssh could not connect" (status 255) or "ssh exited with status N".
    std::optional<std::string> readLine() override;
    /// Closes ssh's standard input and terminates it if it still runs.
    void close() override;

private:
    /// Why the child ended, once it has (waiting up to a second): what ssh or the bridge said
    /// last, else its status; nothing at a clean end.
    std::optional<SSHBridgeError> ended();

    std::shared_ptr<LineBuffer> lines_;
    double timeout_;
    std::string host_;
    std::unique_ptr<SSHChild> child_;
};

class HubOpener : public LineChannelOpener {
public:
    /// Throws SSHBridgeError::channel when the hub or the link could be read as an ssh option.
    explicit HubOpener(std::string hub, std::optional<std::string> link = std::nullopt);

    const std::string& hub() const { return hub_; }
    const std::optional<std::string>& link() const { return link_; }
    /// The ssh program run; a test may put a wrapper in its place.
    std::string sshExecutable;

    /// The hub, or "hub → link".
    std::string label() const override;
    /// A new ssh process running the bridge; throws when it cannot be started.
    std::shared_ptr<LineChannel> open(double timeout) const override;

    /// The 14 shared options with the given control path.
    static std::vector<std::string> options(const std::string& controlPath);
    /// "-T", the options with the data folder's "ssh/%C" control path (the folder is made 0700),
    /// "--", the hub and the remote command as one argument. Throws SSHBridgeError::channel for a
    /// hub that starts with "-".
    static std::vector<std::string> arguments(const std::string& hub,
                                              const std::string& remoteCommand);
    /// The command run on the hub: the bridge, or ssh to the link running the bridge there.
    std::string remoteCommand() const;

private:
    std::string hub_;
    std::optional<std::string> link_;
};

} // namespace tolvan
