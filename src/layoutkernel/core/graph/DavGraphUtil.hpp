#pragma once
// Operations on the kernel graph that several parts of the kernel need.

#include "layoutkernel/core/graph/DavGraph.hpp"

#include <deque>
#include <memory>
#include <vector>

namespace layout {

class DavGraphUtil {
public:
    DavGraphUtil() = delete;

    /// A lazy breadth-first walk over an element and everything it contains (edge sections
    /// included): a node yields its children, ports, labels and contained edges; a port its
    /// labels; an edge its labels and sections.
    class ContentsIterator {
    public:
        explicit ContentsIterator(EObject* root) { queue_.push_back(root); }
        /// The next element, or null when the walk is over.
        EObject* next();

    private:
        std::deque<EObject*> queue_;
    };

    static ContentsIterator contentsIterator(EObject* root) { return ContentsIterator(root); }
    /// The root and every graph element under it, breadth first (no sections).
    static std::vector<DavGraphElement*> allGraphElements(DavGraphElement* root);
    /// The node that contains element, or null.
    static DavNode* containingNode(const DavGraphElement* element);
    /// Incoming edges, then outgoing edges.
    static std::vector<DavEdge*> incidentEdges(const DavConnectableShape& shape);
    /// The node's outgoing edges, then those of each port in order.
    static std::vector<DavEdge*> outgoingEdgesWithPorts(const DavNode& node);
    /// The section to carry the edge's route, made when the edge has none.
    static DavEdgeSection* firstSection(DavEdge& edge, bool reset, bool removeOthers);
    /// A new node whose parent is the given node (not added to its children).
    static std::shared_ptr<DavNode> makeNode(const std::shared_ptr<DavNode>& parent);
    /// True when ancestor is a proper ancestor of node.
    static bool isDescendant(const DavNode* node, const DavNode* ancestor);
};

} // namespace layout
