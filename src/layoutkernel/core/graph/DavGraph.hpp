#pragma once
// The kernel graph: nodes (possibly nested), ports, labels, edges, edge sections and bend points.
//
// Ownership: a node owns its children, ports, labels and contained edges; a port owns its labels;
// an edge owns its labels and sections; a section owns its bend points. Parent links are weak and
// read as null once the parent is gone. Cross references (edge ends, incident edges, section
// links) are plain pointers into the same graph and stay valid as long as the graph lives. No
// accessor maintains the opposite side of a link: code that builds a graph updates both sides.

#include "layoutkernel/core/Property.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace layout {

class DavLabel;
class DavNode;
class DavPort;
class DavEdge;
class DavEdgeSection;
class DavBendPoint;

/// A property holder that is part of the graph (nodes, ports, labels, edges).
class DavGraphElement : public DavPropertyHolder,
                        public std::enable_shared_from_this<DavGraphElement> {
public:
    std::vector<std::shared_ptr<DavLabel>> labels;
    std::optional<std::string> identifier;

    /// The implementation type name used in element paths ("DavNodeImpl2").
    virtual const char* typeName() const = 0;
    Dictionary properties() const { return getAllProperties(); }
};

class DavShape : public DavGraphElement {
public:
    double x = 0, y = 0, width = 0, height = 0;
    void setDimensions(double w, double h) {
        width = w;
        height = h;
    }
    void setLocation(double nx, double ny) {
        x = nx;
        y = ny;
    }
};

class DavConnectableShape : public DavShape {
public:
    std::vector<DavEdge*> outgoingEdges;
    std::vector<DavEdge*> incomingEdges;
};

class DavNode : public DavConnectableShape {
public:
    std::vector<std::shared_ptr<DavPort>> ports;
    std::vector<std::shared_ptr<DavNode>> children;
    std::vector<std::shared_ptr<DavEdge>> containedEdges;

    ~DavNode() override;
    /// The parent node, or null for a root (or when the parent is gone).
    DavNode* parent() const { return parent_.lock().get(); }
    void setParent(const std::shared_ptr<DavNode>& parent) { parent_ = parent; }
    /// True when the node has at least one child.
    bool isHierarchical() const { return !children.empty(); }
    std::shared_ptr<DavNode> shared() {
        return std::static_pointer_cast<DavNode>(shared_from_this());
    }
    const char* typeName() const override { return "DavNodeImpl2"; }

private:
    std::weak_ptr<DavNode> parent_;
};

class DavPort : public DavConnectableShape {
public:
    DavNode* parent() const { return parent_.lock().get(); }
    void setParent(const std::shared_ptr<DavNode>& parent) { parent_ = parent; }
    const char* typeName() const override { return "DavPortImpl2"; }

private:
    std::weak_ptr<DavNode> parent_;
};

class DavLabel : public DavShape {
public:
    std::string text;
    DavGraphElement* parent() const { return parent_.lock().get(); }
    void setParent(const std::shared_ptr<DavGraphElement>& parent) { parent_ = parent; }
    const char* typeName() const override { return "DavLabelImpl2"; }

private:
    std::weak_ptr<DavGraphElement> parent_;
};

class DavEdge : public DavGraphElement {
public:
    std::vector<DavConnectableShape*> sources;
    std::vector<DavConnectableShape*> targets;
    std::vector<std::shared_ptr<DavEdgeSection>> sections;

    DavNode* containingNode() const { return containingNode_.lock().get(); }
    void setContainingNode(const std::shared_ptr<DavNode>& node) { containingNode_ = node; }
    /// More than one source or more than one target.
    bool isHyperedge() const { return sources.size() > 1 || targets.size() > 1; }
    /// At least one source and one target.
    bool isConnected() const { return !sources.empty() && !targets.empty(); }
    /// The nodes of the sources are exactly the nodes of the targets (ports count as their node).
    bool isSelfloop() const;
    /// Some end is not a direct child of the containing node.
    bool isHierarchical() const;
    const char* typeName() const override { return "DavEdgeImpl2"; }

private:
    std::weak_ptr<DavNode> containingNode_;
};

class DavBendPoint : public EObject {
public:
    double x = 0, y = 0;
    DavBendPoint() = default;
    DavBendPoint(double x, double y) : x(x), y(y) {}
    void set(double nx, double ny) {
        x = nx;
        y = ny;
    }
};

/// A piece of an edge's route; not a graph element (it has no labels).
class DavEdgeSection : public DavPropertyHolder {
public:
    double startX = 0, startY = 0, endX = 0, endY = 0;
    std::vector<std::shared_ptr<DavBendPoint>> bendPoints;
    DavConnectableShape* outgoingShape = nullptr;
    DavConnectableShape* incomingShape = nullptr;
    std::vector<DavEdgeSection*> outgoingSections;
    std::vector<DavEdgeSection*> incomingSections;
    std::optional<std::string> identifier;

    DavEdge* parent() const { return parent_.lock().get(); }
    void setParent(const std::shared_ptr<DavEdge>& edge) { parent_ = edge; }
    void setStartLocation(double x, double y) {
        startX = x;
        startY = y;
    }
    void setEndLocation(double x, double y) {
        endX = x;
        endY = y;
    }

private:
    std::weak_ptr<DavEdge> parent_;
};

/// Makes new elements with their initial values, attached to nothing.
struct DavGraphFactoryImpl {
    static std::shared_ptr<DavNode> createDavNode() { return std::make_shared<DavNode>(); }
    static std::shared_ptr<DavPort> createDavPort() { return std::make_shared<DavPort>(); }
    static std::shared_ptr<DavLabel> createDavLabel() { return std::make_shared<DavLabel>(); }
    static std::shared_ptr<DavEdge> createDavEdge() { return std::make_shared<DavEdge>(); }
    static std::shared_ptr<DavEdgeSection> createDavEdgeSection() {
        return std::make_shared<DavEdgeSection>();
    }
    static std::shared_ptr<DavBendPoint> createDavBendPoint() {
        return std::make_shared<DavBendPoint>();
    }
};

using DavNodeImpl2 = DavNode;
using DavPortImpl2 = DavPort;
using DavLabelImpl2 = DavLabel;
using DavEdgeImpl2 = DavEdge;
using DavEdgeSectionImpl2 = DavEdgeSection;
using DavBendPointImpl2 = DavBendPoint;

} // namespace layout
