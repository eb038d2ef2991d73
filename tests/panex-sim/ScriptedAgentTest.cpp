// Scripted agents in real panes: they draw their menus, take keys, write their records and report
// their statuses.

#include "SimProcess.hpp"

#include "agent/ClaudeRecord.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace panex;
using panexsim::ClaudeRecord;
using simtest::SimProcess;
using simtest::waitUntil;

namespace {

/// A server whose layout opens one pane per scenario, in the order given, with its working and
/// records folders in a private temporary folder.
struct Scene {
    std::string dir;
    std::unique_ptr<SimProcess> server;
    operator SimProcess&() { return *server; }
    ~Scene() {
        server.reset();
        (void)!std::system(("rm -rf '" + dir + "'").c_str());
    }
    /// The Claude Code record of the agent in `pane`, as the agent wrote it.
    std::string record(const std::string& sessionId) const {
        std::ifstream in(dir + "/records/.claude/projects/" +
                         ClaudeRecord::projectFolder(dir + "/work") + "/" + sessionId + ".jsonl");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

std::unique_ptr<Scene> serverWithScenarios(const std::vector<std::string>& scenarios) {
    char tmpl[] = "/tmp/pxlXXXXXX";
    auto scene = std::make_unique<Scene>();
    std::string dir = scene->dir = mkdtemp(tmpl);
    std::string work = dir + "/work";
    mkdir(work.c_str(), 0700);
    PanexJSON::Array panes;
    for (const auto& s : scenarios) {
        panes.push_back(PanexJSON::object(
            {{"type", "pane"},
             {"label", s},
             {"command",
              PanexJSON::array({"{self}", "agent", "--scenario",
                                std::string(PANEX_SIM_SCENARIOS) + "/" + s + ".json"})}}));
    }
    // Stack the panes in equal heights: each split gives the rest of the column to the next.
    PanexJSON root = panes.back();
    for (std::size_t i = panes.size() - 1; i-- > 0;) {
        root = PanexJSON::object({{"type", "split"},
                                  {"direction", "down"},
                                  {"ratio", 1.0 / static_cast<double>(panes.size() - i)},
                                  {"first", panes[i]},
                                  {"second", root}});
    }
    PanexJSON layout = PanexJSON::object(
        {{"workspaces", PanexJSON::array({PanexJSON::object(
                            {{"label", "agents"},
                             {"cwd", work},
                             {"tabs", PanexJSON::array({PanexJSON::object(
                                          {{"label", "t"}, {"root", root}})})}})})}});
    std::ofstream(dir + "/layout.json") << layout.serialized();
    scene->server = std::make_unique<SimProcess>(
        std::vector<std::string>{"--rows", "120", "--layout", dir + "/layout.json"},
        std::map<std::string, std::string>{{"PANEX_SIM_SPEED", "8"},
                                           {"TOLVAN_RECORDS_HOME", dir + "/records"}});
    return scene;
}

std::optional<AgentInfo> agentIn(SimProcess& sim, const std::string& pane) {
    for (auto& a : sim.connection().call(AgentListRequest{}, 10.0).agents) {
        if (a.paneId == pane)
            return a;
    }
    return std::nullopt;
}

bool statusIs(SimProcess& sim, const std::string& pane, AgentStatus::Case status) {
    auto agent = agentIn(sim, pane);
    return agent && agent->agentStatus.kind == status;
}

std::string screen(SimProcess& sim, const std::string& pane) {
    PaneReadRequest read{};
    read.params.paneId = pane;
    read.params.source = ReadSource(ReadSource::Case::visible);
    return sim.connection().call(read, 10.0).read.text;
}

void press(SimProcess& sim, const std::string& pane, std::vector<std::string> keys) {
    PaneSendKeysRequest request{};
    request.params.paneId = pane;
    request.params.keys = std::move(keys);
    sim.connection().call(request, 10.0);
}

std::string recordOf(Scene& scene, const std::string& pane) {
    auto agent = agentIn(*scene.server, pane);
    return agent && agent->agentSession ? scene.record(agent->agentSession->value) : "";
}

} // namespace

TEST(PanexSimScriptedAgent, QuestionAnsweredByKeysGoesOnWithTheAnswer) {
    auto sim = serverWithScenarios({"question"});
    // Every step waits on the agent, which a loaded machine running sanitized agents can hold
    // up for a while.
    const auto patience = std::chrono::seconds(30);
    const std::string pane = "w1:p1";
    ASSERT_TRUE(
        waitUntil([&] { return statusIs(*sim, pane, AgentStatus::Case::blocked); }, patience));
    auto blocked = agentIn(*sim, pane);
    ASSERT_TRUE(blocked && blocked->stateChangeSeq);
    EXPECT_EQ(blocked->agent, "claude");
    ASSERT_TRUE(waitUntil(
        [&] { return screen(*sim, pane).find("2. Postgres") != std::string::npos; }, patience));
    std::string menu = screen(*sim, pane);
    EXPECT_NE(menu.find("Which database should the notes service use?"), std::string::npos) << menu;
    EXPECT_NE(menu.find("❯ 1. SQLite"), std::string::npos) << menu;

    // As the answer plugins do: the number first, then Enter once the cursor is on it.
    press(*sim, pane, {"2"});
    ASSERT_TRUE(waitUntil(
        [&] { return screen(*sim, pane).find("❯ 2. Postgres") != std::string::npos; }, patience));
    press(*sim, pane, {"enter"});

    ASSERT_TRUE(waitUntil([&] { return statusIs(*sim, pane, AgentStatus::Case::done); }, patience));
    auto done = agentIn(*sim, pane);
    EXPECT_GT(*done->stateChangeSeq, *blocked->stateChangeSeq);
    ASSERT_TRUE(done->completionSeq.has_value());
    // The status arrives by the API, the screen through the pane's reader: wait for both.
    EXPECT_TRUE(waitUntil(
        [&] {
            return screen(*sim, pane).find("Storage for Postgres is in place.") !=
                   std::string::npos;
        },
        patience));

    std::string record = recordOf(*sim, pane);
    EXPECT_NE(record.find("\"name\":\"AskUserQuestion\""), std::string::npos);
    EXPECT_NE(record.find("\\\"Which database should the notes service use?\\\"=\\\"Postgres\\\""),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("Going with Postgres."), std::string::npos);
}

TEST(PanexSimScriptedAgent, EveryScenarioReachesItsEnd) {
    struct Case {
        std::string scenario;
        std::vector<std::vector<std::string>> answers; // key presses while the agent is blocked
        std::string inRecord;
    };
    std::vector<Case> cases = {
        {"works-and-finishes", {}, "all three timeout tests pass"},
        {"permission", {{"3"}, {"enter"}}, "The user doesn't want to proceed"},
        {"plan", {{"1"}, {"enter"}}, "User has approved your plan"},
        {"error", {}, "\"isApiErrorMessage\":true"},
        {"two-questions",
         {{"1"}, {"enter"}, {"2"}, {"enter"}},
         "=\\\"Beta\\\", \\\"Who writes the release notes?\\\"=\\\"You\\\""},
        {"ide-command", {}, "<ide_selection>The user selected the lines"},
        {"interrupted", {}, "[Request interrupted by user for tool use]"},
    };
    std::vector<std::string> scenarios;
    for (const auto& c : cases)
        scenarios.push_back(c.scenario);
    auto sim = serverWithScenarios(scenarios);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string pane = "w1:p" + std::to_string(i + 1);
        if (!c.answers.empty()) {
            ASSERT_TRUE(waitUntil([&] { return statusIs(*sim, pane, AgentStatus::Case::blocked); }))
                << c.scenario;
            ASSERT_TRUE(
                waitUntil([&] { return screen(*sim, pane).find("❯ 1.") != std::string::npos; }));
            for (const auto& keys : c.answers)
                press(*sim, pane, keys);
        }
        ASSERT_TRUE(waitUntil([&] { return statusIs(*sim, pane, AgentStatus::Case::done); },
                              std::chrono::seconds(20)))
            << c.scenario << "\n"
            << screen(*sim, pane);
        EXPECT_NE(recordOf(*sim, pane).find(c.inRecord), std::string::npos) << c.scenario;
    }
}

TEST(PanexSimScriptedAgent, AFinishedTurnIsSeenOnceAClientLooksAtItsPaneUntilTheNextTurn) {
    auto sim =
        serverWithScenarios({"works-and-finishes", "works-and-finishes", "works-and-finishes"});
    const auto patience = std::chrono::seconds(30);
    for (const char* pane : {"w1:p1", "w1:p2", "w1:p3"})
        ASSERT_TRUE(
            waitUntil([&] { return statusIs(*sim, pane, AgentStatus::Case::done); }, patience))
            << pane;
    const auto finished = agentIn(*sim, "w1:p1");
    ASSERT_TRUE(finished && finished->completionSeq);

    // Focusing one pane and watching another's terminal are both looking at them; the third,
    // which nobody looked at, stays "done".
    PaneFocusRequest focus{};
    focus.params.paneId = "w1:p1";
    sim->server->connection().call(focus, 10.0);
    sim->server->connection().call("panex_sim.terminal.observe",
                                   PanexJSON::object({{"pane_id", "w1:p2"}}), 10.0);
    EXPECT_TRUE(statusIs(*sim, "w1:p1", AgentStatus::Case::idle));
    EXPECT_TRUE(statusIs(*sim, "w1:p2", AgentStatus::Case::idle));
    EXPECT_TRUE(statusIs(*sim, "w1:p3", AgentStatus::Case::done));
    // The turn is the same one, now seen: its completion is kept, its state moved on.
    const auto seen = agentIn(*sim, "w1:p1");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->completionSeq, finished->completionSeq);
    EXPECT_GT(*seen->stateChangeSeq, *finished->stateChangeSeq);

    // The next turn of the seen pane ends unseen again.
    PaneSendTextRequest prompt{};
    prompt.params.paneId = "w1:p1";
    prompt.params.text = "and the other test too";
    sim->server->connection().call(prompt, 10.0);
    press(*sim, "w1:p1", {"enter"});
    ASSERT_TRUE(waitUntil(
        [&] {
            auto agent = agentIn(*sim, "w1:p1");
            return agent && agent->agentStatus.kind == AgentStatus::Case::done &&
                   agent->completionSeq != finished->completionSeq;
        },
        patience))
        << screen(*sim, "w1:p1");
    // Looking at a seen pane again changes nothing.
    focus.params.paneId = "w1:p2";
    sim->server->connection().call(focus, 10.0);
    EXPECT_TRUE(statusIs(*sim, "w1:p2", AgentStatus::Case::idle));
}

TEST(PanexSimScriptedAgent, AnAgentThatWaitsLeavesItsScreenAsItIs) {
    // Waiting agents tick about once a second; a tick that changes nothing must not print, or
    // every client that watches revisions reads each waiting pane again and again.
    auto scene = serverWithScenarios({"question", "codex-plan", "works-and-finishes"});
    SimProcess& sim = *scene->server;
    ASSERT_TRUE(waitUntil(
        [&] {
            return statusIs(sim, "w1:p1", AgentStatus::Case::blocked) &&
                   statusIs(sim, "w1:p2", AgentStatus::Case::blocked) &&
                   !statusIs(sim, "w1:p3", AgentStatus::Case::working) && agentIn(sim, "w1:p3");
        },
        std::chrono::seconds(30)));
    auto revisions = [&] {
        std::vector<std::int64_t> seen;
        for (const char* pane : {"w1:p1", "w1:p2", "w1:p3"}) {
            PaneReadRequest read{};
            read.params.paneId = pane;
            read.params.source = ReadSource(ReadSource::Case::visible);
            seen.push_back(sim.connection().call(read, 10.0).read.revision);
        }
        return seen;
    };
    // Settled once two reads a tick apart agree; then several ticks change nothing.
    std::vector<std::int64_t> before = revisions();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        std::vector<std::int64_t> now = revisions();
        if (now == before)
            break;
        before = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(revisions(), before);

    // A key that changes the screen still draws it.
    press(sim, "w1:p1", {"down"});
    EXPECT_TRUE(waitUntil([&] { return revisions()[0] != before[0]; }));
}

TEST(PanexSimScriptedAgent, RefusesToStartWithoutAFolderForItsRecords) {
    // Without TOLVAN_RECORDS_HOME the agent would write invented transcripts beside the user's
    // real ones; it must refuse, say how to set it, and write nothing.
    char tmpl[] = "/tmp/pxhXXXXXX";
    std::string home = mkdtemp(tmpl);
    int status = 0;
    std::string out = simtest::runProgram(
        {PANEX_SIM_BIN, "agent", "--scenario", std::string(PANEX_SIM_SCENARIOS) + "/plan.json"},
        {{"HOME", home}, {"TOLVAN_RECORDS_HOME", ""}}, &status, true);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("TOLVAN_RECORDS_HOME is not set"), std::string::npos) << out;
    struct stat info {};
    EXPECT_NE(::stat((home + "/.claude").c_str(), &info), 0);
    (void)!std::system(("rm -rf '" + home + "'").c_str());
}
