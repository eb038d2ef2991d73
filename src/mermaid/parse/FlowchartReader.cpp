// The flowchart reader: statements after a "graph"/"flowchart" header become nodes, edges,
// subgraphs, class definitions and styles.

#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/ParserSupport.hpp"
#include "mermaid/parse/Scan.hpp"

#include <array>
#include <memory>

namespace mermaid::parser {

namespace flowchart_reader {

using graph::EdgeStyle;
using graph::NodeShape;

/// A node's label as shown: a quoted label written over several source lines keeps each line end
/// as a line break, without the indentation the source gave the lines after the first.
std::string nodeLabel(std::string_view raw) {
    if (raw.find('\n') == std::string_view::npos)
        return normalizeBrTags(raw);
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = raw.find('\n', start);
        std::string_view piece =
            raw.substr(start, end == std::string_view::npos ? raw.npos : end - start);
        if (start > 0)
            piece = piece.substr(std::min(piece.size(), piece.find_first_not_of(" \t")));
        if (end != std::string_view::npos)
            piece = piece.substr(0, piece.find_last_not_of(" \t") + 1);
        joined += piece;
        if (end == std::string_view::npos)
            break;
        joined += '\n';
        start = end + 1;
    }
    return normalizeBrTags(joined);
}

/// Finds delimiters in one statement. Results are remembered per needle, so the many searches
/// made while reading a long chain of nodes stay linear in the statement's length.
class DelimiterFinder {
public:
    explicit DelimiterFinder(std::string_view text) : text_(text) {
        hasTerminators_ = scan::hasLineTerminator(text, 0, text.size());
    }

    /// The first offset at or after from where needle starts, or npos.
    std::size_t find(std::string_view needle, std::size_t from) {
        for (auto& entry : cache_) {
            if (entry.needle != needle)
                continue;
            if (from >= entry.from && (entry.result == npos || from <= entry.result))
                return entry.result;
            entry.from = from;
            entry.result = text_.find(needle, from);
            return entry.result;
        }
        cache_.push_back({std::string(needle), from, text_.find(needle, from)});
        return cache_.back().result;
    }

    /// True when [from, to) holds a character that the pattern dot does not match.
    bool terminatorIn(std::size_t from, std::size_t to) {
        if (!hasTerminators_)
            return false;
        if (from < terminatorFrom_ || (terminatorAt_ != npos && from > terminatorAt_)) {
            terminatorFrom_ = from;
            terminatorAt_ = npos;
            for (std::size_t i = from; i < text_.size();) {
                std::size_t next = 0;
                if (scan::isLineTerminator(scan::decodeAt(text_, i, &next))) {
                    terminatorAt_ = i;
                    break;
                }
                i = next;
            }
        }
        return terminatorAt_ != npos && terminatorAt_ < to;
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;
    struct Entry {
        std::string needle;
        std::size_t from;
        std::size_t result;
    };
    std::string_view text_;
    std::vector<Entry> cache_;
    bool hasTerminators_ = false;
    std::size_t terminatorFrom_ = npos;
    std::size_t terminatorAt_ = npos;
};

/// True when a link (an arrow, or the opening of a text-in-arrow link) starts at i. Ids and class
/// names stop there, so "A-->B" reads as A, an arrow and B.
bool linkStartsAt(std::string_view s, std::size_t i) {
    if (scan::startsWith(s, i, "-->") || scan::startsWith(s, i, "---") ||
        scan::startsWith(s, i, "-.-"))
        return true;
    if (scan::startsWith(s, i, "--") || scan::startsWith(s, i, "-.")) {
        std::size_t next = 0;
        return i + 2 < s.size() && scan::isPatternSpace(scan::decodeAt(s, i + 2, &next));
    }
    return false;
}

/// The end of an id ([\w-]+, stopping before a link) starting at i; i when there is none.
std::size_t scanId(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        if (s[i] == '-') {
            if (linkStartsAt(s, i))
                break;
            ++i;
            continue;
        }
        std::size_t next = 0;
        if (!scan::isWordChar(scan::decodeAt(s, i, &next)))
            break;
        i = next;
    }
    return i;
}

struct ShapePattern {
    std::string_view open;
    std::string_view close;
    NodeShape shape;
};

constexpr std::array<ShapePattern, 14> shapePatterns{{
    {"(((", ")))", NodeShape::doublecircle},
    {"([", "])", NodeShape::stadium},
    {"((", "))", NodeShape::circle},
    {"[[", "]]", NodeShape::subroutine},
    {"[(", ")]", NodeShape::cylinder},
    {"[/", "\\]", NodeShape::trapezoid},
    {"[/", "/]", NodeShape::leanRight},
    {"[\\", "/]", NodeShape::trapezoidAlt},
    {"[\\", "\\]", NodeShape::leanLeft},
    {">", "]", NodeShape::asymmetric},
    {"{{", "}}", NodeShape::hexagon},
    {"[", "]", NodeShape::rectangle},
    {"(", ")", NodeShape::rounded},
    {"{", "}", NodeShape::diamond},
}};

/// A node reference as read, not yet applied to the graph.
struct NodeRef {
    std::string id;
    bool shaped = false;
    NodeShape shape = NodeShape::rectangle;
    std::string_view rawLabel;
    std::optional<std::string> className;
};

/// Reads a node reference at offset i of s. On success fills ref and returns the offset after it.
std::optional<std::size_t> readNodeRef(std::string_view s, std::size_t i, DelimiterFinder& finder,
                                       NodeRef& ref) {
    std::size_t idEnd = scanId(s, i);
    if (idEnd == i)
        return std::nullopt;
    ref = NodeRef{};
    ref.id = std::string(s.substr(i, idEnd - i));
    std::size_t end = idEnd;
    for (const auto& pattern : shapePatterns) {
        if (!scan::startsWith(s, idEnd, pattern.open))
            continue;
        std::size_t labelStart = idEnd + pattern.open.size();
        if (labelStart >= s.size())
            continue;
        std::size_t close = finder.find(pattern.close, labelStart + 1);
        const ShapePattern* chosen = &pattern;
        // Shapes that open alike ("[/" and "[\\") differ by how they close: the nearer close
        // decides, so [/a/] --> B[/b\\] is a lean and a trapezoid.
        for (const ShapePattern* other = &pattern + 1;
             other != shapePatterns.data() + shapePatterns.size() && other->open == pattern.open;
             ++other) {
            const std::size_t at = finder.find(other->close, labelStart + 1);
            if (at < close) {
                close = at;
                chosen = other;
            }
        }
        if (close == std::string_view::npos)
            continue;
        // A label runs over a line end only inside quotes: the statement splitter joined the
        // lines of a quoted label, and nothing else.
        if (finder.terminatorIn(labelStart, close)) {
            const std::string_view label = scan::trim(s.substr(labelStart, close - labelStart));
            if (label.size() < 2 || label.front() != '"' || label.back() != '"')
                continue;
        }
        ref.shaped = true;
        ref.shape = chosen->shape;
        ref.rawLabel = s.substr(labelStart, close - labelStart);
        end = close + chosen->close.size();
        break;
    }
    if (scan::startsWith(s, end, ":::")) {
        std::size_t nameStart = end + 3;
        std::size_t next = 0;
        if (nameStart < s.size() && scan::isWordChar(scan::decodeAt(s, nameStart, &next))) {
            std::size_t nameEnd = scanId(s, next);
            ref.className = std::string(s.substr(nameStart, nameEnd - nameStart));
            end = nameEnd;
        }
    }
    return end;
}

std::size_t skipTrim(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        std::size_t next = 0;
        if (!scan::isTrimSpace(scan::decodeAt(s, i, &next)))
            break;
        i = next;
    }
    return i;
}

/// A node group: references joined by "&". Returns the offset after the group.
std::size_t readNodeGroup(std::string_view s, std::size_t i, DelimiterFinder& finder,
                          std::vector<NodeRef>& refs) {
    NodeRef ref;
    auto end = readNodeRef(s, i, finder, ref);
    if (!end)
        return i;
    refs.push_back(std::move(ref));
    std::size_t rest = skipTrim(s, *end);
    while (rest < s.size() && s[rest] == '&') {
        std::size_t next = skipTrim(s, rest + 1);
        auto after = readNodeRef(s, next, finder, ref);
        if (!after)
            return next;
        refs.push_back(std::move(ref));
        rest = skipTrim(s, *after);
    }
    return rest;
}

struct Link {
    std::optional<std::string> label;
    EdgeStyle style = EdgeStyle::solid;
    bool hasArrowStart = false;
    bool hasArrowEnd = false;
};

std::optional<std::string> linkLabel(std::string_view raw) {
    std::string_view trimmed = scan::trim(raw);
    if (trimmed.empty())
        return std::nullopt;
    return normalizeBrTags(trimmed);
}

/// An arrow with an optional |label|, or a text-in-arrow link ("-- text -->"), at offset i.
std::optional<std::size_t> readLink(std::string_view s, std::size_t i, Link& link) {
    link = Link{};
    std::size_t p = i;
    if (p < s.size() && s[p] == '<') {
        link.hasArrowStart = true;
        ++p;
    }
    static constexpr std::array<std::string_view, 6> arrows{"-->", "-.->", "==>",
                                                            "---", "-.-",  "==="};
    for (std::string_view arrow : arrows) {
        std::size_t end = p + arrow.size();
        if (arrow == "-.->" && p + 1 < s.size() && s[p] == '-') {
            // The dot of the dotted arrow stands for any one character: "--->" is a longer
            // solid arrow, as the user drew it, and only a real dot makes it dotted.
            std::size_t afterMiddle = 0;
            const char32_t middle = scan::decodeAt(s, p + 1, &afterMiddle);
            if (middle == U'\n' || !scan::startsWith(s, afterMiddle, "->"))
                continue;
            arrow = middle == U'.' ? std::string_view("-.->") : std::string_view("--->");
            end = afterMiddle + 2;
        } else if (!scan::startsWith(s, p, arrow)) {
            continue;
        }
        if (end < s.size() && s[end] == '|') {
            std::size_t close = s.find('|', end + 1);
            if (close != std::string_view::npos) {
                link.label = linkLabel(s.substr(end + 1, close - end - 1));
                end = close + 1;
            }
        }
        link.style = arrow == "-.->" || arrow == "-.-"  ? EdgeStyle::dotted
                     : arrow == "==>" || arrow == "===" ? EdgeStyle::thick
                                                        : EdgeStyle::solid;
        link.hasArrowEnd = arrow.ends_with('>');
        return end;
    }
    // "--", "-." or "==", white space, the shortest label, white space, and a closing arrow.
    std::string_view opening;
    for (std::string_view candidate : {"--", "-.", "=="})
        if (scan::startsWith(s, p, candidate)) {
            opening = candidate;
            break;
        }
    if (opening.empty())
        return std::nullopt;
    static constexpr std::array<std::string_view, 6> closings{"-->", "---", ".->",
                                                              "-.-", "==>", "==="};
    auto closingAt = [&](std::size_t at) -> std::string_view {
        for (std::string_view closing : closings)
            if (scan::startsWith(s, at, closing))
                return closing;
        return {};
    };
    std::size_t labelStart = scan::skipSpace(s, p + opening.size());
    if (labelStart == p + opening.size())
        return std::nullopt;
    std::size_t labelEnd = std::string_view::npos;
    std::size_t closingStart = 0;
    std::string_view closing;
    for (std::size_t q = labelStart; q < s.size();) {
        std::size_t next = 0;
        char32_t c = scan::decodeAt(s, q, &next);
        if (scan::isLineTerminator(c) && !scan::isPatternSpace(c))
            break;
        if (q > labelStart && scan::isPatternSpace(c)) {
            std::size_t runEnd = scan::skipSpace(s, q);
            closing = closingAt(runEnd);
            if (!closing.empty()) {
                labelEnd = q;
                closingStart = runEnd;
                break;
            }
            // The label cannot run on over a line break.
            if (scan::hasLineTerminator(s, q, runEnd))
                break;
            q = runEnd;
            continue;
        }
        q = next;
    }
    if (labelEnd == std::string_view::npos) {
        // A label made only of spaces: three or more spaces straight before the closing.
        closing = closingAt(labelStart);
        if (closing.empty() || labelStart - (p + opening.size()) < 3)
            return std::nullopt;
        labelEnd = labelStart;
        closingStart = labelStart;
    }
    link.label = linkLabel(s.substr(labelStart, labelEnd - labelStart));
    link.style = opening == "-." || closing == ".->" || closing == "-.-"   ? EdgeStyle::dotted
                 : opening == "==" || closing == "==>" || closing == "===" ? EdgeStyle::thick
                                                                           : EdgeStyle::solid;
    link.hasArrowEnd = closing.ends_with('>');
    return closingStart + closing.size();
}

/// Statements that begin with one of these words are directives, never node declarations.
bool isKeyword(std::string_view id) {
    static constexpr std::array<std::string_view, 12> keywords{
        "style", "classDef",  "class",    "click",    "linkStyle", "subgraph",
        "end",   "direction", "callback", "accTitle", "accDescr",  "title"};
    for (std::string_view keyword : keywords)
        if (id == keyword)
            return true;
    return false;
}

/// The id a subgraph title gives: "id [label]" gives id; otherwise the title with white-space
/// runs as "_" and every other non-word character removed.
struct SubgraphTitle {
    std::string id;
    std::optional<std::string_view> bracketLabel;
};

SubgraphTitle readSubgraphTitle(std::string_view title) {
    std::size_t idEnd = 0;
    while (idEnd < title.size()) {
        std::size_t next = 0;
        char32_t c = scan::decodeAt(title, idEnd, &next);
        if (c != '-' && !scan::isWordChar(c))
            break;
        idEnd = next;
    }
    if (idEnd > 0) {
        std::size_t bracket = scan::skipSpace(title, idEnd);
        if (bracket < title.size() && title[bracket] == '[' && title.back() == ']' &&
            title.size() - bracket >= 3 &&
            !scan::hasLineTerminator(title, bracket + 1, title.size() - 1))
            return {std::string(title.substr(0, idEnd)),
                    title.substr(bracket + 1, title.size() - bracket - 2)};
    }
    std::string id;
    bool inSpace = false;
    for (std::size_t i = 0; i < title.size();) {
        std::size_t next = 0;
        char32_t c = scan::decodeAt(title, i, &next);
        if (scan::isPatternSpace(c)) {
            if (!inSpace)
                id.push_back('_');
            inSpace = true;
        } else {
            inSpace = false;
            if (scan::isWordChar(c))
                id.append(title.substr(i, next - i));
        }
        i = next;
    }
    return {std::move(id), std::nullopt};
}

/// The text of "subgraph <title>", or nothing when the statement is not one.
std::optional<std::string_view> subgraphTitle(std::string_view s) {
    std::size_t p = afterKeyword(s, "subgraph");
    if (p == 0 || p >= s.size() || scan::hasLineTerminator(s, p, s.size()))
        return std::nullopt;
    return scan::trim(s.substr(p));
}

/// A "[\w,-]+" list at p followed by white space; returns the list and the offset after the space.
std::optional<std::pair<std::string_view, std::size_t>> idList(std::string_view s, std::size_t p) {
    std::size_t q = p;
    while (q < s.size()) {
        std::size_t next = 0;
        char32_t c = scan::decodeAt(s, q, &next);
        if (c != ',' && c != '-' && !scan::isWordChar(c))
            break;
        q = next;
    }
    std::size_t r = scan::skipSpace(s, q);
    if (q == p || r == q)
        return std::nullopt;
    return std::pair{s.substr(p, q - p), r};
}

template <typename F> void forEachListed(std::string_view list, F&& f) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string_view piece = scan::trim(
            list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
        if (!piece.empty())
            f(piece);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
}

class Reader {
public:
    Reader(std::string_view source, const ParseLimits& limits) {
        graph_.limits = &limits;
        graph_.source = source;
    }

    graph::MermaidGraph read(const std::vector<std::string_view>& statements) {
        readHeader(statements.front());
        // Every subgraph id is known before the first statement is read, so that a reference
        // before the subgraph reaches it too. One id names one subgraph: the layouts and the text
        // output find boxes and their members by id.
        for (std::size_t i = 1; i < statements.size(); ++i)
            if (auto title = subgraphTitle(statements[i])) {
                const std::size_t line = graph_.lineOf(statements[i]);
                auto [first, added] = subgraphLines_.emplace(readSubgraphTitle(*title).id, line);
                if (!added)
                    throw MermaidParseError::invalidStatement(
                        line, "the subgraph id \"" + first->first +
                                  "\" is already used by the subgraph on line " +
                                  std::to_string(first->second) + ".");
            }
        for (std::size_t i = 1; i < statements.size(); ++i)
            readStatement(statements[i]);
        // A subgraph still open at the end closes there: what refers to its id finds it.
        while (!stack_.empty())
            closeSubgraph();
        return std::move(graph_).finish();
    }

private:
    void readHeader(std::string_view s) {
        std::size_t p = 0;
        if (scan::startsWithNoCase(s, 0, "graph"))
            p = 5;
        else if (scan::startsWithNoCase(s, 0, "flowchart"))
            p = 9;
        std::size_t q = p == 0 ? 0 : scan::skipSpace(s, p);
        if (p == 0 || q == p || s.size() - q < 2)
            throw MermaidParseError::invalidHeader(std::string(s));
        std::string upper{static_cast<char>(s[q] & ~0x20), static_cast<char>(s[q + 1] & ~0x20)};
        auto direction = graph::directionFromRaw(upper);
        if (!direction || scan::skipSpace(s, q + 2) != s.size())
            throw MermaidParseError::invalidHeader(std::string(s));
        graph_.direction = *direction;
    }

    void readStatement(std::string_view s) {
        if (readClassDef(s) || readClass(s) || readStyle(s) || readLinkStyle(s, graph_))
            return;
        if (!stack_.empty())
            if (auto direction = readDirectionStatement(s)) {
                stack_.back()->direction = *direction;
                return;
            }
        if (auto title = subgraphTitle(s)) {
            openSubgraph(*title);
            return;
        }
        if (s == "end") {
            closeSubgraph();
            return;
        }
        readNodesAndEdges(s);
    }

    bool readClassDef(std::string_view s) {
        std::size_t p = afterKeyword(s, "classDef");
        if (p == 0)
            return false;
        std::size_t nameEnd = scan::skipWord(s, p);
        std::size_t styleStart = scan::skipSpace(s, nameEnd);
        if (nameEnd == p || styleStart == nameEnd || styleStart >= s.size() ||
            scan::hasLineTerminator(s, styleStart, s.size()))
            return false;
        graph_.classDefs.insert_or_assign(std::string(s.substr(p, nameEnd - p)),
                                          parseStyleProperties(s.substr(styleStart)));
        return true;
    }

    bool readClass(std::string_view s) {
        std::size_t p = afterKeyword(s, "class");
        if (p == 0)
            return false;
        auto list = idList(s, p);
        if (!list || list->second >= s.size() || scan::skipWord(s, list->second) != s.size())
            return false;
        std::string className(s.substr(list->second));
        forEachListed(list->first, [&](std::string_view id) {
            graph_.classAssignments.insert_or_assign(std::string(id), className);
        });
        return true;
    }

    bool readStyle(std::string_view s) {
        std::size_t p = afterKeyword(s, "style");
        if (p == 0)
            return false;
        auto list = idList(s, p);
        if (!list || list->second >= s.size() || scan::hasLineTerminator(s, list->second, s.size()))
            return false;
        graph::StyleMap properties = parseStyleProperties(s.substr(list->second));
        forEachListed(list->first, [&](std::string_view id) {
            mergeStyle(graph_.nodeStyles[std::string(id)], properties);
        });
        return true;
    }

    void openSubgraph(std::string_view title) {
        graph_.checkDepth(stack_.size());
        SubgraphTitle parsed = readSubgraphTitle(title);
        auto subgraph = std::make_shared<graph::MermaidSubgraph>();
        subgraph->id = parsed.id;
        subgraph->label = normalizeBrTags(parsed.bracketLabel ? *parsed.bracketLabel : title);
        stack_.push_back(std::move(subgraph));
    }

    void closeSubgraph() {
        if (stack_.empty())
            return;
        auto closed = std::move(stack_.back());
        stack_.pop_back();
        if (!stack_.empty())
            stack_.back()->children.push_back(std::move(closed));
        else
            graph_.subgraphs.push_back(std::move(closed));
    }

    void placeInSubgraph(const std::string& id) {
        if (stack_.empty())
            return;
        auto& ids = stack_.back()->nodeIds;
        if (auto& seen = placed_[stack_.back().get()]; seen.insert(id).second)
            ids.push_back(id);
    }

    void apply(const NodeRef& ref, std::string_view statement) {
        if (ref.shaped) {
            // A bare reference to a subgraph's id reaches the subgraph; a shape would make a node
            // of the same id, which no layout can place beside the box.
            if (auto subgraph = subgraphLines_.find(ref.id); subgraph != subgraphLines_.end())
                throw MermaidParseError::invalidStatement(
                    graph_.lineOf(statement),
                    "\"" + ref.id + "\" is the id of the subgraph on line " +
                        std::to_string(subgraph->second) + " and cannot also name a node.");
            auto known = graph_.nodesById.find(ref.id);
            if (known == graph_.nodesById.end()) {
                graph_.addNode({ref.id, nodeLabel(ref.rawLabel), ref.shape});
            } else if (bare_.erase(ref.id) > 0) {
                // Diagrams often name a node in an edge first and define it further down: the
                // first definition that carries a label sets label and shape.
                known->second.label = nodeLabel(ref.rawLabel);
                known->second.shape = ref.shape;
            }
            placeInSubgraph(ref.id);
        } else if (!graph_.nodesById.contains(ref.id) && !subgraphLines_.contains(ref.id)) {
            graph_.addNode({ref.id, ref.id, NodeShape::rectangle});
            bare_.insert(ref.id);
            placeInSubgraph(ref.id);
        }
        if (ref.className)
            graph_.classAssignments.insert_or_assign(ref.id, *ref.className);
    }

    void readNodesAndEdges(std::string_view s) {
        DelimiterFinder finder(s);
        std::vector<std::vector<NodeRef>> groups(1);
        std::vector<Link> links;
        std::size_t rest = readNodeGroup(s, 0, finder, groups[0]);
        if (groups[0].empty())
            return;
        while (rest < s.size()) {
            Link link;
            auto afterLink = readLink(s, rest, link);
            if (!afterLink)
                break;
            std::vector<NodeRef> targets;
            std::size_t next = skipTrim(s, *afterLink);
            rest = readNodeGroup(s, next, finder, targets);
            if (targets.empty())
                break;
            links.push_back(std::move(link));
            groups.push_back(std::move(targets));
        }
        // A directive this reader does not draw ("click A call", "accTitle: x", a keyword on
        // its own) makes no node. Any other statement whose link cannot be read ("A -> B",
        // "A --x B", "A B") keeps the nodes read before it.
        const NodeRef& first = groups[0].front();
        if (!first.shaped && links.empty() && isKeyword(first.id))
            return;
        for (const NodeRef& ref : groups[0])
            apply(ref, s);
        for (std::size_t k = 0; k < links.size(); ++k) {
            for (const NodeRef& ref : groups[k + 1])
                apply(ref, s);
            for (const NodeRef& source : groups[k])
                for (const NodeRef& target : groups[k + 1])
                    graph_.addEdge({source.id, target.id, links[k].label, links[k].style,
                                    links[k].hasArrowStart, links[k].hasArrowEnd, std::nullopt});
        }
    }

    WorkingGraph graph_;
    std::vector<std::shared_ptr<graph::MermaidSubgraph>> stack_;
    std::unordered_map<const graph::MermaidSubgraph*, std::unordered_set<std::string>> placed_;
    std::unordered_map<std::string, std::size_t> subgraphLines_; ///< subgraph id to its line
    /// Nodes so far known only by a bare id (their label is the id), until a labelled definition.
    std::unordered_set<std::string> bare_;
};

} // namespace flowchart_reader

graph::MermaidGraph readFlowchart(std::string_view source,
                                  const std::vector<std::string_view>& statements,
                                  const ParseLimits& limits) {
    return flowchart_reader::Reader(source, limits).read(statements);
}

} // namespace mermaid::parser
