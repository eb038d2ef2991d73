// The devices strip and view in the real main window, driven with clicks: the strip's warning
// sign, the popover with this device, its tailnet row from a stand-in client, each machine with
// the other devices and their links, the copy buttons, and the settings row going back and forth.
// The main states are written as pictures.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/devices/DevicesController.hpp"
#include "app/devices/ui/DevicesModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace tolvan;
using windowtest::WindowRig;

namespace deviceswindowtest {

TEST(DevicesWindow, TheStripOpensEveryDeviceAndConnectionAndSwitchesSettings) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string client = rig.dir() + "/tailscale";
    std::ofstream(client)
        << "#!/bin/sh\ncat <<'JSON'\n"
           R"({"BackendState":"Running","Self":{"DNSName":"here.tail1234.ts.net.",)"
           R"("TailscaleIPs":["100.101.102.103"]}})"
           "\nJSON\n";
    std::filesystem::permissions(client, std::filesystem::perms::owner_all);
    MachineSnapshot studio;
    studio.machine = "studio";
    rig.addMachine(studio);
    ASSERT_TRUE(rig.open());
    rig.models().devices().tailnetClients = {client};

    MachineState* machine = rig.fleet().machine("studio");
    ASSERT_TRUE(machine);
    machine->setLastError(std::string("Connection refused by studio.local port 22"));
    const Date now = std::chrono::system_clock::now();
    DevicePresence phone{
        "id-2",  "Pocket",
        "phone", "9",
        "on",    {{"studio", "relay", true, std::nullopt}, {"build", "ssh", false, std::nullopt}}};
    machine->devices = {{rig.fleet().presence.current(), true, now},
                        {phone, true, now - std::chrono::minutes(3)}};
    rig.models().devices().refresh();
    rig.settle();

    ASSERT_TRUE(rig.visible("devices-strip"));
    // An offline machine is a problem the diagnosis names: the sign shows with its lines.
    ASSERT_TRUE(rig.visible("devices-warning"));
    rig.models().devices().refresh(); // the link's retries may have replaced the error meanwhile
    EXPECT_EQ(rig.models().devices().warning().toStdString(),
              DevicesFaces::stripWarning(rig.fleet(), std::chrono::system_clock::now()).value());
    rig.picture("window-devices-strip.png");

    // Clicking the row's empty space between the label and the sign opens the popover.
    QQuickItem* row = rig.item("sidebar-devices");
    ASSERT_TRUE(row);
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() * 0.6, row->height() / 2)).toPoint());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("devices-view"); }, 10));
    EXPECT_TRUE(rig.models().devices().shown());
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visibleText("tailnet 100.101.102.103 \u00B7 here.tail1234.ts.net"); }, 30))
        << "the stand-in client's status is shown";
    EXPECT_TRUE(rig.visibleText("Needs a look"));
    EXPECT_TRUE(rig.visibleText("Pocket"));
    EXPECT_TRUE(rig.visibleText("via relay"));
    EXPECT_TRUE(rig.visibleText("down")) << "a link down without a problem";
    EXPECT_TRUE(rig.visibleText("Offline"));
    rig.picture("window-devices-view.png");

    rig.click(rig.item("copy-devices-report"));
    rig.settle();
    const std::string report = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(report.rfind("This computer: ", 0), 0u) << report;
    EXPECT_NE(report.find("phone Pocket: connected"), std::string::npos) << report;
    rig.click(rig.item("copy-repair-request"));
    rig.settle();
    EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());

    for (auto [width, height, name] : {std::tuple{800, 600, "window-devices-800x600.png"},
                                       std::tuple{2560, 1440, "window-devices-2560x1440.png"}}) {
        rig.window()->resize(width, height);
        rig.settle(0.2);
        rig.picture(name);
    }
    rig.key(Qt::Key_Escape);
    rig.settle();
    EXPECT_FALSE(rig.visible("devices-view"));
    EXPECT_FALSE(rig.models().devices().shown());

    // Settings: from home it opens settings, from settings it goes home.
    rig.click(rig.item("sidebar-settings"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().screen() == Screen::settings; }, 10));
    rig.click(rig.item("sidebar-settings"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().screen() == Screen::home; }, 10));
}

TEST(DevicesWindow, ThisComputerSaysOnlyWhatHoldsOfTheCloudStoreAndTheTailnet) {
    const std::string relayed = "The cloud store relay runs on the hub, bighub";
    const std::string off = "Cloud store off (start Tolvan with TOLVAN_CLOUD=1 to use it)";
    // A tailnet client that tells nothing, and leaves a mark once it has run.
    const std::string noClient = "The tailnet client gave no status";
    struct Case {
        const char* name;
        std::string hub;
        bool cloud;
        /// Said under this computer; the texts not said.
        std::vector<std::string> said;
        std::vector<std::string> unsaid;
    };
    for (const Case& one : {
             Case{"off, another hub", "bighub", false, {off}, {relayed, noClient}},
             Case{"off, the hub itself", "", false, {off}, {relayed, noClient}},
             Case{"on, another hub", "bighub", true, {relayed, noClient}, {off}},
         }) {
        SCOPED_TRACE(one.name);
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        MachineSnapshot studio;
        studio.machine = "studio";
        rig.addMachine(studio);
        if (one.cloud)
            rig.fleet().presence.thisDevice.cloudStore = "development";
        // As the app says it as it starts.
        if (auto status = DevicesFaces::cloudStatusAtStart(one.hub, one.cloud))
            rig.fleet().setCloudStatus(*status);
        ASSERT_TRUE(rig.open());
        const std::string client = rig.dir() + "/tailscale";
        const std::string ran = rig.dir() + "/tailscale-ran";
        std::ofstream(client) << "#!/bin/sh\ntouch '" << ran << "'\nexit 1\n";
        std::filesystem::permissions(client, std::filesystem::perms::owner_all);
        rig.models().devices().tailnetClients = {client};

        QQuickItem* row = rig.item("sidebar-devices");
        ASSERT_TRUE(row);
        QTest::mouseClick(
            rig.window(), Qt::LeftButton, Qt::NoModifier,
            row->mapToScene(QPointF(row->width() * 0.6, row->height() / 2)).toPoint());
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("devices-view"); }, 10));
        // The tailnet is read off the main thread, once the view is shown.
        ASSERT_TRUE(rig.settleUntil([&] { return std::filesystem::exists(ran); }, 30));
        for (const std::string& text : one.said)
            EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText(text); }, 10)) << text;
        for (const std::string& text : one.unsaid)
            EXPECT_FALSE(rig.settleUntil([&] { return rig.visibleText(text); }, 3)) << text;
        rig.picture(std::string("window-devices-cloud-") + (one.cloud ? "on" : "off") +
                    (one.hub.empty() ? "-hub" : "") + ".png");
    }
}

} // namespace deviceswindowtest

#endif
