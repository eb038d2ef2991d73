/*
 * Checks how a roster folds connections into one entry per device, and how presences pass through
 * JSON. Each roster test feeds hellos and departures with explicit times, then reads the list for
 * a given moment, so nothing waits on a real clock. The returned booleans are checked beside the
 * list, since they tell whether a call changed anything.
 */
#include "core/daemon/DeviceRoster.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using namespace std::chrono_literals;

namespace {

DevicePresence device(std::string id, std::string name) {
    return {std::move(id), std::move(name), "mac",
            "local",       "off",           {{"m", "this computer", true, {}}}};
}

// Only the addresses matter: each stands for one connection, and the values are never read.
int a, b, c;
const Date t0 = Date(std::chrono::seconds(1'800'000'000));

// Writes each entry as its id plus "+" when connected or "-" when gone, so one comparison covers
// both order and state.
std::vector<std::string> ids(const std::vector<ConnectedDevice>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list)
        out.push_back(entry.presence.id + (entry.connected ? "+" : "-"));
    return out;
}

} // namespace

TEST(DeviceRoster, MergesConnectionsAndKeepsTheFirstHelloTime) {
    DeviceRoster roster;
    EXPECT_FALSE(roster.left(&a, t0));
    EXPECT_TRUE(roster.hello(device("d1", "Zed"), &a, t0));
    // An identical hello on the same connection changes nothing; the altered link below does, yet
    // `since` stays at t0.
    EXPECT_FALSE(roster.hello(device("d1", "Zed"), &a, t0 + 5s));
    DevicePresence changed = device("d1", "Zed");
    changed.links[0].connected = false;
    changed.links[0].problem = "down";
    EXPECT_TRUE(roster.hello(changed, &a, t0 + 6s));
    EXPECT_EQ(roster.devices(t0 + 7s).at(0).since, t0);

    EXPECT_TRUE(roster.hello(device("d1", "Zed"), &b, t0 + 10s));
    EXPECT_TRUE(roster.hello(device("d2", "alpha"), &c, t0 + 1s));
    auto list = roster.devices(t0 + 11s);
    // Case is ignored in the order: by plain bytes "Zed" would come before "alpha".
    EXPECT_EQ(ids(list), (std::vector<std::string>{"d2+", "d1+"}));
    EXPECT_EQ(list[1].since, t0 + 10s);

    // d1 is still held by the second connection, so it stays "+" until that one leaves too;
    // `since` then becomes the departure time.
    EXPECT_TRUE(roster.left(&a, t0 + 20s));
    EXPECT_EQ(ids(roster.devices(t0 + 21s)), (std::vector<std::string>{"d2+", "d1+"}));
    EXPECT_TRUE(roster.left(&b, t0 + 30s));
    list = roster.devices(t0 + 31s);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"d2+", "d1-"}));
    EXPECT_EQ(list[1].since, t0 + 30s);
}

TEST(DeviceRoster, DeparturesAgeOutAfterADayAndAreForgotten) {
    DeviceRoster roster;
    roster.hello(device("d1", "one"), &a, t0);
    roster.hello(device("d2", "two"), &b, t0);
    roster.left(&a, t0 + 1s);
    roster.left(&b, t0 + 2s);
    // The latest departure comes first, although "one" sorts before "two" by name.
    EXPECT_EQ(ids(roster.devices(t0 + 3s)), (std::vector<std::string>{"d2-", "d1-"}));
    EXPECT_EQ(ids(roster.devices(t0 + 1s + 86399s)), (std::vector<std::string>{"d2-", "d1-"}));
    // d1 left at t0 + 1s and drops out at exactly 86400 s; d2 left a second later, so it is 86399
    // s old here and stays.
    EXPECT_EQ(ids(roster.devices(t0 + 1s + 86400s)), (std::vector<std::string>{"d2-"}));
    // Forgotten, not hidden: an earlier clock does not bring it back.
    EXPECT_EQ(ids(roster.devices(t0 + 3s)), (std::vector<std::string>{"d2-"}));
    roster.hello(device("d2", "two"), &c, t0 + 5s);
    EXPECT_EQ(ids(roster.devices(t0 + 6s)), (std::vector<std::string>{"d2+"}));
}

TEST(DeviceRoster, NamesDifferingInCaseAreOrderedById) {
    DeviceRoster roster;
    roster.hello(device("b", "Mac"), &a, t0);
    roster.hello(device("a", "mac"), &b, t0);
    // The names tie once case is ignored, so the id decides; byte order would put "Mac", and so b,
    // first.
    EXPECT_EQ(ids(roster.devices(t0)), (std::vector<std::string>{"a+", "b+"}));
}

TEST(DevicePresence, JSONFormAndRefusals) {
    DevicePresence presence = device("d1", "Mac");
    JSON json = presence.encode();
    EXPECT_EQ(
        json.serialized(),
        R"({"build":"local","cloudStore":"off","id":"d1","kind":"mac","links":[{"connected":true,"machine":"m","via":"this computer"}],"name":"Mac"})");
    EXPECT_EQ(DevicePresence::decode(json), presence);
    JSON withNull = JSON::parse(
        R"({"build":"b","cloudStore":"c","id":"i","kind":"k","links":[{"connected":false,"machine":"m","via":"v","problem":null}],"name":"n"})");
    // A null problem reads as an absent one, while a missing `links` is refused below.
    EXPECT_EQ(DevicePresence::decode(withNull).links.at(0).problem, std::nullopt);
    EXPECT_ANY_THROW(DevicePresence::decode(
        JSON::parse(R"({"build":"b","cloudStore":"c","id":"i","kind":"k","name":"n"})")));
    ConnectedDevice entry{presence, true, t0};
    EXPECT_EQ(ConnectedDevice::decode(JSON::parse(entry.encode().serialized())), entry);
}
