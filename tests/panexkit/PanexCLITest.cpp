/*
 * Runs the PanexCLI wrappers against small shell scripts written to a temporary directory, so that
 * the tests see the real arguments, environment, status and output of a child process. Most tests
 * use a script that echoes what it was given and compare the parsed echo with the expected list.
 * The observer tests use scripts that print chosen bytes or sleep. Several tests change
 * environment variables of the whole test process and put them back at their end, so they must not
 * run at the same time in one process.
 */
#include "panexkit/PanexCLI.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Files.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

namespace cli = panex::PanexCLI;
using panex::testing::TempDir;

namespace {

/// A stand-in panex tool: prints each argument on its own line, then the PANEX_ variables it
/// got, and exits with the status in FAKE_STATUS (0 by default).
std::string fakeTool(const TempDir& dir) {
    std::string path = dir / "panex";
    // Mode 0755 makes the script executable. Sorting the variables keeps the output independent of
    // the order in which env lists them, and the line on standard error shows up in a test if the
    // two streams are ever mixed.
    tolvan::writeFileAtomically(path,
                                "#!/bin/sh\n"
                                "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                                "env | grep '^PANEX_' | sort\n"
                                "echo 'to stderr' >&2\n"
                                "exit ${FAKE_STATUS:-0}\n",
                                0755);
    return path;
}

// Collects the text behind "arg:", whose length is the 4 used below, and skips the variable lines.
// "arg:x\nPANEX_A=1\n" gives {"x"}. Text after the last newline is ignored, and an argument that
// itself contains a newline would be cut at it.
std::vector<std::string> argumentsIn(const std::string& output) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        if (output.compare(start, 4, "arg:") == 0)
            arguments.push_back(output.substr(start + 4, end - start - 4));
    return arguments;
}

} // namespace

TEST(PanexCLI, ArgumentListsAreExact) {
    TempDir dir;
    std::string tool = fakeTool(dir);
    EXPECT_EQ(argumentsIn(
                  cli::reportAgent("p1", "hook", "claude", "working", std::nullopt, "/s.sock", tool)
                      .output),
              (std::vector<std::string>{"pane", "report-agent", "--source", "hook", "--agent",
                                        "claude", "--state", "working", "p1"}));
    EXPECT_EQ(
        argumentsIn(
            cli::reportAgent("p1", "hook", "claude", "working", "s-9", "/s.sock", tool).output),
        (std::vector<std::string>{"pane", "report-agent", "--source", "hook", "--agent", "claude",
                                  "--state", "working", "--agent-session-id", "s-9", "p1"}));
    EXPECT_EQ(
        argumentsIn(cli::reportAgentSession("p1", "hook", "codex", "s-1", "/s.sock", tool).output),
        (std::vector<std::string>{"pane", "report-agent-session", "--source", "hook", "--agent",
                                  "codex", "--agent-session-id", "s-1", "p1"}));
    // The space and the semicolon must arrive inside one argument, which shows that no shell
    // splits or interprets the session name.
    EXPECT_EQ(argumentsIn(cli::deleteSession("a b; rm", tool).output),
              (std::vector<std::string>{"session", "delete", "a b; rm"}));
    EXPECT_EQ(argumentsIn(cli::apiSchemaJSON(tool)),
              (std::vector<std::string>{"api", "schema", "--json"}));
    // A width without a height adds no size flags; the next check gives both and gets both.
    EXPECT_EQ(cli::observeArguments("p1", 80, std::nullopt),
              (std::vector<std::string>{"terminal", "session", "observe", "p1"}));
    EXPECT_EQ(cli::observeArguments("p1", 80, 24),
              (std::vector<std::string>{"terminal", "session", "observe", "p1", "--cols", "80",
                                        "--rows", "24"}));
}

TEST(PanexCLI, ReportsRunWithOnlyTheSocketVariable) {
    TempDir dir;
    ::setenv("PANEX_SESSION", "leaky", 1);
    ::setenv("PANEX_ACTIVE_PANE_ID", "p7", 1);
    // The two variables have to be set before this call, as it starts from the environment of the
    // test process and filters it.
    auto environment = cli::withSocket("/s.sock");
    EXPECT_EQ(environment.count("PANEX_SESSION"), 0u);
    EXPECT_EQ(environment.count("PANEX_ACTIVE_PANE_ID"), 0u);
    EXPECT_EQ(environment.at("PANEX_SOCKET_PATH"), "/s.sock");
    // Variables outside the PANEX_ family stay, and the script itself looks up env, grep and sort
    // through PATH.
    EXPECT_EQ(environment.count("PATH"), 1u);
    auto result = cli::reportAgent("p1", "s", "a", "idle", std::nullopt, "/s.sock", fakeTool(dir));
    EXPECT_NE(result.output.find("PANEX_SOCKET_PATH=/s.sock\n"), std::string::npos);
    EXPECT_EQ(result.output.find("PANEX_SESSION"), std::string::npos);
    ::unsetenv("PANEX_SESSION");
    ::unsetenv("PANEX_ACTIVE_PANE_ID");
}

TEST(PanexCLI, StatusIsReturnedWhateverTheExitStatus) {
    TempDir dir;
    std::string tool = fakeTool(dir);
    // The exact output below also proves that no PANEX_ variable reached the script, since each
    // one would have added a line.
    auto result = cli::run({"x"}, tolvan::Environment{{"FAKE_STATUS", "1"}}, tool);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "arg:x\n"); // standard error is not part of the output
    ::setenv("FAKE_STATUS", "1", 1);
    // These wrappers take no environment, so FAKE_STATUS reaches the script by inheritance. An
    // exit status of 1 must not make them throw or lose the output.
    EXPECT_EQ(argumentsIn(cli::status(tool)), (std::vector<std::string>{"status"}));
    EXPECT_EQ(argumentsIn(cli::machineList(tool)), (std::vector<std::string>{"machine", "list"}));
    ::unsetenv("FAKE_STATUS");
}

TEST(PanexCLI, MissingExecutable) {
    // An explicit path is used as given: a missing file fails when starting.
    EXPECT_THROW(cli::status(std::string("/nonexistent/panex")), std::system_error);
    TempDir home;
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("PANEX_BIN_PATH", "", 1);
    // On a machine that has panex in one of these places the lookup would succeed, so the
    // "not_found" check is skipped there.
    bool installedHere = false;
    for (const char* path : {"/opt/homebrew/bin/panex", "/usr/local/bin/panex", "/usr/bin/panex"})
        installedHere = installedHere || tolvan::isExecutableFile(path);
    if (!installedHere) {
        try {
            cli::status();
            ADD_FAILURE();
        } catch (const panex::PanexError& error) {
            EXPECT_EQ(error.code(), "not_found");
            EXPECT_EQ(error.message(), "panex is not installed");
        }
    }
    ::setenv("HOME", oldHome.c_str(), 1);
    ::unsetenv("PANEX_BIN_PATH");
}

TEST(PanexCLI, ObservePaneDeliversCompleteLines) {
    TempDir dir;
    std::string tool = dir / "observe";
    tolvan::writeFileAtomically(tool, "#!/bin/sh\nprintf 'a\\n\\377\\nc\\r\\nb'\n", 0755);
    std::vector<std::string> lines;
    // The cancel callback stays false, so the call ends when the script exits. "b" has no newline
    // by then and is not delivered; "c" keeps its carriage return because lines are split at the
    // newline alone.
    cli::observePane(
        "p1", 80, 24, "/s.sock", tool, [] { return false; },
        [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "c\r"})); // invalid UTF-8 and the tail dropped
}

TEST(PanexCLI, CancellingASilentObserverIsPrompt) {
    TempDir dir;
    std::string tool = dir / "observe";
    std::string pidFile = dir / "pid";
    // exec makes sleep take over the shell's process, so the identifier in the file is that of the
    // sleeper. Without it, ending the shell would leave a separate sleep holding the output open.
    tolvan::writeFileAtomically(tool, "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 60\n",
                                0755);
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        // Cancelling waits for the file, so that it hits a tool that has started and then prints
        // nothing.
        panex::testing::eventually([&] { return tolvan::fileExists(pidFile); });
        cancelled = true;
    });
    auto start = std::chrono::steady_clock::now();
    cli::observePane(
        "p1", std::nullopt, std::nullopt, "/s.sock", tool, [&] { return cancelled.load(); },
        [](const std::string&) {});
    canceller.join();
    // Five seconds is far below the script's 60, so passing means the observer did not wait for
    // the sleep to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Signal 0 sends nothing and just asks whether the process exists; a non-zero result means it
    // is gone.
    pid_t child = std::stoi(tolvan::readFile(pidFile));
    EXPECT_TRUE(panex::testing::eventually([&] { return ::kill(child, 0) != 0; })); // terminated

    // observeProcess: terminate() from another thread ends a blocked read at once.
    auto process = cli::observeProcess("p1", std::nullopt, std::nullopt, "/s.sock", tool);
    EXPECT_EQ(process->arguments(), cli::observeArguments("p1", std::nullopt, std::nullopt));
    EXPECT_EQ(process->environment()->at("PANEX_SOCKET_PATH"), "/s.sock");
    process->start();
    std::thread terminator([&] {
        // The pause gives the main thread time to enter readOutput, so that terminate() meets a
        // read already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        process->terminate();
    });
    std::string out;
    EXPECT_EQ(process->readOutput(out), tolvan::Process::ReadResult::ended);
    terminator.join();
}
