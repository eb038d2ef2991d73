/*
 * Finds processes by name below an ancestor in /proc and keeps a pidfd for each, through which
 * later signals go. below() first reads the whole process table, then walks parent links in that
 * snapshot and checks each match again once its pidfd is open. The descriptors belong to the
 * object: a move empties the source, and release() closes them on destruction or before an
 * assignment takes new ones.
 */
#include "support/HeldProcesses.hpp"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace testsupport {
namespace {

struct Stat {
    pid_t parent = 0;
    std::string name;
    char state = '?';
};

/// "pid (name) state ppid ..." of /proc/<pid>/stat; the name may hold blanks and parentheses.
bool readStat(pid_t pid, Stat& out) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    const std::string stat(buffer, static_cast<std::size_t>(n));
    // The last ')' ends the name, so one inside it does no harm: "42 (a) b) S 7 1" gives the name
    // "a) b", state S two characters past that ')' and parent 7 from four past it.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
        return false;
    out.name = stat.substr(open + 1, close - open - 1);
    out.state = stat[close + 2];
    out.parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    return true;
}

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool sendThrough(int fd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
}

} // namespace

HeldProcesses HeldProcesses::below(pid_t ancestor, const std::string& name) {
    std::map<pid_t, Stat> table;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            Stat stat;
            if (pid > 0 && *end == '\0' && readStat(static_cast<pid_t>(pid), stat))
                table[static_cast<pid_t>(pid)] = std::move(stat);
        }
        ::closedir(proc);
    }
    HeldProcesses found;
    for (const auto& [pid, listed] : table) {
        if (pid == ancestor || listed.name != name || listed.state == 'Z')
            continue;
        bool under = false;
        // Climbs from parent to parent until the ancestor is met. A parent the snapshot lacks
        // becomes 0, which ends the climb, as does pid 1.
        for (pid_t up = listed.parent; up > 1 && !under;) {
            under = up == ancestor;
            auto next = table.find(up);
            up = next == table.end() ? 0 : next->second.parent;
        }
        if (!under)
            continue;
        // The pidfd is taken first and the process read again after: it is the one listed when
        // it is still alive after that read (it held the pid all along) and still is what it was.
        const int fd = openPidfd(pid);
        if (fd < 0)
            continue;
        Stat now;
        // Signal 0 delivers nothing, but sending it fails once the process behind the pidfd has
        // ended.
        if (readStat(pid, now) && now.name == name && now.parent == listed.parent &&
            now.state != 'Z' && sendThrough(fd, 0))
            found.held_.push_back({pid, fd});
        else
            ::close(fd);
    }
    return found;
}

HeldProcesses::HeldProcesses(HeldProcesses&& other) noexcept
    : held_(std::exchange(other.held_, {})) {}

HeldProcesses& HeldProcesses::operator=(HeldProcesses&& other) noexcept {
    // Without this test a self-assignment would close the very descriptors it means to keep.
    if (this != &other) {
        release();
        held_ = std::exchange(other.held_, {});
    }
    return *this;
}

HeldProcesses::~HeldProcesses() {
    release();
}

// Closes the pidfds only; the processes themselves run on.
void HeldProcesses::release() {
    for (const Held& held : held_)
        ::close(held.fd);
    held_.clear();
}

std::vector<pid_t> HeldProcesses::pids() const {
    std::vector<pid_t> out;
    for (const Held& held : held_)
        out.push_back(held.pid);
    return out;
}

void HeldProcesses::signal(int signal) const {
    for (const Held& held : held_)
        sendThrough(held.fd, signal);
}

} // namespace testsupport
