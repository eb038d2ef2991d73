#pragma once
// The processes the app itself keeps running on this computer: the multiplexer's server and the
// local tolvand (as a systemd user service when one is installed, else as the app's child with
// its log file). It brings them up at launch, checks them every 5 seconds, reaps a child that
// ended, and stops the tolvand child when the app quits (the multiplexer server keeps running, so
// its agents go on working, as does a tolvand the service manager runs).
//
// Threads: the start, the watchdog ticks and the stop run on the serial queue "tolvan.local-hub",
// never on the main thread; `lock_` guards the shared fields for short reads and writes and is
// never held while a process runs or a ping waits.

#include "app/fleet/FleetTypes.hpp"
#include "platform/Process.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Timer.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;

class MachineManager {
public:
    MachineManager();
    ~MachineManager();

    /// Queues the local hub start; `completion` runs once on the hub queue with nothing on
    /// success or the error's text.
    void startHub(std::optional<std::string> panex,
                  std::function<void(std::optional<std::string>)> completion);
    /// Pings the multiplexer; starts its server when it does not answer and waits for it
    /// (40 tries). Throws PanexError "panex_start" when it never answers.
    void ensurePanexServer(const std::optional<std::string>& panex);
    /// Makes sure tolvand answers on the daemon socket: through the service manager when the app
    /// uses one, else as a child; returns when it answers or after giving up.
    void ensureDaemon();
    /// Stops the watchdog and every child (not the multiplexer server); waits on the hub queue.
    void stop();

    /// The daemon socket as a fresh configuration names it.
    static std::string daemonSocket();
    /// Whether tolvand answers a ping within `timeout` seconds.
    static bool pingDaemon(const std::string& socket, double timeout);
    /// A log file of the data folder's "logs" folder, created when missing.
    static std::string logFile(const std::string& name);
    /// The tolvand program: the one beside the app's executable, else the build tree's
    /// (src/tolvand/tolvand beside the app's src/app/shell/ui), else TOLVAND_PATH; nothing when
    /// none of them can run.
    static std::optional<std::string> daemonProgram();

    // Machines beyond this computer.

    /// What another hub lists: its short host name and its machine links.
    struct HubListing {
        std::string name;
        std::vector<MachineLink> machines;
        bool operator==(const HubListing&) const = default;
    };
    /// The listing's output: the first line is the host name (cut at its first ".", lower
    /// case), the rest the machine list; nothing for an empty output.
    static std::optional<HubListing> parseHubListing(const std::string& output);
    /// Asks the hub over ssh for its host name and its multiplexer's machine list; nothing when
    /// it does not answer, with the reason in `refusal` when given: the app's refusal of the
    /// destination, else the last line ssh printed ("Host key verification failed."). `ssh` is
    /// the ssh program to run, the system's when empty. Blocks.
    static std::optional<HubListing> hubMachines(const std::string& hub,
                                                 std::string* refusal = nullptr,
                                                 const std::string& ssh = "");
    /// Asks the hub with hubMachines until it answers, waiting nextListingDelay between tries;
    /// `refused` is told the first refusal. A wait ends early when `linked` (whether the hub's
    /// own link is connected, when given) turns true during it: the hub is back. Nothing once
    /// `alive` turns false. Blocks.
    static std::optional<HubListing>
    awaitHubMachines(const std::string& hub, const std::function<bool()>& alive,
                     const std::function<void(const std::string& refusal)>& refused,
                     const std::string& ssh = "", const std::function<bool()>& linked = nullptr);
    /// Whether the fleet's machine `hub` is connected, as the fleet last told its observers;
    /// the answer may be read from any thread, and is false until the machine is added.
    static std::function<bool()> watchHubLink(Fleet& fleet, const std::string& hub);
    /// The multiplexer's configuration text: the hub's, read over ssh, when `hub` is not empty,
    /// else this computer's configuration file; nothing when it cannot be read. Blocks.
    static std::optional<std::string> panexConfigText(const std::string& hub);
    /// The waits between listings of a hub that does not answer: 5 s, then 10 s, so that the
    /// machines behind a hub back are linked within 30 s however long it was away.
    static double nextListingDelay(std::optional<double> previous);
    /// Whether a link names this computer: its label or host (after the last "@", without
    /// "ssh://") is the local host name, that name and a domain, or this computer's tailnet
    /// address.
    static bool isThisMac(const MachineLink& link, const std::string& local,
                          const std::optional<std::string>& tailnet);
    /// This computer's first IPv4 address in 100.64.0.0/10, as text.
    static std::optional<std::string> tailnetAddress();
    /// The links to add, in order: enabled, not excluded by label, not this computer.
    static std::vector<MachineLink> linksToAdd(const std::vector<MachineLink>& links,
                                               const std::vector<std::string>& excluded,
                                               const std::function<bool(const MachineLink&)>& here);
    /// The home folder a machine's "echo $HOME" printed, when it is a plain absolute path the
    /// forward's argument can hold; nothing for a failed or odd answer (no tunnel is made, and
    /// the next start asks again).
    static std::optional<std::string> remoteHomeOf(const std::optional<std::string>& output);
    /// An SSH target without a leading "ssh://".
    static std::string sshTarget(const std::string& target);
    /// An SSH target that is safe to hand to ssh: not empty, not an option, no control
    /// characters or blanks.
    static bool usableTarget(const std::string& target);
    /// Runs a program with arguments (no shell): its standard output when it exits with status
    /// 0, else nothing. Blocks.
    static std::optional<std::string> run(const std::string& program,
                                          const std::vector<std::string>& arguments);

    /// Starts (and keeps restarting until stop) an ssh tunnel forwarding the machine's remote
    /// daemon socket to a socket in the data folder's "machines" folder; the endpoint that
    /// reaches it, or nothing for a target ssh must not be given. Blocks for the home lookup;
    /// while it fails no tunnel runs, and the restarts look again. Each start looks again and
    /// chooses the road for the key as it is then: a forward into the home folder, or, for a key
    /// that runs a command of its own, a relay whose sessions each run that command. A thread
    /// per tunnel watches it; it sleeps until ssh says something or ends.
    std::optional<Endpoint> startTunnel(const MachineLink& link);
    /// startTunnel as a function that stays safe to call after the manager is gone (it then
    /// starts nothing).
    std::function<std::optional<Endpoint>(const MachineLink&)> tunnelStarter() const;
    /// The ssh program of the tunnels and their home lookups (/usr/bin/ssh unless changed).
    void setSSHProgram(std::string program);
    /// The longest wait between a tunnel's restarts: with the link's own retries (at most 10 s
    /// apart), a machine that comes back is linked within 30 s.
    static constexpr double maxRestartDelay = 10;
    /// A tunnel's session that ends within this many seconds of its start, other than by a
    /// broken connection, was ended by a command its server forced; the tunnel is then made again
    /// at once as a bare forward.
    static constexpr double sessionGrace = 10;
    /// How long the home lookup may run: longer, and the login runs a command of its own.
    static constexpr double homeLookupLimit = 10;
    /// The daemon socket of a machine, relative to its home folder.
    static constexpr const char* remoteSocket = ".config/tolvan/tolvand.sock";
    /// The wait before a tunnel that ended starts again: 2 s after a run of over 60 s, else
    /// twice the last wait (4 s the first time), at most maxRestartDelay.
    static double tunnelRestartDelay(double ranSeconds, std::optional<double> previous);
    /// The local end of a machine's tunnel: every character of the label outside letters,
    /// digits, ".", "-" and "_" becomes "_", so the label cannot leave the folder.
    static std::string tunnelSocket(const std::string& label);
    /// The system ssh's arguments for a machine's tunnel: `socket` here forwarded to
    /// `remoteSocket` on `target`, inside a session whose command waits for its input's end, or
    /// as a bare forward (-N) without `session`.
    static std::vector<std::string> tunnelArguments(const std::string& socket,
                                                    const std::string& remoteSocket,
                                                    const std::string& target, bool session = true);
    /// Ends the tunnels an earlier run of the app left behind.
    static void killStaleTunnels();

private:
    bool stopping();
    /// Reaps the children that ended and forgets them.
    void reapEndedChildren();
    struct Tunnels;
    /// One start of a tunnel: its process (none when the home lookup failed), when it started,
    /// whether it carries a session, and whether to start it again once it ends.
    struct Launch {
        std::shared_ptr<Process> process;
        std::string home; // the machine's home folder the tunnel forwards into
        std::chrono::steady_clock::time_point started;
        bool session = true;
        bool retry = true;
        bool relayed = false;            // carried by the relay of the key's own command
        unsigned long relayFailures = 0; // the relay's failed sessions when it was chosen
    };
    /// The target's home folder, asked at every start of the tunnel (the key may have changed
    /// since the last); on a failed lookup nothing, with what ssh said written to the tunnel's
    /// log `log`.
    /// `ownCommand` is set when the lookup logged in and ran something else instead (a key whose
    /// server forces its own command): the tunnel is then carried by that command.
    static std::optional<std::string> remoteHome(const std::shared_ptr<Tunnels>& tunnels,
                                                 const std::string& target, const std::string& log,
                                                 bool* ownCommand = nullptr);
    static std::optional<Endpoint> startTunnel(const std::shared_ptr<Tunnels>& tunnels,
                                               const MachineLink& link);
    static void superviseTunnel(std::shared_ptr<Tunnels> tunnels, MachineLink link, Launch launch);
    /// Asks the machine, after a forward to its daemon socket was refused, whether tolvand is
    /// installed in `home`'s .local/bin (or on its path) and whether its daemon answers on the
    /// socket: the line for the tunnel's log (TunnelOpener::checkLine). Blocks.
    static std::string forwardCheck(const std::string& ssh, const std::string& target,
                                    const std::string& home);
    static Launch launchTunnel(const std::shared_ptr<Tunnels>& tunnels, const MachineLink& link);
    static std::shared_ptr<Tunnels> newTunnels();
    /// The tunnels' threads see the stop, reap their ssh and start nothing new.
    void stopTunnels();
    std::shared_ptr<Tunnels> tunnels_;

    SerialQueue hubQueue_;
    std::mutex lock_;
    bool stopping_ = false;                                     // lock_
    std::map<std::string, std::unique_ptr<Process>> processes_; // lock_
    std::unique_ptr<Process> panexServer_;                      // hub queue only
    std::unique_ptr<Timer> hubTimer_;                           // lock_
};

} // namespace tolvan
