/*
 * Runs the daemon's editor methods by name and compares a refused call by its error text. The
 * tests reach one registry in two ways: h.methods.call asks as a socket client would, while
 * h.editors sets up a state or reads the outcome directly. A launch has to be prepared or
 * configured before a callback can open a lease, and the lease has to be finished before it can be
 * reported applied. beginExactEdit and completeExactEdit wait for the editor's side, so their
 * tests play that side on a second thread. The last test covers the link made for an executable
 * path that contains white space.
 */
#include <gtest/gtest.h>

#include "EditorHarness.hpp"
#include "core/editor/PromptEditorLaunch.hpp"
#include "platform/Files.hpp"

namespace tolvan {
namespace {

using testing::claudeSession;
using testing::EditorHarness;
using testing::modeOf;

using Object = JSON::Object;

TEST(DaemonEditorMethods, EveryMethodNeedsAPane) {
    EditorHarness h;
    for (std::string_view method :
         {"editor.configure", "editor.prepare", "editor.activate", "editor.callback",
          "editor.active", "editor.status", "editor.get", "editor.update", "editor.applied",
          "editor.finish"}) {
        EXPECT_TRUE(DaemonEditorMethods::handles(method));
        EXPECT_EQ(h.failure(method, Object{}), "missing parameter: pane") << method;
        // An empty string and a value of the wrong type are answered exactly like an absent key.
        EXPECT_EQ(h.failure(method, Object{{"pane", ""}}), "missing parameter: pane") << method;
        EXPECT_EQ(h.failure(method, Object{{"pane", 3}}), "missing parameter: pane") << method;
    }
    EXPECT_FALSE(DaemonEditorMethods::handles("editor.other"));
}

TEST(DaemonEditorMethods, ConfigureGivesASettingsFileAndNeverTheTokenOnTheCommandLine) {
    EditorHarness h;
    // A null session means that the pane exists but runs no agent. Configuring needs such a pane,
    // so w2, which already has a session, answers conflict.
    h.setPane("w1", JSON());
    h.setPane("w2", claudeSession("S"));
    // An agent kind without editor support and a pane that the multiplexer doesn't list give the
    // same answer.
    EXPECT_EQ(h.failure("editor.configure", Object{{"pane", "w1"}, {"kind", "codex"}}), "missing");
    EXPECT_EQ(h.failure("editor.configure", Object{{"pane", "nope"}, {"kind", "claude"}}),
              "missing");
    EXPECT_EQ(h.failure("editor.configure", Object{{"pane", "w2"}, {"kind", "claude"}}),
              "conflict");

    auto startup = PromptEditorStartup::decode(
        h.methods.call("editor.configure", Object{{"pane", "w1"}, {"kind", "claude"}}));
    ASSERT_EQ(startup.args.size(), 2u);
    EXPECT_EQ(startup.args[0], "--settings");
    EXPECT_EQ(startup.scopes, std::vector<std::string>{"env"});
    // The launch ID is the token, and other processes can often read a command line. The loop also
    // covers the settings file's path, so the ID may not be part of the file name either.
    for (const std::string& arg : startup.args)
        EXPECT_EQ(arg.find(startup.launchID), std::string::npos);
    const std::string& file = startup.args[1];
    // The file holds the token, so both it and its folder are open to their owner only.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(parentOf(file)), 0700u);
    JSON settings = JSON::parse(readFile(file));
    const JSON::Object* env = settings.member("env")->asObject();
    ASSERT_NE(env, nullptr);
    // The exact size makes an unexpected variable fail the test: EDITOR, VISUAL and the four
    // TOLVAN_EDITOR_ names make six.
    EXPECT_EQ(env->size(), 6u);
    EXPECT_EQ(*env->find("EDITOR"), JSON("/opt/tolvan/bin/tolvand editor"));
    EXPECT_EQ(*env->find("VISUAL"), JSON("/opt/tolvan/bin/tolvand editor"));
    EXPECT_EQ(*env->find("TOLVAN_EDITOR_TOKEN"), JSON(startup.launchID));
    EXPECT_EQ(*env->find("TOLVAN_EDITOR_PANE"), JSON("w1"));
    EXPECT_EQ(*env->find("TOLVAN_EDITOR_SOCKET"), JSON(h.folder.file("tolvand.sock")));
    EXPECT_EQ(*env->find("TOLVAN_EDITOR_PANEX_SOCKET"), JSON(h.folder.file("panex.sock")));

    // A second configuration supersedes the first launch.
    auto second = PromptEditorStartup::decode(
        h.methods.call("editor.configure", Object{{"pane", "w1"}, {"kind", "claude"}}));
    EXPECT_NE(second.launchID, startup.launchID);
    // The session is set only now because configure refuses a pane that already has one. Pane and
    // session then fit the callback, which leaves the replaced launch as the reason for the
    // conflict.
    h.setPane("w1", claudeSession("S1"));
    EXPECT_EQ(h.failure("editor.callback", Object{{"pane", "w1"},
                                                  {"launch_id", startup.launchID},
                                                  {"session_id", "S1"},
                                                  {"invocation_id", "i"},
                                                  {"text", "t"}}),
              "conflict");
}

TEST(DaemonEditorMethods, OnlyAClaudeSessionByIdCounts) {
    EditorHarness h;
    // The value S1 equals the session_id reported below, so the kind "path" is all that can cause
    // the mismatch.
    h.setPane("w1", claudeSession("S1", "path"), "> ");
    std::string launch = h.editors.prepare("w1", std::nullopt).launchID;
    Object callback{{"pane", "w1"},
                    {"launch_id", launch},
                    {"session_id", "S1"},
                    {"invocation_id", "i"},
                    {"text", "t"}};
    EXPECT_EQ(h.failure("editor.callback", callback), "sessionMismatch");
    JSON status = h.methods.call("editor.status", Object{{"pane", "w1"}});
    // The refused callback has not bound the launch to a session.
    EXPECT_EQ(status.boolMember("configured"), false);
    // The message names the whole group of required parameters, even launch_id, which was given.
    // The session_id is absent too but is not part of that group.
    EXPECT_EQ(h.failure("editor.callback", Object{{"pane", "w1"}, {"launch_id", launch}}),
              "missing parameter: launch_id, invocation_id, text");
}

TEST(DaemonEditorMethods, LeaseMethodsCheckTheLeaseAndTheToken) {
    EditorHarness h;
    h.setPane("w1", claudeSession("S1"), "> hello");
    h.setPane("w2", claudeSession("S2"));
    std::string launch = h.editors.prepare("w1", std::nullopt).launchID;
    auto lease = ExactPromptEditorLease::decode(
        h.methods.call("editor.callback", Object{{"pane", "w1"},
                                                 {"launch_id", launch},
                                                 {"session_id", "S1"},
                                                 {"invocation_id", "i"},
                                                 {"text", "draft"}}));

    EXPECT_EQ(h.failure("editor.get", Object{{"pane", "w1"}}), "missing parameter: lease_id");
    EXPECT_EQ(h.failure("editor.get", Object{{"pane", "w2"}, {"lease_id", lease.leaseID}}),
              "paneMismatch");
    // An unknown lease gets the same answer as one that belongs to another pane, so the reply
    // doesn't tell a caller which lease IDs exist.
    EXPECT_EQ(h.failure("editor.get", Object{{"pane", "w1"}, {"lease_id", "unknown"}}),
              "paneMismatch");
    EXPECT_EQ(h.failure("editor.update", Object{{"pane", "w1"}, {"lease_id", lease.leaseID}}),
              "missing parameter: text");

    JSON status = h.methods.call("editor.status", Object{{"pane", "w1"}});
    EXPECT_EQ(status.boolMember("configured"), true);
    // The screen does show a prompt box, but the pane already has a lease being edited.
    EXPECT_EQ(status.boolMember("ready"), false);
    EXPECT_EQ(ExactPromptEditorLease::decode(*status.member("active")), lease);

    Object ids{{"pane", "w1"}, {"lease_id", lease.leaseID}};
    Object saveAsText = ids;
    // The string "true" is not taken for the boolean: a save of the wrong type counts as missing
    // instead of being read as false, which would cancel the edit.
    saveAsText.insert_or_assign("save", "true");
    EXPECT_EQ(h.failure("editor.finish", saveAsText), "missing parameter: save");
    Object save = ids;
    save.insert_or_assign("save", true);
    // No update came before this, so the draft is saved as it was opened. The applied report below
    // depends on this step, since only a saved lease accepts one.
    EXPECT_TRUE(ExactPromptEditorFinish::decode(h.methods.call("editor.finish", save)).saved);

    // Only the launch that owns the lease may report it applied.
    EXPECT_EQ(h.failure("editor.applied", ids), "missing parameter: launch_id");
    Object wrongToken = ids;
    wrongToken.insert_or_assign("launch_id", "someone-else");
    EXPECT_EQ(h.failure("editor.applied", wrongToken), "conflict");
    // A launch_id sent along with editor.get is checked as well, even after the lease has ended.
    EXPECT_EQ(h.failure("editor.get", wrongToken), "conflict");
    EXPECT_FALSE(h.editors.wasApplied(lease.leaseID));
    Object token = ids;
    token.insert_or_assign("launch_id", launch);
    EXPECT_EQ(h.methods.call("editor.applied", token), JSON::object({{"applied", true}}));
    EXPECT_TRUE(h.editors.wasApplied(lease.leaseID));
}

TEST(DaemonEditorMethods, BeginExactEditSendsTheKeyOnlyWhenReady) {
    EditorHarness h;
    h.setPane("w1", claudeSession("S1"), "working...");
    std::string launch = h.editors.prepare("w1", std::nullopt).launchID;
    // With the launch activated, the screen is the one thing still missing: BoxReader finds no ">
    // " in "working...".
    h.editors.activate(launch, "w1", "S1");
    EXPECT_TRUE(h.methods.beginExactEdit("w1").isNull()); // no prompt box on the screen
    EXPECT_TRUE(h.multiplexer.sentKeys.empty());

    // An open lease is returned as it stands, without a key and although the screen still shows no
    // prompt box.
    auto lease = h.editors.open(launch, "w1", "S1", "i", "draft", "S1");
    EXPECT_EQ(ExactPromptEditorLease::decode(h.methods.beginExactEdit("w1")), lease);
    EXPECT_TRUE(h.multiplexer.sentKeys.empty());

    // The lease must end first, or the next beginExactEdit would return it again and never send
    // the key.
    h.editors.finish(lease.leaseID, false, "S1");
    h.setPane("w1", claudeSession("S1"), "> draft");
    // The agent opens its editor on "ctrl+g"; here the shim's callback arrives from a thread.
    std::thread shim([&] {
        // The thread opens its lease only after it has seen the key. If it opened one earlier,
        // beginExactEdit could find that lease and return without sending anything.
        for (;;) {
            {
                // The multiplexer's server thread appends to sentKeys under this mutex. The inner
                // block releases it before the sleep, so that the request can get in.
                std::lock_guard<std::mutex> guard(h.multiplexer.mutex);
                if (!h.multiplexer.sentKeys.empty())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The invocation has to be a new one: "i" with the same text would replay the lease
        // cancelled above.
        h.editors.open(launch, "w1", "S1", "i2", "draft", "S1");
    });
    JSON begun = h.methods.beginExactEdit("w1");
    shim.join();
    EXPECT_EQ(h.multiplexer.sentKeys, std::vector<std::vector<std::string>>{{"ctrl+g"}});
    EXPECT_EQ(ExactPromptEditorLease::decode(begun).invocationID, "i2");
}

TEST(DaemonEditorMethods, CompleteExactEditWaitsForTheAppliedReport) {
    EditorHarness h;
    h.setPane("w1", claudeSession("S1"), "> old");
    std::string launch = h.editors.prepare("w1", std::nullopt).launchID;
    auto lease = h.editors.open(launch, "w1", "S1", "i", "old", "S1");
    // The thread starts before completeExactEdit because that call waits for the report made here.
    std::thread shim([&] {
        // The false keeps this polling from counting as a client's touch, as with the real shim.
        while (h.editors.get(lease.leaseID, "S1", false).state == ExactPromptEditorState::editing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        h.editors.markApplied(lease.leaseID, "S1");
    });
    h.methods.completeExactEdit("w1", lease.leaseID, "new text");
    shim.join();
    EXPECT_EQ(h.editors.get(lease.leaseID, "S1").text, "new text");

    // A lease that already ended cannot be completed.
    auto other = h.editors.open(launch, "w1", "S1", "j", "x", "S1");
    h.editors.finish(other.leaseID, false, "S1");
    try {
        h.methods.completeExactEdit("w1", other.leaseID, "y");
        FAIL();
    } catch (const ExactPromptEditorError& error) {
        EXPECT_STREQ(error.what(), "finished");
    }
    // The refused call has not changed the outcome of the cancelled lease.
    EXPECT_EQ(h.editors.get(other.leaseID, "S1").state, ExactPromptEditorState::cancelled);
}

TEST(PromptEditorLaunch, APathWithWhiteSpaceGetsALinkWithout) {
    EXPECT_EQ(PromptEditorLaunch::executablePathForEditor("/opt/tolvan/tolvand"),
              "/opt/tolvan/tolvand");
    std::string link =
        PromptEditorLaunch::executablePathForEditor("/Applications/My Tolvan/tolvand");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(link.rfind("/tmp/tolvan-editor-", 0), 0u);
    // The link's folder name ends in 36 characters, the length of a UUID's text, and "/tolvand"
    // adds 8.
    EXPECT_EQ(link.size(), std::string("/tmp/tolvan-editor-").size() + 36 + 8);
    EXPECT_EQ(modeOf(parentOf(link)), 0700u);
    // read_symlink reads the link itself, so the target need not exist on the machine running the
    // test.
    EXPECT_EQ(std::filesystem::read_symlink(link), "/Applications/My Tolvan/tolvand");
    // One space separates the path from its argument, so a space inside the path could not be told
    // from it.
    EXPECT_EQ(PromptEditorLaunch::editorCommand(link), link + " editor");
    // The link stays on disk after the call, so the test removes its folder.
    std::filesystem::remove_all(parentOf(link));
}

} // namespace
} // namespace tolvan
