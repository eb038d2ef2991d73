/*
 * Forwards property queries to the wrapped layered elements and builds adapters for their children
 * on demand. A caller starts from one of the adapt factories at the end, walks from the graph
 * adapter to node adapters and on to ports, edges and labels, and writes results back through
 * them. Node lists, port lists and the label lists of nodes and ports are kept after the first
 * request and show the children as they were then. Edge adapters and the label lists of edges are
 * built anew on each call.
 */
#include "layoutkernel/layered/graph/LGraphAdapters.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

namespace layout {

using Adapters = LGraphAdapters;

namespace {
Value valueIn(const LGraphElement& element, const IProperty& property) {
    return element.getProperty(property);
}
bool storedIn(const LGraphElement& element, const IProperty& property) {
    return element.hasProperty(property);
}
// Reads through the typed property, which yields an optional instead of a Value. An absent value
// counts as false, so callers cannot tell it from a stored false.
bool adapterFlag(const LGraphElement& element, const Property<bool>& property) {
    return element.getProperty(property).value_or(false);
}
} // namespace

Value Adapters::LLabelAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool Adapters::LLabelAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
LabelSide Adapters::LLabelAdapter::getSide() const {
    // When the lookup yields nothing the answer is UNKNOWN, so callers need no check for an absent
    // side.
    return element->getProperty(LABEL_SIDE()).value_or(LabelSide::UNKNOWN);
}

Value Adapters::LEdgeAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool Adapters::LEdgeAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::vector<std::shared_ptr<LabelAdapter>> Adapters::LEdgeAdapter::getLabels() const {
    // Nothing is kept here: two calls give different adapter objects around the same labels, so
    // identity has to be judged by the wrapped elements. A label added to the edge shows up in the
    // next call.
    std::vector<std::shared_ptr<LabelAdapter>> result;
    for (const auto& label : element->labels)
        result.push_back(std::make_shared<LLabelAdapter>(label));
    return result;
}

Value Adapters::LPortAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool Adapters::LPortAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::vector<std::shared_ptr<LabelAdapter>> Adapters::LPortAdapter::getLabels() const {
    // An unset optional means "not built yet", which differs from a built but empty list, so a
    // port without labels is not scanned again. If the port has two labels at the first call and
    // gains a third later, this adapter still returns two.
    if (!labelAdapters) {
        labelAdapters.emplace();
        for (const auto& label : element->labels)
            labelAdapters->push_back(std::make_shared<LLabelAdapter>(label));
    }
    // The caller gets a copy of the list but shares the adapters in it, so reordering the result
    // does not disturb the kept list.
    return *labelAdapters;
}
std::vector<std::shared_ptr<EdgeAdapter>> Adapters::LPortAdapter::getIncomingEdges() const {
    std::vector<std::shared_ptr<EdgeAdapter>> result;
    // Made from the port's current list, so an edge attached or reversed between two calls is
    // seen, unlike a change to the labels kept above.
    for (const auto& edge : element->incomingEdges)
        result.push_back(std::make_shared<LEdgeAdapter>(edge));
    return result;
}
std::vector<std::shared_ptr<EdgeAdapter>> Adapters::LPortAdapter::getOutgoingEdges() const {
    std::vector<std::shared_ptr<EdgeAdapter>> result;
    for (const auto& edge : element->outgoingEdges)
        result.push_back(std::make_shared<LEdgeAdapter>(edge));
    return result;
}
bool Adapters::LPortAdapter::hasCompoundConnections() const {
    return adapterFlag(*element, InternalProperties::INSIDE_CONNECTIONS);
}

Value Adapters::LNodeAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool Adapters::LNodeAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::shared_ptr<GraphAdapter> Adapters::LNodeAdapter::getGraph() const {
    // Null when the node was adapted on its own or when the graph adapter is already gone.
    return parentGraphAdapter.lock();
}
std::vector<std::shared_ptr<LabelAdapter>> Adapters::LNodeAdapter::getLabels() const {
    if (!labelAdapters) {
        labelAdapters.emplace();
        for (const auto& label : element->labels)
            labelAdapters->push_back(std::make_shared<LLabelAdapter>(label));
    }
    return *labelAdapters;
}
std::vector<std::shared_ptr<PortAdapter>> Adapters::LNodeAdapter::getPorts() const {
    // The list takes the order of the element's ports at the first call. Ports that are added,
    // removed or reordered afterwards need a new node adapter to become visible.
    if (!portAdapters) {
        portAdapters.emplace();
        for (const auto& port : element->ports)
            portAdapters->push_back(
                std::make_shared<LPortAdapter>(port, transparentNorthSouthEdges));
    }
    return *portAdapters;
}
bool Adapters::LNodeAdapter::isCompoundNode() const {
    return adapterFlag(*element, InternalProperties::COMPOUND_NODE);
}
DavPadding Adapters::LNodeAdapter::getPadding() const {
    // The result is a separate object with sides in the order top, right, bottom, left. Changing
    // it leaves the node alone until it is passed to setPadding.
    const LPadding& p = *element->padding;
    return DavPadding(p.top, p.right, p.bottom, p.left);
}
void Adapters::LNodeAdapter::setPadding(const DavPadding& padding) {
    // Writes into the existing padding object instead of replacing the pointer, so every holder of
    // that object sees the new values.
    element->padding->set(padding);
}
DavMargin Adapters::LNodeAdapter::getMargin() const {
    const LMargin& m = *element->margin;
    return DavMargin(m.top, m.right, m.bottom, m.left);
}
void Adapters::LNodeAdapter::setMargin(const DavMargin& margin) {
    element->margin->set(margin);
}

Value Adapters::LGraphAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool Adapters::LGraphAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::vector<std::shared_ptr<NodeAdapter>> Adapters::LGraphAdapter::getNodes() const {
    if (!nodeAdapters) {
        nodeAdapters.emplace();
        // shared_from_this gives a pointer to const in this const method, hence the cast. Each
        // node adapter stores the pointer weakly: this adapter owns the node adapters, so strong
        // links back would form a cycle that is never freed.
        auto self = std::const_pointer_cast<LGraphAdapter>(shared_from_this());
        // Layerless nodes are not visited, so a graph without layers gives an empty list, and that
        // list is kept. With layers [a, b] and [c] and a filter that rejects b, the result is a,
        // c.
        for (const auto& layer : element->layers)
            for (const auto& node : layer->nodes)
                if (!nodeFilter || nodeFilter(*node))
                    nodeAdapters->push_back(
                        std::make_shared<LNodeAdapter>(self, node, transparentNorthSouthEdges));
    }
    return *nodeAdapters;
}

std::shared_ptr<Adapters::LGraphAdapter>
Adapters::adapt(LGraphRef graph, bool transparentNorthSouthEdges, bool transparentCommentNodes,
                std::function<bool(const LNode&)> nodeFilter) {
    return std::make_shared<LGraphAdapter>(std::move(graph), transparentNorthSouthEdges,
                                           transparentCommentNodes, std::move(nodeFilter));
}
std::shared_ptr<Adapters::LNodeAdapter> Adapters::adapt(LNodeRef node,
                                                        bool transparentNorthSouthEdges) {
    // The empty weak pointer stands for "no graph adapter", so getGraph of this node adapter
    // returns null.
    return std::make_shared<LNodeAdapter>(std::weak_ptr<LGraphAdapter>(), std::move(node),
                                          transparentNorthSouthEdges);
}
std::shared_ptr<Adapters::LLabelAdapter> Adapters::adapt(LLabelRef label) {
    return std::make_shared<LLabelAdapter>(std::move(label));
}

} // namespace layout
