#pragma once
// The small TOML subset the configuration file and the performance-budget texts are written in.
// Pure functions: text to a tree of JSON values and back. One line at a time; no multi-line
// values, inline tables, arrays of tables or dates; comments are not kept and tables are written
// back in sorted order.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentkit/JSON.hpp"

namespace tolvan {

/// The error of the TOML reader and of the settings code built on it.
class TOMLError : public std::exception {
public:
    TOMLError(std::int64_t line, std::string message);

    /// The 1-based line where reading stopped; 0 when the error does not come from a line.
    std::int64_t line() const { return line_; }
    const std::string& message() const { return message_; }
    /// "config line " + line + ": " + message.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int64_t line_;
    std::string message_;
    std::string description_;
};

/// A document: keys to values; a table is a JSON object.
using TOMLDocument = JSON::Object;

namespace TOML {

/// Tables and arrays may nest this deep; deeper input is refused rather than risking the stack.
inline constexpr std::size_t maxDepth = 64;

/// Reads a whole text; throws TOMLError naming the first line it cannot read.
TOMLDocument parse(std::string_view text);

/// Reads one value text (the trimmed right-hand side of a key line); nothing when it is not a
/// value this reader knows.
std::optional<JSON> parseValue(std::string_view text);

/// The line cut before its first comment sign that is not inside a double-quoted string.
std::string_view stripComment(std::string_view line);

/// Puts the value at the path, creating tables on the way (a value of any other kind in the way
/// is replaced by a table). An empty path changes nothing.
void set(TOMLDocument& document, const std::vector<std::string>& path, JSON value);

/// The document's text: top-level values first, then tables, each in ascending key order.
std::string serialize(const TOMLDocument& document);

/// One value in its right-hand-side form.
std::string render(const JSON& value);

/// The text of a table and of the tables inside it, headed by its path.
std::string serializeTable(const TOMLDocument& table, const std::vector<std::string>& path);

/// The pieces of an array's inside, split at its top-level commas.
std::vector<std::string> splitArray(std::string_view inside);

/// The text trimmed of spaces, tabs and the other Unicode space separators (not line ends).
std::string_view trimSpace(std::string_view text);

} // namespace TOML

} // namespace tolvan
