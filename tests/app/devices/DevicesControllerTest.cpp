// The devices view's texts from a fleet whose machines cannot be reached: the report lists this
// device, the machine list's age, each machine with the devices that reach it and their links,
// then the warnings; the repair request is made from the same inputs.

#include "app/devices/DevicesController.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/notifications/DeviceDiagnosis.hpp"
#include "core/notifications/SetupHandoff.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace devicescontrollertest {

// Fixes the layout of the whole report text in two stages, first with no machines and no list
// date, then with two offline machines, a device on one of them and a list date. The expected
// string is put together by hand, so a moved blank line or a changed indent fails the test.
TEST(DevicesController, TheDevicesReportListsMachinesDevicesLinksAndWarnings) {
    auto main = std::make_shared<ManualMainQueue>();
    TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.presence.thisDevice.build = "7";
    // One instant is passed to each call below, so the ages in the report and in the expected text
    // are worked out from the same time.
    const Date now = std::chrono::system_clock::now();
    EXPECT_EQ(DevicesController(fleet).devicesReport(std::nullopt, now),
              "This computer: here, build 7, cloud store off");

    // Set before the machines are added, because adding one starts its connection. Nothing listens
    // on this socket path, so each attempt ends in an error.
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    fleet.add("A", Endpoint::local("unused"));
    fleet.add("B", Endpoint::local("unused"));
    fleet.setCloudStatus(std::string("signed out"));
    MachineState* a = fleet.machine("A");
    MachineState* b = fleet.machine("B");
    // Both connection errors must have arrived before they are replaced by hand below; one
    // arriving later would overwrite the chosen values.
    ASSERT_TRUE(main->runUntil([&] { return a->lastError() && b->lastError(); }, 10));
    a->setLastError(std::string("refused"));
    // Without an error, B's line must end after its via text, with no dash.
    b->setLastError(std::nullopt);
    DevicePresence phone{
        "id-2",       "Pocket",
        "phone",      "9",
        "production", {{"A", "relay", true, std::nullopt}, {"B", "relay", false, "timed out"}}};
    // The false marks the phone as not connected, which gives "gone since" with the age of five
    // minutes.
    a->devices = {{phone, false, now - std::chrono::minutes(5)}};
    std::string expected = "This computer: here, build 7, cloud store off (signed out)\n"
                           "Machine list written " +
                           DeviceDiagnosis::ago(now - std::chrono::hours(1), now) +
                           "\n\nA: offline via " + a->endpoint().via() +
                           " \u2014 refused\n"
                           "  phone Pocket: gone since " +
                           DeviceDiagnosis::ago(now - std::chrono::minutes(5), now) +
                           ", build 9, cloud store production\n"
                           "    \u2192 A via relay: up\n"
                           "    \u2192 B via relay: down \u2014 timed out\n\n"
                           "B: offline via " +
                           b->endpoint().via();
    std::vector<std::string> warnings = DeviceDiagnosis::warnings(
        fleet.presence.current(), DevicesController(fleet).deviceDiagnosisMachines(),
        now - std::chrono::hours(1), now);
    // The "Warnings:" heading is added to the expected text unconditionally, so the list must have
    // entries.
    ASSERT_FALSE(warnings.empty());
    expected += "\n\nWarnings:";
    for (const std::string& warning : warnings)
        expected += "\n  \u2022 " + warning;
    EXPECT_EQ(DevicesController(fleet).devicesReport(now - std::chrono::hours(1), now), expected);
    EXPECT_EQ(DevicesController(fleet).deviceDiagnosisMachines().at(0).problem, "refused");
    EXPECT_EQ(DevicesController(fleet).repairRequest(std::nullopt, now),
              SetupHandoff::repairRequest(fleet.presence.current(),
                                          DevicesController(fleet).deviceDiagnosisMachines(),
                                          std::nullopt, now));
}

} // namespace devicescontrollertest
