#pragma once
// Routed edges turned into characters. Each edge is drawn into six layers (straight runs, the
// box start where it leaves its node, the end arrow head, the start arrow head, the corners and
// the label) that drawing merges kind by kind. A layer holds only the cells it draws, so the
// memory of a drawing grows with what is drawn, not with the number of edges times the canvas.

#include "mermaid/text/TextTypes.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid::text {

/// A layer of the canvas's size (maxX, maxY) of which only the written cells are kept.
struct EdgeLayer {
    struct Cell {
        long long x = 0;
        long long y = 0;
        std::string ch;
    };
    long long maxX = 0;
    long long maxY = 0;
    /// The writes in the order made; a later write to a cell replaces an earlier one. A list
    /// rather than a map: an edge's runs are written cell after cell, thousands of them across a
    /// wide fan-out, and mostly never twice.
    std::vector<Cell> cells;

    bool inside(long long x, long long y) const {
        return x >= 0 && y >= 0 && x <= maxX && y <= maxY;
    }
    /// Writes a cell inside the layer; outside writes are skipped.
    void put(long long x, long long y, std::string ch);
    /// The character a cell shows (its last write), or nothing when it was never written.
    std::optional<std::string_view> at(long long x, long long y) const;
    /// Every written cell once, with its last write; in no particular order.
    std::vector<const Cell*> finalCells() const;
};

/// An empty layer of the graph canvas's size.
EdgeLayer emptyLayer(const AsciiGraph& graph);

/// Writes a straight run (or an L for a diagonal) from `from` to `to`, the ends moved by the
/// offsets along the run; returns the cells written, in order.
std::vector<DrawingCoord> drawLine(EdgeLayer& layer, DrawingCoord from, DrawingCoord to,
                                   long long offsetFrom, long long offsetTo, bool useAscii,
                                   AsciiEdgeStyle style);

/// The corner characters at the inner cells of a path (the turn's character, "+" in ASCII),
/// each point moved by its lane when the path has them.
EdgeLayer drawCorners(const AsciiGraph& graph, const std::vector<GridCoord>& path,
                      const std::vector<DrawingCoord>& laneShift = {});

/// The six layers of an edge: path, box start, end arrow, start arrow, corners, label.
std::array<EdgeLayer, 6> drawArrow(const AsciiGraph& graph, const AsciiEdge& edge);

} // namespace mermaid::text
