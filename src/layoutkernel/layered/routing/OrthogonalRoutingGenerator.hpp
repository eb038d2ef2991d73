#pragma once
// Routes all edges that cross one gap between two neighbouring layers orthogonally: groups them
// into hyper-edge segments, decides which of two segments lies further west, breaks the cycles of
// these decisions (splitting segments where two of them cannot be ordered at all), numbers the
// routing slots and lets the direction strategy write the bend points.

#include "layoutkernel/layered/routing/HyperEdgeSegment.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace layout {

class IDavProgressMonitor;
class OrthogonalRoutingGenerator;

using SegmentList = std::vector<std::unique_ptr<HyperEdgeSegment>>;

/// Orders segments by the greedy feedback-arc-set heuristic and names the dependencies that point
/// backwards in that order.
class HyperEdgeCycleDetector {
public:
    /// Ties among equally good segments are broken by a generator seeded from seed, or from a
    /// fixed seed when none is given, so the same gap is always routed the same way.
    static std::vector<DependencyRef> detectCycles(const SegmentList& segments, bool criticalOnly,
                                                   std::optional<std::uint64_t> seed = {});
    /// A draw in [0, bound) from the 64-bit linear congruential state; nothing drawn below 2.
    static std::int64_t nextRandomInt(std::int64_t bound, std::uint64_t& state);
};

/// Resolves cycles of critical dependencies by splitting segments in free areas of the gap.
class HyperEdgeSegmentSplitter {
public:
    struct FreeArea {
        double startPosition;
        double endPosition;
        double size;
        FreeArea(double start, double end)
            : startPosition(start), endPosition(end), size(end - start) {}
    };
    struct AreaRating {
        std::int64_t dependencies = 0;
        std::int64_t crossings = 0;
    };

    explicit HyperEdgeSegmentSplitter(OrthogonalRoutingGenerator* generator = nullptr)
        : routingGenerator(generator) {}

    void splitSegments(const std::vector<DependencyRef>& dependencies, SegmentList& segments,
                       double criticalConflictThreshold);

    static std::vector<FreeArea> findFreeAreas(const SegmentList& segments, double threshold);
    static std::vector<HyperEdgeSegment*>
    decideWhichSegmentsToSplit(const std::vector<DependencyRef>& dependencies);
    static double computePositionToSplitAndUpdateFreeAreas(const HyperEdgeSegment& segment,
                                                           std::vector<FreeArea>& freeAreas,
                                                           double threshold);
    static void useArea(std::vector<FreeArea>& freeAreas, std::size_t index, double threshold);

private:
    static AreaRating rateArea(const HyperEdgeSegment& segment, HyperEdgeSegment& h1,
                               HyperEdgeSegment& h2, const FreeArea& area);
    static void updateConsideringBothOrderings(AreaRating& rating, const HyperEdgeSegment& a,
                                               const HyperEdgeSegment& b);
    static std::int64_t countCrossingsForSingleOrdering(const HyperEdgeSegment& left,
                                                        const HyperEdgeSegment& right);
    void updateDependencies(HyperEdgeSegment& segment, SegmentList& segments);

    OrthogonalRoutingGenerator* routingGenerator;
};

class OrthogonalRoutingGenerator {
public:
    static constexpr double TOLERANCE = 0.001;
    static constexpr std::int64_t CRITICAL_CONFLICTS_DETECTED = -1;
    static constexpr double CONFLICT_THRESHOLD_FACTOR = 0.5;
    static constexpr double CRITICAL_CONFLICT_THRESHOLD_FACTOR = 0.2;
    static constexpr std::int64_t CONFLICT_PENALTY = 1;
    static constexpr std::int64_t CROSSING_PENALTY = 16;

    OrthogonalRoutingGenerator(RoutingDirection direction, double edgeSpacing,
                               std::optional<std::string> debugPrefix = {});

    /// Routes the gap; slot k lies at startPos + k * edgeSpacing. Returns the slots used.
    std::int64_t routeEdges(IDavProgressMonitor* monitor, LGraph* graph,
                            const std::vector<LNodeRef>* sourceLayerNodes,
                            std::int64_t sourceLayerIndex,
                            const std::vector<LNodeRef>* targetLayerNodes, double startPos);
    /// Orders two segments; returns how many critical dependencies it created.
    std::int64_t createDependencyIfNecessary(HyperEdgeSegment& he1, HyperEdgeSegment& he2);
    std::int64_t countConflicts(const std::vector<double>& posis1,
                                const std::vector<double>& posis2) const;
    static std::int64_t countCrossings(const std::vector<double>& posis, double start, double end);
    /// Breaks the cycles no critical dependency holds; past the monitor's deadline (when one is
    /// given) it stops and leaves the rest.
    static void breakNonCriticalCycles(const SegmentList& segments,
                                       IDavProgressMonitor* monitor = nullptr);

    /// True once the layout routing the current gap has passed its deadline (or was cancelled):
    /// the superlinear refinements stop and the gap is routed with what is known.
    bool pastDeadline() const;

    const BaseRoutingDirectionStrategy& strategy() const { return *routingStrategy; }
    double criticalThreshold() const { return criticalConflictThreshold; }
    void setCriticalThreshold(double t) { criticalConflictThreshold = t; }

private:
    static void assignRoutingSlots(const SegmentList& segments);

    std::unique_ptr<HyperEdgeSegmentSplitter> segmentSplitter;
    std::shared_ptr<BaseRoutingDirectionStrategy> routingStrategy;
    double edgeSpacing;
    double conflictThreshold;
    double criticalConflictThreshold = 0;
    IDavProgressMonitor* monitor_ = nullptr; ///< the monitor of the gap being routed
    std::optional<std::string> debugPrefix;
};

} // namespace layout
