/*
 * Prepares external port dummies for fixed port constraints in two passes. The east and west pass
 * adds successor constraints to nodes and leaves the layers as they are. The north and south pass
 * redirects edges to replacement dummies, gathers these in slots, and changes the layers after its
 * walk over the nodes is done. The east and west pass comes first because the other one may put
 * new layers at either end, and then the first and last layer would no longer be the ones holding
 * the east and west dummies.
 */
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortConstraintProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

#include <algorithm>
#include <unordered_map>

namespace layout {

namespace {

/// The identity of the external port a dummy stands for: the element its origin names (the
/// import stores a fresh reference object per dummy, so the reference itself is no key), else
/// the dummy itself.
const void* originKey(const LNode& dummy) {
    const Value& origin =
        dummy.getProperty(static_cast<const IProperty&>(InternalProperties::ORIGIN));
    if (auto object = origin.as<std::shared_ptr<Object>>()) {
        if (auto* ref = dynamic_cast<KernelElementRef*>(object->get()))
            return ref->element.get();
        if (auto* weak = dynamic_cast<WeakElementRef*>(object->get()))
            return weak->element.lock().get();
        return object->get();
    }
    return &dummy;
}

// Accepts null, so the far end of an edge can be tested even when it has no node.
bool isNorthSouthExternal(const LNode* node) {
    return node && extport::isExternalOn(*node, PortSide::NORTH, PortSide::SOUTH);
}

/// The replacement dummies of one layer slot, by external port.
struct Slot {
    // The map finds an existing replacement, while the vector keeps the order of creation, which
    // the unordered map does not. Layers are filled from the vector, so the result does not depend
    // on pointer hashes.
    std::unordered_map<const void*, LNodeRef> byOrigin;
    std::vector<LNodeRef> created;
};

// Returns the slot's dummy for the same external port, or builds one on first use. Edges of
// several nodes in a layer thus share one replacement per port.
LNodeRef replacementFor(LGraph& graph, Slot& slot, LNode& replaced) {
    const void* key = originKey(replaced);
    auto found = slot.byOrigin.find(key);
    if (found != slot.byOrigin.end())
        return found->second;
    auto dummy = LNode::create(graph);
    // Copying comes before the other settings, which would otherwise be overwritten by values of
    // the replaced dummy. The copy also brings along the origin and the port side.
    dummy->copyProperties(replaced);
    // The edge router follows this link to connect the replacement with the dummy it stands in
    // for.
    dummy->setProperty(InternalProperties::EXT_PORT_REPLACED_DUMMY, replaced.shared());
    dummy->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
    dummy->setProperty(LayeredOptions::ALIGNMENT, Alignment::center);
    dummy->type = NodeType::externalPort;
    // The order of creation matters: callers take ports[0] as the west port for incoming edges and
    // ports[1] as the east port for outgoing ones.
    auto in = LPort::create();
    in->setNode(dummy.get());
    in->setSide(PortSide::WEST);
    auto out = LPort::create();
    out->setNode(dummy.get());
    out->setSide(PortSide::EAST);
    slot.byOrigin.emplace(key, dummy);
    slot.created.push_back(dummy);
    return dummy;
}

} // namespace

void HierarchicalPortConstraintProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Hierarchical port constraint processing", 1);
    processEastWestPorts(graph);
    processNorthSouthPorts(graph);
    monitor.done();
}

void HierarchicalPortConstraintProcessor::processEastWestPorts(LGraph& graph) {
    auto constraints = extport::portConstraints(graph);
    if (!constraints || !isOrderFixed(*constraints) || graph.layers.empty())
        return;
    for (const LayerRef& layer : {graph.layers.front(), graph.layers.back()}) {
        // Sorting works on a copy, so the layer's own node order stays as it was.
        std::vector<LNodeRef> nodes = layer->nodes;
        // Dummies come before other nodes and are ordered by port position. Two ordinary nodes
        // compare as equal, which keeps the comparison a valid strict ordering.
        std::stable_sort(nodes.begin(), nodes.end(), [](const LNodeRef& a, const LNodeRef& b) {
            bool ea = extport::isExternalPortDummy(*a), eb = extport::isExternalPortDummy(*b);
            if (ea != eb)
                return ea;
            return ea && extport::ratioOrPosition(*a) < extport::ratioOrPosition(*b);
        });
        LNode* last = nullptr;
        for (const LNodeRef& node : nodes) {
            if (!extport::isExternalOn(*node, PortSide::EAST, PortSide::WEST))
                continue;
            // Each dummy names just the next one: ports at 5, 10 and 20 give the links 5 to 10 and
            // 10 to 20.
            if (last) {
                const IProperty& key = InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS;
                Array successors;
                // Successors set earlier are kept, and the new one is added behind them.
                if (const Array* existing = last->getProperty(key).arrayValue())
                    successors = *existing;
                // Weak: nodes of one layer must not keep each other alive.
                successors.push_back(weakValue(node));
                last->setProperty(key, Value(std::move(successors)));
            }
            last = node.get();
        }
    }
}

void HierarchicalPortConstraintProcessor::processNorthSouthPorts(LGraph& graph) {
    auto constraints = extport::portConstraints(graph);
    if (!constraints || !isSideFixed(*constraints))
        return;
    // The indexes used below refer to this snapshot and stay right when a new layer is put in
    // front of the graph's own list.
    std::vector<LayerRef> layers = graph.layers;
    const std::size_t layerCount = layers.size();
    // Slot k belongs to layer k - 1, with slot 0 for a new layer before the first and the last
    // slot for one behind the last. With three layers there are five slots. A node in layer 0
    // finds its incoming ports in slot 0 and its outgoing ports in slot 2, which is layer 1.
    std::vector<Slot> slots(layerCount + 2);
    std::vector<LNodeRef> removed;
    for (std::size_t i = 0; i < layerCount; ++i) {
        for (const LNodeRef& node : std::vector<LNodeRef>(layers[i]->nodes)) {
            // The dummy is merely noted here. Its edges to ordinary nodes are redirected when the
            // walk reaches those nodes.
            if (isNorthSouthExternal(node.get())) {
                removed.push_back(node);
                continue;
            }
            for (const LPortRef& port : std::vector<LPortRef>(node->ports))
                for (const LEdgeRef& edge : port->getIncomingEdges()) {
                    LPort* source = edge->getSource();
                    LNode* sourceNode = source ? source->getNode() : nullptr;
                    if (!isNorthSouthExternal(sourceNode))
                        continue;
                    // The source of an edge belongs one layer earlier, and slot i stands for layer
                    // i - 1.
                    auto dummy = replacementFor(graph, slots[i], *sourceNode);
                    edge->setSource(dummy->ports[1].get());
                }
            for (const LPortRef& port : std::vector<LPortRef>(node->ports))
                for (const LEdgeRef& edge : port->getOutgoingEdges()) {
                    LPort* target = edge->getTarget();
                    LNode* targetNode = target ? target->getNode() : nullptr;
                    if (!isNorthSouthExternal(targetNode))
                        continue;
                    // The target belongs one layer later, and slot i + 2 stands for layer i + 1.
                    auto dummy = replacementFor(graph, slots[i + 2], *targetNode);
                    edge->setTarget(dummy->ports[0].get());
                }
        }
    }
    // New outer layers arise only for slots that received a dummy, so no empty layer is added.
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (slots[k].created.empty())
            continue;
        Layer* layer = nullptr;
        if (k == 0) {
            auto fresh = Layer::create(graph);
            graph.layers.insert(graph.layers.begin(), fresh);
            layer = fresh.get();
        } else if (k == layerCount + 1) {
            layer = &graph.addLayer();
        } else {
            layer = layers[k - 1].get();
        }
        for (const LNodeRef& dummy : slots[k].created)
            dummy->setLayer(layer);
    }
    // The list on the graph keeps the removed dummies alive once no layer holds them.
    graph.setProperty(InternalProperties::EXT_PORT_REPLACED_DUMMIES, arrayOf(removed));
    for (const LNodeRef& dummy : removed)
        dummy->setLayer(nullptr);
}

} // namespace layout
