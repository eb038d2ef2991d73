/*
 * Orders one layer at a time during a crossing-minimising sweep. A sweep step lets the port
 * distributor rank the fixed neighbour layer, works on a copy of the free layer, computes
 * barycenters from those ranks, fills the gaps, sorts, and hands the result to the constraint
 * resolver before the copy replaces the layer. The steps communicate through one BarycenterState
 * record per node, found by layer id and node id, so both ids must be set before the first sweep.
 * After the graph traversal the record table is taken over from the resolver.
 */
#include "layoutkernel/layered/ordering/BarycenterHeuristic.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

#include <algorithm>

namespace layout {

namespace {

// Compares layer pointers, so two nodes that both have no layer count as being in the same one.
bool sameLayer(const LNode& a, const LNode& b) {
    return a.getLayer() == b.getLayer();
}

} // namespace

BarycenterHeuristic::BarycenterHeuristic(
    std::shared_ptr<ForsterConstraintResolver> resolver, const Value& randomValue,
    std::shared_ptr<AbstractBarycenterPortDistributor> distributor)
    : constraintResolver(std::move(resolver)), portDistributor(std::move(distributor)) {
    // An object of another class fails the cast and leaves random null, just as a value without an
    // object does.
    if (auto object = randomValue.as<std::shared_ptr<Object>>())
        random = std::dynamic_pointer_cast<Random>(*object);
}

// Without a generator randomizeBarycenters gives all nodes 0.5, and the stable sort then keeps
// their order.
double BarycenterHeuristic::nextDouble() {
    return random ? random->nextDouble() : 0.5;
}
float BarycenterHeuristic::nextFloat() {
    return random ? random->nextFloat() : 0.5f;
}

// The ranks are fetched from the distributor at the time of the call, so values written earlier in
// the same sweep step are seen. A port whose id is negative or beyond the array counts as rank 0.
double BarycenterHeuristic::rankOfPort(const LPort& port) const {
    const std::vector<float>& ranks = portDistributor ? portDistributor->getPortRanks() : portRanks;
    if (port.id < 0 || port.id >= static_cast<std::int64_t>(ranks.size()))
        return 0;
    return static_cast<double>(ranks[static_cast<std::size_t>(port.id)]);
}

// The table only grows here. Existing records stay in place and new slots are null until stateOf
// fills them.
void BarycenterHeuristic::ensureBarycenterStateCapacity(std::int64_t layerId, std::int64_t nodeId) {
    if (static_cast<std::int64_t>(barycenterState.size()) <= layerId)
        barycenterState.resize(static_cast<std::size_t>(layerId) + 1);
    auto& row = barycenterState[static_cast<std::size_t>(layerId)];
    if (static_cast<std::int64_t>(row.size()) <= nodeId)
        row.resize(static_cast<std::size_t>(nodeId) + 1);
}

// Creates the record on first use. A missing layer or a negative id is treated as index 0, and two
// nodes with the same pair of ids would share a record, so node ids must be unique within a layer.
// The reference stays valid when the table grows, because the slots hold pointers to the records.
BarycenterState& BarycenterHeuristic::stateOf(LNode& node) {
    Layer* layer = node.getLayer();
    const std::int64_t l = std::max<std::int64_t>(layer ? layer->id : 0, 0);
    const std::int64_t n = std::max<std::int64_t>(node.id, 0);
    ensureBarycenterStateCapacity(l, n);
    auto& slot = barycenterState[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)];
    if (!slot)
        slot = std::make_shared<BarycenterState>(node);
    return *slot;
}

// The barycenter is summed weight divided by degree. Fixed ports with ranks 1 and 4 plus an
// in-layer neighbour with sum 4 and degree 1 give, before perturbation, 9 / 3 = 3. The neighbour
// adds its sum and degree, not its mean, so a neighbour with many edges weighs more.
void BarycenterHeuristic::calculateBarycenter(LNode& node, bool forward) {
    // In-layer neighbours are computed before they contribute; each node at most once per
    // computation (visited). An explicit stack keeps long in-layer chains off the call stack.
    // A node's contributions in port and edge order: a fixed port's rank, or an in-layer
    // neighbour (or associate) whose sums are added once its own computation finishes.
    struct Item {
        // Null marks a plain rank; otherwise rank is ignored and the neighbour's sums count.
        LNode* neighbour;
        double rank;
    };
    struct Frame {
        LNode* node;
        std::vector<Item> items;
        std::size_t next = 0;
    };
    // Resets the node's record and lists its contributions, or returns nothing if the node was
    // already reached. The visited flag is set before the neighbours are looked at, which is what
    // ends a walk round an in-layer cycle.
    auto open = [&](LNode& n) -> std::optional<Frame> {
        BarycenterState& state = stateOf(n);
        if (state.visited)
            return std::nullopt;
        state.visited = true;
        state.degree = 0;
        state.summedWeight = 0;
        state.barycenter.reset();
        Frame frame{&n, {}, 0};
        for (const auto& port : n.ports) {
            const auto& edges = forward ? port->incomingEdges : port->outgoingEdges;
            for (const auto& edge : edges) {
                LPort* fixed = forward ? edge->getSource() : edge->getTarget();
                if (!fixed)
                    continue;
                LNode* m = fixed->getNode();
                if (!m)
                    continue;
                // An edge back to the node itself matches neither branch and adds nothing to the
                // degree.
                if (!sameLayer(*m, n))
                    frame.items.push_back({nullptr, rankOfPort(*fixed)});
                else if (m != &n)
                    frame.items.push_back({m, 0});
            }
        }
        const Value& associates =
            n.getProperty(static_cast<const IProperty&>(InternalProperties::BARYCENTER_ASSOCIATES));
        // The list is used as a whole or not at all: one entry that is not a node discards the
        // others too.
        if (const Array* list = associates.arrayValue()) {
            std::vector<LNode*> nodes;
            bool allNodes = true;
            for (const Value& entry : *list) {
                LNode* associate = elementIn<LNode>(entry);
                if (!associate) {
                    allNodes = false;
                    break;
                }
                nodes.push_back(associate);
            }
            if (allNodes)
                for (LNode* associate : nodes)
                    if (sameLayer(*associate, n))
                        frame.items.push_back({associate, 0});
        }
        return frame;
    };
    // A node of degree 0 keeps an empty barycenter, which fillInUnknownBarycenters replaces later.
    auto finish = [&](LNode& n) {
        BarycenterState& state = stateOf(n);
        if (state.degree > 0) {
            double perturbation = 0;
            // A draw between 0 and 1 becomes a shift between -0.035 and 0.035. It is added to the
            // sum before the division, so it shrinks with the degree and is also passed on to
            // in-layer neighbours that take over this sum.
            if (random)
                perturbation =
                    static_cast<double>(nextFloat()) * 0.07000000029802322 - 0.03500000014901161;
            state.summedWeight += perturbation;
            state.barycenter = state.summedWeight / static_cast<double>(state.degree);
        }
    };

    std::vector<Frame> stack;
    if (auto first = open(node))
        stack.push_back(std::move(*first));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.items.size()) {
            const Item item = top.items[top.next];
            BarycenterState& ts = stateOf(*top.node);
            if (!item.neighbour) {
                ts.summedWeight += item.rank;
                ts.degree += 1;
                ++top.next;
                continue;
            }
            if (auto child = open(*item.neighbour)) {
                // The push may relocate the frames, so top must not be used after it. The parent's
                // next still points at this neighbour and is advanced when the child is popped.
                stack.push_back(std::move(*child));
                continue; // its sums are added when it finishes
            }
            // Already reached in this computation: it contributes what its record holds now.
            BarycenterState& ms = stateOf(*item.neighbour);
            // On a cycle this may be a partial sum. If A has gathered rank 2 and then opens B,
            // whose sole contribution is A, B takes 2 with degree 1 and A ends at 4 with degree 2.
            ts.degree += ms.degree;
            ts.summedWeight += ms.summedWeight;
            ++top.next;
            continue;
        }
        // The node pointer is saved because popping destroys the frame, while the record is still
        // needed for the parent.
        LNode* done = top.node;
        finish(*done);
        stack.pop_back();
        if (!stack.empty()) {
            Frame& parent = stack.back();
            BarycenterState& ds = stateOf(*done);
            BarycenterState& ps = stateOf(*parent.node);
            ps.degree += ds.degree;
            ps.summedWeight += ds.summedWeight;
            ++parent.next;
        }
    }
}

// The flags are cleared in a loop of their own. One calculation can also finish later nodes of the
// layer, and clearing their flags afterwards would compute them a second time with new random
// shifts.
void BarycenterHeuristic::calculateBarycenters(const std::vector<LNodeRef>& layer, bool forward) {
    for (const auto& node : layer)
        stateOf(*node).visited = false;
    for (const auto& node : layer)
        calculateBarycenter(*node, forward);
}

// Sum and degree are set along with the barycenter so that the record stays consistent: value / 1
// is the barycenter.
void BarycenterHeuristic::randomizeBarycenters(const std::vector<LNodeRef>& layer) {
    for (const auto& node : layer) {
        BarycenterState& state = stateOf(*node);
        const double value = nextDouble();
        state.barycenter = value;
        state.summedWeight = value;
        state.degree = 1;
    }
}

// Gives a value to nodes left without one. In a pre-ordered layer they stay between their
// neighbours; otherwise they land at a random place.
void BarycenterHeuristic::fillInUnknownBarycenters(const std::vector<LNodeRef>& layer,
                                                   bool preOrdered) {
    if (preOrdered) {
        double last = -1;
        for (std::size_t i = 0; i < layer.size(); ++i) {
            BarycenterState& state = stateOf(*layer[i]);
            if (state.barycenter) {
                last = *state.barycenter;
                continue;
            }
            // With no known barycenter further on, the gap ends at last + 1, so the node gets last
            // + 0.5.
            double next = last + 1;
            for (std::size_t j = i + 1; j < layer.size(); ++j)
                if (auto b = stateOf(*layer[j]).barycenter) {
                    next = *b;
                    break;
                }
            // Values of none, 3, none, none, 5 become 1, 3, 4, 4.5, 5: the first is midway between
            // -1 and 3, and each filled value is the lower bound for the next gap.
            const double value = (last + next) / 2;
            state.barycenter = value;
            state.summedWeight = value;
            state.degree = 1;
            last = value;
        }
        return;
    }
    double max = 0;
    for (const auto& node : layer)
        if (auto b = stateOf(*node).barycenter; b && max <= *b)
            max = *b;
    // The draw is scaled to run from -1 to one above the highest known barycenter, so a node can
    // also land before or after the others. With a highest value of 4, max is 6 and the range is
    // -1 to 5; the fixed draw of 0.5 gives 2.
    max += 2;
    for (const auto& node : layer) {
        BarycenterState& state = stateOf(*node);
        if (state.barycenter)
            continue;
        const double value = static_cast<double>(nextFloat()) * max - 1;
        state.barycenter = value;
        state.summedWeight = value;
        state.degree = 1;
    }
}

// Nodes without a barycenter rank behind those with one and are equal among themselves, matching
// the comparator used in minimizeCrossings.
int BarycenterHeuristic::compareByBarycenter(LNode& a, LNode& b) {
    const auto ba = stateOf(a).barycenter;
    const auto bb = stateOf(b).barycenter;
    if (!ba)
        return bb ? 1 : 0;
    if (!bb || *ba < *bb)
        return -1;
    return *ba > *bb ? 1 : 0;
}

void BarycenterHeuristic::minimizeCrossings(std::vector<LNodeRef>& layer, bool preOrdered,
                                            bool randomize, bool forward) {
    if (randomize) {
        randomizeBarycenters(layer);
    } else {
        calculateBarycenters(layer, forward);
        fillInUnknownBarycenters(layer, preOrdered);
    }
    // A layer of one node has its record updated but skips the constraint resolver as well as the
    // sort.
    if (layer.size() < 2)
        return;
    // Equal barycenters keep their present order because the sort is stable.
    std::stable_sort(layer.begin(), layer.end(), [this](const LNodeRef& a, const LNodeRef& b) {
        const auto ba = stateOf(*a).barycenter;
        const auto bb = stateOf(*b).barycenter;
        return ba && (!bb || *ba < *bb);
    });
    if (constraintResolver)
        constraintResolver->processConstraints(layer);
}

// Reorders the layer at freeLayerIndex against the layer the sweep comes from. The result is false
// on every path, so it does not tell whether the order changed.
bool BarycenterHeuristic::minimizeCrossings(NodeOrder& order, int freeLayerIndex,
                                            bool isForwardSweep, bool isFirstSweep) {
    if (freeLayerIndex < 0 || freeLayerIndex >= static_cast<int>(order.size()))
        return false;
    auto& freeLayer = order[static_cast<std::size_t>(freeLayerIndex)];
    if (freeLayer.empty())
        return false;
    const int last = static_cast<int>(order.size()) - 1;
    const bool first = isForwardSweep ? freeLayerIndex == 0 : freeLayerIndex == last;
    if (!first && portDistributor) {
        const auto& fixed = order[static_cast<std::size_t>(isForwardSweep ? freeLayerIndex - 1
                                                                          : freeLayerIndex + 1)];
        // The running sum places a node's ranks after those of the nodes before it, so the ranks
        // follow the fixed layer's current order.
        float sum = 0;
        for (const auto& node : fixed)
            sum += portDistributor->calculatePortRanks(
                *node, sum, isForwardSweep ? PortType::OUTPUT : PortType::INPUT);
    }
    // From the second sweep on, the present order carries information worth keeping for nodes
    // without a barycenter. A layer that starts with an external port counts as ordered from the
    // start.
    const bool preOrdered = !isFirstSweep || freeLayer.front()->type == NodeType::externalPort;
    std::vector<LNodeRef> copy = freeLayer;
    minimizeCrossings(copy, preOrdered, false, isForwardSweep);
    order[static_cast<std::size_t>(freeLayerIndex)] = std::move(copy);
    return false;
}

// Gives the layer where the sweep begins a random order, as it has no fixed layer to be measured
// against. That is the first layer going forward and the last one going backward.
bool BarycenterHeuristic::setFirstLayerOrder(NodeOrder& order, bool isForwardSweep) {
    if (order.empty())
        return false;
    const std::size_t index = isForwardSweep ? 0 : order.size() - 1;
    std::vector<LNodeRef> copy = order[index];
    minimizeCrossings(copy, false, true, isForwardSweep);
    order[index] = std::move(copy);
    return false;
}

void BarycenterHeuristic::initAtLayerLevel(int l, const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(l)];
    if (layer.empty())
        return;
    // stateOf finds its row by this id, so it has to equal the layer's index in the order.
    if (Layer* owner = layer.front()->getLayer())
        owner->id = l;
    // The traversal numbers each layer's nodes from 0 right after this, so the row needs one slot
    // per node of the layer. The ids the nodes still carry here count the whole graph: a row sized
    // by them made memory grow with layers times nodes (a chain of 10,000 nodes took gigabytes).
    ensureBarycenterStateCapacity(l, static_cast<std::int64_t>(layer.size()) - 1);
}

// Has to run after the resolver and the distributor have set up their own data. It replaces the
// table sized by initAtLayerLevel; stateOf adds whatever slots are lacking.
void BarycenterHeuristic::initAfterTraversal() {
    barycenterState = constraintResolver
                          ? constraintResolver->getBarycenterStates()
                          : std::vector<std::vector<std::shared_ptr<BarycenterState>>>{};
    portRanks = portDistributor ? portDistributor->getPortRanks() : std::vector<float>{};
}

} // namespace layout
