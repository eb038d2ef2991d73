/*
 * Turns the input of file-changing tool calls into a list of per-file diffs that can be shown and
 * stored. FileDiff::changes() picks a reader by tool name and FileDiff::codex() reads a change
 * set; both first gather Parts, each a path, a kind and lines marked "+", "-" or " ", with "@@"
 * between hunks. filediff::merged() then joins the Parts of one path and make() counts the changes
 * and cuts the lines to the limits. Counting happens before cutting, so the totals still cover
 * lines that are no longer held. Input that yields no change gives nothing rather than an empty
 * list.
 */
#include "agentkit/tools/FileDiff.hpp"

#include "agentkit/JSONCoding.hpp"
#include "agentkit/Strings.hpp"
#include "agentkit/tools/LineDiff.hpp"

#include <algorithm>
#include <map>

namespace tolvan {
namespace {

using Part = FileDiff::Part;

// The view points into the object or the fallback, so both must outlive its use.
std::string_view stringOr(const JSON& object, std::string_view key, std::string_view fallback) {
    const auto* s = object.stringMember(key);
    return s ? std::string_view(*s) : fallback;
}

// The first key wins whenever it holds a string, even an empty one; the second is a spelling used
// by other tools for the same value.
const SharedString* firstString(const JSON& object, std::string_view a, std::string_view b) {
    if (const auto* s = object.stringMember(a))
        return s;
    return object.stringMember(b);
}

// Context lines and "@@" separators are not changes, so they do not count as hidden when cut.
bool isChangeLine(std::string_view line) {
    return line.starts_with("+") || line.starts_with("-");
}

// The hunk-line rule shared by both patch forms.
void appendHunkLine(std::string_view line, Part& part) {
    // The header's line numbers are dropped and a bare "@@" stays as separator. It is skipped
    // while the part has no lines, so a diff does not open with a separator.
    if (line.starts_with("@@")) {
        if (!part.lines.empty())
            part.lines.emplace_back("@@");
    } else if (line.starts_with("+") || line.starts_with("-") || line.starts_with(" ")) {
        part.lines.emplace_back(line);
    } else if (line.empty()) {
        part.lines.emplace_back(" ");
    }
}

// Keeps the first non-empty tab-separated field, since a header may carry a time after the path,
// then removes one "a/" or "b/". "a/src/x.cpp", a tab and a time give "src/x.cpp", while
// "/dev/null" passes through unchanged for unifiedParts() to recognise.
std::string headerPath(std::string_view rest) {
    std::string_view path = rest;
    for (std::string_view field : strings::split(rest, '\t'))
        if (!field.empty()) {
            path = field;
            break;
        }
    if (path.starts_with("a/") || path.starts_with("b/"))
        path.remove_prefix(2);
    return std::string(path);
}

std::vector<Part> envelopeParts(const std::vector<std::string_view>& lines) {
    std::vector<Part> parts;
    // The prefix is the length of the marker with its trailing space: "*** Add File: " has 14
    // characters, so the path starts at index 14.
    auto start = [&](std::string_view line, std::size_t prefix, FileDiff::Kind kind) {
        parts.push_back(Part{std::string(line.substr(prefix)), kind, std::nullopt, {}});
    };
    for (std::string_view line : lines) {
        if (line.starts_with("*** Update File: "))
            start(line, 17, FileDiff::Kind::edited);
        else if (line.starts_with("*** Add File: "))
            start(line, 14, FileDiff::Kind::created);
        else if (line.starts_with("*** Delete File: "))
            start(line, 17, FileDiff::Kind::deleted);
        else if (line.starts_with("*** Move to: ")) {
            // Applies to the file section opened last; without one there is nothing to move.
            if (!parts.empty())
                parts.back().movedTo = std::string(line.substr(13));
        } else if (line.starts_with("***")) {
            // Skips the remaining markers, such as "*** Begin Patch". This test must come after
            // the specific ones, which also start with "***".
            continue;
        } else if (!parts.empty()) {
            appendHunkLine(line, parts.back());
        }
    }
    return parts;
}

// A "+++ " line opens a part, using the path remembered from the "--- " line before it. "---
// /dev/null" with "+++ b/x.c" creates x.c; "--- a/x.c" with "+++ /dev/null" deletes x.c, so the
// path then comes from the old side. Lines before the first "+++ " belong to no file and are
// dropped.
std::vector<Part> unifiedParts(const std::vector<std::string_view>& lines) {
    std::vector<Part> parts;
    std::optional<std::string> oldPath;
    for (std::string_view line : lines) {
        if (line.starts_with("--- ")) {
            oldPath = headerPath(line.substr(4));
        } else if (line.starts_with("+++ ")) {
            std::string newPath = headerPath(line.substr(4));
            if (newPath == "/dev/null")
                parts.push_back(
                    Part{oldPath.value_or("/dev/null"), FileDiff::Kind::deleted, std::nullopt, {}});
            else
                parts.push_back(Part{std::move(newPath),
                                     oldPath && *oldPath == "/dev/null" ? FileDiff::Kind::created
                                                                        : FileDiff::Kind::edited,
                                     std::nullopt,
                                     {}});
        } else if (!parts.empty()) {
            appendHunkLine(line, parts.back());
        }
    }
    return parts;
}

// The text of a member that is a string, or an object whose "text" is a string.
std::optional<std::string_view> textOrTextMember(const JSON& op, std::string_view key) {
    const JSON* value = op.member(key);
    if (!value)
        return std::nullopt;
    if (const auto* s = value->asString())
        return std::string_view(*s);
    if (const auto* s = value->stringMember("text"))
        return std::string_view(*s);
    return std::nullopt;
}

std::vector<Part> planParts(const JSON& input) {
    std::vector<Part> parts;
    if (const JSON::Array* ops = input.arrayMember("ops")) {
        for (const JSON& element : *ops) {
            // Holds the parsed value when an element is JSON text instead of an object. op and the
            // strings found through it point into this value, so it has to live until the end of
            // the iteration.
            std::optional<JSON> parsed;
            const JSON* op = &element;
            if (const auto* text = element.asString()) {
                parsed = JSON::parse(*text, std::nothrow);
                // Text that does not parse skips this one operation; the others are still read.
                if (!parsed)
                    continue;
                op = &*parsed;
            }
            const auto* path = op->stringMember("path");
            const auto* kind = op->stringMember("op");
            if (!op->asObject() || !path || !kind)
                continue;
            Part part{*path, FileDiff::Kind::edited, std::nullopt, {}};
            if (*kind == "replace") {
                std::string_view replacement = stringOr(*op, "replace", "");
                // With the text to find, the two sides can be compared. Without it the removed
                // lines are unknown, and the replacement is shown as additions only.
                if (auto find = textOrTextMember(*op, "find"))
                    part.lines = linediff::compare(*find, replacement);
                else
                    part.lines = linediff::addedLines(replacement);
            } else if (*kind == "insert") {
                std::string_view anchor = textOrTextMember(*op, "anchor").value_or("");
                std::vector<std::string> context;
                // Anchor lines become context, marked with a space, so they show where the
                // insertion goes without counting as changes.
                for (std::string_view line : linediff::splitLines(anchor))
                    context.push_back(strings::concat({" ", line}));
                std::vector<std::string> added = linediff::addedLines(stringOr(*op, "text", ""));
                bool after = op->boolMember("after").value_or(false);
                // The order of the two blocks shows the place: with "after" true the anchor
                // context comes first and the new lines follow, otherwise the new lines come
                // first.
                auto& first = after ? context : added;
                auto& second = after ? added : context;
                part.lines = std::move(first);
                part.lines.insert(part.lines.end(), std::make_move_iterator(second.begin()),
                                  std::make_move_iterator(second.end()));
            } else if (*kind == "create") {
                // A create that may overwrite is reported as an edit, not as a new file.
                part.kind = op->boolMember("overwrite").value_or(false) ? FileDiff::Kind::edited
                                                                        : FileDiff::Kind::created;
                part.lines = linediff::addedLines(stringOr(*op, "text", ""));
            } else if (*kind == "delete") {
                part.kind = FileDiff::Kind::deleted;
            } else if (*kind == "move") {
                part.kind = FileDiff::Kind::moved;
                if (const auto* to = op->stringMember("to"))
                    part.movedTo = *to;
            } else {
                // An unknown operation leaves before the push below, so it adds no part.
                continue;
            }
            parts.push_back(std::move(part));
        }
    }
    // Parts of the patch follow those of "ops", so merged() appends their lines when both touch
    // one path. A patch beginning with "@" is not read.
    if (const auto* patch = input.stringMember("patch"); patch && !patch->starts_with("@")) {
        std::vector<Part> more = filediff::patchParts(*patch);
        parts.insert(parts.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return parts;
}

std::vector<std::string> hunks(std::string_view diff) {
    Part part;
    for (std::string_view line : linediff::splitLines(diff)) {
        // These file headers start with "-" or "+" and would otherwise be taken for a removed and
        // an added line.
        if (line.starts_with("--- ") || line.starts_with("+++ ") || line.starts_with("\\"))
            continue;
        appendHunkLine(line, part);
    }
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(part.lines);
}

// Reads one change in any of several shapes. The type comes from "type", then from "kind" as an
// object or a string, then from the presence of an "add" or "delete" member, and is "update"
// otherwise.
Part codexChange(std::string path, const JSON& change) {
    std::string type;
    const JSON* kindMember = change.member("kind");
    if (const auto* t = change.stringMember("type"))
        type = *t;
    else if (const auto* t = kindMember ? kindMember->stringMember("type") : nullptr)
        type = *t;
    else if (const auto* t = kindMember ? kindMember->asString() : nullptr)
        type = *t;
    else if (change.member("add"))
        type = "add";
    else if (change.member("delete"))
        type = "delete";
    else
        type = "update";
    const JSON* body = change.member("add");
    if (!body)
        body = change.member("delete");
    if (!body)
        body = change.member("update");
    // Without a nested member the fields sit in the change itself.
    if (!body)
        body = &change;
    // A move path in the body takes precedence over one inside "kind".
    std::optional<std::string> movePath;
    if (const auto* m = body->stringMember("move_path"))
        movePath = *m;
    else if (const auto* m = kindMember ? kindMember->stringMember("move_path") : nullptr)
        movePath = *m;

    Part part{std::move(path), FileDiff::Kind::edited, std::nullopt, {}};
    if (type == "add") {
        part.kind = FileDiff::Kind::created;
        if (const auto* text = firstString(*body, "content", "diff"))
            part.lines = linediff::addedLines(*text);
    } else if (type == "delete") {
        part.kind = FileDiff::Kind::deleted;
    } else {
        if (const auto* diff = firstString(*body, "unified_diff", "diff"))
            part.lines = hunks(*diff);
        part.movedTo = movePath;
        // A rename without changed lines is a move. With lines it stays an edit, and movedTo still
        // tells the new path.
        part.kind = movePath && part.lines.empty() ? FileDiff::Kind::moved : FileDiff::Kind::edited;
    }
    return part;
}

// Takes the finished lines of a file, so it must run after merging; otherwise the limit would
// apply to each part instead of the file.
FileDiff make(Part part) {
    FileDiff diff;
    diff.path = std::move(part.path);
    diff.kind = part.kind;
    diff.movedTo = std::move(part.movedTo);
    for (std::size_t i = 0; i < part.lines.size(); ++i) {
        const std::string& line = part.lines[i];
        if (line.starts_with("+"))
            ++diff.added;
        if (line.starts_with("-"))
            ++diff.removed;
        // Only changes beyond the limit count as hidden: if two changes and one context line are
        // cut, hidden grows by 2.
        if (i >= FileDiff::lineLimit && isChangeLine(line))
            ++diff.hidden;
    }
    std::size_t kept = std::min(part.lines.size(), FileDiff::lineLimit);
    diff.lines.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        diff.lines.push_back(
            strings::clipCharacters(part.lines[i], FileDiff::lineLength, FileDiff::lineLength));
    return diff;
}

std::optional<std::vector<FileDiff>> nonEmpty(std::vector<FileDiff> diffs) {
    if (diffs.empty())
        return std::nullopt;
    return diffs;
}

} // namespace

namespace filediff {

// The markers decide which form is read, wherever they stand in the text; a text without them is
// read as a unified diff.
std::vector<Part> patchParts(std::string_view text) {
    std::vector<std::string_view> lines = linediff::splitLines(text);
    bool envelope = text.find("*** Begin Patch") != std::string_view::npos ||
                    text.find("*** Update File: ") != std::string_view::npos ||
                    text.find("*** Add File: ") != std::string_view::npos;
    std::vector<Part> parts = envelope ? envelopeParts(lines) : unifiedParts(lines);
    // Has to wait until all lines are read, because hunk lines may follow the "*** Move to: "
    // line.
    for (Part& part : parts)
        if (part.kind == FileDiff::Kind::edited && part.movedTo && part.lines.empty())
            part.kind = FileDiff::Kind::moved;
    return parts;
}

// Files keep the order in which their paths first appear. The index holds positions rather than
// pointers, since groups may reallocate as it grows.
std::vector<FileDiff> merged(std::vector<Part> parts) {
    std::vector<Part> groups;
    std::map<std::string, std::size_t, std::less<>> index;
    for (Part& part : parts) {
        auto found = index.find(part.path);
        if (found == index.end()) {
            // The path is copied into the index before the part is moved away.
            index.emplace(part.path, groups.size());
            groups.push_back(std::move(part));
            continue;
        }
        Part& group = groups[found->second];
        // The separator goes in only between two non-empty runs, so a part without lines leaves no
        // stray "@@".
        if (!group.lines.empty() && !part.lines.empty())
            group.lines.emplace_back("@@");
        group.lines.insert(group.lines.end(), std::make_move_iterator(part.lines.begin()),
                           std::make_move_iterator(part.lines.end()));
        // An edit does not replace an earlier kind: create then edit stays created, while edit
        // then delete becomes deleted.
        if (part.kind != FileDiff::Kind::edited)
            group.kind = part.kind;
        if (part.movedTo)
            group.movedTo = std::move(part.movedTo);
    }
    std::vector<FileDiff> out;
    out.reserve(groups.size());
    for (Part& group : groups)
        out.push_back(make(std::move(group)));
    return out;
}

} // namespace filediff

// Tool names are matched without regard to case. An unknown tool, or a missing path or content
// where one is required, gives nothing.
std::optional<std::vector<FileDiff>> FileDiff::changes(std::string_view name, const JSON& input) {
    const std::string tool = strings::lowercased(name);
    std::vector<Part> parts;
    if (tool == "edit" || tool == "str_replace" || tool == "search_replace" ||
        tool == "str_replace_editor") {
        const auto* path = firstString(input, "file_path", "path");
        if (!path)
            return std::nullopt;
        // A missing side counts as empty text, so an input with only the new text compares nothing
        // against it.
        const auto* before = firstString(input, "old_string", "old_str");
        const auto* after = firstString(input, "new_string", "new_str");
        parts.push_back(Part{*path, Kind::edited, std::nullopt,
                             linediff::compare(before ? *before : "", after ? *after : "")});
    } else if (tool == "multiedit") {
        const auto* path = input.stringMember("file_path");
        if (!path)
            return std::nullopt;
        if (const JSON::Array* edits = input.arrayMember("edits"))
            for (const JSON& edit : *edits) {
                Part part{*path, Kind::edited, std::nullopt, {}};
                // An edit that is not an object still leaves a part without lines, so the file is
                // listed.
                if (edit.asObject())
                    part.lines = linediff::compare(stringOr(edit, "old_string", ""),
                                                   stringOr(edit, "new_string", ""));
                parts.push_back(std::move(part));
            }
    } else if (tool == "write" || tool == "create_file") {
        const auto* path = firstString(input, "file_path", "path");
        const auto* content = firstString(input, "content", "file_text");
        if (!path || !content)
            return std::nullopt;
        parts.push_back(Part{*path, Kind::created, std::nullopt, linediff::addedLines(*content)});
    } else if (tool == "apply_patch") {
        // The patch may be the whole input as a bare string, or a member of an object.
        const auto* patch = input.asString();
        if (!patch)
            patch = firstString(input, "input", "patch");
        if (!patch)
            return std::nullopt;
        parts = filediff::patchParts(*patch);
    } else if (tool.ends_with("quib__plan")) {
        parts = planParts(input);
    } else {
        return std::nullopt;
    }
    return nonEmpty(filediff::merged(std::move(parts)));
}

std::optional<std::vector<FileDiff>> FileDiff::codex(const JSON& changeSet) {
    std::vector<Part> parts;
    if (const JSON::Object* byPath = changeSet.asObject()) {
        for (const auto& [path, change] : *byPath) // ascending byte order of the paths
            parts.push_back(codexChange(path, change));
    } else if (const JSON::Array* changes = changeSet.asArray()) {
        for (const JSON& change : *changes)
            parts.push_back(codexChange(std::string(stringOr(change, "path", "")), change));
    } else {
        return std::nullopt;
    }
    // Changes without a path go before merging, which would otherwise join them all into one
    // nameless file.
    std::erase_if(parts, [](const Part& p) { return p.path.empty(); });
    return nonEmpty(filediff::merged(std::move(parts)));
}

FileDiff FileDiff::clipped(std::size_t count) const {
    if (count >= lines.size())
        return *this;
    FileDiff copy = *this;
    // Adds to what was hidden before, while added and removed keep the full totals. Cutting " a",
    // "+b", "-c" with hidden 4 to one line leaves " a" and hidden 6.
    for (std::size_t i = count; i < lines.size(); ++i)
        if (isChangeLine(lines[i]))
            ++copy.hidden;
    copy.lines.resize(count);
    return copy;
}

std::int64_t FileDiff::bytes() const {
    std::int64_t total = static_cast<std::int64_t>(path.size());
    // The extra byte per line stands for its line end: path "a.c" with lines "+x" and "-yz" gives
    // 3 + 3 + 4 = 10.
    for (const std::string& line : lines)
        total += static_cast<std::int64_t>(line.size()) + 1;
    return total;
}

// decode() compares against these same texts, so a changed or new one must be changed there too.
std::string_view FileDiff::kindText(Kind kind) {
    switch (kind) {
    case Kind::edited:
        return "edited";
    case Kind::created:
        return "created";
    case Kind::deleted:
        return "deleted";
    default:
        return "moved";
    }
}

JSON FileDiff::encode() const {
    JSON::Object o;
    o.insert_or_assign("path", path);
    o.insert_or_assign("kind", kindText(kind));
    coding::put(o, "movedTo", movedTo);
    JSON::Array lineArray;
    lineArray.reserve(lines.size());
    for (const std::string& line : lines)
        lineArray.emplace_back(line);
    o.insert_or_assign("lines", std::move(lineArray));
    o.insert_or_assign("added", added);
    o.insert_or_assign("removed", removed);
    o.insert_or_assign("hidden", hidden);
    return o;
}

FileDiff FileDiff::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a file diff");
    FileDiff diff;
    diff.path = coding::requiredString(o, "path");
    std::string kind = coding::requiredString(o, "kind");
    // Unlike an entry's role, an unknown kind has no fallback; the exception also ends the
    // decoding of the entry that holds this diff.
    if (kind == "edited")
        diff.kind = Kind::edited;
    else if (kind == "created")
        diff.kind = Kind::created;
    else if (kind == "deleted")
        diff.kind = Kind::deleted;
    else if (kind == "moved")
        diff.kind = Kind::moved;
    else
        throw JSONError("unknown file diff kind \"" + kind + "\"");
    diff.movedTo = coding::optionalString(o, "movedTo");
    for (const JSON& line : coding::requiredArray(o, "lines"))
        diff.lines.push_back(coding::string(line, "lines"));
    // The counts are read, not recomputed from the lines, since cut lines are no longer there to
    // count.
    diff.added = coding::requiredInt(o, "added");
    diff.removed = coding::requiredInt(o, "removed");
    diff.hidden = coding::requiredInt(o, "hidden");
    return diff;
}

} // namespace tolvan
