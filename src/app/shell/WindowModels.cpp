/*
 * Turns the fleet's state into the list rows and properties that the window's QML reads, and
 * carries the user's actions back to the fleet. WindowModels creates the models, hands them to QML
 * under fixed names and, in fleetChanged, decides which of them a change of the fleet refreshes. A
 * list model rebuilds its rows from the fleet on refresh, and RowsModel::setRows compares them
 * with the old ones to keep the view's updates small. Actions look up their row again by number,
 * so a row number holds just until the next refresh. Folding, order and heights are kept in the
 * shared user defaults.
 */
#include "app/shell/WindowModels.hpp"

#include "app/fleet/UserDefaults.hpp"
#include "app/shell/OverviewViewModel.hpp"
#include "app/shell/PaletteModel.hpp"
#include "app/shell/PaneResizeObservation.hpp"
#include "app/shell/PaneResizeProbe.hpp"
#include "app/shell/PaneTerminalItem.hpp"
#include "app/shell/PhoneTutorialHost.hpp"
#include "app/shell/SettingsViewModel.hpp"
#include "app/shell/SetupModel.hpp"
#include "app/shell/ShortcutsModel.hpp"
#include "app/shell/TerminalPaneModel.hpp"
#include "app/shell/TutorialItems.hpp"
#include "app/views/ReplyStripRules.hpp"
#include "app/views/SidebarRules.hpp"
#include "core/library/SavedLibraryController.hpp"
#include "core/overview/PanexAction.hpp"
#include "platform/Files.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlContext>

#include <algorithm>

namespace tolvan {

namespace WindowModelsParts {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A missing value becomes an empty string, not an invalid variant, so QML reads the same type
// either way.
QVariant optionalText(const std::optional<std::string>& s) {
    return s ? QVariant(text(*s)) : QVariant(QString());
}

// An empty setting means the user chose no colour of their own, and the theme's colour is used.
std::string colourOr(const TolvanConfig& config, std::string_view key,
                     const std::string& fallback) {
    std::string value = config.stringValue(key);
    return value.empty() ? fallback : value;
}

/// The platform's image codecs for pictures the byte test does not know (TIFF from the
/// clipboard, HEIF, BMP): HEIF becomes JPEG at 0.85, everything else PNG.
std::optional<std::pair<std::string, std::string>> convertImage(std::string_view bytes) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())))
        return std::nullopt;
    // A HEIF file carries "ftyp" in bytes 4 to 7 and its brand in bytes 8 to 11. The length test
    // must come first, because substr throws when its start lies past the end of the data.
    bool heif = bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp";
    if (heif) {
        std::string_view brand = bytes.substr(8, 4);
        heif = brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" ||
               brand == "mif1" || brand == "msf1";
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The quality of -1 leaves the choice to Qt; 85 matters for the JPEG case.
    if (!image.save(&buffer, heif ? "JPEG" : "PNG", heif ? 85 : -1))
        return std::nullopt;
    return std::make_pair(std::string(out.constData(), static_cast<std::size_t>(out.size())),
                          std::string(heif ? "jpeg" : "png"));
}

/// The symbol of a search hit's row, by its kind.
QString hitSymbol(SearchHit::Kind kind) {
    // Without a default label, a compiler that warns about unhandled enumerators can point here
    // when a kind is added. SidebarModel::activate compares these same strings, so a changed word
    // must change there too.
    switch (kind) {
    case SearchHit::Kind::machine:
        return "machine";
    case SearchHit::Kind::space:
        return "space";
    case SearchHit::Kind::agent:
        return "agent";
    case SearchHit::Kind::conversation:
        return "conversation";
    }
    return {};
}

// Keeps the queue's order, which decides which entry becomes row 0 of the reply strip and so gets
// the keyboard shortcuts.
std::vector<AttentionEntry> entriesOf(const Fleet& fleet, const AgentRef& ref) {
    std::vector<AttentionEntry> out;
    for (const AttentionEntry& entry : fleet.queue())
        if (entry.ref() == ref)
            out.push_back(entry);
    return out;
}

/// The kind of each pane's first queue entry. The queue is built afresh on every read, so rows
/// read it once per refresh rather than once per agent (200 agents made that a frame's work).
std::map<AgentRef, AttentionKind> firstEntryKinds(const Fleet& fleet) {
    std::map<AgentRef, AttentionKind> kinds;
    // try_emplace leaves an existing key alone, so the first entry in the queue decides a pane's
    // kind and later ones for the same pane are ignored.
    for (const AttentionEntry& entry : fleet.queue())
        kinds.try_emplace(entry.ref(), entry.item.kind);
    return kinds;
}

std::optional<AttentionKind> kindOf(const std::map<AgentRef, AttentionKind>& kinds,
                                    const AgentRef& ref) {
    auto found = kinds.find(ref);
    return found == kinds.end() ? std::nullopt : std::optional(found->second);
}

} // namespace WindowModelsParts

using WindowModelsParts::text;

// RowsModel ------------------------------------------------------------------------------------

RowsModel::RowsModel(QStringList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

// The list is flat: rows have no children, so a valid parent has a count of 0.
int RowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    // Roles are numbered from Qt::UserRole + 1 in the order of roles_, and roleNames must use the
    // same offset. Role UserRole + 3 is column 2; Qt's built-in roles, such as DisplayRole, give a
    // negative column and an empty answer.
    int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size())
        return {};
    // A row may leave out roles it has no use for; value then gives an invalid variant.
    return rows_[static_cast<std::size_t>(index.row())].value(roles_[column]);
}

QHash<int, QByteArray> RowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, roles_[i].toUtf8());
    return names;
}

// A row out of range gives an empty map, so callers that read a role from it get an empty string,
// 0 or false instead of failing.
QVariantMap RowsModel::get(int row) const {
    return row >= 0 && row < count() ? rows_[static_cast<std::size_t>(row)] : QVariantMap();
}

void RowsModel::setRows(std::vector<QVariantMap> rows) {
    // Refreshes run often and mostly change nothing; stopping here spares the view any signal.
    if (rows == rows_)
        return;
    // Rows change in place only while each keeps its roles: a row that turns into another kind
    // (a space row into a search hit) would have its old view read roles it no longer has.
    bool sameShape = rows.size() == rows_.size();
    // Compares the role names of old and new rows pair by pair. QVariantMap returns its keys
    // sorted, so the order in which a row was filled does not matter. The first mismatch ends the
    // loop.
    for (std::size_t i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows[i].keys() == rows_[i].keys();
    if (sameShape) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] != rows_[i]) {
                // Replaced before the signal goes out, because the view reads the row again while
                // handling dataChanged.
                rows_[i] = std::move(rows[i]);
                QModelIndex at = index(static_cast<int>(i));
                emit dataChanged(at, at);
            }
        return;
    }
    // Reached when the number of rows or the roles of one of them differ. Views drop their
    // delegates on a reset, so state that must survive belongs in the model or the defaults.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    // Also sent when a reset leaves the count as it was.
    emit countChanged();
}

// WindowModel ----------------------------------------------------------------------------------

WindowModel::WindowModel(WindowModels& owner, QObject* parent) : QObject(parent), owner_(owner) {}

// Mixes two sources: the background, the accent and the four status colours can be overridden in
// the configuration, while the text colours come straight from the chosen palette. QML learns of a
// new map through themeChanged, which fleetChanged sends when the configuration changes.
QVariantMap WindowModel::theme() const {
    const TolvanConfig& config = owner_.fleet().config();
    const ThemePalette& palette = config.palette();
    std::string density = config.stringValue("appearance.density");
    // A size of 0 or less counts as unset and becomes 13 below.
    double size = config.doubleValue("appearance.text_size");
    return {
        {"text", text(palette.text)},
        {"secondary", text(palette.secondary)},
        {"faint", text(palette.faint)},
        {"background",
         text(WindowModelsParts::colourOr(config, "appearance.background", palette.background))},
        {"accent", text(WindowModelsParts::colourOr(config, "appearance.accent", palette.accent))},
        {"blocked",
         text(WindowModelsParts::colourOr(config, "appearance.color_blocked", palette.blocked))},
        {"working",
         text(WindowModelsParts::colourOr(config, "appearance.color_working", palette.working))},
        {"done", text(WindowModelsParts::colourOr(config, "appearance.color_done", palette.done))},
        {"idle", text(WindowModelsParts::colourOr(config, "appearance.color_idle", palette.idle))},
        {"isLight", palette.isLight},
        {"matrix", palette.id == "matrix"},
        {"textSize", size > 0 ? size : 13.0},
        {"density", text(density)},
        {"inset", rowInset(density)},
        {"magic", text(Theme::magic)},
        {"magicDeep", text(Theme::magicDeep)},
        {"night", text(Theme::night)},
    };
}

int WindowModel::needsYou() const {
    return owner_.fleet().needsYouSettled();
}

QVariantMap WindowModel::next() const {
    NextButtonFace face = NextButtonFace::of(needsYou());
    return {{"symbol", text(face.symbol)},
            {"showsCount", face.showsCount},
            {"help", text(face.help)},
            {"label", text(face.accessibilityLabel)},
            {"sidePadding", face.sidePadding}};
}

QString WindowModel::search() const {
    return text(owner_.fleet().search());
}

// Nothing is signalled here. The models follow when the change comes back through
// WindowModels::fleetChanged, which runs the search and refreshes the lists.
void WindowModel::setSearch(const QString& value) {
    owner_.fleet().setSearch(value.toStdString());
}

void WindowModel::setSidebarVisible(bool visible) {
    if (visible == sidebarVisible_)
        return;
    sidebarVisible_ = visible;
    emit changed();
}

bool WindowModel::agentsFolded() const {
    return owner_.defaults().boolean("sidebar.agents_folded", false);
}

// The comparison is with the stored value or its default, so setting false while nothing is stored
// writes nothing.
void WindowModel::setAgentsFolded(bool folded) {
    if (folded == agentsFolded())
        return;
    owner_.defaults().set("sidebar.agents_folded", JSON(folded));
    emit changed();
}

double WindowModel::agentsHeight() const {
    return owner_.defaults().number("sidebar.agents_height", 260);
}

// Stores the height as given. Fitting it to the window is left to split and clampedAgentsHeight,
// so a small window does not overwrite the height the user chose.
void WindowModel::setAgentsHeight(double height) {
    if (height == agentsHeight())
        return;
    owner_.defaults().set("sidebar.agents_height", JSON(height));
    emit changed();
}

QString WindowModel::paneTitle() const {
    const std::optional<AgentRef>& ref = owner_.fleet().selectedAgent();
    if (!ref)
        return {};
    std::optional<PanexAgent> agent = owner_.fleet().agent(*ref);
    return agent ? text(agent->title()) : QString();
}

QString WindowModel::paneDetail() const {
    const std::optional<AgentRef>& ref = owner_.fleet().selectedAgent();
    if (!ref)
        return {};
    // The selection is just a reference, and the fleet may have no agent for it, so the look-up is
    // tested as well as the selection. hasPane makes the same two tests.
    std::optional<PanexAgent> agent = owner_.fleet().agent(*ref);
    if (!agent)
        return {};
    return text(agent->effectiveDisplayName() + " · " + ref->machine + " · " +
                owner_.fleet().spaceName(*ref).value_or(""));
}

bool WindowModel::hasPane() const {
    const std::optional<AgentRef>& ref = owner_.fleet().selectedAgent();
    return ref && owner_.fleet().agent(*ref);
}

void WindowModel::setNotice(const QString& value) {
    if (value == notice_)
        return;
    notice_ = value;
    emit changed();
}

bool WindowModel::libraryOpen() const {
    return owner_.fleet().libraryOpen();
}

void WindowModel::setLibraryOpen(bool open) {
    owner_.fleet().setLibraryOpen(open);
}

QString WindowModel::screen() const {
    return text(rawValue(owner_.fleet().screen()));
}

void WindowModel::goNext() {
    Fleet& fleet = owner_.fleet();
    // Looks one step on from the selected agent in the fleet's up-next order. When upNext gives
    // nothing the selection stays as it is.
    if (std::optional<AgentRef> ref = Fleet::upNext(fleet.upNextRefs(), fleet.selectedAgent(), 1))
        fleet.activate(*ref);
}

void WindowModel::stepSpace(int steps) {
    owner_.fleet().stepSpace(steps);
}

void WindowModel::selectSpace(int index) {
    owner_.fleet().selectSpace(index);
}

QVariantMap WindowModel::split(double available, double treeHeight) const {
    AgentsSplit layout = AgentsSplit::layout(available, agentsHeight(), treeHeight, agentsFolded());
    return {
        {"list", layout.listHeight}, {"separator", layout.separator}, {"reserve", layout.reserve}};
}

// Works out the height for a drag in progress from where it began, and stores nothing; the result
// lasts once it is given to setAgentsHeight.
double WindowModel::dragged(double available, double start, double translation) const {
    return AgentsSplit::dragged(available, start, translation);
}

double WindowModel::clampedAgentsHeight(double available) const {
    return AgentsSplit::clamped(available, agentsHeight());
}

void WindowModel::show(const QString& name) {
    // A name that matches no screen is ignored, and the current screen stays.
    if (std::optional<Screen> shown = screenFromRawValue(name.toStdString()))
        owner_.fleet().setScreen(*shown);
}

void WindowModel::zoom(double step) {
    // A step of 0 is handed on as "no step", a separate request from zooming by an amount.
    owner_.fleet().zoom(step == 0 ? std::nullopt : std::optional<double>(step));
}

// Both calls are needed: the first tells the fleet, the second asks the composer model to take the
// focus. Without a selected agent there is nothing to write to, so neither is made.
void WindowModel::focusMessageBox() {
    if (!owner_.fleet().selectedAgent())
        return;
    owner_.fleet().focusMessageBox();
    owner_.composer().requestFocus();
}

void WindowModel::sendQueuedNow() {
    owner_.fleet().sendQueuedNow();
}

void WindowModel::jumpToLatest() {
    owner_.fleet().raiseLatestRequest();
}

void WindowModel::jumpToYourMessage() {
    owner_.fleet().raisePromptRequest();
}

// SidebarModel ---------------------------------------------------------------------------------

SidebarModel::SidebarModel(WindowModels& owner, QObject* parent)
    : RowsModel({"kind",       "text",        "machine",   "workspaceID", "pane",
                 "selected",   "primary",     "secondary", "semibold",    "count",
                 "status",     "detail",      "expanded",  "indent",      "program",
                 "entryLabel", "entryColour", "snippet",   "symbol",      "loose"},
                parent),
      owner_(owner) {}

// Builds the whole list in one of two forms. While the search text asks for results, it holds the
// hits; otherwise it holds the pinned agents, then for each machine a heading, its loose spaces
// and its prefix groups. Each row carries a "kind", which activate uses to decide what a click
// does.
void SidebarModel::refresh() {
    Fleet& fleet = owner_.fleet();
    UserDefaults& defaults = owner_.defaults();
    std::vector<QVariantMap> rows;
    if (SidebarSelection::showsResults(fleet.search())) {
        // The fleet's search hits, in its order: what the app holds at once, then what the
        // daemons find in conversations.
        rows.push_back({{"kind", "results"}, {"text", "Results"}});
        if (fleet.searchHits().empty())
            rows.push_back({{"kind", "noMatches"}, {"text", "No matches"}});
        for (const SearchHit& hit : fleet.searchHits())
            rows.push_back({{"kind", "hit"},
                            {"symbol", WindowModelsParts::hitSymbol(hit.kind)},
                            {"text", text(hit.title)},
                            {"machine", text(hit.machine)},
                            {"pane", text(hit.pane.value_or(""))},
                            {"workspaceID", text(hit.workspaceID.value_or(""))},
                            {"snippet", text(hit.snippet)}});
        setRows(std::move(rows));
        // Returning here also skips the clean-up of caches_ at the end, so the projections are
        // still there when the tree comes back.
        return;
    }

    std::map<AgentRef, AttentionKind> kinds = WindowModelsParts::firstEntryKinds(fleet);
    auto agentRow = [&](const std::string& machine, const PanexAgent& agent, const char* kind) {
        AgentRef ref{machine, agent.paneID};
        AgentRowFace face = AgentRowFace::of(agent, WindowModelsParts::kindOf(kinds, ref));
        return QVariantMap{{"kind", kind},
                           {"text", text(face.title)},
                           {"machine", text(machine)},
                           {"pane", text(agent.paneID)},
                           {"selected", fleet.selectedAgent() == ref},
                           {"status", text(statusColour(agent.status))},
                           {"program", text(face.program)},
                           {"detail", text(face.statusText)},
                           {"entryLabel", text(face.entryLabel)},
                           {"entryColour", text(face.entryColour)}};
    };

    std::vector<std::pair<std::string, PanexAgent>> pinned =
        SidebarSelection::pinned(fleet.allAgents(), fleet.config().list("sidebar.pinned_agents"));
    if (!pinned.empty()) {
        rows.push_back({{"kind", "section"}, {"text", "Pinned"}});
        for (const auto& [machine, agent] : pinned)
            rows.push_back(agentRow(machine, agent, "pinned"));
    }

    std::vector<std::string> names;
    for (const auto& machine : fleet.machines())
        names.push_back(machine->name());
    // These texts are read once, so that the whole pass works from the same stored order and
    // folding.
    std::string orderRaw = defaults.string("sidebar.machine_order");
    std::string foldedRaw = defaults.string("sidebar.folded_machines");
    std::string worktreesRaw = defaults.string("sidebar.folded_workspaces");
    WorkspaceProjectionConfiguration config =
        WorkspaceProjectionConfiguration::read(fleet.config());
    bool showCounts = fleet.config()["sidebar.show_agent_count"] == JSON(true);
    // The selection and the space rows are compared through tags made of machine and space, so a
    // space with the same ID on another machine is not marked.
    std::optional<std::string> selected =
        SidebarSelection::tag(fleet.selectedMachine(), fleet.selectedSpace());

    auto spaceRow = [&](const std::string& machine, const WorkspaceProjection::Row& row,
                        int indent) {
        std::string tag = SidebarSelection::spaceTag(machine, row.space.workspaceID);
        bool isSelected = selected == tag;
        SpaceRowFace face = SpaceRowFace::of(row.space, row.agentCount, isSelected, showCounts);
        // A count of -1 stands for "show no count", which keeps it apart from a real count of 0.
        return QVariantMap{{"kind", "space"},
                           {"text", text(row.label)},
                           {"machine", text(machine)},
                           {"workspaceID", text(row.space.workspaceID)},
                           {"selected", isSelected},
                           {"primary", text(face.primary)},
                           {"secondary", text(face.secondary)},
                           {"semibold", face.semibold},
                           {"count", face.count ? *face.count : -1},
                           {"status", text(statusColour(row.space.attentionState()))},
                           {"indent", indent}};
    };
    // Adds a space and, if it has children, a "Worktrees" row and the child spaces under it.
    // Indents build on the parent's: a space in a group at 12 has its worktrees row at 34 and its
    // children at 46. Children are added as plain space rows, so this goes one level deep.
    auto treeRows = [&](const std::string& machine, const WorkspaceProjection::Row& row,
                        int indent) {
        rows.push_back(spaceRow(machine, row, indent));
        if (row.children.empty())
            return;
        std::string key = SidebarSelection::worktreeKey(machine, row.space.workspaceID);
        std::vector<std::string> folded = MachineArrangement::lines(worktreesRaw);
        // The defaults list the folded ones, so worktrees that have never been touched are open.
        bool open = std::find(folded.begin(), folded.end(), key) == folded.end();
        rows.push_back({{"kind", "worktrees"},
                        {"text", "Worktrees (" + QString::number(row.children.size()) + ")"},
                        {"machine", text(machine)},
                        {"workspaceID", text(row.space.workspaceID)},
                        {"expanded", open},
                        {"indent", indent + 22}});
        if (open)
            for (const WorkspaceProjection::Row& child : row.children)
                rows.push_back(spaceRow(machine, child, indent + 34));
    };

    std::set<std::string> present;
    for (const std::string& name :
         MachineArrangement::orderedNames(names, MachineArrangement::lines(orderRaw))) {
        MachineState* machine = fleet.machine(name);
        // Noted before the test for a folded heading, so that folding a machine does not throw
        // away its cache at the end of the pass.
        present.insert(machine->instanceID());
        bool expanded = MachineArrangement::isExpanded(foldedRaw, name);
        rows.push_back({{"kind", "heading"},
                        {"text", text(name)},
                        {"machine", text(name)},
                        {"expanded", expanded},
                        {"detail", text(MachineArrangement::headingStatus(
                                       machine->connected(), machine->lastError().has_value()))},
                        {"snippet", WindowModelsParts::optionalText(machine->lastError())}});
        if (!expanded)
            continue;
        // Null while the machine has no snapshot; the cache is given that null too, and the
        // heading above is shown either way.
        const MachineSnapshot* snapshot = machine->snapshot() ? &*machine->snapshot() : nullptr;
        WorkspaceProjectionCache& cache = caches_[machine->instanceID()];
        cache.noteSnapshot(snapshot);
        const WorkspaceProjection& projection = cache.projectionFor(snapshot, config);
        // Loose rows (not those of a prefix group) can be dragged among themselves.
        for (std::size_t i = 0; i < projection.loose.size(); ++i) {
            // treeRows may add several rows, and adding can move the vector's storage, so the
            // position is remembered instead of a reference. The "loose" mark then lands on the
            // space itself, not on its worktrees row or children.
            std::size_t first = rows.size();
            treeRows(name, projection.loose[i], 0);
            rows[first]["loose"] = static_cast<int>(i);
        }
        for (const WorkspaceProjection::Group& group : projection.groups) {
            // Here the set lists the open ones, so a group starts closed, the reverse of the
            // worktrees. It lives in this model and not in the defaults, so it starts afresh with
            // each new model.
            bool open = expandedGroups_.contains(name + "|" + group.prefix);
            rows.push_back(
                {{"kind", "group"},
                 {"text", text(SidebarSelection::groupLabel(group.prefix, group.rows.size()))},
                 {"machine", text(name)},
                 {"workspaceID", text(group.prefix)},
                 {"expanded", open}});
            if (open)
                for (const WorkspaceProjection::Row& row : group.rows)
                    treeRows(name, row, 12);
        }
    }
    // Drops the caches of machines that are gone. The key is the instance ID and not the name, so
    // a machine that returns under its old name with another ID starts with a new cache.
    std::erase_if(caches_, [&](const auto& cached) { return !present.contains(cached.first); });
    setRows(std::move(rows));
}

void SidebarModel::activate(int row) {
    // A copy, which stays valid if a call to the fleet below leads to a refresh that replaces the
    // rows. A row out of range gives an empty kind, which matches no branch.
    QVariantMap at = get(row);
    Fleet& fleet = owner_.fleet();
    UserDefaults& defaults = owner_.defaults();
    QString kind = at.value("kind").toString();
    std::string machine = at.value("machine").toString().toStdString();
    std::string space = at.value("workspaceID").toString().toStdString();
    std::string pane = at.value("pane").toString().toStdString();
    // The folded state is read from the defaults again and flipped, then written back as the whole
    // list.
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
        // erase returns 0 when the key was not there, so this line and the next toggle the group.
        if (!expandedGroups_.erase(key))
            expandedGroups_.insert(key);
    } else if (kind == "pinned") {
        fleet.open({machine, pane});
    } else if (kind == "hit") {
        // What a hit opens depends on its kind: a machine opens without a space, a space opens
        // itself, and an agent or conversation opens its pane if the hit names one.
        QString symbol = at.value("symbol").toString();
        if (symbol == "machine")
            fleet.openSpace(machine, std::nullopt);
        else if (symbol == "space")
            fleet.openSpace(machine, space.empty() ? std::nullopt : std::optional(space));
        else if (!pane.empty())
            fleet.open({machine, pane});
        // The tree comes back; the changed text clears the hits.
        fleet.setSearch("");
    }
    // Folding changes just the defaults or expandedGroups_, and fleetChanged has no case for
    // either, so the new rows have to be asked for here.
    refresh();
}

// Asks the same moveAction as moveMachine, with the same arguments, so a move is offered exactly
// when it would give a new order.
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
    // No value means the machine cannot move that way, and the stored order stays.
    if (std::optional<std::string> order = MachineArrangement::moveAction(
            owner_.defaults().string("sidebar.machine_order"), names,
            get(row).value("machine").toString().toStdString(), step))
        owner_.defaults().set("sidebar.machine_order", JSON(*order));
    refresh();
}

bool SidebarModel::dropOnHeading(int row, const QString& dropped) {
    // The prefix tells a dragged machine from other text dropped on the heading. With
    // "tolvan-machine:alpha" dropped on the row of beta, alpha is the machine to move and beta the
    // place to move it to.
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
    // Tests that the role is present and does not look at its value: the first loose space has the
    // number 0, which is also what toInt gives for a missing role.
    bool isLoose = moved.contains("loose") && target.contains("loose");
    if (!isLoose || moved.value("machine") != target.value("machine"))
        return false;
    std::string name = moved.value("machine").toString().toStdString();
    // refresh adds a machine's loose spaces in projection order, so the position of an ID in this
    // list equals its "loose" number. The source and destination below rely on that.
    std::vector<std::string> looseIDs;
    for (const QVariantMap& r : rows())
        if (r.contains("loose") && r.value("machine") == moved.value("machine"))
            looseIDs.push_back(r.value("workspaceID").toString().toStdString());
    // The destination is a gap in the list as it stands before the move. Dragging space 0 onto
    // space 2 gives gap 3, just after it; dragging space 2 onto space 0 gives gap 0, just before
    // it.
    auto source = static_cast<std::size_t>(moved.value("loose").toInt());
    auto over = static_cast<std::size_t>(target.value("loose").toInt());
    // The dragged row takes the place of the row it is dropped on, above or below.
    std::size_t destination = source < over ? over + 1 : over;
    MachineState* machine = owner_.fleet().machine(name);
    // Without a snapshot the target is worked out against an empty list of workspaces.
    const MachineSnapshot* snapshot =
        machine && machine->snapshot() ? &*machine->snapshot() : nullptr;
    std::optional<SpaceMove::Target> landing =
        SpaceMove::target(looseIDs, {source}, destination,
                          snapshot ? snapshot->workspaces : std::vector<PanexWorkspace>{});
    if (!landing)
        return false;
    if (std::optional<PanexAction> action =
            SpaceMove::action(snapshot, landing->workspaceID, landing->position))
        owner_.fleet().run(name, *action);
    // True once a landing place was found, even if SpaceMove::action had nothing to run. The rows
    // are not touched here; they follow the fleet's state at the next refresh.
    return true;
}

int SidebarModel::selectedRow() const {
    // Pinned agents carry a "selected" role too, so the kind has to be tested as well.
    for (int i = 0; i < count(); ++i)
        if (rows()[static_cast<std::size_t>(i)].value("selected").toBool() &&
            rows()[static_cast<std::size_t>(i)].value("kind") == "space")
            return i;
    return -1;
}

// Steps through the space rows, skipping headings, groups and other kinds, and activates the one
// it lands on. Folded spaces have no row and are passed over.
void SidebarModel::moveSelection(int step) {
    std::vector<int> spaces;
    for (int i = 0; i < count(); ++i)
        if (rows()[static_cast<std::size_t>(i)].value("kind") == "space")
            spaces.push_back(i);
    if (spaces.empty())
        return;
    int current = selectedRow();
    // selectedRow gives -1 when no space is selected, which is not in the list. A step down then
    // starts at the first space and a step up at the last.
    auto at = std::find(spaces.begin(), spaces.end(), current);
    int target;
    if (at == spaces.end())
        target = step >= 0 ? spaces.front() : spaces.back();
    else {
        // Signed, because a step up can go below 0. With spaces at rows 2, 5 and 9 and row 5
        // selected, a step of 1 lands on row 9, while a step of 2 falls outside and changes
        // nothing: there is no wrap-around.
        long index = (at - spaces.begin()) + step;
        if (index < 0 || index >= static_cast<long>(spaces.size()))
            return;
        target = spaces[static_cast<std::size_t>(index)];
    }
    activate(target);
}

// AgentsModel ----------------------------------------------------------------------------------

AgentsModel::AgentsModel(WindowModels& owner, QObject* parent)
    : RowsModel({"text", "machine", "pane", "selected", "status", "program", "detail", "entryLabel",
                 "entryColour", "shell"},
                parent),
      owner_(owner) {}

void AgentsModel::refresh() {
    Fleet& fleet = owner_.fleet();
    std::vector<QVariantMap> rows;
    std::map<AgentRef, AttentionKind> kinds = WindowModelsParts::firstEntryKinds(fleet);
    for (const auto& [machine, agent] : fleet.allAgents()) {
        // Without a selected space every agent is listed, even if a machine is selected. With one,
        // the machine is compared as well, so the same space ID on another machine does not match.
        if (fleet.selectedSpace() &&
            (fleet.selectedMachine() != machine || *fleet.selectedSpace() != agent.workspaceID))
            continue;
        AgentRef ref{machine, agent.paneID};
        AgentRowFace face = AgentRowFace::of(agent, WindowModelsParts::kindOf(kinds, ref));
        rows.push_back({{"text", text(face.title)},
                        {"machine", text(machine)},
                        {"pane", text(agent.paneID)},
                        {"selected", fleet.selectedAgent() == ref},
                        {"status", text(statusColour(agent.status))},
                        {"program", text(face.program)},
                        {"detail", text(face.statusText)},
                        {"entryLabel", text(face.entryLabel)},
                        {"entryColour", text(face.entryColour)},
                        {"shell", face.shell}});
    }
    setRows(std::move(rows));
}

void AgentsModel::open(int row) {
    QVariantMap at = get(row);
    owner_.fleet().open(
        {at.value("machine").toString().toStdString(), at.value("pane").toString().toStdString()});
}

// RepliesModel ---------------------------------------------------------------------------------

RepliesModel::RepliesModel(WindowModels& owner, QObject* parent)
    : RowsModel({"key",          "symbol",         "title",
                 "headerColour", "waiting",        "questionHeader",
                 "questionText", "permissionLine", "permissionDetail",
                 "plan",         "planTitle",      "preview",
                 "evidence",     "scopePicker",    "session",
                 "typedAnswer",  "questionID",     "choices",
                 "back",         "quickReplies",   "draft",
                 "sending",      "shortcuts"},
                parent),
      owner_(owner) {}

// Fills entries_ and the rows together, one row for each entry in the same order. send, setDraft
// and submitTyped use a row number as an index into entries_, so neither may change without the
// other.
void RepliesModel::refresh() {
    Fleet& fleet = owner_.fleet();
    const std::optional<AgentRef>& ref = fleet.selectedAgent();
    // Without a selected agent the strip is emptied, not left showing the last agent's questions.
    entries_ = ref ? WindowModelsParts::entriesOf(fleet, *ref) : std::vector<AttentionEntry>{};
    std::vector<QVariantMap> rows;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const AttentionEntry& entry = entries_[i];
        // The strip's own callbacks all exist here; the conversation is not held by the app yet.
        ReplyStripFace face = ReplyStripFace::of(entry, fleet.config(), i == 0, true, true, false);
        QVariantList choices;
        // A number of 0 stands for a choice without one.
        for (const ChoiceBubble& bubble : face.choices)
            choices.push_back(
                QVariantMap{{"title", text(bubble.title)},
                            {"number", bubble.number ? *bubble.number : 0},
                            {"prominent", bubble.prominent},
                            {"detail", WindowModelsParts::optionalText(bubble.detail)},
                            {"id", text(bubble.accessibilityID)}});
        QVariantList evidence;
        for (const auto& [label, url] : face.evidence)
            evidence.push_back(QVariantMap{{"label", text(label)}, {"url", text(url)}});
        QStringList quick;
        for (const std::string& reply : face.quickReplies)
            quick << text(reply);
        std::string key = entry.id();
        QString waiting;
        if (entry.item.waitingSince) {
            // Whole minutes, rounded down: 59 seconds gives 0 and reads "waiting now", 150 seconds
            // gives 2. The text is made at refresh, so it stands still until the next one.
            auto minutes = std::chrono::duration_cast<std::chrono::minutes>(
                               std::chrono::system_clock::now() - *entry.item.waitingSince)
                               .count();
            waiting =
                minutes < 1 ? "· waiting now" : "· waiting " + QString::number(minutes) + " min";
        }
        rows.push_back(
            {{"key", text(key)},
             {"symbol", text(face.symbol)},
             {"title", text(face.title)},
             {"headerColour", text(face.headerColour)},
             {"waiting", waiting},
             {"questionHeader", WindowModelsParts::optionalText(face.questionHeader)},
             {"questionText", WindowModelsParts::optionalText(face.questionText)},
             {"permissionLine", WindowModelsParts::optionalText(face.permissionLine)},
             {"permissionDetail", WindowModelsParts::optionalText(face.permissionDetail)},
             {"plan", WindowModelsParts::optionalText(face.plan)},
             {"planTitle", text(face.planTitle)},
             {"preview", WindowModelsParts::optionalText(face.preview)},
             {"evidence", evidence},
             {"scopePicker", face.scopePicker},
             {"session", sessionScope_[key]},
             {"typedAnswer", face.typedAnswer},
             {"questionID", text(face.questionID)},
             {"choices", choices},
             {"back", face.back},
             {"quickReplies", quick},
             {"draft", text(fleet.questionDraft(entry))},
             {"sending", sending_.contains(key)},
             {"shortcuts", i == 0}});
    }
    setRows(std::move(rows));
}

// Sends one answer, given as a choice or as typed text, and keeps its row marked as sending until
// the outcome arrives. The other answering methods go through here, so the guards below cover them
// too.
void RepliesModel::send(int row, const std::optional<std::string>& choice,
                        const std::optional<std::string>& typed,
                        std::optional<MenuSelectionScope> scope) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    // A copy, because the refresh below replaces entries_ while the entry is still needed for the
    // answer.
    AttentionEntry entry = entries_[static_cast<std::size_t>(row)];
    std::string key = entry.id();
    if (sending_.contains(key))
        return; // a repeated tap while the answer is in flight
    // Marked before the refresh, so that the rebuilt row already shows the answer as on its way.
    sending_.insert(key);
    refresh();
    WindowModels* owner = &owner_;
    // The outcome may arrive after this model has been deleted; the pointer is then null and the
    // callback stops before it touches anything.
    QPointer<RepliesModel> self(this);
    owner_.fleet().answer(entry, choice, typed, {}, scope,
                          [self, owner, key](const AnswerOutcome& outcome) {
                              if (!self)
                                  return;
                              // Cleared after success and failure alike, so a failed answer can be
                              // given again. It is cleared by the entry's key and not by the row,
                              // since rows may have moved in the meantime.
                              self->sending_.erase(key);
                              if (!outcome.succeeded())
                                  owner->window().setNotice(text(outcome.message()));
                              self->refresh();
                          });
}

void RepliesModel::pick(int row, int choice) {
    QVariantList choices = get(row).value("choices").toList();
    if (choice < 0 || choice >= choices.size())
        return;
    // The position is used to look the choice up; its title is what gets sent.
    std::string title = choices[choice].toMap().value("title").toString().toStdString();
    // The remembered session choice counts just while the row offers the picker, so an entry
    // without one is sent with no scope.
    bool session = get(row).value("scopePicker").toBool() && get(row).value("session").toBool();
    send(row, title, std::nullopt,
         session ? std::optional(MenuSelectionScope::session) : std::nullopt);
}

void RepliesModel::answerText(int row, const QString& reply) {
    send(row, reply.toStdString(), std::nullopt, std::nullopt);
}

void RepliesModel::setDraft(int row, const QString& value) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    // The draft is kept by the fleet under its entry, so it does not depend on this model's rows.
    // refresh reads it back into the "draft" role.
    owner_.fleet().setQuestionDraft(value.toStdString(), entries_[static_cast<std::size_t>(row)]);
}

void RepliesModel::submitTyped(int row) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    const AttentionEntry& entry = entries_[static_cast<std::size_t>(row)];
    // Given the draft and whether an answer is on its way, this returns nothing when there is
    // nothing to submit, and send is not called.
    if (std::optional<std::string> typed = ReplyStrip::typedSubmission(
            owner_.fleet().questionDraft(entry), sending_.contains(entry.id())))
        send(row, std::nullopt, typed, std::nullopt);
}

void RepliesModel::setSessionScope(int row, bool session) {
    // Kept under the entry's key, so the choice stays with its question when rows are added or
    // removed above it.
    sessionScope_[get(row).value("key").toString().toStdString()] = session;
    refresh();
}

double RepliesModel::planHeight() const {
    return owner_.defaults().number("answerStrip.planHeight", 280);
}

void RepliesModel::setPlanHeight(double height) {
    if (height == planHeight())
        return;
    owner_.defaults().set("answerStrip.planHeight", JSON(height));
    emit planHeightChanged();
}

// Limits the stored plan height to what fits. A shown height of 0 or less means none is known and
// is passed on as missing. The stored value itself is left alone.
double RepliesModel::planCap(double shown) const {
    double maximum = PlanHeights::maximum(
        std::nullopt, shown > 0 ? std::optional(shown) : std::nullopt, planHeight());
    return PlanHeights::cap(planHeight(), maximum);
}

// A drag starts from the height on screen when there is one, otherwise from the capped height, so
// the first movement does not jump.
double RepliesModel::planDragStart(double shown) const {
    return PlanHeights::dragStart(shown > 0 ? std::optional(shown) : std::nullopt, planCap(shown));
}

// Uses the same maximum as planCap and stores nothing; setPlanHeight keeps the result.
double RepliesModel::planDragged(double start, double translation, double shown) const {
    double maximum = PlanHeights::maximum(
        std::nullopt, shown > 0 ? std::optional(shown) : std::nullopt, planHeight());
    return PlanHeights::dragged(start, translation, maximum);
}

// WindowModels ---------------------------------------------------------------------------------

WindowModels::WindowModels(Fleet& fleet) : fleet_(fleet) {
    // A converter that is already set is left in place.
    if (!Attachment::imageConverter())
        Attachment::imageConverter() = WindowModelsParts::convertImage;
    defaults_ = std::make_shared<UserDefaults>(UserDefaults::besideConfig(fleet.config().path));
    // The fleet's drafts live as long as the fleet; the window gives them their stored form.
    fleet.drafts.restore(defaults_);
    // The device's identity and the remembered swap review live in the same file; the library
    // below reads the identity.
    fleet.useDefaults(defaults_);
    try {
        // The library is given the device's ID, so this must come after useDefaults. If it cannot
        // be opened the window works without it: library_ stays empty and fleetChanged tests it
        // before use.
        library_ = SavedLibraryController::create(parentOf(fleet.config().path) + "/Library", false,
                                                  fleet.thisDevice.id);
    } catch (const std::exception&) {
        library_.reset();
    }
    window_ = std::make_unique<WindowModel>(*this, nullptr);
    sidebar_ = std::make_unique<SidebarModel>(*this, nullptr);
    agents_ = std::make_unique<AgentsModel>(*this, nullptr);
    replies_ = std::make_unique<RepliesModel>(*this, nullptr);
    composer_ = std::make_unique<ComposerModel>(*this, nullptr);
    libraryModel_ = std::make_unique<LibraryModel>(*this, nullptr);
    setup_ = std::make_unique<SetupModel>(*this, nullptr);
    phone_ = std::make_unique<PhoneTutorialHost>();
    palette_ = std::make_unique<PaletteModel>(*this, nullptr);
    overview_ = std::make_unique<OverviewViewModel>(fleet, nullptr);
    settings_ = std::make_unique<SettingsViewModel>(fleet, nullptr);
    shortcuts_ = std::make_unique<ShortcutsModel>(fleet, nullptr);
    // The shortcut flips the window model's own flag, so the view follows through its changed
    // signal as it does for other callers.
    shortcuts_->controller().toggleSidebar = [this] {
        window_->setSidebarVisible(!window_->sidebarVisible());
    };
    // This callback sits in the fleet's drafts, which outlive this object, so the destructor has
    // to take it away again.
    fleet.drafts.onChange = [this](const AgentRef&) { emit composer_->changed(); };
    terminal_ = std::make_unique<TerminalPaneModel>(fleet, nullptr);
    // The first fill comes after all the models exist, since they reach one another through this
    // object.
    sidebar_->refresh();
    agents_->refresh();
    replies_->refresh();
    composer_->refresh();
}

// Pending drafts are written while the callback and the models are still in place; then the
// callback, which points at this object, is removed.
WindowModels::~WindowModels() {
    flush();
    fleet_.drafts.onChange = nullptr;
}

void WindowModels::flush() {
    if (fleet_.drafts.savePending())
        fleet_.drafts.flush();
}

// Puts the models into the QML context under the names the QML files use, so renaming one means
// changing the QML as well. The context does not take ownership, so this object must outlive it.
// The types registered on the way have to be known before QML that uses them is loaded, so call
// this first.
void WindowModels::expose(QQmlContext& context) {
    context.setContextProperty("window", window_.get());
    context.setContextProperty("sidebar", sidebar_.get());
    context.setContextProperty("agents", agents_.get());
    context.setContextProperty("replies", replies_.get());
    context.setContextProperty("composer", composer_.get());
    context.setContextProperty("library", libraryModel_.get());
    context.setContextProperty("setup", setup_.get());
    context.setContextProperty("phone", phone_.get());
    context.setContextProperty("commandPalette", palette_.get());
    // The resize probes are placed only when the observation is on.
    PaneResizeProbe::registerType();
    context.setContextProperty("resizeProbeEnabled", PaneResizeObservation::shared().enabled());
    context.setContextProperty("overview", overview_.get());
    context.setContextProperty("settings", settings_.get());
    context.setContextProperty("shortcuts", shortcuts_.get());
    PaneTerminalItem::registerType();
    // The phone pairing card may be laid over the window at any time.
    TutorialItems::registerTypes();
    context.setContextProperty("terminal", terminal_.get());
}

// The one place where a change of the fleet reaches the models. The palette and the terminal are
// told of every change and decide for themselves; the switch then refreshes the others. A new
// property needs a case here if a list or the window shows it.
void WindowModels::fleetChanged(FleetProperty property) {
    palette_->fleetChanged(property);
    terminal_->fleetChanged(property);
    switch (property) {
    case FleetProperty::config:
        emit window_->themeChanged();
        sidebar_->refresh();
        replies_->refresh();
        break;
    case FleetProperty::search:
        // Every change of the text searches again (an empty text clears the hits).
        fleet_.runSearch();
        // Runs on into the full refresh, so the sidebar swaps between the tree and the results in
        // the same step as the search starts.
        [[fallthrough]];
    case FleetProperty::machines:
    case FleetProperty::selectedMachine:
    case FleetProperty::selectedSpace:
        sidebar_->refresh();
        agents_->refresh();
        replies_->refresh();
        composer_->refresh();
        emit window_->changed();
        break;
    case FleetProperty::selectedAgent:
    case FleetProperty::needsYouSettled:
    case FleetProperty::questionDrafts:
        sidebar_->refresh();
        agents_->refresh();
        replies_->refresh();
        composer_->refresh();
        emit window_->changed();
        break;
    case FleetProperty::commandCache:
        composer_->refresh();
        break;
    case FleetProperty::inputRequest:
        composer_->inputRequested();
        break;
    case FleetProperty::promptRequest:
        // Without a selected agent there is no message box to focus.
        if (fleet_.selectedAgent())
            composer_->requestFocus();
        break;
    case FleetProperty::searchHits:
        sidebar_->refresh();
        break;
    case FleetProperty::drafts:
    case FleetProperty::messageErrors:
    case FleetProperty::pendingMessages:
    case FleetProperty::exactPrompt:
        // The signal is enough here, and the composer is not refreshed; the drafts' own callback
        // does the same.
        emit composer_->changed();
        break;
    case FleetProperty::libraryOpen:
        // The sheet shows the library as it stands on disk when it opens.
        if (fleet_.libraryOpen() && library_)
            library_->refresh();
        // After the library has read the disk, so that the model shows what was just read.
        libraryModel_->refresh();
        emit window_->changed();
        break;
    case FleetProperty::screen:
    case FleetProperty::notice:
        emit window_->changed();
        break;
    // Properties without a case have already gone to the palette and the terminal above.
    default:
        break;
    }
}

} // namespace tolvan
