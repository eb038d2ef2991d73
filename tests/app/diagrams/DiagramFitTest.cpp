// Where a diagram stands in a view, the view's pixel size, and which preparation is still wanted.

#include "app/diagrams/DiagramFit.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace diagramfittest {

using tolvan::diagrams::fitDiagram;
using tolvan::diagrams::pixelSizeOf;

// The scale is the smaller of the two side ratios, and the spare length on the other side is
// halved. For 800x100 around 200x100 the ratios are 4 and 1, so the scale is 1 and the 600 left
// across gives dx 300.
TEST(DiagramFit, ScalesToTheLimitingSideAndCentresTheOther) {
    struct Case {
        double viewW, viewH, diagramW, diagramH, scale, dx, dy;
    } cases[] = {
        {300, 300, 200, 100, 1.5, 0, 75}, // enlarged, 75 above and below
        {100, 400, 200, 100, 0.5, 0, 175},
        {800, 100, 200, 100, 1, 300, 0},
    };
    for (const auto& c : cases) {
        const auto fit = fitDiagram(c.viewW, c.viewH, c.diagramW, c.diagramH);
        ASSERT_TRUE(fit);
        EXPECT_DOUBLE_EQ(fit->scale, c.scale);
        EXPECT_DOUBLE_EQ(fit->dx, c.dx);
        EXPECT_DOUBLE_EQ(fit->dy, c.dy);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A view or diagram without area has no fit, and neither has NaN, which a plain "<= 0" test
    // would let through.
    EXPECT_FALSE(fitDiagram(0, 100, 10, 10));
    EXPECT_FALSE(fitDiagram(100, 100, 0, 10));
    EXPECT_FALSE(fitDiagram(nan, 100, 10, 10));
}

TEST(DiagramFit, PixelSizesRoundUpAndStayWithinOneImage) {
    EXPECT_EQ(pixelSizeOf(100.2, 50, 2), (tolvan::diagrams::PixelSize{201, 100}));
    EXPECT_EQ(pixelSizeOf(100, 50, 0), (tolvan::diagrams::PixelSize{100, 50})); // no ratio: 1
    EXPECT_FALSE(pixelSizeOf(0, 50, 1));
    // At ratio 2 this would be 40000x20000; both sides shrink by 8192/40000, so the 2:1 shape
    // survives the limit.
    const auto huge = pixelSizeOf(20000, 10000, 2, 8192);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->width, 8192);
    EXPECT_EQ(huge->height, 4096);
}

TEST(DiagramFit, OnlyTheLatestRequestIsTaken) {
    tolvan::diagrams::LatestRequest requests;
    // Taking a second ticket makes the first stale, whichever work finishes first.
    const auto first = requests.next();
    const auto second = requests.next();
    EXPECT_FALSE(requests.isLatest(first)); // finished late: dropped
    EXPECT_TRUE(requests.isLatest(second));
}

} // namespace diagramfittest
