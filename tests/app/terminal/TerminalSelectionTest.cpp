// What a mouse selection on the live terminal copies and what a Ctrl+click there opens, on a real
// emulator fed with the output a program would print.

#include "app/terminal/TerminalSelection.hpp"
#include "app/terminal/TerminalScreen.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

/// A 30 × 4 screen showing `output`.
std::unique_ptr<TerminalScreen> screenWith(const std::string& output) {
    auto screen = std::make_unique<TerminalScreen>(30, 4);
    screen->feed(output);
    return screen;
}

} // namespace

TEST(TerminalSelection, TextReadsRowsAsTheTerminalShowsThem) {
    // Row 0 "make all", row 1 "ok  日本 done", row 2 empty, row 3 "tail".
    auto screen = screenWith("make all\r\nok  \xe6\x97\xa5\xe6\x9c\xac done\r\n\r\ntail");
    struct Case {
        TerminalCellPoint anchor;
        TerminalCellPoint extent;
        std::string text;
    };
    const Case cases[] = {
        {{0, 0}, {0, 3}, "make"},
        {{0, 3}, {0, 0}, "make"},                     // dragged backwards
        {{0, 5}, {1, 1}, "all\nok"},                  // the first row's trailing blanks dropped
        {{1, 4}, {1, 7}, "\xe6\x97\xa5\xe6\x9c\xac"}, // two wide characters once each
        {{1, 5}, {1, 6}, "\xe6\x97\xa5\xe6\x9c\xac"}, // from a wide character's right half
        {{1, 9}, {3, 1}, "done\n\nta"},               // an empty row in the middle stays a row
        {{0, 15}, {0, 19}, ""},                       // only blanks
        {{-3, 4}, {0, 3}, "make"},                    // an end above the grid starts at its top
        {{3, 0}, {9, 50}, "tail"},                    // an end below it ends at its bottom
        {{0, 7}, {0, 99}, "l"},                       // beyond the last column: to the edge
    };
    for (const Case& c : cases)
        EXPECT_EQ((TerminalSelection{c.anchor, c.extent}.text(*screen)), c.text)
            << c.anchor.row << "," << c.anchor.col << " to " << c.extent.row << "," << c.extent.col;
}

TEST(TerminalSelection, ContainsWholeRowsBetweenItsEnds) {
    TerminalSelection s{{2, 5}, {0, 3}};
    EXPECT_TRUE(s.contains({0, 3}));
    EXPECT_TRUE(s.contains({1, 0}));
    EXPECT_TRUE(s.contains({1, 29}));
    EXPECT_TRUE(s.contains({2, 5}));
    EXPECT_FALSE(s.contains({0, 2}));
    EXPECT_FALSE(s.contains({2, 6}));
}

TEST(TerminalLinks, TheAddressUnderTheCell) {
    // "see https://ex.org/a b" on row 0, "at localhost:8080." on row 1, a wide character before
    // an address on row 2.
    auto screen = screenWith("see https://ex.org/a b\r\nat localhost:8080.\r\n"
                             "\xe6\x97\xa5 http://x.io\r\nno links here");
    struct Case {
        TerminalCellPoint cell;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {{0, 3}, std::nullopt},            // the space before it
        {{0, 4}, "https://ex.org/a"},      // its first character
        {{0, 19}, "https://ex.org/a"},     // its last character
        {{0, 20}, std::nullopt},           // after it
        {{1, 3}, "http://localhost:8080"}, // a bare local address; the full stop is no part
        {{1, 17}, std::nullopt},
        {{2, 3}, "http://x.io"}, // columns, not bytes, after a wide character
        {{2, 13}, "http://x.io"},
        {{2, 14}, std::nullopt},
        {{3, 5}, std::nullopt},
        {{9, 0}, std::nullopt}, // outside the grid
        {{0, -1}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalLinks::linkAt(*screen, c.cell), c.url) << c.cell.row << "," << c.cell.col;
}
