/*
 * Puts the labels inside a port's cell into an order that follows the edges they belong to. For
 * each normal node with recorded cells, processNode picks the ports that need it, makes sure the
 * graph is numbered, and has sort split the cell's labels into groups, order the groups and write
 * the labels back. The comparator reads node and port ids, so initialize must run before the first
 * sort. It relies on the cells and label edges stored by EndLabelPreprocessor.
 */
#include "layoutkernel/layered/processors/labels/EndLabelSorter.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelPreprocessor.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <algorithm>

namespace layout {

namespace {

std::int64_t idOf(const LGraphElement* element) {
    return element ? element->id : 0;
}

bool hasLabelPlaced(const LEdge& edge, EdgeLabelPlacement placement) {
    return std::any_of(edge.labels.begin(), edge.labels.end(), [&](const LLabelRef& label) {
        return labelsupport::placementOf(*label) == placement;
    });
}

} // namespace

// Target ports compare in descending order, unlike the other two keys: of two edges from one
// source port to the same node, the one ending at port id 8 goes before the one at 7. Since
// initialize gives 0 to a node, a missing source port sorts before every numbered one.
bool EndLabelSorter::LABEL_GROUP_COMPARATOR(const LabelGroup& a, const LabelGroup& b) {
    std::int64_t sa = idOf(a.edge->getSource());
    std::int64_t sb = idOf(b.edge->getSource());
    if (sa != sb)
        return sa < sb;
    LPort* ta = a.edge->getTarget();
    LPort* tb = b.edge->getTarget();
    std::int64_t na = idOf(ta ? ta->getNode() : nullptr);
    std::int64_t nb = idOf(tb ? tb->getNode() : nullptr);
    if (na != nb)
        return na < nb;
    return idOf(ta) > idOf(tb);
}

void EndLabelSorter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Sort end labels", 1);
    std::vector<LNodeRef> nodes;
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes)
            if (node->type == NodeType::normal)
                nodes.push_back(node);
    for (const auto& node : nodes)
        processNode(*node);
    monitor.done();
}

void EndLabelSorter::processNode(LNode& node) {
    auto object = valueOf(node, InternalProperties::END_LABELS).as<std::shared_ptr<Object>>();
    auto* record = object ? dynamic_cast<EndLabelCells*>(object->get()) : nullptr;
    if (!record)
        return;
    bool numbered = false;
    for (const auto& port : node.getPorts()) {
        if (!needsSorting(*port))
            continue;
        // Numbering walks the whole graph, so it waits until a port needs it and then runs once
        // per node. It replaces the ids that served as cell indexes, which is harmless here
        // because cellOf compares addresses.
        if (!numbered) {
            if (LGraph* graph = node.getGraph())
                initialize(*graph);
            numbered = true;
        }
        if (LabelCell* cell = record->cellOf(*port))
            sort(*port, *cell);
    }
}

// Counts edges, not labels: one edge with three tail labels gives 1 and needs no sorting, two
// edges with one label each give 2.
bool EndLabelSorter::needsSorting(const LPort& port) {
    int count = 0;
    for (const auto& edge : port.incomingEdges)
        if (hasLabelPlaced(*edge, EdgeLabelPlacement::head))
            ++count;
    for (const auto& edge : port.outgoingEdges)
        if (hasLabelPlaced(*edge, EdgeLabelPlacement::tail))
            ++count;
    return count > 1;
}

void EndLabelSorter::initialize(LGraph& graph) {
    std::int64_t counter = 0;
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes) {
            node->id = counter++;
            for (const auto& port : node->ports)
                port->id = counter++;
        }
}

void EndLabelSorter::sort(const LPort&, LabelCell& portLabelCell) {
    auto groups = createLabelGroups(portLabelCell);
    // Edges that share both ports compare equal; the stable sort leaves their groups in the order
    // in which the cell first listed them.
    std::stable_sort(groups.begin(), groups.end(), LABEL_GROUP_COMPARATOR);
    std::vector<std::shared_ptr<LabelAdapter>> sorted;
    for (const auto& group : groups)
        sorted.insert(sorted.end(), group.labels.begin(), group.labels.end());
    portLabelCell.labels = std::move(sorted);
}

std::vector<EndLabelSorter::LabelGroup> EndLabelSorter::createLabelGroups(const LabelCell& cell) {
    std::vector<LabelGroup> groups;
    for (const auto& label : cell.labels) {
        LEdge* edge = elementIn<LEdge>(label->getPropertyValue(InternalProperties::END_LABEL_EDGE));
        if (!edge)
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [edge](const LabelGroup& g) { return g.edge == edge; });
        // Adding a group may reallocate the vector, so the iterator is taken anew from its end.
        if (group == groups.end()) {
            groups.emplace_back(edge);
            group = std::prev(groups.end());
        }
        group->labels.push_back(label);
    }
    return groups;
}

} // namespace layout
