// tolvand: the per-machine daemon, the prompt editor shim, and the SSH bridge.

#include "core/attention/AttentionEngine.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/daemon/ServerScan.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/daemon/relays/Bridge.hpp"
#include "core/daemon/relays/LoopbackRelay.hpp"
#include "core/editor/PromptEditorShim.hpp"
#include "core/panex/PanexClient.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/records/RecordLocator.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/LargeBlocks.hpp"
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

using namespace tolvan;

namespace {

std::vector<std::string> arguments;

// The socket file this daemon bound, for removal when the daemon is told to end. Written once,
// before `socketState` says it is bound, and only read by the signals' thread after that.
char servedPath[4096];
dev_t servedDevice = 0;
ino_t servedInode = 0;

// Where the start stands with the socket. While it is being bound the signals' thread cannot tell
// the file this daemon made from one at that path before, so a signal then is held until the file
// is known: a daemon told to end at any moment of its start leaves no socket behind.
enum SocketState : int { unbound, binding, bound, endedWhileBinding };
std::atomic<int> socketState{unbound};
std::atomic<int> heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the signals' thread reads these atomics without a lock");

/// Removes the served socket file unless another daemon has bound a socket of its own there
/// since (the same path, another file). Async-signal-safe.
void removeServedSocket() {
    struct stat now {};
    if (socketState.load() == bound && ::lstat(servedPath, &now) == 0 &&
        now.st_dev == servedDevice && now.st_ino == servedInode)
        ::unlink(servedPath);
}

/// Ends the process by the signal's own default action, from a thread that has the signal
/// blocked (every thread of the daemon has) or not.
void endBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

/// A daemon told to end (a stopped service, a removed package, Ctrl+C) leaves no socket behind
/// for clients to try; the signal then ends the process as it would have.
void endOnSignal(int signal) {
    for (;;) {
        int state = socketState.load();
        if (state == endedWhileBinding)
            return;
        if (state != binding)
            break;
        heldSignal.store(signal);
        if (socketState.compare_exchange_strong(state, endedWhileBinding))
            return;
    }
    removeServedSocket();
    endBy(signal);
}

/// Ends the daemon on SIGTERM, SIGINT and SIGHUP, from before its first other thread starts.
/// The signals are blocked here, so in every thread made after (each takes its mask from the
/// thread that made it; children start with none blocked), and taken by one thread of their
/// own that waits for them. Left to a handler, a signal went to whichever thread the kernel
/// chose: under the thread sanitizer, which runs a handler once its thread next calls into the
/// C library, one that came to a worker about to end went with it, and the daemon ran on.
void endOnSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (;;) {
            int signal = 0;
            if (::sigwait(&signals, &signal) == 0)
                endOnSignal(signal);
        }
    }).detach();
}

/// Follows the daemon's binding of its socket: notes the file it bound, then ends the process if
/// it was told to while the file was being made.
void followBinding(const std::string& path, bool made) {
    if (!made) {
        socketState.store(binding);
        return;
    }
    struct stat file {};
    if (path.size() < sizeof servedPath && ::lstat(path.c_str(), &file) == 0) {
        std::memcpy(servedPath, path.c_str(), path.size() + 1);
        servedDevice = file.st_dev;
        servedInode = file.st_ino;
    }
    if (socketState.exchange(bound) == endedWhileBinding) {
        removeServedSocket();
        endBy(heldSignal.load());
    }
}

/// A start that failed ends as a signal held meanwhile asked.
void startFailed() {
    if (socketState.exchange(unbound) == endedWhileBinding)
        endBy(heldSignal.load());
}

constexpr std::string_view usage =
    R"(Usage: tolvand [COMMAND] [OPTION...]

  tolvand [--socket PATH] [--session NAME] [--machine NAME] [--log FILE]
      Watch the agents in this machine's panex panes and serve their state and queue on a Unix
      socket until stopped.
  tolvand bridge [--socket PATH] [--log FILE]
      Relay standard input and output to the daemon's socket: the forced command of an SSH key
      (command="tolvand bridge" in ~/.ssh/authorized_keys).
  tolvand servers [--log FILE]
      Print the development servers listening on this machine as JSON.
  tolvand editor FILE [--log FILE]
      An agent's external editor: hand the prompt FILE to the daemon, wait while the app edits
      it and write the saved text back.
  tolvand --version
      Print the version.
  tolvand --help, -h
      Print this help.

Options:
  --socket PATH   The socket to serve, or for bridge to relay to. Default: $TOLVAND_SOCKET
                  (not for bridge), else the configuration's advanced.daemon_socket
                  (~/.config/tolvan/tolvand.sock unless set otherwise).
  --session NAME  The panex session to watch. Default: the configuration's
                  general.panex_session, else $PANEX_SOCKET_PATH or $PANEX_SESSION, else the
                  default session.
  --machine NAME  The name this machine goes by. Default: $TOLVAN_MACHINE, else the host name.
  --log FILE      Append standard output and standard error to FILE (its folder is made).

An option given twice takes its first value.
)";

/// The command line: its command (empty for the daemon itself), the options given to it and the
/// command's own arguments.
struct CommandLine {
    std::string verb;
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
};

/// The options that take a value, and the commands that take each.
const std::map<std::string, std::vector<std::string>>& valueOptions() {
    static const std::map<std::string, std::vector<std::string>> taken{
        {"--socket", {"", "bridge"}},
        {"--session", {""}},
        {"--machine", {""}},
        {"--log", {"", "bridge", "servers", "editor"}}};
    return taken;
}

/// Reads the command line; on a line tolvand cannot run, what is wrong with it. Nothing is
/// guessed: an option it does not know, or a value left off, would otherwise start a daemon
/// on the user's own socket in place of what was asked.
std::variant<CommandLine, std::string> readCommandLine() {
    CommandLine line;
    std::size_t i = 0;
    if (!arguments.empty() && !arguments.front().starts_with("-")) {
        line.verb = arguments.front();
        if (line.verb != "bridge" && line.verb != "servers" && line.verb != "editor")
            return "unknown command '" + line.verb + "'";
        i = 1;
    }
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.help = true;
            return line;
        }
        if (argument == "--version") {
            line.version = true;
            return line;
        }
        if (argument.size() < 2 || argument.front() != '-') {
            line.operands.push_back(argument);
            continue;
        }
        const auto known = valueOptions().find(argument);
        if (known == valueOptions().end())
            return "unknown option '" + argument + "'";
        if (std::find(known->second.begin(), known->second.end(), line.verb) == known->second.end())
            return line.verb + " takes no option '" + argument + "'";
        // "--socket --help" is a value left off, not a socket named "--help".
        if (i + 1 == arguments.size() || arguments[i + 1].starts_with("--"))
            return "option '" + argument + "' needs a value";
        // A repeated option keeps its first value: a wrapper that adds its own default after
        // the user's options must not override what the user asked for.
        line.options.emplace(argument, arguments[++i]);
    }
    if (line.verb == "editor") {
        if (line.operands.size() != 1)
            return "editor takes one file";
    } else if (!line.operands.empty()) {
        return "unexpected argument '" + line.operands.front() + "'";
    }
    return line;
}

CommandLine commandLine;

/// The value given for an option; nothing when it was not given.
std::optional<std::string> option(const std::string& flag) {
    const auto given = commandLine.options.find(flag);
    return given == commandLine.options.end() ? std::nullopt : std::optional(given->second);
}

/// The socket the daemon serves: --socket; else, when TOLVAND_SOCKET is in the environment at
/// all, the data folder's (the variable's value, or the folder's default socket when it is
/// empty: an empty value still means "not the configured one"); else the configured one.
std::string servedSocket(const TolvanConfig& config) {
    if (auto flag = option("--socket"))
        return *flag;
    if (std::getenv("TOLVAND_SOCKET") != nullptr)
        return TolvanPaths::daemonSocket();
    return TolvanConfig::expand(config.stringValue("advanced.daemon_socket"));
}

/// The socket an SSH session is relayed to: --socket, else the configured one. The bridge runs
/// as an SSH forced command, whose environment a client may set (AcceptEnv, a user's
/// environment file), so it never takes the daemon's socket from it.
std::string bridgedSocket(const TolvanConfig& config) {
    if (auto flag = option("--socket"))
        return *flag;
    return TolvanConfig::expand(config.stringValue("advanced.daemon_socket"));
}

} // namespace

int main(int argc, char** argv) {
    mapLargeBlocksApart();
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    auto read = readCommandLine();
    if (const std::string* wrong = std::get_if<std::string>(&read)) {
        std::cerr << "tolvand: " << *wrong
                  << "\nTry 'tolvand --help' for its commands and options.\n";
        return 2;
    }
    commandLine = std::get<CommandLine>(std::move(read));
    if (commandLine.help) {
        std::cout << usage;
        return 0;
    }
    if (commandLine.version) {
        std::cout << "tolvand " << TOLVAN_VERSION << "\n";
        return 0;
    }
    const std::string& verb = commandLine.verb;

    if (auto log = option("--log")) {
        std::string path = TolvanConfig::expand(*log);
        try {
            createDirectories(parentOf(path), 0700);
        } catch (const std::exception&) {
        }
        (void)!std::freopen(path.c_str(), "a", stderr);
        (void)!std::freopen(path.c_str(), "a", stdout);
    }
    if (verb == "editor")
        return PromptEditorShim::run(commandLine.operands.front(), processEnvironment());
    TolvanConfig config(TolvanConfig::defaultPath());
    if (verb == "servers") {
        std::cout << ServerScan::json(ServerScan::scan()) << "\n";
        return 0;
    }
    if (verb == "bridge") {
        if (const char* original = std::getenv("SSH_ORIGINAL_COMMAND")) {
            if (auto relay = LoopbackRelay::request(original))
                return LoopbackRelay::run(relay->first, relay->second);
            if (std::string(original) == ServerScan::command) {
                std::cout << ServerScan::json(ServerScan::scan()) << "\n";
                return 0;
            }
        }
        return Bridge::run(bridgedSocket(config));
    }

    endOnSignals();
    try {
        for (const std::string& problem : config.problems)
            std::cerr << "tolvand: config: " << problem << "\n";
        std::optional<std::string> session = option("--session");
        if (!session) {
            std::string configured = config.stringValue("general.panex_session");
            if (!configured.empty())
                session = configured;
        }
        Environment environment = processEnvironment();
        std::string panexSocket = PanexClient::resolveSocketPath(session, environment);
        auto panex = std::make_shared<const PanexClient>(panexSocket, environment);
        std::string machine;
        if (auto flag = option("--machine"))
            machine = *flag;
        else if (const char* env = std::getenv("TOLVAN_MACHINE"))
            machine = env;
        else
            machine = AttentionEngine::localMachineName();
        std::string answerState =
            TolvanPaths::directory() + "/answers-" + Fingerprint::hash(machine) + ".json";
        auto engine = std::make_shared<AttentionEngine>(
            panex, machine, config.queueOptions(),
            std::make_shared<RecordLocator>(RecordLocator::defaultHome()), builtInAgentExtensions(),
            answerState);
        auto daemon = TolvanDaemon::make(engine, servedSocket(config));
        daemon->mirror().options = config.panexMirror();
        std::signal(SIGPIPE, SIG_IGN);
        daemon->binding = [path = daemon->socketPath()](bool made) { followBinding(path, made); };
        auto listener = daemon->start();
        daemon->acceptLoop(listener);
        removeServedSocket();
    } catch (const std::exception& error) {
        removeServedSocket();
        startFailed();
        std::cerr << "tolvand: " << error.what() << "\n";
        return 1;
    }
    return 1;
}
