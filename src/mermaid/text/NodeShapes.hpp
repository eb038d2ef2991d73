#pragma once
// Node shapes of flowcharts and state diagrams: how large a shape is for a label (and how that
// size divides into the three grid columns and rows of the node's block) and which corner
// characters its box is drawn with.

#include "mermaid/text/TextTypes.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mermaid::text {

struct ShapeRenderOptions {
    bool useAscii = false;
    long long padding = 1; ///< blank cells between the label and the frame on every side
};

struct ShapeLabelArea {
    long long x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ShapeLabelArea&) const = default;
};

/// A shape's size in cells; gridColumns and gridRows split it into border, interior, border.
struct ShapeDimensions {
    long long width = 0;
    long long height = 0;
    ShapeLabelArea labelArea;
    std::vector<long long> gridColumns;
    std::vector<long long> gridRows;
    bool operator==(const ShapeDimensions&) const = default;
};

/// The dimensions of the shape registered under the name (an unknown name sizes as a box).
ShapeDimensions getShapeDimensions(std::string_view shape, std::string_view label,
                                   const ShapeRenderOptions& options);

/// The shape drawn on its own canvas of exactly its dimensions.
Canvas renderShape(std::string_view shape, std::string_view label,
                   const ShapeRenderOptions& options);
/// Where an edge leaving the shape in the direction starts, for a shape whose top-left cell is
/// at the origin: the middle of a side for Up, Down, Left and Right, the centre otherwise.
DrawingCoord getShapeAttachmentPoint(std::string_view shape, Direction dir,
                                     const ShapeDimensions& dimensions, DrawingCoord origin);

/// The dimensions of the box family: the interior height made odd, so a label has a middle row.
ShapeDimensions getBoxDimensions(std::string_view label, const ShapeRenderOptions& options);
/// As getShapeAttachmentPoint, but the diagonals give the corner cells.
DrawingCoord getBoxAttachmentPoint(Direction dir, const ShapeDimensions& dimensions,
                                   DrawingCoord origin);

struct CornerChars {
    std::string tl, tr, bl, br;
    bool operator==(const CornerChars&) const = default;
};

/// The corner characters of a shape's box; an unknown name gets the rectangle's.
CornerChars getCorners(std::string_view shape, bool useAscii);

/// A box of the dimensions with the given corners and the label centred; label characters are
/// dropped only outside the canvas.
Canvas renderBox(std::string_view label, const ShapeDimensions& dimensions,
                 const CornerChars& corners, bool useAscii);

} // namespace mermaid::text
