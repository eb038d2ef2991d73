/*
 * Chooses the side of the edge on which labels lie and records it as LABEL_SIDE. process maps the
 * graph's option to one of three strategies: a fixed side, a side by edge direction, or a side by
 * the neighbours within the layer. Label dummies go through applyLabelSide, which also moves their
 * ports to the height where the edge must pass, while labels still on edges or ports go through
 * setSide. LabelDummyRemover later places the labels from the side and the node height left here.
 */
#include "layoutkernel/layered/processors/labels/LabelSideSelector.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelPreprocessor.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace layout {

using labelsupport::flagOn;
using labelsupport::numberOption;

void LabelSideSelector::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Label side selection", 1);
    auto mode =
        readEnumLenient<EdgeLabelSideSelection>(graph, LayeredOptions::EDGE_LABELS_SIDE_SELECTION)
            .value_or(EdgeLabelSideSelection::ALWAYS_DOWN);
    switch (mode) {
    case EdgeLabelSideSelection::ALWAYS_UP:
        alwaysStrategy(graph, LabelSide::ABOVE);
        break;
    case EdgeLabelSideSelection::ALWAYS_DOWN:
        alwaysStrategy(graph, LabelSide::BELOW);
        break;
    case EdgeLabelSideSelection::DIRECTION_UP:
        directionStrategy(graph, LabelSide::ABOVE);
        break;
    case EdgeLabelSideSelection::DIRECTION_DOWN:
        directionStrategy(graph, LabelSide::BELOW);
        break;
    case EdgeLabelSideSelection::SMART_UP:
        smartStrategy(graph, LabelSide::ABOVE);
        break;
    case EdgeLabelSideSelection::SMART_DOWN:
        smartStrategy(graph, LabelSide::BELOW);
        break;
    }
    monitor.done();
}

void LabelSideSelector::setSide(const std::vector<LLabelRef>& labels, LabelSide side) {
    for (const auto& label : labels)
        label->setProperty(InternalProperties::LABEL_SIDE, side);
}

// Going through outgoing edges alone reaches an edge once, at its source node.
void LabelSideSelector::alwaysStrategy(LGraph& graph, LabelSide side) {
    for (const auto& layer : graph.getLayers())
        for (const auto& node : layer->getNodes()) {
            applyLabelSide(*node, side);
            for (const auto& edge : node->getOutgoingEdges())
                setSide(edge->labels, side);
        }
}

// A label dummy counts as forward when at least one of its two edges is not reversed; it gets the
// opposite side only when neither runs forward.
void LabelSideSelector::directionStrategy(LGraph& graph, LabelSide side) {
    LabelSide other = opposite(side);
    for (const auto& layer : graph.getLayers())
        for (const auto& node : layer->getNodes()) {
            if (node->type == NodeType::label) {
                auto incoming = node->getIncomingEdges();
                auto outgoing = node->getOutgoingEdges();
                bool forward =
                    (!incoming.empty() &&
                     !flagOn(*incoming.front(), InternalProperties::REVERSED)) ||
                    (!outgoing.empty() && !flagOn(*outgoing.front(), InternalProperties::REVERSED));
                applyLabelSide(*node, forward ? side : other);
            }
            for (const auto& edge : node->getOutgoingEdges())
                setSide(edge->labels, flagOn(*edge, InternalProperties::REVERSED) ? other : side);
        }
}

// Splits a layer into runs of consecutive long-edge and label dummies, separated by nodes of other
// types, and sides a run when it ends. top stays true until the first separating node, so it marks
// a run that starts the layer. A single label at the outer rim of the layer is turned outwards,
// away from the other edges; other runs go to applyPair or applyGroups.
void LabelSideSelector::smartStrategy(LGraph& graph, LabelSide side) {
    for (const auto& layer : graph.getLayers()) {
        std::vector<LNode*> run;
        int labelDummies = 0;
        bool top = true;
        for (const auto& node : layer->getNodes()) {
            if (node->type == NodeType::longEdge) {
                run.push_back(node.get());
                continue;
            }
            if (node->type == NodeType::label) {
                run.push_back(node.get());
                ++labelDummies;
                continue;
            }
            if (node->type == NodeType::normal)
                applyEndLabelSides(*node, side);
            // A sole label dummy that opens the layer has nothing above it, so its label goes
            // there.
            if (!run.empty()) {
                if (top && labelDummies == 1 && run.front()->type == NodeType::label)
                    applyLabelSide(*run.front(), LabelSide::ABOVE);
                else if (run.size() == 2)
                    applyPair(run);
                else
                    applyGroups(run, side);
            }
            run.clear();
            labelDummies = 0;
            top = false;
        }
        // The loop sides a run only on meeting a separating node, so one that reaches the end of
        // the layer is still open here.
        if (run.empty())
            continue;
        bool sided = false;
        // Here the run is the entire layer and both rims are free: a sole label goes above when
        // first and below when last. A run of one node has no neighbours to avoid and falls
        // through to the default side.
        if (top) {
            if (run.size() >= 2 && labelDummies == 1) {
                if (run.front()->type == NodeType::label) {
                    applyLabelSide(*run.front(), LabelSide::ABOVE);
                    sided = true;
                } else if (run.back()->type == NodeType::label) {
                    applyLabelSide(*run.back(), LabelSide::BELOW);
                    sided = true;
                }
            }
        } else if (labelDummies == 1 && run.back()->type == NodeType::label) {
            applyLabelSide(*run.back(), LabelSide::BELOW);
            sided = true;
        }
        if (!sided) {
            if (run.size() == 2)
                applyPair(run);
            else
                applyGroups(run, side);
        }
    }
}

// Turning the labels outwards lets the two edges pass next to each other between them. Either node
// may be a long-edge dummy, which applyLabelSide ignores.
void LabelSideSelector::applyPair(const std::vector<LNode*>& nodes) {
    applyLabelSide(*nodes[0], LabelSide::ABOVE);
    applyLabelSide(*nodes[1], LabelSide::BELOW);
}

// Divides a run into stretches of neighbouring dummies whose long edges join the same two nodes. A
// stretch of exactly two is treated as a pair and any other takes the given side: dummies for A to
// B, A to B, A to C form a pair and a single.
void LabelSideSelector::applyGroups(const std::vector<LNode*>& nodes, LabelSide side) {
    using Key = std::pair<LNode*, LNode*>;
    auto keyOf = [](const LNode& node) {
        return Key(labelsupport::ownerOfPortIn(node, InternalProperties::LONG_EDGE_SOURCE),
                   labelsupport::ownerOfPortIn(node, InternalProperties::LONG_EDGE_TARGET));
    };
    auto close = [side](const std::vector<LNode*>& group) {
        if (group.size() == 2) {
            applyPair(group);
            return;
        }
        for (LNode* member : group)
            applyLabelSide(*member, side);
    };
    std::vector<LNode*> group;
    Key current(nullptr, nullptr);
    for (LNode* node : nodes) {
        Key key = keyOf(*node);
        // The empty check covers the first node, whose key usually differs from the initial null
        // pair although there is no group to close yet.
        if (key != current && !group.empty()) {
            close(group);
            group.clear();
        }
        current = key;
        group.push_back(node);
    }
    if (!group.empty())
        close(group);
}

// Call this once per dummy: the inline branch reduces the node's height, and a second call would
// take the same amount off again.
void LabelSideSelector::applyLabelSide(LNode& node, LabelSide side) {
    if (node.type != NodeType::label)
        return;
    LabelSide effective = node.isInlineEdgeLabel() ? LabelSide::INLINE : side;
    node.setProperty(InternalProperties::LABEL_SIDE, effective);
    // Below needs no shift, as the ports keep their place and the labels go under the edge.
    if (effective == LabelSide::BELOW)
        return;
    LEdge* origin = elementIn<LEdge>(valueOf(node, InternalProperties::ORIGIN));
    if (!origin)
        return;
    double thickness = labelsupport::edgeThickness(*origin);
    double y = 0;
    // Puts the edge at the bottom, leaving the room above for labels: height 30 and thickness 3
    // give 30 - 2 = 28.
    if (effective == LabelSide::ABOVE) {
        y = node.size->y - std::ceil(thickness * 0.5);
    } else if (effective == LabelSide::INLINE) {
        LGraph* graph = node.getGraph();
        if (!graph)
            return;
        double spacing = numberOption(*graph, LayeredOptions::SPACING_EDGE_LABEL);
        // An inline label needs no separate strip for the edge, so that strip comes off the
        // height. With height 30, spacing 2 and thickness 1 the ports go to 13.5 and the node
        // becomes 27 high. The port height is worked out first because it uses the full size.
        y = std::ceil(node.size->y - spacing - thickness) * 0.5;
        node.size->y -= spacing + thickness;
    }
    for (const auto& port : node.ports)
        port->position->y = y;
}

// Groups consecutive ports on the same side of the node, counting only those for which labels were
// gathered. Exactly two such ports get labels facing away from each other; any other number takes
// the default side.
void LabelSideSelector::applyEndLabelSides(LNode& node, LabelSide side) {
    std::vector<std::vector<LLabelRef>> group;
    std::optional<PortSide> groupSide;
    auto close = [&] {
        if (group.size() == 2) {
            // Which port of the pair is the upper one depends on the side: the first on NORTH and
            // EAST, the second otherwise.
            bool upperFirst = groupSide == PortSide::NORTH || groupSide == PortSide::EAST;
            setSide(group[0], upperFirst ? LabelSide::ABOVE : LabelSide::BELOW);
            setSide(group[1], upperFirst ? LabelSide::BELOW : LabelSide::ABOVE);
        } else {
            for (const auto& entry : group)
                setSide(entry, side);
        }
        group.clear();
    };
    for (const auto& port : node.getPorts()) {
        // The group must be closed before groupSide changes, because close reads the side through
        // its reference capture.
        if (groupSide && *groupSide != port->side)
            close();
        groupSide = port->side;
        if (auto labels = EndLabelPreprocessor::gatherLabels(*port))
            group.push_back(std::move(*labels));
    }
    // The last side has no following port to trigger its closing.
    close();
}

} // namespace layout
