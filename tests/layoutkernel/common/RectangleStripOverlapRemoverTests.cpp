/*
 * Checks how rectangles that overlap along a line are stacked apart, in four directions, with gaps
 * and with ties. A remover takes optional settings and then rectangles by reference;
 * removeOverlaps moves the caller's own rectangles and returns the depth of the whole stack. The
 * assertions therefore read the rectangles as well as the result.
 */
#include "layoutkernel/common/compaction/RectangleStripOverlapRemover.hpp"

#include <gtest/gtest.h>

namespace rectanglestripoverlapremovertests {

using namespace layout;
using Direction = RectangleStripOverlapRemover::OverlapRemovalDirection;

TEST(RectangleStripOverlapRemover, StacksOverlappingRectanglesAwayFromTheLine) {
    EXPECT_EQ(RectangleStripOverlapRemover::create(Direction::down)->removeOverlaps(), 0);

    DavRectangle single(0, 0, 10, 4);
    EXPECT_EQ(RectangleStripOverlapRemover::create(Direction::down)
                  ->withStartCoordinate(100)
                  .addRectangle(single)
                  .removeOverlaps(),
              4);
    EXPECT_EQ(single.y, 100);
    // Going up, the start coordinate is the lower edge, so y becomes 100 - 4 = 96. The y of 100
    // left by the run before plays no part.
    RectangleStripOverlapRemover::create(Direction::up)
        ->withStartCoordinate(100)
        .addRectangle(single)
        .removeOverlaps();
    EXPECT_EQ(single.y, 96);

    // The x ranges 0 to 10 and 5 to 15 overlap, so b goes below a with the default gap of 5: 100 +
    // 4 + 5 = 109. The result counts the gap too: 4 + 5 + 6 = 15.
    DavRectangle a(0, 0, 10, 4), b(5, 0, 10, 6);
    auto down = RectangleStripOverlapRemover::create(Direction::down);
    EXPECT_EQ(down->withStartCoordinate(100).addRectangle(a).addRectangle(b).removeOverlaps(), 15);
    EXPECT_EQ(a.y, 100);
    EXPECT_EQ(b.y, 109);

    // Sideways: only x changes, and the strip runs along y.
    DavRectangle c(0, 0, 8, 3), d(0, 2, 6, 4);
    auto right = RectangleStripOverlapRemover::create(Direction::right);
    // Widths now make up the depth: 8 + 5 + 6 = 19, and d starts at 50 + 8 + 5 = 63.
    EXPECT_EQ(right->withStartCoordinate(50).addRectangle(c).addRectangle(d).removeOverlaps(), 19);
    EXPECT_EQ(c.x, 50);
    EXPECT_EQ(d.x, 63);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(d.y, 2);
    DavRectangle e(0, 0, 8, 3);
    RectangleStripOverlapRemover::create(Direction::left)
        ->withStartCoordinate(50)
        .addRectangle(e)
        .removeOverlaps();
    EXPECT_EQ(e.x, 42);
}

TEST(RectangleStripOverlapRemover, TouchingGapsAndOrder) {
    struct Case {
        double secondX;
        double secondY;
    };
    for (auto [x, expectedY] : {Case{10, 9}, Case{11, 0}}) {
        DavRectangle first(0, 0, 10, 4), second(x, 0, 10, 4);
        RectangleStripOverlapRemover::create(Direction::down)
            ->addRectangle(first)
            .addRectangle(second)
            .removeOverlaps();
        EXPECT_EQ(first.y, 0);
        EXPECT_EQ(second.y, expectedY) << "second at x " << x;
    }
    // The vertical gap is the second value; equal x stacks in the order of adding.
    DavRectangle p(0, 0, 10, 4), q(0, 0, 10, 4);
    // q is added first and keeps the line; p lands at 4 + 9 = 13.
    RectangleStripOverlapRemover::create(Direction::down)
        ->withGap(1, 9)
        .addRectangle(q)
        .addRectangle(p)
        .removeOverlaps();
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(p.y, 13);
}

} // namespace rectanglestripoverlapremovertests
