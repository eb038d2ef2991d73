/*
 * Dissolves long edge dummies layer by layer. The edge entering a dummy survives: it takes over
 * the target, bend points, labels and junction points of the leaving edge, which is then detached.
 * As layers are visited in order, the edges e1, e2, e3 along two dummies shrink to e1 and e3, then
 * to e1 alone.
 */
#include "layoutkernel/layered/processors/core/LongEdgeJoiner.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

LPort* firstPortOn(const LNode& node, PortSide side) {
    for (const auto& port : node.ports)
        if (port->side == side)
            return port.get();
    return nullptr;
}

} // namespace

void LongEdgeJoiner::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Edge joining", 1);
    auto flag = graph.getProperty(LayeredOptions::UNNECESSARY_BENDPOINTS);
    bool addUnnecessaryBendpoints = flag && *flag;
    for (const auto& layer : graph.layers) {
        std::size_t i = 0;
        while (i < layer->nodes.size()) {
            // Held by its own reference, so the node does not depend on the list entry erased
            // below.
            LNodeRef node = layer->nodes[i];
            if (node->type != NodeType::longEdge) {
                ++i;
                continue;
            }
            joinAt(*node, addUnnecessaryBendpoints);
            // The index stays where it is, since the next node has moved into this place.
            layer->nodes.erase(layer->nodes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    monitor.done();
}

void LongEdgeJoiner::joinAt(LNode& dummy, bool addUnnecessaryBendpoints) {
    LPort* input = firstPortOn(dummy, PortSide::WEST);
    LPort* output = firstPortOn(dummy, PortSide::EAST);
    if (!input || !output)
        return;
    KVector unnecessaryBendpoint = dummy.ports.front()->getAbsoluteAnchor();
    if (input->incomingEdges.empty() || output->outgoingEdges.empty())
        return;
    LEdgeRef in = input->incomingEdges.front();
    LEdgeRef out = output->outgoingEdges.front();
    LPort* target = out->getTarget();
    if (!target)
        return;
    // The surviving edge is inserted at the leaving edge's place, so the order of the target's
    // incoming edges is kept. The place must be looked up before the leaving edge is detached.
    auto& targetIncoming = target->incomingEdges;
    auto at = std::find(targetIncoming.begin(), targetIncoming.end(), out);
    int index = at == targetIncoming.end() ? 0 : static_cast<int>(at - targetIncoming.begin());
    in->setTargetAndInsertAtIndex(target, index);
    out->setSource(nullptr);
    out->setTarget(nullptr);

    KVectorChain& bendPoints = *in->bendPoints;
    // Points are added in path order: after the entering edge's own come the dummy's anchor, if
    // wanted, and then copies of the leaving edge's points.
    if (addUnnecessaryBendpoints)
        bendPoints.add(std::make_shared<KVector>(unnecessaryBendpoint));
    for (const auto& point : out->bendPoints->elements)
        bendPoints.add(std::make_shared<KVector>(*point));
    for (const auto& label : out->labels)
        in->labels.push_back(label);
    out->labels.clear();

    auto outJunctions = out->getProperty(LayeredOptions::JUNCTION_POINTS);
    if (outJunctions && *outJunctions) {
        auto inJunctions = in->getProperty(LayeredOptions::JUNCTION_POINTS);
        // An existing chain is extended in place; only a new one has to be stored on the edge.
        std::shared_ptr<KVectorChain> chain =
            inJunctions && *inJunctions ? *inJunctions : std::make_shared<KVectorChain>();
        if (!(inJunctions && *inJunctions))
            in->setProperty(LayeredOptions::JUNCTION_POINTS, Value(chain));
        for (const auto& point : (*outJunctions)->elements)
            chain->add(std::make_shared<KVector>(*point));
    }
}

} // namespace layout
