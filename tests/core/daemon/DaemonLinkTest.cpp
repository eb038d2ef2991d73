// A subscription's reading side against a scripted daemon: the greeting's capabilities, the
// events that reach each handler, lines that are skipped, and how the link ends.

#include "core/daemon/client/DaemonClient.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

/// Opens one channel whose other end the test plays.
class PairOpener : public LineChannelOpener {
public:
    // The two ends are connected from construction, so the daemon thread may block on its end
    // before the client opens the other, and lines written early wait in the socket buffer.
    PairOpener() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        mine = std::make_shared<LineSocket>(fds[0]);
        daemon = std::make_shared<LineSocket>(fds[1]);
    }
    // Hands out the same socket on each call and ignores the timeout, so one opener serves one
    // subscription: once the link has closed, a second open would return the closed socket.
    std::shared_ptr<LineChannel> open(double) const override { return mine; }
    std::string label() const override { return "pair"; }

    std::shared_ptr<LineSocket> mine;
    std::shared_ptr<LineSocket> daemon;
};

// Collects what a subscription delivers. The handlers capture this object's address, so it must
// stay in place and outlive the subscription that uses them.
struct Seen {
    std::shared_ptr<DaemonLink> link;
    int opened = 0;
    std::vector<std::string> snapshots;
    std::vector<std::string> replies;
    std::vector<std::string> conversations;
    std::vector<std::size_t> deviceLists;

    DaemonSubscriptionHandlers handlers() {
        DaemonSubscriptionHandlers h;
        h.onOpen = [this](const std::shared_ptr<DaemonLink>& l) {
            link = l;
            ++opened;
        };
        h.onSnapshot = [this](const MachineSnapshot& s) { snapshots.push_back(s.machine); };
        h.onReply = [this](const CommandReply& r) { replies.push_back(r.id); };
        h.onConversation = [this](const ConversationPush& p) { conversations.push_back(p.pane); };
        // Keeps the size of each list, so an event with no devices leaves one entry of 0, while an
        // event that never arrives leaves no entry at all.
        h.onDevices = [this](const std::vector<ConnectedDevice>& d) {
            deviceLists.push_back(d.size());
        };
        return h;
    }
};

std::string snapshotLine(const std::string& machine) {
    MachineSnapshot snapshot;
    snapshot.machine = machine;
    return JSON(JSON::Object{{"event", "snapshot"}, {"snapshot", snapshot.encode()}}).serialized();
}

} // namespace

TEST(DaemonLink, GreetingGrantsOnlyWhatIsPlainlyTrueAndEventsReachTheirHandlers) {
    auto opener = std::make_shared<PairOpener>();
    DaemonClient client(opener);
    Seen seen;
    std::string request;
    std::thread daemon([&] {
        // An ended channel gives an empty request, which then shows up in the comparison below.
        request = opener->daemon->readLine().value_or("");
        CommandReply reply;
        reply.id = "c1";
        reply.status = CommandReply::Status::done;
        ConversationPush push{"w1:p1", ConversationPush::Kind::full, Transcript()};
        // The greeting comes first because it answers the subscribe request with id 1. Of the
        // rest, the snapshot whose machine is a number, the two answers with id 0, the device
        // entry without the expected fields and the unknown event reach no handler and do not end
        // the reading.
        for (const std::string& line : {
                 std::string(R"({"id":1,"result":{"commands":true,"files":"true"}})"),
                 std::string(R"({"event":"snapshot","snapshot":{"machine":7}})"),
                 snapshotLine("box"),
                 std::string(R"({"id":0,"result":{"watching":true}})"),
                 std::string(R"({"id":0,"error":{"code":"bad_request","message":"x"}})"),
                 JSON(JSON::Object{{"event", "command"}, {"reply", reply.encode()}}).serialized(),
                 push.event().serialized(),
                 std::string(R"({"event":"devices","devices":[]})"),
                 std::string(R"({"event":"devices","devices":[{"bad":1}]})"),
                 std::string(R"({"event":"later","x":1})"),
             })
            opener->daemon->writeLine(line);
        // Ends the client's blocking read. Without it subscribe would not return and the join
        // below would never be reached.
        opener->daemon->close();
    });
    // Reads on the calling thread until the link ends, so the scripted daemon needs a thread of
    // its own. No presence is given, hence the empty params in the request.
    client.subscribe(seen.handlers(), std::nullopt);
    daemon.join();

    EXPECT_EQ(request, R"({"id":1,"method":"subscribe","params":{}})");
    // Fatal on failure, since the checks that follow dereference the link that onOpen stored.
    ASSERT_EQ(seen.opened, 1);
    EXPECT_TRUE(seen.link->takesCommands());
    EXPECT_FALSE(seen.link->takesFiles()) << "the text \"true\" grants nothing";
    EXPECT_FALSE(seen.link->takesDurableCommands());
    EXPECT_TRUE(seen.link->fileLimits().isNull());
    EXPECT_EQ(seen.snapshots, std::vector<std::string>{"box"});
    EXPECT_EQ(seen.replies, std::vector<std::string>{"c1"});
    EXPECT_EQ(seen.conversations, std::vector<std::string>{"w1:p1"});
    // One entry for two device events: the list with an unreadable entry is dropped whole, not
    // delivered as an empty or shorter list.
    EXPECT_EQ(seen.deviceLists, std::vector<std::size_t>{0});

    // The daemon ended the connection: the link is closed for good.
    try {
        seen.link->unwatchConversation("w1:p1");
        FAIL();
    } catch (const SocketError& error) {
        EXPECT_EQ(error.kind(), SocketError::Kind::closed);
    }
}

TEST(DaemonLink, SendsItsMessagesWithIdZeroAndClosingEndsTheSubscription) {
    auto opener = std::make_shared<PairOpener>();
    DaemonClient client(opener);
    Seen seen;
    std::vector<std::string> lines;
    std::thread daemon([&] {
        // Takes the subscribe request off the channel, so that lines holds just what the link
        // itself sends.
        opener->daemon->readLine();
        opener->daemon->writeLine(
            R"({"id":1,"result":{"commands":true,"conversations":true,"file_limits":{"cache_bytes":5}}})");
        // Runs until the client's end closes and readLine gives no value; the vector may be read
        // once this thread is joined.
        while (auto line = opener->daemon->readLine())
            lines.push_back(*line);
    });
    DevicePresence presence;
    presence.id = "mac-1";
    auto handlers = seen.handlers();
    // Replaces the recording handler, so seen.link and seen.opened stay untouched here. The three
    // messages are written before the closing thread starts, which fixes their order and keeps the
    // close from overtaking them.
    handlers.onOpen = [&](const std::shared_ptr<DaemonLink>& link) {
        EXPECT_EQ(link->fileLimits().serialized(), R"({"cache_bytes":5})");
        link->watchConversation("w1:p1", std::nullopt, 50);
        link->watchConversation("w1:p2", ConversationHave{"g", 9}, 10);
        link->unwatchConversation("w1:p1");
        // Closing from another thread ends the blocked read.
        std::thread([link] { link->close(); }).detach();
    };
    client.subscribe(handlers, presence);
    daemon.join(); // the daemon's side sees the end once the link closed

    // Fatal on failure, because the lines are indexed next.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              R"({"id":0,"method":"conversation.watch","params":{"limit":50,"pane":"w1:p1"}})");
    EXPECT_EQ(
        lines[1],
        R"({"id":0,"method":"conversation.watch","params":{"have":{"end":9,"generation":"g"},"limit":10,"pane":"w1:p2"}})");
    EXPECT_EQ(lines[2], R"({"id":0,"method":"conversation.unwatch","params":{"pane":"w1:p1"}})");
}

TEST(DaemonLink, ALineThatIsNotJSONBreaksTheSubscription) {
    auto opener = std::make_shared<PairOpener>();
    DaemonClient client(opener);
    Seen seen;
    std::string request;
    std::thread daemon([&] {
        request = opener->daemon->readLine().value_or("");
        // Stands where the greeting should be, so the link never opens and onOpen is not called.
        opener->daemon->writeLine("garbage");
    });
    DevicePresence presence;
    presence.id = "mac-1";
    // The exception has to be caught here: leaving the test with the thread still joinable would
    // terminate the process.
    EXPECT_ANY_THROW(client.subscribe(seen.handlers(), presence));
    daemon.join();
    JSON sent = JSON::parse(request);
    ASSERT_NE(sent.objectMember("params"), nullptr);
    EXPECT_EQ(sent.objectMember("params")->size(), 1u);
    EXPECT_EQ(*sent.member("params")->member("device")->stringMember("id"), "mac-1");
    EXPECT_EQ(seen.opened, 0);
}
