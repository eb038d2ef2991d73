/*
 * Tests how processors are placed in slots around phases and how an assembler turns phases and
 * slots into one ordered list to run. The processors here just append their name to the graph's
 * log, so the log shows what ran and in which order. Factories carry a position that decides the
 * order within a slot, and a phase can add its own requests when the list is built.
 */
#include "layoutkernel/core/AlgorithmAssembler.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace assemblertests {

using namespace layout;

namespace {

enum class Phase { one, two, three };
struct TestGraph {
    std::vector<std::string> log;
};
using Configuration = LayoutProcessorConfiguration<Phase, TestGraph>;

// Leaves its name in the graph's log when it runs, which makes execution order visible to the
// tests.
class Named : public ILayoutProcessor<TestGraph> {
public:
    explicit Named(std::string name) : name(std::move(name)) {}
    void process(TestGraph& graph, IDavProgressMonitor&) override { graph.log.push_back(name); }
    std::string name;
};

// Adds nothing but the second base class, by which the wrapper tells a hierarchy-aware processor
// from a plain one.
class AwareNamed : public Named, public IHierarchyAwareLayoutProcessor {
public:
    using Named::Named;
};

// The ordinal plays the part of an enum case's position: it sorts factories within a slot, and two
// of these factories with the same ordinal count as the same case.
class Factory : public ILayoutProcessorFactory, public EnumOrdinal {
public:
    Factory(std::string name, int position) : name(std::move(name)), position(position) {}
    std::shared_ptr<Object> create() override { return std::make_shared<Named>(name); }
    int ordinal() const override { return position; }
    std::string name;
    int position;
};

/// A phase strategy whose phase asks for a processor before the next phase.
class PhaseFactory : public Object, public AnyLayoutProcessorFactoryBox {
public:
    class ThePhase : public Named, public AnyLayoutPhaseBox {
    public:
        using Named::Named;
        std::shared_ptr<Object>
        getLayoutProcessorConfigurationErased(const std::any& graph) override {
            // The pointer form of any_cast gives null on a type mismatch instead of throwing. The
            // graph has to be held as a TestGraph*, not as a TestGraph, to be recognised.
            if (!std::any_cast<TestGraph*>(&graph))
                return nullptr;
            auto c = Configuration::create();
            c->addBefore(Phase::three, std::make_shared<Factory>("requested", 5));
            return c;
        }
    };
    std::shared_ptr<Object> createErased() override { return std::make_shared<ThePhase>("phase"); }
};

// Runs the processors in list order on a new graph and returns the names they logged. The any
// holds a pointer, so all processors write to the same log.
std::vector<std::string> run(const std::vector<AnyGraphProcessor>& processors) {
    TestGraph graph;
    NullDavProgressMonitor monitor;
    for (const auto& p : processors)
        p.process(std::any(&graph), monitor);
    return graph.log;
}

TEST(LayoutProcessorConfiguration, SlotsAndCursor) {
    auto f = std::make_shared<Factory>("f", 0), g = std::make_shared<Factory>("g", 1);
    Configuration c;
    // No phase has been chosen with before yet, so this add has no slot to go to and is dropped.
    c.add(f);
    EXPECT_EQ(c.slotCount(), 0u);
    // Slots alternate: the one before phase p has index 2p and the one after it 2p + 1, counting
    // phases from 0. Before the third phase is therefore slot 4, and both adds land there.
    c.before(Phase::three).add(f).add(g);
    EXPECT_EQ(c.processorsAt(4).size(), 2u);
    Configuration d;
    // Slot 1 is the highest one used, so two slots exist. Asking for slot 2, before the second
    // phase, gives an empty list rather than an error.
    d.addAfter(Phase::one, f);
    EXPECT_EQ(d.slotCount(), 2u);
    EXPECT_EQ(d.processorsAfter(Phase::one).size(), 1u);
    EXPECT_TRUE(d.processorsBefore(Phase::two).empty());
    // addBefore names its own slot and also ends the selection made by before, so the final add
    // has no target and slot 0 holds just g.
    d.before(Phase::two).addBefore(Phase::one, g).add(f);
    EXPECT_EQ(d.processorsAt(0).size(), 1u) << "add after addBefore is ignored";
    EXPECT_TRUE(d.processorsAt(-1).empty());
    EXPECT_TRUE(d.processorsAt(static_cast<int>(d.slotCount())).empty());
    // The copy has its own slots: adding to it leaves slot 0 of c empty.
    auto copy = Configuration::createFrom(c);
    copy->addBefore(Phase::one, f);
    EXPECT_EQ(c.processorsAt(0).size(), 0u);
    Configuration merged;
    merged.addAfter(Phase::two, f);
    Configuration more;
    more.addAfter(Phase::two, f).addAfter(Phase::two, g).addAfter(Phase::three, g);
    // Merging appends slot by slot and keeps duplicates, so slot 3 holds f, f and g. Duplicates
    // are dropped later, when the assembler builds its list. The entry after the third phase is in
    // slot 5, hence six slots.
    merged.addAll(more);
    EXPECT_EQ(merged.processorsAt(3).size(), 3u);
    EXPECT_EQ(merged.slotCount(), 6u);
}

TEST(AnyGraphProcessor, WrapsOnlyProcessorsOfTheGraphType) {
    auto aware = AnyGraphProcessor::wrapping(std::make_shared<AwareNamed>("a"));
    EXPECT_TRUE(aware.isHierarchyAware);
    EXPECT_FALSE(AnyGraphProcessor::wrapping(std::make_shared<Named>("n")).isHierarchyAware);
    // An object that is no processor can still be wrapped; running it does nothing.
    auto inert = AnyGraphProcessor::wrapping(std::make_shared<Object>());
    EXPECT_EQ(run({inert}), std::vector<std::string>{});
    NullDavProgressMonitor monitor;
    int other = 0;
    aware.process(std::any(&other), monitor); // a graph of another type is ignored
    EXPECT_EQ(run({aware}), std::vector<std::string>{"a"});
}

TEST(AlgorithmAssembler, BuildsPhasesWithTheirProcessorsInOrder) {
    AlgorithmAssembler<Phase, TestGraph> assembler(3);
    // "early" precedes "late" because position 1 sorts before 9, although it was added second. Of
    // the slots after a phase, the one after the last phase is run, while the one after the first
    // phase is skipped.
    Configuration extra;
    extra.addBefore(Phase::one, std::make_shared<Factory>("late", 9))
        .addBefore(Phase::one, std::make_shared<Factory>("early", 1))
        .addAfter(Phase::three, std::make_shared<Factory>("final", 0))
        .addAfter(Phase::one, std::make_shared<Factory>("never read", 0));
    assembler.addProcessorConfiguration(extra);
    TestGraph graph;
    EXPECT_EQ(run(assembler.build(graph)), (std::vector<std::string>{"early", "late", "final"}));
    // A phase may be given as a factory box, which creates the phase during the build, or directly
    // as a processor. The first kind also contributes its configuration here: "requested" appears
    // just before the third phase.
    assembler.setPhase(Phase::one, std::make_shared<PhaseFactory>());
    assembler.setPhase(Phase::three, std::make_shared<Named>("three"));
    EXPECT_EQ(run(assembler.build(graph)),
              (std::vector<std::string>{"early", "late", "phase", "requested", "three", "final"}));
    // Reset drops the phases as well as the added configuration, so nothing is left to build.
    assembler.reset();
    EXPECT_TRUE(assembler.build(graph).empty());
    // Setting a phase past the end grows the list to fit: index 5 needs 6 entries.
    assembler.setPhase(static_cast<Phase>(5), std::make_shared<Named>("beyond"));
    EXPECT_EQ(assembler.phaseFactoryList().size(), 6u);
}

/// A factory that reports no enumeration position.
class PlainFactory : public ILayoutProcessorFactory {
public:
    explicit PlainFactory(std::string name) : name(std::move(name)) {}
    std::shared_ptr<Object> create() override { return std::make_shared<Named>(name); }
    std::string name;
};

TEST(AlgorithmAssembler, ACaseAskedForTwiceInOneSlotRunsOnce) {
    // Two phases may ask for the same processor before one phase; run twice, a processor would
    // split split edges again or turn a turned graph back. Factories without a position sort
    // first, in the order they were added, the same on every run.
    AlgorithmAssembler<Phase, TestGraph> assembler(3);
    auto shared = std::make_shared<Factory>("shared", 3);
    Configuration extra;
    // Three entries share position 3 and the first one added is kept. The two plain factories have
    // no position to compare, so both stay.
    extra.addBefore(Phase::two, shared)
        .addBefore(Phase::two, std::make_shared<Factory>("same case", 3))
        .addBefore(Phase::two, shared)
        .addBefore(Phase::two, std::make_shared<PlainFactory>("plain b"))
        .addBefore(Phase::two, std::make_shared<Factory>("first", 1))
        .addBefore(Phase::two, std::make_shared<PlainFactory>("plain a"));
    assembler.addProcessorConfiguration(extra);
    TestGraph graph;
    EXPECT_EQ(run(assembler.build(graph)),
              (std::vector<std::string>{"plain b", "plain a", "first", "shared"}));
}

} // namespace

} // namespace assemblertests
