/*
 * Checks how the constraint resolver repairs the order of one layer when barycenters conflict with
 * constraints between its nodes. Each test builds a layer, numbers it, initialises the resolver
 * for the layer and then for its nodes, and sets barycenters by hand. processConstraints then
 * reorders a list of nodes in place, and the tests read the new order and, where relevant, the
 * barycenters kept in the resolver's state.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/ordering/ForsterConstraintResolver.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace constraintresolvertests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// The resolver is declared after the builder, so it is destroyed first, while the graph it was
// made from still exists. The two node pointers own nothing and rely on the builder staying alive.
struct Layer2 {
    LayeredBuilder b{1};
    LNode* a = nullptr;
    LNode* bNode = nullptr;
    std::unique_ptr<ForsterConstraintResolver> resolver;

    /// One layer listing B then A; A must precede B.
    Layer2(NodeType type, double barycenterA, double barycenterB, bool aFirst = false,
           bool betweenNonDummies = false) {
        if (betweenNonDummies)
            b.graph->setProperty(
                "org.zeroduz.dav.layered.inLayerSuccessorConstraintsBetweenNonDummies",
                Value(true));
        LNode& first = b.node(0, type);
        LNode& second = b.node(0, type);
        // Creation order is listing order, so aFirst only picks which of the two nodes carries the
        // constraint.
        a = aFirst ? &first : &second;
        bNode = aFirst ? &second : &first;
        a->labels.push_back(LLabel::create("A"));
        // The constraint is stored on A and names B as a successor, through a weak reference.
        a->setProperty(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS,
                       Value(Array{weakValue(bNode->shared())}));
        b.number();
        auto order = b.order();
        resolver = std::make_unique<ForsterConstraintResolver>(order);
        resolver->initAtLayerLevel(0, order);
        for (int n = 0; n < 2; ++n)
            resolver->initAtNodeLevel(0, n, order);
        // Barycenters come after the init calls, since stateOf returns a pointer that is
        // dereferenced here and is null for a node without an entry.
        resolver->stateOf(*a)->barycenter = barycenterA;
        resolver->stateOf(*bNode)->barycenter = barycenterB;
    }
    /// The layer after repair, as "A"/"B".
    std::vector<std::string> resolved() {
        // Takes its own copy of the layer, so the reordering does not touch another list.
        auto nodes = b.order()[0];
        resolver->processConstraints(nodes);
        std::vector<std::string> names;
        for (const auto& n : nodes)
            names.push_back(n.get() == a ? "A" : "B");
        return names;
    }
};

using Names = std::vector<std::string>;

TEST(ForsterConstraintResolver, MergesViolatedSuccessorConstraints) {
    struct Case {
        const char* name;
        NodeType type;
        double a, b;
        bool aFirst, betweenNonDummies;
        Names expected;
        std::optional<double> barycenter; // of both records afterwards, when merged
    };
    // A merged pair shares the mean of its barycenters: 1.0 and 0.5 give 0.75. With equal values
    // the listing order decides whether the constraint is violated, so A listed first needs no
    // merge.
    const std::vector<Case> cases = {
        {"dummies out of order by barycenter",
         NodeType::longEdge,
         1.0,
         0.5,
         false,
         false,
         {"A", "B"},
         0.75},
        {"equal barycenters, A listed after B",
         NodeType::longEdge,
         1.0,
         1.0,
         false,
         false,
         {"A", "B"},
         1.0},
        {"equal barycenters, A already first",
         NodeType::longEdge,
         1.0,
         1.0,
         true,
         false,
         {"A", "B"},
         std::nullopt},
        // Between two normal nodes the layout-unit rule adds B -> A: a cycle, never resolved.
        {"normal nodes form a cycle",
         NodeType::normal,
         1.0,
         0.5,
         false,
         false,
         {"B", "A"},
         std::nullopt},
        {"normal nodes with the non-dummy pass",
         NodeType::normal,
         1.0,
         0.5,
         false,
         true,
         {"A", "B"},
         0.75},
    };
    for (const auto& c : cases) {
        Layer2 layer(c.type, c.a, c.b, c.aFirst, c.betweenNonDummies);
        EXPECT_EQ(layer.resolved(), c.expected) << c.name;
        // Without an expected value only the order is checked, not the barycenters.
        if (c.barycenter) {
            EXPECT_EQ(layer.resolver->stateOf(*layer.a)->barycenter, c.barycenter) << c.name;
            EXPECT_EQ(layer.resolver->stateOf(*layer.bNode)->barycenter, c.barycenter) << c.name;
        }
    }
}

TEST(ForsterConstraintResolver, LayoutUnitsStayInBlocks) {
    // Normal nodes n1, n2 with the units {n1, d1} and {n2, d2}; the sort interleaved them as
    // n1, n2, d1, d2. The units must not interleave.
    LayeredBuilder b(1);
    LNode& n1 = b.node(0);
    LNode& n2 = b.node(0);
    LNode& d1 = b.node(0, NodeType::northSouthPort);
    LNode& d2 = b.node(0, NodeType::northSouthPort);
    // Each unit is named by its normal node, which is also a member of its own unit.
    for (auto [member, root] : {std::pair{&n1, &n1}, {&d1, &n1}, {&n2, &n2}, {&d2, &n2}})
        member->setProperty(InternalProperties::IN_LAYER_LAYOUT_UNIT, weakValue(root->shared()));
    b.number();
    auto order = b.order();
    ForsterConstraintResolver resolver(order);
    resolver.initAtLayerLevel(0, order);
    for (int n = 0; n < 4; ++n)
        resolver.initAtNodeLevel(0, n, order);
    const double barycenters[] = {1.0, 2.0, 3.0, 4.0};
    for (int n = 0; n < 4; ++n)
        resolver.stateOf(*order[0][static_cast<std::size_t>(n)])->barycenter = barycenters[n];
    auto nodes = order[0];
    resolver.processConstraints(nodes);
    auto position = [&nodes](const LNode* node) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].get() == node)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_EQ(nodes.size(), 4u);
    // The input order would fail here: n1 and d1 sit at 0 and 2, n2 and d2 at 1 and 3, and 2 is
    // not below 1. In blocks n1, d1, n2, d2 the comparison is 1 against 2. The size is checked
    // first because position gives -1 for a lost node, which could pass on the left side.
    EXPECT_LT(std::max(position(&n1), position(&d1)), std::min(position(&n2), position(&d2)));
}

TEST(ForsterConstraintResolver, LeavesUnconstrainedLayersAlone) {
    LayeredBuilder b(1);
    // With only one normal node in the layer, the layout-unit rule between normal nodes adds no
    // constraint.
    LNode& x = b.node(0, NodeType::longEdge);
    LNode& y = b.node(0);
    b.number();
    auto order = b.order();
    ForsterConstraintResolver resolver(order);
    resolver.initAtLayerLevel(0, order);
    resolver.initAtNodeLevel(0, 0, order);
    resolver.initAtNodeLevel(0, 1, order);
    // The values fall from 5.0 to 1.0 along the list, so an unchanged order shows that
    // processConstraints does not sort by barycenter when no constraint applies.
    resolver.stateOf(x)->barycenter = 5.0;
    resolver.stateOf(y)->barycenter = 1.0;
    auto nodes = order[0];
    resolver.processConstraints(nodes);
    EXPECT_EQ(nodes, order[0]);
    EXPECT_EQ(resolver.stateOf(x)->barycenter, 5.0);
    // Lookups outside the tables give nothing.
    LNode& stray = b.node(0);
    // The resolver was set up for two nodes with ids 0 and 1, so 7 lies past its tables. An id of
    // 0 or 1 could find the entry of x or y instead.
    stray.id = 7;
    EXPECT_EQ(resolver.stateOf(stray), nullptr);
    EXPECT_EQ(resolver.groupOf(stray), nullptr);
}

} // namespace

} // namespace constraintresolvertests
