#include "layoutkernel/layered/ordering/InteractiveCrossingMinimizer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/BarycenterPortDistributor.hpp"
#include "layoutkernel/layered/ordering/NoCrossingMinimizer.hpp"

#include <algorithm>
#include <unordered_map>

namespace layout {

namespace {

std::shared_ptr<KVector> positionsCopy(const KVector& v) {
    return std::make_shared<KVector>(v.x, v.y);
}

double longEdgePos(LNode& node, double x) {
    LEdge* edge = elementIn<LEdge>(
        node.getProperty(static_cast<const IProperty&>(InternalProperties::ORIGIN)));
    if (!edge)
        return node.getInteractiveReferencePoint().y;
    std::vector<std::shared_ptr<KVector>> chain;
    if (auto stored = edge->getProperty(static_cast<const IProperty&>(
                                            InternalProperties::ORIGINAL_BENDPOINTS))
                          .as<std::shared_ptr<KVectorChain>>();
        stored && *stored)
        for (const auto& point : (*stored)->elements)
            chain.push_back(positionsCopy(*point));
    const Value* reversed = edge->find(InternalProperties::REVERSED.id());
    if (reversed && reversed->as<bool>().value_or(false))
        std::reverse(chain.begin(), chain.end());

    auto portOf = [&node](const IProperty& key) { return elementIn<LPort>(node.getProperty(key)); };
    if (LPort* source = portOf(InternalProperties::LONG_EDGE_SOURCE)) {
        const KVector anchor = source->getAbsoluteAnchor();
        if (x <= anchor.x)
            return anchor.y;
        chain.insert(chain.begin(), positionsCopy(anchor));
    }
    if (LPort* target = portOf(InternalProperties::LONG_EDGE_TARGET)) {
        const KVector anchor = target->getAbsoluteAnchor();
        if (x >= anchor.x)
            return anchor.y;
        chain.push_back(positionsCopy(anchor));
    }
    if (chain.size() < 2)
        return node.getInteractiveReferencePoint().y;
    const KVector* v = chain[0].get();
    const KVector* u = chain[1].get();
    std::size_t index = 1;
    if (x > u->x && chain.size() > 2)
        while (u->x < x && index + 1 < chain.size()) {
            v = u;
            u = chain[++index].get();
        }
    if (u->x == v->x)
        return v->y;
    return v->y + (x - v->x) / (u->x - v->x) * (u->y - v->y);
}

} // namespace

std::shared_ptr<LayeredConfiguration>
InteractiveCrossingMinimizer::getLayoutProcessorConfiguration(LGraph& graph) {
    auto c = LayeredConfiguration::createFrom(*crossingMinimizerBaseConfiguration());
    if (graphPropertiesOf(graph).has(GraphProperties::NON_FREE_PORTS))
        c->addBefore(LayeredPhases::p3NodeOrdering,
                     factoryOf(IntermediateProcessorStrategy::PORT_LIST_SORTER));
    return c;
}

double InteractiveCrossingMinimizer::getPos(LNode& node, double x) {
    switch (node.type) {
    case NodeType::northSouthPort: {
        if (node.ports.empty())
            break;
        LPort* origin = elementIn<LPort>(node.ports.front()->getProperty(
            static_cast<const IProperty&>(InternalProperties::ORIGIN)));
        LNode* owner = origin ? origin->getNode() : nullptr;
        if (!owner)
            break;
        if (origin->side == PortSide::NORTH)
            return owner->getPosition().y;
        if (origin->side == PortSide::SOUTH)
            return owner->getPosition().y + owner->getSize().y;
        break;
    }
    case NodeType::longEdge:
        return longEdgePos(node, x);
    default:
        break;
    }
    return node.getInteractiveReferencePoint().y;
}

void InteractiveCrossingMinimizer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Interactive crossing minimization", 1);
    for (std::size_t l = 0; l < graph.layers.size(); ++l)
        graph.layers[l]->id = static_cast<std::int64_t>(l);
    NodeOrder nodeOrder = graph.toNodeArray();
    NodeRelativePortDistributor distributor(static_cast<std::int64_t>(nodeOrder.size()));

    std::int64_t portCount = 0;
    for (std::size_t l = 0; l < graph.layers.size(); ++l) {
        Layer& layer = *graph.layers[l];
        double sum = 0;
        int counted = 0;
        for (const auto& node : layer.nodes) {
            if (node->getPosition().x > 0) {
                sum += node->getPosition().x + node->getSize().x * 0.5;
                ++counted;
            }
            for (const auto& port : node->ports)
                port->id = portCount++;
        }
        const double h = counted > 0 ? sum / counted : 0;

        std::unordered_map<const LNode*, double> positions;
        for (std::size_t j = 0; j < layer.nodes.size(); ++j) {
            LNode& node = *layer.nodes[j];
            node.id = static_cast<std::int64_t>(j);
            const double pos = getPos(node, h);
            positions[&node] = pos;
            if (node.type == NodeType::longEdge)
                node.setProperty(InternalProperties::ORIGINAL_DUMMY_NODE_POSITION, Value(pos));
        }
        auto posOf = [&positions](const LNode& node) {
            auto it = positions.find(&node);
            return it == positions.end() ? 0.0 : it->second;
        };
        auto listsAsSuccessor = [](const LNode& a, const LNode& b) {
            for (const auto& successor :
                 elementsOf<LNode>(a.getProperty(static_cast<const IProperty&>(
                     InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS))))
                if (successor.get() == &b)
                    return true;
            return false;
        };
        auto before = [&](const LNode& a, const LNode& b) {
            const double pa = posOf(a);
            const double pb = posOf(b);
            if (pa != pb)
                return pa < pb;
            return listsAsSuccessor(a, b);
        };
        // A stable insertion sort: positions that are not numbers or successor lists that
        // contradict each other give no strict order, which a library sort may not be handed.
        std::vector<LNodeRef> sorted = layer.nodes;
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            LNodeRef moving = sorted[i];
            std::size_t j = i;
            for (; j > 0 && before(*moving, *sorted[j - 1]); --j)
                sorted[j] = sorted[j - 1];
            sorted[j] = std::move(moving);
        }
        layer.setNodes(std::move(sorted));
        distributor.distributePortsWhileSweeping(nodeOrder, static_cast<int>(l), true);
    }
    monitor.done();
}

} // namespace layout
