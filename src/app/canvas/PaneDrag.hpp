#pragma once
// A pane dragged by its title strip where no layout carries it (a pop-out window's lone pane,
// the main window's lone selected pane): the system drag between the app's windows. The payload
// names the pane; the pane being dragged is also published process-wide while the drag moves,
// because a drop target only sees the payload once the drop happens and must light its zone
// while the pointer hovers.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/commands/FleetMoves.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// The payload of a pane drag.
struct PaneDrag {
    std::string machine;
    std::string pane;
    bool operator==(const PaneDrag&) const = default;

    /// The content type the payload travels under; nothing else is offered.
    static constexpr std::string_view contentType = "com.ostrel.tolvan.pane";

    /// The JSON object {"machine", "pane"}, in that order.
    std::string encoded() const;
    /// Both keys are required, and both must be texts; nothing for anything else.
    static std::optional<PaneDrag> decoded(std::string_view bytes);

    AgentRef ref() const { return {machine, pane}; }
    static PaneDrag of(const AgentRef& ref) { return {ref.machine, ref.pane}; }
};

/// The pane whose system drag is in progress, shared by every window (main thread only).
struct PaneDragging {
    static inline std::optional<AgentRef> draggedPane;
};

/// Where the dragged pane would land on `target`'s cell of `width` x `height` at (`x`, `y`):
/// nothing without a drag, for a pane of another machine or the pane itself; the centre only
/// within one tab (two panes without a tab count as one tab).
std::optional<PaneDropZone> paneDropZone(const std::optional<AgentRef>& dragged,
                                         const AgentRef& target,
                                         const std::optional<std::string>& draggedTab,
                                         const std::optional<std::string>& targetTab, double x,
                                         double y, double width, double height);

} // namespace tolvan
