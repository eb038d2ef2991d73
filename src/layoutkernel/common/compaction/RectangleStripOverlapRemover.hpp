#pragma once
// Stacks rectangles that sit side by side along a line away from it until none overlap.

#include "layoutkernel/core/math/DavRectangle.hpp"

#include <memory>
#include <vector>

namespace layout {

class RectangleStripOverlapRemover;

/// A way of removing the overlaps: sets every node's working y and returns the strip's depth.
class IRectangleStripOverlapRemovalStrategy {
public:
    virtual ~IRectangleStripOverlapRemovalStrategy() = default;
    virtual double removeOverlaps(RectangleStripOverlapRemover& remover) = 0;
};

/// Puts each rectangle, in strip order, just past the placed rectangles it would overlap.
class GreedyRectangleStripOverlapRemover : public IRectangleStripOverlapRemovalStrategy {
public:
    double removeOverlaps(RectangleStripOverlapRemover& remover) override;
};

/// Works in a frame where the strip runs along x and rectangles are pushed along y; the
/// callers' rectangles are written back in place. One remover serves one removal.
class RectangleStripOverlapRemover {
public:
    enum class OverlapRemovalDirection { up, down, left, right };
    static constexpr double defaultGap = 5.0;

    struct RectangleNode {
        DavRectangle* originalRectangle = nullptr; // the caller's; receives the result
        DavRectangle* rectangle = nullptr;         // the working rectangle in the strip frame
        std::vector<RectangleNode*> overlappingNodes;
        std::unique_ptr<DavRectangle> ownedRectangle; // the working one for left and right
    };

    static std::unique_ptr<RectangleStripOverlapRemover> create(OverlapRemovalDirection direction);

    RectangleStripOverlapRemover& withGap(double horizontal, double vertical);
    RectangleStripOverlapRemover& withStartCoordinate(double start);
    RectangleStripOverlapRemover&
    withOverlapRemovalStrategy(std::shared_ptr<IRectangleStripOverlapRemovalStrategy> strategy);
    /// Adds the caller's rectangle, which must outlive the remover; it receives the result.
    RectangleStripOverlapRemover& addRectangle(DavRectangle& rectangle);
    /// Stacks the rectangles and writes them back; the depth of the strip (0 for none).
    double removeOverlaps();

    const std::vector<std::unique_ptr<RectangleNode>>& getRectangleNodes() const {
        return rectangleNodes_;
    }
    double getHorizontalGap() const { return gapHorizontal_; }
    double getVerticalGap() const { return gapVertical_; }

    static bool compareLeftRectangleBorders(const RectangleNode& a, const RectangleNode& b) {
        return a.rectangle->x < b.rectangle->x;
    }
    static bool compareRightRectangleBorders(const RectangleNode& a, const RectangleNode& b) {
        return a.rectangle->x + a.rectangle->width < b.rectangle->x + b.rectangle->width;
    }
    /// Links every two nodes whose extents along the strip meet (touching counts).
    void computeOverlaps();

private:
    explicit RectangleStripOverlapRemover(OverlapRemovalDirection d) : direction_(d) {}
    void exportRectangle(RectangleNode& node) const;

    OverlapRemovalDirection direction_;
    double gapVertical_ = defaultGap;
    double gapHorizontal_ = defaultGap;
    double startCoordinate_ = 0;
    std::shared_ptr<IRectangleStripOverlapRemovalStrategy> strategy_;
    std::vector<std::unique_ptr<RectangleNode>> rectangleNodes_;
};

} // namespace layout
