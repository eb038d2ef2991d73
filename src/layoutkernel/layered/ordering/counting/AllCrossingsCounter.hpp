#pragma once
// Scores a complete node and port order of one graph level. It is prepared by one walk over
// the level (which numbers every port), then counts as often as asked: between two layers with
// the plain counter, or with the hyperedge counter plus the facing in-layer crossings where a
// port between them carries several edges; plus the outer in-layer crossings of the first and
// last layer and the north/south crossings of layers that hold north/south dummies.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"
#include "layoutkernel/layered/ordering/counting/HyperedgeCrossingsCounter.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace layout {

class AllCrossingsCounter : public IInitializable {
public:
    explicit AllCrossingsCounter(const NodeOrder& graph) { init(graph); }

    virtual void init(const NodeOrder& nodeOrder);
    void initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder);
    void initAtPortLevel(int l, int n, int p, const NodeOrder& nodeOrder);
    void initAtEdgeLevel(int l, int n, int p, int e, const LEdge& edge, const NodeOrder& nodeOrder);
    void initAfterTraversal();

    std::int64_t countAllCrossings(const NodeOrder& currentOrder);
    /// Crossings between layer l and the next one, plus the north/south crossings of layer l.
    std::int64_t countCrossingsAt(int layerIndex, const NodeOrder& currentOrder);

    std::int64_t portCount() const { return nPorts; }
    const std::vector<std::int64_t>& getInLayerEdgeCounts() const { return inLayerEdgeCounts; }

private:
    bool hasLayer(int l) const { return l >= 0 && l < static_cast<int>(hasNorthSouthPorts.size()); }

    std::unique_ptr<CrossingsCounter> crossingCounter;
    std::vector<bool> hasHyperEdgesEastOfIndex;
    std::unique_ptr<HyperedgeCrossingsCounter> hyperedgeCrossingsCounter;
    std::vector<std::int64_t> inLayerEdgeCounts;
    std::vector<bool> hasNorthSouthPorts;
    std::int64_t nPorts = 0;
};

using org_zeroduz_dav_alg_layered_p3order_counting_AllCrossingsCounter = AllCrossingsCounter;

} // namespace layout
