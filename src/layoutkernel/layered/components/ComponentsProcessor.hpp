#pragma once
// Splits a layered graph into its connected components, each laid out on its own, and hands
// them to the placer that puts them together again.

#include "layoutkernel/layered/components/GraphPlacers.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace layout {

/// Whether and how the components follow the order of the input model.
enum class ComponentOrderingStrategy {
    NONE,
    INSIDE_PORT_SIDE_GROUPS,
    GROUP_MODEL_ORDER,
    MODEL_ORDER
};
LAYOUT_DECLARE_ENUM(ComponentOrderingStrategy)
std::optional<ComponentOrderingStrategy> componentOrderingStrategyFromRawValue(std::string_view);
std::string_view rawValue(ComponentOrderingStrategy s);

class ComponentsProcessor {
public:
    /// The external port sides met and the nodes in visiting order.
    using Search = std::pair<PortSideSet, std::vector<LNodeRef>>;

    /// The graphs to lay out, in the order to lay out and place them: the graph itself when it
    /// is not split.
    std::vector<LGraphRef> split(LGraph& graph);
    /// Visits the node's component depth first; absent when the node was visited before.
    std::optional<Search> dfs(const LNodeRef& node, std::optional<Search> data);
    void combine(const std::vector<LGraphRef>& components, LGraph& target);

    AbstractGraphPlacer& getGraphPlacer();
    void setGraphPlacer(AbstractGraphPlacer& placer) { graphPlacer = &placer; }

    ComponentGroupGraphPlacer componentGroupGraphPlacer;
    ComponentGroupModelOrderGraphPlacer componentGroupModelOrderGraphPlacer;
    ModelOrderRowGraphPlacer modelOrderRowGraphPlacer;
    SimpleRowGraphPlacer simpleRowGraphPlacer;
    AbstractGraphPlacer* graphPlacer = nullptr;
};

} // namespace layout
