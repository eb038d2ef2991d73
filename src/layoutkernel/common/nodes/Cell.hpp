#pragma once
// The cell tree of node micro layout: leaves reserve space for labels or ports, containers
// arrange up to three children in a strip or nine in a 3 by 3 grid.

#include "layoutkernel/core/graph/GraphAdapters.hpp"
#include "layoutkernel/core/math/DavRectangle.hpp"
#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/core/math/Spacing.hpp"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace layout {

/// The slots of a strip, and the rows or columns of a grid.
enum class ContainerArea { begin = 0, center = 1, end = 2 };

/// A rectangle in the node's frame with padding and a minimum size.
class Cell {
public:
    virtual ~Cell() = default;

    /// The cell's own padding, changed in place by callers.
    DavPadding& getPadding() { return *padding; }
    DavRectangle& getCellRectangle() { return cellRectangle; }
    bool isContributingToMinimumWidth() const { return contributesToMinimumWidth; }
    void setContributesToMinimumWidth(bool v) { contributesToMinimumWidth = v; }
    bool isContributingToMinimumHeight() const { return contributesToMinimumHeight; }
    void setContributesToMinimumHeight(bool v) { contributesToMinimumHeight = v; }
    virtual double getMinimumWidth() const { return 0; }
    virtual double getMinimumHeight() const { return 0; }

    std::shared_ptr<DavPadding> padding = std::make_shared<DavPadding>();
    DavRectangle cellRectangle;
    bool contributesToMinimumWidth = false;
    bool contributesToMinimumHeight = false;
};

/// A leaf that only reserves space: its content size plus its padding.
class AtomicCell : public Cell {
public:
    double getMinimumWidth() const override;
    double getMinimumHeight() const override;
    const std::shared_ptr<KVector>& getMinimumContentAreaSize() const {
        return minimumContentAreaSize;
    }
    /// Without padding the cell keeps `size` itself; with padding, the content becomes `size`
    /// less the padding, written into the cell's existing vector.
    void setMinimumContentAreaSize(std::shared_ptr<KVector> size, bool includesPadding);

    std::shared_ptr<KVector> minimumContentAreaSize = std::make_shared<KVector>(0, 0);
};

enum class HorizontalLabelAlignment { left, center, right };
enum class VerticalLabelAlignment { top, center, bottom };

/// A leaf holding labels, stacked top to bottom or side by side left to right.
class LabelCell : public Cell {
public:
    explicit LabelCell(double gap, bool horizontalLayoutMode = true)
        : horizontalLayoutMode(horizontalLayoutMode), gap(gap) {}
    LabelCell(double gap, HorizontalLabelAlignment h, VerticalLabelAlignment v,
              bool horizontalLayoutMode = true)
        : horizontalLayoutMode(horizontalLayoutMode), horizontalAlignment(h), verticalAlignment(v),
          gap(gap) {}

    double getMinimumWidth() const override;
    double getMinimumHeight() const override;
    LabelCell& setHorizontalAlignment(HorizontalLabelAlignment a) {
        horizontalAlignment = a;
        return *this;
    }
    LabelCell& setVerticalAlignment(VerticalLabelAlignment a) {
        verticalAlignment = a;
        return *this;
    }
    /// Appends the label and grows the content block by it (and by one gap after the first).
    void addLabel(std::shared_ptr<LabelAdapter> label);
    bool hasLabels() const { return !labels.empty(); }
    const std::vector<std::shared_ptr<LabelAdapter>>& getLabels() const { return labels; }
    /// Positions every label inside the cell's final rectangle.
    void applyLabelLayout();
    void applyHorizontalModeLabelLayout();
    void applyVerticalModeLabelLayout();

    bool horizontalLayoutMode;
    HorizontalLabelAlignment horizontalAlignment = HorizontalLabelAlignment::center;
    VerticalLabelAlignment verticalAlignment = VerticalLabelAlignment::center;
    double gap;
    std::vector<std::shared_ptr<LabelAdapter>> labels;
    KVector minimumContentAreaSize;
};

/// A cell that lays out children inside its own rectangle, one axis at a time.
class ContainerCell : public Cell {
public:
    virtual void layoutChildrenHorizontally() {}
    virtual void layoutChildrenVertically() {}

    /// 0 for an absent cell, an ignored one, or an atomic cell without content width.
    static double minWidthOfCell(const Cell* cell, bool respectContributionFlag);
    static double minHeightOfCell(const Cell* cell, bool respectContributionFlag);
    static void applyHorizontalLayout(Cell* cell, double x, double width);
    static void applyVerticalLayout(Cell* cell, double y, double height);
};

/// Three slots side by side (HORIZONTAL) or stacked (VERTICAL).
class StripContainerCell : public ContainerCell {
public:
    enum class Strip { VERTICAL = 0, HORIZONTAL = 1 };

    StripContainerCell(Strip mode, bool symmetrical, double gap)
        : containerMode(mode), symmetrical(symmetrical), gap(gap) {}

    double getMinimumWidth() const override;
    double getMinimumHeight() const override;
    void layoutChildrenHorizontally() override;
    void layoutChildrenVertically() override;

    Strip getContainerMode() const { return containerMode; }
    double getGap() const { return gap; }
    const std::shared_ptr<Cell>& getCell(ContainerArea area) const {
        return cells[static_cast<std::size_t>(area)];
    }
    void setCell(ContainerArea area, std::shared_ptr<Cell> cell) {
        cells[static_cast<std::size_t>(area)] = std::move(cell);
    }
    /// Shares the caller's padding object.
    void setPadding(std::shared_ptr<DavPadding> p) { padding = std::move(p); }
    std::array<double, 3> minCellWidths(bool respectContributionFlag) const;
    std::array<double, 3> minCellHeights(bool respectContributionFlag) const;

    Strip containerMode;
    bool symmetrical;
    double gap;
    std::array<std::shared_ptr<Cell>, 3> cells;
};

/// A 3 by 3 grid of leaves around a centre cell (the client area).
class GridContainerCell : public ContainerCell {
public:
    static constexpr int ROWS = 3;
    static constexpr int COLUMNS = 3;

    GridContainerCell(bool tabular, bool symmetrical, double gap)
        : gap(gap), tabular(tabular), symmetrical(symmetrical) {}

    double getMinimumWidth() const override;
    double getMinimumHeight() const override;
    void layoutChildrenHorizontally() override;
    void layoutChildrenVertically() override;

    double getGap() const { return gap; }
    const std::shared_ptr<Cell>& getCell(ContainerArea row, ContainerArea col) const {
        return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    }
    void setCell(ContainerArea row, ContainerArea col, std::shared_ptr<Cell> cell) {
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(cell);
    }
    void setCenterCellMinimumSize(const KVector& size) { centerCellMinimumSize = size; }
    void setOnlyCenterCellContributesToMinimumSize(bool v) {
        onlyCenterCellContributesToMinimumSize = v;
    }
    DavRectangle getCenterCellRectangle() const { return centerCellRect; }

    std::array<double, 3> minColumnWidths(std::optional<ContainerArea> row,
                                          bool respectContributionFlag) const;
    double minWidthOfColumn(ContainerArea column, std::optional<ContainerArea> row,
                            bool respectContributionFlag) const;
    std::array<double, 3> minRowHeights(bool respectContributionFlag) const;
    double minHeightOfRow(ContainerArea row, bool respectContributionFlag) const;
    /// The positive extents summed, with one gap between each two of them.
    double sumWithGaps(const std::array<double, 3>& values) const;
    void applyWidthsToRow(ContainerArea row, std::array<double, 3> colWidths);
    void applyWidthToColumn(ContainerArea column, double x, const std::array<double, 3>& widths);
    void applyHeightToRow(ContainerArea row, double y, const std::array<double, 3>& heights);

    double gap;
    bool tabular;
    bool symmetrical;
    std::array<std::array<std::shared_ptr<Cell>, 3>, 3> cells;
    std::optional<KVector> centerCellMinimumSize;
    bool onlyCenterCellContributesToMinimumSize = false;
    DavRectangle centerCellRect;
};

} // namespace layout
