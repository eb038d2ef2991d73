#pragma once
// Routes through the layout grid: an A* search with unit steps (right, left, down, up) that
// avoids the cells nodes occupy, and the reduction of a route to its corner points.

#include "mermaid/text/TextTypes.hpp"

#include <cstdint>
#include <functional>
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

/// The room other lines leave in a cell.
using LineRooms = std::function<LineRoom(GridCoord)>;

/// Like getPath, but the route also keeps off the given lines: it enters a cell another line
/// passes only to cross it straight, never to turn on it or run along it. Each bend costs one step
/// more, so that of two routes of one length the straighter wins. Nothing when no such route is
/// found near the direct way.
std::optional<std::vector<GridCoord>>
getPathAvoiding(const std::unordered_map<std::uint64_t, std::size_t>& grid, GridCoord from,
                GridCoord to, const SearchBounds& bounds, const LineRooms& lines);

/// The list without the points in the middle of straight, evenly spaced runs.
std::vector<GridCoord> mergePath(const std::vector<GridCoord>& path);

} // namespace mermaid::text
