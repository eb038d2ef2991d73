#pragma once
// The terminal emulator behind a pane's live terminal: a grid of cells that the pane's output
// (escape sequences and all) is fed into, and the bytes typed keys and mouse reports turn into
// for the program in the pane. libvterm interprets the bytes; nothing of it leaks out of here.
//
// Threads: one owner thread (the app's main thread); no locks.

#include "platform/TerminalInput.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tolvan {

/// One cell of the grid as it is drawn.
struct TerminalCell {
    /// The characters in the cell as UTF-8; empty for a blank cell and for the right half of a
    /// wide character.
    std::string text;
    /// 2 for a wide character's left half, else 1.
    int width = 1;
    /// Colours as 0xRRGGBB; ignored while the matching `default...` flag is set.
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool defaultForeground = true;
    bool defaultBackground = true;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool strike = false;
    /// Drawn at reduced intensity (SGR 2): hints, suggestions, dimmed help.
    bool faint = false;

    bool operator==(const TerminalCell&) const = default;
};

/// Keys that type no character of their own.
enum class TerminalKey {
    enter,
    tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    insert,
    del,
    home,
    end,
    pageUp,
    pageDown,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12
};

/// Modifier keys held with a typed key or a mouse report.
struct TerminalModifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

class TerminalScreen {
public:
    /// The largest grid kept: a frame that names a bigger one is shown cut to it, so a stranger's
    /// size cannot make the grid take unbounded memory.
    static constexpr int maxCols = 512;
    static constexpr int maxRows = 256;
    /// The narrowest grid kept (see terminalMinCols).
    static constexpr int minCols = terminalMinCols;

    /// A blank grid of that size (limited to minCols ... maxCols and 1 ... maxRows).
    TerminalScreen(int cols, int rows);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    /// Interprets terminal output. Any bytes are taken: a sequence or a character cut short at
    /// the end waits for the next feed, malformed UTF-8 shows U+FFFD, unknown sequences are
    /// ignored. Answers the output asks for (cursor reports, device attributes) are dropped: the
    /// pane's own terminal in the multiplexer gives them.
    void feed(std::string_view bytes);
    /// Changes the grid (limited as at construction); text is kept, not reflowed.
    void resize(int cols, int rows);
    int cols() const { return cols_; }
    int rows() const { return rows_; }

    /// The cell at 0-based row and column; a blank cell outside the grid.
    TerminalCell cell(int row, int col) const;
    /// A row's characters with trailing blanks removed; "" outside the grid.
    std::string rowText(int row) const;
    /// Every row's text, joined by line feeds.
    std::string text() const;
    /// The cursor's 0-based row and column.
    int cursorRow() const { return cursorRow_; }
    int cursorCol() const { return cursorCol_; }
    /// Whether the output last asked for a visible cursor.
    bool cursorVisible() const { return cursorVisible_; }
    /// Whether the program asked for mouse reports (any tracking mode).
    bool reportsMouse() const { return mouseMode_ != 0; }
    /// The window title the output set last.
    const std::string& title() const { return title_; }
    /// Lines the output scrolled off the top of the grid so far: what is drawn at a row now
    /// stood that many rows lower before (a mark on the text moves up with it).
    std::uint64_t scrolledOff() const { return scrolledOff_; }

    /// Called from inside feed() with each cursor visibility the output asks for.
    std::function<void(bool shown)> onCursorVisibility;

    /// The bytes a typed character sends (the program's modes decide, as in any terminal).
    std::string typeCharacter(char32_t character, TerminalModifiers modifiers = {});
    /// The bytes a named key sends: cursor keys follow the program's application mode.
    std::string typeKey(TerminalKey key, TerminalModifiers modifiers = {});
    /// The bytes a mouse button press or release (button 1 to 3; 4 and 5 the wheel) at the
    /// 0-based cell sends; empty while the program asked for no mouse reports.
    std::string mouseButton(int button, bool pressed, int row, int col,
                            TerminalModifiers modifiers = {});
    /// The bytes a pointer move to the 0-based cell sends (drags while a button is held).
    std::string mouseMove(int row, int col, TerminalModifiers modifiers = {});

private:
    struct Parts;
    std::unique_ptr<Parts> vt_;
    int cols_;
    int rows_;
    int cursorRow_ = 0;
    int cursorCol_ = 0;
    bool cursorVisible_ = true;
    int mouseMode_ = 0;
    std::string title_;
    std::uint64_t scrolledOff_ = 0;
    bool collecting_ = false;
    std::string output_;
    /// Keeps from libvterm the output it mishandles (see TerminalInputFilter).
    TerminalInputFilter input_;

    std::string takeOutput();
    static int settermprop(int prop, const void* value, void* user);
};

} // namespace tolvan
