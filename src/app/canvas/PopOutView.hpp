#pragma once
// A pop-out window's content, decided without a window: a pinned space canvas or one pane cell,
// the window's title, the closed view when the object is gone or its machine not connected, when
// the window closes itself, and what the window does when it becomes key and when it closes.
// Also where a new pop-out window opens, the encoded form of what a window shows, and the
// windows kept for the next launch.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/commands/FleetMoves.hpp"

#include "agentkit/JSON.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;

struct PopOutFace {
    enum class Content {
        /// One pane cell (a `pane` pop-out whose pane has an agent).
        pane,
        /// A space canvas pinned to the space (a `space` or `moved` pop-out of a listed space).
        space,
        /// "Connecting to <machine>" or "This <kind> is closed".
        closed,
    };

    Content content = Content::closed;
    std::string machine;
    /// The pinned space, with Content::space.
    std::string space;
    /// The pane, with Content::pane, and whether it is the fleet's selected agent.
    std::optional<AgentRef> pane;
    bool focused = false;
    /// The closed view's title and symbol, with Content::closed.
    std::string closedTitle;
    std::string closedSymbol;
    /// The window's title: the space's label, or the pane's agent name (else its title); empty
    /// when the object is not found.
    std::string title;
    /// Whether the content offers "Put Back" (a `moved` pop-out: it closes the window).
    bool putBack = false;
    bool operator==(const PopOutFace&) const = default;

    static PopOutFace of(const Fleet& fleet, const PopOut& popOut);
    /// Whether the window should close itself: a space or moved pop-out whose machine has a
    /// snapshot that lists no such space. Never for a pane pop-out or before a first snapshot.
    static bool spaceGone(const Fleet& fleet, const PopOut& popOut);
    /// The window became key: a pane pop-out focuses its pane in place, a space hands the
    /// keyboard to a pane of that space.
    static void becameKey(Fleet& fleet, const PopOut& popOut);
    /// The main window became key again: the keyboard comes back to the pane it shows for its
    /// selected space, from wherever a pop-out had taken it.
    static void mainBecameKey(Fleet& fleet);
    /// The window closed: a moved space goes back where it came from, unless the app is quitting.
    static void closed(Fleet& fleet, const PopOut& popOut, bool quitting);
    /// The machine every pop-out names.
    static const std::string& machineOf(const PopOut& popOut);
};

/// The encoded form of what a pop-out window shows: one member named after the case ("space",
/// "pane" or "moved") holding the case's values, every one of them required.
JSON encodePopOut(const PopOut& popOut);
/// Reads only the members "space", "pane" and "moved"; throws JSONError("Invalid number of keys
/// found, expected one.") unless exactly one of them is there, and JSONError naming what is
/// missing or mistyped inside it.
PopOut decodePopOut(const JSON& json);

/// The pop-out windows open when the app quits, kept in the remembered values as a list of
/// encoded values (oldest first) and opened again at the next launch: the desktop restores no
/// window's value of its own. A moved space's window comes back with where the space came from,
/// so closing it still puts the space back.
struct PopOutRestoration {
    static constexpr const char* key = "tolvan.popOutWindows";

    static JSON stored(const std::vector<PopOut>& open);

    struct Restored {
        std::vector<PopOut> popOuts;
        /// One line for each stored value that could not be read; the others are restored.
        std::vector<std::string> errors;
    };
    /// The windows to open from the stored value; nothing (and no error) when none is stored.
    static Restored restored(const JSON& stored);
};

} // namespace tolvan
