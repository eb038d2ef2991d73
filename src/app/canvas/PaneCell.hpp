#pragma once
// One pane as a canvas or a pop-out window draws it: its card's border, what a click on the card
// does, the padding around a lone cell, what the card shows of its pane, and where the pane
// layout puts a cell (at rest, or under the pointer while the pane is carried).

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/drafts/DraftStore.hpp"
#include "core/panex/TabLayout.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;
struct ThemePalette;

/// The border that marks the focused pane.
struct PaneCellBorder {
    /// The colour's role: "accent", "text" (the matrix palette), else "black" on a light palette
    /// and "white" on a dark one.
    std::string colour;
    double opacity = 1;
    double width = 1;
    bool operator==(const PaneCellBorder&) const = default;
};

/// What a pane cell shows of its pane. The cell has no conversation or terminal of its own yet:
/// its body is the pane's title, status and where it runs, above the screen text its window
/// reads (PopOutViewModel).
struct PaneCellFace {
    bool hasAgent = false;
    std::string title;
    /// The status word; empty without an agent.
    std::string status;
    /// The role colouring the status (`statusColour`).
    std::string statusColour;
    /// The agent's program, machine and space, joined by " · ".
    std::string detail;
    bool operator==(const PaneCellFace&) const = default;

    /// The face of `ref` as the fleet knows it now; a pane without an agent shows its id.
    static PaneCellFace of(const Fleet& fleet, const AgentRef& ref);
    /// Whether `ref`'s cell shows the pane's live terminal in place of its conversation: while
    /// the user asks for it, and always for a pane that runs no agent (a shell has no
    /// conversation to show).
    static bool showsTerminal(const Fleet& fleet, const AgentRef& ref);
    static PaneCellBorder border(bool focused, const ThemePalette& palette);
    /// The padding around a cell shown alone: 6 points for the "ultracompact" density, else 8.
    static double padding(const std::string& density);
    /// What a click on the card does: nothing on the focused cell; inside a pop-out window the
    /// pane is focused in place (the window keeps its content); elsewhere it is shown (the main
    /// window follows it to the home screen). The view carries it out on the event loop's next
    /// turn, after the click's own event.
    enum class Click { none, focusInPlace, show };
    static Click click(bool focused, bool inPopOut);
    static void perform(Fleet& fleet, const AgentRef& ref, Click click);
};

/// How much of a reply area a cell of the tab on screen holds. A full one (strips, composer,
/// note) costs a frame's walk of its many items, sixteen of them far more than a frame's budget
/// (a tab whose every agent waits for the user is the usual tab to come back to), so only the
/// focused cell gets one. The others hold a light one that looks like the composer, with what a
/// waiting agent asks and its choices above it (PaneWaitingLine), and turns into the full one
/// when the user clicks, tabs or types into it.
enum class PaneReplyForm { light, full };

/// What a light reply area shows of what the pane's agent waits for: the question's line and
/// the choices it offers, each answered by a click as the full strip's choice is.
struct PaneWaitingLine {
    std::string line;
    /// The choices as the agent wrote them, a click answering with that text; none where one
    /// click cannot answer (several questions, or one that picks many).
    std::vector<std::string> choices;
    /// What waits is a plan: the line is only its title, its steps are read in the full strip.
    bool plan = false;
    bool operator==(const PaneWaitingLine&) const = default;

    /// What `entry` (the pane's first waiting item) shows; none while nothing waits.
    static std::optional<PaneWaitingLine> of(const std::optional<AttentionEntry>& entry);
};

/// What a light reply area shows in place of the editor.
struct PaneLightReply {
    /// The draft's first line that is not blank, else the composer's placeholder.
    std::string text;
    /// `text` is the placeholder (drawn as the empty editor draws it).
    bool placeholder = true;
    /// More of the draft follows the line shown (further lines or attachments).
    bool more = false;
    /// The send button's look: enabled unless the draft is empty.
    bool canSend = false;
    bool operator==(const PaneLightReply&) const = default;

    /// The light area of a pane with `draft` (none: no draft yet) whose composer would read
    /// `placeholder` while empty.
    static PaneLightReply of(const std::optional<Draft>& draft, const std::string& placeholder);
    /// The form for a cell of the tab on screen: a waiting agent's cell is light too until the
    /// user reaches for it.
    static PaneReplyForm form(bool focused);
    /// Whether the send button's face stands beside the line in an area `width` wide (its
    /// padding included) rather than below it: the line keeps room for a few words at
    /// `textSize`, as the composer's editor does.
    static bool sendBeside(double width, double textSize, double sendWidth);
};

/// Which parts of a light reply area show in the height it is offered: everything where it
/// fits; in a shorter cell the composer's box goes first while the agent waits (its question and
/// choices are what the user answers at a glance, and a click on them opens the full area), then
/// the question's line, the choices last.
struct PaneLightParts {
    bool question = true;
    bool choices = true;
    bool box = true;
    bool operator==(const PaneLightParts&) const = default;

    /// For `available` points of height and the parts' heights (0: the part is not there), each
    /// part after the first `gap` below the one above.
    static PaneLightParts of(double available, double question, double choices, double box,
                             double gap);
};

/// Where a light reply area's choices stand in a row `rowWidth` wide: each chip its natural
/// width (its label and padding), in lines filled in turn, `gap` between chips; a chip wider
/// than the row alone takes the row (only its own label is elided). Past `maxLines` the chips
/// left share the last line: the narrow ones keep their width, the wide ones shrink alike.
struct PaneChoiceFlow {
    struct Chip {
        int line = 0;
        double x = 0;
        double width = 0;
        bool operator==(const Chip&) const = default;
    };
    std::vector<Chip> chips;
    int lines = 0;
    bool operator==(const PaneChoiceFlow&) const = default;

    /// The lines' height, chips `chipHeight` high and `gap` apart; 0 without chips.
    double height(double chipHeight, double gap) const;
    static PaneChoiceFlow of(const std::vector<double>& widths, double rowWidth, double gap,
                             int maxLines);
};

/// A light reply area's parts and its choices' lines in the height it is offered: the parts as
/// PaneLightParts gives them for the choices wrapped to every line they need, so the box and
/// then the question's line give way to a second line of choices; where the choices alone are
/// taller than the height, they take as many lines as it holds (one at least).
struct PaneLightLayout {
    PaneLightParts parts;
    PaneChoiceFlow choices;
    /// The choices' height as laid out (0 without choices).
    double choicesHeight = 0;
    bool operator==(const PaneLightLayout&) const = default;

    /// For `available` points of height, the question's line `question` high (0: none), the
    /// chips' natural widths in a row `rowWidth` wide, each `chipHeight` high and `chipGap`
    /// apart (beside and below one another), the box `box` high, the parts `gap` apart.
    static PaneLightLayout of(double available, double question,
                              const std::vector<double>& chipWidths, double rowWidth,
                              double chipHeight, double chipGap, double box, double gap);
};

/// What of a cell shows in its height below the title strip (`below`, its margins taken off):
/// the reply area always (`reply`), the conversation's rows only where at least `rowMinimum`
/// is left above it, the detail line (shown while there are no rows) only where it fits above
/// the reply area with `gap` to spare.
struct PaneCellRoom {
    bool rows = true;
    bool detail = true;
    bool operator==(const PaneCellRoom&) const = default;

    static PaneCellRoom of(double below, double reply, double rowMinimum, double detail,
                           double gap);
};

/// Where the pane layout puts one cell, in points of the layout area.
struct PanePlacement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PanePlacement&) const = default;

    /// The gap between cells: 6 points for the "ultracompact" density, else 8.
    static double gap(const std::string& density);
    /// A cell at rest: the unit frame scaled to `width` x `height`, less the gap (never
    /// negative), shifted by half the gap, its edges rounded to whole points.
    static PanePlacement rest(const UnitFrame& frame, double width, double height, double gap);
    /// A carried cell: its size kept, its top-left corner placed so that the point grabbed
    /// (fractions `grabX`, `grabY` of its size) stays under the pointer at (`x`, `y`).
    PanePlacement held(double x, double y, double grabX, double grabY) const;
};

} // namespace tolvan
