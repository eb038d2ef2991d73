#pragma once
// Routed edges turned into characters. Each edge is drawn into six layers (straight runs, the
// box start where it leaves its node, the end arrow head, the start arrow head, the corners and
// the label) that drawing merges kind by kind. A layer holds only the cells it draws, so the
// memory of a drawing grows with what is drawn, not with the number of edges times the canvas.

#include "mermaid/text/TextTypes.hpp"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mermaid::text {

/// A layer of the canvas's size (maxX, maxY) of which only the written cells are kept.
struct EdgeLayer {
    long long maxX = 0;
    long long maxY = 0;
    std::map<std::pair<long long, long long>, std::string> cells; ///< (x, y) to character

    bool inside(long long x, long long y) const {
        return x >= 0 && y >= 0 && x <= maxX && y <= maxY;
    }
    /// Writes a cell inside the layer; outside writes are skipped.
    void put(long long x, long long y, std::string ch);
};

/// An empty layer of the graph canvas's size.
EdgeLayer emptyLayer(const AsciiGraph& graph);

/// Writes a straight run (or an L for a diagonal) from `from` to `to`, the ends moved by the
/// offsets along the run; returns the cells written, in order.
std::vector<DrawingCoord> drawLine(EdgeLayer& layer, DrawingCoord from, DrawingCoord to,
                                   long long offsetFrom, long long offsetTo, bool useAscii,
                                   AsciiEdgeStyle style);

/// The corner characters at the inner cells of a path (the turn's character, "+" in ASCII).
EdgeLayer drawCorners(const AsciiGraph& graph, const std::vector<GridCoord>& path);

/// The six layers of an edge: path, box start, end arrow, start arrow, corners, label.
std::array<EdgeLayer, 6> drawArrow(const AsciiGraph& graph, const AsciiEdge& edge);

} // namespace mermaid::text
