#pragma once
// A pane's terminal screen: libvterm keeps the visible cells, we keep a bounded scrollback of the
// lines that scrolled off the top, and the title the program set with OSC 0/2.

#include "MouseModes.hpp"
#include "platform/TerminalInput.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace panexsim {

/// One row of text with the attributes needed to write it back as ANSI.
struct ScreenLine {
    std::string text;  // plain UTF-8, trailing blanks removed
    std::string ansi;  // the same row with SGR sequences
    bool full = false; // the last column held a character (a wrapped row, most likely)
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

private:
    static int onPushLine(int cols, const void* cells, void* user);
    static int onTermProp(int prop, void* value, void* user);
    ScreenLine lineFromCells(const void* cells, int count) const;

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
};

/// The lines joined with "\n"; trailing empty lines dropped.
std::string joinLines(const std::vector<ScreenLine>& lines, bool ansi);

/// Rows that wrapped joined into one logical line each. The screen does not record where the
/// program wrapped, so a row whose last cell holds a character counts as wrapped: a line exactly
/// as wide as the pane and then ended by a newline is joined with the next one.
std::vector<ScreenLine> unwrapped(const std::vector<ScreenLine>& lines);

} // namespace panexsim
