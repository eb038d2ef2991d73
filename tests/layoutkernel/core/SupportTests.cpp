/*
 * Checks the small building blocks the layout code relies on: containers, number helpers, tuples,
 * wrappers, and the objects that supply option values and defaults. Most tests stand alone and
 * work on local objects. The delegator tests build an algorithm with its own option defaults and
 * check that these take the place of the general ones, whereas a value set on the element itself
 * wins.
 */
#include "TestProviders.hpp"

#include "layoutkernel/core/KernelTypes.hpp"
#include "layoutkernel/core/LayoutOptionData.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/Support.hpp"
#include "layoutkernel/core/math/Tuples.hpp"

#include <gtest/gtest.h>

#include <map>
#include <type_traits>
#include <unordered_set>

namespace supporttests {

using namespace layout;

// The first comparison orders the keys, the second the values under one key. Equal values are
// kept, so the two ones both remain.
TEST(TreeMultimap, KeepsValuesSortedWithEqualValuesFirst) {
    TreeMultimap<int, int> map([](int a, int b) { return a < b; },
                               [](int a, int b) { return a < b; });
    for (int v : {3, 1, 2, 1})
        map.put(7, v);
    map.put(2, 9);
    EXPECT_EQ(map.get(7), (std::vector<int>{1, 1, 2, 3}));
    EXPECT_TRUE(map.get(5).empty());
    // For an unknown key, get gives an empty list while find gives a null pointer, so only the
    // result of find needs a null check.
    EXPECT_EQ(map.find(5), nullptr);
    EXPECT_EQ(map.sortedKeys(), (std::vector<int>{2, 7}));
    // Values are listed by key first, so the 9 under key 2 precedes all values of key 7.
    EXPECT_EQ(map.values(), (std::vector<int>{9, 1, 1, 2, 3}));
}

TEST(ArrayDeque, DrainsInOrderAndCompactsInBatches) {
    ArrayDeque<int> queue;
    for (int i = 0; i < 200; ++i)
        queue.append(i);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(queue.removeFirst(), i);
    // Taking an element only moves the head index forward; the used slots stay in the storage.
    // This keeps a removal cheap until enough of them have gathered.
    EXPECT_EQ(queue.headIndex(), 100u);
    EXPECT_EQ(queue.removeFirst(), 100);
    EXPECT_EQ(queue.headIndex(), 0u) << "compacted when the 101st element is taken";
    // Compacting must not lose elements: 200 appended less 101 taken leaves 99.
    EXPECT_EQ(queue.count(), 99u);
    EXPECT_TRUE(queue.containsWhere([](int v) { return v == 150; }));
    queue.removeAll();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.first());
    // Looking at the front of an empty queue gives an empty result, but removing from it throws.
    EXPECT_THROW(queue.removeFirst(), std::out_of_range);
}

TEST(NumericHelpers, FuzzyComparisonAndIntegerArithmetic) {
    // The difference of 0.05 lies within the tolerance of 0.1. The 0.2 in the next check does not,
    // so the ordinary order applies.
    EXPECT_TRUE(DoubleMath::fuzzyEquals(1.0, 1.05, 0.1));
    EXPECT_EQ(DoubleMath::fuzzyCompare(1.0, 1.2, 0.1), -1);
    // NaN ranks above a number, which gives it a fixed place instead of making every comparison
    // false.
    EXPECT_EQ(DoubleMath::fuzzyCompare(NAN, 1.0, 0.1), 1);
    // Division truncates towards zero and the remainder takes the sign of the dividend: -3 * 2 +
    // -1 = -7.
    EXPECT_EQ(NumberConversions::intMod(-7, 2), -1);
    EXPECT_EQ(NumberConversions::intDiv(-7, 2), -3);
    EXPECT_THROW(NumberConversions::intDiv(1, 0), IllegalArgumentException);
    // Conversion drops the fraction. NaN becomes 0 and values out of range stop at the limit,
    // cases in which a plain C++ cast would be undefined.
    EXPECT_EQ(NumberConversions::toInt(-2.9), -2);
    EXPECT_EQ(NumberConversions::toInt(NAN), 0);
    EXPECT_EQ(NumberConversions::toInt(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_DOUBLE_EQ(toRadians(180), M_PI);
    EXPECT_TRUE(Strings::isNullOrEmpty(std::nullopt));
    EXPECT_EQ(Strings::nullToEmpty(std::nullopt), "");
    StringWriter writer;
    writer.write("a");
    writer.write("b");
    EXPECT_EQ(writer.toString(), "ab");
}

TEST(Tuples, PairEqualityIteratorAndComparators) {
    // The elements are optional. Both pairs leave the second one unset, and two missing elements
    // count as equal.
    Pair<int, std::string> a, b;
    a.first = 1;
    b.first = 1;
    EXPECT_TRUE(a.isEqual(b));
    Pair<int, int> other;
    other.first = 1;
    // A pair with another element type is unequal, even though the first elements match and both
    // second ones are missing.
    EXPECT_FALSE(a.isEqual(other));
    Pair<std::shared_ptr<KVector>, int> v1(std::make_shared<KVector>(1, 2), 0),
        v2(std::make_shared<KVector>(1, 2), 0);
    EXPECT_TRUE(v1.isEqual(v2)) << "compared by description";
    using P = Pair<int, std::string>;
    P x(1, "x"), y(2, "y"), noFirst;
    noFirst.second = "x";
    EXPECT_EQ(P::FirstComparator::compare(x, y), 0);
    // A missing first element ranks before a present one.
    EXPECT_EQ(P::FirstComparator::compare(noFirst, y), -1);
    // Iterating consumes the pair: next hands out the first element, then the second, then an
    // empty any. Both members are empty afterwards, so the comparisons above have to come first.
    EXPECT_EQ(std::any_cast<int>(x.next()), 1);
    EXPECT_EQ(std::any_cast<std::string>(x.next()), "x");
    EXPECT_FALSE(x.next().has_value());
    EXPECT_FALSE(x.first || x.second);
    auto pairs = P::fromMap(std::map<int, std::string>{{1, "a"}, {2, "b"}});
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ((Triple<int, int, int>{1, 2, 3}.toString()), "(1, 2, 3)");
    Maybe<int> maybe(4);
    // Taking the value out of the box leaves it empty, as for the pair.
    EXPECT_EQ(maybe.next(), 4);
    EXPECT_TRUE(maybe.isEmpty());
    EXPECT_EQ(maybe.description(), "maybe(nil)");
    EXPECT_TRUE(ObjectsEqual<int>(std::nullopt, std::nullopt));
    EXPECT_FALSE(ObjectsEqual<int>(1, std::nullopt));
}

// Tuples and boxes serve as keys of hashed sets: equal values land on one key, the order of the
// elements counts, and an empty box is not a box holding a default value.
TEST(Tuples, TriplesQuadruplesAndBoxesAreHashedKeys) {
    std::unordered_set<Triple<int, std::string, double>> triples{
        {1, "a", 2.5}, {1, "a", 2.5}, {2, "a", 1.0}};
    // The repeated triple is stored once, which needs both a matching hash and equality.
    EXPECT_EQ(triples.size(), 2u);
    EXPECT_TRUE(triples.contains({2, "a", 1.0}));
    using T3 = Triple<int, int, int>;
    EXPECT_EQ(std::hash<T3>{}({1, 2, 3}), std::hash<T3>{}({1, 2, 3}));
    EXPECT_NE(std::hash<T3>{}({1, 2, 3}), std::hash<T3>{}({3, 2, 1}));
    std::unordered_set<Quadruple<int, int, int, std::string>> quadruples{
        {1, 2, 3, "x"}, {1, 2, 3, "x"}, {1, 2, 3, "y"}};
    EXPECT_EQ(quadruples.size(), 2u);
    std::unordered_set<Maybe<int>> boxes{Maybe<int>(), Maybe<int>(), Maybe<int>(0), Maybe<int>(7)};
    // The two empty boxes fall together, while the box holding 0 stays distinct from them, leaving
    // empty, 0 and 7.
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_NE(std::hash<Maybe<int>>{}(Maybe<int>()), std::hash<Maybe<int>>{}(Maybe<int>(0)));
    // A tuple of something that cannot be hashed is still a tuple, only not a hashed key.
    struct Plain {
        bool operator==(const Plain&) const = default;
    };
    // A disabled std::hash cannot be default constructed, so this shows at compile time that the
    // hash is switched off and does not fail deep inside a set.
    static_assert(!std::is_default_constructible_v<std::hash<Triple<Plain, int, int>>>);
    EXPECT_TRUE((Triple<Plain, int, int>{{}, 1, 2} == Triple<Plain, int, int>{{}, 1, 2}));
}

TEST(KernelTypes, WrappedExceptionsFactoriesAndLists) {
    WrappedException wrapped(std::make_exception_ptr(DAVError::runtimeError("inner")));
    EXPECT_EQ(wrapped.message(), "DAV layout error: inner");
    AlgorithmFactory<test::FixedProvider> factory;
    // any_cast needs the exact stored type, so the factory has to return a pointer to the base
    // class, not to FixedProvider. Each call makes a new provider.
    auto p1 = std::any_cast<std::shared_ptr<AbstractLayoutProvider>>(factory.create());
    auto p2 = std::any_cast<std::shared_ptr<AbstractLayoutProvider>>(factory.create());
    EXPECT_NE(p1, p2);
    struct Zeros : AbstractRandomListAccessor<int> {
        int provideDefault() override { return 0; }
    } zeros;
    zeros.ensureListSize(3);
    zeros.list[0] = 5;
    // Asking for a smaller size must not shorten the list or overwrite the 5. Only missing places
    // are filled, with the value from provideDefault.
    zeros.ensureListSize(2);
    EXPECT_EQ(zeros.list, (std::vector<int>{5, 0, 0}));
    NullDavProgressMonitor null;
    EXPECT_TRUE(null.begin("x", 1));
    // The null monitor is its own child, so one object serves any depth of nesting. It accepts
    // begin but does not report itself as running.
    EXPECT_EQ(null.subTask(1), &null);
    EXPECT_FALSE(null.isCanceled() || null.isRunning() || null.isLoggingEnabled());
    EXPECT_EQ(null.taskName(), "");
    EXPECT_TRUE(null.subMonitors().empty());
}

TEST(KernelTypes, OptionProxyResolvesThroughMetadata) {
    auto option = LayoutOptionData::Builder()
                      .id("proxy.double")
                      .type(LayoutOptionData::OptionType::DOUBLE)
                      .create();
    // The proxy holds raw text and parses it only once an option supplies the type. Without text,
    // or with an id the metadata does not know, the result is absent.
    EXPECT_EQ(LayoutOptionProxy("2.5").resolveValue(*option), Value(2.5));
    EXPECT_TRUE(LayoutOptionProxy(std::nullopt).resolveValue(*option).isAbsent());
    EXPECT_TRUE(
        LayoutOptionProxy("2.5").resolveValue(Property<double>("unknown.option")).isAbsent());
    MapPropertyHolder holder;
    // The text is stored under the key unresolved and can still be read as x.
    LayoutOptionProxy::setProxyValue(holder, "k", "x");
    EXPECT_EQ(holder.getProperty("k").description(), "x");
}

TEST(KernelTypes, DelegatorUsesTheAlgorithmsDefaults) {
    auto factory = std::make_shared<LayoutProviderFactory>(
        [] { return std::make_shared<AbstractLayoutProvider>(); });
    auto algorithm = LayoutAlgorithmData::Builder().id("d").providerFactory(factory).create();
    algorithm->addKnownOption(CoreOptions::SPACING_NODE_NODE, 40.0);
    auto delegator = PropertyConstantsDelegator::createForLayoutAlgorithmData(*algorithm);
    MapPropertyHolder holder;
    // The holder has no value of its own, so the algorithm's default of 40 is used. Once the
    // holder is set to 10, that explicit value wins.
    EXPECT_EQ(delegator.getProperty(holder, CoreOptions::SPACING_NODE_NODE), Value(40.0));
    holder.setProperty(CoreOptions::SPACING_NODE_NODE, 10.0);
    EXPECT_EQ(delegator.getProperty(holder, CoreOptions::SPACING_NODE_NODE), Value(10.0));
    // An unknown algorithm gives a delegator without substitutes. The addresses are compared
    // because the very property passed in must come back, not a copy.
    auto none = PropertyConstantsDelegator::createForLayoutAlgorithmWithId("no.such.algorithm");
    EXPECT_EQ(&none.getPropertyOrDelegate(CoreOptions::SPACING_NODE_NODE),
              &CoreOptions::SPACING_NODE_NODE);
    // A later delegate for the same option replaces the earlier one, so the default goes from 40
    // to 1.
    delegator.addDelegate(std::make_shared<Property<double>>(CoreOptions::SPACING_NODE_NODE, 1.0));
    EXPECT_EQ(delegator.getPropertyOrDelegate(CoreOptions::SPACING_NODE_NODE).defaultValue(),
              Value(1.0));
}

TEST(KernelTypes, DelegatorReadsInheritedValuesThroughTheSubstitute) {
    auto factory = std::make_shared<LayoutProviderFactory>(
        [] { return std::make_shared<AbstractLayoutProvider>(); });
    auto algorithm = LayoutAlgorithmData::Builder().id("d2").providerFactory(factory).create();
    algorithm->addKnownOption(CoreOptions::SPACING_EDGE_EDGE, 40.0);
    auto delegator = PropertyConstantsDelegator::createForLayoutAlgorithmData(*algorithm);
    auto root = DavGraphFactoryImpl::createDavNode();
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setParent(root);
    // Neither the node nor its parent sets the option. The inherited lookup must use the
    // algorithm's substitute property, so it ends at 40 and not at the option's general default.
    EXPECT_EQ(delegator.getIndividualOrInheritedProperty(*node, CoreOptions::SPACING_EDGE_EDGE),
              Value(40.0));
}

} // namespace supporttests
