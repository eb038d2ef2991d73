/*
 * Turns the final position and size of a label dummy into coordinates for the labels it carried,
 * then takes the dummy out of its layer. It relies on what LabelSideSelector left on the node: the
 * LABEL_SIDE value and, for inline labels, a height already reduced by edge thickness and spacing.
 * Labels are stacked along y in horizontal layouts and lined up along x in vertical ones. They go
 * back to the origin edge before the edge is joined and the node erased.
 */
#include "layoutkernel/layered/processors/labels/LabelDummyRemover.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/GraphConfigurator.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeJoiner.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <algorithm>

namespace layout {

using labelsupport::numberOption;

namespace {

bool isInline(const LLabel& label) {
    auto v = label.getProperty(LayeredOptions::EDGE_LABELS_INLINE);
    return v && *v;
}

} // namespace

void LabelDummyRemover::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Label dummy removal", 1);
    const double edgeLabelSpacing = numberOption(graph, LayeredOptions::SPACING_EDGE_LABEL);
    const double labelLabelSpacing = numberOption(graph, LayeredOptions::SPACING_LABEL_LABEL);
    const auto direction = graph.getProperty(LayeredOptions::DIRECTION);
    const bool vertical = direction == Direction::DOWN || direction == Direction::UP;
    const bool polyline = GraphConfigurator::resolveEdgeRouting(graph) == EdgeRouting::POLYLINE;

    for (const auto& layer : graph.layers) {
        auto& nodes = layer->nodes;
        // The index advances only when a node stays; erasing a dummy moves the next node into slot
        // i, so stepping on would skip it.
        for (std::size_t i = 0; i < nodes.size();) {
            const LNodeRef node = nodes[i];
            LEdge* origin = node->type == NodeType::label
                                ? elementIn<LEdge>(valueOf(*node, InternalProperties::ORIGIN))
                                : nullptr;
            if (!origin) {
                ++i;
                continue;
            }
            const double thickness = labelsupport::edgeThickness(*origin);
            const bool below =
                valueOf(*node, InternalProperties::LABEL_SIDE).as<LabelSide>() == LabelSide::BELOW;
            KVector cursor = *node->position;
            // Below the edge, the labels start past the edge line at the dummy's top; otherwise
            // they start at the top itself.
            if (below)
                cursor.y += edgeLabelSpacing + thickness;
            auto represented =
                elementsOf<LLabel>(valueOf(*node, InternalProperties::REPRESENTED_LABELS));
            const bool allInline = std::all_of(represented.begin(), represented.end(),
                                               [](const LLabelRef& l) { return isInline(*l); });
            // The height left for labels: a dummy 30 high with thickness 1 and spacing 2 leaves
            // 27. Inline dummies had both taken off by the side selector, so subtracting here
            // would count them twice.
            const double available =
                allInline ? node->size->y : node->size->y - thickness - edgeLabelSpacing;

            if (!vertical) {
                for (const auto& label : represented) {
                    label->position->x = cursor.x + (node->size->x - label->size->x) / 2;
                    label->position->y = cursor.y;
                    cursor.y += label->size->y + labelLabelSpacing;
                }
            } else {
                // Reversing a copy leaves represented untouched, so the edge gets its labels back
                // in their stored order even for UP.
                std::vector<LLabelRef> ordered = represented;
                if (direction == Direction::UP)
                    std::reverse(ordered.begin(), ordered.end());
                // Inline labels are centred in the available height; the others sit against the
                // edge, flush with the top when below and with the bottom when above. With 27
                // available, a label 10 high above the edge starts at offset 17.
                for (const auto& label : ordered) {
                    label->position->x = cursor.x;
                    if (allInline)
                        label->position->y = cursor.y + (available - label->size->y) / 2;
                    else if (below)
                        label->position->y = cursor.y;
                    else
                        label->position->y = cursor.y + available - label->size->y;
                    cursor.x += label->size->x + labelLabelSpacing;
                }
            }
            origin->labels.insert(origin->labels.end(), represented.begin(), represented.end());
            LongEdgeJoiner::joinAt(*node, polyline);
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    monitor.done();
}

} // namespace layout
