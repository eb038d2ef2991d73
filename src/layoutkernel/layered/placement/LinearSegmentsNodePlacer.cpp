/*
 * Computes y positions in four steps that must run in order: sorting, stacking, balancing and a
 * final straightening pass. The steps are tied together by the id of each node, which sorting sets
 * to the index of its segment in linearSegments; every later lookup from node to segment goes
 * through it. Sorting also stores the highest straightness priority per direction as node
 * properties, which calcDeflection reads back. Stacking gives a first placement in which the layer
 * heights serve as fill levels. Balancing and straightening then shift whole segments, never
 * single nodes of one.
 */
#include "layoutkernel/layered/placement/LinearSegmentsNodePlacer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/placement/BKNodePlacer.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <unordered_map>

namespace layout {

namespace {

// The smallest integer, so that it loses every std::max against a real priority, and a node
// without edges sets no lower bound.
constexpr std::int64_t kNoPriority = std::numeric_limits<std::int64_t>::min();
constexpr double kLargestDouble = std::numeric_limits<double>::max();

const PropertyId& inputPrioId() {
    static const PropertyId id(LinearSegmentsNodePlacer::INPUT_PRIO);
    return id;
}
const PropertyId& outputPrioId() {
    static const PropertyId id(LinearSegmentsNodePlacer::OUTPUT_PRIO);
    return id;
}

// A property that is missing or holds no integer reads as kNoPriority.
std::int64_t storedPriority(const LNode& node, const PropertyId& id) {
    if (const Value* v = node.find(id))
        if (const std::int64_t* i = v->intValue())
            return *i;
    return kNoPriority;
}

// Edges without the option count as priority 0; JSON numbers arrive as whole doubles.
std::int64_t straightness(const LEdge& edge) {
    return readInt(edge, LayeredOptions::PRIORITY_STRAIGHTNESS).value_or(0);
}

// Adds up nested offsets: a node at y 100 with a port at 20 and an anchor at 5 gives 125. A port
// without a node is measured from 0.
double segmentAbsoluteY(const LPort& port) {
    const LNode* owner = port.getNode();
    double y = owner ? owner->getPosition().y : 0.0;
    return (y + port.getPosition().y) + port.getAnchor().y;
}

// Only these two types can link up into segments of several nodes; a node of another type gets a
// segment of its own.
bool chainsOn(NodeType type) {
    return type == NodeType::longEdge || type == NodeType::northSouthPort;
}

double graphDouble(const LGraph& graph, const Property<double>& option) {
    // The graph's own value only: a missing one, or one that is no number, is 0, not the
    // option's default. An integer counts as the number it is, as the configuration reads it.
    const Value* v = graph.find(option.id());
    if (!v)
        return 0.0;
    if (const double* d = v->doubleValue(); d && std::isfinite(*d))
        return *d;
    if (const std::int64_t* i = v->intValue())
        return static_cast<double>(*i);
    return 0.0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Segments

LinearSegmentsNodePlacer::LinearSegment* LinearSegmentsNodePlacer::LinearSegment::region() {
    // Follows the merge links to their end. The walk ends because mergeRegions only links one root
    // to a different root, so no loop can form.
    LinearSegment* current = this;
    while (current->refSegment)
        current = current->refSegment;
    return current;
}

// Splitting a, b, c at b leaves a here and returns b, c. The ids of the moved nodes change too, so
// lookups by node id find the new segment. If the node is not in this segment, nothing changes and
// the result is empty. The last-seen layer and index are not carried over.
std::shared_ptr<LinearSegmentsNodePlacer::LinearSegment>
LinearSegmentsNodePlacer::LinearSegment::split(LNode* node, std::int64_t newId) {
    auto result = std::make_shared<LinearSegment>();
    result->id = newId;
    auto at = std::find(nodes.begin(), nodes.end(), node);
    if (at == nodes.end())
        return result;
    for (auto it = at; it != nodes.end(); ++it) {
        (*it)->id = newId;
        result->nodes.push_back(*it);
    }
    nodes.erase(at, nodes.end());
    return result;
}

std::string LinearSegmentsNodePlacer::LinearSegment::description() const {
    std::string text = "ls[";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += nodes[i]->toString();
    }
    return text + "]";
}

// ---------------------------------------------------------------------------------------------
// Phase

std::shared_ptr<LayeredConfiguration>
LinearSegmentsNodePlacer::getLayoutProcessorConfiguration(LGraph& graph) {
    return hierarchyProcessingAdditions(graph);
}

void LinearSegmentsNodePlacer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Linear segments node placement", 1);
    spacings = spacingsOf(graph);
    linearSegments = sortLinearSegments(graph, monitor);
    createUnbalancedPlacement(graph);
    balancePlacement(graph, &monitor);
    postProcess(graph);
    // Segments hold bare node pointers, so they are dropped at the end of the run instead of being
    // kept after it.
    linearSegments.clear();
    spacings.reset();
    monitor.done();
}

// Works once sorting has made node ids equal to positions in linearSegments. An id of -1 or one
// past the end gives null, which callers have to check.
LinearSegmentsNodePlacer::LinearSegment*
LinearSegmentsNodePlacer::segmentForNode(const LNode& node) const {
    if (node.id < 0 || static_cast<std::uint64_t>(node.id) >= linearSegments.size())
        return nullptr;
    return linearSegments[static_cast<std::size_t>(node.id)].get();
}

// Without a spacing table, which process loads at its start and drops at its end, the distance is
// 0.
double LinearSegmentsNodePlacer::verticalSpacing(const LNode& a, const LNode& b) const {
    return spacings ? spacings->getVerticalSpacing(a, b) : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Sorting into segments

std::vector<LinearSegmentsNodePlacer::SegmentRef>
LinearSegmentsNodePlacer::sortLinearSegments(LGraph& graph, IDavProgressMonitor& monitor) {
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes) {
            // An id of -1 means "in no segment yet". It has to be reset on all nodes before the
            // first segment is filled, because fillSegment refuses nodes whose id is 0 or more.
            node->id = -1;
            std::int64_t in = kNoPriority, out = kNoPriority;
            for (const auto& port : node->ports) {
                for (const auto& e : port->incomingEdges)
                    in = std::max(in, straightness(*e));
                for (const auto& e : port->outgoingEdges)
                    out = std::max(out, straightness(*e));
            }
            node->setProperty(inputPrioId(), Value(in));
            node->setProperty(outputPrioId(), Value(out));
        }

    std::vector<SegmentRef> segments;
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes)
            if (node->id < 0) {
                auto segment = std::make_shared<LinearSegment>();
                // The id equals the position in the list. The dependency lists and counters below
                // are indexed by it, so this must hold until the final renumbering.
                segment->id = static_cast<std::int64_t>(segments.size());
                fillSegment(*node, *segment);
                segments.push_back(std::move(segment));
            }

    // Both are indexed by segment id and grow along with segments when createDependencyGraphEdges
    // splits one.
    std::vector<std::vector<LinearSegment*>> outgoing(segments.size());
    std::vector<std::int64_t> incomingCount(segments.size(), 0);
    createDependencyGraphEdges(monitor, graph, segments, outgoing, incomingCount);

    // Kahn's algorithm taking the ready segment created first: a min-heap on the creation number
    // picks exactly what a queue kept in ascending id order would.
    auto inRange = [](std::int64_t i, std::size_t size) {
        return i >= 0 && static_cast<std::uint64_t>(i) < size;
    };
    // std::priority_queue keeps its largest element on top, so the comparison is reversed to bring
    // up the smallest id.
    auto later = [](const LinearSegment* a, const LinearSegment* b) { return a->id > b->id; };
    std::priority_queue<LinearSegment*, std::vector<LinearSegment*>, decltype(later)> ready(later);
    for (const auto& segment : segments)
        if (inRange(segment->id, incomingCount.size()) &&
            incomingCount[static_cast<std::size_t>(segment->id)] == 0)
            ready.push(segment.get());
    std::vector<LinearSegment*> order;
    std::vector<bool> taken(segments.size(), false);
    while (!ready.empty()) {
        LinearSegment* next = ready.top();
        ready.pop();
        order.push_back(next);
        if (!inRange(next->id, outgoing.size()))
            continue;
        taken[static_cast<std::size_t>(next->id)] = true;
        for (LinearSegment* successor : outgoing[static_cast<std::size_t>(next->id)]) {
            if (!inRange(successor->id, incomingCount.size()))
                continue;
            // Segments that are neighbours in three layers have three entries here and a count of
            // 3, so the lower one becomes ready only when the last entry is used up.
            if (--incomingCount[static_cast<std::size_t>(successor->id)] == 0)
                ready.push(successor);
        }
    }
    // Ordering edges that still form a cycle leave segments behind: they follow in creation
    // order rather than being dropped.
    if (order.size() < segments.size()) {
        std::vector<LinearSegment*> rest;
        for (const auto& segment : segments)
            if (!inRange(segment->id, taken.size()) ||
                !taken[static_cast<std::size_t>(segment->id)])
                rest.push_back(segment.get());
        std::stable_sort(
            rest.begin(), rest.end(),
            [](const LinearSegment* a, const LinearSegment* b) { return a->id < b->id; });
        order.insert(order.end(), rest.begin(), rest.end());
    }

    // The ordering works on bare pointers; this map leads back to the shared pointers that own the
    // segments.
    std::unordered_map<const LinearSegment*, SegmentRef> owners;
    owners.reserve(segments.size());
    for (const auto& segment : segments)
        owners.emplace(segment.get(), segment);
    std::vector<SegmentRef> result;
    result.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        LinearSegment* segment = order[i];
        // Renumbers segments and nodes by final position. This has to wait until the ordering is
        // done, since the lists above are indexed by the old ids, and it is what makes
        // segmentForNode a plain index lookup.
        segment->id = static_cast<std::int64_t>(i);
        for (LNode* node : segment->nodes)
            node->id = static_cast<std::int64_t>(i);
        result.push_back(owners.at(segment));
    }
    return result;
}

// Returns false and leaves the segment alone if the node already belongs to one. For long-edge
// dummies d1 and d2 followed by a normal node, starting at d1 collects d1 and d2 and stops before
// the normal node.
bool LinearSegmentsNodePlacer::fillSegment(LNode& start, LinearSegment& segment) {
    if (start.id >= 0)
        return false;
    // A chain of dummies may span the whole graph: walk it with a loop, not recursion. Only the
    // first successor that joins is followed, so the walk is a single path.
    LNode* node = &start;
    while (node) {
        // Set before the successors are examined: a node already on the path then counts as taken,
        // so the walk cannot run in a circle.
        node->id = segment.id;
        segment.nodes.push_back(node);
        segment.nodeType = node->getType();
        LNode* next = nullptr;
        if (chainsOn(node->getType())) {
            for (const auto& port : node->ports) {
                for (const auto& edge : port->outgoingEdges) {
                    LPort* target = edge->getTarget();
                    LNode* owner = target ? target->getNode() : nullptr;
                    // A successor in the same layer is passed over, as the chain must move on to
                    // another layer, and so is one that already belongs to a segment.
                    if (!owner || owner->getLayer() == node->getLayer() ||
                        !chainsOn(owner->getType()) || owner->id >= 0)
                        continue;
                    next = owner;
                    break;
                }
                if (next)
                    break;
            }
        }
        node = next;
    }
    return true;
}

// Turns the order within layers into ordering edges between segments: each node's segment must
// come before that of the node below it. Where two segments change their relative order from one
// layer to the next, one of them is split first, since edges in both directions would leave Kahn's
// algorithm stuck.
void LinearSegmentsNodePlacer::createDependencyGraphEdges(
    IDavProgressMonitor&, LGraph& graph, std::vector<SegmentRef>& segments,
    std::vector<std::vector<LinearSegment*>>& outgoing, std::vector<std::int64_t>& incomingCount) {
    auto segmentOf = [&](const LNode& node) -> LinearSegment* {
        if (node.id < 0 || static_cast<std::uint64_t>(node.id) >= segments.size())
            return nullptr;
        return segments[static_cast<std::size_t>(node.id)].get();
    };
    auto slot = [](auto& list, std::int64_t id) -> decltype(&list[0]) {
        if (id < 0 || static_cast<std::uint64_t>(id) >= list.size())
            return nullptr;
        return &list[static_cast<std::size_t>(id)];
    };

    std::int64_t layerIndex = 0;
    // Ids for split segments continue at the end of the list. Each split appends one entry to
    // segments, outgoing and incomingCount, so an id stays a valid index into all three.
    std::int64_t nextId = static_cast<std::int64_t>(segments.size());
    for (const auto& layer : graph.layers) {
        const auto& nodes = layer->nodes;
        if (nodes.empty())
            continue;
        LNode* previous = nullptr;
        for (std::size_t index = 0; index < nodes.size(); ++index) {
            LNode* current = nodes[index].get();
            LinearSegment* segment = segmentOf(*current);
            if (!segment)
                continue;
            // A value of 0 or more means the segment was already seen in an earlier layer, so its
            // order there can be compared with the order here.
            if (segment->indexInLastLayer >= 0) {
                bool crossing = false;
                for (std::size_t k = index + 1; k < nodes.size() && !crossing; ++k) {
                    LinearSegment* other = segmentOf(*nodes[k]);
                    // Suppose the last layer had A at 0 and B at 1, and this one has B above A. At
                    // B, the loop finds A further down with the same lastLayer and 0 < 1, so B is
                    // split here. The edges are then A to the old B and the new B to A, which is
                    // no cycle.
                    crossing = other && other->lastLayer == segment->lastLayer &&
                               other->indexInLastLayer < segment->indexInLastLayer;
                }
                if (crossing) {
                    // The two segments swap places here, which would make the ordering cyclic:
                    // the segment continues as a new one from this layer on.
                    LinearSegment* above = previous ? segmentOf(*previous) : nullptr;
                    // The previous node has already added an edge to this segment. That edge is
                    // taken back, both from the count and from the list, and added again for the
                    // new segment, because it is the new one that lies below the previous node in
                    // this layer.
                    if (above) {
                        if (auto* count = slot(incomingCount, segment->id))
                            --*count;
                        if (auto* list = slot(outgoing, above->id)) {
                            auto it =
                                std::find_if(list->begin(), list->end(), [&](LinearSegment* s) {
                                    return s->id == segment->id;
                                });
                            if (it != list->end())
                                list->erase(it);
                        }
                    }
                    SegmentRef created = segment->split(current, nextId++);
                    segments.push_back(created);
                    outgoing.emplace_back();
                    if (above) {
                        if (auto* list = slot(outgoing, above->id))
                            list->push_back(created.get());
                        incomingCount.push_back(1);
                    } else {
                        incomingCount.push_back(0);
                    }
                    segment = created.get();
                }
            }
            if (index + 1 < nodes.size()) {
                // Added before the lower node is visited, so it names the segment that node has
                // now; a split at that node moves the edge over.
                LinearSegment* below = segmentOf(*nodes[index + 1]);
                if (below) {
                    if (auto* list = slot(outgoing, current->id))
                        list->push_back(below);
                    if (auto* count = slot(incomingCount, below->id))
                        ++*count;
                }
            }
            // After a split this marks the new segment, which the following layers then compare
            // against.
            segment->lastLayer = layerIndex;
            segment->indexInLastLayer = static_cast<std::int64_t>(index);
            previous = current;
        }
        // Empty layers are skipped without being counted. The number only serves to tell whether
        // two segments were last seen in the same layer.
        ++layerIndex;
    }
}

// ---------------------------------------------------------------------------------------------
// Placement

void LinearSegmentsNodePlacer::createUnbalancedPlacement(LGraph& graph) {
    // Puts segments down one after another, each as high as the fullest of its layers allows, with
    // size.y of a layer as its fill level. With levels of 100 and 160 and a gap of 10, both nodes
    // get top 170. A node with margins of 5 and height 30 then lies at y 175 and raises its layer
    // to 210.
    const std::size_t n = graph.layers.size();
    std::unordered_map<const Layer*, std::size_t> layerIndex;
    layerIndex.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        layerIndex.emplace(graph.layers[i].get(), i);
    // A layer of another graph is matched by its own index. Nodes for which no index within this
    // graph's layers is found are left out of the stacking.
    auto indexOf = [&](const LNode& node) -> std::optional<std::size_t> {
        Layer* layer = node.getLayer();
        if (!layer)
            return std::nullopt;
        std::size_t index;
        if (layer->getGraph() == &graph) {
            auto it = layerIndex.find(layer);
            if (it == layerIndex.end())
                return std::nullopt;
            index = it->second;
        } else {
            int found = layer->getIndex();
            if (found < 0)
                return std::nullopt;
            index = static_cast<std::size_t>(found);
        }
        if (index >= n)
            return std::nullopt;
        return index;
    };

    const double edgeSpacing = graphDouble(graph, LayeredOptions::SPACING_EDGE_EDGE);
    // The node placed last in each layer, which the gap for the next one is measured from. While a
    // layer has none, the edge spacing is used instead.
    std::vector<LNode*> recent(n, nullptr);
    for (const auto& segment : linearSegments) {
        double top = 0;
        for (LNode* node : segment->nodes) {
            auto index = indexOf(*node);
            if (!index)
                continue;
            Layer& layer = *node->getLayer();
            double gap = recent[*index] ? verticalSpacing(*recent[*index], *node) : edgeSpacing;
            if (top <= layer.getSize().y + gap)
                top = layer.getSize().y + gap;
        }
        // A second loop is needed because top is only final once all layers of the segment have
        // been looked at; all its nodes share that value.
        for (LNode* node : segment->nodes) {
            auto index = indexOf(*node);
            if (!index)
                continue;
            Layer& layer = *node->getLayer();
            node->getPosition().y = top + node->getMargin().top;
            layer.getSize().y =
                ((top + node->getMargin().top) + node->getSize().y) + node->getMargin().bottom;
            recent[*index] = node;
        }
    }
}

void LinearSegmentsNodePlacer::balancePlacement(LGraph& graph, IDavProgressMonitor* monitor) {
    const double dampening =
        readDouble(graph, LayeredOptions::NODE_PLACEMENT_LINEAR_SEGMENTS_DEFLECTION_DAMPENING)
            .value_or(1.0);
    std::int64_t thoroughness = readInt(graph, LayeredOptions::THOROUGHNESS).value_or(1);
    // Values below 2, including 0 and negative ones, become 1, which also keeps the division below
    // valid. The threshold is 20 for a thoroughness of 1 and 4 for 5.
    if (thoroughness < 2)
        thoroughness = 1;
    const double threshold = THRESHOLD_FACTOR / static_cast<double>(thoroughness);

    std::int64_t pendulumCount = PENDULUM_ITERS;
    std::int64_t finalCount = FINAL_ITERS;
    Mode mode = Mode::FORW_PENDULUM;
    bool ready = false;
    double lastTotal = kLargestDouble;
    for (std::int64_t iteration = 0; iteration < MAX_BALANCING_ITERS; ++iteration) {
        if (monitor && monitor->isCanceled())
            break;
        // The forward pendulum looks at incoming edges only, the backward one at outgoing edges
        // only, and the rubber mode at both.
        const bool incoming = mode != Mode::BACKW_PENDULUM;
        const bool outgoing = mode != Mode::FORW_PENDULUM;
        double total = 0;
        for (const auto& segment : linearSegments) {
            // Regions last for one iteration only: the links from the previous one are cut before
            // deflections are computed and merged again.
            segment->refSegment = nullptr;
            calcDeflection(*segment, incoming, outgoing, dampening);
            total += std::abs(segment->deflection);
        }
        // A non-finite total never converges; moving nodes by it would only spoil them.
        if (!std::isfinite(total))
            break;
        // A merge changes the deflection of a region that may span many layers, which can cause an
        // overlap in a layer already checked, so passes repeat until nothing changes. Each merge
        // removes one root, so the loop ends.
        while (mergeRegions(graph)) {
        }
        for (const auto& segment : linearSegments) {
            // Members of a merged region all move by the deflection of its root, not by their own.
            double deflection = segment->region()->deflection;
            if (deflection != 0)
                for (LNode* node : segment->nodes)
                    node->getPosition().y += deflection;
        }
        if (mode == Mode::FORW_PENDULUM || mode == Mode::BACKW_PENDULUM) {
            --pendulumCount;
            // At least four pendulum swings are made. From the fourth on, one whose total fell
            // ends the phase; without such a drop, a thoroughness of 1 ends it at the sixth swing,
            // when pendulumCount is -2.
            if (pendulumCount <= 0 && (total < lastTotal || -pendulumCount > thoroughness)) {
                mode = Mode::RUBBER;
                // Reset so that the first rubber iteration, with nothing comparable before it,
                // cannot count as converged.
                lastTotal = kLargestDouble;
            } else {
                mode = mode == Mode::FORW_PENDULUM ? Mode::BACKW_PENDULUM : Mode::FORW_PENDULUM;
                lastTotal = total;
            }
        } else {
            // An iteration counts as settled if the total did not fall or fell by less than the
            // threshold: from 100 to 85 with a threshold of 20 qualifies. The loop ends at the
            // third settled iteration; they need not follow one another, as finalCount is never
            // set back.
            ready = total >= lastTotal || lastTotal - total < threshold;
            lastTotal = total;
            if (ready)
                --finalCount;
        }
        if (ready && finalCount <= 0)
            break;
    }
}

void LinearSegmentsNodePlacer::calcDeflection(LinearSegment& segment, bool incoming, bool outgoing,
                                              double dampening) {
    // Averages twice, first over the edges of a node and then over the nodes, so a node with many
    // edges does not outweigh the others. Pulls of 10 and 20 on one node and 5 on another give (15
    // + 5) / 2 = 10, and 5 with a dampening of 0.5. The weight is the number of nodes that were
    // pulled.
    double segmentSum = 0;
    std::int64_t nodeCount = 0;
    for (LNode* node : segment.nodes) {
        std::int64_t minPriority = incoming ? storedPriority(*node, inputPrioId()) : kNoPriority;
        if (outgoing)
            minPriority = std::max(minPriority, storedPriority(*node, outputPrioId()));
        double nodeSum = 0;
        std::int64_t edgeCount = 0;
        auto pull = [&](const LEdge& edge, const LPort* other, double portY) {
            const LNode* owner = other ? other->getNode() : nullptr;
            if (!owner)
                return;
            LinearSegment* otherSegment = segmentForNode(*owner);
            // Edges within the segment exert no pull, because both their ends move together.
            if (!otherSegment || otherSegment == &segment)
                return;
            // An edge counts only if no edge with a higher priority competes at either end. At
            // this node only the directions in use matter, at the other node both do. Next to an
            // edge of priority 10, one of priority 0 is ignored.
            std::int64_t otherPriority = std::max(storedPriority(*owner, inputPrioId()),
                                                  storedPriority(*owner, outputPrioId()));
            std::int64_t priority = straightness(edge);
            if (priority >= minPriority && priority >= otherPriority) {
                // Positive if the other end lies lower, so adding the deflection to y moves the
                // segment towards it.
                nodeSum += segmentAbsoluteY(*other) - portY;
                ++edgeCount;
            }
        };
        for (const auto& port : node->ports) {
            const double portY = segmentAbsoluteY(*port);
            if (outgoing)
                for (const auto& edge : port->outgoingEdges)
                    pull(*edge, edge->getTarget(), portY);
            if (incoming)
                for (const auto& edge : port->incomingEdges)
                    pull(*edge, edge->getSource(), portY);
        }
        if (edgeCount >= 1) {
            segmentSum += nodeSum / static_cast<double>(edgeCount);
            ++nodeCount;
        }
    }
    if (nodeCount >= 1) {
        segment.deflection = (dampening * segmentSum) / static_cast<double>(nodeCount);
        segment.weight = nodeCount;
    } else {
        segment.deflection = 0;
        segment.weight = 0;
    }
}

bool LinearSegmentsNodePlacer::mergeRegions(LGraph& graph) {
    // Makes one pass over neighbouring nodes and joins two regions if their deflections would
    // bring the nodes too close. Positions stay untouched; the shifts are only added for the
    // comparison. The tolerance, 0.002 for a node spacing of 20, keeps tiny rounding differences
    // from triggering a merge.
    const double tolerance = OVERLAP_DETECT * graphDouble(graph, LayeredOptions::SPACING_NODE_NODE);
    bool changed = false;
    for (const auto& layer : graph.layers) {
        const auto& nodes = layer->nodes;
        if (nodes.empty())
            continue;
        LNode* node1 = nodes.front().get();
        LinearSegment* first = segmentForNode(*node1);
        if (!first)
            continue;
        LinearSegment* region1 = first->region();
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            LNode* node2 = nodes[i].get();
            if (LinearSegment* second = segmentForNode(*node2)) {
                LinearSegment* region2 = second->region();
                if (region1 != region2) {
                    double spacing = verticalSpacing(*node1, *node2);
                    double extent1 = spacing + (((node1->getPosition().y + node1->getSize().y) +
                                                 node1->getMargin().bottom) +
                                                region1->deflection);
                    double extent2 =
                        tolerance +
                        ((node2->getPosition().y - node2->getMargin().top) + region2->deflection);
                    if (extent1 > extent2) {
                        std::int64_t weightSum = region1->weight + region2->weight;
                        // The joint deflection is the weighted mean: 10 with weight 2 and -5 with
                        // weight 1 give 5. If neither region was pulled, both weights are 0, and
                        // the check avoids dividing by zero.
                        if (weightSum > 0)
                            region2->deflection =
                                (region1->deflection * static_cast<double>(region1->weight) +
                                 region2->deflection * static_cast<double>(region2->weight)) /
                                static_cast<double>(weightSum);
                        region2->weight = weightSum;
                        region1->refSegment = region2;
                        changed = true;
                    }
                }
                // After a merge the lower region is the root, so the walk has to go on with it;
                // the upper one is no longer a root.
                region1 = region2;
            }
            node1 = node2;
        }
    }
    return changed;
}

void LinearSegmentsNodePlacer::postProcess(LGraph& graph) {
    std::unordered_map<const LNode*, std::int64_t> indexInLayer;
    for (const auto& layer : graph.layers)
        for (std::size_t i = 0; i < layer->nodes.size(); ++i)
            indexInLayer.emplace(layer->nodes[i].get(), static_cast<std::int64_t>(i));
    auto indexOf = [&](const LNode& node) -> std::int64_t {
        auto it = indexInLayer.find(&node);
        if (it != indexInLayer.end() && node.getLayer() && node.getLayer()->getGraph() == &graph)
            return it->second;
        return node.getIndex();
    };

    for (const auto& segment : linearSegments) {
        // The tightest node decides: the room of a segment is the smallest room found at any of
        // its nodes, since they all move by the same amount.
        double roomAbove = kLargestDouble, roomBelow = kLargestDouble;
        for (LNode* node : segment->nodes) {
            Layer* layer = node->getLayer();
            if (!layer)
                continue;
            const auto& nodes = layer->nodes;
            const std::int64_t i = indexOf(*node);
            const double top = node->getPosition().y - node->getMargin().top;
            const double bottom =
                (node->getPosition().y + node->getSize().y) + node->getMargin().bottom;
            double above;
            if (i >= 1) {
                const LNode& a = *nodes[static_cast<std::size_t>(i - 1)];
                above = top - (verticalSpacing(*node, a) +
                               ((a.getPosition().y + a.getSize().y) + a.getMargin().bottom));
            } else {
                // With nothing above it, a node may rise only while its top margin stays below y
                // 0.
                above = top;
            }
            double below;
            if (i < static_cast<std::int64_t>(nodes.size()) - 1) {
                const LNode& b = *nodes[static_cast<std::size_t>(i + 1)];
                below =
                    (b.getPosition().y - b.getMargin().top) - (verticalSpacing(*node, b) + bottom);
            } else {
                below = 2 * node->getPosition().y;
            }
            roomAbove = std::min(roomAbove, above);
            roomBelow = std::min(roomBelow, below);
        }

        double best = kLargestDouble;
        bool found = false;
        auto consider = [&](double d) {
            // Takes the smallest offset that is strictly less than the room in its direction. With
            // offsets 12 and -4, room 3 above and 30 below, -4 does not fit and 12 is chosen. An
            // offset of 0 that is accepted cannot be beaten, so a segment with one straight edge
            // stays put.
            if (std::abs(d) < std::abs(best) && std::abs(d) < (d < 0 ? roomAbove : roomBelow)) {
                best = d;
                found = true;
            }
        };
        if (segment->nodes.empty())
            continue;
        // Only edges entering the first node or leaving the last are candidates; a shift of the
        // whole segment leaves the offsets between its own nodes as they are.
        LNode* first = segment->nodes.front();
        for (const auto& port : first->ports)
            for (const auto& edge : port->incomingEdges)
                if (LPort* source = edge->getSource(); source && source->getNode())
                    consider(segmentAbsoluteY(*source) - segmentAbsoluteY(*port));
        LNode* last = segment->nodes.back();
        for (const auto& port : last->ports)
            for (const auto& edge : port->outgoingEdges)
                if (LPort* target = edge->getTarget(); target && target->getNode())
                    consider(segmentAbsoluteY(*target) - segmentAbsoluteY(*port));
        // Applied at once, so the segments that follow measure their room against the new
        // positions.
        if (found && best != 0)
            for (LNode* node : segment->nodes)
                node->getPosition().y += best;
    }
}

} // namespace layout
