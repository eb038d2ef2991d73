/*
 * Runs a feed on one end of a connected socket pair and reads its lines back from the other. A
 * line too large for the socket's buffer holds up the writing until the client reads, so whatever
 * is sent meanwhile has to wait and can be merged. The remaining cases let the client stop reading
 * or close, and count how often the failure callback runs.
 */
#include "core/daemon/SubscriberFeed.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvan;

namespace {

struct Pair {
    std::shared_ptr<LineSocket> server;
    std::shared_ptr<LineSocket> client;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        server = std::make_shared<LineSocket>(fds[0]);
        client = std::make_shared<LineSocket>(fds[1]);
    }
};

} // namespace

TEST(SubscriberFeed, OnlyTheNewestSnapshotFollowsAStalledWrite) {
    Pair p;
    auto feed = std::make_shared<SubscriberFeed>(p.server, [] {});
    // 4 MiB, or 4,194,304 bytes, which must still be in the middle of its write while the sends
    // below queue up.
    std::string big(4 << 20, 'x');
    feed->sendLine(big);
    feed->send("s1");
    feed->send("s2");
    feed->sendLine("devices");
    feed->send("s3");
    EXPECT_EQ(p.client->readLine(), big);
    // s3 replaces s1 and s2 and still arrives ahead of "devices", which was sent before it.
    EXPECT_EQ(p.client->readLine(), "s3");
    EXPECT_EQ(p.client->readLine(), "devices");
}

TEST(SubscriberFeed, ConversationPushesCoalescePerPaneAndAreMadeWhenWritten) {
    Pair p;
    auto feed = std::make_shared<SubscriberFeed>(p.server, [] {});
    // Atomic because the callback may run on another thread than the test's.
    std::atomic<int> made{0};
    feed->setConversation([&](const std::string& pane) -> std::optional<JSONWriter::Write> {
        ++made;
        if (pane == "none")
            return std::nullopt;
        // `pane` is captured by value because the returned writer runs after this callback has
        // returned.
        return [pane](JSONWriter& out) { out.string("conversation " + pane); };
    });
    feed->sendLine(std::string(4 << 20, 'x'));
    feed->sendConversation("A");
    feed->sendConversation("none");
    feed->sendConversation("B");
    feed->sendConversation("A");
    feed->sendLine("end");
    p.client->readLine();
    EXPECT_EQ(p.client->readLine(), "\"conversation A\"");
    EXPECT_EQ(p.client->readLine(), "\"conversation B\"");
    EXPECT_EQ(p.client->readLine(), "end");
    // Four sends make three calls: the two for A merge into one, and "none" is asked for but
    // writes no line.
    EXPECT_EQ(made.load(), 3);
}

TEST(SubscriberFeed, AClientThatStopsReadingLosesItsFeedOnce) {
    Pair p;
    std::atomic<int> failures{0};
    auto feed = std::make_shared<SubscriberFeed>(p.server, [&] { ++failures; });
    for (std::size_t i = 0; i <= 2 * SubscriberFeed::maxPendingLines; ++i)
        feed->sendLine(std::string(1000, 'y'));
    EXPECT_TRUE(feed->failed());
    // No wait comes before this check: the callback has run by the time the loop ends, and lines
    // sent after the failure do not run it again.
    EXPECT_EQ(failures.load(), 1);
    feed->send("later");
    EXPECT_EQ(failures.load(), 1);
}

TEST(SubscriberFeed, AWriteToAGoneClientFailsTheFeed) {
    Pair p;
    std::atomic<int> failures{0};
    auto feed = std::make_shared<SubscriberFeed>(p.server, [&] { ++failures; });
    p.client->close();
    for (int i = 0; i < 50 && !feed->failed(); ++i) {
        feed->sendLine(std::string(100000, 'z'));
        std::this_thread::yield();
    }
    // `failed()` may turn true before the callback has counted, so this waits up to 500 times 2
    // ms, about a second.
    for (int i = 0; i < 500 && failures.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(failures.load(), 1);
}
