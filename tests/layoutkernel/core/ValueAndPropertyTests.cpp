/*
 * Pins down the value layer beneath the layout options: number text, typed values, the ordered
 * dictionary, property holders and error messages. A holder stores a Value under a property's id,
 * and a typed read returns it only if the kind matches, otherwise the property's default or
 * nothing. Number parsing and formatting must give the same result under any process locale. One
 * test switches that locale, which the whole process shares, and has to put it back.
 */
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/Value.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace valueandpropertytests {

using namespace layout;

TEST(NumberText, ShortestRoundTripWithFractionalZero) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{1, "1.0"},       {-0.0, "-0.0"},
                 {2.5, "2.5"},     {0.1, "0.1"},
                 {100, "100.0"},   {1e300, "1e+300"},
                 {-3.25, "-3.25"}, {std::numeric_limits<double>::max(), "1.7976931348623157e+308"}};
    // Checks both directions, so the text must be short and still read back to the same double. As
    // -0.0 == 0.0, the sign of zero is checked by the text alone.
    for (const Case& c : cases) {
        EXPECT_EQ(formatDouble(c.value), c.text);
        EXPECT_EQ(parseDouble(c.text), c.value) << c.text;
    }
}

TEST(NumberText, ParsesInTheCLocaleWhateverTheProcessLocale) {
    // A locale with a decimal comma must not change how "1.5" reads or how 1.5 is written.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    std::string saved = previous ? previous : "C";
    // A null result means the locale is not installed and the current one stays in force. The
    // checks below still run, in that locale.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(parseDouble("1.5"), 1.5);
    EXPECT_EQ(formatDouble(1.5), "1.5");
    // Must come before the skip, which returns from the test and would leave the changed locale to
    // the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched)
        GTEST_SKIP() << "de_DE.UTF-8 not installed; C locale checked only";
}

TEST(NumberText, ParseDoubleNeedsTheWholeTextWithoutLeadingSpace) {
    EXPECT_EQ(parseDouble("1e3"), 1000.0);
    EXPECT_EQ(parseDouble("0x10"), 16.0);
    EXPECT_TRUE(std::isinf(*parseDouble("inf")));
    EXPECT_FALSE(parseDouble(""));
    EXPECT_FALSE(parseDouble(" 12"));
    EXPECT_FALSE(parseDouble("12 "));
    EXPECT_FALSE(parseDouble("1.5x"));
    // The explicit length of 3 keeps the embedded null character in the view. A parser that
    // stopped at the null would accept this as 1. The literal is split so that the escape does not
    // swallow the digit 2.
    EXPECT_FALSE(parseDouble(std::string_view("1\0"
                                              "2",
                                              3)));
}

TEST(Dictionary, KeepsInsertionOrderAndReplacesInPlace) {
    Dictionary d;
    // Inserts k39 first with value 0 and k0 last with value 39, so insertion order is the reverse
    // of numeric key order and a sorted container would fail.
    for (int i = 0; i < 40; ++i)
        d.set("k" + std::to_string(39 - i), i);
    // Replacing a value, even by one of another kind, keeps the entry's position and leaves the
    // size at 40.
    d.set("k39", Value("first"));
    EXPECT_EQ(d.size(), 40u);
    EXPECT_EQ(d.entries().front().first, "k39");
    EXPECT_EQ(*d.find("k39")->stringValue(), "first");
    EXPECT_EQ(*d.find("k0")->intValue(), 39);
    EXPECT_EQ(d.find("missing"), nullptr);
}

TEST(Value, TypedReadsNeverConvertBetweenKinds) {
    EXPECT_EQ(Value(20.0).as<double>(), 20.0);
    EXPECT_FALSE(Value(std::int64_t{20}).as<double>());
    EXPECT_FALSE(Value("20").as<double>());
    EXPECT_EQ(Value(Direction::DOWN).as<Direction>(), Direction::DOWN);
    EXPECT_FALSE(Value(Direction::DOWN).as<PortSide>());
    auto v = std::make_shared<KVector>(1, 2);
    // Compares pointers: the read hands back the same shared vector, not a copy of it.
    EXPECT_EQ(Value(v).as<std::shared_ptr<KVector>>(), v);
    EXPECT_FALSE(Value(v).as<std::shared_ptr<KVectorChain>>());
}

TEST(Value, DescriptionsAreTheStandardTextForms) {
    // The integer and the double keep different texts, "20" and "20.0", so the kind stays visible
    // in a description.
    EXPECT_EQ(Value(std::int64_t{20}).description(), "20");
    EXPECT_EQ(Value(20.0).description(), "20.0");
    EXPECT_EQ(Value(true).description(), "true");
    EXPECT_EQ(Value("text").description(), "text");
    EXPECT_EQ(Value(Direction::UP).description(), "UP");
}

TEST(PropertyHolder, FreshHolderAnswersDefaultsWithoutStoringThem) {
    MapPropertyHolder holder;
    Property<double> spacing("test.spacing", 20.0);
    EXPECT_TRUE(holder.getAllProperties().empty());
    EXPECT_FALSE(holder.hasProperty(spacing));
    EXPECT_EQ(holder.getProperty(spacing), 20.0);
    // A lookup by id text has no property object to supply a default, so it answers with an absent
    // value where the typed read above gives 20.0.
    EXPECT_TRUE(holder.getProperty("test.spacing").isAbsent());
    EXPECT_TRUE(holder.getProperty("never.interned.key").isAbsent());
    EXPECT_FALSE(holder.hasProperty("never.interned.key.either"));
}

TEST(PropertyHolder, AbsentValueRemovesAndDefaultReturns) {
    MapPropertyHolder holder;
    Property<double> spacing("test.spacing", 20.0);
    // Setting an absent value on an empty holder must not leave an empty entry behind.
    holder.setProperty(spacing, Value());
    EXPECT_TRUE(holder.entries().empty());
    // Stores 35.0 and then removes it, so the reads below fall back to the default of 20.0.
    holder.setProperty(spacing, 35.0).setProperty(spacing, Value());
    EXPECT_FALSE(holder.hasProperty(spacing));
    EXPECT_EQ(holder.getProperty(spacing), 20.0);
}

TEST(PropertyHolder, PropertiesWithTheSameIdShareOneEntry) {
    MapPropertyHolder holder;
    Property<double> asDouble("test.shared", 1.0);
    Property<std::string> asText("test.shared", std::string("x"));
    // The id alone is the key. The value type and the default belong to the property object that
    // reads the entry.
    holder.setProperty(asDouble, 5.0);
    EXPECT_TRUE(holder.hasProperty(asText));
    // A stored value of another type reads as the default, never as a conversion.
    EXPECT_EQ(holder.getProperty(asText), "x");
    holder.setProperty("test.shared", Value("20"));
    // The stored text "20" looks like a number but is not a double, so the read gives the default
    // 1.0.
    EXPECT_EQ(holder.getProperty(asDouble), 1.0);
    auto a = Property<int64_t>::withDefault(1);
    auto b = Property<int64_t>::withDefault(2);
    holder.setProperty(a, std::int64_t{7});
    // Both properties reach one entry, so the 7 written through a is read through b in place of
    // b's default 2.
    EXPECT_EQ(holder.getProperty(b), 7);
    Property<double> noDefault("test.shared");
    // The entry holds text and this property has no default to fall back on, so the typed read is
    // empty.
    EXPECT_FALSE(holder.getProperty(noDefault));
}

TEST(PropertyHolder, CopyPropertiesMergesWithTheOtherWinning) {
    MapPropertyHolder target, source, empty;
    target.setProperty("k", 2).setProperty("m", 3);
    source.setProperty("k", 1);
    // The source's k = 1 replaces 2, while m = 3 survives because the source lacks it. Merging an
    // empty holder changes nothing.
    target.copyProperties(source).copyProperties(empty);
    EXPECT_EQ(*target.getProperty("k").intValue(), 1);
    EXPECT_EQ(*target.getProperty("m").intValue(), 3);
    Dictionary all = target.getAllProperties();
    target.setProperty("k", 9);
    EXPECT_EQ(*all.find("k")->intValue(), 1) << "getAllProperties is a copy";
}

TEST(PropertyHolder, ComparatorOrdersByPresenceOnly) {
    MapPropertyHolder a, b;
    Property<double> withDefault("test.cmp", 1.0), withoutDefault("test.cmp2");
    // A default does not count as presence: neither holder stores the property, so they compare
    // equal.
    EXPECT_EQ(PropertyHolderComparator{&withDefault}.compare(a, b), 0);
    a.setProperty(withoutDefault, 4.0);
    // The holder that has the property sorts first. The stored 4.0 plays no part.
    EXPECT_EQ(PropertyHolderComparator{&withoutDefault}.compare(a, b), -1);
    EXPECT_EQ(PropertyHolderComparator{&withoutDefault}.compare(b, a), 1);
}

TEST(ExclusiveBounds, CompareAndDescribe) {
    ExclusiveBounds::ExclusiveLowerBound low{0};
    // A result of -1 means the number lies inside the bound. The bound itself is excluded and
    // gives 1, the same as a number beyond it.
    EXPECT_EQ(low.compare(0.5), -1);
    EXPECT_EQ(low.compare(0), 1);
    EXPECT_EQ(low.description(), "0.0 (exclusive)");
    ExclusiveBounds::ExclusiveUpperBound high{1};
    EXPECT_EQ(high.compare(0.5), -1);
    EXPECT_EQ(high.compare(1), 1);
}

TEST(CoreOptions, DefaultsAndIds) {
    MapPropertyHolder node;
    EXPECT_EQ(node.getProperty(CoreOptions::SPACING_NODE_NODE), 20.0);
    node.setProperty("org.zeroduz.dav.spacing.nodeNode", 35.0);
    // The write went through the id text, and the typed option sees it because both lead to the
    // same entry.
    EXPECT_EQ(node.getProperty(CoreOptions::SPACING_NODE_NODE), 35.0);
    EXPECT_FALSE(node.getProperty(CoreOptions::JUNCTION_POINTS));
    EXPECT_FALSE(node.getProperty(CoreOptions::TOPDOWN_NODE_TYPE));
    EXPECT_FALSE(node.hasProperty(CoreOptions::ASPECT_RATIO));
    MapPropertyHolder other;
    auto padding = node.getProperty(CoreOptions::NODE_LABELS_PADDING);
    EXPECT_EQ((*padding)->top, 5.0);
    EXPECT_EQ((*padding)->left, 5.0);
    // Two holders return the very same default object. Changing the padding through one of them
    // would change the default for the other too.
    EXPECT_EQ(padding->get(), other.getProperty(CoreOptions::NODE_LABELS_PADDING)->get());
    EXPECT_EQ(node.getProperty(CoreOptions::TOPDOWN_SCALE_CAP), std::numeric_limits<double>::max());
    EXPECT_EQ(node.getProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES), 4);
    EXPECT_EQ(node.getProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES_HIERARCHICAL_NODE_WEIGHT), 50);
    EXPECT_EQ(CoreOptions::INTERACTIVE_LAYOUT.idText(), "org.zeroduz.dav.interactive");
    EXPECT_EQ(node.getProperty(CoreOptions::NODE_SIZE_OPTIONS)->rawValue, 1);
}

TEST(DAVError, Descriptions) {
    EXPECT_STREQ(DAVError::runtimeError("boom").what(), "DAV layout error: boom");
    // The seconds keep one fractional digit even when whole, and a limit of zero is reported like
    // any other.
    EXPECT_EQ(DAVError::timedOut(0).errorDescription(), "DAV layout timed out after 0.0s");
    EXPECT_EQ(DAVError::timedOut(30).errorDescription(), "DAV layout timed out after 30.0s");
    EXPECT_EQ(DAVError::invalidResult().errorDescription(), "DAV returned an invalid graph");
}

} // namespace valueandpropertytests
