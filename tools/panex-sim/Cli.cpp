#include "Cli.hpp"

#include "SimError.hpp"
#include "SimServer.hpp"
#include "SocketServer.hpp"

#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLineSocket.hpp"
#include "panexkit/PanexLocator.hpp"
#include "panexkit/PanexSchema.hpp"
#include "platform/Environment.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace panexsim {

using panex::PanexJSON;

namespace {

// The terminal area a server offers its panes.
constexpr int kMinCols = 20, kMaxCols = 1000, kMinRows = 5, kMaxRows = 1000;

std::string envOr(const char* name, const std::string& fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string selfPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "panex-sim";
}

int usage(const std::string& problem = "") {
    if (!problem.empty())
        std::cerr << "panex-sim: " << problem << "\n";
    std::cerr << "usage: panex-sim [--session NAME] [--socket PATH] server [--layout FILE] [--cols "
                 "N] [--rows N]\n"
                 "       panex-sim session delete NAME\n"
                 "       panex-sim pane report-agent --source S --agent A --state STATE "
                 "[--agent-session-id ID] PANE\n"
                 "       panex-sim pane report-agent-session --source S --agent A "
                 "--agent-session-id ID PANE\n"
                 "       panex-sim terminal session observe PANE [--cols N --rows N]\n"
                 "       panex-sim api schema --json | status | machine list\n"
                 "       panex-sim agent --scenario FILE [--records-home DIR] [--speed X]\n";
    return 2;
}

/// "--name value" options and positional words of a verb; `problem` names the first option
/// that is not one of the verb's or has no value.
struct Words {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    std::string problem;
};

Words split(const std::vector<std::string>& args, std::size_t from,
            std::initializer_list<std::string_view> known) {
    Words w;
    for (std::size_t i = from; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) == 0 && args[i] != "--json") {
            std::string name = args[i].substr(2);
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                w.problem = "unknown option " + args[i];
                return w;
            }
            if (i + 1 >= args.size()) {
                w.problem = "option " + args[i] + " needs a value";
                return w;
            }
            w.options[name] = args[i + 1];
            ++i;
        } else {
            w.positional.push_back(args[i]);
        }
    }
    return w;
}

/// The whole number an option gives, within [low, high]; a text that is not one, or one out of
/// range, is refused with a message naming the option (a terminal of 100000 columns would make
/// the terminal library allocate hundreds of gigabytes).
int sizeOption(const Words& w, const std::string& name, int low, int high, int fallback) {
    auto it = w.options.find(name);
    if (it == w.options.end())
        return fallback;
    const std::string& text = it->second;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw SimError("usage", "--" + name + " must be a whole number from " +
                                    std::to_string(low) + " to " + std::to_string(high) +
                                    ", not \"" + text + "\"");
    }
    return static_cast<int>(value);
}

/// Scripted agents refuse to start without a records folder, and say so only inside their pane,
/// which then closes: the server says it where its user looks.
void warnAboutRecords(const std::string& layoutPath) {
    if (!envOr("TOLVAN_RECORDS_HOME").empty())
        return;
    std::ifstream in(layoutPath);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("\"agent\"") == std::string::npos)
        return;
    std::cerr << "panex-sim: TOLVAN_RECORDS_HOME is not set, so the scripted agents of "
              << layoutPath
              << " refuse to start and their panes close at once. Set it to a folder of their "
                 "own, the same one tolvand reads records from (TOLVAN_RECORDS_HOME for both).\n";
}

int runServer(const std::optional<std::string>& session, const std::optional<std::string>& socket,
              const Words& w) {
    ModelOptions options;
    options.sessionName = session.value_or(envOr("PANEX_SESSION", "default"));
    if (options.sessionName.empty())
        options.sessionName = "default";
    options.socketPath = socket ? *socket : sessionSocketPath(session);
    options.selfPath = selfPath();
    options.areaCols = sizeOption(w, "cols", kMinCols, kMaxCols, options.areaCols);
    options.areaRows = sizeOption(w, "rows", kMinRows, kMaxRows, options.areaRows);

    // Signals go to one thread that asks the server to stop; every other thread (and so every
    // child started from them) keeps them blocked until exec resets the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SimServer server(options);
    // The signal thread is running before the sockets open, so that nothing a client does (even
    // using up the process's descriptors) can meet a thread that has not started yet.
    std::promise<void> listening;
    std::thread signals([&] {
        listening.set_value();
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.requestStop();
    });
    listening.get_future().wait();
    auto endSignals = [&] {
        // Wakes the signal thread when the stop came from elsewhere.
        pthread_kill(signals.native_handle(), SIGTERM);
        signals.join();
    };
    try {
        // The scene first, then the sockets: a client that gets an answer must see the whole
        // layout, never an empty session. Agents started by the layout retry their first
        // reports until the socket is up.
        if (w.options.count("layout")) {
            warnAboutRecords(w.options.at("layout"));
            server.loadLayout(w.options.at("layout"));
        }
        server.start();
    } catch (const SimError& e) {
        std::cerr << "panex-sim: " << e.what() << "\n";
        server.stop();
        endSignals();
        return 1;
    }
    server.runUntilStopped();
    endSignals();
    return 0;
}

int reportAgent(const Words& w, bool withState) {
    if (w.positional.empty() || !w.options.count("source") || !w.options.count("agent") ||
        (withState && !w.options.count("state")) ||
        (!withState && !w.options.count("agent-session-id")))
        return usage(withState ? "pane report-agent needs --source, --agent, --state and a pane"
                               : "pane report-agent-session needs --source, --agent, "
                                 "--agent-session-id and a pane");
    PanexJSON::Object params{{"pane_id", w.positional.back()},
                             {"source", w.options.at("source")},
                             {"agent", w.options.at("agent")}};
    if (withState)
        params["state"] = w.options.at("state");
    if (w.options.count("agent-session-id"))
        params["agent_session_id"] = w.options.at("agent-session-id");
    callServer(sessionSocketPath(std::nullopt),
               withState ? "pane.report_agent" : "pane.report_agent_session", params);
    return 0;
}

/// Streams the pane's frames; with a size, the pane is first shown at that size.
int observe(const Words& w, int cols, int rows) {
    if (w.positional.empty())
        return usage("terminal session observe needs a pane");
    PanexJSON::Object fields{{"pane_id", w.positional.back()}};
    if (cols > 0 && rows > 0) {
        fields["cols"] = cols;
        fields["rows"] = rows;
    }
    PanexJSON params(std::move(fields));
    std::shared_ptr<panex::PanexLineSocket> socket;
    try {
        socket = panex::PanexLineSocket::connect(sessionSocketPath(std::nullopt));
        socket->writeJSON(PanexJSON::object(
            {{"id", "observe"}, {"method", "panex_sim.terminal.observe"}, {"params", params}}));
        auto reply = socket->readJSON();
        if (!reply || reply->member("error")) {
            std::cerr << "panex-sim: " << (reply ? reply->serialized() : "no reply") << "\n";
            return 1;
        }
        // A reader that went away (the daemon that started this ended, however it ended) would
        // otherwise only show at the next frame written, never for a pane that stays still: an
        // observer must not outlive the one it serves.
        std::thread([] {
            for (;;) {
                pollfd out{STDOUT_FILENO, 0, 0};
                if (::poll(&out, 1, 200) > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)))
                    std::_Exit(0);
            }
        }).detach();
        // Frames as the server streams them, one JSON object per line, until the pane goes.
        bool closed = false;
        while (auto line = socket->readLine()) {
            std::cout << *line << "\n" << std::flush;
            closed = closed || line->find("\"terminal.closed\"") != std::string::npos;
        }
        // A server that stops ends the terminal too.
        if (!closed)
            std::cout << PanexJSON::object({{"type", "terminal.closed"}}).serialized() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "panex-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int printSchema() {
    auto schema = panex::PanexSchema::bundledData();
    if (!schema) {
        std::cerr << "panex-sim: the API schema document is not available\n";
        return 1;
    }
    std::cout << *schema;
    return 0;
}

} // namespace

std::string sessionSocketPath(const std::optional<std::string>& session) {
    return panex::PanexLocator::socketPath(session, tolvan::processEnvironment());
}

PanexJSON callServer(const std::string& socketPath, const std::string& method,
                     const PanexJSON& params, int timeoutMs) {
    try {
        return panex::PanexConnection(socketPath)
            .call(std::string_view(method), params, timeoutMs / 1000.0);
    } catch (const panex::PanexError& e) {
        throw SimError(e.code(), e.message());
    } catch (const std::exception& e) {
        throw SimError("unreachable", "no reply from " + socketPath + ": " + e.what());
    }
}

int runCli(const std::vector<std::string>& args) {
    std::optional<std::string> session, socket;
    std::size_t i = 0;
    while (i + 1 < args.size() && (args[i] == "--session" || args[i] == "--socket")) {
        (args[i] == "--session" ? session : socket) = args[i + 1];
        i += 2;
    }
    if (i < args.size() && (args[i] == "--session" || args[i] == "--socket"))
        return usage("option " + args[i] + " needs a value");
    if (i >= args.size())
        return usage();
    const std::string& verb = args[i];
    auto sub = [&](std::size_t k) { return i + k < args.size() ? args[i + k] : std::string(); };
    try {
        if (verb == "server") {
            Words w = split(args, i + 1, {"layout", "cols", "rows"});
            if (!w.problem.empty())
                return usage(w.problem);
            if (!w.positional.empty())
                return usage("unexpected word " + w.positional.front());
            return runServer(session, socket, w);
        }
        if (verb == "agent")
            return runScriptedAgent(
                std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
        if (verb == "session" && sub(1) == "delete" && !sub(2).empty()) {
            std::string path = socket ? *socket : sessionSocketPath(sub(2));
            try {
                callServer(path, "server.stop", PanexJSON::Object{});
            } catch (const SimError& e) {
                if (e.code != "unreachable")
                    throw;
                std::cerr << "panex-sim: no session " << sub(2) << " is running\n";
                return 1;
            }
            return 0;
        }
        if (verb == "pane" && (sub(1) == "report-agent" || sub(1) == "report-agent-session")) {
            Words w = split(args, i + 2, {"source", "agent", "state", "agent-session-id"});
            return w.problem.empty() ? reportAgent(w, sub(1) == "report-agent") : usage(w.problem);
        }
        if (verb == "terminal" && sub(1) == "session" && sub(2) == "observe") {
            Words w = split(args, i + 3, {"cols", "rows"});
            // The size a client shows the pane at: a pane in a narrow cell is small, so any
            // size from one cell up is taken.
            int cols = 0, rows = 0;
            if (w.problem.empty()) {
                cols = sizeOption(w, "cols", 1, kMaxCols, 0);
                rows = sizeOption(w, "rows", 1, kMaxRows, 0);
            }
            return w.problem.empty() ? observe(w, cols, rows) : usage(w.problem);
        }
        if (verb == "api" && sub(1) == "schema" && sub(2) == "--json")
            return printSchema();
        if (verb == "status") {
            std::string path = socket ? *socket : sessionSocketPath(session);
            try {
                callServer(path, "ping", PanexJSON::Object{}, 2000);
                std::cout << "panex-sim " << kSimVersion << " (protocol " << kSimProtocol << ")\n"
                          << "server: running on " << path << "\n";
                return 0;
            } catch (const SimError&) {
                std::cout << "panex-sim " << kSimVersion << " (protocol " << kSimProtocol << ")\n"
                          << "server: not running (" << path << ")\n";
                return 1;
            }
        }
        if (verb == "machine" && sub(1) == "list") {
            // PANEX_SIM_MACHINES ("label=target,..."): the machines a hub of several lists, one a
            // line as panex writes them (id, label, ssh target, session, state; tab-separated),
            // for a client that reaches them as it reaches other machines.
            if (const char* listed = std::getenv("PANEX_SIM_MACHINES"); listed && *listed) {
                std::string_view rest = listed;
                while (!rest.empty()) {
                    const std::string_view entry = rest.substr(0, rest.find(','));
                    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
                    const std::size_t equals = entry.find('=');
                    if (equals == std::string_view::npos || equals == 0)
                        continue;
                    const std::string_view label = entry.substr(0, equals);
                    std::cout << "sim-" << label << '\t' << label << '\t'
                              << entry.substr(equals + 1) << "\tmain\tenabled\n";
                }
                return 0;
            }
            char host[256] = {};
            gethostname(host, sizeof host - 1);
            std::cout << PanexJSON::array(
                             {PanexJSON::object({{"name", std::string(host)}, {"local", true}})})
                             .serialized()
                      << "\n";
            return 0;
        }
    } catch (const SimError& e) {
        if (e.code == "usage")
            return usage(e.what());
        std::cerr << "panex-sim: " << e.what() << "\n";
        return 1;
    }
    return usage("unknown command " + verb);
}

} // namespace panexsim
