// One machine's administration over a real tolvand and the stand-in multiplexer: every request
// goes the road the settings section uses, and the model's areas end as the user would read them.

#include "app/DaemonFleet.hpp"
#include "app/administration/MachineAdmin.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

struct AdminRig {
    AdminRig() : system({{"shell", {"sh", "-c", "sleep 600"}}}, 4, 1) {
        system.daemon().start();
        linked = std::make_unique<apptest::DaemonFleet>(system);
        connected = linked->main->runUntil(
            [&] {
                MachineState* m = linked->fleet.machine(linked->name);
                return m && m->connected();
            },
            60);
        admin = MachineAdmin::make(linked->name);
    }
    /// Runs one operation to its end; false when it did not end within 40 s.
    bool run(const std::function<void(std::function<void()>)>& operation) {
        bool ended = false;
        operation([&] { ended = true; });
        return linked->main->runUntil([&] { return ended; }, 40);
    }
    Fleet& fleet() { return linked->fleet; }

    e2e::System system;
    std::unique_ptr<apptest::DaemonFleet> linked;
    bool connected = false;
    std::shared_ptr<MachineAdmin> admin;
};

const panex::InstalledPluginInfo* findPlugin(const MachineAdmin& a, const std::string& id) {
    for (const auto& p : a.plugins)
        if (p.pluginId == id)
            return &p;
    return nullptr;
}

} // namespace

TEST(MachineAdminWithDaemon, RefreshLoadsEveryAreaAndRecordsThePing) {
    AdminRig rig;
    ASSERT_TRUE(rig.connected);
    MachineAdmin& a = *rig.admin;
    ASSERT_TRUE(rig.run([&](auto done) { a.refresh(rig.fleet(), done); }));
    ASSERT_TRUE(a.ping) << a.pingError.value_or("");
    EXPECT_EQ(a.ping->protocol, 22);
    ASSERT_TRUE(a.ping->capabilities);
    EXPECT_TRUE(a.ping->capabilities->liveHandoff);
    EXPECT_FALSE(a.pingLoading);
    EXPECT_FALSE(a.manifestsLoading);
    EXPECT_FALSE(a.manifests.empty()) << a.manifestsError.value_or("");
    EXPECT_EQ(a.integrations.size(), 4u) << a.integrationsError.value_or("");
    EXPECT_EQ(a.plugins.size(), 2u) << a.pluginsError.value_or("");
    // The hand-off reads the recorded ping to offer itself.
    EXPECT_TRUE(rig.fleet().machine(a.machineName())->panexPing);
    EXPECT_TRUE(a.handoff().canReview(rig.fleet()));

    ASSERT_TRUE(rig.run([&](auto done) { a.reloadConfig(rig.fleet(), done); }));
    ASSERT_TRUE(a.configReload) << a.configReloadError.value_or("");
    EXPECT_EQ(a.configReload->status.kind, panex::ConfigReloadStatus::Case::applied);
    ASSERT_TRUE(rig.run([&](auto done) { a.reloadManifests(rig.fleet(), done); }));
    EXPECT_FALSE(a.manifestsError) << *a.manifestsError;
    EXPECT_FALSE(a.manifestsReloading);
}

TEST(MachineAdminWithDaemon, IntegrationStepsShowTheirMessagesUntilTheListIsReadAgain) {
    AdminRig rig;
    ASSERT_TRUE(rig.connected);
    MachineAdmin& a = *rig.admin;
    ASSERT_TRUE(rig.run([&](auto done) { a.loadIntegrations(rig.fleet(), done); }));
    const auto codex = panex::IntegrationTarget(panex::IntegrationTarget::Case::codex);

    // While the list is read again, the install's two messages stand in the area's text.
    std::optional<std::string> duringReload;
    std::optional<panex::IntegrationTarget> workingDuringReload;
    a.changed = [&] {
        if (a.integrationsError && a.integrationsError->find('\n') != std::string::npos) {
            duringReload = a.integrationsError;
            workingDuringReload = a.workingIntegration;
        }
    };
    ASSERT_TRUE(rig.run([&](auto done) { a.installIntegration(codex, rig.fleet(), done); }));
    a.changed = nullptr;
    EXPECT_EQ(duringReload, "Installed hooks for Codex\nRestart Codex to load them");
    EXPECT_EQ(workingDuringReload, codex);
    EXPECT_FALSE(a.integrationsError) << *a.integrationsError;
    EXPECT_FALSE(a.workingIntegration);
    auto state = [&](const panex::IntegrationTarget& t) {
        for (const auto& i : a.integrations)
            if (i.target == t)
                return i.state.kind;
        return panex::IntegrationState::Case::unknown;
    };
    EXPECT_EQ(state(codex), panex::IntegrationState::Case::current);

    // A refused step keeps the list and shows the multiplexer's words without its code.
    const auto opencode = panex::IntegrationTarget(panex::IntegrationTarget::Case::opencode);
    auto before = a.integrations;
    ASSERT_TRUE(rig.run([&](auto done) { a.installIntegration(opencode, rig.fleet(), done); }));
    EXPECT_EQ(a.integrationsError, "OpenCode is not installed on this machine");
    EXPECT_EQ(a.integrations, before);
    EXPECT_FALSE(a.workingIntegration);

    ASSERT_TRUE(rig.run([&](auto done) { a.uninstallIntegration(codex, rig.fleet(), done); }));
    EXPECT_EQ(state(codex), panex::IntegrationState::Case::notInstalled);
    EXPECT_FALSE(a.integrationsError);
}

TEST(MachineAdminWithDaemon, PluginSwitchesUnlinksAndErrorsShareOneErrorLine) {
    AdminRig rig;
    ASSERT_TRUE(rig.connected);
    MachineAdmin& a = *rig.admin;
    ASSERT_TRUE(rig.run([&](auto done) { a.loadPlugins(rig.fleet(), done); }));
    ASSERT_TRUE(findPlugin(a, "notes"));
    EXPECT_FALSE(findPlugin(a, "notes")->enabled);

    ASSERT_TRUE(rig.run([&](auto done) { a.setPlugin("notes", true, rig.fleet(), done); }));
    EXPECT_TRUE(findPlugin(a, "notes")->enabled);
    EXPECT_EQ(a.plugins[0].pluginId, "git-tools"); // order kept
    EXPECT_FALSE(a.workingPlugin);

    // An id the multiplexer does not know: its error, and nothing changes.
    auto before = a.plugins;
    ASSERT_TRUE(rig.run([&](auto done) { a.setPlugin("ghost", true, rig.fleet(), done); }));
    EXPECT_EQ(a.pluginsError, "no plugin \"ghost\"");
    EXPECT_EQ(a.plugins, before);
    // A later success clears it; unlinking drops the row whatever the answer's flag.
    ASSERT_TRUE(rig.run([&](auto done) { a.unlinkPlugin("notes", rig.fleet(), done); }));
    EXPECT_FALSE(a.pluginsError);
    EXPECT_FALSE(findPlugin(a, "notes"));
    ASSERT_TRUE(rig.run([&](auto done) { a.unlinkPlugin("notes", rig.fleet(), done); }));
    EXPECT_FALSE(a.pluginsError);
    EXPECT_EQ(a.plugins.size(), 1u);
}

TEST(MachineAdminWithDaemon, AnActionsRunIsLoggedFirstAndFollowedUntilItEnds) {
    AdminRig rig;
    ASSERT_TRUE(rig.connected);
    MachineAdmin& a = *rig.admin;
    // No log runs yet: following sends nothing and ends at once.
    bool followed = false;
    a.followPluginLogs("git-tools", rig.fleet(), nullptr, [&] { followed = true; });
    EXPECT_TRUE(followed);
    EXPECT_TRUE(a.pluginLogs.empty());

    ASSERT_TRUE(rig.run([&](auto done) { a.loadPluginActions("git-tools", rig.fleet(), done); }));
    ASSERT_EQ(a.pluginActions["git-tools"].size(), 2u) << a.pluginsError.value_or("");
    const panex::PluginActionInfo action = a.pluginActions["git-tools"][0];
    std::optional<std::string> runningMarker;
    a.changed = [&] {
        if (a.pluginActionRunning)
            runningMarker = a.pluginActionRunning;
    };
    ASSERT_TRUE(rig.run([&](auto done) { a.runPluginAction(action, rig.fleet(), done); }));
    a.changed = nullptr;
    EXPECT_EQ(runningMarker, "status");
    EXPECT_FALSE(a.pluginActionRunning);
    ASSERT_EQ(a.pluginLogs["git-tools"].size(), 1u) << a.pluginsError.value_or("");
    EXPECT_TRUE(a.pluginLogRunning("git-tools"));

    ASSERT_TRUE(
        rig.run([&](auto done) { a.followPluginLogs("git-tools", rig.fleet(), nullptr, done); }));
    ASSERT_EQ(a.pluginLogs["git-tools"].size(), 1u);
    const auto& log = a.pluginLogs["git-tools"][0];
    EXPECT_EQ(log.status.kind, panex::PluginCommandStatus::Case::succeeded);
    EXPECT_EQ(log.stdout.value_or(""), "ran: git status --short\n");
    EXPECT_FALSE(a.pluginLogRunning("git-tools"));

    // A disabled plugin's action fails into the shared error line.
    ASSERT_TRUE(rig.run([&](auto done) { a.setPlugin("git-tools", false, rig.fleet(), done); }));
    ASSERT_TRUE(rig.run([&](auto done) { a.runPluginAction(action, rig.fleet(), done); }));
    EXPECT_EQ(a.pluginsError, "Git tools is disabled");
    EXPECT_EQ(a.pluginLogs["git-tools"].size(), 1u);
}

TEST(MachineAdminWithDaemon, HandoffRefusalsAndConfirmationFollowThePinnedConnection) {
    AdminRig rig;
    ASSERT_TRUE(rig.connected);
    MachineAdmin& a = *rig.admin;
    ServerHandoff& h = a.handoff();
    // Without a recorded ping the server has not offered the hand-off.
    rig.fleet().machine(a.machineName())->panexPing.reset();
    EXPECT_FALSE(h.canReview(rig.fleet()));
    EXPECT_NE(h.availabilityNote(rig.fleet()).find("not reported live handoff"), std::string::npos);
    h.review(rig.fleet());
    EXPECT_FALSE(h.confirmation);
    ASSERT_TRUE(rig.run([&](auto done) { a.loadPing(rig.fleet(), done); }));
    ASSERT_TRUE(h.canReview(rig.fleet()));
    EXPECT_EQ(h.availabilityNote(rig.fleet()), "");

    auto settle = [&] {
        return rig.linked->main->runUntil(
            [&] { return h.phase.kind != HandoffPhase::Kind::running; }, 40);
    };
    // The multiplexer refuses a version it is not: nothing was replaced.
    h.expectedVersion = " 9.9.9 ";
    h.review(rig.fleet());
    ASSERT_TRUE(h.confirmation);
    EXPECT_EQ(h.confirmation->params.expectedVersion, "9.9.9");
    h.confirm(rig.fleet());
    EXPECT_FALSE(h.confirmation);
    EXPECT_EQ(h.phase.kind, HandoffPhase::Kind::running);
    EXPECT_FALSE(h.canReview(rig.fleet()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(h.phase.kind, HandoffPhase::Kind::refused);
    EXPECT_NE(h.phase.text.find("not 9.9.9"), std::string::npos) << h.phase.text;

    // A matching request is confirmed, and the stand-in counts it.
    h.expectedVersion.clear();
    h.expectedProtocol = "22";
    h.review(rig.fleet());
    h.confirm(rig.fleet());
    ASSERT_TRUE(settle());
    EXPECT_EQ(h.phase.kind, HandoffPhase::Kind::confirmed) << h.phase.text;
    // The daemon passes on the multiplexer's public methods only: the count is asked directly.
    panex::PanexJSON count = rig.system.sim().connection().call("panex_sim.handoff_count",
                                                                panex::PanexJSON::object({}), 10);
    const panex::PanexJSON* handoffs = count.member("handoffs");
    ASSERT_TRUE(handoffs && handoffs->asInt());
    EXPECT_EQ(*handoffs->asInt(), 1);

    // A reconnect between review and confirmation: the pin no longer holds, nothing is sent.
    h.review(rig.fleet());
    ASSERT_TRUE(h.confirmation);
    MachineState* m = rig.fleet().machine(a.machineName());
    m->setConnected(false);
    m->setConnected(true);
    h.confirm(rig.fleet());
    EXPECT_EQ(h.phase, (HandoffPhase{HandoffPhase::Kind::refused, kHandoffConnectionChanged}));
}

TEST(MachineAdminWithDaemon, StoppingTheServerFlashesTheMachineAndAFailedStopKeepsItsText) {
    AdminRig rig;
    ASSERT_TRUE(rig.connected);
    MachineAdmin& a = *rig.admin;
    ASSERT_TRUE(rig.run([&](auto done) { a.stopServer(rig.fleet(), done); }));
    EXPECT_FALSE(a.stopError) << *a.stopError;
    EXPECT_FALSE(a.stopping);
    EXPECT_EQ(rig.fleet().notice(), "Stopped panex on " + a.machineName());

    // With the server gone the next stop fails and says why; nothing else of the model moved.
    ASSERT_TRUE(rig.run([&](auto done) { a.stopServer(rig.fleet(), done); }));
    EXPECT_TRUE(a.stopError);
    EXPECT_FALSE(a.stopping);
    EXPECT_TRUE(a.plugins.empty());
}
