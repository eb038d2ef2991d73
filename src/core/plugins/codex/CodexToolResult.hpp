#pragma once
// What a Codex session record says about a tool's outcome, as the system's ToolResult: the
// output of a tool call (possibly content blocks with text, images, links and resources) or a
// finished command item (status, exit code, captured output). Embedded base64 payloads become
// the parts' bytes and are dropped from the raw content kept beside them, so a transcript does
// not carry every image twice.

#include "agentkit/JSON.hpp"
#include "agentkit/tools/ToolResult.hpp"

#include <optional>
#include <string>

namespace tolvan::CodexToolResult {

/// The result of a tool call's output (a JSON value, or a string holding JSON text), with the
/// given status; never fails.
ToolResult output(const JSON& output, const std::optional<std::string>& status);
/// The result of a completed "CommandExecution" item; never fails.
ToolResult command(const JSON& item);
/// One content block as a displayable part.
ToolResultPart part(const JSON& block);
/// The value without its bulky base64 members (image and audio data, image URLs, resource blobs).
JSON sanitized(const JSON& value);

} // namespace tolvan::CodexToolResult
