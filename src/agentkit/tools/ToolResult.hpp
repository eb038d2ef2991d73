#pragma once
// The one shape in which a tool call's outcome is kept, whatever agent produced it: exit status,
// outputs, the raw content as recorded and, when the producer split it, typed parts.

#include "agentkit/JSON.hpp"
#include "agentkit/RecordEvent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// One typed piece of a tool result's content.
struct ToolResultPart {
    enum class Kind { text, image, link, file, unsupported };

    Kind kind = Kind::text;
    std::optional<std::string> text;
    std::optional<std::string> label;
    std::optional<std::string> uri;
    std::optional<std::string> mimeType;
    std::optional<std::string> data; // raw bytes; written as Base64 text
    std::optional<MessageAttachment> attachment;

    bool operator==(const ToolResultPart&) const = default;

    /// A text part's text; any other part's label, else its kind capitalised ("Image").
    std::string summary() const;
    /// UTF-8 lengths of text, label, uri and mimeType plus the data's byte count.
    std::int64_t bytes() const;

    JSON encode() const;
    /// Throws JSONError when "kind" is missing or unknown, a member is ill-typed, or "data" is
    /// not Base64.
    static ToolResultPart decode(const JSON& json);
};

/// A tool call's result.
struct ToolResult {
    std::optional<std::string> status;
    std::optional<std::int64_t> exitCode;
    std::optional<std::string> stdoutText;
    std::optional<std::string> stderrText;
    std::optional<std::string> aggregatedOutput;
    JSON content;
    bool isError = false;
    std::optional<bool> truncated;
    std::optional<std::vector<ToolResultPart>> parts;

    ToolResult() = default;
    /// Builds a result; isError is the given flag OR status "failed" OR a non-zero exit code.
    ToolResult(std::optional<std::string> status, std::optional<std::int64_t> exitCode,
               std::optional<std::string> stdoutText, std::optional<std::string> stderrText,
               std::optional<std::string> aggregatedOutput, JSON content, bool isError,
               std::optional<bool> truncated = std::nullopt,
               std::optional<std::vector<ToolResultPart>> parts = std::nullopt);

    bool operator==(const ToolResult&) const = default;

    /// Status, "Exit code N" and "Output shortened", those present, joined with " · ".
    std::string summary() const;
    /// The text to show as the result's output.
    std::string outputText() const;
    /// This result combined with a later one of the same call; the later one's fields win.
    ToolResult merging(const ToolResult& later) const;
    /// The result's size for the transcript's byte budget.
    std::int64_t bytes() const;

    JSON encode() const;
    /// Throws JSONError when "content" or "isError" is missing (a null content is kept as
    /// null) or a member is ill-typed.
    static ToolResult decode(const JSON& json);
};

/// The display text of a JSON value: strings as they are, arrays line by line, objects by their
/// "text" or "content", anything else as its serialized text.
std::string textOfJSON(const JSON& value);

} // namespace tolvan
