/*
 * Takes a diagram's text from raw source to a MermaidGraph. parseDiagram normalises line ends,
 * checks the size bounds, takes off front matter and directives, decodes entities and picks the
 * kind from the first real line; flowcharts and state diagrams then go through parseMermaid, the
 * other kinds through a line-based parser whose counts are checked afterwards. The helpers in
 * namespace parser work for the graph readers: they fill a WorkingGraph, which finish() turns into
 * the result. Statements from splitStatements are views, so the text they were cut from has to
 * stay alive and unchanged while they are in use. Normalising has to come first, because the scans
 * here look for the line feed alone.
 */
#include "mermaid/parse/MermaidParser.hpp"

#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/FrontMatter.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/parse/ParserSupport.hpp"
#include "mermaid/parse/Scan.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"
#include "mermaid/parse/XYChart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>

namespace mermaid {

MermaidParseError::MermaidParseError(Kind kind, std::string detail, std::string message)
    : kind_(kind), detail_(std::move(detail)), message_(std::move(message)) {}

MermaidParseError MermaidParseError::invalidHeader(std::string statement) {
    // The message is built while the statement still holds its text; the move into the detail on
    // the next line would otherwise leave nothing dependable to print.
    std::string message = "Invalid diagram header: " + statement;
    return MermaidParseError(Kind::invalidHeader, std::move(statement), std::move(message));
}

MermaidParseError MermaidParseError::emptyDiagram() {
    return MermaidParseError(Kind::emptyDiagram, {}, "The diagram is empty.");
}

MermaidParseError MermaidParseError::tooLarge(std::string what) {
    std::string message = "The diagram is too large: " + what;
    return MermaidParseError(Kind::tooLarge, std::move(what), std::move(message));
}

// The line number goes into the message alone: detail() returns just `what`, so a caller that
// needs the number has to read it from what().
MermaidParseError MermaidParseError::invalidStatement(std::size_t line, std::string what) {
    std::string message = fmt::format("Line {}: {}", line, what);
    return MermaidParseError(Kind::invalidStatement, std::move(what), std::move(message));
}

namespace parser {

// The limit is tested before anything is stored, so with maxNodes at 10000 the 10000th node is
// accepted and the next one throws with the graph unchanged. A null `limits` turns the test off.
// An id should be added once: a second add would put it in nodeOrder again while emplace keeps the
// node stored first.
void WorkingGraph::addNode(graph::MermaidNode node) {
    if (limits && nodesById.size() >= limits->maxNodes)
        throw MermaidParseError::tooLarge(fmt::format("more than {} nodes", limits->maxNodes));
    nodeOrder.push_back(node.id);
    // The key is copied out before the node is moved, because node.id has no dependable value
    // after the move.
    std::string id = node.id;
    nodesById.emplace(std::move(id), std::move(node));
}

// Same rule as addNode: exactly maxEdges edges fit, and a null `limits` means no bound.
void WorkingGraph::addEdge(graph::MermaidEdge edge) {
    if (limits && edges.size() >= limits->maxEdges)
        throw MermaidParseError::tooLarge(fmt::format("more than {} edges", limits->maxEdges));
    edges.push_back(std::move(edge));
}

// Gives the 1-based line on which a statement starts, from its address alone, so the statement
// must be a view into `source` and not a copy. A statement starting after two line feeds gives 3.
// The result is 0, which is no real line, when the source is empty or the view starts outside it.
// Each call counts from the beginning of the source, so the cost grows with the offset.
std::size_t WorkingGraph::lineOf(std::string_view statement) const {
    // Statements are views into the source, so the offset counts the line feeds before it.
    const char* at = statement.data();
    if (source.empty() || at < source.data() || at > source.data() + source.size())
        return 0;
    const auto offset = static_cast<std::size_t>(at - source.data());
    return 1 + static_cast<std::size_t>(std::count(source.begin(), source.begin() + offset, '\n'));
}

// openCount is the number of subgraphs open before the new one is entered. With a limit of 64, a
// count of 63 passes and 64 throws, which is what makes "more than 64 deep" true.
void WorkingGraph::checkDepth(std::size_t openCount) const {
    if (limits && openCount >= limits->maxSubgraphDepth)
        throw MermaidParseError::tooLarge(
            fmt::format("subgraphs nested more than {} deep", limits->maxSubgraphDepth));
}

// Callable on an rvalue only, because it empties the working graph: edges, subgraphs, classes and
// styles are moved out. Nodes are copied in the order of nodeOrder, not in the order of the map,
// and an id without a node in the map is passed over.
graph::MermaidGraph WorkingGraph::finish() && {
    graph::MermaidGraph result;
    result.direction = direction;
    result.nodesInOrder.reserve(nodeOrder.size());
    for (auto& id : nodeOrder) {
        auto found = nodesById.find(id);
        if (found != nodesById.end())
            result.nodesInOrder.push_back({id, found->second});
    }
    result.edges = std::move(edges);
    result.subgraphs = std::move(subgraphs);
    result.classDefs = std::move(classDefs);
    result.classAssignments = std::move(classAssignments);
    result.nodeStyles = std::move(nodeStyles);
    result.linkStyles = std::move(linkStyles);
    return result;
}

// Cuts at commas, then each piece at its first colon, so "fill:#f9f, stroke:#333" gives two
// properties and "a:b:c" gives the key "a" with the value "b:c". A piece without a colon, or with
// nothing on one side of it, is dropped without an error. When a key comes twice the later value
// wins.
graph::StyleMap parseStyleProperties(std::string_view text) {
    graph::StyleMap properties;
    std::size_t start = 0;
    // After a trailing comma `start` equals text.size(); substr accepts that offset and gives an
    // empty piece, which has no colon and is dropped.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        std::size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
            std::string_view key = scan::trim(piece.substr(0, colon));
            std::string_view value = scan::trim(piece.substr(colon + 1));
            if (!key.empty() && !value.empty())
                properties.insert_or_assign(std::string(key), std::string(value));
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return properties;
}

// Keys in `properties` replace those already in `into`, and the other keys of `into` stay, so a
// later style statement adds to an earlier one instead of wiping it out.
void mergeStyle(graph::StyleMap& into, const graph::StyleMap& properties) {
    for (const auto& [key, value] : properties)
        into.insert_or_assign(key, value);
}

// Returns the offset of the first character after the keyword and its white space, or 0 when the
// keyword or the space is missing. For "linkStyle 0 stroke:red" that is 10; "linkStyle0" gives 0.
// Zero can mean failure because a match always lies past the keyword's own length.
std::size_t afterKeyword(std::string_view statement, std::string_view keyword) {
    if (!statement.starts_with(keyword))
        return 0;
    std::size_t after = scan::skipSpace(statement, keyword.size());
    return after > keyword.size() ? after : 0;
}

namespace support {

// `next` receives the offset after the decoded character whatever the answer is, so the caller
// should advance to it only on true. Only ASCII digits count.
bool isDigitCommaSpace(std::string_view s, std::size_t i, std::size_t* next) {
    char32_t c = scan::decodeAt(s, i, next);
    return (c >= '0' && c <= '9') || c == ',' || scan::isPatternSpace(c);
}

} // namespace support

// Returns false when the statement does not have the linkStyle form, leaving the graph untouched,
// and true once it has been taken, even if no property or index in it was usable. In "linkStyle
// 0,1 stroke:red" the target is "0,1", and both links get the stroke.
bool readLinkStyle(std::string_view s, WorkingGraph& graph) {
    std::size_t a = afterKeyword(s, "linkStyle");
    if (a == 0)
        return false;
    std::string_view target;
    std::string_view styleText;
    // "default" first, then a run of digits, commas and spaces that leaves at least one space
    // before the properties (the longest such run).
    bool matched = false;
    if (s.substr(a).starts_with("default")) {
        std::size_t p = a + 7;
        std::size_t q = scan::skipSpace(s, p);
        // At least one space has to follow "default" and some text has to follow that space, all
        // on one line. If this fails the digit run below is tried, and it stops at once on the
        // "d", so the statement is refused.
        if (q > p && q < s.size() && !scan::hasLineTerminator(s, q, s.size())) {
            target = "default";
            styleText = s.substr(q);
            matched = true;
        }
    }
    if (!matched) {
        // The first "\s+" took every space, so the run starts at a; back off from its end to the
        // last space that still leaves a non-empty run before it and text after it.
        std::size_t runStart = a;
        std::size_t runEnd = a;
        std::vector<std::size_t> spaceStarts;
        while (runEnd < s.size()) {
            std::size_t next = 0;
            if (!support::isDigitCommaSpace(s, runEnd, &next))
                break;
            if (scan::isPatternSpace(scan::decodeAt(s, runEnd, &next)))
                spaceStarts.push_back(runEnd);
            runEnd = next;
        }
        // Tries the last space first, to keep the target as long as possible: "0, 1 stroke:red"
        // has spaces after the comma and after the 1, and the second one gives the target "0, 1".
        // An earlier space is needed when the run reaches the end of the text: in "0 1" the target
        // is "0" and the "1" is left as the property text.
        for (auto it = spaceStarts.rbegin(); it != spaceStarts.rend(); ++it) {
            std::size_t g = *it;
            if (g <= runStart)
                break;
            std::size_t j = scan::skipSpace(s, g);
            if (j < s.size() && !scan::hasLineTerminator(s, j, s.size())) {
                target = s.substr(runStart, g - runStart);
                styleText = s.substr(j);
                matched = true;
                break;
            }
        }
    }
    if (!matched)
        return false;
    graph::StyleMap properties = parseStyleProperties(styleText);
    // With two spaces before the properties the cut falls at the second one, so the first is still
    // on the end of the target.
    target = scan::trim(target);
    if (target == "default") {
        // The key -1 holds the default style. It cannot clash with a link's index, since the run
        // that forms the target admits digits, commas and spaces but no minus sign.
        mergeStyle(graph.linkStyles[-1], properties);
        return true;
    }
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t comma = target.find(',', start);
        std::string_view piece = scan::trim(
            target.substr(start, comma == std::string_view::npos ? target.npos : comma - start));
        long long index = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), index);
        // The whole piece has to be one number: an empty piece, two numbers with a space between
        // them ("1 2") and a number too large for long long are skipped, and the other indexes
        // still get the style.
        if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size())
            mergeStyle(graph.linkStyles[index], properties);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Accepts "direction", white space, two characters and then nothing but white space; anything else
// returns nullopt, so the caller can try the statement as something else.
std::optional<graph::Direction> readDirectionStatement(std::string_view s) {
    if (!scan::startsWithNoCase(s, 0, "direction"))
        return std::nullopt;
    std::size_t p = scan::skipSpace(s, 9);
    // The 9 is the length of "direction": when skipSpace has not moved past it, there was no space
    // after the word. skipSpace stops at s.size() at the latest, so the subtraction cannot wrap
    // round.
    if (p == 9 || s.size() - p < 2)
        return std::nullopt;
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital ('l' 0x6C becomes 'L'
    // 0x4C), so "lr" is looked up as "LR".
    std::string upper{static_cast<char>(s[p] & ~0x20), static_cast<char>(s[p + 1] & ~0x20)};
    auto direction = graph::directionFromRaw(upper);
    if (!direction || scan::skipSpace(s, p + 2) != s.size())
        return std::nullopt;
    return direction;
}

} // namespace parser

namespace mermaid_parser {

/// True when the statement is a state-diagram header: "stateDiagram", optionally "-v2", then
/// only white space, in any letter case.
bool isStateHeader(std::string_view s) {
    if (!scan::startsWithNoCase(s, 0, "statediagram"))
        return false;
    std::size_t p = 12;
    if (scan::startsWithNoCase(s, p, "-v2"))
        p += 3;
    // Text after the header makes this false: for "stateDiagram-v3" the scan stops at the "-", and
    // for "stateDiagram x" at the "x".
    return scan::skipSpace(s, p) == s.size();
}

bool isCommentLine(std::string_view line) {
    return scan::trim(line).starts_with("%%");
}

// Checks the whole size first, so the line scan runs over no more than maxSourceBytes. Lengths are
// in bytes without the line feed, and a length equal to its limit passes. Lines end at the line
// feed only, which is why callers normalise line ends beforehand.
void checkSourceBounds(std::string_view source, const ParseLimits& limits) {
    if (source.size() > limits.maxSourceBytes)
        throw MermaidParseError::tooLarge(fmt::format("{} bytes of source (the limit is {})",
                                                      source.size(), limits.maxSourceBytes));
    std::size_t lineNumber = 1;
    std::size_t start = 0;
    while (start <= source.size()) {
        std::size_t end = source.find('\n', start);
        std::size_t length = (end == std::string_view::npos ? source.size() : end) - start;
        if (length > limits.maxLineBytes)
            throw MermaidParseError::tooLarge(fmt::format("line {} has {} bytes (the limit is {})",
                                                          lineNumber, length, limits.maxLineBytes));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        ++lineNumber;
    }
}

} // namespace mermaid_parser

namespace {

/// Whether the ";" at `at` closes a character reference that decoding left in the text
/// ("&amp;lt;" reads "&lt;" in the SVG): that ";" is part of the text, not a statement's end.
bool closesReference(std::string_view line, std::size_t at) {
    static constexpr std::string_view names[] = {"lt", "gt", "quot", "apos", "amp"};
    const std::size_t amp = line.rfind('&', at);
    // Looks at the nearest "&" before the semicolon and lets the name between them have at most 7
    // characters. An "&" further back belongs to ordinary text.
    if (amp == std::string_view::npos || at - amp > 8)
        return false;
    const std::string_view name = line.substr(amp + 1, at - amp - 1);
    // The size test keeps out "&#;": all_of is true for an empty range and would accept it.
    // "&#39;" passes; "&#x27;" does not, because "x" is no decimal digit.
    if (name.size() > 1 && name[0] == '#')
        return std::all_of(name.begin() + 1, name.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

// One forward pass over each line, with bracket depth and quote state deciding whether a semicolon
// cuts: "A[x;y] --> B; B --> C" gives "A[x;y] --> B" and "B --> C". The results are views into
// `source`, in source order, and parser::WorkingGraph::lineOf depends on that to find their lines.
std::vector<std::string_view> splitStatements(std::string_view source) {
    std::vector<std::string_view> statements;
    auto emit = [&](std::string_view piece) {
        piece = scan::trim(piece);
        if (!piece.empty() && !piece.starts_with("%%"))
            statements.push_back(piece);
    };
    // The next double quote at or after an offset, remembered so that many lines ending inside
    // an unclosed label search the rest of the source once.
    std::size_t quoteSearchedFrom = std::string_view::npos;
    std::size_t quoteFound = std::string_view::npos;
    auto quoteFollows = [&](std::size_t from) {
        // A quote found at F answers for every offset from the one searched up to F, and a search
        // that found none answers for all later offsets. Only an earlier offset or one past F
        // needs a new search.
        if (quoteSearchedFrom == std::string_view::npos || from < quoteSearchedFrom ||
            (quoteFound != std::string_view::npos && from > quoteFound)) {
            quoteFound = source.find('"', from);
            quoteSearchedFrom = from;
        }
        return quoteFound != std::string_view::npos;
    };
    std::size_t lineStart = 0;
    while (lineStart <= source.size()) {
        std::size_t lineEnd = source.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = source.size();
        std::string_view line = source.substr(lineStart, lineEnd - lineStart);
        // A comment runs to the end of its line: a semicolon in it starts no statement.
        if (!mermaid_parser::isCommentLine(line)) {
            // A semicolon ends a statement only outside brackets and double quotes, so a label
            // may hold one.
            int depth = 0;
            bool quoted = false;
            // The open quote begins a node's label (it follows the shape's opening bracket), so
            // the label may go on over the next source lines, each line end a line break in it.
            bool quotedLabel = false;
            char lastOutside = 0;
            std::size_t pieceStart = 0;
            for (std::size_t i = 0;; ++i) {
                if (i == line.size()) {
                    // All the conditions are needed to read on: an open label quote inside a
                    // bracket, a further line, and a later quote that can close it. Without that
                    // last one, a forgotten quote would swallow the rest of the diagram; as it is,
                    // the statement ends with its line.
                    if (quoted && quotedLabel && depth > 0 && lineEnd < source.size() &&
                        quoteFollows(lineEnd)) {
                        lineEnd = source.find('\n', lineEnd + 1);
                        if (lineEnd == std::string_view::npos)
                            lineEnd = source.size();
                        // The view still begins at lineStart, so `i` and `pieceStart` stay valid,
                        // and line[i] is now the joined line feed. Moving lineEnd as well makes
                        // the outer loop resume after the last joined line, so none is read twice.
                        line = source.substr(lineStart, lineEnd - lineStart);
                    } else {
                        break;
                    }
                }
                char c = line[i];
                if (c == '"') {
                    quoted = !quoted;
                    // Depth is tested along with the character before the quote, because "|" and
                    // ">" also occur outside shapes: in -->|"text the depth is 0, so that quote
                    // does not carry on over the line end. A closing quote sets this back to
                    // false.
                    quotedLabel =
                        quoted && depth > 0 &&
                        std::string_view("[({>/\\|").find(lastOutside) != std::string_view::npos;
                } else if (quoted) {
                    continue;
                } else if (c == '(' || c == '[' || c == '{') {
                    // The kinds of bracket are not told apart, any closer undoes any opener. Depth
                    // starts again at 0 on each new line, so an unclosed bracket hides semicolons
                    // only to the end of its own line.
                    ++depth;
                } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
                    // The depth > 0 test above keeps a stray closer from making the depth
                    // negative, which would stop later semicolons from cutting.
                    --depth;
                } else if (c == ';' && depth == 0 && !closesReference(line, i)) {
                    emit(line.substr(pieceStart, i - pieceStart));
                    pieceStart = i + 1;
                    // Once a comment follows the semicolon the rest of the line is given up, as
                    // its own semicolons must not cut: "A --> B; %% x; y" gives only "A --> B".
                    // Setting pieceStart to the end makes the final emit see an empty piece.
                    if (mermaid_parser::isCommentLine(line.substr(pieceStart))) {
                        pieceStart = line.size();
                        break;
                    }
                }
                // Blanks and quotes are left out, so the bracket in [ "text is still the last
                // character seen when the quote opens. Characters inside quotes never get here.
                if (c != ' ' && c != '\t' && c != '"')
                    lastOutside = c;
            }
            emit(line.substr(pieceStart));
        }
        if (lineEnd == source.size())
            break;
        lineStart = lineEnd + 1;
    }
    return statements;
}

MermaidGraph parseMermaid(std::string_view source, const ParseLimits& limits) {
    // The normalised copy lives only until this return statement is done, so the graph handed back
    // must own its strings and hold no views into the text.
    if (linetext::hasOtherLineEnds(source))
        return parseMermaid(linetext::normalizeLineEnds(source), limits);
    mermaid_parser::checkSourceBounds(source, limits);
    std::vector<std::string_view> statements = splitStatements(source);
    // A source of nothing but blank lines and comments ends here, which also means front() below
    // has an element to read.
    if (statements.empty())
        throw MermaidParseError::emptyDiagram();
    MermaidGraph result;
    if (mermaid_parser::isStateHeader(statements.front())) {
        result.type = DiagramType::stateDiagram;
        result.payload = parser::readStateDiagram(source, statements, limits);
    } else {
        result.type = DiagramType::flowchart;
        result.payload = parser::readFlowchart(source, statements, limits);
    }
    return result;
}

// Unlike splitStatements this keeps semicolons and ignores quotes and brackets; the lines are
// copies, so they may outlive `source`.
std::vector<std::string> cleanLines(std::string_view source) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= source.size()) {
        std::size_t end = source.find('\n', start);
        std::string_view line = scan::trim(
            source.substr(start, end == std::string_view::npos ? source.npos : end - start));
        if (!line.empty() && !line.starts_with("%%"))
            lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

namespace mermaid_parser {

namespace {

/// Each entity replaced over the whole text, one after the other in the order given.
std::string replaceEntities(std::string_view source,
                            std::span<const std::pair<std::string_view, char>> entities) {
    std::string text(source);
    for (auto [entity, character] : entities) {
        if (text.find(entity) == std::string::npos)
            continue;
        std::string out;
        // One character takes the place of a longer entity, so the output never outgrows the text
        // and this reserve is enough.
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            if (text.compare(i, entity.size(), entity) == 0) {
                out.push_back(character);
                i += entity.size();
            } else {
                out.push_back(text[i++]);
            }
        }
        text = std::move(out);
    }
    return text;
}

} // namespace

std::string decodeEntities(std::string_view source) {
    // "&amp;" first, so "&amp;lt;" becomes "<".
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    return replaceEntities(source, entities);
}

std::string decodeSvgEntities(std::string_view source) {
    // "&amp;" last, so "&amp;lt;" becomes "&lt;".
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    return replaceEntities(source, entities);
}

} // namespace mermaid_parser

// Only the beginning of the line is compared, so "xychart-beta" is an xy chart. A text with no
// usable line leaves the header empty and counts as a flowchart; parseMermaid then refuses it as
// an empty diagram.
DiagramType detectDiagramType(std::string_view decoded) {
    // The header is the first line that is neither blank nor a comment, read up to the end of its
    // line: a title or a ";" after it does not change the kind.
    std::string header;
    std::size_t start = 0;
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('\n', start);
        std::string_view line = scan::trim(
            decoded.substr(start, end == std::string_view::npos ? decoded.npos : end - start));
        if (!line.empty() && !line.starts_with("%%")) {
            for (char c : line)
                header.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            break;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (header.starts_with("sequencediagram"))
        return DiagramType::sequenceDiagram;
    if (header.starts_with("classdiagram"))
        return DiagramType::classDiagram;
    if (header.starts_with("erdiagram"))
        return DiagramType::erDiagram;
    if (header.starts_with("xychart"))
        return DiagramType::xyChart;
    return header.starts_with("statediagram") ? DiagramType::stateDiagram : DiagramType::flowchart;
}

std::vector<std::string> svgStatementLines(std::string_view source) {
    // Each line cut at every ";" outside double quotes and round or square brackets: a quoted
    // label ("f(a;b)") keeps its own, and so does a reference decoding left ("&lt;"). Braces are
    // no shelter here: an ER cardinality ("o{") opens one that nothing closes.
    std::vector<std::string> lines;
    // Quote state and depth start afresh for each cleaned line, so an unclosed quote or bracket
    // reaches no further than its line. The pieces are copied into the result because the cleaned
    // lines are gone after the loop.
    for (const std::string& line : cleanLines(source)) {
        const std::string_view text = line;
        bool quoted = false;
        int depth = 0;
        std::size_t start = 0;
        const auto emit = [&](std::size_t end) {
            const std::string_view piece = scan::trim(text.substr(start, end - start));
            if (!piece.empty() && !piece.starts_with("%%"))
                lines.emplace_back(piece);
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (text[i] == '(' || text[i] == '[')
                ++depth;
            else if ((text[i] == ')' || text[i] == ']') && depth > 0)
                --depth;
            else if (text[i] == ';' && depth == 0 && !closesReference(text, i)) {
                // emit reads `start` by reference, so it has to run before `start` moves past the
                // semicolon.
                emit(i);
                start = i + 1;
            }
        }
        emit(text.size());
    }
    return lines;
}

std::vector<std::string> statementLines(std::string_view source) {
    std::vector<std::string> lines;
    for (std::string_view statement : splitStatements(source))
        lines.emplace_back(statement);
    return lines;
}

namespace {

/// The diagram after its front matter, parsed by its kind.
MermaidGraph parseDiagramBody(std::string_view source, const ParseLimits& limits,
                              SourceReading reading) {
    const bool svg = reading == SourceReading::svg;
    // Decoding comes before the kind is detected and the lines are cut, so an arrow written
    // "--&gt;" reaches the parsers as "-->" and a decoded &quot; counts as a real quote when
    // semicolons are weighed.
    std::string decoded =
        svg ? mermaid_parser::decodeSvgEntities(source) : mermaid_parser::decodeEntities(source);
    const DiagramType type = detectDiagramType(decoded);
    // In the SVG sequence, class and ER statements may share a line, split at ";" outside quotes
    // (a quoted label keeps its ";"); the app's drawing reads their lines whole, a ";" being part
    // of the text ("step one; step two").
    // xy-chart lines are read whole. Their statement counts share the bounds of nodes and edges.
    std::vector<std::string> lines;
    // The kind was read from the decoded text, but the lines come from the undecoded source:
    // decoding now would turn a &quot; within a quoted text into a bare quote.
    if (type == DiagramType::xyChart)
        lines = cleanLines(source); // its reader decodes each text out of its quotes
    else if (type != DiagramType::flowchart && type != DiagramType::stateDiagram)
        lines = svg ? svgStatementLines(decoded) : cleanLines(decoded);
    // Runs after the parser has returned, so during parsing only the size bounds checked earlier
    // hold the work down. A count equal to the limit passes; 20001 relationships against 20000
    // throw.
    const auto bound = [&](std::size_t count, std::size_t limit, const char* what) {
        if (count > limit)
            throw MermaidParseError::tooLarge(
                fmt::format("{} {} (the limit is {})", count, what, limit));
    };
    if (type == DiagramType::sequenceDiagram) {
        SequenceDiagram diagram = parseSequenceDiagram(lines);
        bound(diagram.actors.size(), limits.maxNodes, "actors");
        // The three kinds share one bound: 15000 messages and 6000 notes are refused at 20000,
        // though neither would be alone.
        bound(diagram.messages.size() + diagram.notes.size() + diagram.blocks.size(),
              limits.maxEdges, "messages, notes and blocks");
        return MermaidGraph{DiagramType::sequenceDiagram, std::move(diagram)};
    }
    if (type == DiagramType::classDiagram) {
        ClassDiagram diagram = parseClassDiagram(lines);
        bound(diagram.classes.size(), limits.maxNodes, "classes");
        bound(diagram.relationships.size(), limits.maxEdges, "relationships");
        return MermaidGraph{DiagramType::classDiagram, std::move(diagram)};
    }
    if (type == DiagramType::erDiagram) {
        ErDiagram diagram = parseErDiagram(lines);
        bound(diagram.entities.size(), limits.maxNodes, "entities");
        bound(diagram.relationships.size(), limits.maxEdges, "relationships");
        return MermaidGraph{DiagramType::erDiagram, std::move(diagram)};
    }
    if (type == DiagramType::xyChart) {
        XYChart chart = parseXYChart(lines);
        // Categories are optional and count as 0 when absent. Every series adds its data, so 12
        // categories with two series of 12 values count as 36.
        std::size_t values = chart.xAxis.categories ? chart.xAxis.categories->size() : 0;
        for (const XYChartSeries& series : chart.series)
            values += series.data.size();
        bound(values, limits.maxEdges, "categories and values");
        return MermaidGraph{DiagramType::xyChart, std::move(chart)};
    }
    // `lines` is still empty for these two kinds, because parseMermaid cuts the decoded text
    // itself. It chooses its reader from the whole first statement, while the type set below comes
    // from the prefix detectDiagramType matched.
    MermaidGraph result = parseMermaid(decoded, limits);
    result.type = type;
    return result;
}

} // namespace

MermaidGraph parseDiagram(std::string_view source, const ParseLimits& limits) {
    return parseDiagram(source, limits, SourceReading::native);
}

MermaidGraph parseDiagram(std::string_view source, const ParseLimits& limits,
                          SourceReading reading) {
    // Normalising comes before the bounds check, so a text whose lines end in a lone CR is
    // measured line by line and not as one long line. The nested call finds only line feeds and
    // goes straight on.
    if (linetext::hasOtherLineEnds(source))
        return parseDiagram(linetext::normalizeLineEnds(source), limits, reading);
    // The front matter (a title, settings) is no part of the diagram's statements.
    mermaid_parser::checkSourceBounds(source, limits);
    // The bounds above were checked on the whole text, so front matter and directives count
    // towards them although they are removed here, before decoding.
    return parseDiagramBody(withoutDirectives(readFrontMatter(source).body), limits, reading);
}

} // namespace mermaid
