#pragma once
// The streaming reveal of a pane's newest reply: which text is being revealed, for which pane,
// and how much of it is shown. A reply that continues the one being revealed keeps what was
// shown; another reply starts from nothing; the newest reply of a pane the view has just switched
// to shows whole at once. The view advances it every StreamReveal::tick and masks the unrevealed
// part of the newest row by `fraction`.
//
// A plain value; main thread.

#include "app/fleet/FleetTypes.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tolvan {

struct ConversationReveal {
    std::optional<AgentRef> ref;
    std::string text;
    std::size_t shown = 0;

    /// Takes the pane's newest assistant text (nothing when the last row is not an assistant
    /// row) once its conversation is loaded; whether the reveal must go on stepping.
    bool start(const AgentRef& pane, bool loaded, const std::optional<std::string>& newest);
    /// One step; whether more is left.
    bool step();
    /// The share of the last row's text `rowText` to draw for `pane` when the last row is an
    /// assistant row; nothing when it is drawn whole.
    std::optional<double> fraction(const AgentRef& pane, const std::string& rowText) const;
};

} // namespace tolvan
