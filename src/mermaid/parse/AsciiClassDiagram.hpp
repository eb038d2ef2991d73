#pragma once
// The text output's model of a class diagram, and the conversion into it.

#include "mermaid/parse/ClassDiagram.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

enum class AsciiClassRelationshipType {
    inheritance,
    realization,
    composition,
    aggregation,
    association,
    dependency
};

/// The case named by the text ("inheritance", ...), or nothing for any other text.
std::optional<AsciiClassRelationshipType> asciiRelationshipType(std::string_view raw);

struct AsciiClassMember {
    std::optional<std::string> visibility;
    std::string name; ///< a method's name carries its parameters: "area(r)"
    std::optional<std::string> type;
    bool operator==(const AsciiClassMember&) const = default;
};

struct AsciiClassNode {
    std::string id;
    std::string label;
    std::optional<std::string> annotation;
    std::vector<AsciiClassMember> attributes;
    std::vector<AsciiClassMember> methods;
    bool operator==(const AsciiClassNode&) const = default;
};

struct AsciiClassRelationship {
    std::string from;
    std::string to;
    AsciiClassRelationshipType type = AsciiClassRelationshipType::association;
    std::string markerAt;
    std::optional<std::string> label;
    bool operator==(const AsciiClassRelationship&) const = default;
};

struct AsciiClassDiagram {
    std::vector<AsciiClassNode> classes;
    std::vector<AsciiClassRelationship> relationships;
    bool operator==(const AsciiClassDiagram&) const = default;
};

/// The diagram in the text output's model: members without static and abstract flags,
/// relationships of the six known kinds without cardinalities, no namespaces.
AsciiClassDiagram toAsciiDiagram(const ClassDiagram& diagram);

} // namespace mermaid
