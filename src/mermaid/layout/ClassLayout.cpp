/*
 * Lays out class diagrams by measuring each class box, handing boxes and relationships to the
 * layout engine as a dictionary graph, and reading the positions back into drawable records. The
 * same measurement runs when the graph is built and when the result is decoded, so the section
 * heights match the box sizes the engine was given. Classes are matched to the result by id,
 * relationships by their position in the edge list, so the builder's edge order and the decoder
 * have to stay in step.
 */
#include "mermaid/layout/ClassLayout.hpp"

#include "mermaid/layout/GraphLayout.hpp"

#include "mermaid/layout/KernelInstance.hpp"
#include "mermaid/layout/TextMetrics.hpp"

#include "layoutkernel/DAV.hpp"

#include <map>

namespace mermaid {

// A method named add with visibility +, params x and type int becomes "+ add(x): int". A method
// without params still gets "()", and params of a member that is not a method are left out.
// measure takes its widths from this text, so a change here also changes box sizes.
std::string memberToString(const ClassMember& member) {
    std::string text;
    if (!member.visibility.empty())
        text = member.visibility + " ";
    text += member.name;
    if (member.isMethod)
        text += "(" + member.params.value_or("") + ")";
    if (member.type)
        text += ": " + *member.type;
    return text;
}

namespace class_layout {

// The header, attribute and method heights add up to height; measure keeps this true.
struct Box {
    double width = 0, height = 0, headerHeight = 0, attrHeight = 0, methodHeight = 0;
};

Box measure(const ClassNode& node) {
    Box box;
    box.headerHeight = CLS::headerBaseHeight + (node.annotation ? CLS::annotationHeight : 0);
    // Estimates the width from the character count, at 0.6 of the font size per character. No
    // members gives 0, and the box then falls back on the name, the other section or the minimum
    // width.
    const auto widest = [](const std::vector<ClassMember>& members) {
        double width = 0;
        for (const ClassMember& member : members)
            width = std::max(width, static_cast<double>(characterCount(memberToString(member))) *
                                        CLS::memberFontSize * 0.6);
        return width;
    };
    // The name is drawn bold: a measure with real fonts takes it in that face.
    box.width = std::max(
        {CLS::minWidth, measureTextWidth(node.label, 13, 500, 700) + 2 * CLS::boxPadX,
         widest(node.attributes) + 2 * CLS::boxPadX, widest(node.methods) + 2 * CLS::boxPadX});
    // The section padding is added once per section, not per row, so a class without attributes or
    // methods still keeps a strip for each.
    box.attrHeight =
        static_cast<double>(node.attributes.size()) * CLS::memberRowHeight + CLS::sectionPadY;
    box.methodHeight =
        static_cast<double>(node.methods.size()) * CLS::memberRowHeight + CLS::sectionPadY;
    box.height = box.headerHeight + box.attrHeight + box.methodHeight;
    return box;
}

std::string padding(double p) {
    const std::string v = layout::formatDouble(p);
    return "[top=" + v + ",left=" + v + ",bottom=" + v + ",right=" + v + "]";
}

// Gives none for a null value, a value that is not a dictionary, or a missing coordinate. The
// decoder leaves such points out of the line.
std::optional<ClassPoint> pointOf(const layout::Value* value) {
    const layout::Dictionary* object = value ? value->dictionaryValue() : nullptr;
    if (!object)
        return std::nullopt;
    const auto x = davNumber(object->find("x"));
    const auto y = davNumber(object->find("y"));
    if (!x || !y)
        return std::nullopt;
    return ClassPoint{*x, *y};
}

} // namespace class_layout

// Classes go in as children under their own ids, with only their outer size; the inner sections
// stay on this side.
layout::Dictionary buildClassDavGraph(const ClassDiagram& diagram) {
    namespace cl = class_layout;
    layout::Array children;
    for (const ClassNode& node : diagram.classes) {
        const cl::Box box = cl::measure(node);
        children.push_back(
            layout::Dictionary{{"id", node.id}, {"width", box.width}, {"height", box.height}});
    }
    layout::Array edges;
    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const ClassRelationship& relationship = diagram.relationships[i];
        // Edges are named by index, so the third relationship becomes "e2". That keeps ids
        // distinct even when two relationships join the same classes.
        layout::Dictionary edge{{"id", "e" + std::to_string(i)},
                                {"sources", layout::Array{relationship.from}},
                                {"targets", layout::Array{relationship.to}}};
        if (relationship.label && !relationship.label->empty()) {
            // The label is sent slightly larger than its text to keep some room around it: a text
            // of 50 by 14 is given as 58 by 20.
            const MultilineMetrics metrics = measureMultilineText(*relationship.label, 11, 400);
            edge.set("labels", layout::Array{layout::Dictionary{{"text", *relationship.label},
                                                                {"width", metrics.width + 8},
                                                                {"height", metrics.height + 6}}});
        }
        edges.push_back(std::move(edge));
    }
    layout::Dictionary options{
        {"dav.algorithm", "layered"},
        {"dav.direction", "DOWN"},
        {"dav.spacing.nodeNode", layout::formatDouble(CLS::nodeSpacing)},
        {"dav.layered.spacing.nodeNodeBetweenLayers", layout::formatDouble(CLS::layerSpacing)},
        {"dav.padding", cl::padding(CLS::padding)},
        {"dav.edgeRouting", "ORTHOGONAL"},
        {"dav.edgeLabels.placement", "CENTER"},
        {"dav.layered.edgeLabels.sideSelection", "ALWAYS_DOWN"},
    };
    return layout::Dictionary{{"id", "root"},
                              {"layoutOptions", std::move(options)},
                              {"children", std::move(children)},
                              {"edges", std::move(edges)}};
}

// Missing essentials, which are the diagram size, a box position or a whole class, raise an error.
// Missing details, such as a box size, a route or a label position, fall back to a measured value
// or stay empty.
PositionedClassDiagram decodeClassDavResult(const layout::Dictionary& result,
                                            const ClassDiagram& diagram) {
    namespace cl = class_layout;
    PositionedClassDiagram out;
    std::map<std::string, cl::Box, std::less<>> boxes;
    std::map<std::string, const ClassNode*, std::less<>> byId;
    for (const ClassNode& node : diagram.classes) {
        // If two classes share an id, the later one replaces the earlier in both maps. byId points
        // into the diagram, which has to outlive this call only, since the output copies what it
        // needs.
        boxes[node.id] = cl::measure(node);
        byId[node.id] = &node;
    }
    // A result without the diagram size or a box position cannot be drawn; it is an error, not a
    // diagram with every box at the origin.
    const auto width = davNumber(result.find("width"));
    const auto height = davNumber(result.find("height"));
    if (!width || !height)
        throw layout::DAVError::invalidResult();
    out.width = *width;
    out.height = *height;
    std::map<std::string, bool, std::less<>> placed;
    for (const layout::Dictionary* child : davObjectArray(result.find("children"))) {
        const layout::Value* id = child->find("id");
        const std::string* text = id ? id->stringValue() : nullptr;
        if (!text)
            continue;
        // A child that matches no class is skipped rather than treated as an error.
        auto node = byId.find(*text);
        if (node == byId.end())
            continue;
        const cl::Box& box = boxes[*text];
        const auto x = davNumber(child->find("x"));
        const auto y = davNumber(child->find("y"));
        if (!x || !y)
            throw layout::DAVError::invalidResult();
        const ClassNode& source = *node->second;
        // The outer size comes from the result where present, otherwise from the measurement. The
        // three section heights are always the measured ones, as the graph sent to the engine does
        // not carry them.
        out.classes.push_back({source.id, source.label, source.annotation, source.attributes,
                               source.methods, *x, *y,
                               davNumber(child->find("width")).value_or(box.width),
                               davNumber(child->find("height")).value_or(box.height),
                               box.headerHeight, box.attrHeight, box.methodHeight});
        placed[*text] = true;
    }
    // Catches classes the result left out, including those whose child had no usable id.
    for (const auto& [id, node] : byId)
        if (!placed.count(id))
            throw layout::DAVError::invalidResult();

    const auto edgeObjects = davObjectArray(result.find("edges"));
    // Pairs by index without reading the edge ids and stops at the shorter list, so surplus edges
    // in the result are ignored.
    for (std::size_t i = 0; i < edgeObjects.size() && i < diagram.relationships.size(); ++i) {
        const ClassRelationship& relationship = diagram.relationships[i];
        PositionedClassRelationship positioned{relationship.from,
                                               relationship.to,
                                               relationship.type,
                                               relationship.markerAt,
                                               relationship.label,
                                               relationship.fromCardinality,
                                               relationship.toCardinality,
                                               {},
                                               std::nullopt};
        const auto sections = davObjectArray(edgeObjects[i]->find("sections"));
        if (!sections.empty()) {
            // Only the first section is used. Its points are collected as start, bends, end, so
            // the line runs in drawing order; without a section the points stay empty.
            const layout::Dictionary& section = *sections.front();
            if (auto start = cl::pointOf(section.find("startPoint")))
                positioned.points.push_back(*start);
            if (const layout::Value* bends = section.find("bendPoints"))
                if (const layout::Array* list = bends->arrayValue())
                    for (const layout::Value& bend : *list)
                        if (auto point = cl::pointOf(&bend))
                            positioned.points.push_back(*point);
            if (auto end = cl::pointOf(section.find("endPoint")))
                positioned.points.push_back(*end);
        }
        const auto labels = davObjectArray(edgeObjects[i]->find("labels"));
        if (!labels.empty()) {
            const auto x = davNumber(labels.front()->find("x"));
            const auto y = davNumber(labels.front()->find("y"));
            // The result gives the label's top-left corner, while labelPosition is its centre: x
            // 100 with width 58 gives 129. A missing width or height counts as 0.
            if (x && y)
                positioned.labelPosition =
                    ClassPoint{*x + davNumber(labels.front()->find("width")).value_or(0) * 0.5,
                               *y + davNumber(labels.front()->find("height")).value_or(0) * 0.5};
        }
        out.relationships.push_back(std::move(positioned));
    }
    return out;
}

PositionedClassDiagram layoutClassDiagramSync(const ClassDiagram& diagram, const RenderOptions&,
                                              const LayoutControl& control) {
    // An empty diagram returns a zero-sized result without calling the engine, and so without the
    // decoder's checks.
    if (diagram.classes.empty())
        return {};
    const LayoutDeadline deadline(control);
    return decodeClassDavResult(davLayoutWithin(buildClassDavGraph(diagram), deadline), diagram);
}

// Runs with a default LayoutControl, for callers that have no limits of their own to pass.
PositionedClassDiagram layoutClassDiagramSync(const ClassDiagram& diagram,
                                              const RenderOptions& options) {
    return layoutClassDiagramSync(diagram, options, LayoutControl{});
}

} // namespace mermaid
