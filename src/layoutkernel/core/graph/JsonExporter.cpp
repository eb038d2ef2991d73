/*
 * Turns a node and everything beneath it into nested dictionaries. exportGraph walks the tree with
 * its own stack of node and dictionary pairs, and small writers add their keys to whichever
 * dictionary they are given. Edges appear under the node that contains them and name their ends by
 * identifier. Optional parts such as labels, ports, children and layoutOptions leave no key behind
 * when they are empty.
 */
#include "layoutkernel/core/graph/JsonExporter.hpp"

#include <memory>
#include <vector>

namespace layout {

namespace {
void writeId(Dictionary& out, const std::optional<std::string>& id) {
    if (id)
        out.set("id", *id);
}

// Coordinates go out exactly as the shape stores them, with no conversion to the root's frame.
void writeShape(Dictionary& out, const DavShape& shape) {
    out.set("x", shape.x);
    out.set("y", shape.y);
    out.set("width", shape.width);
    out.set("height", shape.height);
}

Dictionary labelDictionary(const DavLabel& label) {
    Dictionary out;
    writeId(out, label.identifier);
    out.set("text", label.text);
    writeShape(out, label);
    return out;
}

void writeLabels(Dictionary& out, const DavGraphElement& element) {
    if (element.labels.empty())
        return;
    Array labels;
    labels.reserve(element.labels.size());
    for (const auto& label : element.labels)
        labels.emplace_back(labelDictionary(*label));
    out.set("labels", std::move(labels));
}

void writeOptions(Dictionary& out, const IPropertyHolder& holder) {
    Dictionary options;
    // Values of other kinds are passed over, and when none of the plain kinds is found the key is
    // not written, so a holder with properties can still end up without layoutOptions.
    for (const auto& [id, value] : holder.entries()) {
        if (value.isString() || value.isDouble() || value.isInt() || value.isBool())
            options.set(id.text(), value);
    }
    if (!options.empty())
        out.set("layoutOptions", std::move(options));
}

Value point(double x, double y) {
    return Dictionary{{"x", x}, {"y", y}};
}

Dictionary edgeDictionary(const DavEdge& edge) {
    Dictionary out;
    writeId(out, edge.identifier);
    // An end without an identifier cannot be named and is dropped, so the array may be shorter
    // than the edge's list of ends. Both keys are written even when their arrays are empty.
    auto ends = [](const std::vector<DavConnectableShape*>& shapes) {
        Array ids;
        for (DavConnectableShape* shape : shapes)
            if (shape->identifier)
                ids.emplace_back(*shape->identifier);
        return ids;
    };
    out.set("sources", ends(edge.sources));
    out.set("targets", ends(edge.targets));
    if (!edge.sections.empty()) {
        Array sections;
        sections.reserve(edge.sections.size());
        for (const auto& section : edge.sections) {
            Dictionary s;
            writeId(s, section->identifier);
            s.set("startPoint", point(section->startX, section->startY));
            s.set("endPoint", point(section->endX, section->endY));
            if (!section->bendPoints.empty()) {
                Array bends;
                bends.reserve(section->bendPoints.size());
                for (const auto& bend : section->bendPoints)
                    bends.push_back(point(bend->x, bend->y));
                s.set("bendPoints", std::move(bends));
            }
            sections.emplace_back(std::move(s));
        }
        out.set("sections", std::move(sections));
    }
    writeLabels(out, edge);
    writeOptions(out, edge);
    return out;
}
} // namespace

Dictionary JsonExporter::exportGraph(const DavNode& root) const {
    // Each child's dictionary is placed in its parent's "children" array at once and filled when
    // the walk reaches it, so the walk needs no recursion however deep the graph is.
    auto rootOut = std::make_shared<Dictionary>();
    // Each waiting entry pairs a node with the still empty dictionary that will describe it. The
    // dictionary pointer does not own anything; the parent's "children" array keeps the target
    // alive, and rootOut does so for the root.
    std::vector<std::pair<const DavNode*, Dictionary*>> pending{{&root, rootOut.get()}};
    while (!pending.empty()) {
        // Copies the pair, because pop_back destroys the stack entry and the insert further down
        // may move the others.
        auto [node, out] = pending.back();
        pending.pop_back();
        writeId(*out, node->identifier);
        writeShape(*out, *node);
        writeLabels(*out, *node);
        if (!node->ports.empty()) {
            Array ports;
            ports.reserve(node->ports.size());
            for (const auto& port : node->ports) {
                Dictionary p;
                writeId(p, port->identifier);
                writeShape(p, *port);
                writeLabels(p, *port);
                writeOptions(p, *port);
                ports.emplace_back(std::move(p));
            }
            out->set("ports", std::move(ports));
        }
        if (!node->children.empty()) {
            Array children;
            children.reserve(node->children.size());
            std::vector<std::pair<const DavNode*, Dictionary*>> next;
            for (const auto& child : node->children) {
                auto childOut = std::make_shared<Dictionary>();
                // The raw pointer is taken before childOut is moved from. Filling the child later
                // works only because the array element shares this same dictionary object instead
                // of copying it.
                next.emplace_back(child.get(), childOut.get());
                children.emplace_back(std::move(childOut));
            }
            out->set("children", std::move(children));
            // Reverse so the first child is filled first (the order does not change the result).
            pending.insert(pending.end(), next.rbegin(), next.rend());
        }
        if (!node->containedEdges.empty()) {
            Array edges;
            edges.reserve(node->containedEdges.size());
            for (const auto& edge : node->containedEdges)
                edges.emplace_back(edgeDictionary(*edge));
            out->set("edges", std::move(edges));
        }
        writeOptions(*out, *node);
    }
    // The stack is empty here, so every dictionary is filled and the root's content can be moved
    // out before rootOut goes away.
    return std::move(*rootOut);
}

} // namespace layout
