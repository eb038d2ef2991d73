#pragma once
// Short human lines for tool calls ("Read ~/src/main.cpp", "Ran make test") and titled runs of
// calls ("Read 5 files"), so cards and conversation rows can say what an agent did without
// listing every call.

#include "agentkit/EntryList.hpp"
#include "agentkit/JSON.hpp"
#include "agentkit/TranscriptEntry.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// A titled run of tool-call entries.
struct ToolGroup {
    std::string title;
    std::vector<TranscriptEntry> steps;
    bool operator==(const ToolGroup&) const = default;
};

namespace ToolSummary {

/// What a tool call did, in the fixed order ongoing() tries them.
enum class Verb { read, ran, edited, searched, asked, planned, used };

/// "Read", "Ran", "Edited", "Searched", "Asked", "Planned", "Used".
std::string_view verbText(Verb verb);
/// "Reading", "Running", ...
std::string_view ongoingText(Verb verb);

/// The verb of a tool, by its lower-cased name.
Verb verb(std::string_view toolName);
/// "mcp__github__create_issue" shown as "github create issue"; other names unchanged.
std::string displayName(std::string_view toolName);
/// The call's one-line detail (at most 90 characters) from its input.
std::string detail(std::string_view toolName, const JSON& input);
/// The call's one-line description: the verb (or display name) and the detail.
std::string describe(std::string_view toolName, const JSON& input);
/// The call's input as text (at most 8000 characters); nothing when there is none.
std::optional<std::string> fullDetail(const JSON& input);
/// A description in its ongoing form ("Reading main.cpp").
std::string ongoing(std::string_view description);

/// Entries with subagent reports and late results folded into their calls.
std::vector<TranscriptEntry> foldingReports(const std::vector<TranscriptEntry>& entries);
std::vector<TranscriptEntry> foldingReports(const EntryList& entries);
/// All tool calls of the entries as one group titled by verb counts; nothing without calls.
std::optional<ToolGroup> chunk(const std::vector<TranscriptEntry>& entries);
std::optional<ToolGroup> chunk(const EntryList& entries);
/// Runs of same-verb tool calls as groups, at most `limit` (at least 1) of them; earlier runs
/// beyond the limit are gathered into one "… k earlier steps" group.
std::vector<ToolGroup> groups(const std::vector<TranscriptEntry>& entries, std::size_t limit);
std::vector<ToolGroup> groups(const EntryList& entries, std::size_t limit);
/// The titles of groups().
std::vector<std::string> fold(const std::vector<TranscriptEntry>& entries, std::size_t limit);
std::vector<std::string> fold(const EntryList& entries, std::size_t limit);

} // namespace ToolSummary

} // namespace tolvan
