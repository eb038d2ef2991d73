/*
 * Spawns one child, reads its output through a pipe and collects its exit status exactly once.
 * start() writes the pid and descriptors without the lock, so it must return before other threads
 * use the object. After that, wait(), isRunning(), terminate() and kill() agree through reaped_
 * under mutex_: whichever call reaps the child stores its status, and signals are sent only while
 * it is unreaped.
 */
#include "platform/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace tolvan {
namespace {

[[noreturn]] void failWith(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Uses the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
int exitStatusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return raw;
}

} // namespace

Process::Process(std::string executable, std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

Process::~Process() {
    bool detached;
    {
        std::lock_guard guard(mutex_);
        detached = detached_;
    }
    if (pid_ > 0 && !detached) {
        if (isRunning()) {
            terminate();
            // Polls up to 200 times, 10 ms apart, so the child has about two seconds to end.
            // isRunning() reaps it as soon as it has exited, which turns the kill() below into a
            // no-op.
            for (int i = 0; i < 200 && isRunning(); ++i)
                ::usleep(10'000);
            kill();
        }
        wait();
    }
    closeOutputPipe();
    if (stderrRead_ >= 0)
        ::close(stderrRead_);
    if (stdinWrite_ >= 0)
        ::close(stdinWrite_);
}

void Process::start() {
    // pid_ is never reset, so an object runs at most one child; after a failed start it is still
    // -1 and start() may be called again.
    if (pid_ > 0)
        failWith(EBUSY, "process already started: " + executable_);
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
            if (fd >= 0)
                ::close(fd);
    };
    // Close-on-exec keeps these ends out of every spawned program; only the copies made by dup2
    // below survive into the child. Without it the child would inherit the write end of its own
    // held input and never see that input end.
    if (stdout_ == Output::pipe && ::pipe2(outPipe, O_CLOEXEC) != 0)
        failWith(errno, "cannot start " + executable_);
    if (stderr_ == Output::pipe && ::pipe2(errPipe, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may overwrite errno.
        int error = errno;
        closeAll();
        failWith(error, "cannot start " + executable_);
    }
    if (stdin_ == Input::held && ::pipe2(inPipe, O_CLOEXEC) != 0) {
        int error = errno;
        closeAll();
        failWith(error, "cannot start " + executable_);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output::inherit adds no action, so the child keeps our descriptor.
    auto route = [&](Output output, int pipeWrite, int target) {
        if (output == Output::pipe)
            posix_spawn_file_actions_adddup2(&actions, pipeWrite, target);
        if (output == Output::null)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    };
    route(stdout_, outPipe[1], STDOUT_FILENO);
    route(stderr_, errPipe[1], STDERR_FILENO);
    if (stdin_ == Input::held)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal dispositions and an empty mask, whatever ours are
    // (tolvand ignores SIGPIPE; a child must not inherit that).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup_) {
        // Group 0 means a new group numbered like the child's pid, which is what lets terminate()
        // and kill() address it as -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    argv.push_back(executable_.data());
    for (std::string& argument : arguments_)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // envp points into these strings, so they must stay alive and unmoved until posix_spawn
    // returns.
    std::vector<std::string> environmentText;
    std::vector<char*> envp;
    if (environment_) {
        environmentText = environmentStrings(*environment_);
        for (std::string& entry : environmentText)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    pid_t child = -1;
    // posix_spawn returns the error number instead of setting errno.
    int error = ::posix_spawn(&child, executable_.c_str(), &actions, &attributes, argv.data(),
                              environment_ ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends must be closed here: while we held a write end ourselves, reading the
    // output would never reach its end. Marking them -1 keeps closeAll() from closing them twice.
    if (outPipe[1] >= 0)
        ::close(outPipe[1]);
    if (errPipe[1] >= 0)
        ::close(errPipe[1]);
    if (inPipe[0] >= 0)
        ::close(inPipe[0]);
    outPipe[1] = errPipe[1] = inPipe[0] = -1;
    if (error != 0) {
        closeAll();
        failWith(error, "cannot start " + executable_);
    }
    pid_ = child;
    stdoutRead_ = outPipe[0];
    stderrRead_ = errPipe[0];
    stdinWrite_ = inPipe[1];
}

Process::ReadResult Process::readOutput(std::string& out,
                                        std::optional<std::chrono::milliseconds> timeout) {
    if (stdoutRead_ < 0)
        return ReadResult::ended;
    for (;;) {
        if (timeout) {
            // A closed write end also makes poll return above zero, and the read below then
            // reports the end.
            pollfd entry{stdoutRead_, POLLIN, 0};
            int ready = ::poll(&entry, 1, static_cast<int>(timeout->count()));
            if (ready == 0)
                return ReadResult::timedOut;
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                failWith(errno, "cannot read the output of " + executable_);
            }
        }
        // One successful read ends the call, so a call appends at most 64 KiB.
        char buffer[65536];
        ssize_t count = ::read(stdoutRead_, buffer, sizeof buffer);
        if (count > 0) {
            out.append(buffer, static_cast<std::size_t>(count));
            return ReadResult::data;
        }
        if (count == 0)
            return ReadResult::ended;
        if (errno == EINTR)
            continue;
        failWith(errno, "cannot read the output of " + executable_);
    }
}

// Without a timeout each call blocks until data or the end arrives. The end comes only when every
// holder of the write end has closed it, including processes the child started.
std::string Process::readAllOutput() {
    std::string out;
    while (readOutput(out) != ReadResult::ended) {
    }
    return out;
}

// The stored status answers later calls, so waiting again is harmless.
int Process::wait() {
    {
        std::lock_guard guard(mutex_);
        if (pid_ <= 0)
            return -1;
        if (reaped_)
            return status_;
    }
    for (;;) {
        // Waits without the lock, so terminate() and isRunning() answer at once meanwhile, and
        // without reaping (WNOWAIT): the child stays a zombie until it is reaped under the lock
        // below, so its pid cannot be handed to another process while terminate() may still
        // signal it.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        std::lock_guard guard(mutex_);
        if (reaped_)
            return status_; // another thread reaped it meanwhile
        int raw = 0;
        pid_t result;
        do {
            // WNOHANG keeps this from blocking while the lock is held.
            result = ::waitpid(pid_, &raw, WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == 0)
            continue; // still running: waitid cannot have seen it exit; wait again
        // result < 0: the child is gone without us (reaped elsewhere); nothing more to learn.
        reaped_ = true;
        // The -1 is stored as well, so later calls return it too.
        status_ = result == pid_ ? exitStatusOf(raw) : -1;
        return status_;
    }
}

// Also reaps a child that has exited, keeping its status for a later wait().
bool Process::isRunning() {
    std::lock_guard guard(mutex_);
    if (pid_ <= 0 || reaped_)
        return false;
    int raw = 0;
    pid_t result = ::waitpid(pid_, &raw, WNOHANG);
    if (result == pid_) {
        reaped_ = true;
        status_ = exitStatusOf(raw);
        return false;
    }
    return result == 0;
}

// A negative pid signals the whole group: for child 4321 with its own group this is kill(-4321,
// SIGTERM).
void Process::terminate() {
    std::lock_guard guard(mutex_);
    // Only an unreaped child: its pid cannot have been reused by another process yet.
    if (pid_ > 0 && !reaped_)
        ::kill(ownGroup_ ? -pid_ : pid_, SIGTERM);
}

void Process::kill() {
    std::lock_guard guard(mutex_);
    // Unreaped, the child still holds its pid and so its group's number.
    if (pid_ > 0 && !reaped_)
        ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
}

// Only sets a flag that the destructor reads; the pipes are still closed then.
void Process::detach() {
    std::lock_guard guard(mutex_);
    detached_ = true;
}

void Process::closeOutputPipe() {
    if (stdoutRead_ >= 0)
        ::close(stdoutRead_);
    // Makes a second close harmless and lets readOutput() report the end from now on.
    stdoutRead_ = -1;
}

} // namespace tolvan
