// Flowcharts and state diagrams: group boxes, edge lines, arrow heads, node shapes, node labels,
// edge labels and group titles, each pass painting over the earlier ones.

#include "mermaid/native/DiagramRenderer.hpp"

#include <cctype>
#include <charconv>

namespace mermaid::native {

namespace {

std::vector<QPointF> pointsOf(const PositionedEdgePayload& edge) {
    std::vector<QPointF> points;
    points.reserve(edge.points.size());
    for (const auto& point : edge.points)
        points.emplace_back(point.x, point.y);
    return points;
}

} // namespace

// Accepts a number with optional surrounding blanks and a px or pt unit. The unit is only removed,
// never converted, so "3px" and "3pt" both give 3, while "2em" gives nothing because the number
// must use up the whole text.
std::optional<double> readStrokeWidth(std::string_view raw) {
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.front())))
        raw.remove_prefix(1);
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back())))
        raw.remove_suffix(1);
    std::string text(raw);
    // Both units are two characters long, which is why the erase length is fixed.
    for (const char* unit : {"px", "pt"})
        for (std::size_t at; (at = text.find(unit)) != std::string::npos;)
            text.erase(at, 2);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", so the finite check is needed besides the two parse
    // checks.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Translates the laid-out edge into what the edge renderer draws. Style names match in any letter
// case, and an unknown or empty one means solid. An inline stroke colour is passed on as text, and
// an inline width that readStrokeWidth rejects leaves the width unset.
EdgeStyle edgeStyleOf(const PositionedEdgePayload& edge) {
    EdgeStyle style;
    std::string lower;
    for (char c : edge.style)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    style.lineStyle = lower == "dotted"   ? LineStyle::dotted
                      : lower == "dashed" ? LineStyle::dashed
                      : lower == "thick"  ? LineStyle::thick
                                          : LineStyle::solid;
    style.sourceArrow = edge.hasArrowStart ? ArrowHead::arrow : ArrowHead::none;
    style.targetArrow = edge.hasArrowEnd ? ArrowHead::arrow : ArrowHead::none;
    if (edge.inlineStyle) {
        if (const auto stroke = edge.inlineStyle->find("stroke"); stroke != edge.inlineStyle->end())
            style.color = stroke->second;
        if (const auto width = edge.inlineStyle->find("stroke-width");
            width != edge.inlineStyle->end())
            style.strokeWidth = readStrokeWidth(width->second);
    }
    return style;
}

// Each group is painted before its children, because its background fill would otherwise cover the
// nested boxes. Titles are left to drawGroupLabels, which runs after the nodes and edges.
void DiagramRenderer::drawGroups(const std::vector<PositionedGroupPayload>& groups,
                                 QPainter& painter) const {
    for (const auto& group : groups) {
        const QRectF box(group.x, group.y, group.width, group.height);
        painter.fillRect(box, theme_.background);
        painter.fillRect(QRectF(group.x, group.y, group.width, group.headerHeight),
                         theme_.subgraphHeaderColor());
        painter.setPen(strokePen(theme_.effectiveBorder(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        painter.drawLine(QPointF(group.x, group.y + group.headerHeight),
                         QPointF(group.x + group.width, group.y + group.headerHeight));
        drawGroups(group.children, painter);
    }
}

void DiagramRenderer::drawGroupLabels(const std::vector<PositionedGroupPayload>& groups,
                                      QPainter& painter) const {
    const QFont font = config_.groupHeaderFont();
    for (const auto& group : groups) {
        if (!group.label.empty()) {
            const QString label = toQString(group.label);
            const QPointF anchor(group.x + 12, group.y + group.headerHeight / 2);
            if (label.contains(QLatin1Char('\n')))
                drawCentredLabel(label, anchor, painter, theme_.effectiveTextSecondary(), font);
            else
                labelRenderer_.drawText(label, anchor, painter, theme_.effectiveTextSecondary(),
                                        font, TextAlignment::left);
        }
        // The recursion stands outside the label check, so titled groups inside an untitled one
        // still get their titles.
        drawGroupLabels(group.children, painter);
    }
}

// Centres a filled, bordered box on the given point and sets the label over it. Two lines in a 10
// pixel font with the widest at 50 and a padding of 4 give a text height of 26 and a box of 58 by
// 34.
void DiagramRenderer::drawEdgeLabel(const QString& label, QPointF at, QPainter& painter) const {
    const QFont font = config_.edgeLabelFont();
    // The backing holds the label's lines at their pitch (1.3 times the font size) with the
    // padding all round, as the SVG output's does.
    const QStringList lines = label.split(QLatin1Char('\n'));
    double widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, LabelRenderer::measureText(line, font).width());
    const double height = 1.3 * font.pixelSize() * static_cast<double>(lines.size());
    const double p = config_.edgeLabelPadding;
    const QRectF backing(at.x() - widest / 2 - p, at.y() - height / 2 - p, widest + 2 * p,
                         height + 2 * p);
    painter.save();
    painter.setPen(strokePen(theme_.effectiveInnerStroke(), config_.edgeLabelBorderWidth));
    painter.setBrush(theme_.background);
    painter.drawPath(roundedRectPath(backing, config_.edgeLabelCornerRadius));
    painter.restore();
    drawCentredLabel(label, at, painter, theme_.effectiveTextSecondary(), font);
}

// Flowcharts and state diagrams hold the same node, edge and group types, so pointers to either
// one's lists feed a single drawing path. Any other content leaves the pointers null and draws
// nothing, as does a diagram without nodes.
void DiagramRenderer::drawFlowchart(const PositionedGraph& graph, QPainter& painter,
                                    const QRectF& bounds) const {
    const std::vector<PositionedNodePayload>* nodes = nullptr;
    const std::vector<PositionedEdgePayload>* edges = nullptr;
    const std::vector<PositionedGroupPayload>* groups = nullptr;
    if (const auto* flow = std::get_if<FlowchartContent>(&graph.content)) {
        nodes = &flow->nodes, edges = &flow->edges, groups = &flow->groups;
    } else if (const auto* state = std::get_if<StateDiagramContent>(&graph.content)) {
        nodes = &state->nodes, edges = &state->edges, groups = &state->groups;
    }
    // The three pointers are set together, so testing nodes also covers the later use of edges and
    // groups.
    if (!nodes || nodes->empty())
        return;
    painter.save();
    fitDiagram(painter, graph.width, graph.height, bounds);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGroups(*groups, painter);
    // Points and styles are worked out once because the line pass and the arrow head pass both
    // need them.
    std::vector<std::pair<std::vector<QPointF>, EdgeStyle>> routes;
    routes.reserve(edges->size());
    for (const auto& edge : *edges)
        routes.emplace_back(pointsOf(edge), edgeStyleOf(edge));
    for (const auto& [points, style] : routes)
        edgeRenderer_.drawEdgePath(points, style, painter, theme_);
    // Heads wait until every line is down, so that no later edge is painted across an earlier
    // edge's head.
    for (const auto& [points, style] : routes)
        edgeRenderer_.drawArrowHeads(points, style, painter, theme_);
    // Shapes come after the edges, so a filled shape covers any part of a line that runs inside
    // its box.
    for (const auto& node : *nodes)
        shapeRenderer_.drawShape(node.shape, QRectF(node.x, node.y, node.width, node.height),
                                 node.inlineStyle, painter, theme_);
    const QFont nodeFont = config_.nodeLabelFont();
    for (const auto& node : *nodes) {
        if (node.label.empty())
            continue;
        const QString label = toQString(node.label);
        const QColor colour = theme_.nodeTextColor(node.inlineStyle);
        const QRectF box(node.x, node.y, node.width, node.height);
        // Multi-line text is laid out in the node's box less 4 at each side and 2 above and below,
        // so a 100 by 40 node leaves 92 by 36. A single line is just centred on the box.
        if (label.contains(QLatin1Char('\n')))
            labelRenderer_.drawMultilineText(label, box.adjusted(4, 2, -4, -2), painter, colour,
                                             nodeFont, TextAlignment::center);
        else
            drawCentredLabel(label, box.center(), painter, colour, nodeFont);
    }
    for (const auto& edge : *edges)
        if (edge.label && !edge.label->empty() && edge.labelPosition)
            drawEdgeLabel(toQString(*edge.label),
                          QPointF(edge.labelPosition->x, edge.labelPosition->y), painter);
    drawGroupLabels(*groups, painter);
    painter.restore();
}

} // namespace mermaid::native
