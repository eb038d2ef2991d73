#pragma once
// The browser engine's helper processes (QtWebEngineProcess: its zygotes and the renderers and
// utilities they fork) end with the test program that started them. The engine starts them with
// its first page and keeps them for the program's life; a program that exits without taking the
// engine down (the tests' application is never destroyed, as the engine's threads still run)
// leaves them to notice on their own that it has gone, which takes them a moment after it, and
// the leftover sweep of the test executable (tests/support/LeftoverSweep.hpp) rightly counts them
// as left running. A program about to exit ends them itself. Header only: the probes use it
// without the window rig.
//
// Threads: any; it only reads /proc and signals processes.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace windowtest {

/// The engine's helper processes below this one (children, and theirs) that have not ended.
inline std::vector<pid_t> engineHelpers() {
    struct Entry {
        pid_t parent = 0;
        char state = '?';
    };
    std::map<pid_t, Entry> table;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            // Read plainly: a helper that ends between the open and the read fails the read,
            // which a stream's buffer throws for, and this runs also at the process's exit.
            std::string stat;
            if (const int fd = ::open((std::string("/proc/") + e->d_name + "/stat").c_str(),
                                      O_RDONLY | O_CLOEXEC);
                fd >= 0) {
                char buffer[1024];
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    stat.append(buffer, static_cast<std::size_t>(n));
                ::close(fd);
            }
            // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 4 > stat.size())
                continue;
            Entry entry;
            entry.state = stat[close + 2];
            entry.parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
            table[static_cast<pid_t>(pid)] = entry;
        }
        ::closedir(proc);
    }
    auto below = [&](pid_t pid) {
        for (int depth = 0; depth < 64 && pid > 1; ++depth) {
            const auto found = table.find(pid);
            if (found == table.end())
                return false;
            pid = found->second.parent;
            if (pid == ::getpid())
                return true;
        }
        return false;
    };
    std::vector<pid_t> helpers;
    for (const auto& [pid, entry] : table) {
        // A zombie has ended; it only waits for its parent to collect it.
        if (entry.state == 'Z' || !below(pid))
            continue;
        // The program file, not the command line: a helper writes its own title over that.
        char path[4096];
        const ssize_t n =
            ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
        const std::string program = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
        if (program.substr(program.rfind('/') + 1) == "QtWebEngineProcess")
            helpers.push_back(pid);
    }
    return helpers;
}

/// Ends the engine's helpers still running and waits until they have gone and none has come for
/// a moment (10 s at most): one the engine was still starting shows up a moment later.
inline void endEngineHelpers() {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(10);
    auto quietSince = Clock::now();
    while (Clock::now() < until && Clock::now() - quietSince < std::chrono::milliseconds(300)) {
        const std::vector<pid_t> helpers = engineHelpers();
        if (!helpers.empty())
            quietSince = Clock::now();
        for (pid_t helper : helpers)
            ::kill(helper, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace windowtest
