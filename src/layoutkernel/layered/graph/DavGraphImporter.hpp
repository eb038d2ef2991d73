#pragma once
// Turns the kernel graph node of a layout request into the layered graph, and writes the finished
// layout back onto the kernel elements.

#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <any>
#include <optional>
#include <unordered_map>

namespace layout {

/// Imports one kernel node into an LGraph. One importer serves one import.
class DavGraphImporter {
public:
    /// Layered counterparts by kernel element: the LNode of a node, the LPort of a port, the
    /// external-port dummy LNode of one of the graph's own ports.
    std::unordered_map<const void*, std::shared_ptr<LGraphElement>> nodeAndPortMap;

    /// The layered graph of the node. Every edge to be imported is checked before anything is
    /// read from its ends or written onto the kernel graph; a malformed edge is refused
    /// (DAVError, runtimeError) and leaves the kernel graph as it was.
    LGraphRef importGraph(DavNode& graph);
    LGraphRef createLGraph(DavNode& graph);
    void importFlatGraph(DavNode& graph, LGraph& layeredGraph);
    /// Imports every level of a graph laid out with its children: nested graphs for compound
    /// nodes, edges into the graph where they belong.
    void importHierarchicalGraph(DavNode& graph, LGraph& layeredGraph);
    static bool hasInsideSelfLoops(const DavNode& node);
    LGraph* findCoordinateSystemOrigin(const DavEdge& edge, const DavNode& graph,
                                       LGraph& layeredGraph);
    LNode& transformNode(DavNode& node, LGraph& layeredGraph);
    LPort& transformPort(DavPort& port, LNode& node, GraphPropertiesSet& graphProperties,
                         Direction layoutDirection, PortConstraints portConstraints);
    LEdgeRef transformEdge(DavEdge& edge, DavNode& graph, LGraph& layeredGraph);
    LLabelRef transformLabel(DavLabel& label);
    static void checkEdgeValidity(const DavEdge& edge);
    static bool needsModelOrder(const DavNode& node);
    static bool needsModelOrderBasedOnParent(const DavNode& node);

    void ensureDefinedPortSide(LGraph& layeredGraph, DavPort& port);
    static int calculateNetFlow(const DavPort& port);
    static void checkExternalPorts(const DavNode& graph, GraphPropertiesSet& graphProperties);
    void transformExternalPort(DavNode& graph, LGraph& layeredGraph, DavPort& port);
    static bool isConnectedToExternalNodes(const DavPort& port);
    static bool shouldCalculateMinimumGraphSize(const DavNode& graph);
    static void calculateMinimumGraphSize(DavNode& graph, LGraph& layeredGraph);

private:
    /// The edges the import of graph will look at, checked up front.
    static void checkAllEdges(const DavNode& graph);
    static void checkHierarchyEdges(const DavNode& graph);
};

/// Walks of the kernel node tree.
class KernelTreeUtil {
public:
    static const DavNode* getRootContainer(const DavNode* node);
    static bool isAncestor(const DavNode* ancestor, const DavNode* node);
};

/// Writes the layout of an LGraph back onto the kernel elements it was imported from.
class DavGraphLayoutTransferrer {
public:
    /// Writes onto the kernel elements; the layered edges gain their end points and their chains
    /// are shifted, so a second apply of the same LGraph shifts them again.
    void apply(LGraph& layeredGraph);
    void applyNodeLayout(LNode& node, const KVector& offset);
    void applyEdgeLayout(LEdge& edge, EdgeRouting routing, const KVector& offset,
                         const KVector& additionalPadding);
    KVector calculateHierarchicalOffset(const LEdge& edge) const;
    void applyParentNodeLayout(LGraph& layeredGraph);
    static bool representsNode(const LNode& node);
    static bool representsExternalPort(const LNode& node);

    // The same transfer into new kernel elements, leaving the layered graph and the kernel graph
    // it was imported from as they are.

    /// A new parentless kernel node holding the layout of the graph and its nested graphs.
    std::shared_ptr<DavNode> applyLayoutNonMutating(const LGraph& layeredGraph);
    /// Writes the layout into `kernelNode`: a new child for each node that stands for a kernel
    /// node (with its ports and labels), nested graphs into their node's child, and a new
    /// contained edge for each edge, joined to the new ends. Returns `kernelNode`.
    static std::shared_ptr<DavNode>
    applyLayoutNonMutating(const LGraph& layeredGraph, const std::shared_ptr<DavNode>& kernelNode);
    /// The nodes of every layer, layer by layer, then the layerless ones, keeping those that
    /// stand for a kernel node.
    static std::vector<LNode*> collectNodes(const LGraph& layeredGraph);
    /// The node's position (with the offset), its layering and ordering ids and, where the
    /// size is the layout's to decide, its size, onto `kernelNode`.
    static void applyNodeLayout(const LNode& node, DavNode& kernelNode, const KVector& offset);
    /// The edge's route as the one section of `kernelEdge`, its junction points and its routing;
    /// the LEdge keeps its points. Labels and the section's shapes are not written.
    static void applyEdgeLayout(const LEdge& edge, DavEdge& kernelEdge, EdgeRouting routing,
                                const KVector& offset, const KVector& additionalPadding);
    static void applyParentNodeLayout(const LGraph& layeredGraph, DavNode& kernelNode);
    /// The same as calculateHierarchicalOffset.
    static KVector calculateHierarchicalOffsetNonMutating(const LEdge& edge);

private:
    struct NewElements;
    static void transferInto(const LGraph& layeredGraph, const std::shared_ptr<DavNode>& kernelNode,
                             NewElements& made);
};

/// The import and transfer behind a value of any type.
class DavGraphTransformer {
public:
    /// The layered graph of a kernel node (given as std::shared_ptr<DavNode> or DavNode*), else
    /// none.
    LGraphRef importGraph(const std::any& graph);
    void applyLayout(LGraph& layeredGraph);
    static std::optional<std::string> getOriginIdentifier(const LGraphElement& element);
    static std::optional<std::string> getIdentifier(const DavGraphElement& element);
};

/// The node an edge end stands for: the node itself, or a port's parent; null otherwise.
DavNode* nodeOfEnd(DavConnectableShape* end);

} // namespace layout
