#include "layoutkernel/layered/ordering/LayerSweepCrossingMinimizer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/LayerSweepTypeDecider.hpp"
#include "layoutkernel/layered/ordering/NoCrossingMinimizer.hpp"
#include "layoutkernel/layered/ordering/modelorder/ModelOrderNodeComparator.hpp"
#include "layoutkernel/layered/ordering/modelorder/ModelOrderPortComparator.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace layout {

namespace {

constexpr const char* kFirstTryKey = "org.zeroduz.dav.layered.firstTryWithInitialOrder";
constexpr const char* kSecondTryKey = "org.zeroduz.dav.layered.secondTryWithInitialOrder";
constexpr const char* kPortModelOrderKey =
    "org.zeroduz.dav.layered.considerModelOrder.portModelOrder";
constexpr std::int64_t kDefaultThoroughness = 7;
// Every counted sweep that is kept strictly lowers a non-negative count, and every sweep of an
// always-improving heuristic lowers the crossings; the cap only guards against a heuristic that
// does not keep its word.
constexpr int kMaxSweeps = 10000;

std::atomic<ModelOrderNodeCompareCreator>& nodeCompareCreator() {
    static std::atomic<ModelOrderNodeCompareCreator> creator{nullptr};
    return creator;
}

int firstIndex(bool forward, int n) {
    return forward ? 0 : n - 1;
}
int firstFree(bool forward, int n) {
    return forward ? 1 : n - 2;
}
int next(bool forward) {
    return forward ? 1 : -1;
}
bool isNotEnd(int n, int i, bool forward) {
    return forward ? i < n : i >= 0;
}

bool sweepFlag(const LGraph& graph, const char* key) {
    auto id = PropertyId::existing(key);
    const Value* stored = id ? graph.find(*id) : nullptr;
    return stored && stored->as<bool>().value_or(false);
}

void setFlag(LGraph& graph, const char* key, bool value) {
    graph.setProperty(key, Value(value));
}

double influence(const LGraph& graph, const IProperty& option) {
    if (const Value* stored = graph.find(option.id())) {
        if (auto d = stored->as<double>())
            return *d;
        if (auto i = stored->as<std::int64_t>())
            return static_cast<double>(*i);
    }
    return 0;
}

OrderingStrategy orderingStrategy(const LGraph& graph) {
    return readEnumLenient<OrderingStrategy>(graph, LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY)
        .value_or(OrderingStrategy::NONE);
}

/// The run count: the thoroughness option, 7 when absent, at least 1. A double that is not
/// finite has no sensible count and takes the default; a huge one is clamped (the layout's
/// deadline still ends the runs).
std::int64_t runCount(const LGraph& graph) {
    std::int64_t runs = kDefaultThoroughness;
    if (const Value* stored = graph.find(LayeredOptions::THOROUGHNESS.id())) {
        if (auto i = stored->as<std::int64_t>())
            runs = *i;
        else if (auto d = stored->as<double>(); d && std::isfinite(*d))
            runs = tolvan::clampToInteger<std::int64_t>(*d);
    }
    return std::max<std::int64_t>(runs, 1);
}

bool isExternalPortDummy(const LNode& node) {
    return node.type == NodeType::externalPort;
}

template <typename T>
bool samePorts(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
    if (a.size() != b.size())
        return false;
    std::unordered_set<const T*> seen;
    for (const auto& x : a)
        if (!seen.insert(x.get()).second)
            return false;
    for (const auto& x : b)
        if (seen.erase(x.get()) == 0)
            return false;
    return true;
}

} // namespace

bool LayerSweepCrossingMinimizer::stopped() const {
    return monitor_ && monitor_->isCanceled();
}

void registerModelOrderNodeCompare(ModelOrderNodeCompareCreator creator) {
    nodeCompareCreator().store(creator, std::memory_order_release);
}

std::shared_ptr<LayeredConfiguration>
LayerSweepCrossingMinimizer::getLayoutProcessorConfiguration(LGraph&) {
    auto c = LayeredConfiguration::createFrom(*crossingMinimizerBaseConfiguration());
    c->addBefore(LayeredPhases::p3NodeOrdering,
                 factoryOf(IntermediateProcessorStrategy::PORT_LIST_SORTER));
    return c;
}

void LayerSweepCrossingMinimizer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Minimize Crossings " + std::string(toString(crossMinType)), 1);
    struct Close {
        LayerSweepCrossingMinimizer& self;
        IDavProgressMonitor& monitor;
        ~Close() {
            self.monitor_ = nullptr;
            monitor.done();
        }
    } close{*this, monitor};
    monitor_ = &monitor;

    bool empty = true;
    for (const auto& layer : graph.layers)
        empty = empty && layer->nodes.empty();
    const bool singleNode = graph.layers.size() == 1 && graph.layers.front()->nodes.size() == 1;
    const bool includeChildren =
        valueOf(graph, LayeredOptions::HIERARCHY_HANDLING).as<HierarchyHandling>() ==
        HierarchyHandling::includeChildren;
    if (empty || (singleNode && !includeChildren))
        return;

    auto holders = initialize(graph);
    minimizeCrossings(holders, chooseMinimizingMethod(holders), monitor);
    transferNodeAndPortOrdersToGraph();
}

std::vector<std::shared_ptr<GraphInfoHolder>>
LayerSweepCrossingMinimizer::initialize(LGraph& root) {
    graphInfoHolders.clear();
    random.reset();
    if (const Value* stored = root.find(InternalProperties::RANDOM.id()))
        if (auto r = stored->as<std::shared_ptr<Random>>())
            random = *r;
    randomSeed = random ? random->nextLong() : 0;

    std::vector<std::shared_ptr<GraphInfoHolder>> bottomUp;
    std::vector<LGraph*> graphs{&root};
    // A graph listed twice (a malformed hierarchy) is ordered once.
    std::unordered_set<const LGraph*> seen{&root};
    for (std::size_t i = 0; i < graphs.size(); ++i) {
        LGraph& graph = *graphs[i];
        graph.id = static_cast<std::int64_t>(i);
        auto holder = std::make_shared<GraphInfoHolder>(graph, mapCrossMinType(crossMinType),
                                                        graphInfoHolders, crossMinType);
        for (LGraph* child : holder->childGraphs())
            if (seen.insert(child).second)
                graphs.push_back(child);
        graphInfoHolders.push_back(holder);
        if (holder->dontSweepInto())
            bottomUp.insert(bottomUp.begin(), holder);
    }
    graphsWhoseNodeOrderChanged.clear();
    return bottomUp;
}

GraphInfoHolder* LayerSweepCrossingMinimizer::graphData(const LGraph& graph) const {
    if (graph.id < 0 || graph.id >= static_cast<std::int64_t>(graphInfoHolders.size()))
        return nullptr;
    return graphInfoHolders[static_cast<std::size_t>(graph.id)].get();
}

LayerSweepCrossingMinimizer::Method LayerSweepCrossingMinimizer::chooseMinimizingMethod(
    const std::vector<std::shared_ptr<GraphInfoHolder>>& holders) {
    if (holders.empty())
        return Method::nothing;
    GraphInfoHolder& first = *holders.front();
    if (!first.crossMinDeterministic())
        return Method::compareRandomized;
    return first.crossMinAlwaysImproves() ? Method::noCounter : Method::withCounter;
}

void LayerSweepCrossingMinimizer::minimizeCrossings(
    const std::vector<std::shared_ptr<GraphInfoHolder>>& holders, Method method,
    IDavProgressMonitor&) {
    for (const auto& holder : holders) {
        if (stopped())
            return;
        if (holder->currentNodeOrder().empty())
            continue;
        switch (method) {
        case Method::nothing:
            break;
        case Method::noCounter:
            minimizeCrossingsNoCounter(*holder);
            break;
        case Method::withCounter:
            minimizeCrossingsWithCounter(*holder);
            break;
        case Method::compareRandomized:
            compareDifferentRandomizedLayouts(*holder);
            break;
        }
        if (holder->hasParent())
            setPortOrderOnParentGraph(*holder);
    }
}

bool LayerSweepCrossingMinimizer::nextRandomBool() {
    return random ? random->nextBoolean() : true;
}

bool LayerSweepCrossingMinimizer::setFirstLayerOrder(GraphInfoHolder& holder, bool forward) {
    return holder.crossMinimizer().setFirstLayerOrder(holder.currentNodeOrder(), forward);
}

bool LayerSweepCrossingMinimizer::crossMinimize(GraphInfoHolder& holder, int freeLayer,
                                                bool forward, bool firstSweep) {
    return holder.crossMinimizer().minimizeCrossings(holder.currentNodeOrder(), freeLayer, forward,
                                                     firstSweep);
}

void LayerSweepCrossingMinimizer::minimizeCrossingsNoCounter(GraphInfoHolder& holder) {
    bool forward = nextRandomBool();
    bool improved = true;
    for (int sweeps = 0; improved && sweeps < kMaxSweeps && !stopped(); ++sweeps) {
        improved = setFirstLayerOrder(holder, forward);
        improved = sweepReducingCrossings(holder, forward, false) || improved;
        forward = !forward;
    }
    setCurrentlyBestNodeOrders();
}

template <typename Score>
Score LayerSweepCrossingMinimizer::sweepWhileScoreFalls(
    GraphInfoHolder& holder, Score (LayerSweepCrossingMinimizer::*count)(GraphInfoHolder&)) {
    LGraph& graph = holder.lGraph();
    bool forward = nextRandomBool();
    const Score start = (this->*count)(holder);
    bool firstTry = sweepFlag(graph, kFirstTryKey);
    if (firstTry && start == 0)
        return Score{0};
    bool secondTry = sweepFlag(graph, kSecondTryKey);
    bool direction = forward;
    if (orderingStrategy(graph) != OrderingStrategy::NONE && (firstTry || secondTry))
        direction = firstTry;
    else
        setFirstLayerOrder(holder, forward);
    sweepReducingCrossings(holder, direction, true);
    if (sweepFlag(graph, kSecondTryKey))
        setFlag(graph, kSecondTryKey, false);
    if (sweepFlag(graph, kFirstTryKey)) {
        setFlag(graph, kFirstTryKey, false);
        setFlag(graph, kSecondTryKey, true);
    }

    // Sweep back and forth while the score falls; the order before the sweep that did not
    // improve is kept. A score that is not a number never compares below the best, so it ends
    // the loop.
    Score best = (this->*count)(holder);
    setCurrentlyBestNodeOrders();
    for (int sweeps = 0; best != 0 && sweeps < kMaxSweeps && !stopped(); ++sweeps) {
        direction = !direction;
        sweepReducingCrossings(holder, direction, false);
        const Score score = (this->*count)(holder);
        if (!(score < best))
            break;
        best = score;
        setCurrentlyBestNodeOrders();
    }
    return best;
}

std::int64_t LayerSweepCrossingMinimizer::minimizeCrossingsWithCounter(GraphInfoHolder& holder) {
    return sweepWhileScoreFalls(holder,
                                &LayerSweepCrossingMinimizer::countCurrentNumberOfCrossings);
}

double
LayerSweepCrossingMinimizer::minimizeCrossingsNodePortOrderWithCounter(GraphInfoHolder& holder) {
    return sweepWhileScoreFalls(
        holder, &LayerSweepCrossingMinimizer::countCurrentNumberOfCrossingsNodePortOrder);
}

void LayerSweepCrossingMinimizer::compareDifferentRandomizedLayouts(GraphInfoHolder& holder) {
    if (random)
        random->setSeed(randomSeed);
    graphsWhoseNodeOrderChanged.clear();
    LGraph& graph = holder.lGraph();
    const double nodeInfluence =
        influence(graph, LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_NODE_INFLUENCE);
    const double portInfluence =
        influence(graph, LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_PORT_INFLUENCE);
    const std::int64_t runs = runCount(graph);
    if (orderingStrategy(graph) != OrderingStrategy::NONE)
        setFlag(graph, kFirstTryKey, true);

    if (nodeInfluence == 0 && portInfluence == 0) {
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t run = 0; run < runs && !stopped(); ++run) {
            const std::int64_t crossings = minimizeCrossingsWithCounter(holder);
            if (crossings < best) {
                saveAllNodeOrdersOfChangedGraphs();
                if (crossings == 0)
                    break;
                best = crossings;
            }
        }
    } else {
        double best = std::numeric_limits<double>::max();
        for (std::int64_t run = 0; run < runs && !stopped(); ++run) {
            const double score = minimizeCrossingsNodePortOrderWithCounter(holder);
            if (score < best) {
                saveAllNodeOrdersOfChangedGraphs();
                if (score == 0)
                    break;
                best = score;
            }
        }
    }
}

bool LayerSweepCrossingMinimizer::sweepReducingCrossings(GraphInfoHolder& holder, bool forward,
                                                         bool firstSweep) {
    NodeOrder& order = holder.currentNodeOrder();
    const int n = static_cast<int>(order.size());
    if (n == 0)
        return false;
    const int first = firstIndex(forward, n);
    bool improved = holder.portDistributor().distributePortsWhileSweeping(order, first, forward);
    std::vector<LNodeRef> firstLayer = order[static_cast<std::size_t>(first)];
    improved = sweepInHierarchicalNodes(firstLayer, forward, firstSweep) || improved;
    LGraph& graph = holder.lGraph();
    const bool isFirstSweep =
        firstSweep && !sweepFlag(graph, kFirstTryKey) && !sweepFlag(graph, kSecondTryKey);
    for (int i = firstFree(forward, n); isNotEnd(n, i, forward); i += next(forward)) {
        const bool a = crossMinimize(holder, i, forward, isFirstSweep);
        // The heuristic may replace the order's arrays, never their number.
        NodeOrder& current = holder.currentNodeOrder();
        if (i >= static_cast<int>(current.size()))
            break;
        const bool b = holder.portDistributor().distributePortsWhileSweeping(current, i, forward);
        improved = improved || a || b;
        std::vector<LNodeRef> layer = current[static_cast<std::size_t>(i)];
        improved = sweepInHierarchicalNodes(layer, forward, firstSweep) || improved;
    }
    graphsWhoseNodeOrderChanged.insert(&holder);
    return improved;
}

std::int64_t LayerSweepCrossingMinimizer::countCurrentNumberOfCrossings(GraphInfoHolder& holder) {
    std::int64_t crossings = holder.crossCounter().countAllCrossings(holder.currentNodeOrder());
    for (LGraph* child : holder.childGraphs())
        if (GraphInfoHolder* nested = graphData(*child);
            nested && nested != &holder && !nested->dontSweepInto())
            crossings += countCurrentNumberOfCrossings(*nested);
    return crossings;
}

void LayerSweepCrossingMinimizer::setCurrentlyBestNodeOrders() {
    for (const auto& holder : graphInfoHolders)
        if (graphsWhoseNodeOrderChanged.contains(holder.get()))
            holder->setCurrentlyBestNodeAndPortOrder(SweepCopy(holder->currentNodeOrder()));
}

void LayerSweepCrossingMinimizer::saveAllNodeOrdersOfChangedGraphs() {
    for (const auto& holder : graphInfoHolders)
        if (graphsWhoseNodeOrderChanged.contains(holder.get())) {
            const auto& currentlyBest = holder->currentlyBestNodeAndPortOrder();
            holder->setBestNodeNPortOrder(currentlyBest ? SweepCopy(*currentlyBest)
                                                        : SweepCopy(holder->currentNodeOrder()));
        }
}

void LayerSweepCrossingMinimizer::transferNodeAndPortOrdersToGraph() {
    for (const auto& holder : graphInfoHolders)
        if (const auto& best = holder->getBestSweep())
            best->transferNodeAndPortOrdersToGraph(holder->lGraph(), true);
}

// ---- Sweeping through hierarchical nodes

std::vector<LPortRef> LayerSweepCrossingMinimizer::orderedPorts(LNode& node, PortSide side) {
    if (side == PortSide::UNDEFINED)
        return {};
    std::vector<LPortRef> ports = node.getPortSideView(side);
    if (side == PortSide::SOUTH || side == PortSide::WEST)
        std::reverse(ports.begin(), ports.end());
    return ports;
}

bool LayerSweepCrossingMinimizer::isHierarchical(const LPort& port) {
    return port.getProperty(InternalProperties::INSIDE_CONNECTIONS).value_or(false);
}

LNode* LayerSweepCrossingMinimizer::dummyNodeFor(const LPort& port) {
    const Value* stored = port.find(InternalProperties::PORT_DUMMY.id());
    return stored ? elementIn<LNode>(*stored) : nullptr;
}

LPort* LayerSweepCrossingMinimizer::originPort(const LNode& node) {
    return LayerSweepTypeDecider::originPort(node);
}

bool LayerSweepCrossingMinimizer::sweepInHierarchicalNodes(const std::vector<LNodeRef>& layer,
                                                           bool forward, bool firstSweep) {
    bool improved = false;
    for (const auto& node : layer)
        if (node->nestedGraph)
            if (GraphInfoHolder* nested = graphData(*node->nestedGraph);
                nested && !nested->dontSweepInto())
                improved = sweepInHierarchicalNode(forward, *node, firstSweep) || improved;
    return improved;
}

bool LayerSweepCrossingMinimizer::sweepInHierarchicalNode(bool forward, LNode& node,
                                                          bool firstSweep) {
    if (!node.nestedGraph)
        return false;
    GraphInfoHolder* nested = graphData(*node.nestedGraph);
    if (!nested)
        return false;
    NodeOrder& order = nested->currentNodeOrder();
    if (order.empty())
        return false;
    const auto start =
        static_cast<std::size_t>(firstIndex(forward, static_cast<int>(order.size())));
    if (order[start].empty())
        return false;
    if (isExternalPortDummy(*order[start].front()))
        order[start] = sortPortDummiesByPortPositions(node, order[start],
                                                      forward ? PortSide::WEST : PortSide::EAST);
    else
        setFirstLayerOrder(*nested, forward);
    const bool improved = sweepReducingCrossings(*nested, forward, firstSweep);
    sortPortsByDummyPositionsInLastLayer(nested->currentNodeOrder(), nested->parent(), forward);
    return improved;
}

std::vector<LNodeRef> LayerSweepCrossingMinimizer::sortPortDummiesByPortPositions(
    LNode& parent, const std::vector<LNodeRef>& layer, PortSide side) {
    // The dummies in the order of the ports they stand for. Only nodes of the layer take part,
    // each once, and nodes that no port names keep their order behind them, so the layer keeps
    // every node exactly once whatever the ports say.
    std::unordered_set<const LNode*> members;
    for (const auto& node : layer)
        members.insert(node.get());
    std::vector<LNodeRef> sorted;
    std::unordered_set<const LNode*> placed;
    for (const auto& port : orderedPorts(parent, side)) {
        if (!isHierarchical(*port))
            continue;
        LNode* dummy = dummyNodeFor(*port);
        if (dummy && members.contains(dummy) && placed.insert(dummy).second)
            sorted.push_back(dummy->shared());
    }
    for (const auto& node : layer)
        if (!placed.contains(node.get()))
            sorted.push_back(node);
    return sorted;
}

void LayerSweepCrossingMinimizer::sortPortsByDummyPositionsInLastLayer(const NodeOrder& order,
                                                                       LNode& parent,
                                                                       bool onRightMostLayer) {
    if (order.empty())
        return;
    const auto& endLayer = onRightMostLayer ? order.back() : order.front();
    if (endLayer.empty())
        return;
    const int count = static_cast<int>(endLayer.size());
    int j = firstIndex(onRightMostLayer, count);
    if (!isExternalPortDummy(*endLayer[static_cast<std::size_t>(j)]))
        return;
    const PortSide endSide = onRightMostLayer ? PortSide::EAST : PortSide::WEST;
    std::vector<LPortRef> ports = parent.ports;
    for (auto& slot : ports) {
        if (slot->side != endSide || !isHierarchical(*slot))
            continue;
        if (j < 0 || j >= count)
            continue;
        LPort* origin = originPort(*endLayer[static_cast<std::size_t>(j)]);
        if (!origin)
            continue;
        slot = origin->shared();
        j += next(onRightMostLayer);
    }
    // Dummies that name foreign or repeated ports would lose or double a port: such a list is
    // not written.
    if (!samePorts(ports, parent.ports))
        return;
    parent.ports = std::move(ports);
    parent.portSidesCached = false;
}

void LayerSweepCrossingMinimizer::setPortOrderOnParentGraph(GraphInfoHolder& holder) {
    if (!holder.hasExternalPorts())
        return;
    const auto& best = holder.getBestSweep();
    if (!best || !best->nodes())
        return;
    LNode& parent = holder.parent();
    sortPortsByDummyPositionsInLastLayer(*best->nodes(), parent, true);
    sortPortsByDummyPositionsInLastLayer(*best->nodes(), parent, false);
    parent.setProperty(LayeredOptions::PORT_CONSTRAINTS, Value(PortConstraints::fixedOrder));
}

// ---- Model-order score

double
LayerSweepCrossingMinimizer::countCurrentNumberOfCrossingsNodePortOrder(GraphInfoHolder& holder) {
    LGraph& graph = holder.lGraph();
    const OrderingStrategy strategy = orderingStrategy(graph);
    const GroupOrderStrategy groupStrategy =
        readEnumLenient<GroupOrderStrategy>(
            graph, LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY)
            .value_or(GroupOrderStrategy::ONLY_WITHIN_GROUP);
    const double nodeInfluence =
        influence(graph, LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_NODE_INFLUENCE);
    const double portInfluence =
        influence(graph, LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_PORT_INFLUENCE);
    double score = 0;
    if (strategy != OrderingStrategy::NONE) {
        const NodeOrder& order = holder.currentNodeOrder();
        score = nodeInfluence * static_cast<double>(countModelOrderNodeChanges(
                                    graph, order, strategy, groupStrategy)) +
                portInfluence * static_cast<double>(countModelOrderPortChanges(graph, order));
    }
    score +=
        static_cast<double>(holder.crossCounter().countAllCrossings(holder.currentNodeOrder()));
    for (LGraph* child : holder.childGraphs())
        if (GraphInfoHolder* nested = graphData(*child);
            nested && nested != &holder && !nested->dontSweepInto())
            score += static_cast<double>(countCurrentNumberOfCrossings(*nested));
    return score;
}

std::int64_t
LayerSweepCrossingMinimizer::countModelOrderNodeChanges(LGraph& graph, const NodeOrder& order,
                                                        OrderingStrategy strategy,
                                                        GroupOrderStrategy groupStrategy) {
    ModelOrderNodeCompareCreator creator = nodeCompareCreator().load(std::memory_order_acquire);
    std::int64_t count = 0;
    for (std::size_t l = 0; l < order.size(); ++l) {
        const auto& layer = order[l];
        const auto& previous = order[l == 0 ? 0 : l - 1];
        // One comparator per layer: the decisions it records hold for this layer's pairs only.
        ModelOrderNodeCompare compare;
        if (creator) {
            compare = creator(previous, graph, strategy, groupStrategy);
        } else {
            auto comparator = std::make_shared<ModelOrderNodeComparator>(
                graph, previous, strategy, LongEdgeOrderingStrategy::EQUAL, groupStrategy, false);
            compare = [comparator](LNode& a, LNode& b) { return comparator->compare(a, b); };
        }
        if (!compare)
            continue;
        for (std::size_t i = 0; i + 1 < layer.size(); ++i) {
            if (!layer[i]->find(InternalProperties::MODEL_ORDER.id()))
                continue;
            for (std::size_t j = i + 1; j < layer.size(); ++j)
                if (layer[j]->find(InternalProperties::MODEL_ORDER.id()) &&
                    compare(*layer[i], *layer[j]) > 0)
                    ++count;
        }
    }
    return count;
}

std::int64_t LayerSweepCrossingMinimizer::countModelOrderPortChanges(LGraph& graph,
                                                                     const NodeOrder& order) {
    std::int64_t count = 0;
    for (std::size_t l = 0; l < order.size(); ++l) {
        const auto& previous = order[l == 0 ? 0 : l - 1];
        for (const auto& node : order[l]) {
            // The node's own level decides how its ports are ordered.
            const LGraph* own = node->getGraph();
            if (!own)
                if (const Layer* layer = node->getLayer())
                    own = layer->getGraph();
            const OrderingStrategy portStrategy =
                own ? readEnumLenient<OrderingStrategy>(
                          *own, LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY)
                          .value_or(OrderingStrategy::NODES_AND_EDGES)
                    : OrderingStrategy::NODES_AND_EDGES;
            auto targets = ModelOrderPortComparator::longEdgeTargetNodePreprocessing(*node);
            const bool portModelOrder = own && sweepFlag(*own, kPortModelOrderKey);
            const ModelOrderPortComparator comparator(&graph, previous, portStrategy,
                                                      std::move(targets), portModelOrder);
            const auto& ports = node->ports;
            for (std::size_t i = 0; i + 1 < ports.size(); ++i)
                for (std::size_t j = i + 1; j < ports.size(); ++j)
                    if (ports[i] != ports[j] && comparator.compare(*ports[i], *ports[j]) > 0)
                        ++count;
        }
    }
    return count;
}

} // namespace layout
