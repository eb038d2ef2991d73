#pragma once
// Places whole chains of nodes at once: the graph is cut into linear segments (a node, or a run
// of long-edge and north/south-port dummies across layers), the segments are ordered so that every
// layer keeps its top-to-bottom order, stacked as high as each layer allows, and then swung
// towards their neighbours with a pendulum method before single segments straighten one edge.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace layout {

class LinearSegmentsNodePlacer : public ILayoutPhase {
public:
    /// A chain of nodes in consecutive layers that should end up on one horizontal line.
    struct LinearSegment {
        std::vector<LNode*> nodes;
        std::int64_t id = -1;
        std::int64_t indexInLastLayer = -1;
        std::int64_t lastLayer = -1;
        double deflection = 0;
        std::int64_t weight = 0;
        /// The region this segment has been merged into while balancing; not owned.
        LinearSegment* refSegment = nullptr;
        NodeType nodeType = NodeType::normal;

        /// The root of the merged region this segment belongs to.
        LinearSegment* region();
        /// Moves node and every node after it into a new segment numbered newId.
        std::shared_ptr<LinearSegment> split(LNode* node, std::int64_t newId);
        std::string description() const;
        bool operator==(const LinearSegment& other) const { return id == other.id; }
        auto operator<=>(const LinearSegment& other) const { return id <=> other.id; }
    };
    using SegmentRef = std::shared_ptr<LinearSegment>;

    enum class Mode { FORW_PENDULUM, BACKW_PENDULUM, RUBBER };

    static constexpr double THRESHOLD_FACTOR = 20.0;
    static constexpr std::int64_t PENDULUM_ITERS = 4;
    static constexpr std::int64_t FINAL_ITERS = 3;
    static constexpr double OVERLAP_DETECT = 0.0001;
    static constexpr const char* INPUT_PRIO = "linearSegments.inputPrio";
    static constexpr const char* OUTPUT_PRIO = "linearSegments.outputPrio";
    /// Balancing iterations after which the loop stops even without converging.
    static constexpr std::int64_t MAX_BALANCING_ITERS = 10000;

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    std::vector<SegmentRef> sortLinearSegments(LGraph& graph, IDavProgressMonitor& monitor);
    bool fillSegment(LNode& node, LinearSegment& segment);
    void createDependencyGraphEdges(IDavProgressMonitor& monitor, LGraph& graph,
                                    std::vector<SegmentRef>& segments,
                                    std::vector<std::vector<LinearSegment*>>& outgoing,
                                    std::vector<std::int64_t>& incomingCount);
    void createUnbalancedPlacement(LGraph& graph);
    void balancePlacement(LGraph& graph, IDavProgressMonitor* monitor = nullptr);
    void calcDeflection(LinearSegment& segment, bool incoming, bool outgoing, double dampening);
    bool mergeRegions(LGraph& graph);
    void postProcess(LGraph& graph);
    LinearSegment* segmentForNode(const LNode& node) const;
    double verticalSpacing(const LNode& a, const LNode& b) const;

    std::vector<SegmentRef> linearSegments;
    std::shared_ptr<Spacings> spacings;
};

} // namespace layout
