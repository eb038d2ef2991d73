#pragma once
// How a file's diff reads in the conversation: the counts of its lines, its header's path and
// kind label, each line's marker, text, colour and spoken label, the preview's footer, the words
// that changed inside a replaced line, and the rows of the side-by-side form. Pure; any thread.
//
// A diff line is "+text" (added), "-text" (removed), " text" (unchanged) or exactly "@@" (lines
// left out between two parts of the change).

#include "agentkit/tools/FileDiff.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::diffs {

/// Lines a file's diff shows before the user asks for the rest.
constexpr std::size_t previewLines = 12;

struct Counts {
    std::int64_t added = 0;
    std::int64_t removed = 0;
    bool operator==(const Counts&) const = default;
};

/// The sums of the diffs' added and removed counts.
Counts counts(const std::vector<FileDiff>& diffs);
/// "+N" when anything was added, "−N" (U+2212) when anything was removed; empty otherwise.
std::string addedText(const Counts& counts);
std::string removedText(const Counts& counts);
/// What a screen reader says for the counts: "A lines added, R removed", zeros included.
std::string countsLabel(const Counts& counts);

/// `path` with a leading `home` + "/" written as "~/"; the home folder itself stays as it is.
std::string displayPath(std::string_view path, std::string_view home);

/// The word after the path in a file's header and the colour it takes.
struct KindLabel {
    enum class Colour { faint, blocked, secondary };
    std::string text;
    Colour colour = Colour::secondary;
    bool operator==(const KindLabel&) const = default;
};
/// "new" for a created file, "deleted" for a deleted one, "→ " and the new path (home shortened)
/// for any other with `movedTo`; nothing otherwise.
std::optional<KindLabel> kindLabel(const FileDiff& diff, std::string_view home);

enum class LineKind { added, removed, context, gap };
LineKind lineKind(std::string_view line);
/// The marker column: a space for a gap or an empty line, "−" (U+2212) for a removed line, else
/// the line's first character.
std::string marker(std::string_view line);
/// The line without its marker; "⋯" (U+22EF) for a gap.
std::string text(std::string_view line);
/// "Lines skipped" for a gap, "Added: "/"Removed: " and the text, else the text alone.
std::string spokenLabel(std::string_view line);

/// How many of `total` lines show: all when `whole`, else at most the preview.
std::size_t shownLines(std::size_t total, bool whole);
/// The footer under a file's lines: "Show N more line(s)" while the preview leaves lines out,
/// else "N more changed line(s) not shown" when the diff was cut, else nothing. `button` tells
/// which of the two it is.
struct Footer {
    std::string text;
    bool button = false;
    bool operator==(const Footer&) const = default;
};
std::optional<Footer> footer(const FileDiff& diff, bool whole);

/// A byte range of a line's text (the text without its marker) and whether it changed.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool changed = false;
    bool operator==(const Span&) const = default;
};
/// The words that differ between a removed text and the added text that replaced it, as spans
/// covering each text from start to end. Words are runs of letters, digits, '_' and non-ASCII
/// bytes; white space runs and every other character are words of their own. Texts too long to
/// compare word by word are compared by their common start and end alone.
struct WordChanges {
    std::vector<Span> removed;
    std::vector<Span> added;
};
WordChanges wordChanges(std::string_view removed, std::string_view added);

/// For each line, the line it replaces or that replaces it: within a run of removed lines
/// followed by a run of added lines, the i-th removed line and the i-th added line are partners.
std::vector<std::optional<std::size_t>> partners(const std::vector<std::string>& lines);
/// The same from the lines' kinds alone.
std::vector<std::optional<std::size_t>> partners(const std::vector<LineKind>& kinds);

/// One row of the side-by-side form: the line shown on the old side and on the new side (indices
/// into the diff's lines). An unchanged line or a gap shows on both sides; a removed line pairs
/// with its partner, or stands alone on the old side.
struct SideRow {
    std::optional<std::size_t> left;
    std::optional<std::size_t> right;
    bool operator==(const SideRow&) const = default;
};
std::vector<SideRow> sideBySide(const std::vector<std::string>& lines);
std::vector<SideRow> sideBySide(const std::vector<LineKind>& kinds);

/// The longest line's length in characters (UTF-8 code points, tabs as four), the width the
/// lines' column needs without laying every line out.
std::size_t widestLine(const std::vector<std::string>& lines);

/// What a long diff needs of every line before its first screen, read in one pass over them:
/// each line's kind and the widest line.
struct LineFacts {
    std::vector<LineKind> kinds;
    std::size_t widest = 0;
};
LineFacts lineFacts(const std::vector<std::string>& lines);

} // namespace tolvan::diffs
