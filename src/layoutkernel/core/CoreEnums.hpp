/*
 * Holds the layout vocabulary as scoped enumerations for one-of-many choices and as 64-bit flag
 * sets for choices that combine, together with the traits that let a Value carry either kind as an
 * integer. An enumeration crosses over through raw as its position and a flag set as its bits, and
 * make turns the integer back. The flag sets inherit their set algebra from FlagSet, while port
 * sides have a small mask of their own, indexed by PortSide position. Declaration order and bit
 * numbers are therefore data: inserting a case in the middle changes what an already stored
 * integer means.
 */
#pragma once
// The enumerations and flag sets of the core layout options.

#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/Value.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace layout {

/// Declares the EnumTraits of an enumeration stored in a Value by its position.
#define LAYOUT_DECLARE_ENUM(T)                                                                     \
    template <> struct EnumTraits<T> {                                                             \
        static const EnumTypeInfo info;                                                            \
        static std::int64_t raw(T v) { return static_cast<std::int64_t>(v); }                      \
        static T make(std::int64_t r) { return static_cast<T>(r); }                                \
    };

/// Declares the EnumTraits of a flag set stored in a Value by its raw bits.
#define LAYOUT_DECLARE_FLAGS(T)                                                                    \
    template <> struct EnumTraits<T> {                                                             \
        static const EnumTypeInfo info;                                                            \
        static std::int64_t raw(T v) { return v.rawValue; }                                        \
        static T make(std::int64_t r) { return T{r}; }                                             \
    };

/// The bit-set operations every flag set offers.
template <typename Self> struct FlagSet {
    // The single piece of state of a flag set. Derived sets stay aggregates, which is what lets
    // `return {1}` and the traits' `T{r}` fill this base field directly; a constructor in a
    // derived set would change how those expressions compile, and an extra data member would not
    // be carried along by the operations below.
    std::int64_t rawValue = 0;
    // Subset test: every bit of other has to survive the AND. For 73 (64 + 8 + 1), asking for 72
    // gives 73 & 72 = 72 and holds, while asking for 66 gives 64 and fails. An empty other is
    // contained in every set, so a zero-valued member such as fixed() must be tested with isEmpty
    // or ==.
    constexpr bool contains(Self other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr Self unionWith(Self other) const { return Self{rawValue | other.rawValue}; }
    constexpr Self intersection(Self other) const { return Self{rawValue & other.rawValue}; }
    // Bits of other that are not set here have no effect: 9 without 10 is 9 & ~10 = 1.
    constexpr Self subtracting(Self other) const { return Self{rawValue & ~other.rawValue}; }
    constexpr void insert(Self other) { rawValue |= other.rawValue; }
    constexpr void remove(Self other) { rawValue &= ~other.rawValue; }
    // Each derived set has its own FlagSet<Self> base, so values of two different sets do not
    // compare, even when their bits agree.
    constexpr bool operator==(const FlagSet&) const = default;
};

// UNDEFINED comes first, so a value-initialized Direction is UNDEFINED rather than a real
// direction.
enum class Direction { UNDEFINED, RIGHT, LEFT, DOWN, UP };
// The specialization must be declared before anything instantiates EnumTraits<Direction>, hence
// its place right after the enumeration. Its info member is only declared by the macro and needs
// one definition in a source file. make casts without a range check, so a raw outside 0 to 4
// yields a Direction with no named case.
LAYOUT_DECLARE_ENUM(Direction)
/// The case named exactly by text ("RIGHT"), else nothing.
std::optional<Direction> directionFromRawValue(std::string_view text);
std::string_view rawValue(Direction d);
bool isHorizontal(Direction d);
bool isVertical(Direction d);
Direction opposite(Direction d);

enum class EdgeRouting { UNDEFINED, POLYLINE, ORTHOGONAL, SPLINES };
LAYOUT_DECLARE_ENUM(EdgeRouting)
std::optional<EdgeRouting> edgeRoutingFromRawValue(std::string_view text);

// The sides follow UNDEFINED clockwise from NORTH. PortSideSet uses these positions as bit
// numbers, so reordering the cases also changes the bits of every side set.
enum class PortSide { UNDEFINED, NORTH, EAST, SOUTH, WEST };
LAYOUT_DECLARE_ENUM(PortSide)
std::optional<PortSide> portSideFromRawValue(std::string_view text);
int ordinal(PortSide s);
PortSide portSideFromDirection(Direction d);
PortSide opposed(PortSide s);
/// The clockwise neighbour (NORTH to EAST); UNDEFINED stays.
PortSide right(PortSide s);
/// The counter-clockwise neighbour (NORTH to WEST); UNDEFINED stays.
PortSide left(PortSide s);
bool isVertical(PortSide s);
bool isHorizontal(PortSide s);
bool areAdjacent(PortSide a, PortSide b);

/// A set of port sides.
struct PortSideSet {
    // Bit n stands for the PortSide at position n: NORTH is 2, EAST 4, SOUTH 8 and WEST 16.
    // UNDEFINED owns bit 0, so inserting it makes the set non-empty.
    unsigned bits = 0;
    // Needed because declaring the list constructor suppresses the implicit default constructor.
    PortSideSet() = default;
    // Left implicit so that the factories can return a plain braced list. Order and repeats in the
    // list do not matter, since insert only ORs: NORTH and SOUTH give 2 | 8 = 10 either way round.
    PortSideSet(std::initializer_list<PortSide> sides) {
        for (PortSide s : sides)
            insert(s);
    }
    void insert(PortSide s) { bits |= 1u << static_cast<unsigned>(s); }
    void remove(PortSide s) { bits &= ~(1u << static_cast<unsigned>(s)); }
    // Moves the side's bit to position 0 and masks the rest. In the set 10, SOUTH gives 10 >> 3 =
    // 1 and is present; EAST gives 10 >> 2 = 2, and 2 & 1 = 0, so it is absent.
    bool contains(PortSide s) const { return (bits >> static_cast<unsigned>(s)) & 1u; }
    bool isEmpty() const { return bits == 0; }
    bool operator==(const PortSideSet&) const = default;

    // Fresh sets on every call.
    static PortSideSet north() { return {PortSide::NORTH}; }
    static PortSideSet east() { return {PortSide::EAST}; }
    static PortSideSet south() { return {PortSide::SOUTH}; }
    static PortSideSet west() { return {PortSide::WEST}; }
    static PortSideSet northSouth() { return {PortSide::NORTH, PortSide::SOUTH}; }
    static PortSideSet eastWest() { return {PortSide::EAST, PortSide::WEST}; }
    static PortSideSet northWest() { return {PortSide::NORTH, PortSide::WEST}; }
    static PortSideSet northEast() { return {PortSide::NORTH, PortSide::EAST}; }
    static PortSideSet southWest() { return {PortSide::SOUTH, PortSide::WEST}; }
    static PortSideSet eastSouth() { return {PortSide::EAST, PortSide::SOUTH}; }
    static PortSideSet northEastWest() { return {PortSide::NORTH, PortSide::EAST, PortSide::WEST}; }
    static PortSideSet eastSouthWest() { return {PortSide::EAST, PortSide::SOUTH, PortSide::WEST}; }
    static PortSideSet northSouthWest() {
        return {PortSide::NORTH, PortSide::SOUTH, PortSide::WEST};
    }
    static PortSideSet northEastSouth() {
        return {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH};
    }
    // The full set is 2 + 4 + 8 + 16 = 30. Bit 0 stays clear, so it does not contain UNDEFINED.
    static PortSideSet northEastSouthWest() {
        return {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST};
    }
};

/// The shared constant side sets, built once.
struct PortSides {
    // These accessors hand out const references, unlike the by-value factories of PortSideSet. To
    // extend one, copy it into a PortSideSet first and insert into the copy.
    static const PortSideSet& SIDES_NONE();
    static const PortSideSet& SIDES_NORTH();
    static const PortSideSet& SIDES_EAST();
    static const PortSideSet& SIDES_SOUTH();
    static const PortSideSet& SIDES_WEST();
    static const PortSideSet& SIDES_NORTH_SOUTH();
    static const PortSideSet& SIDES_EAST_WEST();
    static const PortSideSet& SIDES_NORTH_WEST();
    static const PortSideSet& SIDES_NORTH_EAST();
    static const PortSideSet& SIDES_SOUTH_WEST();
    static const PortSideSet& SIDES_EAST_SOUTH();
    static const PortSideSet& SIDES_NORTH_EAST_WEST();
    static const PortSideSet& SIDES_EAST_SOUTH_WEST();
    static const PortSideSet& SIDES_NORTH_SOUTH_WEST();
    static const PortSideSet& SIDES_NORTH_EAST_SOUTH();
    static const PortSideSet& SIDES_NORTH_EAST_SOUTH_WEST();
};

enum class EdgeCoords { inherit, container, parent, root };
LAYOUT_DECLARE_ENUM(EdgeCoords)
enum class ShapeCoords { inherit, parent, root };
// Without a container case, parent and root sit at 1 and 2 here but at 2 and 3 in EdgeCoords, so
// raw values must not be passed from one enumeration to the other.
LAYOUT_DECLARE_ENUM(ShapeCoords)
enum class EdgeType { none, directed, undirected, association, generalization, dependency };
LAYOUT_DECLARE_ENUM(EdgeType)
enum class HierarchyHandling { inherit, includeChildren, separateChildren };
LAYOUT_DECLARE_ENUM(HierarchyHandling)
enum class EdgeLabelPlacement { center, head, tail };
LAYOUT_DECLARE_ENUM(EdgeLabelPlacement)
bool isEndLabelPlacement(EdgeLabelPlacement p);
enum class LabelSide { UNKNOWN, ABOVE, BELOW, INLINE };
LAYOUT_DECLARE_ENUM(LabelSide)
LabelSide opposite(LabelSide s);
/// "org.zeroduz.dav.labelSide", default UNKNOWN.
const Property<LabelSide>& LABEL_SIDE();
enum class PortAlignment { distributed, justified, begin, center, end };
LAYOUT_DECLARE_ENUM(PortAlignment)
enum class PortConstraints { undefined, free, fixedSide, fixedOrder, fixedRatio, fixedPos };
// undefined and free are distinct cases (0 and 1), so a comparison with one does not cover the
// other.
LAYOUT_DECLARE_ENUM(PortConstraints)
bool isSideFixed(PortConstraints c);
bool isOrderFixed(PortConstraints c);
bool isRatioFixed(PortConstraints c);
bool isPosFixed(PortConstraints c);
enum class TopdownNodeTypes { PARALLEL_NODE, HIERARCHICAL_NODE, ROOT_NODE };
LAYOUT_DECLARE_ENUM(TopdownNodeTypes)
enum class TopdownSizeApproximator {
    countChildren,
    lookaheadLayout,
    fixedIntegerRatioBoxes,
    layoutNextLevel
};
LAYOUT_DECLARE_ENUM(TopdownSizeApproximator)
enum class Alignment { automatic, left, right, top, bottom, center };
LAYOUT_DECLARE_ENUM(Alignment)

struct SizeConstraint : FlagSet<SizeConstraint> {
    // The first four members are single bits, so they combine without clashing; the later ones are
    // combinations or aliases of them.
    static constexpr SizeConstraint ports() { return {1}; }
    static constexpr SizeConstraint portLabels() { return {2}; }
    static constexpr SizeConstraint nodeLabels() { return {4}; }
    static constexpr SizeConstraint minimumSize() { return {8}; }
    // All four single flags together: 1 + 2 + 4 + 8 = 15. A new flag would have to be added to
    // this number by hand.
    static constexpr SizeConstraint free() { return {15}; }
    // The empty set, not a flag: inserting it changes nothing.
    static constexpr SizeConstraint fixed() { return {0}; }
    static constexpr SizeConstraint minimumSizeOnly() { return {8}; }
    // minimumSize plus ports, 8 + 1.
    static constexpr SizeConstraint minimumSizeWithPorts() { return {9}; }
};
LAYOUT_DECLARE_FLAGS(SizeConstraint)

struct SizeOptions : FlagSet<SizeOptions> {
    // Each option owns the bit at its position in this list, from 1 at position 0 to 256 at
    // position 8, which is the numbering valueOfOrdinal takes. A new option therefore belongs at
    // the end with the next power of two.
    static constexpr SizeOptions defaultMinimumSize() { return {1}; }
    static constexpr SizeOptions minimumSizeAccountsForPadding() { return {2}; }
    static constexpr SizeOptions computePadding() { return {4}; }
    static constexpr SizeOptions outsideNodeLabelsOverhang() { return {8}; }
    static constexpr SizeOptions portsOverhang() { return {16}; }
    static constexpr SizeOptions uniformPortSpacing() { return {32}; }
    static constexpr SizeOptions spaceEfficientPortLabels() { return {64}; }
    static constexpr SizeOptions forceTabularNodeLabels() { return {128}; }
    static constexpr SizeOptions asymmetrical() { return {256}; }
    /// The single flag at position 0 to 8; throws std::out_of_range for any other ordinal.
    static SizeOptions valueOfOrdinal(int ordinal);
};
LAYOUT_DECLARE_FLAGS(SizeOptions)

struct NodeLabelPlacement : FlagSet<NodeLabelPlacement> {
    // Bits fall into groups: horizontal 1, 2, 4; vertical 8, 16, 32; inside or outside 64, 128. A
    // full placement takes one bit from each group.
    static constexpr NodeLabelPlacement hLeft() { return {1}; }
    static constexpr NodeLabelPlacement hCenter() { return {2}; }
    static constexpr NodeLabelPlacement hRight() { return {4}; }
    static constexpr NodeLabelPlacement vTop() { return {8}; }
    static constexpr NodeLabelPlacement vCenter() { return {16}; }
    static constexpr NodeLabelPlacement vBottom() { return {32}; }
    static constexpr NodeLabelPlacement inside() { return {64}; }
    static constexpr NodeLabelPlacement outside() { return {128}; }
    // Stands outside the three groups, and none of the ready-made placements below includes it;
    // add it with unionWith or insert.
    static constexpr NodeLabelPlacement hPriority() { return {256}; }
    static constexpr NodeLabelPlacement fixed() { return {0}; }
    // inside + vTop + hLeft, 64 + 8 + 1 = 73. The other combinations are built alike, for example
    // insideCenter as 64 + 16 + 2 = 82 and outsideBottomRight as 128 + 32 + 4 = 164.
    static constexpr NodeLabelPlacement insideTopLeft() { return {73}; }
    static constexpr NodeLabelPlacement insideTopCenter() { return {74}; }
    static constexpr NodeLabelPlacement insideTopRight() { return {76}; }
    static constexpr NodeLabelPlacement insideCenter() { return {82}; }
    static constexpr NodeLabelPlacement insideBottomLeft() { return {97}; }
    static constexpr NodeLabelPlacement insideBottomCenter() { return {98}; }
    static constexpr NodeLabelPlacement insideBottomRight() { return {100}; }
    static constexpr NodeLabelPlacement outsideTopLeft() { return {137}; }
    static constexpr NodeLabelPlacement outsideTopCenter() { return {138}; }
    static constexpr NodeLabelPlacement outsideTopRight() { return {140}; }
    static constexpr NodeLabelPlacement outsideBottomLeft() { return {161}; }
    static constexpr NodeLabelPlacement outsideBottomCenter() { return {162}; }
    static constexpr NodeLabelPlacement outsideBottomRight() { return {164}; }
    /// Invalid when inside and outside are both set, or more than one horizontal or vertical
    /// placement is.
    static bool isValid(NodeLabelPlacement set);
};
LAYOUT_DECLARE_FLAGS(NodeLabelPlacement)

struct PortLabelPlacement : FlagSet<PortLabelPlacement> {
    static constexpr PortLabelPlacement outside() { return {1}; }
    static constexpr PortLabelPlacement inside() { return {2}; }
    static constexpr PortLabelPlacement nextToPortIfPossible() { return {4}; }
    static constexpr PortLabelPlacement alwaysSameSide() { return {8}; }
    static constexpr PortLabelPlacement alwaysOtherSameSide() { return {16}; }
    static constexpr PortLabelPlacement spaceEfficient() { return {32}; }
    // Same value as outside(), just as insideSet() equals inside(), so the two spellings compare
    // equal.
    static constexpr PortLabelPlacement outsideSet() { return {1}; }
    static constexpr PortLabelPlacement insideSet() { return {2}; }
    static constexpr PortLabelPlacement fixed() { return {0}; }
    /// True when neither inside nor outside is set.
    static bool isFixed(PortLabelPlacement set);
    static bool isValid(PortLabelPlacement set);
};
LAYOUT_DECLARE_FLAGS(PortLabelPlacement)

struct ContentAlignment : FlagSet<ContentAlignment> {
    // Vertical flags use bits 0 to 2 and horizontal ones bits 4 to 6; bit 3 is not used by a named
    // member. The masks in vertical() and horizontal() depend on this split.
    static constexpr ContentAlignment vTop() { return {1}; }
    static constexpr ContentAlignment vCenter() { return {2}; }
    static constexpr ContentAlignment vBottom() { return {4}; }
    static constexpr ContentAlignment hLeft() { return {16}; }
    static constexpr ContentAlignment hCenter() { return {32}; }
    static constexpr ContentAlignment hRight() { return {64}; }
    static constexpr ContentAlignment topLeft() { return {17}; }
    static constexpr ContentAlignment topCenter() { return {33}; }
    static constexpr ContentAlignment centerCenter() { return {34}; }
    static constexpr ContentAlignment bottomRight() { return {68}; }
    // Keeps only 1 + 2 + 4. For topCenter, 33 & 7 = 1, which is vTop; the result is empty when no
    // vertical flag is set.
    constexpr ContentAlignment vertical() const { return {rawValue & 7}; }
    // Keeps only 16 + 32 + 64 = 112. For topCenter, 33 & 112 = 32, which is hCenter.
    constexpr ContentAlignment horizontal() const { return {rawValue & 112}; }
    /// "{V_TOP, H_CENTER}", or "[]" when no named member is present.
    std::string description() const;
};
LAYOUT_DECLARE_FLAGS(ContentAlignment)

} // namespace layout
