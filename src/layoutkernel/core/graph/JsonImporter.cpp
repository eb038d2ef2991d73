/*
 * Builds a kernel graph from a JSON-style dictionary in two passes. transform first reads the tree
 * of nodes with their ports and labels, recording identified nodes and ports in shapeIndex_ and
 * queueing edge dictionaries in deferredEdges_. It then creates the edges, looking up their ends
 * in that index, which is complete by then. Input that does not fit is mostly skipped or read as
 * zero, and numbers are kept within a fixed range. The queue points into the input, which must
 * outlive the call.
 */
#include "layoutkernel/core/graph/JsonImporter.hpp"

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/core/LayoutMetaDataService.hpp"
#include "layoutkernel/core/math/Spacing.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace layout {

namespace {
/// The array under key when it holds only values accepted by test; else null.
template <typename Test>
const Array* arrayOf(const Dictionary& dict, std::string_view key, Test&& test) {
    // One unsuitable element rejects the whole array: ["a", 5] read as texts gives null, not just
    // "a". Callers rely on this when they dereference dictionaryValue() or stringValue()
    // unchecked. An empty array is accepted, and the result points into dict.
    const Value* v = dict.find(key);
    const Array* array = v ? v->arrayValue() : nullptr;
    if (!array)
        return nullptr;
    for (const Value& element : *array)
        if (!test(element))
            return nullptr;
    return array;
}

const Array* dictionaries(const Dictionary& dict, std::string_view key) {
    return arrayOf(dict, key, [](const Value& e) { return e.isDictionary(); });
}

// A value that is not text counts as missing, so a numeric "id" leaves the element without an
// identifier.
const std::string* textOf(const Dictionary& dict, std::string_view key) {
    const Value* v = dict.find(key);
    return v ? v->stringValue() : nullptr;
}

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: std::toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s, std::string_view characters) {
    while (!s.empty() && characters.find(s.front()) != std::string_view::npos)
        s.remove_prefix(1);
    while (!s.empty() && characters.find(s.back()) != std::string_view::npos)
        s.remove_suffix(1);
    return s;
}

// Finite numbers of a graph are bounded: two nodes of width 1e308 side by side (or a spacing of
// 1e308 between two layers) already make a graph of infinite width, while a petametre is more
// room than any diagram needs.
double bounded(double d) {
    // Clamps instead of refusing, so 1e308 becomes 1e15 and -1e20 becomes -1e15.
    constexpr double kMaxMagnitude = 1e15;
    return std::clamp(d, -kMaxMagnitude, kMaxMagnitude);
}

// Absent rather than 0 on failure, so callers can tell unreadable text from a real zero;
// guessValue then goes on to its other tests.
std::optional<double> finiteDouble(std::string_view text) {
    auto v = parseDouble(text);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return bounded(*v);
}

// Never returns null. For "[top=12,left=5]" the brackets are trimmed, the pieces "top=12" and
// "left=5" set two sides, and the others keep the values DavPadding starts with. Pieces with an
// unknown name or an unreadable number are ignored, and a repeated side takes its last value.
std::shared_ptr<DavPadding> parsePadding(std::string_view text) {
    auto padding = std::make_shared<DavPadding>();
    std::string_view body = trim(text, "[] ");
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t comma = body.find(',', start);
        std::string_view piece = body.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // A start beyond body.size() ends the loop. The bound includes body.size() itself, so a
        // trailing comma yields one empty last piece, which substr permits and the next check
        // skips.
        start = comma == std::string_view::npos ? body.size() + 1 : comma + 1;
        std::size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string_view::npos)
            continue;
        std::string_view name = trim(piece.substr(0, eq), " \t");
        std::string_view value = trim(piece.substr(eq + 1), " \t");
        if (piece.substr(0, eq).empty() || piece.substr(eq + 1).empty())
            continue;
        auto number = finiteDouble(value);
        if (!number)
            continue;
        std::string lower(name);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "top")
            padding->top = *number;
        else if (lower == "right")
            padding->right = *number;
        else if (lower == "bottom")
            padding->bottom = *number;
        else if (lower == "left")
            padding->left = *number;
    }
    return padding;
}

// Each known word adds its bit: "V_TOP H_CENTER" contributes 1 and 32. Unknown words are ignored
// as long as one is known; "V_MIDDLE" alone passes the first check but matches nothing, so the
// result is absent. Matching is case-sensitive.
std::optional<ContentAlignment> parseContentAlignment(std::string_view text) {
    if (text.find("H_") == std::string_view::npos && text.find("V_") == std::string_view::npos)
        return std::nullopt;
    static constexpr std::pair<const char*, std::int64_t> words[] = {
        {"H_LEFT", 16}, {"H_CENTER", 32}, {"H_RIGHT", 64},
        {"V_TOP", 1},   {"V_CENTER", 2},  {"V_BOTTOM", 4}};
    ContentAlignment result;
    bool any = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t space = text.find(' ', start);
        std::string_view word = text.substr(
            start, space == std::string_view::npos ? std::string_view::npos : space - start);
        start = space == std::string_view::npos ? text.size() + 1 : space + 1;
        for (const auto& [name, bit] : words) {
            if (word == name) {
                result.rawValue |= bit;
                any = true;
            }
        }
    }
    if (!any)
        return std::nullopt;
    return result;
}
} // namespace

// Yields a usable number for every input: "12.5" gives 12.5, true gives 1, and a missing value,
// unreadable text or a nested structure gives 0.
double JsonImporter::readNumber(const Value* value) {
    // Non-finite numbers are refused: a node placed at NaN poisons every later computation.
    if (!value)
        return 0;
    if (const double* d = value->doubleValue())
        return std::isfinite(*d) ? bounded(*d) : 0;
    if (const std::int64_t* i = value->intValue())
        return bounded(static_cast<double>(*i));
    if (const std::string* s = value->stringValue()) {
        if (auto v = finiteDouble(*s))
            return bounded(*v);
        return 0;
    }
    if (const bool* b = value->boolValue())
        return *b ? 1 : 0;
    return 0;
}

// Gives text for an unregistered option a type by trying one reading after another; the first
// match wins, so the order of the tests is part of the behaviour. Values that are not text, and
// text that matches nothing, come back unchanged.
Value JsonImporter::guessValue(const Value& value) {
    const std::string* text = value.stringValue();
    if (!text)
        return value;
    const std::string& s = *text;
    if (s == "true" || s == "TRUE")
        return true;
    if (s == "false" || s == "FALSE")
        return false;
    // Whole numbers become doubles too: "42" is stored as 42.0, and "1" is a number, not a
    // boolean.
    if (auto number = finiteDouble(s))
        return *number;
    if (auto v = directionFromRawValue(s))
        return *v;
    // The result is dereferenced unchecked, so the names listed here must all be ones that
    // edgeRoutingFromRawValue knows. The compaction names further down carry the same condition.
    if (s == "POLYLINE" || s == "ORTHOGONAL" || s == "SPLINES")
        return *edgeRoutingFromRawValue(s);
    if (s == "INHERIT")
        return HierarchyHandling::inherit;
    if (s == "INCLUDE_CHILDREN")
        return HierarchyHandling::includeChildren;
    // The diagram layer names the separate form "SEPARATE".
    if (s == "SEPARATE_CHILDREN" || s == "SEPARATE")
        return HierarchyHandling::separateChildren;
    if (auto v = orderingStrategyFromName(s))
        return *v;
    // A NONE result is passed over, so the text goes on to the tests below instead of ending up as
    // an alignment.
    if (auto v = fixedAlignmentFromName(s); v && *v != FixedAlignment::NONE)
        return *v;
    // The placement and side tests use this upper-case copy, so "center" and "Center" both become
    // EdgeLabelPlacement::center. The later tests go back to the text as written.
    std::string up = upper(s);
    if (up == "CENTER")
        return EdgeLabelPlacement::center;
    if (up == "HEAD")
        return EdgeLabelPlacement::head;
    if (up == "TAIL")
        return EdgeLabelPlacement::tail;
    if (auto v = edgeLabelSideSelectionFromName(up))
        return *v;
    if (auto v = parseContentAlignment(s))
        return *v;
    if (s == "LEFT_RIGHT_CONSTRAINT_LOCKING" || s == "LEFT_RIGHT_CONNECTION_LOCKING" ||
        s == "EDGE_LENGTH")
        return *graphCompactionStrategyFromName(s);
    if (auto v = wrappingStrategyFromName(s))
        return *v;
    // Needs "top=" somewhere in the text, so "[left=5]" stays plain text.
    if (s.starts_with("[") && s.find("top=") != std::string::npos)
        return parsePadding(s);
    return value;
}

void JsonImporter::applyOptions(const Value* options, DavGraphElement& element) {
    const Dictionary* dict = options ? options->dictionaryValue() : nullptr;
    if (!dict)
        return;
    auto service = LayoutMetaDataService::instance();
    for (const auto& [rawKey, value] : *dict) {
        // Keys in the short form starting with "dav." are extended before the lookup, and an
        // unregistered one is also stored under the extended key.
        std::string key = rawKey.starts_with("dav.") ? "org.zeroduz." + rawKey : rawKey;
        auto option = service->findOption(key);
        // A registered option parses the value's textual form by its own type, so no guessing is
        // involved. If that yields nothing, the raw value is kept.
        Value stored = option ? option->parseValue(value.description()) : guessValue(value);
        if (option && stored.isAbsent())
            stored = value;
        // Values from parseValue have not passed through finiteDouble, so the range is applied
        // here for both routes.
        if (const double* d = stored.doubleValue(); d && std::isfinite(*d))
            stored = Value(bounded(*d));
        if (option)
            element.setProperty(option->id(), stored);
        else
            element.setProperty(key, stored);
    }
}

void JsonImporter::readShape(const Dictionary& dict, DavShape& shape) {
    shape.x = readNumber(dict.find("x"));
    shape.y = readNumber(dict.find("y"));
    shape.width = readNumber(dict.find("width"));
    shape.height = readNumber(dict.find("height"));
}

std::shared_ptr<DavLabel> JsonImporter::readLabel(const Dictionary& dict) {
    // Labels are not entered in shapeIndex_, so an edge cannot name one as its end.
    auto label = DavGraphFactoryImpl::createDavLabel();
    if (const std::string* id = textOf(dict, "id"))
        label->identifier = *id;
    if (const std::string* text = textOf(dict, "text"))
        label->text = *text;
    readShape(dict, *label);
    applyOptions(dict.find("layoutOptions"), *label);
    return label;
}

void JsonImporter::readLabels(const Dictionary& dict, DavGraphElement& owner) {
    const Array* labels = dictionaries(dict, "labels");
    if (!labels)
        return;
    // Requires owner to be held by a shared_ptr already; otherwise shared_from_this throws
    // std::bad_weak_ptr.
    auto self = owner.shared_from_this();
    for (const Value& element : *labels) {
        auto label = readLabel(*element.dictionaryValue());
        label->setParent(self);
        owner.labels.push_back(std::move(label));
    }
}

void JsonImporter::readPort(const Dictionary& dict, const std::shared_ptr<DavNode>& node) {
    auto port = DavGraphFactoryImpl::createDavPort();
    port->setParent(node);
    if (const std::string* id = textOf(dict, "id")) {
        port->identifier = *id;
        // Nodes and ports share this index. A repeated id replaces the earlier entry, so edges
        // attach to the shape read last.
        shapeIndex_[*id] = port.get();
    }
    readShape(dict, *port);
    applyOptions(dict.find("layoutOptions"), *port);
    // Applied after layoutOptions, so "properties" is written last when both hold the same key.
    // Nodes and edges keep this order too.
    applyOptions(dict.find("properties"), *port);
    readLabels(dict, *port);
    // Moving the shared_ptr does not move the port itself, so the raw pointer in shapeIndex_ stays
    // valid.
    node->ports.push_back(std::move(port));
}

void JsonImporter::readNodeTree(const Dictionary& rootDict, const std::shared_ptr<DavNode>& root) {
    // Depth first with an explicit stack: a node and its labels and ports are read before its
    // children, each child's subtree completely before the next child, and a node's edges are
    // deferred after its children's (post-order), as the edge pass expects.
    struct Frame {
        // The dictionary and array pointers refer to the caller's input, and next is the index of
        // the child to enter next. children is null for a node without a usable "children" array,
        // which is then treated as a leaf.
        const Dictionary* dict;
        std::shared_ptr<DavNode> node;
        const Array* children;
        std::size_t next;
    };
    auto enter = [&](const Dictionary& dict, const std::shared_ptr<DavNode>& node) {
        if (const std::string* id = textOf(dict, "id")) {
            node->identifier = *id;
            shapeIndex_[*id] = node.get();
        }
        readShape(dict, *node);
        applyOptions(dict.find("layoutOptions"), *node);
        applyOptions(dict.find("properties"), *node);
        readLabels(dict, *node);
        if (const Array* ports = dictionaries(dict, "ports"))
            for (const Value& port : *ports)
                readPort(*port.dictionaryValue(), node);
        return Frame{&dict, node, dictionaries(dict, "children"), 0};
    };
    std::vector<Frame> stack;
    stack.push_back(enter(rootDict, root));
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.children && frame.next < frame.children->size()) {
            const Dictionary& childDict = *(*frame.children)[frame.next++].dictionaryValue();
            auto child = DavGraphFactoryImpl::createDavNode();
            child->setParent(frame.node);
            frame.node->children.push_back(child);
            // This push_back may reallocate the stack and leave frame dangling, so next is
            // advanced beforehand and continue fetches a new reference.
            stack.push_back(enter(childDict, child));
            continue;
        }
        // Edges are only queued, because one may name a shape not read yet: an edge listed in the
        // first child can end at a port of the second.
        if (const Array* edges = dictionaries(*frame.dict, "edges"))
            for (const Value& edge : *edges)
                deferredEdges_.emplace_back(edge.dictionaryValue(), frame.node);
        stack.pop_back();
    }
}

void JsonImporter::readEdge(const Dictionary& dict, const std::shared_ptr<DavNode>& parent) {
    auto edge = DavGraphFactoryImpl::createDavEdge();
    // The containing node is the one whose "edges" array listed this edge; it is not worked out
    // from the ends.
    edge->setContainingNode(parent);
    if (const std::string* id = textOf(dict, "id"))
        edge->identifier = *id;
    auto isText = [](const Value& v) { return v.isString(); };
    if (const Array* sources = arrayOf(dict, "sources", isText)) {
        for (const Value& id : *sources) {
            auto it = shapeIndex_.find(*id.stringValue());
            // An unknown id is skipped without an error, so the edge is still created, possibly
            // with no sources or targets.
            if (it == shapeIndex_.end())
                continue;
            edge->sources.push_back(it->second);
            // Edge and shape record each other, and both lists must stay in step. These are plain
            // pointers; the edge is kept alive by containedEdges, to which it is handed at the
            // end.
            it->second->outgoingEdges.push_back(edge.get());
        }
    }
    if (const Array* targets = arrayOf(dict, "targets", isText)) {
        for (const Value& id : *targets) {
            auto it = shapeIndex_.find(*id.stringValue());
            if (it == shapeIndex_.end())
                continue;
            edge->targets.push_back(it->second);
            it->second->incomingEdges.push_back(edge.get());
        }
    }
    readLabels(dict, *edge);
    applyOptions(dict.find("layoutOptions"), *edge);
    applyOptions(dict.find("properties"), *edge);
    parent->containedEdges.push_back(std::move(edge));
}

std::shared_ptr<DavNode> JsonImporter::transform(const Dictionary& root) {
    // Clearing first drops whatever an earlier call left behind if it ended in an exception. Both
    // containers are members, so overlapping calls on one importer would mix their entries.
    shapeIndex_.clear();
    deferredEdges_.clear();
    auto node = DavGraphFactoryImpl::createDavNode();
    readNodeTree(root, node);
    for (const auto& [dict, parent] : deferredEdges_)
        readEdge(*dict, parent);
    // The entries point into the input and the new graph, either of which may be gone before the
    // next call, so none are kept.
    shapeIndex_.clear();
    deferredEdges_.clear();
    return node;
}

} // namespace layout
