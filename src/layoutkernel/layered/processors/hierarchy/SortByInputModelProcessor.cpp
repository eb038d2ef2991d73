/*
 * Works through the layers from first to last and sorts each in three steps: its nodes, the ports
 * of those nodes, then the nodes again. The direction matters because the comparators read the
 * previous layer's finished node and port order. Each comparator first asks its TransitiveOrder
 * for an earlier verdict on the pair and applies its rules only when there is none, recording what
 * they decide; the record is dropped after each sort. Once the monitor is cancelled the sorts
 * break off early, but every layer still receives its id and no element is lost.
 */
#include "layoutkernel/layered/processors/hierarchy/SortByInputModelProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/ordering/modelorder/CMGroupModelOrderCalculator.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

namespace layout {

namespace {

// Bounds the recursion of NodeComparator::compare, which calls itself through
// handleHelperDummyNodes when a dummy is judged by the node it hangs on.
constexpr int kSortMaxDepth = 64;
constexpr const char* PORT_MODEL_ORDER =
    "org.zeroduz.dav.layered.considerModelOrder.portModelOrder";

bool holdsModelOrder(const IPropertyHolder& element) {
    return element.hasProperty(InternalProperties::MODEL_ORDER);
}

// Yields the order of a, with b only as its counterpart, so comparing a pair takes two calls with
// the arguments swapped. The offset is the largest node order for nodes, the port count for ports
// and the port's degree for edges.
std::int64_t modelOrderOf(const IPropertyHolder& a, const IPropertyHolder& b, const LGraph& graph,
                          std::int64_t offset) {
    return CMGroupModelOrderCalculator::calculateModelOrderOrGroupModelOrder(a, b, graph, offset);
}

std::int64_t maxNodeModelOrder(const LGraph& graph) {
    return graph.getProperty(InternalProperties::MAX_MODEL_ORDER_NODES).value_or(0);
}

/// Whether the two layers are both missing or have the same id.
bool sameLayerId(const Layer* a, const Layer* b) {
    if (!a || !b)
        return a == b;
    return a->id == b->id;
}

LNode* longEdgeTargetNodeOf(const LPort& port) {
    return elementIn<LNode>(valueOf(port, InternalProperties::LONG_EDGE_TARGET_NODE));
}

/// The source node of the first incoming edge of the node's first port with incoming edges.
LNode* firstSourceNode(const LNode& node) {
    // Only the first port with incoming edges counts: if its first edge has no source, the result
    // is null and later ports are not tried.
    for (const LPortRef& port : node.ports)
        if (!port->incomingEdges.empty()) {
            LPort* source = port->incomingEdges.front()->getSource();
            return source ? source->getNode() : nullptr;
        }
    return nullptr;
}

LNode* firstTargetNode(const LNode& node) {
    for (const LPortRef& port : node.ports)
        if (!port->outgoingEdges.empty()) {
            LPort* target = port->outgoingEdges.front()->getTarget();
            return target ? target->getNode() : nullptr;
        }
    return nullptr;
}

bool bothOn(const LPort& p, const LPort& q, PortSide side) {
    return p.side == side && q.side == side;
}

/// What the comparator already decided for the pair, directly or through the order it recorded;
/// nothing when the pair is still open.
template <typename T>
std::optional<int> recordedOrder(TransitiveOrder<T>& order, const T& a, const T& b) {
    order.ensure(&a);
    order.ensure(&b);
    if (order.isBigger(&a, &b))
        return 1;
    if (order.isBigger(&b, &a))
        return -1;
    if (order.isSmaller(&a, &b))
        return -1;
    // An empty result rather than 0 tells the caller to apply its rules; 0 could be mistaken for a
    // tie.
    return std::nullopt;
}

/// Stable insertion sort of nodes or ports: an element moves left only past elements that
/// compare greater. The comparator's remembered order is dropped afterwards. The sort and the
/// order it remembers grow with the square of the elements (5,000 edges between two nodes give
/// one node 5,000 ports): past the layout's deadline it stops, leaving the rest where it is.
template <typename Ref, typename Comparator>
void insertionSort(std::vector<Ref>& elements, Comparator& comparator,
                   const IDavProgressMonitor& monitor) {
    std::size_t comparisons = 0;
    // The part left of i is already sorted. For 3, 1, 2 the 1 passes the 3, giving 1, 3, 2; then
    // the 2 passes the 3 and stops at the 1, giving 1, 2, 3.
    for (std::size_t i = 1; i < elements.size(); ++i) {
        Ref element = elements[i];
        std::size_t j = i;
        while (j > 0 && comparator.compare(*elements[j - 1], *element) > 0) {
            elements[j] = elements[j - 1];
            --j;
            // Polling on every 64th move lets a single long shift be interrupted without asking
            // the monitor each time.
            if (++comparisons % 64 == 0 && monitor.isCanceled())
                break;
        }
        // This must run even after the break above: shifting has left a doubled entry at j, and
        // without the write one element would appear twice and the held one would vanish.
        elements[j] = element;
        if (monitor.isCanceled())
            break;
    }
    comparator.clearTransitiveOrdering();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Node comparator

int SortByInputModelProcessor::NodeComparator::compare(const LNode& a, const LNode& b) {
    // An earlier verdict wins over the rules, so a pair cannot change its order in the middle of a
    // sort.
    if (std::optional<int> known = recordedOrder(order, a, b))
        return *known;
    // byModelOrder does not recurse, so it ends the chain. It also always decides, putting a first
    // if either node lacks a model order.
    if (depth >= kSortMaxDepth)
        return byModelOrder(a, b);
    ++depth;
    int result = rules(a, b);
    --depth;
    return result;
}

// Tries the criteria from strongest to weakest: model order unless edges are preferred, then the
// connections to the previous layer, then the helper dummy rules, and finally model order again.
// It returns 1 when a belongs after b and -1 when before.
int SortByInputModelProcessor::NodeComparator::rules(const LNode& a, const LNode& b) {
    const bool bothHold = holdsModelOrder(a) && holdsModelOrder(b);
    if (bothHold && orderingStrategy != OrderingStrategy::PREFER_EDGES)
        return byModelOrder(a, b);
    LPort* sa = sourcePortConnectedToPreviousLayer(a);
    LPort* sb = sourcePortConnectedToPreviousLayer(b);
    if (sa && sb) {
        LNode* ma = sa->getNode();
        LNode* mb = sb->getNode();
        if (ma && mb) {
            // Both nodes hang on the same node, so its port list decides: whichever source port is
            // met first puts its node first. If both edges leave the same port, the first test
            // hits and a stays in front.
            if (ma == mb) {
                for (const LPortRef& port : ma->ports) {
                    if (port.get() == sa)
                        return before(a, b);
                    if (port.get() == sb)
                        return after(a, b);
                }
                return byConnectedEdges(a, b);
            }
            // With different source nodes, the one standing earlier in the previous layer wins. If
            // the previous layer is C, D and a hangs on D while b hangs on C, C is met first and a
            // goes after b.
            for (const LNodeRef& node : previousLayer) {
                if (node.get() == ma)
                    return before(a, b);
                if (node.get() == mb)
                    return after(a, b);
            }
        }
    } else {
        // The helper may have reached its answer by comparing other nodes, which records only
        // those. The verdict for a and b themselves therefore has to be recorded here as well.
        // Zero means that the helper has no opinion.
        int h = handleHelperDummyNodes(a, b);
        if (h > 0)
            return after(a, b);
        if (h < 0) {
            order.record(&b, &a);
            return h;
        }
        if (sa || sb) {
            if (!bothHold) {
                return byConnectedEdges(a, b);
            }
            return byModelOrder(a, b);
        }
    }
    // Nothing separates the pair. Answering "before" keeps the present order, because
    // insertionSort passes the left element as a and moves only on a positive result.
    if (!bothHold)
        return before(a, b);
    return byModelOrder(a, b);
}

int SortByInputModelProcessor::NodeComparator::byConnectedEdges(const LNode& a, const LNode& b) {
    // Edge orders 5 for a and 3 for b put a after b.
    if (getModelOrderFromConnectedEdges(b) < getModelOrderFromConnectedEdges(a))
        return after(a, b);
    return before(a, b);
}

int SortByInputModelProcessor::NodeComparator::byModelOrder(const LNode& a, const LNode& b) {
    // Without two model orders there is nothing to compare, and the present order stays.
    if (!holdsModelOrder(a) || !holdsModelOrder(b))
        return before(a, b);
    const std::int64_t m = maxNodeModelOrder(*graph);
    // Orders 4 for a and 7 for b give 7 >= 4, so a comes first; equal values also keep a first.
    if (modelOrderOf(b, a, *graph, m) >= modelOrderOf(a, b, *graph, m))
        return before(a, b);
    return after(a, b);
}

LPort*
SortByInputModelProcessor::NodeComparator::sourcePortConnectedToPreviousLayer(const LNode& node) {
    for (const LPortRef& port : node.ports) {
        if (port->incomingEdges.empty())
            continue;
        LPort* source = port->incomingEdges.front()->getSource();
        LNode* owner = source ? source->getNode() : nullptr;
        const Layer* sourceLayer = owner ? owner->getLayer() : nullptr;
        const Layer* layer = node.getLayer();
        // Relies on process having numbered this layer and the one before it. Only the first
        // incoming edge of each port is looked at, but later ports are still tried when that edge
        // comes from elsewhere.
        if (sourceLayer && layer && layer->id == sourceLayer->id + 1)
            return source;
    }
    return nullptr;
}

std::int64_t SortByInputModelProcessor::NodeComparator::getModelOrderFromConnectedEdges(
    const LNode& node) const {
    for (const LPortRef& port : node.ports)
        if (!port->incomingEdges.empty())
            if (auto m = port->incomingEdges.front()->getProperty(InternalProperties::MODEL_ORDER))
                return *m;
    return returnValue(longEdgeNodeOrder);
}

LNode*
SortByInputModelProcessor::NodeComparator::getReferenceNodeInCurrentLayer(const LNode& node) {
    const Layer* layer = node.getLayer();
    // Incoming edges are searched before outgoing ones, so a source in the same layer takes
    // precedence over a target there.
    for (const LEdgeRef& edge : node.getIncomingEdges()) {
        LPort* source = edge->getSource();
        LNode* other = source ? source->getNode() : nullptr;
        if (other && sameLayerId(other->getLayer(), layer))
            return other;
    }
    for (const LEdgeRef& edge : node.getOutgoingEdges()) {
        LPort* target = edge->getTarget();
        LNode* other = target ? target->getNode() : nullptr;
        if (other && sameLayerId(other->getLayer(), layer))
            return other;
    }
    return nullptr;
}

// Places long-edge dummies that are tied to a node of their own layer by letting them follow that
// node. The result has the sign of compare, and 0 means that the pair does not fit this case and
// the caller must go on.
int SortByInputModelProcessor::NodeComparator::handleHelperDummyNodes(const LNode& a,
                                                                      const LNode& b) {
    // Fills u with the dummy's source node and w with its target node. It succeeds only if both
    // exist and at least one lies in the given layer.
    auto hangsOn = [](const LNode& dummy, const Layer& layer, LNode*& u, LNode*& w) {
        u = firstSourceNode(dummy);
        w = firstTargetNode(dummy);
        if (!u || !w)
            return false;
        auto inLayer = [&layer](const LNode* n) {
            return n->getLayer() && n->getLayer()->id == layer.id;
        };
        return inLayer(u) || inLayer(w);
    };
    const Layer* layer = a.getLayer();
    if (a.type == NodeType::longEdge && b.type == NodeType::normal) {
        LNode *u = nullptr, *w = nullptr;
        if (!layer || !hangsOn(a, *layer, u, w))
            return 0;
        // The dummy is attached to b itself and goes directly behind it in the comparison; the
        // mirrored case below keeps the normal node in front in the same way.
        if (&b == u || &b == w)
            return after(a, b);
        // Otherwise the dummy is judged by its source node: if u stands before b, so does the
        // dummy.
        return compare(*u, b);
    }
    if (a.type == NodeType::normal && b.type == NodeType::longEdge) {
        LNode *u = nullptr, *w = nullptr;
        if (!layer || !hangsOn(b, *layer, u, w))
            return 0;
        if (&a == u || &a == w)
            return before(a, b);
        return compare(a, *u);
    }
    if (a.type == NodeType::longEdge && b.type == NodeType::longEdge) {
        // The only place where the two node passes differ. The first pass goes by the edges' model
        // orders, the second by the nodes of this layer to which the dummies are attached.
        if (beforePorts) {
            return byConnectedEdges(a, b);
        }
        LNode* ra = getReferenceNodeInCurrentLayer(a);
        LNode* rb = getReferenceNodeInCurrentLayer(b);
        if (!ra || !rb)
            return 0;
        return compare(*ra, *rb);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Port comparator

void SortByInputModelProcessor::PortComparator::updateBiggerAndSmallerAssociations(const LPort& p,
                                                                                   const LPort& q,
                                                                                   int reverse) {
    order.ensure(&p);
    order.ensure(&q);
    // Keeps record and returned sign in step. With r = -1, after(p, q) records q as the bigger and
    // returns -1, while before(p, q) records p as the bigger and returns 1.
    if (reverse < 0)
        order.record(&q, &p);
    else
        order.record(&p, &q);
}

int SortByInputModelProcessor::PortComparator::compareByPortModelOrder(const LPort& p,
                                                                       const LPort& q) const {
    // Zero, here or for equal orders, leaves the pair open for the next rule. The sign ignores the
    // port side; callers apply that by passing r to after or before.
    if (!holdsModelOrder(p) || !holdsModelOrder(q))
        return 0;
    LNode* node = p.getNode();
    const std::int64_t n = node ? static_cast<std::int64_t>(node->ports.size()) : 0;
    std::int64_t op = modelOrderOf(p, q, *graph, n);
    std::int64_t oq = modelOrderOf(q, p, *graph, n);
    if (oq < op)
        return 1;
    if (oq > op)
        return -1;
    return 0;
}

int SortByInputModelProcessor::PortComparator::compare(const LPort& p, const LPort& q) {
    if (std::optional<int> known = recordedOrder(order, p, q))
        return *known;
    return rules(p, q);
}

int SortByInputModelProcessor::PortComparator::rules(const LPort& p, const LPort& q) {
    if (p.side != q.side) {
        // Ports group by side first, in the order of the enum. The difference cannot be 0 here and
        // may exceed 1 in size, which is fine because insertionSort tests only for a positive
        // value.
        int d = ordinal(p.side) - ordinal(q.side);
        if (d >= 1)
            order.record(&p, &q);
        else
            order.record(&q, &p);
        return d;
    }
    int r = 1;
    if (!p.incomingEdges.empty() && !q.incomingEdges.empty()) {
        // r turns the order round on some sides. For two west ports whose source ports lie in the
        // order sp, sq, before(p, q, -1) returns 1, so p ends up behind q; on the east side the
        // same call with r = 1 returns -1.
        r = bothOn(p, q, PortSide::NORTH) || bothOn(p, q, PortSide::SOUTH) ||
                    bothOn(p, q, PortSide::WEST)
                ? -1
                : 1;
        LPort* sp = p.incomingEdges.front()->getSource();
        LPort* sq = q.incomingEdges.front()->getSource();
        LNode* u = sp ? sp->getNode() : nullptr;
        LNode* w = sq ? sq->getNode() : nullptr;
        if (u && w) {
            if (u == w)
                for (const LPortRef& port : u->ports) {
                    if (port.get() == sp)
                        return before(p, q, r);
                    if (port.get() == sq)
                        return after(p, q, r);
                }
            const Layer* ownLayer = p.getNode() ? p.getNode()->getLayer() : nullptr;
            // Both sources are dummies in the node's own layer, so previousLayer need not contain
            // them and the layer's current list decides instead. That list is already sorted once,
            // as process stores the first node pass before it sorts ports.
            if (u->type == NodeType::longEdge && w->type == NodeType::longEdge &&
                sameLayerId(u->getLayer(), w->getLayer()) && sameLayerId(u->getLayer(), ownLayer) &&
                u->getLayer()) {
                // On all four sides this comes to -1: on the east r is 1 and gets negated, on the
                // others r is -1 already.
                int rr = bothOn(p, q, PortSide::EAST) ? -r : r;
                for (const LNodeRef& node : u->getLayer()->nodes) {
                    if (node.get() == w)
                        return after(p, q, rr);
                    if (node.get() == u)
                        return before(p, q, rr);
                }
            }
            for (const LNodeRef& node : previousLayer) {
                if (node.get() == u)
                    return before(p, q, r);
                if (node.get() == w)
                    return after(p, q, r);
            }
        }
        // Reached when the connections left the pair open, and only used if the graph asks for
        // port model order.
        if (portModelOrder) {
            int c = compareByPortModelOrder(p, q);
            if (c > 0)
                return after(p, q, r);
            if (c < 0)
                return before(p, q, r);
        }
    }
    if (!p.outgoingEdges.empty() && !q.outgoingEdges.empty()) {
        if (bothOn(p, q, PortSide::SOUTH) || bothOn(p, q, PortSide::WEST))
            r = -r;
        LNode* x = longEdgeTargetNodeOf(p);
        LNode* y = longEdgeTargetNodeOf(q);
        // When nodes are preferred, the order of the real targets decides before port and edge
        // orders are considered. Equal target orders keep p first under r = 1.
        if (strategy == OrderingStrategy::PREFER_NODES && x && y && holdsModelOrder(*x) &&
            holdsModelOrder(*y)) {
            const std::int64_t m = maxNodeModelOrder(*graph);
            if (modelOrderOf(*y, *x, *graph, m) < modelOrderOf(*x, *y, *graph, m))
                return after(p, q, r);
            return before(p, q, r);
        }
        if (portModelOrder) {
            int c = compareByPortModelOrder(p, q);
            if (c > 0)
                return after(p, q, r);
            if (c < 0)
                return before(p, q, r);
        }
        const LEdge& ep = *p.outgoingEdges.front();
        const LEdge& eq = *q.outgoingEdges.front();
        // An edge without a model order counts as 0.
        std::int64_t cp = holdsModelOrder(ep) ? modelOrderOf(ep, eq, *graph, p.getDegree()) : 0;
        std::int64_t cq = holdsModelOrder(eq) ? modelOrderOf(eq, ep, *graph, q.getDegree()) : 0;
        if (x) {
            // Both ports lead to the same target, for which the map would hold a single value, so
            // the edges' own orders have to tell them apart.
            if (y == x)
                return cq < cp ? after(p, q, r) : before(p, q, r);
            if (targetNodeModelOrder)
                if (auto found = targetNodeModelOrder->find(x);
                    found != targetNodeModelOrder->end())
                    cp = found->second;
        }
        if (y && targetNodeModelOrder)
            if (auto found = targetNodeModelOrder->find(y); found != targetNodeModelOrder->end())
                cq = found->second;
        return cq < cp ? after(p, q, r) : before(p, q, r);
    }
    if (!p.incomingEdges.empty() && !q.outgoingEdges.empty()) {
        updateBiggerAndSmallerAssociations(p, q, r);
        return 1;
    }
    if (!p.outgoingEdges.empty() && !q.incomingEdges.empty()) {
        updateBiggerAndSmallerAssociations(q, p, r);
        return -1;
    }
    if (holdsModelOrder(p) && holdsModelOrder(q)) {
        LNode* node = p.getNode();
        const std::int64_t n = node ? static_cast<std::int64_t>(node->ports.size()) : 0;
        if (bothOn(p, q, PortSide::SOUTH) || bothOn(p, q, PortSide::WEST))
            r = -r;
        if (modelOrderOf(q, p, *graph, n) < modelOrderOf(p, q, *graph, n))
            return after(p, q, r);
    }
    return before(p, q, r);
}

// ---------------------------------------------------------------------------------------------
// The processor

void SortByInputModelProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    const OrderingStrategy strategy =
        readEnumLenient<OrderingStrategy>(graph, LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY)
            .value_or(OrderingStrategy::NONE);
    monitor.begin("Sort By Input Model " + std::string(enumName(strategy)), 1);
    const LongEdgeOrderingStrategy longEdgeStrategy =
        readEnumLenient<LongEdgeOrderingStrategy>(
            graph, LayeredOptions::CONSIDER_MODEL_ORDER_LONG_EDGE_STRATEGY)
            .value_or(LongEdgeOrderingStrategy::EQUAL);
    const GroupOrderStrategy groupStrategy =
        readEnumLenient<GroupOrderStrategy>(
            graph, LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY)
            .value_or(GroupOrderStrategy::ONLY_WITHIN_GROUP);
    const bool portModelOrder = graph.getProperty(PORT_MODEL_ORDER).as<bool>().value_or(false);

    // A copy of the list, so the loop keeps its layers and indices whatever happens to
    // graph.layers meanwhile.
    const std::vector<LayerRef> layers = graph.layers;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = *layers[i];
        // Has to precede the sorting, because the node comparator recognises neighbouring and
        // equal layers by their ids.
        layer.id = static_cast<std::int64_t>(i);
        // The first layer has no predecessor and gets a snapshot of its own unsorted nodes
        // instead. For the others this is the order the previous round left behind.
        const std::vector<LNodeRef> previous = i == 0 ? layer.nodes : layers[i - 1]->nodes;

        std::vector<LNodeRef> nodes = layer.nodes;
        NodeComparator beforePortsComparator(graph, previous, strategy, groupStrategy,
                                             longEdgeStrategy, true);
        insertionSort(nodes, beforePortsComparator, monitor);
        // Stored before the port sort, since PortComparator reads the layer's node order.
        layer.setNodes(nodes);

        for (const LNodeRef& node : nodes) {
            auto constraints = extport::portConstraints(*node);
            // Ports with a fixed order or position keep their list. Under other constraints they
            // are sorted, but the side comparison comes first, so they stay grouped by side.
            if (constraints == PortConstraints::fixedOrder ||
                constraints == PortConstraints::fixedPos)
                continue;
            // A new comparator for each node, because the map of target orders belongs to that
            // node.
            PortComparator portComparator(graph, previous, strategy,
                                          longEdgeTargetNodePreprocessing(*node), portModelOrder);
            std::vector<LPortRef> ports = node->ports;
            insertionSort(ports, portComparator, monitor);
            node->ports = std::move(ports);
        }

        // Second pass, now with beforePorts false, so pairs of long-edge dummies follow the nodes
        // they are attached to instead of their edges' orders.
        nodes = layer.nodes;
        NodeComparator afterPortsComparator(graph, previous, strategy, groupStrategy,
                                            longEdgeStrategy, false);
        insertionSort(nodes, afterPortsComparator, monitor);
        layer.setNodes(nodes);
    }
    monitor.done();
}

std::shared_ptr<const SortByInputModelProcessor::TargetNodeModelOrder>
SortByInputModelProcessor::longEdgeTargetNodePreprocessing(LNode& node) {
    // Forwards to ModelOrderPortComparator, so the map is computed by the same code in both
    // places.
    return ModelOrderPortComparator::longEdgeTargetNodePreprocessing(node);
}

LNode* SortByInputModelProcessor::getTargetNode(const LPort& port) {
    return ModelOrderPortComparator::getTargetNode(port);
}

} // namespace layout
