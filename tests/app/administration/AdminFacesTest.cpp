// What a machine's section says about the multiplexer's answers, and how its updates watch
// follows one connection of one machine state.

#include "app/administration/AdminFaces.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/administration/UpdatesWatch.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/machines/MachineState.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

TEST(AdminFaces, IntegrationStatesOfferTheirButtons) {
    using S = panex::IntegrationState;
    using Buttons = std::vector<std::string>;
    struct Case {
        S state;
        bool available;
        std::string text;
        Buttons buttons;
    };
    const Case cases[] = {
        {S::Case::current, true, "Installed, up to date", {"Uninstall"}},
        {S::Case::current, false, "Installed, up to date", {"Uninstall"}},
        {S::Case::notInstalled, true, "Not installed", {"Install"}},
        {S::Case::notInstalled, false, "Not installed", {}},
        {S::Case::outdated, true, "Installed, an older version", {"Uninstall", "Update"}},
        {S::Case::outdated, false, "Installed, an older version", {"Uninstall"}},
        {S::catchAll("half_done"), true, "half_done", {"Uninstall", "Install"}},
        {S::catchAll("half_done"), false, "half_done", {"Uninstall"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integrationStateText(c.state), c.text);
        EXPECT_EQ(integrationButtons(c.state, c.available), c.buttons)
            << c.text << " available " << c.available;
    }
}

TEST(AdminFaces, ReloadOutcomesAndTheVersionLine) {
    using R = panex::ConfigReloadStatus;
    EXPECT_EQ(reloadStatusText(R::Case::applied), "Applied.");
    EXPECT_EQ(reloadStatusText(R::Case::failed), "Failed.");
    EXPECT_EQ(reloadStatusText(R::Case::partial), "Partially applied.");
    EXPECT_EQ(reloadStatusText(R::catchAll("deferred")), "deferred");
    panex::PongResult ping;
    ping.version = "1.4.0";
    ping.protocol = 23;
    EXPECT_EQ(versionLine(ping), "1.4.0 · protocol 23");
}

namespace {

/// A machine state the test connects and pings by hand, and a watch whose deliveries it makes.
struct WatchRig {
    WatchRig() : main(std::make_shared<ManualMainQueue>()) {
        fleet = apptest::offlineFleet(dir.path(), main, MachineSnapshot{});
        // The test says when the machine is connected: its link stays shut.
        machine().stop();
        main->runFor(0.1); // what the link reported before it stopped
        machine().setConnected(false);
        watch = std::make_shared<UpdatesWatch>(
            [this](const DaemonClient&, std::function<void(const PanexUpdatesSnapshot&)> r,
                   std::function<void()> i) {
                ++started;
                receive = std::move(r);
                interrupted = std::move(i);
                return std::function<void()>([this] { ++closed; });
            });
    }
    ~WatchRig() {
        watch.reset();
        fleet.reset();
    }
    MachineState& machine() { return *fleet->machine("A"); }
    void ping(int generation) {
        machine().panexPing = JSON::parse(
            R"({"type":"pong","protocol":22,"version":"0.9.5","capabilities":{"live_handoff":false,"endpoint_protocol_generation":)" +
            std::to_string(generation) + "}}");
    }
    void deliver(const PanexUpdatesSnapshot& s) {
        receive(s);
        main->runFor(0.01);
    }
    static PanexUpdatesSnapshot both() {
        PanexUpdatesSnapshot s;
        s.releaseNotes = PanexReleaseNotes{"1.0", "# Notes", false};
        s.announcement = PanexAnnouncement{"1.0", "a1", "News", "body", true};
        return s;
    }

    apptest::TempDir dir;
    std::shared_ptr<ManualMainQueue> main;
    std::unique_ptr<Fleet> fleet;
    std::shared_ptr<UpdatesWatch> watch;
    int started = 0, closed = 0;
    std::function<void(const PanexUpdatesSnapshot&)> receive;
    std::function<void()> interrupted;
};

} // namespace

TEST(UpdatesWatch, StatusFollowsTheMachineAndItsEndpointGeneration) {
    using St = UpdatesWatch::Status;
    WatchRig rig;
    rig.watch->start(*rig.fleet, "A");
    EXPECT_EQ(rig.watch->status, St::disconnected);
    rig.machine().setConnected(true);
    rig.watch->reconcile();
    EXPECT_EQ(rig.watch->status, St::loading); // connected, not pinged yet
    for (int generation : {0, 2}) {
        rig.ping(generation);
        rig.watch->reconcile();
        EXPECT_EQ(rig.watch->status, St::unsupported) << generation;
    }
    EXPECT_EQ(rig.started, 0);
    rig.ping(1);
    rig.watch->reconcile();
    rig.watch->reconcile(); // the same connection keeps its watch
    EXPECT_EQ(rig.started, 1);
    rig.deliver(WatchRig::both());
    EXPECT_EQ(rig.watch->status, St::ready);
    ASSERT_EQ(rig.watch->items().size(), 2u);
    EXPECT_EQ(rig.watch->items()[0].title, "Release notes");

    // An interruption keeps the entries listed while the watch reconnects.
    rig.interrupted();
    rig.main->runFor(0.01);
    EXPECT_EQ(rig.watch->status, St::reconnecting);
    EXPECT_EQ(rig.watch->items().size(), 2u);

    // A new connection: the old watch closes, a delivery of it is dropped.
    auto oldReceive = rig.receive;
    rig.machine().setConnected(false);
    rig.machine().setConnected(true);
    rig.watch->reconcile();
    EXPECT_EQ(rig.started, 2);
    EXPECT_EQ(rig.closed, 1);
    EXPECT_FALSE(rig.watch->snapshot);
    oldReceive(WatchRig::both());
    rig.main->runFor(0.01);
    EXPECT_FALSE(rig.watch->snapshot);
    EXPECT_EQ(rig.watch->status, St::loading);

    rig.watch->stop();
    EXPECT_EQ(rig.closed, 2);
}

TEST(UpdatesWatch, OnlyTheShownEntriesOfTheCurrentWatchCanBeMarkedRead) {
    WatchRig rig;
    rig.machine().setConnected(true);
    rig.ping(1);
    rig.watch->start(*rig.fleet, "A");
    rig.deliver(WatchRig::both());
    const UpdateEntry::ID notes{"1.0", std::nullopt}, news{"1.0", "a1"};
    EXPECT_TRUE(rig.watch->canMarkRead(notes));
    EXPECT_TRUE(rig.watch->canMarkRead(news));
    EXPECT_FALSE(rig.watch->canMarkRead({"0.9", std::nullopt})); // not the snapshot's notes
    EXPECT_FALSE(rig.watch->canMarkRead({"1.0", "a2"}));
    rig.watch->pending.insert(news);
    EXPECT_FALSE(rig.watch->canMarkRead(news));
    EXPECT_EQ(rig.watch->items().size(), 1u); // a pending announcement is not listed
    rig.watch->pending.clear();
    rig.watch->read.insert(notes);
    EXPECT_FALSE(rig.watch->canMarkRead(notes));
    EXPECT_EQ(rig.watch->items().size(), 2u); // read notes stay listed

    // The reader opens listed entries only; a new snapshot without the entry refuses it.
    rig.watch->open(news);
    ASSERT_TRUE(rig.watch->reading);
    PanexUpdatesSnapshot notesOnly;
    notesOnly.releaseNotes = WatchRig::both().releaseNotes;
    rig.deliver(notesOnly);
    EXPECT_FALSE(rig.watch->canMarkRead(news));
    rig.watch->dismiss(); // nothing to send: the reader stays as it was
    EXPECT_TRUE(rig.watch->reading);
    EXPECT_TRUE(rig.watch->pending.empty());
}
