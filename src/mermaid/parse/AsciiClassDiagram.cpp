/*
 * Converts a parsed class diagram into the text output's smaller model. toAsciiDiagram walks the
 * classes, passing each attribute and method through convert, and then the relationships, whose
 * type text is lowered and looked up as an enum case. The input is only read, and the order of its
 * entries is kept.
 */
#include "mermaid/parse/AsciiClassDiagram.hpp"

#include <array>
#include <utility>

namespace mermaid {

// Compares exactly, case included, so callers with mixed case must lower the text first.
std::optional<AsciiClassRelationshipType> asciiRelationshipType(std::string_view raw) {
    using T = AsciiClassRelationshipType;
    static constexpr std::array<std::pair<std::string_view, T>, 6> names = {{
        {"inheritance", T::inheritance},
        {"realization", T::realization},
        {"composition", T::composition},
        {"aggregation", T::aggregation},
        {"association", T::association},
        {"dependency", T::dependency},
    }};
    for (const auto& [name, type] : names)
        if (name == raw)
            return type;
    return std::nullopt;
}

namespace ascii_class {

AsciiClassMember convert(const ClassMember& member) {
    AsciiClassMember out;
    if (!member.visibility.empty())
        out.visibility = member.visibility;
    // A method always gets parentheses: "area" with "r" becomes "area(r)", without parameters
    // "area()".
    out.name = member.isMethod ? member.name + "(" + member.params.value_or("") + ")" : member.name;
    out.type = member.type;
    return out;
}

std::string lowerAscii(std::string text) {
    // Changes only the bytes A to Z, so the result does not depend on the locale and UTF-8 text
    // stays intact.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace ascii_class

AsciiClassDiagram toAsciiDiagram(const ClassDiagram& diagram) {
    AsciiClassDiagram out;
    for (const ClassNode& node : diagram.classes) {
        AsciiClassNode converted{node.id, node.label, node.annotation, {}, {}};
        for (const ClassMember& member : node.attributes)
            converted.attributes.push_back(ascii_class::convert(member));
        for (const ClassMember& member : node.methods)
            converted.methods.push_back(ascii_class::convert(member));
        out.classes.push_back(std::move(converted));
    }
    for (const ClassRelationship& relationship : diagram.relationships) {
        const auto type = asciiRelationshipType(ascii_class::lowerAscii(relationship.type));
        // A relationship of unknown type is dropped; its classes stay.
        if (!type)
            continue;
        out.relationships.push_back(
            {relationship.from, relationship.to, *type, relationship.markerAt, relationship.label});
    }
    return out;
}

} // namespace mermaid
