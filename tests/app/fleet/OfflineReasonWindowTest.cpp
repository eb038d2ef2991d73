// A machine reached through a real OpenSSH server on loopback (scripts/ci-sshd), in front of real
// tolvand on panex-sim, on the real main window: while it cannot be reached, its sidebar row and
// every cell of its tab say why in one sentence with what to do (the server gone, then back with
// another host key, named as a changed key), and once it is reached again they say nothing.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/ssh/HubOpener.hpp"
#include "app/ssh/SystemSSHTunnels.hpp"
#include "core/panex/TabLayout.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace tolvan;
using windowtest::WindowRig;

namespace offlinereasonwindow {

int run(const std::string& command) {
    return std::system(command.c_str());
}

/// An OpenSSH server on one loopback port whose logins run tolvand's bridge to `socket`, and
/// the system ssh set up to reach it as "remotebox" (a wrapper with its own config and known
/// hosts).
class Server {
public:
    explicit Server(const std::string& socket) : port_(SystemSSHTunnels::freePort()) {
        const std::string d = dir();
        std::string user = "root";
        if (passwd* entry = ::getpwuid(::getuid()))
            user = entry->pw_name;
        if (run("ssh-keygen -q -t ed25519 -N '' -f " + d + "/client") != 0 ||
            run("ssh-keygen -q -t ed25519 -N '' -f " + d + "/other") != 0)
            throw std::runtime_error("ssh-keygen failed");
        e2e::writeFile(d + "/m.toml", "[advanced]\ndaemon_socket = \"" + socket + "\"\n");
        // sshd gives its sessions a clean environment: the sanitizers' settings are passed on,
        // and tolvand runs without address randomisation as the sanitizer lanes run everything.
        std::string options;
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name); value && *value)
                options += std::string(" ") + name + "=" + value;
        // In a block of its own: sshd keeps the first SetEnv of its main section.
        e2e::writeFile(d + "/sshd_extra.conf", "Match LocalPort " + std::to_string(port_) +
                                                   "\n    SetEnv TOLVAN_CONFIG=" + d +
                                                   "/m.toml SHLVL=1" + options + "\n");
        e2e::writeFile(d + "/authorized_keys", "command=\"setarch $(uname -m) -R " +
                                                   std::string(TOLVAND_BIN) + " bridge\" " +
                                                   e2e::readFile(d + "/client.pub"));
        if (!start())
            throw std::runtime_error("sshd did not start: " + e2e::readFile(d + "/sshd.log"));
        const std::string host = e2e::readFile(d + "/host_ed25519.pub");
        trusted_ = entry(host);
        e2e::writeFile(d + "/ssh_config",
                       "Host remotebox\n    HostName 127.0.0.1\n    Port " + std::to_string(port_) +
                           "\n    User " + user + "\n    IdentityFile " + d +
                           "/client\n    IdentitiesOnly yes\n    UserKnownHostsFile " + d +
                           "/known_hosts\n    StrictHostKeyChecking yes\n    LogLevel ERROR\n");
        trust(true);
        e2e::writeFile(wrapper(), "#!/bin/sh\nexec /usr/bin/ssh -F " + d + "/ssh_config \"$@\"\n");
        ::chmod(wrapper().c_str(), 0700);
    }
    ~Server() { stop(); }

    const std::string& dir() const { return scratch_.path(); }
    int port() const { return port_; }
    std::string wrapper() const { return dir() + "/ssh"; }
    bool start() {
        return run(std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd start " + dir() + " " +
                   std::to_string(port_)) == 0;
    }
    /// Stops the server and the sessions it serves.
    void stop() { run(std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd stop " + dir()); }
    /// This computer's known hosts hold the server's key, or another key for the same address.
    void trust(bool itsOwnKey) {
        e2e::writeFile(dir() + "/known_hosts",
                       itsOwnKey ? trusted_ : entry(e2e::readFile(dir() + "/other.pub")));
    }

private:
    /// The known hosts line for the server's address with the public key file's type and key.
    std::string entry(const std::string& publicKey) const {
        return "[127.0.0.1]:" + std::to_string(port_) + " " +
               publicKey.substr(0, publicKey.find(' ', publicKey.find(' ') + 1)) + "\n";
    }

    e2e::Scratch scratch_;
    int port_;
    std::string trusted_;
};

/// The text of the reason banner of the pane's cell, when it is shown.
QString banner(WindowRig& rig, const std::string& pane) {
    QQuickItem* shown = rig.item("pane-unreachable-" + pane);
    if (!shown || !shown->isVisible() || shown->height() <= 0)
        return {};
    QQuickItem* text = windowtest::findItem(shown, [](QQuickItem* item) {
        return item->isVisible() && item->property("text").isValid();
    });
    return text ? text->property("text").toString() : QString();
}

} // namespace offlinereasonwindow

TEST(OfflineReasonWindow, AMachineBehindSSHSaysWhyInItsRowAndInEveryCellOfItsTab) {
    using namespace offlinereasonwindow;
    const std::string question =
        std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/question.json";
    e2e::System system({e2e::agentPane("first", question), e2e::agentPane("second", question)}, 4,
                       2);
    system.daemon().start();
    Server server(system.daemon().socket());

    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // The system ssh with the server's config, as the user's ~/.ssh/config would set it up.
    rig.fleet().openerFactory =
        [&server](const Endpoint& endpoint) -> std::shared_ptr<const LineChannelOpener> {
        const auto* hub = std::get_if<Endpoints::Hub>(&endpoint.value);
        if (!hub)
            return Fleet::endpointOpener(endpoint);
        auto opener = std::make_shared<HubOpener>(hub->hub, hub->link);
        opener->sshExecutable = server.wrapper();
        return opener;
    };
    rig.fleet().add("remotebox", Endpoint{Endpoints::Hub{"remotebox", std::nullopt}});
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 760);
    MachineState* machine = rig.fleet().machine("remotebox");
    ASSERT_TRUE(machine);

    // The machine's tab of two agents, both cells on screen.
    std::vector<std::string> panes;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            panes.clear();
            if (!machine->snapshot() || !machine->snapshot()->layouts)
                return false;
            for (const TabLayout& layout : *machine->snapshot()->layouts)
                for (const UnitFrame& frame : layout.unitFrames())
                    if (rig.visible("canvas-cell-" + frame.paneID) &&
                        rig.fleet().agent({"remotebox", frame.paneID}))
                        panes.push_back(frame.paneID);
            return panes.size() == 2;
        },
        90))
        << (machine->lastError() ? *machine->lastError() : "no error");
    EXPECT_FALSE(rig.visible("machine-reason-remotebox"));
    for (const std::string& pane : panes)
        EXPECT_EQ(banner(rig, pane), "") << pane;

    // Each sentence as the user reads it beside the machine's name and in each of its cells.
    auto showsEverywhere = [&](const std::string& sentence) {
        QQuickItem* row = rig.item("machine-reason-remotebox");
        if (!row || !row->isVisible() || row->property("text").toString().toStdString() != sentence)
            return false;
        for (const std::string& pane : panes)
            if (banner(rig, pane).toStdString() != sentence)
                return false;
        return true;
    };
    auto seen = [&] {
        std::string out = machine->lastError() ? *machine->lastError() : "no error";
        for (const std::string& pane : panes)
            out += " | " + pane + ": " + banner(rig, pane).toStdString();
        return out;
    };

    // The server goes away: its sessions end and ssh is refused.
    server.stop();
    const std::string refused = "remotebox refused the connection: check that its SSH server "
                                "runs and that the port is right.";
    ASSERT_TRUE(rig.settleUntil([&] { return showsEverywhere(refused); }, 60)) << seen();

    // It comes back with another host key than the one this computer trusts: named as a key that
    // changed, with what to check, never as an unknown host.
    server.trust(false);
    ASSERT_TRUE(server.start());
    const std::string changed =
        "The host key of remotebox has changed since this computer last trusted it: check with "
        "whoever runs it that the new key is right before you remove the old one (ssh-keygen -R "
        "[127.0.0.1]:" +
        std::to_string(server.port()) + ").";
    ASSERT_TRUE(rig.settleUntil([&] { return showsEverywhere(changed); }, 60)) << seen();
    // In each cell it stands in the title bar, a warning sign in the status dot's place and the
    // sentence after the agent's whole name, and takes none of the height below it that what
    // the agent asks and its choices need: the conversation starts right under the bar as in a
    // cell of a machine reached. Cut, the whole sentence is in its tip and in what a screen
    // reader says.
    windowtest::UserRoad user(rig);
    auto inTitleBars = [&](const std::string& size) {
        for (const std::string& pane : panes) {
            QQuickItem* cell = rig.item("canvas-cell-" + pane);
            QQuickItem* shown = rig.item("pane-unreachable-" + pane);
            QQuickItem* sign = rig.item("pane-unreachable-sign-" + pane);
            QQuickItem* title = rig.item("canvas-title-" + pane);
            QQuickItem* talk = rig.item("canvas-conversation-" + pane);
            ASSERT_TRUE(cell && shown && sign && title && talk) << size << " " << pane;
            const QRectF bar = title->mapRectToItem(cell, title->boundingRect());
            EXPECT_TRUE(bar.contains(sign->mapRectToItem(cell, sign->boundingRect())))
                << size << " " << pane;
            EXPECT_NEAR(talk->mapRectToItem(cell, talk->boundingRect()).top(), bar.bottom() + 6,
                        0.5)
                << size << " " << pane;
            const QString agent = cell->property("title").toString();
            QQuickItem* name = windowtest::findItem(title, [&](QQuickItem* item) {
                return item->isVisible() && item->property("text").toString() == agent;
            });
            ASSERT_TRUE(name) << size << " " << pane;
            EXPECT_FALSE(name->property("truncated").toBool())
                << size << " " << pane << ": the agent's name is cut";
            EXPECT_EQ(windowtest::UserRoad::accessibleName(shown), changed) << size << " " << pane;
            // The words where they fit, else the sign alone; cut or left out, the tip of either
            // says it all.
            QQuickItem* line = rig.item("pane-unreachable-line-" + pane);
            if (line) {
                const QRectF box = line->mapRectToItem(cell, line->boundingRect());
                EXPECT_TRUE(bar.contains(box)) << size << " " << pane;
                EXPECT_LE(name->mapRectToItem(cell, name->boundingRect()).right(), box.left())
                    << size << " " << pane;
            }
            if (shown->property("truncated").toBool())
                EXPECT_EQ(user.tooltip(line ? line : sign), changed) << size << " " << pane;
            else
                EXPECT_TRUE(line && line->property("text").toString().toStdString() == changed)
                    << size << " " << pane;
        }
    };
    inTitleBars("1100");
    ASSERT_TRUE(rig.visible("pane-unreachable-line-" + panes[0])) << "the words fit at 1100";
    EXPECT_EQ(changed.find(".."), std::string::npos);
    // What the user sees, in both themes and at both window sizes.
    for (const char* theme : {"github-dark", "github-light"})
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            rig.models().settings().save("appearance.theme", theme);
            rig.window()->resize(size);
            rig.settle(0.5);
            EXPECT_TRUE(showsEverywhere(changed)) << theme << " " << size.width();
            // Small cells cut the sentence: its tip is what the user reads there.
            if (size.width() == 800)
                EXPECT_TRUE(
                    rig.item("pane-unreachable-" + panes[0])->property("truncated").toBool());
            inTitleBars(std::string(theme) + " " + std::to_string(size.width()));
            rig.picture(std::string("offline-reason-cells-") + theme + "-" +
                        std::to_string(size.width()) + ".png");
        }

    // The key checked and trusted again: reached, and nothing says it is away any more.
    server.trust(true);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            if (!machine->connected() || rig.visible("machine-reason-remotebox"))
                return false;
            for (const std::string& pane : panes)
                if (!banner(rig, pane).isEmpty())
                    return false;
            return true;
        },
        60))
        << seen();
}

#endif
