#pragma once
// Starts a private panex-sim server for one test (socket in a short /tmp folder) and stops it.

#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexJSON.hpp"
#include "panexkit/PanexSocketError.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace simtest {

/// Polls `condition` every 20 ms until it holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// Runs a program to its end; returns its standard output (and its standard error after it when
/// `withErrors`).
std::string runProgram(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, int* status = nullptr,
                       bool withErrors = false);

/// Leaves a Unix socket at `path` as a server that was killed does: the file is there and nothing
/// answers on it (a connect is refused). False when it cannot be made.
bool leaveStaleSocket(const std::string& path);

/// Starts a program with `env` added to the test's environment (less TOLVAND_SOCKET); throws
/// when it cannot start.
pid_t spawnProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env,
                   posix_spawn_file_actions_t* actions = nullptr);
/// Ends a started program in order: SIGTERM, SIGKILL when it is still there after `patience`,
/// and reaps it. Nothing for a pid below 1.
void endProcess(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(20));
/// A started program, ended in order (endProcess) with the test whatever it asserts.
struct Reaper {
    pid_t pid = -1;
    ~Reaper() { endProcess(pid); }
};
/// Whether the call returned without throwing (a server that answers yet).
template <typename Call> bool answers(Call call) {
    try {
        call();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

/// An X server of the test's own: its pid and its display's number (empty when it did not start).
struct XServer {
    pid_t pid = -1;
    std::string display;
};
/// Starts /usr/bin/Xvfb on a free display with a screen of `screen` (e.g. "640x480x24"), waiting
/// until it says which display it took.
XServer startXvfb(const std::string& screen);
/// A private X server of `screen`, ended with the test whatever it asserts.
struct PrivateDisplay {
    explicit PrivateDisplay(const std::string& screen) : x(startXvfb(screen)) {}
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay();
    XServer x;
};

/// A test's client of its simulator: PanexConnection, except that a call the simulator does not
/// answer in time fails with an error that names the call and its time limit.
class SimConnection {
    template <typename Call> static auto timed(std::string_view method, double timeout, Call call) {
        try {
            return call();
        } catch (const panex::PanexSocketError& error) {
            if (!error.isTimeout())
                throw;
            throw std::runtime_error(timedOut(method, timeout, error));
        }
    }
    static std::string timedOut(std::string_view method, double timeout,
                                const panex::PanexSocketError& error);

public:
    explicit SimConnection(const std::string& socket) : connection_(socket) {}
    operator panex::PanexConnection() const { return connection_; }

    panex::PanexJSON call(std::string_view method, const panex::PanexJSON& params, double timeout) {
        return timed(method, timeout, [&] { return connection_.call(method, params, timeout); });
    }
    template <typename Request>
    typename Request::Result call(const Request& request, double timeout) {
        return timed(rawValue(Request::method), timeout,
                     [&] { return connection_.call(request, timeout); });
    }
    template <typename... Args> void subscribe(Args&&... args) {
        connection_.subscribe(std::forward<Args>(args)...);
    }

private:
    panex::PanexConnection connection_;
};

class SimProcess {
public:
    /// Starts `panex-sim server` with `args` after "server" and `env` added to the environment;
    /// returns once the server answers "ping".
    explicit SimProcess(std::vector<std::string> args = {},
                        std::map<std::string, std::string> env = {});
    ~SimProcess();

    /// SIGTERM, then waits for the server to exit; returns its exit status.
    int stop();
    /// Stops the server and starts it again on the same socket with the same arguments, as a
    /// machine that rebooted brings its multiplexer back: the layout's panes are made afresh and
    /// their agents start over, each pane's state sequence from the beginning.
    void restart();

    const std::string& dir() const { return dir_; }
    const std::string& socket() const { return socket_; }
    pid_t pid() const { return pid_; }
    SimConnection connection() const { return SimConnection(socket_); }
    /// An untyped call with a 30 s time-out: far above a loaded machine's slowest answer.
    panex::PanexJSON call(const std::string& method, const panex::PanexJSON& params) const;
    /// The connections the server's clients opened so far, by the method each came for (this
    /// call's own not counted); with a pane, only those whose request named it.
    std::map<std::string, std::int64_t>
    connections(const std::optional<std::string>& pane = std::nullopt) const;
    /// Sends raw bytes on a fresh connection and returns the first reply line ("" if none).
    std::string rawExchange(const std::string& bytes) const;

private:
    void launch();

    std::string dir_;
    std::string socket_;
    std::vector<std::string> args_;
    std::map<std::string, std::string> env_;
    pid_t pid_ = -1;
    int status_ = -1;
};

/// Creates a workspace in the simulator's folder; returns its id.
std::string createWorkspace(SimProcess& sim);

} // namespace simtest
