/*
 * Tells whether a config text binds a given shell command to a key, and runs a command through
 * /bin/sh for the daemon; the two functions do not call each other. The child starts cut off from
 * the daemon's standard streams and signal settings, and is then waited for during a limited time.
 * One that ends in time is reported with its status. One that does not is left running, not
 * killed, and a detached thread collects it when it ends.
 */
#include "core/daemon/relays/BoundShell.hpp"

#include "core/overview/PanexKeymap.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace tolvan::BoundShell {

namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Follows the shell's convention: exit 3 gives 3, and death by SIGTERM, signal 15, gives 128 + 15
// = 143. The -1 that waitFor returns when it cannot get a status is neither case and stays -1.
int statusNumber(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

/// Waits for the child to end within the time; its wait status, or nothing when it still runs.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    // A process descriptor wakes us the moment the child ends; kernels without one are polled.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        // An error other than EINTR, such as there being no such child, ends the wait with -1,
        // since asking again would not help.
        if (got == pid || (got < 0 && errno != EINTR)) {
            if (pidfd >= 0)
                ::close(pidfd);
            return got == pid ? std::optional<int>(status) : std::optional<int>(-1);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked after waitpid, so even a wait of zero looks at the child once, and one that ends
        // right at the deadline is still seen.
        if (left.count() <= 0)
            break;
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return std::nullopt;
}

} // namespace

bool isBound(const std::optional<std::string>& configText, std::string_view command) {
    if (!configText)
        return false;
    PanexKeymap keymap{std::optional<std::string_view>(*configText)};
    // Only command keys of type "shell" count, and the text must match exactly: one extra space
    // makes it a different command.
    for (const PanexBinding& binding : keymap.bindings)
        if (const auto* custom = std::get_if<PanexCommandKey>(&binding.target))
            if (custom->type == "shell" && custom->command == command)
                return true;
    return false;
}

JSON run(const std::string& command, const std::optional<std::string>& cwd,
         const Environment& environment, std::chrono::milliseconds wait) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // A directory that is gone is skipped, leaving the child in the daemon's own; a failed chdir
    // action would make the whole spawn fail.
    if (cwd && isDirectory(*cwd))
        posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());

    // The daemon ignores SIGPIPE and may block signals on its threads; the command starts with
    // the defaults a shell expects.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two signal sets above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> strings = environmentStrings(environment);
    std::vector<char*> envp;
    // These pointers lead into the entries of strings, which must stay alive and unchanged until
    // the spawn returns.
    for (std::string& entry : strings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh", flag = "-c", text = command;
    char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};

    pid_t pid = -1;
    int error = ::posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot start /bin/sh");

    if (auto status = waitFor(pid, wait))
        return JSON::Object{
            {"finished", true}, {"started", true}, {"status", statusNumber(*status)}};
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it later: wait here rather than leave a zombie behind.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return JSON::Object{{"finished", false}, {"started", true}};
}

} // namespace tolvan::BoundShell
