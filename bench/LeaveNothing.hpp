#pragma once
// What a bench leaves behind when it is stopped: nothing. A bench registers the temporary folders
// it makes and the helper processes it starts (an X server, a multiplexer stand-in, a daemon);
// SIGTERM, SIGINT or SIGHUP then ends those processes and removes those folders before the bench
// dies of the signal it was sent. A normal exit removes them through the same registry.
//
// The signal handler only writes the signal's number to a pipe (all a handler may safely do); a
// thread of the registry's own reads it and does the work with the ordinary library, then raises
// the signal again with its default action, so the bench's exit status still says how it ended.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

class LeaveNothing {
public:
    /// The one registry of the program; its thread and handlers start with the first use.
    static LeaveNothing& instance() {
        static LeaveNothing* registry = new LeaveNothing; // never destroyed: a handler may run late
        return *registry;
    }

    /// Removes `folder` (and all under it) at exit or when the bench is stopped.
    void folder(const std::filesystem::path& folder) {
        std::lock_guard lock(mutex_);
        folders_.push_back(folder);
    }
    /// Sends `pid` SIGTERM when the bench is stopped; forget it once the caller has reaped it.
    void process(pid_t pid) {
        std::lock_guard lock(mutex_);
        pids_.push_back(pid);
    }
    void forget(pid_t pid) {
        std::lock_guard lock(mutex_);
        pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
    }
    /// Removes the registered folders now (what a normal exit does).
    void removeFolders() {
        std::vector<std::filesystem::path> folders;
        {
            std::lock_guard lock(mutex_);
            folders.swap(folders_);
        }
        for (const auto& f : folders) {
            std::error_code ignored;
            std::filesystem::remove_all(f, ignored);
        }
    }

private:
    LeaveNothing() {
        if (::pipe(pipe_) != 0)
            return;
        std::thread([this] { watch(); }).detach();
        struct sigaction action {};
        action.sa_handler = &LeaveNothing::onSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
        std::atexit([] { LeaveNothing::instance().removeFolders(); });
    }

    static void onSignal(int signal) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] ssize_t written = ::write(instance().pipe_[1], &byte, 1);
    }

    void watch() {
        unsigned char byte = 0;
        while (::read(pipe_[0], &byte, 1) != 1) {
        }
        // The folders first, while the helpers still run: a bench whose X server is gone may
        // exit on its own (Qt's X11 connection ends the program) before the work is done.
        removeFolders();
        std::vector<pid_t> pids;
        {
            std::lock_guard lock(mutex_);
            pids = pids_;
        }
        // Each helper ends on SIGTERM; once the bench is gone the system reaps them.
        for (pid_t pid : pids)
            ::kill(pid, SIGTERM);
        ::signal(byte, SIG_DFL);
        ::raise(byte);
    }

    std::mutex mutex_;
    std::vector<std::filesystem::path> folders_; // guarded by mutex_
    std::vector<pid_t> pids_;                    // guarded by mutex_
    int pipe_[2] = {-1, -1};
};

} // namespace bench
