#pragma once
// Edge labels of a drawn flowchart or state diagram, placed last: each one goes where it reads
// whole, once, beside its own edge (on a straight stretch of its own line, or in the free cells
// beside it), never over a node's border, an arrowhead, another edge's line or another label.
// Where the drawing has no such room, rows or columns are added to the finished drawing where
// only free cells and running lines cross them (a box or frame grows, a line runs on, no text
// is split) until the label fits.

#include "mermaid/text/TextTypes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mermaid::text {

class LabelPlacer {
public:
    /// Works on the graph's canvas and role canvas, which hold everything but edge labels.
    LabelPlacer(AsciiGraph& graph, std::size_t edgeCount);

    /// Marks a cell as drawn by the edge's own line (its path layer).
    void ownCell(std::size_t edge, long long x, long long y);
    /// The edge's cells as they are after the drawing is turned (x → maxX − x, y → maxY − y).
    void turn(bool flipVertically, bool mirrorHorizontally, long long maxX, long long maxY);

    /// Places the label (lines split at line feeds) of an edge; `preferred` is the top-left cell
    /// of its first line where the drawing put it, tried first. Returns false when the label
    /// found no room even after growing (it is then written at the preferred place, or not at
    /// all without one).
    bool place(std::size_t edge, const std::string& text,
               std::optional<std::pair<long long, long long>> preferred);

    /// Writes a subgraph's title on the first rows inside its frame, centred where the rows
    /// are free, else on the free stretch nearest the middle; the frame (and the drawing) grows
    /// where no free stretch holds it.
    void placeTitle(std::size_t subgraph);

private:
    struct Candidate {
        long long top = 0;
        std::vector<long long> starts; // the first cell of each line
        long long score = 0;
    };
    enum class Axis { horizontal, vertical };
    struct Run {
        Axis axis;
        long long fixed; // the row of a horizontal run, the column of a vertical one
        long long from, to;
    };

    const std::string& at(long long x, long long y) const;
    std::optional<CharRole> roleAt(long long x, long long y) const;
    int ownerAt(long long x, long long y) const;
    bool blank(long long x, long long y) const;
    bool ownStraight(std::size_t edge, long long x, long long y, Axis axis) const;
    std::vector<Run> runsOf(std::size_t edge) const;
    std::vector<Candidate>
    candidates(std::size_t edge, const std::vector<Run>& runs,
               const std::vector<std::vector<std::string>>& lines,
               std::optional<std::pair<long long, long long>> preferred) const;
    bool fits(std::size_t edge, const Candidate& c,
              const std::vector<std::vector<std::string>>& lines) const;
    /// Writes the label; with overLinesOnly only over free cells and lines.
    void write(const Candidate& c, const std::vector<std::vector<std::string>>& lines,
               bool overLinesOnly = false);
    bool columnInsertable(long long c) const;
    bool rowInsertable(long long r) const;
    /// Moves the edges' cells and the frames' bounds past a column (or row) that is added.
    void shiftPast(long long at, bool column);
    void insertColumnAfter(long long c);
    void insertRowAfter(long long r);
    bool grow(std::size_t edge, const std::vector<Run>& runs, long long width, long long height);

    AsciiGraph& graph_;
    std::vector<std::vector<int>> owner_; // per column, per row: the edge, -1 none, -2 several
    std::vector<std::vector<std::pair<long long, long long>>> cells_; // per edge
    /// Each row or column added so far, in order: after which one, and whether a column.
    std::vector<std::pair<long long, bool>> added_;
};

} // namespace mermaid::text
