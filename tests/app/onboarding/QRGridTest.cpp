// The QR code's module grid (checked against the symbol's fixed structure: its size and its three
// finder patterns), the reveal order from the centre out, and the dots of a partly drawn code.

#include "app/onboarding/QRGrid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tolvan;

namespace qrgrid {

/// Whether the 7 × 7 finder pattern (a dark ring, a light ring, a dark 3 × 3 core) sits with its
/// top-left module at (row, col), with its light separator inside the grid.
bool finderAt(const QRModules& grid, int row, int col) {
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
            const bool dark = ring != 2;
            if (grid[row + r][col + c] != dark)
                return false;
        }
    return true;
}

const std::string link = "https://testflight.apple.com/join/tolvan";

TEST(QRGrid, TheGridIsTheStandardSymbolOneCellPerModuleWithoutMargin) {
    for (const char* level : {"L", "M", "Q", "H"}) {
        const std::optional<QRModules> grid = QRGrid::modules(link, level);
        ASSERT_TRUE(grid) << level;
        const int size = static_cast<int>(grid->size());
        EXPECT_EQ((size - 21) % 4, 0) << size;
        for (const std::vector<bool>& row : *grid)
            ASSERT_EQ(static_cast<int>(row.size()), size);
        EXPECT_TRUE(finderAt(*grid, 0, 0)) << level;
        EXPECT_TRUE(finderAt(*grid, 0, size - 7)) << level;
        EXPECT_TRUE(finderAt(*grid, size - 7, 0)) << level;
        EXPECT_FALSE(finderAt(*grid, size - 7, size - 7)) << level;
        // The timing pattern alternates between the finders along row 6.
        for (int col = 8; col < size - 8; ++col)
            EXPECT_EQ((*grid)[6][col], col % 2 == 0) << col;
    }
    // A higher correction level needs at least as large a symbol; a short text fits version 1.
    EXPECT_GE(QRGrid::modules(link, "H")->size(), QRGrid::modules(link, "L")->size());
    EXPECT_EQ(QRGrid::modules("TOLVAN", "M")->size(), 21u);
    // Text beyond ASCII is encoded as its UTF-8 bytes.
    EXPECT_TRUE(QRGrid::modules("Ana’s iPhone ✦", "M"));
}

TEST(QRGrid, TextsAndLevelsThatMakeNoCodeGiveNoGrid) {
    EXPECT_FALSE(QRGrid::modules("", "M"));
    EXPECT_FALSE(QRGrid::modules(link, "X"));
    EXPECT_FALSE(QRGrid::modules(link, "m"));
    // More than the largest symbol holds.
    EXPECT_FALSE(QRGrid::modules(std::string(4000, 'x'), "M"));
    EXPECT_FALSE(QRGrid::modules(std::string(3000, 'x'), "H"));
    EXPECT_TRUE(QRGrid::modules(std::string(2000, 'x'), "L"));
}

TEST(QRGrid, TheRevealStartsNearestTheCentreAndKeepsRowOrderOnTies) {
    // Centre (1, 1.5): (1,1) and (1,2) tie nearest, then the four corners of the middle.
    const QRModules grid = {
        {true, false, false, true},
        {false, true, true, false},
        {true, false, false, false},
    };
    EXPECT_EQ(QRGrid::revealOrder(grid),
              (std::vector<QRCell>{{1, 1}, {1, 2}, {0, 0}, {0, 3}, {2, 0}}));
    EXPECT_TRUE(QRGrid::revealOrder({}).empty());
    EXPECT_TRUE(QRGrid::revealOrder({{}, {true}}).empty());
    EXPECT_TRUE(QRGrid::revealOrder({{false, false}}).empty());

    const QRModules code = *QRGrid::modules(link, "M");
    const std::vector<QRCell> order = QRGrid::revealOrder(code);
    std::size_t dark = 0;
    for (const std::vector<bool>& row : code)
        dark += static_cast<std::size_t>(std::count(row.begin(), row.end(), true));
    EXPECT_EQ(order.size(), dark);
    // The finder corners come last; the first cell is near the middle.
    const double middle = (static_cast<double>(code.size()) - 1) / 2;
    EXPECT_LT(std::hypot(order.front().row - middle, order.front().col - middle), 2.0);
    EXPECT_TRUE((order.back() == QRCell{0, 0}) ||
                (order.back() == QRCell{0, static_cast<int>(code.size()) - 1}) ||
                (order.back() == QRCell{static_cast<int>(code.size()) - 1, 0}));
}

struct RevealCase {
    double reveal;
    double share; // of the dark modules drawn
};

TEST(QRGrid, TheGlyphDrawsTheRevealedShareOfDotsTheNewestFaintest) {
    const std::size_t n = QRGrid::revealOrder(*QRGrid::modules(link, "M")).size();
    const RevealCase cases[] = {{0, 0},  {1, 1},     {1.5, 1},
                                {-1, 0}, {0.5, 0.5}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const RevealCase& c : cases)
        EXPECT_EQ((QRGlyph{link, c.reveal}.dots(190).size()),
                  static_cast<std::size_t>(std::floor(c.share * static_cast<double>(n))))
            << c.reveal;

    const std::size_t size = QRGrid::modules(link, "M")->size();
    const double m = 190.0 / static_cast<double>(size);
    const std::vector<QRGlyph::Dot> half = QRGlyph{link, 0.5}.dots(190);
    const std::vector<QRCell> order = QRGrid::revealOrder(*QRGrid::modules(link, "M"));
    ASSERT_GT(half.size(), 7u);
    for (std::size_t i = 0; i < half.size(); ++i)
        ASSERT_EQ(half[i].cell, order[i]);
    const QRGlyph::Dot& first = half.front();
    EXPECT_DOUBLE_EQ(first.diameter, 0.64 * m);
    EXPECT_DOUBLE_EQ(first.x, 0.5 * m + m * first.cell.col - 0.32 * m);
    EXPECT_DOUBLE_EQ(first.y, 0.5 * m + m * first.cell.row - 0.32 * m);
    EXPECT_DOUBLE_EQ(half.back().opacity, (1.0 / 6 + 0.15) * 0.85);
    EXPECT_DOUBLE_EQ(half[half.size() - 2].opacity, (2.0 / 6 + 0.15) * 0.85);
    EXPECT_DOUBLE_EQ(half[half.size() - 7].opacity, 0.85);
    EXPECT_DOUBLE_EQ(first.opacity, 0.85);

    EXPECT_TRUE((QRGlyph{"", 1}.dots(190).empty()));
    EXPECT_EQ((QRGlyph{link, 1}.accessibleName()), "QR code for " + link);
}

} // namespace qrgrid
