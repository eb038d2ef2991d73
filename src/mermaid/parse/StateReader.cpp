// The state-diagram reader: states become rounded nodes, "[*]" start and end pseudo-states get
// their own nodes per occurrence, composite states become subgraphs and transitions edges.

#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/ParserSupport.hpp"
#include "mermaid/parse/Scan.hpp"

#include <memory>

namespace mermaid::parser {

namespace state_reader {

using graph::NodeShape;

/// The end of a state id ([\w\p{L}-]+) starting at i.
std::size_t scanStateId(std::string_view s, std::size_t i, bool allowHyphen) {
    while (i < s.size()) {
        if (s[i] == '-' && allowHyphen) {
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

/// A quoted name ("[^"]+") at p followed by white space, "as" and white space; returns the name
/// and the offset after the spaces.
std::optional<std::pair<std::string_view, std::size_t>> quotedAs(std::string_view s,
                                                                 std::size_t p) {
    if (p >= s.size() || s[p] != '"')
        return std::nullopt;
    std::size_t close = s.find('"', p + 1);
    if (close == std::string_view::npos || close == p + 1)
        return std::nullopt;
    std::size_t a = scan::skipSpace(s, close + 1);
    if (a == close + 1 || !scan::startsWith(s, a, "as"))
        return std::nullopt;
    std::size_t after = scan::skipSpace(s, a + 2);
    if (after == a + 2)
        return std::nullopt;
    return std::pair{s.substr(p + 1, close - p - 1), after};
}

struct Transition {
    std::string_view source;
    std::string_view target;
    std::optional<std::string_view> label;
};

/// One end of a transition: "[*]" or a state id. Returns its end offset.
std::size_t scanEnd(std::string_view s, std::size_t i) {
    if (scan::startsWith(s, i, "[*]"))
        return i + 3;
    return scanStateId(s, i, true);
}

/// "source --> target" with an optional ": label". The source id gives back the hyphens of the
/// arrow that follows it, so "A-->B" is a transition from A to B.
std::optional<Transition> readTransition(std::string_view s) {
    std::size_t maxEnd = scanEnd(s, 0);
    if (maxEnd == 0)
        return std::nullopt;
    bool star = scan::startsWith(s, 0, "[*]");
    std::size_t sourceEnd = 0;
    std::size_t arrowEnd = 0;
    for (std::size_t end = maxEnd; end > 0; --end) {
        if (star && end != 3)
            break;
        // Only a shorter id made of the id's own characters: never split a code point.
        if (end < maxEnd && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            continue;
        std::size_t p = end == maxEnd ? scan::skipSpace(s, end) : end;
        if (scan::startsWith(s, p, "-->")) {
            sourceEnd = end;
            arrowEnd = p + 3;
            break;
        }
        if (end < maxEnd && s[end] != '-')
            break; // a shorter id is followed by an id character that is no arrow
    }
    if (sourceEnd == 0)
        return std::nullopt;
    std::size_t targetStart = scan::skipSpace(s, arrowEnd);
    std::size_t targetEnd = scanEnd(s, targetStart);
    if (targetEnd == targetStart)
        return std::nullopt;
    Transition t{s.substr(0, sourceEnd), s.substr(targetStart, targetEnd - targetStart), {}};
    if (targetEnd == s.size())
        return t;
    std::size_t colon = scan::skipSpace(s, targetEnd);
    if (colon >= s.size() || s[colon] != ':')
        return std::nullopt;
    std::size_t label = scan::skipSpace(s, colon + 1);
    if (label >= s.size() || scan::hasLineTerminator(s, label, s.size()))
        return std::nullopt;
    t.label = s.substr(label);
    return t;
}

class Reader {
public:
    Reader(std::string_view source, const ParseLimits& limits) {
        graph_.limits = &limits;
        graph_.source = source;
    }

    graph::MermaidGraph read(const std::vector<std::string_view>& statements) {
        for (std::size_t i = 1; i < statements.size(); ++i)
            readStatement(statements[i]);
        // A composite state still open at the end closes there: what refers to its id finds it.
        while (!stack_.empty())
            closeComposite();
        return std::move(graph_).finish();
    }

private:
    void readStatement(std::string_view s) {
        if (auto direction = readDirectionStatement(s)) {
            if (!stack_.empty())
                stack_.back()->direction = *direction;
            else
                graph_.direction = *direction;
            return;
        }
        if (readLinkStyle(s, graph_) || readComposite(s))
            return;
        if (s == "}") {
            closeComposite();
            return;
        }
        if (readNote(s))
            return;
        if (readNamedState(s))
            return;
        if (auto transition = readTransition(s)) {
            addTransition(*transition);
            return;
        }
        readDescription(s);
    }

    /// "note left of X : text", or "note right of X" with lines up to "end note": a note box
    /// beside the state, joined to it by a dotted line without arrowheads.
    bool readNote(std::string_view s) {
        if (openNote_) {
            if (s == "end note") {
                addNote(openNote_->first, openNote_->second, noteText_);
                openNote_.reset();
                noteText_.clear();
            } else {
                noteText_ += (noteText_.empty() ? "" : "\n") + std::string(s);
            }
            return true;
        }
        std::size_t p = afterKeyword(s, "note");
        if (p == 0)
            return false;
        bool left = false;
        if (std::size_t q = afterKeyword(s.substr(p), "left"); q != 0) {
            left = true;
            p += q;
        } else if (q = afterKeyword(s.substr(p), "right"); q != 0) {
            p += q;
        } else {
            return false;
        }
        const std::size_t of = afterKeyword(s.substr(p), "of");
        if (of == 0)
            return false;
        p += of;
        const std::size_t idEnd = scanStateId(s, p, false);
        if (idEnd == p)
            return false;
        const std::string id(s.substr(p, idEnd - p));
        const std::size_t colon = scan::skipSpace(s, idEnd);
        if (colon == s.size()) {
            openNote_ = {id, left};
            return true;
        }
        if (s[colon] != ':')
            return false;
        addNote(id, left, std::string(scan::trim(s.substr(colon + 1))));
        return true;
    }

    void addNote(const std::string& state, bool left, const std::string& text) {
        if (text.empty())
            return;
        const std::string id = "_note" + std::to_string(++notes_);
        registerState({id, normalizeBrTags(text), NodeShape::rectangle});
        if (!compositeIds_.contains(state))
            ensureState(state);
        // The note goes on the side it names: before the state in the flow for "left of".
        graph_.addEdge({left ? id : state, left ? state : id, std::nullopt,
                        graph::EdgeStyle::dotted, false, false, std::nullopt});
    }

    bool readComposite(std::string_view s) {
        std::size_t p = afterKeyword(s, "state");
        if (p == 0)
            return false;
        std::optional<std::string_view> name;
        if (auto quoted = quotedAs(s, p)) {
            name = quoted->first;
            p = quoted->second;
        }
        std::size_t idEnd = scanStateId(s, p, false);
        std::size_t brace = scan::skipSpace(s, idEnd);
        if (idEnd == p || brace + 1 != s.size() || s[brace] != '{')
            return false;
        graph_.checkDepth(stack_.size());
        std::string id(s.substr(p, idEnd - p));
        // One id names one composite state: the layouts and the text output find boxes and
        // their members by id.
        const std::size_t line = graph_.lineOf(s);
        if (auto [first, added] = compositeIds_.emplace(id, line); !added)
            throw MermaidParseError::invalidStatement(
                line, "the composite state \"" + id + "\" is already declared on line " +
                          std::to_string(first->second) + ".");
        auto composite = std::make_shared<graph::MermaidSubgraph>();
        composite->id = id;
        composite->label = name ? std::string(*name) : id;
        stack_.push_back(composite);
        // A state that turns out to be composite is no longer a node.
        if (graph_.nodesById.erase(id) > 0)
            std::erase(graph_.nodeOrder, id);
        return true;
    }

    void closeComposite() {
        if (stack_.empty())
            return;
        auto closed = std::move(stack_.back());
        stack_.pop_back();
        if (!stack_.empty())
            stack_.back()->children.push_back(std::move(closed));
        else
            graph_.subgraphs.push_back(std::move(closed));
    }

    bool readNamedState(std::string_view s) {
        std::size_t p = afterKeyword(s, "state");
        if (p == 0)
            return false;
        auto quoted = quotedAs(s, p);
        if (!quoted)
            return false;
        std::size_t idEnd = scanStateId(s, quoted->second, false);
        if (idEnd == quoted->second || scan::skipSpace(s, idEnd) != s.size())
            return false;
        registerState({std::string(s.substr(quoted->second, idEnd - quoted->second)),
                       normalizeBrTags(quoted->first), NodeShape::rounded});
        return true;
    }

    void readDescription(std::string_view s) {
        std::size_t idEnd = scanStateId(s, 0, true);
        std::size_t colon = scan::skipSpace(s, idEnd);
        if (idEnd == 0 || colon >= s.size() || s[colon] != ':')
            return;
        std::size_t label = scan::skipSpace(s, colon + 1);
        if (label >= s.size() || scan::hasLineTerminator(s, label, s.size()))
            return;
        registerState({std::string(s.substr(0, idEnd)),
                       normalizeBrTags(scan::trim(s.substr(label))), NodeShape::rounded});
    }

    std::string pseudoState(bool start) {
        int& counter = start ? starts_ : ends_;
        ++counter;
        std::string id = start ? "_start" : "_end";
        if (counter > 1)
            id += std::to_string(counter);
        registerState({id, "", start ? NodeShape::stateStart : NodeShape::stateEnd});
        return id;
    }

    std::string endpoint(std::string_view text, bool start) {
        if (text == "[*]")
            return pseudoState(start);
        std::string id(text);
        if (!compositeIds_.contains(id))
            ensureState(id);
        return id;
    }

    void addTransition(const Transition& t) {
        std::optional<std::string> label;
        if (t.label) {
            std::string_view trimmed = scan::trim(*t.label);
            if (!trimmed.empty())
                label = normalizeBrTags(trimmed);
        }
        std::string source = endpoint(t.source, true);
        std::string target = endpoint(t.target, false);
        graph_.addEdge({std::move(source), std::move(target), std::move(label),
                        graph::EdgeStyle::solid, false, true, std::nullopt});
    }

    void placeInComposite(const std::string& id) {
        if (stack_.empty())
            return;
        if (placed_[stack_.back().get()].insert(id).second)
            stack_.back()->nodeIds.push_back(id);
    }

    void registerState(graph::MermaidNode node) {
        // A description or a name of a composite state describes the box: no node of its id.
        if (compositeIds_.contains(node.id))
            return;
        std::string id = node.id;
        if (!graph_.nodesById.contains(id))
            graph_.addNode(std::move(node));
        placeInComposite(id);
    }

    void ensureState(const std::string& id) {
        if (graph_.nodesById.contains(id))
            placeInComposite(id);
        else
            registerState({id, id, NodeShape::rounded});
    }

    WorkingGraph graph_;
    std::vector<std::shared_ptr<graph::MermaidSubgraph>> stack_;
    std::unordered_map<std::string, std::size_t> compositeIds_; ///< composite id to its line
    std::unordered_map<const graph::MermaidSubgraph*, std::unordered_set<std::string>> placed_;
    int starts_ = 0;
    int ends_ = 0;
    int notes_ = 0;
    std::optional<std::pair<std::string, bool>> openNote_; ///< a multi-line note being read
    std::string noteText_;
};

} // namespace state_reader

graph::MermaidGraph readStateDiagram(std::string_view source,
                                     const std::vector<std::string_view>& statements,
                                     const ParseLimits& limits) {
    return state_reader::Reader(source, limits).read(statements);
}

} // namespace mermaid::parser
