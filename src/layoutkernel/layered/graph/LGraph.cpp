/*
 * Implements the elements of the layered graph and the operations that relink them. Parents hold
 * their children in lists of shared pointers, while links such as an edge's ends or a node's graph
 * are weak and own nothing. Every link therefore exists twice, and the setters keep both
 * directions in step: they take the element out of the old list, record the new owner and add it
 * to the new list. Positions are not stored but searched for by identity, so they follow each
 * change of a list at the cost of a linear scan.
 */
#include "layoutkernel/layered/graph/LGraph.hpp"

#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <fmt/format.h>

namespace layout {

namespace {

// Debug renderings of lists name each element's class, not the element's own text form, so that
// printing a graph never walks into its nodes.
template <typename T>
std::string renderList(const std::vector<std::shared_ptr<T>>& list, const char* className) {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += className;
    }
    return text + "]";
}

// Compares addresses, not contents, so two elements with equal data are never confused. Gives -1
// when the element is not in the list. The scan is linear, which makes asking for the index of
// every element in a loop quadratic.
template <typename T, typename U>
int indexByIdentity(const std::vector<std::shared_ptr<T>>& list, const U* element) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (static_cast<const void*>(list[i].get()) == static_cast<const void*>(element))
            return static_cast<int>(i);
    return -1;
}

// Null stays null, but shared_from_this throws std::bad_weak_ptr for an element that no shared
// pointer owns. Elements must be under shared ownership before they are linked.
template <typename T> std::shared_ptr<T> sharedOf(T* element) {
    return element ? std::static_pointer_cast<T>(element->shared_from_this()) : nullptr;
}

// Indexed by the enumerator's number, so the order of both tables has to follow NodeType. A new
// node type needs an entry in each and a higher bound in the range check below.
constexpr std::array<const char*, 8> kNodeTypeRaw{
    "NORMAL", "LONG_EDGE",      "EXTERNAL_PORT", "NORTH_SOUTH_PORT",
    "LABEL",  "BREAKING_POINT", "PLACEHOLDER",   "NONSHIFTING_PLACEHOLDER"};
constexpr std::array<const char*, 8> kNodeTypeColor{"#eeeeee", "#eaed00", "#cc99cc", "#0034de",
                                                    "#75c3c3", "#eeeeff", "#eeeeee", "#eeeeee"};

} // namespace

const EnumTypeInfo EnumTraits<NodeType>::info{"NodeType", [](std::int64_t raw) {
                                                  // A number outside the table is printed as digits
                                                  // instead of being used as an index: 2 gives
                                                  // "EXTERNAL_PORT", 8 gives "8".
                                                  if (raw < 0 || raw >= 8)
                                                      return std::to_string(raw);
                                                  return std::string(kNodeTypeRaw[raw]);
                                              }};

std::string_view rawValue(NodeType t) {
    return kNodeTypeRaw[static_cast<std::size_t>(t)];
}

// The match is exact and case-sensitive. The lower-case form that LNode::toString prints is not
// recognised here.
std::optional<NodeType> nodeTypeFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kNodeTypeRaw.size(); ++i)
        if (text == kNodeTypeRaw[i])
            return static_cast<NodeType>(i);
    return std::nullopt;
}

std::string_view getColor(NodeType t) {
    return kNodeTypeColor[static_cast<std::size_t>(t)];
}

// ---------------------------------------------------------------------------------------------

std::uint64_t LGraphElement::nextCreationIndex() {
    // One counter serves the whole process, across graphs and threads. fetch_add returns the value
    // before the addition, so numbering starts at 0. Relaxed order is enough because the numbers
    // only have to be distinct and no other data is handed over through the counter.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string LGraphElement::toString() const {
    return "layout.LGraphElement";
}

// ---------------------------------------------------------------------------------------------

LNode* LGraph::getParentNode() const {
    // The temporary shared pointer ends with this call, so the result does not keep the node
    // alive. It is null when no parent is set or the parent is gone.
    return parentNode.lock().get();
}

void LGraph::setParentNode(LNode* node) {
    parentNode = node ? sharedOf(node) : std::weak_ptr<LNode>();
}

KVector LGraph::getActualSize() const {
    // The stored size excludes the padding. A width of 100 with 10 on the left and 15 on the right
    // gives 125.
    return {size->x + padding->left + padding->right, size->y + padding->top + padding->bottom};
}

Layer& LGraph::addLayer() {
    layers.push_back(Layer::create(*this));
    // The list holds pointers, so this reference stays valid when the vector grows, for as long as
    // the layer itself lives.
    return *layers.back();
}

// Changes only the graph's list; the layer's nodes are neither moved nor detached. If the list
// held the last reference, the layer is destroyed here and the argument must not be used
// afterwards.
void LGraph::removeLayer(const Layer& layer) {
    removeIdentical(layers, &layer);
}

void LGraph::removeLayerlessNode(const LNode& node) {
    removeIdentical(layerlessNodes, &node);
}

// Returns a snapshot indexed by layer and then by position. Reordering the result leaves the
// layers as they are, yet its entries point to the same nodes.
std::vector<std::vector<LNodeRef>> LGraph::toNodeArray() const {
    std::vector<std::vector<LNodeRef>> result;
    result.reserve(layers.size());
    for (const auto& layer : layers)
        result.push_back(layer->nodes);
    return result;
}

std::string LGraph::toString() const {
    if (!layers.empty() && !layerlessNodes.empty())
        return fmt::format("G[layerless{}, layers{}]", renderList(layerlessNodes, "layout.LNode"),
                           renderList(layers, "layout.Layer"));
    if (!layers.empty())
        return fmt::format("G-layered{}", renderList(layers, "layout.Layer"));
    return fmt::format("G-unlayered{}", renderList(layerlessNodes, "layout.LNode"));
}

// ---------------------------------------------------------------------------------------------

Layer::Layer(LGraph& graph) {
    // A graph that is not shared (never the case in a run) simply leaves the owner unset.
    owner = std::static_pointer_cast<LGraph>(graph.weak_from_this().lock());
}

int Layer::getIndex() const {
    LGraph* graph = getGraph();
    return graph ? indexByIdentity(graph->layers, this) : -1;
}

// Replaces the whole list and points each new node here, without the bookkeeping of
// LNode::setLayer: other layers' lists are not edited, and nodes dropped from this list keep their
// layer link. This suits reordering the nodes a layer already has.
void Layer::setNodes(std::vector<LNodeRef> newNodes) {
    nodes = std::move(newNodes);
    auto self = std::static_pointer_cast<Layer>(shared_from_this());
    for (const auto& node : nodes)
        node->layer = self;
}

std::string Layer::toString() const {
    return fmt::format("L_{}{}", getIndex(), renderList(nodes, "layout.LNode"));
}

// ---------------------------------------------------------------------------------------------

LNode::LNode(LGraph& g) {
    graph = std::static_pointer_cast<LGraph>(g.weak_from_this().lock());
}

// The node's own graph link wins and the layer is asked only when that link is empty. Since
// setLayer leaves the link alone, moving a node into another graph's layer also takes a call to
// setGraph.
LGraph* LNode::getGraph() const {
    if (auto g = graph.lock())
        return g.get();
    if (Layer* l = getLayer())
        return l->getGraph();
    return nullptr;
}

void LNode::setGraph(LGraph* g) {
    graph = g ? sharedOf(g) : std::weak_ptr<LGraph>();
}

void LNode::setLayer(Layer* newLayer) {
    // The old layer's list may hold the last reference to this node. Without this extra owner the
    // removal below could destroy the node while its own method is still running.
    auto keep = shared();
    if (Layer* old = getLayer())
        removeIdentical(old->nodes, this);
    if (newLayer) {
        layer = sharedOf(newLayer);
        newLayer->nodes.push_back(keep);
    } else {
        layer.reset();
    }
}

void LNode::setLayer(int index, Layer& newLayer) {
    auto keep = shared();
    if (Layer* old = getLayer())
        removeIdentical(old->nodes, this);
    layer = sharedOf(&newLayer);
    // The index counts positions after the node has left its old place and is clamped to the list.
    // Moving A in [A, B, C] to index 3 of the same layer finds two nodes left, inserts at 2 and
    // gives [B, C, A]; an index of -1 inserts at the front.
    std::size_t at = std::min(static_cast<std::size_t>(std::max(index, 0)), newLayer.nodes.size());
    newLayer.nodes.insert(newLayer.nodes.begin() + static_cast<std::ptrdiff_t>(at), keep);
}

// Direction is judged by the edges attached at the moment. A port with both kinds counts as input
// and as output, and a port without edges appears only for UNDEFINED.
std::vector<LPortRef> LNode::getPorts(PortType portType) const {
    std::vector<LPortRef> result;
    for (const auto& port : ports)
        if (portType == PortType::UNDEFINED ||
            (portType == PortType::INPUT && !port->incomingEdges.empty()) ||
            (portType == PortType::OUTPUT && !port->outgoingEdges.empty()))
            result.push_back(port);
    return result;
}

std::vector<LPortRef> LNode::getPorts(PortSide s) const {
    std::vector<LPortRef> result;
    for (const auto& port : ports)
        if (port->side == s)
            result.push_back(port);
    return result;
}

std::vector<LPortRef> LNode::getPorts(PortType portType, PortSide s) const {
    std::vector<LPortRef> result;
    for (const auto& port : ports)
        if (port->side == s && (portType == PortType::UNDEFINED ||
                                (portType == PortType::INPUT && !port->incomingEdges.empty()) ||
                                (portType == PortType::OUTPUT && !port->outgoingEdges.empty())))
            result.push_back(port);
    return result;
}

// Relies on the ports of one side being adjacent in the list. The ranges are recomputed on each
// call until cachePortSides has run; from then on the stored ones are used, so call it again after
// ports were added, removed or reordered across sides.
std::vector<LPortRef> LNode::getPortSideView(PortSide s) {
    if (!portSidesCached)
        findPortIndices();
    if (!portSideIndices)
        return {};
    const auto& range = (*portSideIndices)[static_cast<std::size_t>(s)];
    if (!range)
        return {};
    // A cached range that no longer fits the port list gives what still fits.
    int end = std::min(range->second, static_cast<int>(ports.size()));
    int first = std::min(range->first, end);
    return std::vector<LPortRef>(ports.begin() + first, ports.begin() + end);
}

void LNode::setPortSideView(PortSide s, const std::vector<LPortRef>& sidePorts) {
    if (!portSidesCached)
        findPortIndices();
    if (!portSideIndices)
        return;
    const auto& range = (*portSideIndices)[static_cast<std::size_t>(s)];
    if (!range)
        return;
    auto [first, end] = *range;
    // The new ports must fill the stored range exactly: a range from 2 to 5 takes three. Any other
    // count leaves the list unchanged without a report, since copying it would overwrite
    // neighbouring sides or leave stale entries.
    if (static_cast<int>(sidePorts.size()) != end - first || end > static_cast<int>(ports.size()))
        return;
    std::copy(sidePorts.begin(), sidePorts.end(), ports.begin() + first);
}

// Records each run of equal sides as a half-open range. Sides N, N, E, W give north 0 to 2, east 2
// to 3 and west 3 to 4, while south has no range. If a side occurs in two separate runs, the later
// one replaces the earlier.
void LNode::findPortIndices() {
    std::array<std::optional<std::pair<int, int>>, 5> indices{};
    PortSide current = PortSide::NORTH;
    int first = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        PortSide s = ports[i]->side;
        if (s == current)
            continue;
        int at = static_cast<int>(i);
        // Equal only when the very first port is not on the north side; the assumed north run is
        // then empty and gets no range.
        if (at != first)
            indices[static_cast<std::size_t>(current)] = std::pair{first, at};
        current = s;
        first = at;
    }
    // The loop stores a run when the next one begins, so the last run has to be closed here. With
    // no ports at all this records an empty north range.
    indices[static_cast<std::size_t>(current)] = std::pair{first, static_cast<int>(ports.size())};
    portSideIndices = indices;
}

void LNode::cachePortSides() {
    portSidesCached = true;
    findPortIndices();
}

std::vector<LEdgeRef> LNode::getIncomingEdges() const {
    std::vector<LEdgeRef> result;
    for (const auto& port : ports)
        result.insert(result.end(), port->incomingEdges.begin(), port->incomingEdges.end());
    return result;
}

std::vector<LEdgeRef> LNode::getOutgoingEdges() const {
    std::vector<LEdgeRef> result;
    for (const auto& port : ports)
        result.insert(result.end(), port->outgoingEdges.begin(), port->outgoingEdges.end());
    return result;
}

// Goes through both lists of each port, so a self-loop appears twice: once as incoming and once as
// outgoing.
std::vector<LEdgeRef> LNode::getConnectedEdges() const {
    std::vector<LEdgeRef> result;
    for (const auto& port : ports) {
        result.insert(result.end(), port->incomingEdges.begin(), port->incomingEdges.end());
        result.insert(result.end(), port->outgoingEdges.begin(), port->outgoingEdges.end());
    }
    return result;
}

// Shifts the position in place, so a second call shifts it again. With x 50, left padding 12 and
// offset 8 the result is 30. Nothing happens when the node belongs to no graph.
void LNode::borderToContentAreaCoordinates(bool horizontal, bool vertical) {
    LGraph* g = getGraph();
    if (!g)
        return;
    if (horizontal)
        position->x = position->x - g->padding->left - g->offset->x;
    if (vertical)
        position->y = position->y - g->padding->top - g->offset->y;
}

int LNode::getIndex() const {
    Layer* l = getLayer();
    return l ? indexByIdentity(l->nodes, this) : -1;
}

KVector LNode::getInteractiveReferencePoint() const {
    return {position->x + size->x * 0.5, position->y + size->y * 0.5};
}

bool LNode::isInlineEdgeLabel() const {
    if (type != NodeType::label)
        return false;
    for (const auto& label :
         elementsOf<LLabel>(valueOf(*this, InternalProperties::REPRESENTED_LABELS))) {
        auto inlined = label->getProperty(LayeredOptions::EDGE_LABELS_INLINE);
        // An unset option counts as not inline, and one such label decides for the whole node.
        // With an empty list the loop never runs and the answer is true.
        if (!inlined || !*inlined)
            return false;
    }
    return true;
}

// Always yields a value, which toString relies on when it dereferences the result. Without label
// text it is the index in the layer, or "-1" outside any layer.
std::optional<std::string> LNode::getDesignation() const {
    if (!labels.empty() && !labels.front()->text.empty())
        return labels.front()->text;
    return std::to_string(getIndex());
}

std::string LNode::toString() const {
    std::string text = "n";
    if (type != NodeType::normal) {
        std::string raw(rawValue(type));
        // tolower is undefined for negative values other than EOF, hence the unsigned char. An
        // unlabelled long edge node at index 3 reads "n(long_edge)_3".
        std::transform(raw.begin(), raw.end(), raw.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        text = fmt::format("n({})", raw);
    }
    return fmt::format("{}_{}", text, *getDesignation());
}

// ---------------------------------------------------------------------------------------------

void LPort::setNode(LNode* node) {
    // Edges hang on the port and move along with it. The port is appended behind the node's other
    // ports whatever its side, so the adjacency that getPortSideView relies on may have to be
    // restored.
    auto keep = shared();
    if (LNode* old = getNode())
        removeIdentical(old->ports, this);
    if (node) {
        owner = sharedOf(node);
        node->ports.push_back(keep);
    } else {
        owner.reset();
    }
}

// UNDEFINED is ignored and leaves the old side in place. Otherwise the anchor moves to the middle
// of the chosen border unless one was supplied explicitly: a port of 10 by 6 gets (5, 0) north,
// (10, 3) east, (5, 6) south and (0, 3) west. The size is read now, so a later resize needs
// another call.
void LPort::setSide(PortSide s) {
    if (s == PortSide::UNDEFINED)
        return;
    side = s;
    if (explicitlySuppliedPortAnchor)
        return;
    double w = size->x, h = size->y;
    switch (s) {
    case PortSide::NORTH:
        anchor->set(w * 0.5, 0);
        break;
    case PortSide::EAST:
        anchor->set(w, h * 0.5);
        break;
    case PortSide::SOUTH:
        anchor->set(w * 0.5, h);
        break;
    case PortSide::WEST:
        anchor->set(0, h * 0.5);
        break;
    case PortSide::UNDEFINED:
        break;
    }
}

KVector LPort::getAbsoluteAnchor() const {
    LNode* node = getNode();
    if (!node)
        return {};
    // Adds up node position, port position and anchor, so the point is in the node's coordinate
    // system: 100 + 20 + 5 gives x 125.
    return {node->position->x + position->x + anchor->x,
            node->position->y + position->y + anchor->y};
}

std::vector<LEdgeRef> LPort::getConnectedEdges() const {
    std::vector<LEdgeRef> result(incomingEdges);
    result.insert(result.end(), outgoingEdges.begin(), outgoingEdges.end());
    return result;
}

// Gives one entry per edge, so a port that sends two edges here is listed twice. Edges whose
// source is unset or gone are skipped, and the result can be shorter than the edge list.
std::vector<LPortRef> LPort::getPredecessorPorts() const {
    std::vector<LPortRef> result;
    for (const auto& edge : incomingEdges)
        if (auto s = edge->source.lock())
            result.push_back(std::move(s));
    return result;
}

std::vector<LPortRef> LPort::getSuccessorPorts() const {
    std::vector<LPortRef> result;
    for (const auto& edge : outgoingEdges)
        if (auto t = edge->target.lock())
            result.push_back(std::move(t));
    return result;
}

std::vector<LPortRef> LPort::getConnectedPorts() const {
    auto result = getPredecessorPorts();
    auto successors = getSuccessorPorts();
    result.insert(result.end(), successors.begin(), successors.end());
    return result;
}

int LPort::getIndex() const {
    LNode* node = getNode();
    return node ? indexByIdentity(node->ports, this) : -1;
}

// Returns the first label's text even when it is empty; getDesignation replaces an empty text with
// the index.
std::optional<std::string> LPort::getName() const {
    if (labels.empty())
        return std::nullopt;
    return labels.front()->text;
}

std::optional<std::string> LPort::getDesignation() const {
    if (!labels.empty() && !labels.front()->text.empty())
        return labels.front()->text;
    return std::to_string(getIndex());
}

std::string LPort::toString() const {
    std::string text = fmt::format("p_{}", *getDesignation());
    if (getNode())
        text += "[layout.LNode]";
    return text;
}

// ---------------------------------------------------------------------------------------------

void LEdge::setSource(LPort* port) {
    // Holds the edge while it leaves the old port's list. An edge detached at both ends is in no
    // port's list and lives on only through references held elsewhere.
    auto keep = shared();
    if (LPort* old = getSource())
        removeIdentical(old->outgoingEdges, this);
    if (port) {
        source = sharedOf(port);
        port->outgoingEdges.push_back(keep);
    } else {
        source.reset();
    }
}

void LEdge::setTarget(LPort* port) {
    auto keep = shared();
    if (LPort* old = getTarget())
        removeIdentical(old->incomingEdges, this);
    if (port) {
        target = sharedOf(port);
        port->incomingEdges.push_back(keep);
    } else {
        target.reset();
    }
}

void LEdge::setTargetAndInsertAtIndex(LPort* port, int index) {
    auto keep = shared();
    if (LPort* old = getTarget())
        removeIdentical(old->incomingEdges, this);
    if (port) {
        target = sharedOf(port);
        // Clamped like the node's insertion index, after the edge has left its old port: a
        // negative index inserts first, one past the end appends.
        std::size_t at =
            std::min(static_cast<std::size_t>(std::max(index, 0)), port->incomingEdges.size());
        port->incomingEdges.insert(port->incomingEdges.begin() + static_cast<std::ptrdiff_t>(at),
                                   keep);
    } else {
        target.reset();
    }
}

bool LEdge::isSelfLoop() const {
    LPort* s = getSource();
    LPort* t = getTarget();
    if (!s || !t)
        return false;
    LNode* sourceNode = s->getNode();
    // Compares nodes rather than ports, so an edge between two different ports of one node is a
    // self-loop. Two ports without a node do not count.
    return sourceNode && sourceNode == t->getNode();
}

bool LEdge::isInLayerEdge() const {
    if (isSelfLoop())
        return false;
    auto layerOf = [](LPort* port) -> Layer* {
        if (!port)
            return nullptr;
        LNode* node = port->getNode();
        return node ? node->getLayer() : nullptr;
    };
    // A missing layer is a null pointer and two nulls compare equal, so an edge between two nodes
    // outside any layer also answers true.
    return layerOf(getSource()) == layerOf(getTarget());
}

// Falls back to the argument when the port is not an end of this edge or the opposite end is
// missing. Getting the same port back therefore does not prove a loop.
LPort* LEdge::getOther(LPort* port) const {
    LPort* s = getSource();
    LPort* t = getTarget();
    if (port == s && t)
        return t;
    if (port == t)
        return s ? s : port;
    return port;
}

LNode* LEdge::getOther(LNode* node) const {
    LPort* s = getSource();
    LPort* t = getTarget();
    LNode* sourceNode = s ? s->getNode() : nullptr;
    LNode* targetNode = t ? t->getNode() : nullptr;
    if (sourceNode && node == sourceNode && targetNode)
        return targetNode;
    if (targetNode && node == targetNode && sourceNode)
        return sourceNode;
    return node;
}

void LEdge::reverse(LGraph* graph, bool adaptPorts) {
    LPortRef oldSource = source.lock();
    LPortRef oldTarget = target.lock();
    if (!oldSource || !oldTarget)
        return;
    // Both ports let go of the edge in the next two calls. This reference keeps it alive until it
    // is attached again.
    auto keep = shared();
    setSource(nullptr);
    setTarget(nullptr);

    auto collects = [](const LPort& port, const Property<bool>& flag) {
        auto v = port.getProperty(flag);
        return v && *v;
    };
    // A port that collects incoming edges cannot take over as source, so an output collector on
    // the node's east side is used. Without adaptPorts, the flag or a node, the old target port
    // itself becomes the source.
    if (adaptPorts && collects(*oldTarget, InternalProperties::INPUT_COLLECT) &&
        oldTarget->getNode())
        setSource(&LGraphUtil::provideCollectorPort(graph, *oldTarget->getNode(), PortType::OUTPUT,
                                                    PortSide::EAST));
    else
        setSource(oldTarget.get());
    if (adaptPorts && collects(*oldSource, InternalProperties::OUTPUT_COLLECT) &&
        oldSource->getNode())
        setTarget(&LGraphUtil::provideCollectorPort(graph, *oldSource->getNode(), PortType::INPUT,
                                                    PortSide::WEST));
    else
        setTarget(oldSource.get());

    // Head and tail swap with the direction, so each end label stays at the node it was beside.
    // Other placements do not change.
    for (const auto& label : labels) {
        auto placement =
            valueOf(*label, LayeredOptions::EDGE_LABELS_PLACEMENT).as<EdgeLabelPlacement>();
        if (placement == EdgeLabelPlacement::head)
            label->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::tail);
        else if (placement == EdgeLabelPlacement::tail)
            label->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::head);
    }
    auto reversed = getProperty(InternalProperties::REVERSED);
    setProperty(InternalProperties::REVERSED, !(reversed && *reversed));
    // Bend points are listed from source to target, so (1, 2), (3, 4) must become (3, 4), (1, 2)
    // for the new direction.
    bendPoints = bendPoints->reverse();
}

std::optional<std::string> LEdge::getDesignation() const {
    if (!labels.empty() && !labels.front()->text.empty())
        return labels.front()->text;
    return std::nullopt;
}

std::string LEdge::toString() const {
    std::string text = "e_";
    if (auto d = getDesignation())
        text += *d;
    LPort* s = getSource();
    LPort* t = getTarget();
    // The ports' designations fall back to their index, so both can be dereferenced; the edge's
    // own may be missing. An edge labelled "x" between unlabelled ports 0 and 1 reads "e_x 0 ->
    // 1".
    if (s && t)
        text += fmt::format(" {} -> {}", *s->getDesignation(), *t->getDesignation());
    return text;
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string> LLabel::getDesignation() const {
    // Empty text counts as no designation, whereas toString prints the plain word "label" for it.
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string LLabel::toString() const {
    return text.empty() ? std::string("label") : fmt::format("l_{}", text);
}

} // namespace layout
