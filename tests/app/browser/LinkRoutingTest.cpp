// Routing agents' links on a fleet of a local, an ssh, a hub and a bridge machine: which links go
// through a forward and how the page remembers the printed address, what reaches the system's
// browser, the forwarders kept per machine, and a failed forward's message.

#include "app/browser/LinkRouting.hpp"
#include "app/ScriptedDaemon.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/WebLinks.hpp"
#include "core/panex/PanexAgent.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <stdexcept>

using namespace tolvan;
using apptest::TempDir;

namespace linkrouting {

/// Answers every forward with `local`, or fails with `failure` when set; records the asks. Lists
/// `listed` as the machine's servers, or fails with `listFailure` when set.
class FakeForwarder : public HopsForwarder, public ServerLister {
public:
    explicit FakeForwarder(std::vector<std::string> hops) : hops_(std::move(hops)) {}
    int forward(const std::string& host, int port) override {
        std::lock_guard guard(lock_);
        // The ask is recorded before the failure is thrown, so a failed forward still shows up
        // here.
        asked.emplace_back(host, port);
        if (!failure.empty())
            throw std::runtime_error(failure);
        return local;
    }
    // The hops are set once in the constructor and not changed after, so they are read without the
    // lock that the two asking methods take.
    const std::vector<std::string>& hops() const override { return hops_; }
    std::vector<LocalServer> servers() override {
        std::lock_guard guard(lock_);
        // Counted before the failure check, so this is the number of times the machine was asked,
        // not the number of lists it gave.
        ++listings;
        if (!listFailure.empty())
            throw std::runtime_error(listFailure);
        return listed;
    }
    std::vector<LocalServer> listed;
    std::string listFailure;
    int listings = 0;
    std::vector<std::pair<std::string, int>> asked;
    std::string failure;
    // No case below uses this port itself, so an address that carries 49152 can only have got it
    // from this forwarder's answer.
    int local = 49152;

private:
    std::vector<std::string> hops_;
    std::mutex lock_;
};

// A fleet of four machines and a router whose forwarders and external openings are recorded
// instead of carried out. The order of the members matters: the fleet uses the main queue and the
// router is built on the fleet, so the router, declared later, is destroyed before the fleet.
struct Rig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<LinkRouter> router;
    std::vector<std::shared_ptr<FakeForwarder>> made;
    std::vector<std::string> external;
    // Copied into each forwarder at the moment it is made. A test has to set it before its first
    // link to a machine, since a later change does not reach forwarders that already exist.
    std::string failure;

    Rig() {
        // The temporary stream closes at the end of this statement, so the empty file is on disk
        // before the configuration is given its path.
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        // Nothing listens on this socket path, so the fleet's own connections fail and the tests
        // depend only on the forwarders. The lambdas here capture `this`, so a Rig has to stay
        // where it was built.
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->add("here", Endpoint::local("unused"));
        fleet->add("far", Endpoint{Endpoints::Ssh{"far-host", "/r.sock", "/l.sock"}});
        fleet->add("hubbed", Endpoint{Endpoints::Hub{"hub-host", "inner"}});
        fleet->add("bridged", Endpoint{Endpoints::Bridge{"b", 22, "u", "tolvand bridge", {}}});
        router = std::make_unique<LinkRouter>(*fleet);
        // Called when the router needs a forwarder for a machine. The test keeps a second shared
        // pointer in `made`, so it can read what was asked after the router has used it.
        router->makeForwarder = [this](std::vector<std::string> hops) {
            auto forwarder = std::make_shared<FakeForwarder>(std::move(hops));
            forwarder->failure = failure;
            made.push_back(forwarder);
            return forwarder;
        };
        router->openExternally = [this](const std::string& url) { external.push_back(url); };
    }
    /// Waits for the forward's answer to come back to the main thread.
    bool settle(const std::function<bool()>& done) { return main->runUntil(done, 30); }
};

TEST(LinkRouting, LocalhostLinksOfOtherMachinesGoThroughTheirForward) {
    struct Case {
        std::string machine;
        std::string url;
        std::pair<std::string, int> asked;
        std::string shown;
        std::vector<std::string> hops;
    };
    for (const Case& c : std::vector<Case>{
             {"far",
              "https://localhost/app?q=1",
              {"localhost", 443},
              "https://localhost:49152/app?q=1",
              {"far-host"}},
             {"far",
              "http://0.0.0.0:3000/",
              {"localhost", 3000},
              "http://localhost:49152/",
              {"far-host"}},
             {"hubbed",
              "http://shop.localhost:5173/x",
              {"localhost", 5173},
              "http://shop.localhost:49152/x",
              {"hub-host", "inner"}},
             {"far",
              "http://127.0.0.1:8080",
              {"127.0.0.1", 8080},
              "http://127.0.0.1:49152",
              {"far-host"}},
         }) {
        SCOPED_TRACE(c.url);
        // A fresh rig for each case, so that exactly one forwarder with exactly one ask is
        // expected below.
        Rig rig;
        AgentRef from{c.machine, "%1"};
        rig.router->openLink(c.url, from, LinkDestination::inApp);
        // The page is set only once the forward's answer has run on the main queue. This has to be
        // an ASSERT, because the optional is dereferenced further down.
        ASSERT_TRUE(rig.settle([&] { return rig.router->webPage().has_value(); }));
        ASSERT_EQ(rig.made.size(), 1u);
        EXPECT_EQ(rig.made[0]->hops(), c.hops);
        // Compares the whole list, so asking twice for the same port would fail as well.
        EXPECT_EQ(rig.made[0]->asked, std::vector{c.asked});
        const WebPage& page = *rig.router->webPage();
        EXPECT_EQ(page.url, c.shown);
        EXPECT_EQ(page.original, c.url);
        EXPECT_EQ(page.through, c.machine);
        EXPECT_EQ(page.machine, c.machine);
        EXPECT_EQ(page.from, from);
        // The agent's own address again, wherever the browser has moved on the relayed host.
        EXPECT_EQ(WebLinks::localTarget(page.agentAddress(page.url)), WebLinks::localTarget(c.url));
        EXPECT_TRUE(rig.external.empty());
    }
}

TEST(LinkRouting, LinksThatOpenAsPrinted) {
    struct Case {
        std::string machine;
        std::string url;
        LinkDestination destination;
        bool inApp;
    };
    // A localhost address stays as printed on this machine, on a name the fleet doesn't know, and
    // on the bridged machine, which has no forwarder. A public address needs no forward from any
    // of them. The mailto and file links go to the system although the app was asked for, and an
    // upper-case HTTPS still counts as a web link and keeps its spelling.
    for (const Case& c : std::vector<Case>{
             {"here", "http://localhost:3000/", LinkDestination::inApp, true},
             {"here", "https://0.0.0.0:8443/a", LinkDestination::inApp, true},
             {"ghost", "http://localhost:3000/", LinkDestination::inApp, true},
             {"far", "https://example.com/docs", LinkDestination::inApp, true},
             {"bridged", "http://localhost:3000/", LinkDestination::inApp, true},
             {"far", "https://example.com/docs", LinkDestination::browser, false},
             {"here", "mailto:someone@example.com", LinkDestination::inApp, false},
             {"here", "file:///etc/hosts", LinkDestination::inApp, false},
             {"here", "HTTPS://example.com/", LinkDestination::inApp, true},
         }) {
        SCOPED_TRACE(c.url);
        Rig rig;
        rig.router->openLink(c.url, {c.machine, "%2"}, c.destination);
        // There is no settling here: these links need no forward, so their result has to be in
        // place when openLink returns.
        EXPECT_TRUE(rig.made.empty());
        if (c.inApp) {
            ASSERT_TRUE(rig.router->webPage());
            // Both addresses are the printed one. The first empty field says that no machine
            // relays the page, and the last that the pane has no agent to send a review to.
            EXPECT_EQ(*rig.router->webPage(), (WebPage{c.url, c.url, std::nullopt, c.machine,
                                                       AgentRef{c.machine, "%2"}, std::nullopt}));
            EXPECT_TRUE(rig.external.empty());
        } else {
            EXPECT_FALSE(rig.router->webPage());
            EXPECT_EQ(rig.external, std::vector{c.url});
        }
    }
}

TEST(LinkRouting, TheSystemBrowserGetsTheRelayedAddress) {
    Rig rig;
    rig.router->openLink("http://localhost:3000/", {"far", "%1"}, LinkDestination::browser);
    // Waits for the external opening rather than for a page, since a link sent to the browser sets
    // none.
    ASSERT_TRUE(rig.settle([&] { return !rig.external.empty(); }));
    EXPECT_EQ(rig.external, std::vector<std::string>{"http://localhost:49152/"});
    EXPECT_FALSE(rig.router->webPage());
}

TEST(LinkRouting, ForwardersArePerMachineAndFollowTheirHops) {
    Rig rig;
    // Same ssh host as "far", with other socket paths, so both machines have the hop list
    // {"far-host"} and differ only by name.
    rig.fleet->add("twin", Endpoint{Endpoints::Ssh{"far-host", "/r2.sock", "/l2.sock"}});
    auto far = rig.router->portForwarder("far");
    // Compares pointers: the second call has to return the very same object, not an equal one.
    EXPECT_EQ(rig.router->portForwarder("far"), far) << "reused for the same hops";
    auto twin = rig.router->portForwarder("twin");
    EXPECT_NE(twin, far) << "same hops, another machine: its own forwarder";
    EXPECT_EQ(rig.router->webTunnels().size(), 2u);
    // Three ways to have no forwarder: the local machine, a name not in the fleet, and a bridge
    // whose opener cannot forward. Callers have to expect null.
    EXPECT_EQ(rig.router->portForwarder("here"), nullptr);
    EXPECT_EQ(rig.router->portForwarder("ghost"), nullptr);
    EXPECT_EQ(rig.router->portForwarder("bridged"), nullptr) << "its opener forwards nothing";

    struct Road {
        Endpoint endpoint;
        ForwardRoad road;
    };
    // The road follows from the endpoint alone. A local one gives the default road, ssh gives its
    // host, a hub without an inner name gives just {"h"} and one with it gives {"h", "l"}. A
    // bridge leaves the forwarding to its opener and has no hops.
    for (const Road& r : std::vector<Road>{
             {Endpoint::local("/s"), {}},
             {Endpoint{Endpoints::Ssh{"t", "r", "l"}}, {ForwardRoad::Kind::systemSSH, {"t"}}},
             {Endpoint{Endpoints::Hub{"h", std::nullopt}}, {ForwardRoad::Kind::systemSSH, {"h"}}},
             {Endpoint{Endpoints::Hub{"h", "l"}}, {ForwardRoad::Kind::systemSSH, {"h", "l"}}},
             {Endpoint{Endpoints::Bridge{"b", 22, "u", "c", {}}}, {ForwardRoad::Kind::opener, {}}},
         })
        EXPECT_EQ(forwardRoad(r.endpoint), r.road) << r.endpoint.via();
}

/// This machine's scan, as a test writes it.
class FakeLister : public ServerLister {
public:
    std::vector<LocalServer> servers() override { return listed; }
    // Has no lock, so the test changes it only between refreshes, never while one is running.
    std::vector<LocalServer> listed;
};

TEST(LinkRouting, ServerListsKeepTheLastGoodListOfEachMachine) {
    Rig rig;
    auto here = std::make_shared<FakeLister>();
    rig.router->localLister = [here] { return here; };
    // The object that forwards a machine's ports also lists its servers. Asking for it before the
    // first refresh lets the test fill in the lists that the refresh will then read. The cast
    // works because the rig makes FakeForwarders, and would give null for another type.
    auto far = std::dynamic_pointer_cast<FakeForwarder>(rig.router->portForwarder("far"));
    auto hubbed = std::dynamic_pointer_cast<FakeForwarder>(rig.router->portForwarder("hubbed"));
    ASSERT_TRUE(far && hubbed);
    EXPECT_EQ(rig.router->serverLister("bridged"), nullptr) << "its opener lists nothing";
    EXPECT_EQ(rig.router->serverLister("ghost"), nullptr);

    const LocalServer node{3000, "node", "/work/site", 11};
    const LocalServer vite{5173, "vite", "/work/app", 22};
    const LocalServer rails{3001, "ruby", "/work/shop", 33};
    here->listed = {node};
    far->listed = {vite};
    hubbed->listed = {rails};
    int done = 0;
    // The fleet's own links fail here (no daemon listens), so each refresh says again which
    // machines count as connected, in the turn it asks them.
    std::vector<std::string> connected{"here", "far", "hubbed", "bridged"};
    auto refresh = [&] {
        // Remembering the count makes each refresh wait for its own callback and not be satisfied
        // by an earlier one. `connected` is captured by reference, so a change to it applies from
        // the next refresh on.
        const int before = done;
        for (const auto& m : rig.fleet->machines())
            m->setConnected(std::find(connected.begin(), connected.end(), m->name()) !=
                            connected.end());
        rig.router->refreshServers([&] { ++done; });
        return rig.settle([&] { return done == before + 1; });
    };
    using Lists = std::map<std::string, std::vector<LocalServer>>;
    ASSERT_TRUE(refresh());
    // "bridged" counts as connected but has no lister, so it gets no entry at all, not an empty
    // one.
    EXPECT_EQ(rig.router->servers(),
              (Lists{{"here", {node}}, {"far", {vite}}, {"hubbed", {rails}}}));

    // A failed listing, and a machine that is not connected, leave the last list as it was; a
    // changed list replaces the machine's.
    hubbed->listFailure = "ssh: connect to host hub-host: Connection refused";
    here->listed = {node, rails};
    connected = {"here", "hubbed", "bridged"};
    // If "far" were asked in spite of being disconnected, this empty list would replace {vite}, so
    // the unchanged entry below shows that it was left alone.
    far->listed = {};
    const int farListings = far->listings;
    ASSERT_TRUE(refresh());
    EXPECT_EQ(far->listings, farListings) << "a machine not connected is not asked";
    // One outcome for each machine: "here" was asked and has its new list, "far" was not asked,
    // and "hubbed" was asked and failed. The last two keep what the first refresh found.
    EXPECT_EQ(rig.router->servers(),
              (Lists{{"here", {node, rails}}, {"far", {vite}}, {"hubbed", {rails}}}));
    EXPECT_EQ(rig.router->webTunnels().size(), 2u) << "the listing reuses the machines' tunnels";

    // Nobody to ask: done at once.
    for (const auto& m : rig.fleet->machines())
        m->setConnected(false);
    bool answered = false;
    // The callback has to run inside this call, since the main queue is not run before the check.
    rig.router->refreshServers([&] { answered = true; });
    EXPECT_TRUE(answered);
}

TEST(LinkRouting, AFailedForwardEndsInThePanesMessageError) {
    Rig rig;
    // Set before the link is opened, because the forwarder takes its copy when it is made.
    rig.failure = "connection refused";
    AgentRef from{"far", "%4"};
    rig.router->openLink("http://localhost:3000/", from, LinkDestination::inApp);
    // The error is filed under the pane that printed the link, and is waited for because the
    // forward fails away from this call.
    ASSERT_TRUE(rig.settle([&] { return rig.fleet->prompts.messageErrors().count(from) > 0; }));
    EXPECT_EQ(rig.fleet->prompts.messageErrors().at(from),
              "Couldn't reach port 3000 on far: connection refused");
    EXPECT_FALSE(rig.router->webPage());

    // A server opened from a list has no pane behind it, so its error goes to the router's own
    // linkError. The forwarder of "far" is reused and still carries the failure.
    rig.router->openServer(LocalServer{5173, "vite", "/w", 1}, "far");
    ASSERT_TRUE(rig.settle([&] { return rig.router->linkError().has_value(); }));
    EXPECT_EQ(rig.router->linkError(), "Couldn't reach port 5173 on far: connection refused");
}

TEST(LinkRouting, PagesReviewTargetsAndTitles) {
    Rig rig;
    AgentRef agentPane{"here", "%1"}, shellPane{"here", "%2"}, pendingPane{"here", "%3"};
    PanexAgent agent;
    agent.agent = "claude";
    agent.sessionID = "s-1";
    rig.fleet->paneState(agentPane).setAgent(agent);
    PanexAgent shell = agent;
    // The shell and the pending agent are copies of the first one with a single flag changed, so
    // that flag alone is the reason they give no review target.
    shell.shell = true;
    rig.fleet->paneState(shellPane).setAgent(shell);
    PanexAgent pending = agent;
    pending.launchPending = true;
    rig.fleet->paneState(pendingPane).setAgent(pending);

    int changes = 0;
    rig.router->pageChanged = [&] { ++changes; };
    rig.router->openLink("http://localhost:3000/", agentPane, LinkDestination::inApp);
    EXPECT_EQ(rig.router->webPage()->sourceTarget, (ReviewTarget{"%1", "s-1", "claude"}));
    // The second opening gives an equal page, from the same pane with the same address, so
    // pageChanged runs once for the two calls.
    rig.router->openLink("http://localhost:3000/", agentPane, LinkDestination::inApp);
    EXPECT_EQ(changes, 1) << "the same page again leaves the window as it is";
    // The address is the same each time and only the pane differs. Pane %9 was given no agent at
    // all, which also has to end without a target.
    for (const AgentRef& ref : {shellPane, pendingPane, AgentRef{"here", "%9"}}) {
        rig.router->openLink("http://localhost:3000/", ref, LinkDestination::inApp);
        EXPECT_EQ(rig.router->webPage()->sourceTarget, std::nullopt) << ref.pane;
    }

    struct Title {
        std::string url;
        std::string shown;
    };
    for (const Title& t : std::vector<Title>{{"http://localhost:3000/", "localhost:3000"},
                                             {"https://example.com", "example.com"},
                                             {"https://example.com/a/b?x", "example.com/a/b"},
                                             {"http://[::1]:8080/", "[::1]:8080"},
                                             {"about:blank", "blank"}})
        EXPECT_EQ(displayAddress(t.url), t.shown) << t.url;
    // A page that was not relayed has nothing to translate back, so agentAddress returns the
    // address it was given.
    WebPage plain{"http://a.test/x", "http://a.test/x", {}, {}, {}, {}};
    EXPECT_EQ(plain.agentAddress("http://a.test/y"), "http://a.test/y");
}

} // namespace linkrouting
