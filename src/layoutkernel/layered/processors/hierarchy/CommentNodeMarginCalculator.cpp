/*
 * Enlarges node margins so that the comment rows placed after the layout find free room. It reads
 * the lists that CommentPreprocessor fills, and CommentPostprocessor later measures the rows in
 * the same way, so the two calculations must stay in step. Top and bottom margins are added to, so
 * a second run would reserve the room twice.
 */
#include "layoutkernel/layered/processors/hierarchy/CommentNodeMarginCalculator.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

#include <algorithm>

namespace layout {

namespace {

struct Row {
    double width = 0;
    double height = 0;
};

/// The extent of the boxes of a list side by side, spacing apart; nothing without a list.
std::optional<Row> rowOf(const LNode& node, const IProperty& key, double spacing) {
    if (!node.hasProperty(key))
        return std::nullopt;
    Row row;
    auto boxes = elementsOf<LNode>(node.getProperty(key));
    for (const LNodeRef& box : boxes) {
        row.width += box->size->x;
        row.height = std::max(row.height, box->size->y);
    }
    // Three boxes 40 wide with spacing 10 take 120 + 2 * 10 = 140. The check keeps size() - 1 from
    // wrapping round on an empty list.
    if (!boxes.empty())
        row.width += spacing * static_cast<double>(boxes.size() - 1);
    return row;
}

} // namespace

void CommentNodeMarginCalculator::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Node margin calculation", 1);
    for (const LayerRef& layer : graph.layers)
        for (const LNodeRef& node : layer->nodes)
            processComments(*node);
    monitor.done();
}

void CommentNodeMarginCalculator::processComments(LNode& node) {
    const double commentSpacing = extport::number(node, LayeredOptions::SPACING_COMMENT_COMMENT);
    const double nodeSpacing = extport::number(node, LayeredOptions::SPACING_COMMENT_NODE);
    auto top = rowOf(node, InternalProperties::TOP_COMMENTS, commentSpacing);
    auto bottom = rowOf(node, InternalProperties::BOTTOM_COMMENTS, commentSpacing);
    if (!top && !bottom)
        return;
    LMargin& margin = *node.margin;
    if (top)
        margin.top += nodeSpacing + top->height;
    if (bottom)
        margin.bottom += nodeSpacing + bottom->height;
    double widest = std::max(top ? top->width : 0.0, bottom ? bottom->width : 0.0);
    // The row is centred, so one 140 wide on a node 100 wide sticks out by 20 on either side. A
    // margin that is already larger covers this and is kept.
    if (widest > node.size->x) {
        double protrusion = (widest - node.size->x) * 0.5;
        margin.left = std::max(margin.left, protrusion);
        margin.right = std::max(margin.right, protrusion);
    }
}

} // namespace layout
