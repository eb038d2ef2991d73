#pragma once
// Port distribution during a layer sweep: once a layer's node order is fixed, the ports of its
// nodes are sorted by side and by barycenter, the mean rank of the ports their edges reach in
// the neighbouring layer. Two rank schemes exist: node-relative (each fixed node spans one rank
// unit shared by its ports) and layer-total (every port of the fixed layer takes a whole rank).
// The barycenter heuristic reads the same ranks to order the nodes themselves.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"

#include <cstdint>
#include <vector>

namespace layout {

class AbstractBarycenterPortDistributor : public ISweepPortDistributor {
public:
    explicit AbstractBarycenterPortDistributor(std::int64_t numLayers) { init(numLayers); }

    void init(std::int64_t numLayers);
    const std::vector<float>& getPortRanks() const { return portRanks; }
    void setPortRank(std::int64_t index, float value);

    bool distributePortsWhileSweeping(NodeOrder& nodeOrder, int currentIndex,
                                      bool isForwardSweep) override;
    /// Ranks the node's ports of the type after rankSum; returns the rank span consumed.
    virtual float calculatePortRanks(LNode& node, float rankSum, PortType type) = 0;
    void calculatePortRanks(const std::vector<LNodeRef>& layer, PortType type);
    void distributePorts(LNode& node, PortSide side);
    void distributePorts(LNode& node, const std::vector<LPortRef>& ports);
    std::int64_t positionOf(const LNode& node) const;
    void updateNodePositions(const NodeOrder& nodeOrder, int currentIndex);
    void sortPorts(LNode& node);

    void initAtLayerLevel(int l, const NodeOrder& nodeOrder);
    void initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder);
    void initAtPortLevel(int l, int n, int p, const NodeOrder& nodeOrder);
    void initAfterTraversal();

    float rankOfPort(const LPort& port) const;
    float barycenterOf(const LPort& port) const;

protected:
    void ensurePortArraysContain(std::int64_t portId);
    void ensureNodePositionRow(std::int64_t layerId, std::size_t nodeCount);

private:
    void iteratePortsAndCollectInLayerPorts(LNode& node, const std::vector<LPortRef>& ports);
    void calculateInLayerPortsBarycenterValues(LNode& node);
    float dealWithNorthSouthPorts(float absurdlyLargeFloat, const LPort& port, LNode& dummy);

    std::vector<float> portRanks;
    float minBarycenter = 0;
    float maxBarycenter = 0;
    std::vector<std::vector<std::int64_t>> nodePositions;
    std::vector<float> portBarycenter;
    std::vector<LPort*> inLayerPorts;
    std::int64_t nPorts = 0;
};

/// Each fixed node spans one rank unit; its ports share it.
class NodeRelativePortDistributor : public AbstractBarycenterPortDistributor {
public:
    explicit NodeRelativePortDistributor(std::int64_t numLayers = 0)
        : AbstractBarycenterPortDistributor(numLayers) {}
    float calculatePortRanks(LNode& node, float rankSum, PortType type) override;
    using AbstractBarycenterPortDistributor::calculatePortRanks;
};

/// Every port of the fixed layer takes its own whole rank.
class LayerTotalPortDistributor : public AbstractBarycenterPortDistributor {
public:
    explicit LayerTotalPortDistributor(std::int64_t numLayers = 0)
        : AbstractBarycenterPortDistributor(numLayers) {}
    float calculatePortRanks(LNode& node, float rankSum, PortType type) override;
    using AbstractBarycenterPortDistributor::calculatePortRanks;
};

using org_zeroduz_dav_alg_layered_p3order_AbstractBarycenterPortDistributor =
    AbstractBarycenterPortDistributor;
using org_zeroduz_dav_alg_layered_p3order_NodeRelativePortDistributor = NodeRelativePortDistributor;
using org_zeroduz_dav_alg_layered_p3order_LayerTotalPortDistributor = LayerTotalPortDistributor;

} // namespace layout
