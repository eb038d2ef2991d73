/*
 * Sizes and places nested cells in two phases. Minimum sizes are asked for from the outside and
 * computed from the children upwards; then a container whose cellRectangle is already set divides
 * it among its children. The horizontal phase touches only x and width and the vertical one only y
 * and height, so each can run without the other. Strips and grids both reduce an axis to three
 * extents, begin, centre and end, and share the helpers that add them up and distribute them.
 * Label cells position their labels last, once their own rectangle is final.
 */
#include "layoutkernel/common/nodes/Cell.hpp"

#include <algorithm>

namespace layout {

namespace {

// Indices into the three-element arrays for begin, centre and end. ContainerArea values are cast
// to the same indices, so the two numberings have to agree.
constexpr std::size_t B = 0, C = 1, E = 2;

// Counts a gap only between entries above zero, so an empty slot costs nothing: {10, 0, 20} with a
// gap of 5 gives 35, and {10, 0, 0} gives 10.
double sumWithGap(const std::array<double, 3>& values, double gap) {
    double sum = 0;
    int positive = 0;
    for (double v : values)
        if (v > 0) {
            sum += v;
            ++positive;
        }
    if (positive >= 2)
        sum += gap * (positive - 1);
    return sum;
}

// Gives both outer slots the larger extent so that the centre sits in the middle. An empty side is
// reserved space too: {0, 30, 20} becomes {20, 30, 20}.
void symmetrize(std::array<double, 3>& v) {
    double m = std::max(v[B], v[E]);
    v[B] = v[E] = m;
}

} // namespace

// Padding is included even when the content is empty; minWidthOfCell is where such a cell is
// turned into 0.
double AtomicCell::getMinimumWidth() const {
    return minimumContentAreaSize->x + padding->left + padding->right;
}

double AtomicCell::getMinimumHeight() const {
    return minimumContentAreaSize->y + padding->top + padding->bottom;
}

// Without padding the caller's object itself is adopted, so later changes to it show up here. With
// padding, the existing size object is updated in place and therefore has to be set already.
// Padding is taken off as it stands now: 100 wide with 5 on each side stores 90, and
// getMinimumWidth returns 100 again.
void AtomicCell::setMinimumContentAreaSize(std::shared_ptr<KVector> size, bool includesPadding) {
    if (!includesPadding) {
        minimumContentAreaSize = std::move(size);
        return;
    }
    minimumContentAreaSize->x = size->x - padding->left - padding->right;
    minimumContentAreaSize->y = size->y - padding->top - padding->bottom;
}

double LabelCell::getMinimumWidth() const {
    return minimumContentAreaSize.x + padding->left + padding->right;
}

double LabelCell::getMinimumHeight() const {
    return minimumContentAreaSize.y + padding->top + padding->bottom;
}

// Grows the content size as labels arrive: the extents add up along the stacking direction and the
// largest counts across it. In horizontal mode, labels of 40 by 10 and 30 by 12 with a gap of 2
// give 40 by 24. Mode and gap should be set before the first label, since sums already made are
// not redone.
void LabelCell::addLabel(std::shared_ptr<LabelAdapter> label) {
    // Measured before the pointer is moved into the list, after which label is empty.
    KVector size = label->getSize();
    labels.push_back(std::move(label));
    auto& c = minimumContentAreaSize;
    if (horizontalLayoutMode) {
        c.x = std::max(c.x, size.x);
        c.y += size.y;
    } else {
        c.x += size.x;
        c.y = std::max(c.y, size.y);
    }
    // The first label brings no gap; each later one adds the gap that separates it from its
    // predecessor.
    if (labels.size() >= 2) {
        if (horizontalLayoutMode)
            c.y += gap;
        else
            c.x += gap;
    }
}

// Reads cellRectangle, so both layout phases of the enclosing container must have run before this.
void LabelCell::applyLabelLayout() {
    if (horizontalLayoutMode)
        applyHorizontalModeLabelLayout();
    else
        applyVerticalModeLabelLayout();
}

// Stacks the labels downwards. The vertical alignment moves the stack as one block, using the
// height that addLabel accumulated: a block of 24 centred in a height of 100 starts 38 below the
// top.
void LabelCell::applyHorizontalModeLabelLayout() {
    const DavRectangle& r = cellRectangle;
    const DavPadding& p = *padding;
    double y = r.y;
    if (verticalAlignment == VerticalLabelAlignment::center)
        y = r.y + (r.height - minimumContentAreaSize.y) / 2;
    else if (verticalAlignment == VerticalLabelAlignment::bottom)
        y = r.y + r.height - minimumContentAreaSize.y;
    // Horizontal alignment is worked out per label from its own width, so labels of different
    // widths can line up on the chosen side.
    for (const auto& label : labels) {
        KVector s = label->getSize();
        double x = r.x + p.left;
        if (horizontalAlignment == HorizontalLabelAlignment::center)
            x = r.x + p.left + (r.width - s.x) / 2;
        else if (horizontalAlignment == HorizontalLabelAlignment::right)
            x = r.x + r.width - p.right - s.x;
        label->setPosition(KVector(x, y));
        // Advances by the same height and gap that addLabel summed, which keeps the stack as tall
        // as the block placed above.
        y += s.y + gap;
    }
}

// The same scheme with the axes swapped: labels run left to right, the block is aligned by its
// accumulated width, and each label is aligned vertically by its own height.
void LabelCell::applyVerticalModeLabelLayout() {
    const DavRectangle& r = cellRectangle;
    const DavPadding& p = *padding;
    double x = r.x;
    if (horizontalAlignment == HorizontalLabelAlignment::center)
        x = r.x + (r.width - minimumContentAreaSize.x) / 2;
    else if (horizontalAlignment == HorizontalLabelAlignment::right)
        x = r.x + r.width - minimumContentAreaSize.x;
    for (const auto& label : labels) {
        KVector s = label->getSize();
        double y = r.y + p.top;
        if (verticalAlignment == VerticalLabelAlignment::center)
            y = r.y + p.top + (r.height - s.y) / 2;
        else if (verticalAlignment == VerticalLabelAlignment::bottom)
            y = r.y + r.height - p.bottom - s.y;
        label->setPosition(KVector(x, y));
        x += s.x + gap;
    }
}

// Returns 0 for a missing cell, for one that opts out while the flag is respected, and for an
// atomic cell without content width. The last case matters because such a cell would still report
// its padding, and a positive extent also earns a gap in sumWithGap. Minimum sizes respect the
// flag; layout does not, so a cell that opted out still receives room.
double ContainerCell::minWidthOfCell(const Cell* cell, bool respectContributionFlag) {
    if (!cell || (respectContributionFlag && !cell->contributesToMinimumWidth))
        return 0;
    if (auto* atomic = dynamic_cast<const AtomicCell*>(cell))
        if (atomic->minimumContentAreaSize->x == 0)
            return 0;
    return cell->getMinimumWidth();
}

double ContainerCell::minHeightOfCell(const Cell* cell, bool respectContributionFlag) {
    if (!cell || (respectContributionFlag && !cell->contributesToMinimumHeight))
        return 0;
    if (auto* atomic = dynamic_cast<const AtomicCell*>(cell))
        if (atomic->minimumContentAreaSize->y == 0)
            return 0;
    return cell->getMinimumHeight();
}

// A missing cell is ignored, which lets callers pass slots without checking them. The y and height
// are left for the vertical phase.
void ContainerCell::applyHorizontalLayout(Cell* cell, double x, double width) {
    if (!cell)
        return;
    cell->cellRectangle.x = x;
    cell->cellRectangle.width = width;
}

void ContainerCell::applyVerticalLayout(Cell* cell, double y, double height) {
    if (!cell)
        return;
    cell->cellRectangle.y = y;
    cell->cellRectangle.height = height;
}

std::array<double, 3> StripContainerCell::minCellWidths(bool respect) const {
    std::array<double, 3> w{};
    for (std::size_t i = 0; i < 3; ++i)
        w[i] = minWidthOfCell(cells[i].get(), respect);
    // Done after the flags are applied, so a side that opted out still takes on the size of the
    // opposite side.
    if (symmetrical)
        symmetrize(w);
    return w;
}

std::array<double, 3> StripContainerCell::minCellHeights(bool respect) const {
    std::array<double, 3> h{};
    for (std::size_t i = 0; i < 3; ++i)
        h[i] = minHeightOfCell(cells[i].get(), respect);
    if (symmetrical)
        symmetrize(h);
    return h;
}

// Along the strip the extents and gaps add up; across it the widest contributing cell decides.
double StripContainerCell::getMinimumWidth() const {
    double width = 0;
    if (containerMode == Strip::HORIZONTAL) {
        width = sumWithGap(minCellWidths(true), gap);
    } else {
        for (const auto& cell : cells)
            if (cell && cell->contributesToMinimumWidth)
                width = std::max(width, cell->getMinimumWidth());
    }
    // A strip with nothing to show reports 0 without its padding, so an enclosing container gives
    // it neither room nor a gap.
    return width > 0 ? width + padding->left + padding->right : 0;
}

double StripContainerCell::getMinimumHeight() const {
    double height = 0;
    if (containerMode == Strip::VERTICAL) {
        height = sumWithGap(minCellHeights(true), gap);
    } else {
        for (const auto& cell : cells)
            if (cell && cell->contributesToMinimumHeight)
                height = std::max(height, cell->getMinimumHeight());
    }
    return height > 0 ? height + padding->top + padding->bottom : 0;
}

namespace {

// Lays three extents along one axis: begin at the start, end at the far side, centre filling
// the rest and overhanging equally on both sides when it does not fit. Returns the centre's
// start, and writes the free extent.
struct Along {
    // beginWithGap is the begin extent including its gap, or 0 when there is no begin; the grid
    // uses it to locate its centre area.
    double beginPos, endPos, centerPos, centerExtent, free, beginWithGap;
};

// With start 0, extent 100, lead and trail 5, gap 10 and extents {20, 30, 10}, begin is at 5, end
// at 85, and 40 remains free, so the centre covers 35 to 75. If the centre needed 60 it would
// cover 25 to 85, overhanging by 10 on either side. The extents come by value because gaps are
// added to them here, while callers go on using their own array for the cell sizes.
Along distribute(std::array<double, 3> w, double start, double extent, double lead, double trail,
                 double gap) {
    Along a{};
    a.beginPos = start + lead;
    // Computed before the gap is added to the end extent below; afterwards the end cell would be
    // shifted inwards by the gap.
    a.endPos = start + extent - trail - w[E];
    double free = extent - lead - trail;
    if (w[B] > 0) {
        w[B] += gap;
        free -= w[B];
    }
    if (w[E] > 0) {
        w[E] += gap;
        free -= w[E];
    }
    // The centre takes at least the free space, and more if its content asks for it.
    a.centerExtent = std::max(w[C], free);
    a.centerPos = start + lead + w[B] - (a.centerExtent - free) / 2;
    a.free = free;
    a.beginWithGap = w[B];
    return a;
}

} // namespace

void StripContainerCell::layoutChildrenHorizontally() {
    const DavRectangle& r = cellRectangle;
    const DavPadding& p = *padding;
    if (containerMode == Strip::HORIZONTAL) {
        // Contribution flags are ignored here: they affect the minimum size, not whether a cell
        // gets space.
        auto w = minCellWidths(false);
        Along a = distribute(w, r.x, r.width, p.left, p.right, gap);
        applyHorizontalLayout(cells[B].get(), a.beginPos, w[B]);
        applyHorizontalLayout(cells[E].get(), a.endPos, w[E]);
        applyHorizontalLayout(cells[C].get(), a.centerPos, a.centerExtent);
    } else {
        for (const auto& cell : cells)
            applyHorizontalLayout(cell.get(), r.x + p.left, r.width - p.left - p.right);
    }
    // Nested containers come last because they divide their own cellRectangle, which has only just
    // been set. Empty slots drop out, as a dynamic_cast of null yields null.
    for (const auto& cell : cells)
        if (auto* container = dynamic_cast<ContainerCell*>(cell.get()))
            container->layoutChildrenHorizontally();
}

// Repeats the horizontal phase on the other axis: a vertical strip is distributed, and otherwise
// every cell gets the full height inside the padding.
void StripContainerCell::layoutChildrenVertically() {
    const DavRectangle& r = cellRectangle;
    const DavPadding& p = *padding;
    if (containerMode == Strip::VERTICAL) {
        auto h = minCellHeights(false);
        Along a = distribute(h, r.y, r.height, p.top, p.bottom, gap);
        applyVerticalLayout(cells[B].get(), a.beginPos, h[B]);
        applyVerticalLayout(cells[E].get(), a.endPos, h[E]);
        applyVerticalLayout(cells[C].get(), a.centerPos, a.centerExtent);
    } else {
        for (const auto& cell : cells)
            applyVerticalLayout(cell.get(), r.y + p.top, r.height - p.top - p.bottom);
    }
    for (const auto& cell : cells)
        if (auto* container = dynamic_cast<ContainerCell*>(cell.get()))
            container->layoutChildrenVertically();
}

double GridContainerCell::sumWithGaps(const std::array<double, 3>& values) const {
    return sumWithGap(values, gap);
}

// With a row, only that row's cell is measured; without one, the widest cell of the whole column
// counts.
double GridContainerCell::minWidthOfColumn(ContainerArea column, std::optional<ContainerArea> row,
                                           bool respect) const {
    const auto col = static_cast<std::size_t>(column);
    double width = 0;
    if (row) {
        width = minWidthOfCell(cells[static_cast<std::size_t>(*row)][col].get(), respect);
    } else {
        for (std::size_t r = 0; r < 3; ++r)
            width = std::max(width, minWidthOfCell(cells[r][col].get(), respect));
    }
    // A lower bound on the centre column for whichever row is asked, independent of contribution
    // flags and of whether the cell exists.
    if (column == ContainerArea::center && centerCellMinimumSize)
        width = std::max(width, centerCellMinimumSize->x);
    return width;
}

std::array<double, 3> GridContainerCell::minColumnWidths(std::optional<ContainerArea> row,
                                                         bool respect) const {
    std::array<double, 3> w{minWidthOfColumn(ContainerArea::begin, row, respect),
                            minWidthOfColumn(ContainerArea::center, row, respect),
                            minWidthOfColumn(ContainerArea::end, row, respect)};
    if (symmetrical)
        symmetrize(w);
    return w;
}

// Always looks at all three columns, since the cells of a row share one height whether or not the
// grid is tabular.
double GridContainerCell::minHeightOfRow(ContainerArea row, bool respect) const {
    const auto r = static_cast<std::size_t>(row);
    double height = 0;
    for (std::size_t c = 0; c < 3; ++c)
        height = std::max(height, minHeightOfCell(cells[r][c].get(), respect));
    if (row == ContainerArea::center && centerCellMinimumSize)
        height = std::max(height, centerCellMinimumSize->y);
    return height;
}

std::array<double, 3> GridContainerCell::minRowHeights(bool respect) const {
    std::array<double, 3> h{minHeightOfRow(ContainerArea::begin, respect),
                            minHeightOfRow(ContainerArea::center, respect),
                            minHeightOfRow(ContainerArea::end, respect)};
    if (symmetrical)
        symmetrize(h);
    return h;
}

// A tabular grid adds up the widest cell of each column, while otherwise each row is summed alone
// and the widest row wins. With rows {10, 0, 0} and {0, 0, 20} and a gap of 5, that is 35 against
// 20. If only the centre counts, its explicit minimum size takes precedence over the cell's own.
double GridContainerCell::getMinimumWidth() const {
    double width = 0;
    if (onlyCenterCellContributesToMinimumSize) {
        if (centerCellMinimumSize)
            width = centerCellMinimumSize->x;
        else if (const auto& centre = cells[C][C])
            width = centre->getMinimumWidth();
    } else if (tabular) {
        width = sumWithGaps(minColumnWidths(std::nullopt, true));
    } else {
        for (auto row : {ContainerArea::begin, ContainerArea::center, ContainerArea::end})
            width = std::max(width, sumWithGaps(minColumnWidths(row, true)));
    }
    return width > 0 ? width + padding->left + padding->right : 0;
}

// Needs no tabular case, as row heights are common to all columns either way.
double GridContainerCell::getMinimumHeight() const {
    double height = 0;
    if (onlyCenterCellContributesToMinimumSize) {
        if (centerCellMinimumSize)
            height = centerCellMinimumSize->y;
        else if (const auto& centre = cells[C][C])
            height = centre->getMinimumHeight();
    } else {
        height = sumWithGaps(minRowHeights(true));
    }
    return height > 0 ? height + padding->top + padding->bottom : 0;
}

// distribute works on a copy of the widths, so the values passed on to the begin and end cells are
// still without gaps.
void GridContainerCell::applyWidthsToRow(ContainerArea row, std::array<double, 3> w) {
    const DavRectangle& r = cellRectangle;
    const DavPadding& p = *padding;
    auto& cellsOfRow = cells[static_cast<std::size_t>(row)];
    Along a = distribute(w, r.x, r.width, p.left, p.right, gap);
    applyHorizontalLayout(cellsOfRow[B].get(), a.beginPos, w[B]);
    applyHorizontalLayout(cellsOfRow[E].get(), a.endPos, w[E]);
    applyHorizontalLayout(cellsOfRow[C].get(), a.centerPos, a.centerExtent);
    // Records the room left for the centre, which can differ from the centre cell's own rectangle:
    // with 40 free and content of 60 the cell becomes 60 wide, while this stays at 40.
    if (row == ContainerArea::center) {
        centerCellRect.width = std::max(a.free, 0.0);
        centerCellRect.x = r.x + p.left + a.beginWithGap + (centerCellRect.width - a.free) / 2;
    }
}

void GridContainerCell::layoutChildrenHorizontally() {
    const auto rows = {ContainerArea::begin, ContainerArea::center, ContainerArea::end};
    // Sharing one set of widths is what lines the columns up across rows; otherwise each row has
    // its own widths and its column edges may differ from its neighbours'.
    if (tabular) {
        auto w = minColumnWidths(std::nullopt, false);
        for (auto row : rows)
            applyWidthsToRow(row, w);
    } else {
        for (auto row : rows)
            applyWidthsToRow(row, minColumnWidths(row, false));
    }
}

// One set of row heights serves all three columns. It also completes centerCellRect, whose x and
// width come from the horizontal phase.
void GridContainerCell::layoutChildrenVertically() {
    const DavRectangle& r = cellRectangle;
    const DavPadding& p = *padding;
    auto h = minRowHeights(false);
    Along a = distribute(h, r.y, r.height, p.top, p.bottom, gap);
    for (std::size_t c = 0; c < 3; ++c) {
        applyVerticalLayout(cells[B][c].get(), a.beginPos, h[B]);
        applyVerticalLayout(cells[E][c].get(), a.endPos, h[E]);
    }
    centerCellRect.height = std::max(a.free, 0.0);
    centerCellRect.y = r.y + p.top + a.beginWithGap + (centerCellRect.height - a.free) / 2;
    for (std::size_t c = 0; c < 3; ++c)
        applyVerticalLayout(cells[C][c].get(), a.centerPos, a.centerExtent);
}

// Places a column at an x given in the same coordinates as cellRectangle; the width is applied as
// passed, with no gap or padding worked in.
void GridContainerCell::applyWidthToColumn(ContainerArea column, double x,
                                           const std::array<double, 3>& widths) {
    const auto col = static_cast<std::size_t>(column);
    for (std::size_t r = 0; r < 3; ++r)
        applyHorizontalLayout(cells[r][col].get(), x, widths[col]);
}

// The row counterpart of applyWidthToColumn: y and the row's height are written unchanged to its
// three cells, and empty slots are skipped.
void GridContainerCell::applyHeightToRow(ContainerArea row, double y,
                                         const std::array<double, 3>& heights) {
    const auto r = static_cast<std::size_t>(row);
    for (std::size_t c = 0; c < 3; ++c)
        applyVerticalLayout(cells[r][c].get(), y, heights[r]);
}

} // namespace layout
