/*
 * Translates between label locations, their geometry and placement flags. One constant table,
 * indexed by the enum value, holds the side, the container row and column and the vertical
 * alignment of each location, and the small query functions read a field of the matching row.
 * Horizontal alignment has no field of its own and follows from the column. In the other
 * direction, fromNodeLabelPlacement reduces a flag set to a vertical and a horizontal index and
 * looks the location up in a grid. makeLabelCell joins both alignments into a new cell.
 */
#include "layoutkernel/common/nodes/NodeLabelLocation.hpp"

namespace layout {

namespace {

// One table row. For an outside location, row and column name the container area the label lines
// up with along its side.
struct Info {
    bool inside;
    PortSide side;
    ContainerArea row, column;
    VerticalLabelAlignment vertical;
};

using A = ContainerArea;
using V = VerticalLabelAlignment;
using S = PortSide;

// Rows must stay in the order of the NodeLabelLocation enumerators, since nothing but the position
// links them. OUT_L_C has the value 7, so row 7 describes it: outside, west, centre row, first
// column, vertically centred.
constexpr std::array<Info, 22> kTable = {{
    {false, S::NORTH, A::begin, A::begin, V::top},
    {false, S::NORTH, A::begin, A::center, V::top},
    {false, S::NORTH, A::begin, A::end, V::top},
    {false, S::SOUTH, A::end, A::begin, V::bottom},
    {false, S::SOUTH, A::end, A::center, V::bottom},
    {false, S::SOUTH, A::end, A::end, V::bottom},
    {false, S::WEST, A::begin, A::begin, V::top},
    {false, S::WEST, A::center, A::begin, V::center},
    {false, S::WEST, A::end, A::begin, V::bottom},
    {false, S::EAST, A::begin, A::end, V::top},
    {false, S::EAST, A::center, A::end, V::center},
    {false, S::EAST, A::end, A::end, V::bottom},
    {true, S::UNDEFINED, A::begin, A::begin, V::top},
    {true, S::UNDEFINED, A::begin, A::center, V::top},
    {true, S::UNDEFINED, A::begin, A::end, V::top},
    // The centre row's inside labels hang from the top of their cell.
    {true, S::UNDEFINED, A::center, A::begin, V::top},
    {true, S::UNDEFINED, A::center, A::center, V::top},
    {true, S::UNDEFINED, A::center, A::end, V::top},
    {true, S::UNDEFINED, A::end, A::begin, V::bottom},
    {true, S::UNDEFINED, A::end, A::center, V::bottom},
    {true, S::UNDEFINED, A::end, A::end, V::bottom},
    {false, S::UNDEFINED, A::center, A::center, V::center},
}};

// The enum value is the row number, so l has to be a declared enumerator. UNDEFINED counts as one
// and reads the last row.
const Info& info(NodeLabelLocation l) {
    return kTable[static_cast<std::size_t>(l)];
}

} // namespace

const std::array<NodeLabelLocation, 22>& allNodeLabelLocations() {
    // Filled once, on the first call; later calls return a reference to the same array.
    static const std::array<NodeLabelLocation, 22> all = [] {
        std::array<NodeLabelLocation, 22> a{};
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<NodeLabelLocation>(i);
        return a;
    }();
    return all;
}

bool isInsideLocation(NodeLabelLocation l) {
    return info(l).inside;
}
PortSide getOutsideSide(NodeLabelLocation l) {
    return info(l).side;
}
ContainerArea containerRow(NodeLabelLocation l) {
    return info(l).row;
}
ContainerArea containerColumn(NodeLabelLocation l) {
    return info(l).column;
}
VerticalLabelAlignment verticalAlignment(NodeLabelLocation l) {
    return info(l).vertical;
}

// Derived from the column, so a label in the last column is right-aligned and its text ends at
// that edge.
HorizontalLabelAlignment horizontalAlignment(NodeLabelLocation l) {
    switch (info(l).column) {
    case A::begin:
        return HorizontalLabelAlignment::left;
    case A::center:
        return HorizontalLabelAlignment::center;
    case A::end:
        return HorizontalLabelAlignment::right;
    }
    return HorizontalLabelAlignment::center;
}

// Within each direction the first flag found wins: top before bottom before centre, and left
// before centre before right.
NodeLabelLocation fromNodeLabelPlacement(NodeLabelPlacement p) {
    using L = NodeLabelLocation;
    using P = NodeLabelPlacement;
    int v; // 0 top, 1 bottom, 2 centre
    if (p.contains(P::vTop()))
        v = 0;
    else if (p.contains(P::vBottom()))
        v = 1;
    else if (p.contains(P::vCenter()))
        v = 2;
    else
        return L::UNDEFINED;
    int h; // 0 left, 1 centre, 2 right
    if (p.contains(P::hLeft()))
        h = 0;
    else if (p.contains(P::hCenter()))
        h = 1;
    else if (p.contains(P::hRight()))
        h = 2;
    else
        return L::UNDEFINED;
    // A set without the inside flag is treated as outside; the outside flag itself is not asked
    // for.
    if (p.contains(P::inside())) {
        // Rows follow v, so bottom comes before centre, unlike the enum's order. Both grids and
        // the meaning of v must change together.
        static constexpr L inside[3][3] = {{L::IN_T_L, L::IN_T_C, L::IN_T_R},
                                           {L::IN_B_L, L::IN_B_C, L::IN_B_R},
                                           {L::IN_C_L, L::IN_C_C, L::IN_C_R}};
        return inside[v][h];
    }
    // Outside and vertically centred, a label can only stand beside the node: left or right.
    // Centred on the node it would lie inside it, which is not an outside place.
    static constexpr L outside[3][3] = {{L::OUT_T_L, L::OUT_T_C, L::OUT_T_R},
                                        {L::OUT_B_L, L::OUT_B_C, L::OUT_B_R},
                                        {L::OUT_L_C, L::UNDEFINED, L::OUT_R_C}};
    // With vCenter and hRight, v is 2 and h is 2, which gives OUT_R_C.
    return outside[v][h];
}

std::shared_ptr<LabelCell> makeLabelCell(double gap, NodeLabelLocation location,
                                         bool horizontalLayoutMode) {
    return std::make_shared<LabelCell>(gap, horizontalAlignment(location),
                                       verticalAlignment(location), horizontalLayoutMode);
}

} // namespace layout
