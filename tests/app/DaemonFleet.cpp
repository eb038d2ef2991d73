/*
 * Builds fleets for tests, either joined to a running daemon or filled by hand from a given
 * snapshot. For the joined kind, both waits pass a predicate to one shared helper, which drives
 * the main queue until a matching agent appears. The offline kind has its snapshot applied
 * directly, so it needs no daemon.
 */
#include "app/DaemonFleet.hpp"

#include <fstream>

namespace apptest {

namespace daemonfleet {

std::string emptyConfig(const e2e::System& system) {
    const std::string path = system.dir() + "/config.toml";
    // The temporary stream closes at the end of this statement, so the file exists, empty, before
    // the path is returned.
    std::ofstream(path) << "";
    return path;
}

} // namespace daemonfleet

// The queue is declared before the fleet and so is built first; the fleet's initializer reads it.
DaemonFleet::DaemonFleet(e2e::System& system)
    : main(std::make_shared<tolvan::ManualMainQueue>()),
      fleet(tolvan::TolvanConfig(daemonfleet::emptyConfig(system)), main, "here"),
      name(system.daemon().machine()) {
    fleet.commands.keepCommands(system.dir() + "/command-outbox.sqlite");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.add(name, tolvan::Endpoint::local(system.daemon().socket()));
}

namespace daemonfleet {

std::optional<tolvan::PanexAgent>
waitForAgent(DaemonFleet& linked, const std::function<bool(const tolvan::PanexAgent&)>& accept) {
    std::optional<tolvan::PanexAgent> found;
    linked.main->runUntil(
        [&] {
            tolvan::MachineState* state = linked.fleet.machine(linked.name);
            if (!state || !state->snapshot() || !state->link)
                return false;
            // There is no break, so the last accepted agent wins: if the first and third match,
            // the third is returned.
            for (const tolvan::PanexAgent& agent : state->snapshot()->agents)
                if (accept(agent))
                    found = agent;
            return found.has_value();
        },
        60);
    return found;
}

} // namespace daemonfleet

std::optional<tolvan::PanexAgent>
DaemonFleet::settledAgent(const std::function<bool(const tolvan::PanexAgent&)>& accept) {
    return daemonfleet::waitForAgent(*this, [&](const tolvan::PanexAgent& agent) {
        // An empty `accept` takes any settled agent; calling it unchecked would throw.
        return (agent.status.kind == panex::AgentStatus::Case::idle ||
                agent.status.kind == panex::AgentStatus::Case::done) &&
               (!accept || accept(agent));
    });
}

std::optional<tolvan::PanexAgent> DaemonFleet::agentPane() {
    return daemonfleet::waitForAgent(
        *this, [](const tolvan::PanexAgent& agent) { return agent.isAgent(); });
}

std::unique_ptr<tolvan::Fleet> offlineFleet(const std::string& dir,
                                            std::shared_ptr<tolvan::ManualMainQueue> main,
                                            const tolvan::MachineSnapshot& snapshot,
                                            tolvan::Fleet::OpenerFactory openers) {
    std::ofstream(dir + "/config.toml") << "";
    auto fleet =
        std::make_unique<tolvan::Fleet>(tolvan::TolvanConfig(dir + "/config.toml"), main, "here");
    fleet->presence.linksOutput = [](const std::string&) {};
    if (openers)
        fleet->openerFactory = std::move(openers);
    else
        fleet->openerFactory = [dir](const tolvan::Endpoint&) {
            // `dir` is captured by value because the factory outlives this call. It ignores its
            // endpoint, so "unused" is never dialled here.
            return std::make_shared<tolvan::SocketOpener>(dir + "/nobody.sock");
        };
    fleet->add("A", tolvan::Endpoint::local("unused"));
    fleet->applySnapshot(snapshot, "A");
    return fleet;
}

} // namespace apptest
