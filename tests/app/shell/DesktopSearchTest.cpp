// The agents in the desktop's search over a private session bus (dbus-daemon), asked the way
// GNOME Shell asks, with gdbus: a term finds agents by title or space, never by machine; every
// term must match; the metas name the agent and its space; activating a result opens its pane.

#ifdef TOLVAN_WITH_APP

#include "app/shell/ui/DesktopSearch.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/relay/AgentIntents.hpp"
#include "platform/Environment.hpp"
#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <fstream>
#include <unistd.h>

namespace windowtest::window_rig {
void ensureApplication();
}

using namespace tolvan;

namespace desktopsearchtest {

/// The whole output of the command, with Qt's events running meanwhile (the provider answers
/// from this thread); bounded far beyond a bus call's time.
std::string ask(const std::string& address, const std::vector<std::string>& arguments) {
    Process gdbus("/usr/bin/gdbus", arguments);
    Environment environment = processEnvironment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = address;
    gdbus.setEnvironment(environment);
    gdbus.setStandardOutput(Process::Output::pipe);
    gdbus.setStandardError(Process::Output::pipe);
    gdbus.start();
    std::string out;
    for (int i = 0; i < 1500; ++i) {
        if (gdbus.readOutput(out, std::chrono::milliseconds(0)) == Process::ReadResult::ended)
            break;
        QTest::qWait(20);
    }
    gdbus.wait();
    return out;
}

std::vector<std::string> call(const std::string& method, std::vector<std::string> arguments) {
    std::vector<std::string> all{"call",          "--session",
                                 "--dest",        DesktopSearch::service,
                                 "--object-path", DesktopSearch::path,
                                 "--method",      "org.gnome.Shell.SearchProvider2." + method};
    for (auto& argument : arguments)
        all.push_back(std::move(argument));
    return all;
}

TEST(DesktopSearch, TheDesktopFindsAgentsAndOpensThem) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::access("/usr/bin/gdbus", X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon or gdbus";
    windowtest::window_rig::ensureApplication();
    Process bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    bus.setStandardOutput(Process::Output::pipe);
    bus.start();
    std::string address;
    for (int i = 0; i < 250 && address.find('\n') == std::string::npos; ++i) {
        bus.readOutput(address, std::chrono::milliseconds(20));
    }
    ASSERT_NE(address.find('\n'), std::string::npos);
    address.erase(address.find('\n'));

    apptest::TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    fleet.add("apibox", Endpoint::local("unused"));
    MachineSnapshot snapshot;
    snapshot.machine = "apibox";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace home, api;
    home.workspaceID = "w1";
    home.label = "~";
    api.workspaceID = "w2";
    api.label = "api-server";
    snapshot.workspaces = {home, api};
    auto agent = [](std::string pane, std::string space, std::string name) {
        PanexAgent out;
        out.paneID = std::move(pane);
        out.workspaceID = std::move(space);
        out.agent = "claude";
        out.status = panex::AgentStatus(panex::AgentStatus::Case::working);
        out.name = std::move(name);
        return out;
    };
    snapshot.agents = {agent("p1", "w2", "Schema migration"), agent("p2", "w1", "Api docs"),
                       agent("p3", "w1", "Release notes")};
    fleet.applySnapshot(snapshot, "apibox");
    AgentIntents intents;
    intents.fleet = &fleet;
    int raised = 0;
    // A named connection outlives the test unless it is let go: the next run in this process
    // would be handed this one, to a bus that has ended, and could publish nothing on it.
    struct LetGo {
        ~LetGo() { QDBusConnection::disconnectFromBus("desktop-search-test"); }
    } letGo;
    DesktopSearch search(intents, [&] { ++raised; });
    ASSERT_TRUE(search.publish(
        QDBusConnection::connectToBus(QString::fromStdString(address), "desktop-search-test")));

    struct Case {
        std::string terms;
        std::string found;
    };
    const Case cases[] = {
        {"['api']", "(['apibox/p1', 'apibox/p2'],)"}, // a space, and a title
        {"['API', 'docs']", "(['apibox/p2'],)"},      // every term, any letter case
        {"['apibox']", "(@as [],)"},                  // the machine's name is not searched
        {"['notes']", "(['apibox/p3'],)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(address, call("GetInitialResultSet", {c.terms})), c.found + "\n") << c.terms;
    EXPECT_EQ(ask(address,
                  call("GetSubsearchResultSet", {"['apibox/p1', 'apibox/p2']", "['api', 'docs']"})),
              "(['apibox/p2'],)\n");
    const std::string metas = ask(address, call("GetResultMetas", {"['apibox/p1']"}));
    EXPECT_NE(metas.find("'name': <'Schema migration'>"), std::string::npos) << metas;
    EXPECT_NE(metas.find("'description': <'api-server on apibox'>"), std::string::npos) << metas;

    ask(address, call("ActivateResult", {"apibox/p1", "['api']", "0"}));
    EXPECT_EQ(fleet.selectedAgent(), (AgentRef{"apibox", "p1"}));
    EXPECT_EQ(raised, 1);
    // A result whose agent has left opens nothing.
    ask(address, call("ActivateResult", {"apibox/p9", "['x']", "0"}));
    EXPECT_EQ(raised, 1);
}

} // namespace desktopsearchtest

#endif
