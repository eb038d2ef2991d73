// The stand-in multiplexer's scripted agents write Claude Code and Grok records as the agents
// do; the locator finds them and the readers read them to the finished turn.

#include "core/records/RecordLocator.hpp"
#include "core/records/StatusLineReader.hpp"

#include "TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#ifdef PANEX_SIM_BIN

using namespace tolvan;

namespace {

// Plays a scenario in `cwd` until `done` says its record is complete, then stops the agent
// (a scripted agent stays at its prompt after its last step, as a real one does).
void play(const std::string& scenario, const std::string& home, const std::string& cwd,
          const std::function<bool()>& done) {
    // The agent reads its standard input from this pipe. The parent keeps the write end open until
    // the agent has been stopped, because closing it sooner would give the agent an end of file at
    // its prompt.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must leave through exec or _exit: a plain return would carry on running the tests
    // in a second process, and exit would run handlers inherited from the parent.
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[1]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        // The record folder is named after the working directory, so the agent has to run in the
        // one the test will look up.
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::unsetenv("PANEX_SOCKET_PATH");
        ::execl(PANEX_SIM_BIN, PANEX_SIM_BIN, "agent", "--scenario", scenario.c_str(),
                "--records-home", home.c_str(), "--speed", "50", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    bool finished = false;
    // 400 rounds of 50 ms give the 20 s named in the message below, plus the time spent in the
    // callback itself. The check comes before the sleep, so a finished record ends the wait at
    // once.
    for (int i = 0; i < 400 && !finished; ++i) {
        finished = done();
        if (!finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(input[1]);
    // Reported after the agent is killed and reaped, so a timeout leaves no process behind. The
    // caller's own checks still run on whatever was last read.
    EXPECT_TRUE(finished) << "the scripted agent did not finish its turn in 20 s";
}

// Returns the name of the first entry, without its extension: "abc.jsonl" gives "abc", and a
// folder called "abc" stays as it is. Iteration order is unspecified, so the folder should hold a
// single session. An empty folder gives an empty string.
std::string onlySession(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        return entry.path().stem().string();
    return {};
}

} // namespace

TEST(ScriptedAgentRecords, GrokSessionFolders) {
    test::TempFolder home, work;
    RecordLocator locator(home.path());
    const std::string sessions =
        home.path() + "/.grok/sessions/" + RecordLocator::grokFolder(work.path());
    // Both are filled by the callback through references, so the result of the last poll is still
    // here after the agent has stopped.
    std::optional<RecordLocator::Record> record;
    Transcript t;
    play(std::string(PANEX_SIM_SCENARIOS) + "/grok-works.json", home.path(), work.path(), [&] {
        // The agent creates this folder some time after it starts, and iterating over a missing
        // folder would throw.
        if (!std::filesystem::exists(sessions))
            return false;
        record = locator.locate(AgentKind::grok, onlySession(sessions), work.path());
        t = record ? locator.read(*record) : Transcript();
        // The closing text is checked along with the finished flag, so polling goes on until the
        // scenario's final message has been read.
        return t.turnFinished && t.lastAssistantMessage &&
               t.lastAssistantMessage->starts_with("The test now");
    });
    // The record is dereferenced further down, so the test has to stop here without one.
    ASSERT_TRUE(record);
    EXPECT_EQ(t.firstUserPrompt, "Fix the flaky timeout test in tests/net");
    EXPECT_EQ(t.title, "Fix the flaky test with Grok");
    EXPECT_EQ(t.branch, "main");
    EXPECT_TRUE(t.lastActivity);
    EXPECT_TRUE(t.turnFinished);
    EXPECT_FALSE(t.pending);
    // Counts the entries for tool steps; the scenario is expected to leave three.
    std::size_t tools = 0;
    for (const TranscriptEntry& e : t.entries)
        tools += e.role == EntryRole::tool ? 1 : 0;
    EXPECT_EQ(tools, 3u);
    EXPECT_EQ(StatusLineReader::read(*record)->model, "grok-sim");
}

TEST(ScriptedAgentRecords, ClaudeSessionFiles) {
    test::TempFolder home, work;
    RecordLocator locator(home.path());
    const std::string projects =
        home.path() + "/.claude/projects/" + RecordLocator::claudeSlug(work.path());
    std::optional<RecordLocator::Record> record;
    Transcript t;
    play(std::string(PANEX_SIM_SCENARIOS) + "/works-and-finishes.json", home.path(), work.path(),
         [&] {
             // As with Grok, the poll reports "not yet" until the agent has made its project
             // folder.
             if (!std::filesystem::exists(projects))
                 return false;
             // Claude keeps one file per session, so the identifier is the file name without
             // .jsonl.
             record = locator.locate(AgentKind::claude, onlySession(projects), work.path());
             t = record ? locator.read(*record) : Transcript();
             return t.turnFinished && t.lastAssistantMessage &&
                    t.lastAssistantMessage->starts_with("The test now");
         });
    ASSERT_TRUE(record);
    EXPECT_EQ(t.firstUserPrompt, "Fix the flaky timeout test in tests/net");
    EXPECT_TRUE(t.turnFinished);
    EXPECT_EQ(t.lastAssistantMessage, "The test now waits on a deadline instead of sleeping; all "
                                      "three timeout tests pass.");
}

TEST(ScriptedAgentRecords, ClaudeEditorSelectionLocalCommandAndInterruption) {
    // One home serves both scenarios, but each runs in its own working directory. Sharing one
    // would put two session files in the same folder, and onlySession could pick the wrong one.
    test::TempFolder home, work, other;
    RecordLocator locator(home.path());
    // Plays a scenario and returns the transcript from the last poll. After a timeout that is an
    // unfinished or empty transcript, so the checks that follow must cope with it.
    auto readWhen = [&](const std::string& scenario, const std::string& cwd,
                        const std::function<bool(const Transcript&)>& done) {
        const std::string projects =
            home.path() + "/.claude/projects/" + RecordLocator::claudeSlug(cwd);
        Transcript t;
        play(std::string(PANEX_SIM_SCENARIOS) + "/" + scenario, home.path(), cwd, [&] {
            if (!std::filesystem::exists(projects))
                return false;
            auto record = locator.locate(AgentKind::claude, onlySession(projects), cwd);
            t = record ? locator.read(*record) : Transcript();
            return done(t);
        });
        return t;
    };
    // Most entries may carry no event, so the optional is tested before its kind is compared.
    auto hasEvent = [](const Transcript& t, RecordEvent::Kind kind) {
        for (const TranscriptEntry& e : t.entries)
            if (e.event && e.event->kind == kind)
                return true;
        return false;
    };

    // A prompt sent with the editor's selection, a reply, then /model with coloured output.
    Transcript command = readWhen("ide-command.json", work.path(), [&](const Transcript& t) {
        // The command's output follows the reply in this scenario, so once it shows up the earlier
        // prompt and answer are in the record too.
        return hasEvent(t, RecordEvent::Kind::commandOutput);
    });
    EXPECT_EQ(command.firstUserPrompt, "Tidy the notes module");
    EXPECT_EQ(command.lastUserPrompt, "/model opus"); // the slash command, as typed
    EXPECT_TRUE(command.turnFinished);
    // Calling front or back on an empty list is undefined, so the test ends here if nothing was
    // read.
    ASSERT_FALSE(command.entries.empty());
    EXPECT_EQ(command.entries.front().text, "Tidy the notes module");
    // The title is compared as plain text: the colour codes of the output must not end up in it.
    EXPECT_EQ(command.entries.back().event->title, "Set model to opus (claude-opus-4)");

    // A turn interrupted in its running command.
    Transcript stopped = readWhen("interrupted.json", other.path(), [](const Transcript& t) {
        // The emptiness check has to come first, since this runs on early polls when no entry may
        // exist yet.
        return !t.entries.empty() && t.entries.back().text == "Interrupted";
    });
    EXPECT_EQ(stopped.lastUserPrompt, "Run the slow test suite");
    EXPECT_TRUE(stopped.turnFinished);
    // An interruption closes the turn: neither a pending item nor the command that was running may
    // be left over.
    EXPECT_FALSE(stopped.pending);
    EXPECT_FALSE(stopped.runningStep);
}

#endif
