/*
 * Checks how cells work out their minimum sizes and then share out the space they are given.
 * Minimum sizes are gathered from the children upwards; for layout, a test first sets the outer
 * cell's rectangle and then runs the layout call, which writes the children's rectangles or the
 * label positions. Small fakes with fixed sizes stand in for real content, so each expected number
 * can be worked out by hand. The last test covers how label placement flags map to a location and
 * to the cell made for it.
 */
#include "layoutkernel/common/nodes/Cell.hpp"
#include "layoutkernel/common/nodes/NodeLabelLocation.hpp"

#include <gtest/gtest.h>

namespace celltests {

using namespace layout;
using A = ContainerArea;

namespace {

// Reports no properties and an unknown side, so only its size sets it apart. It stores the
// position it is given, which lets a test read back where a cell put it.
class FakeLabel : public LabelAdapter {
public:
    FakeLabel(double w, double h) : size_(w, h) {}
    Value getPropertyValue(const IProperty&) const override { return {}; }
    bool hasProperty(const IProperty&) const override { return false; }
    KVector getPosition() const override { return position_; }
    KVector getSize() const override { return size_; }
    void setSize(const KVector& s) override { size_ = s; }
    void setPosition(const KVector& p) override { position_ = p; }
    int getVolatileId() const override { return 0; }
    void setVolatileId(int) override {}
    LabelSide getSide() const override { return LabelSide::UNKNOWN; }
    std::string getText() const override { return ""; }

private:
    KVector size_, position_;
};

// The contributes flag governs width and height together. A cell made with false keeps its size
// but is left out of its container's minimum.
std::shared_ptr<AtomicCell> atomic(double w, double h, bool contributes = true) {
    auto cell = std::make_shared<AtomicCell>();
    cell->setMinimumContentAreaSize(std::make_shared<KVector>(w, h), false);
    cell->setContributesToMinimumWidth(contributes);
    cell->setContributesToMinimumHeight(contributes);
    return cell;
}

} // namespace

TEST(StripContainerCell, MinimumSizesCountOnlyContributingNonEmptySlots) {
    StripContainerCell strip(StripContainerCell::Strip::HORIZONTAL, false, 5);
    strip.getPadding().left = 2;
    strip.getPadding().right = 3;
    EXPECT_EQ(strip.getMinimumWidth(), 0); // empty: no padding either
    strip.setCell(A::begin, atomic(10, 1));
    strip.setCell(A::center, atomic(0, 1));
    strip.setCell(A::end, atomic(20, 1));
    // The centre has width 0, so it brings no gap of its own: 10 + 5 + 20 = 35, and the padding of
    // 2 + 3 gives 40.
    EXPECT_EQ(strip.getMinimumWidth(), 35 + 5);
    strip.symmetrical = true;
    // Symmetry widens begin to match end: 20 + 5 + 20 = 45, plus 5 of padding.
    EXPECT_EQ(strip.getMinimumWidth(), 45 + 5);
    strip.getCell(A::end)->setContributesToMinimumWidth(false);
    EXPECT_EQ(strip.getMinimumWidth(),
              10 + 10 + 5 + 5); // symmetry mirrors begin onto the ignored end

    // An empty atomic cell adds its padding only to a vertical strip's width.
    auto empty = atomic(0, 0);
    empty->getPadding().left = 7;
    StripContainerCell horizontal(StripContainerCell::Strip::HORIZONTAL, false, 5);
    horizontal.setCell(A::begin, empty);
    EXPECT_EQ(horizontal.getMinimumWidth(), 0);
    StripContainerCell vertical(StripContainerCell::Strip::VERTICAL, false, 5);
    vertical.setCell(A::begin, empty);
    EXPECT_EQ(vertical.getMinimumWidth(), 7);
}

TEST(StripContainerCell, CentreFillsTheRestOrOverhangsEvenly) {
    struct Case {
        double width, centerX, centerWidth;
    };
    // At width 100, begin and one gap take 25 and end starts at 90, so the centre runs from 25 to
    // 85. At width 40 the free stretch shrinks to nothing at x = 25, so the centre keeps its
    // minimum of 30 and reaches 15 past that point on both sides, starting at 10.
    for (auto c : {Case{100, 25, 60}, Case{40, 10, 30}}) {
        auto inner =
            std::make_shared<StripContainerCell>(StripContainerCell::Strip::VERTICAL, false, 0);
        auto end = atomic(10, 1);
        // Wrapping the end cell in a strip of its own shows that layout reaches grandchildren. The
        // inner strip has no padding, so both must end up at the same x.
        inner->setCell(A::begin, end);
        StripContainerCell strip(StripContainerCell::Strip::HORIZONTAL, false, 5);
        strip.setCell(A::begin, atomic(20, 1, false)); // ignored for sizes, still laid out
        strip.setCell(A::center, atomic(30, 1));
        strip.setCell(A::end, inner);
        strip.getCellRectangle().width = c.width;
        strip.layoutChildrenHorizontally();
        EXPECT_EQ(strip.getCell(A::begin)->getCellRectangle().x, 0);
        EXPECT_EQ(strip.getCell(A::begin)->getCellRectangle().width, 20);
        EXPECT_EQ(inner->getCellRectangle().x, c.width - 10);
        EXPECT_EQ(end->getCellRectangle().x, c.width - 10); // nested layout ran
        EXPECT_EQ(strip.getCell(A::center)->getCellRectangle().x, c.centerX);
        EXPECT_EQ(strip.getCell(A::center)->getCellRectangle().width, c.centerWidth);
    }
}

TEST(GridContainerCell, MinimumSizesAndLayout) {
    GridContainerCell grid(false, false, 2);
    grid.getPadding().left = grid.getPadding().right = 1;
    grid.setCenterCellMinimumSize(KVector(50, 20));
    // The 50 of the centre plus 1 of padding on either side; the empty outer slots add no gaps.
    EXPECT_EQ(grid.getMinimumWidth(), 52);
    EXPECT_EQ(grid.getMinimumHeight(), 20);

    GridContainerCell only(false, false, 2);
    only.getPadding().left = 4;
    only.setOnlyCenterCellContributesToMinimumSize(true);
    only.setCell(A::begin, A::begin, atomic(30, 30));
    // The 30 by 30 corner cell is ignored and no centre size was set, so nothing is left to count
    // and the left padding of 4 drops out too.
    EXPECT_EQ(only.getMinimumWidth(), 0);
    EXPECT_EQ(only.getMinimumHeight(), 0);

    // Tabular grids share column widths between rows; others size each row alone.
    for (bool tabular : {false, true}) {
        GridContainerCell g(tabular, false, 0);
        auto wide = atomic(40, 5), narrow = atomic(10, 5), right = atomic(10, 5);
        g.setCell(A::begin, A::begin, wide);
        g.setCell(A::end, A::begin, narrow);
        g.setCell(A::end, A::end, right);
        // The first argument of setCell is the row, the second the column. Sized row by row, the
        // widest row counts: max(40, 10 + 10) = 40. With shared columns, the widest cell of each
        // column counts: 40 + 10 = 50.
        EXPECT_EQ(g.getMinimumWidth(), tabular ? 50 : 40);
        g.getCellRectangle() = DavRectangle(0, 0, 100, 40);
        g.layoutChildrenHorizontally();
        g.layoutChildrenVertically();
        EXPECT_EQ(narrow->getCellRectangle().width, tabular ? 40 : 10);
        EXPECT_EQ(right->getCellRectangle().x, 90);
        EXPECT_EQ(right->getCellRectangle().y, 35);
        // The outer rows take 5 each from the height of 40, leaving 30 from y = 5. Shared columns
        // also reserve 40 on the left and 10 on the right of the middle row, leaving 50; otherwise
        // that row has no neighbours and spans all 100.
        EXPECT_EQ(g.getCenterCellRectangle(),
                  DavRectangle(tabular ? 40 : 0, 5, tabular ? 50 : 100, 30));
    }
}

TEST(LabelCell, StacksOrLinesUpItsLabels) {
    struct Case {
        bool stacked;
        KVector content;
        KVector second;
    };
    // Content sizes for labels of 10 by 4 and 6 by 5 with a gap of 2: stacked, the wider label and
    // 4 + 2 + 5 = 11; side by side, 10 + 2 + 6 = 18 and the taller label. Padding is not part of
    // the content size, and is added by getMinimumWidth().
    for (auto c : {Case{true, KVector(10, 11), KVector(14, 25.5)},
                   Case{false, KVector(18, 5), KVector(18, 23.5)}}) {
        LabelCell cell(2, c.stacked);
        auto first = std::make_shared<FakeLabel>(10, 4), second = std::make_shared<FakeLabel>(6, 5);
        cell.addLabel(first);
        cell.addLabel(second);
        EXPECT_EQ(cell.minimumContentAreaSize, c.content);
        cell.getPadding().left = 2;
        cell.getPadding().top = 1;
        EXPECT_EQ(cell.getMinimumWidth(), c.content.x + 2);
        cell.getCellRectangle() = DavRectangle(0, 10, 30, 30);
        cell.applyLabelLayout();
        EXPECT_EQ(second->getPosition(), c.second) << (c.stacked ? "stacked" : "side by side");
    }
}

TEST(NodeLabelLocation, PlacementsAndTheirCells) {
    using P = NodeLabelPlacement;
    using L = NodeLabelLocation;
    struct Case {
        P placement;
        L location;
    };
    auto of = [](std::initializer_list<P> flags) {
        P set;
        for (P f : flags)
            set.insert(f);
        return set;
    };
    // Without an inside flag the location is an outside one. If one axis carries two flags, left
    // wins over right and top over bottom. Leaving out an axis gives UNDEFINED, and so does
    // outside with both axes centred, which points to no side of the node.
    for (auto c :
         {Case{of({P::hCenter(), P::vTop()}), L::OUT_T_C},
          Case{of({P::inside(), P::hRight(), P::vBottom()}), L::IN_B_R},
          Case{of({P::inside(), P::hLeft(), P::hRight(), P::vCenter()}), L::IN_C_L},
          Case{of({P::inside(), P::vCenter()}), L::UNDEFINED}, Case{of({P::hLeft()}), L::UNDEFINED},
          Case{of({P::vTop(), P::vBottom(), P::hRight()}), L::OUT_T_R},
          Case{of({P::outside(), P::vCenter(), P::hRight()}), L::OUT_R_C},
          Case{of({P::outside(), P::vCenter(), P::hCenter()}), L::UNDEFINED}})
        EXPECT_EQ(fromNodeLabelPlacement(c.placement), c.location) << static_cast<int>(c.location);

    EXPECT_EQ(allNodeLabelLocations().back(), L::UNDEFINED);
    EXPECT_TRUE(isInsideLocation(L::IN_C_C));
    EXPECT_FALSE(isInsideLocation(L::UNDEFINED));
    EXPECT_EQ(getOutsideSide(L::OUT_L_B), PortSide::WEST);
    // Row and column are separate answers: a label right of the node and centred vertically sits
    // in the middle row and the end column.
    EXPECT_EQ(containerRow(L::OUT_R_C), ContainerArea::center);
    EXPECT_EQ(containerColumn(L::OUT_R_C), ContainerArea::end);
    EXPECT_EQ(verticalAlignment(L::IN_C_R), VerticalLabelAlignment::top);
    auto cell = makeLabelCell(3, L::OUT_B_R);
    EXPECT_EQ(cell->horizontalAlignment, HorizontalLabelAlignment::right);
    EXPECT_EQ(cell->verticalAlignment, VerticalLabelAlignment::bottom);
    EXPECT_EQ(cell->gap, 3);
}

} // namespace celltests
