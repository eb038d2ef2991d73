#pragma once
// Moving a tab's panes somewhere else, one multiplexer request at a time. Each move gives the pane
// a new identifier and the new tab and space identifiers only the multiplexer knows, so the plan
// is a step machine: the caller sends each step and passes the request's result to the next call.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agentkit/JSON.hpp"
#include "core/overview/PaneTree.hpp"

namespace tolvan {

/// What a "pane.move" result teaches: the moved pane's new identity. The result may be wrapped
/// in {"move_result": ...} or be the move result itself; members of the wrong kind are absent.
struct PaneMoveOutcome {
    std::optional<std::string> previousPaneID;
    /// Whether the result carried a "pane" member at all (of any kind).
    bool hasPane = false;
    std::optional<std::string> paneID;
    std::optional<std::string> tabID;
    std::optional<std::string> workspaceID;

    static PaneMoveOutcome read(const JSON& result);
};

struct Relocation {
    struct NewSpace {
        std::optional<std::string> label;
        std::optional<std::string> tabLabel;
        bool operator==(const NewSpace&) const = default;
    };
    struct NewTab {
        std::string workspace;
        std::optional<std::string> label;
        bool operator==(const NewTab&) const = default;
    };
    using Destination = std::variant<NewSpace, NewTab>;

    Destination destination;
    /// A pane's identifier before it moved to its identifier after.
    std::map<std::string, std::string> ids;
    /// The tab the panes move into, once a result has named it.
    std::optional<std::string> tab;
    std::optional<std::string> workspace;
    /// The tree's first pane: moved first, the others are docked around it.
    std::string anchor;
    std::vector<PaneTree::Dock> docks;
    bool started = false;

    /// A relocation of the tree's panes; nothing when the tree holds no pane.
    static std::optional<Relocation> of(const PaneTree& tree, Destination destination);

    /// The next request, learning from the previous request's result (nullptr before the first);
    /// nothing once every pane has moved, or when a result never named the new tab.
    std::optional<PaneTree::Step> next(const JSON* result);

    bool operator==(const Relocation&) const = default;
};

} // namespace tolvan
