#pragma once
// Port distribution for greedy-switch sweeps: walks the ports of one side of each node and
// swaps two neighbours whenever the crossings counter says the swap strictly lowers the
// crossings among their edges, until a whole walk swaps nothing.

#include "layoutkernel/CrossMinInterfaces.hpp"
#include "layoutkernel/CrossingsCounter.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace layout {

class GreedyPortDistributor : public ISweepPortDistributor {
public:
    GreedyPortDistributor();

    bool distributePortsWhileSweeping(NodeOrder& nodeOrder, int currentIndex,
                                      bool isForwardSweep) override;
    void initialize(const NodeOrder& nodeOrder, int currentIndex, bool isForwardSweep);
    bool distributePortsInLayer(const NodeOrder& nodeOrder, int currentIndex, bool isForwardSweep);
    bool distributePortsOnNode(LNode& node, PortSide side);
    bool switchingDecreasesCrossings(LPort& upperPort, LPort& lowerPort);
    void switchPorts(std::vector<LPortRef>& ports, std::size_t i, std::size_t j);
    void initForLayers(const std::vector<LNodeRef>& left, const std::vector<LNodeRef>& right);

    void initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder);
    void initAfterTraversal();

    CrossingsCounter& counter() { return *crossingsCounter; }

private:
    std::unique_ptr<CrossingsCounter> crossingsCounter;
    std::int64_t nPorts = 0;
    std::vector<std::int64_t> portPos;
};

using org_zeroduz_dav_alg_layered_p3order_GreedyPortDistributor = GreedyPortDistributor;

} // namespace layout
