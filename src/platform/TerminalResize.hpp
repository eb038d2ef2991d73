#pragma once
// A libvterm 0.1.4 grid resized without leaving its state outside the grid. Header only: the
// emulators that use it link libvterm themselves.

#include <vterm.h>

#include <algorithm>
#include <string>

namespace tolvan {

/// vterm_set_size, and what libvterm leaves outside a smaller grid put back inside it. A shrink
/// moves the cursor up by the rows it pushes off the top, past the first row when the cursor lay
/// above the last written row, and keeps a scroll region set for the taller grid; the next
/// character or erase at such a cursor, or scroll in such a region, writes outside its arrays.
/// After a shrink the scroll region is the whole grid again (a program that set its own sets it
/// again when told of the new size) and the cursor stays where it was, on the grid.
inline void resizeTerminalGrid(VTerm* vt, int rows, int cols) {
    int oldRows = 0, oldCols = 0;
    vterm_get_size(vt, &oldRows, &oldCols);
    vterm_set_size(vt, rows, cols);
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    if (rows >= oldRows && cursor.row >= 0)
        return;
    // Setting the region moves the cursor home: it is put back after.
    const std::string fix = (rows < oldRows ? "\x1b[r\x1b[" : "\x1b[") +
                            std::to_string(std::max(cursor.row, 0) + 1) + ";" +
                            std::to_string(cursor.col + 1) + "H";
    vterm_input_write(vt, fix.data(), fix.size());
}

} // namespace tolvan
