#pragma once
// How far a node's labels, ports, port labels and the end labels of its edges reach beyond the
// node on each side; written into the node's margin.

#include "layoutkernel/core/graph/GraphAdapters.hpp"
#include "layoutkernel/core/math/DavRectangle.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace layout {

class NodeMarginCalculator {
public:
    explicit NodeMarginCalculator(std::shared_ptr<GraphAdapter> adapter)
        : adapter(std::move(adapter)) {}

    NodeMarginCalculator& excludeLabels() {
        includeLabels = false;
        return *this;
    }
    NodeMarginCalculator& excludePorts() {
        includePorts = false;
        return *this;
    }
    NodeMarginCalculator& excludePortLabels() {
        includePortLabels = false;
        return *this;
    }
    NodeMarginCalculator& excludeEdgeHeadTailLabels() {
        includeEdgeHeadTailLabels = false;
        return *this;
    }

    /// Every node of the graph, with the graph's label spacing.
    void process();
    void process(NodeAdapter& node);
    void process(NodeAdapter& node, double labelSpacing);

    void processEdgeHeadTailLabels(DavRectangle& bounds,
                                   const std::vector<std::shared_ptr<EdgeAdapter>>& outgoing,
                                   const std::vector<std::shared_ptr<EdgeAdapter>>& incoming,
                                   const NodeAdapter& node, const PortAdapter* port,
                                   const std::optional<KVector>& portLabelSpace,
                                   double labelSpacing) const;
    /// Puts the box where a head (incoming) or tail label sits beside the node or port.
    static void computeLabelBox(DavRectangle& box, const LabelAdapter& label, bool incomingEdge,
                                const NodeAdapter& node, const PortAdapter* port,
                                const std::optional<KVector>& portLabelSpace, double labelSpacing);

    bool includeLabels = true;
    bool includePorts = true;
    bool includePortLabels = true;
    bool includeEdgeHeadTailLabels = true;
    std::shared_ptr<GraphAdapter> adapter;

private:
    double labelSpacing() const;
};

} // namespace layout
