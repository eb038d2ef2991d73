/*
 * Turns the layout enumerations and flag sets into text and back, and answers small questions
 * about directions, port sides, label placements and port constraints. Constant name tables come
 * first; two macros then bind each table to the type information of its enumeration, so that
 * describing a value ends in a table lookup. The functions after that are pure and work on the
 * value they are given, mapping UNDEFINED to UNDEFINED or false instead of failing. Shared
 * constants, such as the port side sets and the label side property, are built on first use and
 * handed out by reference.
 */
#include "layoutkernel/core/CoreEnums.hpp"

#include "layoutkernel/core/EnumNames.hpp"

#include <array>
#include <stdexcept>

namespace layout {

namespace {
using enumnames::caseName;
using enumnames::fromName;

// Joins the names of the set bits in table order, not in the order the flags were combined. With
// the size constraint table, raw 5 (1 + 4) gives "{ports, nodeLabels}". Bits without a table entry
// are skipped silently, so a value made up only of such bits prints "[]", just like 0. E cannot be
// deduced from the arguments, which is why callers spell it out.
template <typename E, std::size_t N>
std::string flagNames(const std::array<std::pair<std::int64_t, const char*>, N>& names,
                      std::int64_t raw) {
    std::string out;
    for (const auto& [bit, name] : names) {
        if ((raw & bit) == 0)
            continue;
        // An empty result means this is the first name, so the opening brace doubles as the first
        // separator.
        out += out.empty() ? "{" : ", ";
        out += name;
    }
    return out.empty() ? "[]" : out + "}";
}

// This and the plain tables below are positional: rawValue(Direction) indexes by the enumeration's
// numeric value, so entries must stay in step with the enumeration when a case is added or moved.
constexpr std::array<const char*, 5> kDirection{"UNDEFINED", "RIGHT", "LEFT", "DOWN", "UP"};
constexpr std::array<const char*, 4> kEdgeRouting{"UNDEFINED", "POLYLINE", "ORTHOGONAL", "SPLINES"};
constexpr std::array<const char*, 5> kPortSide{"UNDEFINED", "NORTH", "EAST", "SOUTH", "WEST"};
constexpr std::array<const char*, 4> kEdgeCoords{"inherit", "container", "parent", "root"};
constexpr std::array<const char*, 3> kShapeCoords{"inherit", "parent", "root"};
constexpr std::array<const char*, 6> kEdgeType{"none",        "directed",       "undirected",
                                               "association", "generalization", "dependency"};
constexpr std::array<const char*, 3> kHierarchy{"inherit", "includeChildren", "separateChildren"};
constexpr std::array<const char*, 3> kEdgeLabelPlacement{"center", "head", "tail"};
constexpr std::array<const char*, 4> kLabelSide{"UNKNOWN", "ABOVE", "BELOW", "INLINE"};
constexpr std::array<const char*, 5> kPortAlignment{"distributed", "justified", "begin", "center",
                                                    "end"};
constexpr std::array<const char*, 6> kPortConstraints{"undefined",  "free",       "fixedSide",
                                                      "fixedOrder", "fixedRatio", "fixedPos"};
constexpr std::array<const char*, 3> kTopdownNodeTypes{"PARALLEL_NODE", "HIERARCHICAL_NODE",
                                                       "ROOT_NODE"};
constexpr std::array<const char*, 4> kApproximator{"countChildren", "lookaheadLayout",
                                                   "fixedIntegerRatioBoxes", "layoutNextLevel"};
constexpr std::array<const char*, 6> kAlignment{"automatic", "left",   "right",
                                                "top",       "bottom", "center"};

// Flag tables pair each name with its bit, so gaps are harmless here, but the order of entries
// decides the order of names in the text.
constexpr std::array<std::pair<std::int64_t, const char*>, 4> kSizeConstraint{
    {{1, "ports"}, {2, "portLabels"}, {4, "nodeLabels"}, {8, "minimumSize"}}};
// Entry i carries bit 1 << i, a correspondence that SizeOptions::valueOfOrdinal relies on.
constexpr std::array<std::pair<std::int64_t, const char*>, 9> kSizeOptions{
    {{1, "defaultMinimumSize"},
     {2, "minimumSizeAccountsForPadding"},
     {4, "computePadding"},
     {8, "outsideNodeLabelsOverhang"},
     {16, "portsOverhang"},
     {32, "uniformPortSpacing"},
     {64, "spaceEfficientPortLabels"},
     {128, "forceTabularNodeLabels"},
     {256, "asymmetrical"}}};
// isValid below tests these bits as bare numbers: 1, 2, 4 horizontal, 8, 16, 32 vertical, 64 and
// 128 inside or outside. Renumbering a flag means changing those masks too.
constexpr std::array<std::pair<std::int64_t, const char*>, 9> kNodeLabelPlacement{
    {{1, "hLeft"},
     {2, "hCenter"},
     {4, "hRight"},
     {8, "vTop"},
     {16, "vCenter"},
     {32, "vBottom"},
     {64, "inside"},
     {128, "outside"},
     {256, "hPriority"}}};
constexpr std::array<std::pair<std::int64_t, const char*>, 6> kPortLabelPlacement{
    {{1, "outside"},
     {2, "inside"},
     {4, "nextToPortIfPossible"},
     {8, "alwaysSameSide"},
     {16, "alwaysOtherSameSide"},
     {32, "spaceEfficient"}}};
// Vertical flags use 1 to 4 and horizontal ones 16 to 64. Bit 8 has no name, so it never shows up
// in the text.
constexpr std::array<std::pair<std::int64_t, const char*>, 6> kContentAlignment{{{1, "V_TOP"},
                                                                                 {2, "V_CENTER"},
                                                                                 {4, "V_BOTTOM"},
                                                                                 {16, "H_LEFT"},
                                                                                 {32, "H_CENTER"},
                                                                                 {64, "H_RIGHT"}}};
} // namespace

// Defines the static info member of one EnumTraits specialization, with #T supplying the type name
// as written. The lambda can use the table without a capture because the tables have static
// storage. Each type may appear just once in the list below, or the member is defined twice.
#define LAYOUT_DEFINE_ENUM(T, NAMES)                                                               \
    const EnumTypeInfo EnumTraits<T>::info{#T, [](std::int64_t r) { return caseName(NAMES, r); }};
#define LAYOUT_DEFINE_FLAGS(T, NAMES)                                                              \
    const EnumTypeInfo EnumTraits<T>::info{#T,                                                     \
                                           [](std::int64_t r) { return flagNames<T>(NAMES, r); }};

LAYOUT_DEFINE_ENUM(Direction, kDirection)
LAYOUT_DEFINE_ENUM(EdgeRouting, kEdgeRouting)
LAYOUT_DEFINE_ENUM(PortSide, kPortSide)
LAYOUT_DEFINE_ENUM(EdgeCoords, kEdgeCoords)
LAYOUT_DEFINE_ENUM(ShapeCoords, kShapeCoords)
LAYOUT_DEFINE_ENUM(EdgeType, kEdgeType)
LAYOUT_DEFINE_ENUM(HierarchyHandling, kHierarchy)
LAYOUT_DEFINE_ENUM(EdgeLabelPlacement, kEdgeLabelPlacement)
LAYOUT_DEFINE_ENUM(LabelSide, kLabelSide)
LAYOUT_DEFINE_ENUM(PortAlignment, kPortAlignment)
LAYOUT_DEFINE_ENUM(PortConstraints, kPortConstraints)
LAYOUT_DEFINE_ENUM(TopdownNodeTypes, kTopdownNodeTypes)
LAYOUT_DEFINE_ENUM(TopdownSizeApproximator, kApproximator)
LAYOUT_DEFINE_ENUM(Alignment, kAlignment)
LAYOUT_DEFINE_FLAGS(SizeConstraint, kSizeConstraint)
LAYOUT_DEFINE_FLAGS(SizeOptions, kSizeOptions)
LAYOUT_DEFINE_FLAGS(NodeLabelPlacement, kNodeLabelPlacement)
LAYOUT_DEFINE_FLAGS(PortLabelPlacement, kPortLabelPlacement)
LAYOUT_DEFINE_FLAGS(ContentAlignment, kContentAlignment)

std::optional<Direction> directionFromRawValue(std::string_view text) {
    // Uses the same table as rawValue, so parsing and printing share one spelling.
    return fromName<Direction>(kDirection, text);
}
// The index is not range-checked, so d must be one of the five declared directions.
std::string_view rawValue(Direction d) {
    return kDirection[static_cast<std::size_t>(d)];
}
// UNDEFINED is neither horizontal nor vertical, so a false result here does not imply isVertical.
bool isHorizontal(Direction d) {
    return d == Direction::RIGHT || d == Direction::LEFT;
}
bool isVertical(Direction d) {
    return d == Direction::DOWN || d == Direction::UP;
}
Direction opposite(Direction d) {
    switch (d) {
    case Direction::RIGHT:
        return Direction::LEFT;
    case Direction::LEFT:
        return Direction::RIGHT;
    case Direction::DOWN:
        return Direction::UP;
    case Direction::UP:
        return Direction::DOWN;
    default:
        return Direction::UNDEFINED;
    }
}

std::optional<EdgeRouting> edgeRoutingFromRawValue(std::string_view text) {
    return fromName<EdgeRouting>(kEdgeRouting, text);
}

std::optional<PortSide> portSideFromRawValue(std::string_view text) {
    return fromName<PortSide>(kPortSide, text);
}
int ordinal(PortSide s) {
    return static_cast<int>(s);
}
// Picks the side that the direction points towards: RIGHT leads to EAST, DOWN to SOUTH.
PortSide portSideFromDirection(Direction d) {
    switch (d) {
    case Direction::RIGHT:
        return PortSide::EAST;
    case Direction::LEFT:
        return PortSide::WEST;
    case Direction::DOWN:
        return PortSide::SOUTH;
    case Direction::UP:
        return PortSide::NORTH;
    default:
        return PortSide::UNDEFINED;
    }
}
PortSide opposed(PortSide s) {
    switch (s) {
    case PortSide::NORTH:
        return PortSide::SOUTH;
    case PortSide::SOUTH:
        return PortSide::NORTH;
    case PortSide::EAST:
        return PortSide::WEST;
    case PortSide::WEST:
        return PortSide::EAST;
    default:
        return PortSide::UNDEFINED;
    }
}
// One step clockwise: NORTH, EAST, SOUTH, WEST and back to NORTH. Four steps return to the start,
// and left undoes one step.
PortSide right(PortSide s) {
    switch (s) {
    case PortSide::NORTH:
        return PortSide::EAST;
    case PortSide::EAST:
        return PortSide::SOUTH;
    case PortSide::SOUTH:
        return PortSide::WEST;
    case PortSide::WEST:
        return PortSide::NORTH;
    default:
        return PortSide::UNDEFINED;
    }
}
PortSide left(PortSide s) {
    switch (s) {
    case PortSide::NORTH:
        return PortSide::WEST;
    case PortSide::WEST:
        return PortSide::SOUTH;
    case PortSide::SOUTH:
        return PortSide::EAST;
    case PortSide::EAST:
        return PortSide::NORTH;
    default:
        return PortSide::UNDEFINED;
    }
}
// Refers to the axis on which the side faces outwards, not the way its border runs. NORTH and
// SOUTH are therefore vertical here, although the port placement calculators treat their ports as
// the horizontal case.
bool isVertical(PortSide s) {
    return s == PortSide::NORTH || s == PortSide::SOUTH;
}
bool isHorizontal(PortSide s) {
    return s == PortSide::EAST || s == PortSide::WEST;
}
bool areAdjacent(PortSide a, PortSide b) {
    // left and right map UNDEFINED to itself, so without this test two undefined sides would count
    // as adjacent.
    if (b == PortSide::UNDEFINED || a == PortSide::UNDEFINED)
        return false;
    // NORTH and EAST are adjacent since left(EAST) is NORTH. Equal sides and opposed sides both
    // give false.
    return a == left(b) || a == right(b);
}

// Like the accessors below, this returns one shared constant, created on the first call. That
// keeps it usable from other static initializers whatever their order, and the language makes the
// first initialization thread-safe.
const PortSideSet& PortSides::SIDES_NONE() {
    static const PortSideSet set;
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH() {
    static const PortSideSet set = PortSideSet::north();
    return set;
}
const PortSideSet& PortSides::SIDES_EAST() {
    static const PortSideSet set = PortSideSet::east();
    return set;
}
const PortSideSet& PortSides::SIDES_SOUTH() {
    static const PortSideSet set = PortSideSet::south();
    return set;
}
const PortSideSet& PortSides::SIDES_WEST() {
    static const PortSideSet set = PortSideSet::west();
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH_SOUTH() {
    static const PortSideSet set = PortSideSet::northSouth();
    return set;
}
const PortSideSet& PortSides::SIDES_EAST_WEST() {
    static const PortSideSet set = PortSideSet::eastWest();
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH_WEST() {
    static const PortSideSet set = PortSideSet::northWest();
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH_EAST() {
    static const PortSideSet set = PortSideSet::northEast();
    return set;
}
const PortSideSet& PortSides::SIDES_SOUTH_WEST() {
    static const PortSideSet set = PortSideSet::southWest();
    return set;
}
const PortSideSet& PortSides::SIDES_EAST_SOUTH() {
    static const PortSideSet set = PortSideSet::eastSouth();
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH_EAST_WEST() {
    static const PortSideSet set = PortSideSet::northEastWest();
    return set;
}
const PortSideSet& PortSides::SIDES_EAST_SOUTH_WEST() {
    static const PortSideSet set = PortSideSet::eastSouthWest();
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH_SOUTH_WEST() {
    static const PortSideSet set = PortSideSet::northSouthWest();
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH_EAST_SOUTH() {
    static const PortSideSet set = PortSideSet::northEastSouth();
    return set;
}
const PortSideSet& PortSides::SIDES_NORTH_EAST_SOUTH_WEST() {
    static const PortSideSet set = PortSideSet::northEastSouthWest();
    return set;
}

bool isEndLabelPlacement(EdgeLabelPlacement p) {
    return p != EdgeLabelPlacement::center;
}

// UNKNOWN and INLINE have no counterpart and come back unchanged, unlike the direction and port
// side versions, which fall back to UNDEFINED.
LabelSide opposite(LabelSide s) {
    if (s == LabelSide::ABOVE)
        return LabelSide::BELOW;
    if (s == LabelSide::BELOW)
        return LabelSide::ABOVE;
    return s;
}

// The property defaults to UNKNOWN, and callers all share this one instance.
const Property<LabelSide>& LABEL_SIDE() {
    static const Property<LabelSide> property("org.zeroduz.dav.labelSide", LabelSide::UNKNOWN);
    return property;
}

// The constraints nest: a fixed order implies a fixed side, so fixedOrder, fixedRatio and fixedPos
// pass this test as well as fixedSide.
bool isSideFixed(PortConstraints c) {
    return c == PortConstraints::fixedSide || isOrderFixed(c);
}
bool isOrderFixed(PortConstraints c) {
    return c == PortConstraints::fixedOrder || c == PortConstraints::fixedRatio ||
           c == PortConstraints::fixedPos;
}
// Matches fixedRatio alone; fixedPos gives false even though it is the tighter constraint.
bool isRatioFixed(PortConstraints c) {
    return c == PortConstraints::fixedRatio;
}
bool isPosFixed(PortConstraints c) {
    return c == PortConstraints::fixedPos;
}

// Converts a flag's position into its bit: ordinal 3 gives 8, outsideNodeLabelsOverhang, and
// ordinal 8 gives 256, asymmetrical.
SizeOptions SizeOptions::valueOfOrdinal(int ordinal) {
    // Rejecting negative values also keeps the shift below defined. The upper bound is the last
    // index of the nine-entry table and must move with it.
    if (ordinal < 0 || ordinal > 8)
        throw std::out_of_range("SizeOptions has no flag at ordinal " + std::to_string(ordinal));
    return SizeOptions{std::int64_t{1} << ordinal};
}

namespace {
// Counts how many flags of one group are set. The builtin belongs to GCC and Clang, so another
// compiler needs a substitute.
int countOf(std::int64_t raw, std::int64_t mask) {
    return __builtin_popcountll(raw & mask);
}
} // namespace

// Allows at most one horizontal and one vertical flag, and not both inside and outside. 73 (1 + 8
// + 64) passes, while 5 (hLeft with hRight) fails. Missing groups are accepted, so the empty set
// is valid, and hPriority is not examined.
bool NodeLabelPlacement::isValid(NodeLabelPlacement set) {
    std::int64_t r = set.rawValue;
    if ((r & 64) && (r & 128))
        return false;
    return countOf(r, 1 | 2 | 4) <= 1 && countOf(r, 8 | 16 | 32) <= 1;
}

// True when neither outside (1) nor inside (2) is set. The other flags do not matter, so the empty
// set counts as fixed.
bool PortLabelPlacement::isFixed(PortLabelPlacement set) {
    return (set.rawValue & 3) == 0;
}

bool PortLabelPlacement::isValid(PortLabelPlacement set) {
    std::int64_t r = set.rawValue;
    if ((r & 1) && (r & 2))
        return false;
    // alwaysSameSide, alwaysOtherSameSide and spaceEfficient exclude one another: 9 (1 + 8) is
    // valid, 40 (8 + 32) is not. nextToPortIfPossible combines freely with them.
    return countOf(r, 8 | 16 | 32) <= 1;
}

// Yields the same text as the type information above, for example "{V_TOP, H_LEFT}" for 17.
std::string ContentAlignment::description() const {
    return flagNames<ContentAlignment>(kContentAlignment, rawValue);
}

} // namespace layout
