// How many panes one client may follow the conversations of: every pane the machine shows,
// however many, and no more than that once the floor is passed. A daemon in this process serves
// a private socket over panex-sim with scripted agents; its floor is lowered under the scene's
// panes so that a few panes stand for the thousands of a large machine.

#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "panex-sim/AgentScene.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

using namespace tolvan;

namespace {

/// The replies to the requests sent, by id, until every one of them came (30 s at most).
std::map<std::int64_t, JSON> repliesTo(LineSocket& socket, std::size_t count) {
    std::map<std::int64_t, JSON> replies;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (replies.size() < count && std::chrono::steady_clock::now() < end) {
        std::optional<JSON> line = socket.readJSON();
        if (!line)
            break;
        if (line->member("event"))
            continue;
        if (std::optional<std::int64_t> id = line->intMember("id"); id && *id >= 10)
            replies.emplace(*id, *line);
    }
    return replies;
}

} // namespace

TEST(ConversationWatchBound, AClientFollowsEveryPaneTheMachineShowsAndNoMore) {
    simtest::AgentScene scene({"works-and-finishes", "question", "permission"}, 12);
    ::setenv("TOLVAN_DATA_DIR", scene.file("data").c_str(), 1);
    auto engine = std::make_shared<AttentionEngine>(
        std::make_shared<const PanexClient>(scene.sim().socket()), "testbox", QueueOptions{},
        nullptr, builtInAgentExtensions(scene.folder()));
    auto daemon = TolvanDaemon::make(engine, scene.file("d.sock"));
    daemon->log = [](const std::string&) {};
    daemon->conversationWatchFloor = 2;
    auto listener = LineSocket::listen(scene.file("d.sock"));
    std::thread accepting([&] { daemon->acceptLoop(listener); });

    std::vector<std::string> panes;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<MachineSnapshot> seen = daemon->refresh();
            panes.clear();
            if (seen)
                for (const PanexAgent& agent : seen->agents)
                    panes.push_back(agent.paneID);
            return panes.size() == 3;
        },
        std::chrono::seconds(30)));

    auto socket = LineSocket::connect(scene.file("d.sock"), 10);
    socket->setReadTimeout(30);
    socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
    // Three panes shown, past the floor of two: each is followed. A fourth pane, which the
    // machine does not show, would be one more than it shows.
    std::vector<std::string> asked = panes;
    asked.push_back("w9:p99");
    for (std::size_t i = 0; i < asked.size(); ++i)
        socket->writeJSON(
            JSON::Object{{"id", static_cast<std::int64_t>(10 + i)},
                         {"method", "conversation.watch"},
                         {"params", JSON::Object{{"pane", asked[i]}, {"limit", 20}}}});
    std::map<std::int64_t, JSON> replies = repliesTo(*socket, asked.size());
    ASSERT_EQ(replies.size(), asked.size());
    for (std::size_t i = 0; i < panes.size(); ++i)
        EXPECT_EQ(replies[static_cast<std::int64_t>(10 + i)].serialized(),
                  JSON(JSON::Object{{"id", static_cast<std::int64_t>(10 + i)},
                                    {"result", JSON::Object{{"watching", true}}}})
                      .serialized())
            << asked[i];
    EXPECT_EQ(
        replies[13].serialized(),
        R"({"error":{"code":"bad_request","message":"too many conversation watches"},"id":13})");

    // Watching a pane followed already is no new watch.
    socket->writeJSON(JSON::Object{{"id", 20},
                                   {"method", "conversation.watch"},
                                   {"params", JSON::Object{{"pane", panes[0]}, {"limit", 20}}}});
    replies = repliesTo(*socket, 1);
    ASSERT_EQ(replies.count(20), 1u);
    EXPECT_EQ(replies[20].serialized(), R"({"id":20,"result":{"watching":true}})");

    socket->close();
    listener->close();
    accepting.join();
    daemon.reset();
    ::unsetenv("TOLVAN_DATA_DIR");
}
