/*
 * Tests the enums and flag sets that layout options are made of: parsing from raw text, opposites
 * and neighbours, valid combinations and printed names. They are plain value checks without shared
 * state, so the tests can run in any order. Parsing differs by type: directions need the exact
 * text, while graph features are matched more loosely.
 */
#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/GraphFeature.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace enumtests {

using namespace layout;

TEST(Direction, RawValuesAndOpposites) {
    EXPECT_EQ(directionFromRawValue("RIGHT"), Direction::RIGHT);
    // Neither case nor surrounding spaces are adjusted; text that does not match gives an empty
    // optional.
    EXPECT_FALSE(directionFromRawValue("right"));
    EXPECT_FALSE(directionFromRawValue(" RIGHT"));
    EXPECT_EQ(opposite(Direction::RIGHT), Direction::LEFT);
    EXPECT_EQ(opposite(Direction::UNDEFINED), Direction::UNDEFINED);
    // An undefined direction lies on neither axis, so code that tests one axis must not take the
    // other for granted.
    EXPECT_FALSE(isHorizontal(Direction::UNDEFINED) || isVertical(Direction::UNDEFINED));
}

TEST(PortSide, NeighboursAndAdjacency) {
    EXPECT_EQ(portSideFromDirection(Direction::UP), PortSide::NORTH);
    // Right means the next side clockwise, wrapping from west to north; left is the reverse step.
    EXPECT_EQ(right(PortSide::WEST), PortSide::NORTH);
    EXPECT_EQ(left(PortSide::NORTH), PortSide::WEST);
    EXPECT_EQ(opposed(PortSide::EAST), PortSide::WEST);
    EXPECT_TRUE(areAdjacent(PortSide::NORTH, PortSide::EAST));
    EXPECT_TRUE(areAdjacent(PortSide::NORTH, PortSide::WEST));
    // A side is adjacent neither to its opposite nor to itself, and undefined is adjacent to
    // nothing.
    for (PortSide s : {PortSide::SOUTH, PortSide::NORTH, PortSide::UNDEFINED})
        EXPECT_FALSE(areAdjacent(PortSide::NORTH, s));
    EXPECT_FALSE(areAdjacent(PortSide::UNDEFINED, PortSide::EAST));
    EXPECT_TRUE(isVertical(PortSide::NORTH));
    EXPECT_FALSE(isHorizontal(PortSide::NORTH));
    EXPECT_EQ(ordinal(PortSide::WEST), 4);
    EXPECT_EQ(portSideFromRawValue("SOUTH"), PortSide::SOUTH);
}

TEST(FlagSets, ValidityAndNamedSets) {
    EXPECT_TRUE(NodeLabelPlacement::isValid(NodeLabelPlacement::insideTopLeft()));
    EXPECT_TRUE(NodeLabelPlacement::isValid(NodeLabelPlacement::hPriority()));
    // The empty set is valid; what makes a set invalid is contradiction, such as inside with
    // outside or left with right.
    EXPECT_TRUE(NodeLabelPlacement::isValid({}));
    EXPECT_FALSE(NodeLabelPlacement::isValid(
        NodeLabelPlacement::inside().unionWith(NodeLabelPlacement::outside())));
    EXPECT_FALSE(NodeLabelPlacement::isValid(
        NodeLabelPlacement::hLeft().unionWith(NodeLabelPlacement::hRight())));
    // Fixed here means that neither inside nor outside is asked for, so the empty set counts as
    // fixed, and nextToPortIfPossible alone does not change that.
    EXPECT_TRUE(PortLabelPlacement::isFixed({}));
    EXPECT_TRUE(PortLabelPlacement::isFixed(PortLabelPlacement::nextToPortIfPossible()));
    EXPECT_FALSE(PortLabelPlacement::isFixed(PortLabelPlacement::outsideSet()));
    EXPECT_TRUE(PortLabelPlacement::isValid(
        PortLabelPlacement::inside().unionWith(PortLabelPlacement::spaceEfficient())));
    // Each of the two flags is a choice of its own, but they exclude each other.
    EXPECT_FALSE(PortLabelPlacement::isValid(
        PortLabelPlacement::alwaysSameSide().unionWith(PortLabelPlacement::spaceEfficient())));
    // 15 = 1 + 2 + 4 + 8, so the four lowest flags are all set.
    EXPECT_EQ(SizeConstraint::free().rawValue, 15);
    EXPECT_TRUE(SizeConstraint::free().contains(SizeConstraint::minimumSize()));
    EXPECT_EQ(SizeConstraint::minimumSizeWithPorts(),
              SizeConstraint::minimumSize().unionWith(SizeConstraint::ports()));
    EXPECT_EQ(SizeOptions::valueOfOrdinal(6), SizeOptions::spaceEfficientPortLabels());
    // An ordinal past the last option throws instead of giving an empty set.
    EXPECT_THROW(SizeOptions::valueOfOrdinal(9), std::out_of_range);
    // A fixed ratio fixes the side and the order of ports but not their exact position.
    EXPECT_TRUE(isSideFixed(PortConstraints::fixedRatio));
    EXPECT_TRUE(isOrderFixed(PortConstraints::fixedRatio));
    EXPECT_FALSE(isPosFixed(PortConstraints::fixedRatio));
    EXPECT_EQ(opposite(LabelSide::ABOVE), LabelSide::BELOW);
    EXPECT_EQ(opposite(LabelSide::INLINE), LabelSide::INLINE);
}

TEST(ContentAlignment, DescriptionsAndMasks) {
    // 17 = 16 + 1, one horizontal and one vertical flag, printed with the vertical one first. The
    // value 8 matches no named flag and prints like the empty set.
    EXPECT_EQ(ContentAlignment{17}.description(), "{V_TOP, H_LEFT}");
    EXPECT_EQ(ContentAlignment{0}.description(), "[]");
    EXPECT_EQ(ContentAlignment{8}.description(), "[]");
    // 68 = 64 + 4: the vertical mask keeps 4 and the horizontal mask keeps 64.
    EXPECT_EQ(ContentAlignment{68}.vertical().rawValue, 4);
    EXPECT_EQ(ContentAlignment{68}.horizontal().rawValue, 64);
}

TEST(GraphFeature, RawValuesAreMatchedLoosely) {
    // Case and underscores are ignored, but a hyphen is not, so "multi-edges" finds nothing.
    EXPECT_EQ(graphFeatureFromRawValue("Self_Loops"), GraphFeature::selfLoops);
    EXPECT_FALSE(graphFeatureFromRawValue("multi-edges"));
    EXPECT_EQ(graphFeatureFromRawValue("DISCONNECTED"), GraphFeature::disconnected);
    EXPECT_EQ(rawValue(GraphFeature::insideSelfLoops), "insideSelfLoops");
    EXPECT_EQ(getDescription(GraphFeature::compound),
              "Edges that connect nodes from different hierarchy levels and are incident to "
              "compound nodes.");
}

TEST(PortSides, SharedConstantsAndFreshSets) {
    // Compares addresses: both calls return a reference to the same set, so callers share it
    // rather than getting copies.
    EXPECT_EQ(&PortSides::SIDES_NORTH_EAST_SOUTH_WEST(), &PortSides::SIDES_NORTH_EAST_SOUTH_WEST());
    EXPECT_EQ(PortSides::SIDES_NORTH_EAST_SOUTH_WEST(), PortSideSet::northEastSouthWest());
    EXPECT_TRUE(PortSides::SIDES_NONE().isEmpty());
    EXPECT_TRUE(PortSides::SIDES_EAST_SOUTH().contains(PortSide::SOUTH));
    EXPECT_FALSE(PortSides::SIDES_EAST_SOUTH().contains(PortSide::NORTH));
}

} // namespace enumtests
