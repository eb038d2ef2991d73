// tolvand's command line, run as the real program: --help says every command and option, a line
// it cannot run is refused with the reason, and neither starts a daemon on the user's own
// socket; the lines its callers run (the app, the systemd unit, the SSH bridge, the agents'
// editor, the packages' checks) still work; and a daemon told to end, at any moment of its start
// too, leaves no socket behind.

#include "core/daemon/client/DaemonClient.hpp"
#include "core/editor/PromptEditorShim.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvan;

namespace {

struct Ran {
    /// Whether tolvand ended by itself within the bound (a daemon it started would not).
    bool ended = false;
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs tolvand with `args`, its output and its errors apart, for at most `bound`; one still
/// running then is ended.
Ran runTolvand(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               std::chrono::seconds bound = std::chrono::seconds(20)) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> argv{TOLVAND_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = simtest::spawnProcess(argv, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Ran ran;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open = 2;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        if (::poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ran.ended = open == 0;
    if (!ran.ended)
        ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

/// A user's folders for tolvand: its home, configuration and data folder, with the user's own
/// socket configured there, and no multiplexer.
class UserFolders {
public:
    UserFolders() {
        char pattern[] = "/tmp/tvcl.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        std::ofstream(dir_ + "/config.toml")
            << "[advanced]\ndaemon_socket = \"" << ownSocket() << "\"\n";
    }
    ~UserFolders() { std::filesystem::remove_all(dir_); }
    const std::string& dir() const { return dir_; }
    std::string ownSocket() const { return dir_ + "/own.sock"; }
    std::map<std::string, std::string> environment() const {
        return {{"HOME", dir_},
                {"TOLVAN_CONFIG", dir_ + "/config.toml"},
                {"TOLVAN_DATA_DIR", dir_ + "/data"},
                {"TOLVAN_RECORDS_HOME", dir_ + "/records"},
                {"PANEX_SOCKET_PATH", dir_ + "/panex.sock"},
                {"PANEX_BIN_PATH", PANEX_SIM_BIN}};
    }
    /// The sockets a daemon started here would have made: the user's own, the data folder's.
    std::vector<std::string> socketsMade() const {
        std::vector<std::string> made;
        for (const std::string& path : {ownSocket(), dir_ + "/data/tolvand.sock"})
            if (std::filesystem::exists(std::filesystem::symlink_status(path)))
                made.push_back(path);
        return made;
    }

private:
    std::string dir_;
};

bool answers(const std::string& socket) {
    try {
        DaemonClient(socket).call("ping", {}, 2);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TEST(DaemonCommandLine, HelpSaysEveryCommandAndOptionAndStartsNoDaemon) {
    UserFolders user;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"bridge", "--help"}, {"--socket", "/tmp/x.sock", "--help"}}) {
        SCOPED_TRACE(args.back() + " after " + std::to_string(args.size() - 1) + " arguments");
        const Ran ran = runTolvand(args, user.environment());
        ASSERT_TRUE(ran.ended) << "tolvand --help was still running: it started a daemon";
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(ran.out.rfind("Usage: tolvand", 0), 0u) << ran.out;
        for (const char* said :
             {"tolvand bridge", "tolvand servers", "tolvand editor FILE", "--socket PATH",
              "--session NAME", "--machine NAME", "--log FILE", "--version", "--help"})
            EXPECT_NE(ran.out.find(said), std::string::npos) << said;
        EXPECT_EQ(user.socketsMade(), std::vector<std::string>());
    }
}

TEST(DaemonCommandLine, ALineItCannotRunIsRefusedWithTheReasonAndStartsNoDaemon) {
    UserFolders user;
    const std::string log = user.dir() + "/tolvand.log";
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--x"}, "unknown option '--x'"},
        {{"--socket", user.dir() + "/s.sock", "--verbose"}, "unknown option '--verbose'"},
        {{"--log", log, "--x"}, "unknown option '--x'"},
        {{"bridge", "--x"}, "unknown option '--x'"},
        {{"--socket"}, "option '--socket' needs a value"},
        {{"--machine", "--log", log}, "option '--machine' needs a value"},
        {{"serve"}, "unknown command 'serve'"},
        {{"servers", "--socket", user.dir() + "/s.sock"}, "servers takes no option '--socket'"},
        {{"bridge", "--session", "work"}, "bridge takes no option '--session'"},
        {{"editor"}, "editor takes one file"},
        {{"editor", "a.md", "b.md"}, "editor takes one file"},
        {{"--machine", "m", "stray"}, "unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += " " + arg;
        SCOPED_TRACE("tolvand" + line);
        const Ran ran = runTolvand(c.args, user.environment());
        ASSERT_TRUE(ran.ended) << "still running: it started a daemon";
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.err, "tolvand: " + c.reason +
                               "\nTry 'tolvand --help' for its commands and options.\n");
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(user.socketsMade(), std::vector<std::string>());
        EXPECT_FALSE(std::filesystem::exists(user.dir() + "/s.sock"));
        // The reason goes where the user typed the line, not into a log named before it.
        EXPECT_FALSE(std::filesystem::exists(log));
    }
}

TEST(DaemonCommandLine, TheLinesItsCallersRunStillWork) {
    UserFolders user;
    // The packages' check.
    Ran ran = runTolvand({"--version"}, user.environment());
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(std::regex_match(ran.out, std::regex("tolvand [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << ran.out;

    // The SSH tunnel's list of development servers.
    ran = runTolvand({"servers"}, user.environment());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out.rfind("[", 0), 0u) << ran.out;

    // An agent's editor, outside an edit the app started: the shim's own failure, the file as
    // it was.
    const std::string prompt = user.dir() + "/prompt.md";
    std::ofstream(prompt) << "draft";
    ran = runTolvand({"editor", prompt}, user.environment());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(PromptEditorShim::failureMessage), std::string::npos) << ran.err;
    std::ifstream kept(prompt);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "draft");

    // The systemd unit's bare line serves on the user's own socket: what the lines above must
    // not do.
    std::map<std::string, std::string> env = user.environment();
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t daemon = simtest::spawnProcess({TOLVAND_BIN}, env, &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    EXPECT_TRUE(
        simtest::waitUntil([&] { return answers(user.ownSocket()); }, std::chrono::seconds(20)));
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);

    // A named multiplexer session (the README's `tolvand --session work`) with the app's and
    // the tests' options: the daemon watches that session's agents.
    const std::string demo = user.dir() + "/demo";
    std::filesystem::create_directories(demo);
    env.erase("PANEX_SOCKET_PATH");
    std::map<std::string, std::string> simEnv = env;
    simEnv["PANEX_SIM_DEMO_DIR"] = demo;
    pid_t sim = simtest::spawnProcess(
        {PANEX_SIM_BIN, "--session", "work", "server", "--layout",
         std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/layouts/demo.json"},
        simEnv);
    const std::string socket = user.dir() + "/work.sock";
    const std::string log = user.dir() + "/logs/tolvand.log";
    daemon = simtest::spawnProcess(
        {TOLVAND_BIN, "--session", "work", "--socket", socket, "--machine", "named", "--log", log},
        env);
    std::size_t agents = 0;
    std::string machine;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            try {
                const MachineSnapshot snapshot = DaemonClient(socket).snapshot();
                machine = snapshot.machine;
                agents = snapshot.agents.size();
                return agents > 0;
            } catch (const std::exception&) {
                return false;
            }
        },
        std::chrono::seconds(30)))
        << agents << " agents";
    EXPECT_EQ(machine, "named");
    EXPECT_TRUE(std::filesystem::exists(log));
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
}

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Every form takes --log, whose file then holds what the form says; an option given twice takes
// its first value.
TEST(DaemonCommandLine, EveryFormTakesALogAndARepeatedOptionItsFirstValue) {
    UserFolders user;
    const std::string prompt = user.dir() + "/prompt.md";
    std::ofstream(prompt) << "draft";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string log;           // the log the form writes to
        std::string logged;        // what that log starts with
        std::string otherLog = {}; // a log named after it, never opened
    };
    const std::string logs = user.dir() + "/logs";
    const Case cases[] = {
        {{"servers", "--log", logs + "/servers.log"}, 0, logs + "/servers.log", "["},
        {{"servers", "--log", logs + "/first.log", "--log", logs + "/second.log"},
         0,
         logs + "/first.log",
         "[",
         logs + "/second.log"},
        // Outside an edit the app started: the shim's own failure, said in the log.
        {{"editor", prompt, "--log", logs + "/editor.log"},
         1,
         logs + "/editor.log",
         std::string(PromptEditorShim::failureMessage).substr(0, 10)},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += " " + arg;
        SCOPED_TRACE("tolvand" + line);
        const Ran ran = runTolvand(c.args, user.environment());
        ASSERT_TRUE(ran.ended) << "still running: it started a daemon";
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(contents(c.log).rfind(c.logged, 0), 0u) << contents(c.log);
        if (!c.otherLog.empty())
            EXPECT_FALSE(std::filesystem::exists(c.otherLog));
        EXPECT_EQ(user.socketsMade(), std::vector<std::string>());
    }
    EXPECT_EQ(contents(prompt), "draft");

    // The daemon answers as the first machine named and serves on the first socket named.
    const std::string first = user.dir() + "/first.sock";
    const std::string second = user.dir() + "/second.sock";
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t daemon = simtest::spawnProcess({TOLVAND_BIN, "--machine", "first", "--socket",
                                                first, "--machine", "second", "--socket", second},
                                               user.environment(), &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    std::string machine;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            try {
                const JSON pong = DaemonClient(first).call("ping", {}, 2);
                const auto* named = pong.stringMember("machine");
                machine = named ? std::string(*named) : std::string();
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(machine, "first");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(second)));
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
}

TEST(DaemonCommandLine, ADaemonToldToEndRemovesItsSocketButNotAnotherDaemonsAtThatPath) {
    UserFolders user;
    const std::map<std::string, std::string> env = user.environment();
    const std::string socket = user.dir() + "/end.sock";
    auto start = [&](const std::map<std::string, std::string>& env) {
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const pid_t pid = simtest::spawnProcess({TOLVAND_BIN, "--socket", socket}, env, &quiet);
        posix_spawn_file_actions_destroy(&quiet);
        return pid;
    };
    auto present = [&] { return std::filesystem::exists(std::filesystem::symlink_status(socket)); };
    // A stopped service (SIGTERM), Ctrl+C in a terminal (SIGINT), a closed terminal (SIGHUP):
    // each ends the daemon as the signal would, and the socket goes with it, so clients and a
    // removed package find no stale socket to try.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        const pid_t daemon = start(env);
        ASSERT_TRUE(simtest::waitUntil([&] { return answers(socket); }, std::chrono::seconds(20)));
        ::kill(daemon, signal);
        int status = 0;
        ::waitpid(daemon, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(present());
    }
    // A second daemon (of another data folder: one folder takes one daemon) bound the path after
    // the first one's socket was removed: the first one, ended later, leaves the second one's
    // socket where its clients find it.
    const pid_t first = start(env);
    ASSERT_TRUE(simtest::waitUntil([&] { return answers(socket); }, std::chrono::seconds(20)));
    std::filesystem::remove(socket);
    std::map<std::string, std::string> otherEnv = env;
    otherEnv["TOLVAN_DATA_DIR"] = user.dir() + "/other-data";
    const pid_t second = start(otherEnv);
    ASSERT_TRUE(simtest::waitUntil([&] { return answers(socket); }, std::chrono::seconds(20)));
    ::kill(first, SIGTERM);
    ::waitpid(first, nullptr, 0);
    EXPECT_TRUE(present());
    EXPECT_TRUE(answers(socket));
    ::kill(second, SIGTERM);
    ::waitpid(second, nullptr, 0);
    EXPECT_FALSE(present());
}

TEST(DaemonCommandLine, ADaemonToldToEndAtAnyMomentOfItsStartLeavesNoSocket) {
    // SIGTERM before the socket is made, the moment it appears, while the first snapshot is
    // taken and the workers start, and once the daemon answers: each start ends by the signal
    // and none leaves its socket for clients to try.
    simtest::SimProcess sim;
    UserFolders user;
    std::map<std::string, std::string> env = user.environment();
    env["PANEX_SOCKET_PATH"] = sim.socket();
    const std::string socket = user.dir() + "/start.sock";
    auto present = [&] { return std::filesystem::exists(std::filesystem::symlink_status(socket)); };
    using std::chrono::microseconds;
    struct Moment {
        std::string name;
        /// Waits for the moment; false when it never came.
        std::function<bool()> reached;
    };
    std::vector<Moment> moments;
    for (int delay : {0, 500, 2000, 8000})
        moments.push_back({"a moment after the start, " + std::to_string(delay) + " us", [delay] {
                               std::this_thread::sleep_for(microseconds(delay));
                               return true;
                           }});
    for (int after : {0, 0, 0, 200, 1000, 3000, 10000, 30000})
        moments.push_back(
            {"a moment after the socket appeared, " + std::to_string(after) + " us", [&, after] {
                 const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 while (!present() && std::chrono::steady_clock::now() < end)
                     std::this_thread::sleep_for(microseconds(100));
                 std::this_thread::sleep_for(microseconds(after));
                 return present();
             }});
    moments.push_back({"once it answers", [&] {
                           return simtest::waitUntil([&] { return answers(socket); },
                                                     std::chrono::seconds(30));
                       }});
    for (int round = 0; round < 3; ++round)
        for (const Moment& moment : moments) {
            SCOPED_TRACE(moment.name);
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            const pid_t daemon =
                simtest::spawnProcess({TOLVAND_BIN, "--socket", socket}, env, &quiet);
            posix_spawn_file_actions_destroy(&quiet);
            const bool reached = moment.reached();
            ::kill(daemon, SIGTERM);
            int status = 0;
            ::waitpid(daemon, &status, 0);
            ASSERT_TRUE(reached);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            EXPECT_FALSE(present());
            std::filesystem::remove(socket);
        }
}
