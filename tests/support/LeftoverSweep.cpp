#include "support/LeftoverSweep.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

/// The whole of a small /proc file ("" when the process has gone or is not ours to read).
std::string readProcFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

/// Whether the environment a process was started with holds `entry` ("NAME=value").
bool startedWith(const std::string& environ, const std::string& entry) {
    for (std::size_t at = 0; at < environ.size();) {
        const std::size_t end = environ.find('\0', at);
        const std::size_t length = (end == std::string::npos ? environ.size() : end) - at;
        if (environ.compare(at, length, entry) == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

std::string commandLine(pid_t pid) {
    std::string line = readProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (line.size() > 200)
        line = line.substr(0, 200) + "...";
    return line;
}

/// Kills every process started with `entry` in its environment, in rounds until none is left
/// (a process may start another while it is being killed); returns how each was started.
std::vector<std::string> killMarked(const std::string& entry) {
    std::vector<std::string> ended;
    for (int round = 0; round < 50; ++round) {
        bool found = false;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* e = ::readdir(proc)) {
                char* end = nullptr;
                const long pid = std::strtol(e->d_name, &end, 10);
                if (pid <= 0 || *end != '\0' || pid == ::getpid())
                    continue;
                const std::string base = "/proc/" + std::string(e->d_name);
                // A zombie's environment reads empty: it has ended and only waits for its parent.
                if (!startedWith(readProcFile(base + "/environ"), entry))
                    continue;
                const std::string command = commandLine(static_cast<pid_t>(pid));
                if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
                    found = true;
                    ended.push_back(std::to_string(pid) + " " + command);
                }
            }
            ::closedir(proc);
        }
        if (!found)
            break;
        ::usleep(20000);
    }
    return ended;
}

[[noreturn]] void runSweeper(int parentGone, const std::string& entry, const std::string& program) {
    // The sweeper outlives the test process by the moment it takes to sweep: a Ctrl-C or a
    // runner's SIGTERM to the whole group ends the tests, and the sweeper still cleans up.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        std::signal(signal, SIG_IGN);
    // Nothing the test process opened before main (sockets, files) is held open by the sweeper.
    if (parentGone != 3) {
        ::dup2(parentGone, 3);
        parentGone = 3;
    }
    ::close_range(4, ~0U, 0);
    char byte;
    // No byte is ever written: the read ends when the last copy of the write end closes, which
    // is when the test process has ended (its children started by exec never hold it).
    while (::read(parentGone, &byte, 1) < 0 && errno == EINTR) {
    }
    const std::vector<std::string> ended = killMarked(entry);
    if (!ended.empty()) {
        std::string report = program + ": ended " + std::to_string(ended.size()) + " process" +
                             (ended.size() == 1 ? "" : "es") + " its tests left running:\n";
        for (const std::string& line : ended)
            report += "  " + line + "\n";
        (void)!::write(STDERR_FILENO, report.data(), report.size());
    }
    // No destructors, no leak check: this copy of the test process owns nothing of its own.
    ::_exit(0);
}

} // namespace

void sweepLeftoversAtExit() {
    unsigned long long nonce = 0;
    if (::getrandom(&nonce, sizeof nonce, 0) != sizeof nonce)
        nonce = static_cast<unsigned long long>(::time(nullptr));
    char value[64];
    std::snprintf(value, sizeof value, "%d-%016llx", static_cast<int>(::getpid()), nonce);
    ::setenv(leftoverMark, value, 1);
    const std::string entry = std::string(leftoverMark) + "=" + value;
    const std::string program = [] {
        char path[4096];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        const std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "tests";
        return exe.substr(exe.rfind('/') + 1);
    }();

    int gone[2];
    if (::pipe2(gone, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: no pipe (%s); processes the tests start may outlive them\n",
                     program.c_str(), std::strerror(errno));
        return;
    }
    const pid_t sweeper = ::fork();
    if (sweeper == 0) {
        ::close(gone[1]);
        runSweeper(gone[0], entry, program);
    }
    ::close(gone[0]);
    if (sweeper < 0) {
        ::close(gone[1]);
        std::fprintf(stderr, "%s: no sweeper (%s); processes the tests start may outlive them\n",
                     program.c_str(), std::strerror(errno));
    }
    // gone[1] stays open until this process ends.
}

} // namespace testsupport
