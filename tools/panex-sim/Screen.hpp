#pragma once
// A pane's terminal screen: libvterm keeps the visible cells, we keep a bounded scrollback of the
// lines that scrolled off the top, and the title the program set with OSC 0/2.

#include "MouseModes.hpp"
#include "platform/TerminalInput.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace panexsim {

/// One row of text with the attributes needed to write it back as ANSI.
struct ScreenLine {
    std::string text; // plain UTF-8, trailing blanks removed
    std::string ansi; // the same row with SGR sequences
    /// The program's text ran past the right margin of the row above into this one (the
    /// terminal wrapped it), as opposed to a row that merely filled its last column.
    bool continues = false;
    /// The spaces the program wrote at the end of the row, which text leaves out: a line that
    /// wrapped at a space keeps it when its rows are joined.
    std::string tail;
};

/// The emulated screen of one pane. Not thread-safe: the model's lock guards it.
class Screen {
public:
    /// The narrowest screen kept (see tolvan::terminalMinCols): a narrower pane's screen, and
    /// the terminal its program is told of, are this wide.
    static constexpr int minCols = tolvan::terminalMinCols;

    /// A blank screen of that size (at least 1 row and minCols columns).
    Screen(int rows, int cols, std::size_t scrollbackLimit = 2000);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    /// Feeds program output, cut anywhere; returns true when the title changed. Any bytes are
    /// taken: a character cut at the end waits for the next feed, malformed UTF-8 shows U+FFFD,
    /// and what libvterm mishandles is left out (see TerminalInputFilter).
    bool feed(std::string_view bytes);
    /// Changes the screen (limited as at construction); text is kept, not reflowed.
    void resize(int rows, int cols);
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    const std::string& title() const { return title_; }
    /// The mouse reporting the program asked for.
    const MouseModes& mouse() const { return mouse_; }

    /// The visible rows, top to bottom.
    std::vector<ScreenLine> visibleLines() const;
    /// Scrollback followed by the visible rows, oldest first.
    std::vector<ScreenLine> allLines() const;
    /// Lines kept in the scrollback.
    std::size_t scrollbackSize() const { return scrollback_.size(); }
    /// Bytes that redraw the whole screen on an empty terminal (clear, rows, cursor).
    std::string redrawBytes() const;
    /// Bytes that draw the screen as seen `offset` lines back into the scrollback (limited to
    /// it), without a cursor; at 0 the live screen with the cursor the program asked for.
    std::string viewBytes(std::size_t offset) const;
    /// Lines pushed into the scrollback since the screen was made, those dropped at its limit
    /// too: a view scrolled back moves up by as many to stay on its text.
    std::uint64_t pushedLines() const { return pushedLines_; }

private:
    static int onPushLine(int cols, const void* cells, void* user);
    static int onTermProp(int prop, void* value, void* user);
    ScreenLine lineFromCells(const void* cells, int count) const;
    /// Writes filtered output to libvterm piece by piece, noting the rows its text wraps into.
    void write(std::string_view text);
    /// Writes a run of printable text; far from the margin at once, near it a character at a
    /// time, so that a character the terminal moves to the next row marks that row continued.
    void writeText(std::string_view run);
    /// Keeps the rows' continuation marks with the rows libvterm moved (a scroll, lines
    /// inserted or deleted).
    void onMoveRect(int destStart, int destEnd, int srcStart, int srcEnd, bool fullWidth);
    /// A row erased from its first column to its last holds no continued text any more.
    void onDamage(int startRow, int endRow, int startCol, int endCol);

    struct VTermParts;
    std::unique_ptr<VTermParts> vt_;
    tolvan::TerminalInputFilter input_;
    int rows_;
    int cols_;
    std::size_t scrollbackLimit_;
    std::deque<ScreenLine> scrollback_;
    std::string title_;
    bool titleChanged_ = false;
    MouseModes mouse_;
    /// For each visible row of the screen shown: the text above ran into it
    /// (ScreenLine::continues).
    std::vector<bool> continues_;
    /// The main screen's marks, kept while a program shows the alternate screen.
    std::vector<bool> mainContinues_;
    bool alternate_ = false;
    bool cursorVisible_ = true;
    std::uint64_t pushedLines_ = 0;
    /// Damage now comes from a control sequence (an erase), not from text being drawn.
    bool controlWrite_ = false;
    /// A character written near the margin made libvterm scroll: its text wrapped.
    bool scrolled_ = false;
    /// The row libvterm pushes into the scrollback next: it pushes from the top before it tells
    /// of the move, so the pushes since the last move are rows 0, 1, ... of the grid before it.
    std::size_t pushedRow_ = 0;
    /// The marks of the lines a growing grid took back from the scrollback, newest first.
    std::vector<bool> popped_;
    /// Bytes of an escape sequence cut at the end of a write, prepended to the next one so its
    /// tail is not taken for text.
    std::string sequenceCarry_;
};

/// The lines joined with "\n"; trailing empty lines dropped.
std::string joinLines(const std::vector<ScreenLine>& lines, bool ansi);

/// Rows that wrapped joined into one logical line each: a row is joined to the one above only
/// when the terminal wrapped text into it (ScreenLine::continues), never for merely reaching the
/// last column, so a full-width rule stays its own line.
std::vector<ScreenLine> unwrapped(const std::vector<ScreenLine>& lines);

} // namespace panexsim
