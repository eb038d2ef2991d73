#pragma once
// The character canvas every text renderer draws on, its role canvas, and the label helpers
// (user-perceived characters, lines, centred and left-aligned multi-line text).
//
// Sizes are given as the largest column and row index: a canvas of size (maxX, maxY) has
// maxX + 1 columns and maxY + 1 rows. No operation fails: writes outside a canvas are skipped and
// writes that need room enlarge it.

#include "mermaid/text/TextTypes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mermaid::text {

/// The canvas cells a text covers: one string per user-perceived character, followed by an empty
/// string for the second cell of a double-width one (East Asian wide characters, emoji);
/// characters that cover no cell of their own are left out. Control characters (C0 other than
/// the line feed, DEL and C1) become "?" so that no label can steer the terminal it is shown in;
/// invalid UTF-8 becomes U+FFFD.
std::vector<std::string> characters(std::string_view text);
/// The number of cells the text covers (its display width).
long long charCount(std::string_view text);

/// The lines of a label, split at every line feed; never empty.
std::vector<std::string> splitLines(std::string_view text);
/// The widest line in characters (0 when every line is empty).
long long maxLineWidth(std::string_view text);
/// The number of line feeds plus one.
long long lineCount(std::string_view text);

/// A blank canvas of max(maxX, 0) + 1 columns and max(maxY, 0) + 1 rows.
Canvas mkCanvas(long long maxX, long long maxY);
/// A role canvas of that size with every role absent.
RoleCanvas mkRoleCanvas(long long maxX, long long maxY);
/// (column count − 1, first column's length − 1), each at least 0.
std::pair<long long, long long> getCanvasSize(const Canvas& canvas);
std::pair<long long, long long> getRoleCanvasSize(const RoleCanvas& canvas);
/// A blank canvas of the same size.
Canvas copyCanvas(const Canvas& canvas);
RoleCanvas copyRoleCanvas(const RoleCanvas& canvas);

/// Enlarges the canvas to at least (maxX, maxY); it never shrinks.
Canvas& increaseSize(Canvas& canvas, long long maxX, long long maxY);
RoleCanvas& increaseRoleCanvasSize(RoleCanvas& canvas, long long maxX, long long maxY);

/// Sets one cell's role, enlarging as needed; negative cells are skipped.
void setRole(RoleCanvas& roles, long long x, long long y, CharRole role);
/// Writes one cell of both canvases (no junction merging), enlarging both; negative cells skipped.
void setCharAndRole(long long x, long long y, std::string_view ch, CharRole role, Canvas& canvas,
                    RoleCanvas& roles);

/// True for the fifteen box-drawing characters that merge where lines meet.
bool isJunctionChar(std::string_view ch);
/// The character a cell shows when `next` is drawn over `current` (both junction characters).
std::string mergeJunctions(std::string_view current, std::string_view next);

/// Gives a light line or frame the arm of every line that ends against it (a relation reaching a
/// box's side, a line stopping on another line), so that no line seems to stop short of what it
/// meets. Arms are added, never taken away; a cell changes only where a neighbour's arm already
/// points into it. Box-drawing characters only: call it on Unicode drawings.
void joinLineEnds(Canvas& canvas);

/// The overlays drawn over a copy of the base at the offset: spaces are transparent, box-drawing
/// characters merge (Unicode only), text already there is not replaced by other text.
Canvas mergeCanvases(const Canvas& base, DrawingCoord offset, bool useAscii,
                     const std::vector<const Canvas*>& overlays);
Canvas mergeCanvases(const Canvas& base, DrawingCoord offset, bool useAscii, const Canvas& overlay);
/// One overlay merged into the canvas in place, by the rules of mergeCanvases.
void mergeInto(Canvas& canvas, DrawingCoord offset, bool useAscii, const Canvas& overlay);
/// The merge of one cell: a space never writes; junction characters merge (Unicode only); a
/// letter or digit already there is not replaced by another; anything else replaces.
void mergeCell(std::string& old, const std::string& next, bool useAscii);
/// The overlays' present roles over a copy of the base; sized as mergeCanvases.
RoleCanvas mergeRoleCanvases(const RoleCanvas& base, DrawingCoord offset,
                             const std::vector<const RoleCanvas*>& overlays);

/// Writes text in one row from start, first growing the canvas to (start.x + n, start.y); a
/// non-blank cell keeps its character unless forceOverwrite.
void drawText(Canvas& canvas, DrawingCoord start, std::string_view text, bool forceOverwrite);

/// Reverses every column and mirrors the characters of the vertical flip map. Cells whose role
/// is text keep their character when a role canvas is given: a label stays readable.
Canvas& flipCanvasVertically(Canvas& canvas, const RoleCanvas* roles = nullptr);
RoleCanvas& flipRoleCanvasVertically(RoleCanvas& roles);

/// Grows the canvas to the sum of the widths by the sum of the heights.
void setCanvasSizeToGrid(Canvas& canvas, const std::map<long long, long long>& widths,
                         const std::map<long long, long long>& heights);

/// Row y's cells as they are written out, into `row` (one entry per column): a double-width
/// character stands only together with the empty cell after it; either one alone is a space.
void rowCells(const Canvas& canvas, long long y, std::vector<std::string_view>& row);

/// Options of canvasToString; each absent by default.
struct CanvasToStringOptions {
    const RoleCanvas* roleCanvas = nullptr;
    std::optional<ColorMode> colorMode;
    std::optional<AsciiTheme> theme;
};

/// The rows joined with "\n" (no final line break), coloured by role when a mode and a role
/// canvas are given. Rows are written as rowCells gives them, so each keeps the canvas's width.
std::string canvasToString(const Canvas& canvas, const CanvasToStringOptions& options = {});

/// Writes the lines of text centred on (centreX, centreY), growing the canvas first.
void drawMultilineTextCentered(Canvas& canvas, std::string_view text, long long centreX,
                               long long centreY);
/// Writes the lines of text left-aligned from (left, top), growing the canvas first.
void drawMultilineTextLeft(Canvas& canvas, std::string_view text, long long left, long long top);

} // namespace mermaid::text
