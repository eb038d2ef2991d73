/*
 * Pins down the value rules of the geometry types: vectors, vector chains, rectangles and
 * spacings. The cases build small values by hand and compare exact results, falling back to
 * tolerant comparison for computed angles. Many checks compare addresses or pointers instead of
 * contents, because returning the receiver and sharing stored vectors are part of what callers
 * rely on. Empty, zero, negative and NaN input is covered next to the ordinary cases.
 */
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/math/DavRectangle.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"
#include "layoutkernel/core/math/Spacing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace geometrytests {

using namespace layout;

TEST(KVector, ArithmeticMutatesAndChains) {
    KVector v(1, 2);
    // Comparing addresses shows that both calls return the receiver, not a copy. The value goes
    // (1,2) + (1,1) = (2,3), then times 2 = (4,6).
    EXPECT_EQ(&v.add(1, 1).scale(2), &v);
    EXPECT_EQ(v, KVector(4, 6));
    // A zero vector has no direction, so normalizing or stretching it must leave it at zero
    // instead of dividing by its length.
    EXPECT_EQ(KVector(0, 0).normalize(), KVector(0, 0));
    EXPECT_EQ(KVector(3, 4).normalize(), KVector(0.6, 0.8));
    EXPECT_EQ(KVector(0, 0).scaleToLength(10), KVector(0, 0));
    EXPECT_EQ(KVector(0, 2).scaleToLength(10), KVector(0, 10));
    EXPECT_EQ(KVector::sum({}), KVector());
    EXPECT_EQ(KVector::diff({5, 5}, {2, 3}), KVector(3, 2));
    EXPECT_EQ(KVector::crossProduct({1, 0}, {0, 1}), 1);
    KVector r = KVector(1, 0).rotate(M_PI / 2);
    // The cosine of π/2 in doubles is a tiny non-zero number, so the expected value is computed
    // the same way instead of written as 0.
    EXPECT_EQ(r.x, std::cos(M_PI / 2));
    EXPECT_EQ(r.y, 1.0);
    EXPECT_TRUE(std::isnan(KVector(1, 0).angle(KVector(0, 0))));
}

TEST(KVector, DirectionAngles) {
    // Angles run from 0 up to 2π: (0,-1) gives 3π/2, not -π/2. The zero vector reads as angle 0.
    struct Case {
        KVector v;
        double radians;
    } cases[] = {{{0, 0}, 0},
                 {{1, 0}, 0},
                 {{0, 1}, M_PI / 2},
                 {{-1, 0}, M_PI},
                 {{0, -1}, 3 * M_PI / 2},
                 {{1, -1}, 7 * M_PI / 4}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.v.toRadians(), c.radians) << c.v.description();
}

TEST(KVector, FuzzyEqualityBoundAndIdentity) {
    // The default tolerance is 0.05 per coordinate, inclusive. It is not a distance: (0.05,-0.05)
    // lies about 0.07 away and still matches.
    EXPECT_TRUE(KVector(0, 0).equalsFuzzily({0.05, -0.05}));
    EXPECT_FALSE(KVector(0, 0).equalsFuzzily({0.0500001, 0}));
    EXPECT_FALSE(KVector(NAN, 0).equalsFuzzily({NAN, 0}));
    KVector nan(NAN, 0);
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(KVector(0.0, 0.0), KVector(-0.0, 0.0));
    // 0.0 and -0.0 compare equal, so they must hash equal too, or hashed containers would treat
    // equal vectors as different keys.
    EXPECT_EQ(std::hash<KVector>{}({0.0, 0.0}), std::hash<KVector>{}({-0.0, 0.0}));
    EXPECT_EQ(KVector(-5, 20).bound(0, 0, 10, 10), KVector(0, 10));
    // The x range is inverted here, so nothing is clamped, not even y = 20, which lies outside 0
    // to 10.
    EXPECT_EQ(KVector(-5, 20).bound(10, 0, 0, 10), KVector(-5, 20));
}

TEST(KVector, TextFormAndParse) {
    EXPECT_EQ(KVector(1, 2.5).description(), "(1.0,2.5)");
    struct Case {
        const char* text;
        KVector expected;
    } good[] = {
        {"(3.5, -2)", {3.5, -2}}, {"[1;2]", {1, 2}}, {" {1 , 2} ", {1, 2}}, {"1,,2", {1, 2}}};
    for (const Case& c : good) {
        KVector v;
        v.parse(c.text);
        EXPECT_EQ(v, c.expected) << c.text;
    }
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {{"()", "The given string does not contain any numbers."},
               {"", "The given string does not contain any numbers."},
               {"1,2,3", "Exactly two numbers are expected, 3 were found."},
               {"1", "Exactly two numbers are expected, 1 were found."},
               {"(a,b)", "The given string contains parts that cannot be parsed as numbers."}};
    for (const Bad& c : bad) {
        // The start value differs from a fresh vector, so even a half-finished write to x would
        // show after a failed parse.
        KVector v(7, 8);
        try {
            v.parse(c.text);
            ADD_FAILURE() << c.text;
        } catch (const DAVError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(v, KVector(7, 8)) << "a failed parse leaves the vector unchanged";
    }
    KVector back;
    back.parse(KVector(-0.1, 1e-7).description());
    EXPECT_EQ(back, KVector(-0.1, 1e-7));
}

TEST(KVector, WiggleUsesTheCallersGenerator) {
    // Draws of 0 and 1 with amount 4 move 10 to 8 and 12, so the amount is the full width of the
    // range, centred on the old value. The x draw comes first.
    double draws[] = {0.0, 1.0};
    int next = 0;
    KVector v(10, 10);
    v.wiggle([&] { return draws[next++]; }, 4);
    EXPECT_EQ(v, KVector(8, 12));
}

TEST(KVectorChain, TextFormsAndParse) {
    KVectorChain chain;
    EXPECT_EQ(chain.description(), "()");
    chain.add(1, 2);
    chain.add(3, 4.5);
    EXPECT_EQ(chain.description(), "(1.0,2.0; 3.0,4.5)");
    KVectorChain back;
    // This old vector must be gone after the parse, which replaces the content instead of
    // appending to it.
    back.add(9, 9);
    back.parse(chain.description());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(*back[1], KVector(3, 4.5));
    struct Case {
        // Chains parse more leniently than single vectors: an odd last number is dropped, and a
        // word between two numbers raises no error.
        const char* text;
        std::size_t count;
    } cases[] = {{"1 2 3", 1}, {"1,a,2", 1}, {"[ (0,0), (10,5) ]", 2}, {"", 0}};
    for (const Case& c : cases) {
        back.parse(c.text);
        EXPECT_EQ(back.size(), c.count) << c.text;
    }
}

TEST(KVectorChain, PointsAndAnglesAlongTheLine) {
    // Two segments of length 10. Distance 15 uses up the first and goes 5 into the second, giving
    // (10,5); a negative distance counts back from the end.
    KVectorChain chain;
    chain.add(0, 0);
    chain.add(10, 0);
    chain.add(10, 10);
    EXPECT_EQ(*chain.pointOnLine(5), KVector(5, 0));
    EXPECT_EQ(*chain.pointOnLine(15), KVector(10, 5));
    EXPECT_EQ(chain.pointOnLine(25), chain.getLast()) << "the chain's own last vector";
    EXPECT_EQ(*chain.pointOnLine(-5), KVector(10, 5));
    EXPECT_EQ(chain.pointOnLine(-25), chain.getFirst());
    EXPECT_EQ(chain.angleOnLine(5), 0);
    EXPECT_DOUBLE_EQ(chain.angleOnLine(15), M_PI / 2);
    EXPECT_DOUBLE_EQ(chain.angleOnLine(25), M_PI / 2);
    // Negative distances walk backwards, so the last segment points from (10,10) to (10,0), which
    // is 3π/2. Beyond the start the angle is 0, not the π of the reversed first segment.
    EXPECT_DOUBLE_EQ(chain.angleOnLine(-5), 3 * M_PI / 2);
    EXPECT_EQ(chain.angleOnLine(-25), 0);
    EXPECT_EQ(chain.totalLength(), 20);
    KVectorChain one;
    one.add(3, 3);
    EXPECT_EQ(one.pointOnLine(100), one.getFirst());
    EXPECT_EQ(one.angleOnLine(1), 0);
    EXPECT_EQ(one.totalLength(), 0);
}

TEST(KVectorChain, SharingCopiesAndRemoval) {
    KVectorChain a, b;
    a.add(1, 1);
    a.add(2, 2);
    b.addAll(a);
    b.offset(10, 0);
    EXPECT_EQ(*a[0], KVector(11, 1)) << "addAll shares the vectors";
    // A clone owns its own vectors, unlike addAll, so moving it leaves the source alone. The same
    // holds for the reversed chain below.
    auto clone = a.clone();
    clone->offset(5, 5);
    EXPECT_EQ(*a[0], KVector(11, 1));
    auto reversed = a.reverse();
    EXPECT_EQ(*(*reversed)[0], *a[1]);
    reversed->offset(1, 1);
    EXPECT_EQ(*a[1], KVector(12, 2));
    a.removeAll({std::make_shared<KVector>(11, 1)});
    EXPECT_EQ(a.size(), 2u) << "an equal copy is not the stored vector";
    // Storing the same vector twice gives three entries; removing it drops both occurrences and
    // leaves one.
    a.add(a[0]);
    a.removeAll({a[0]});
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a.toArray(0).size(), 1u);
    EXPECT_TRUE(a.toArray(1).empty());
    EXPECT_TRUE(a.toArray(-1).empty());
    KVectorChainListIterator it(a);
    EXPECT_TRUE(it.hasNext());
    it.next();
    EXPECT_FALSE(it.hasNext());
    EXPECT_TRUE(it.hasPrevious());
}

TEST(DavRectangle, UnionIntersectionAndCorners) {
    DavRectangle a(0, 0, 10, 10);
    // Rectangles that merely touch along a border do not intersect, whichever one is asked.
    EXPECT_FALSE(a.intersects({10, 0, 5, 5}));
    EXPECT_FALSE(DavRectangle(10, 0, 5, 5).intersects(a));
    EXPECT_TRUE(a.intersects({9.5, 9.5, 1, 1}));
    a.unionWith({20, 5, 5, 10});
    EXPECT_EQ(a, DavRectangle(0, 0, 25, 15));
    // A negative size spans the area from 5 to 10. The union normalizes it, and must cope with the
    // argument being the receiver itself.
    DavRectangle negative(10, 10, -5, -5);
    negative.unionWith(negative);
    EXPECT_EQ(negative, DavRectangle(5, 5, 5, 5));
    DavRectangle c(0, 0, 3, 5);
    EXPECT_EQ(c.getCenter(), KVector(1.5, 2.5));
    EXPECT_EQ(c.getBottomRight(), KVector(3, 5));
    c.setSize({7, 8});
    EXPECT_EQ(c.width, 7);
    EXPECT_EQ(DavRectangle(1, 2, 3, 4).description(), "Rect[x=1.0,y=2.0,w=3.0,h=4.0]");
    DavRectangle nan(NAN, 0, 0, 0);
    EXPECT_FALSE(nan == nan);
    // Equal rectangles are one key of a hashed set, a zero of either sign included.
    std::unordered_set<DavRectangle> keys{
        {1, 2, 3, 4}, {1, 2, 3, 4}, {0.0, 0, 1, 1}, {-0.0, 0, 1, 1}, {4, 3, 2, 1}};
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(std::hash<DavRectangle>{}({0.0, 0, 1, 1}),
              std::hash<DavRectangle>{}({-0.0, 0, 1, 1}));
}

TEST(Spacing, ConstructorsOrderAndText) {
    // Four arguments run clockwise from the top, while the text form lists left before bottom.
    DavMargin margin(1, 2, 3, 4);
    EXPECT_EQ(margin.top, 1);
    EXPECT_EQ(margin.right, 2);
    EXPECT_EQ(margin.bottom, 3);
    EXPECT_EQ(margin.left, 4);
    EXPECT_EQ(margin.toString(), "[top=1.0,left=4.0,bottom=3.0,right=2.0]");
    // With two arguments the first is used for left and right, the second for top and bottom: 5 +
    // 5 = 10 and 7 + 7 = 14.
    DavPadding padding(5, 7);
    EXPECT_EQ(padding.horizontal(), 10);
    EXPECT_EQ(padding.vertical(), 14);
    DavPadding other(1, 1, 1, 1);
    EXPECT_EQ(&margin.add(other), &margin);
    EXPECT_TRUE(margin.equals(DavMargin(2, 3, 4, 5)));
    EXPECT_EQ(&padding.copy(other), &padding);
    EXPECT_TRUE(padding.equals(other));
    EXPECT_FALSE(DavPadding(NAN).equals(DavPadding(NAN)));
}

} // namespace geometrytests
