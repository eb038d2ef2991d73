#pragma once
// A file's change by an agent's editing tool, as a short, bounded, line-oriented diff. Built from
// the tool call's input alone (old and new text, a whole new file, a patch, a plan of file
// operations, a Codex change set); no file is read.

#include "agentkit/JSON.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct FileDiff {
    enum class Kind { edited, created, deleted, moved };

    /// Lines kept per file, and characters kept per line.
    static constexpr std::size_t lineLimit = 400;
    static constexpr std::size_t lineLength = 400;

    std::string path;
    Kind kind = Kind::edited;
    std::optional<std::string> movedTo;
    /// "+added", "-removed", " context" or "@@" (a gap); at most lineLimit of them.
    std::vector<std::string> lines;
    std::int64_t added = 0;   // "+" lines before any limit
    std::int64_t removed = 0; // "-" lines before any limit
    std::int64_t hidden = 0;  // "+" and "-" lines not in `lines`

    bool operator==(const FileDiff&) const = default;

    /// The unbounded form used while building.
    struct Part {
        std::string path;
        Kind kind = Kind::edited;
        std::optional<std::string> movedTo;
        std::vector<std::string> lines;
    };

    /// The diffs of an editing tool call (edit, multiedit, write, apply_patch, plan tools);
    /// nothing for other tools, a missing required input member, or when no file results.
    static std::optional<std::vector<FileDiff>> changes(std::string_view name, const JSON& input);
    /// The diffs of a Codex patch's change set; nothing when no file results.
    static std::optional<std::vector<FileDiff>> codex(const JSON& changeSet);

    /// A copy keeping at most `count` lines; dropped "+"/"-" lines add to `hidden`.
    FileDiff clipped(std::size_t count) const;
    /// The path's UTF-8 length plus each line's length plus one: what the byte budget counts.
    std::int64_t bytes() const;

    /// "edited", "created", "deleted" or "moved".
    static std::string_view kindText(Kind kind);

    JSON encode() const;
    /// Throws JSONError when a key other than "movedTo" is missing, a value is ill-typed, or the
    /// kind is not one of the four.
    static FileDiff decode(const JSON& json);
};

namespace filediff {
/// Parts of a patch text in the envelope ("*** Update File: ") or unified ("--- "/"+++ ") form.
std::vector<FileDiff::Part> patchParts(std::string_view text);
/// Parts grouped by path in first-seen order and bounded into FileDiff values.
std::vector<FileDiff> merged(std::vector<FileDiff::Part> parts);
} // namespace filediff

} // namespace tolvan
