/*
 * Takes nodes with a separate-layer constraint out of layerlessNodes and stores them, still
 * holding their cut edges, under HIDDEN_NODES on the graph. For each cut edge the far port is
 * remembered on the edge, and the node at that port records which kind of hidden node it was
 * joined to. That record decides whether a node that has lost its last edge is bound to the first
 * or last layer.
 */
#include "layoutkernel/layered/processors/labels/LayerConstraintPreprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <array>
#include <string>

namespace layout {

using HNC = LayerConstraintPreprocessor::HiddenNodeConnections;
using labelsupport::layerConstraintOf;

namespace {
constexpr std::array<const char*, 4> kHiddenNodeConnections{"NONE", "FIRST_SEPARATE",
                                                            "LAST_SEPARATE", "BOTH"};
} // namespace

// Values outside 0 to 3 print as plain numbers: 3 gives "BOTH", 7 gives "7".
const EnumTypeInfo EnumTraits<HNC>::info{
    "HiddenNodeConnections", [](std::int64_t raw) {
        return raw >= 0 && raw < 4 ? std::string(kHiddenNodeConnections[static_cast<size_t>(raw)])
                                   : std::to_string(raw);
    }};

const Property<Value>& LayerConstraintPreprocessor::SEPARATE_LAYER_CONNECTIONS() {
    static const Property<Value> property("separateLayerConnections");
    return property;
}

void LayerConstraintPreprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Layer constraint preprocessing", 1);
    std::vector<LNodeRef> hidden;
    auto& nodes = graph.layerlessNodes;
    for (std::size_t i = 0; i < nodes.size();) {
        LayerConstraint c = layerConstraintOf(*nodes[i]);
        if (c == LayerConstraint::FIRST_SEPARATE || c == LayerConstraint::LAST_SEPARATE) {
            // This copy of the reference keeps the node alive through the erase below. The index
            // then stays put, because the next node has slid into position i.
            LNodeRef node = nodes[i];
            hide(*node);
            hidden.push_back(node);
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (!hidden.empty())
        graph.setProperty(InternalProperties::HIDDEN_NODES, arrayOf(hidden));
    monitor.done();
}

void LayerConstraintPreprocessor::hide(LNode& node) {
    for (const auto& edge : node.getConnectedEdges()) {
        LPort* source = edge->getSource();
        LPortRef far;
        // The hidden node may be at either end, so the opposite end is the one cut. Edges that
        // already lack that end are skipped, as there is no port to remember.
        if (source && source->getNode() == &node) {
            if (LPort* target = edge->getTarget())
                far = target->shared();
            if (!far)
                continue;
            edge->setTarget(nullptr);
        } else {
            if (!source)
                continue;
            far = source->shared();
            edge->setSource(nullptr);
        }
        // The edge stays with the hidden node; the port it left is remembered so it can come
        // back. Weakly: once reconnected, that port owns the edge, and a strong link back would
        // keep both alive forever.
        edge->setProperty(InternalProperties::ORIGINAL_OPPOSITE_PORT, weakValue(far));
        // Must follow the cut, since the callee checks whether the opposite node has any edges
        // left.
        if (LNode* opposite = far->getNode())
            updateOppositeNode(node, *opposite);
    }
}

void LayerConstraintPreprocessor::updateOppositeNode(const LNode& hidden, LNode& opposite) {
    // A constraint the node already has wins and is not replaced.
    if (opposite.hasProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT))
        return;
    HNC kind = layerConstraintOf(hidden) == LayerConstraint::FIRST_SEPARATE ? HNC::FIRST_SEPARATE
                                                                            : HNC::LAST_SEPARATE;
    HNC recorded = valueOf(opposite, SEPARATE_LAYER_CONNECTIONS()).as<HNC>().value_or(HNC::NONE);
    // NONE then FIRST_SEPARATE gives FIRST_SEPARATE; a later LAST_SEPARATE turns it into BOTH,
    // which then stays. A node marked BOTH gets no constraint even without edges.
    HNC combined = recorded == HNC::NONE || recorded == kind ? kind : HNC::BOTH;
    opposite.setProperty(SEPARATE_LAYER_CONNECTIONS(), combined);
    if (opposite.getConnectedEdges().empty()) {
        if (combined == HNC::FIRST_SEPARATE)
            opposite.setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT, LayerConstraint::FIRST);
        else if (combined == HNC::LAST_SEPARATE)
            opposite.setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT, LayerConstraint::LAST);
    }
}

} // namespace layout
