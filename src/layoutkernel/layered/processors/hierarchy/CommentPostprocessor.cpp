/*
 * Places the rows of comment boxes that CommentPreprocessor recorded on their nodes. It works from
 * the final position, size and margins of a node, so node placement and margin calculation must
 * come first. For each box it sets the position, ties the loose edge end to the connection port
 * again and puts that port back on the node; the boxes join the layer last.
 */
#include "layoutkernel/layered/processors/hierarchy/CommentPostprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

#include <algorithm>
#include <optional>

namespace layout {

namespace {

std::optional<std::vector<LNodeRef>> listOf(const LNode& node, const IProperty& key) {
    if (!node.hasProperty(key))
        return std::nullopt;
    return elementsOf<LNode>(node.getProperty(key));
}

LPort* connectionPortOf(const LNode& box) {
    return elementIn<LPort>(
        box.getProperty(static_cast<const IProperty&>(InternalProperties::COMMENT_CONN_PORT)));
}

void placeRow(LNode& node, const std::vector<LNodeRef>& boxes, bool top) {
    if (boxes.empty())
        return;
    const double spacing = extport::number(node, LayeredOptions::SPACING_COMMENT_COMMENT);
    const KVector& position = *node.position;
    const KVector& size = *node.size;
    const LMargin& margin = *node.margin;
    double width = spacing * static_cast<double>(boxes.size() - 1);
    double height = 0;
    for (const LNodeRef& box : boxes) {
        width += box->size->x;
        height = std::max(height, box->size->y);
    }
    // A row 140 wide on a node at x 200 that is 100 wide starts at 200 - 20 = 180; a narrower row
    // starts inside the node's width.
    double x = position.x - (width - size.x) * 0.5;
    // Spreads the connection ports evenly and off the corners: three boxes on a width of 100
    // connect at 25, 50 and 75.
    const double anchorStep = size.x / static_cast<double>(boxes.size() + 1);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        LNode& box = *boxes[i];
        box.position->x = x;
        // Boxes of unequal height line up on the edge facing the node. With the node at y 100, a
        // top margin of 50 and a row height of 30, a box 20 high lies at 60 and ends at 80, as
        // does a box 30 high at 50.
        box.position->y = top ? position.y - margin.top + height - box.size->y
                              : position.y + size.y + margin.bottom - height;
        // Must precede the degree check below: reconnecting the edge is what brings the connection
        // port back to degree 1.
        LPortRef boxPort = CommentPostprocessor::getBoxPort(box);
        boxPort->position->x = box.size->x * 0.5 - boxPort->anchor->x;
        boxPort->position->y = top ? box.size->y : 0;
        LPort* connection = connectionPortOf(box);
        if (connection && connection->getDegree() == 1) {
            connection->position->x =
                static_cast<double>(i + 1) * anchorStep - connection->anchor->x;
            connection->position->y = top ? 0 : size.y;
            connection->setNode(&node);
        }
        x += box.size->x + spacing;
    }
}

} // namespace

void CommentPostprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Comment post-processing", 1);
    for (const LayerRef& layer : graph.layers) {
        std::vector<LNodeRef> boxes;
        for (const LNodeRef& node : std::vector<LNodeRef>(layer->nodes)) {
            auto top = listOf(*node, InternalProperties::TOP_COMMENTS);
            auto bottom = listOf(*node, InternalProperties::BOTTOM_COMMENTS);
            if (!top && !bottom)
                continue;
            process(*node, top ? &*top : nullptr, bottom ? &*bottom : nullptr);
            if (top)
                boxes.insert(boxes.end(), top->begin(), top->end());
            if (bottom)
                boxes.insert(boxes.end(), bottom->begin(), bottom->end());
        }
        // The boxes join after the walk, so the layer's own nodes are dealt with first.
        for (const LNodeRef& box : boxes)
            box->setLayer(layer.get());
    }
    monitor.done();
}

void CommentPostprocessor::process(LNode& node, const std::vector<LNodeRef>* topBoxes,
                                   const std::vector<LNodeRef>* bottomBoxes) {
    if (topBoxes)
        placeRow(node, *topBoxes, true);
    if (bottomBoxes)
        placeRow(node, *bottomBoxes, false);
}

// The preprocessor cleared the edge's end at the node. An edge in the box's outgoing list
// therefore lacks its target, one in the incoming list its source.
LPortRef CommentPostprocessor::getBoxPort(LNode& box) {
    if (LPort* connection = connectionPortOf(box)) {
        for (const LPortRef& port : box.ports)
            if (!port->outgoingEdges.empty()) {
                port->outgoingEdges.front()->setTarget(connection);
                return port;
            }
        for (const LPortRef& port : box.ports)
            if (!port->incomingEdges.empty()) {
                port->incomingEdges.front()->setSource(connection);
                return port;
            }
    }
    if (!box.ports.empty())
        return box.ports.front();
    // A box without ports gets a loose one, so the caller can set positions without a null check.
    return LPort::create();
}

} // namespace layout
