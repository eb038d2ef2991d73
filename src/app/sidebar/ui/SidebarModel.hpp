#pragma once
// The sidebar's view-models: the list of machines, spaces and pinned agents (search results while
// the search is not blank), and the agents of the selected space. The rules are in
// SidebarRules.hpp; these adapt them and the fleet for the QML views.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/fleet/ui/WindowContext.hpp"
#include "app/sidebar/WorkspaceProjection.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace tolvan {

class MachineState;

/// The sidebar list: pinned agents, then each machine's heading and spaces; search results
/// while the search is not blank.
class SidebarModel : public RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
public:
    SidebarModel(WindowContext& owner, QObject* parent);
    void refresh();
    /// A click on a row: folds a machine or a group, opens a space, shows an agent, follows a
    /// search hit.
    Q_INVOKABLE void activate(int row);
    /// Moves a machine heading one place up (-1) or down (+1).
    Q_INVOKABLE void moveMachine(int row, int step);
    Q_INVOKABLE bool canMoveMachine(int row, int step) const;
    /// Drops the machine named by a dragged heading before this heading's machine; false for a
    /// text that names no heading.
    Q_INVOKABLE bool dropOnHeading(int row, const QString& text);
    /// Drops the loose space of `row` onto the loose space of row `onto` of the same machine:
    /// it takes that space's place; false when either is not a loose space of that machine.
    Q_INVOKABLE bool dropSpace(int row, int onto);
    /// Opens the space before (-1) or after (+1) the selected one, as the arrow keys do.
    Q_INVOKABLE void moveSelection(int step);
    /// The row of the selected space, or -1.
    Q_INVOKABLE int selectedRow() const;
    /// The search result `step` results after (or, negative, before) row `current`, as the
    /// arrow keys move among results: from no row (-1) the first or the last; `current` itself
    /// at either end; -1 when there is no result.
    Q_INVOKABLE int nextHit(int current, int step) const;
    /// A machine heading's fold state as a screen reader says it.
    Q_INVOKABLE QString foldValue(bool expanded) const;
    /// While the pointer rests on the list (`held` true) a change that would make rows come, go
    /// or change their height waits, so that a click lands on the row the user saw under the
    /// pointer; it shows when the pointer moves (`pointerMoved`), once it has waited
    /// `restingWait`, when the user acts on the list, or when the pointer leaves it.
    Q_INVOKABLE void holdRows(bool held);
    Q_INVOKABLE void pointerMoved();
    bool rowsHeld() const { return held_; }
    /// Whether a change waits for the pointer.
    bool rowsWaiting() const { return waiting_.has_value(); }
    static constexpr int restingWait = 1000;
    /// The next-needs-you button's pulse `seconds` into it: {"scale", "glow"}.
    Q_INVOKABLE QVariantMap nextPulse(double seconds) const;
    /// How far the capsule's size and colours are from their old look to their new one
    /// (`NextButtonSpring`), the seconds after the count changed.
    Q_INVOKABLE double nextSpring(double seconds) const;

private:
    /// A pinned agent's row as last made, beside what it was made of: a refresh made for a
    /// change elsewhere in the fleet hands the same row over again, so the list compares it at a
    /// glance instead of making and comparing every pinned row anew.
    struct KeptPin {
        PanexAgent agent;
        std::optional<AttentionKind> entry;
        bool selected = false;
        QVariantMap row;
        /// The refresh that last listed the agent; the others are dropped after it.
        unsigned long long seen = 0;
    };
    /// A space's row as last made, beside what it was made of (see KeptPin).
    struct KeptSpace {
        PanexWorkspace space;
        std::string label;
        int agentCount = 0;
        bool selected = false;
        bool showCounts = false;
        /// Its place among the machine's loose spaces; none in a prefix group or as a worktree.
        std::optional<int> loose;
        QVariantMap row;
        unsigned long long seen = 0;
    };
    /// The pinned agent's kept row, made again when what it shows changed.
    const QVariantMap& pinnedRow(const std::string& machine, const PanexAgent& agent,
                                 std::optional<AttentionKind> entry, bool selected);
    /// The space's kept row at `indent`, made again when what it shows changed.
    const QVariantMap& spaceRow(const std::string& machine, const WorkspaceProjection::Row& row,
                                int indent, bool selected, bool showCounts,
                                std::optional<int> loose);

    /// Shows `rows`, or keeps them waiting while the pointer rests on rows they would move.
    /// The user's own change (a new search text) shows `atOnce`.
    void publish(std::vector<QVariantMap> rows, bool atOnce);
    /// Shows the waiting rows, if any.
    void showWaiting();
    /// Refreshes for the user's own act on the list: what it changes shows at once.
    void refreshAtOnce();

    WindowContext& owner_;
    bool held_ = false;
    /// The search text of the rows last made.
    std::string search_;
    std::optional<std::vector<QVariantMap>> waiting_;
    QTimer waitLimit_;
    std::map<std::string, WorkspaceProjectionCache> caches_;
    std::set<std::string> expandedGroups_;
    std::unordered_map<AgentRef, KeptPin> pins_;
    /// By machine, space and indent (a space shows at one indent, which changes only when its
    /// place in the tree does).
    std::map<std::tuple<std::string, std::string, int>, KeptSpace> spaces_;
    unsigned long long refreshes_ = 0;
};

/// Every agent of every machine, those that need the user first, with their places and what
/// needs them.
class AgentsModel : public RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
public:
    AgentsModel(WindowContext& owner, QObject* parent);
    void refresh();
    Q_INVOKABLE void open(int row);
    /// The split handle above the panel as a screen reader reads and steps it: its value for
    /// the panel's `height`, and the height a step (+1 up, -1 down) sets in a split `available`
    /// points high.
    Q_INVOKABLE QString heightValue(double height) const;
    Q_INVOKABLE double adjustedHeight(double available, double height, int step) const;
    /// While the pointer is over the list (`held` true) every agent keeps the place it is shown
    /// in, so that a row the user aims at is still there when they click; agents that come are
    /// listed after the others. Let go, the list takes its usual order again.
    Q_INVOKABLE void holdOrder(bool held);
    bool orderHeld() const { return orderHeld_; }

private:
    /// One agent's row as last made, beside what it was made of: an agent whose pane, first
    /// entry, place and selection are as they were keeps its row (and the view its delegate),
    /// so a snapshot that changes one pane of thousands makes one row.
    struct Kept {
        PanexAgent agent;
        std::optional<AttentionKind> entry;
        std::string place;
        bool selected = false;
        /// Said in place of the status while an answer to the agent waits for its machine.
        std::string waiting;
        std::pair<int, std::string> sortKey;
        QString key;
        QVariantMap row;
        /// The refresh that last listed the agent; the others are dropped after it.
        unsigned long long seen = 0;
    };
    struct RefHash {
        std::size_t operator()(const AgentRef& ref) const;
    };
    /// One machine's agents as last listed, in the list's order among themselves: the list is
    /// these merged in fleet order, so a machine's snapshot makes that machine's rows alone.
    struct MachineRows {
        std::unordered_map<AgentRef, Kept, RefHash> kept;
        std::vector<Kept*> sorted;
        /// What the rows were made of beside the machine's snapshot: its panes' home places,
        /// its panes with an answer waiting for it.
        std::map<AgentRef, std::optional<std::string>> places;
        std::vector<std::string> waiting;
        /// Whether its places named the machine (more than one machine listed agents).
        bool named = false;
        /// The selection its rows were made with.
        std::optional<AgentRef> selected;
    };
    /// The agent's kept row, made again when what it shows changed.
    Kept& keep(MachineRows& machine, const AgentRef& ref, const PanexAgent& agent,
               std::optional<AttentionKind> entry, std::string place, bool selected,
               std::string waiting);
    /// Lists one machine's agents again.
    void refreshMachine(const MachineState& state, MachineRows& rows, bool named,
                        std::map<AgentRef, std::optional<std::string>> places,
                        std::vector<std::string> waiting);

    WindowContext& owner_;
    std::map<std::string, MachineRows> machines_;
    unsigned long long refreshes_ = 0;
    bool orderHeld_ = false;
    /// The rows' keys in the order last shown.
    std::vector<QString> shownOrder_;
};

} // namespace tolvan
