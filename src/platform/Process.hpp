#pragma once
// A child process started directly by path with an argument list (posix_spawn), never through a
// shell, with its standard output and error sent to a pipe, the null device or ours, and its
// standard input ours or a pipe held open and never written.

#include "platform/Environment.hpp"

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Process {
public:
    enum class Output { inherit, pipe, null };
    /// `held`: a pipe this object holds open and never writes; the child reads its end when the
    /// object goes or this process dies, however it dies.
    enum class Input { inherit, held };
    enum class ReadResult { data, timedOut, ended };

    /// Configures a child; nothing is started yet.
    Process(std::string executable, std::vector<std::string> arguments);
    /// Terminates the child if it still runs (SIGTERM, then SIGKILL after two seconds) and reaps
    /// it; closes the pipes.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    const std::string& executable() const { return executable_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    /// The child's environment; absent means it inherits ours.
    const std::optional<Environment>& environment() const { return environment_; }
    Output standardOutput() const { return stdout_; }
    Output standardError() const { return stderr_; }

    void setEnvironment(std::optional<Environment> environment) {
        environment_ = std::move(environment);
    }
    /// Starts the child in a process group of its own, which terminate() and kill() then signal
    /// whole: what the child starts (a hook's shell and its sleep) ends with it. Before start().
    void setOwnProcessGroup(bool own) { ownGroup_ = own; }
    void setStandardOutput(Output output) { stdout_ = output; }
    void setStandardError(Output output) { stderr_ = output; }
    void setStandardInput(Input input) { stdin_ = input; }

    /// Starts the child. Throws std::system_error (naming the executable) when it cannot start.
    void start();
    /// The child's process id once started, else -1.
    pid_t pid() const { return pid_; }

    /// The read ends of the output and error pipes once started (-1 when not piped), for
    /// callers that wait on several descriptors; the Process still owns and closes them.
    int outputFD() const { return stdoutRead_; }
    int errorFD() const { return stderrRead_; }

    /// Reads what is available on the output pipe, waiting at most `timeout` (forever when
    /// absent). Appends to `out`. `ended` once the output is closed.
    ReadResult readOutput(std::string& out,
                          std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    /// Reads standard output to its end.
    std::string readAllOutput();

    /// Waits for the child to exit and returns its exit status (128 + signal when killed); -1 when
    /// it was never started or was reaped by someone else. Other threads may call terminate() and
    /// isRunning() meanwhile: they do not wait for the child.
    int wait();
    /// True while the child has been started and not yet reaped.
    bool isRunning();
    /// Sends SIGTERM to a running child; this also ends its output, which wakes a reader.
    void terminate();
    /// Sends SIGKILL to a running child (its whole group when it has its own).
    void kill();
    /// Lets the child run on after this object is destroyed (it is neither terminated nor
    /// waited for then). For long-lived servers the caller does not supervise.
    void detach();

private:
    void closeOutputPipe();

    std::string executable_;
    std::vector<std::string> arguments_;
    std::optional<Environment> environment_;
    Output stdout_ = Output::inherit;
    Output stderr_ = Output::inherit;
    Input stdin_ = Input::inherit;
    bool ownGroup_ = false;

    std::mutex mutex_;
    pid_t pid_ = -1;
    bool reaped_ = false;   // guarded by mutex_
    bool detached_ = false; // guarded by mutex_
    int status_ = 0;        // guarded by mutex_
    int stdoutRead_ = -1;   // read end of the output pipe
    int stderrRead_ = -1;   // read end of the error pipe
    int stdinWrite_ = -1;   // write end of a held input pipe
};

} // namespace tolvan
