// tolvan-queue --answer against the real daemon and the stand-in multiplexer: it answers what
// waits on the user with its first choice, each time it is asked once, also when the agent
// starts over and asks the same question again; a finished turn's suggestion is never sent as
// a prompt.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace tolvan;

TEST(QueueToolEndToEnd, AnswersEachAskingOnceAndNeverAFinishedTurn) {
    e2e::Scratch scenarios;
    const std::string finished = scenarios.path() + "/finished.json";
    e2e::writeFile(finished, R"({"agent": "claude", "title": "Release notes",
        "steps": [{"do": "user", "text": "Draft the release notes"},
                  {"do": "say", "text": "The notes are drafted."},
                  {"do": "finish", "suggest": "Run the whole test suite"}]})");
    e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json")),
                        e2e::agentPane("done", finished)},
                       4, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());

    // Both agents wait: the question with its choices, the finished turn with its suggestion.
    std::map<std::string, PanexAgent> agents;
    MachineSnapshot snapshot;
    auto waiting = [&](const std::string& label, AttentionKind kind) {
        auto agent = agents.find(label);
        if (agent == agents.end())
            return false;
        for (const AttentionItem& item : snapshot.queue)
            if (item.fingerprint.paneID == agent->second.paneID && item.kind == kind &&
                !item.choices.empty())
                return true;
        return false;
    };
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            snapshot = client.snapshot();
            agents = e2e::agentsByLabel(snapshot);
            return waiting("asker", AttentionKind::question) &&
                   waiting("done", AttentionKind::finished);
        },
        std::chrono::seconds(90)))
        << snapshot.encode().serialized();
    const std::string asker = agents.at("asker").paneID;
    const std::string done = agents.at("done").paneID;

    const std::string log = system.dir() + "/queue.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    simtest::Reaper tool{simtest::spawnProcess(
        {TOLVAN_QUEUE_BIN, "--socket", system.daemon().socket(), "--answer"}, {}, &actions)};
    posix_spawn_file_actions_destroy(&actions);

    // The question is answered with its first choice ("SQLite", the first option), once.
    EXPECT_TRUE(simtest::waitUntil([&] { return system.keysReadBy(asker) == "1\r"; },
                                   std::chrono::seconds(60)))
        << system.keysReadBy(asker) << "\n"
        << e2e::readFile(log);

    // The multiplexer starts over: both agents play their scenes again, the question at the
    // same place as before. It is answered again, once.
    system.sim().restart();
    EXPECT_TRUE(simtest::waitUntil([&] { return system.keysReadBy(asker) == "1\r1\r"; },
                                   std::chrono::seconds(90)))
        << system.keysReadBy(asker) << "\n"
        << e2e::readFile(log);
    // Once the asker's turn ended again and the tool printed that queue, it has seen every
    // item it will: still one answer per asking, and nothing ever sent to the finished turn.
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            snapshot = client.snapshot();
            agents = e2e::agentsByLabel(snapshot);
            const std::string printed = e2e::readFile(log);
            const std::size_t last = printed.rfind("answering " + asker + " ");
            return waiting("asker", AttentionKind::finished) &&
                   waiting("done", AttentionKind::finished) && last != std::string::npos &&
                   e2e::occurrences(printed.substr(last), "  finished  ") >= 2;
        },
        std::chrono::seconds(90)))
        << e2e::readFile(log);
    EXPECT_TRUE(simtest::waitUntil(
        [&] { return e2e::occurrences(e2e::readFile(log), "command reply") >= 2; },
        std::chrono::seconds(60)))
        << e2e::readFile(log);
    const std::string printed = e2e::readFile(log);
    EXPECT_EQ(e2e::occurrences(printed, "answering " + asker + " "), 2u) << printed;
    EXPECT_EQ(printed.find("answering " + done + " "), std::string::npos) << printed;
    EXPECT_EQ(system.keysTypedInto(asker), "1\r1\r");
    EXPECT_EQ(system.keysTypedInto(done), "");
}
