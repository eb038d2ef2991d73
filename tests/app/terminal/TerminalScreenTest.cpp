// The live terminal's emulator and the pane terminal view around it, without a display: what
// the pane's output draws (escape sequences, wrapping, scrolling, resizing, broken and cut-short
// input), which bytes typed keys and clicks send, the pinned grid, and wheel steps.

#include "app/terminal/PaneTerminalView.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace tolvan;

namespace terminalscreentest {

std::vector<std::string> rows(const TerminalScreen& screen) {
    std::vector<std::string> all;
    for (int row = 0; row < screen.rows(); ++row)
        all.push_back(screen.rowText(row));
    return all;
}

} // namespace terminalscreentest

using namespace terminalscreentest;

TEST(TerminalScreen, OutputDrawsTheRowsItsSequencesAsk) {
    struct Case {
        const char* name;
        std::vector<std::string> feeds; // fed one after another
        std::vector<std::string> rows;  // an 8 × 3 grid
        int cursorRow;
        int cursorCol;
    };
    const std::vector<Case> cases{
        {"text and line ends", {"ab\r\ncd"}, {"ab", "cd", ""}, 1, 2},
        {"a long line wraps at the right edge", {"abcdefghij"}, {"abcdefgh", "ij", ""}, 1, 2},
        {"output past the last row scrolls the top away",
         {"1\r\n2\r\n3\r\n4"},
         {"2", "3", "4"},
         2,
         1},
        {"cursor position and erase to the line's end",
         {"abcdefgh\r\nxyz", "\x1b[1;3H\x1b[K"},
         {"ab", "xyz", ""},
         0,
         2},
        {"clear screen and home", {"junk\r\njunk", "\x1b[2J\x1b[H", "ok"}, {"ok", "", ""}, 0, 2},
        {"a sequence cut between feeds waits for its end",
         {"\x1b[2", ";2Hx"},
         {"", " x", ""},
         1,
         2},
        {"UTF-8 cut between feeds joins up", {"caf\xC3", "\xA9"}, {"café", "", ""}, 0, 4},
        {"a four-byte character cut twice",
         {"\xF0\x9F", "\x98", "\x80!"},
         {"\xF0\x9F\x98\x80!", "", ""},
         0,
         3},
        {"a cut character that never ends is replaced",
         {"a\xE2\x82", "b"},
         {"a\xEF\xBF\xBD"
          "b",
          "", ""},
         0,
         3},
        {"malformed UTF-8 shows the replacement character",
         {"a\xFF"
          "b"},
         {"a\xEF\xBF\xBD"
          "b",
          "", ""},
         0,
         3},
        {"a wide character takes two cells",
         {"\xE4\xB8\xAD"
          "x"},
         {"\xE4\xB8\xAD"
          "x",
          "", ""},
         0,
         3},
        {"unknown sequences are ignored",
         {"a\x1b[999;999q\x1b]777;junk\x07"
          "b"},
         {"ab", "", ""},
         0,
         2},
        {"the alternate screen is left as it was",
         {"main", "\x1b[?1049h\x1b[2J\x1b[Halt", "\x1b[?1049l"},
         {"main", "", ""},
         0,
         4},
        // libvterm repeats a character that takes no column forever: repeats are left out.
        {"a repeat before any character", {"\x1b[5b", "ok"}, {"ok", "", ""}, 0, 2},
        {"a repeat of a lone combining mark, cut between feeds",
         {"\xCC\x81\x1b[", "5", "b!"},
         {"!", "", ""},
         0,
         1},
        {"a repeat after a control inside its sequence", {"\x1b[5\rbz"}, {"z", "", ""}, 0, 1},
        {"a repeat behind broken characters after ESC",
         {"\x1b\xC8\xC8[b", "z"},
         {"z", "", ""},
         0,
         1},
        {"a sequence with more arguments than libvterm holds is left out",
         {"\x1b[" + std::string(40, ';') + "1mred", "\x1b[?" + std::string(80, '1'), "2Jx"},
         {"redx", "", ""},
         0,
         4},
        {"a sequence given up at ESC takes nothing after it",
         {"\x1b[2\x1b[bbb"},
         {"bb", "", ""},
         0,
         2},
        {"C1 controls are left out",
         {"a\xC2\x80", "\xC2\x9B"
                       "5b"},
         {"a5b", "", ""},
         0,
         3},
        {"backspace and tab", {"abc\bX\tY"}, {"abX    Y", "", ""}, 0, 7},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(8, 3);
        for (const std::string& bytes : c.feeds)
            screen.feed(bytes);
        EXPECT_EQ(rows(screen), c.rows) << c.name;
        EXPECT_EQ(screen.cursorRow(), c.cursorRow) << c.name;
        EXPECT_EQ(screen.cursorCol(), c.cursorCol) << c.name;
    }
}

TEST(TerminalScreen, CellsCarryColoursAndAttributes) {
    TerminalScreen screen(10, 2);
    screen.feed("\x1b[1;31mR\x1b[0;7mV\x1b[0;38;2;1;2;3;48;5;21mT\x1b[0mn");
    TerminalCell red = screen.cell(0, 0);
    EXPECT_EQ(red.text, "R");
    EXPECT_TRUE(red.bold);
    EXPECT_FALSE(red.defaultForeground);
    EXPECT_GT((red.foreground >> 16) & 0xFF, (red.foreground >> 8) & 0xFF);
    EXPECT_TRUE(screen.cell(0, 1).reverse);
    TerminalCell rgb = screen.cell(0, 2);
    EXPECT_EQ(rgb.foreground, 0x010203u);
    EXPECT_FALSE(rgb.defaultBackground);
    TerminalCell plain = screen.cell(0, 3);
    EXPECT_TRUE(plain.defaultForeground);
    EXPECT_TRUE(plain.defaultBackground);
    EXPECT_FALSE(plain.bold);
    // Outside the grid: a blank cell, never a read past the end.
    for (auto [row, col] : {std::pair(-1, 0), std::pair(0, -1), std::pair(2, 0), std::pair(0, 10)})
        EXPECT_EQ(screen.cell(row, col), TerminalCell{}) << row << "," << col;
    EXPECT_EQ(screen.rowText(5), "");
}

TEST(TerminalScreen, FaintTextStaysFaintUntilNormalIntensityOrAReset) {
    // Each feed writes "ab" after what it says; which of the two cells is faint.
    struct Case {
        const char* what;
        std::vector<std::string> feeds;
        bool a, b;
    };
    const std::vector<Case> cases{
        {"SGR 2", {"\x1b[2ma\x1b[22mb"}, true, false},
        {"among other attributes", {"\x1b[1;2;31ma\x1b[0mb"}, true, false},
        {"a reset ends it", {"\x1b[2ma\x1b[mb"}, true, false},
        {"bold's end ends it too", {"\x1b[2ma\x1b[1;22mb"}, true, false},
        {"a sequence cut between two reads", {"\x1b[", "2ma", "\x1b[22mb"}, true, false},
        {"a colour numbered 2 is no faint", {"\x1b[38;5;2ma\x1b[48;2;2;2;2mb"}, false, false},
        {"nor is a cursor move by 2", {"\x1b[2Ca\x1b[2Db"}, false, false},
        {"plain text", {"ab"}, false, false},
        // Normal intensity is rewritten as two codes, which made these seventeen for libvterm.
        {"faint after normal intensity in a sequence of sixteen",
         {"\x1b[22;1;1;1;1;1;1;1;1;1;1;1;1;1;1;2mab"},
         true,
         true},
        {"normal intensity late in a sequence of sixteen",
         {"\x1b[2ma\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;22;4mb"},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalScreen screen(10, 2);
        for (const std::string& feed : c.feeds)
            screen.feed(feed);
        const std::string row = screen.rowText(0);
        const std::size_t at = row.find('a');
        ASSERT_NE(at, std::string::npos) << row;
        EXPECT_EQ(screen.cell(0, static_cast<int>(at)).faint, c.a);
        const int b = static_cast<int>(row.find('b'));
        EXPECT_EQ(screen.cell(0, b).faint, c.b);
    }
}

TEST(TerminalScreen, ResizingKeepsTheTextUnflowedWithinBounds) {
    TerminalScreen screen(10, 4);
    screen.feed("0123456789\r\nsecond");
    screen.resize(4, 2);
    EXPECT_EQ(rows(screen), (std::vector<std::string>{"0123", "seco"}));
    screen.resize(10, 4);
    EXPECT_EQ(screen.rowText(1).substr(0, 4), "seco");
    // A stranger's size is cut to what is kept, never zero or past the limit. One column is
    // shown as two: a wide character on a one-column grid would write past its row.
    screen.resize(0, -5);
    EXPECT_EQ(screen.cols(), TerminalScreen::minCols);
    EXPECT_EQ(screen.rows(), 1);
    screen.feed("\xE4\xB8\xAD\xE4\xB8\xAD");
    EXPECT_EQ(screen.rowText(0), "\xE4\xB8\xAD");
    screen.resize(1 << 30, 1 << 30);
    EXPECT_EQ(screen.cols(), TerminalScreen::maxCols);
    EXPECT_EQ(screen.rows(), TerminalScreen::maxRows);
    screen.feed("\x1b[9999;9999Hz");
    EXPECT_EQ(screen.cell(TerminalScreen::maxRows - 1, TerminalScreen::maxCols - 1).text, "z");
    // Shrunk under a cursor above the last written row, libvterm moved the cursor above the
    // grid, and the erase after it wrote outside its arrays.
    TerminalScreen shrunk(2, 11);
    shrunk.feed("abcdefghijkl\x1b[d");
    shrunk.resize(3, 1);
    shrunk.feed("\x1b[Kz");
    EXPECT_EQ(shrunk.rowText(0), "kz");
    // A scroll region from row 4 down, kept by libvterm past the end of a one-row grid: the
    // line feeds after it scrolled rows outside its arrays.
    TerminalScreen region(38, 9);
    region.feed("\x1b[4r");
    region.resize(16, 1);
    region.feed("\n\n\n\n\nend");
    EXPECT_EQ(region.rowText(0).substr(0, 3), "end");
}

TEST(TerminalScreen, TypedKeysAndClicksSendWhatTheProgramsModesAsk) {
    struct Case {
        const char* name;
        const char* modes; // fed first
        std::function<std::string(TerminalScreen&)> act;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"a letter", "", [](TerminalScreen& s) { return s.typeCharacter(U'a'); }, "a"},
        {"a letter beyond ASCII", "", [](TerminalScreen& s) { return s.typeCharacter(U'é'); }, "é"},
        {"control and a letter", "",
         [](TerminalScreen& s) {
             return s.typeCharacter(U'c', {false, false, true});
         },
         "\x03"},
        {"alt and a letter", "",
         [](TerminalScreen& s) {
             return s.typeCharacter(U'x', {false, true, false});
         },
         "\x1bx"},
        {"enter", "", [](TerminalScreen& s) { return s.typeKey(TerminalKey::enter); }, "\r"},
        {"backspace", "", [](TerminalScreen& s) { return s.typeKey(TerminalKey::backspace); },
         "\x7f"},
        {"up arrow", "", [](TerminalScreen& s) { return s.typeKey(TerminalKey::up); }, "\x1b[A"},
        {"up arrow in application cursor mode", "\x1b[?1h",
         [](TerminalScreen& s) { return s.typeKey(TerminalKey::up); }, "\x1bOA"},
        {"F5", "", [](TerminalScreen& s) { return s.typeKey(TerminalKey::f5); }, "\x1b[15~"},
        {"no character past Unicode", "",
         [](TerminalScreen& s) { return s.typeCharacter(char32_t(0x110000)); }, ""},
        {"a click without mouse reporting", "",
         [](TerminalScreen& s) { return s.mouseButton(1, true, 1, 2); }, ""},
        {"a click with button tracking in SGR form", "\x1b[?1002h\x1b[?1006h",
         [](TerminalScreen& s) { return s.mouseButton(1, true, 1, 2); }, "\x1b[<0;3;2M"},
        {"its release", "\x1b[?1002h\x1b[?1006h",
         [](TerminalScreen& s) {
             s.mouseButton(1, true, 1, 2);
             return s.mouseButton(1, false, 1, 2);
         },
         "\x1b[<0;3;2m"},
        {"a question the output asks is not answered with the next key", "\x1b[6n\x1b[c",
         [](TerminalScreen& s) { return s.typeCharacter(U'q'); }, "q"},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(20, 5);
        screen.feed(c.modes);
        EXPECT_EQ(c.act(screen), c.bytes) << c.name;
    }
    TerminalScreen titled(20, 5);
    titled.feed("\x1b]2;build logs\x07");
    EXPECT_EQ(titled.title(), "build logs");
}

TEST(TerminalScreen, RandomBytesNeverBreakTheGrid) {
    std::mt19937 random(7);
    TerminalScreen screen(30, 10);
    std::string bytes;
    // Escape-heavy noise, so that sequences start, nest and break off everywhere.
    const std::string alphabet = "\x1b[];?0123456789;mHJKhlPM@\x07\x08\r\n\xC3\xA9\xFF\xE4\x90 az";
    for (int chunk = 0; chunk < 200; ++chunk) {
        bytes.clear();
        for (int i = 0; i < 997; ++i)
            bytes += alphabet[random() % alphabet.size()];
        screen.feed(bytes);
    }
    EXPECT_EQ(screen.cols(), 30);
    EXPECT_EQ(screen.rows(), 10);
    EXPECT_GE(screen.cursorRow(), 0);
    EXPECT_LT(screen.cursorRow(), 10);
    EXPECT_GE(screen.cursorCol(), 0);
    EXPECT_LE(screen.cursorCol(), 30);
    screen.feed("\x1b"
                "c"
                "after");
    EXPECT_EQ(screen.rowText(0), "after");
}

TEST(PaneTerminalView, ThePanesGridStaysWhateverTheFrame) {
    PaneTerminalView view(8, 16);
    view.setFrameSize({400, 160});
    EXPECT_EQ(view.screen().cols(), 50);
    EXPECT_EQ(view.screen().rows(), 10);
    // The same size again does nothing, not even fitting the emulator to it.
    view.screen().resize(12, 3);
    view.setFrameSize({400, 160});
    EXPECT_EQ(view.screen().cols(), 12);

    view.grid = std::pair(100, 30);
    view.screen().resize(100, 30);
    view.setFrameSize({2000, 900});
    EXPECT_EQ(view.screen().cols(), 100);
    EXPECT_EQ(view.screen().rows(), 30);
    EXPECT_EQ(view.frameSizeForGrid(), (TerminalSize{800, 480}));
}

TEST(PaneTerminalView, TheGridARoomHoldsFitsWithTheHalfPointAShownGridIsGiven) {
    PaneTerminalView view(8, 16);
    struct Case {
        TerminalSize room;
        std::pair<int, int> grid;
    };
    for (const Case& c : std::vector<Case>{
             {{800.5, 480.5}, {100, 30}}, // exactly the grid and its half point
             {{800.4, 480.4}, {99, 29}},  // a hair short of it: one less each way
             {{803, 490}, {100, 30}},     // room to spare short of a whole cell
             {{3, 3}, {1, 1}},            // narrower than a cell: one cell still
             {{0, 0}, {1, 1}},
         }) {
        const std::pair<int, int> grid = view.gridFitting(c.room);
        EXPECT_EQ(grid, c.grid) << c.room.width << " x " << c.room.height;
        // What the pane then draws at fits the room (a room of a cell at least).
        if (c.room.width >= 8.5 && c.room.height >= 16.5) {
            EXPECT_LE(grid.first * 8 + 0.5, c.room.width);
            EXPECT_LE(grid.second * 16 + 0.5, c.room.height);
        }
    }
}

TEST(PaneTerminalView, CursorRequestsWhileFeedingAreHeldForTheModel) {
    PaneTerminalView view(8, 16);
    view.screen().feed("\x1b[?25l");
    EXPECT_EQ(view.cursorShown, false); // outside a feed it applies at once
    view.feeding = true;
    view.screen().feed("\x1b[?25h\x1b[?25l\x1b[?25h");
    view.feeding = false;
    EXPECT_EQ(view.cursorAsked, true);
    EXPECT_EQ(view.cursorShown, false);
}

TEST(PaneTerminalView, WheelEventsBecomeStepsAtTheCellUnderThePointer) {
    PaneTerminalView view(8, 16);
    view.grid = std::pair(10, 5);
    view.setFrameSize({80, 80}); // 10 columns of 8 points, 5 rows of 16
    std::vector<std::tuple<int, int, int>> steps;
    EXPECT_FALSE(view.handleWheel({0, 5, true, 1, 1})); // nobody listens yet
    view.onWheel = [&](int n, int col, int row) { steps.emplace_back(n, col, row); };

    // Precise scrolling of 0.4 rows, three times: one step on the third, 0.2 left over.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(view.handleWheel({0, 0.4 * 16, true, 20, 40}));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], std::make_tuple(1, 3, 3));
    EXPECT_NEAR(view.wheelRemainder, 0.2, 1e-9);

    // A mostly horizontal swipe passes on and forgets the remainder.
    EXPECT_FALSE(view.handleWheel({5, 1, true, 0, 0}));
    EXPECT_EQ(view.wheelRemainder, 0);

    struct Case {
        TerminalWheelEvent event;
        std::tuple<int, int, int> step;
    };
    const std::vector<Case> cases{
        {{0, 1, false, 0, 0}, {3, 1, 1}},        // a notch is three rows
        {{0, -0.5, false, 0, 0}, {-2, 1, 1}},    // halves round away from zero
        {{0, 1, false, 79.9, 79.9}, {3, 10, 5}}, // the very last pixel is the last cell
        {{0, 1, false, 500, -40}, {3, 10, 1}},   // outside the view: the nearest cell
    };
    for (const Case& c : cases) {
        steps.clear();
        EXPECT_TRUE(view.handleWheel(c.event));
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0], c.step);
    }
}
