// The record watches of the panes a client follows, armed again as the rows move: a status
// change looks again at its own pane's record file alone, and every followed file still tells
// its changes after it. A daemon in this process serves a private socket over panex-sim with
// scripted agents that have finished their turn.

#include "SessionRecordFile.hpp"
#include "agentkit/PerfCounters.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "panex-sim/AgentScene.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace tolvan;

namespace {

/// A user's new message, as a line of a Claude Code record.
std::string userLine(const std::string& text) {
    return R"({"type":"user","timestamp":"2026-01-02T03:04:05Z","uuid":")" + text +
           R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

std::int64_t recordsLooked() {
    return PerfCounters::shared().read(false)["records.looked"];
}

} // namespace

TEST(RecordArming, AStatusChangeLooksAgainAtItsOwnPanesRecordAloneAndEveryFileStillTells) {
    const int count = 6;
    simtest::AgentScene scene(std::vector<std::string>(count, "works-and-finishes"), 12);
    ::setenv("TOLVAN_DATA_DIR", scene.file("data").c_str(), 1);
    auto engine = std::make_shared<AttentionEngine>(
        std::make_shared<const PanexClient>(scene.sim().socket()), "testbox", QueueOptions{},
        nullptr, builtInAgentExtensions(scene.folder()));
    engine->options.finishedAfterSeconds = 0;
    auto daemon = TolvanDaemon::make(engine, scene.file("d.sock"));
    daemon->log = [](const std::string&) {};
    auto listener = LineSocket::listen(scene.file("d.sock"));
    std::thread accepting([&] { daemon->acceptLoop(listener); });

    // Every agent done with its turn and its record found: the rows hold still.
    std::map<std::string, std::string> records;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<MachineSnapshot> seen = daemon->refresh();
            records.clear();
            if (seen)
                for (const PanexAgent& agent : seen->agents)
                    if (agent.status == panex::AgentStatus::Case::done ||
                        agent.status == panex::AgentStatus::Case::idle)
                        if (std::string path = daemontest::sessionRecordFile(scene.folder(), agent);
                            !path.empty())
                            records.emplace(agent.paneID, path);
            return records.size() == count;
        },
        std::chrono::seconds(60)));

    auto socket = LineSocket::connect(scene.file("d.sock"), 10);
    socket->setReadTimeout(30);
    socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
    int id = 10;
    for (const auto& [pane, path] : records)
        socket->writeJSON(JSON::Object{{"id", id++},
                                       {"method", "conversation.watch"},
                                       {"params", JSON::Object{{"pane", pane}, {"limit", 20}}}});
    // The conversation pushes that carry `text`, by pane, until every pane in `panes` had one.
    auto pushesOf = [&](const std::set<std::string>& panes, const std::string& text) {
        std::set<std::string> pushed;
        try {
            while (pushed != panes) {
                std::optional<JSON> line = socket->readJSON();
                if (!line)
                    break;
                const auto* event = line->stringMember("event");
                const auto* pane = line->stringMember("pane");
                if (event && *event == "conversation" && pane && panes.contains(pane->str()) &&
                    line->serialized().find(text) != std::string::npos)
                    pushed.insert(pane->str());
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        return pushed;
    };
    std::set<std::string> panes;
    for (const auto& [pane, path] : records)
        panes.insert(pane);
    // Each watch's first push comes once its record is followed; then the armings the watches
    // asked for are done (refreshes that find nothing new look at no file).
    ASSERT_EQ(pushesOf(panes, "\"transcript\""), panes);
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            const std::int64_t was = recordsLooked();
            daemon->refresh();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return recordsLooked() == was;
        },
        std::chrono::seconds(60)));

    // The files the armings look at after the agent in `pane` reports `state`, once a refresh
    // shows it (a refresh makes every row afresh from the session it read).
    std::int64_t seq = 1000000;
    auto looksAfter = [&](const std::string& pane, const std::string& state) {
        const std::int64_t before = recordsLooked();
        panex::PanexJSON report =
            panex::PanexJSON::object({{"pane_id", pane},
                                      {"source", "panex:claude"},
                                      {"agent", "claude"},
                                      {"state", state},
                                      {"agent_session_id", scene.sessionOf(pane)},
                                      {"seq", ++seq}});
        scene.sim().call("pane.report_agent", report);
        EXPECT_TRUE(simtest::waitUntil(
            [&] {
                std::optional<MachineSnapshot> seen = daemon->refresh();
                if (seen)
                    for (const PanexAgent& agent : seen->agents)
                        if (agent.paneID == pane)
                            return std::string(agent.status.text()) == state;
                return false;
            },
            std::chrono::seconds(30)))
            << pane << " " << state;
        EXPECT_TRUE(
            simtest::waitUntil([&] { return recordsLooked() > before; }, std::chrono::seconds(30)));
        // What more an arming of every followed file would look at, it looks at in the same
        // pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return recordsLooked() - before;
    };
    // Two changes reported with the agent's session, as the agent's own reports are: each
    // looks again at its own pane's file alone, not at every followed one.
    EXPECT_EQ(looksAfter(records.begin()->first, "blocked"), 1);
    EXPECT_EQ(looksAfter(std::next(records.begin())->first, "working"), 1);

    // Every file, the changed pane's and the others', still tells what is written to it.
    int serial = 0;
    for (const auto& [pane, path] : records) {
        std::ofstream out(path, std::ios::app);
        out << userLine("appended-" + std::to_string(serial++));
    }
    EXPECT_EQ(pushesOf(panes, "appended-"), panes);

    socket->close();
    listener->close();
    accepting.join();
    daemon.reset();
    ::unsetenv("TOLVAN_DATA_DIR");
}
