/*
 * Decides where a link opens and makes addresses local to a machine reachable from here. openLink
 * and openServer ask portForwarder for a way to the machine; with one, relay opens the forward on
 * its own thread and posts the result to the main queue, and without one the address goes straight
 * to showLink. showLink then either sets the in-app page or hands the url to openExternally.
 * refreshServers uses the same threads-then-main-queue pattern, so the router's members are
 * touched only in the posted callbacks, after a check that the router still exists.
 */
#include "app/browser/LinkRouting.hpp"

#include "app/fleet/PaneState.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "core/daemon/WebLinks.hpp"
#include "core/panex/PanexAgent.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace tolvan {

std::string_view rawValue(LinkDestination destination) {
    return destination == LinkDestination::inApp ? "inApp" : "browser";
}

// Translates an address seen through a forward back to the one the agent knows, keeping the rest
// of the shown address. With the original at localhost:3000 and the page now at forwarded port
// 41000 with path /docs, the result is localhost:3000 with /docs. If either address does not
// parse, or the shown one has no authority, the input comes back unchanged.
std::string WebPage::agentAddress(const std::string& address) const {
    auto shown = WebAddress::parse(address);
    auto printed = WebAddress::parse(original);
    if (!shown || !printed || !shown->hasAuthority)
        return address;
    shown->host = printed->host;
    shown->port = printed->port;
    return shown->text();
}

std::string displayAddress(const std::string& address) {
    auto parsed = WebAddress::parse(address);
    if (!parsed)
        return "";
    std::string out = parsed->host;
    if (parsed->port)
        out += ":" + std::to_string(*parsed->port);
    // A path of just "/" is left out, so the root page reads as "localhost:3000".
    if (parsed->path.size() > 1)
        out += parsed->path;
    return out;
}

bool opensInApp(const std::string& url, LinkDestination destination) {
    if (destination != LinkDestination::inApp)
        return false;
    auto parsed = WebAddress::parse(url);
    // An address that does not parse gets an empty scheme and so is not opened in the app.
    std::string scheme = parsed ? parsed->scheme : "";
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

// A pane is a review target only with an agent that has a session, is no shell and is past its
// launch; a flag that is absent counts as false.
std::optional<ReviewTarget> sourceTarget(const std::string& pane, const PanexAgent* agent) {
    if (!agent || !agent->sessionID || agent->shell.value_or(false) ||
        agent->launchPending.value_or(false))
        return std::nullopt;
    return ReviewTarget{pane, *agent->sessionID, agent->agent};
}

ForwardRoad forwardRoad(const Endpoint& endpoint) {
    if (const auto* ssh = std::get_if<Endpoints::Ssh>(&endpoint.value))
        return {ForwardRoad::Kind::systemSSH, {ssh->target}};
    if (const auto* hub = std::get_if<Endpoints::Hub>(&endpoint.value)) {
        // The hub comes first and the link behind it second. portForwarder compares this list to
        // decide whether a kept tunnel still fits.
        ForwardRoad road{ForwardRoad::Kind::systemSSH, {hub->hub}};
        if (hub->link)
            road.hops.push_back(*hub->link);
        return road;
    }
    if (std::holds_alternative<Endpoints::Bridge>(endpoint.value))
        return {ForwardRoad::Kind::opener, {}};
    return {};
}

std::string forwardFailure(int port, const std::string& machine, const std::string& error) {
    return "Couldn't reach port " + std::to_string(port) + " on " + machine + ": " + error;
}

bool linkDebugOn() {
    // Read once, at the first call: a later change of the variable has no effect, and being set at
    // all is enough, even to an empty value.
    static const bool on = std::getenv("TOLVAN_LINK_DEBUG") != nullptr;
    return on;
}

// Takes a function so the text is not built while tracing is off. The whole line goes out in one
// write, as worker threads trace here too.
void linkDebug(const std::function<std::string()>& message) {
    if (!linkDebugOn())
        return;
    std::string line = "link: " + message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

LinkRouter::LinkRouter(Fleet& fleet) : fleet_(fleet) {}

LinkRouter::~LinkRouter() {
    *alive_ = false;
}

// The page is stored before pageChanged runs, so the observer already reads the new one; setting
// an equal page notifies nobody.
void LinkRouter::setWebPage(std::optional<WebPage> page) {
    if (page_ == page)
        return;
    page_ = std::move(page);
    if (pageChanged)
        pageChanged();
}

std::shared_ptr<PortForwarder> LinkRouter::portForwarder(const std::string& machine) {
    const MachineState* state = fleet_.machine(machine);
    if (!state)
        return nullptr;
    ForwardRoad road = forwardRoad(state->endpoint());
    switch (road.kind) {
    case ForwardRoad::Kind::none:
        return nullptr;
    case ForwardRoad::Kind::opener:
        return openerForwarder(*state);
    case ForwardRoad::Kind::systemSSH:
        break;
    }
    auto found = tunnels_.find(machine);
    // A kept tunnel is reused only while its hops equal the machine's present ones. After the
    // endpoint changes, a new forwarder takes its place in the map, while a relay still running
    // holds the old one through its own shared pointer.
    if (found != tunnels_.end())
        if (auto* kept = dynamic_cast<HopsForwarder*>(found->second.get());
            kept && kept->hops() == road.hops)
            return found->second;
    std::shared_ptr<PortForwarder> made = makeForwarder(road.hops);
    if (made)
        tunnels_[machine] = made;
    return made;
}

std::shared_ptr<ServerLister> LinkRouter::serverLister(const std::string& machine) {
    const MachineState* state = fleet_.machine(machine);
    if (!state)
        return nullptr;
    if (state->isLocal())
        return localLister();
    switch (forwardRoad(state->endpoint()).kind) {
    case ForwardRoad::Kind::none:
        return nullptr;
    case ForwardRoad::Kind::opener: {
        // The machine's own SSH client lists them when it can; shared with the machine, it
        // guards its own state.
        auto* lister =
            dynamic_cast<ServerLister*>(const_cast<LineChannelOpener*>(state->opener().get()));
        // The returned pointer refers to the lister but shares ownership of the opener, so the
        // opener lives as long as the lister is in use.
        return lister ? std::shared_ptr<ServerLister>(state->opener(), lister) : nullptr;
    }
    case ForwardRoad::Kind::systemSSH:
        return std::dynamic_pointer_cast<ServerLister>(portForwarder(machine));
    }
    return nullptr;
}

// Asks each connected machine that has a lister on a thread of its own. All are collected first,
// so the count is complete before the first answer; with none to ask, `done` runs at once.
void LinkRouter::refreshServers(std::function<void()> done) {
    std::vector<std::pair<std::string, std::shared_ptr<ServerLister>>> asked;
    for (const auto& machine : fleet_.machines())
        if (machine->connected())
            if (auto lister = serverLister(machine->name()))
                asked.emplace_back(machine->name(), std::move(lister));
    if (asked.empty()) {
        if (done)
            done();
        return;
    }
    std::shared_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = alive_;
    // Changed only in callbacks on the main queue, so it needs no lock.
    auto left = std::make_shared<std::size_t>(asked.size());
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    for (auto& [name, lister] : asked) {
        std::thread([=, this, name = name, lister = lister] {
            std::optional<std::vector<LocalServer>> listed;
            // An exception leaving a thread's function would end the process.
            try {
                listed = lister->servers();
            } catch (const std::exception& failure) {
                linkDebug([&] { return "servers of " + name + " failed: " + failure.what(); });
            }
            main->post([=, this] {
                if (!alive.lock())
                    return;
                // A failed machine keeps its earlier list but still counts down: with three asked
                // and one failing, the count goes 3, 2, 1, 0 and `done` runs once.
                if (listed)
                    servers_[name] = *listed;
                if (--*left == 0 && *finished)
                    (*finished)();
            });
        }).detach();
    }
}

void LinkRouter::traceOpen(const std::string& url, const std::string& machine,
                           const std::optional<std::pair<std::string, int>>& local,
                           const PortForwarder* forwarder) {
    linkDebug([&] {
        const MachineState* state = fleet_.machine(machine);
        std::string endpoint = state ? state->endpoint().via() : "none";
        std::string where =
            local ? local->first + ":" + std::to_string(local->second) : std::string("no");
        std::string tunnel = !forwarder                                      ? "none"
                             : dynamic_cast<const HopsForwarder*>(forwarder) ? "SystemSSHTunnels"
                                                                             : "SSHBridgeOpener";
        return "open " + url + " on " + machine + ": endpoint " + endpoint + ", local " + where +
               ", tunnel " + tunnel;
    });
}

void LinkRouter::openLink(const std::string& url, const AgentRef& from,
                          LinkDestination destination) {
    const PaneState& pane = fleet_.paneState(from);
    // Taken now, so the page stays tied to the session that was in the pane when the link was
    // opened, even if the pane changes during the forward.
    std::optional<ReviewTarget> target =
        sourceTarget(from.pane, pane.agent() ? &*pane.agent() : nullptr);
    auto local = WebLinks::localTarget(url);
    std::shared_ptr<PortForwarder> forwarder = local ? portForwarder(from.machine) : nullptr;
    traceOpen(url, from.machine, local, forwarder.get());
    if (local && forwarder) {
        Fleet* fleet = &fleet_;
        // The handler uses the fleet, not the router, so it checks the fleet's own lifetime.
        std::weak_ptr<bool> fleetAlive = fleet_.alive();
        relay(forwarder, local->first, local->second, url, destination, from.machine, from, target,
              [fleet, fleetAlive, from](std::string text) {
                  if (fleetAlive.lock())
                      fleet->prompts.setMessageError(from, std::move(text));
              });
        return;
    }
    showLink(url, destination, WebPage{url, url, std::nullopt, from.machine, from, target});
}

void LinkRouter::openServer(const LocalServer& server, const std::string& machine) {
    std::string url = "http://localhost:" + std::to_string(server.port) + "/";
    auto local = WebLinks::localTarget(url);
    if (!local)
        return;
    std::shared_ptr<PortForwarder> forwarder = portForwarder(machine);
    traceOpen(url, machine, local, forwarder.get());
    if (forwarder) {
        // No pane is involved, so the failure is kept in linkError_. Capturing `this` relies on
        // relay running the handler only while the router exists.
        relay(forwarder, local->first, local->second, url, LinkDestination::inApp, machine,
              std::nullopt, std::nullopt, [this](std::string text) { linkError_ = text; });
        return;
    }
    showLink(url, LinkDestination::inApp,
             WebPage{url, url, std::nullopt, machine, std::nullopt, std::nullopt});
}

void LinkRouter::showLink(const std::string& url, LinkDestination destination,
                          const WebPage& page) {
    linkDebug([&] { return "show " + url + " " + std::string(rawValue(destination)); });
    if (opensInApp(url, destination)) {
        setWebPage(page);
        return;
    }
    if (openExternally)
        openExternally(url);
}

// Arguments are taken by value because the detached thread outlives the call.
void LinkRouter::relay(std::shared_ptr<PortForwarder> forwarder, std::string host, int port,
                       std::string url, LinkDestination destination, std::string machine,
                       std::optional<AgentRef> from, std::optional<ReviewTarget> target,
                       std::function<void(std::string)> failed) {
    // The answer comes back through the main queue only while this router still exists; the
    // failure handler runs there too.
    std::shared_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = alive_;
    std::thread([=, this] {
        std::optional<int> local;
        std::string error;
        try {
            local = forwarder->forward(host, port);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        if (local) {
            linkDebug([&] { return "tunnel ready on " + std::to_string(*local); });
            std::string relayed = WebLinks::url(url, *local);
            main->post([=, this] {
                if (!alive.lock())
                    return;
                // The page carries both addresses, the forwarded one to load and the original for
                // agentAddress to translate back to.
                showLink(relayed, destination,
                         WebPage{relayed, url, machine, machine, from, target});
            });
        } else {
            linkDebug([&] { return "tunnel failed: " + error; });
            main->post([=] {
                if (alive.lock())
                    failed(forwardFailure(port, machine, error));
            });
        }
    }).detach();
}

} // namespace tolvan
