// Diagrams of the kinds real projects keep in their READMEs (CI pipelines, sign-in flows, schemas,
// state machines, architecture graphs of 60 nodes), each checked for what a reader sees at once:
// lines through boxes, lines leaving their frame, labels on shapes or on each other, arrows that
// are not there, and text drawings that do not read as written.

#include "DiagramCli.hpp"
#include "mermaid/ParseTestSupport.hpp"
#include "mermaid/RandomFlowchart.hpp"
#include "mermaid/TracedLines.hpp"
#include "mermaid/layout/ClassLayout.hpp"
#include "mermaid/layout/ErLayout.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/FrontMatter.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagram.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "mermaid/text/EdgeDrawing.hpp"
#include "mermaid/text/GraphConversion.hpp"
#include "mermaid/text/GridPlacement.hpp"
#include "mermaid/text/TextOutput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {
namespace diagram_corpus {

namespace fs = std::filesystem;

struct Pt {
    double x = 0, y = 0;
};

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string name;

    Box inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d, name}; }
    bool overlaps(const Box& o, double tolerance) const {
        return std::min(x1, o.x1) - std::max(x0, o.x0) > tolerance &&
               std::min(y1, o.y1) - std::max(y0, o.y0) > tolerance;
    }
    bool contains(Pt p, double tolerance) const {
        return p.x >= x0 - tolerance && p.x <= x1 + tolerance && p.y >= y0 - tolerance &&
               p.y <= y1 + tolerance;
    }
};

Box centred(double cx, double cy, double w, double h, std::string name) {
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, std::move(name)};
}

/// True when the segment passes through the box's inside (Liang–Barsky clipping).
bool segmentCrosses(Pt a, Pt b, const Box& box) {
    if (box.x1 <= box.x0 || box.y1 <= box.y0)
        return false;
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x - box.x0, box.x1 - a.x, a.y - box.y0, box.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] <= 0)
                return false;
        } else {
            const double t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    return t1 - t0 > 1e-6;
}

/// The invariants, each a short name the reports use.
enum class Invariant {
    edgeCrossesNode,
    edgeLeavesFrame,
    edgeCrossesTitle,
    diagonal,
    labelOverlap,
    arrowhead,
    textReads,
    textForeignFrame,
    textMergedLines,
    textRelationAway,
    textArrowhead
};

const char* nameOf(Invariant i) {
    switch (i) {
    case Invariant::edgeCrossesNode:
        return "edge crosses a node";
    case Invariant::edgeLeavesFrame:
        return "edge leaves its frame";
    case Invariant::edgeCrossesTitle:
        return "edge crosses a frame's title";
    case Invariant::diagonal:
        return "diagonal piece in an orthogonal drawing";
    case Invariant::labelOverlap:
        return "label overlaps";
    case Invariant::arrowhead:
        return "arrowhead not visible";
    case Invariant::textReads:
        return "text does not read as given";
    case Invariant::textForeignFrame:
        return "text: node inside a foreign frame";
    case Invariant::textMergedLines:
        return "text: lines of unrelated edges run as one";
    case Invariant::textRelationAway:
        return "text: a relation or its label missing, or a label away from its line";
    case Invariant::textArrowhead:
        return "text: an arrowhead away from its line's end or its target";
    }
    return "";
}

struct Report {
    std::vector<std::pair<Invariant, std::string>> found;
    void add(Invariant i, std::string what) { found.emplace_back(i, std::move(what)); }
};

// Segments count as crossing a box only past this inset: an end clipped to the outline, or a line
// grazing a border, is not a crossing.
constexpr double kInset = 2;

void checkSegments(Report& r, const std::string& edge, const std::vector<Pt>& points,
                   const std::vector<Box>& boxes, const std::set<std::string>& ends) {
    for (const Box& box : boxes) {
        if (ends.contains(box.name))
            continue;
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            if (segmentCrosses(points[k], points[k + 1], box.inset(kInset))) {
                r.add(Invariant::edgeCrossesNode, edge + " through " + box.name);
                break;
            }
    }
}

/// Orthogonal drawings run in level and upright pieces only.
void checkOrthogonal(Report& r, const std::string& edge, const std::vector<Pt>& points) {
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
        if (std::fabs(points[k].x - points[k + 1].x) > 0.5 &&
            std::fabs(points[k].y - points[k + 1].y) > 0.5) {
            r.add(Invariant::diagonal, edge + " piece " + std::to_string(k));
            return;
        }
}

void checkLabels(Report& r, const std::vector<Box>& labels, const std::vector<Box>& boxes) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (const Box& box : boxes)
            if (labels[i].overlaps(box, 1))
                r.add(Invariant::labelOverlap, "label '" + labels[i].name + "' on " + box.name);
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            if (labels[i].overlaps(labels[j], 1))
                r.add(Invariant::labelOverlap,
                      "label '" + labels[i].name + "' on label '" + labels[j].name + "'");
    }
}

// An arrowhead is 8 units long; it shows when the line ends on its node's outline (not inside the
// box) with a last piece that gives it a direction, and no label sits on it.
/// Whether the point lies well inside the node's outline: its box, or for a diamond the
/// rhombus within it.
bool deepInside(const Box& node, const std::string& shape, Pt p) {
    const Box inner = node.inset(kInset + 1);
    if (!inner.contains(p, 0))
        return false;
    if (shape != "diamond")
        return true;
    const double cx = (node.x0 + node.x1) / 2, cy = (node.y0 + node.y1) / 2;
    const double hw = (node.x1 - node.x0) / 2, hh = (node.y1 - node.y0) / 2;
    return std::fabs(p.x - cx) / hw + std::fabs(p.y - cy) / hh <
           1 - (kInset + 1) / std::min(hw, hh);
}

void checkArrowhead(Report& r, const std::string& edge, Pt tip, Pt before, const Box* node,
                    const std::string& shape, const std::vector<Box>& labels) {
    const double len = std::hypot(tip.x - before.x, tip.y - before.y);
    if (len < 1) {
        r.add(Invariant::arrowhead, edge + ": no direction at its end");
        return;
    }
    if (node && deepInside(*node, shape, tip))
        r.add(Invariant::arrowhead, edge + ": ends inside " + node->name);
    const Pt back{tip.x - (tip.x - before.x) / len * 8, tip.y - (tip.y - before.y) / len * 8};
    const Box head{std::min(tip.x, back.x) - 2, std::min(tip.y, back.y) - 2,
                   std::max(tip.x, back.x) + 2, std::max(tip.y, back.y) + 2, edge};
    for (const Box& label : labels)
        if (head.overlaps(label, 0.5))
            r.add(Invariant::arrowhead, edge + ": label '" + label.name + "' on its arrowhead");
}

// ---- flowcharts and state diagrams ----

using mermaid::graph::MermaidSubgraph;
using mermaid::graph::SubgraphList;

void subgraphChains(const SubgraphList& list, std::vector<std::string>& chain,
                    std::map<std::string, std::vector<std::string>>& nodeChains,
                    std::map<std::string, std::vector<std::string>>& groupChains) {
    for (const auto& sub : list) {
        groupChains[sub->id] = chain;
        chain.push_back(sub->id);
        for (const auto& id : sub->nodeIds)
            if (!nodeChains.contains(id) || nodeChains[id].size() < chain.size())
                nodeChains[id] = chain;
        subgraphChains(sub->children, chain, nodeChains, groupChains);
        chain.pop_back();
    }
}

void flattenGroups(const std::vector<mermaid::PositionedGroupPayload>& list,
                   std::map<std::string, Box>& out, std::vector<Box>& titles) {
    for (const auto& g : list) {
        out[g.id] = {g.x, g.y, g.x + g.width, g.y + g.height, g.id};
        // The title as the SVG and the native drawing set it: 12 units bold, from 12 units
        // inside the frame's left side, its lines centred on the middle of the header band.
        if (!g.label.empty()) {
            const auto metrics = mermaid::measureMultilineText(g.label, 12, 600);
            const double middle = g.y + g.headerHeight / 2;
            titles.push_back({g.x + 12, middle - metrics.height / 2, g.x + 12 + metrics.width,
                              middle + metrics.height / 2, g.id});
        }
        flattenGroups(g.children, out, titles);
    }
}

void checkGraph(Report& r, const mermaid::MermaidGraph& parsed) {
    const auto& model = std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload);
    const mermaid::PositionedGraph laid =
        mermaid::layoutGraphSync(parsed, mermaid::RenderOptions{});
    const auto* flow = std::get_if<mermaid::FlowchartContent>(&laid.content);
    const auto* state = std::get_if<mermaid::StateDiagramContent>(&laid.content);
    const auto& nodes = flow ? flow->nodes : state->nodes;
    const auto& edges = flow ? flow->edges : state->edges;
    const auto& groups = flow ? flow->groups : state->groups;

    std::vector<Box> boxes;
    std::map<std::string, Box> byId;
    std::map<std::string, std::string> shapes;
    for (const auto& n : nodes) {
        boxes.push_back({n.x, n.y, n.x + n.width, n.y + n.height, n.id});
        byId[n.id] = boxes.back();
        shapes[n.id] = n.shape;
    }
    std::map<std::string, Box> frames;
    std::vector<Box> titles;
    flattenGroups(groups, frames, titles);
    std::map<std::string, std::vector<std::string>> nodeChains, groupChains;
    std::vector<std::string> chain;
    subgraphChains(model.subgraphs, chain, nodeChains, groupChains);
    const auto chainOf = [&](const std::string& id) {
        if (groupChains.contains(id))
            return groupChains[id];
        return nodeChains.contains(id) ? nodeChains[id] : std::vector<std::string>{};
    };

    std::vector<Box> labels;
    for (const auto& e : edges) {
        if (!e.label || e.label->empty() || e.points.size() < 2)
            continue;
        Pt anchor{e.labelPosition ? e.labelPosition->x : 0,
                  e.labelPosition ? e.labelPosition->y : 0};
        const auto metrics = mermaid::measureMultilineText(*e.label, 11, 400);
        labels.push_back(
            centred(anchor.x, anchor.y, metrics.width + 16, metrics.height + 16, *e.label));
    }
    checkLabels(r, labels, boxes);

    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto& e = edges[i];
        const std::string name = e.source + "->" + e.target;
        std::vector<Pt> points;
        for (const auto& p : e.points)
            points.push_back({p.x, p.y});
        if (points.size() < 2) {
            r.add(Invariant::arrowhead, name + ": no route");
            continue;
        }
        checkSegments(r, name, points, boxes, {e.source, e.target});
        checkOrthogonal(r, name, points);
        // A line through a frame's title hides the words it crosses.
        for (const Box& title : titles)
            for (std::size_t k = 0; k + 1 < points.size(); ++k)
                if (segmentCrosses(points[k], points[k + 1], title)) {
                    r.add(Invariant::edgeCrossesTitle,
                          name + " through the title of " + title.name);
                    break;
                }
        // Both ends inside one subgraph: the whole route stays in its frame.
        const auto a = chainOf(e.source), b = chainOf(e.target);
        std::size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common])
            ++common;
        if (common > 0 && frames.contains(a[common - 1])) {
            const Box& frame = frames[a[common - 1]];
            for (const Pt& p : points)
                if (!frame.contains(p, 1)) {
                    r.add(Invariant::edgeLeavesFrame, name + " leaves " + frame.name);
                    break;
                }
        }
        if (e.hasArrowEnd)
            checkArrowhead(r, name, points.back(), points[points.size() - 2],
                           byId.contains(e.target) ? &byId[e.target] : nullptr, shapes[e.target],
                           labels);
        if (e.hasArrowStart)
            checkArrowhead(r, name + " (start)", points.front(), points[1],
                           byId.contains(e.source) ? &byId[e.source] : nullptr, shapes[e.source],
                           labels);
    }
}

// ---- class and ER diagrams ----

void checkClass(Report& r, const mermaid::ClassDiagram& diagram) {
    const auto laid = mermaid::layoutClassDiagramSync(diagram, mermaid::RenderOptions{});
    std::vector<Box> boxes;
    for (const auto& c : laid.classes)
        boxes.push_back({c.x, c.y, c.x + c.width, c.y + c.height, c.id});
    std::vector<Box> labels;
    const auto text = [&](const std::string& t, double x, double y) {
        // A label of several lines (br tags) is as wide as its widest.
        const auto metrics = mermaid::measureMultilineText(mermaid::normalizeBrTags(t), 11, 400);
        labels.push_back(centred(x, y, metrics.width, std::max(13.0, metrics.height), t));
    };
    for (const auto& rel : laid.relationships) {
        const std::size_t n = rel.points.size();
        if (n < 2)
            continue;
        if (rel.label && !rel.label->empty()) {
            const auto anchor = rel.labelPosition ? *rel.labelPosition : rel.points[n / 2];
            text(*rel.label, anchor.x, anchor.y - 8);
        }
        const auto cardinality = [&](const std::string& t, mermaid::ClassPoint e,
                                     mermaid::ClassPoint q) {
            const double dx = q.x - e.x, dy = q.y - e.y;
            const bool horizontal = std::fabs(dy) < std::fabs(dx);
            text(t, e.x + (horizontal && dx > 0 ? 14 : -14),
                 e.y + (horizontal ? -10 : (dy > 0 ? 14 : -14)));
        };
        if (rel.fromCardinality && !rel.fromCardinality->empty())
            cardinality(*rel.fromCardinality, rel.points[0], rel.points[1]);
        if (rel.toCardinality && !rel.toCardinality->empty())
            cardinality(*rel.toCardinality, rel.points[n - 1], rel.points[n - 2]);
    }
    checkLabels(r, labels, boxes);
    for (const auto& rel : laid.relationships) {
        std::vector<Pt> points;
        for (const auto& p : rel.points)
            points.push_back({p.x, p.y});
        const std::string name = rel.from + "--" + rel.to;
        checkSegments(r, name, points, boxes, {rel.from, rel.to});
        checkOrthogonal(r, name, points);
        // Class labels have no background: a line through one strikes the text out.
        checkSegments(r, name, points, labels, {});
    }
}

void checkEr(Report& r, const mermaid::ErDiagram& diagram) {
    const auto laid = mermaid::layoutErDiagramSync(diagram, mermaid::RenderOptions{});
    std::vector<Box> boxes;
    for (const auto& e : laid.entities)
        boxes.push_back({e.x, e.y, e.x + e.width, e.y + e.height, e.id});
    std::vector<Box> labels;
    for (const auto& rel : laid.relationships) {
        if (rel.label.empty() || rel.points.size() < 2)
            continue;
        // The writer's midpoint by length.
        double total = 0;
        for (std::size_t k = 1; k < rel.points.size(); ++k)
            total += std::hypot(rel.points[k].x - rel.points[k - 1].x,
                                rel.points[k].y - rel.points[k - 1].y);
        Pt m{rel.points.back().x, rel.points.back().y};
        double walked = 0;
        for (std::size_t k = 1; k < rel.points.size(); ++k) {
            const auto &p = rel.points[k - 1], &q = rel.points[k];
            const double len = std::hypot(q.x - p.x, q.y - p.y);
            if (walked + len >= total / 2 && len > 0) {
                const double t = (total / 2 - walked) / len;
                m = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
                break;
            }
            walked += len;
        }
        const auto metrics = mermaid::measureMultilineText(rel.label, 11, 400);
        labels.push_back(centred(m.x, m.y, metrics.width + 8, metrics.height + 6, rel.label));
    }
    checkLabels(r, labels, boxes);
    for (const auto& rel : laid.relationships) {
        std::vector<Pt> points;
        for (const auto& p : rel.points)
            points.push_back({p.x, p.y});
        checkSegments(r, rel.entity1 + "--" + rel.entity2, points, boxes,
                      {rel.entity1, rel.entity2});
        checkOrthogonal(r, rel.entity1 + "--" + rel.entity2, points);
    }
}

// ---- sequence diagrams ----

void checkSequence(Report& r, const mermaid::SequenceDiagram& diagram) {
    const auto laid = mermaid::layoutSequenceDiagram(diagram, mermaid::RenderOptions{});
    std::vector<Box> shapes; // actor boxes and names, notes
    for (const auto& a : laid.actors) {
        const double nameY = a.type == "actor" ? a.y + a.height + 14 : a.y + a.height / 2;
        shapes.push_back(centred(a.x, nameY, mermaid::measureTextWidth(a.label, 13, 500), 15,
                                 "actor name " + a.label));
    }
    for (const auto& n : laid.notes)
        shapes.push_back({n.x, n.y, n.x + n.width, n.y + n.height, "note " + n.text});
    std::vector<Box> labels;
    for (const auto& m : laid.messages) {
        if (m.label.empty())
            continue;
        const double w = mermaid::measureTextWidth(m.label, 11, 400);
        if (m.isSelf)
            labels.push_back({m.x1 + 38, m.y + 10 - 6.5, m.x1 + 38 + w, m.y + 10 + 6.5, m.label});
        else
            labels.push_back(centred((m.x1 + m.x2) / 2, m.y - 6, w, 13, m.label));
    }
    for (const auto& b : laid.blocks) {
        if (b.type == "rect")
            continue; // a background, without a title
        const std::string title = b.label.empty() ? b.type : b.type + " [" + b.label + "]";
        labels.push_back({b.x, b.y, b.x + 16 + mermaid::measureTextWidth(title, 11, 600), b.y + 18,
                          "title " + title});
    }
    checkLabels(r, labels, shapes);
    // Message lines under names, notes and frame titles.
    for (const auto& m : laid.messages) {
        std::vector<Pt> line = m.isSelf ? std::vector<Pt>{{m.x1, m.y},
                                                          {m.x1 + 30, m.y},
                                                          {m.x1 + 30, m.y + 20},
                                                          {m.x2, m.y + 20}}
                                        : std::vector<Pt>{{m.x1, m.y}, {m.x2, m.y}};
        checkSegments(r, "message '" + m.label + "'", line, shapes, {});
    }
    // Activation bars do not cover message labels (frames with their titles are drawn over
    // the bars).
    for (const auto& act : laid.activations) {
        const Box bar{act.x, act.topY, act.x + act.width, act.bottomY, "bar of " + act.actorId};
        for (const Box& label : labels)
            if (bar.overlaps(label, 1) && label.name.rfind("title ", 0) != 0)
                r.add(Invariant::labelOverlap, bar.name + " over " + label.name);
    }
    // A note or a self-message label lies wholly inside or wholly outside each frame.
    std::vector<Box> inner;
    for (const auto& n : laid.notes)
        inner.push_back({n.x, n.y, n.x + n.width, n.y + n.height, "note " + n.text});
    for (const auto& m : laid.messages)
        if (m.isSelf && !m.label.empty())
            inner.push_back({m.x1, m.y, m.x1 + 38 + mermaid::measureTextWidth(m.label, 11, 400),
                             m.y + 20, "self message " + m.label});
    for (const auto& b : laid.blocks) {
        const Box frame{b.x, b.y, b.x + b.width, b.y + b.height, b.type};
        for (const Box& box : inner) {
            const bool inside =
                frame.contains({box.x0, box.y0}, 0.5) && frame.contains({box.x1, box.y1}, 0.5);
            if (!inside && frame.overlaps(box, 0.5))
                r.add(Invariant::labelOverlap, box.name + " across the border of " + b.type);
        }
    }
}

// ---- text output ----

/// Whether the drawing has the text on one line, as given.
bool reads(const std::string& drawing, const std::string& text) {
    std::istringstream lines(drawing);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void expectReads(Report& r, const std::string& drawing, const std::string& text) {
    if (text.empty())
        return;
    std::istringstream parts(text);
    for (std::string line; std::getline(parts, line);)
        if (!reads(drawing, line))
            r.add(Invariant::textReads, "'" + line + "'");
}

/// Each one-line label reads apart from other text, as often as edges carry it: with no letter
/// or digit right before or after it ("stop" and "stop" written over each other read "stoptop").
void expectApart(Report& r, const std::string& drawing,
                 const std::map<std::string, std::size_t>& labels) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (const auto& [label, count] : labels) {
        if (label.empty() || label.find('\n') != std::string::npos)
            continue;
        std::size_t apart = 0;
        std::istringstream lines(drawing);
        for (std::string line; std::getline(lines, line);)
            for (std::size_t at = line.find(label); at != std::string::npos;
                 at = line.find(label, at + 1))
                if ((at == 0 || !word(line[at - 1])) &&
                    (at + label.size() >= line.size() || !word(line[at + label.size()])))
                    ++apart;
        if (apart < count)
            r.add(Invariant::textReads, "'" + label + "' runs into other text");
    }
}

using mermaid_test::cellName;
using mermaid_test::sharedCell;

/// In the text drawing, two edges that share no end meet only where they cross. Edges that share
/// an end may merge: that only joins their lines where they go to one place anyway.
void checkTextLines(Report& r, mermaid::text::AsciiGraph& graph) {
    using namespace mermaid::text;
    using Mark = LineMark;
    static const std::set<std::string> levelGlyphs = {"─", "━", "┄", "╌", "-", "=", "."};
    static const std::set<std::string> uprightGlyphs = {"│", "┃", "┆", "┊", "|", "H", ":"};
    std::vector<std::map<std::pair<long long, long long>, Mark>> marks(graph.edges.size());
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const auto layers = drawArrow(graph, graph.edges[i]);
        for (const EdgeLayer::Cell* cell : layers[0].finalCells()) {
            Mark& m = marks[i][{cell->x, cell->y}];
            m.level = m.level || levelGlyphs.contains(cell->ch);
            m.upright = m.upright || uprightGlyphs.contains(cell->ch);
        }
        for (const EdgeLayer::Cell* cell : layers[4].finalCells())
            marks[i][{cell->x, cell->y}].turn = true;
    }
    const auto end = [&graph](std::size_t node, const std::optional<std::size_t>& subgraph) {
        return subgraph ? "subgraph " + graph.subgraphs[*subgraph].name
                        : "node " + graph.nodes[node].name;
    };
    for (std::size_t i = 0; i < graph.edges.size(); ++i)
        for (std::size_t j = i + 1; j < graph.edges.size(); ++j) {
            const AsciiEdge &a = graph.edges[i], &b = graph.edges[j];
            const std::set<std::string> ends = {end(a.from, a.fromSubgraph),
                                                end(a.to, a.toSubgraph)};
            if (ends.contains(end(b.from, b.fromSubgraph)) ||
                ends.contains(end(b.to, b.toSubgraph)))
                continue;
            if (const auto at = sharedCell(marks[i], marks[j]))
                r.add(Invariant::textMergedLines,
                      graph.nodes[a.from].name + "->" + graph.nodes[a.to].name + " and " +
                          graph.nodes[b.from].name + "->" + graph.nodes[b.to].name + " at " +
                          cellName(*at));
        }
}

/// In the text drawing, each arrowhead ends its own line against what its edge points at: the
/// cell past the head lies on the target node's box or the target frame's border, and no other
/// edge's line runs through the head's cell. A head set on another edge's line
/// ("└──────►───────┤"), or left a cell short of its frame, points at nothing.
void checkTextArrowheads(Report& r, mermaid::text::AsciiGraph& graph) {
    using namespace mermaid::text;
    using Cell = std::pair<long long, long long>;
    struct Head {
        Cell at;
        std::string glyph;
        bool atStart = false;
    };
    static const std::map<std::string, Cell> pointing = {
        {"►", {1, 0}}, {"◄", {-1, 0}}, {"▲", {0, -1}}, {"▼", {0, 1}}};
    std::vector<std::set<Cell>> lines(graph.edges.size());
    std::vector<std::vector<Head>> heads(graph.edges.size());
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const auto layers = drawArrow(graph, graph.edges[i]);
        for (const std::size_t k : {0, 1, 4})
            for (const EdgeLayer::Cell* cell : layers[k].finalCells())
                lines[i].insert({cell->x, cell->y});
        for (const std::size_t k : {2, 3})
            for (const EdgeLayer::Cell* cell : layers[k].finalCells())
                heads[i].push_back({{cell->x, cell->y}, cell->ch, k == 3});
    }
    const auto onTarget = [&graph](const AsciiEdge& e, bool atStart, Cell c) {
        const std::optional<std::size_t> frame = atStart ? e.fromSubgraph : e.toSubgraph;
        const bool wholeFrame = frame && !(atStart ? e.toOwnFrame : e.fromOwnFrame);
        if (wholeFrame) {
            const AsciiSubgraph& s = graph.subgraphs[*frame];
            const bool across = c.first >= s.minX && c.first <= s.maxX;
            const bool along = c.second >= s.minY && c.second <= s.maxY;
            return (across && (c.second == s.minY || c.second == s.maxY)) ||
                   (along && (c.first == s.minX || c.first == s.maxX));
        }
        const AsciiNode& node = graph.nodes[atStart ? e.from : e.to];
        if (!node.drawingCoord || !node.drawing)
            return false;
        const auto [w, h] = getCanvasSize(*node.drawing);
        return c.first >= node.drawingCoord->x && c.first <= node.drawingCoord->x + w &&
               c.second >= node.drawingCoord->y && c.second <= node.drawingCoord->y + h;
    };
    const auto end = [&graph](std::size_t node, const std::optional<std::size_t>& subgraph) {
        return subgraph ? "subgraph " + graph.subgraphs[*subgraph].name
                        : "node " + graph.nodes[node].name;
    };
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const AsciiEdge& e = graph.edges[i];
        const std::string name = graph.nodes[e.from].name + "->" + graph.nodes[e.to].name;
        for (const Head& head : heads[i]) {
            const auto way = pointing.find(head.glyph);
            if (way == pointing.end()) {
                r.add(Invariant::textArrowhead, name + ": head '" + head.glyph + "' at " +
                                                    cellName(head.at) + " points no straight way");
                continue;
            }
            const Cell past{head.at.first + way->second.first, head.at.second + way->second.second};
            if (!onTarget(e, head.atStart, past))
                r.add(Invariant::textArrowhead,
                      name + ": head at " + cellName(head.at) + " does not reach its target");
            // Lines into or out of the place the head points at may run into it with the head:
            // they join there anyway. Any other line the head would cut.
            const auto target =
                end(head.atStart ? e.from : e.to, head.atStart ? e.fromSubgraph : e.toSubgraph);
            for (std::size_t j = 0; j < graph.edges.size(); ++j) {
                const AsciiEdge& other = graph.edges[j];
                if (j == i || !lines[j].contains(head.at) ||
                    end(other.from, other.fromSubgraph) == target ||
                    end(other.to, other.toSubgraph) == target)
                    continue;
                r.add(Invariant::textArrowhead,
                      name + ": head at " + cellName(head.at) + " on the line of " +
                          graph.nodes[other.from].name + "->" + graph.nodes[other.to].name);
            }
        }
    }
}

/// The same of the relations' lines of a boxed diagram, in both character sets, and more: two
/// lines without a box in common never run end to end either.
void checkBoxedLines(Report& r, const std::function<std::vector<mermaid::text::TracedLine>(
                                    const mermaid::text::AsciiConfig&)>& trace) {
    for (const bool ascii : {false, true}) {
        mermaid::text::AsciiConfig config;
        config.useAscii = ascii;
        for (const std::string& what : mermaid_test::unrelatedLinesThatMeet(trace(config)))
            r.add(Invariant::textMergedLines, what + (ascii ? " (ASCII)" : ""));
    }
}

/// Every relation the SVG draws has its line in the text drawing, in both character sets, and
/// every label it writes stands beside its own line: a relation to its own class or a further
/// one between the same two classes lost its line and label, or set the label beside another.
void checkRelationsDrawn(
    Report& r, const mermaid::ClassDiagram& diagram,
    const std::function<std::vector<mermaid::text::TracedLine>(const mermaid::text::AsciiConfig&)>&
        trace) {
    const auto laid = mermaid::layoutClassDiagramSync(diagram, mermaid::RenderOptions{});
    std::vector<std::string> labels;
    for (const auto& rel : diagram.relationships)
        labels.push_back(rel.label.value_or(""));
    for (const bool ascii : {false, true}) {
        mermaid::text::AsciiConfig config;
        config.useAscii = ascii;
        const auto lines = trace(config);
        const std::string set = ascii ? " (ASCII)" : "";
        if (lines.size() != laid.relationships.size()) {
            r.add(Invariant::textRelationAway, std::to_string(lines.size()) + " of " +
                                                   std::to_string(laid.relationships.size()) +
                                                   " relations drawn" + set);
            continue;
        }
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].cells.empty())
                r.add(Invariant::textRelationAway,
                      lines[i].from + "--" + lines[i].to + " has no line" + set);
        for (const std::string& what : mermaid_test::labelsAwayFromTheirLines(lines, labels))
            r.add(Invariant::textRelationAway, what + set);
    }
}

/// Each traced label whose letters the drawing does not show where they were written: a lifeline,
/// a frame or another line drawn across it ("docker bui│d api").
void checkLabelLetters(Report& r, const std::string& drawing,
                       const std::vector<mermaid::text::TracedLine>& lines,
                       const std::vector<std::string>& labels) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t at = 0; at <= drawing.size();) {
        const std::size_t end = std::min(drawing.find('\n', at), drawing.size());
        rows.push_back(mermaid::text::characters(std::string_view(drawing).substr(at, end - at)));
        at = end + 1;
    }
    for (std::size_t i = 0; i < lines.size() && i < labels.size(); ++i) {
        std::vector<std::string> letters;
        for (const std::string& line : mermaid::text::splitLines(labels[i]))
            for (std::string& c : mermaid::text::characters(line))
                letters.push_back(std::move(c));
        if (letters.size() != lines[i].label.size())
            continue;
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const auto [x, y] = lines[i].label[k];
            const bool shown = y >= 0 && static_cast<std::size_t>(y) < rows.size() && x >= 0 &&
                               static_cast<std::size_t>(x) < rows[y].size() &&
                               rows[y][x] == letters[k];
            if (!shown) {
                r.add(Invariant::textRelationAway, lines[i].from + "--" + lines[i].to + " '" +
                                                       labels[i] + "' overdrawn at " +
                                                       cellName({x, y}));
                break;
            }
        }
    }
}

/// Every labelled edge's label stands beside its own line in the text drawing, not beside
/// another's: an edge to a composite state both ways, or one of two edges between a pair, set
/// its label by the other's line.
void checkTextLabels(Report& r, const mermaid::text::AsciiGraph& graph) {
    using namespace mermaid::text;
    std::vector<TracedLine> lines;
    std::vector<std::string> labels;
    for (const AsciiEdge& e : graph.edges) {
        const auto layers = drawArrow(graph, e);
        TracedLine& line = lines.emplace_back(
            TracedLine{graph.nodes[e.from].name, graph.nodes[e.to].name, {}, {}});
        for (const std::size_t k : {0, 1, 2, 3, 4})
            for (const EdgeLayer::Cell* cell : layers[k].finalCells())
                line.cells[{cell->x, cell->y}].level = true;
        for (const EdgeLayer::Cell* cell : layers[5].finalCells())
            if (cell->ch != " ")
                line.label.emplace_back(cell->x, cell->y);
        labels.push_back(e.text);
    }
    for (const std::string& what : mermaid_test::labelsAwayFromTheirLines(lines, labels, true))
        r.add(Invariant::textRelationAway, what);
}

/// In the text drawing of a flowchart or state diagram, no node box overlaps the frame of a
/// subgraph it does not belong to.
void checkTextFrames(Report& r, const mermaid::graph::MermaidGraph& model) {
    using namespace mermaid::text;
    AsciiConfig config;
    config.graphDirection = model.direction == mermaid::graph::Direction::LR ||
                                    model.direction == mermaid::graph::Direction::RL
                                ? "LR"
                                : "TD";
    AsciiGraph graph = convertToAsciiGraph(model, config);
    createMapping(graph);
    for (const auto& [node, frame] : nodesInForeignFrames(graph))
        r.add(Invariant::textForeignFrame,
              graph.nodes[node].name + " in " + graph.subgraphs[frame].name);
    checkTextLines(r, graph);
    checkTextArrowheads(r, graph);
    checkTextLabels(r, graph);
}

void checkText(Report& r, const std::string& source, const mermaid::MermaidGraph& parsed) {
    const std::string drawing = mermaid::text::renderMermaidASCII(source);
    switch (parsed.type) {
    case mermaid::DiagramType::flowchart:
    case mermaid::DiagramType::stateDiagram: {
        const auto& model = std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload);
        for (const auto& [id, node] : model.nodesById())
            if (node.label.find('<') == std::string::npos)
                expectReads(r, drawing, node.label);
        std::map<std::string, std::size_t> labels;
        for (const auto& e : model.edges)
            if (e.label) {
                expectReads(r, drawing, *e.label);
                ++labels[*e.label];
            }
        expectApart(r, drawing, labels);
        checkTextFrames(r, model);
        break;
    }
    case mermaid::DiagramType::erDiagram: {
        const auto& er = std::any_cast<const mermaid::ErDiagram&>(parsed.payload);
        for (const auto& entity : er.entities) {
            expectReads(r, drawing, entity.label);
            for (const auto& a : entity.attributes) {
                expectReads(r, drawing, a.type);
                expectReads(r, drawing, a.name);
            }
        }
        // A relation of an entity to itself draws only its two markers, no label.
        for (const auto& rel : er.relationships)
            if (rel.entity1 != rel.entity2)
                expectReads(r, drawing, rel.label);
        const auto trace = [&source](const mermaid::text::AsciiConfig& config) {
            return mermaid::text::traceErLines(mermaid::linetext::normalizeLineEnds(source),
                                               config);
        };
        checkBoxedLines(r, trace);
        // A relation of an entity to itself has no line: its markers stand beside the box.
        std::vector<std::string> labels;
        for (const auto& rel : er.relationships)
            if (rel.entity1 != rel.entity2)
                labels.push_back(rel.label);
        const auto lines = trace(mermaid::text::AsciiConfig{});
        for (const std::string& what : mermaid_test::labelsAwayFromTheirLines(lines, labels, true))
            r.add(Invariant::textRelationAway, what);
        checkLabelLetters(r, drawing, lines, labels);
        break;
    }
    case mermaid::DiagramType::classDiagram: {
        const auto& cls = std::any_cast<const mermaid::ClassDiagram&>(parsed.payload);
        for (const auto& c : cls.classes) {
            expectReads(r, drawing, c.label);
            for (const auto& m : c.attributes)
                expectReads(r, drawing, m.name);
            for (const auto& m : c.methods)
                expectReads(r, drawing, m.name);
        }
        for (const auto& rel : cls.relationships)
            if (rel.label)
                expectReads(r, drawing, *rel.label);
        // Read with the line ends the text entry hands on: one real diagram breaks its lines
        // with U+2028.
        const auto trace = [&source](const mermaid::text::AsciiConfig& config) {
            return mermaid::text::traceClassLines(mermaid::linetext::normalizeLineEnds(source),
                                                  config);
        };
        checkBoxedLines(r, trace);
        checkRelationsDrawn(r, cls, trace);
        break;
    }
    case mermaid::DiagramType::sequenceDiagram: {
        // Their br tags read as the line breaks they are.
        const mermaid::SequenceDiagram seq =
            mermaid::withLineBreaks(std::any_cast<const mermaid::SequenceDiagram&>(parsed.payload));
        for (const auto& a : seq.actors)
            expectReads(r, drawing, a.label);
        std::vector<std::string> labels;
        for (const auto& m : seq.messages) {
            expectReads(r, drawing, m.label);
            labels.push_back(m.label);
        }
        // Each label stands on its own arrow's row (or in its own loop), whole: traced and held
        // against the drawing of the diagram without its front matter (whose title stands above).
        const std::string normalized = mermaid::linetext::normalizeLineEnds(source);
        const std::string body = mermaid::mermaid_parser::decodeEntities(
            mermaid::withoutDirectives(mermaid::readFrontMatter(normalized).body));
        const auto lines = mermaid::text::traceSequenceLines(body, mermaid::text::AsciiConfig{});
        if (lines.size() != labels.size())
            r.add(Invariant::textRelationAway, std::to_string(lines.size()) + " of " +
                                                   std::to_string(labels.size()) +
                                                   " messages drawn");
        else {
            for (const std::string& what :
                 mermaid_test::labelsAwayFromTheirLines(lines, labels, true))
                r.add(Invariant::textRelationAway, what);
            checkLabelLetters(r, mermaid::text::renderMermaidASCII(body), lines, labels);
        }
        break;
    }
    case mermaid::DiagramType::xyChart:
        break;
    }
}

Report checkDiagram(const std::string& source) {
    Report r;
    const mermaid::MermaidGraph parsed = mermaid::parseDiagram(source);
    switch (parsed.type) {
    case mermaid::DiagramType::flowchart:
    case mermaid::DiagramType::stateDiagram:
        checkGraph(r, parsed);
        break;
    case mermaid::DiagramType::classDiagram:
        checkClass(r, std::any_cast<const mermaid::ClassDiagram&>(parsed.payload));
        break;
    case mermaid::DiagramType::erDiagram:
        checkEr(r, std::any_cast<const mermaid::ErDiagram&>(parsed.payload));
        break;
    case mermaid::DiagramType::sequenceDiagram:
        checkSequence(r, std::any_cast<const mermaid::SequenceDiagram&>(parsed.payload));
        break;
    case mermaid::DiagramType::xyChart:
        break;
    }
    checkText(r, source, parsed);
    // Both outputs are written whole.
    EXPECT_NE(mermaid::renderMermaidSVG(source, mermaid::RenderOptions{}).find("</svg>"),
              std::string::npos);
    return r;
}

/// The diagrams of both folders that keep them, named by folder and file.
std::vector<fs::path> corpus() {
    std::vector<fs::path> files;
    for (const char* folder : {"tests/mermaid/corpus", "tests/mermaid/real"})
        for (const auto& entry : fs::directory_iterator(fs::path(TOLVAN_SOURCE_DIR) / folder))
            if (entry.path().extension() == ".mmd")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

using mermaid_test::readFile;

TEST(DiagramCorpus, EveryKindIsThere) {
    std::map<mermaid::DiagramType, int> kinds;
    const auto files = corpus();
    for (const auto& file : files)
        ++kinds[mermaid::parseDiagram(readFile(file)).type];
    EXPECT_GE(files.size(), 30u);
    EXPECT_EQ(kinds.size(), 6u);
}

/// A fault not mended yet, with the reason.
struct KnownFailure {
    const char* diagram;
    Invariant invariant;
    const char* reason;
};

/// Faults not mended yet. A listed pair that no longer fails fails the test, so the list only
/// shrinks.
const std::vector<KnownFailure> kStillFailing = {};

TEST(DiagramCorpus, InvariantsHold) {
    std::map<Invariant, int> totals;
    std::set<std::pair<std::string, Invariant>> failing;
    for (const auto& file : corpus()) {
        const std::string name =
            file.parent_path().filename().string() + "/" + file.filename().string();
        SCOPED_TRACE(name);
        const Report r = checkDiagram(readFile(file));
        for (const auto& [invariant, what] : r.found) {
            ++totals[invariant];
            failing.insert({name, invariant});
            bool known = false;
            for (const auto& k : kStillFailing)
                known = known || (name == k.diagram && invariant == k.invariant);
            if (!known)
                ADD_FAILURE() << name << ": " << nameOf(invariant) << ": " << what;
        }
    }
    for (const auto& k : kStillFailing)
        EXPECT_TRUE(failing.contains({k.diagram, k.invariant}))
            << k.diagram << " now keeps '" << nameOf(k.invariant) << "': take it off the list";
    for (const auto& [invariant, count] : totals)
        std::cout << "still failing: " << nameOf(invariant) << ": " << count << '\n';
}

TEST(DiagramCorpus, TextLinesOfUnrelatedEdgesLieApart) {
    // Edges through one gap between nodes where the router found no way apart: each runs in a
    // lane of its own there, so the drawing never joins two of them into one line with a
    // junction. Small drawings of the kinds that did, a dense mesh, and random flowcharts.
    std::string mesh = "graph TD\n";
    for (int i = 0; i < 24; ++i)
        mesh += "  N" + std::to_string(i) + " --> N" + std::to_string((i * 7 + 3) % 24) + "\n  N" +
                std::to_string(i) + " --> N" + std::to_string((i * 13 + 5) % 24) + "\n";
    // Two frames of looping members, each leaving the other a dotted edge: the dotted lines ran
    // along the loops.
    std::string groups = "graph LR\n";
    for (const std::string g : {"0", "1"}) {
        groups += "  subgraph G" + g + " [Group " + g + "]\n";
        for (int i = 0; i < 4; ++i)
            groups += "    G" + g + "N" + std::to_string(i) + " --> G" + g + "N" +
                      std::to_string((i + 1) % 4) + "\n";
        groups += "  end\n";
    }
    groups += "  G0N0 -.-> G1N2\n  G1N0 -.-> G0N2\n";
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"beside a node's side", "graph TD\nA-->C\nB-->C\nA-->D\n"},
        {"solid and dotted from one side", "graph LR\nA-->B\nA-.->C\nD-->B\n"},
        {"in frames", groups},
        {"mesh", mesh},
        {"random 40 TD", mermaid_test::randomFlowchart(1, 40, "TD").source},
        {"random 60 LR", mermaid_test::randomFlowchart(2, 60, "LR").source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Report r;
        const mermaid::MermaidGraph parsed = mermaid::parseDiagram(c.source);
        checkText(r, c.source, parsed);
        if (!r.found.empty())
            ADD_FAILURE() << r.found.size() << " faults, the first " << nameOf(r.found[0].first)
                          << ": " << r.found[0].second << "\n"
                          << mermaid::text::renderMermaidASCII(c.source);
    }
}

TEST(DiagramCorpus, TextArrowheadsEndTheirOwnLinesAtTheirTargets) {
    // Edges both ways between a composite state and the states beside it: each is routed to a
    // member and cut at the frame, and its head went where the cut left the line: a cell short
    // of the frame, beside it pointing past it, or on the line of an edge the other way. Small
    // drawings that showed it, a flowchart's edges to and from a subgraph, and random state
    // diagrams of one or two composites with edges to them and back.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"there and back", "stateDiagram-v2\n  state W {\n    [*] --> F\n  }\n"
                           "  W --> X\n  X --> W\n"},
        {"in, out and back", "stateDiagram-v2\n  [*] --> Idle\n  Idle --> Working : start\n"
                             "  state Working {\n    [*] --> Fetch\n    Fetch --> Build\n"
                             "    Build --> [*]\n  }\n  Working --> Idle : done\n"
                             "  Working --> Failed : error\n  Failed --> Working : retry\n"},
        {"two in from each side", "stateDiagram-v2\n  [*] --> Idle\n  state Check {\n"
                                  "    [*] --> In1\n    In1 --> In2\n    In2 --> [*]\n  }\n"
                                  "  Run --> Check : e0\n  Run --> Check : back0\n"
                                  "  Idle --> Check : e1\n  Idle --> Check : back1\n"},
        {"a subgraph both ways", "graph TD\n  subgraph G [Group]\n    A --> B\n  end\n"
                                 "  C --> G\n  G --> C\n  G --> D\n  D --> G\n"},
    };
    const char* outside[] = {"Idle", "Fail", "Done", "Wait"};
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        std::string source = "stateDiagram-v2\n  [*] --> Idle\n";
        const std::size_t composites = 1 + pick(2);
        for (std::size_t c = 0; c < composites; ++c) {
            const std::string name = "Run" + std::to_string(c);
            source += "  state " + name + " {\n    [*] --> " + name + "A\n    " + name + "A --> " +
                      name + "B\n" + (pick(2) == 0 ? "    " + name + "B --> [*]\n" : "") + "  }\n";
        }
        for (std::size_t k = 0, n = 2 + pick(5); k < n; ++k) {
            const std::string composite = "Run" + std::to_string(pick(composites));
            const std::string other = outside[pick(std::size(outside))];
            const std::string label = pick(3) == 0 ? "" : " : e" + std::to_string(k);
            const bool in = pick(2) == 0;
            source +=
                "  " + (in ? other : composite) + " --> " + (in ? composite : other) + label + "\n";
            // And back, now and then.
            if (pick(2) == 0)
                source += "  " + (in ? composite : other) + " --> " + (in ? other : composite) +
                          " : back" + std::to_string(k) + "\n";
        }
        cases.emplace_back("random " + std::to_string(seed), source);
    }
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        Report r;
        const mermaid::MermaidGraph parsed = mermaid::parseDiagram(source);
        checkText(r, source, parsed);
        if (!r.found.empty())
            ADD_FAILURE() << r.found.size() << " faults, the first " << nameOf(r.found[0].first)
                          << ": " << r.found[0].second << "\n"
                          << source << "\n"
                          << mermaid::text::renderMermaidASCII(source);
    }
}

/// The nodes of a flowchart's text drawing that some edge with a head points into but that have
/// no head beside their box pointing in: a head another line or a box start drew over. Nodes
/// are found by their names (unique, each "N" and a number) inside their boxes.
std::vector<std::string> nodesWithoutTheirHeads(const std::string& drawing,
                                                const std::set<std::string>& pointedAt,
                                                bool ascii) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t at = 0; at <= drawing.size();) {
        const std::size_t end = std::min(drawing.find('\n', at), drawing.size());
        rows.push_back(mermaid::text::characters(std::string_view(drawing).substr(at, end - at)));
        at = end + 1;
    }
    const auto cell = [&rows](long long x, long long y) -> std::string {
        if (y < 0 || y >= static_cast<long long>(rows.size()) || x < 0 ||
            x >= static_cast<long long>(rows[static_cast<std::size_t>(y)].size()))
            return " ";
        return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    };
    const std::set<std::string> side =
        ascii ? std::set<std::string>{"|"} : std::set<std::string>{"│", "├", "┤", "┼"};
    const std::string down = ascii ? "v" : "▼", up = ascii ? "^" : "▲";
    const std::string right = ascii ? ">" : "►", left = ascii ? "<" : "◄";
    std::vector<std::string> missing;
    for (const std::string& name : pointedAt) {
        // The row and column of the name, a blank on each side.
        long long nx = -1, ny = -1;
        for (long long y = 0; y < static_cast<long long>(rows.size()) && nx < 0; ++y)
            for (long long x = 0; x < static_cast<long long>(rows[y].size()) && nx < 0; ++x) {
                std::string word;
                for (long long k = 0; k < static_cast<long long>(name.size()); ++k)
                    word += cell(x + k, y);
                if (word == name && cell(x - 1, y) == " " &&
                    cell(x + static_cast<long long>(name.size()), y) == " ")
                    nx = x, ny = y;
            }
        if (nx < 0) {
            missing.push_back(name + " (not found)");
            continue;
        }
        long long l = nx, r = nx + static_cast<long long>(name.size());
        while (l >= 0 && !side.contains(cell(l, ny)))
            --l;
        while (r < static_cast<long long>(rows[ny].size()) && !side.contains(cell(r, ny)))
            ++r;
        long long t = ny, b = ny;
        while (t >= 0 && side.contains(cell(l, t)))
            --t;
        while (b < static_cast<long long>(rows.size()) && side.contains(cell(l, b)))
            ++b;
        bool head = false;
        for (long long x = l + 1; x < r; ++x)
            head = head || cell(x, t - 1) == down || cell(x, b + 1) == up;
        for (long long y = t + 1; y < b; ++y)
            head = head || cell(l - 1, y) == right || cell(r + 1, y) == left;
        if (!head)
            missing.push_back(name);
    }
    return missing;
}

TEST(DiagramCorpus, EveryNodeAnEdgePointsIntoShowsAHeadInText) {
    // A labelled edge's head lost to a line cell: the line of an edge leaving the node along the
    // same side, started a few cells out, was drawn over it ("│ N4 ├─────┬"); in plain ASCII
    // the head stood. The diagram that showed it and random labelled flowcharts with edges both
    // ways, in both character sets.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"the first found", "graph TD\nN4 --> N3\nN1 -->|l2| N4\nN3 -->|l6| N1\nN4 -->|l8| N2\n"}};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](int n) {
            return std::uniform_int_distribution<int>(0, n - 1)(random);
        };
        const int nodes = 6 + pick(14);
        std::string source = std::string("graph ") + (seed % 3 == 0 ? "LR" : "TD") + "\n";
        for (int k = 0, n = nodes + pick(nodes); k < n; ++k) {
            const int from = pick(nodes);
            const int to = (from + 1 + pick(nodes - 1)) % nodes;
            source += "N" + std::to_string(from) + " -->" +
                      (pick(2) == 0 ? "|l" + std::to_string(k) + "| " : " ") + "N" +
                      std::to_string(to) + "\n";
        }
        cases.emplace_back("random " + std::to_string(seed), source);
    }
    std::size_t pointed = 0, lacking = 0;
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        const auto parsed = mermaid::parseDiagram(source);
        std::set<std::string> pointedAt;
        for (const auto& e :
             std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload).edges)
            if (e.hasArrowEnd && e.source != e.target)
                pointedAt.insert(e.target);
        pointed += 2 * pointedAt.size();
        for (const bool ascii : {false, true}) {
            mermaid::text::AsciiRenderOptions options;
            options.useAscii = ascii;
            const std::string drawing = mermaid::text::renderMermaidASCII(source, options);
            const std::vector<std::string> missing =
                nodesWithoutTheirHeads(drawing, pointedAt, ascii);
            lacking += missing.size();
            if (!missing.empty())
                ADD_FAILURE() << (ascii ? "ASCII: " : "Unicode: ") << missing.size()
                              << " without a head, the first " << missing[0] << "\n"
                              << source << "\n"
                              << drawing;
        }
    }
    std::cout << lacking << " of " << pointed << " nodes pointed into lack their head\n";
}

/// The first place where two relations' lines in a generated diagram run as one (and a label
/// that does not read whole), with the diagram and its drawing.
void expectLinesApart(const char* shape, const std::string& source,
                      std::vector<mermaid::text::TracedLine> (*trace)(
                          std::string_view, const mermaid::text::AsciiConfig&),
                      const char* label = nullptr) {
    Report r;
    checkBoxedLines(r, [&](const mermaid::text::AsciiConfig& c) { return trace(source, c); });
    if (label)
        expectReads(r, mermaid::text::renderMermaidASCII(source), label);
    if (!r.found.empty())
        ADD_FAILURE() << shape << ": " << r.found[0].second << "\n"
                      << source << "\n"
                      << mermaid::text::renderMermaidASCII(source);
}

TEST(DiagramCorpus, ErLinesFromOneBoxToTwoOthersLieApart) {
    // Two boxes over two: one upper box's relations leave it for two others while the other
    // upper box's relation goes down across them. Where the lower boxes' names put the end of
    // one line in the column another turns from, the line that turned first took the only row
    // between them and the other ran along it ("CUSTOMER }|..|{ DELIVERY-ADDRESS" along "ORDER
    // ||--|{ LINE-ITEM"). Each shape in every direction of its relations, solid and dotted, with
    // names that move the columns.
    struct Shape {
        const char* name;
        std::vector<std::pair<int, int>> relations; // 0 and 1 above, 2 and 3 below
    };
    const Shape shapes[] = {
        {"beside and below", {{0, 1}, {1, 2}, {0, 3}}},
        {"both below, the other across", {{0, 2}, {0, 3}, {1, 2}}},
        {"both below, the other beside", {{1, 2}, {1, 3}, {0, 3}}},
        {"beside and across", {{0, 1}, {0, 2}, {1, 3}}},
    };
    const std::vector<std::vector<std::string>> names = {
        {"CUSTOMER", "ORDER", "ITEM", "ADDRESS"},
        {"CUSTOMER", "ORDER", "LINE-ITEM", "DELIVERY-ADDRESS"},
        {"A", "ORDER", "ORDER-LINE-ITEM", "B"},
        {"CUSTOMER-ACCOUNT", "O", "LINE", "DELIVERY-ADDRESS-BOOK"},
    };
    const char* cardinalities[] = {"||--o{", "||--|{", "}|--|{", "|o--o|"};
    int drawn = 0;
    for (const Shape& shape : shapes)
        for (const auto& entity : names)
            for (unsigned flips = 0; flips < 8; ++flips)
                for (const bool dotted : {false, true}) {
                    std::string source = "erDiagram\n";
                    // The boxes stand in the order the entities first appear.
                    for (const auto& e : entity)
                        source += "  " + e + " {\n    string id\n  }\n";
                    for (std::size_t k = 0; k < shape.relations.size(); ++k) {
                        auto [from, to] = shape.relations[k];
                        if ((flips >> k) & 1)
                            std::swap(from, to);
                        std::string link = cardinalities[k % 4];
                        if (dotted == (k != 1))
                            std::replace(link.begin(), link.end(), '-', '.');
                        source += "  " + entity[static_cast<std::size_t>(from)] + " " + link + " " +
                                  entity[static_cast<std::size_t>(to)] + " : r" +
                                  std::to_string(k) + "\n";
                    }
                    expectLinesApart(shape.name, source, mermaid::text::traceErLines, "r0");
                    ++drawn;
                }
    EXPECT_EQ(drawn, 256);
}

TEST(DiagramCorpus, ClassLinesOfUnrelatedRelationsLieApart) {
    // One class related to two or three others beside another's relations to some of them, in
    // every direction the arrows can be written (which decides the levels: a parent stands
    // above its children), every kind of relation, solid and dotted, with and without labels and
    // cardinalities, and names and members that move the columns. Lines of two relations
    // without a class in common meet only straight across, and never run end to end.
    struct Shape {
        const char* name;
        std::vector<std::pair<int, int>> relations;
    };
    const Shape shapes[] = {
        {"one to two, the other to one of them", {{0, 2}, {0, 3}, {1, 2}}},
        {"one to three, the other to two of them", {{0, 2}, {0, 3}, {0, 4}, {1, 3}, {1, 4}}},
        {"one to two beside a chain", {{0, 1}, {1, 2}, {0, 3}, {2, 4}}},
        {"two to two across", {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},
        {"one to three, two of them joined", {{0, 1}, {0, 2}, {0, 3}, {2, 3}, {1, 4}}},
    };
    const std::vector<std::vector<std::string>> names = {
        {"A", "B", "C", "D", "E"},
        {"Customer", "Order", "LineItem", "Address", "Payment"},
        {"X", "AVeryLongClassName", "Y", "AnotherLongName", "Z"},
    };
    const char* arrows[] = {"<|--", "--|>", "<|..", "..|>", "*--", "--*", "o--",
                            "--o",  "<--",  "-->",  "--",   "<..", "..>"};
    constexpr int kinds = sizeof(arrows) / sizeof(arrows[0]);
    int drawn = 0;
    // Each relation of a shape takes every kind in turn, with a quarter of the ways to write the
    // shape's arrows each time, another quarter for the next kind.
    for (const Shape& shape : shapes)
        for (int kind = 0; kind < kinds; ++kind)
            for (unsigned flips = static_cast<unsigned>(kind) % 4;
                 flips < (1u << shape.relations.size()); flips += 4) {
                const std::size_t n = (flips / 4 + static_cast<std::size_t>(kind)) % names.size();
                const auto& entity = names[n];
                std::string source = "classDiagram\n";
                // Members make the boxes of the middle names taller and wider.
                if (n == 1)
                    source += "  class Order {\n    +int id\n    +total() Money\n  }\n"
                              "  class Address {\n    +String street\n  }\n";
                for (std::size_t k = 0; k < shape.relations.size(); ++k) {
                    auto [from, to] = shape.relations[k];
                    if ((flips >> k) & 1)
                        std::swap(from, to);
                    const int arrow = (kind + 5 * static_cast<int>(k)) % kinds;
                    const bool cardinalities = (kind + k) % 3 == 0;
                    source += "  " + entity[static_cast<std::size_t>(from)] +
                              (cardinalities ? " \"1\" " : " ") + arrows[arrow] +
                              (cardinalities ? " \"many\" " : " ") +
                              entity[static_cast<std::size_t>(to)] +
                              ((flips + k) % 2 == 0 ? " : r" + std::to_string(k) : "") + "\n";
                }
                expectLinesApart(shape.name, source, mermaid::text::traceClassLines);
                ++drawn;
            }
    EXPECT_GT(drawn, 300);
}

TEST(DiagramCorpus, ClassRelationsAndLabelsAreAllDrawnBesideTheirLines) {
    // Every relation the SVG draws is drawn in text with its label beside its own line: relations
    // of a class to itself, several between one pair (four "A --> B : rN" drew r0 and r2 only),
    // both at once beside other relations, a label of two lines between two lines into one box,
    // and random diagrams of every arrow with such pairs and loops among them, and of labels of
    // two lines.
    const char* arrows[] = {"<|--", "--|>", "..|>", "*--", "--*", "o--",
                            "--o",  "<--",  "-->",  "--",  "<..", "..>"};
    std::vector<std::pair<std::string, std::string>> cases = {
        {"a loop", "classDiagram\n  A --> A : self\n"},
        {"a loop beside relations", "classDiagram\n  A <|-- B : is\n  B --> B : self\n"
                                    "  B --> C\n  A --> A : parent\n  A <|-- C : is\n"},
        {"four between one pair", "classDiagram\n  A --> B : r0\n  A --> B : r1\n"
                                  "  A --> B : r2\n  A --> B : r3\n"},
        {"both ways between one pair", "classDiagram\n  A --> B : there\n  B --> A : back\n"
                                       "  A <|-- C : kind\n"},
        {"a long label between two", "classDiagram\n  Order --> Line : holds many of them\n"
                                     "  Order --> Line : prices\n  Order --> Order : parent\n"},
        // A label of two lines stood beside another relation's line, 2 cells from it and 3
        // from its own.
        {"two lines beside a parent's", "classDiagram\n  Cat ..> Dog : \"hates\\nyes\"\n"
                                        "  Animal <|-- Dog\n  Animal <|-- Cat\n"
                                        "  Dog --> Bone : chews\n"},
    };
    const std::string names[] = {"A", "Order", "LineItem", "X", "AVeryLongClassName", "Z"};
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        const std::size_t classes = 3 + pick(4);
        std::string source = "classDiagram\n";
        for (std::size_t k = 0, n = 4 + pick(7); k < n; ++k) {
            const std::size_t from = pick(classes);
            // A loop, or again the last pair, now and then.
            const std::size_t to = pick(5) == 0 ? from : pick(classes);
            // One pick a statement, so that every compiler draws the same cases.
            const bool unlabelled = pick(4) == 0;
            const std::string arrow = arrows[pick(std::size(arrows))];
            source += "  " + names[from] + " " + arrow + " " + names[to] +
                      (unlabelled ? "" : " : r" + std::to_string(k)) + "\n";
        }
        cases.emplace_back("random " + std::to_string(seed), source);
    }
    // Random diagrams whose labels take two lines, among relations without labels.
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed * 7 + 3);
        const auto pick = [&random](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        const std::size_t classes = 3 + pick(4);
        std::string source = "classDiagram\n";
        for (std::size_t k = 0, n = 3 + pick(6); k < n; ++k) {
            const std::size_t from = pick(classes);
            std::size_t to = pick(classes);
            if (to == from)
                to = (to + 1) % classes;
            const std::size_t label = pick(3);
            const std::string arrow = arrows[pick(std::size(arrows))];
            source += "  " + names[from] + " " + arrow + " " + names[to] +
                      (label == 0   ? std::string()
                       : label == 1 ? " : r" + std::to_string(k)
                                    : " : \"r" + std::to_string(k) + "\\nyes\"") +
                      "\n";
        }
        cases.emplace_back("two-line random " + std::to_string(seed), source);
    }
    // Diagrams whose labels still stand as near another line as their own, with the reason. A
    // listed one that no longer does fails the test, so the list only shrinks.
    const std::map<std::string, const char*> stillAway = {};
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        Report r;
        checkText(r, source, mermaid::parseDiagram(source));
        if (stillAway.contains(name))
            EXPECT_FALSE(r.found.empty()) << name << " now keeps its labels: take it off the list";
        else if (!r.found.empty())
            ADD_FAILURE() << r.found.size() << " faults, the first " << nameOf(r.found[0].first)
                          << ": " << r.found[0].second << "\n"
                          << source << "\n"
                          << mermaid::text::renderMermaidASCII(source);
    }
}

TEST(DiagramCorpus, CrowdedLabelsStandBesideTheirOwnLinesInTheDiagramTool) {
    // Labels that found no place beside their own lines among the others, as tolvan-diagram
    // draws them: one of two lines by a parent's line into the same box (the other line kept its
    // column down to the box), rows of wide boxes joined by many lines, two lines between two
    // lines into one side, and an ER label between long level lines.
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"class-zoo", readFile(fs::path(TOLVAN_SOURCE_DIR) / "tests/mermaid/corpus/class-zoo.mmd")},
        {"a row of wide boxes", "classDiagram\n  X --o LineItem : \"r0\\nyes\"\n"
                                "  LineItem ..|> Order : r1\n  Order --* A : r2\n"
                                "  A o-- X : \"r3\\nyes\"\n"
                                "  LineItem <.. AVeryLongClassName : \"r4\\nyes\"\n"
                                "  Order --* X : \"r5\\nyes\"\n  Order ..|> LineItem\n"},
        {"two lines above another", "classDiagram\n  Order -- LineItem : r0\n"
                                    "  Order --> LineItem\n  A <.. LineItem : r2\n"
                                    "  LineItem ..> Order : \"r3\\nyes\"\n  LineItem <.. A\n"
                                    "  Order <-- LineItem : \"r5\\nyes\"\n  LineItem --o A : r6\n"},
        {"two lines between two", "classDiagram\n  LineItem --o Order : r0\n"
                                  "  Order o-- A : \"r1\\nyes\"\n  A o-- Order : r2\n"
                                  "  Order --|> LineItem : r3\n"},
        {"ER between long level lines",
         "erDiagram\n  E1 ||--|| E0 : \"r0\"\n  E4 |o..o| E5 : \"has many1\"\n"
         "  E1 ||..o{ E1 : \"has many2\"\n  E1 }o--o{ E5 : \"has many3\"\n"
         "  E1 |o..o| E4 : \"x4\"\n  E5 ||--o{ E2 : \"x5\"\n  E1 ||..o{ E0 : \"has many6\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mermaid::MermaidGraph parsed = mermaid::parseDiagram(c.source);
        const bool er = parsed.type == mermaid::DiagramType::erDiagram;
        // Each traced line's label: an ER relation of an entity to itself has no line.
        std::vector<std::string> labels;
        if (er) {
            for (const auto& rel :
                 std::any_cast<const mermaid::ErDiagram&>(parsed.payload).relationships)
                if (rel.entity1 != rel.entity2)
                    labels.push_back(rel.label);
        } else {
            for (const auto& rel :
                 std::any_cast<const mermaid::ClassDiagram&>(parsed.payload).relationships)
                labels.push_back(rel.label.value_or(""));
        }
        for (const bool ascii : {false, true}) {
            std::istringstream in(c.source);
            std::ostringstream out, err;
            ASSERT_EQ(
                tolvan_diagram::run({"render", ascii ? "--ascii" : "--text", "-"}, in, out, err),
                tolvan_diagram::exitOk)
                << err.str();
            mermaid::text::AsciiConfig config;
            config.useAscii = ascii;
            const auto lines = er ? mermaid::text::traceErLines(c.source, config)
                                  : mermaid::text::traceClassLines(c.source, config);
            // The letters stand in the tool's drawing where the trace has them, and each label
            // beside its own line with no other as near (for ER, no other nearer).
            Report r;
            checkLabelLetters(r, out.str(), lines, labels);
            for (const std::string& what :
                 mermaid_test::labelsAwayFromTheirLines(lines, labels, er))
                r.add(Invariant::textRelationAway, what);
            for (const auto& [invariant, what] : r.found)
                ADD_FAILURE() << (ascii ? "ASCII: " : "Unicode: ") << what << "\n" << out.str();
        }
    }
}

TEST(DiagramCorpus, SequenceLabelsStandWholeOnTheirOwnArrows) {
    // Each message's label stands on its own arrow's row, or in its own loop, and no lifeline or
    // frame side runs through it ("docker bui│d api"): messages to themselves inside frames,
    // long labels between near lifelines, notes beside them, and random diagrams of such.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"a loop in a frame", "sequenceDiagram\n  participant CI\n  participant R\n"
                              "  loop each service\n    CI->>CI: docker build api\n"
                              "    CI->>R: push image\n  end\n"},
        {"across a lifeline", "sequenceDiagram\n  A->>C: a long label across B's line\n"
                              "  B->>A: back\n  Note right of C: beside\n"},
    };
    const char* arrows[] = {"->>", "-->>", "->", "-->", "-x", "-)"};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        const std::string names[] = {"Dev", "CI", "Registry", "A"};
        std::string source = "sequenceDiagram\n";
        int open = 0;
        for (std::size_t k = 0, n = 3 + pick(8); k < n; ++k) {
            if (pick(4) == 0) {
                source += "  loop round " + std::to_string(k) + "\n";
                ++open;
            }
            const std::string from = names[pick(4)];
            const std::string to = pick(4) == 0 ? from : names[pick(4)];
            // One pick a statement, so that every compiler draws the same cases.
            const bool shortText = pick(2) == 0;
            const std::string arrow = arrows[pick(std::size(arrows))];
            source +=
                "  " + from + arrow + to + ": " +
                (shortText ? "m" + std::to_string(k) : "message number " + std::to_string(k)) +
                "\n";
            if (pick(5) == 0)
                source += "  Note right of " + to + ": n" + std::to_string(k) + "\n";
            if (open > 0 && pick(3) == 0) {
                source += "  end\n";
                --open;
            }
        }
        for (; open > 0; --open)
            source += "  end\n";
        cases.emplace_back("random " + std::to_string(seed), source);
    }
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        Report r;
        checkText(r, source, mermaid::parseDiagram(source));
        if (!r.found.empty())
            ADD_FAILURE() << r.found.size() << " faults, the first " << nameOf(r.found[0].first)
                          << ": " << r.found[0].second << "\n"
                          << source << "\n"
                          << mermaid::text::renderMermaidASCII(source);
    }
}

} // namespace diagram_corpus
} // namespace
