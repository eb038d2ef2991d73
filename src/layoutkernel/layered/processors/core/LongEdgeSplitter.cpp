/*
 * Walks the layers in order and cuts an edge when its target lies neither in the edge's own layer
 * nor in the next one, putting a dummy into the next layer. The new second piece leaves that
 * dummy, so the walk meets it again one layer later and cuts it again until it arrives: an edge
 * from layer 0 to layer 3 gets dummies in layers 1 and 2. Backward edges must be turned before the
 * walk starts, because it only moves forward. Each cut also passes the long edge's end ports to
 * the dummy and head labels to the later piece.
 */
#include "layoutkernel/layered/processors/core/LongEdgeSplitter.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <cmath>
#include <optional>

namespace layout {

void LongEdgeSplitter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Edge splitting", 1);
    // An edge can only pass over a layer when there are at least three.
    if (graph.layers.size() <= 2) {
        monitor.done();
        return;
    }
    reverseBackwardEdges(graph);
    for (std::size_t i = 0; i + 1 < graph.layers.size(); ++i) {
        LayerRef layer = graph.layers[i];
        LayerRef next = graph.layers[i + 1];
        // Dummies go into the next layer, so this copy misses none: those of this layer were added
        // while the layer before it was walked.
        const std::vector<LNodeRef> nodes = layer->nodes;
        for (const auto& node : nodes) {
            const std::vector<LPortRef> ports = node->ports;
            for (const auto& port : ports) {
                const std::vector<LEdgeRef> edges = port->outgoingEdges;
                for (const auto& edge : edges) {
                    LPort* target = edge->getTarget();
                    if (!target)
                        continue;
                    LNode* targetNode = target->getNode();
                    Layer* targetLayer = targetNode ? targetNode->getLayer() : nullptr;
                    if (targetLayer == layer.get() || targetLayer == next.get())
                        continue;
                    auto dummy = LNode::create(graph);
                    dummy->type = NodeType::longEdge;
                    // The origin is the piece being cut, so from the second dummy of a chain on it
                    // is the new edge of the previous split, not the edge the chain began with.
                    dummy->setProperty(InternalProperties::ORIGIN, weakValue(edge));
                    // splitEdge gives both ports an exact place and side, which the constraint
                    // tells later steps to respect.
                    dummy->setProperty(LayeredOptions::PORT_CONSTRAINTS,
                                       Value(PortConstraints::fixedPos));
                    dummy->setLayer(next.get());
                    splitEdge(*edge, *dummy);
                }
            }
        }
    }
    monitor.done();
}

void LongEdgeSplitter::reverseBackwardEdges(LGraph& graph) {
    // Layers are numbered in their scratch ids once, rather than searched for per edge.
    for (std::size_t i = 0; i < graph.layers.size(); ++i)
        graph.layers[i]->id = static_cast<std::int64_t>(i);
    // Looks a layer index up without a search. Checking that the graph really holds this layer at
    // that index rejects layers of another graph, whose ids may be any number.
    auto indexOf = [&graph](const LNode* node) -> std::optional<std::size_t> {
        const Layer* layer = node ? node->getLayer() : nullptr;
        if (!layer || layer->id < 0 || static_cast<std::size_t>(layer->id) >= graph.layers.size() ||
            graph.layers[static_cast<std::size_t>(layer->id)].get() != layer)
            return std::nullopt;
        return static_cast<std::size_t>(layer->id);
    };
    for (std::size_t i = 0; i < graph.layers.size(); ++i) {
        const std::vector<LNodeRef> nodes = graph.layers[i]->nodes;
        for (const auto& node : nodes) {
            const std::vector<LPortRef> ports = node->ports;
            for (const auto& port : ports) {
                const std::vector<LEdgeRef> edges = port->outgoingEdges;
                for (const auto& edge : edges) {
                    LPort* target = edge->getTarget();
                    auto targetIndex = indexOf(target ? target->getNode() : nullptr);
                    // An edge from layer 3 to layer 1 has target index 1 < 3 and is turned. It
                    // then leaves layer 1, which the walk has already passed. Edges within a layer
                    // and targets without an index are left alone.
                    if (targetIndex && *targetIndex < i)
                        edge->reverse(&graph, true);
                }
            }
        }
    }
}

// The given edge stays as the piece on the source side, so references to it keep pointing at the
// start of the chain while the chain grows towards the target.
LEdgeRef LongEdgeSplitter::splitEdge(LEdge& edge, LNode& dummy) {
    LPort* oldTarget = edge.getTarget();
    if (!oldTarget)
        return LEdge::create();
    // The edge leaves the old target's list below; keep the port alive until the new edge holds it.
    LPortRef oldTargetRef = oldTarget->shared();
    // An unset thickness counts as 1. A negative one is written back as 0 before the properties
    // are copied below, so both pieces carry the corrected value.
    double thickness = edge.getProperty(LayeredOptions::EDGE_THICKNESS).value_or(1.0);
    if (thickness < 0) {
        thickness = 0;
        edge.setProperty(LayeredOptions::EDGE_THICKNESS, 0.0);
    }
    dummy.size->y = thickness;
    // The ports sit at the middle of the dummy, rounded down: thickness 5 puts them at 2,
    // thickness 1 at 0.
    double portY = std::floor(thickness / 2);

    auto input = LPort::create();
    input->side = PortSide::WEST;
    input->setNode(&dummy);
    input->position->y = portY;
    auto output = LPort::create();
    output->side = PortSide::EAST;
    output->setNode(&dummy);
    output->position->y = portY;

    edge.setTarget(input.get());
    auto newEdge = LEdge::create();
    newEdge->copyProperties(edge);
    // The copied junction points are dropped, otherwise both pieces would list the same ones.
    newEdge->setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    newEdge->setSource(output.get());
    newEdge->setTarget(oldTargetRef.get());

    // Both pieces must be connected by now, as the ends are read through the source of the first
    // and the target of the second.
    setDummyNodeProperties(dummy, edge, *newEdge);
    moveHeadLabels(edge, *newEdge);
    return newEdge;
}

// Records on the dummy where the whole long edge starts and ends. The first dummy between two
// ordinary nodes takes the ports at hand; later ones copy from the dummy before them, because
// their own source port is only a dummy's port.
void LongEdgeSplitter::setDummyNodeProperties(LNode& dummy, LEdge& inEdge, LEdge& outEdge) {
    LPort* sourcePort = inEdge.getSource();
    LPort* targetPort = outEdge.getTarget();
    LNode* source = sourcePort ? sourcePort->getNode() : nullptr;
    LNode* target = targetPort ? targetPort->getNode() : nullptr;
    if (!source || !target)
        return;
    using IP = InternalProperties;
    if (source->type == NodeType::longEdge) {
        dummy.setProperty(IP::LONG_EDGE_SOURCE, valueOf(*source, IP::LONG_EDGE_SOURCE));
        dummy.setProperty(IP::LONG_EDGE_TARGET, valueOf(*source, IP::LONG_EDGE_TARGET));
        dummy.setProperty(IP::LONG_EDGE_HAS_LABEL_DUMMIES,
                          valueOf(*source, IP::LONG_EDGE_HAS_LABEL_DUMMIES));
    } else if (source->type == NodeType::label) {
        dummy.setProperty(IP::LONG_EDGE_SOURCE, valueOf(*source, IP::LONG_EDGE_SOURCE));
        dummy.setProperty(IP::LONG_EDGE_TARGET, valueOf(*source, IP::LONG_EDGE_TARGET));
        dummy.setProperty(IP::LONG_EDGE_HAS_LABEL_DUMMIES, Value(true));
    } else if (target->type == NodeType::label) {
        // A label dummy ahead already knows the ends of the whole edge, whereas the target port
        // here would be the label dummy's own.
        dummy.setProperty(IP::LONG_EDGE_SOURCE, valueOf(*target, IP::LONG_EDGE_SOURCE));
        dummy.setProperty(IP::LONG_EDGE_TARGET, valueOf(*target, IP::LONG_EDGE_TARGET));
        dummy.setProperty(IP::LONG_EDGE_HAS_LABEL_DUMMIES, Value(true));
    } else {
        // Weak references: the ports belong to their nodes, and a dummy outliving them must not
        // keep them alive.
        dummy.setProperty(IP::LONG_EDGE_SOURCE, weakValue(sourcePort->shared()));
        dummy.setProperty(IP::LONG_EDGE_TARGET, weakValue(targetPort->shared()));
    }
}

// Head labels belong at the target end. Each split moves them one piece further, so they finish on
// the last piece of the chain; labels with another placement or none stay.
void LongEdgeSplitter::moveHeadLabels(LEdge& oldEdge, LEdge& newEdge) {
    std::size_t i = 0;
    while (i < oldEdge.labels.size()) {
        LLabelRef label = oldEdge.labels[i];
        auto placement =
            valueOf(*label, LayeredOptions::EDGE_LABELS_PLACEMENT).as<EdgeLabelPlacement>();
        if (placement != EdgeLabelPlacement::head) {
            ++i;
            continue;
        }
        // The index is not advanced here, since the next label has moved into this slot.
        oldEdge.labels.erase(oldEdge.labels.begin() + static_cast<std::ptrdiff_t>(i));
        newEdge.labels.push_back(label);
        // Set at the first move only, so that later splits do not replace the edge the label came
        // from with one of the pieces.
        if (!label->hasProperty(InternalProperties::END_LABEL_EDGE))
            label->setProperty(InternalProperties::END_LABEL_EDGE, weakValue(oldEdge.shared()));
    }
}

} // namespace layout
