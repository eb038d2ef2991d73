/*
 * Turns the lines of a class diagram into classes, namespaces and relationships. After the header
 * check, parseClassDiagram trims each line and tries it against the statement shapes in a fixed
 * order; the first shape that matches takes the line, and a line that fits none is skipped. The
 * helpers in class_parser cut a line into string_view pieces without copying, and text is copied
 * into strings when it is stored in the diagram. Classes are registered by id at first mention,
 * whichever statement mentions them. An open class body or namespace is remembered from line to
 * line until its "}".
 */
#include "mermaid/parse/ClassDiagram.hpp"

#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/LineText.hpp"

#include <array>
#include <map>
#include <utility>

namespace mermaid {

// The parameters have been moved from by the time the message is built, so it reads the members
// instead. Members initialise in declaration order, so description_ has to stay declared after
// expected_ and found_.
ClassParserError::ClassParserError(std::string expected, std::string found)
    : expected_(std::move(expected)), found_(std::move(found)),
      description_("Invalid class diagram header. Expected '" + expected_ + "', found '" + found_ +
                   "'.") {}

ClassMember makeMember(std::string visibility, std::string name, std::optional<std::string> type,
                       bool isStatic, bool isAbstract, bool isMethod,
                       std::optional<std::string> params) {
    // The three flags go in by position and share a type, so swapping two of them would still
    // compile.
    return {std::move(visibility), std::move(name), std::move(type), isStatic, isAbstract, isMethod,
            std::move(params)};
}

ClassNode makeNode(std::string id, std::string label, std::vector<ClassMember> attributes,
                   std::vector<ClassMember> methods, std::optional<std::string> annotation) {
    return {std::move(id), std::move(label), std::move(attributes), std::move(methods),
            std::move(annotation)};
}

ClassRelationship makeRelationship(std::string from, std::string to, std::string type,
                                   std::string markerAt, std::optional<std::string> label,
                                   std::optional<std::string> fromCardinality,
                                   std::optional<std::string> toCardinality) {
    return {std::move(from),         std::move(to),    std::move(type),
            std::move(markerAt),     std::move(label), std::move(fromCardinality),
            std::move(toCardinality)};
}

namespace class_parser {

namespace lt = linetext;

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

/// Generic types written with tildes as the diagram language writes them: "List~T~" and
/// "Map~K, List~V~~" read List<T> and Map<K, List<V>>. A tilde between a name and a name opens,
/// any other closes.
std::string genericText(std::string_view text) {
    const auto nameChar = [](char c) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as name characters,
        // so a tilde beside an accented letter still opens. The cast is needed where char is
        // signed.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '~') {
            out.push_back(text[i]);
            continue;
        }
        // In "List~T~" the first tilde stands between "t" and "T" and opens; the second has
        // nothing after it and closes. A tilde at either end of the text therefore closes.
        const bool opens =
            i > 0 && nameChar(text[i - 1]) && i + 1 < text.size() && nameChar(text[i + 1]);
        out.push_back(opens ? '<' : '>');
    }
    return out;
}

// Removes at most one character. Callers test the same name for "$" or "*" before they drop it,
// since the flag can't be read afterwards.
std::string_view dropFinalMarker(std::string_view name) {
    if (!name.empty() && (name.back() == '$' || name.back() == '*'))
        name.remove_suffix(1);
    return name;
}

// "keyword", at least one blank, and the rest of the line after the blanks.
std::optional<std::string_view> afterKeyword(std::string_view line, std::string_view keyword) {
    if (line.substr(0, keyword.size()) != keyword || line.size() == keyword.size())
        return std::nullopt;
    const std::size_t start = lt::skipSpace(line, keyword.size());
    // No blank after the keyword means a longer word, so "classes" is not taken for "class". A
    // line with nothing but blanks after the keyword is refused too, so a returned rest is not
    // empty and callers may use back() on it.
    if (start == keyword.size() || start == line.size())
        return std::nullopt;
    return line.substr(start);
}

// "<<word>>" exactly: the word.
std::optional<std::string_view> stereotype(std::string_view text) {
    // Five characters are the two brackets at each end plus a word of at least one, which keeps
    // "<<>>" out.
    if (text.size() < 5 || text.substr(0, 2) != "<<" || !endsWith(text, ">>"))
        return std::nullopt;
    const std::string_view word = text.substr(2, text.size() - 4);
    if (!lt::isWord(word))
        return std::nullopt;
    return word;
}

// Both views point into the text given to classHead, so they must not outlive it. An empty generic
// means that none was written.
struct ClassHead {
    std::string_view id;
    std::string_view generic;
};

// "Id" or "Id~T~" (blanks allowed before the generic): the id is the shortest run of non-blank
// characters after which the generic, and nothing else, follows.
std::optional<ClassHead> classHead(std::string_view text) {
    text = lt::trimSpaceRight(text);
    if (text.size() >= 3 && text.back() == '~') {
        // Starting at size - 2 steps over the closing tilde and finds the nearest one before it.
        // For "List~T~" the size is 7, the search starts at 5 and open is 4, which gives the word
        // "T" and the id "List".
        const std::size_t open = text.rfind('~', text.size() - 2);
        if (open != std::string_view::npos && open + 1 < text.size() - 1) {
            const std::string_view word = text.substr(open + 1, text.size() - open - 2);
            const std::string_view id = lt::trimSpaceRight(text.substr(0, open));
            // When the word or the id does not qualify, the whole text is still tried as a plain
            // id below, tildes included.
            if (lt::isWord(word) && lt::isSingleToken(id))
                return ClassHead{id, word};
        }
    }
    if (!lt::isSingleToken(text))
        return std::nullopt;
    return ClassHead{text, {}};
}

// "Id { <<word>> }": the id and the word.
std::optional<std::pair<std::string_view, std::string_view>>
inlineAnnotation(std::string_view text) {
    // Reads backwards from the closing brace, peeling off "}", ">>", the word, "<<" and "{" in
    // turn, so that what is left is the id. "Shape { <<interface>> }" gives "Shape" and
    // "interface".
    if (text.empty() || text.back() != '}')
        return std::nullopt;
    std::string_view rest = lt::trimSpaceRight(text.substr(0, text.size() - 1));
    if (!endsWith(rest, ">>"))
        return std::nullopt;
    rest.remove_suffix(2);
    std::size_t wordStart = rest.size();
    while (wordStart > 0) {
        std::size_t start = wordStart - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back over them puts
        // start on the lead byte, so that decodeAt sees a whole character.
        while (start > 0 && (static_cast<unsigned char>(rest[start]) & 0xC0) == 0x80)
            --start;
        if (!lt::isWordChar(lt::decodeAt(rest, start).value))
            break;
        wordStart = start;
    }
    const std::string_view word = rest.substr(wordStart);
    rest = rest.substr(0, wordStart);
    if (word.empty() || !endsWith(rest, "<<"))
        return std::nullopt;
    rest = lt::trimSpaceRight(rest.substr(0, rest.size() - 2));
    if (rest.empty() || rest.back() != '{')
        return std::nullopt;
    const std::string_view id = lt::trimSpaceRight(rest.substr(0, rest.size() - 1));
    if (!lt::isSingleToken(id))
        return std::nullopt;
    return std::make_pair(id, word);
}

// "Id : member": the id and the member text, when the member text holds no relationship arrow.
std::optional<std::pair<std::string_view, std::string_view>>
memberStatement(std::string_view line) {
    // The search starts at 1 so that the id has at least one character; a colon opening the line
    // does not count.
    const std::size_t colon = line.find(':', 1);
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view id = lt::trimSpaceRight(line.substr(0, colon));
    if (!lt::isSingleToken(id))
        return std::nullopt;
    const std::string_view member = lt::trimSpaceLeft(line.substr(colon + 1));
    if (member.empty())
        return std::nullopt;
    // "--" anywhere in the member text is enough to refuse it. That leaves "A:B --> C" to the
    // relationship reader, which takes "A:B" as the source, but it also means "A : count--" adds
    // no member.
    for (std::string_view arrow : {"<|--", "--", "*--", "o--", "-->", "..>", "..|>"})
        if (member.find(arrow) != std::string_view::npos)
            return std::nullopt;
    return std::make_pair(id, member);
}

// One row of the arrow table: the exact arrow text, the relationship type it stands for and the
// end, "from" or "to", that carries the marker.
struct ArrowKind {
    std::string_view arrow;
    const char* type;
    const char* markerAt;
};

// Arrows are compared as whole tokens, so the order of rows does not matter and "--" can't shadow
// "-->". Keep the array size equal to the number of rows: a larger one would leave rows with null
// type and markerAt.
constexpr std::array<ArrowKind, 13> arrowKinds = {{
    {"<|--", "inheritance", "from"},
    {"--|>", "inheritance", "to"},
    {"<|..", "realization", "from"},
    {"..|>", "realization", "to"},
    {"*--", "composition", "from"},
    {"--*", "composition", "to"},
    {"o--", "aggregation", "from"},
    {"--o", "aggregation", "to"},
    {"<--", "association", "from"},
    {"-->", "association", "to"},
    {"--", "association", "to"},
    {"<..", "dependency", "from"},
    {"..>", "dependency", "to"},
}};

// A double-quoted text at `at` followed by at least one blank: the text, and where the next
// part starts.
std::optional<std::string_view> quotedThenSpace(std::string_view line, std::size_t at,
                                                std::size_t& next) {
    // next is written on success alone, so a caller has to test the result before using it. Empty
    // quotes succeed with an empty text.
    if (at >= line.size() || line[at] != '"')
        return std::nullopt;
    const std::size_t close = line.find('"', at + 1);
    if (close == std::string_view::npos || close + 1 >= line.size() ||
        !lt::isPatternSpace(lt::decodeAt(line, close + 1).value))
        return std::nullopt;
    next = lt::skipSpace(line, close + 1);
    return line.substr(at + 1, close - at - 1);
}

// The target from `at` to the end: the shortest non-blank run, optionally followed by
// " : label" with a non-empty label.
std::optional<std::pair<std::string_view, std::optional<std::string_view>>>
targetAndLabel(std::string_view line, std::size_t at) {
    if (at >= line.size())
        return std::nullopt;
    const std::size_t tokenEnd = lt::nextSpace(line, at);
    // Searching from at + 1 keeps the target at least one character long.
    const std::size_t colon = line.find(':', at + 1);
    // A colon inside the first token ends the target there: "B:uses" gives "B" and "uses". A colon
    // that ends the line has no label after it and stays part of the target.
    if (colon != std::string_view::npos && colon < tokenEnd && colon + 1 < line.size())
        return std::make_pair(line.substr(at, colon - at),
                              std::optional(lt::trimSpaceLeft(line.substr(colon + 1))));
    if (tokenEnd == line.size())
        return std::make_pair(line.substr(at), std::optional<std::string_view>());
    // After a blank, a colon with something behind it is the one thing accepted, so "B C" is no
    // target.
    const std::size_t afterBlanks = lt::skipSpace(line, tokenEnd);
    if (afterBlanks < line.size() && line[afterBlanks] == ':' && afterBlanks + 1 < line.size())
        return std::make_pair(line.substr(at, tokenEnd - at),
                              std::optional(lt::trimSpaceLeft(line.substr(afterBlanks + 1))));
    return std::nullopt;
}

} // namespace class_parser

// Tries three forms in turn: a method with parentheses, "name: Type", then "Type name". The last
// accepts whatever is left, so nothing comes back just for empty text or a lone ";".
std::optional<ClassMember> parseClassMember(std::string_view line) {
    namespace lt = linetext;
    namespace cp = class_parser;
    std::string_view text = lt::trimLine(line);
    if (!text.empty() && text.back() == ';')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    ClassMember member;
    std::string_view rest = text;
    // The visibility mark has to come off before genericText runs, which would turn a leading "~"
    // into ">".
    if (text[0] == '+' || text[0] == '-' || text[0] == '#' || text[0] == '~') {
        member.visibility = std::string(1, text[0]);
        rest = lt::trimLine(text.substr(1));
    }
    // Method form: the first "(" after at least one character whose ")" follows somewhere.
    const std::size_t open = rest.find('(', 1);
    if (open != std::string_view::npos) {
        // The parameters end at the first ")" after the "(". Without one, the text is tried in the
        // other two forms.
        const std::size_t close = rest.find(')', open + 1);
        if (close != std::string_view::npos) {
            const std::string_view head = rest.substr(0, open);
            const std::string_view params = lt::trimLine(rest.substr(open + 1, close - open - 1));
            // "method()*", "method() int$", "run(x)$* Void": the static and abstract markers
            // stand just after the parameters or end the member, after the return type; both
            // may stand together, and neither is part of the type.
            std::string_view after = lt::trimLine(rest.substr(close + 1));
            std::string markers;
            // Markers are collected from the front first and then from the back. "run(x)$* Void"
            // yields the markers "$*" here and leaves "Void" as the type; "method() int$" yields
            // "$" in the second loop and leaves "int".
            while (!after.empty() && (after.front() == '$' || after.front() == '*')) {
                markers += after.front();
                after.remove_prefix(1);
            }
            after = lt::trimLine(after);
            while (!after.empty() && (after.back() == '$' || after.back() == '*')) {
                markers += after.back();
                after.remove_suffix(1);
            }
            const std::string_view type = lt::trimLine(after);
            if (!params.empty())
                member.params = cp::genericText(params);
            if (!type.empty())
                member.type = cp::genericText(type);
            // A marker counts before the parentheses as well as after them, so "run$()" is static
            // too.
            member.isStatic = cp::endsWith(head, "$") || markers.find('$') != std::string::npos;
            member.isAbstract = cp::endsWith(head, "*") || markers.find('*') != std::string::npos;
            member.name = std::string(cp::dropFinalMarker(head));
            member.isMethod = true;
            return member;
        }
    }
    // "name: Type": the type follows the colon ("-name: string" is a name with its type, not a
    // type "name:" before a name "string").
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
        const std::string name = std::string(lt::trimLine(rest.substr(0, colon)));
        const std::string_view type = lt::trimLine(rest.substr(colon + 1));
        // A name containing a space does not fit this form. "int a b: c" goes on to the next one,
        // where "int" becomes the type and "a b: c" the name.
        if (!name.empty() && name.find(' ') == std::string::npos) {
            if (!type.empty())
                member.type = cp::genericText(type);
            member.isStatic = cp::endsWith(name, "$");
            member.isAbstract = cp::endsWith(name, "*");
            member.name = std::string(cp::dropFinalMarker(name));
            return member;
        }
    }
    // "Type name": the type is the first word, generics and all ("Map~K, V~ table").
    const std::string whole = cp::genericText(rest);
    // Stands when no space is found outside generics: the whole text is then the name and there is
    // no type.
    std::string name = whole;
    int depth = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (whole[i] == '<')
            ++depth;
        else if (whole[i] == '>')
            depth = std::max(depth - 1, 0);
        else if (whole[i] == ' ' && depth == 0) {
            const std::size_t nameStart = whole.find_first_not_of(' ', i);
            if (nameStart != std::string::npos) {
                member.type = whole.substr(0, i);
                name = whole.substr(nameStart);
            }
            break;
        }
    }
    member.isStatic = cp::endsWith(name, "$");
    member.isAbstract = cp::endsWith(name, "*");
    member.name = std::string(cp::dropFinalMarker(name));
    return member;
}

// Reads the line from left to right: source, optional quoted cardinality, arrow, optional quoted
// cardinality, target and optional label. Blanks delimit the arrow, so "A-->B" is not a
// relationship.
std::optional<ClassRelationship> parseClassRelationship(std::string_view line) {
    namespace lt = linetext;
    namespace cp = class_parser;
    const std::size_t fromEnd = lt::nextSpace(line, 0);
    if (fromEnd == 0 || fromEnd == line.size())
        return std::nullopt;
    std::size_t at = lt::skipSpace(line, fromEnd);
    std::size_t next = 0;
    const auto fromCardinality = cp::quotedThenSpace(line, at, next);
    if (fromCardinality)
        at = next;
    const std::size_t arrowEnd = lt::nextSpace(line, at);
    if (arrowEnd == line.size())
        return std::nullopt;
    const std::string_view arrow = line.substr(at, arrowEnd - at);
    const cp::ArrowKind* kind = nullptr;
    for (const auto& candidate : cp::arrowKinds)
        if (candidate.arrow == arrow)
            kind = &candidate;
    if (!kind)
        return std::nullopt; // also "<.", which the statement's shape admits but names no kind
    at = lt::skipSpace(line, arrowEnd);
    // A quoted text here may be a cardinality or the target itself. In 'A --> "B" : uses' no
    // target follows the quotes, so the cardinality is dropped and the target is read again from
    // the quote, giving "B" with its quotes and the label "uses".
    std::optional<std::string_view> toCardinality = cp::quotedThenSpace(line, at, next);
    auto target = toCardinality ? cp::targetAndLabel(line, next) : std::nullopt;
    if (!target) {
        toCardinality.reset();
        target = cp::targetAndLabel(line, at);
    }
    if (!target)
        return std::nullopt;
    ClassRelationship relationship;
    relationship.from = std::string(line.substr(0, fromEnd));
    relationship.to = std::string(target->first);
    relationship.type = kind->type;
    relationship.markerAt = kind->markerAt;
    // Empty quotes are treated as no cardinality.
    if (fromCardinality && !fromCardinality->empty())
        relationship.fromCardinality = normalizeBrTags(*fromCardinality);
    if (toCardinality && !toCardinality->empty())
        relationship.toCardinality = normalizeBrTags(*toCardinality);
    if (target->second) {
        const std::string_view label = lt::trimLine(*target->second);
        if (!label.empty())
            relationship.label = normalizeBrTags(label);
    }
    return relationship;
}

ClassDiagram parseClassDiagram(const std::vector<std::string>& lines) {
    namespace lt = linetext;
    namespace cp = class_parser;
    ClassDiagram diagram;
    // No lines at all give an empty diagram rather than an error; the header is required once
    // there is a first line.
    if (lines.empty())
        return diagram;
    if (!lt::isHeaderLine(lines.front(), "classdiagram"))
        throw ClassParserError("classDiagram", lines.front());

    // Maps each id to its position in diagram.classes. Positions stay valid when the vector grows,
    // where pointers would not. The transparent std::less<> allows lookups by string_view without
    // building a string.
    std::map<std::string, std::size_t, std::less<>> index;
    const auto ensure = [&](std::string_view id) -> ClassNode& {
        auto found = index.find(id);
        if (found != index.end())
            return diagram.classes[found->second];
        // The size is taken before the push, so it is the position the new class is about to get.
        // The reference returned is good until another class is added.
        index.emplace(std::string(id), diagram.classes.size());
        diagram.classes.push_back({std::string(id), std::string(id), {}, {}, std::nullopt});
        return diagram.classes.back();
    };
    const auto addMember = [](ClassNode& node, ClassMember member) {
        (member.isMethod ? node.methods : node.attributes).push_back(std::move(member));
    };
    // A namespace is gathered here and joins the diagram when its "}" is read, so namespaces are
    // listed in closing order.
    std::optional<ClassNamespace> openNamespace;
    std::optional<std::string> current;

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lt::trimLine(lines[i]);
        if (line.empty())
            continue;
        // An open body claims the line before any other statement is tried; otherwise its "}"
        // would close the surrounding namespace.
        if (current) {
            if (line == "}") {
                current.reset();
                continue;
            }
            // Has to precede parseClassMember, which would accept "<<interface>>" as an attribute.
            if (auto word = cp::stereotype(line)) {
                ensure(*current).annotation = std::string(*word);
                continue;
            }
            if (auto member = parseClassMember(line))
                addMember(ensure(*current), std::move(*member));
            continue;
        }
        if (auto rest = cp::afterKeyword(line, "namespace"); rest && rest->back() == '{') {
            const std::string_view name = lt::trimSpaceRight(rest->substr(0, rest->size() - 1));
            if (lt::isSingleToken(name)) {
                openNamespace = ClassNamespace{std::string(name), {}};
                continue;
            }
        }
        if (line == "}" && openNamespace) {
            diagram.namespaces.push_back(std::move(*openNamespace));
            // Moving from the optional leaves it engaged, so it must be reset or later classes
            // would still be added to the closed namespace.
            openNamespace.reset();
            continue;
        }
        if (auto rest = cp::afterKeyword(line, "class")) {
            bool opensBody = rest->back() == '{';
            auto head = cp::classHead(opensBody ? rest->substr(0, rest->size() - 1) : *rest);
            if (!head && opensBody) {
                // "class {" names a class "{" without a body, as the statement without a body
                // reads it.
                head = cp::classHead(*rest);
                opensBody = false;
            }
            if (head) {
                ClassNode& node = ensure(head->id);
                // "class Box~T~" keeps the id "Box" and gets the label "Box<T>". A later mention
                // without the generic leaves that label alone.
                if (!head->generic.empty())
                    node.label = std::string(head->id) + "<" + std::string(head->generic) + ">";
                if (openNamespace)
                    openNamespace->classIds.emplace_back(head->id);
                if (opensBody)
                    current = std::string(head->id);
                continue;
            }
            // Reached when the text is no plain class head, as in "class Shape { <<interface>> }".
            // The body is closed on the same line, so current stays unset.
            if (auto annotated = cp::inlineAnnotation(*rest)) {
                ensure(annotated->first).annotation = std::string(annotated->second);
                continue;
            }
        }
        if (auto statement = cp::memberStatement(line)) {
            // The class is registered before its member is parsed, so "A : ;" still creates A.
            ClassNode& node = ensure(statement->first);
            if (auto member = parseClassMember(statement->second))
                addMember(node, std::move(*member));
            continue;
        }
        if (auto relationship = parseClassRelationship(line)) {
            // Registering the source first keeps classes in first-mention order and gives both
            // ends a node. It must also happen before the move below, which empties the
            // relationship.
            ensure(relationship->from);
            ensure(relationship->to);
            diagram.relationships.push_back(std::move(*relationship));
        }
    }
    return diagram;
}

} // namespace mermaid
