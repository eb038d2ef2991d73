#pragma once
// The layered graph: the working model of the layered algorithm's phases and processors.
//
// Ownership: every element is made with std::make_shared. A graph owns its layers and its
// layerless nodes, a layer its nodes, a node its ports, labels and nested graph, a port its
// labels and the edges in its two edge lists, an edge its labels. Every link back (a layer's
// owner, a node's graph and layer, a port's node, an edge's ends, a graph's parent node) is weak,
// so the ownership has no cycles and a link reports absent once its element is gone. Getters of
// back links give plain pointers that stay valid while the element is owned by the graph.
//
// Elements compare and hash by identity; `id` is a scratch number that phases renumber freely.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"
#include "layoutkernel/core/math/Spacing.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace layout {

class LGraph;
class Layer;
class LNode;
class LPort;
class LEdge;
class LLabel;

using LGraphRef = std::shared_ptr<LGraph>;
using LayerRef = std::shared_ptr<Layer>;
using LNodeRef = std::shared_ptr<LNode>;
using LPortRef = std::shared_ptr<LPort>;
using LEdgeRef = std::shared_ptr<LEdge>;
using LLabelRef = std::shared_ptr<LLabel>;

/// Base of every element of the layered graph: a property holder with a scratch id.
class LGraphElement : public MapPropertyHolder,
                      public Object,
                      public std::enable_shared_from_this<LGraphElement> {
public:
    LGraphElement() = default;
    LGraphElement(const LGraphElement&) = delete;
    LGraphElement& operator=(const LGraphElement&) = delete;

    std::int64_t id = 0;
    /// Grows with every element made, so elements of one graph order by when they were made,
    /// the same on every run (never by where they happen to lie in memory).
    const std::uint64_t creationIndex = nextCreationIndex();

    /// A name for debug output; none here.
    virtual std::optional<std::string> getDesignation() const { return std::nullopt; }
    /// The text form used in debug output.
    virtual std::string toString() const;
    std::string description() const override { return toString(); }

private:
    static std::uint64_t nextCreationIndex();
};

/// An element with a place and an extent. The vectors are shared: getters give the stored object
/// and setters store the given one.
class LShape : public LGraphElement {
public:
    std::shared_ptr<KVector> position = std::make_shared<KVector>();
    std::shared_ptr<KVector> size = std::make_shared<KVector>();

    KVector& getPosition() const { return *position; }
    void setPosition(std::shared_ptr<KVector> v) { position = std::move(v); }
    KVector& getSize() const { return *size; }
    void setSize(std::shared_ptr<KVector> v) { size = std::move(v); }
};

/// Space around an element; constructed empty and filled side by side.
class LMargin : public DavMargin {
public:
    LMargin() = default;
};

/// Space between an element's border and its content.
class LPadding : public DavPadding {
public:
    LPadding() = default;
};

/// One level of a layered diagram.
class LGraph : public LGraphElement {
public:
    std::shared_ptr<KVector> size = std::make_shared<KVector>();
    std::shared_ptr<LPadding> padding = std::make_shared<LPadding>();
    std::shared_ptr<KVector> offset = std::make_shared<KVector>();
    std::vector<LNodeRef> layerlessNodes;
    std::vector<LayerRef> layers;
    std::weak_ptr<LNode> parentNode;

    static LGraphRef create() { return std::make_shared<LGraph>(); }

    KVector& getSize() const { return *size; }
    LPadding& getPadding() const { return *padding; }
    KVector& getOffset() const { return *offset; }
    LNode* getParentNode() const;
    void setParentNode(LNode* node);
    /// Copies of the lists.
    std::vector<LNodeRef> getLayerlessNodes() const { return layerlessNodes; }
    std::vector<LayerRef> getLayers() const { return layers; }
    /// A new vector: size plus padding.
    KVector getActualSize() const;
    /// A new layer owned by this graph, appended to `layers`.
    Layer& addLayer();
    /// Removes every entry that is this layer; the layer itself is unchanged.
    void removeLayer(const Layer& layer);
    void removeLayerlessNode(const LNode& node);
    /// One copy of each layer's node list, in layer order.
    std::vector<std::vector<LNodeRef>> toNodeArray() const;
    std::string toString() const override;
    LGraphRef shared() { return std::static_pointer_cast<LGraph>(shared_from_this()); }
};

/// A layer of a layered graph.
class Layer : public LGraphElement {
public:
    explicit Layer(LGraph& owner);
    static LayerRef create(LGraph& owner) { return std::make_shared<Layer>(owner); }

    std::weak_ptr<LGraph> owner;
    std::shared_ptr<KVector> size = std::make_shared<KVector>();
    std::vector<LNodeRef> nodes;

    LGraph* getGraph() const { return owner.lock().get(); }
    KVector& getSize() const { return *size; }
    std::vector<LNodeRef> getNodes() const { return nodes; }
    /// Position in the owner's layers; -1 when not listed.
    int getIndex() const;
    /// Replaces the node list and points every listed node at this layer (no other list changes).
    void setNodes(std::vector<LNodeRef> newNodes);
    std::string toString() const override;
    LayerRef shared() { return std::static_pointer_cast<Layer>(shared_from_this()); }
};

/// The kind of a layered node.
enum class NodeType {
    normal,
    longEdge,
    externalPort,
    northSouthPort,
    label,
    breakingPoint,
    placeholder,
    nonShiftingPlaceholder
};
LAYOUT_DECLARE_ENUM(NodeType)
/// "LONG_EDGE" for longEdge.
std::string_view rawValue(NodeType t);
/// Exact, case-sensitive match of the raw value.
std::optional<NodeType> nodeTypeFromRawValue(std::string_view text);
/// The debug drawing colour ("#eaed00").
std::string_view getColor(NodeType t);

/// A node of the layered graph.
class LNode : public LShape {
public:
    LNode() = default;
    explicit LNode(LGraph& graph);
    static LNodeRef create(LGraph& graph) { return std::make_shared<LNode>(graph); }

    std::weak_ptr<LGraph> graph;
    std::weak_ptr<Layer> layer;
    NodeType type = NodeType::normal;
    std::vector<LPortRef> ports;
    std::vector<LLabelRef> labels;
    LGraphRef nestedGraph;
    std::shared_ptr<LMargin> margin = std::make_shared<LMargin>();
    std::shared_ptr<LPadding> padding = std::make_shared<LPadding>();
    /// Per side (indexed by the side's position), the range [first, end) of its ports.
    std::optional<std::array<std::optional<std::pair<int, int>>, 5>> portSideIndices;
    bool portSidesCached = false;

    /// `graph`, else the owner of the layer, else null.
    LGraph* getGraph() const;
    void setGraph(LGraph* g);
    Layer* getLayer() const { return layer.lock().get(); }
    /// Leaves the old layer's list and joins the end of the new one's.
    void setLayer(Layer* newLayer);
    /// Leaves the old layer's list and joins the new one's at min(index, count).
    void setLayer(int index, Layer& newLayer);
    NodeType getType() const { return type; }
    void setType(NodeType t) { type = t; }
    std::vector<LPortRef> getPorts() const { return ports; }
    std::vector<LPortRef> getPorts(PortType portType) const;
    std::vector<LPortRef> getPorts(PortSide side) const;
    std::vector<LPortRef> getPorts(PortType portType, PortSide side) const;
    /// The ports of one side as one run, from the side ranges.
    std::vector<LPortRef> getPortSideView(PortSide side);
    /// Writes a reordered run of one side back; ignored when the lengths differ.
    void setPortSideView(PortSide side, const std::vector<LPortRef>& sidePorts);
    std::vector<LEdgeRef> getIncomingEdges() const;
    std::vector<LEdgeRef> getOutgoingEdges() const;
    std::vector<LEdgeRef> getConnectedEdges() const;
    std::vector<LLabelRef> getLabels() const { return labels; }
    LGraph* getNestedGraph() const { return nestedGraph.get(); }
    void setNestedGraph(LGraphRef g) { nestedGraph = std::move(g); }
    LMargin& getMargin() const { return *margin; }
    LPadding& getPadding() const { return *padding; }
    void borderToContentAreaCoordinates(bool horizontal, bool vertical);
    /// Position in the layer's node list; -1 outside a layer.
    int getIndex() const;
    void cachePortSides();
    void findPortIndices();
    KVector getInteractiveReferencePoint() const;
    bool isInlineEdgeLabel() const;
    std::optional<std::string> getDesignation() const override;
    std::string toString() const override;
    LNodeRef shared() { return std::static_pointer_cast<LNode>(shared_from_this()); }
};

/// The node's network-simplex flexibility: its own value, else its graph's default, else NONE.
NodeFlexibility getNodeFlexibility(const LNode& node);

/// A port of a layered node; edges run from port to port.
class LPort : public LShape {
public:
    static LPortRef create() { return std::make_shared<LPort>(); }

    std::weak_ptr<LNode> owner;
    PortSide side = PortSide::UNDEFINED;
    std::shared_ptr<KVector> anchor = std::make_shared<KVector>();
    bool explicitlySuppliedPortAnchor = false;
    std::shared_ptr<LMargin> margin = std::make_shared<LMargin>();
    std::vector<LLabelRef> labels;
    std::vector<LEdgeRef> incomingEdges;
    std::vector<LEdgeRef> outgoingEdges;
    bool connectedToExternalNodes = true;

    LNode* getNode() const { return owner.lock().get(); }
    /// Leaves the old node's port list and joins the end of the new one's.
    void setNode(LNode* node);
    PortSide getSide() const { return side; }
    /// Sets the side and, unless the anchor was supplied, moves it to the middle of the outer
    /// border; UNDEFINED is ignored.
    void setSide(PortSide s);
    KVector& getAnchor() const { return *anchor; }
    LMargin& getMargin() const { return *margin; }
    std::vector<LLabelRef> getLabels() const { return labels; }
    std::vector<LEdgeRef> getIncomingEdges() const { return incomingEdges; }
    std::vector<LEdgeRef> getOutgoingEdges() const { return outgoingEdges; }
    bool isExplicitlySuppliedPortAnchor() const { return explicitlySuppliedPortAnchor; }
    void setExplicitlySuppliedPortAnchor(bool v) { explicitlySuppliedPortAnchor = v; }
    bool isConnectedToExternalNodes() const { return connectedToExternalNodes; }
    void setConnectedToExternalNodes(bool v) { connectedToExternalNodes = v; }
    /// Owner position + port position + anchor; (0, 0) without owner.
    KVector getAbsoluteAnchor() const;
    int getNetFlow() const {
        return static_cast<int>(incomingEdges.size()) - static_cast<int>(outgoingEdges.size());
    }
    int getDegree() const { return static_cast<int>(incomingEdges.size() + outgoingEdges.size()); }
    bool isInput() const { return !incomingEdges.empty(); }
    bool isOutput() const { return !outgoingEdges.empty(); }
    std::vector<LEdgeRef> getConnectedEdges() const;
    std::vector<LPortRef> getPredecessorPorts() const;
    std::vector<LPortRef> getSuccessorPorts() const;
    std::vector<LPortRef> getConnectedPorts() const;
    int getIndex() const;
    std::optional<std::string> getName() const;
    std::optional<std::string> getDesignation() const override;
    std::string toString() const override;
    LPortRef shared() { return std::static_pointer_cast<LPort>(shared_from_this()); }

    static bool OUTPUT_PREDICATE(const LPort& p) { return !p.outgoingEdges.empty(); }
    static bool INPUT_PREDICATE(const LPort& p) { return !p.incomingEdges.empty(); }
    static bool NORTH_PREDICATE(const LPort& p) { return p.side == PortSide::NORTH; }
    static bool EAST_PREDICATE(const LPort& p) { return p.side == PortSide::EAST; }
    static bool SOUTH_PREDICATE(const LPort& p) { return p.side == PortSide::SOUTH; }
    static bool WEST_PREDICATE(const LPort& p) { return p.side == PortSide::WEST; }
};

/// An edge from a source port to a target port.
class LEdge : public LGraphElement {
public:
    static LEdgeRef create() { return std::make_shared<LEdge>(); }

    std::shared_ptr<KVectorChain> bendPoints = std::make_shared<KVectorChain>();
    std::weak_ptr<LPort> source;
    std::weak_ptr<LPort> target;
    std::vector<LLabelRef> labels;

    LPort* getSource() const { return source.lock().get(); }
    LPort* getTarget() const { return target.lock().get(); }
    KVectorChain& getBendPoints() const { return *bendPoints; }
    std::vector<LLabelRef> getLabels() const { return labels; }
    /// Leaves the old source's outgoing list and joins the end of the new one's.
    void setSource(LPort* port);
    /// Leaves the old target's incoming list and joins the end of the new one's.
    void setTarget(LPort* port);
    /// Like setTarget, inserting at index (counted after leaving the old list).
    void setTargetAndInsertAtIndex(LPort* port, int index);
    bool isSelfLoop() const;
    bool isInLayerEdge() const;
    LPort* getOther(LPort* port) const;
    LNode* getOther(LNode* node) const;
    /// Turns the edge around (see the README of the layered graph).
    void reverse(LGraph* graph, bool adaptPorts);
    std::optional<std::string> getDesignation() const override;
    std::string toString() const override;
    LEdgeRef shared() { return std::static_pointer_cast<LEdge>(shared_from_this()); }
};

/// A label of a node, port or edge.
class LLabel : public LShape {
public:
    LLabel() = default;
    explicit LLabel(std::string text) : text(std::move(text)) {}
    static LLabelRef create(std::string text = "") {
        return std::make_shared<LLabel>(std::move(text));
    }

    std::string text;

    const std::string& getText() const { return text; }
    void setText(std::string t) { text = std::move(t); }
    std::optional<std::string> getDesignation() const override;
    std::string toString() const override;
};

/// A kernel graph element held as a property value (the origin of an imported element).
class KernelElementRef : public Object {
public:
    explicit KernelElementRef(std::shared_ptr<EObject> element) : element(std::move(element)) {}
    std::shared_ptr<EObject> element;
};

/// An element held as a property value without keeping it alive, for references that point up
/// the hierarchy (an edge naming the graph whose coordinates its route uses).
class WeakElementRef : public Object {
public:
    explicit WeakElementRef(std::weak_ptr<Object> element) : element(std::move(element)) {}
    std::weak_ptr<Object> element;
};

inline Value weakValue(const std::shared_ptr<Object>& element) {
    return Value(std::make_shared<WeakElementRef>(element));
}

/// A value holding a kernel element.
inline Value kernelValue(std::shared_ptr<EObject> element) {
    return Value(std::make_shared<KernelElementRef>(std::move(element)));
}

/// The element of type T that value holds: a layered element, or a kernel element held through a
/// KernelElementRef; null for anything else.
template <typename T> T* elementIn(const Value& value) {
    auto object = value.as<std::shared_ptr<Object>>();
    if (!object)
        return nullptr;
    if (auto* direct = dynamic_cast<T*>(object->get()))
        return direct;
    if (auto* ref = dynamic_cast<KernelElementRef*>(object->get()))
        return dynamic_cast<T*>(ref->element.get());
    if (auto* weak = dynamic_cast<WeakElementRef*>(object->get()))
        return dynamic_cast<T*>(weak->element.lock().get());
    return nullptr;
}

/// Removes every entry identical to element, keeping the others in order.
template <typename T, typename U>
void removeIdentical(std::vector<std::shared_ptr<T>>& list, const U* element) {
    std::erase_if(list, [element](const std::shared_ptr<T>& e) {
        return static_cast<const void*>(e.get()) == static_cast<const void*>(element);
    });
}

/// The elements of an array value that are of type T (others skipped); empty for any other value.
template <typename T> std::vector<std::shared_ptr<T>> elementsOf(const Value& value) {
    std::vector<std::shared_ptr<T>> result;
    if (const Array* array = value.arrayValue())
        for (const Value& v : *array)
            if (auto e = v.as<std::shared_ptr<T>>())
                result.push_back(std::move(*e));
    return result;
}

/// An array value holding the elements.
template <typename T> Value arrayOf(const std::vector<std::shared_ptr<T>>& elements) {
    Array array;
    array.reserve(elements.size());
    for (const auto& e : elements)
        array.emplace_back(e);
    return Value(std::move(array));
}

} // namespace layout
