// A record written anew while its agent rests: the agent's row does not move, so nothing but the
// record watch tells tolvand of it, and a client following the conversation must still hear of
// what is written to the new file.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tolvan;
using Clock = std::chrono::steady_clock;

namespace {

std::string userLine(const std::string& text, int i) {
    return R"({"type":"user","timestamp":"2026-01-02T03:04:05Z","uuid":")" + text + "-" +
           std::to_string(i) + R"(","message":{"role":"user","content":")" + text + " " +
           std::to_string(i) + "\"}}\n";
}

} // namespace

TEST(RestingRecord, ARecordRenamedOverWhileItsAgentRestsIsFollowedInItsPlace) {
    e2e::Scratch scenarios;
    const std::string scenario = scenarios.path() + "/resting.json";
    e2e::writeFile(scenario,
                   R"({"agent":"claude","title":"Resting","steps":[{"do":"say","text":"Done."},)"
                   R"({"do":"finish"}]})");
    e2e::System system({e2e::agentPane("rests", scenario)}, 4);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    PanexAgent agent;
    std::string record;
    ASSERT_TRUE(simtest::waitUntil([&] {
        auto agents = e2e::agentsByLabel(client.snapshot());
        auto found = agents.find("rests");
        if (found != agents.end())
            agent = found->second;
        if (found == agents.end() || (found->second.status.kind != panex::AgentStatus::Case::idle &&
                                      found->second.status.kind != panex::AgentStatus::Case::done))
            return false;
        record = e2e::recordOf(system.recordsHome(), agent);
        return !record.empty();
    })) << "the agent never rested with its record: "
        << agent.status.text() << " " << agent.sessionID.value_or("-") << " " << agent.paneID;

    e2e::EventPump pump(client.subscribe(std::nullopt));
    ASSERT_TRUE(
        pump.send("conversation.watch", JSON::Object{{"pane", agent.paneID}, {"limit", "50"}}));
    // Waits for a conversation push that carries `text`.
    auto pushOf = [&](const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            auto event = pump.next(std::chrono::milliseconds(500));
            if (event && event->stringMember("event") &&
                *event->stringMember("event") == "conversation" &&
                event->serialized().find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(pushOf("Done.")) << "the conversation was never pushed";
    // The refreshes at rest (every 2 s) find the row as it was: more than one passes here.
    std::this_thread::sleep_for(std::chrono::seconds(5));

    // Written whole, as editors and agents write a file: a new file renamed over the record,
    // while the first one is still held open (so no event says it is gone), then appended to.
    std::ifstream holder(record);
    std::stringstream kept;
    kept << std::ifstream(record).rdbuf();
    {
        std::ofstream out(record + ".new");
        out << kept.str() << userLine("rewritten", 0);
    }
    std::filesystem::rename(record + ".new", record);
    EXPECT_TRUE(pushOf("rewritten 0"));
    std::atomic<bool> done{false};
    std::thread appender([&] {
        for (int i = 0; i < 100 && !done; ++i) {
            {
                std::ofstream out(record, std::ios::app);
                out << userLine("appended", i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    EXPECT_TRUE(pushOf("appended ")) << "what was appended to the new file was never pushed";
    done = true;
    appender.join();
}
