/*
 * Assembles a graph level's ordering tools in the constructor, in an order the steps depend on.
 * The node order and parent link come first, then the port distributor and the heuristic that may
 * share it, then one walk that feeds layers, nodes, ports and edges to those objects, and last the
 * bottom-up decision. The walk also fills the holder's own port count and list of nested graphs.
 * The heuristic receives a reference to a holder still under construction, so what it needs from
 * later steps has to be read on demand.
 */
#include "layoutkernel/layered/ordering/GraphInfoHolder.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/BarycenterHeuristic.hpp"
#include "layoutkernel/layered/ordering/BarycenterPortDistributor.hpp"
#include "layoutkernel/layered/ordering/ForsterConstraintResolver.hpp"
#include "layoutkernel/layered/ordering/GreedyPortDistributor.hpp"
#include "layoutkernel/layered/ordering/GreedySwitchHeuristic.hpp"
#include "layoutkernel/layered/ordering/LayerSweepTypeDecider.hpp"
#include "layoutkernel/layered/ordering/MedianHeuristic.hpp"
#include "layoutkernel/layered/ordering/ModelOrderBarycenterHeuristic.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

#include <atomic>

namespace layout {

namespace {

// Keeps the creator in a function-local static, which is built on first use, so a registration
// made during static initialisation of another file still finds it ready.
std::atomic<GreedySwitchHeuristicCreator>& greedySwitchCreator() {
    static std::atomic<GreedySwitchHeuristicCreator> creator{nullptr};
    return creator;
}

} // namespace

void registerGreedySwitchHeuristic(GreedySwitchHeuristicCreator creator) {
    // The release store pairs with the acquire load in the constructor. Holders built earlier keep
    // the heuristic they already have.
    greedySwitchCreator().store(creator, std::memory_order_release);
}

// Defined here because the header only forward-declares LayerSweepTypeDecider, and destroying the
// unique_ptr to it needs the complete type.
GraphInfoHolder::~GraphInfoHolder() = default;

GraphInfoHolder::GraphInfoHolder(LGraph& lGraph, SweepCrossMinType variant,
                                 const std::vector<std::shared_ptr<GraphInfoHolder>>& holders,
                                 CrossMinType type)
    : graph(&lGraph), positions(std::make_shared<SharedIntArray>()), crossMinType(type) {
    nodeOrder = graph->toNodeArray();

    if (LNode* parentOfGraph = graph->getParentNode()) {
        parentPresent = true;
        parentNodeRef = parentOfGraph->shared();
        LGraph* outer = parentOfGraph->getGraph();
        // The outer graph's id serves as its index in holders, so it must be in range. Otherwise
        // parentHolder stays empty while parentPresent remains true: hasParent() can be true
        // although parentGraphData() returns null.
        if (outer && outer->id >= 0 && outer->id < static_cast<std::int64_t>(holders.size()))
            parentHolder = holders[static_cast<std::size_t>(outer->id)];
    }

    externalPorts = graphPropertiesOf(*graph).has(GraphProperties::EXTERNAL_PORTS);

    crossingsCounter = std::make_unique<AllCrossingsCounter>(nodeOrder);

    Value randomValue;
    std::shared_ptr<Random> random;
    // Both variables stay empty unless the graph stores a shared Random. randomValue is the same
    // entry in the form the heuristics take.
    if (const Value* stored = graph->find(InternalProperties::RANDOM.id()))
        if (auto r = stored->as<std::shared_ptr<Random>>()) {
            random = *r;
            randomValue = *stored;
        }
    bool forceModelOrder = false;
    if (const Value* stored =
            graph->find(LayeredOptions::CROSSING_MINIMIZATION_FORCE_NODE_MODEL_ORDER.id()))
        forceModelOrder = stored->as<bool>().value_or(false);

    if (variant == SweepCrossMinType::GREEDY_SWITCH) {
        distributor = std::make_shared<GreedyPortDistributor>();
        // A registered greedy switch heuristic plugs in here; else the kernel's own.
        GreedySwitchHeuristicCreator creator =
            greedySwitchCreator().load(std::memory_order_acquire);
        // A null creator and a creator that returns null both lead to
        // GreedySwitchHeuristic::create below.
        std::shared_ptr<GreedySwitchSweepHeuristic> greedy =
            creator ? creator(crossMinType, *this) : nullptr;
        heuristic = greedy ? greedy : GreedySwitchHeuristic::create(crossMinType, *this);
    } else {
        const auto layers = static_cast<std::int64_t>(nodeOrder.size());
        std::shared_ptr<AbstractBarycenterPortDistributor> barycenterDistributor;
        // With a Random present this draws one boolean, for the median variant as well as the
        // barycenter one. Adding, removing or moving a draw changes what later users of the same
        // Random get. Without a Random the node-relative distributor is used.
        if (!random || random->nextBoolean())
            barycenterDistributor = std::make_shared<NodeRelativePortDistributor>(layers);
        else
            barycenterDistributor = std::make_shared<LayerTotalPortDistributor>(layers);
        distributor = barycenterDistributor;
        if (variant == SweepCrossMinType::BARYCENTER) {
            auto constraintResolver = std::make_shared<ForsterConstraintResolver>(nodeOrder);
            // A plain pointer for the walk only: the holder does not own the resolver and relies
            // on the heuristic, which is given the shared pointer, to keep it alive. For the other
            // variants it stays null and the walk skips it.
            resolver = constraintResolver.get();
            if (forceModelOrder)
                heuristic = std::make_shared<ModelOrderBarycenterHeuristic>(
                    constraintResolver, randomValue, barycenterDistributor);
            else
                heuristic = std::make_shared<BarycenterHeuristic>(constraintResolver, randomValue,
                                                                  barycenterDistributor);
        } else {
            heuristic = std::make_shared<MedianHeuristic>(randomValue);
        }
    }

    // The walk must come before useBottomUp() because it feeds the type decider. Until the next
    // line has run, dontSweepInto() reports false.
    initializeByTraversal();
    useBottomUp = layerSweepTypeDecider().useBottomUp();
}

// Creates the decider on first request, so the walk and the later decision work on the same object
// and its collected data.
LayerSweepTypeDecider& GraphInfoHolder::layerSweepTypeDecider() {
    if (!decider)
        decider = std::make_unique<LayerSweepTypeDecider>(*this);
    return *decider;
}

LNode& GraphInfoHolder::parent() {
    if (auto node = parentNodeRef.lock())
        return *node;
    // Created once and then reused, so repeated calls return the same node. It also stands in when
    // the weak reference to a real parent has expired.
    if (!placeholderParent)
        placeholderParent = std::make_shared<LNode>();
    return *placeholderParent;
}

const std::optional<SweepCopy>& GraphInfoHolder::getBestSweep() const {
    // A deterministic heuristic reads the slot set by setCurrentlyBestNodeAndPortOrder, others the
    // one set by setBestNodeNPortOrder. Either may be empty.
    return heuristic->isDeterministic() ? currentlyBest : best;
}

// Two layers holding a, b and c give "[[a, b], [c]]", and an empty order gives "[]".
std::string GraphInfoHolder::description() const {
    std::string text = "[";
    for (std::size_t l = 0; l < nodeOrder.size(); ++l) {
        if (l > 0)
            text += ", ";
        text += "[";
        for (std::size_t n = 0; n < nodeOrder[l].size(); ++n) {
            if (n > 0)
                text += ", ";
            text += nodeOrder[l][n]->toString();
        }
        text += "]";
    }
    return text + "]";
}

void GraphInfoHolder::initAtNodeLevel(int l, int n, const NodeOrder& order) {
    if (l < 0 || l >= static_cast<int>(order.size()))
        return;
    const auto& layer = order[static_cast<std::size_t>(l)];
    if (n < 0 || n >= static_cast<int>(layer.size()))
        return;
    // Children are appended in walk order, layer by layer and then by position in the layer.
    if (LGraph* nested = layer[static_cast<std::size_t>(n)]->getNestedGraph())
        children.push_back(nested);
}

void GraphInfoHolder::initAtPortLevel(int, int, int, const NodeOrder&) {
    ++nPorts;
}

void GraphInfoHolder::initAfterTraversal() {
    // Replaces the array made in the constructor, now that the walk has counted the ports. A
    // pointer taken from portPositions() before this point refers to the old array.
    positions = std::make_shared<SharedIntArray>(0, static_cast<std::size_t>(nPorts));
}

// Adds to nPorts and children without resetting them, so it is meant to run once per holder; a
// second walk would count each port and list each nested graph twice.
void GraphInfoHolder::initializeByTraversal() {
    AllCrossingsCounter& counter = *crossingsCounter;
    // The casts pick out the participants that need preparing. A null result means this holder has
    // no such object, and its hooks are skipped.
    auto* barycenterDistributor =
        dynamic_cast<AbstractBarycenterPortDistributor*>(distributor.get());
    auto* greedyDistributor = dynamic_cast<GreedyPortDistributor*>(distributor.get());
    auto* barycenter = dynamic_cast<BarycenterHeuristic*>(heuristic.get());
    auto* greedySwitch = dynamic_cast<GreedySwitchSweepHeuristic*>(heuristic.get());
    LayerSweepTypeDecider& typeDecider = layerSweepTypeDecider();
    const NodeOrder& order = nodeOrder;

    for (int l = 0; l < static_cast<int>(order.size()); ++l) {
        const auto& layer = order[static_cast<std::size_t>(l)];
        typeDecider.initAtLayerLevel(l, order);
        if (resolver)
            resolver->initAtLayerLevel(l, order);
        if (barycenter)
            barycenter->initAtLayerLevel(l, order);
        if (greedySwitch) {
            // An empty layer has no node through which to reach its Layer. The id is set here as
            // well as in GreedySwitchHeuristic's own hook, since a registered heuristic may
            // inherit the base hook, which does nothing.
            if (!layer.empty())
                if (Layer* owner = layer.front()->getLayer())
                    owner->id = l;
            greedySwitch->initAtLayerLevel(l, order);
        }
        for (int n = 0; n < static_cast<int>(layer.size()); ++n) {
            const LNode& node = *layer[static_cast<std::size_t>(n)];
            initAtNodeLevel(l, n, order);
            counter.initAtNodeLevel(l, n, order);
            typeDecider.initAtNodeLevel(l, n, order);
            if (barycenterDistributor)
                barycenterDistributor->initAtNodeLevel(l, n, order);
            if (greedyDistributor)
                greedyDistributor->initAtNodeLevel(l, n, order);
            if (resolver)
                resolver->initAtNodeLevel(l, n, order);
            for (int p = 0; p < static_cast<int>(node.ports.size()); ++p) {
                const LPort& port = *node.ports[static_cast<std::size_t>(p)];
                initAtPortLevel(l, n, p, order);
                counter.initAtPortLevel(l, n, p, order);
                if (barycenterDistributor)
                    barycenterDistributor->initAtPortLevel(l, n, p, order);
                if (greedySwitch)
                    greedySwitch->initAtPortLevel(l, n, p, order);
                // The edge index runs on across both lists: with two incoming and three outgoing
                // edges, the incoming ones get 0 and 1 and the outgoing ones 2 to 4.
                int e = 0;
                for (const auto* edges : {&port.incomingEdges, &port.outgoingEdges})
                    for (const auto& edge : *edges)
                        counter.initAtEdgeLevel(l, n, p, e++, *edge, order);
            }
        }
    }

    // These hooks run after the whole walk because the ones that size arrays by port count need
    // the final total.
    initAfterTraversal();
    counter.initAfterTraversal();
    if (barycenterDistributor)
        barycenterDistributor->initAfterTraversal();
    if (greedyDistributor)
        greedyDistributor->initAfterTraversal();
    if (barycenter)
        barycenter->initAfterTraversal();
    if (greedySwitch)
        greedySwitch->initAfterTraversal();
}

} // namespace layout
