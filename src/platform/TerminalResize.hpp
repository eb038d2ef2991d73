#pragma once
// A libvterm 0.1.4 grid resized without leaving its cursor off the grid. Header only: the
// emulators that use it link libvterm themselves.

#include <vterm.h>

#include <string>

namespace tolvan {

/// vterm_set_size, then the cursor back on the first row if libvterm put it above: a shrink
/// moves the cursor up by the rows it pushes off the top, past the first row when the cursor lay
/// above the last written row, and the next character or erase there writes outside its arrays.
inline void resizeTerminalGrid(VTerm* vt, int rows, int cols) {
    vterm_set_size(vt, rows, cols);
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    if (cursor.row < 0) {
        const std::string home = "\x1b[1;" + std::to_string(cursor.col + 1) + "H";
        vterm_input_write(vt, home.data(), home.size());
    }
}

} // namespace tolvan
