// The one-shot methods that act on panes and files, the pane card, bound shell commands and
// agent swap steps, answered by a daemon in this process against the stand-in multiplexer; and
// the method table against the list users read.

#include "core/commands/AgentSwap.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/relays/BoundShell.hpp"
#include "core/editor/DaemonError.hpp"
#include "core/records/Attachments.hpp"
#include "core/records/RecordLocator.hpp"
#include "panex-sim/SimProcess.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"
#include "support/MethodList.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan;

namespace {

// A file that does not exist yet reads as empty text, which lets callers poll for a file that a
// command is about to write.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A TOML basic string holding the text.
std::string tomlString(const std::string& text) {
    // Escapes quotes and backslashes, so a"b becomes "a\"b". Other characters pass unchanged, and
    // a TOML basic string may not hold a raw newline, so the commands given here must stay on one
    // line.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

/// A key map configuration binding each command to a key of its own.
std::string shellBindings(const std::vector<std::pair<std::string, std::string>>& keyed) {
    // The key is inserted without escaping and must hold no quote or backslash; the command goes
    // through tomlString and may hold both.
    std::string text;
    for (const auto& [key, command] : keyed)
        text += "[[keys.command]]\nkey = \"" + key +
                "\"\ntype = \"shell\"\ncommand = " + tomlString(command) + "\n\n";
    return text;
}

// One simulated multiplexer and one daemon serve the whole suite. Panes, the configuration file,
// the artifact folders and the daemon's last snapshot therefore carry over from test to test, and
// a test has to bring about the state it depends on.
class DaemonMethodsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        // The short path also matters for d.sock below, as Unix socket paths are limited to
        // roughly a hundred bytes.
        char tmpl[] = "/tmp/tvdm.XXXXXX";
        work_ = new std::string(::mkdtemp(tmpl));
        ::setenv("TOLVAN_DATA_DIR", (*work_ + "/data").c_str(), 1);
        ::setenv("PANEX_CONFIG_PATH", (*work_ + "/panex.toml").c_str(), 1);
        // Three panes: an agent that asks a question, one that works for long after saying a
        // long message, and a plain shell.
        std::string scenarios = std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios";
        // The temporary stream is flushed and closed at the end of the statement, so the scenario
        // is complete before the simulator starts. The message of 5000 letters is far longer than
        // the 1200 a card keeps.
        std::ofstream(*work_ + "/worker.json")
            << R"({"agent":"claude","title":"Long job","steps":[)"
            << R"({"do":"user","text":"Rewrite the parser"},{"do":"say","text":")"
            << std::string(5000, 'w')
            << R"("},{"do":"work","seconds":900,"activity":"Thinking"}]})";
        // The worker's pane starts in the repo folder, which does not exist yet at this point; it
        // has to be created before the simulator is launched with this layout.
        std::ofstream(*work_ + "/layout.json")
            << R"({"workspaces":[{"label":"methods","cwd":")" << *work_
            << R"(","focus":true,"tabs":[{"label":"t","root":{"type":"split",)"
            << R"("direction":"right","ratio":0.5,"first":{"type":"pane","label":"asker",)"
            << R"("command":["{self}","agent","--scenario",")" << scenarios
            << R"(/question.json"]},"second":{"type":"split","direction":"down","ratio":0.5,)"
            << R"("first":{"type":"pane","label":"worker","cwd":")" << *work_
            << R"(/repo","command":["{self}","agent",)"
            << R"("--scenario",")" << *work_ << R"(/worker.json"]},)"
            << R"("second":{"type":"pane","label":"shell"}}}}]}]})";
        // The worker works in a repository without commits and with one new file of 300 lines.
        std::string repo = *work_ + "/repo";
        // git init creates the folder along with the repository, so the stream opened next has a
        // place to write to.
        std::string init = "git init -q '" + repo + "'";
        (void)!std::system(init.c_str());
        std::ofstream notes(repo + "/notes.txt");
        // 300 lines are more than one review page: the first page holds 200 and points on to
        // offset 200, and offset 299 is the last line.
        for (int i = 1; i <= 300; ++i)
            notes << "note " << i << "\n";
        // Flushes the file now; otherwise its tail could still be in the buffer when a review
        // reads it.
        notes.close();
        // Starts after the layout, the scenario and the repository are in place, since the panes
        // begin running at once.
        sim_ = new simtest::SimProcess(
            {"--layout", *work_ + "/layout.json", "--cols", "120", "--rows", "40"},
            {{"SHELL", "/bin/sh"}});
        auto panex = std::make_shared<const PanexClient>(sim_->socket());
        // The name given here is the machine that cards and review snapshots carry. The record
        // locator looks below the simulator's own folder, where the agents' records are expected.
        auto engine = std::make_shared<AttentionEngine>(
            panex, "testbox", QueueOptions{},
            std::make_shared<RecordLocator>(sim_->dir() + "/records"));
        // Held through a pointer so that TearDownTestSuite decides when this reference goes,
        // rather than static destruction at exit.
        daemon_ = new std::shared_ptr<TolvanDaemon>(TolvanDaemon::make(engine, *work_ + "/d.sock"));
    }
    static void TearDownTestSuite() {
        // The daemon goes before the simulator whose socket its client uses. The folder is removed
        // after both, and work_ is deleted last because the command is built from it.
        delete daemon_;
        delete sim_;
        ::unsetenv("TOLVAN_DATA_DIR");
        ::unsetenv("PANEX_CONFIG_PATH");
        std::string cmd = "rm -rf '" + *work_ + "'";
        (void)!std::system(cmd.c_str());
        delete work_;
    }

    static TolvanDaemon& daemon() { return **daemon_; }
    static JSON call(const std::string& method, const JSON& params) {
        return daemon().handle(method, params);
    }
    /// The error message of a call that must fail.
    static std::string failure(const std::string& method, const JSON& params) {
        // If the call succeeds, the text carries the reply, so a failed comparison with an
        // expected message prints what came back.
        try {
            JSON reply = call(method, params);
            return "no error but " + reply.serialized();
        } catch (const std::exception& error) {
            return error.what();
        }
    }
    static void writeConfig(const std::string& text) {
        // Opening the stream truncates the file, so each call replaces the whole configuration and
        // no binding from an earlier call remains.
        std::ofstream(*work_ + "/panex.toml") << text;
    }
    /// The pane labelled so, once the multiplexer lists it; an agent pane once the multiplexer
    /// lists its agent with its session and the daemon's own view of the pane holds the same one.
    /// The multiplexer lists an agent as soon as its process runs and learns its session only when
    /// the agent reports it. The daemon here runs no refresh loop: its view of a pane is the
    /// snapshot of the last refresh a test asked for, which may have been taken before the session
    /// was known, and the checks of the agent a step was chosen for (a swap's) compare with it.
    static PanexAgent pane(const std::string& label) {
        std::optional<PanexAgent> found;
        bool ready = simtest::waitUntil([&] {
            // Each round starts from nothing, so that a pane found earlier and gone since does not
            // count as ready.
            found.reset();
            const PanexClient& panex = daemon().engine().panex();
            // The shell pane runs no agent and would not appear among the agents, so it is looked
            // up among all panes and needs neither a session nor a refresh.
            for (PanexAgent& row : label == "shell" ? panex.panes() : panex.agents())
                if (row.name == label)
                    found = std::move(row);
            if (!found || label == "shell")
                return found.has_value();
            if (!found->sessionID)
                return false;
            // Refreshes after the multiplexer has reported the session, so the snapshot compared
            // next was taken late enough to hold it.
            daemon().refresh();
            try {
                // Throws while the daemon's view lacks an agent for this pane; that counts as not
                // ready yet and the next round tries again.
                return daemon().agent(found->paneID).sessionID == found->sessionID;
            } catch (const std::exception&) {
                return false;
            }
        });
        // Records a failure without leaving the caller, which goes on with an empty agent; its
        // next checks may then fail too, but this message names the cause.
        if (!ready)
            ADD_FAILURE() << (found ? "no session known in pane " : "no pane ") << label;
        return found.value_or(PanexAgent{});
    }

    // Set in SetUpTestSuite and null before it, so the static helpers above may be used only while
    // the suite runs.
    static std::string* work_;
    static simtest::SimProcess* sim_;
    static std::shared_ptr<TolvanDaemon>* daemon_;
};

std::string* DaemonMethodsTest::work_ = nullptr;
simtest::SimProcess* DaemonMethodsTest::sim_ = nullptr;
std::shared_ptr<TolvanDaemon>* DaemonMethodsTest::daemon_ = nullptr;

} // namespace

TEST_F(DaemonMethodsTest, MissingParametersNameWhatIsMissing) {
    struct Case {
        std::string method;
        std::string params;
        std::string message;
    };
    // A value of the wrong type counts as missing, as with the pane 3 or the size "3", and so do
    // empty or blank texts and data that is not base64. Some methods name their whole group even
    // when one member is at fault: a good name with a bad size still gives "name, size".
    std::vector<Case> cases{
        {"card", R"({"pane":3})", "missing parameter: pane"},
        {"run_command", R"({"command":""})", "missing parameter: command"},
        {"attach", R"({"data":"not base64!"})", "missing parameter: data"},
        {"attachment.begin", R"({"name":"a.txt","size":"3"})", "missing parameter: name, size"},
        {"attachment.chunk", R"({"id":"u","offset":0,"data":"%%%"})",
         "missing parameter: id, offset, data"},
        {"attachment.finalize", R"({})", "missing parameter: id"},
        {"artifact.get", R"({"offset":0})", "missing parameter: id"},
        {"cache.put", R"({"machine":"m","artifact_id":"a","data":"@"})",
         "missing parameter: machine, artifact_id, data"},
        {"cache.get", R"({"machine":"m"})", "missing parameter: machine, artifact_id"},
        {"watch_output", R"({"pane":"w1:p1"})", "missing parameter: pane, text"},
        {"watch_output", R"({"pane":"w1:p1","text":" \t "})", "missing parameter: text"},
        {"unwatch_output", R"({})", "missing parameter: id"},
        {"review.snapshot", R"({"pane":"w1:p1","scope":2})", "missing parameter: scope"},
        {"review.snapshot", R"({"scope":"branch"})", "missing parameter: pane"},
        {"review.file", R"({"snapshot":"s","file":"f"})", "missing parameter: snapshot, pane"},
        {"review.pr", R"({"pane":"w1:p1"})", "missing parameter: snapshot, pane"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.method, JSON::parse(c.params)), c.message) << c.method << c.params;
}

TEST_F(DaemonMethodsTest, UploadedFilesComeBackAsArtifactsInChunks) {
    // The repeating alphabet makes misplaced bytes visible. 6000 is 230 times 26 plus 20, so the
    // second chunk begins with 'u' and cannot pass for the start of the content.
    std::string content(10000, 'x');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    JSON begun = call("attachment.begin", JSON::Object{{"id", "up-1"},
                                                       {"name", "notes.txt"},
                                                       {"size", 10000},
                                                       {"type", "txt"},
                                                       {"destination_pane", "w1:p1"}});
    // A new upload has nothing acknowledged, so the sender begins at offset 0.
    EXPECT_EQ(begun.intMember("acknowledgedBytes"), 0);
    call("attachment.chunk", JSON::Object{{"id", "up-1"},
                                          {"offset", 0},
                                          {"data", base64Encode(content.substr(0, 6000))}});
    // A repeated chunk at an earlier offset is acknowledged without being written twice.
    JSON repeat =
        call("attachment.chunk", JSON::Object{{"id", "up-1"},
                                              {"offset", 0},
                                              {"data", base64Encode(content.substr(0, 6000))}});
    // Still 6000 and not 12000: the count is the position reached in the file, not the sum of the
    // bytes received.
    EXPECT_EQ(repeat.intMember("acknowledgedBytes"), 6000);
    // So is one that begins before the acknowledged offset and runs past it, other bytes and
    // all: none of it is written, and the sender goes on from the offset it is told.
    std::string other = content.substr(0, 8000);
    // Differs from the stored first byte, so an overwrite would change the hash checked after
    // finalizing.
    other[0] = 'X';
    JSON past = call("attachment.chunk",
                     JSON::Object{{"id", "up-1"}, {"offset", 0}, {"data", base64Encode(other)}});
    EXPECT_EQ(past.intMember("acknowledgedBytes"), 6000);
    // Asks the store directly, to show that the number in the reply is also what was kept.
    EXPECT_EQ(Attachments::acknowledgedBytes("up-1"), 6000);
    // Continues exactly at the acknowledged offset with the remaining 4000 bytes, which completes
    // the announced size of 10000.
    call("attachment.chunk", JSON::Object{{"id", "up-1"},
                                          {"offset", 6000},
                                          {"data", base64Encode(content.substr(6000))}});
    JSON staged = call("attachment.finalize", JSON::Object{{"id", "up-1"}});
    EXPECT_EQ(*staged.stringMember("sha256"), Attachments::sha256(content));
    EXPECT_EQ(slurp(*staged.stringMember("path")), content);

    // Finalizing gives the file an identifier of its own; artifact.get takes that one and not the
    // upload's "up-1".
    std::string artifact = *staged.stringMember("artifactID");
    // Asks for 5000 bytes where only 1000 are left. The piece is cut at the end of the file, while
    // size still tells the length of the whole artifact.
    JSON piece =
        call("artifact.get", JSON::Object{{"id", artifact}, {"offset", 9000}, {"length", 5000}});
    EXPECT_EQ(piece.intMember("size"), 10000);
    EXPECT_EQ(piece.intMember("offset"), 9000);
    EXPECT_EQ(*piece.stringMember("id"), artifact);
    EXPECT_EQ(base64Decode(*piece.stringMember("data")), content.substr(9000));
    // Without offset and length the read starts at 0, and these 10000 bytes fit in one reply.
    JSON whole = call("artifact.get", JSON::Object{{"id", artifact}});
    EXPECT_EQ(base64Decode(*whole.stringMember("data")), content);
    EXPECT_EQ(whole.intMember("offset"), 0);

    // Identifiers never reach outside the artifacts folder.
    EXPECT_NE(failure("artifact.get", JSON::Object{{"id", "../data"}}), "");
    EXPECT_NE(failure("artifact.get", JSON::Object{{"id", artifact}, {"offset", 10001}}), "");
    // An upload larger than a file may be is refused before anything is staged.
    EXPECT_NE(failure("attachment.begin",
                      JSON::Object{{"name", "big.bin"}, {"size", std::int64_t{1} << 40}}),
              "");
}

TEST_F(DaemonMethodsTest, PastedFilesAndTheArtifactCache) {
    JSON saved = call("attach", JSON::Object{{"data", base64Encode("PNGDATA")}, {"name", "shot"}});
    std::string path = *saved.stringMember("path");
    EXPECT_EQ(slurp(path), "PNGDATA");
    // rfind with position 0 can match only at the start, so this checks that the path begins with
    // the folder.
    EXPECT_EQ(path.rfind(Attachments::directory() + "/", 0), 0u) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // An artifact that is not cached is an ordinary answer, a null value, and not an error.
    EXPECT_EQ(call("cache.get", JSON::Object{{"machine", "far"}, {"artifact_id", "nothing"}}),
              JSON());
    // A cached artifact is filed under its machine and identifier, whatever they spell.
    std::string bytes = "artifact bytes";
    // An artifact's identifier is the SHA-256 of its bytes, which is what lets cache.put compare
    // the data with the name it is given.
    std::string id = Attachments::sha256(bytes);
    JSON cached = call(
        "cache.put",
        JSON::Object{{"machine", "../../far"}, {"artifact_id", id}, {"data", base64Encode(bytes)}});
    EXPECT_EQ(cached.boolMember("cached"), true);
    EXPECT_EQ(cached.stringMember("path")->rfind(Attachments::cacheDirectory() + "/", 0), 0u)
        << cached.serialized();
    // Bytes that do not hash to their identifier are not cached.
    EXPECT_NE(failure("cache.put", JSON::Object{{"machine", "far"},
                                                {"artifact_id", id},
                                                {"data", base64Encode("other bytes")}}),
              "");
    // The lookup uses the same odd machine name as the store, so both must turn it into the same
    // place.
    JSON back = call("cache.get", JSON::Object{{"machine", "../../far"}, {"artifact_id", id}});
    ASSERT_NE(back.stringMember("data"), nullptr) << back.serialized();
    EXPECT_EQ(base64Decode(*back.stringMember("data")), bytes);
}

TEST_F(DaemonMethodsTest, OnlyBoundShellCommandsRunWithTheActivePaneAndNoInput) {
    std::string out = *work_ + "/shell-out";
    // Writes four environment values, each followed by a bar, then the working directory, then
    // whatever arrives on standard input. The closing cat ends only at end of input, so the
    // command could not finish if its input were left open.
    std::string report = "printf '%s|%s|%s|%s|' \"$PANEX_ACTIVE_PANE_ID\" \"$PANEX_ACTIVE_TAB_ID\" "
                         "\"$PATH\" \"$PANEX_SOCKET_PATH\" > " +
                         out + "; pwd >> " + out + "; cat >> " + out;
    // A binding whose key does not read binds nothing.
    writeConfig(shellBindings(
        {{"prefix+g", report}, {"prefix+nonsense+++", "true"}, {"prefix+e", "exit 3"}}));

    // Of the three variables sent, only the pane's identifier gets through: PATH is not taken from
    // the request, and the tab's value is a number, not a text.
    JSON reply =
        call("run_command", JSON::Object{{"command", report},
                                         {"cwd", *work_},
                                         {"env", JSON::Object{{"PANEX_ACTIVE_PANE_ID", "p1"},
                                                              {"PATH", "/nowhere"},
                                                              {"PANEX_ACTIVE_TAB_ID", 2}}}});
    EXPECT_EQ(reply.serialized(), R"({"finished":true,"started":true,"status":0})");
    std::string fields = slurp(out);
    // The pane's value, its bar, and directly after it the bar of the empty tab value.
    EXPECT_EQ(fields.substr(0, 4), "p1||") << fields;
    EXPECT_EQ(fields.find("/nowhere"), std::string::npos) << fields;
    // The socket is the one the daemon itself talks to, though the request did not name it, and
    // the line after it shows that the command ran in the requested cwd.
    EXPECT_NE(fields.find("|" + sim_->socket() + "|" + *work_ + "\n"), std::string::npos) << fields;
    // A command that fails has still run: its exit status is part of the reply and not an error of
    // the call.
    EXPECT_EQ(call("run_command", JSON::Object{{"command", "exit 3"}}).intMember("status"), 3);

    // "true" is refused because its binding's key cannot be read, and "exit" because the bound
    // text is "exit 3": a command must match a binding as a whole, not by its beginning.
    for (std::string command : {"true", "rm -rf /tmp/nothing", "exit"})
        EXPECT_EQ(failure("run_command", JSON::Object{{"command", command}}),
                  "not a shell command in this machine's panex config: " + command);
}

TEST_F(DaemonMethodsTest, ALongShellCommandIsLeftRunningAndReapedWhenItEnds) {
    std::string pidFile = *work_ + "/long-pid";
    // Called directly to choose the wait: 50 milliseconds run out well before the sleep of half a
    // second ends, so the reply is given while the command is still running.
    JSON reply = BoundShell::run("echo $$ > " + pidFile + "; sleep 0.5", std::nullopt,
                                 processEnvironment(), std::chrono::milliseconds(50));
    // No status is included, since the command has not ended.
    EXPECT_EQ(reply.serialized(), R"({"finished":false,"started":true})");
    std::string pid;
    // The shell creates the file before echo writes to it, so an existing file may still be empty.
    // The newline marks the number as complete.
    ASSERT_TRUE(simtest::waitUntil([&] {
        pid = slurp(pidFile);
        return !pid.empty() && pid.back() == '\n';
    }));
    // The newline would otherwise become part of the /proc path, which would then never exist, and
    // the wait below would succeed at once.
    pid.pop_back();
    // A zombie keeps its /proc entry until it is reaped.
    EXPECT_TRUE(simtest::waitUntil([&] { return ::access(("/proc/" + pid).c_str(), F_OK) != 0; }))
        << "process " << pid << " was not reaped";
}

TEST_F(DaemonMethodsTest, ShellCommandsAsDurableCommandsFocusTheirPaneFirst) {
    std::string out = *work_ + "/durable-out";
    std::string report =
        "printf '%s %s' \"$PANEX_ACTIVE_PANE_ID\" \"$PANEX_ACTIVE_PANE_CWD\" > " + out;
    // The command must be bound before it is sent: the durable route checks the configuration just
    // as run_command does.
    writeConfig(shellBindings({{"prefix+r", report}}));
    PanexAgent target = pane("worker");
    // Here the request names a pane and no environment; the daemon fills in the pane's identifier
    // and folder itself.
    CommandExecutor::Outcome outcome = daemon().runCommand(
        Command{"shell-1", CommandActions::Shell{report, target.paneID}, std::nullopt});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(*outcome.result->stringMember("focused"), target.paneID)
        << outcome.result->serialized();
    EXPECT_EQ(outcome.result->boolMember("finished"), true);
    // Both values must agree with what the multiplexer listed for the worker, so the folder is the
    // pane's own and not the daemon's.
    EXPECT_EQ(slurp(out), target.paneID + " " + target.cwd);

    // "ls" is bound to no key, so the durable route refuses it by throwing instead of returning an
    // outcome.
    EXPECT_THROW(daemon().runCommand(
                     Command{"shell-2", CommandActions::Shell{"ls", std::nullopt}, std::nullopt}),
                 DaemonError);
}

TEST_F(DaemonMethodsTest, OutputWatchesFireOnTextStillToCome) {
    std::string shell = pane("shell").paneID;
    // The sum keeps the typed line apart from its output: the screen shows $((1+1)) as typed, and
    // "already-2-here" appears only once the shell has run the command.
    daemon().engine().panex().sendText(shell, "echo already-$((1+1))-here\n");
    ASSERT_TRUE(simtest::waitUntil([&] {
        return daemon().engine().panex().read(shell, "recent", 50, "text").find("already-2-here") !=
               std::string::npos;
    }));
    // Refused because the text is on the screen already; the wait above made sure of that, as
    // otherwise the watch might be accepted.
    EXPECT_EQ(
        failure("watch_output", JSON::Object{{"pane", shell}, {"text", "already-2-here"}}),
        "panex already_shown: " + shell +
            " already shows \u201calready-2-here\u201d; a watch waits for text still to come");

    OutputWatch watch = OutputWatch::decode(
        call("watch_output", JSON::Object{{"pane", shell}, {"text", " marker-42"}}));
    // The leading space of the text must survive: blank text is refused, but other text is not
    // trimmed.
    EXPECT_EQ(watch.pane, shell);
    EXPECT_EQ(watch.text, " marker-42");
    EXPECT_FALSE(watch.firedAt);
    // The typed line has a quote between the space and the word, and an unexpanded sum, so "
    // marker-42" can come only from the output. Were the typed line to match, the watch would fire
    // before the command ran.
    daemon().engine().panex().sendText(shell, "echo ' 'marker-$((40+2))\n");
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            // The watch is looked up by its identifier on each round, since firing is recorded in
            // the engine's list and not in the decoded copy held here.
            for (const OutputWatch& now : daemon().engine().outputWatches().all())
                if (now.id == watch.id)
                    return now.firedAt.has_value();
            return false;
        },
        std::chrono::seconds(20)));

    // A watch that has fired stays in the list until it is removed, so there is still one to
    // remove.
    EXPECT_EQ(call("unwatch_output", JSON::Object{{"id", watch.id}}).serialized(),
              R"({"removed":true})");
    for (const OutputWatch& left : daemon().engine().outputWatches().all())
        EXPECT_NE(left.id, watch.id);
}

TEST_F(DaemonMethodsTest, CardsAnswerTheItemOrACardBuiltNow) {
    PanexAgent asker = pane("asker");
    std::optional<MachineSnapshot> snapshot;
    // The question reaches the queue only through a refresh, and this daemon does not refresh by
    // itself, so each round asks for one until the agent has asked.
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            snapshot = daemon().refresh();
            return snapshot && !snapshot->queue.empty();
        },
        std::chrono::seconds(20)));
    // The asker is waiting in the queue, so the answer is the queue's item itself, with its
    // fingerprint and kind at the top level.
    JSON item = call("card", JSON::Object{{"pane", asker.paneID}});
    ASSERT_NE(item.member("fingerprint"), nullptr) << item.serialized();
    EXPECT_EQ(*item.stringMember("kind"), "question");

    PanexAgent worker = pane("worker");
    JSON built = call("card", JSON::Object{{"pane", worker.paneID}});
    // The worker has no item in the queue. Its answer is an object with the single member "card",
    // which is how a caller can tell the two kinds apart.
    ASSERT_EQ(built.asObject()->size(), 1u) << built.serialized();
    Card card = Card::decode(*built.member("card"));
    EXPECT_EQ(card.machine, "testbox");
    EXPECT_EQ(card.space, "methods");
    EXPECT_TRUE(card.hasRecord);
    EXPECT_EQ(card.asked, "Rewrite the parser");
    // The message has 5000 letters and the card keeps 1200 of them.
    EXPECT_EQ(card.lastMessage, std::string(1200, 'w'));
    ASSERT_TRUE(card.screenTail);
    EXPECT_NE(card.screenTail->find("w"), std::string::npos);

    EXPECT_EQ(failure("card", JSON::Object{{"pane", "w9:p9"}}), "no agent in pane w9:p9");
}

TEST_F(DaemonMethodsTest, SwapStepsCheckThePaneBeforePreparing) {
    PanexAgent asker = pane("asker");
    // Each action is sent under the same command identifier, and runCommand still carries out each
    // one: the results below differ with the action and not with the identifier.
    auto run = [](CommandAction action) {
        return daemon().runCommand(Command{"swap", std::move(action), std::nullopt});
    };
    auto failureOf = [&](CommandAction action) -> std::string {
        try {
            run(std::move(action));
            return "no error";
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    // The third value is the agent the step was chosen for. It differs from the one in the pane
    // while the session matches, and that alone stops the preparation.
    EXPECT_EQ(failureOf(CommandActions::PrepareAgentSwap{asker.paneID, "codex", "codex",
                                                         asker.sessionID}),
              "The pane's agent changed; choose Swap to Agent again");
    // The reverse case: the agent is right but the session is another one, as after the agent was
    // restarted in the same pane.
    EXPECT_EQ(failureOf(CommandActions::SwapAgent{asker.paneID, "codex", asker.agent,
                                                  std::string("another-session")}),
              "The pane's agent changed; choose Swap to Agent again");
    EXPECT_EQ(failureOf(CommandActions::PrepareAgentSwap{"w9:p9", "codex", "claude", std::nullopt}),
              "no agent in pane w9:p9");

    // Now both agent and session are those in the pane, as pane() waited for the daemon's view to
    // hold the same session; with an older view this step would be refused as well.
    CommandExecutor::Outcome prepared =
        run(CommandActions::PrepareAgentSwap{asker.paneID, "codex", asker.agent, asker.sessionID});
    ASSERT_TRUE(prepared.result);
    const auto* folder = prepared.result->stringMember("folder");
    ASSERT_NE(folder, nullptr) << prepared.result->serialized();
    // The folder lies in the data directory that the suite set through the environment. The later
    // steps name the preparation by this path.
    EXPECT_EQ(folder->rfind(*work_ + "/data/handoffs/", 0), 0u) << *folder;
    CommandExecutor::Outcome cancelled =
        run(CommandActions::CancelAgentSwap{asker.paneID, *folder});
    EXPECT_EQ(*cancelled.result->stringMember("phase"), "canceled")
        << cancelled.result->serialized();
    // Cancelling leaves the preparation readable: its status can still be asked for and stays
    // "canceled".
    EXPECT_EQ(
        *run(CommandActions::AgentSwapStatus{asker.paneID, *folder}).result->stringMember("phase"),
        "canceled");
    // The folder comes from the caller, so a path that is not a known preparation is refused
    // before anything is confirmed.
    EXPECT_EQ(failureOf(CommandActions::ConfirmAgentSwap{asker.paneID, "../../etc"}),
              "Unknown swap preparation");
}

TEST_F(DaemonMethodsTest, ReviewOfTheWorktreeAnAgentWorksIn) {
    PanexAgent worker = pane("worker");
    JSON snapshot =
        call("review.snapshot", JSON::Object{{"pane", worker.paneID}, {"scope", "branch"}});
    EXPECT_EQ(*snapshot.stringMember("machine"), "testbox");
    // The repository has no commit, so the snapshot leaves the head out.
    EXPECT_EQ(snapshot.member("head"), nullptr);
    std::string id = *snapshot.stringMember("id");
    // Files are asked for by the identifier the snapshot gave them and not by path, so the row has
    // to be found first.
    std::string file;
    for (const JSON& row : *snapshot.arrayMember("files"))
        if (*row.stringMember("path") == "notes.txt")
            file = *row.stringMember("id");
    ASSERT_FALSE(file.empty()) << snapshot.serialized();

    JSON::Object ask{{"snapshot", id}, {"pane", worker.paneID}, {"file", file}};
    // More than a page may hold: the reply has 200 of the 300 lines and gives 200 as the offset to
    // go on from.
    ask["limit"] = 1000;
    JSON page = call("review.file", ask);
    EXPECT_EQ(page.arrayMember("lines")->size(), 200u);
    EXPECT_EQ(page.intMember("nextOffset"), 200);
    // A limit of 0 is raised to one line. Offsets count from 0, so 299 is the line that reads
    // "note 300".
    ask["limit"] = 0;
    ask["offset"] = 299;
    page = call("review.file", ask);
    ASSERT_EQ(page.arrayMember("lines")->size(), 1u);
    EXPECT_EQ(*page.arrayMember("lines")->front().stringMember("text"), "note 300");
    // An offset past every line is an empty last page, not the first one.
    ask.erase("limit");
    // As a double this rounds to 2 to the power of 63, one more than the largest signed 64-bit
    // integer, so it cannot simply be converted to one.
    ask["offset"] = 9223372036854775807.0;
    page = call("review.file", ask);
    EXPECT_TRUE(page.arrayMember("lines")->empty()) << page.serialized();
    // The absence of nextOffset is what tells a reader that no page follows.
    EXPECT_EQ(page.member("nextOffset"), nullptr);
    // Numbers that are not whole, or not numbers, are refused rather than read as another page
    // or page size.
    struct Case {
        const char* key;
        JSON value;
        std::string message;
    };
    // The value -1 is a whole number, so it passes the first check and is refused by the range
    // check instead; that message also shows 200 as the limit used when none is given.
    for (const Case& c : std::vector<Case>{
             {"offset", 2.5, "invalid parameter: offset: not a whole number"},
             {"offset", "3", "invalid parameter: offset: not a whole number"},
             {"limit", "9", "invalid parameter: limit: not a whole number"},
             {"limit", JSON::Object{}, "invalid parameter: limit: not a whole number"},
             {"offset", -1, "Invalid review page offset -1, limit 200."},
         }) {
        // Built anew for each case, so that a bad value under one key does not remain when the
        // next case tests the other.
        JSON::Object bad{{"snapshot", id}, {"pane", worker.paneID}, {"file", file}};
        bad[c.key] = c.value;
        EXPECT_EQ(failure("review.file", bad), c.message) << c.key << " " << c.value.serialized();
    }
    // Scopes are matched by exact case, and an unknown one is reported as missing, like one of the
    // wrong type.
    EXPECT_EQ(
        failure("review.snapshot", JSON::Object{{"pane", worker.paneID}, {"scope", "Branch"}}),
        "missing parameter: scope");

    // Without a commit there is no pull request to ask GitHub about.
    JSON pr = call("review.pr", JSON::Object{{"snapshot", id}, {"pane", worker.paneID}});
    EXPECT_EQ(*pr.stringMember("state"), "unavailable");
    // The field is present but empty, as there is no commit it could name.
    EXPECT_EQ(*pr.stringMember("reviewedHead"), "");
    EXPECT_EQ(*pr.stringMember("problem"),
              "This repository has no commit yet. Local review is available.");

    EXPECT_EQ(failure("review.pr", JSON::Object{{"snapshot", id}, {"pane", "w1:p9"}}),
              "no agent in pane review snapshot for this pane");
    // A snapshot identifier the daemon does not hold gets a message of its own, even though the
    // pane and the file are good.
    EXPECT_EQ(failure("review.file",
                      JSON::Object{{"snapshot", "gone"}, {"pane", worker.paneID}, {"file", file}}),
              "Review snapshot gone is no longer available.");
    EXPECT_EQ(failure("review.snapshot", JSON::Object{{"pane", "w9:p9"}, {"scope", "uncommitted"}}),
              "no agent in pane w9:p9");
}

TEST_F(DaemonMethodsTest, NoSwapWhileAMessageWaitsForTheTurnToEnd) {
    PanexAgent worker = pane("worker");
    // Working in the daemon's own snapshot, which the command reads: one an earlier test took
    // while the agent was still saying its message has it not working yet.
    ASSERT_TRUE(simtest::waitUntil([&] {
        // A refresh may give no snapshot; that round then counts as not working yet and is
        // repeated.
        const std::optional<MachineSnapshot> snapshot = daemon().refresh();
        if (snapshot)
            for (const PanexAgent& agent : snapshot->agents)
                if (agent.paneID == worker.paneID)
                    return agent.status.kind == panex::AgentStatus::Case::working;
        return false;
    }));
    // The reply may arrive on another thread, so it is handed over under the lock. The callback
    // refers to these three locals, which must therefore exist until it has run.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<CommandReply> held;
    daemon().commands().submit(Command{"held-1",
                                       [&] {
                                           // The fields are set by name inside a lambda called on
                                           // the spot, which leaves the prompt's other fields at
                                           // their defaults.
                                           CommandActions::Prompt prompt;
                                           prompt.pane = worker.paneID;
                                           prompt.text = "after this";
                                           return prompt;
                                       }(),
                                       std::nullopt},
                               [&](const CommandReply& reply) {
                                   std::lock_guard guard(lock);
                                   held = reply;
                                   changed.notify_all();
                               });
    {
        std::unique_lock wait(lock);
        // The condition is checked before waiting, so a reply that came before this point is not
        // missed.
        ASSERT_TRUE(
            changed.wait_for(wait, std::chrono::seconds(20), [&] { return held.has_value(); }));
        // The worker's turn is still running, so the prompt is kept back, and it is this waiting
        // message that must stop the swap.
        EXPECT_EQ(held->status, CommandReply::Status::held);
    }
    // Read again so that the session sent with the swap matches the daemon's present view; with an
    // outdated one the refusal could be about a changed agent and not about the queue.
    worker = pane("worker");
    try {
        daemon().runCommand(Command{
            "swap-held",
            CommandActions::PrepareAgentSwap{worker.paneID, "codex", "claude", worker.sessionID},
            std::nullopt});
        ADD_FAILURE() << "prepared a swap with a held message";
    } catch (const AgentSwap::Failure& failure) {
        // Agent and session are right here, so the held message is the reason left for refusing.
        // An exception of another type is not caught and fails the test.
        EXPECT_EQ(failure.description(), "Send the queued messages before swapping agents");
    }
}

// The daemon's method table is the protocol: what a request may name, what users read of it
// (docs/tolvand.md) and what ping announces. A method answered but not listed, listed but not
// answered, or a capability announced for no method (or a method's capability not announced)
// is a fault of one of them.
TEST_F(DaemonMethodsTest, TheMethodTableIsTheListUsersReadAndWhatPingAnnounces) {
    const std::string page = std::string(TOLVAN_SOURCE_DIR) + "/docs/tolvand.md";
    std::map<std::string, std::set<std::string>> documented =
        tolvantest::documentedMethods(page, "## tolvand's methods");
    // Stops here if the heading or its list was not found; otherwise each method of the table
    // would be reported as undocumented.
    ASSERT_FALSE(documented.empty()) << page;

    const DaemonMethodTable& table = TolvanDaemon::methods();
    // Two loops, one for each direction: this one finds methods missing from the page, the next
    // one finds entries the table does not answer.
    for (const std::string& name : table.names())
        EXPECT_TRUE(documented.contains(name)) << name << " is answered but not listed in " << page;
    for (const auto& [name, capabilities] : documented)
        EXPECT_NE(table.find(name), nullptr) << name << " is listed but not answered";

    std::set<std::string> documentedCapabilities;
    for (const auto& [name, capabilities] : documented) {
        documentedCapabilities.insert(capabilities.begin(), capabilities.end());
        // A listed method the table lacks was reported above, so it is passed over here and not
        // dereferenced.
        if (const DaemonMethod* method = table.find(name))
            EXPECT_EQ(
                std::set<std::string>(method->capabilities.begin(), method->capabilities.end()),
                capabilities)
                << name;
    }

    std::set<std::string> announced;
    JSON ping = call("ping", JSON::Object{});
    ASSERT_NE(ping.objectMember("capabilities"), nullptr) << ping.serialized();
    // Each capability must be announced as true. A false one would still add its name to the set
    // and pass the comparison below, so the value is checked on its own.
    for (const auto& [name, value] : *ping.objectMember("capabilities")) {
        EXPECT_EQ(value.asBool(), std::optional<bool>(true)) << name;
        announced.insert(std::string(name));
    }
    // Compared as sets: a capability shared by several methods counts once, and a name found on
    // just one side fails the test.
    EXPECT_EQ(announced, documentedCapabilities);
}
