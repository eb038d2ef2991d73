#pragma once
// A program running in a pseudo-terminal, and what /proc tells about the processes of a pane.

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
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

std::optional<ProcInfo> readProc(pid_t pid);
/// The processes whose process group is `pgid`, lowest pid first.
std::vector<ProcInfo> processesInGroup(pid_t pgid);
/// The foreground process group of the terminal, or -1.
pid_t foregroundGroup(int master);
/// The name of the pty slave device of a master, or "".
std::string ttyName(int master);

} // namespace panexsim
