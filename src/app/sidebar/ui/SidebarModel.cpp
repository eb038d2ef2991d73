/*
 * Turns the fleet's state into flat lists of rows for two sidebar lists: the tree of pinned
 * agents, machines and spaces, which gives way to search hits, and the list of agents. Each
 * refresh walks the whole fleet but reuses rows kept from earlier refreshes, comparing the inputs
 * a row was made from and stamping it with the refresh counter so that unstamped ones can be
 * dropped. The tree passes its rows through publish, which may hold back a changed layout while
 * the rows are held. The agents list keeps sorted rows per machine and merges them. User actions
 * change the fleet or the stored settings first and refresh afterwards.
 */
#include "app/sidebar/ui/SidebarModel.hpp"

#include "agentkit/PerfCounters.hpp"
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
    // The name does more than pick a picture: activate reads it back from the row and compares it
    // with "machine" and "space" to decide what a hit opens, and it is one of the fields that
    // identify a row.
    const std::string_view name = SearchHit::kindName(kind);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

/// The kind of each pane's first queue entry. The queue is built afresh on every read, so rows
/// read it once per refresh rather than once per agent (200 agents made that a frame's work).
std::map<AgentRef, AttentionKind> firstEntryKinds(const Fleet& fleet) {
    // try_emplace leaves an existing key alone, so the earliest entry wins: with two entries for
    // one pane in the queue, the kind of the first is kept and the second is passed over.
    std::map<AgentRef, AttentionKind> kinds;
    for (const AttentionEntry& entry : fleet.queue())
        kinds.try_emplace(entry.ref(), entry.item.kind);
    return kinds;
}

// Gives nullopt for an agent with no queue entry, which the row face takes as its own case.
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
    waitLimit_.setSingleShot(true);
    waitLimit_.setInterval(restingWait);
    QObject::connect(&waitLimit_, &QTimer::timeout, this, [this] { showWaiting(); });
}

namespace SidebarModelParts {

/// What of a row decides where the rows below it stand: which row it is, and the lines that
/// make it taller (a machine's reason, a hit's snippet).
QString rowShape(const QVariantMap& row) {
    // The fields are joined with a separator so that neighbours cannot run together: "ab" then "c"
    // would otherwise equal "a" then "bc". Detail counts for headings alone, as a pinned agent's
    // status text changes often without moving anything. Labels, colours and counts are left out,
    // so a change in them is shown even while rows are held.
    const QString kind = row.value("kind").toString();
    return QStringList{kind,
                       row.value("machine").toString(),
                       row.value("workspaceID").toString(),
                       row.value("pane").toString(),
                       row.value("symbol").toString(),
                       row.value("entry").toString(),
                       row.value("snippet").toString(),
                       kind == "heading" ? row.value("detail").toString() : QString()}
        .join(QChar(1));
}

// Compares position by position, so two rows that merely swap places count as a different shape,
// just as an added or removed row does.
bool sameShape(const std::vector<QVariantMap>& shown, const std::vector<QVariantMap>& next) {
    if (shown.size() != next.size())
        return false;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (rowShape(shown[i]) != rowShape(next[i]))
            return false;
    return true;
}

} // namespace SidebarModelParts

// Shows the new rows now, or keeps them waiting when the list is held and rows would move under
// the pointer. The comparison is with the rows on show, not with those waiting, so a list that
// returns to the shown shape goes through at once. atOnce overrides the hold.
void SidebarModel::publish(std::vector<QVariantMap> next, bool atOnce) {
    if (held_ && !atOnce && !sameShape(rows(), next)) {
        // A later list replaces the one already waiting, so the newest is shown when the wait ends
        // and the steps between are skipped.
        waiting_ = std::move(next);
        // Measured from the first change that waits: a pointer left resting does not keep the
        // list as it was for good.
        if (!waitLimit_.isActive())
            waitLimit_.start();
        return;
    }
    // Whatever was waiting is older than these rows. Left in place, it would be put over them when
    // the timer fires or the hold ends.
    waiting_.reset();
    waitLimit_.stop();
    setRows(std::move(next));
}

// Reached from the timer, from the end of a hold and from pointer movement. It leaves held_ as it
// is, so under a continuing hold the next change of shape waits again with a new time limit.
void SidebarModel::showWaiting() {
    waitLimit_.stop();
    if (!waiting_)
        return;
    // Moving out of an optional leaves it engaged with an emptied list, hence the reset; without
    // it the next call would show no rows at all. Both come before setRows, so the model is
    // already in order if showing the rows leads back here.
    std::vector<QVariantMap> next = std::move(*waiting_);
    waiting_.reset();
    setRows(std::move(next));
}

// Taking the hold changes nothing on show. Releasing it shows the waiting rows, if there are some,
// without building them again.
void SidebarModel::holdRows(bool held) {
    held_ = held;
    if (!held)
        showWaiting();
}

void SidebarModel::pointerMoved() {
    showWaiting();
}

// Lifts the hold for a single refresh, so that what the user has just done is seen at once though
// the pointer still rests on the list. The former value is put back, not simply cleared, as the
// pointer has not left.
void SidebarModel::refreshAtOnce() {
    const bool held = held_;
    held_ = false;
    refresh();
    held_ = held;
}

// Builds the whole list anew from the fleet and the stored settings: either the search results, or
// the pinned agents followed by each machine in the user's order. Nothing reaches the view until
// publish at the end.
void SidebarModel::refresh() {
    Fleet& fleet = owner_.fleet();
    UserDefaults& defaults = owner_.defaults();
    std::vector<QVariantMap> rows;
    // Compared and stored before the two branches part, so both starting a search and clearing one
    // count as a change of text and pass the hold. Hits that arrive later for the same text do
    // not, and may wait.
    const bool searched = fleet.search() != search_;
    search_ = fleet.search();
    if (SidebarSelection::showsResults(fleet.search())) {
        // The fleet's search hits, in its order: what the app holds at once, then what the
        // daemons find in conversations.
        rows.push_back({{"kind", "results"}, {"text", "Results"}});
        if (SearchController::hits(fleet).empty())
            rows.push_back({{"kind", "noMatches"}, {"text", "No matches"}});
        // A hit that is no single message carries entry -1, since 0 is an entry activate accepts.
        // The value is made a qlonglong in both cases, to match how it is read back.
        for (const SearchHit& hit : SearchController::hits(fleet))
            rows.push_back({{"kind", "hit"},
                            {"symbol", hitSymbol(hit.kind)},
                            {"text", text(hit.title)},
                            {"machine", text(hit.machine)},
                            {"pane", text(hit.pane.value_or(""))},
                            {"workspaceID", text(hit.workspaceID.value_or(""))},
                            {"snippet", text(hit.snippet)},
                            {"entry", hit.entry ? qlonglong(*hit.entry) : qlonglong(-1)}});
        // Returning here skips the refresh counter and the clearing of kept rows, so the tree's
        // pinned rows, space rows and projections outlast a search and can be reused when the text
        // is cleared.
        publish(std::move(rows), searched);
        return;
    }

    // Must rise before the first row is made: pinnedRow and spaceRow stamp what they use with this
    // number, and whatever still bears an older one is dropped below.
    ++refreshes_;
    // The pinned agents, read where the snapshots hold them: a fleet of thousands is walked, not
    // copied, and the queue is read only when some agent is pinned.
    const std::vector<std::string> pinnedNames = fleet.config().list("sidebar.pinned_agents");
    if (!pinnedNames.empty()) {
        const std::set<std::string> wanted(pinnedNames.begin(), pinnedNames.end());
        std::optional<std::map<AgentRef, AttentionKind>> kinds;
        const std::optional<AgentRef> chosen = fleet.selectedAgent();
        // Folding is not looked at here, so a pinned agent is listed even when its machine's
        // heading is folded. A machine without a snapshot has no agents to offer.
        for (const auto& machine : fleet.machines()) {
            if (!machine->snapshot())
                continue;
            for (const PanexAgent& agent : machine->snapshot()->agents) {
                if (!agent.isAgent() || !SidebarSelection::isPinned(agent, wanted))
                    continue;
                // Read when the first pinned agent turns up and shared by the rest. Names that
                // match no agent cost no reading of the queue.
                if (!kinds)
                    kinds = firstEntryKinds(fleet);
                // Rows are still empty just at the first match, so the section title appears once,
                // and not at all when no pinned agent is found.
                if (rows.empty())
                    rows.push_back({{"kind", "section"}, {"text", "Pinned"}});
                AgentRef ref{machine->name(), agent.paneID};
                rows.push_back(pinnedRow(ref.machine, agent, kindOf(*kinds, ref), chosen == ref));
            }
        }
    }
    // Runs even when no names are pinned, which empties the kept rows after the last one is
    // unpinned.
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
    // Adds a space and, if it has linked worktrees, a fold line and the worktrees themselves.
    // Indents build on the space's own: a loose space at 0 puts the fold line at 22 and worktrees
    // at 34, while one in a group at 12 gives 34 and 46.
    auto treeRows = [&](const std::string& machine, const WorkspaceProjection::Row& row, int indent,
                        std::optional<int> loose) {
        rows.push_back(
            spaceRow(machine, row, indent, isSelectedSpace(machine, row), showCounts, loose));
        if (row.children.empty())
            return;
        std::string key = SidebarSelection::worktreeKey(machine, row.space.workspaceID);
        // The setting lists the folded ones, so a space it does not mention has its worktrees
        // open. Prefix groups work the other way round: expandedGroups_ holds the open ones, and a
        // group starts closed.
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
        // Noted before the folding test, so a folded machine keeps its projection cache and need
        // not build it again on unfolding if nothing changed.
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
        // Kept by instance ID and not by name, so a machine that has another ID under the same
        // name starts with a fresh cache.
        WorkspaceProjectionCache& cache = caches_[machine->instanceID()];
        // Has to come before projectionFor, which answers for the snapshot last noted. A null
        // snapshot is noted too, so the cache learns that there is none.
        cache.noteSnapshot(snapshot);
        // The build count is compared before and after, so the performance counter rises when the
        // projection was really rebuilt and not on each read.
        const int builds = cache.buildCount;
        const WorkspaceProjection& projection = cache.projectionFor(snapshot, config);
        if (cache.buildCount != builds)
            PerfCounters::shared().add("sidebar.workspace_projection_build", 1);
        // The index goes into the row as its place among this machine's loose spaces. dropSpace
        // later uses it to index a list gathered in the same row order, so rows must be added in
        // the order of projection.loose.
        for (std::size_t i = 0; i < projection.loose.size(); ++i)
            treeRows(name, projection.loose[i], 0, static_cast<int>(i));
        for (const WorkspaceProjection::Group& group : projection.groups) {
            // The same key that activate puts together from the row: machine, a bar, then the
            // prefix, which a group row carries in its workspaceID field. Both places must change
            // together.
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
    // Space rows under a folded machine, group or worktree line were not stamped in this pass, so
    // they are dropped here and made again on unfolding.
    std::erase_if(spaces_, [&](const auto& kept) { return kept.second.seen != refreshes_; });
    publish(std::move(rows), searched);
}

// Returns the kept row if the agent, its queue kind and its selection are as they were, and
// otherwise makes it again. The reference points into pins_, so the caller copies it before the
// clearing at the end of the pass; a QVariantMap shares its data, which keeps that copy cheap.
const QVariantMap& SidebarModel::pinnedRow(const std::string& machine, const PanexAgent& agent,
                                           std::optional<AttentionKind> entry, bool selected) {
    auto [at, fresh] = pins_.try_emplace(AgentRef{machine, agent.paneID});
    KeptPin& kept = at->second;
    kept.seen = refreshes_;
    // A fresh entry has no row yet, so it must never count as unchanged, even if its blank fields
    // happen to equal the inputs.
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
    // The indent is part of the key because it is part of the row: a space that moves from loose,
    // at 0, into a group, at 12, gets a new entry and the old one is dropped at the end of the
    // pass.
    auto [at, fresh] = spaces_.try_emplace({machine, row.space.workspaceID, indent});
    KeptSpace& kept = at->second;
    kept.seen = refreshes_;
    if (!fresh && kept.space == row.space && kept.label == row.label &&
        kept.agentCount == row.agentCount && kept.selected == selected &&
        kept.showCounts == showCounts && kept.loose == loose)
        return kept.row;
    SpaceRowFace face = SpaceRowFace::of(row.space, row.agentCount, selected, showCounts);
    // The whole map is replaced, so a "loose" value from an earlier build does not linger once the
    // row is no longer loose. dropSpace tests for the presence of that key, not for its value. A
    // count of -1 stands for none to show.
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
    // These are the inputs compared on the next pass. Whatever newly affects the row must be
    // stored here and compared above, or the row stays as it was when that input changes.
    kept.loose = loose;
    kept.space = row.space;
    kept.label = row.label;
    kept.agentCount = row.agentCount;
    kept.selected = selected;
    kept.showCounts = showCounts;
    return kept.row;
}

// Does what a click on the row means, by its kind. The row is copied out first, because opening or
// folding something can lead to other rows at this index before the method is done.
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
        // Turns round the state the row shows, whereas a heading works out its state again from
        // the stored setting.
        defaults.set("sidebar.folded_workspaces", JSON(SidebarSelection::setWorktreeOpen(
                                                      raw, key, !at.value("expanded").toBool())));
    } else if (kind == "group") {
        // For a group row, space holds the prefix. erase returns 0 when the key was absent, so the
        // same click closes an open group and opens a closed one.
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
    refreshAtOnce();
}

// Asks moveAction the same question moveMachine does and drops the answer, so a move is offered
// exactly when it would yield a new order.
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
    // With no result, as the move is not possible, the stored order is left untouched.
    if (std::optional<std::string> order = MachineArrangement::moveAction(
            owner_.defaults().string("sidebar.machine_order"), names,
            get(row).value("machine").toString().toStdString(), step))
        owner_.defaults().set("sidebar.machine_order", JSON(*order));
    refreshAtOnce();
}

// Takes a dragged machine by the text it carries: "tolvan-machine:alpha" moves alpha relative to
// the heading it was dropped on. Other text is refused with false before anything is written.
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
    refreshAtOnce();
    return true;
}

// Moves a loose space by dropping it on another of the same machine. Both rows and the ID list
// below come from the rows on show, so their indexes agree with each other even while a newer list
// is waiting.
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
    // The destination is a gap counted with the dragged row still in the list. Moving down, from 0
    // onto 2, gives gap 3, so the row ends up after the one it was dropped on; moving up, from 2
    // onto 0, gives gap 0, before it.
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
    // The drop counts as taken once there is a landing place, even if no action comes of it and
    // nothing is run. The list is not reordered here.
    if (std::optional<PanexAction> action =
            SpaceMove::action(snapshot, landing->workspaceID, landing->position))
        owner_.fleet().run(name, *action);
    return true;
}

// The kind has to be tested as well: pinned agents carry "selected" too and stand above the
// spaces, so one of them could be found first.
int SidebarModel::selectedRow() const {
    for (int i = 0; i < count(); ++i)
        if (rows()[static_cast<std::size_t>(i)].value("selected").toBool() &&
            rows()[static_cast<std::size_t>(i)].value("kind") == "space")
            return i;
    return -1;
}

// Steps through the space rows alone, without wrapping. With spaces at rows 3, 5 and 9 and 5
// selected, a step of 1 activates row 9 and a step of 2 does nothing. If no selected space is on
// show, perhaps because it is folded away, a step down starts at the first and a step up at the
// last.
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

// Gives the row of the next hit without opening it, or -1 when there are none. Unlike
// moveSelection it stops at the ends: with hits at rows 1, 2 and 3, a step of 1 from 3 gives 3
// again. A current row that is no hit starts from the first or last.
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

double SidebarModel::nextSpring(double seconds) const {
    return NextButtonSpring::at(seconds);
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
    // The machine's hash is shifted into the pane's and not merely combined by exclusive or, which
    // would give 0 for each ref whose machine and pane are the same text.
    const std::size_t machine = std::hash<std::string>()(ref.machine);
    return machine ^ (std::hash<std::string>()(ref.pane) + 0x9e3779b97f4a7c15ULL + (machine << 6) +
                      (machine >> 2));
}

// Returns the machine's kept entry for an agent, making its row again if an input changed.
// refreshMachine stores pointers to these entries in rows.sorted, so the container must not move
// its elements when others are added or removed.
AgentsModel::Kept& AgentsModel::keep(MachineRows& machine, const AgentRef& ref,
                                     const PanexAgent& agent, std::optional<AttentionKind> entry,
                                     std::string place, bool selected, std::string waiting) {
    auto [at, fresh] = machine.kept.try_emplace(ref);
    Kept& kept = at->second;
    kept.seen = refreshes_;
    if (!fresh && kept.agent == agent && kept.entry == entry && kept.place == place &&
        kept.selected == selected && kept.waiting == waiting)
        return kept;
    AgentRowFace face = AgentRowFace::of(agent, entry);
    // Worked out from the agent alone, so it holds as long as the agent compares equal, and the
    // sort and the merge can read it without computing it again.
    kept.sortKey = AgentPanel::sortKey(agent);
    // Each part ends in a separator, so machine "ab" with pane "c" differs from "a" with "bc". The
    // key identifies the row to setRows and in shownOrder_.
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

// Lists one machine again and records what the listing was based on. The state must have a
// snapshot, as it is read without a test, and waiting must be sorted for the binary search below.
void AgentsModel::refreshMachine(const MachineState& state, MachineRows& rows, bool named,
                                 std::map<AgentRef, std::optional<std::string>> places,
                                 std::vector<std::string> waiting) {
    Fleet& fleet = owner_.fleet();
    const std::string& machine = state.name();
    const MachineSnapshot& snapshot = *state.snapshot();
    // The machine's part of the merged queue keeps the machine's own order: its first entry of
    // a pane is the pane's first in the snapshot's queue.
    std::map<std::string, AttentionKind> kinds;
    for (const AttentionItem& item : snapshot.queue)
        kinds.try_emplace(item.card.paneID, item.kind);
    std::map<std::string, std::string> labels;
    for (const PanexWorkspace& workspace : snapshot.workspaces)
        labels.emplace(workspace.workspaceID, workspace.label);
    // Points at the snapshot's agents instead of copying them; the pointers are not used after
    // this call.
    std::vector<std::pair<AgentRef, const PanexAgent*>> all;
    for (const PanexAgent& agent : snapshot.agents)
        if (agent.isAgent())
            all.emplace_back(AgentRef{machine, agent.paneID}, &agent);
    // Has to come before the loop: the stable sort below leaves agents with equal sort keys in the
    // order set here.
    SidebarSelection::listedOrder(all, places);
    const std::optional<AgentRef> selected = fleet.selectedAgent();
    rows.sorted.clear();
    rows.sorted.reserve(all.size());
    for (const auto& [ref, agent] : all) {
        // An agent whose space is not among the snapshot's workspaces shows the space's ID in
        // place of a label.
        auto label = labels.find(agent->workspaceID);
        auto kind = kinds.find(ref.pane);
        rows.sorted.push_back(
            &keep(rows, ref, *agent,
                  kind == kinds.end() ? std::nullopt : std::optional<AttentionKind>(kind->second),
                  AgentPanel::place(
                      machine, label != labels.end() ? label->second : agent->workspaceID, named),
                  selected == ref,
                  std::binary_search(waiting.begin(), waiting.end(), ref.pane)
                      ? Fleet::willSendWhenBack(machine)
                      : std::string()));
    }
    // Each entry that sorted points to was stamped in the loop above, so none of those is erased
    // and the pointers stay good.
    std::erase_if(rows.kept, [&](const auto& one) { return one.second.seen != refreshes_; });
    // Those that need the user first, each status by title: stably, in the machine's order.
    std::stable_sort(rows.sorted.begin(), rows.sorted.end(),
                     [](const Kept* a, const Kept* b) { return a->sortKey < b->sortKey; });
    // The next refresh compares these to tell whether the machine must be listed again. They are
    // moved here last, after the loop and the ordering have read them.
    rows.places = std::move(places);
    rows.waiting = std::move(waiting);
    rows.named = named;
    rows.selected = selected;
}

// Lists again the machines that need it, then merges all machines' sorted rows into one list.
// Machines left alone add their rows as they stand, so a snapshot from one machine need not cost
// work for the agents of the others.
void AgentsModel::refresh() {
    MainThreadMeter::note("sidebar.agents");
    Fleet& fleet = owner_.fleet();
    ++refreshes_;
    // The machines with a snapshot, in fleet order.
    std::vector<const MachineState*> listing;
    for (const auto& state : fleet.machines())
        if (state->snapshot())
            listing.push_back(state.get());
    // A machine that is gone or has lost its snapshot gives up its rows here. When it comes back
    // it has no entry, which stale takes as a reason to list it.
    std::erase_if(machines_, [&](const auto& one) {
        return std::none_of(listing.begin(), listing.end(),
                            [&](const MachineState* state) { return state->name() == one.first; });
    });
    // What else a machine's rows are made of, each machine's part: its panes' home places and
    // the panes of a machine out of reach with an answer waiting to be sent.
    std::map<std::string, std::map<AgentRef, std::optional<std::string>>> places;
    for (const auto& [ref, after] : fleet.homePlaces)
        places[ref.machine].emplace(ref, after);
    std::map<std::string, std::vector<std::string>> waiting;
    for (const AgentRef& ref : fleet.panesWithWaitingAnswers())
        waiting[ref.machine].push_back(ref.pane); // sorted, as the set is
    // A machine whose snapshot the fleet is telling of is listed again alone, with any other
    // whose selection, places or waiting answers moved; a change of anything else lists every
    // machine again. Places name their machine once more than one machine lists agents.
    const std::optional<std::string>& observed = fleet.observedMachine();
    const std::optional<AgentRef> selected = fleet.selectedAgent();
    // A selection that moves from a pane on alpha to one on beta makes both stale but leaves gamma
    // alone, as neither the old nor the new one is there. A machine without places or waiting
    // answers gets an empty entry on lookup, which equals the empty one it kept.
    auto stale = [&](const MachineState& state) {
        auto rows = machines_.find(state.name());
        if (!observed || rows == machines_.end() || *observed == state.name())
            return true;
        const MachineRows& kept = rows->second;
        auto mine = [&](const std::optional<AgentRef>& ref) {
            return ref && ref->machine == state.name();
        };
        return (kept.selected != selected && (mine(kept.selected) || mine(selected))) ||
               kept.places != places[state.name()] || kept.waiting != waiting[state.name()];
    };
    // Staleness is settled for all machines in a first pass, since whether places name their
    // machine depends on how many list agents and must be known before a row is made.
    std::vector<bool> again(listing.size());
    int listingAgents = 0;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        again[i] = stale(*listing[i]);
        // By reference to the snapshot's own list: bound to a vector, it would copy every agent
        // of every machine on each refresh.
        const auto& agents = listing[i]->snapshot()->agents;
        // A stale machine's sorted rows are out of date or do not exist, so its snapshot is asked;
        // for the others the kept rows already give the answer.
        if (again[i] ? std::any_of(agents.begin(), agents.end(),
                                   [](const PanexAgent& agent) { return agent.isAgent(); })
                     : !machines_[listing[i]->name()].sorted.empty())
            ++listingAgents;
    }
    const bool named = listingAgents > 1;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const std::string& name = listing[i]->name();
        MachineRows& rows = machines_[name];
        // When a second machine gets its first agent, named turns true and the first machine is
        // listed again too, though nothing of its own changed. The places and waiting lists are
        // moved away here, so stale must not be asked after this point.
        if (again[i] || rows.named != named)
            refreshMachine(*listing[i], rows, named, std::move(places[name]),
                           std::move(waiting[name]));
    }
    // The machines' rows merged: by sort key, and in fleet order where keys are equal, as one
    // stable sort of every agent in fleet order would list them.
    std::vector<Kept*> listed;
    {
        // One pair per machine with rows: the next row to take and the end. They point into the
        // machines' sorted lists, which must not change during the merge.
        std::vector<
            std::pair<std::vector<Kept*>::const_iterator, std::vector<Kept*>::const_iterator>>
            heads;
        std::size_t total = 0;
        for (const MachineState* state : listing) {
            const std::vector<Kept*>& sorted = machines_[state->name()].sorted;
            if (!sorted.empty())
                heads.emplace_back(sorted.begin(), sorted.end());
            total += sorted.size();
        }
        listed.reserve(total);
        while (!heads.empty()) {
            // The strict comparison lets the earlier machine win a tie. With sort keys written as
            // numbers, alpha's 1, 3 and beta's 1, 2 merge to alpha 1, beta 1, beta 2, alpha 3.
            std::size_t best = 0;
            for (std::size_t i = 1; i < heads.size(); ++i)
                if ((*heads[i].first)->sortKey < (*heads[best].first)->sortKey)
                    best = i;
            listed.push_back(*heads[best].first);
            // A used-up machine is taken out with the rest kept in order; filling the gap with the
            // last one would upset the fleet order that decides ties.
            if (++heads[best].first == heads[best].second)
                heads.erase(heads.begin() + static_cast<long>(best));
        }
    }
    if (orderHeld_) {
        // Rows under the pointer stay where they are; newcomers follow in the usual order.
        QHash<QString, std::size_t> shownAt;
        for (std::size_t i = 0; i < shownOrder_.size(); ++i)
            shownAt.insert(shownOrder_[i], i);
        // A key not on show gets this value, greater than each shown position. If A, B, C are on
        // show and the merge gives D, B, A, the list becomes A, B, D: the newcomer goes last and
        // C, now gone, leaves no gap.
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
    // Copied before the keys are moved into setRows. Newcomers are in it as well, so under a
    // continuing hold they keep the place they were given.
    shownOrder_ = keys;
    setRows(std::move(rows), std::move(keys));
}

// Repeating the current state does nothing. Taking the hold needs no refresh, as shownOrder_
// already has the order on show; releasing it refreshes so that rows go back to their sorted
// places.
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
