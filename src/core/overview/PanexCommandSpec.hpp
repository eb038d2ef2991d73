#pragma once
// One multiplexer request offered as a form: its fields typed from the request schema, the form's
// starting values taken from what the user has selected, and the entered texts turned back into
// the request's parameters. Plain values; the catalogue (PanexCatalog.hpp) builds them.

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agentkit/JSON.hpp"

namespace tolvan {

/// The pane, tab, space and working folder in focus; a value counts only when present and not
/// empty.
struct PanexSelection {
    std::optional<std::string> pane;
    std::optional<std::string> tab;
    std::optional<std::string> space;
    std::optional<std::string> cwd;

    bool operator==(const PanexSelection&) const = default;
};

/// One parameter of a request as a form field.
struct PanexField {
    /// What the selection can supply, most specific first.
    enum class Fill { pane, tab, space, cwd };

    struct Choice {
        std::vector<std::string> values;
        bool operator==(const Choice&) const = default;
    };
    /// Free JSON; `templateText` is the text the form starts from.
    struct Json {
        std::string templateText;
        bool operator==(const Json&) const = default;
    };
    struct Text {
        bool operator==(const Text&) const = default;
    };
    struct Integer {
        bool operator==(const Integer&) const = default;
    };
    struct Number {
        bool operator==(const Number&) const = default;
    };
    struct Toggle {
        bool operator==(const Toggle&) const = default;
    };
    /// A list of strings, entered separated by commas or lines.
    struct List {
        bool operator==(const List&) const = default;
    };
    using Kind = std::variant<Choice, Json, Text, Integer, Number, Toggle, List>;

    std::string name;
    Kind kind = Text{};
    bool required = false;
    std::optional<JSON> defaultValue;
    std::optional<std::string> note;
    std::optional<Fill> fill;

    /// The name with every "_" read as a space ("pane_id" reads "pane id").
    std::string label() const;

    bool operator==(const PanexField&) const = default;
};

/// What is wrong with an entered form: one whole message that starts with the field's label.
class PanexCommandProblem : public std::exception {
public:
    explicit PanexCommandProblem(std::string description) : description(std::move(description)) {}
    const char* what() const noexcept override { return description.c_str(); }
    bool operator==(const PanexCommandProblem& other) const {
        return description == other.description;
    }

    std::string description;
};

struct PanexCommandSpec {
    std::string method;
    std::string title;
    std::string group;
    std::vector<PanexField> fields;
    bool readsOnly = false;
    bool needsConfirmation = false;

    /// The form's first values: selection values for the fields that take them, filled
    /// templates, waits and defaults; fields without a value are left out.
    std::map<std::string, std::string> startingValues(const PanexSelection& selection) const;
    /// The request parameters from the entered texts (keyed by field name); throws
    /// PanexCommandProblem at the first field, in field order, that does not convert.
    JSON::Object params(const std::map<std::string, std::string>& values) const;

    bool operator==(const PanexCommandSpec&) const = default;
};

} // namespace tolvan
