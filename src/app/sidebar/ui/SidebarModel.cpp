#include "app/sidebar/ui/SidebarModel.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/sidebar/SearchController.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/overview/PanexAction.hpp"

#include <QHash>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace tolvan {

namespace SidebarModelParts {

/// The symbol of a search hit's row, by its kind.
QString hitSymbol(SearchHit::Kind kind) {
    const std::string_view name = SearchHit::kindName(kind);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

/// The kind of each pane's first queue entry. The queue is built afresh on every read, so rows
/// read it once per refresh rather than once per agent (200 agents made that a frame's work).
std::map<AgentRef, AttentionKind> firstEntryKinds(const Fleet& fleet) {
    std::map<AgentRef, AttentionKind> kinds;
    for (const AttentionEntry& entry : fleet.queue())
        kinds.try_emplace(entry.ref(), entry.item.kind);
    return kinds;
}

std::optional<AttentionKind> kindOf(const std::map<AgentRef, AttentionKind>& kinds,
                                    const AgentRef& ref) {
    auto found = kinds.find(ref);
    return found == kinds.end() ? std::nullopt : std::optional(found->second);
}

/// The kind an agent row's icon shows: a shell draws as any other program, a terminal.
std::string_view agentKindName(const PanexAgent& agent, const AgentRowFace& face) {
    return face.shell ? rawValue(AgentKind::other) : rawValue(agent.kind());
}

} // namespace SidebarModelParts

using namespace SidebarModelParts;
using QtText::optionalText;
using QtText::text;

// SidebarModel ---------------------------------------------------------------------------------

SidebarModel::SidebarModel(WindowContext& owner, QObject* parent)
    : RowsModel({"kind",     "text",      "machine",  "workspaceID", "pane",       "selected",
                 "primary",  "secondary", "semibold", "count",       "status",     "detail",
                 "expanded", "indent",    "program",  "agentKind",   "entryLabel", "entryColour",
                 "snippet",  "symbol",    "loose",    "kindHelp",    "entry"},
                parent),
      owner_(owner) {
    // A row that comes, goes or moves (a pinned agent, a space) leaves the other rows' delegates
    // as they are. An agent's conversation hits share all but their message.
    setKeys({"kind", "machine", "workspaceID", "pane", "symbol", "entry"});
}

void SidebarModel::refresh() {
    Fleet& fleet = owner_.fleet();
    UserDefaults& defaults = owner_.defaults();
    std::vector<QVariantMap> rows;
    if (SidebarSelection::showsResults(fleet.search())) {
        // The fleet's search hits, in its order: what the app holds at once, then what the
        // daemons find in conversations.
        rows.push_back({{"kind", "results"}, {"text", "Results"}});
        if (SearchController::hits(fleet).empty())
            rows.push_back({{"kind", "noMatches"}, {"text", "No matches"}});
        for (const SearchHit& hit : SearchController::hits(fleet))
            rows.push_back({{"kind", "hit"},
                            {"symbol", hitSymbol(hit.kind)},
                            {"text", text(hit.title)},
                            {"machine", text(hit.machine)},
                            {"pane", text(hit.pane.value_or(""))},
                            {"workspaceID", text(hit.workspaceID.value_or(""))},
                            {"snippet", text(hit.snippet)},
                            {"entry", hit.entry ? qlonglong(*hit.entry) : qlonglong(-1)}});
        setRows(std::move(rows));
        return;
    }

    ++refreshes_;
    // The pinned agents, read where the snapshots hold them: a fleet of thousands is walked, not
    // copied, and the queue is read only when some agent is pinned.
    const std::vector<std::string> pinnedNames = fleet.config().list("sidebar.pinned_agents");
    if (!pinnedNames.empty()) {
        const std::set<std::string> wanted(pinnedNames.begin(), pinnedNames.end());
        std::optional<std::map<AgentRef, AttentionKind>> kinds;
        const std::optional<AgentRef> chosen = fleet.selectedAgent();
        for (const auto& machine : fleet.machines()) {
            if (!machine->snapshot())
                continue;
            for (const PanexAgent& agent : machine->snapshot()->agents) {
                if (!agent.isAgent() || !SidebarSelection::isPinned(agent, wanted))
                    continue;
                if (!kinds)
                    kinds = firstEntryKinds(fleet);
                if (rows.empty())
                    rows.push_back({{"kind", "section"}, {"text", "Pinned"}});
                AgentRef ref{machine->name(), agent.paneID};
                rows.push_back(pinnedRow(ref.machine, agent, kindOf(*kinds, ref), chosen == ref));
            }
        }
    }
    std::erase_if(pins_, [&](const auto& kept) { return kept.second.seen != refreshes_; });

    std::vector<std::string> names;
    for (const auto& machine : fleet.machines())
        names.push_back(machine->name());
    std::string orderRaw = defaults.string("sidebar.machine_order");
    std::string foldedRaw = defaults.string("sidebar.folded_machines");
    std::string worktreesRaw = defaults.string("sidebar.folded_workspaces");
    WorkspaceProjectionConfiguration config =
        WorkspaceProjectionConfiguration::read(fleet.config());
    bool showCounts = fleet.config()["sidebar.show_agent_count"] == JSON(true);
    std::optional<std::string> selected =
        SidebarSelection::tag(fleet.selectedMachine(), fleet.selectedSpace());

    auto isSelectedSpace = [&](const std::string& machine, const WorkspaceProjection::Row& row) {
        return selected == SidebarSelection::spaceTag(machine, row.space.workspaceID);
    };
    auto treeRows = [&](const std::string& machine, const WorkspaceProjection::Row& row, int indent,
                        std::optional<int> loose) {
        rows.push_back(
            spaceRow(machine, row, indent, isSelectedSpace(machine, row), showCounts, loose));
        if (row.children.empty())
            return;
        std::string key = SidebarSelection::worktreeKey(machine, row.space.workspaceID);
        std::vector<std::string> folded = MachineArrangement::lines(worktreesRaw);
        bool open = std::find(folded.begin(), folded.end(), key) == folded.end();
        rows.push_back({{"kind", "worktrees"},
                        {"text", "Worktrees (" + QString::number(row.children.size()) + ")"},
                        {"machine", text(machine)},
                        {"workspaceID", text(row.space.workspaceID)},
                        {"expanded", open},
                        {"indent", indent + 22}});
        if (open)
            for (const WorkspaceProjection::Row& child : row.children)
                rows.push_back(spaceRow(machine, child, indent + 34,
                                        isSelectedSpace(machine, child), showCounts, std::nullopt));
    };

    std::set<std::string> present;
    for (const std::string& name :
         MachineArrangement::orderedNames(names, MachineArrangement::lines(orderRaw))) {
        MachineState* machine = fleet.machine(name);
        present.insert(machine->instanceID());
        bool expanded = MachineArrangement::isExpanded(foldedRaw, name);
        rows.push_back({{"kind", "heading"},
                        {"text", text(name)},
                        {"machine", text(name)},
                        {"expanded", expanded},
                        {"detail", text(MachineArrangement::headingStatus(
                                       machine->connected(), machine->lastError().has_value()))},
                        {"snippet", optionalText(fleet.reason(name))}});
        if (!expanded)
            continue;
        const MachineSnapshot* snapshot = machine->snapshot() ? &*machine->snapshot() : nullptr;
        WorkspaceProjectionCache& cache = caches_[machine->instanceID()];
        cache.noteSnapshot(snapshot);
        const WorkspaceProjection& projection = cache.projectionFor(snapshot, config);
        for (std::size_t i = 0; i < projection.loose.size(); ++i)
            treeRows(name, projection.loose[i], 0, static_cast<int>(i));
        for (const WorkspaceProjection::Group& group : projection.groups) {
            bool open = expandedGroups_.contains(name + "|" + group.prefix);
            rows.push_back(
                {{"kind", "group"},
                 {"text", text(SidebarSelection::groupLabel(group.prefix, group.rows.size()))},
                 {"machine", text(name)},
                 {"workspaceID", text(group.prefix)},
                 {"expanded", open}});
            if (open)
                for (const WorkspaceProjection::Row& row : group.rows)
                    treeRows(name, row, 12, std::nullopt);
        }
    }
    std::erase_if(caches_, [&](const auto& cached) { return !present.contains(cached.first); });
    std::erase_if(spaces_, [&](const auto& kept) { return kept.second.seen != refreshes_; });
    setRows(std::move(rows));
}

const QVariantMap& SidebarModel::pinnedRow(const std::string& machine, const PanexAgent& agent,
                                           std::optional<AttentionKind> entry, bool selected) {
    auto [at, fresh] = pins_.try_emplace(AgentRef{machine, agent.paneID});
    KeptPin& kept = at->second;
    kept.seen = refreshes_;
    if (!fresh && kept.agent == agent && kept.entry == entry && kept.selected == selected)
        return kept.row;
    AgentRowFace face = AgentRowFace::of(agent, entry);
    kept.row = {{"kind", "pinned"},
                {"text", text(face.title)},
                {"machine", text(machine)},
                {"pane", text(agent.paneID)},
                {"selected", selected},
                {"status", text(statusColour(agent.status))},
                {"program", text(face.program)},
                {"agentKind", text(agentKindName(agent, face))},
                {"kindHelp", text(std::string(AgentPanel::kindHelp(agent.agent)))},
                {"detail", text(face.statusText)},
                {"entryLabel", text(face.entryLabel)},
                {"entryColour", text(face.entryColour)}};
    kept.agent = agent;
    kept.entry = entry;
    kept.selected = selected;
    return kept.row;
}

const QVariantMap& SidebarModel::spaceRow(const std::string& machine,
                                          const WorkspaceProjection::Row& row, int indent,
                                          bool selected, bool showCounts,
                                          std::optional<int> loose) {
    auto [at, fresh] = spaces_.try_emplace({machine, row.space.workspaceID, indent});
    KeptSpace& kept = at->second;
    kept.seen = refreshes_;
    if (!fresh && kept.space == row.space && kept.label == row.label &&
        kept.agentCount == row.agentCount && kept.selected == selected &&
        kept.showCounts == showCounts && kept.loose == loose)
        return kept.row;
    SpaceRowFace face = SpaceRowFace::of(row.space, row.agentCount, selected, showCounts);
    kept.row = {{"kind", "space"},
                {"text", text(row.label)},
                {"machine", text(machine)},
                {"workspaceID", text(row.space.workspaceID)},
                {"selected", selected},
                {"primary", text(face.primary)},
                {"secondary", text(face.secondary)},
                {"semibold", face.semibold},
                {"count", face.count ? *face.count : -1},
                {"status", text(statusColour(row.space.attentionState()))},
                {"indent", indent}};
    // Loose rows (not those of a prefix group) can be dragged among themselves.
    if (loose)
        kept.row.insert("loose", *loose);
    kept.loose = loose;
    kept.space = row.space;
    kept.label = row.label;
    kept.agentCount = row.agentCount;
    kept.selected = selected;
    kept.showCounts = showCounts;
    return kept.row;
}

void SidebarModel::activate(int row) {
    QVariantMap at = get(row);
    Fleet& fleet = owner_.fleet();
    UserDefaults& defaults = owner_.defaults();
    QString kind = at.value("kind").toString();
    std::string machine = at.value("machine").toString().toStdString();
    std::string space = at.value("workspaceID").toString().toStdString();
    std::string pane = at.value("pane").toString().toStdString();
    if (kind == "heading") {
        std::string folded = defaults.string("sidebar.folded_machines");
        defaults.set("sidebar.folded_machines",
                     JSON(MachineArrangement::setExpanded(
                         folded, machine, !MachineArrangement::isExpanded(folded, machine))));
    } else if (kind == "space") {
        fleet.openSpace(machine, space);
    } else if (kind == "worktrees") {
        std::string key = SidebarSelection::worktreeKey(machine, space);
        std::string raw = defaults.string("sidebar.folded_workspaces");
        defaults.set("sidebar.folded_workspaces", JSON(SidebarSelection::setWorktreeOpen(
                                                      raw, key, !at.value("expanded").toBool())));
    } else if (kind == "group") {
        std::string key = machine + "|" + space;
        if (!expandedGroups_.erase(key))
            expandedGroups_.insert(key);
    } else if (kind == "pinned") {
        fleet.open({machine, pane});
    } else if (kind == "hit") {
        QString symbol = at.value("symbol").toString();
        if (symbol == "machine")
            fleet.selectMachine(machine);
        else if (symbol == "space")
            fleet.openSpace(machine, space.empty() ? std::nullopt : std::optional(space));
        else if (!pane.empty())
            fleet.open({machine, pane});
        // A conversation hit is one message: the pane's conversation goes to it and marks it.
        if (const qlonglong entry = at.value("entry", -1).toLongLong(); !pane.empty() && entry >= 0)
            fleet.requestEntry({machine, pane}, entry);
        // The tree comes back; the changed text clears the hits.
        fleet.setSearch("");
    }
    refresh();
}

bool SidebarModel::canMoveMachine(int row, int step) const {
    std::vector<std::string> names;
    for (const auto& machine : owner_.fleet().machines())
        names.push_back(machine->name());
    return MachineArrangement::moveAction(owner_.defaults().string("sidebar.machine_order"), names,
                                          get(row).value("machine").toString().toStdString(), step)
        .has_value();
}

void SidebarModel::moveMachine(int row, int step) {
    std::vector<std::string> names;
    for (const auto& machine : owner_.fleet().machines())
        names.push_back(machine->name());
    if (std::optional<std::string> order = MachineArrangement::moveAction(
            owner_.defaults().string("sidebar.machine_order"), names,
            get(row).value("machine").toString().toStdString(), step))
        owner_.defaults().set("sidebar.machine_order", JSON(*order));
    refresh();
}

bool SidebarModel::dropOnHeading(int row, const QString& dropped) {
    const QString prefix = "tolvan-machine:";
    if (!dropped.startsWith(prefix))
        return false;
    std::vector<std::string> names;
    for (const auto& machine : owner_.fleet().machines())
        names.push_back(machine->name());
    owner_.defaults().set(
        "sidebar.machine_order",
        JSON(MachineArrangement::move(owner_.defaults().string("sidebar.machine_order"), names,
                                      dropped.mid(prefix.size()).toStdString(),
                                      get(row).value("machine").toString().toStdString())));
    refresh();
    return true;
}

bool SidebarModel::dropSpace(int row, int onto) {
    QVariantMap moved = get(row), target = get(onto);
    bool isLoose = moved.contains("loose") && target.contains("loose");
    if (!isLoose || moved.value("machine") != target.value("machine"))
        return false;
    std::string name = moved.value("machine").toString().toStdString();
    std::vector<std::string> looseIDs;
    for (const QVariantMap& r : rows())
        if (r.contains("loose") && r.value("machine") == moved.value("machine"))
            looseIDs.push_back(r.value("workspaceID").toString().toStdString());
    auto source = static_cast<std::size_t>(moved.value("loose").toInt());
    auto over = static_cast<std::size_t>(target.value("loose").toInt());
    // The dragged row takes the place of the row it is dropped on, above or below.
    std::size_t destination = source < over ? over + 1 : over;
    MachineState* machine = owner_.fleet().machine(name);
    const MachineSnapshot* snapshot =
        machine && machine->snapshot() ? &*machine->snapshot() : nullptr;
    std::optional<SpaceMove::Target> landing = SpaceMove::target(
        looseIDs, {source}, destination,
        snapshot ? snapshot->workspaces.toVector() : std::vector<PanexWorkspace>{});
    if (!landing)
        return false;
    if (std::optional<PanexAction> action =
            SpaceMove::action(snapshot, landing->workspaceID, landing->position))
        owner_.fleet().run(name, *action);
    return true;
}

int SidebarModel::selectedRow() const {
    for (int i = 0; i < count(); ++i)
        if (rows()[static_cast<std::size_t>(i)].value("selected").toBool() &&
            rows()[static_cast<std::size_t>(i)].value("kind") == "space")
            return i;
    return -1;
}

void SidebarModel::moveSelection(int step) {
    std::vector<int> spaces;
    for (int i = 0; i < count(); ++i)
        if (rows()[static_cast<std::size_t>(i)].value("kind") == "space")
            spaces.push_back(i);
    if (spaces.empty())
        return;
    int current = selectedRow();
    auto at = std::find(spaces.begin(), spaces.end(), current);
    int target;
    if (at == spaces.end())
        target = step >= 0 ? spaces.front() : spaces.back();
    else {
        long index = (at - spaces.begin()) + step;
        if (index < 0 || index >= static_cast<long>(spaces.size()))
            return;
        target = spaces[static_cast<std::size_t>(index)];
    }
    activate(target);
}

int SidebarModel::nextHit(int current, int step) const {
    std::vector<int> hits;
    for (int i = 0; i < count(); ++i)
        if (rows()[static_cast<std::size_t>(i)].value("kind") == "hit")
            hits.push_back(i);
    if (hits.empty())
        return -1;
    auto at = std::find(hits.begin(), hits.end(), current);
    if (at == hits.end())
        return step >= 0 ? hits.front() : hits.back();
    long index =
        std::clamp<long>((at - hits.begin()) + step, 0, static_cast<long>(hits.size()) - 1);
    return hits[static_cast<std::size_t>(index)];
}

QString SidebarModel::foldValue(bool expanded) const {
    return text(MachineArrangement::headingValue(expanded));
}

QVariantMap SidebarModel::nextPulse(double seconds) const {
    const NextButtonPulse pulse = NextButtonPulse::at(seconds);
    return {{"scale", pulse.scale}, {"glow", pulse.glow}};
}

// AgentsModel ----------------------------------------------------------------------------------

AgentsModel::AgentsModel(WindowContext& owner, QObject* parent)
    : RowsModel({"text", "place", "kindHelp", "machine", "pane", "selected", "status", "program",
                 "agentKind", "detail", "waiting", "entryLabel", "entryColour", "shell"},
                parent),
      owner_(owner) {
    // An agent that comes, goes or changes places leaves the other agents' rows (and their
    // delegates) as they are.
    setKeys({"machine", "pane"});
}

std::size_t AgentsModel::RefHash::operator()(const AgentRef& ref) const {
    const std::size_t machine = std::hash<std::string>()(ref.machine);
    return machine ^ (std::hash<std::string>()(ref.pane) + 0x9e3779b97f4a7c15ULL + (machine << 6) +
                      (machine >> 2));
}

AgentsModel::Kept& AgentsModel::keep(const AgentRef& ref, const PanexAgent& agent,
                                     std::optional<AttentionKind> entry, std::string place,
                                     bool selected, std::string waiting) {
    auto [at, fresh] = kept_.try_emplace(ref);
    Kept& kept = at->second;
    kept.seen = refreshes_;
    if (!fresh && kept.agent == agent && kept.entry == entry && kept.place == place &&
        kept.selected == selected && kept.waiting == waiting)
        return kept;
    AgentRowFace face = AgentRowFace::of(agent, entry);
    kept.sortKey = AgentPanel::sortKey(agent);
    kept.key = text(ref.machine) + QChar(0x1f) + text(ref.pane) + QChar(0x1f);
    kept.row = {{"text", text(face.title)},
                {"place", text(place)},
                {"kindHelp", text(std::string(AgentPanel::kindHelp(agent.agent)))},
                {"machine", text(ref.machine)},
                {"pane", text(ref.pane)},
                {"selected", selected},
                {"status", text(statusColour(agent.status))},
                {"program", text(face.program)},
                {"agentKind", text(agentKindName(agent, face))},
                {"detail", text(face.statusText)},
                {"waiting", text(waiting)},
                {"entryLabel", text(face.entryLabel)},
                {"entryColour", text(face.entryColour)},
                {"shell", face.shell}};
    kept.agent = agent;
    kept.entry = entry;
    kept.place = std::move(place);
    kept.selected = selected;
    kept.waiting = std::move(waiting);
    return kept;
}

void AgentsModel::refresh() {
    MainThreadMeter::note("sidebar.agents");
    Fleet& fleet = owner_.fleet();
    ++refreshes_;
    std::map<AgentRef, AttentionKind> kinds = firstEntryKinds(fleet);
    // Every agent of every machine in fleet order, read where the snapshots hold them.
    std::vector<std::pair<AgentRef, const PanexAgent*>> all;
    std::map<std::pair<std::string, std::string>, std::string> labels;
    std::set<std::string> machines;
    for (const auto& state : fleet.machines()) {
        if (!state->snapshot())
            continue;
        const MachineSnapshot& snapshot = *state->snapshot();
        const std::size_t before = all.size();
        for (const PanexAgent& agent : snapshot.agents)
            if (agent.isAgent())
                all.emplace_back(AgentRef{state->name(), agent.paneID}, &agent);
        if (all.size() == before)
            continue;
        machines.insert(state->name());
        for (const PanexWorkspace& workspace : snapshot.workspaces)
            labels.emplace(std::pair{state->name(), workspace.workspaceID}, workspace.label);
    }
    SidebarSelection::listedOrder(all, fleet.homePlaces);
    std::vector<Kept*> listed;
    listed.reserve(all.size());
    for (const auto& [ref, agent] : all) {
        auto label = labels.find({ref.machine, agent->workspaceID});
        listed.push_back(
            &keep(ref, *agent, kindOf(kinds, ref),
                  AgentPanel::place(ref.machine,
                                    label != labels.end() ? label->second : agent->workspaceID,
                                    machines.size() > 1),
                  fleet.selectedAgent() == ref,
                  fleet.waitingAnswers(ref).empty() ? std::string()
                                                    : Fleet::willSendWhenBack(ref.machine)));
    }
    std::erase_if(kept_, [&](const auto& one) { return one.second.seen != refreshes_; });
    // Those that need the user first, each status by title: stably, in fleet order.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Kept* a, const Kept* b) { return a->sortKey < b->sortKey; });
    if (orderHeld_) {
        // Rows under the pointer stay where they are; newcomers follow in the usual order.
        QHash<QString, std::size_t> shownAt;
        for (std::size_t i = 0; i < shownOrder_.size(); ++i)
            shownAt.insert(shownOrder_[i], i);
        const std::size_t after = shownOrder_.size();
        std::stable_sort(listed.begin(), listed.end(), [&](const Kept* a, const Kept* b) {
            return shownAt.value(a->key, after) < shownAt.value(b->key, after);
        });
    }
    std::vector<QVariantMap> rows;
    std::vector<QString> keys;
    rows.reserve(listed.size());
    keys.reserve(listed.size());
    for (const Kept* kept : listed) {
        rows.push_back(kept->row);
        keys.push_back(kept->key);
    }
    shownOrder_ = keys;
    setRows(std::move(rows), std::move(keys));
}

void AgentsModel::holdOrder(bool held) {
    if (held == orderHeld_)
        return;
    orderHeld_ = held;
    if (!held)
        refresh();
}

void AgentsModel::open(int row) {
    QVariantMap at = get(row);
    owner_.fleet().open(
        {at.value("machine").toString().toStdString(), at.value("pane").toString().toStdString()});
}

QString AgentsModel::heightValue(double height) const {
    return text(AgentsSplit::value(height));
}

double AgentsModel::adjustedHeight(double available, double height, int step) const {
    return AgentsSplit::adjusted(available, height, step);
}

} // namespace tolvan

#include "moc_SidebarModel.cpp"
