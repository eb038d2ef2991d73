/*
 * Builds small node trees in memory and checks the size estimates that the top-down approximators
 * draw from them. Some estimates are plain arithmetic on child counts, some rank a node among its
 * siblings, and some run a layout algorithm. The tests of the last kind share a fixture that
 * registers the test providers first, because they look up "test.fixed" by its id.
 */
#include "TestProviders.hpp"

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/TopdownSizeApproximator.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace topdowntests {

using namespace layout;

namespace {

// Sets both directions of the link, parent pointer and children list. The recursive call passes no
// count, so the tree stops at the grandchildren.
std::shared_ptr<DavNode> addChild(const std::shared_ptr<DavNode>& parent, int grandchildren = 0) {
    auto child = DavGraphFactoryImpl::createDavNode();
    child->setParent(parent);
    parent->children.push_back(child);
    for (int i = 0; i < grandchildren; ++i)
        addChild(child);
    return child;
}

TEST(TopdownSizeApproximator, CountChildrenAndFixedBoxes) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setProperty(CoreOptions::TOPDOWN_HIERARCHICAL_NODE_ASPECT_RATIO, 2.0);
    EXPECT_EQ(TopdownSizeApproximators::getSizeForCountChildren(*node), KVector(0, 0));
    for (int i = 0; i < 4; ++i)
        addChild(node);
    // Width is 200 times the root of the child count: 200 * sqrt(4) = 400. The aspect ratio of 2
    // then gives the height 400 / 2 = 200.
    EXPECT_EQ(TopdownSizeApproximators::getSizeForCountChildren(*node), KVector(400, 200));
    auto root = DavGraphFactoryImpl::createDavNode();
    KVector box = TopdownSizeApproximators::getSizeForFixedIntegerRatioBoxes(*root);
    EXPECT_EQ(box.x, 180);
    // With no ratio set the default sqrt(2) applies, and 20 comes off each side: 200 - 20 = 180
    // wide, 141.42 - 20 = 121.42 high.
    EXPECT_NEAR(box.y, 200 / std::sqrt(2.0) - 20, 1e-9);
}

TEST(TopdownSizeApproximator, SizeCategories) {
    struct Case {
        int leaves;
        double multiplier;
    } cases[] = {{3, 1}, {4, 2}, {63, 4}, {64, 8}, {255, 8}};
    // The node has no siblings here, so its own leaf count picks the multiplier, which doubles at
    // each step and stays at 8 from 64 to 255 leaves.
    for (const Case& c : cases) {
        auto parent = DavGraphFactoryImpl::createDavNode();
        auto node = addChild(parent, c.leaves);
        EXPECT_EQ(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*node), c.multiplier)
            << c.leaves;
    }
    auto parent = DavGraphFactoryImpl::createDavNode();
    auto big = addChild(parent, 1000);
    auto small = addChild(parent, 30);
    EXPECT_EQ(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*big), 8);
    EXPECT_EQ(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*small), 2);
    // Zero categories is a legal setting and yields 0.5, half the smallest regular multiplier. A
    // negative count throws instead.
    small->setProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES, std::int64_t{0});
    EXPECT_EQ(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*small), 0.5);
    small->setProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES, std::int64_t{-1});
    EXPECT_THROW(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*small), DAVError);
    // Many categories: the first threshold decides while it fits, however many there are; one
    // past 64 bits is refused.
    auto few = DavGraphFactoryImpl::createDavNode();
    auto three = addChild(few, 3);
    three->setProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES, std::int64_t{63});
    EXPECT_EQ(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*three), 1);
    three->setProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES, std::int64_t{1000});
    EXPECT_THROW(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*three), DAVError);
    auto many = DavGraphFactoryImpl::createDavNode();
    auto forty = addChild(many, 40);
    forty->setProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES, std::int64_t{63});
    EXPECT_EQ(TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(*forty), 4);
    auto mixed = DavGraphFactoryImpl::createDavNode();
    for (int i = 0; i < 3; ++i)
        addChild(mixed);
    addChild(mixed, 1);
    addChild(mixed, 2);
    // The three leaves count 1 apiece and the two nodes with children weigh 50 apiece, the default
    // weight: 3 + 2 * 50 = 103. The grandchildren themselves add nothing.
    EXPECT_EQ(TopdownSizeApproximatorUtil::getGraphSize(*mixed), 103);
}

class Approximation : public ::testing::Test {
protected:
    void SetUp() override { test::registerTestProviders(); }
    DAV dav;
};

TEST_F(Approximation, LookaheadLaysOutACopy) {
    auto node = DavGraphFactoryImpl::createDavNode();
    EXPECT_EQ(TopdownSizeApproximators::getSizeForLookaheadLayout(*node), KVector(0, 0));
    node->setProperty(CoreOptions::RESOLVED_ALGORITHM,
                      LayoutMetaDataService::instance()->getAlgorithmData("test.fixed"));
    node->setProperty(CoreOptions::PADDING, std::make_shared<DavPadding>(10.0));
    EXPECT_EQ(TopdownSizeApproximators::getSizeForLookaheadLayout(*node), KVector(21, 21));
    auto a = addChild(node), b = addChild(node);
    a->setDimensions(10, 10);
    KVector size = TopdownSizeApproximators::getSizeForLookaheadLayout(*node);
    EXPECT_EQ(a->x, 0) << "the node's own children are not moved";
    // Two children give the same width as the count estimate, 200 * sqrt(2).
    EXPECT_NEAR(size.x, 200 * std::sqrt(2.0), 1e-9);
    (void)b;
}

TEST_F(Approximation, NextLevelLaysOutTheNodeAndFixesIt) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setProperty(CoreOptions::RESOLVED_ALGORITHM,
                      LayoutMetaDataService::instance()->getAlgorithmData("test.fixed"));
    auto child = addChild(node, 2);
    KVector size = TopdownSizeApproximators::getSizeForLayoutNextLevel(*node);
    EXPECT_EQ(child->width, 200);
    EXPECT_NEAR(child->height, 200 / std::sqrt(2.0), 1e-9);
    EXPECT_EQ(child->x, 10) << "laid out by the node's algorithm";
    // Unlike the lookahead estimate, this call changes the node itself: the child keeps its new
    // size and place, and the node's algorithm is replaced.
    EXPECT_EQ(*node->getProperty(CoreOptions::ALGORITHM), "org.zeroduz.dav.fixed");
    EXPECT_EQ(size.x, 200);
    auto approximator =
        TopdownSizeApproximators::fromValue(Value(TopdownSizeApproximator::countChildren));
    ASSERT_TRUE(approximator);
    EXPECT_EQ(approximator->getSize(*child).x, 200 * std::sqrt(2.0));
    // The text is not converted to the enum, so a string value yields no approximator.
    EXPECT_FALSE(TopdownSizeApproximators::fromValue(Value("countChildren")));
}

} // namespace

} // namespace topdowntests
