/*
 * Turns the lines of an entity-relationship diagram into entities, their attributes and
 * relationships. After the header check, parseErDiagram trims each line and reads it either as
 * part of the open entity block, as the start of a block or as a relationship; other lines are
 * skipped. Blocks and relationships register entities through one index, so an id named in both is
 * a single entity. The line readers return nothing for a malformed line and leave the diagram
 * untouched.
 */
#include "mermaid/parse/ErDiagram.hpp"

#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/LineText.hpp"

#include <algorithm>

#include <map>
#include <utility>

namespace mermaid {

ErParserError::ErParserError(std::string expected, std::string found)
    : expected_(std::move(expected)), found_(std::move(found)),
      description_("Invalid ER diagram header. Expected '" + expected_ + "', found '" + found_ +
                   "'.") {}

ErAttribute makeAttribute(std::string type, std::string name, std::vector<std::string> keys,
                          std::optional<std::string> comment) {
    return {std::move(type), std::move(name), std::move(keys), std::move(comment)};
}

ErEntity makeEntity(std::string id, std::string label, std::vector<ErAttribute> attributes) {
    return {std::move(id), std::move(label), std::move(attributes)};
}

ErRelationship makeRelationship(std::string entity1, std::string entity2, std::string cardinality1,
                                std::string cardinality2, std::string label, bool identifying) {
    // The values are matched to fields by position, and the first five are all strings, so
    // reordering the fields of ErRelationship would misplace them without a compile error.
    return {std::move(entity1),      std::move(entity2), std::move(cardinality1),
            std::move(cardinality2), std::move(label),   identifying};
}

ErDiagram makeDiagram(std::vector<ErEntity> entities, std::vector<ErRelationship> relationships) {
    return {std::move(entities), std::move(relationships)};
}

namespace er_parser {

namespace lt = linetext;

bool isMarkerChar(char c) {
    return c == '|' || c == 'o' || c == '}' || c == '{';
}

// Empty text is no marker, so an operator must have something on its right side.
bool isMarker(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!isMarkerChar(c))
            return false;
    return true;
}

// The three parts of an operator as views into the line: "||--o{" is "||", "--" and "o{".
struct Operator {
    std::string_view left;
    std::string_view line;
    std::string_view right;
};

// Markers, "--" or "..", markers: the one way to cut it, since markers hold no "-" or ".".
std::optional<Operator> splitOperator(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isMarkerChar(text[i]))
        ++i;
    // Refuses an operator with no left marker, or with nothing left after the two line characters.
    // Marker length is not checked here; parseErCardinality accepts exactly two characters.
    if (i == 0 || i + 2 >= text.size())
        return std::nullopt;
    const std::string_view line = text.substr(i, 2);
    if (line != "--" && line != "..")
        return std::nullopt;
    const std::string_view right = text.substr(i + 2);
    if (!isMarker(right))
        return std::nullopt;
    return Operator{text.substr(0, i), line, right};
}

} // namespace er_parser

std::optional<std::string> parseErCardinality(std::string_view marker) {
    if (marker.size() != 2)
        return std::nullopt;
    // Counting characters instead of comparing strings makes their order irrelevant: "o{" and "}o"
    // each have one "o" and one brace and both give "zero-many". Pairs such as "oo" match no case
    // and give nothing.
    const auto count = [&](char c) {
        return static_cast<int>(marker[0] == c) + static_cast<int>(marker[1] == c);
    };
    const int bars = count('|');
    const int os = count('o');
    const int braces = count('{') + count('}');
    if (bars == 2)
        return "one";
    if (os == 1 && bars == 1)
        return "zero-one";
    if (bars == 1 && braces == 1)
        return "many";
    if (os == 1 && braces == 1)
        return "zero-many";
    return std::nullopt;
}

std::optional<ErAttribute> parseErAttribute(std::string_view line) {
    namespace lt = linetext;
    const std::size_t typeEnd = lt::nextSpace(line, 0);
    // A type alone is no attribute; a name has to follow it.
    if (typeEnd == 0 || typeEnd == line.size())
        return std::nullopt;
    const std::size_t nameStart = lt::skipSpace(line, typeEnd);
    if (nameStart == line.size())
        return std::nullopt;
    const std::size_t nameEnd = lt::nextSpace(line, nameStart);
    ErAttribute attribute;
    attribute.type = std::string(line.substr(0, typeEnd));
    attribute.name = std::string(line.substr(nameStart, nameEnd - nameStart));
    const std::string_view rest = lt::trimLine(line.substr(nameEnd));

    // Gathers what stands outside quotes, so that words within a comment are not taken for keys.
    // 'PK "the key" FK' gives the comment "the key" and the keys PK and FK.
    std::string unquoted;
    std::size_t at = 0;
    while (at < rest.size()) {
        const std::size_t open = rest.find('"', at);
        const std::size_t close = open == std::string_view::npos ? open : rest.find('"', open + 1);
        // With no further pair of quotes the remainder counts as unquoted, a lone quote included.
        if (close == std::string_view::npos) {
            unquoted.append(rest.substr(at));
            break;
        }
        // The first quoted text becomes the comment; later ones are left out of both the comment
        // and the keys.
        if (!attribute.comment)
            attribute.comment = normalizeBrTags(rest.substr(open + 1, close - open - 1));
        unquoted.append(rest.substr(at, open - at));
        at = close + 1;
    }
    // Keys are written "PK FK" or "PK, FK".
    std::replace(unquoted.begin(), unquoted.end(), ',', ' ');
    for (std::string_view piece : lt::splitAtSpace(unquoted)) {
        // Unknown words are passed over without rejecting the attribute. Keys may be in lower
        // case: "pk" is stored as "PK".
        if (piece.size() != 2)
            continue;
        std::string key(piece);
        for (char& c : key)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (key == "PK" || key == "FK" || key == "UK")
            attribute.keys.push_back(std::move(key));
    }
    return attribute;
}

std::optional<ErRelationship> parseErRelationship(std::string_view line) {
    namespace lt = linetext;
    const std::size_t firstEnd = lt::nextSpace(line, 0);
    if (firstEnd == 0 || firstEnd == line.size())
        return std::nullopt;
    const std::size_t operatorStart = lt::skipSpace(line, firstEnd);
    const std::size_t operatorEnd = lt::nextSpace(line, operatorStart);
    if (operatorEnd == line.size())
        return std::nullopt;
    const auto op =
        er_parser::splitOperator(line.substr(operatorStart, operatorEnd - operatorStart));
    if (!op)
        return std::nullopt;
    const std::size_t secondStart = lt::skipSpace(line, operatorEnd);
    if (secondStart == line.size())
        return std::nullopt;
    // The second entity is the longest non-blank run after which " : label" still follows.
    const std::size_t tokenEnd = lt::nextSpace(line, secondStart);
    // Stays npos until a colon with a label behind it is found. The label is required, so "A
    // ||--o{ B" is not a relationship.
    std::size_t entityEnd = std::string_view::npos;
    std::size_t labelStart = 0;
    const std::size_t afterToken = lt::skipSpace(line, tokenEnd);
    if (afterToken < line.size() && line[afterToken] == ':' && afterToken + 1 < line.size()) {
        entityEnd = tokenEnd;
        labelStart = afterToken + 1;
    } else {
        // A shorter entity ends at a colon inside the run; the label is everything after it.
        const std::string_view inner = line.substr(secondStart + 1, tokenEnd - secondStart - 1);
        // The last colon splits the run, so "B:C:owns" gives the entity "B:C" and the label
        // "owns". inner skips the first character, which keeps the entity from being empty.
        std::size_t colon = inner.rfind(':');
        // A colon that ends the line has no label after it, so the one before is used: "B:x:"
        // gives "B" and "x:". The test for 0 keeps colon - 1 from wrapping round to npos and
        // finding the same colon again.
        if (colon != std::string_view::npos && secondStart + 2 + colon >= line.size())
            colon = colon == 0 ? std::string_view::npos : inner.rfind(':', colon - 1);
        if (colon != std::string_view::npos) {
            entityEnd = secondStart + 1 + colon;
            labelStart = entityEnd + 1;
        }
    }
    if (entityEnd == std::string_view::npos)
        return std::nullopt;
    const auto cardinality1 = parseErCardinality(op->left);
    const auto cardinality2 = parseErCardinality(op->right);
    if (!cardinality1 || !cardinality2)
        return std::nullopt;
    std::string_view label = lt::trimLine(line.substr(labelStart));
    // Each end loses at most one quote, independently of the other. The second test for empty
    // covers a label that was a single quote character.
    if (!label.empty() && (label.front() == '"' || label.front() == '\''))
        label.remove_prefix(1);
    if (!label.empty() && (label.back() == '"' || label.back() == '\''))
        label.remove_suffix(1);
    ErRelationship relationship;
    relationship.entity1 = std::string(line.substr(0, firstEnd));
    relationship.entity2 = std::string(line.substr(secondStart, entityEnd - secondStart));
    relationship.cardinality1 = *cardinality1;
    relationship.cardinality2 = *cardinality2;
    relationship.label = normalizeBrTags(label);
    relationship.identifying = op->line == "--";
    return relationship;
}

ErDiagram parseErDiagram(const std::vector<std::string>& lines) {
    namespace lt = linetext;
    ErDiagram diagram;
    if (lines.empty())
        return diagram;
    if (!lt::isHeaderLine(lines.front(), "erdiagram"))
        throw ErParserError("erDiagram", lines.front());

    // Holds positions in diagram.entities, which stay valid as the vector grows.
    std::map<std::string, std::size_t, std::less<>> index;
    const auto registerEntity = [&](std::string_view id) -> std::size_t {
        auto found = index.find(id);
        if (found != index.end())
            return found->second;
        // Must run before the push, while the size still equals the position of the new entity.
        index.emplace(std::string(id), diagram.entities.size());
        diagram.entities.push_back({std::string(id), std::string(id), {}});
        return diagram.entities.size() - 1;
    };
    std::optional<std::string> current;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lt::trimLine(lines[i]);
        if (line.empty())
            continue;
        if (current) {
            if (line == "}") {
                current.reset();
            } else if (auto attribute = parseErAttribute(line)) {
                // The entity was registered when its block opened, so this finds it again. A
                // second block for the same id adds to the same attributes.
                diagram.entities[registerEntity(*current)].attributes.push_back(
                    std::move(*attribute));
            }
            continue;
        }
        if (line.back() == '{') {
            const std::string_view id = lt::trimSpaceRight(line.substr(0, line.size() - 1));
            // A relationship may end in "{" too. "A ||--o{ B : {" leaves text with blanks in it,
            // which is no single token, so the line goes on to parseErRelationship.
            if (lt::isSingleToken(id)) {
                registerEntity(id);
                current = std::string(id);
                continue;
            }
        }
        if (auto relationship = parseErRelationship(line)) {
            // Both ends are registered, in reading order, before the move below empties the
            // strings.
            registerEntity(relationship->entity1);
            registerEntity(relationship->entity2);
            diagram.relationships.push_back(std::move(*relationship));
        }
    }
    return diagram;
}

} // namespace mermaid
