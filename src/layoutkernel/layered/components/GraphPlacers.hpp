#pragma once
// Put the laid-out connected components of a layered graph back together: in rows, or in groups
// by the sides of their external ports, optionally compacted, and move their nodes back into the
// graph that was split.

#include "layoutkernel/layered/components/ComponentGroup.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <memory>
#include <vector>

namespace layout {

class AbstractGraphPlacer {
public:
    virtual ~AbstractGraphPlacer() = default;
    virtual void combine(const std::vector<LGraphRef>& components, LGraph& target);
    /// Moves the source's nodes into the destination, translated by the offset plus the
    /// source's own offset.
    virtual void moveGraphs(LGraph& destination, const std::vector<LGraphRef>& sources,
                            double offsetx, double offsety);
    virtual void moveGraph(LGraph& destination, LGraph& source, double offsetx, double offsety);
    /// Translates the graph's content; its nodes stay and its offset is not touched.
    virtual void offsetGraphs(const std::vector<LGraphRef>& graphs, double offsetx, double offsety);
    virtual void offsetGraph(LGraph& graph, double offsetx, double offsety);
};

/// Rows of a width derived from the components' total area and the aspect ratio.
class SimpleRowGraphPlacer : public AbstractGraphPlacer {
public:
    void combine(const std::vector<LGraphRef>& components, LGraph& target) override;
    /// The components are placed in the order received.
    virtual void sortComponents(std::vector<LGraphRef>& components, LGraph& target);
    virtual void placeComponents(const std::vector<LGraphRef>& components, LGraph& target,
                                 double maxRowWidth, double componentSpacing);
};

/// Rows steered by the sides of the components' external ports, in the order received.
class ModelOrderRowGraphPlacer : public SimpleRowGraphPlacer {
public:
    void placeComponents(const std::vector<LGraphRef>& components, LGraph& target,
                         double maxRowWidth, double componentSpacing) override;
};

/// Components in groups, each laid out around a centre by the sides of their external ports.
class ComponentGroupGraphPlacer : public AbstractGraphPlacer {
public:
    void combine(const std::vector<LGraphRef>& components, LGraph& target) override;
    virtual void addComponent(const LGraphRef& component);
    /// Arranges the group from (0, 0); returns its size.
    virtual KVector placeComponents(const ComponentGroup& group, double spacing);
    virtual KVector placeComponentsHorizontally(const std::vector<LGraphRef>& components,
                                                double spacing);
    virtual KVector placeComponentsVertically(const std::vector<LGraphRef>& components,
                                              double spacing);
    virtual KVector placeComponentsInRows(const std::vector<LGraphRef>& components, double spacing);

    std::vector<std::unique_ptr<ComponentGroup>> componentGroups;

protected:
    /// Compaction when asked for with orthogonal routing, then the final move into the target.
    void finish(const std::vector<LGraphRef>& components, LGraph& target, double spacing);
};

/// Groups that keep the components' order, placed one after another by the layout direction.
class ComponentGroupModelOrderGraphPlacer : public ComponentGroupGraphPlacer {
public:
    void combine(const std::vector<LGraphRef>& components, LGraph& target) override;
};

} // namespace layout
