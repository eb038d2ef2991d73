/*
 * Turns the head and tail labels at a node's ports into sized and positioned cells, then reserves
 * margin for them. For each node, processNode numbers the ports, gathers labels and edge
 * thickness, builds the cells, places them and finally grows the margins. That order matters:
 * placement reads the thickness stored while gathering and the margins as they stood before any
 * cell was counted. The cells are kept under END_LABELS, where EndLabelSorter and
 * EndLabelPostprocessor find them.
 */
#include "layoutkernel/layered/processors/labels/EndLabelPreprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraphAdapters.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <algorithm>

namespace layout {

using labelsupport::numberOption;
using labelsupport::placementOf;

// Searches linearly and compares ports by address, so port ids play no part and may be renumbered
// between storing and lookup. The record keeps ownership of the returned cell.
LabelCell* EndLabelCells::cellOf(const LPort& port) const {
    for (const auto& [p, cell] : cells)
        if (p.get() == &port)
            return cell.get();
    return nullptr;
}

void EndLabelPreprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("End label pre-processing", 1);
    double edgeLabelSpacing = numberOption(graph, LayeredOptions::SPACING_EDGE_LABEL);
    double labelLabelSpacing = numberOption(graph, LayeredOptions::SPACING_LABEL_LABEL);
    bool verticalLayout = labelsupport::isVertical(graph);
    for (const auto& layer : graph.getLayers())
        for (const auto& node : layer->getNodes())
            processNode(*node, edgeLabelSpacing, labelLabelSpacing, verticalLayout);
    monitor.done();
}

void EndLabelPreprocessor::processNode(LNode& node, double edgeLabelSpacing,
                                       double labelLabelSpacing, bool verticalLayout) {
    std::vector<std::shared_ptr<LabelCell>> portLabelCells(node.ports.size());
    auto ports = node.getPorts();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // The id doubles as the index into portLabelCells, which placeLabels relies on. Earlier
        // ids are overwritten, and EndLabelSorter::initialize may later replace these in turn.
        ports[i]->id = static_cast<std::int64_t>(i);
        portLabelCells[i] =
            createConfiguredLabelCell(gatherLabels(*ports[i]), labelLabelSpacing, verticalLayout);
    }
    placeLabels(node, portLabelCells, labelLabelSpacing, edgeLabelSpacing, verticalLayout);

    auto record = std::make_shared<EndLabelCells>();
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (portLabelCells[i])
            record->cells.emplace_back(ports[i], portLabelCells[i]);
    // A node without a single cell gets no record, and its margins stay as they were.
    if (!record->cells.empty()) {
        node.setProperty(InternalProperties::END_LABELS, Value(record));
        updateNodeMargins(node, portLabelCells);
    }
}

std::shared_ptr<LabelCell>
EndLabelPreprocessor::createConfiguredLabelCell(const std::optional<std::vector<LLabelRef>>& labels,
                                                double labelLabelSpacing, bool verticalLayout) {
    if (!labels || labels->empty())
        return nullptr;
    auto cell = std::make_shared<LabelCell>(labelLabelSpacing, !verticalLayout);
    for (const auto& label : *labels)
        cell->addLabel(std::make_shared<LGraphAdapters::LLabelAdapter>(label));
    // The size must be known before placement, because cells left of or above a border are
    // positioned by subtracting their width or height.
    cell->cellRectangle.width = cell->getMinimumWidth();
    cell->cellRectangle.height = cell->getMinimumHeight();
    return cell;
}

void EndLabelPreprocessor::placeLabels(LNode& node,
                                       const std::vector<std::shared_ptr<LabelCell>>& cells, double,
                                       double edgeLabelSpacing, bool) {
    for (const auto& port : node.getPorts()) {
        // The id is checked against both ends of the list before it serves as an index; ports with
        // a null cell are passed over.
        auto index = static_cast<std::size_t>(port->id);
        if (port->id >= 0 && index < cells.size() && cells[index])
            placeLabels(*port, *cells[index], edgeLabelSpacing);
    }
}

void EndLabelPreprocessor::placeLabels(LPort& port, LabelCell& cell, double edgeLabelSpacing) {
    LNode* node = port.getNode();
    if (!node || port.side == PortSide::UNDEFINED)
        return;
    const double s = edgeLabelSpacing;
    const double t = maxEdgeThickness(port);
    // The anchor is relative to the port and the port to the node, so their sum is the point where
    // edges attach, in node coordinates.
    const KVector a(port.position->x + port.anchor->x, port.position->y + port.anchor->y);
    const KVector& size = *node->size;
    const LMargin& margin = *node->margin;
    DavRectangle& r = cell.cellRectangle;
    const bool upper = getLabelSide(cell) == LabelSide::ABOVE;

    switch (port.side) {
    case PortSide::NORTH:
    case PortSide::SOUTH:
        if (port.side == PortSide::NORTH) {
            cell.verticalAlignment = VerticalLabelAlignment::bottom;
            // Node coordinates start at the top left corner, so a place above the node has a
            // negative y. With a top margin of 0, spacing 2 and a cell 10 high, y is -12 and the
            // cell ends at -2, one spacing above the border.
            r.y = -margin.top - s - r.height;
        } else {
            cell.verticalAlignment = VerticalLabelAlignment::top;
            r.y = size.y + margin.bottom + s;
        }
        if (upper) {
            // The cell lies left of the anchor and its labels are aligned towards the edge. With
            // the anchor at x 20, thickness 1, spacing 2 and width 15, x is 2 and the cell ends at
            // 17, leaving 3 up to the anchor.
            cell.horizontalAlignment = HorizontalLabelAlignment::right;
            r.x = a.x - t - s - r.width;
        } else {
            cell.horizontalAlignment = HorizontalLabelAlignment::left;
            r.x = a.x + t + s;
        }
        break;
    case PortSide::EAST:
    case PortSide::WEST:
        if (port.side == PortSide::EAST) {
            cell.horizontalAlignment = HorizontalLabelAlignment::left;
            r.x = size.x + margin.right + s;
        } else {
            cell.horizontalAlignment = HorizontalLabelAlignment::right;
            r.x = -margin.left - s - r.width;
        }
        // For side ports the label side picks above or below the edge, measured from the anchor's
        // y, while the port side alone fixes x.
        if (upper) {
            cell.verticalAlignment = VerticalLabelAlignment::bottom;
            r.y = a.y - t - s - r.height;
        } else {
            cell.verticalAlignment = VerticalLabelAlignment::top;
            r.y = a.y + t + s;
        }
        break;
    default:
        break;
    }
}

// Unites the node's box, including its present margins, with the cell rectangles and reads the
// margins back from the result. A node 40 wide without margins and a cell at x 45 with width 20
// give a box from 0 to 65, so the right margin becomes 65 - 40 = 25. Starting from the old margins
// is what keeps them from shrinking.
void EndLabelPreprocessor::updateNodeMargins(
    LNode& node, const std::vector<std::shared_ptr<LabelCell>>& labelCells) {
    LMargin& margin = *node.margin;
    const KVector& size = *node.size;
    DavRectangle box(-margin.left, -margin.top, margin.left + size.x + margin.right,
                     margin.top + size.y + margin.bottom);
    for (const auto& cell : labelCells)
        if (cell)
            box.unionWith(cell->cellRectangle);
    margin.left = -box.x;
    margin.top = -box.y;
    margin.right = box.x + box.width - size.x;
    margin.bottom = box.y + box.height - size.y;
}

LabelSide EndLabelPreprocessor::getLabelSide(const LabelCell& labelCell) {
    if (labelCell.labels.empty())
        return LabelSide::ABOVE;
    // Only the first label is asked, so one side holds for the whole cell even if later labels
    // carry another.
    return labelCell.labels.front()
        ->getPropertyValue(InternalProperties::LABEL_SIDE)
        .as<LabelSide>()
        .value_or(LabelSide::ABOVE);
}

double EndLabelPreprocessor::maxEdgeThickness(const LPort& port) {
    return port.getProperty(InternalProperties::MAX_EDGE_THICKNESS).value_or(0.0);
}

RectangleStripOverlapRemover::OverlapRemovalDirection
EndLabelPreprocessor::portSideToOverlapRemovalDirection(PortSide side) {
    using D = RectangleStripOverlapRemover::OverlapRemovalDirection;
    switch (side) {
    case PortSide::NORTH:
        return D::up;
    case PortSide::EAST:
        return D::right;
    case PortSide::WEST:
        return D::left;
    // South and an undefined side share this direction.
    default:
        return D::down;
    }
}

std::optional<std::vector<LLabelRef>> EndLabelPreprocessor::gatherLabels(LPort& port) {
    std::vector<LLabelRef> labels;
    double thickness = gatherLabels(port, labels);
    // Edges may be attached to a dummy node standing in for the port. Only dummy ports whose
    // ORIGIN is this very port count, and their labels follow the port's own.
    if (LNode* dummy = elementIn<LNode>(valueOf(port, InternalProperties::PORT_DUMMY)))
        for (const auto& dummyPort : dummy->getPorts())
            if (elementIn<LPort>(valueOf(*dummyPort, InternalProperties::ORIGIN)) == &port)
                thickness = std::max(thickness, gatherLabels(*dummyPort, labels));
    if (!labels.empty())
        port.setProperty(InternalProperties::MAX_EDGE_THICKNESS, thickness);
    // No edge at all gives nullopt, while edges without matching labels give an empty list;
    // createConfiguredLabelCell makes no cell in either case.
    if (thickness == NO_INCIDENT_EDGE_THICKNESS)
        return std::nullopt;
    return labels;
}

double EndLabelPreprocessor::gatherLabels(LPort& port, std::vector<LLabelRef>& targetList) {
    double thickness = NO_INCIDENT_EDGE_THICKNESS;
    std::vector<const LEdge*> seen;
    auto gather = [&](const LEdgeRef& edge) {
        // A loop from this port back to it is listed twice; its labels count once.
        if (std::find(seen.begin(), seen.end(), edge.get()) != seen.end())
            return;
        seen.push_back(edge.get());
        // Thickness counts for every edge met here, labelled or not, so that the cell also clears
        // unlabelled edges at the port.
        thickness = std::max(thickness, labelsupport::edgeThickness(*edge));
        EdgeLabelPlacement wanted =
            edge->getSource() == &port ? EdgeLabelPlacement::tail : EdgeLabelPlacement::head;
        for (const auto& label : edge->labels) {
            if (placementOf(*label) != wanted)
                continue;
            targetList.push_back(label);
            // EndLabelSorter groups labels by this edge. An edge already recorded on the label is
            // kept.
            if (!label->hasProperty(InternalProperties::END_LABEL_EDGE))
                label->setProperty(InternalProperties::END_LABEL_EDGE, weakValue(edge));
        }
    };
    for (const auto& edge : port.getIncomingEdges())
        gather(edge);
    for (const auto& edge : port.getOutgoingEdges())
        gather(edge);
    return thickness;
}

} // namespace layout
