/*
 * Moves the nodes of graph.layerlessNodes into layers by one of four strategies: network simplex,
 * longest path, the nodes' present x positions, or model order. Each process method creates the
 * layers it needs, assigns nodes with setLayer and then takes them off the layerless list, while
 * its configuration names the processors to run before neighbouring phases. Node ids are working
 * storage here: the first two strategies set them to list positions and index arrays by them, and
 * the interactive one uses them as visited marks. Only the model order strategy leaves them as
 * they were, as it reads them to break ties.
 */
#include "layoutkernel/layered/layering/Layerers.hpp"

#include "layoutkernel/common/NGraph.hpp"
#include "layoutkernel/common/NetworkSimplex.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/Support.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace layout {

namespace {

LNode* layeringOwnerOf(LPort* port) {
    return port ? port->getNode() : nullptr;
}

// Builds a new configuration on every call, so a caller may extend the result without touching
// anyone else's.
std::shared_ptr<LayeredConfiguration> makeLayerConstraintConfiguration() {
    auto c = LayeredConfiguration::create();
    c->addBefore(LayeredPhases::p1CycleBreaking,
                 factoryOf(IntermediateProcessorStrategy::EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER));
    c->addBefore(LayeredPhases::p2Layering,
                 factoryOf(IntermediateProcessorStrategy::LAYER_CONSTRAINT_PREPROCESSOR));
    c->addBefore(LayeredPhases::p3NodeOrdering,
                 factoryOf(IntermediateProcessorStrategy::LAYER_CONSTRAINT_POSTPROCESSOR));
    return c;
}

// An id alone proves nothing, since a node outside the list may carry any number. The node counts
// as listed only when the slot its id points to holds that very node.
bool listedInLayering(const std::vector<LNodeRef>& nodes, const LNode* node) {
    return node && node->id >= 0 && static_cast<std::size_t>(node->id) < nodes.size() &&
           nodes[static_cast<std::size_t>(node->id)].get() == node;
}

} // namespace

std::shared_ptr<LayeredConfiguration> layerConstraintConfiguration() {
    // Built once and then shared: all callers get the same object, so adding a processor to it
    // would change it for every one of them.
    static const auto configuration = makeLayerConstraintConfiguration();
    return configuration;
}

// ---------------------------------------------------------------------------------------------
// Network simplex

std::shared_ptr<LayeredConfiguration>
NetworkSimplexLayerer::getLayoutProcessorConfiguration(LGraph&) {
    return layerConstraintConfiguration();
}

// Appends to componentNodes every node reachable from start over edges in either direction. It
// needs ids that index nodeVisited, which findConnectedComponents sets up, and uses its own stack
// so that long chains cannot exhaust the call stack.
void NetworkSimplexLayerer::collectComponentDFS(LNode& start) {
    nodeVisited[static_cast<std::size_t>(start.id)] = 1;
    // Each frame remembers how far it got through its node's edges, so the visiting order is the
    // order a recursive walk would have.
    struct Frame {
        LNode* node;
        std::size_t port = 0;
        std::size_t edge = 0;
    };
    std::vector<Frame> frames{{&start}};
    componentNodes.push_back(&start);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        LNode* next = nullptr;
        while (frame.port < frame.node->ports.size() && !next) {
            LPort& port = *frame.node->ports[frame.port];
            std::size_t incoming = port.incomingEdges.size();
            std::size_t total = incoming + port.outgoingEdges.size();
            // One counter runs over both edge lists, incoming first: with 2 incoming and 3
            // outgoing edges, position 3 is outgoing edge 1.
            while (frame.edge < total && !next) {
                const LEdgeRef& edge = frame.edge < incoming
                                           ? port.incomingEdges[frame.edge]
                                           : port.outgoingEdges[frame.edge - incoming];
                // Advanced before the edge is looked at, so that a frame resumed after a visit
                // goes on with the next edge and does not meet the same one again.
                ++frame.edge;
                LPort* other = edge->getSource() == &port ? edge->getTarget() : edge->getSource();
                // An edge with a missing end is treated as leading back to this port, whose node
                // is already visited, so it is passed over.
                if (!other)
                    other = &port;
                LNode* owner = other->getNode();
                if (owner && owner->id >= 0 &&
                    static_cast<std::size_t>(owner->id) < nodeVisited.size() &&
                    !nodeVisited[static_cast<std::size_t>(owner->id)])
                    next = owner;
            }
            // The port is left only when its edges are used up. If a neighbour was found, port and
            // edge stay as they are for the return to this frame.
            if (!next) {
                ++frame.port;
                frame.edge = 0;
            }
        }
        if (!next) {
            frames.pop_back();
            continue;
        }
        // Marked before its frame is pushed, so a node reachable by several paths enters the
        // component once.
        nodeVisited[static_cast<std::size_t>(next->id)] = 1;
        componentNodes.push_back(next);
        // The push may move the vector's storage, so the reference frame must not be used after
        // it.
        frames.push_back({next});
    }
}

std::vector<std::vector<LNode*>>
NetworkSimplexLayerer::findConnectedComponents(const std::vector<LNodeRef>& nodes) {
    if (nodeVisited.size() < nodes.size())
        nodeVisited.assign(nodes.size(), 0);
    else
        std::fill(nodeVisited.begin(), nodeVisited.end(), 0);
    componentNodes.clear();
    // From here on an id is the node's position in the list, which is what makes it usable as an
    // index into nodeVisited.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->id = static_cast<std::int64_t>(i);
    std::vector<std::vector<LNode*>> components;
    for (const auto& node : nodes) {
        if (nodeVisited[static_cast<std::size_t>(node->id)])
            continue;
        collectComponentDFS(*node);
        // Only the first place is ordered: it holds the largest component, the earliest one on a
        // tie. Sizes 3, 5, 4, 5 end up as 5, 3, 4, 5. The largest is thus layered first and the
        // others are fitted to it.
        if (components.empty() || components.front().size() < componentNodes.size())
            components.insert(components.begin(), componentNodes);
        else
            components.push_back(componentNodes);
        componentNodes.clear();
    }
    return components;
}

void NetworkSimplexLayerer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Network simplex layering", 1);
    auto thoroughness = readInt(graph, LayeredOptions::THOROUGHNESS);
    // Figured in doubles and clamped back: a thoroughness near the integer limits would overflow.
    double factor = thoroughness ? static_cast<double>(*thoroughness) * 4 : 28;
    if (graph.layerlessNodes.empty()) {
        monitor.done();
        return;
    }
    // The components hold plain pointers, so this copy keeps their nodes owned until the method
    // ends.
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    auto components = findConnectedComponents(nodes);
    std::optional<std::vector<std::int64_t>> previousLayering;
    for (const auto& component : components) {
        if (monitor.isCanceled())
            break;
        // The root is cut to a whole number before multiplying: 20 nodes with factor 28 give 4 *
        // 28 = 112 iterations.
        std::int64_t limit = NumberConversions::toInt(
            factor * static_cast<double>(static_cast<std::int64_t>(std::sqrt(component.size()))));
        NGraph ngraph;
        std::unordered_map<const LNode*, NNode*> nodeMap;
        nodeMap.reserve(component.size());
        for (LNode* node : component) {
            NNode* nnode = NNode::of().origin(node).create(ngraph);
            nodeMap.emplace(node, nnode);
        }
        // Walking only outgoing edges adds each edge once, from its source. Self-loops are skipped
        // because no layering can put a node one layer after itself.
        for (LNode* node : component)
            for (const auto& edge : node->getOutgoingEdges()) {
                LNode* source = layeringOwnerOf(edge->getSource());
                LNode* target = layeringOwnerOf(edge->getTarget());
                if (!source || !target || source == target)
                    continue;
                auto s = nodeMap.find(source);
                auto t = nodeMap.find(target);
                if (s == nodeMap.end() || t == nodeMap.end())
                    continue;
                auto priority = readInt(*edge, LayeredOptions::PRIORITY_SHORTNESS);
                // Priorities below 1 are raised to 1, so 0 and -3 weigh as much as no priority,
                // and every edge still pulls its ends together.
                double weight =
                    priority ? static_cast<double>(std::max<std::int64_t>(*priority, 1)) : 1.0;
                NEdge::of(ngraph)
                    .weight(weight)
                    .delta(1)
                    .source(s->second)
                    .target(t->second)
                    .create();
            }
        auto solver = NetworkSimplex::forGraph(ngraph);
        // For the first component previousLayering is empty. Later ones get the number of nodes
        // already in each layer, so that balancing can take the filled layers into account.
        solver.withIterationLimit(limit).withPreviousLayering(previousLayering).withBalancing(true);
        if (IDavProgressMonitor* sub = monitor.subTask(1)) {
            solver.execute(*sub);
        } else {
            BasicProgressMonitor fresh;
            solver.execute(fresh);
        }
        for (NNode* nnode : ngraph.nodes) {
            LNode* const* origin = std::any_cast<LNode*>(&nnode->origin);
            if (!origin || !*origin)
                continue;
            // Layers are added on demand and shared by all components: with 2 layers present, a
            // node for layer 4 adds layers 2, 3 and 4, while one for layer 0 joins the nodes
            // already there.
            while (nnode->layer >= static_cast<std::int64_t>(graph.layers.size()))
                graph.layers.push_back(Layer::create(graph));
            (*origin)->setLayer(graph.layers[static_cast<std::size_t>(nnode->layer)].get());
        }
        // The counts cover everything placed so far, not just this component. A single component
        // has no successor to use them.
        if (components.size() > 1) {
            std::vector<std::int64_t> counts;
            counts.reserve(graph.layers.size());
            for (const auto& layer : graph.layers)
                counts.push_back(static_cast<std::int64_t>(layer->nodes.size()));
            previousLayering = std::move(counts);
        }
    }
    graph.layerlessNodes.clear();
    componentNodes.clear();
    nodeVisited.clear();
    monitor.done();
}

// ---------------------------------------------------------------------------------------------
// Longest path

std::shared_ptr<LayeredConfiguration> LongestPathLayerer::getLayoutProcessorConfiguration(LGraph&) {
    return makeLayerConstraintConfiguration();
}

// Computes the number of nodes on the longest path from start, along outgoing edges or, with
// towardsSources_, along incoming ones. In a chain a to b to c the outgoing heights are 3, 2 and
// 1. Results stay in nodeHeights, so later calls reuse them. It depends on layeredGraph_, the node
// ids and nodeHeights being set up by process.
std::int64_t LongestPathLayerer::visit(LNode& start) {
    const auto& nodes = layeredGraph_->layerlessNodes;
    auto heightOf = [&](const LNode* node) -> std::int64_t& {
        return nodeHeights[static_cast<std::size_t>(node->id)];
    };
    if (!listedInLayering(nodes, &start))
        return 1;
    if (heightOf(&start) >= 0)
        return heightOf(&start);
    // Differs from the -1 of a node not yet visited, so that a node still on the stack can be told
    // apart.
    constexpr std::int64_t inProgress = -2;
    auto neighbours = [this](LNode& node) {
        std::vector<LNode*> result;
        for (const auto& port : node.ports) {
            const auto& edges = towardsSources_ ? port->incomingEdges : port->outgoingEdges;
            for (const auto& edge : edges) {
                LNode* other =
                    layeringOwnerOf(towardsSources_ ? edge->getSource() : edge->getTarget());
                // Self-loops are left out, as a node cannot add to its own height.
                if (other && other != &node)
                    result.push_back(other);
            }
        }
        return result;
    };
    struct Frame {
        LNode* node;
        std::vector<LNode*> next;
        std::size_t at = 0;
        std::int64_t height = 1;
    };
    std::vector<Frame> frames;
    heightOf(&start) = inProgress;
    frames.push_back({&start, neighbours(start)});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        // All neighbours are done, so the height is final. The frame below belongs to the node
        // that led here, and it must be at least one higher.
        if (frame.at == frame.next.size()) {
            std::int64_t h = frame.height;
            heightOf(frame.node) = h;
            frames.pop_back();
            if (!frames.empty())
                frames.back().height = std::max(frames.back().height, h + 1);
            continue;
        }
        LNode* other = frame.next[frame.at++];
        if (!listedInLayering(nodes, other)) {
            // A node outside the layerless list counts with height 1.
            frame.height = std::max<std::int64_t>(frame.height, 2);
            continue;
        }
        std::int64_t known = heightOf(other);
        // The neighbour is still on the stack, so this edge closes a cycle. Ignoring it lets the
        // walk end, and the height then counts only the remaining edges.
        if (known == inProgress)
            continue;
        if (known >= 0) {
            frame.height = std::max(frame.height, known + 1);
            continue;
        }
        heightOf(other) = inProgress;
        frames.push_back({other, neighbours(*other)});
    }
    return heightOf(&start);
}

void LongestPathLayerer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin(towardsSources_ ? "Longest path to source layering" : "Longest path layering", 1);
    // visit checks nodes against this graph's layerless list, so the pointer must be set, and the
    // list left unchanged, until the last height is known.
    layeredGraph_ = &graph;
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    nodeHeights.assign(nodes.size(), -1);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->id = static_cast<std::int64_t>(i);
    std::int64_t maxHeight = 0;
    for (const auto& node : nodes)
        maxHeight = std::max(maxHeight, visit(*node));
    // Layers that already exist stay in front, and indices computed below count from the first new
    // one.
    std::size_t first = graph.layers.size();
    for (std::int64_t i = 0; i < maxHeight; ++i)
        graph.layers.push_back(Layer::create(graph));
    for (const auto& node : nodes) {
        std::int64_t h = nodeHeights[static_cast<std::size_t>(node->id)];
        if (h < 1)
            continue;
        // For the chain a to b to c both directions give layers 0, 1 and 2: outgoing heights 3, 2,
        // 1 are subtracted from 3, incoming heights 1, 2, 3 are lowered by 1. They differ for a
        // node without edges, whose height 1 puts it in the last layer in the first case and in
        // the first layer in the second.
        std::int64_t index = towardsSources_ ? h - 1 : maxHeight - h;
        node->setLayer(graph.layers[first + static_cast<std::size_t>(index)].get());
    }
    std::unordered_set<const LNode*> placed;
    for (const auto& node : nodes)
        placed.insert(node.get());
    std::erase_if(graph.layerlessNodes, [&](const LNodeRef& n) { return placed.count(n.get()); });
    layeredGraph_ = nullptr;
    nodeHeights.clear();
    monitor.done();
}

// ---------------------------------------------------------------------------------------------
// Interactive

std::shared_ptr<LayeredConfiguration> InteractiveLayerer::getLayoutProcessorConfiguration(LGraph&) {
    auto c = LayeredConfiguration::create();
    c->addBefore(LayeredPhases::p1CycleBreaking,
                 factoryOf(IntermediateProcessorStrategy::INTERACTIVE_EXTERNAL_PORT_POSITIONER));
    c->addBefore(LayeredPhases::p2Layering,
                 factoryOf(IntermediateProcessorStrategy::LAYER_CONSTRAINT_PREPROCESSOR));
    c->addBefore(LayeredPhases::p3NodeOrdering,
                 factoryOf(IntermediateProcessorStrategy::LAYER_CONSTRAINT_POSTPROCESSOR));
    return c;
}

// Keeps spans sorted by start and free of overlaps. Ranges that merely touch stay apart. With
// spans 0 to 10 and 20 to 30, a node from 5 to 25 first widens the first span to 25, then takes in
// the second, leaving one span from 0 to 30.
void InteractiveLayerer::insert(LNode& node, double minx, double maxx,
                                std::vector<LayerSpan>& spans) {
    // The size stands for "no span found yet". Spans are erased only after found has been set, so
    // the mark stays valid as long as it is needed.
    std::size_t found = spans.size();
    std::size_t i = 0;
    while (i < spans.size()) {
        LayerSpan& span = spans[i];
        if (span.start >= maxx)
            break;
        if (span.end > minx) {
            if (found == spans.size()) {
                span.nodes.push_back(&node);
                span.start = std::min(span.start, minx);
                span.end = std::max(span.end, maxx);
                found = i;
            } else {
                LayerSpan& into = spans[found];
                into.nodes.insert(into.nodes.end(), span.nodes.begin(), span.nodes.end());
                into.end = std::max(into.end, span.end);
                spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
                // The erase moved the next span to position i, so i must not advance.
                continue;
            }
        }
        ++i;
    }
    // Nothing overlapped, and i is the first span starting at or beyond maxx, so inserting there
    // keeps the order.
    if (found == spans.size())
        spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i),
                     LayerSpan{minx, maxx, {&node}});
}

void InteractiveLayerer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Interactive node layering", 1);
    std::vector<LayerSpan> spans;
    for (const auto& node : graph.layerlessNodes) {
        double minx = node->position->x;
        // Each node takes up at least one unit: at x 5 with width 0 it covers 5 to 6. With an
        // empty range, two such nodes at the same x would not overlap and would land in separate
        // layers.
        double maxx = std::max(minx + 1, minx + node->size->x);
        insert(*node, minx, maxx, spans);
    }
    for (std::size_t k = 0; k < spans.size(); ++k) {
        auto layer = Layer::create(graph);
        graph.layers.push_back(layer);
        // The id must equal the layer's position in graph.layers, because the correction below
        // finds the next layer by id + 1. This holds when the graph starts without layers.
        layer->id = static_cast<std::int64_t>(k);
        for (LNode* node : spans[k].nodes) {
            node->setLayer(layer.get());
            // 0 marks a node whose outgoing edges have not been checked yet; checkNode sets it to
            // 1.
            node->id = 0;
        }
    }

    // Pushing along an acyclic graph never goes further than one layer per node beyond the
    // spans; a cycle left by an earlier phase would push nodes on for ever, so the correction
    // stops there.
    const std::size_t layerBound = graph.layers.size() + graph.layerlessNodes.size();
    // Moves every target that is not already to the right of a into the layer just after a, and
    // returns the moved nodes, whose own targets may now be too far left. With a in layer 2 and a
    // target in layer 1, the target goes to layer 3.
    auto checkNode = [&graph, layerBound](LNode& a) {
        std::vector<LNode*> moved;
        a.id = 1;
        Layer* layerA = a.getLayer();
        if (!layerA)
            return moved;
        for (const auto& port : a.getPorts()) {
            if (port->outgoingEdges.empty())
                continue;
            for (const auto& edge : port->getOutgoingEdges()) {
                LNode* b = layeringOwnerOf(edge->getTarget());
                if (!b || b == &a || !b->getLayer())
                    continue;
                if (layerA->id < b->getLayer()->id)
                    continue;
                auto i = static_cast<std::size_t>(layerA->id + 1);
                if (i >= layerBound)
                    continue;
                // The push went past the last layer, so one is appended with the id that matches
                // its position.
                if (i == graph.layers.size()) {
                    auto layer = Layer::create(graph);
                    layer->id = static_cast<std::int64_t>(i);
                    graph.layers.push_back(layer);
                    b->setLayer(layer.get());
                } else {
                    b->setLayer(graph.layers[i].get());
                }
                if (std::find(moved.begin(), moved.end(), b) == moved.end())
                    moved.push_back(b);
            }
        }
        return moved;
    };
    for (const auto& node : graph.getLayerlessNodes()) {
        // Already checked while following the pushes of an earlier node.
        if (node->id != 0)
            continue;
        std::deque<LNode*> work;
        std::unordered_set<const LNode*> queued;
        for (LNode* m : checkNode(*node))
            if (queued.insert(m).second)
                work.push_back(m);
        while (!work.empty()) {
            LNode* n = work.front();
            work.pop_front();
            // Taken out of the set when popped, so that a node pushed further right later on can
            // be queued and checked again.
            queued.erase(n);
            for (LNode* m : checkNode(*n))
                if (queued.insert(m).second)
                    work.push_back(m);
        }
    }
    // Pushing nodes to the right can leave layers without any node.
    for (const auto& layer : graph.getLayers())
        if (layer->nodes.empty())
            graph.removeLayer(*layer);
    graph.layerlessNodes.clear();
    monitor.done();
}

// ---------------------------------------------------------------------------------------------
// Breadth-first model order

std::shared_ptr<LayeredConfiguration>
BreadthFirstModelOrderLayerer::getLayoutProcessorConfiguration(LGraph&) {
    return makeLayerConstraintConfiguration();
}

// Fills layers in model order and starts a new one as soon as a node has a predecessor in the
// current layer. If n0 and n1 are unconnected and n0 leads to n2, then n0 and n1 share the first
// layer and n2 opens the next, with a layer for labels in between.
void BreadthFirstModelOrderLayerer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Breadth first model order layering", 1);
    const std::vector<LNodeRef> all = graph.layerlessNodes;
    std::vector<LNode*> sorted;
    for (const auto& node : all)
        if (node->type == NodeType::normal)
            sorted.push_back(node.get());
    // Nodes without a model order are ranked by their id, which also settles ties, so the ids must
    // be meaningful on entry.
    auto order = [](const LNode* node) {
        return ModelOrderPropertyScaffolding::modelOrder(*node).value_or(node->id);
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const LNode* p, const LNode* q) {
        auto mp = order(p), mq = order(q);
        return mp != mq ? mp < mq : p->id < q->id;
    });
    Layer* current = &graph.addLayer();
    Layer* labelLayer = nullptr;
    auto predecessorLayer = [](const LEdge& edge) -> Layer* {
        LNode* u = layeringOwnerOf(edge.getSource());
        if (!u)
            return nullptr;
        if (u->type == NodeType::normal)
            return u->getLayer();
        // A label node stands between two normal nodes, so what counts is the layer of the node
        // its first incoming edge comes from.
        if (u->type == NodeType::label) {
            auto incoming = u->getIncomingEdges();
            if (incoming.empty())
                return nullptr;
            LNode* origin = layeringOwnerOf(incoming.front()->getSource());
            return origin ? origin->getLayer() : nullptr;
        }
        return nullptr;
    };
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        LNode* v = sorted[k];
        if (k > 0) {
            auto incoming = v->getIncomingEdges();
            for (const auto& edge : incoming)
                if (Layer* l = predecessorLayer(*edge); l && l == current) {
                    labelLayer = &graph.addLayer();
                    current = &graph.addLayer();
                }
            for (const auto& edge : incoming) {
                LNode* u = layeringOwnerOf(edge->getSource());
                // Label nodes leading to v go into the latest label layer, which lies directly
                // before the current one. Those already placed stay where they are.
                if (u && u->type == NodeType::label && !u->getLayer() && labelLayer)
                    u->setLayer(labelLayer);
            }
        }
        v->setLayer(current);
    }
    std::unordered_set<const LNode*> taken;
    for (const auto& node : all)
        taken.insert(node.get());
    std::erase_if(graph.layerlessNodes, [&](const LNodeRef& n) { return taken.count(n.get()); });
    // A label layer is opened with every new layer, whether or not a label needs it, so unused
    // ones are dropped here.
    for (const auto& layer : graph.getLayers())
        if (layer->nodes.empty())
            graph.removeLayer(*layer);
    // Removing layers left gaps in the positions, so the ids are set again from the final order.
    for (std::size_t i = 0; i < graph.layers.size(); ++i)
        graph.layers[i]->id = static_cast<std::int64_t>(i);
    monitor.done();
}

} // namespace layout
