/*
 * Runs the real shim program as a child process on real prompt files, with the harness answering
 * on both sockets. The shim reads the file, reports its text to open a lease, waits for the lease
 * to end, and then writes the saved text or leaves the file alone. Because runShim blocks until
 * the program exits, a test first starts client(), which waits on another thread for the lease and
 * acts on it. Exit status, error output and file content show the outcome.
 */
#include <gtest/gtest.h>

#include "EditorHarness.hpp"
#include "core/editor/PromptEditorShim.hpp"
#include "platform/Files.hpp"
#include "platform/Process.hpp"
#include "platform/Random.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace tolvan {
namespace {

using testing::claudeSession;
using testing::EditorHarness;

// The tests compare the whole error output with this line, so the shim may not print a reason or
// anything else beside it.
constexpr const char* failureLine =
    "Tolvan could not finish this prompt edit; the draft was not submitted.\n";

/// Claude Code's prompt folder for this user; prompt files made here are removed afterwards.
std::string promptFolder() {
    // The folder name ends in the user's numeric ID. The result of mkdir is not checked because
    // the folder often exists already.
    std::string folder = "/tmp/claude-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

struct PromptFile {
    std::string path;
    // Without a name the file gets one that the shim accepts, new each time so that runs don't
    // meet. Tests pass a name to have it refused.
    explicit PromptFile(const std::string& content, const std::string& name = "") {
        path =
            promptFolder() + "/" + (name.empty() ? "claude-prompt-" + randomUUID() + ".md" : name);
        writeFileAtomically(path, content, 0600);
    }
    ~PromptFile() { ::unlink(path.c_str()); }
    std::string content() const { return readFile(path); }
};

struct ShimRun {
    int status = -1;
    std::string errors;
};

/// Runs the shim program on `file` with `environment` and waits for it.
ShimRun runShim(const std::string& file, const Environment& environment) {
    Process process(PROMPT_EDITOR_SHIM, {file});
    process.setEnvironment(environment);
    process.setStandardOutput(Process::Output::null);
    process.setStandardError(Process::Output::pipe);
    process.start();
    ShimRun run;
    char buffer[4096];
    ssize_t n;
    // The pipe is read to its end before the wait. Waiting first could hang, as a child that fills
    // the pipe blocks until someone reads.
    while ((n = ::read(process.errorFD(), buffer, sizeof buffer)) > 0)
        run.errors.append(buffer, std::size_t(n));
    run.status = process.wait();
    return run;
}

struct ShimTest : ::testing::Test {
    EditorHarness h;
    std::string launch;

    // The pane shows an empty prompt box, and the launch is prepared directly in the registry,
    // which sends nothing to the multiplexer.
    void SetUp() override {
        h.setPane("w1", claudeSession("S1"), "> ");
        launch = h.editors.prepare("w1", std::nullopt).launchID;
    }

    // These are the variables that editor.configure puts in the settings file, apart from EDITOR
    // and VISUAL. The token is the launch ID, so this is of use only after SetUp.
    Environment environment() const {
        return Environment{{"TOLVAN_EDITOR_SOCKET", h.folder.file("tolvand.sock")},
                           {"TOLVAN_EDITOR_TOKEN", launch},
                           {"TOLVAN_EDITOR_PANE", "w1"},
                           {"TOLVAN_EDITOR_PANEX_SOCKET", h.folder.file("panex.sock")}};
    }

    /// Waits for the shim's lease and ends it as a client would.
    std::future<std::string> client(std::function<void(const std::string& leaseID)> act) {
        return std::async(std::launch::async, [this, act] {
            // Gives up after 5000 tries of 2 ms, about ten seconds, so a shim that never opens a
            // lease gives a failed comparison and not a hang.
            for (int i = 0; i < 5000; ++i) {
                if (auto lease = h.editors.active("w1", "S1")) {
                    act(lease->leaseID);
                    // This is the copy taken before act ran, so it holds the text that the shim
                    // reported even when act has updated the lease.
                    return lease->text;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return std::string("<no lease>");
        });
    }
};

TEST_F(ShimTest, ASavedTextReplacesTheFileAndIsReportedApplied) {
    // The draft is longer than the saved text, so any old bytes left behind it would show in the
    // comparison.
    PromptFile file("a long first draft\n");
    std::string leaseID;
    auto edit = client([&](const std::string& id) {
        leaseID = id;
        h.editors.update(id, "short", "S1");
        h.editors.finish(id, true, "S1");
    });
    ShimRun run = runShim(file.path, environment());
    // Getting the result also waits for the client thread, which has to be done before leaseID is
    // read below.
    EXPECT_EQ(edit.get(), "a long first draft\n"); // the shim reported the file's text
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file.content(), "short");
    EXPECT_TRUE(h.editors.wasApplied(leaseID));
}

TEST_F(ShimTest, ACancelledLeaseLeavesTheFileAsItWas) {
    PromptFile file("keep \xc3\xa9 me");
    // Cancelling is a normal end: the shim exits with 0 and prints no failure.
    auto edit = client([&](const std::string& id) { h.editors.finish(id, false, "S1"); });
    ShimRun run = runShim(file.path, environment());
    edit.get();
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file.content(), "keep \xc3\xa9 me");
}

TEST_F(ShimTest, AnEmptyPromptIsReportedAndTheSavedTextWritten) {
    // An empty text still counts as given, so the callback opens a lease instead of reporting a
    // missing parameter.
    PromptFile file("");
    auto edit = client([&](const std::string& id) {
        h.editors.update(id, "filled", "S1");
        h.editors.finish(id, true, "S1");
    });
    ShimRun run = runShim(file.path, environment());
    EXPECT_EQ(edit.get(), "");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file.content(), "filled");
}

TEST_F(ShimTest, RefusesWithoutContactingAnything) {
    PromptFile good("x");
    PromptFile txt("x", "claude-prompt-" + randomUUID() + ".txt");
    PromptFile named("x", "prompt-" + randomUUID() + ".md");
    PromptFile invalid("bad \xff bytes");
    std::string link = promptFolder() + "/claude-prompt-" + randomUUID() + ".md";
    ASSERT_EQ(::symlink(good.path.c_str(), link.c_str()), 0);
    // The next user ID gives a folder name of the right form that belongs to someone else. The
    // file is never created, as the path alone must be enough to refuse it.
    std::string otherUser = "/tmp/claude-" + std::to_string(::getuid() + 1) + "/claude-prompt-a.md";

    Environment noToken = environment();
    noToken["TOLVAN_EDITOR_TOKEN"] = "";
    struct Case {
        const char* name;
        std::string file;
        Environment environment;
    };
    // Each case breaks one condition and keeps the others valid, so a check that is lost shows up
    // under its own name.
    std::vector<Case> cases = {{"empty token", good.path, noToken},
                               {"extension", txt.path, environment()},
                               {"name prefix", named.path, environment()},
                               {"other user's folder", otherUser, environment()},
                               {"symbolic link", link, environment()},
                               {"invalid UTF-8", invalid.path, environment()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShimRun run = runShim(c.file, c.environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, failureLine);
    }
    // setPane and prepare don't go through the socket, so one request from any of the shims would
    // make this more than zero.
    EXPECT_EQ(h.multiplexer.requests.load(), 0);
    // The good file is also the target of the symbolic link, so this shows that nothing was
    // written through it.
    EXPECT_EQ(good.content(), "x");
    ::unlink(link.c_str());
}

TEST_F(ShimTest, APaneWithoutAClaudeSessionByIdIsRefused) {
    // Replaces the session from SetUp with one of the same value, so only its kind can be the
    // reason for the refusal.
    h.setPane("w1", claudeSession("S1", "path"));
    PromptFile file("x");
    ShimRun run = runShim(file.path, environment());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, failureLine);
    EXPECT_EQ(file.content(), "x");
}

TEST_F(ShimTest, AFileChangedDuringTheEditIsNotOverwritten) {
    PromptFile file("draft");
    auto edit = client([&](const std::string& id) {
        // The lease exists only once the shim has read the file, so this write falls inside the
        // edit. It comes before finish, so the change is in place when the shim learns of the
        // saved text.
        int fd = ::open(file.path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, " more", 5), 5);
        ::close(fd);
        h.editors.update(id, "replaced", "S1");
        h.editors.finish(id, true, "S1");
    });
    ShimRun run = runShim(file.path, environment());
    edit.get();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, failureLine);
    // The appended text survives and the saved text is dropped, with the failure status telling
    // the agent that the edit did not go through.
    EXPECT_EQ(file.content(), "draft more");
}

TEST_F(ShimTest, ADaemonThatStopsWhileTheShimWaitsEndsIt) {
    PromptFile file("draft");
    // The lease is still being edited when the socket closes, so the shim gets neither a saved nor
    // a cancelled answer and has to fail by itself.
    auto edit = client([&](const std::string&) { h.daemonServer->stop(); });
    ShimRun run = runShim(file.path, environment());
    edit.get();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, failureLine);
    EXPECT_EQ(file.content(), "draft");
}

TEST_F(ShimTest, AnotherLaunchsTokenGetsNoLease) {
    PromptFile file("draft");
    Environment stolen = environment();
    // A new random ID has the form of a token but belongs to no launch, while pane, session and
    // file are all valid.
    stolen["TOLVAN_EDITOR_TOKEN"] = randomUUID();
    ShimRun run = runShim(file.path, stolen);
    EXPECT_EQ(run.status, 1);
    // The refusal came before a lease was opened, so the pane isn't left with an edit that nobody
    // would finish.
    EXPECT_EQ(h.editors.active("w1", "S1"), std::nullopt);
}

} // namespace
} // namespace tolvan
