#pragma once
// The parsed class diagram (classes, members, relationships, namespaces) and its laid-out form.

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace mermaid {

/// One line of a class body.
struct ClassMember {
    std::string visibility;          ///< "+", "-", "#", "~" or empty
    std::string name;                ///< without its trailing static ("$") or abstract ("*") marker
    std::optional<std::string> type; ///< an attribute's type or a method's return type
    bool isStatic = false;
    bool isAbstract = false;
    bool isMethod = false;
    std::optional<std::string> params; ///< a method's parameter text; absent when empty
    bool operator==(const ClassMember&) const = default;
};

/// One class box.
struct ClassNode {
    std::string id;
    std::string label; ///< the id, with "<T>" appended for a generic
    std::vector<ClassMember> attributes;
    std::vector<ClassMember> methods;
    std::optional<std::string> annotation; ///< the stereotype without its angle brackets
    bool operator==(const ClassNode&) const = default;
};

/// A relationship; `markerAt` ("from" or "to") is the end that carries the arrow head or diamond.
struct ClassRelationship {
    std::string from;
    std::string to;
    std::string
        type; ///< inheritance, realization, composition, aggregation, association, dependency
    std::string markerAt;
    std::optional<std::string> label;
    std::optional<std::string> fromCardinality;
    std::optional<std::string> toCardinality;
    bool operator==(const ClassRelationship&) const = default;
};

struct ClassNamespace {
    std::string name;
    std::vector<std::string> classIds; ///< in declaration order, repeats kept
    bool operator==(const ClassNamespace&) const = default;
};

struct ClassDiagram {
    std::vector<ClassNode> classes; ///< in order of first appearance
    std::vector<ClassRelationship> relationships;
    std::vector<ClassNamespace> namespaces; ///< closed namespaces, in closing order
    bool operator==(const ClassDiagram&) const = default;
};

struct ClassPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ClassPoint&) const = default;
};

/// A laid-out class box; headerHeight + attrHeight + methodHeight = height.
struct PositionedClassNode {
    std::string id;
    std::string label;
    std::optional<std::string> annotation;
    std::vector<ClassMember> attributes;
    std::vector<ClassMember> methods;
    double x = 0, y = 0, width = 0, height = 0;
    double headerHeight = 0, attrHeight = 0, methodHeight = 0;
    bool operator==(const PositionedClassNode&) const = default;
};

/// A routed relationship: `points` run from the `from` box to the `to` box.
struct PositionedClassRelationship {
    std::string from;
    std::string to;
    std::string type;
    std::string markerAt;
    std::optional<std::string> label;
    std::optional<std::string> fromCardinality;
    std::optional<std::string> toCardinality;
    std::vector<ClassPoint> points;
    std::optional<ClassPoint> labelPosition; ///< the centre of the placed label
    bool operator==(const PositionedClassRelationship&) const = default;
};

struct PositionedClassDiagram {
    double width = 0;
    double height = 0;
    std::vector<PositionedClassNode> classes;
    std::vector<PositionedClassRelationship> relationships;
    bool operator==(const PositionedClassDiagram&) const = default;
};

/// The class reader's one error: a first line that is not the diagram's header.
class ClassParserError : public std::exception {
public:
    ClassParserError(std::string expected, std::string found);
    const std::string& expected() const { return expected_; }
    const std::string& found() const { return found_; }
    /// "Invalid class diagram header. Expected '<expected>', found '<found>'."
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string expected_;
    std::string found_;
    std::string description_;
};

ClassMember makeMember(std::string visibility, std::string name, std::optional<std::string> type,
                       bool isStatic, bool isAbstract, bool isMethod,
                       std::optional<std::string> params);
ClassNode makeNode(std::string id, std::string label, std::vector<ClassMember> attributes,
                   std::vector<ClassMember> methods, std::optional<std::string> annotation);
ClassRelationship makeRelationship(std::string from, std::string to, std::string type,
                                   std::string markerAt, std::optional<std::string> label,
                                   std::optional<std::string> fromCardinality,
                                   std::optional<std::string> toCardinality);

/// Parses the diagram's lines (the first is the header); statements it does not know are
/// skipped. Throws ClassParserError when the first line is not "classDiagram".
ClassDiagram parseClassDiagram(const std::vector<std::string>& lines);

/// One member line ("+int age", "+isMammal() bool", ...), or nothing for an empty line.
std::optional<ClassMember> parseClassMember(std::string_view line);

/// One relationship line ("A <|-- B : label", with optional quoted cardinalities), or nothing.
std::optional<ClassRelationship> parseClassRelationship(std::string_view line);

} // namespace mermaid
