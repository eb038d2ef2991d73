/*
 * Follows a notification from mute settings and device records to a planned push. The router turns
 * events and devices into pushes, the migration gate picks the visible or the targeted routes, and
 * the planner calls for pushes only under targeted routes, leaving out what the delivery tracker
 * already holds. The journal keeps that tracker's contents on disk, and the card sync compares
 * wanted cards with existing ones to decide on saves, deletes and events. The tests share no
 * state, only the two small builders below, and pass fixed times instead of reading the clock.
 */
#include "core/notifications/NotificationCardSync.hpp"
#include "core/notifications/NotificationDeliveryJournal.hpp"
#include "core/notifications/NotificationRouting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tolvan {
namespace notification_routing_tests {

using namespace std::chrono_literals;

Date at(long long seconds) {
    return Date(std::chrono::seconds(seconds));
}

// The defaults pass the routing checks: a non-empty token, a topic that alertTopic accepts and no
// mutes. Each test then spoils one field, so a dropped device points at a single cause.
NotificationDestination device(std::string id, Date updated, std::string token = "tok",
                               std::optional<std::string> topic = "com.ostrel.tolvan.phone") {
    // Filled by position, so the order must match the members of NotificationDestination: ID,
    // token, topic, update time, capabilities, preferences, environment.
    return {std::move(id),
            std::move(token),
            std::move(topic),
            updated,
            {NotificationCapability::targetedNotifications},
            {},
            "production"};
}

TEST(NotificationPreferences, MachineAndPaneScopesCoverExactNames) {
    // The first set holds the mutes in force, the second those still waiting for the sender. Names
    // match exactly, so a mute on "mini" leaves "Mini" alone.
    NotificationPreferences machineMute{{NotificationMuteScope::forMachine("mini")}, {}};
    EXPECT_FALSE(machineMute.allows("mini", "p1"));
    EXPECT_TRUE(machineMute.allows("Mini", "p1"));
    EXPECT_TRUE(machineMute.allows("other", "p1"));

    NotificationPreferences paneMute{{NotificationMuteScope::forPane("mini", "p3")}, {}};
    EXPECT_FALSE(paneMute.allows("mini", "p3"));
    EXPECT_TRUE(paneMute.allows("mini", "p4"));
    EXPECT_TRUE(paneMute.allows("other", "p3"));

    // A scope that is only pending mutes nothing, because allows goes by the first set. Status is
    // looked up for the exact scope too: the pane on "mini" counts as acknowledged although its
    // whole machine is pending.
    NotificationPreferences pendingOnly{{}, {NotificationMuteScope::forMachine("mini")}};
    EXPECT_TRUE(pendingOnly.allows("mini", "p3"));
    EXPECT_EQ(pendingOnly.status(NotificationMuteScope::forPane("mini", "p3")),
              NotificationPreferenceStatus::acknowledged);
    EXPECT_EQ(pendingOnly.status(NotificationMuteScope::forMachine("mini")),
              NotificationPreferenceStatus::pendingSenderAck);
}

TEST(NotificationPreferences, AcknowledgementNeedsPendingMatchingRevisionsAndSets) {
    auto scope = NotificationMuteScope::forMachine("mini");
    NotificationPreferences pending{{scope}, {scope}};
    NotificationPreferences nothingPending{{scope}, {}};
    using Ack = NotificationPreferenceAck;
    // An acknowledgement needs something pending, both revisions present and equal, and matching
    // preferences on both sides. These calls break one condition at a time.
    EXPECT_FALSE(Ack::acknowledgedPreferences(nothingPending, nothingPending, "r1", "r1"));
    EXPECT_FALSE(Ack::acknowledgedPreferences(pending, pending, std::nullopt, "r1"));
    EXPECT_FALSE(Ack::acknowledgedPreferences(pending, pending, "r1", std::nullopt));
    EXPECT_FALSE(Ack::acknowledgedPreferences(pending, pending, "r1", "r2"));
    // Revisions and mutes agree here, yet the pending sets differ, and that alone is enough to
    // refuse.
    EXPECT_FALSE(Ack::acknowledgedPreferences(pending, nothingPending, "r1", "r1"));
    // On success the mutes stay and only the pending set is emptied.
    auto acked = Ack::acknowledgedPreferences(pending, pending, "r1", "r1");
    ASSERT_TRUE(acked);
    EXPECT_EQ(*acked, (NotificationPreferences{{scope}, {}}));
}

TEST(NotificationAPNs, TopicsAndEnvironments) {
    EXPECT_EQ(NotificationAPNs::alertTopic("com.ostrel.tolvan.phone"), "com.ostrel.tolvan.phone");
    // The topic is compared as it stands, without trimming: one trailing space is enough to refuse
    // it.
    EXPECT_FALSE(NotificationAPNs::alertTopic("com.ostrel.tolvan.phone "));
    EXPECT_FALSE(NotificationAPNs::alertTopic("com.example.app"));
    EXPECT_FALSE(NotificationAPNs::alertTopic(std::nullopt));

    EXPECT_FALSE(NotificationAPNs::environment({}));
    EXPECT_EQ(NotificationAPNs::environment({{"aps-environment", "development"}}), "development");
    EXPECT_EQ(
        NotificationAPNs::environment({{"com.apple.developer.aps-environment", "production"}}),
        "production");
    // The first key decides when it is present. Its capital P makes the value unusable, and the
    // valid value under the longer key is not taken as a fallback.
    EXPECT_FALSE(
        NotificationAPNs::environment({{"aps-environment", "Production"},
                                       {"com.apple.developer.aps-environment", "production"}}));
}

TEST(NotificationDestination, JSONForms) {
    auto decoded = NotificationDestination::decode(JSON::parse(
        R"({"deviceID":"d","token":null,"updatedAt":"2025-03-04T05:06:07Z","capabilities":["notifications.targeted.v1"],"preferences":{"muted":[{"pane":{"machine":"m","pane":"p"}}],"pendingSenderAck":[]},"environment":"production"})"));
    // A null token and a missing topic both decode to an empty optional.
    EXPECT_FALSE(decoded.token);
    EXPECT_FALSE(decoded.topic);
    EXPECT_FALSE(decoded.preferences.allows("m", "p"));
    EXPECT_EQ(NotificationDestination::decode(decoded.encode()), decoded);
    // Empty optionals are left out rather than written as null, and keys come out sorted, so the
    // text can be compared whole.
    EXPECT_EQ(
        decoded.encode().serialized(),
        R"({"capabilities":["notifications.targeted.v1"],"deviceID":"d","environment":"production","preferences":{"muted":[{"pane":{"machine":"m","pane":"p"}}],"pendingSenderAck":[]},"updatedAt":"2025-03-04T05:06:07Z"})");

    // The environment key is required. The token is not what fails here, since the round trip
    // above decodes without one.
    EXPECT_THROW(
        NotificationDestination::decode(JSON::parse(
            R"({"deviceID":"d","updatedAt":"2025-03-04T05:06:07Z","capabilities":[],"preferences":{"muted":[],"pendingSenderAck":[]}})")),
        JSONError);
    // A scope is an object whose single key names its kind, so no key and two keys are both
    // refused. The message is compared in full, which makes its wording part of the contract.
    for (const char* bad :
         {R"({})", R"({"machine":{"_0":"m"},"pane":{"machine":"m","pane":"p"}})"}) {
        try {
            NotificationMuteScope::decode(JSON::parse(bad));
            ADD_FAILURE() << bad;
        } catch (const JSONError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // The machine name has no label of its own and is stored under "_0", while a pane scope names
    // its two fields.
    EXPECT_EQ(NotificationMuteScope::forMachine("m").encode().serialized(),
              R"({"machine":{"_0":"m"}})");
}

TEST(NotificationRouter, CoalescesByLatestUpdateInDeviceOrder) {
    auto first = device("b", at(100), "old");
    auto later = device("b", at(200), "new");
    auto tie = device("b", at(200), "tie");
    auto a = device("a", at(50));
    // Of the three records for "b", the update at 200 beats the one at 100, and between the two at
    // 200 the earlier in the list wins, giving "new". The result is ordered by device ID, so "a"
    // comes first although it was passed last.
    auto out = NotificationRouter::coalesce({first, later, tie, a});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].deviceID, "a");
    EXPECT_EQ(out[1].token, "new");
}

TEST(NotificationRouter, RoutesOnlyUsableUnmutedDevicesForEnabledKinds) {
    auto good = device("a", at(1));
    auto emptyToken = device("b", at(1), "");
    auto noTopic = device("c", at(1), "t", std::nullopt);
    auto otherTopic = device("d", at(1), "t", "com.example");
    auto muted = device("e", at(1));
    muted.preferences.muted.insert(NotificationMuteScope::forMachine("mini"));
    auto noCapability = device("f", at(1));
    noCapability.capabilities.clear();
    // Listed in reverse ID order, so the sorted result below cannot come from the input order.
    std::vector<NotificationDestination> devices{noCapability, muted,      otherTopic,
                                                 noTopic,      emptyToken, good};
    std::vector<NotificationEvent> events{{"card-1", "mini", "p1", AttentionKind::question},
                                          {"card-2", "mini", "p2", AttentionKind::finished}};
    // Only card-1 is of an enabled kind. Devices b, c, d and e drop out for an empty token, no
    // topic, a foreign topic and a muted machine, which leaves one event for two devices: two
    // pushes.
    auto pushes = NotificationRouter::destinations(events, devices, {AttentionKind::question});
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0].deviceID, "a");
    EXPECT_EQ(pushes[1].deviceID, "f"); // capabilities do not matter to routing
    // An empty set of kinds means none are enabled, not that there is no filter.
    EXPECT_TRUE(NotificationRouter::destinations(events, devices, {}).empty());

    // The mend: only enabled kinds are counted.
    EXPECT_EQ(NotificationRouter::attentionCount(events, {AttentionKind::question}), 1u);
    EXPECT_EQ(NotificationRouter::attentionCount(events, {}), 0u);
}

TEST(NotificationMigrationGate, ChoosesRoutesFromCredentialsAndDevices) {
    using Gate = NotificationMigrationGate;
    // The first two flags are exchanged between the two route sets, while the third is on in both.
    const NotificationVisibleRoutes visible{true, false, true};
    const NotificationVisibleRoutes targeted{false, true, true};
    auto good = device("a", at(1));
    auto bad = device("b", at(1), "");
    auto noCapability = device("c", at(1));
    noCapability.capabilities.clear();
    auto muted = device("d", at(1));
    muted.preferences.muted.insert(NotificationMuteScope::forMachine("m"));
    // Targeted routes need the first argument to be true, at least one device, and no device
    // without a usable token or the capability. One unfit device sends the whole group back to the
    // visible routes, so that it is not left without notifications. A mute is the user's choice
    // and does not count as unfit.
    EXPECT_EQ(Gate::routes(false, {good}), visible);
    EXPECT_EQ(Gate::routes(true, {}), visible);
    EXPECT_EQ(Gate::routes(true, {good, bad}), visible);
    EXPECT_EQ(Gate::routes(true, {good, noCapability}), visible);
    EXPECT_EQ(Gate::routes(true, {good, muted}), targeted);

    // A failed sync falls back to the visible routes. A successful one keeps what was chosen and
    // does not promote visible to targeted.
    EXPECT_EQ(Gate::routesAfterSubscriptionSync(targeted, false), visible);
    EXPECT_EQ(Gate::routesAfterSubscriptionSync(targeted, true), targeted);
    EXPECT_EQ(Gate::routesAfterSubscriptionSync(visible, true), visible);

    // With no route state known yet, the second flag of the intent stays on. The quiet state below
    // turns it off.
    EXPECT_EQ(Gate::clientSubscriptionIntent(std::nullopt),
              (NotificationSubscriptionIntent{false, true}));
    NotificationRouteState quiet{{true, false, false}, false, at(1)};
    EXPECT_EQ(Gate::clientSubscriptionIntent(quiet),
              (NotificationSubscriptionIntent{false, false}));
}

TEST(NotificationDeliveryPlanner, PlansOnlyUnderTargetedRoutesAndSkipsDelivered) {
    std::vector<NotificationEvent> events{{"card-1", "m", "p", AttentionKind::question}};
    std::vector<NotificationDestination> devices{device("a", at(1)), device("b", at(1))};
    std::set<AttentionKind> kinds{AttentionKind::question};
    NotificationDeliveryTracker tracker;
    NotificationRouteState targeted{{false, true, true}, true, at(1)};
    using Planner = NotificationDeliveryPlanner;
    // Nothing is planned without a route state, with the first route flag on beside the targeted
    // one, or with the state's own flag off. Sending in those cases could notify a device twice or
    // too early.
    EXPECT_TRUE(Planner::targetedRoutes(std::nullopt, events, devices, kinds, tracker).empty());
    EXPECT_TRUE(Planner::targetedRoutes(NotificationRouteState{{true, true, true}, true, at(1)},
                                        events, devices, kinds, tracker)
                    .empty());
    EXPECT_TRUE(Planner::targetedRoutes(NotificationRouteState{{false, true, true}, false, at(1)},
                                        events, devices, kinds, tracker)
                    .empty());
    auto pushes = Planner::targetedRoutes(targeted, events, devices, kinds, tracker);
    ASSERT_EQ(pushes.size(), 2u);
    // Marking returns true only for a new identity, so the repeat at a later time returns false
    // and the set keeps one entry.
    EXPECT_TRUE(tracker.markDelivered(pushes[0], at(10)));
    EXPECT_FALSE(tracker.markDelivered(pushes[0], at(11)));
    EXPECT_EQ(tracker.deliveredIdentities().size(), 1u);
    // Only the push to "a" was marked, so the same inputs now yield just the one to "b". An
    // unmarked push is planned again, which is how a failed send gets another try.
    auto again = Planner::targetedRoutes(targeted, events, devices, kinds, tracker);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].deviceID, "b");

    // A renewed token keeps the identity; another topic does not.
    RoutedNotification renewed = pushes[0];
    renewed.token = "renewed";
    EXPECT_FALSE(tracker.shouldAttempt(renewed));
    renewed.topic = "com.ostrel.tolvan.vision";
    EXPECT_TRUE(tracker.shouldAttempt(renewed));
    // The identity hashes device, topic and event, joined by bars. Token and environment are not
    // part of it, so changing the parts or their order would make delivered pushes look new.
    EXPECT_EQ(pushes[0].deliveryIdentity(), fingerprintHash("a|com.ostrel.tolvan.phone|card-1"));
}

TEST(NotificationDeliveryTracker, ForgetsAfterRetentionAndBeyondCapacity) {
    NotificationDeliveryTracker tracker;
    tracker.record("old", at(0));
    tracker.record("new", at(0) + 29 * 24h);
    // At 30 days and one second "old" is past retention, while "new" is only a day and a second
    // old. The return value is the number of entries removed.
    EXPECT_EQ(tracker.prune(at(0) + 30 * 24h + 1s), 1u);
    EXPECT_EQ(tracker.deliveredIdentities(), (std::set<std::string>{"new"}));

    NotificationDeliveryTracker full;
    // Recording does not enforce the limit; pruning does. With five entries too many, the oldest
    // five go, id0 to id4, and id5 is the first to stay.
    for (std::size_t i = 0; i < NotificationDeliveryTracker::capacity + 5; ++i)
        full.record("id" + std::to_string(i), at(static_cast<long long>(i)));
    EXPECT_EQ(full.prune(at(100)), 5u);
    EXPECT_FALSE(full.deliveredAt().contains("id4"));
    EXPECT_TRUE(full.deliveredAt().contains("id5"));

    // A bare list of identities carries no times, so each takes the time passed in. In the form
    // written by encode the stored times win, which is why at(0) changes nothing in the last
    // check.
    auto decoded =
        NotificationDeliveryTracker::decode(JSON::parse(R"({"delivered":["x"]})"), at(7));
    EXPECT_EQ(decoded.deliveredAt().at("x"), at(7));
    EXPECT_EQ(NotificationDeliveryTracker::decode(tracker.encode(), at(0)), tracker);
}

TEST(NotificationDeliveryJournal, AppendsLinesAndCompacts) {
    // The process ID keeps parallel runs apart, and clearing the directory first removes leftovers
    // of a run that had the same ID. The test does not create it again, so the journal has to cope
    // with a missing path.
    auto dir =
        std::filesystem::temp_directory_path() / ("tolvan-journal-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string path = (dir / "delivered.log").string();
    NotificationDeliveryJournal journal(path);
    auto tracker = journal.load(at(0));
    EXPECT_TRUE(tracker.deliveredAt().empty());
    RoutedNotification push{"a", "t", "com.ostrel.tolvan.phone", "card-0", "production"};
    // A hundred appends share three identities, since i % 3 gives card-0 to card-2; i = 7 is
    // card-1 at 1007. The push is marked first, so the tracker handed to append already includes
    // it.
    for (int i = 0; i < 100; ++i) {
        push.eventID = "card-" + std::to_string(i % 3);
        tracker.markDelivered(push, at(1000 + i));
        journal.append(push, at(1000 + i), tracker);
    }
    EXPECT_LT(journal.lineCount(), 100u); // compacted on the way, not rewritten per push
    {
        std::ofstream torn(path, std::ios::app);
        torn << "2025-01-01T00:00:00Z half"; // no line end: an append cut short
    }
    // A second journal on the same path shows that the result comes from disk. The torn last line
    // must be skipped without costing the complete ones.
    NotificationDeliveryJournal reopened(path);
    auto loaded = reopened.load(at(2000));
    EXPECT_EQ(loaded.deliveredIdentities(), tracker.deliveredIdentities());
    // Loading also prunes: the entries date from 1000 to 1099, and 31 days later they are past
    // retention.
    EXPECT_TRUE(reopened.load(at(2000) + 31 * 24h).deliveredAt().empty());
    std::filesystem::remove_all(dir);
}

TEST(NotificationCardSync, PlansSavesDeletesAndEvents) {
    auto wanted = [](std::string name, bool legacy, bool targeted,
                     AttentionKind kind = AttentionKind::question) {
        // The name serves as record name and as event ID; the case that needs them to differ
        // changes the ID afterwards.
        return NotificationCardWanted{name, {name, "m", "p", kind}, legacy, targeted};
    };
    auto existing = [](std::string name, bool legacy, bool targeted) {
        return NotificationCardSnapshot{name, "m", "p", AttentionKind::question, legacy, targeted};
    };
    // With nothing wanted, each existing card is deleted whatever its flags, in name order.
    auto nothingWanted = NotificationCardSync::plan(
        {}, {existing("c", 1, 0), existing("a", 1, 0), existing("b", 0, 0)});
    EXPECT_TRUE(nothingWanted.recordsToSave.empty());
    EXPECT_EQ(nothingWanted.recordsToDelete, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(nothingWanted.notificationEvents.empty());

    // A snapshot holds no event ID, so a different one cannot show up as a change: "x" is neither
    // saved nor deleted.
    auto idDiffers = wanted("x", true, false);
    idDiffers.event.id = "other";
    // New cards "b" and "c" are saved, and so is "e", whose legacy flag differs from the stored
    // one; "a" and "d" are unchanged. Events follow the targeted flag instead of the save, so "d"
    // yields one without being saved and "c" is saved without one.
    auto plan = NotificationCardSync::plan(
        {wanted("b", false, true), wanted("a", true, false), wanted("c", false, false), idDiffers,
         wanted("d", false, true), wanted("e", true, false)},
        {existing("a", true, false), existing("x", true, false), existing("d", false, true),
         existing("e", false, false), existing("gone", false, false)});
    std::vector<std::string> saved;
    for (const auto& card : plan.recordsToSave)
        saved.push_back(card.recordName);
    EXPECT_EQ(saved, (std::vector<std::string>{"b", "c", "e"}));
    EXPECT_EQ(plan.recordsToDelete, (std::vector<std::string>{"gone"}));
    std::vector<std::string> events;
    for (const auto& event : plan.notificationEvents)
        events.push_back(event.id);
    EXPECT_EQ(events, (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(NotificationCardSyncPlan::decode(plan.encode()), plan);

    // The dot and the space in the machine name become underscores while the accented letter
    // stays. The second argument goes in only as a hash.
    EXPECT_EQ(NotificationCardSync::recordName("mini.local é", "f"),
              "card-mini_local_é-" + fingerprintHash("f"));
}

} // namespace notification_routing_tests
} // namespace tolvan
