#pragma once
// Splits every edge whose ends lie in different nested graphs into one segment per graph it passes
// through, so that each graph can be laid out on its own. Where an edge crosses a compound node's
// border, the node gets a port (or its existing port is used) and the nested graph a dummy node
// standing for that port. The split edges and their segments are stored on the top-level graph
// for the compound graph postprocessor.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/CrossHierarchyEdge.hpp"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layout {

class CompoundGraphPreprocessor : public ILayoutProcessor<LGraph> {
public:
    /// One crossing point of a compound node's border, handed from the run over the nested graph
    /// to the run over the graph that holds the compound node.
    struct ExternalPort {
        std::vector<LEdgeRef> origEdges;
        LEdgeRef newEdge;
        LNodeRef dummyNode;
        LPortRef dummyPort;
        PortType type = PortType::UNDEFINED;
        bool exported = false;
    };
    using ExternalPortRef = std::shared_ptr<ExternalPort>;

    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    std::shared_ptr<CrossHierarchyMap> crossHierarchyMap = std::make_shared<CrossHierarchyMap>();
    std::unordered_map<const LPort*, LNodeRef> dummyNodeMap;
    std::vector<std::pair<LPortRef, LNodeRef>> portToNodeEntries;

    std::vector<ExternalPortRef> splitCrossHierarchyEdges(LGraph& graph, LNode* parentNode);
    void connectInner(LGraph& graph, LNode* parentNode,
                      const std::vector<ExternalPortRef>& contained,
                      std::vector<ExternalPortRef>& exported);
    void connectOuter(LGraph& graph, LNode& parentNode, std::vector<ExternalPortRef>& exported);
    ExternalPortRef boundarySegment(LGraph& graph, LNode& parentNode, const LEdgeRef& edge,
                                    LPort* innerPort, PortType type,
                                    const ExternalPortRef& current);
    LNodeRef boundaryDummy(LGraph& graph, LNode& parentNode, PortType type, PortSide side,
                           const LEdge& edge);
    LNodeRef portDummy(LPort& port, PortConstraints constraints, int netFlow, LGraph& nested);
    void createPortDummies(LNode& node, LGraph& nested);
    void splitInsideSelfLoops(LNode& node, LGraph& nested);
    void record(const LEdgeRef& edge, const LEdgeRef& segment, LGraph& graph, PortType type);
    void rememberDummy(const LPortRef& port, const LNodeRef& dummy);
    void distributeLabelsAndDetach(LGraph& top);
    void finishHierarchicalPorts();
};

} // namespace layout
