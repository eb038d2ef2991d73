#pragma once
// What the user marks on a live terminal's screen with the mouse and what a Ctrl+click there
// opens: the text of a selection from one cell to another, read as a terminal reads it (row by
// row, trailing blanks dropped, a wide character once), and the web address under a cell.
//
// Threads: the owner of the screen (the main thread).

#include <optional>
#include <string>

namespace tolvan {

class TerminalScreen;

/// A 0-based cell of the grid.
struct TerminalCellPoint {
    int row = 0;
    int col = 0;
    bool operator==(const TerminalCellPoint&) const = default;
    auto operator<=>(const TerminalCellPoint&) const = default;
};

/// A selection from the cell the drag started on to the cell it reached, both included,
/// whichever comes first on the screen.
struct TerminalSelection {
    TerminalCellPoint anchor;
    TerminalCellPoint extent;

    TerminalCellPoint first() const { return anchor < extent ? anchor : extent; }
    TerminalCellPoint last() const { return anchor < extent ? extent : anchor; }
    /// Whether the cell lies in the selection (rows between the ends are whole).
    bool contains(TerminalCellPoint cell) const;
    /// The selected characters: each row's part, trailing blanks dropped, rows joined by line
    /// feeds; ends outside the grid are taken at its edge.
    std::string text(const TerminalScreen& screen) const;
};

namespace TerminalLinks {

/// The web address that covers the cell on its row ("http://", "https://" and bare local
/// addresses), or nothing.
std::optional<std::string> linkAt(const TerminalScreen& screen, TerminalCellPoint cell);

} // namespace TerminalLinks

} // namespace tolvan
