/*
 * Rebuilds each split edge from its segments. process reads the map the preprocessor stored on the
 * graph and calls join for every entry; join orders the segments, picks one reference graph and
 * appends the segments' bend points, junction points and labels in that graph's coordinates. The
 * segments are only collected meanwhile and are detached once all entries are done, because edges
 * merged at a border share a segment.
 */
#include "layoutkernel/layered/graph/CompoundGraphPostprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>

namespace layout {

namespace {

// Null stands for both a missing entry and one of another type. Otherwise the result shares the
// stored chain, so changes to it show on the edge.
std::shared_ptr<KVectorChain> junctionPointsOf(const LEdge& edge) {
    if (const Value* stored = edge.find(LayeredOptions::JUNCTION_POINTS.id()))
        if (auto chain = stored->as<std::shared_ptr<KVectorChain>>())
            return *chain;
    return nullptr;
}

/// (0, 0) of from in the coordinates of to.
KVector originIn(const LGraph* from, const LGraph* to) {
    // Works as the offset between the two graphs: adding it to a point given in from yields the
    // same point in to.
    KVector point;
    LGraphUtil::changeCoordSystem(point, from, to);
    return point;
}

} // namespace

bool CompoundGraphPostprocessor::hasJunctionPointsPredicate(const CrossHierarchyEdge& segment) {
    auto chain = junctionPointsOf(*segment.newEdge);
    return chain && !chain->elements.empty();
}

std::shared_ptr<KVectorChain> CompoundGraphPostprocessor::clearJunctionPoints(
    LEdge& edge, const std::vector<CrossHierarchyEdge>& crossHierarchyEdges) {
    auto existing = junctionPointsOf(edge);
    if (std::any_of(crossHierarchyEdges.begin(), crossHierarchyEdges.end(),
                    hasJunctionPointsPredicate)) {
        if (existing) {
            existing->elements.clear();
            return existing;
        }
        auto chain = std::make_shared<KVectorChain>();
        edge.setProperty(LayeredOptions::JUNCTION_POINTS, chain);
        return chain;
    }
    edge.setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    return existing;
}

void CompoundGraphPostprocessor::copyJunctionPoints(const LEdge& segment, KVectorChain& target,
                                                    const KVector& offset) {
    auto chain = junctionPointsOf(segment);
    if (!chain)
        return;
    // New points are made, since the segment may be shared by several merged edges and its own
    // points must stay in its own coordinates.
    for (const auto& point : chain->elements)
        target.add(std::make_shared<KVector>(point->x + offset.x, point->y + offset.y));
}

void CompoundGraphPostprocessor::copyLabelsBack(LEdge& hierarchySegment, LEdge& origEdge,
                                                const LGraph& referenceGraph) {
    // A shared segment can carry labels of several edges, so only those that name origEdge are
    // taken. They are gathered first because the later loop removes entries from the same label
    // list.
    std::vector<LLabelRef> own;
    for (const auto& label : hierarchySegment.labels)
        if (elementIn<LEdge>(valueOf(*label, InternalProperties::ORIGINAL_LABEL_EDGE)) == &origEdge)
            own.push_back(label);
    const LGraph* segmentGraph = nullptr;
    if (LPort* source = hierarchySegment.getSource())
        if (LNode* node = source->getNode())
            segmentGraph = node->graph.lock().get();
    for (const auto& label : own) {
        if (segmentGraph)
            LGraphUtil::changeCoordSystem(*label->position, segmentGraph, &referenceGraph);
        removeIdentical(hierarchySegment.labels, label.get());
        origEdge.labels.push_back(label);
    }
}

void CompoundGraphPostprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Compound graph postprocessor", 1);
    bool unnecessaryBendpoints =
        graph.getProperty(LayeredOptions::UNNECESSARY_BENDPOINTS).value_or(false);
    auto object =
        valueOf(graph, InternalProperties::CROSS_HIERARCHY_MAP).as<std::shared_ptr<Object>>();
    auto map = object ? std::dynamic_pointer_cast<CrossHierarchyMap>(*object) : nullptr;
    if (!map) {
        monitor.done();
        return;
    }
    std::vector<LEdgeRef> used;
    for (const auto& [edge, segments] : map->entries)
        join(edge, segments, graph, unnecessaryBendpoints, used);
    for (const auto& segment : used) {
        segment->setSource(nullptr);
        segment->setTarget(nullptr);
    }
    monitor.done();
}

void CompoundGraphPostprocessor::join(const LEdgeRef& edge,
                                      std::vector<CrossHierarchyEdge> segments, const LGraph& top,
                                      bool unnecessaryBendpoints,
                                      std::vector<LEdgeRef>& usedSegments) {
    if (segments.empty())
        return;
    // segments is a by-value copy, so sorting leaves the map as it was. Afterwards the front
    // segment holds the real source and the back one the real target.
    std::sort(segments.begin(), segments.end(), CrossHierarchyEdgeComparator(top));
    LPortRef source = segments.front().getActualSource();
    LPortRef target = segments.back().getActualTarget();
    LNode* sourceNode = source->getNode();
    if (!sourceNode)
        return;

    // The route is expressed in the graph that contains both ends: the source node's nested graph
    // when the target lies inside the source node, else the graph holding the source node.
    const LGraph* reference = nullptr;
    // Walks outwards from the target's graph until a graph is owned by the source node; reaching
    // the top without a match means the target is not inside it.
    if (LNode* targetNode = target->getNode())
        for (LGraph* g = targetNode->getGraph(); g && !reference;) {
            LNode* parent = g->getParentNode();
            if (!parent)
                break;
            if (parent == sourceNode && sourceNode->nestedGraph)
                reference = sourceNode->nestedGraph.get();
            g = parent->getGraph();
        }
    if (!reference)
        reference = sourceNode->graph.lock().get();
    if (!reference)
        return;

    auto junctions = clearJunctionPoints(*edge, segments);
    edge->bendPoints->elements.clear();
    std::optional<KVector> last;
    for (const auto& segment : segments) {
        LEdge& e = *segment.newEdge;
        KVector offset = originIn(segment.getGraph(), reference);
        KVectorChain bends;
        // Copies are shifted instead of the segment's own points, which another edge may still
        // read.
        bends.addAllAsCopies(0, e.bendPoints->elements);
        bends.offset(offset);
        if (!e.getSource() || !e.getTarget())
            continue;
        KVector sourcePoint = e.getSource()->getAbsoluteAnchor();
        sourcePoint.add(offset);
        KVector targetPoint = e.getTarget()->getAbsoluteAnchor();
        targetPoint.add(offset);
        // last is the previous segment's final bend, or its source point when it had none. With
        // last (10, 20) and next (30, 20) only x differs and the joint is dropped by default; with
        // next (30, 40) both differ and the joint is added.
        if (last) {
            const KVector& next = bends.elements.empty() ? targetPoint : *bends.elements.front();
            bool xDiffers = std::abs(last->x - next.x) > 0.001;
            bool yDiffers = std::abs(last->y - next.y) > 0.001;
            // A joint needs its own bend point unless an axis-parallel line already joins the
            // two segments.
            if ((xDiffers && yDiffers) || (unnecessaryBendpoints && (xDiffers || yDiffers)))
                edge->bendPoints->add(std::make_shared<KVector>(sourcePoint));
        }
        edge->bendPoints->addAll(bends.elements);
        last = bends.elements.empty() ? sourcePoint : *bends.elements.back();
        if (junctions)
            copyJunctionPoints(e, *junctions, offset);
        if (segment.getActualTarget() == target) {
            // The offset kept for the target comes from the graph that holds the target node,
            // which can differ from the graph of the segment.
            LGraph* targetGraph =
                target->getNode() ? target->getNode()->graph.lock().get() : nullptr;
            KVector targetOffset = targetGraph && targetGraph != segment.getGraph()
                                       ? originIn(targetGraph, reference)
                                       : offset;
            edge->setProperty(InternalProperties::TARGET_OFFSET,
                              std::make_shared<KVector>(targetOffset));
        }
        copyLabelsBack(e, *edge, *reference);
        usedSegments.push_back(segment.newEdge);
    }
    // The preprocessor detached both ends, so the edge gets its real ports back here, once its
    // route is complete.
    edge->setSource(source.get());
    edge->setTarget(target.get());
}

} // namespace layout
