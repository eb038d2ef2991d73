// "card": what the daemon knows of one pane, in the shape clients show. A pane that needs the
// user is answered from the current snapshot without asking the multiplexer anything; only a
// pane without an item costs the agent list, the workspace list, a screen read and a record
// reading.

#include "core/daemon/DaemonMethods.hpp"

#include "core/attention/CardBuilder.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/editor/DaemonError.hpp"

namespace tolvan::DaemonMethods {

namespace {

/// Lines of the visible screen a card shows.
constexpr std::int64_t screenTailLines = 14;

} // namespace

JSON card(TolvanDaemon& daemon, const std::string& pane) {
    AttentionEngine& engine = daemon.engine();
    const PanexClient& panex = engine.panex();
    std::optional<MachineSnapshot> current = daemon.snapshot();
    std::optional<PanexAgent> agent;
    if (current) {
        for (const AttentionItem& item : std::as_const(current->queue))
            if (item.card.paneID == pane)
                return item.encode();
        for (const PanexAgent& candidate : std::as_const(current->agents))
            if (candidate.paneID == pane) {
                agent = candidate;
                break;
            }
    }
    if (!agent)
        for (PanexAgent& candidate : panex.agents())
            if (candidate.paneID == pane) {
                agent = std::move(candidate);
                break;
            }
    if (!agent)
        throw DaemonError::notFound(pane);

    // A space without its label is still named: by its identifier.
    std::string space = agent->workspaceID;
    try {
        for (const PanexWorkspace& workspace : panex.workspaces())
            if (workspace.workspaceID == agent->workspaceID) {
                space = workspace.label;
                break;
            }
    } catch (const std::exception&) {
    }

    std::vector<AttentionItem> items = engine.items(*agent, space);
    if (!items.empty())
        return items.front().encode();

    std::optional<std::string> screenTail;
    try {
        screenTail = panex.read(pane, "visible", screenTailLines, "text");
    } catch (const std::exception&) {
    }
    std::optional<AgentRecordReading> reading = engine.recordReading(*agent);
    Card built = CardBuilder::build(engine.machine(), *agent, space,
                                    reading ? &reading->transcript : nullptr, std::move(screenTail),
                                    std::nullopt);
    return JSON::Object{{"card", built.encode()}};
}

} // namespace tolvan::DaemonMethods
