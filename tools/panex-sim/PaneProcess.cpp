/*
 * Starts a program on a pseudo-terminal of its own, writes to and resizes that terminal, stops the
 * child, and reads from /proc what runs there. spawnInPty hands its caller a pid and a master
 * descriptor: stopChild takes the pid and reaps it, while resizePty, foregroundGroup and ttyName
 * take the master, whose closing is left to the caller. The /proc half rests on two parsers of the
 * stat file, groupAndName for looking up groups and procStat for ancestry and start times. A
 * process can vanish between two reads, so these readers answer with an empty value instead of
 * throwing.
 */
#include "PaneProcess.hpp"

#include <fstream>

#include "SimError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace panexsim {

namespace {

// forkpty returns a master without close-on-exec; holding this lock until the flag is set keeps
// a concurrent spawn from handing that descriptor to its child (which would keep the pty open).
std::mutex spawnMutex;

// Does the PATH search in the parent, because execve does none and the search allocates memory.
// With the path "/a::/b" and the name "ls" it tries /a/ls, ./ls and /b/ls, an empty entry meaning
// the current folder. A name found nowhere comes back unchanged, which leaves the failure to
// execve in the child.
std::string resolveProgram(const std::string& name, const std::string& path) {
    if (name.find('/') != std::string::npos)
        return name;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

} // namespace

// Only a failing pipe or fork throws. A program that cannot be run still yields a normal
// PaneChild, whose process prints a message into the pane and exits with 127.
PaneChild spawnInPty(const LaunchSpec& spec) {
    std::vector<std::string> argv = spec.argv;
    if (argv.empty()) {
        const char* shell = std::getenv("SHELL");
        argv.push_back(shell && *shell ? shell : "/bin/sh");
    }
    // Later assignments win: the server's environment first, then TERM, then the spec's entries,
    // so a spec can replace TERM too.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["TERM"] = "xterm-256color";
    for (const auto& [k, v] : spec.env)
        env[k] = v;
    // The search uses the merged environment, so a PATH given in the spec decides which program
    // runs.
    std::string program =
        resolveProgram(argv[0], env.count("PATH") ? env["PATH"] : "/usr/bin:/bin");

    // Everything the child needs is built before the fork: after it only async-signal-safe
    // calls are allowed in a threaded program.
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    // These arrays point into argv and envStrings, so neither vector may change between here and
    // the exec. Each array ends with the null pointer execve needs.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : envStrings)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::string cwd = spec.cwd;

    winsize size{};
    size.ws_row = static_cast<unsigned short>(spec.rows);
    size.ws_col = static_cast<unsigned short>(spec.cols);

    // Held until the function returns, so spawns run one at a time, the wait for the child's exec
    // included.
    std::lock_guard lock(spawnMutex);
    // Closed in the child by its exec (or its exit): until then the child may not yet be in its
    // folder, and a pane read in that moment would report the server's own folder as its.
    int started[2] = {-1, -1};
    if (pipe2(started, O_CLOEXEC) != 0)
        throw SimError("spawn_failed", std::string("pipe: ") + std::strerror(errno));
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        // Saved first, because the two close calls may overwrite errno.
        const int error = errno;
        close(started[0]);
        close(started[1]);
        throw SimError("spawn_failed", std::string("forkpty: ") + std::strerror(error));
    }
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            // Stay in the inherited folder, as a shell would.
        }
        // An ignored signal stays ignored across exec and the signal mask is inherited. Without
        // this reset the program could start deaf to the SIGHUP and SIGTERM that stopChild sends.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGCHLD, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), cargv.data(), cenv.data());
        // Reached only when execve failed. Standard error is the pane's terminal by now, so the
        // user sees the message there; _exit skips the exit handlers and stdio buffers copied from
        // the server.
        const char msg[] = "panex-sim: cannot run the pane's program\r\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(127);
    }
    // The parent's copy of the write end has to go before the read, or the read would never see
    // the end of the pipe. Nothing is ever written to it: read returns 0 once the child's copy is
    // closed.
    close(started[1]);
    char ignored = 0;
    while (read(started[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return PaneChild{pid, master};
}

void resizePty(int master, int rows, int cols) {
    if (master < 0)
        return;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &size);
}

// A write may take only part of the bytes, so the loop continues from what was done. On a
// non-blocking descriptor a full terminal buffer gives EAGAIN; the call then retries every 2 ms
// and so blocks its caller until the program reads its input. False can follow a partial write.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void stopChild(pid_t pid) {
    // PaneChild's default pid is -1, and kill(-1) would signal every process the server is allowed
    // to signal; 0 would hit the server's own group.
    if (pid <= 0)
        return;
    kill(-pid, SIGHUP);
    kill(pid, SIGHUP);
    kill(-pid, SIGTERM);
    // Polls 100 times, 10 ms apart, so the child has about a second to leave before SIGKILL.
    // ECHILD means there is no such child left to reap, which counts as stopped.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

namespace {

/// The whole content of a small /proc file; nothing when it cannot be opened or read (a process
/// that ends between the open and the read makes the read fail with ESRCH).
std::optional<std::string> readProcFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > (1u << 20))
            break; // a command line this long is cut, not read without end
    }
    ::close(fd);
    return out;
}

// Keeps only the entries whose whole name is a positive number: "1234" passes, "self" does not.
// The sort is what gives namesInGroup and processesInGroup their lowest-pid-first order, since
// readdir promises none.
std::vector<pid_t> processIds() {
    std::vector<pid_t> pids;
    DIR* dir = opendir("/proc");
    if (!dir)
        return pids;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end && *end == '\0' && pid > 0 && pid <= INT_MAX)
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

/// The process group and name from /proc/PID/stat ("pid (name) state ppid pgrp ...").
std::optional<std::pair<pid_t, std::string>> groupAndName(pid_t pid) {
    auto stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    // Takes the first '(' and the last ')', because the name may hold parentheses itself: "42 (a)
    // b) S 1 42" gives the name "a) b" and the group 42.
    auto open = stat->find('(');
    auto close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    std::istringstream rest(stat->substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    if (!(rest >> state >> ppid >> pgrp))
        return std::nullopt;
    return std::make_pair(static_cast<pid_t>(pgrp), stat->substr(open + 1, close - open - 1));
}

} // namespace

std::string readCwd(pid_t pid) {
    if (pid <= 0)
        return {};
    char buf[PATH_MAX];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), buf, sizeof buf);
    // readlink cuts a long path silently, so a completely filled buffer is treated as unreadable
    // rather than returned as a wrong folder.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

struct ProcStat {
    char state = 0;
    pid_t parent = 0;
    unsigned long long started = 0;
};

/// The state, parent and start time from /proc/PID/stat; nothing when the process has gone.
std::optional<ProcStat> procStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The name (field 2) may hold spaces and parentheses: the fields after it follow the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    ProcStat st;
    std::string skip;
    fields >> st.state >> st.parent;
    // The state is field 3 and the parent field 4. The loop skips fields 5 to 21, so the next read
    // gets field 22, the start time.
    for (int field = 5; field < 22 && fields; ++field)
        fields >> skip;
    fields >> st.started;
    if (!fields)
        return std::nullopt;
    return st;
}

} // namespace

// Climbs from the caller through its parents and remembers the process one step below. With main
// 100, an agent 200 under it and a hook 300 under that, a call for 300 visits 300, 200 and 100 and
// returns 200. A process that vanishes on the way gives none.
ProcessIdentity paneProcessOf(pid_t caller, pid_t main) {
    if (caller <= 0 || main <= 0)
        return {};
    ProcessIdentity below;
    pid_t pid = caller;
    // Each parent is read at a different moment, so the chain is no snapshot; the cap of 64 steps
    // ends the walk whatever it shows. Reaching pid 1 means the caller is outside the pane.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        std::optional<ProcStat> st = procStat(pid);
        if (!st)
            return {};
        if (pid == main)
            return below.pid ? below : ProcessIdentity{pid, st->started};
        below = {pid, st->started};
        pid = st->parent;
    }
    return {};
}

// A zombie keeps its stat entry until it is reaped, hence the check of the state. An equal pid
// with another start time is a different process.
bool processEnded(const ProcessIdentity& process) {
    std::optional<ProcStat> st = procStat(process.pid);
    return !st || st->state == 'Z' || st->started != process.started;
}

std::optional<ProcInfo> readProc(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::string base = "/proc/" + std::to_string(pid);
    auto comm = readProcFile(base + "/comm");
    if (!comm)
        return std::nullopt;
    ProcInfo info;
    info.pid = pid;
    info.name = comm->substr(0, comm->find('\n'));
    // Each argument ends with a NUL: "ls\0-l\0" gives "ls" and "-l", and the last NUL adds no
    // empty argument. Empty arguments in the middle are kept. An unreadable command line leaves
    // argv empty without failing the call.
    if (auto cmdline = readProcFile(base + "/cmdline")) {
        std::size_t start = 0;
        while (start < cmdline->size()) {
            auto nul = cmdline->find('\0', start);
            if (nul == std::string::npos)
                nul = cmdline->size();
            info.argv.push_back(cmdline->substr(start, nul - start));
            start = nul + 1;
        }
    }
    info.cwd = readCwd(pid);
    return info;
}

ProcessTable ProcessTable::scan() {
    ProcessTable table;
    // Taken before the scan, so the table's age is never understated.
    table.taken = std::chrono::steady_clock::now();
    for (pid_t pid : processIds()) {
        if (auto entry = groupAndName(pid))
            table.byGroup[entry->first].emplace_back(pid, std::move(entry->second));
    }
    return table;
}

std::vector<std::string> ProcessTable::namesInGroup(pid_t group) const {
    std::vector<std::string> names;
    auto it = byGroup.find(group);
    if (it != byGroup.end()) {
        for (const auto& [pid, name] : it->second)
            names.push_back(name);
    }
    return names;
}

std::vector<ProcInfo> processesInGroup(pid_t pgid) {
    std::vector<ProcInfo> found;
    if (pgid <= 0)
        return found;
    for (pid_t pid : processIds()) {
        auto entry = groupAndName(pid);
        if (!entry || entry->first != pgid)
            continue;
        // The process may have ended since its group was read; it is then left out.
        if (auto info = readProc(pid))
            found.push_back(std::move(*info));
    }
    return found;
}

pid_t foregroundGroup(int master) {
    return master < 0 ? -1 : tcgetpgrp(master);
}

std::string ttyName(int master) {
    if (master < 0)
        return {};
    char* name = ptsname(master);
    return name ? name : "";
}

} // namespace panexsim
