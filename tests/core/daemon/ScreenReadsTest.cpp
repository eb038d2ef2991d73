// What tolvand reads from agents' screens, over a real panex-sim with its scripted agents and a
// tolvand child process: the prompt typed in each kind of agent, the live status and reply of a
// working agent in the pushed and answered conversation, and the recent output a find searches.

#include "DaemonProcess.hpp"
#include "core/commands/Command.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/terminal/TerminalRecentOutput.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;

namespace {

struct Kind {
    const char* name; // the agent kind, as "agent_prompt" takes it
    bool hasPrompt;   // an input plugin reads its prompt
    bool hasReply;    // its screen plugin reads a live reply
};

const std::vector<Kind> kinds = {
    {"claude", true, true},
    {"pi", true, false},
    {"codex", true, true},
    // Grok has no input plugin: its prompt is not read, whatever its box shows.
    {"grok", false, false},
};

class ScreenReads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tvsr.XXXXXX";
        work_ = new std::string(::mkdtemp(tmpl));
        // Per kind: an agent waiting at its prompt, and one that works on the prompt it is
        // given (long enough to be watched), writes a reply, and finishes.
        std::string column[2];
        for (int worker = 0; worker < 2; ++worker) {
            std::string& root = column[worker];
            for (std::size_t i = kinds.size(); i-- > 0;) {
                const std::string kind = kinds[i].name;
                const std::string label = kind + (worker ? "-works" : "-waits");
                std::ofstream(*work_ + "/" + label + ".json")
                    << R"({"agent":")" << kind << R"(","title":")" << label << R"(","steps":[)"
                    << (worker
                            ? R"({"do":"prompt"},{"do":"work","seconds":6,"activity":"Pondering"},)"
                              R"({"do":"say","seconds":6,"text":"The answer is forty-two."},)"
                              R"({"do":"finish"})"
                            : "")
                    << "]}";
                std::string pane = R"({"type":"pane","label":")" + label +
                                   R"(","command":["{self}","agent","--scenario",")" + *work_ +
                                   "/" + label + R"(.json"]})";
                root = root.empty()
                           ? pane
                           : R"({"type":"split","direction":"down","ratio":)" +
                                 std::to_string(1.0 / static_cast<double>(kinds.size() - i)) +
                                 R"(,"first":)" + pane + R"(,"second":)" + root + "}";
            }
        }
        std::ofstream(*work_ + "/layout.json")
            << R"({"workspaces":[{"label":"screens","cwd":")" << *work_
            << R"(","focus":true,"tabs":[{"label":"t","root":{"type":"split",)"
            << R"("direction":"right","ratio":0.5,"first":)" << column[0] << R"(,"second":)"
            << column[1] << "}}]}]}";
        sim_ = new simtest::SimProcess(
            {"--layout", *work_ + "/layout.json", "--cols", "200", "--rows", "120"},
            {{"TOLVAN_RECORDS_HOME", *work_ + "/records"}, {"SHELL", "/bin/sh"}});
        daemon_ = new DaemonProcess(*work_, sim_->socket(), *work_ + "/records");
    }
    static void TearDownTestSuite() {
        delete daemon_;
        delete sim_;
        std::error_code ignored;
        std::filesystem::remove_all(*work_, ignored);
        delete work_;
    }

    /// The pane whose label is given, once panex-sim has opened it; "" when it never does.
    static std::string paneLabelled(const std::string& label) {
        std::string found;
        simtest::waitUntil(
            [&] {
                panex::PanexJSON panes = sim_->call("pane.list", panex::PanexJSON::object({}));
                for (const auto& p : *panes.member("panes")->asArray()) {
                    const panex::PanexJSON* name = p.member("label");
                    if (name && name->asString() && *name->asString() == label)
                        found = *p.member("pane_id")->asString();
                }
                return !found.empty();
            },
            std::chrono::seconds(20));
        return found;
    }
    static void type(const std::string& pane, const std::string& text) {
        sim_->call("pane.send_text", panex::PanexJSON::object({{"pane_id", pane}, {"text", text}}));
    }
    static void pressEnter(const std::string& pane) {
        sim_->call("pane.send_keys",
                   panex::PanexJSON::object(
                       {{"pane_id", pane}, {"keys", panex::PanexJSON::array({"enter"})}}));
    }
    static JSON call(const std::string& method, const JSON::Object& params) {
        return DaemonClient(daemon_->socket()).call(method, params, 20);
    }

    static std::string* work_;
    static simtest::SimProcess* sim_;
    static DaemonProcess* daemon_;
};

std::string* ScreenReads::work_ = nullptr;
simtest::SimProcess* ScreenReads::sim_ = nullptr;
DaemonProcess* ScreenReads::daemon_ = nullptr;

} // namespace

TEST_F(ScreenReads, TheAgentPromptIsWhatWasTypedIntoEachKindOfAgent) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string pane = paneLabelled(std::string(kind.name) + "-waits");
        ASSERT_FALSE(pane.empty());
        auto prompt = [&] {
            return call("agent_prompt", JSON::Object{{"pane", pane}, {"kind", kind.name}});
        };
        // Once the agent has drawn its prompt box, the box reads as a prompt: empty, or what
        // another test of the suite typed into the same agent (the tests run in any order).
        std::string before;
        if (kind.hasPrompt) {
            EXPECT_TRUE(simtest::waitUntil(
                [&] {
                    const JSON now = prompt();
                    if (const auto* text = now.asString())
                        before = text->str();
                    return now.asString() != nullptr;
                },
                std::chrono::seconds(20)))
                << prompt().serialized();
        }
        type(pane, "hello there");
        const JSON want = kind.hasPrompt ? JSON(before + "hello there") : JSON();
        EXPECT_TRUE(simtest::waitUntil(
            [&] {
                // The agent drew the typed text: its screen holds it.
                JSON screen = call("screen", JSON::Object{{"pane", pane}});
                return screen.serialized().find("hello there") != std::string::npos &&
                       prompt() == want;
            },
            std::chrono::seconds(20)))
            << prompt().serialized();
    }
}

TEST_F(ScreenReads, AWorkingAgentHasALiveStatusAndReplyThatGoOnceItFinishes) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string pane = paneLabelled(std::string(kind.name) + "-works");
        ASSERT_FALSE(pane.empty());
        // Watch the conversation as the app does, then give the agent its prompt.
        auto socket = LineSocket::connect(daemon_->socket());
        socket->setReadTimeout(30);
        socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        socket->writeJSON(JSON::Object{{"id", 2},
                                       {"method", "conversation.watch"},
                                       {"params", JSON::Object{{"pane", pane}, {"limit", "50"}}}});
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                JSON snapshot = call("snapshot", JSON::Object{});
                return snapshot.serialized().find(pane) != std::string::npos;
            },
            std::chrono::seconds(20)));
        type(pane, "What is the answer?");
        pressEnter(pane);

        // The one-shot answer carries the status while the agent works.
        std::optional<std::string> answered;
        EXPECT_TRUE(simtest::waitUntil(
            [&] {
                JSON conversation = call("conversation", JSON::Object{{"pane", pane}});
                if (const auto* status = conversation.stringMember("liveStatus"))
                    answered = *status;
                return answered.has_value();
            },
            std::chrono::seconds(20)));

        // The pushes show the status, then the reply being written, then neither.
        std::optional<std::string> status, reply;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            const std::optional<JSON> transcript = nextConversationPush(*socket);
            if (!transcript)
                break;
            const auto* liveStatus = transcript->stringMember("liveStatus");
            const auto* liveReply = transcript->stringMember("liveReply");
            if (liveStatus && !status)
                status = *liveStatus;
            if (liveReply)
                reply = *liveReply;
            const bool recorded =
                transcript->serialized().find("The answer is forty-two.") != std::string::npos;
            ended = status && recorded && !liveStatus && !liveReply;
        }
        EXPECT_TRUE(status.has_value()) << "no live status was pushed";
        if (kind.hasReply) {
            EXPECT_TRUE(reply.has_value()) << "no live reply was pushed";
            if (reply)
                EXPECT_NE(std::string("The answer is forty-two.").find(*reply), std::string::npos)
                    << *reply;
        }
        EXPECT_TRUE(ended) << "the live status or reply stayed after the turn ended";
    }
}

TEST_F(ScreenReads, FindInRecentOutputSeesEachLineAsThePaneShowedIt) {
    // The prompt box's rules span the pane: a find for the typed words gives their line alone.
    const std::string pane = paneLabelled("claude-waits");
    ASSERT_FALSE(pane.empty());
    DaemonClient client(daemon_->socket());
    auto call = [&](const std::string& method, const JSONObject& params, double timeout) {
        return client.call(method, params, timeout);
    };
    type(pane, " find me");
    std::vector<TerminalRecentOutputLine> found;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            TerminalRecentOutputSnapshot output = TerminalRecentOutputReader::fetch(call, pane);
            auto lines = TerminalRecentOutputMatcher::lines(output.text);
            found.clear();
            for (const auto& match : TerminalRecentOutputMatcher::matches(output.text, "find me"))
                found.push_back(lines.at(static_cast<std::size_t>(match.line - 1)));
            return !found.empty();
        },
        std::chrono::seconds(20)));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].text.starts_with("\u276f ")) << found[0].text;
    EXPECT_EQ(found[0].text.find("\u2500"), std::string::npos) << found[0].text;
}

TEST_F(ScreenReads, ADraftTypedAsTheAgentStartsWaitsForItsPromptBox) {
    // The user starts an agent from a shell and types a draft at once, before the agent has
    // drawn its prompt box; a pane that never shows one is refused in a sentence naming it.
    const std::string beside = paneLabelled("grok-waits");
    ASSERT_FALSE(beside.empty());
    auto subscription = DaemonClient(daemon_->socket()).subscribe(std::nullopt);
    int sent = 0;
    auto typeDraft = [&](const std::string& pane, const std::string& draft) {
        PromptEdit edit;
        edit.to = draft;
        Command command{"draft-" + std::to_string(++sent),
                        CommandActions::Input{pane, std::nullopt, {}, edit}, std::nullopt};
        subscription->send("command", *command.encode().asObject());
        while (auto event = subscription->next()) {
            const auto* name = event->stringMember("event");
            if (!name || *name != "command")
                continue;
            CommandReply reply = CommandReply::decode(*event->member("reply"));
            if (reply.id == command.id && (reply.status == CommandReply::Status::done ||
                                           reply.status == CommandReply::Status::failed))
                return reply;
        }
        ADD_FAILURE() << "the daemon ended the subscription";
        return CommandReply{};
    };
    struct Case {
        const char* what;
        std::string program; // typed into the new pane's shell
        CommandReply::Status status;
        std::string error; // "{pane}" is the pane's id
    };
    const std::vector<Case> cases = {
        {"an agent that starts a second after the shell",
         "sleep 1; exec '" + std::string(PANEX_SIM_BIN) + "' agent --scenario '" + *work_ +
             "/claude-waits.json'",
         CommandReply::Status::done, ""},
        {"a shell that stays a shell", "echo ready", CommandReply::Status::failed,
         "pane {pane} runs no agent whose prompt can be typed into"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panex::PanexJSON split =
            sim_->call("pane.split",
                       panex::PanexJSON::object(
                           {{"target_pane_id", beside}, {"direction", "right"}, {"focus", false}}));
        const std::string pane = *split.member("pane")->member("pane_id")->asString();
        type(pane, c.program);
        pressEnter(pane);
        CommandReply reply = typeDraft(pane, "hello there");
        EXPECT_EQ(reply.status, c.status) << reply.error.value_or("");
        std::string error = c.error;
        if (auto at = error.find("{pane}"); at != std::string::npos)
            error.replace(at, 6, pane);
        EXPECT_EQ(reply.error.value_or(""), error);
        if (c.status == CommandReply::Status::done)
            EXPECT_EQ(call("agent_prompt", JSON::Object{{"pane", pane}, {"kind", "claude"}}),
                      JSON("hello there"));
        sim_->call("pane.close", panex::PanexJSON::object({{"pane_id", pane}}));
    }
}

TEST_F(ScreenReads, AnAgentWhoseProcessEndedIsNotShownWorking) {
    // An agent run once from a shell is killed while it works and sends no last report: the
    // pane is a shell again, not an agent working for ever.
    const std::string beside = paneLabelled("pi-waits");
    ASSERT_FALSE(beside.empty());
    std::ofstream(*work_ + "/long.json")
        << R"({"agent":"claude","title":"Long","steps":[{"do":"user","text":"go"},)"
        << R"({"do":"work","seconds":900,"activity":"Thinking"}]})";
    panex::PanexJSON split = sim_->call(
        "pane.split", panex::PanexJSON::object(
                          {{"target_pane_id", beside}, {"direction", "right"}, {"focus", false}}));
    const std::string pane = *split.member("pane")->member("pane_id")->asString();
    type(pane, "timeout --foreground 4 '" + std::string(PANEX_SIM_BIN) + "' agent --scenario '" +
                   *work_ + "/long.json'; echo '[agent exited]'");
    pressEnter(pane);
    auto agentIn = [&]() -> std::optional<PanexAgent> {
        for (const PanexAgent& agent : DaemonClient(daemon_->socket()).snapshot().agents)
            if (agent.paneID == pane)
                return agent;
        return std::nullopt;
    };
    auto working = [&] {
        auto agent = agentIn();
        return agent && agent->agent == "claude" &&
               agent->status.kind == panex::AgentStatus::Case::working;
    };
    ASSERT_TRUE(simtest::waitUntil(working, std::chrono::seconds(20)));
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            JSON screen = call("screen", JSON::Object{{"pane", pane}});
            return screen.serialized().find("[agent exited]") != std::string::npos && !working();
        },
        std::chrono::seconds(20)));
    auto agent = agentIn();
    EXPECT_TRUE(!agent || agent->agent != "claude") << agent->agent;
    sim_->call("pane.close", panex::PanexJSON::object({{"pane_id", pane}}));
}
