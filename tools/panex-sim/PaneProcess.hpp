#pragma once
// A program running in a pseudo-terminal, and what /proc tells about the processes of a pane.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace panexsim {

/// How to start a pane's program.
struct LaunchSpec {
    std::vector<std::string> argv; // empty: the user's shell
    std::string cwd;
    std::map<std::string, std::string> env; // added to the server's environment
    int rows = 24;
    int cols = 80;
};

/// A started child: its pid (also its process group and session) and the pty master.
struct PaneChild {
    pid_t pid = -1;
    int master = -1;
};

/// Starts the program in a new pseudo-terminal; throws SimError("spawn_failed") when it cannot.
/// The master descriptor is close-on-exec, so later children never inherit it.
PaneChild spawnInPty(const LaunchSpec& spec);

/// Resizes the terminal of a pty master (the child gets SIGWINCH).
void resizePty(int master, int rows, int cols);

/// Writes all bytes to the pty; false when the child side is gone.
bool writeAll(int fd, const std::string& bytes);

/// Stops a child: SIGHUP to its process group, then SIGKILL when it lingers, and reaps it.
void stopChild(pid_t pid);

/// One process as /proc shows it.
struct ProcInfo {
    pid_t pid = 0;
    std::string name;
    std::vector<std::string> argv;
    std::string cwd;
};

/// A process told apart from a later one that reuses its pid: its pid and its start time.
struct ProcessIdentity {
    pid_t pid = 0; // 0: none
    unsigned long long started = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

/// The process in the pane that `caller` belongs to: the child of the pane's program `main` that
/// `caller` descends from, or `main` itself when `caller` is it; none when `caller` is not in
/// the pane. A reporting hook's process ends at once; the agent that ran it is what this finds.
ProcessIdentity paneProcessOf(pid_t caller, pid_t main);
/// True when the process has ended (gone, a zombie, or its pid taken by another process).
bool processEnded(const ProcessIdentity& process);

/// What /proc shows about one process; nothing when it has gone (also when it ends while being
/// read: every read of /proc can fail that way and none throws).
std::optional<ProcInfo> readProc(pid_t pid);
/// Only the working folder of a process ("" when it has gone or cannot be read).
std::string readCwd(pid_t pid);

/// One pass over /proc: the process group and name of every process, taken at one time. A
/// pass costs one small read per process on the machine, so the server shares one table among
/// all its panes instead of scanning per pane.
struct ProcessTable {
    std::chrono::steady_clock::time_point taken{};
    std::map<pid_t, std::vector<std::pair<pid_t, std::string>>> byGroup; // group: (pid, name)

    /// Scans /proc; processes that end during the scan are left out.
    static ProcessTable scan();
    /// The names of the processes in the group, lowest pid first.
    std::vector<std::string> namesInGroup(pid_t group) const;
};

/// The processes whose process group is `pgid`, lowest pid first, with their command lines and
/// folders (a full scan of /proc: keep it off hot paths).
std::vector<ProcInfo> processesInGroup(pid_t pgid);
/// The foreground process group of the terminal, or -1.
pid_t foregroundGroup(int master);
/// The name of the pty slave device of a master, or "".
std::string ttyName(int master);

} // namespace panexsim
