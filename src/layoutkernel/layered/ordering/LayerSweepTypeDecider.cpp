/*
 * Weighs whether a nested graph is ordered on its own or swept with its parent. The layer hook has
 * to run before the node hook of the same layer: it numbers the layer and sizes its row of
 * records, which the node hook then fills, and later lookups go through those ids. After a few
 * shortcuts the decision walks the layers in index order and pushes path counts along outgoing
 * edges, so the table is both its input and its working memory.
 */
#include "layoutkernel/layered/ordering/LayerSweepTypeDecider.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/GraphInfoHolder.hpp"

#include <limits>

namespace layout {

namespace {

constexpr const char* kOriginKey = "org.zeroduz.dav.layered.origin";
constexpr double kDefaultBoundary = 0.1;

// A side with ports but no edges counts as empty, so a node whose western ports are unconnected
// still passes hasNoWesternPorts.
bool sideHasNoEdges(LNode& node, PortSide side) {
    for (const auto& port : node.getPortSideView(side))
        if (!port->incomingEdges.empty() || !port->outgoingEdges.empty())
            return false;
    return true;
}

} // namespace

std::string LayerSweepTypeDecider::NodeInfo::description() const {
    return "NodeInfo [connectedEdges=" + std::to_string(connectedEdges) +
           ", hierarchicalInfluence=" + std::to_string(hierarchicalInfluence) +
           ", randomInfluence=" + std::to_string(randomInfluence) + "]";
}

LayerSweepTypeDecider::LayerSweepTypeDecider(GraphInfoHolder& holder)
    : nodeInfo(holder.currentNodeOrder().size()), graphData(holder) {}

void LayerSweepTypeDecider::initAtLayerLevel(int l, const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(l)];
    // The layer is reached through its first node, so an empty layer is not given an id here.
    if (!layer.empty())
        if (Layer* owner = layer.front()->getLayer())
            owner->id = l;
    if (l >= static_cast<int>(nodeInfo.size()))
        nodeInfo.resize(static_cast<std::size_t>(l) + 1);
    // Drops records of an earlier run; the empty slots are filled by initAtNodeLevel, or on demand
    // by nodeInfoFor.
    nodeInfo[static_cast<std::size_t>(l)].assign(layer.size(), std::nullopt);
}

void LayerSweepTypeDecider::initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(l)];
    if (n < 0 || n >= static_cast<int>(layer.size()))
        return;
    layer[static_cast<std::size_t>(n)]->id = n;
    if (l < static_cast<int>(nodeInfo.size())) {
        auto& row = nodeInfo[static_cast<std::size_t>(l)];
        if (n < static_cast<int>(row.size()))
            row[static_cast<std::size_t>(n)] = NodeInfo{};
    }
}

// The ids are used directly as indices, so renumbering layers or nodes between the hooks and this
// lookup would yield another node's record.
LayerSweepTypeDecider::NodeInfo& LayerSweepTypeDecider::nodeInfoFor(const LNode& node) {
    Layer* layer = node.getLayer();
    if (layer && layer->id >= 0 && layer->id < static_cast<std::int64_t>(nodeInfo.size())) {
        auto& row = nodeInfo[static_cast<std::size_t>(layer->id)];
        if (node.id >= 0 && node.id < static_cast<std::int64_t>(row.size())) {
            auto& slot = row[static_cast<std::size_t>(node.id)];
            if (!slot)
                slot = NodeInfo{};
            return *slot;
        }
    }
    // A deque keeps references to its elements valid while more are appended, and a caller may
    // still hold one of these records when transferInfoTo adds the next.
    return throwaway.emplace_back();
}

void LayerSweepTypeDecider::transferInfoTo(NodeInfo& info, const LNode* node) {
    NodeInfo& target = node ? nodeInfoFor(*node) : throwaway.emplace_back();
    info.transfer(target);
    // Counts the edge itself on top of the paths passed on: along A to B to C, B ends with 1 and C
    // with 1 + 1 = 2.
    target.connectedEdges += 1;
}

void LayerSweepTypeDecider::transferInfoToTarget(NodeInfo& info, const LEdge& edge) {
    LPort* target = edge.getTarget();
    transferInfoTo(info, target ? target->getNode() : nullptr);
}

bool LayerSweepTypeDecider::fixedPortOrder() {
    LNode& parent = graphData.parent();
    const Value* stored = parent.find(LayeredOptions::PORT_CONSTRAINTS.id());
    auto constraints = stored ? stored->as<PortConstraints>() : std::nullopt;
    return constraints && (*constraints == PortConstraints::fixedOrder ||
                           *constraints == PortConstraints::fixedRatio ||
                           *constraints == PortConstraints::fixedPos);
}

// Counts ports, connected or not, rather than edges, and both sides must be below two: one east
// and one west give true, two east and none west give false.
bool LayerSweepTypeDecider::fewerThanTwoInOutEdges() {
    LNode& parent = graphData.parent();
    return parent.getPortSideView(PortSide::EAST).size() < 2 &&
           parent.getPortSideView(PortSide::WEST).size() < 2;
}

bool LayerSweepTypeDecider::hasNoEasternPorts(LNode& node) {
    return sideHasNoEdges(node, PortSide::EAST);
}

bool LayerSweepTypeDecider::hasNoWesternPorts(LNode& node) {
    return sideHasNoEdges(node, PortSide::WEST);
}

LPort* LayerSweepTypeDecider::originPort(const LNode& node) {
    auto id = PropertyId::existing(kOriginKey);
    // A value stored under this key decides alone; ORIGIN is consulted only when there is none.
    if (const Value* stored = id ? node.find(*id) : nullptr)
        return elementIn<LPort>(*stored);
    // Nothing in the kernel stores that link: the hierarchical import links an external port
    // dummy to the enclosing node's port through its origin, so without this the parent's port
    // order would never follow the sweep.
    const Value* origin = node.find(InternalProperties::ORIGIN.id());
    return origin ? elementIn<LPort>(*origin) : nullptr;
}

bool LayerSweepTypeDecider::useBottomUp() {
    double boundary = kDefaultBoundary;
    if (const Value* stored = graphData.lGraph().find(
            LayeredOptions::CROSSING_MINIMIZATION_HIERARCHICAL_SWEEPINESS.id()))
        if (auto d = stored->as<double>())
            boundary = *d;
    // Comes before the other checks, so such a boundary forces bottom-up even with a deterministic
    // heuristic.
    if (boundary < -1)
        return true;
    // hasParent() must stay first, because the two checks after it read the parent node.
    if (!graphData.hasParent() || fixedPortOrder() || fewerThanTwoInOutEdges())
        return true;
    if (graphData.crossMinimizer().isDeterministic())
        return false;

    std::int64_t pathsToRandom = 0;
    std::int64_t pathsToHierarchical = 0;
    // Adds the source's influence to the totals once per edge, before passing it on, so longer
    // paths weigh more. For A to B to C, with A lacking western edges and C eastern ones, the
    // edges add 1 + 1 and the end at C adds its 2 connected edges: pathsToRandom is 4.
    auto follow = [&](NodeInfo& info, auto&& transfer) {
        pathsToRandom += info.randomInfluence;
        pathsToHierarchical += info.hierarchicalInfluence;
        transfer();
    };
    for (const auto& layer : graphData.currentNodeOrder()) {
        // North/south dummies wait until the layer's other nodes are done, since those pass counts
        // to them through PORT_DUMMY; handled earlier, they would forward incomplete counts.
        std::vector<LNode*> pendingNorthSouth;
        for (const auto& node : layer) {
            if (node->type == NodeType::northSouthPort) {
                pendingNorthSouth.push_back(node.get());
                continue;
            }
            NodeInfo& info = nodeInfoFor(*node);
            if (node->type == NodeType::externalPort) {
                // Assigned, not added: whatever influence reached the dummy before, exactly 1 goes
                // on from here. This test also precedes the western one, so a dummy without
                // western edges is not counted as random.
                info.hierarchicalInfluence = 1;
                LPort* origin = originPort(*node);
                if (origin && origin->side == PortSide::EAST)
                    pathsToHierarchical += info.connectedEdges;
            } else if (hasNoWesternPorts(*node)) {
                info.randomInfluence = 1;
            } else if (hasNoEasternPorts(*node)) {
                pathsToRandom += info.connectedEdges;
            }
            for (const auto& edge : node->getOutgoingEdges())
                follow(info, [&] { transferInfoToTarget(info, *edge); });
            for (PortSide side : {PortSide::NORTH, PortSide::SOUTH})
                for (const auto& port : node->getPortSideView(side)) {
                    const Value* dummy = port->find(InternalProperties::PORT_DUMMY.id());
                    LNode* target = dummy ? elementIn<LNode>(*dummy) : nullptr;
                    if (target)
                        follow(info, [&] { transferInfoTo(info, target); });
                }
        }
        for (LNode* dummy : pendingNorthSouth) {
            NodeInfo& info = nodeInfoFor(*dummy);
            for (const auto& edge : dummy->getOutgoingEdges())
                follow(info, [&] { transferInfoToTarget(info, *edge); });
        }
    }
    const std::int64_t allPaths = pathsToRandom + pathsToHierarchical;
    // The score runs from -1 (all paths hierarchical) to 1 (all random). With 3 random and 1
    // hierarchical it is (3 - 1) / 4 = 0.5, which meets the default 0.1 and gives bottom-up; with
    // 1 and 1 it is 0 and gives a joint sweep. Without paths, infinity meets any finite boundary
    // and avoids dividing by zero.
    const double normalized = allPaths == 0
                                  ? std::numeric_limits<double>::infinity()
                                  : static_cast<double>(pathsToRandom - pathsToHierarchical) /
                                        static_cast<double>(allPaths);
    return normalized >= boundary;
}

} // namespace layout
