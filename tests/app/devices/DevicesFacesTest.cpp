// The devices view's and strip's faces from a fleet whose machines cannot be reached: this
// device left out of every machine's list, fallbacks for a machine without error or a link
// without problem, the kinds' symbols compared exactly, and the strip's warning lines.

#include "app/devices/DevicesFaces.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/devices/DevicesController.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/notifications/DeviceDiagnosis.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace devicesfacestest {

// The pair "mac" and "Mac" shows that case matters: only the lower-case kind gets the laptop. An
// unknown or empty kind falls back to the desktop symbol.
TEST(DevicesFaces, SymbolsByExactKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"phone", "iphone"},       {"ipad", "ipad"},
        {"vision", "visionpro"},   {"watch", "applewatch"},
        {"mac", "laptopcomputer"}, {"Mac", "desktopcomputer"},
        {"", "desktopcomputer"},   {"linux", "desktopcomputer"},
    };
    for (const auto& [kind, symbol] : cases)
        EXPECT_EQ(DevicesFaces::symbol(kind), symbol) << kind;
}

// Checks the structured rows behind the view rather than one text. It starts from a fleet without
// machines, then adds two that cannot connect, so that each fallback text has a row that needs it.
TEST(DevicesFaces, MachinesListOtherDevicesAndTheirLinks) {
    auto main = std::make_shared<ManualMainQueue>();
    TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.presence.thisDevice.build = "7";
    const Date now = std::chrono::system_clock::now();
    // A reading without an address carries the reason instead, and the view shows that reason only
    // while the cloud store is in use.
    const Tailnet::Reading noTailnet{std::nullopt, "No tailnet client installed"};

    auto empty = DevicesFaces::view(fleet, std::nullopt, now, noTailnet);
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_EQ(empty.header, "This computer");
    EXPECT_EQ(empty.detail, "build 7 \u00B7 cloud store off");
    EXPECT_EQ(empty.listLine, std::nullopt);
    // With the cloud store off nothing needs the tailnet address: its absence is no problem.
    EXPECT_EQ(empty.tailnet, "");
    fleet.presence.thisDevice.cloudStore = "development";
    EXPECT_EQ(DevicesFaces::view(fleet, std::nullopt, now, noTailnet).tailnet,
              "No tailnet client installed");
    // Put back to off before the presence is copied and the warnings are worked out, so the rest
    // of the test runs with the state it began with.
    fleet.presence.thisDevice.cloudStore = "off";
    EXPECT_TRUE(empty.machines.empty());
    // With nothing to warn about the result is no value at all, not an empty text.
    EXPECT_EQ(DevicesFaces::stripWarning(fleet, now), std::nullopt);

    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    fleet.add("A", Endpoint::local("unused"));
    fleet.add("B", Endpoint::local("unused"));
    MachineState* a = fleet.machine("A");
    MachineState* b = fleet.machine("B");
    ASSERT_TRUE(main->runUntil([&] { return a->lastError() && b->lastError(); }, 10));
    a->setLastError(std::string("refused"));
    b->setLastError(std::nullopt);
    // This device's own presence goes into both machines' lists below, which gives the view
    // something to leave out.
    const DevicePresence me = fleet.presence.current();
    // The three links cover the three texts: an up link names its route ("via relay"), a down link
    // shows its problem ("timed out"), and a down link without a problem just says "down".
    DevicePresence phone{"id-2",
                         "Pocket",
                         "phone",
                         "9",
                         "production",
                         {{"A", "relay", true, std::nullopt},
                          {"B", "relay", false, "timed out"},
                          {"C", "relay", false, std::nullopt}}};
    a->devices = {{me, true, now}, {phone, false, now - std::chrono::minutes(5)}};
    // B lists this device alone, so its section must end up with no device rows.
    b->devices = {{me, true, now}};

    auto view = DevicesFaces::view(fleet, now - std::chrono::hours(1), now, noTailnet);
    // The sections are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(view.machines.size(), 2u);
    const auto& sectionA = view.machines[0];
    EXPECT_EQ(sectionA.detail, "refused");
    EXPECT_FALSE(sectionA.connected);
    EXPECT_EQ(sectionA.none, std::nullopt) << "only a connected machine says so";
    ASSERT_EQ(sectionA.devices.size(), 1u) << "this device is left out";
    const auto& pocket = sectionA.devices[0];
    EXPECT_EQ(pocket.symbol, "iphone");
    // The row says "gone" followed directly by the age, while the text report writes "gone since".
    EXPECT_EQ(pocket.status, "gone " + DeviceDiagnosis::ago(now - std::chrono::minutes(5), now) +
                                 " \u00B7 build 9 \u00B7 cloud store production");
    EXPECT_EQ(pocket.links,
              (std::vector<DevicesFaces::LinkRow>{
                  {"A", "via relay", true}, {"B", "timed out", false}, {"C", "down", false}}));
    // B is offline but has no error, and that combination reads as still connecting.
    EXPECT_EQ(view.machines[1].detail, "connecting");
    EXPECT_TRUE(view.machines[1].devices.empty());
    EXPECT_EQ(view.listLine,
              "Machine list written " + DeviceDiagnosis::ago(now - std::chrono::hours(1), now));
    EXPECT_EQ(view.warnings,
              DeviceDiagnosis::warnings(me, DevicesController(fleet).deviceDiagnosisMachines(),
                                        now - std::chrono::hours(1), now));

    // The strip's sign: every warning of the diagnosis without a list date, one per line.
    auto warnings = DeviceDiagnosis::warnings(
        me, DevicesController(fleet).deviceDiagnosisMachines(), std::nullopt, now);
    // An empty list would leave the expected text empty, while the strip gives no value in that
    // case.
    ASSERT_FALSE(warnings.empty());
    std::string lines;
    // The line break goes before each warning except the first, so two warnings a and b give
    // "a\nb" with no break at the end.
    for (const auto& warning : warnings)
        lines += (lines.empty() ? "" : "\n") + warning;
    EXPECT_EQ(DevicesFaces::stripWarning(fleet, now), lines);
}

} // namespace devicesfacestest
