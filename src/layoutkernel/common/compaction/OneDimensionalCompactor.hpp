#pragma once
// Drives one-dimensional compaction of a CGraph: turns it into a frame where compaction runs
// towards smaller x, computes constraints, compacts, and turns it back.

#include "layoutkernel/common/compaction/CGraph.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace layout {

class OneDimensionalCompactor;

/// Computes new positions from the constraints.
class ICompactionAlgorithm {
public:
    virtual ~ICompactionAlgorithm() = default;
    virtual void compact(OneDimensionalCompactor& compactor) = 0;
};

/// Fills the nodes' constraint lists.
class IConstraintCalculationAlgorithm {
public:
    virtual ~IConstraintCalculationAlgorithm() = default;
    virtual void calculateConstraints(OneDimensionalCompactor& compactor) = 0;
};

/// Compacts one graph. The default algorithms are made per compactor: the scanline
/// calculation keeps the state of its sweep, so compactors on other threads must not share it.
class OneDimensionalCompactor {
public:
    using LockingStrategy = std::function<bool(const std::pair<CNode*, Direction>&)>;

    /// Computes the group offsets and gives every ungrouped node a group of its own.
    explicit OneDimensionalCompactor(CGraph& graph);

    /// Turns the graph into the frame of `direction`; ignored when finished, unsupported or
    /// already current.
    OneDimensionalCompactor& changeDirection(Direction direction);
    /// Compacts towards the current direction (LEFT when none was chosen).
    OneDimensionalCompactor& compact();
    /// Returns the hitboxes to the caller's frame; later changes and compactions do nothing.
    OneDimensionalCompactor& finish();
    OneDimensionalCompactor& calculateGroupOffsets();
    OneDimensionalCompactor& forceConstraintsRecalculation();
    OneDimensionalCompactor& setLockingStrategy(LockingStrategy strategy);
    OneDimensionalCompactor& applyLockingStrategy();
    OneDimensionalCompactor& applyLockingStrategy(Direction direction);

    void calculateConstraints();
    void calculateConstraintsForCGroups();
    void mirrorHitboxes();
    void transposeHitboxes();
    void reverseConstraints();

    static bool isLocked(const CNode& node, Direction direction) {
        return node.lock.get(direction);
    }
    static bool isLocked(const CGroup& group, Direction direction);

    std::shared_ptr<ICompactionAlgorithm> compactionAlgorithm;
    std::shared_ptr<IConstraintCalculationAlgorithm> constraintAlgorithm;
    CGraph& cGraph;
    Direction direction = Direction::UNDEFINED;
    std::optional<LockingStrategy> lockingStrategy;
    bool finished = false;
};

} // namespace layout
