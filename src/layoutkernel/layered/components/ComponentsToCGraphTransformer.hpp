#pragma once
// Turns laid-out components (hull rectangles and external extensions) into a compaction graph,
// and writes the compacted positions back into the hull rectangles.

#include "layoutkernel/common/compaction/CGraph.hpp"
#include "layoutkernel/layered/components/ComponentsCompactionModel.hpp"

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

/// Three values kept together.
template <typename A, typename B, typename C> struct UniqueTriple {
    UniqueTriple(A first, B second, C third)
        : first(std::move(first)), second(std::move(second)), third(std::move(third)) {}
    const A& getFirst() const { return first; }
    const B& getSecond() const { return second; }
    const C& getThird() const { return third; }
    const A first;
    const B second;
    const C third;
};

class ComponentsToCGraphTransformer {
public:
    /// A compaction node standing for one rectangle of the components model; moving the node
    /// moves that very rectangle.
    class CRectNode : public CNode {
    public:
        CRectNode(std::shared_ptr<DavRectangle> rect, std::optional<double> individualSpacing)
            : CNode(std::make_shared<DavRectangle>(rect->x, rect->y, rect->width, rect->height)),
              rect(std::move(rect)), individualSpacing(individualSpacing) {}
        double getHorizontalSpacing() const override { return individualSpacing.value_or(0); }
        double getVerticalSpacing() const override { return getHorizontalSpacing(); }
        void applyElementPosition() override {
            rect->x = hitbox->x;
            rect->y = hitbox->y;
        }
        double getElementPosition() const override { return rect->x; }
        KVector getPositionVector() const { return KVector(rect->x, rect->y); }

        std::shared_ptr<DavRectangle> rect;
        std::optional<double> individualSpacing;
    };

    /// A placeholder together with the group of the component it belongs to.
    struct Placeholder {
        CGroup* first = nullptr;          // the component's group
        std::shared_ptr<CNode> second;    // the placeholder's node
        std::shared_ptr<CGroup> ownGroup; // the placeholder's own group, kept alive here
    };

    explicit ComponentsToCGraphTransformer(double spacing) : spacing(spacing) {}

    /// Old minus new top-left of the component's first hull rectangle; (0, 0) for a component
    /// without one.
    KVector getOffset(const InternalComponent& component) const;
    /// The stored vectors themselves once the layout is applied.
    KVector& getGlobalOffset();
    KVector& getGraphSize();

    CGraph& transform(const InternalConnectedComponents& components);
    static void setLock(CNode& node, PortSideSet portSides);
    void applyLayout();

    std::unique_ptr<CGraph> cGraph;
    double spacing;
    std::map<const InternalComponent*, KVector> oldPosition;
    std::map<const InternalComponent*, std::shared_ptr<CRectNode>> offsets;
    std::optional<KVector> globalOffset;
    std::optional<KVector> graphSize;
    /// Keyed by component and side, in the order first inserted.
    std::vector<std::pair<std::pair<const InternalComponent*, PortSide>,
                          std::pair<Direction, std::shared_ptr<CNode>>>>
        externalExtensions;
    std::map<Direction, std::vector<Placeholder>> externalPlaceholder;

private:
    KVector zero_;
};

} // namespace layout
