#pragma once
// The parsed entity-relationship diagram and its laid-out form.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

struct ErAttribute {
    std::string type;
    std::string name;
    std::vector<std::string> keys; ///< "PK", "FK" or "UK", in order, repeats kept
    std::optional<std::string> comment;
    bool operator==(const ErAttribute&) const = default;
};

struct ErEntity {
    std::string id;
    std::string label; ///< always the id
    std::vector<ErAttribute> attributes;
    bool operator==(const ErEntity&) const = default;
};

/// A relationship; the cardinalities are "one", "zero-one", "many" or "zero-many".
struct ErRelationship {
    std::string entity1;
    std::string entity2;
    std::string cardinality1; ///< at entity1's end
    std::string cardinality2; ///< at entity2's end
    std::string label;
    bool identifying = false; ///< a solid line ("--"), not a dotted one ("..")
    bool operator==(const ErRelationship&) const = default;
};

struct ErDiagram {
    std::vector<ErEntity> entities; ///< in first-mention order
    std::vector<ErRelationship> relationships;
    bool operator==(const ErDiagram&) const = default;
};

struct ErPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ErPoint&) const = default;
};

struct PositionedErEntity {
    std::string id;
    std::string label;
    std::vector<ErAttribute> attributes;
    double x = 0, y = 0, width = 0, height = 0;
    double headerHeight = 34;
    double rowHeight = 22;
    bool operator==(const PositionedErEntity&) const = default;
};

struct PositionedErRelationship {
    std::string entity1;
    std::string entity2;
    std::string cardinality1;
    std::string cardinality2;
    std::string label;
    bool identifying = false;
    std::vector<ErPoint> points; ///< from entity1's box to entity2's box; may be empty
    /// Where the label's centre goes when the middle of the line will not do: a relation of an
    /// entity to itself has its label beside its loop, not on it.
    std::optional<ErPoint> labelCentre;
    bool operator==(const PositionedErRelationship&) const = default;
};

struct PositionedErDiagram {
    double width = 0;
    double height = 0;
    std::vector<PositionedErEntity> entities;
    std::vector<PositionedErRelationship> relationships;
    bool operator==(const PositionedErDiagram&) const = default;
};

/// The ER reader's one error: a first line that is not the diagram's header.
class ErParserError : public std::exception {
public:
    ErParserError(std::string expected, std::string found);
    const std::string& expected() const { return expected_; }
    const std::string& found() const { return found_; }
    /// "Invalid ER diagram header. Expected '<expected>', found '<found>'."
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string expected_;
    std::string found_;
    std::string description_;
};

ErAttribute makeAttribute(std::string type, std::string name, std::vector<std::string> keys,
                          std::optional<std::string> comment);
ErEntity makeEntity(std::string id, std::string label, std::vector<ErAttribute> attributes);
ErRelationship makeRelationship(std::string entity1, std::string entity2, std::string cardinality1,
                                std::string cardinality2, std::string label, bool identifying);
ErDiagram makeDiagram(std::vector<ErEntity> entities, std::vector<ErRelationship> relationships);

/// Parses the diagram's lines (the first is the header); malformed lines are skipped. Throws
/// ErParserError when the first line is not "erDiagram".
ErDiagram parseErDiagram(const std::vector<std::string>& lines);

/// "type name [PK|FK|UK ...] ["comment"]", or nothing.
std::optional<ErAttribute> parseErAttribute(std::string_view line);
/// "A ||--o{ B : label", or nothing.
std::optional<ErRelationship> parseErRelationship(std::string_view line);
/// The cardinality of a two-character end marker (in any order), or nothing.
std::optional<std::string> parseErCardinality(std::string_view marker);

} // namespace mermaid
