#include "PaneProcess.hpp"

#include "SimError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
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

PaneChild spawnInPty(const LaunchSpec& spec) {
    std::vector<std::string> argv = spec.argv;
    if (argv.empty()) {
        const char* shell = std::getenv("SHELL");
        argv.push_back(shell && *shell ? shell : "/bin/sh");
    }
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
    std::string program =
        resolveProgram(argv[0], env.count("PATH") ? env["PATH"] : "/usr/bin:/bin");

    // Everything the child needs is built before the fork: after it only async-signal-safe
    // calls are allowed in a threaded program.
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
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

    std::lock_guard lock(spawnMutex);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw SimError("spawn_failed", std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            // Stay in the inherited folder, as a shell would.
        }
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGCHLD, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), cargv.data(), cenv.data());
        const char msg[] = "panex-sim: cannot run the pane's program\r\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(127);
    }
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
    if (pid <= 0)
        return;
    kill(-pid, SIGHUP);
    kill(pid, SIGHUP);
    kill(-pid, SIGTERM);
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

std::optional<ProcInfo> readProc(pid_t pid) {
    std::string base = "/proc/" + std::to_string(pid);
    std::ifstream comm(base + "/comm");
    if (!comm)
        return std::nullopt;
    ProcInfo info;
    info.pid = pid;
    std::getline(comm, info.name);
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(cmdline, arg, '\0'))
        info.argv.push_back(arg);
    char buf[4096];
    ssize_t n = readlink((base + "/cwd").c_str(), buf, sizeof buf - 1);
    if (n > 0)
        info.cwd.assign(buf, static_cast<std::size_t>(n));
    return info;
}

std::vector<ProcInfo> processesInGroup(pid_t pgid) {
    std::vector<ProcInfo> found;
    if (pgid <= 0)
        return found;
    DIR* dir = opendir("/proc");
    if (!dir)
        return found;
    std::vector<pid_t> pids;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string content((std::istreambuf_iterator<char>(stat)), {});
        auto close = content.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(content.substr(close + 2));
        std::string state;
        long ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == pgid)
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        if (auto info = readProc(pid))
            found.push_back(*info);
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
