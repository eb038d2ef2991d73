#pragma once
// Packs laid-out components closer together: alternating horizontal and vertical compaction of
// their hulls, with the strips of their external edges as obstacles across the axis in motion.

#include "layoutkernel/common/compaction/OneDimensionalCompactor.hpp"
#include "layoutkernel/layered/components/ComponentsToCGraphTransformer.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

class IDavProgressMonitor;

class OneDimensionalComponentsCompaction {
public:
    enum class Dir { HORZ, VERT };
    /// An extension or placeholder node with the group of its component.
    using GroupedNode = std::pair<CGroup*, std::shared_ptr<CNode>>;

    static std::unique_ptr<OneDimensionalComponentsCompaction>
    initCompaction(const InternalConnectedComponents& components, double spacing);

    void compact(IDavProgressMonitor& monitor);
    /// The component's movement plus the global offset.
    KVector getOffset(const InternalComponent& component) const;
    KVector getGraphSize() const;

    /// Both halves once; the total movement of the components in it.
    double compactionPass();

    CGraph* compactionGraph = nullptr;
    std::unique_ptr<ComponentsToCGraphTransformer> transformer;
    std::vector<GroupedNode> verticalExternalExtensions;
    std::vector<GroupedNode> horizontalExternalExtensions;
    std::unique_ptr<OneDimensionalCompactor> compactor;
    std::optional<KVector> topLeft;
    std::optional<KVector> bottomRight;

private:
    void insertExtensions(const std::vector<GroupedNode>& list);
    void withdrawExtensions(const std::vector<GroupedNode>& list);
    void insertPlaceholders(Dir dir);
    void withdrawPlaceholders(Dir dir);
    void alignExtensions(Dir dir);
    void followGroups(Dir dir);
    double groupMovement() const;
    void resetGroupDeltas();
    void compactBothWays(Direction there, Direction back);
};

} // namespace layout
