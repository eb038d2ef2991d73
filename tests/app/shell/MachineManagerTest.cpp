// The machine manager against real programs: it starts tolvand as its child when nothing answers
// on the daemon socket (the multiplexer already runs), reports a hub that cannot start, restarts
// the multiplexer on the fleet's socket, reaps what it started, and leaves the multiplexer running
// when it stops.

#ifdef TOLVAN_WITH_APP

#include "MachineManagerRig.hpp"
#include "app/sidebar/SidebarRules.hpp"

using namespace tolvan;
using namespace machinerig;

TEST(MachineManager, StartsTolvandAsItsChildAndStopsItAtTheEnd) {
    apptest::TempDir dir;
    simtest::SimProcess sim;
    std::ofstream(dir.path() + "/config.toml") << "";
    const std::string socket = dir.path() + "/d.sock";
    ScopedEnvironment environment({{"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAND_SOCKET", socket},
                                   {"TOLVAND_PATH", TOLVAND_BIN},
                                   {"PANEX_SOCKET_PATH", sim.socket()}});
    ASSERT_FALSE(MachineManager::pingDaemon(socket, 0.5));
    {
        MachineManager manager;
        // A slow machine may take longer than the start's own wait (about 4 s) for tolvand to
        // answer; the start then reports it, and the child keeps starting.
        std::optional<std::string> first = startHub(manager, std::string(PANEX_SIM_BIN));
        if (first) {
            EXPECT_EQ(*first, "Tolvan's local daemon did not start.");
        }
        EXPECT_TRUE(simtest::waitUntil([&] { return MachineManager::pingDaemon(socket, 2); },
                                       std::chrono::seconds(60)));
        // A second start finds everything running and starts nothing more.
        EXPECT_EQ(startHub(manager, std::string(PANEX_SIM_BIN)), std::nullopt);
        manager.stop();
        EXPECT_FALSE(MachineManager::pingDaemon(socket, 0.5));
        // Once stopped, a start is refused.
        EXPECT_EQ(startHub(manager, std::string(PANEX_SIM_BIN)), "cancelled");
    }
}

TEST(MachineManager, KeepsTheMultiplexerOnTheFleetsSocketReapsItsChildrenAndEndsThem) {
    apptest::TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    const std::string panexSocket = dir.path() + "/panex.sock";
    const std::string socket = dir.path() + "/d.sock";
    // HOME in the folder: a server put on the default session's socket lands there, not in the
    // user's own.
    ScopedEnvironment environment({{"HOME", dir.path()},
                                   {"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAN_RECORDS_HOME", dir.path() + "/records"},
                                   {"TOLVAND_SOCKET", socket},
                                   {"TOLVAND_PATH", TOLVAND_BIN},
                                   {"PANEX_SOCKET_PATH", panexSocket}});
    MachineManager manager;
    std::optional<std::string> first = startHub(manager, std::string(PANEX_SIM_BIN));
    if (first) {
        EXPECT_EQ(*first, "Tolvan's local daemon did not start.");
    }
    ASSERT_TRUE(panexAnswers(panexSocket));
    ASSERT_TRUE(simtest::waitUntil([&] { return MachineManager::pingDaemon(socket, 2); },
                                   std::chrono::seconds(60)));
    std::optional<Child> server = child("panex-sim");
    std::optional<Child> daemon = child("tolvand");
    ASSERT_TRUE(server && daemon);

    // The multiplexer killed: the watchdog brings a new one up where the fleet looks for it,
    // and the old one is reaped.
    ::kill(server->pid, SIGKILL);
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<Child> now = child("panex-sim");
            return now && now->pid != server->pid && now->state != 'Z' && panexAnswers(panexSocket);
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/.config/panex/panex.sock"));

    // Another daemon takes the socket and tolvand is killed: the watchdog finds a daemon
    // answering and starts nothing, and the dead child does not stay a zombie.
    std::filesystem::remove(socket);
    apptest::ScriptedDaemon other(socket);
    other.start();
    ::kill(daemon->pid, SIGKILL);
    EXPECT_TRUE(simtest::waitUntil([&] { return !child("tolvand"); }, std::chrono::seconds(60)));

    // The daemons end with the app; the multiplexer outlives it, so its agents go on working.
    std::optional<Child> last = child("panex-sim");
    manager.stop();
    EXPECT_TRUE(panexAnswers(panexSocket));
    EXPECT_FALSE(child("tolvand"));
    if (last) {
        ::kill(last->pid, SIGKILL);
        ::waitpid(last->pid, nullptr, 0);
    }
}

TEST(MachineManager, AHubWhoseMultiplexerCannotStartReportsWhy) {
    apptest::TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    ScopedEnvironment environment({{"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAND_SOCKET", dir.path() + "/d.sock"},
                                   {"PANEX_SOCKET_PATH", dir.path() + "/panex.sock"}});
    MachineManager manager;
    std::optional<std::string> error = startHub(manager, dir.path() + "/no-such-panex");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(MachineManager::pingDaemon(dir.path() + "/d.sock", 0.5));
}

TEST(MachineManager, ARefusedHubOrTunnelSaysWhatRefusedIt) {
    apptest::TempDir dir;
    ScopedEnvironment environment({{"TOLVAN_DATA_DIR", dir.path() + "/data"}});
    // The app's own refusal of a destination ssh would read as an option.
    std::string refusal;
    EXPECT_EQ(MachineManager::hubMachines("-oProxyCommand=touch " + dir.path() + "/ran", &refusal),
              std::nullopt);
    EXPECT_EQ(refusal, "the ssh destination \"-oProxyCommand=touch " + dir.path() +
                           "/ran\" starts with \"-\"; refused");
    // ssh's own words when the hub cannot be reached (nothing listens on port 1 here).
    refusal.clear();
    EXPECT_EQ(MachineManager::hubMachines("ssh://127.0.0.1:1", &refusal), std::nullopt);
    EXPECT_NE(refusal.find("port 1: Connection refused"), std::string::npos) << refusal;

    // A tunnel that ssh could not make (the tunnel's target is a host name, where "127.0.0.1:1"
    // names none): the machine's error is ssh's, not the missing socket's.
    MachineManager manager;
    std::optional<Endpoint> endpoint =
        manager.startTunnel(MachineLink{"m1", "box", "ssh://127.0.0.1:1", "main", true});
    ASSERT_TRUE(endpoint);
    const auto* ssh = std::get_if<Endpoints::Ssh>(&endpoint->value);
    ASSERT_TRUE(ssh);
    TunnelOpener opener(ssh->localSocket, TunnelOpener::logPath(ssh->localSocket));
    std::string shown;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            try {
                opener.open(1);
            } catch (const std::exception& error) {
                shown = error.what();
            }
            return shown.find("cannot find the name box") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << shown;
    EXPECT_EQ(shown.find("cannot connect to"), std::string::npos) << shown;
    manager.stop();
}

TEST(MachineManagerLinks, HubListingsReadTheHostNameThenTheMachineList) {
    using Listing = MachineManager::HubListing;
    MachineLink box{"m1", "box", "ssh://me@Box.lan", "main", true};
    struct Case {
        std::string output;
        std::optional<Listing> listing;
    };
    for (const Case& c : std::vector<Case>{
             {"", std::nullopt},
             {"\n", std::nullopt},
             {"Hub.example.com\n", Listing{"hub", {}}},
             {" Hub \nm1\tbox\tssh://me@Box.lan\tmain\tenabled\nshort\tline\n",
              Listing{"hub", {box}}},
             {"...\n", Listing{"...", {}}},
         })
        EXPECT_EQ(MachineManager::parseHubListing(c.output), c.listing) << c.output;
}

TEST(MachineManagerLinks, OnlyEnabledIncludedOtherMachinesAreAdded) {
    auto link = [](std::string label, std::string target, bool enabled = true) {
        return MachineLink{"id-" + label, label, target, "main", enabled};
    };
    struct Case {
        MachineLink link;
        bool here;
    };
    const std::optional<std::string> tailnet = "100.101.1.2";
    for (const Case& c : std::vector<Case>{
             {link("Desk", "elsewhere"), true},          // the label names this computer
             {link("a", "ssh://me@DESK"), true},         // the host after the last "@"
             {link("b", "me@desk.tail.net"), true},      // the name with a domain
             {link("c", "me@desktop"), false},           // another name that starts alike
             {link("d", "ssh://x@y@100.101.1.2"), true}, // the tailnet address
             {link("e", "100.101.1.3"), false},
         })
        EXPECT_EQ(MachineManager::isThisMac(c.link, "desk", tailnet), c.here) << c.link.label;
    EXPECT_FALSE(MachineManager::isThisMac(link("f", "100.101.1.2"), "desk", std::nullopt));

    std::vector<MachineLink> links{link("one", "a"), link("off", "b", false), link("two", "c"),
                                   link("skip", "d"), link("here", "e")};
    std::vector<MachineLink> kept = MachineManager::linksToAdd(
        links, {"skip", "TWO"}, [](const MachineLink& l) { return l.label == "here"; });
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].label, "one");
    EXPECT_EQ(kept[1].label, "two");

    EXPECT_EQ(MachineManager::sshTarget("ssh://me@box"), "me@box");
    EXPECT_EQ(MachineManager::sshTarget("me@box"), "me@box");
    for (const char* bad : {"", "-oProxyCommand=x", "me@box x", "me@box\n"})
        EXPECT_FALSE(MachineManager::usableTarget(bad)) << bad;
    EXPECT_TRUE(MachineManager::usableTarget("me@box.lan"));
}

TEST(MachineManagerLinks, OnlyAPlainHomeFolderIsKeptForTheForward) {
    struct Case {
        std::optional<std::string> output, home;
    };
    const Case cases[] = {
        {"/home/ann\n", "/home/ann"},
        {"  /srv/users/b o b \n", "/srv/users/b o b"},
        {std::nullopt, std::nullopt}, // ssh failed: asked again at the next start
        {"", std::nullopt},
        {"~\n", std::nullopt},
        {"relative/home\n", std::nullopt},
        {"/home/a:b\n", std::nullopt}, // would end the forward's path
        {"/home/a\x01b\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MachineManager::remoteHomeOf(c.output), c.home) << c.output.value_or("(none)");
}

TEST(MachineManagerLinks, WaitsAndTunnelSocketNames) {
    std::vector<double> listing;
    std::optional<double> delay;
    for (int i = 0; i < 7; ++i)
        listing.push_back(*(delay = MachineManager::nextListingDelay(delay)));
    // At most 10 s apart, as the tunnels' restarts: a hub back is asked again within 10 s.
    EXPECT_EQ(listing, (std::vector<double>{5, 10, 10, 10, 10, 10, 10}));
    std::vector<double> restarts;
    std::optional<double> previous;
    for (double ran : {1.0, 1.0, 1.0, 90.0, 1.0, 1.0})
        restarts.push_back(*(previous = MachineManager::tunnelRestartDelay(ran, previous)));
    // At most 10 s apart: a machine back is linked within 30 s however long it was away.
    EXPECT_EQ(restarts, (std::vector<double>{4, 8, 10, 2, 4, 8}));
    EXPECT_EQ(MachineManager::tunnelRestartDelay(1, 10), 10);

    apptest::TempDir dir;
    ScopedEnvironment environment({{"TOLVAN_DATA_DIR", dir.path()}});
    for (const auto& [label, file] : std::vector<std::pair<std::string, std::string>>{
             {"my box", "my_box"}, {"../../etc/x", "_.._.._etc_x"}, {".hidden", "_.hidden"}})
        EXPECT_EQ(MachineManager::tunnelSocket(label), dir.path() + "/machines/" + file + ".sock");
}

namespace hubasks {

/// Asks the hub through `ssh` with awaitHubMachines on a thread of its own, from its making to
/// its end; `linked` as the app's watch of the hub's own link tells it, when given.
struct HubAsker {
    HubAsker(const std::string& ssh, std::function<bool()> linked = nullptr)
        : thread([this, ssh, linked] {
              auto got = MachineManager::awaitHubMachines(
                  "hub", [this] { return running.load(); },
                  [this](const std::string& said) {
                      std::lock_guard guard(lock);
                      refusal = said;
                      changed.notify_all();
                  },
                  ssh, linked);
              std::lock_guard guard(lock);
              listing = std::move(got);
              done = true;
              changed.notify_all();
          }) {}
    ~HubAsker() {
        running = false;
        thread.join();
    }

    /// The first refusal, once told (nothing after `seconds`).
    std::optional<std::string> refused(int seconds) {
        std::unique_lock held(lock);
        changed.wait_for(held, std::chrono::seconds(seconds), [&] { return refusal.has_value(); });
        return refusal;
    }
    /// Whether the asks ended within `seconds`.
    bool ended(int seconds) {
        std::unique_lock held(lock);
        return changed.wait_for(held, std::chrono::seconds(seconds), [&] { return done; });
    }
    /// The hub's name and the one machine it lists, once the asks ended.
    void expectKiln() {
        std::lock_guard guard(lock);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->name, "hubbox");
        ASSERT_EQ(listing->machines.size(), 1u);
        EXPECT_EQ(listing->machines[0].label, "kiln");
    }

    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::string> refusal;                // guarded by lock
    std::optional<MachineManager::HubListing> listing; // guarded by lock
    bool done = false;                                 // guarded by lock
    std::atomic<bool> running{true};
    std::thread thread; // last: it runs on everything above
};

/// The hub's server, not started yet: it answers as a hub named hubbox listing kiln.
struct LateHub {
    explicit LateHub(const std::string& dir)
        : server(dir, "echo hubbox.lan; printf 'm1\\tkiln\\tssh://kiln\\tmain\\tenabled\\n'",
                 false),
          environment({{"TOLVAN_DATA_DIR", dir + "/data"}}) {
        server.host("hub", server.trusted());
    }
    FarServer server;
    ScopedEnvironment environment;
};

} // namespace hubasks

// A hub whose SSH server starts later than the app, once the asks are as far apart as they get:
// the machines it lists are known within one ask (10 s) of its coming back, so that with their
// links' first try they are linked within 30 s.
TEST(MachineManagerHub, AHubWhoseSSHServerStartsLaterListsItsMachinesWithinOneAsk) {
    using namespace hubasks;
    apptest::TempDir dir;
    LateHub hub(dir.path());
    HubAsker asker(hub.server.wrapper());
    std::optional<std::string> refusal = asker.refused(60);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("Connection refused"), std::string::npos) << *refusal;
    // The server starts 38 s after the first ask, when the asks have reached their longest wait.
    EXPECT_FALSE(asker.ended(38));
    ASSERT_TRUE(hub.server.start());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(asker.ended(120));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    asker.expectKiln();
}

// The same hub, whose own link connects (over the same server) between two asks: its machines
// are asked for then and there, and known within seconds rather than at the next ask, 10 s on.
TEST(MachineManagerHub, AHubWhoseOwnLinkConnectsIsAskedForItsMachinesAtOnce) {
    using namespace hubasks;
    apptest::TempDir dir;
    LateHub hub(dir.path());
    // The hub as the app shows it meanwhile: a machine of its own, whose link the fleet follows.
    std::ofstream(dir.path() + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    const std::function<bool()> linked = MachineManager::watchHubLink(fleet, "hub");
    EXPECT_FALSE(linked());
    fleet.add("hub", Endpoint::local("unused"));
    EXPECT_FALSE(linked());
    // Each ask leaves a line, so that the test knows when one has just been made.
    const std::string asks = dir.path() + "/asks";
    const std::string ssh = dir.path() + "/counting-ssh";
    std::ofstream(ssh) << "#!/bin/sh\necho ask >> '" << asks << "'\nexec '" << hub.server.wrapper()
                       << "' \"$@\"\n";
    ::chmod(ssh.c_str(), 0700);
    auto asked = [&] {
        std::ifstream in(asks);
        return static_cast<int>(
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    HubAsker asker(ssh, linked);
    ASSERT_TRUE(asker.refused(60));
    // The second ask, 5 s after the first, has just been made: the next one is 10 s away.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         asked() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(asked(), 2);
    ASSERT_TRUE(hub.server.start());
    const auto back = std::chrono::steady_clock::now();
    // Its link reaches the hub's daemon over the server now up.
    fleet.machine("hub")->setConnected(true);
    EXPECT_TRUE(linked());
    ASSERT_TRUE(asker.ended(120));
    EXPECT_LT(std::chrono::steady_clock::now() - back, std::chrono::seconds(5));
    asker.expectKiln();
}

// A machine's tunnel through a real sshd: it carries the daemon's lines both ways, inside a
// session (on a bare forward the server held the last part of each line for the client's
// delayed acknowledgement), and the session's command ends with the tunnel, whether the tunnel
// is ended or the app holding it is gone without ending it.
TEST(MachineManagerTunnel, ForwardsInsideASessionWhoseCommandEndsWithTheTunnel) {
    apptest::TempDir dir;
    LoopbackServer server(dir.path());
    auto daemon = LineSocket::listen(dir.path() + "/far.sock");
    auto sessionCommands = [&] { return programsBelow(server.pid()).count("cat"); };
    for (bool holderGone : {false, true}) {
        SCOPED_TRACE(holderGone ? "the app gone" : "the tunnel ended");
        const std::string near = dir.path() + "/near.sock";
        pid_t ssh = -1;
        {
            Process tunnel(server.wrapper(),
                           MachineManager::tunnelArguments(near, dir.path() + "/far.sock", "box"));
            tunnel.setStandardOutput(Process::Output::null);
            tunnel.setStandardError(Process::Output::null);
            tunnel.setStandardInput(Process::Input::held);
            tunnel.start();
            ssh = tunnel.pid();
            std::shared_ptr<LineSocket> app;
            ASSERT_TRUE(simtest::waitUntil(
                [&] {
                    try {
                        app = LineSocket::connect(near, 1);
                        return true;
                    } catch (const std::exception&) {
                        return false;
                    }
                },
                std::chrono::seconds(30)));
            std::shared_ptr<LineSocket> far = daemon->accept();
            app->writeLine("{\"hello\":1}");
            EXPECT_EQ(far->readLine(), "{\"hello\":1}");
            const std::string line(300'000, 'x');
            far->writeLine(line);
            EXPECT_EQ(app->readLine(), line);
            EXPECT_TRUE(simtest::waitUntil([&] { return sessionCommands() == 1; },
                                           std::chrono::seconds(20)));
            if (holderGone)
                tunnel.detach(); // its held input closes with it; nothing signals ssh
        }
        EXPECT_TRUE(
            simtest::waitUntil([&] { return sessionCommands() == 0; }, std::chrono::seconds(20)));
        if (holderGone) {
            // ssh saw its input end and left by itself.
            EXPECT_TRUE(simtest::waitUntil([&] { return ::waitpid(ssh, nullptr, WNOHANG) == ssh; },
                                           std::chrono::seconds(20)));
        }
    }
}
/// Runs the fleet's main queue for `seconds`, checking that `machine` stays away meanwhile.
void stayAway(TunnelRoad& road, const std::string& machine, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    road.main->runUntil(
        [&] {
            EXPECT_FALSE(road.connected(machine));
            return std::chrono::steady_clock::now() >= until;
        },
        seconds + 30);
}

// A machine away when the app starts, because its SSH server starts half a minute later (long
// enough for the retries to reach their longest wait): it says why meanwhile, and once the
// server is up it is linked within one retry of the tunnel and one of the link (10 s each).
TEST(MachineManagerTunnel, AMachineWhoseSSHServerStartsLaterIsLinkedWithinOneRetry) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    server.host("late", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("late");
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            return road.reason("late") ==
                   "late refused the connection: check that its SSH server runs and that the "
                   "port is right.";
        },
        60))
        << road.reason("late");
    stayAway(road, "late", 30);
    ASSERT_TRUE(server.start());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("late"); }, 60))
        << road.reason("late");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(road.reason("late"), "");
}

// A machine whose host key this computer does not trust yet says so with what to do; once the
// user accepts the key (half a minute later) it is linked within one retry, as it would be after
// a restart of the app.
TEST(MachineManagerTunnel, AMachineWhoseHostKeyIsAcceptedLaterIsLinkedWithinOneRetry) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("kiln", "");
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("kiln");
    const std::string untrusted = "The host key of kiln is not trusted yet: run `ssh kiln` once in "
                                  "a terminal, check the key it shows and accept it.";
    EXPECT_TRUE(road.main->runUntil([&] { return road.reason("kiln") == untrusted; }, 60))
        << road.reason("kiln");
    stayAway(road, "kiln", 30);
    EXPECT_EQ(road.reason("kiln"), untrusted);
    std::ofstream(dir.path() + "/known-kiln") << server.trusted();
    const auto accepted = std::chrono::steady_clock::now();
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("kiln"); }, 60))
        << road.reason("kiln");
    EXPECT_LT(std::chrono::steady_clock::now() - accepted, std::chrono::seconds(30));
    EXPECT_EQ(road.reason("kiln"), "");
}

// Every reason a machine on the panex machines' road cannot be reached, from the line that ended
// its tunnel's ssh, as one sentence with what to do; a cause that changes shows the new reason,
// never the last attempt's.
TEST(MachineManagerTunnel, AMachineThatCannotBeReachedSaysWhyInOneSentenceWithWhatToDo) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    ASSERT_TRUE(server.start());
    const int nobody = SystemSSHTunnels::freePort();
    server.host("fresh", "");
    server.host("changed", server.knownHost(dir.path() + "/other.pub"));
    server.host("refused", server.trusted(), "fresh");
    server.host("down", server.trusted(), "client", nobody);
    server.host("nodaemon", server.trusted());
    server.host("lost", server.trusted(), "client", std::nullopt, "nowhere.invalid");
    // tolvand is installed there and not running; later it is gone, and the machine says so.
    const std::string installed = server.home() + "/.local/bin/tolvand";
    std::filesystem::create_directories(server.home() + "/.local/bin");
    std::ofstream(installed) << "#!/bin/sh\n";
    ::chmod(installed.c_str(), 0700);
    const struct {
        const char* machine;
        std::string reason;
    } cases[] = {
        {"fresh", "The host key of fresh is not trusted yet: run `ssh fresh` once in a terminal, "
                  "check the key it shows and accept it."},
        {"changed", "The host key of changed has changed since this computer last trusted it: "
                    "check with whoever runs it that the new key is right before you remove the "
                    "old one (ssh-keygen -R [127.0.0.1]:" +
                        std::to_string(server.port()) + ")."},
        {"refused", "@127.0.0.1 refused this computer's SSH keys (those in ~/.ssh and any "
                    "IdentityFile set for refused in ~/.ssh/config): add the public key to "
                    "~/.ssh/authorized_keys there."},
        {"down", "down refused the connection: check that its SSH server runs and that the port "
                 "is right."},
        {"nodaemon", "tolvand is not running on nodaemon: start it there (systemctl --user start "
                     "tolvand, or run tolvand)."},
        {"lost", "This computer cannot find the name lost: check it in the settings or in "
                 "~/.ssh/config."},
    };
    TunnelRoad road(dir.path(), server.wrapper());
    for (const auto& c : cases)
        road.add(c.machine);
    auto shows = [&](const std::string& machine, const std::string& reason) {
        // The user's name starts a refusal; the rest is the same for everyone.
        std::string shown = road.reason(machine);
        return reason.front() == '@' ? shown.size() > reason.size() && shown.ends_with(reason)
                                     : shown == reason;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        EXPECT_TRUE(road.main->runUntil([&] { return shows(c.machine, c.reason); }, 60))
            << road.reason(c.machine);
        EXPECT_FALSE(road.connected(c.machine));
    }
    // The refused key fixed, the host key forgotten: the machine says the new reason.
    std::ofstream(dir.path() + "/known-refused") << "";
    server.host("refused", "", "client");
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            return road.reason("refused") ==
                   "The host key of refused is not trusted yet: run `ssh refused` once in a "
                   "terminal, check the key it shows and accept it.";
        },
        60))
        << road.reason("refused");
    // Not installed there: a reason of its own, with its own remedy, and never the last one's.
    std::filesystem::remove(installed);
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            return road.reason("nodaemon") ==
                   "tolvand is not installed on nodaemon in ~/.local/bin: install it there.";
        },
        60))
        << road.reason("nodaemon");
    EXPECT_FALSE(road.connected("nodaemon"));
}

// A linked machine whose SSH server stops says why as its session ends, and each new reason as
// soon as its tunnel's ssh has said it, not at the link's next try up to 10 s later.
// A machine whose SSH server stops under a link that was up: the connection closed under the
// tunnel says how the link ended, not why the machine cannot be reached now. The row says
// nothing wrong until the next attempt finds the cause (the server refuses the connection), and
// that cause from the moment the tunnel's log says it; "closed the connection" never.
TEST(MachineManagerTunnel, AMachineWhoseSessionEndsSaysItsCauseOnceKnownAndNothingBefore) {
    // Through a forward (a plain key) and through the relay of a key forced to `tolvand bridge`.
    for (const bool relayed : {false, true}) {
        SCOPED_TRACE(relayed ? "relayed" : "forwarded");
        apptest::TempDir dir;
        FarServer server(dir.path());
        auto daemon = farDaemon(server);
        ASSERT_TRUE(server.start());
        if (relayed) {
            server.key("bridged", "restrict,command=\"exec " + std::string(TOLVAND_BIN) +
                                      " bridge --socket " + server.daemonSocket() + "\"");
            server.host("box", server.trusted(), "bridged");
        } else {
            server.host("box", server.trusted());
        }
        TunnelRoad road(dir.path(), server.wrapper());
        road.add("box");
        ASSERT_TRUE(road.main->runUntil([&] { return road.connected("box"); }, 60))
            << road.reason("box");
        server.stop();
        const std::string log = TunnelOpener::logPath(MachineManager::tunnelSocket("box"));
        const std::string refused = "box refused the connection: check that its SSH server runs "
                                    "and that the port is right.";
        std::set<std::string> before; // what the row said before the log said the cause
        std::optional<std::chrono::steady_clock::time_point> said;
        // Nothing wrong is not linked either: the row reads "connecting" while the cause is
        // found, and not linked for the tens of seconds the next attempt may take.
        auto heading = [&] {
            return MachineArrangement::headingStatus(
                road.connected("box"), road.fleet->machine("box")->lastError().has_value());
        };
        bool awayQuietly = false;
        ASSERT_TRUE(road.main->runUntil(
            [&] {
                const std::string shown = road.reason("box");
                if (!said && TunnelOpener::lastComplaint(log).value_or("").find(
                                 "Connection refused") != std::string::npos)
                    said = std::chrono::steady_clock::now();
                if (shown != refused && !shown.empty())
                    before.insert(shown);
                if (shown.empty() && heading() == "connecting")
                    awayQuietly = true;
                return shown == refused;
            },
            90))
            << road.reason("box") << " / " << TunnelOpener::lastComplaint(log).value_or("(no log)");
        for (const std::string& shown : before)
            ADD_FAILURE() << "also said: " << shown;
        // A forward's tunnel gives no cause with the end (its connection was cut), so the row
        // reads away meanwhile; a relay's session may find it as it ends, and say it at once.
        if (!relayed)
            EXPECT_TRUE(awayQuietly) << "the row read linked until the cause was known";
        EXPECT_EQ(heading(), "offline");
        ASSERT_TRUE(said);
        EXPECT_LT(std::chrono::steady_clock::now() - *said, std::chrono::milliseconds(2500));
        // The machine's SSH server back: linked again, nothing left said.
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(road.main->runUntil([&] { return road.connected("box"); }, 60))
            << road.reason("box");
    }
}

// A machine whose SSH server's session froze (its processes stopped: the connection stays open,
// nothing answers) is shown away within 20 s, not as connected for the best part of a minute.
TEST(MachineManagerTunnel, AFrozenMachineIsShownAwayWithin20Seconds) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("box", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("box");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("box"); }, 60))
        << road.reason("box");
    testsupport::HeldProcesses frozen = server.sessionProcesses();
    ASSERT_FALSE(frozen.empty());
    frozen.signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const bool away = road.main->runUntil([&] { return !road.connected("box"); }, 60);
    const auto took = std::chrono::steady_clock::now() - stopped;
    frozen.signal(SIGCONT);
    ASSERT_TRUE(away);
    EXPECT_LT(took, std::chrono::seconds(20));
}

// A key whose server forces its own command ends the tunnel's session at once: the tunnel is made
// again as a bare forward, which the command does not end, and the machine is linked.
TEST(MachineManagerTunnel, AKeyWithAForcedCommandIsLinkedThroughABareForward) {
    apptest::TempDir dir;
    FarServer server(dir.path(), "echo 'Welcome: this key runs the backups only.'; exit 0");
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("backup", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("backup");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("backup"); }, 60))
        << road.reason("backup");
    // It stays linked: the bare forward has no session for the command to end.
    road.main->runUntil([] { return false; }, 3);
    EXPECT_TRUE(road.connected("backup"));
}

// A key whose server forces a command of its own that ignores the home lookup (`tolvand bridge`,
// as the key for this app usually has): no forward can be aimed at a folder nobody named, so the
// machine is linked through that command; a command that is not the bridge says so, with what
// to do, rather than leaving the machine without a tunnel.
TEST(MachineManagerTunnel, AKeyWhoseCommandIgnoresTheHomeLookupIsLinkedThroughIt) {
    const struct {
        const char* what;
        std::string command;               // with the daemon's socket for %s
        std::optional<std::string> reason; // nothing: linked
    } cases[] = {
        {"the bridge", std::string("exec ") + TOLVAND_BIN + " bridge --socket %s", std::nullopt},
        {"another command", "echo 'Welcome: this key runs the backups only.'; exit 0",
         "The key this computer uses for keyed runs a command of its own there: make that "
         "command `tolvand bridge` in the key's line of ~/.ssh/authorized_keys there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apptest::TempDir dir;
        std::string command = c.command;
        if (std::size_t at = command.find("%s"); at != std::string::npos)
            command.replace(at, 2, dir.path() + "/home/.config/tolvan/tolvand.sock");
        FarServer server(dir.path(), command, false);
        auto daemon = farDaemon(server);
        ASSERT_TRUE(server.start());
        server.host("keyed", server.trusted());
        TunnelRoad road(dir.path(), server.wrapper());
        road.add("keyed");
        if (!c.reason) {
            ASSERT_TRUE(road.main->runUntil([&] { return road.connected("keyed"); }, 60))
                << road.reason("keyed");
            // It stays linked, and what the daemon sent came through.
            road.main->runUntil([] { return false; }, 3);
            EXPECT_TRUE(road.connected("keyed"));
            ASSERT_TRUE(road.fleet->machine("keyed")->snapshot());
            EXPECT_EQ(road.fleet->machine("keyed")->snapshot()->machine, "far");
        } else {
            EXPECT_TRUE(road.main->runUntil([&] { return road.reason("keyed") == *c.reason; }, 60))
                << road.reason("keyed");
            EXPECT_FALSE(road.connected("keyed"));
        }
    }
}

// A far side that floods standard error (a chatty login file, a hostile host) is kept to a
// bounded head and tail in the tunnel's log, which still ends with the far side's last words,
// and the machine is linked all the same.
TEST(MachineManagerTunnel, AFloodOnStandardErrorKeepsTheLogSmall) {
    apptest::TempDir dir;
    FarServer server(dir.path(), "yes 'a line from a chatty login file' | head -c 5000000 >&2; "
                                 "echo 'the last words' >&2; exec cat >/dev/null");
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("chatty", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("chatty");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("chatty"); }, 60))
        << road.reason("chatty");
    const std::string log = TunnelOpener::logPath(MachineManager::tunnelSocket("chatty"));
    std::uintmax_t largest = 0;
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            // Not there yet (a slow machine's first look) is no size: file_size says so with
            // its largest value.
            std::error_code missing;
            if (const std::uintmax_t size = std::filesystem::file_size(log, missing); !missing)
                largest = std::max(largest, size);
            return TunnelOpener::lastComplaint(log) == "the last words";
        },
        60))
        << TunnelOpener::lastComplaint(log).value_or("(no log)");
    std::string text = FarServer::readFile(log);
    EXPECT_LT(std::max<std::uintmax_t>(largest, text.size()), 64u * 1024) << largest;
    EXPECT_TRUE(text.starts_with("a line from a chatty login file\n")) << text.substr(0, 100);
    EXPECT_NE(text.find(" bytes of ssh's messages left out]\na line from"), std::string::npos);
    EXPECT_TRUE(road.connected("chatty"));
}
#endif
