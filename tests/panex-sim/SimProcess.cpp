/*
 * Starts and ends child programs for tests, and ties one panex-sim server to the life of a
 * SimProcess object. Programs start through spawnProcess, which takes its environment from
 * environmentWith. The server's state is held in pid_ and status_: launch sets pid_, while stop
 * signals and reaps that child, resets pid_ to -1 and keeps the exit status for later calls.
 * Folder, socket path, arguments and environment are fixed at construction, so restart can reuse
 * them. Each call opens a connection of its own, so none has to survive a restart.
 */
#include "SimProcess.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <cstdio>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace simtest {

// The condition runs before the clock is read, so it is tested at least once even with a zero
// timeout, and once more after the last sleep. The deadline does not interrupt a condition that is
// itself slow.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// Keyed by name so that `extra` replaces an inherited value instead of adding a second entry.
// Entries split at the first '=', so "A=b=c" gives the name A and the value "b=c". The erase comes
// before `extra` is applied, so a test can still set that variable itself.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // A test's children must never reach the user's own daemon.
    env.erase("TOLVAND_SOCKET");
    for (const auto& [k, v] : extra)
        env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

} // namespace

XServer startXvfb(const std::string& screen) {
    // Xvfb picks a free display and writes its number to the pipe.
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 in the child must match the "-displayfd" argument below.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    XServer server;
    server.pid = spawnProcess(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen}, {},
        &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // The parent's write end is closed by now, so if Xvfb dies early the read sees end of file
    // instead of blocking. "12\n" gives the display "12", without a colon.
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        server.display += c;
    ::close(ready[0]);
    return server;
}

PrivateDisplay::~PrivateDisplay() {
    if (x.pid > 0) {
        ::kill(x.pid, SIGTERM);
        ::waitpid(x.pid, nullptr, 0);
    }
}

bool leaveStaleSocket(const std::string& path) {
    sockaddr_un address{};
    // The path needs room for its terminating zero, hence >= and the size() + 1 copied below.
    if (path.size() >= sizeof address.sun_path)
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // bind creates the file, and fails if the path already exists. Without a listen, a connect is
    // refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd); // without unlinking: the file stays
    return bound;
}

pid_t spawnProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env,
                   posix_spawn_file_actions_t* actions) {
    std::vector<std::string> envStrings = environmentWith(env);
    // These arrays only point into argv and envStrings, so both must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : envStrings)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, and does not search PATH, so
    // argv[0] must be a path.
    if (posix_spawn(&pid, argv[0].c_str(), actions, nullptr, cargv.data(), cenv.data()) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

void endProcess(pid_t pid, std::chrono::seconds patience) {
    // kill treats 0 and negative pids as process groups or as every process, so they must not get
    // through.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!waitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, patience)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

std::string runProgram(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, int* status,
                       bool withErrors) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Both streams share one pipe, so their text arrives in the order it was written.
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = spawnProcess(argv, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this end open, the read loop would never see end of file.
    close(pipeFds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Draining comes before waitpid: a child with more output than the pipe holds would block in
    // write and never exit.
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // Death by a signal is reported as -1.
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

SimProcess::SimProcess(std::vector<std::string> args, std::map<std::string, std::string> env) {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char tmpl[] = "/tmp/pxsXXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    socket_ = dir_ + "/panex.sock";
    // The socket path overrides whatever the caller passed, while a records folder from the caller
    // is kept.
    env["PANEX_SOCKET_PATH"] = socket_;
    if (!env.count("TOLVAN_RECORDS_HOME"))
        env["TOLVAN_RECORDS_HOME"] = dir_ + "/records";
    args_ = std::move(args);
    env_ = std::move(env);
    launch();
}

void SimProcess::restart() {
    // ADD_FAILURE does not end the test, so the server is launched again even after a bad exit.
    if (int status = stop(); status != 0)
        ADD_FAILURE() << "panex-sim exited with status " << status << " when restarted";
    launch();
}

void SimProcess::launch() {
    status_ = -1;
    std::vector<std::string> argv{PANEX_SIM_BIN, "server"};
    argv.insert(argv.end(), args_.begin(), args_.end());
    pid_ = spawnProcess(argv, env_);
    // A sanitized server on a loaded machine can take well over ten seconds to come up; wait
    // for it generously, but give up at once when it has already exited.
    bool exited = false;
    bool up = waitUntil(
        [&] {
            // The exit check precedes the ping. Returning true here only ends the polling;
            // `exited` tells this case from a server that answered.
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                exited = true;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                pid_ = -1;
                return true;
            }
            try {
                call("ping", panex::PanexJSON::Object{});
                return true;
            } catch (...) {
                return false;
            }
        },
        std::chrono::seconds(60));
    // After an exit pid_ is already -1 and stop does nothing; after a time-out it ends the server
    // that is still running.
    if (!up || exited) {
        stop();
        throw std::runtime_error(exited ? "panex-sim exited at start" : "panex-sim did not start");
    }
}

SimProcess::~SimProcess() {
    // Read before stop, which clears pid_. A server the test already stopped is not judged again
    // here.
    bool running = pid_ > 0;
    int status = stop();
    // A server that crashed, or whose sanitizers complained on the way out, fails the test.
    if (running && status != 0)
        ADD_FAILURE() << "panex-sim exited with status " << status;
    // The prefix check keeps the recursive delete to folders made by the constructor's template.
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (!dir_.empty() && dir_.rfind("/tmp/pxs", 0) == 0)
        (void)!std::system(cmd.c_str());
}

int SimProcess::stop() {
    // Makes a repeated stop harmless: it returns the status kept from the first.
    if (pid_ <= 0)
        return status_;
    kill(pid_, SIGTERM);
    int st = 0;
    bool exited =
        waitUntil([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, std::chrono::seconds(30));
    // A forced kill is recorded as -1, so a hang also fails the checks in restart and the
    // destructor. A server that dies of SIGTERM (15) itself gives 143.
    if (!exited) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        std::fprintf(stderr, "panex-sim did not exit within 30 s of SIGTERM\n");
        status_ = -1;
    } else {
        // A signal reads as the shell writes it: 128 and the signal's number.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    pid_ = -1;
    return status_;
}

panex::PanexJSON SimProcess::call(const std::string& method, const panex::PanexJSON& params) const {
    return connection().call(std::string_view(method), params, 30.0);
}

std::map<std::string, std::int64_t>
SimProcess::connections(const std::optional<std::string>& pane) const {
    std::map<std::string, std::int64_t> counts;
    panex::PanexJSON reply = call("panex_sim.connections", panex::PanexJSON::Object{});
    const panex::PanexJSON* methods = reply.member("methods");
    // With a pane, the counts come from its entry under "panes". A pane the reply does not list
    // gives an empty map, not an error.
    if (pane) {
        const panex::PanexJSON* panes = reply.member("panes");
        methods = panes ? panes->member(*pane) : nullptr;
    }
    if (methods)
        if (const auto* object = methods->asObject())
            for (const auto& [method, count] : *object)
                counts[method] = count.asInt().value_or(0);
    return counts;
}

std::string SimConnection::timedOut(std::string_view method, double timeout,
                                    const panex::PanexSocketError& error) {
    char seconds[32];
    // %g drops trailing zeros: 30.0 prints as "30" and 0.5 as "0.5".
    std::snprintf(seconds, sizeof seconds, "%g", timeout);
    return "panex-sim call " + std::string(method) + " timed out: no reply within " + seconds +
           " s (" + error.what() + ")";
}

std::string SimProcess::rawExchange(const std::string& bytes) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "";
    }
    // send may take only part of the bytes, so the loop continues from `done`. MSG_NOSIGNAL turns
    // a closed peer into an error return instead of a SIGPIPE that would kill the test.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    std::string line;
    char c;
    // The 10 s limit applies to each recv, not to the whole line. When it expires, the bytes read
    // so far are returned.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (recv(fd, &c, 1, 0) == 1 && c != '\n')
        line.push_back(c);
    close(fd);
    return line;
}

std::string createWorkspace(SimProcess& sim) {
    panex::WorkspaceCreateRequest request{};
    request.params.cwd = sim.dir();
    return sim.connection().call(request, 10.0).workspace.workspaceId;
}

} // namespace simtest
