/*
 * Exercises a crossing minimization heuristic that can order nodes by an explicit model order as
 * well as by barycenters. One helper builds the heuristic with its constraint resolver and port
 * distributor and initializes them over the layers. The tests then run a whole layer through it,
 * only its pairwise comparison inside an insertion sort, or only its record of earlier decisions.
 * Barycenters and recorded decisions are reached through the heuristic, so a new instance is
 * prepared for each graph.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/ModelOrderBarycenterHeuristic.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace modelorderbarycentertests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Walks layers, then nodes, then ports, and ends with the after-traversal calls, distributor
// before heuristic. The distributor comes back through d and is the same instance the heuristic
// was given. The order must already be in its starting state, since the walk addresses nodes by
// layer and position.
std::unique_ptr<ModelOrderBarycenterHeuristic>
prepare(const NodeOrder& order, std::shared_ptr<NodeRelativePortDistributor>& d) {
    auto resolver = std::make_shared<ForsterConstraintResolver>(order);
    d = std::make_shared<NodeRelativePortDistributor>(static_cast<std::int64_t>(order.size()));
    auto h = std::make_unique<ModelOrderBarycenterHeuristic>(resolver, Value(), d);
    for (int l = 0; l < static_cast<int>(order.size()); ++l) {
        resolver->initAtLayerLevel(l, order);
        h->initAtLayerLevel(l, order);
        for (int n = 0; n < static_cast<int>(order[static_cast<std::size_t>(l)].size()); ++n) {
            resolver->initAtNodeLevel(l, n, order);
            d->initAtNodeLevel(l, n, order);
            const auto& node = *order[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)];
            for (int k = 0; k < static_cast<int>(node.ports.size()); ++k)
                d->initAtPortLevel(l, n, k, order);
        }
    }
    d->initAfterTraversal();
    h->initAfterTraversal();
    return h;
}

TEST(ModelOrderBarycenterHeuristic, ForcedModelOrderWinsOverBarycentersAndConstraints) {
    LayeredBuilder b(2);
    b.graph->setProperty(BarycenterHeuristic::FORCE_MODEL_ORDER_KEY, Value(true));
    LNode& fixed = b.node(0);
    std::vector<LPort*> ports;
    for (int i = 0; i < 3; ++i)
        ports.push_back(&LayeredBuilder::port(fixed, PortSide::EAST));
    std::vector<LNode*> free;
    for (int i = 0; i < 3; ++i) {
        LNode& n = b.node(1);
        n.setProperty(InternalProperties::MODEL_ORDER, std::int64_t{i});
        // Barycenters alone would reverse the model order.
        LayeredBuilder::edge(*ports[static_cast<std::size_t>(2 - i)],
                             LayeredBuilder::port(n, PortSide::WEST));
        free.push_back(&n);
    }
    free[0]->setProperty(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS, Value(Array{}));
    // Asks for free[2] before free[0], the opposite of their model orders 2 and 0.
    free[2]->setProperty(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS,
                         Value(Array{weakValue(free[0]->shared())}));
    b.number();
    auto order = b.order();
    // The layer starts as 2, 1, 0, which agrees with both the barycenters and the constraint, so a
    // run that changed nothing would fail below.
    std::reverse(order[1].begin(), order[1].end());
    std::shared_ptr<NodeRelativePortDistributor> d;
    auto h = prepare(order, d);
    EXPECT_TRUE(h->isDeterministic());
    h->minimizeCrossings(order, 1, true, false);
    EXPECT_EQ(order[1][0].get(), free[0]);
    EXPECT_EQ(order[1][1].get(), free[1]);
    EXPECT_EQ(order[1][2].get(), free[2]);
    // The barycenter is still computed even though it does not decide the order.
    EXPECT_TRUE(h->stateOf(*free[0]).barycenter.has_value());
}

TEST(ModelOrderBarycenterHeuristic, ComparisonFallsBackToBarycenters) {
    // An empty optional leaves the property unset. These nodes get no edges, so barycenter is
    // written straight into the heuristic's state after prepare.
    struct Node {
        std::optional<std::int64_t> modelOrder;
        double barycenter;
        std::optional<std::string> group = std::nullopt;
        bool firstSeparate = false;
    };
    struct Case {
        const char* name;
        bool onlyWithinGroup;
        std::vector<Node> nodes;
        std::vector<int> expected;
    };
    // In the second case model orders 2 and 1 swap the nodes against barycenters 0.1 and 0.5; with
    // onlyWithinGroup the same numbers swap them only if both are in g1. In the last case the
    // third node beats the first on model order and barycenter, yet may not move ahead of the
    // separate node between them.
    const std::vector<Case> cases = {
        // b has no model order: a-b and b-c go by barycenter, and c never meets a.
        {"missing model order", false, {{2, 0.1}, {std::nullopt, 0.5}, {1, 0.9}}, {0, 1, 2}},
        {"model order", false, {{2, 0.1}, {1, 0.5}}, {1, 0}},
        {"different groups go by barycenter", true, {{2, 0.1, "g1"}, {1, 0.5, "g2"}}, {0, 1}},
        {"same group goes by model order", true, {{2, 0.1, "g1"}, {1, 0.5, "g1"}}, {1, 0}},
        {"separate nodes are never passed",
         false,
         {{2, 0.9}, {std::nullopt, 0.5, std::nullopt, true}, {1, 0.1}},
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        LayeredBuilder b(1);
        if (c.onlyWithinGroup)
            b.graph->setProperty(
                LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY,
                GroupOrderStrategy::ONLY_WITHIN_GROUP);
        std::vector<LNode*> nodes;
        for (const auto& spec : c.nodes) {
            LNode& n = b.node(0);
            if (spec.modelOrder)
                n.setProperty(InternalProperties::MODEL_ORDER, *spec.modelOrder);
            if (spec.group)
                n.setProperty(
                    LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CROSSING_MINIMIZATION_ID,
                    Value(*spec.group));
            if (spec.firstSeparate)
                n.setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT,
                              LayerConstraint::FIRST_SEPARATE);
            nodes.push_back(&n);
        }
        b.number();
        auto order = b.order();
        std::shared_ptr<NodeRelativePortDistributor> d;
        auto h = prepare(order, d);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            h->stateOf(*nodes[i]).barycenter = c.nodes[i].barycenter;
        auto layer = order[0];
        // Insertion stops at the first node that the moving one does not precede, so the outcome
        // depends on which pairs meet. In the first case c at 0.9 stops behind b at 0.5, and its
        // model order 1 is never held against a's 2.
        ModelOrderBarycenterHeuristic::insertionSort(
            layer, [&h](LNode& x, LNode& y) { return h->compareNodes(x, y); }, *h);
        std::vector<int> result;
        for (const auto& n : layer)
            result.push_back(
                static_cast<int>(std::find(nodes.begin(), nodes.end(), n.get()) - nodes.begin()));
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(ModelOrderBarycenterHeuristic, RecordsDecisionsTransitively) {
    LayeredBuilder b(1);
    LNode& x = b.node(0);
    LNode& y = b.node(0);
    LNode& z = b.node(0);
    b.number();
    std::shared_ptr<NodeRelativePortDistributor> d;
    auto h = prepare(b.order(), d);
    // The first argument is the node that goes later. The pair x, z is never recorded directly, so
    // the -1 and 1 below have to come from chaining these two calls through y.
    h->updateBiggerAndSmallerAssociations(y, x); // x before y
    h->updateBiggerAndSmallerAssociations(z, y); // y before z
    EXPECT_EQ(h->compareByRecordedOrder(x, z), -1);
    EXPECT_EQ(h->compareByRecordedOrder(z, x), 1);
    // Once the records are cleared, 0 stands for no known order between the two.
    h->clearTransitiveOrdering();
    EXPECT_EQ(h->compareByRecordedOrder(x, z), 0);
}

} // namespace

} // namespace modelorderbarycentertests
