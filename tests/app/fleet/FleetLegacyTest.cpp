// Commands to an older tolvand whose link grants no commands: each action becomes one-shot
// requests (edits typed and waited for, images uploaded inline), shell text and raw multiplexer
// requests are refused with nothing sent, one machine's commands never overlap, and a successful
// answer keeps its prediction until a snapshot shows the change or 2 seconds pass.

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/commands/LegacyCommandRoad.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

namespace fleetlegacy {

// Puts an agent in a fixed workspace and tab. Its kind, "myagent", comes back in the expected
// "agent_prompt" parameters of the table below, so the two must change together.
PanexAgent paneAgent(const std::string& pane) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = "myagent"; // no known kind and no input plugin: the plain prompt rules
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::working);
    return agent;
}

// The machine's name must be the "A" under which Legacy adds it to the fleet. takenAt is read at
// each call, so a snapshot built again later in a test carries its own time.
MachineSnapshot twoPanes() {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    s.agents = {paneAgent("p1"), paneAgent("p2")};
    return s;
}

/// What a scripted request answers: a result, or the daemon's error.
struct Answer {
    // Whether this holds a value decides between success and error. A null JSON is still a value,
    // so ok(JSON()) is a success and message counts only when this is empty.
    std::optional<JSON> result;
    std::string message;
};
Answer ok(JSON result) {
    return {std::move(result), {}};
}
Answer error(std::string message) {
    return {std::nullopt, std::move(message)};
}

/// A method and its parameters as the daemon received them.
struct Request {
    std::string method;
    JSON params;
    // Both times come from the daemon's side: began as the request reaches the handler, ended once
    // its delay is over and its answer is made. The test of overlapping commands compares them
    // across requests.
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point ended;
};

/// A fleet linked to a scripted older daemon: its grant has no commands, and every one-shot
/// request it receives (but the multiplexer ping) is recorded and answered by `script` (the
/// call count of that method so far is given).
struct Legacy {
    using Script = std::function<Answer(const std::string&, const JSON&, int)>;
    // Holds the daemon's socket and the fleet's config file. Declared first, it is destroyed last,
    // after everything that uses a path inside it.
    TempDir dir;
    std::unique_ptr<ScriptedDaemon> daemon;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::vector<std::string> failures;
    // Guards the two members marked below, which the daemon's request handler uses while the
    // test's own code sets or copies them.
    std::mutex lock;
    std::vector<Request> requests; // lock
    Script script;                 // lock
    // Atomic, so a test can set it after the daemon has started without taking the lock.
    std::atomic<int> delayMs{0};   // how long each recorded request takes

    Legacy() {
        daemon = std::make_unique<ScriptedDaemon>(dir.path() + "/d.sock");
        daemon->grant = JSON::Object{};
        // Encoded once and captured by value: each subscription, also that of a machine removed
        // and added again, is sent the same two panes with the same takenAt.
        JSON pushed = twoPanes().encode();
        daemon->onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        // Answers one request in three steps: count the earlier requests of its method and copy
        // the script under the lock, wait and run the script without it, then record the request
        // under the lock again. Holding the lock throughout would block sent() and setScript() for
        // the whole delay. As the record comes last, sent() does not show a request still under
        // way.
        daemon->onRequest = [this](const JSON& request) {
            auto began = std::chrono::steady_clock::now();
            std::string method(*request.stringMember("method"));
            JSON params = *request.member("params");
            Script answer;
            int asked = 0;
            {
                std::lock_guard guard(lock);
                // The request at hand is not recorded yet, so the first one of a method is given
                // 0, the second 1, and so on, whatever other methods came between.
                for (const Request& seen : requests)
                    asked += seen.method == method;
                answer = script;
            }
            // The fleet's own liveness check of the multiplexer is no part of any command.
            const SharedString* inner = params.stringMember("method");
            // Only the ping is let through unrecorded, and before the delay. Another "panex"
            // request would be recorded, which is how the table would notice a raw multiplexer
            // request that was sent although it should be refused.
            if (method == "panex" && inner && *inner == "ping")
                return JSON::object({{"id", *request.member("id")}, {"result", JSON::object({})}});
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            // Without a script a request succeeds with a null result.
            Answer a = answer ? answer(method, params, asked) : ok(JSON());
            {
                std::lock_guard guard(lock);
                requests.push_back({method, params, began, std::chrono::steady_clock::now()});
            }
            if (a.result)
                return JSON::object({{"id", *request.member("id")}, {"result", *a.result}});
            // The message is what the command's reply must carry as its error, as the case with
            // "no such pane" checks.
            return JSON::object(
                {{"id", *request.member("id")},
                 {"error", JSON::object({{"code", "failed"}, {"message", a.message}})}});
        };
        // The temporary stream is closed at the end of this statement, so the empty file exists
        // before the config is read from it.
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->commands.onCommandFailed = [this](const std::string& text) {
            failures.push_back(text);
        };
        // The grant and both handlers are in place before the daemon starts, and the daemon runs
        // before the machine is added, so the first link already meets the scripted behaviour.
        daemon->start();
        fleet->add("A", Endpoint::local(daemon->socket()));
        bool linked = main->runUntil(
            [&] { return fleet->machine("A")->connected() && fleet->machine("A")->link; }, 10);
        // An ASSERT cannot be used in a constructor; a link that did not come up marks the test as
        // failed, but its body still runs.
        EXPECT_TRUE(linked);
    }
    // The order matters: the fleet goes while its daemon still exists, then the daemon while lock,
    // requests and script do. Left to the members' own order those three would be destroyed before
    // the daemon, being declared after it, although its handler uses them.
    ~Legacy() {
        fleet.reset();
        daemon.reset();
    }
    void setScript(Script s) {
        std::lock_guard guard(lock);
        script = std::move(s);
    }
    // Returns a copy, so a test can walk through it while the daemon records further requests.
    std::vector<Request> sent() {
        std::lock_guard guard(lock);
        return requests;
    }
    /// Runs the action and waits for its reply.
    CommandReply run(const CommandAction& action, Outbox::Prediction predict = nullptr) {
        std::optional<CommandReply> reply;
        fleet->run("A", action, std::move(predict), [&](const CommandReply& r) { reply = r; });
        EXPECT_TRUE(main->runUntil([&] { return reply.has_value(); }, 10));
        // After 10 seconds without a reply the caller gets a failed one, so its checks report a
        // mismatch instead of reading an empty optional.
        return reply.value_or(CommandReply::failed("", "no reply"));
    }
};

// An empty list gives an empty array, which is not the same as leaving "keys" out: the table
// expects the first for a prompt typed as it stands and the second for an input without keys.
JSON keys(std::initializer_list<const char*> list) {
    std::vector<JSON> items;
    for (const char* key : list)
        items.emplace_back(key);
    return JSON(items);
}

/// "agent_prompt" answers the texts in turn (the last one again), "attach" stores under
/// /s/<n>, every other request answers {"ok": true}.
Legacy::Script prompts(std::vector<JSON> reads) {
    // The count picks the text and stops at the last one: with "he", "he", "hello" the third read
    // and all later ones show "hello". The list must hold at least one text, or size() - 1 wraps
    // around.
    return [reads](const std::string& method, const JSON&, int asked) {
        if (method == "agent_prompt")
            return ok(reads[std::min<std::size_t>(asked, reads.size() - 1)]);
        // The count starts at 0 for each script's first upload, so two images of one command are
        // stored as /s/1 and /s/2.
        if (method == "attach")
            return ok(JSON::object({{"path", "/s/" + std::to_string(asked + 1)}}));
        // An answer gets a result of its own, which the answer cases expect to find unchanged in
        // the command's reply.
        if (method == "answer")
            return ok(JSON::object({{"applied", JSON::object({{"method", "keys"}})}}));
        return ok(JSON::object({{"ok", true}}));
    };
}

Fingerprint fingerprint() {
    return Fingerprint{"A", "p1", 3, AttentionKind::question, "h"};
}

// Encodes the expected request with AnswerRequest itself: the table thus checks which text the
// answer carries and that its other fields are kept, not how the fields are written on the wire.
JSON answerParams(std::optional<std::string> text) {
    AnswerRequest request{fingerprint(), "1", std::move(text), "key-1", std::nullopt};
    return request.encode();
}

TEST(FleetLegacy, EachActionBecomesItsOneShotRequestsAndItsReply) {
    const JSON okResult = JSON::object({{"ok", true}});
    const JSON promptCall = JSON::object({{"pane", "p1"}, {"kind", "myagent"}});
    struct Case {
        const char* name;
        CommandAction action;
        Legacy::Script script;
        // The complete list in the order of sending; an empty one means the action must reach the
        // daemon with nothing.
        std::vector<std::pair<std::string, JSON>> requests;
        std::optional<std::string> error; // nothing: done
        std::optional<JSON> result;
        // True in the table for the prompts and answers that succeed; inputs, failed commands and
        // send now leave no entry behind.
        bool held; // the entry stays answered with its prediction
    };
    // Has no text of its own. With two images its text becomes their paths, "/s/1\n/s/2"; with
    // none it stays absent instead of turning into an empty text.
    AnswerRequest bare{fingerprint(), "1", std::nullopt, "key-1", std::nullopt};
    // The edit from "hel" to "hello" shows the reckoning: the prompt reads "he", so "llo" is
    // typed, the next read still shows "he" and the third shows "hello", which makes three reads
    // around one input. An edit whose end is already shown needs one read and sends just its keys.
    // A prompt that reads as 4 is no text, so the command fails before anything is typed.
    std::vector<Case> cases = {
        {"input without an edit",
         CommandActions::Input{"p1", "hi", {"Enter"}, std::nullopt},
         prompts({"x"}),
         {{"input", JSON::object({{"pane", "p1"}, {"text", "hi"}, {"keys", keys({"Enter"})}})}},
         std::nullopt,
         okResult,
         false},
        {"input with an empty text sends no text",
         CommandActions::Input{"p1", "", {}, std::nullopt},
         prompts({"x"}),
         {{"input", JSON::object({{"pane", "p1"}})}},
         std::nullopt,
         okResult,
         false},
        // The prompt does not show the edit's start, so the edit is typed from what it shows,
        // and the command waits until the prompt shows the edit's end.
        {"input with an edit",
         CommandActions::Input{"p1", "ignored", {}, PromptEdit{"hel", "hello", {}, {}, {}}},
         prompts({"he", "he", "hello"}),
         {{"agent_prompt", promptCall},
          {"input", JSON::object({{"pane", "p1"}, {"text", "llo"}})},
          {"agent_prompt", promptCall},
          {"agent_prompt", promptCall}},
         std::nullopt,
         okResult,
         false},
        {"input with an edit whose prompt reads as a number",
         CommandActions::Input{"p1", std::nullopt, {}, PromptEdit{"a", "ab", {}, {}, {}}},
         prompts({JSON(4)}),
         {{"agent_prompt", promptCall}},
         "The agent's prompt changed",
         std::nullopt,
         false},
        {"input with an edit already shown types nothing and does not wait",
         CommandActions::Input{"p1", std::nullopt, {"Enter"}, PromptEdit{"x", "done", {}, {}, {}}},
         prompts({"done"}),
         {{"agent_prompt", promptCall},
          {"input", JSON::object({{"pane", "p1"}, {"keys", keys({"Enter"})}})}},
         std::nullopt,
         okResult,
         false},
        {"an exact edit sends nothing",
         CommandActions::Input{"p1", std::nullopt, {}, PromptEdit{"a", "b", {}, true, {}}},
         prompts({"a"}),
         {},
         "missing",
         std::nullopt,
         false},
        {"a prompt typed as it stands sends an empty key list",
         CommandActions::Prompt{"p1", "hi", "hi", SendMode::steerNow, {}, std::nullopt},
         prompts({"x"}),
         {{"input", JSON::object({{"pane", "p1"}, {"keys", keys({})}})}},
         std::nullopt,
         okResult,
         true},
        {"a prompt with an image uploaded inline",
         CommandActions::Prompt{"p1",
                                "look",
                                std::nullopt,
                                SendMode::afterTurn,
                                {CommandImage::inlineData("PNG", "png", "a.png")},
                                std::nullopt},
         prompts({"x"}),
         {{"attach",
           JSON::object({{"data", base64Encode("PNG")}, {"type", "png"}, {"name", "a.png"}})},
          {"prompt", JSON::object({{"pane", "p1"}, {"text", "look\n/s/1"}})}},
         std::nullopt,
         okResult,
         true},
        {"an answer with images only",
         CommandActions::Answer{
             bare, {CommandImage::inlineData("1", "png"), CommandImage::inlineData("2", "jpeg")}},
         prompts({"x"}),
         {{"attach", JSON::object({{"data", base64Encode("1")}, {"type", "png"}})},
          {"attach", JSON::object({{"data", base64Encode("2")}, {"type", "jpeg"}})},
          {"answer", answerParams("/s/1\n/s/2")}},
         std::nullopt,
         JSON::object({{"applied", JSON::object({{"method", "keys"}})}}),
         true},
        {"an answer without text or images goes unchanged",
         CommandActions::Answer{bare, {}},
         prompts({"x"}),
         {{"answer", answerParams(std::nullopt)}},
         std::nullopt,
         JSON::object({{"applied", JSON::object({{"method", "keys"}})}}),
         true},
        {"an image the machine did not store fails the prompt before it is sent",
         CommandActions::Prompt{"p1",
                                "look",
                                std::nullopt,
                                SendMode::afterTurn,
                                {CommandImage::inlineData("PNG", "png")},
                                std::nullopt},
         [](const std::string&, const JSON&, int) { return ok(JSON::object({})); },
         {{"attach", JSON::object({{"data", base64Encode("PNG")}, {"type", "png"}})}},
         "the machine did not store the attachment",
         std::nullopt,
         false},
        {"a swap is refused",
         CommandActions::SwapAgent{"p1", "codex", "myagent", std::nullopt},
         prompts({"x"}),
         {},
         "Update this machine’s Tolvan to swap agents with context",
         std::nullopt,
         false},
        {"shell text is refused",
         CommandActions::Shell{"rm -rf ~", "p1"},
         prompts({"x"}),
         {},
         LegacyCommandRoad::refusal,
         std::nullopt,
         false},
        {"a raw multiplexer request is refused",
         CommandActions::Panex{"pane.send_text", {{"pane_id", "$focused"}, {"text", "x"}}},
         prompts({"x"}),
         {},
         LegacyCommandRoad::refusal,
         std::nullopt,
         false},
        {"a failing request fails the command",
         CommandActions::Input{"p1", "hi", {}, std::nullopt},
         [](const std::string&, const JSON&, int) { return error("no such pane"); },
         {{"input", JSON::object({{"pane", "p1"}, {"text", "hi"}})}},
         "no such pane",
         std::nullopt,
         false},
        {"send now sends nothing",
         CommandActions::SendNow{"m-1"},
         prompts({"x"}),
         {},
         std::nullopt,
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fleet and daemon for each case, so the counts given to the script and the outbox
        // start from nothing.
        Legacy f;
        f.setScript(c.script);
        CommandReply reply = f.run(c.action);
        if (c.error) {
            EXPECT_EQ(reply.status, CommandReply::Status::failed);
            EXPECT_EQ(reply.error, c.error);
        } else {
            EXPECT_EQ(reply.status, CommandReply::Status::done);
            EXPECT_EQ(reply.result, c.result);
        }
        // Nothing more goes out after the reply.
        f.main->runFor(0.1);
        std::vector<Request> sent = f.sent();
        // The loop indexes both lists with i, so their sizes must agree first. A mismatch ends the
        // whole test, and the cases after this one do not run.
        ASSERT_EQ(sent.size(), c.requests.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].method, c.requests[i].first) << i;
            EXPECT_EQ(sent[i].params, c.requests[i].second)
                << i << " " << sent[i].params.serialized();
        }
        // Looked at about 0.1 seconds after the reply, well inside the 2 seconds an answered entry
        // is kept. No prediction is passed here, and a held entry stays all the same.
        ASSERT_EQ(f.fleet->outbox().entries.size(), c.held ? 1u : 0u);
        if (c.held)
            EXPECT_TRUE(f.fleet->outbox().entries[0].answeredAt.has_value());
    }
}

TEST(FleetLegacy, AnEditThatNeverShowsFailsAfterItsWait) {
    Legacy f;
    // A single text is repeated for every read, so the prompt never gets from "he" to "hey"
    // however often it is asked.
    f.setScript(prompts({"he"}));
    auto began = std::chrono::steady_clock::now();
    CommandReply reply =
        f.run(CommandActions::Input{"p1", std::nullopt, {}, PromptEdit{"he", "hey", {}, {}, {}}});
    // Only the lower bound is checked here; the upper one is the 10 seconds that run() waits for a
    // reply.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(reply.error, "The edited prompt did not appear");
    // The first request is the read of the prompt, the second types what is missing from "he" to
    // "hey".
    EXPECT_EQ(f.sent()[1].params, JSON::object({{"pane", "p1"}, {"text", "y"}}));
}

TEST(FleetLegacy, OneMachinesCommandsRunOneAfterAnother) {
    Legacy f;
    f.setScript(prompts({"x"}));
    // Long enough for an overlap to show: a second request sent without waiting would begin before
    // the first one's 150 ms had ended.
    f.delayMs = 150;
    std::vector<std::string> order;
    // All three are handed over before the main queue is run to wait for a reply, so keeping them
    // apart is left to the fleet.
    for (const char* text : {"one", "two", "three"})
        f.fleet->run("A", CommandActions::Input{"p1", text, {}, std::nullopt}, nullptr,
                     [&order, text](const CommandReply& reply) {
                         EXPECT_EQ(reply.status, CommandReply::Status::done);
                         order.push_back(text);
                     });
    ASSERT_TRUE(f.main->runUntil([&] { return order.size() == 3; }, 10));
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "three"}));
    std::vector<Request> sent = f.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Ties the two orders together: the requests must reach the daemon in the order in which
        // the replies came back.
        EXPECT_EQ(*sent[i].params.stringMember("text"), order[i]);
        if (i > 0)
            EXPECT_GE(sent[i].began, sent[i - 1].ended) << i;
    }
}

TEST(FleetLegacy, AnAnsweredPredictionShowsUntilASnapshotSettlesItOrTwoSecondsPass) {
    // Serves twice: as the prediction given with the command, and to build the snapshot that
    // really shows the change. The prompt itself closes no pane; the missing p2 just makes the
    // prediction visible.
    auto closeP2 = [](MachineSnapshot& s) {
        s.agents.eraseIf([](const PanexAgent& a) { return a.paneID == "p2"; });
    };
    // Counts what the fleet shows, with predictions applied: 1 while p2 is predicted away, 2
    // without the prediction.
    auto shownPanes = [](Legacy& f) { return f.fleet->machine("A")->snapshot()->agents.size(); };
    CommandActions::Prompt prompt{"p1", "hi", std::nullopt, SendMode::afterTurn, {}, std::nullopt};
    {
        SCOPED_TRACE("settled by the snapshot that shows the change");
        Legacy f;
        f.setScript(prompts({"x"}));
        EXPECT_EQ(f.run(prompt, closeP2).status, CommandReply::Status::done);
        EXPECT_EQ(shownPanes(f), 1u);
        ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
        // A snapshot that does not show it yet keeps it (inside the settle window).
        f.fleet->applySnapshot(twoPanes(), "A");
        EXPECT_EQ(shownPanes(f), 1u);
        EXPECT_EQ(f.fleet->outbox().entries.size(), 1u);
        MachineSnapshot changed = twoPanes();
        closeP2(changed);
        f.fleet->applySnapshot(changed, "A");
        EXPECT_TRUE(f.fleet->outbox().entries.empty());
        // With the entry gone nothing hides p2 any more, so a snapshot that has it again shows
        // both panes.
        f.fleet->applySnapshot(twoPanes(), "A");
        EXPECT_EQ(shownPanes(f), 2u);
    }
    {
        SCOPED_TRACE("expired without a snapshot");
        Legacy f;
        f.setScript(prompts({"x"}));
        EXPECT_EQ(f.run(prompt, closeP2).status, CommandReply::Status::done);
        // The two waits lie on either side of the 2 seconds: 1.5 seconds after the reply the entry
        // must still be there, and at 2.4 it must be gone.
        f.main->runFor(1.5);
        EXPECT_EQ(shownPanes(f), 1u);
        EXPECT_EQ(f.fleet->outbox().entries.size(), 1u);
        f.main->runFor(0.9);
        EXPECT_TRUE(f.fleet->outbox().entries.empty());
        // No new snapshot was applied: dropping the entry alone brings p2 back from the last one.
        EXPECT_EQ(shownPanes(f), 2u);
    }
}

TEST(FleetLegacy, AMachineRemovedWhileItsCommandRunsHearsNothingOfIt) {
    Legacy f;
    f.setScript(prompts({"x"}));
    // Outlasts the 0.1 seconds before the removal, so the request is still being answered when its
    // machine goes; the 0.6 seconds afterwards leave time for its late result to arrive.
    f.delayMs = 300;
    std::vector<CommandReply> replies;
    f.fleet->run(
        "A",
        CommandActions::Prompt{"p1", "hi", std::nullopt, SendMode::afterTurn, {}, std::nullopt},
        nullptr, [&](const CommandReply& reply) { replies.push_back(reply); });
    f.main->runFor(0.1);
    // Removed and added again under the same name while the request is under way: the late
    // result reaches neither the old command nor the new machine.
    f.fleet->remove("A");
    f.fleet->add("A", Endpoint::local(f.daemon->socket()));
    f.main->runFor(0.6);
    // Still the one request: the machine added again is not sent the old command. It can be
    // counted only now, as a request is recorded once its delay is over.
    ASSERT_EQ(f.sent().size(), 1u);
    // The removal itself gives the one reply; a late result that got through would add a second.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, "Machine removed");
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    // The removal is told through the command's own reply and not reported as a failed command as
    // well.
    EXPECT_TRUE(f.failures.empty());
}

} // namespace fleetlegacy
