#include "layoutkernel/layered/graph/LGraphAdapters.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

namespace layout {

using A = LGraphAdapters;

namespace {
Value valueIn(const LGraphElement& element, const IProperty& property) {
    return element.getProperty(property);
}
bool storedIn(const LGraphElement& element, const IProperty& property) {
    return element.hasProperty(property);
}
bool flag(const LGraphElement& element, const Property<bool>& property) {
    return element.getProperty(property).value_or(false);
}
} // namespace

Value A::LLabelAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool A::LLabelAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
LabelSide A::LLabelAdapter::getSide() const {
    return element->getProperty(LABEL_SIDE()).value_or(LabelSide::UNKNOWN);
}

Value A::LEdgeAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool A::LEdgeAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::vector<std::shared_ptr<LabelAdapter>> A::LEdgeAdapter::getLabels() const {
    std::vector<std::shared_ptr<LabelAdapter>> result;
    for (const auto& label : element->labels)
        result.push_back(std::make_shared<LLabelAdapter>(label));
    return result;
}

Value A::LPortAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool A::LPortAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::vector<std::shared_ptr<LabelAdapter>> A::LPortAdapter::getLabels() const {
    if (!labelAdapters) {
        labelAdapters.emplace();
        for (const auto& label : element->labels)
            labelAdapters->push_back(std::make_shared<LLabelAdapter>(label));
    }
    return *labelAdapters;
}
std::vector<std::shared_ptr<EdgeAdapter>> A::LPortAdapter::getIncomingEdges() const {
    std::vector<std::shared_ptr<EdgeAdapter>> result;
    for (const auto& edge : element->incomingEdges)
        result.push_back(std::make_shared<LEdgeAdapter>(edge));
    return result;
}
std::vector<std::shared_ptr<EdgeAdapter>> A::LPortAdapter::getOutgoingEdges() const {
    std::vector<std::shared_ptr<EdgeAdapter>> result;
    for (const auto& edge : element->outgoingEdges)
        result.push_back(std::make_shared<LEdgeAdapter>(edge));
    return result;
}
bool A::LPortAdapter::hasCompoundConnections() const {
    return flag(*element, InternalProperties::INSIDE_CONNECTIONS);
}

Value A::LNodeAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool A::LNodeAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::shared_ptr<GraphAdapter> A::LNodeAdapter::getGraph() const {
    return parentGraphAdapter.lock();
}
std::vector<std::shared_ptr<LabelAdapter>> A::LNodeAdapter::getLabels() const {
    if (!labelAdapters) {
        labelAdapters.emplace();
        for (const auto& label : element->labels)
            labelAdapters->push_back(std::make_shared<LLabelAdapter>(label));
    }
    return *labelAdapters;
}
std::vector<std::shared_ptr<PortAdapter>> A::LNodeAdapter::getPorts() const {
    if (!portAdapters) {
        portAdapters.emplace();
        for (const auto& port : element->ports)
            portAdapters->push_back(
                std::make_shared<LPortAdapter>(port, transparentNorthSouthEdges));
    }
    return *portAdapters;
}
bool A::LNodeAdapter::isCompoundNode() const {
    return flag(*element, InternalProperties::COMPOUND_NODE);
}
DavPadding A::LNodeAdapter::getPadding() const {
    const LPadding& p = *element->padding;
    return DavPadding(p.top, p.right, p.bottom, p.left);
}
void A::LNodeAdapter::setPadding(const DavPadding& padding) {
    element->padding->set(padding);
}
DavMargin A::LNodeAdapter::getMargin() const {
    const LMargin& m = *element->margin;
    return DavMargin(m.top, m.right, m.bottom, m.left);
}
void A::LNodeAdapter::setMargin(const DavMargin& margin) {
    element->margin->set(margin);
}

Value A::LGraphAdapter::getPropertyValue(const IProperty& p) const {
    return valueIn(*element, p);
}
bool A::LGraphAdapter::hasProperty(const IProperty& p) const {
    return storedIn(*element, p);
}
std::vector<std::shared_ptr<NodeAdapter>> A::LGraphAdapter::getNodes() const {
    if (!nodeAdapters) {
        nodeAdapters.emplace();
        auto self = std::const_pointer_cast<LGraphAdapter>(shared_from_this());
        for (const auto& layer : element->layers)
            for (const auto& node : layer->nodes)
                if (!nodeFilter || nodeFilter(*node))
                    nodeAdapters->push_back(
                        std::make_shared<LNodeAdapter>(self, node, transparentNorthSouthEdges));
    }
    return *nodeAdapters;
}

std::shared_ptr<A::LGraphAdapter> A::adapt(LGraphRef graph, bool transparentNorthSouthEdges,
                                           bool transparentCommentNodes,
                                           std::function<bool(const LNode&)> nodeFilter) {
    return std::make_shared<LGraphAdapter>(std::move(graph), transparentNorthSouthEdges,
                                           transparentCommentNodes, std::move(nodeFilter));
}
std::shared_ptr<A::LNodeAdapter> A::adapt(LNodeRef node, bool transparentNorthSouthEdges) {
    return std::make_shared<LNodeAdapter>(std::weak_ptr<LGraphAdapter>(), std::move(node),
                                          transparentNorthSouthEdges);
}
std::shared_ptr<A::LLabelAdapter> A::adapt(LLabelRef label) {
    return std::make_shared<LLabelAdapter>(std::move(label));
}

} // namespace layout
