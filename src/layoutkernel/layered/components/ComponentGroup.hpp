#pragma once
// Components of a graph with external ports, grouped so that no two of them claim the same
// place around a group's centre (by the sides of the drawing their external ports lie on).

#include "layoutkernel/layered/components/ComponentsCompactionModel.hpp"

#include <map>
#include <vector>

namespace layout {

class ComponentGroup {
public:
    ComponentGroup() = default;
    virtual ~ComponentGroup() = default;

    /// Adds the component when no component already in the group blocks it.
    virtual bool add(const LGraphRef& component);
    virtual bool canAdd(const LGraph& component) const;
    /// The side sets held, each once.
    std::vector<PortSideSet> getPortSides() const;
    std::vector<LGraphRef> getComponents() const;
    std::vector<LGraphRef> getComponents(PortSideSet sides) const;
    /// Whether some held side set contains the side.
    bool hasSide(PortSide side) const;

    /// A component with the key's sides may not join a group holding any of the listed sets.
    static const std::map<unsigned, std::vector<PortSideSet>>& constraints();

    /// By side set, in the order first added.
    std::vector<std::pair<PortSideSet, std::vector<LGraphRef>>> components;

protected:
    bool blockedBy(const std::map<unsigned, std::vector<PortSideSet>>& table,
                   const LGraph& component) const;
    void store(const LGraphRef& component);
};

/// A group whose members also respect the order they came in: a further table of conflicts
/// that depends on which component came first.
class ModelOrderComponentGroup : public ComponentGroup {
public:
    bool add(const LGraphRef& component) override;
    bool canAdd(const LGraph& component) const override;
    const std::vector<LGraphRef>& getComponentOrder() const { return componentOrder; }

    static const std::map<unsigned, std::vector<PortSideSet>>& modelOrderConstraints();

    std::vector<LGraphRef> componentOrder;
};

} // namespace layout
