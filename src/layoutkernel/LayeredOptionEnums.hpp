/*
 * Declares the layered option enums, their type info and their parsers from text. The enumerators
 * carry implicit values from 0 upwards, and the source file uses those values as indexes into its
 * name tables. Inserting, removing or reordering a case therefore needs the same change in the
 * matching table, or names and values drift apart without a compile error.
 */
#pragma once
// Option enumerations of the layered algorithm that the kernel's JSON import already recognises.

#include "layoutkernel/CoreEnums.hpp"

namespace layout {

// PREFER_EDGES is 2 here, for example, and must stay the third name in kOrdering.
enum class OrderingStrategy { NONE, NODES_AND_EDGES, PREFER_EDGES, PREFER_NODES };
LAYOUT_DECLARE_ENUM(OrderingStrategy)
enum class FixedAlignment { NONE, LEFTUP, RIGHTUP, LEFTDOWN, RIGHTDOWN, BALANCED };
LAYOUT_DECLARE_ENUM(FixedAlignment)
enum class EdgeLabelSideSelection {
    ALWAYS_UP,
    ALWAYS_DOWN,
    DIRECTION_UP,
    DIRECTION_DOWN,
    SMART_UP,
    SMART_DOWN
};
LAYOUT_DECLARE_ENUM(EdgeLabelSideSelection)
enum class GraphCompactionStrategy {
    NONE,
    LEFT,
    RIGHT,
    LEFT_RIGHT_CONSTRAINT_LOCKING,
    LEFT_RIGHT_CONNECTION_LOCKING,
    EDGE_LENGTH
};
LAYOUT_DECLARE_ENUM(GraphCompactionStrategy)
enum class WrappingStrategy { OFF, SINGLE_EDGE, MULTI_EDGE };
LAYOUT_DECLARE_ENUM(WrappingStrategy)

/// The case named exactly by text, else nothing.
std::optional<OrderingStrategy> orderingStrategyFromName(std::string_view text);
std::optional<FixedAlignment> fixedAlignmentFromName(std::string_view text);
std::optional<EdgeLabelSideSelection> edgeLabelSideSelectionFromName(std::string_view text);
std::optional<GraphCompactionStrategy> graphCompactionStrategyFromName(std::string_view text);
std::optional<WrappingStrategy> wrappingStrategyFromName(std::string_view text);

} // namespace layout
