/*
 * Chooses edges to reverse so that directed cycles disappear, with one strategy per class:
 * degrees, depth-first or breadth-first search, model order, node positions, or strongly connected
 * components. Every breaker also registers the processor that restores the reversed edges after
 * edge routing. The searches overwrite node ids with list positions and use them to index their
 * tables, while the interactive breaker uses ids as visiting states. Apart from the greedy one,
 * the breakers collect edges first and reverse them after the scan, because reversing changes the
 * edge lists being walked.
 */
#include "layoutkernel/layered/cycles/CycleBreakers.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/cycles/Tarjan.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <random>

namespace layout {

namespace {

// An edge end without a port yields null, which callers have to expect before they use the node.
LNode* ownerOf(LPort* port) {
    return port ? port->getNode() : nullptr;
}

void reverseAndMark(LEdge& edge, LGraph& graph) {
    edge.reverse(&graph, true);
    graph.setProperty(InternalProperties::CYCLIC, true);
}

// Whether node is the listed node at its id, so ids left over from elsewhere never index a
// table of this run.
bool listedAt(const std::vector<LNodeRef>& nodes, const LNode* node) {
    return node && node->id >= 0 && static_cast<std::size_t>(node->id) < nodes.size() &&
           nodes[static_cast<std::size_t>(node->id)].get() == node;
}

// How often a long loop looks at the deadline.
constexpr std::size_t kCancelCheckInterval = 256;

} // namespace

// The configuration is built on the first call and shared by all callers, so a change made through
// one returned pointer would show up in every breaker.
std::shared_ptr<LayeredConfiguration> reversedEdgeRestorerConfiguration() {
    static const auto configuration = [] {
        auto c = LayeredConfiguration::create();
        c->addAfter(LayeredPhases::p5EdgeRouting,
                    factoryOf(IntermediateProcessorStrategy::REVERSED_EDGE_RESTORER));
        return c;
    }();
    return configuration;
}

// ---------------------------------------------------------------------------------------------
// Greedy

std::shared_ptr<LayeredConfiguration> GreedyCycleBreaker::getLayoutProcessorConfiguration(LGraph&) {
    return reversedEdgeRestorerConfiguration();
}

// Shifts priorities by one, so 0 becomes 1 and 3 becomes 4, while a missing or negative one counts
// as 1. As no edge weighs less than 1, a degree of 0 means that no counted edge is left.
std::int64_t GreedyCycleBreaker::edgeWeight(const LEdge& edge) {
    auto priority = readInt(edge, LayeredOptions::PRIORITY_DIRECTION);
    return priority && *priority >= 0 ? *priority + 1 : 1;
}

// Builds a linear order of the nodes: sinks are numbered from the right end, sources from the
// left, and when neither is at hand the node with the largest outflow goes next on the left. Edges
// that run against this order are reversed.
void GreedyCycleBreaker::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Greedy cycle removal", 1);
    layeredGraph = &graph;
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    const std::size_t n = nodes.size();
    indeg.emplace(n, 0);
    outdeg.emplace(n, 0);
    mark.emplace(n, 0);

    for (std::size_t i = 0; i < n; ++i) {
        LNode& node = *nodes[i];
        node.id = static_cast<std::int64_t>(i);
        // Self-loops are left out of both degrees. They would keep a node from ever becoming a
        // source or a sink, and no order can straighten them.
        for (const auto& port : node.ports) {
            for (const auto& edge : port->incomingEdges)
                if (ownerOf(edge->getSource()) != &node)
                    (*indeg)[i] += edgeWeight(*edge);
            for (const auto& edge : port->outgoingEdges)
                if (ownerOf(edge->getTarget()) != &node)
                    (*outdeg)[i] += edgeWeight(*edge);
        }
        // An isolated node counts as a sink; the else keeps it from being queued as a source as
        // well.
        if ((*outdeg)[i] == 0)
            sinks.push_back(&node);
        else if ((*indeg)[i] == 0)
            sources.push_back(&node);
    }

    std::size_t unplaced = n;
    std::int64_t nextRight = -1, nextLeft = 1;
    std::vector<LNode*> candidates;
    std::size_t rounds = 0;
    while (unplaced > 0) {
        if (++rounds % kCancelCheckInterval == 0 && monitor.isCanceled())
            break;
        while (!sinks.empty()) {
            LNode* sink = sinks.front();
            sinks.pop_front();
            // A mark other than 0 means the node is placed. Skipping such entries makes sure that
            // unplaced goes down once per node.
            if ((*mark)[static_cast<std::size_t>(sink->id)] != 0)
                continue;
            (*mark)[static_cast<std::size_t>(sink->id)] = nextRight--;
            updateNeighbors(*sink);
            --unplaced;
        }
        while (!sources.empty()) {
            LNode* source = sources.front();
            sources.pop_front();
            if ((*mark)[static_cast<std::size_t>(source->id)] != 0)
                continue;
            (*mark)[static_cast<std::size_t>(source->id)] = nextLeft++;
            updateNeighbors(*source);
            --unplaced;
        }
        if (unplaced == 0)
            break;
        candidates.clear();
        std::int64_t best = std::numeric_limits<std::int64_t>::min();
        // Collects all nodes that share the largest outflow. With outflows 2, 5 and 5 the list is
        // emptied at the first 5 and ends up holding both fives.
        for (std::size_t i = 0; i < n; ++i) {
            if ((*mark)[i] != 0)
                continue;
            std::int64_t outflow = (*outdeg)[i] - (*indeg)[i];
            if (outflow > best) {
                candidates.clear();
                best = outflow;
            }
            if (outflow >= best)
                candidates.push_back(nodes[i].get());
        }
        if (candidates.empty())
            break;
        LNode* chosen = chooseNodeWithMaxOutflow(candidates);
        (*mark)[static_cast<std::size_t>(chosen->id)] = nextLeft++;
        // Placing the chosen node can turn neighbours into sinks or sources, which the next round
        // serves before it chooses again.
        updateNeighbors(*chosen);
        --unplaced;
    }

    // Moves the negative marks behind the positive ones. With four nodes, two placed from the left
    // have 1 and 2, and the sinks at -1 and -2 become 4 and 3, so the first sink ends up
    // rightmost.
    for (auto& m : *mark)
        if (m < 0)
            m += static_cast<std::int64_t>(n) + 1;

    for (std::size_t i = 0; i < n; ++i) {
        LNode& node = *nodes[i];
        for (const auto& port : node.getPorts())
            for (const auto& edge : port->getOutgoingEdges()) {
                // Marks are distinct once all nodes are placed, so after the reversal each edge
                // between two listed nodes leads to the higher mark. A self-loop compares equal
                // and stays.
                LNode* target = ownerOf(edge->getTarget());
                if (target && listedAt(nodes, target) &&
                    (*mark)[i] > (*mark)[static_cast<std::size_t>(target->id)])
                    reverseAndMark(*edge, graph);
            }
    }
    dispose();
    monitor.done();
}

// Takes a placed node out of the degrees of its unplaced neighbours, as if its edges were gone.
// The end that a neighbour occupies on the edge tells which of its degrees shrinks.
void GreedyCycleBreaker::updateNeighbors(LNode& node) {
    const auto& nodes = layeredGraph->layerlessNodes;
    for (const auto& port : node.ports) {
        for (int pass = 0; pass < 2; ++pass) {
            const auto& edges = pass == 0 ? port->incomingEdges : port->outgoingEdges;
            for (const auto& edge : edges) {
                LPort* other =
                    edge->getSource() == port.get() ? edge->getTarget() : edge->getSource();
                LNode* neighbour = ownerOf(other);
                if (!neighbour || neighbour == &node || !listedAt(nodes, neighbour))
                    continue;
                auto j = static_cast<std::size_t>(neighbour->id);
                if ((*mark)[j] != 0)
                    continue;
                std::int64_t w = edgeWeight(*edge);
                if (other == edge->getTarget()) {
                    (*indeg)[j] -= w;
                    // A neighbour whose outdegree is already 0 was queued when that happened, so
                    // the second test keeps it from being queued twice. The sink case below
                    // mirrors this.
                    if ((*indeg)[j] <= 0 && (*outdeg)[j] > 0)
                        sources.push_back(neighbour);
                } else {
                    (*outdeg)[j] -= w;
                    if ((*outdeg)[j] <= 0 && (*indeg)[j] > 0)
                        sinks.push_back(neighbour);
                }
            }
        }
    }
}

// The graph's own generator goes first, which makes the choice repeatable for a given seed. It is
// asked even for a single candidate; skipping that draw would shift every later one.
LNode* GreedyCycleBreaker::chooseNodeWithMaxOutflow(const std::vector<LNode*>& nodes) {
    if (layeredGraph)
        if (auto random =
                valueOf(*layeredGraph, InternalProperties::RANDOM).as<std::shared_ptr<Random>>())
            return nodes[static_cast<std::size_t>(
                (*random)->nextInt(static_cast<std::int64_t>(nodes.size())))];
    if (nodes.size() == 1)
        return nodes.front();
    // Without a generator in the graph, the engine is seeded from the system, so ties can fall
    // differently from run to run.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, nodes.size() - 1);
    return nodes[pick(engine)];
}

void GreedyCycleBreaker::dispose() {
    indeg.reset();
    outdeg.reset();
    mark.reset();
    sources.clear();
    sinks.clear();
}

bool GreedyModelOrderCycleBreaker::shouldEnforceGroupModelOrder(const LGraph* graph) const {
    return graph &&
           ModelOrderPropertyScaffolding::groupOrderStrategy(graph) == GroupOrderStrategy::ENFORCED;
}

// Replaces the random choice by the candidate with the smallest order value. The list must not be
// empty, because its first node supplies the graph and the initial result.
LNode* GreedyModelOrderCycleBreaker::chooseNodeWithMaxOutflow(const std::vector<LNode*>& nodes) {
    const LGraph* graph = nodes.front()->getGraph();
    // The offset covers both the largest model order count and the number of candidates. With 12
    // and 3 it is 12, and two groups make the first argument of the group calculation 24.
    std::int64_t e =
        std::max<std::int64_t>(ModelOrderPropertyScaffolding::maxModelOrderNodes(graph).value_or(1),
                               static_cast<std::int64_t>(nodes.size()));
    std::int64_t g = ModelOrderPropertyScaffolding::cbNumModelOrderGroups(graph).value_or(1);
    if (g < 2)
        g = 1;
    GroupModelOrderCalculator calculator;
    bool enforce = shouldEnforceGroupModelOrder(graph);
    LNode* best = nodes.front();
    std::int64_t bestValue = std::numeric_limits<std::int64_t>::max();
    for (LNode* node : nodes) {
        std::int64_t value = enforce ? calculator.computeConstraintGroupModelOrder(*node, e * g, e)
                                     : calculator.computeConstraintModelOrder(*node, e);
        // The strict comparison lets the earliest candidate win among equal values.
        if (value < bestValue) {
            bestValue = value;
            best = node;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Depth first

std::shared_ptr<LayeredConfiguration>
DepthFirstCycleBreaker::getLayoutProcessorConfiguration(LGraph&) {
    return reversedEdgeRestorerConfiguration();
}

// Walks the graph depth first with an explicit stack, so long paths do not use up the call stack.
// An edge back to a node on the current path closes a cycle and is noted for reversal.
void DepthFirstCycleBreaker::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Depth-first cycle removal", 1);
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    const std::size_t n = nodes.size();
    std::vector<LNode*> sources;
    std::vector<LEdgeRef> edgesToBeReversed;
    std::vector<char> visited(n, 0), active(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        nodes[i]->id = static_cast<std::int64_t>(i);
        if (nodes[i]->getIncomingEdges().empty())
            sources.push_back(nodes[i].get());
    }

    // The edges are copied when a node is entered, and next remembers where to go on after a child
    // is finished.
    struct Frame {
        LNode* node;
        std::vector<LEdgeRef> edges;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto dfs = [&](LNode* start) {
        if (!listedAt(nodes, start) || visited[static_cast<std::size_t>(start->id)])
            return;
        auto enter = [&](LNode* node) {
            visited[static_cast<std::size_t>(node->id)] = 1;
            active[static_cast<std::size_t>(node->id)] = 1;
            stack.push_back({node, node->getOutgoingEdges()});
        };
        enter(start);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.edges.size()) {
                active[static_cast<std::size_t>(frame.node->id)] = 0;
                stack.pop_back();
                continue;
            }
            // The index advances before a child is entered, since pushing a frame can reallocate
            // the stack. After that, neither frame nor edge may be used any more in this round.
            const LEdgeRef& edge = frame.edges[frame.next++];
            LNode* source = ownerOf(edge->getSource());
            LNode* target = ownerOf(edge->getTarget());
            if (!target || source == target || !listedAt(nodes, target))
                continue;
            auto t = static_cast<std::size_t>(target->id);
            // Being on the path matters, not just having been visited. In A to B, B to C and C to
            // A, the last edge meets the active A and is noted. A direct edge from A to C next to
            // A to B to C finds C finished, closes no cycle and stays.
            if (active[t])
                edgesToBeReversed.push_back(edge);
            else if (!visited[t])
                enter(target);
        }
    };
    for (LNode* source : sources)
        dfs(source);
    // Nodes that no source leads to are still unvisited, such as those of a plain ring, where
    // every node has an incoming edge.
    for (std::size_t i = 0; i < n; ++i)
        if (!visited[i])
            dfs(nodes[i].get());
    for (const auto& edge : edgesToBeReversed)
        reverseAndMark(*edge, graph);
    monitor.done();
}

// ---------------------------------------------------------------------------------------------
// Model order

std::shared_ptr<LayeredConfiguration>
ModelOrderCycleBreaker::getLayoutProcessorConfiguration(LGraph&) {
    return reversedEdgeRestorerConfiguration();
}

bool ModelOrderCycleBreaker::shouldEnforceGroupModelOrder(const LGraph& graph) const {
    return ModelOrderPropertyScaffolding::groupOrderStrategy(&graph) ==
           GroupOrderStrategy::ENFORCED;
}

// Needs no search: each node gets a value from its model order, and every edge that runs from a
// larger to a smaller value is turned around.
void ModelOrderCycleBreaker::process(LGraph& graph, IDavProgressMonitor&) {
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    auto n = static_cast<std::int64_t>(nodes.size());
    std::int64_t offset =
        std::max(n, ModelOrderPropertyScaffolding::maxModelOrderNodes(&graph).value_or(1));
    // Group counts below 2 are treated as one group, so the band then equals the offset. An offset
    // of 10 with three groups gives a band of 30.
    std::int64_t groups = ModelOrderPropertyScaffolding::cbNumModelOrderGroups(&graph).value_or(1);
    if (groups < 2)
        groups = 1;
    std::int64_t band = offset * groups;
    bool enforce = shouldEnforceGroupModelOrder(graph);
    GroupModelOrderCalculator calculator;
    auto value = [&](const LNode& node) {
        return enforce ? calculator.computeConstraintGroupModelOrder(node, band, offset)
                       : calculator.computeConstraintModelOrder(node, offset);
    };
    // Equal values are ordered by list position, so every edge between two distinct nodes runs
    // one way in one total order and no cycle can remain.
    std::unordered_map<const LNode*, std::size_t> position;
    position.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        position.emplace(nodes[i].get(), i);
    auto positionOf = [&](const LNode* node) {
        auto it = position.find(node);
        // An unlisted node ranks behind all listed ones, so with equal values an edge to it is
        // kept.
        return it == position.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    };

    std::vector<LEdgeRef> toReverse;
    for (const auto& u : nodes) {
        std::int64_t s = value(*u);
        std::size_t su = positionOf(u.get());
        for (const auto& port : u->ports)
            for (const auto& edge : port->outgoingEdges) {
                LNode* w = ownerOf(edge->getTarget());
                if (!w)
                    continue;
                std::int64_t t = value(*w);
                // An edge from value 7 to value 3 is reversed. If both have 7, it is reversed when
                // the source stands at position 4 and the target at 2, but not when the target
                // stands at 6. A self-loop never qualifies.
                if (t < s || (t == s && w != u.get() && positionOf(w) < su))
                    toReverse.push_back(edge);
            }
    }
    for (const auto& edge : toReverse)
        reverseAndMark(*edge, graph);
}

// ---------------------------------------------------------------------------------------------
// Node order

std::shared_ptr<LayeredConfiguration>
NodeOrderCycleBreakerBase::getLayoutProcessorConfiguration(LGraph&) {
    return reversedEdgeRestorerConfiguration();
}

bool NodeOrderCycleBreakerBase::shouldUseGroupModelOrder() const {
    return graph_ && ModelOrderPropertyScaffolding::groupOrderStrategy(graph_) ==
                         GroupOrderStrategy::ENFORCED;
}

// Serves as the distance between groups in modelOrderValue. Taking the node count into account
// keeps it large enough for the fallback values, which are list positions.
std::int64_t NodeOrderCycleBreakerBase::maxModelOrderNodes() const {
    if (!graph_)
        return 1;
    return std::max(static_cast<std::int64_t>(graph_->layerlessNodes.size()),
                    ModelOrderPropertyScaffolding::maxModelOrderNodes(graph_).value_or(1));
}

// A node without a model order uses its id, which is its list position once process has numbered
// the nodes. With a distance of 10, order 3 in group 2 gives 23, so groups stay apart as long as
// orders remain below the distance.
std::int64_t NodeOrderCycleBreakerBase::modelOrderValue(const LNode& node,
                                                        bool groupModelOrder) const {
    std::int64_t m = ModelOrderPropertyScaffolding::modelOrder(node).value_or(node.id);
    if (!groupModelOrder)
        return m;
    return m + maxModelOrderNodes() *
                   ModelOrderPropertyScaffolding::cycleBreakingGroupId(node).value_or(0);
}

bool NodeOrderCycleBreakerBase::isListed(const LNode* node) const {
    return listedAt(nodes_, node);
}

// Bundles edges whose targets have the same value, so parallel edges are handled as one. The
// sorted map returns the bundles with the smallest target value first: targets 5, 2 and 5 give one
// edge for 2, then two for 5. No bundle is empty, which lets callers take its first edge to find
// the target.
std::vector<std::vector<LEdgeRef>>
NodeOrderCycleBreakerBase::groupedOutgoingEdges(const LNode& node) const {
    bool group = shouldUseGroupModelOrder();
    std::map<std::int64_t, std::vector<LEdgeRef>> groups;
    for (const auto& edge : node.getOutgoingEdges())
        if (LNode* target = ownerOf(edge->getTarget()))
            groups[modelOrderValue(*target, group)].push_back(edge);
    std::vector<std::vector<LEdgeRef>> result;
    result.reserve(groups.size());
    for (auto& [key, edges] : groups)
        result.push_back(std::move(edges));
    return result;
}

// Visits nodes breadth first, following smaller order values first, and notes edges that lead back
// to a visited node.
void BFSNodeOrderCycleBreaker::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Breadth-first cycle removal", 1);
    // The helpers read graph_ and nodes_, so both are set before any of them runs. They are
    // emptied at the end, so that the breaker keeps neither nodes nor a pointer to the graph.
    graph_ = &graph;
    nodes_ = graph.layerlessNodes;
    const std::size_t n = nodes_.size();
    std::vector<LNode*> sources;
    std::unordered_set<const LNode*> sourceIds, sinkIds;
    std::vector<char> visited(n, 0);
    std::deque<LNode*> queue;
    std::vector<LEdgeRef> edgesToBeReversed;
    for (std::size_t i = 0; i < n; ++i) {
        LNode* node = nodes_[i].get();
        node->id = static_cast<std::int64_t>(i);
        if (node->getIncomingEdges().empty()) {
            sources.push_back(node);
            sourceIds.insert(node);
        }
        if (node->getOutgoingEdges().empty())
            sinkIds.insert(node);
    }
    // A node is marked when it leaves the queue, not when it enters. It can therefore wait there
    // several times, and this check drops the later entries.
    auto bfs = [&](LNode* node) {
        if (!isListed(node) || visited[static_cast<std::size_t>(node->id)])
            return;
        visited[static_cast<std::size_t>(node->id)] = 1;
        for (auto& group : groupedOutgoingEdges(*node)) {
            const LEdgeRef& first = group.front();
            LNode* target = ownerOf(first->getTarget());
            if (!target || ownerOf(first->getSource()) == target)
                continue;
            // A cycle cannot pass through a node without incoming edges or one without outgoing
            // edges, so edges from sources and into sinks are kept. In A to B, B to C and C to B,
            // the edge from C finds B visited and is noted.
            if (isListed(target) && visited[static_cast<std::size_t>(target->id)] &&
                !sourceIds.count(node) && !sinkIds.count(target))
                edgesToBeReversed.insert(edgesToBeReversed.end(), group.begin(), group.end());
            else
                queue.push_back(target);
        }
    };
    auto loop = [&] {
        while (!queue.empty()) {
            LNode* node = queue.front();
            queue.pop_front();
            bfs(node);
        }
    };
    // Everything reachable from one source is visited before the next source starts.
    for (LNode* source : sources) {
        queue.push_back(source);
        loop();
    }
    // One forward scan: every node before the cursor is already visited.
    for (std::size_t i = 0; i < n; ++i)
        if (!visited[i]) {
            queue.push_back(nodes_[i].get());
            loop();
        }
    for (const auto& edge : edgesToBeReversed)
        reverseAndMark(*edge, graph);
    graph_ = nullptr;
    nodes_.clear();
    monitor.done();
}

// Differs from DepthFirstCycleBreaker in that outgoing edges are bundled by target value and
// followed in ascending order, which lets the model order steer which edges are found to close a
// cycle.
void DFSNodeOrderCycleBreaker::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Depth-first cycle removal", 1);
    graph_ = &graph;
    nodes_ = graph.layerlessNodes;
    const std::size_t n = nodes_.size();
    std::vector<LNode*> sources;
    std::vector<char> visited(n, 0), active(n, 0);
    std::vector<LEdgeRef> edgesToBeReversed;
    // All ids have to be set before the search starts, because isListed and the fallback in
    // modelOrderValue read the ids of targets as well.
    for (std::size_t i = 0; i < n; ++i) {
        nodes_[i]->id = static_cast<std::int64_t>(i);
        if (nodes_[i]->getIncomingEdges().empty())
            sources.push_back(nodes_[i].get());
    }
    struct Frame {
        LNode* node;
        std::vector<std::vector<LEdgeRef>> groups;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](LNode* node) {
        visited[static_cast<std::size_t>(node->id)] = 1;
        active[static_cast<std::size_t>(node->id)] = 1;
        stack.push_back({node, groupedOutgoingEdges(*node)});
    };
    auto dfs = [&](LNode* start) {
        if (!isListed(start) || visited[static_cast<std::size_t>(start->id)])
            return;
        enter(start);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.groups.size()) {
                active[static_cast<std::size_t>(frame.node->id)] = 0;
                stack.pop_back();
                continue;
            }
            // The index moves on before enter pushes a frame, which may invalidate the references
            // to the current frame and its bundle.
            const auto& group = frame.groups[frame.next++];
            const LEdgeRef& first = group.front();
            LNode* target = ownerOf(first->getTarget());
            if (!target || ownerOf(first->getSource()) == target || !isListed(target))
                continue;
            auto t = static_cast<std::size_t>(target->id);
            // The whole bundle is reversed together; a parallel edge left as it was would still
            // close the cycle.
            if (active[t])
                edgesToBeReversed.insert(edgesToBeReversed.end(), group.begin(), group.end());
            else if (!visited[t])
                enter(target);
        }
    };
    for (LNode* source : sources)
        dfs(source);
    for (std::size_t i = 0; i < n; ++i)
        if (!visited[i])
            dfs(nodes_[i].get());
    for (const auto& edge : edgesToBeReversed)
        reverseAndMark(*edge, graph);
    graph_ = nullptr;
    nodes_.clear();
    monitor.done();
}

// ---------------------------------------------------------------------------------------------
// Interactive

std::shared_ptr<LayeredConfiguration>
InteractiveCycleBreaker::getLayoutProcessorConfiguration(LGraph&) {
    // Unlike the other breakers, this one also needs a processor that runs before cycle breaking.
    // The configuration is likewise built once and shared.
    static const auto configuration = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(
            LayeredPhases::p1CycleBreaking,
            factoryOf(IntermediateProcessorStrategy::INTERACTIVE_EXTERNAL_PORT_POSITIONER));
        c->addAfter(LayeredPhases::p5EdgeRouting,
                    factoryOf(IntermediateProcessorStrategy::REVERSED_EDGE_RESTORER));
        return c;
    }();
    return configuration;
}

double InteractiveCycleBreaker::interactiveReferenceX(const LNode& node) {
    return node.getInteractiveReferencePoint().x;
}

// Works in two stages. Edges that point to the left in the current drawing are reversed first,
// then a depth-first search breaks the cycles that remain, for instance among nodes at equal
// positions.
void InteractiveCycleBreaker::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Interactive cycle breaking", 1);
    std::vector<LEdgeRef> reversed;
    for (const auto& source : graph.layerlessNodes) {
        // The id is the visiting state of the second stage: 1 for not visited, -1 for on the
        // current path and 0 for finished.
        source->id = 1;
        double sx = interactiveReferenceX(*source);
        for (const auto& port : source->ports) {
            if (port->outgoingEdges.empty())
                continue;
            for (const auto& edge : port->outgoingEdges) {
                LNode* target = ownerOf(edge->getTarget());
                if (!target || target == source.get())
                    continue;
                // Compares the target's horizontal centre with the source's reference point. A
                // target at x 40 with width 20 has its centre at 50, so an edge from a source at
                // 80 is reversed. Equal positions leave the edge alone.
                if (target->position->x + target->size->x / 2 < sx)
                    reversed.push_back(edge);
            }
        }
    }
    // Reversing here does not mark the graph cyclic: the positions, not a cycle, decided it.
    for (const auto& edge : reversed)
        edge->reverse(&graph, true);
    // The list is used again below; edges left in it would be reversed a second time and point
    // left again.
    reversed.clear();

    struct Frame {
        LNode* node;
        std::vector<LEdgeRef> edges;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    // Edges are gathered on entry, after the first reversal, so the search sees the directions
    // that stage left behind.
    auto enter = [&](LNode* node) {
        node->id = -1;
        std::vector<LEdgeRef> edges;
        for (const auto& port : node->ports)
            edges.insert(edges.end(), port->outgoingEdges.begin(), port->outgoingEdges.end());
        stack.push_back({node, std::move(edges)});
    };
    for (const auto& node : graph.layerlessNodes) {
        if (node->id <= 0)
            continue;
        enter(node.get());
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.edges.size()) {
                frame.node->id = 0;
                stack.pop_back();
                continue;
            }
            // Read and advanced before entering the target, because a new frame may move the
            // stack's contents.
            const LEdgeRef& edge = frame.edges[frame.next++];
            LNode* target = ownerOf(edge->getTarget());
            if (!target || target == frame.node)
                continue;
            // A negative id marks a node on the current path, so the edge closes a cycle. A target
            // with 0 is finished and needs nothing.
            if (target->id < 0)
                reversed.push_back(edge);
            else if (target->id > 0)
                enter(target);
        }
    }
    for (const auto& edge : reversed)
        edge->reverse(&graph, true);
    monitor.done();
}

// ---------------------------------------------------------------------------------------------
// Strongly connected components

std::shared_ptr<LayeredConfiguration>
SCCModelOrderCycleBreaker::getLayoutProcessorConfiguration(LGraph&) {
    return reversedEdgeRestorerConfiguration();
}

bool SCCModelOrderCycleBreaker::shouldEnforceGroupModelOrder() const {
    return graph &&
           ModelOrderPropertyScaffolding::groupOrderStrategy(graph) == GroupOrderStrategy::ENFORCED;
}

// The returned function refers to the calculator and does not copy it, so the calculator must
// outlive the function. Whether group order is enforced is settled once, when the function is
// made.
std::function<std::int64_t(const LNode&)>
SCCModelOrderCycleBreaker::valueFunction(GroupModelOrderCalculator& calculator, std::int64_t offset,
                                         std::int64_t bandWidth) const {
    bool enforce = shouldEnforceGroupModelOrder();
    return [&calculator, enforce, offset, bandWidth](const LNode& node) {
        return enforce ? calculator.computeConstraintGroupModelOrder(node, bandWidth, offset)
                       : calculator.computeConstraintModelOrder(node, offset);
    };
}

// Repeats a search for strongly connected components, lets findNodes put edges into revEdges and
// reverses them, until the search reports no component. Subclasses change only the selection, by
// overriding findNodes.
void SCCModelOrderCycleBreaker::process(LGraph& g, IDavProgressMonitor& monitor) {
    monitor.begin("Model order cycle breaking", 1);
    graph = &g;
    revEdges.clear();
    auto n = static_cast<std::int64_t>(g.layerlessNodes.size());
    std::int64_t offset =
        std::max(n, ModelOrderPropertyScaffolding::maxModelOrderNodes(&g).value_or(1));
    std::int64_t groups = ModelOrderPropertyScaffolding::cbNumModelOrderGroups(&g).value_or(1);
    std::int64_t band = offset * groups;
    for (;;) {
        // A cancelled run keeps the reversals made so far, and cycles may remain.
        if (monitor.isCanceled())
            break;
        Tarjan search(revEdges, stronglyConnectedComponents, nodeToSCCID);
        search.resetTarjan(g);
        search.tarjan(g);
        // findNodes reads the components from this object, so the results have to be moved here
        // before it is called.
        stronglyConnectedComponents = std::move(search.stronglyConnectedComponents);
        nodeToSCCID = std::move(search.nodeToSCCID);
        if (stronglyConnectedComponents.empty())
            break;
        findNodes(offset, band);
        // A pass that picks nothing could never end; every component of two or more nodes has
        // an edge inside it, so this only guards against a broken selection.
        if (revEdges.empty())
            break;
        for (const auto& edge : revEdges) {
            edge->reverse(&g, false);
            g.setProperty(InternalProperties::CYCLIC, true);
        }
        // The components describe the graph before the reversal, so they are dropped and the next
        // round searches afresh.
        stronglyConnectedComponents.clear();
        nodeToSCCID.clear();
        revEdges.clear();
    }
    stronglyConnectedComponents.clear();
    nodeToSCCID.clear();
    revEdges.clear();
    monitor.done();
}

namespace {

std::unordered_set<const LNode*> memberSet(const std::vector<LNodeRef>& component) {
    std::unordered_set<const LNode*> members;
    members.reserve(component.size());
    for (const auto& node : component)
        members.insert(node.get());
    return members;
}

// Only edges that stay inside the component matter, since an edge that leaves it lies on no cycle.
// Once all of these are reversed, the node has no way out to the other members and drops out of
// the component.
void appendOutgoingInto(const LNode& node, const std::unordered_set<const LNode*>& members,
                        std::vector<LEdgeRef>& into) {
    for (const auto& edge : node.getOutgoingEdges())
        if (members.count(ownerOf(edge->getTarget())))
            into.push_back(edge);
}

// The mirrored case: with its inner incoming edges reversed, the node can no longer be reached
// from the other members.
void appendIncomingFrom(const LNode& node, const std::unordered_set<const LNode*>& members,
                        std::vector<LEdgeRef>& into) {
    for (const auto& edge : node.getIncomingEdges())
        if (members.count(ownerOf(edge->getSource())))
            into.push_back(edge);
}

std::pair<const LNode*, const LNode*>
lowestAndHighest(const std::vector<LNodeRef>& component,
                 const std::function<std::int64_t(const LNode&)>& value) {
    const LNode* lowest = nullptr;
    const LNode* highest = nullptr;
    std::int64_t low = 0, high = 0;
    for (const auto& node : component) {
        std::int64_t v = value(*node);
        // The pointer test makes the first node set the starting value, so low and high need no
        // sentinel. Strict comparisons keep the earlier node on ties, and if all values are equal
        // both results are the same node.
        if (!lowest || v < low) {
            lowest = node.get();
            low = v;
        }
        if (!highest || v > high) {
            highest = node.get();
            high = v;
        }
    }
    return {lowest, highest};
}

std::vector<LEdgeRef> byConnectivity(const std::vector<LNodeRef>& component, const LNode& lowest,
                                     const LNode& highest,
                                     const std::unordered_set<const LNode*>& members) {
    std::vector<LEdgeRef> selected;
    // If the highest node has 2 outgoing and the lowest 3 incoming edges, the incoming edges of
    // the lowest are taken; with equal counts it is the outgoing edges of the highest. The counts
    // include edges that leave the component, while the selection does not.
    if (highest.getOutgoingEdges().size() < lowest.getIncomingEdges().size())
        appendIncomingFrom(lowest, members, selected);
    else
        appendOutgoingInto(highest, members, selected);
    (void)component;
    return selected;
}

} // namespace

// Picks the node with the largest value in each component and selects its outgoing edges to other
// members, so the node that comes last in the order ends up behind them.
void SCCModelOrderCycleBreaker::findNodes(std::int64_t offset, std::int64_t bandWidth) {
    GroupModelOrderCalculator calculator;
    auto value = valueFunction(calculator, offset, bandWidth);
    for (const auto& component : stronglyConnectedComponents) {
        const LNode* highest = nullptr;
        std::int64_t high = 0;
        for (const auto& node : component) {
            std::int64_t v = value(*node);
            if (!highest || v > high) {
                highest = node.get();
                high = v;
            }
        }
        if (highest)
            appendOutgoingInto(*highest, memberSet(component), revEdges);
    }
}

std::vector<LEdgeRef> SCConnectivity::selectEdgesForStronglyConnectedComponent(
    const std::vector<LNodeRef>& component,
    const std::function<std::int64_t(const LNode&)>& value) {
    // Besides skipping components without a cycle between nodes, this guarantees that lowest and
    // highest are set before they are dereferenced.
    if (component.size() < 2)
        return {};
    auto [lowest, highest] = lowestAndHighest(component, value);
    return byConnectivity(component, *lowest, *highest, memberSet(component));
}

// Adds edges for every component in one round. Components share no nodes, so no edge is selected
// for two of them and reversed twice.
void SCConnectivity::findNodes(std::int64_t offset, std::int64_t bandWidth) {
    if (!graph)
        return;
    for (const auto& component : stronglyConnectedComponents) {
        if (component.size() < 2)
            continue;
        GroupModelOrderCalculator calculator;
        auto selected = selectEdgesForStronglyConnectedComponent(
            component, valueFunction(calculator, offset, bandWidth));
        revEdges.insert(revEdges.end(), selected.begin(), selected.end());
    }
}

// Group ids come before connectivity. If the lowest node is in the preferred source group, its
// inner incoming edges are chosen, which makes it a source among the members. Otherwise a highest
// node in the preferred target group gives up its outgoing edges. Only when neither matches do the
// edge counts decide.
std::vector<LEdgeRef> SCCNodeTypeCycleBreaker::selectEdgesForStronglyConnectedComponent(
    const std::vector<LNodeRef>& component, const std::function<std::int64_t(const LNode&)>& value,
    const std::function<Value(const LNode&)>& groupId, const Value& preferredSourceId,
    const Value& preferredTargetId) {
    if (component.size() < 2)
        return {};
    auto [lowest, highest] = lowestAndHighest(component, value);
    auto members = memberSet(component);
    std::vector<LEdgeRef> selected;
    // Tested first, so when both nodes match their preferred group, the lowest one decides.
    if (groupId(*lowest) == preferredSourceId) {
        appendIncomingFrom(*lowest, members, selected);
        return selected;
    }
    if (groupId(*highest) == preferredTargetId) {
        appendOutgoingInto(*highest, members, selected);
        return selected;
    }
    return byConnectivity(component, *lowest, *highest, members);
}

void SCCNodeTypeCycleBreaker::findNodes(std::int64_t offset, std::int64_t bandWidth) {
    if (!graph)
        return;
    // Group ids are compared as values; an array, dictionary or object is no group id.
    auto usable = [](const Value& v) {
        return v.isArray() || v.isDictionary() || v.isObject() ? Value() : v;
    };
    Value preferredSource = usable(valueOf(
        *graph, LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_PREFERRED_SOURCE_ID));
    Value preferredTarget = usable(valueOf(
        *graph, LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_PREFERRED_TARGET_ID));
    auto groupId = [&usable](const LNode& node) {
        return usable(valueOf(
            node, LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CYCLE_BREAKING_ID));
    };
    for (const auto& component : stronglyConnectedComponents) {
        if (component.size() < 2)
            continue;
        // Declared before the call so that it lives as long as the value function, which keeps a
        // reference to it.
        GroupModelOrderCalculator calculator;
        auto selected = selectEdgesForStronglyConnectedComponent(
            component, valueFunction(calculator, offset, bandWidth), groupId, preferredSource,
            preferredTarget);
        revEdges.insert(revEdges.end(), selected.begin(), selected.end());
    }
}

} // namespace layout
