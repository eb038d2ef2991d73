#pragma once
// Starts a private panex-sim server for one test (socket in a short /tmp folder) and stops it.

#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexJSON.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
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

/// Starts a program with `env` added to the test's environment (less TOLVAND_SOCKET); throws
/// when it cannot start.
pid_t spawnProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env,
                   posix_spawn_file_actions_t* actions = nullptr);

class SimProcess {
public:
    /// Starts `panex-sim server` with `args` after "server" and `env` added to the environment;
    /// returns once the server answers "ping".
    explicit SimProcess(std::vector<std::string> args = {},
                        std::map<std::string, std::string> env = {});
    ~SimProcess();

    /// SIGTERM, then waits for the server to exit; returns its exit status.
    int stop();

    const std::string& dir() const { return dir_; }
    const std::string& socket() const { return socket_; }
    pid_t pid() const { return pid_; }
    panex::PanexConnection connection() const { return panex::PanexConnection(socket_); }
    /// An untyped call with a 10 s time-out.
    panex::PanexJSON call(const std::string& method, const panex::PanexJSON& params) const;
    /// Sends raw bytes on a fresh connection and returns the first reply line ("" if none).
    std::string rawExchange(const std::string& bytes) const;

private:
    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
    int status_ = -1;
};

/// Creates a workspace in the simulator's folder; returns its id.
std::string createWorkspace(SimProcess& sim);

} // namespace simtest
