/*
 * Lays out an entity-relationship diagram by turning it into a JSON-like graph for the layout
 * kernel and reading the kernel's answer back into positioned boxes and routes. The synchronous
 * entry point chains three steps: the diagram becomes a graph plus a map of measured box sizes,
 * the kernel places the graph, and the placed graph is joined again with the diagram. The record
 * types in between convert to and from kernel dictionaries, with optional fields for what exists
 * only before or only after layout. Entities are matched again by id but relationships by
 * position, so the order of edges has to survive the trip. A result that lacks the total size or a
 * placed entity raises an error instead of giving a partial drawing.
 */
#include "mermaid/layout/ErLayout.hpp"

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/KernelInstance.hpp"
#include "mermaid/layout/TextMetrics.hpp"

#include "layoutkernel/DAV.hpp"

#include <algorithm>

namespace mermaid {

namespace er_layout {

/// How far a relation of an entity to itself stands off its box: past a crow's foot and its
/// circle (24 from the box) with room to see the line between them.
constexpr double selfLoopReach = 36;

// Returns a pointer into the dictionary, so it is usable only while that object lives and is
// unchanged. A missing key and a value that is not text both give null.
const std::string* textOf(const layout::Dictionary& object, std::string_view key) {
    const layout::Value* value = object.find(key);
    return value ? value->stringValue() : nullptr;
}

// All or nothing: a single element that is not text rejects the whole array, whereas recordArray
// skips the elements it can't read. Edge ends use this one, so an edge is not read with part of
// its sources or targets.
std::optional<std::vector<std::string>> textArray(const layout::Dictionary& object,
                                                  std::string_view key) {
    const layout::Value* value = object.find(key);
    const layout::Array* array = value ? value->arrayValue() : nullptr;
    if (!array)
        return std::nullopt;
    std::vector<std::string> out;
    for (const layout::Value& element : *array) {
        const std::string* text = element.stringValue();
        if (!text)
            return std::nullopt;
        out.push_back(*text);
    }
    return out;
}

// The readable elements of an array field, in order; nothing when the field is no array.
template <typename Record>
std::optional<std::vector<Record>> recordArray(const layout::Dictionary& object,
                                               std::string_view key) {
    const layout::Value* value = object.find(key);
    const layout::Array* array = value ? value->arrayValue() : nullptr;
    if (!array)
        return std::nullopt;
    std::vector<Record> out;
    // A record that fails to parse is dropped without an error, so the result may be shorter than
    // the array. An array with no readable element still gives an empty vector, which differs from
    // nothing, the answer for a missing field.
    for (const layout::Value& element : *array)
        if (auto record = Record::fromDavJson(&element))
            out.push_back(std::move(*record));
    return out;
}

template <typename Record> layout::Array toArray(const std::vector<Record>& records) {
    layout::Array out;
    for (const Record& record : records)
        out.push_back(record.toDavJson());
    return out;
}

layout::Dictionary pointJson(const ErDavPoint& point) {
    return layout::Dictionary{{"x", point.x}, {"y", point.y}};
}

// The kernel takes padding as one bracketed text with named sides; the same distance is written
// for all four.
std::string padding(double p) {
    const std::string v = layout::formatDouble(p);
    return "[top=" + v + ",left=" + v + ",bottom=" + v + ",right=" + v + "]";
}

} // namespace er_layout

// A point needs both coordinates; with only one readable it counts as unreadable, and no zero is
// filled in.
std::optional<ErDavPoint> ErDavPoint::fromDavJson(const layout::Value* value) {
    const layout::Dictionary* object = value ? value->dictionaryValue() : nullptr;
    if (!object)
        return std::nullopt;
    const auto x = davNumber(object->find("x"));
    const auto y = davNumber(object->find("y"));
    if (!x || !y)
        return std::nullopt;
    return ErDavPoint{*x, *y};
}

layout::Dictionary ErDavSection::toDavJson() const {
    layout::Dictionary out{{"startPoint", er_layout::pointJson(startPoint)},
                           {"endPoint", er_layout::pointJson(endPoint)}};
    // An absent list leaves the key out altogether, while an empty list is written as an empty
    // array, so the two stay distinct when read back.
    if (bendPoints) {
        layout::Array bends;
        for (const ErDavPoint& point : *bendPoints)
            bends.push_back(er_layout::pointJson(point));
        out.set("bendPoints", std::move(bends));
    }
    return out;
}

std::optional<ErDavSection> ErDavSection::fromDavJson(const layout::Value* value) {
    const layout::Dictionary* object = value ? value->dictionaryValue() : nullptr;
    if (!object)
        return std::nullopt;
    const auto start = ErDavPoint::fromDavJson(object->find("startPoint"));
    const auto end = ErDavPoint::fromDavJson(object->find("endPoint"));
    if (!start || !end)
        return std::nullopt;
    // Both end points are required, but bends are optional: a straight route without the field
    // still reads as a valid section.
    return ErDavSection{*start, *end, er_layout::recordArray<ErDavPoint>(*object, "bendPoints")};
}

layout::Dictionary ErDavLabel::toDavJson() const {
    layout::Dictionary out{{"text", text}, {"width", width}, {"height", height}};
    // A position is written only once there is one; labels built from the diagram carry just text
    // and size.
    if (x)
        out.set("x", *x);
    if (y)
        out.set("y", *y);
    return out;
}

std::optional<ErDavLabel> ErDavLabel::fromDavJson(const layout::Value* value) {
    const layout::Dictionary* object = value ? value->dictionaryValue() : nullptr;
    if (!object)
        return std::nullopt;
    const std::string* text = er_layout::textOf(*object, "text");
    const auto width = davNumber(object->find("width"));
    const auto height = davNumber(object->find("height"));
    if (!text || !width || !height)
        return std::nullopt;
    // Text and size are required, the position is not, so a label without coordinates is still
    // read and its reader has to check x and y.
    return ErDavLabel{*text, *width, *height, davNumber(object->find("x")),
                      davNumber(object->find("y"))};
}

layout::Dictionary ErDavEdge::toDavJson() const {
    // Builds arrays of kernel values from the text ids, one value for each id in the same order.
    layout::Array sourceArray(sources.begin(), sources.end());
    layout::Array targetArray(targets.begin(), targets.end());
    layout::Dictionary out{
        {"id", id}, {"sources", std::move(sourceArray)}, {"targets", std::move(targetArray)}};
    if (labels)
        out.set("labels", er_layout::toArray(*labels));
    if (sections)
        out.set("sections", er_layout::toArray(*sections));
    return out;
}

std::optional<ErDavEdge> ErDavEdge::fromDavJson(const layout::Value* value) {
    const layout::Dictionary* object = value ? value->dictionaryValue() : nullptr;
    if (!object)
        return std::nullopt;
    const std::string* id = er_layout::textOf(*object, "id");
    auto sources = er_layout::textArray(*object, "sources");
    auto targets = er_layout::textArray(*object, "targets");
    // An edge without an id or without readable ends is rejected as a whole. Missing labels or
    // sections do not reject it; they stay unset.
    if (!id || !sources || !targets)
        return std::nullopt;
    return ErDavEdge{*id, std::move(*sources), std::move(*targets),
                     er_layout::recordArray<ErDavLabel>(*object, "labels"),
                     er_layout::recordArray<ErDavSection>(*object, "sections")};
}

layout::Dictionary ErDavNode::toDavJson() const {
    layout::Dictionary out{{"id", id}};
    // Pairs each key with a pointer to its member so that one loop can write whichever numbers are
    // set. Unset ones are left out, as x and y are for a node not yet placed.
    const std::pair<const char*, const std::optional<double>*> numbers[] = {
        {"width", &width}, {"height", &height}, {"x", &x}, {"y", &y}};
    for (const auto& [key, number] : numbers)
        if (*number)
            out.set(key, **number);
    if (layoutOptions) {
        layout::Dictionary options;
        for (const auto& [key, text] : *layoutOptions)
            options.set(key, text);
        out.set("layoutOptions", std::move(options));
    }
    if (children)
        out.set("children", er_layout::toArray(*children));
    if (edges)
        out.set("edges", er_layout::toArray(*edges));
    return out;
}

// Only the id is required. Size, position, options, children and edges may each be missing, and
// the caller decides which of them it cannot do without.
std::optional<ErDavNode> ErDavNode::fromDavJson(const layout::Value* value) {
    const layout::Dictionary* object = value ? value->dictionaryValue() : nullptr;
    if (!object)
        return std::nullopt;
    const std::string* id = er_layout::textOf(*object, "id");
    if (!id)
        return std::nullopt;
    ErDavNode node;
    node.id = *id;
    node.width = davNumber(object->find("width"));
    node.height = davNumber(object->find("height"));
    node.x = davNumber(object->find("x"));
    node.y = davNumber(object->find("y"));
    if (const layout::Value* options = object->find("layoutOptions"))
        if (const layout::Dictionary* map = options->dictionaryValue()) {
            std::map<std::string, std::string> texts;
            // Options are taken only if every one is text. One value of another kind leaves
            // layoutOptions unset rather than partly filled.
            bool allText = true;
            for (const auto& [key, option] : *map) {
                if (const std::string* text = option.stringValue())
                    texts[key] = *text;
                else
                    allText = false;
            }
            if (allText)
                node.layoutOptions = std::move(texts);
        }
    // Reads nested nodes through this same function, so a graph of any depth is covered; a child
    // without an id is skipped by recordArray.
    node.children = er_layout::recordArray<ErDavNode>(*object, "children");
    node.edges = er_layout::recordArray<ErDavEdge>(*object, "edges");
    return node;
}

// Returns the graph together with the measured sizes, because decodeErDavResult falls back on them
// when the result has no size for a box. Box sizes are fixed here, before layout, so the text
// measures must match what is later drawn inside.
std::pair<ErDavNode, ErSizeMap> buildErDavGraph(const ErDiagram& diagram) {
    ErSizeMap sizes;
    ErDavNode root;
    root.id = "root";
    // Option values are a map of text to text, which is why the numbers go through formatDouble.
    root.layoutOptions = std::map<std::string, std::string>{
        {"dav.algorithm", "layered"},
        {"dav.direction", "RIGHT"},
        {"dav.spacing.nodeNode", layout::formatDouble(70)},
        {"dav.layered.spacing.nodeNodeBetweenLayers", layout::formatDouble(90)},
        {"dav.padding", er_layout::padding(40)},
        {"dav.edgeRouting", "ORTHOGONAL"},
        {"dav.edgeLabels.placement", "CENTER"},
        // A relation of an entity to itself needs room for a marker at each end where it leaves
        // and meets the box: the kernel's default loop stands only 10 off the box.
        {"dav.layered.spacing.nodeSelfLoop", layout::formatDouble(er_layout::selfLoopReach)},
    };
    for (const ErEntity& entity : diagram.entities) {
        // The name is drawn bold: a measure with real fonts takes it in that face.
        double width = std::max(140.0, measureTextWidth(entity.label, 13, 500, 700) + 28);
        for (const ErAttribute& attribute : entity.attributes) {
            std::string row = attribute.type + "  " + attribute.name;
            if (!attribute.keys.empty()) {
                row += "  ";
                // Joins the keys with commas after two spaces, so type int, name id and keys PK
                // and FK measure as "int  id  PK,FK".
                for (std::size_t i = 0; i < attribute.keys.size(); ++i)
                    row += (i ? "," : "") + attribute.keys[i];
            }
            // Rows are measured by character count at 0.6 of the 11 unit font size, plus 28 for
            // the sides. A row of 20 characters needs 20 × 6.6 + 28 = 160 and widens a box of 140;
            // one of 11 characters needs 100.6 and changes nothing.
            width = std::max(width, static_cast<double>(characterCount(row)) * 11 * 0.6 + 28);
        }
        // An entity without attributes still gets the height of one row: 34 + 22 = 56, the same
        // number used as the fallback height. Three attributes give 34 + 66 = 100.
        const double rows = static_cast<double>(std::max<std::size_t>(entity.attributes.size(), 1));
        sizes[entity.id] = {width, 34 + 22 * rows};
    }
    std::vector<ErDavNode> children;
    for (const ErEntity& entity : diagram.entities) {
        ErDavNode child;
        child.id = entity.id;
        auto found = sizes.find(entity.id);
        child.width = found != sizes.end() ? found->second.first : 140;
        child.height = found != sizes.end() ? found->second.second : 56;
        children.push_back(std::move(child));
    }
    std::vector<ErDavEdge> edges;
    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const ErRelationship& relationship = diagram.relationships[i];
        // The id is made from the index, as two relationships may join the same pair of entities.
        // Labels and sections start unset.
        ErDavEdge edge{"e" + std::to_string(i),
                       {relationship.entity1},
                       {relationship.entity2},
                       std::nullopt,
                       std::nullopt};
        if (!relationship.label.empty()) {
            // The label's box is its measured text plus 8 in width and 6 in height, so text of 40
            // by 14 reserves 48 by 20. An empty label reserves no room, since the edge then has no
            // label at all.
            const MultilineMetrics metrics = measureMultilineText(relationship.label, 11, 400);
            edge.labels = std::vector<ErDavLabel>{
                {relationship.label, metrics.width + 8, metrics.height + 6, {}, {}}};
        }
        edges.push_back(std::move(edge));
    }
    root.children = std::move(children);
    root.edges = std::move(edges);
    return {std::move(root), std::move(sizes)};
}

// Runs the kernel under the limits in control and parses its answer into a new node; the graph
// passed in is not changed.
ErDavNode runErDavLayout(const ErDavNode& root, const LayoutControl& control) {
    const LayoutDeadline deadline(control);
    const layout::Value result(davLayoutWithin(root.toDavJson(), deadline));
    auto node = ErDavNode::fromDavJson(&result);
    // An unreadable result is an error: the unplaced graph must not pass for a layout.
    if (!node)
        throw layout::DAVError::invalidResult();
    return std::move(*node);
}

// Takes names, attributes and cardinalities from the diagram and only geometry from the result.
// The sizes must come from the same buildErDavGraph call as the graph.
PositionedErDiagram decodeErDavResult(const ErDavNode& root, const ErDiagram& diagram,
                                      const ErSizeMap& sizes) {
    if (!root.width || !root.height)
        throw layout::DAVError::invalidResult();
    PositionedErDiagram out;
    out.width = *root.width;
    out.height = *root.height;
    std::map<std::string, const ErEntity*> byId;
    // Holds pointers into diagram.entities, which stay valid because the diagram is const and
    // outlives this call.
    for (const ErEntity& entity : diagram.entities)
        byId[entity.id] = &entity;
    std::map<std::string, bool> placed;
    if (root.children)
        for (const ErDavNode& child : *root.children) {
            auto entity = byId.find(child.id);
            // A child whose id is not in the diagram is ignored, but a known entity without a
            // position is an error, since it could not be drawn.
            if (entity == byId.end())
                continue;
            if (!child.x || !child.y)
                throw layout::DAVError::invalidResult();
            auto size = sizes.find(child.id);
            PositionedErEntity positioned;
            positioned.id = entity->second->id;
            positioned.label = entity->second->label;
            positioned.attributes = entity->second->attributes;
            positioned.x = *child.x;
            positioned.y = *child.y;
            // The kernel's own size wins, then the measured one, then the minimum box of 140 by
            // 56.
            positioned.width = child.width.value_or(size != sizes.end() ? size->second.first : 140);
            positioned.height =
                child.height.value_or(size != sizes.end() ? size->second.second : 56);
            out.entities.push_back(std::move(positioned));
            placed[child.id] = true;
        }
    // Catches entities that never came back, including a child dropped as unreadable while
    // parsing.
    for (const auto& [id, entity] : byId)
        if (!placed.count(id))
            throw layout::DAVError::invalidResult();
    // Edge i belongs to relationship i, in the order buildErDavGraph wrote them; ids are not
    // compared. The loop ends at the shorter of the two lists.
    if (root.edges)
        for (std::size_t i = 0; i < root.edges->size() && i < diagram.relationships.size(); ++i) {
            const ErRelationship& relationship = diagram.relationships[i];
            PositionedErRelationship positioned{relationship.entity1,
                                                relationship.entity2,
                                                relationship.cardinality1,
                                                relationship.cardinality2,
                                                relationship.label,
                                                relationship.identifying,
                                                {}};
            const ErDavEdge& edge = (*root.edges)[i];
            // Builds the route from the first section only, as start, bends in order, then end.
            // Without a section the relationship is kept with no points.
            if (edge.sections && !edge.sections->empty()) {
                const ErDavSection& section = edge.sections->front();
                positioned.points.push_back({section.startPoint.x, section.startPoint.y});
                if (section.bendPoints)
                    for (const ErDavPoint& bend : *section.bendPoints)
                        positioned.points.push_back({bend.x, bend.y});
                positioned.points.push_back({section.endPoint.x, section.endPoint.y});
            }
            // Only a relation of an entity to itself takes over the kernel's label place. The
            // kernel gives the label's corner, so half the size is added: x 10 with width 48 puts
            // the centre at 34.
            if (relationship.entity1 == relationship.entity2 && edge.labels &&
                !edge.labels->empty()) {
                const ErDavLabel& label = edge.labels->front();
                if (label.x && label.y)
                    positioned.labelCentre =
                        ErPoint{*label.x + label.width / 2, *label.y + label.height / 2};
            }
            out.relationships.push_back(std::move(positioned));
        }
    return out;
}

PositionedErDiagram layoutErDiagramSync(const ErDiagram& diagram, const RenderOptions&,
                                        const LayoutControl& control) {
    // An empty diagram returns an empty result without calling the kernel.
    if (diagram.entities.empty())
        return {};
    const auto [root, sizes] = buildErDavGraph(diagram);
    return decodeErDavResult(runErDavLayout(root, control), diagram, sizes);
}

// Same layout with a default LayoutControl, for callers that set no limits of their own.
PositionedErDiagram layoutErDiagramSync(const ErDiagram& diagram, const RenderOptions& options) {
    return layoutErDiagramSync(diagram, options, LayoutControl{});
}

} // namespace mermaid
