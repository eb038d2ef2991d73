#pragma once
// Routes through the layout grid: an A* search with unit steps (right, left, down, up) that
// avoids the cells nodes occupy, and the reduction of a route to its corner points.

#include "mermaid/text/TextTypes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mermaid::text {

/// The region a search may enter: cells from 0 up to maxX and maxY. The target is entered
/// wherever it lies.
struct SearchBounds {
    long long maxX = 0;
    long long maxY = 0;
    /// The grid's occupied cells inside the bounds, one flag per cell row by row, so that a
    /// search asks an array instead of the grid's hash map; empty when the region is too large
    /// for one (or the bounds were given by hand), and the grid is asked.
    std::vector<bool> occupied;
};

/// The bounds of a grid: its occupied extent plus a margin, so that a search whose target cannot
/// be reached ends instead of walking the whole quadrant; with the occupied cells inside them.
SearchBounds searchBounds(const std::unordered_map<std::uint64_t, std::size_t>& grid,
                          long long margin);

/// The estimate of the remaining steps: dx + dy, plus one for the bend when both are non-zero.
long long heuristic(GridCoord a, GridCoord b);

/// The cells from `from` to `to` (both included), each next to the one before, or nothing when
/// no route exists inside the bounds. Occupied cells are avoided except the target.
std::optional<std::vector<GridCoord>>
getPath(const std::unordered_map<std::uint64_t, std::size_t>& grid, GridCoord from, GridCoord to,
        const SearchBounds& bounds);

/// What the lines already drawn leave of a cell to a new one: all of it, only a straight
/// crossing (level across an upright line, or upright across a level one), or nothing.
enum class LineRoom : std::uint8_t { free, crossLevel, crossUpright, taken };

/// The lines routed so far, counted cell by cell by how they pass (level, upright, turning; a
/// line's ends count as turns) and by the ends they join. Lines sharing an end may run as one
/// (they go to one place anyway); any other line is only crossed straight, or the drawing reads
/// as one line with a junction and loses which source feeds which target. An end is any number
/// the caller gives, the same for lines that may run as one there.
class LineGrid {
public:
    /// Cells inside the bounds are kept in a flat array, the few outside them in a map.
    explicit LineGrid(const SearchBounds& bounds);

    /// Takes in a route of corner points (as mergePath leaves it) between two ends, the line
    /// numbered as the caller likes.
    void add(const std::vector<GridCoord>& path, std::uint64_t from, std::uint64_t to,
             std::size_t line = 0);
    /// Takes the numbered line, taken in along the route, out again.
    void remove(const std::vector<GridCoord>& path, std::size_t line);

    /// The room the lines taken in leave in the cell to a line between the two ends. Most cells
    /// no line passes, or only lines of one end (a fan-out's trunk): they are told at once.
    LineRoom room(GridCoord c, std::uint64_t from, std::uint64_t to) const {
        const long long i = index(c);
        const Cell* cell = i >= 0 ? &inside_[static_cast<std::size_t>(i)] : outsideCell(c);
        if (!cell || cell->first == kNone)
            return LineRoom::free;
        if (cell->sharedA == from || cell->sharedA == to || cell->sharedB == from ||
            cell->sharedB == to)
            return LineRoom::free;
        return roomAmong(*cell, from, to);
    }

    /// Whether the route between the two ends meets one of the lines other than straight across.
    bool meets(const std::vector<GridCoord>& path, std::uint64_t from, std::uint64_t to) const;
    /// The numbers of the lines the route meets other than straight across, each once.
    std::vector<std::size_t> linesMet(const std::vector<GridCoord>& path, std::uint64_t from,
                                      std::uint64_t to) const;

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};
    /// The lines passing a cell: a list through the passes, and the ends every one of them
    /// shares (none once two lines share neither).
    struct Cell {
        std::uint32_t first = kNone;
        std::uint64_t sharedA = kNoEnd, sharedB = kNoEnd;
    };
    /// One line passing one cell: its ends, how it passes (level, upright, turning), and the next
    /// pass of the same cell.
    struct Pass {
        std::uint64_t from = 0, to = 0;
        std::size_t line = 0;
        std::uint8_t how = 0;
        std::uint32_t next = kNone;
    };

    long long index(GridCoord c) const {
        return c.x >= 0 && c.y >= 0 && c.x < width_ && c.y < height_ ? c.y * width_ + c.x : -1;
    }
    const Cell* outsideCell(GridCoord c) const;
    LineRoom roomAmong(const Cell& cell, std::uint64_t from, std::uint64_t to) const;
    /// Whether the line passing the cell so meets the cell's other lines.
    bool meetsAt(GridCoord c, std::uint8_t how, std::uint64_t from, std::uint64_t to) const;

    long long width_ = 0, height_ = 0;
    std::vector<Cell> inside_;
    std::unordered_map<std::uint64_t, Cell> outside_;
    std::vector<Pass> passes_;
};

/// Like getPath, but the route between the two ends also keeps off the other lines: it enters a
/// cell another line passes only to cross it straight, never to turn on it or run along it. Each
/// bend costs one step more, so that of two routes of one length the straighter wins. Nothing
/// when no such route is found near the direct way.
std::optional<std::vector<GridCoord>>
getPathAvoiding(const std::unordered_map<std::uint64_t, std::size_t>& grid, GridCoord from,
                GridCoord to, const SearchBounds& bounds, const LineGrid& lines,
                std::uint64_t fromEnd, std::uint64_t toEnd);

/// The list without the points in the middle of straight, evenly spaced runs.
std::vector<GridCoord> mergePath(const std::vector<GridCoord>& path);

} // namespace mermaid::text
