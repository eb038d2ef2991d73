/*
 * Runs the panex command-line program as a child process and hands back its output, exit status or
 * a live Process. The one-shot commands go through run, which finds the executable, reads the
 * output to its end and waits. startSession and observeProcess return a Process instead, the first
 * already started and the second not yet. Calls that take a socket path pass it through the
 * child's environment, built by withSocket.
 */
#include "panexkit/PanexCLI.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Text.hpp"

#include <chrono>

namespace panex::PanexCLI {
namespace {

// A path given by the caller wins and is not checked here; the search takes place without one.
// Finding nothing throws, so no child is started.
std::string resolve(const std::optional<std::string>& executable) {
    if (executable)
        return *executable;
    if (auto found = PanexLocator::executable(tolvan::processEnvironment()))
        return *found;
    throw PanexError("not_found", "panex is not installed");
}

Result runResolved(const std::string& path, const std::vector<std::string>& arguments,
                   const std::optional<tolvan::Environment>& environment) {
    tolvan::Process process(path, arguments);
    process.setEnvironment(environment);
    process.setStandardOutput(tolvan::Process::Output::pipe);
    // The null device swallows whatever the child writes to its errors, so it never blocks.
    process.setStandardError(tolvan::Process::Output::null);
    process.start();
    // Reading has to come before waiting: a child that fills the pipe blocks until someone reads,
    // and wait would then not return.
    std::string output = process.readAllOutput();
    int status = process.wait();
    // Output that is not valid UTF-8 is dropped as a whole, while the exit status is still
    // reported.
    if (!tolvan::text::isValidUTF8(output))
        output.clear();
    return {status, std::move(output)};
}

} // namespace

// Copies the current environment without its PANEX_ variables, so settings inherited from a
// surrounding session cannot compete with the socket named here. The rfind at position 0 is a
// prefix test.
tolvan::Environment withSocket(const std::string& socketPath) {
    tolvan::Environment environment;
    for (auto& [name, value] : tolvan::processEnvironment())
        if (name.rfind("PANEX_", 0) != 0)
            environment.emplace(name, value);
    environment["PANEX_SOCKET_PATH"] = socketPath;
    return environment;
}

Result run(const std::vector<std::string>& arguments,
           const std::optional<tolvan::Environment>& environment,
           const std::optional<std::string>& executable) {
    return runResolved(resolve(executable), arguments, environment);
}

// The session option goes before the subcommand, giving "--session NAME server". Both outputs go
// to the null device, so nobody has to drain them. The caller owns the running process that is
// returned.
std::unique_ptr<tolvan::Process> startSession(const std::optional<std::string>& name,
                                              const std::optional<tolvan::Environment>& environment,
                                              const std::optional<std::string>& executable) {
    std::vector<std::string> arguments{"server"};
    if (name)
        arguments.insert(arguments.begin(), {"--session", *name});
    auto process = std::make_unique<tolvan::Process>(resolve(executable), std::move(arguments));
    process->setEnvironment(environment);
    process->setStandardOutput(tolvan::Process::Output::null);
    process->setStandardError(tolvan::Process::Output::null);
    process->start();
    return process;
}

Result deleteSession(const std::string& name, const std::optional<std::string>& executable) {
    return run({"session", "delete", name}, std::nullopt, executable);
}

// Returns the text whatever the exit status; an empty result may mean a failed command, unreadable
// output or nothing to list. The next two functions work the same way.
std::string machineList(const std::optional<std::string>& executable) {
    return run({"machine", "list"}, std::nullopt, executable).output;
}

std::string status(const std::optional<std::string>& executable) {
    return run({"status"}, std::nullopt, executable).output;
}

std::string apiSchemaJSON(const std::optional<std::string>& executable) {
    return run({"api", "schema", "--json"}, std::nullopt, executable).output;
}

Result reportAgent(const std::string& pane, const std::string& source, const std::string& agent,
                   const std::string& state, const std::optional<std::string>& agentSessionID,
                   const std::string& socketPath, const std::optional<std::string>& executable) {
    std::vector<std::string> arguments = {"pane",    "report-agent", "--source", source,
                                          "--agent", agent,          "--state",  state};
    // The session id is optional, and the pane is appended after the options as the last argument.
    if (agentSessionID) {
        arguments.push_back("--agent-session-id");
        arguments.push_back(*agentSessionID);
    }
    arguments.push_back(pane);
    return run(arguments, withSocket(socketPath), executable);
}

Result reportAgentSession(const std::string& pane, const std::string& source,
                          const std::string& agent, const std::string& agentSessionID,
                          const std::string& socketPath,
                          const std::optional<std::string>& executable) {
    return run({"pane", "report-agent-session", "--source", source, "--agent", agent,
                "--agent-session-id", agentSessionID, pane},
               withSocket(socketPath), executable);
}

std::vector<std::string> observeArguments(const std::string& pane, std::optional<int> cols,
                                          std::optional<int> rows) {
    std::vector<std::string> arguments = {"terminal", "session", "observe", pane};
    // The size is passed only when both numbers are present; 80 and 24 add "--cols 80 --rows 24",
    // while one alone is ignored.
    if (cols && rows) {
        arguments.insert(arguments.end(),
                         {"--cols", std::to_string(*cols), "--rows", std::to_string(*rows)});
    }
    return arguments;
}

// The process is configured but not started, so the caller must call start before reading its
// piped output.
std::unique_ptr<tolvan::Process> observeProcess(const std::string& pane, std::optional<int> cols,
                                                std::optional<int> rows,
                                                const std::string& socketPath,
                                                const std::optional<std::string>& executable) {
    auto process =
        std::make_unique<tolvan::Process>(resolve(executable), observeArguments(pane, cols, rows));
    process->setEnvironment(withSocket(socketPath));
    process->setStandardOutput(tolvan::Process::Output::pipe);
    process->setStandardError(tolvan::Process::Output::null);
    return process;
}

// Blocks the calling thread until cancellation or the end of the output, and calls onLine on that
// same thread, without the line feed. Once a chunk has arrived, its complete lines are delivered
// before cancellation is asked again.
void observePane(const std::string& pane, std::optional<int> cols, std::optional<int> rows,
                 const std::string& socketPath, const std::optional<std::string>& executable,
                 const std::function<bool()>& isCancelled,
                 const std::function<void(const std::string&)>& onLine) {
    std::unique_ptr<tolvan::Process> process =
        observeProcess(pane, cols, rows, socketPath, executable);
    process->start();
    std::string buffer;
    // Cancellation is asked between chunks and also every tenth of a second while the pane is
    // quiet, so a silent pane never keeps an observer alive after its caller gave up.
    constexpr std::chrono::milliseconds poll(100);
    while (!isCancelled()) {
        std::size_t old = buffer.size();
        auto result = process->readOutput(buffer, poll);
        if (result == tolvan::Process::ReadResult::ended)
            break;
        if (result == tolvan::Process::ReadResult::timedOut)
            continue;
        std::size_t start = 0;
        // The search starts at the new bytes, since what was left over holds no line feed. With
        // "ab" kept and "c\nd" arriving, old is 2, the line is "abc" and "d" stays for the next
        // chunk.
        for (std::size_t newline = buffer.find('\n', old); newline != std::string::npos;
             newline = buffer.find('\n', newline + 1)) {
            std::string line = buffer.substr(start, newline - start);
            start = newline + 1;
            // Validity is tested on whole lines because a chunk may end in the middle of a
            // character; a bad line is skipped and the next ones still go out.
            if (tolvan::text::isValidUTF8(line))
                onLine(line);
        }
        buffer.erase(0, start);
    }
    // Bytes without a final line feed are dropped; the child goes with the Process.
    if (process->isRunning())
        process->terminate();
}

} // namespace panex::PanexCLI
