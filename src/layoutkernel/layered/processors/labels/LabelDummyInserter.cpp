/*
 * Gives the centre labels of an edge a place of their own by splitting the edge with a dummy node
 * as large as the labels need. Edges of the layerless nodes are visited; each one that joins two
 * different nodes and has a centre label gets one dummy. The labels move from the edge to the
 * dummy, which also remembers the edge and its original end ports.
 */
#include "layoutkernel/layered/processors/labels/LabelDummyInserter.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeSplitter.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <algorithm>
#include <cmath>

namespace layout {

using labelsupport::numberOption;
using labelsupport::placementOf;

namespace {

bool isCenterLabel(const LLabel& label) {
    return placementOf(label) == EdgeLabelPlacement::center;
}

// A missing port becomes an empty value instead of being dereferenced.
Value portValue(LPort* port) {
    return port ? weakValue(port->shared()) : Value();
}

} // namespace

void LabelDummyInserter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Label dummy insertions", 1);
    const double edgeLabelSpacing = numberOption(graph, LayeredOptions::SPACING_EDGE_LABEL);
    const double labelLabelSpacing = numberOption(graph, LayeredOptions::SPACING_LABEL_LABEL);
    const bool vertical = labelsupport::isVertical(graph);

    std::vector<LNodeRef> dummies;
    for (const auto& node : graph.getLayerlessNodes()) {
        for (const auto& edge : node->getOutgoingEdges()) {
            // Both ends are read before splitEdge rewires the edge, so the dummy records the
            // original ports.
            LPort* source = edge->getSource();
            LPort* target = edge->getTarget();
            if ((source ? source->getNode() : nullptr) == (target ? target->getNode() : nullptr))
                continue;
            if (std::none_of(edge->labels.begin(), edge->labels.end(),
                             [](const LLabelRef& l) { return isCenterLabel(*l); }))
                continue;

            double thickness = labelsupport::edgeThickness(*edge);
            // A negative thickness is set to 0 on the edge as well, so later readers of the option
            // see the value used for the dummy.
            if (thickness < 0) {
                edge->setProperty(LayeredOptions::EDGE_THICKNESS, 0.0);
                thickness = 0;
            }
            auto dummy = LNode::create(graph);
            dummy->type = NodeType::label;
            dummy->setProperty(InternalProperties::ORIGIN, weakValue(edge));
            dummy->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
            dummy->setProperty(InternalProperties::LONG_EDGE_SOURCE, portValue(source));
            dummy->setProperty(InternalProperties::LONG_EDGE_TARGET, portValue(target));
            LongEdgeSplitter::splitEdge(*edge, *dummy);
            for (const auto& port : dummy->ports)
                port->position->y = std::floor(thickness * 0.5);

            // The edge runs along one border of the dummy and the labels stack beside it.
            KVector& size = *dummy->size;
            // The size starts as the bare edge and grows label by label. With thickness 1, label
            // spacing 2, edge spacing 3 and labels of 30 by 10 and 20 by 10, a horizontal layout
            // reaches height 1 + 12 + 12 = 25 and ends at 30 by 27; a vertical one ends at 52 by
            // 14.
            size.set(KVector(0, thickness));
            std::vector<LLabelRef> represented;
            for (std::size_t i = 0; i < edge->labels.size();) {
                const LLabelRef label = edge->labels[i];
                if (!isCenterLabel(*label)) {
                    ++i;
                    continue;
                }
                if (vertical) {
                    size.x += labelLabelSpacing + label->size->x;
                    size.y = std::max(size.y, label->size->y);
                } else {
                    size.x = std::max(size.x, label->size->x);
                    size.y += labelLabelSpacing + label->size->y;
                }
                represented.push_back(label);
                // Erasing moves the next label to index i, so i advances only past labels that
                // stay on the edge.
                edge->labels.erase(edge->labels.begin() + static_cast<std::ptrdiff_t>(i));
            }
            dummy->setProperty(InternalProperties::REPRESENTED_LABELS, arrayOf(represented));
            // The loop added one label spacing per label, but n labels have only n - 1 gaps, so
            // one is taken off again. At least one centre label is certain here.
            if (vertical) {
                size.x -= labelLabelSpacing;
                size.y += edgeLabelSpacing + thickness;
            } else {
                size.y += edgeLabelSpacing - labelLabelSpacing + thickness;
            }
            dummies.push_back(dummy);
        }
    }
    // The dummies join the list only after the loop, so the list does not change while it is
    // walked and no dummy is visited itself.
    graph.layerlessNodes.insert(graph.layerlessNodes.end(), dummies.begin(), dummies.end());
    monitor.done();
}

} // namespace layout
