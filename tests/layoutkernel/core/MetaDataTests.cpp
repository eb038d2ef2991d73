/*
 * Checks how progress monitors count work, log and cancel, how option and algorithm metadata is
 * parsed, compared and looked up, how the instance pool recycles objects, and how graph nodes get
 * their algorithm and have old options rewritten. Metadata flows from builders into a service and
 * from there to the resolver, which stores the chosen algorithm on the node as a property. Several
 * tests register into the one shared LayoutMetaDataService, so what they add can be visible to
 * tests that run later in the same process. Within a test the order of calls often matters,
 * because lookups, monitors and the pool keep state between them.
 */
#include "TestProviders.hpp"

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/InstancePool.hpp"
#include "layoutkernel/core/LayoutAlgorithmResolver.hpp"
#include "layoutkernel/core/LayoutMetaDataService.hpp"
#include "layoutkernel/core/LayoutOptionData.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace metadatatests {

using namespace layout;

namespace {

// Work done by a child is scaled to the share of the parent's work it was given. The child stands
// for 2 of the root's 5 units, so 10 of its own 10 units credit the root with exactly 2.
TEST(ProgressMonitor, WorkFlowsUpProportionally) {
    BasicProgressMonitor root;
    EXPECT_TRUE(root.begin("Recursive Graph Layout", 5));
    // A second begin is refused and must leave the first task name and total in place; the later
    // checks still count against 5, not 9.
    EXPECT_FALSE(root.begin("again", 9));
    EXPECT_EQ(root.taskName(), "Recursive Graph Layout");
    IDavProgressMonitor* child = root.subTask(2);
    child->begin("child", 10);
    child->worked(10);
    EXPECT_EQ(root.completedWork(), 2);
    // The child has already used up its share. Zero, negative and surplus work, as well as done,
    // must neither raise nor lower the 2 units credited to the root.
    child->worked(0);
    child->worked(-1);
    child->done();
    child->worked(5);
    EXPECT_EQ(root.completedWork(), 2);
    // Finishing the root fills in the 3 units that were never reported, taking it from 2 to 5.
    root.done();
    EXPECT_EQ(root.completedWork(), 5);
    EXPECT_FALSE(root.isRunning());
    // A closed monitor hands out no more children. The null result must not be added to the list
    // either, which is why one sub-monitor is still counted.
    EXPECT_EQ(root.subTask(1), nullptr);
    EXPECT_EQ(root.subMonitors().size(), 1u);
}

// A limit of 1 on the root leaves 0 for its child. Even though the child stands for all 10 units
// and finishes, nothing is credited to the root; the link to the parent is still there.
TEST(ProgressMonitor, LevelsLimitWhatReachesTheParent) {
    BasicProgressMonitor root;
    root.withMaxHierarchyLevels(1).begin("r", 10);
    auto* child = static_cast<BasicProgressMonitor*>(root.subTask(10));
    EXPECT_EQ(child->maxLevels(), 0);
    child->begin("c", 1);
    child->done();
    EXPECT_EQ(root.completedWork(), 0);
    EXPECT_EQ(child->parentMonitor(), &root);
}

// Four of ten units on a share of 4 amount to 1.6 on the root. Closing the child has to add the
// missing 2.4, so that an algorithm that stops reporting early still completes its share.
TEST(ProgressMonitor, DoneCompletesTheRemainder) {
    BasicProgressMonitor root;
    root.begin("r", 4);
    auto* child = root.subTask(4);
    child->begin("c", 10);
    child->worked(4);
    child->done();
    EXPECT_EQ(root.completedWork(), 4);
}

TEST(ProgressMonitor, LoggingIsRecordedOnlyWhenEnabled) {
    BasicProgressMonitor monitor;
    // Logging is off on a new monitor, and a message sent in that state is lost, not held back
    // until logging is switched on.
    monitor.log(Value("dropped"));
    monitor.withLogging(true).log(Value("kept"));
    monitor.log(Value(2.0));
    EXPECT_EQ(monitor.logs(), (std::vector<std::string>{"kept", "2.0"}));
    // A child takes over the logging setting of its parent when it is created.
    EXPECT_TRUE(monitor.subTask(1)->isLoggingEnabled());
    // Switching logging off also empties what was recorded so far, so logs must be read before
    // this call.
    monitor.withLogging(false);
    EXPECT_TRUE(monitor.logs().empty());
}

TEST(ProgressMonitor, DeadlineCancelsTheWholeTree) {
    double now = 100;
    // The clock is passed in and captures now by reference, so assigning to now moves time without
    // any waiting. Created at 100 with a limit of 5, the monitor has its deadline at 105.
    TimeoutProgressMonitor monitor(5, [&] { return now; });
    // Two levels down, a monitor must still see the deadline held by the top one.
    IDavProgressMonitor* grandchild = monitor.subTask(1)->subTask(1);
    EXPECT_FALSE(monitor.isCanceled());
    EXPECT_FALSE(grandchild->isCanceled());
    now = 105;
    EXPECT_FALSE(monitor.isCanceled()) << "cancelled only once the deadline is earlier than now";
    now = 105.001;
    EXPECT_TRUE(monitor.isCanceled());
    EXPECT_TRUE(grandchild->isCanceled());
    // A negative limit puts the deadline before the moment of creation, so the monitor is
    // cancelled from the start, here on the default clock.
    EXPECT_TRUE(TimeoutProgressMonitor(-1).isCanceled());
}

// Text that does not fit the type gives an absent value instead of an exception, so callers have
// to test for absence. The match is strict: the whole text must be consumed, and surrounding
// blanks are not trimmed.
TEST(LayoutOptionData, ParsesTextByType) {
    using Type = LayoutOptionData::OptionType;
    auto option = [](Type type) { return LayoutOptionData::Builder().id("o").type(type).create(); };
    // The word null and the empty text both mean no value, even for strings. The word is matched
    // by case, so NULL stays an ordinary string.
    EXPECT_TRUE(option(Type::STRING)->parseValue("null").isAbsent());
    EXPECT_TRUE(option(Type::STRING)->parseValue("").isAbsent());
    EXPECT_EQ(option(Type::STRING)->parseValue("NULL"), Value("NULL"));
    // Case is ignored for booleans, but a leading blank or a digit is not accepted.
    EXPECT_EQ(option(Type::BOOLEAN)->parseValue("TrUe"), Value(true));
    EXPECT_TRUE(option(Type::BOOLEAN)->parseValue(" true").isAbsent());
    EXPECT_TRUE(option(Type::BOOLEAN)->parseValue("1").isAbsent());
    EXPECT_EQ(option(Type::INT)->parseValue("+12"), Value(std::int64_t{12}));
    EXPECT_EQ(option(Type::INT)->parseValue("-0"), Value(std::int64_t{0}));
    EXPECT_TRUE(option(Type::INT)->parseValue("-").isAbsent());
    EXPECT_TRUE(option(Type::INT)->parseValue("12 ").isAbsent());
    // This is one more than the largest 64-bit value. It must be rejected, not wrapped or clamped,
    // while the smallest value, whose magnitude is the same, still has to parse.
    EXPECT_TRUE(option(Type::INT)->parseValue("9223372036854775808").isAbsent());
    EXPECT_EQ(option(Type::INT)->parseValue("-9223372036854775808"),
              Value(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(option(Type::DOUBLE)->parseValue("1e3"), Value(1000.0));
    EXPECT_TRUE(option(Type::DOUBLE)->parseValue(" 1.5").isAbsent());
    EXPECT_TRUE(option(Type::DOUBLE)->parseValue("1.5x").isAbsent());
    // None of these options was given a class to interpret text with, so parsing has nothing to
    // produce.
    for (Type t : {Type::ENUMSET, Type::OBJECT, Type::UNDEFINED, Type::ENUM})
        EXPECT_TRUE(option(t)->parseValue("anything").isAbsent());
    // Brackets, commas and blanks only separate names. With no name between them the result is an
    // empty set, not a failure.
    EXPECT_EQ(option(Type::ENUM)->enumSetForStringArray("[ , ]")->size(), 0u);
    EXPECT_FALSE(option(Type::OBJECT)->canParseValue());
    EXPECT_TRUE(option(Type::OBJECT)->getTargets().empty());
    EXPECT_EQ(option(Type::BOOLEAN)->getChoices(), (std::vector<std::string>{"false", "true"}));
    // Equality rests on the id: the two options differ in name, and the second was given no type.
    EXPECT_EQ(*option(Type::DOUBLE), *LayoutOptionData::Builder().id("o").name("other").create());
}

TEST(LayoutOptionData, CreatesOnlyVectorsAndChains) {
    auto vector = LayoutOptionData::Builder().id("v").optionClass(OptionClass::kVector()).create();
    EXPECT_TRUE(vector->createDataInstance().as<std::shared_ptr<KVector>>());
    try {
        // An option without a vector or chain class must throw. ADD_FAILURE is reached only if it
        // does not, and the message has to carry the option's id.
        LayoutOptionData("plain").createDataInstance();
        ADD_FAILURE();
    } catch (const DAVError& e) {
        EXPECT_EQ(e.message(), "IDataType class expected for layout option plain");
    }
}

// Four threads may all be the first to ask for the choices. If the list were filled more than
// once, some of them could see more than the two entries false and true.
TEST(LayoutOptionData, ChoicesAreFilledOnceUnderConcurrency) {
    auto option =
        LayoutOptionData::Builder().id("b").type(LayoutOptionData::OptionType::BOOLEAN).create();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { EXPECT_EQ(option->getChoices().size(), 2u); });
    // The threads use option by reference, so they have to be joined before it goes out of scope;
    // destroying a joinable std::thread would also end the program.
    for (auto& t : threads)
        t.join();
}

TEST(LayoutAlgorithmData, KnownOptionsAndEquality) {
    auto factory = std::make_shared<LayoutProviderFactory>(
        [] { return std::make_shared<AbstractLayoutProvider>(); });
    auto a = LayoutAlgorithmData::Builder().id("x").providerFactory(factory).create();
    auto b = LayoutAlgorithmData::Builder().id("x").name("other").providerFactory(factory).create();
    // Two algorithms with the same id are equal even if their names differ.
    EXPECT_EQ(*a, *b);
    Property<double> option("opt");
    a->addKnownOption(option, 1.0);
    EXPECT_TRUE(a->knowsOption(option));
    // Adding the option again with an absent default withdraws it, so this call doubles as the way
    // to remove an option.
    a->addKnownOption(option, Value());
    EXPECT_FALSE(a->knowsOption("opt"));
    EXPECT_FALSE(a->supportsFeature(GraphFeature::ports));
    auto category = LayoutCategoryData::Builder().id("cat").create();
    // A category built without a name or description yields empty texts.
    EXPECT_EQ(category->getName(), "");
    EXPECT_EQ(category->getDescription(), "");
}

TEST(LayoutMetaDataService, SuffixLookups) {
    DAV dav;
    auto service = LayoutMetaDataService::instance();
    auto layered = service->getAlgorithmData("org.zeroduz.dav.layered");
    ASSERT_TRUE(layered);
    // A suffix has to begin at a dot or be the whole id, and case counts. That is why ayered and
    // Layered below find nothing although the letters nearly match.
    for (const char* suffix : {"layered", "dav.layered", "org.zeroduz.dav.layered"})
        EXPECT_EQ(service->getAlgorithmDataBySuffix(suffix), layered) << suffix;
    EXPECT_FALSE(service->getAlgorithmDataBySuffix("ayered"));
    EXPECT_FALSE(service->getAlgorithmDataBySuffix("Layered"));
    // A blank id counts as not given, so the default suffix is looked up instead.
    EXPECT_EQ(service->getAlgorithmDataBySuffixOrDefault("  ", "layered"), layered);
    auto factory = std::make_shared<LayoutProviderFactory>(
        [] { return std::make_shared<AbstractLayoutProvider>(); });
    service->registerAlgorithm(
        LayoutAlgorithmData::Builder().id("one.twin").providerFactory(factory).create());
    // This lookup must come before the second twin is registered. The single match is remembered,
    // so twin goes on meaning one.twin even after two.twin makes the suffix ambiguous.
    EXPECT_TRUE(service->getAlgorithmDataBySuffix("twin")) << "found once and kept";
    service->registerAlgorithm(
        LayoutAlgorithmData::Builder().id("two.twin").providerFactory(factory).create());
    EXPECT_EQ(service->getAlgorithmDataBySuffix("twin")->getId(), "one.twin");
    service->registerAlgorithm(
        LayoutAlgorithmData::Builder().id("a.pair").providerFactory(factory).create());
    service->registerAlgorithm(
        LayoutAlgorithmData::Builder().id("b.pair").providerFactory(factory).create());
    // Here both candidates exist before the first lookup. An ambiguous suffix gives no result
    // instead of an arbitrary one, and the full id is needed to tell them apart.
    EXPECT_FALSE(service->getAlgorithmDataBySuffix("pair"));
    EXPECT_TRUE(service->getAlgorithmDataBySuffix("a.pair"));
}

TEST(LayoutMetaDataService, OptionsByLegacyIdAndSupport) {
    // A service of its own keeps these registrations out of the shared instance.
    auto service = std::make_shared<LayoutMetaDataService>();
    struct Provider : ILayoutMetaDataProvider {
        void registerMetaData(ILayoutMetaDataProviderRegistry& registry) override {
            registry.registerOption(LayoutOptionData::Builder()
                                        .id("org.x.spacing")
                                        .legacyIds({"old.gap"})
                                        .targets({LayoutOptionData::Target::NODES})
                                        .create());
            auto factory = std::make_shared<LayoutProviderFactory>(
                [] { return std::make_shared<AbstractLayoutProvider>(); });
            registry.registerAlgorithm(
                LayoutAlgorithmData::Builder().id("alg").providerFactory(factory).create());
            // Support is added under the legacy id and withdrawn under the current one by an
            // absent value. Both ids have to lead to the same option for the pair to cancel out,
            // and the algorithm must be registered before either call.
            registry.addOptionSupport("alg", "old.gap", 5.0);
            registry.addOptionSupport("alg", "org.x.spacing", Value());
        }
    };
    service->registerLayoutMetaDataProviders({std::make_shared<Provider>()});
    auto option = service->getOptionData("old.gap");
    ASSERT_TRUE(option);
    EXPECT_EQ(option->getId(), "org.x.spacing");
    EXPECT_EQ(service->getOptionDataBySuffix("gap"), option) << "legacy suffix when no id matches";
    EXPECT_EQ(service->findOption("spacing"), option);
    EXPECT_FALSE(service->getAlgorithmData("alg")->knowsOption("org.x.spacing"));
}

// Traces one pool through its limit, reuse and clearing. The factory numbers its instances from 1,
// so the destroyed list shows which ones the pool gave up and in what order.
TEST(InstancePool, LimitAndClear) {
    struct CountingFactory : IFactory {
        int created = 0;
        std::vector<int> destroyed;
        std::any create() override { return std::make_shared<int>(++created); }
        void destroy(std::any instance) override {
            destroyed.push_back(*std::any_cast<std::shared_ptr<int>>(instance));
        }
    };
    auto factory = std::make_shared<CountingFactory>();
    InstancePool<std::shared_ptr<int>> pool(factory, 1);
    // The declarators are evaluated left to right, so a is instance 1 and b is instance 2.
    auto a = pool.fetch(), b = pool.fetch();
    // With a limit of 1 the pool keeps a. Releasing b then finds it full, and b goes straight to
    // the factory's destroy.
    pool.release(a);
    pool.release(b);
    EXPECT_EQ(factory->destroyed, std::vector<int>{2});
    EXPECT_EQ(pool.fetch(), a);
    // The previous fetch took a and left the pool empty, so a third instance has to be created.
    EXPECT_EQ(*pool.fetch(), 3);
    // A negative limit means no limit, so both instances are kept until clear. The factory's
    // destroy only records the number, and the local pointers keep a and b alive, so b can be
    // released a second time.
    pool.setLimit(-1);
    pool.release(a);
    pool.release(b);
    pool.clear();
    EXPECT_EQ(factory->destroyed, (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(pool.idleCount(), 0u);
}

// googletest builds a new fixture for each test, members first and SetUp after them, so the test
// providers are registered before the body uses the resolver.
class Resolver : public ::testing::Test {
protected:
    void SetUp() override { test::registerTestProviders(); }
    DAV dav;
    LayoutAlgorithmResolver resolver;
};

TEST_F(Resolver, ResolvesNamedBlankAndDefaultAlgorithms) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->children.push_back(DavGraphFactoryImpl::createDavNode());
    // No algorithm is named, and the child makes a layout necessary, so the default one is chosen.
    resolver.visit(*node);
    EXPECT_EQ((*node->getProperty(CoreOptions::RESOLVED_ALGORITHM))->getId(),
              "org.zeroduz.dav.layered");
    auto named = DavGraphFactoryImpl::createDavNode();
    // The name may be a suffix: fixed is resolved to the registered id test.fixed.
    named->setProperty(CoreOptions::ALGORITHM, std::string("fixed"));
    resolver.visit(*named);
    EXPECT_EQ((*named->getProperty(CoreOptions::RESOLVED_ALGORITHM))->getId(), "test.fixed");
    auto blank = DavGraphFactoryImpl::createDavNode();
    // An algorithm name made only of white space is treated like a missing one. The node has no
    // children; the self-loop option is set to give it something to lay out.
    blank->setProperty(CoreOptions::ALGORITHM, std::string(" \n"));
    blank->setProperty(CoreOptions::INSIDE_SELF_LOOPS_ACTIVATE, true);
    resolver.visit(*blank);
    EXPECT_EQ((*blank->getProperty(CoreOptions::RESOLVED_ALGORITHM))->getId(),
              "org.zeroduz.dav.layered");
}

TEST_F(Resolver, MissingAlgorithmFailsOnlyWhereALayoutIsNeeded) {
    auto leaf = DavGraphFactoryImpl::createDavNode();
    leaf->setProperty(CoreOptions::ALGORITHM, std::string("missing"));
    // An unknown algorithm on a node without children is tolerated, and no resolved algorithm is
    // stored.
    EXPECT_NO_THROW(resolver.visit(*leaf));
    EXPECT_FALSE(leaf->hasProperty(CoreOptions::RESOLVED_ALGORITHM));
    // The node gets a child, which would call for a layout, but NO_LAYOUT exempts it from needing
    // an algorithm.
    leaf->setProperty(CoreOptions::NO_LAYOUT, true);
    leaf->children.push_back(DavGraphFactoryImpl::createDavNode());
    EXPECT_NO_THROW(resolver.visit(*leaf));
    // Setting an absent value removes the exemption. The same node now has to fail, and the
    // message names both the algorithm and the node.
    leaf->setProperty(CoreOptions::NO_LAYOUT, Value());
    leaf->identifier = "L";
    try {
        resolver.visit(*leaf);
        ADD_FAILURE();
    } catch (const DAVError& e) {
        EXPECT_EQ(e.message(), "Layout algorithm 'missing' not found for Root NodeImpl2 L");
    }
    leaf->setProperty(CoreOptions::RESOLVED_ALGORITHM,
                      LayoutMetaDataService::instance()->getAlgorithmData("test.fixed"));
    EXPECT_NO_THROW(resolver.visit(*leaf)) << "an already resolved node keeps its algorithm";
}

// Old options are folded into the port label placement flags, and the old settings are taken away
// so that they cannot be applied again.
TEST(DeprecatedOptions, AreRewrittenIntoPlacementFlags) {
    DeprecatedLayoutOptionReplacer replacer;
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setProperty(CoreOptions::PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE, false);
    node->setProperty(CoreOptions::PORT_LABELS_PLACEMENT, PortLabelPlacement::outside());
    node->setProperty(CoreOptions::NODE_SIZE_OPTIONS, SizeOptions::defaultMinimumSize().unionWith(
                                                          SizeOptions::spaceEfficientPortLabels()));
    replacer.visit(*node);
    // The second visit must change nothing: a graph may be processed repeatedly, and the result
    // has to be the same as after one pass.
    replacer.visit(*node);
    EXPECT_FALSE(node->hasProperty(CoreOptions::PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE));
    // The combined value is 37, so the flags gained from the rewrite are merged with the placement
    // already set instead of replacing it.
    EXPECT_EQ(node->getProperty(CoreOptions::PORT_LABELS_PLACEMENT)->rawValue, 1 | 4 | 32);
    EXPECT_EQ(node->getProperty(CoreOptions::NODE_SIZE_OPTIONS), SizeOptions::defaultMinimumSize());
    auto text = DavGraphFactoryImpl::createDavNode();
    // Writing through the id text stores a plain string where a placement set is expected. The
    // replacer has to cope with that and put a usable set in its place.
    text->setProperty(CoreOptions::PORT_LABELS_PLACEMENT.idText(), Value("odd"));
    text->setProperty(CoreOptions::PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE, true);
    replacer.visit(*text);
    EXPECT_EQ(text->getProperty(CoreOptions::PORT_LABELS_PLACEMENT),
              PortLabelPlacement::nextToPortIfPossible());
    auto untouched = DavGraphFactoryImpl::createDavNode();
    untouched->setProperty(CoreOptions::NODE_SIZE_OPTIONS, SizeOptions::defaultMinimumSize());
    replacer.visit(*untouched);
    // With nothing to rewrite, no placement property may appear, since an explicit value would
    // hide the default.
    EXPECT_FALSE(untouched->hasProperty(CoreOptions::PORT_LABELS_PLACEMENT));
}

} // namespace

} // namespace metadatatests
