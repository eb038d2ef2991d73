#pragma once
// Where an agent's link opens: in the app's browser or the system's, and, for a localhost link of
// another machine, through a port forward to that machine; the page then shows the relayed local
// address while it remembers the address the agent printed. The rules are free functions; the
// LinkRouter applies them on a fleet, keeps one forwarder per machine and the page the browser
// window shows.
//
// Threads: LinkRouter lives on the fleet's main thread. A forward runs on a thread of its own and
// hands its answer back through the fleet's main queue; a router or fleet that is gone by then
// drops it.

#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/WebForwards.hpp"
#include "core/commands/ReviewTarget.hpp"
#include "core/daemon/ServerScan.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

enum class LinkDestination { inApp, browser };
std::string_view rawValue(LinkDestination destination);

/// The page the browser shows.
struct WebPage {
    /// What the browser loads: for a relayed link, the forward's local address.
    std::string url;
    /// The link as the agent printed it.
    std::string original;
    /// The machine whose forward the page goes through; absent when not relayed.
    std::optional<std::string> through;
    std::optional<std::string> machine;
    std::optional<AgentRef> from;
    std::optional<ReviewTarget> sourceTarget;

    bool operator==(const WebPage&) const = default;
    /// `address` on the host and port of `original`: what the agent knows a relayed address
    /// as. Unchanged when either does not parse.
    std::string agentAddress(const std::string& address) const;
};

/// The window's title for an address: host, ":" port when it has one, and the path when it is
/// more than "/".
std::string displayAddress(const std::string& address);

/// Whether the link may open in the app's browser: only http and https, whatever was asked.
bool opensInApp(const std::string& url, LinkDestination destination);

/// The session review feedback about a pane's page goes to: only a launched agent with a session.
std::optional<ReviewTarget> sourceTarget(const std::string& pane, const PanexAgent* agent);

/// How a machine's localhost is reached: not at all (this machine's is the user's own), over the
/// system ssh with these hops, or through the machine's own SSH client.
struct ForwardRoad {
    enum class Kind { none, systemSSH, opener } kind = Kind::none;
    std::vector<std::string> hops;
    bool operator==(const ForwardRoad&) const = default;
};
ForwardRoad forwardRoad(const Endpoint& endpoint);

/// The message of a failed forward.
std::string forwardFailure(int port, const std::string& machine, const std::string& error);

/// Link tracing on standard error, on when TOLVAN_LINK_DEBUG is set (read once).
bool linkDebugOn();
void linkDebug(const std::function<std::string()>& message);

class LinkRouter {
public:
    explicit LinkRouter(Fleet& fleet);
    ~LinkRouter();
    LinkRouter(const LinkRouter&) = delete;
    LinkRouter& operator=(const LinkRouter&) = delete;

    /// Hands a link to the system's browser; the app sets it, a test records.
    std::function<void(const std::string& url)> openExternally;
    /// Makes the system-ssh forwarder of a chain of hops; a test may point it elsewhere.
    std::function<std::shared_ptr<HopsForwarder>(std::vector<std::string>)> makeForwarder =
        [](std::vector<std::string> hops) { return systemSSHForwarder(std::move(hops)); };
    /// Runs after the shown page changed (to another value).
    std::function<void()> pageChanged;

    const std::optional<WebPage>& webPage() const { return page_; }
    void setWebPage(std::optional<WebPage> page);
    /// The last failure of opening a listed server.
    const std::optional<std::string>& linkError() const { return linkError_; }

    /// Opens a link an agent printed in `from`; a failed forward ends in the pane's message
    /// error.
    void openLink(const std::string& url, const AgentRef& from, LinkDestination destination);
    /// Opens a server listening on `machine`'s localhost in the app; failures end in linkError.
    void openServer(const LocalServer& server, const std::string& machine);
    /// Shows the page in the app when it may open there, else hands the address to the system.
    void showLink(const std::string& url, LinkDestination destination, const WebPage& page);

    /// The machine's forwarder, made or reused; nothing for this machine or an unknown one.
    std::shared_ptr<PortForwarder> portForwarder(const std::string& machine);
    /// Lists this machine's servers; a test may point it elsewhere.
    std::function<std::shared_ptr<ServerLister>()> localLister = [] {
        return std::make_shared<LocalServerLister>();
    };
    /// The last good list of the servers listening on each machine; a list is never dropped.
    const std::map<std::string, std::vector<LocalServer>>& servers() const { return servers_; }
    /// Asks every connected machine for its servers, each on a thread of its own; a changed
    /// list replaces the machine's, a failed one leaves it. `done` runs on the main thread once
    /// every machine answered or failed (at once when none can be asked).
    void refreshServers(std::function<void()> done = nullptr);
    /// How a machine's servers are listed: this machine's scan, its own SSH client, or the system
    /// ssh's tunnels; nothing for a machine that offers none.
    std::shared_ptr<ServerLister> serverLister(const std::string& machine);

    /// The forwarders made for web links, by machine.
    const std::map<std::string, std::shared_ptr<PortForwarder>>& webTunnels() const {
        return tunnels_;
    }

private:
    void relay(std::shared_ptr<PortForwarder> forwarder, std::string host, int port,
               std::string url, LinkDestination destination, std::string machine,
               std::optional<AgentRef> from, std::optional<ReviewTarget> target,
               std::function<void(std::string)> failed);
    void traceOpen(const std::string& url, const std::string& machine,
                   const std::optional<std::pair<std::string, int>>& local,
                   const PortForwarder* forwarder);

    Fleet& fleet_;
    std::optional<WebPage> page_;
    std::optional<std::string> linkError_;
    std::map<std::string, std::shared_ptr<PortForwarder>> tunnels_;
    std::map<std::string, std::vector<LocalServer>> servers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
