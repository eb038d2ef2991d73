#pragma once
// The contracts that tie a layer sweep together: a heuristic that orders one layer against its
// already ordered neighbour, a distributor that orders the ports of one layer's nodes, and the
// marker for everything a graph information holder prepares with one walk over its layers,
// nodes, ports and edges.
//
// The walk calls its preparation hooks (initAtLayerLevel, initAtNodeLevel, initAtPortLevel,
// initAtEdgeLevel, initAfterTraversal) by name on the concrete types it knows; the marker carries
// no virtual hooks, so a type offers only the steps it needs.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <string_view>
#include <vector>

namespace layout {

/// The working order of one graph level: each layer's nodes, layers in order.
using NodeOrder = std::vector<std::vector<LNodeRef>>;

/// Marks a type that a graph information holder prepares with its walk.
class IInitializable {
public:
    virtual ~IInitializable() = default;
};

/// Orders the free layer of a sweep against the neighbouring layer the sweep comes from.
class ICrossingMinimizationHeuristic : public IInitializable {
public:
    /// True when the sweep may repeat without counting crossings, stopping once no step reports
    /// an improvement.
    virtual bool alwaysImproves() const = 0;
    /// Orders the first layer of a sweep (layer 0 forward, the last layer backward).
    virtual bool setFirstLayerOrder(NodeOrder& order, bool isForwardSweep) = 0;
    /// Reorders the free layer; the result reports an improvement.
    virtual bool minimizeCrossings(NodeOrder& order, int freeLayerIndex, bool isForwardSweep,
                                   bool isFirstSweep) = 0;
    /// False when the sweep should compare several randomised runs.
    virtual bool isDeterministic() const = 0;
};

/// Reorders the ports around the nodes of the layer whose node order was just fixed.
class ISweepPortDistributor : public IInitializable {
public:
    virtual bool distributePortsWhileSweeping(NodeOrder& order, int currentIndex,
                                              bool isForwardSweep) = 0;
};

/// The kind of heuristic a layer sweep is made with.
enum class CrossMinType { BARYCENTER, ONE_SIDED_GREEDY_SWITCH, TWO_SIDED_GREEDY_SWITCH, MEDIAN };

/// The case name as written, used in progress labels.
constexpr std::string_view toString(CrossMinType type) {
    switch (type) {
    case CrossMinType::BARYCENTER:
        return "BARYCENTER";
    case CrossMinType::ONE_SIDED_GREEDY_SWITCH:
        return "ONE_SIDED_GREEDY_SWITCH";
    case CrossMinType::TWO_SIDED_GREEDY_SWITCH:
        return "TWO_SIDED_GREEDY_SWITCH";
    case CrossMinType::MEDIAN:
        return "MEDIAN";
    }
    return "";
}

/// Which heuristic and distributor a graph information holder builds.
enum class SweepCrossMinType { BARYCENTER, MEDIAN, GREEDY_SWITCH, INTERACTIVE, NONE };

constexpr SweepCrossMinType mapCrossMinType(CrossMinType type) {
    switch (type) {
    case CrossMinType::BARYCENTER:
        return SweepCrossMinType::BARYCENTER;
    case CrossMinType::ONE_SIDED_GREEDY_SWITCH:
    case CrossMinType::TWO_SIDED_GREEDY_SWITCH:
        return SweepCrossMinType::GREEDY_SWITCH;
    case CrossMinType::MEDIAN:
        return SweepCrossMinType::MEDIAN;
    }
    return SweepCrossMinType::MEDIAN;
}

using org_zeroduz_dav_alg_layered_p3order_counting_IInitializable = IInitializable;
using org_zeroduz_dav_alg_layered_p3order_ICrossingMinimizationHeuristic =
    ICrossingMinimizationHeuristic;
using org_zeroduz_dav_alg_layered_p3order_ISweepPortDistributor = ISweepPortDistributor;
using org_zeroduz_dav_alg_layered_p3order_CrossMinType = CrossMinType;
using org_zeroduz_dav_alg_layered_p3order_LayerSweepCrossingMinimizer_CrossMinType =
    SweepCrossMinType;

} // namespace layout
