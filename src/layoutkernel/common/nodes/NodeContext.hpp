#pragma once
// One node's and one port's state while node micro layout sizes the node and places its ports
// and labels. Everything is read from the adapters once, changed here, and written back only
// by the final steps.

#include "layoutkernel/common/nodes/Cell.hpp"
#include "layoutkernel/common/nodes/NodeLabelLocation.hpp"
#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/graph/GraphAdapters.hpp"
#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/core/math/Spacing.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace layout {

class NodeContext;

/// One port of the node being laid out. Equal exactly when the ids are.
class PortContext {
public:
    PortContext(NodeContext& nodeContext, std::shared_ptr<PortAdapter> port);

    /// Writes the working position back to the port.
    void applyPortPosition();
    bool operator==(const PortContext& other) const { return id == other.id; }

    std::string id;
    NodeContext* parentNodeContext; // the owner; not owning
    std::shared_ptr<PortAdapter> port;
    KVector portPosition;
    bool labelsNextToPort = false;
    DavMargin portMargin;
    std::shared_ptr<LabelCell> portLabelCell;
};

/// Port contexts by side, each side kept clockwise around the node: north left to right, east
/// top to bottom, south right to left, west bottom to top (by the ports' volatile ids).
class PortContextMultimap {
public:
    using List = std::vector<std::shared_ptr<PortContext>>;

    /// True when a comes strictly before b.
    static bool comesBefore(const PortContext& a, const PortContext& b);
    /// Inserts before every context that does not come strictly before the new one.
    void put(PortSide side, std::shared_ptr<PortContext> context);
    /// The side's ordered list, or null when the side has none.
    const List* operator[](PortSide side) const;
    /// One list per side present, in side order.
    std::vector<List> values() const;
    auto begin() const { return bySide_.begin(); }
    auto end() const { return bySide_.end(); }
    bool empty() const { return bySide_.empty(); }

private:
    std::map<PortSide, List> bySide_;
};

class NodeContext {
public:
    /// Reads every option of the node; the graph is not consulted.
    NodeContext(const GraphAdapter* parentGraph, std::shared_ptr<NodeAdapter> node);

    /// The side's own alignment when the node sets it, else the node's default alignment.
    PortAlignment getPortAlignment(PortSide side) const;
    /// Writes the working size back to the node.
    void applyNodeSize();
    /// The side's port contexts (empty when none).
    const PortContextMultimap::List& portsOf(PortSide side) const;

    std::shared_ptr<NodeAdapter> node;
    KVector nodeSize;
    bool topdownLayout = false;
    bool treatAsCompoundNode = false;
    SizeConstraint sizeConstraints;
    SizeOptions sizeOptions;
    PortConstraints portConstraints = PortConstraints::undefined;
    PortLabelPlacement portLabelsPlacement;
    bool portLabelsTreatAsGroup = true;
    NodeLabelPlacement nodeLabelPlacement;
    std::shared_ptr<DavPadding> nodeLabelsPadding;
    double nodeLabelSpacing = 0;
    double labelLabelSpacing = 0;
    double labelCellSpacing = 0;
    double portPortSpacing = 0;
    double portLabelSpacingHorizontal = 0;
    double portLabelSpacingVertical = 0;
    std::shared_ptr<DavMargin> surroundingPortMargins;
    PortContextMultimap portContexts;
    std::shared_ptr<StripContainerCell> nodeContainer;
    std::shared_ptr<StripContainerCell> nodeContainerMiddleRow;
    std::shared_ptr<GridContainerCell> insideNodeLabelContainer;
    std::map<PortSide, std::shared_ptr<AtomicCell>> insidePortLabelCells;
    std::map<PortSide, std::shared_ptr<StripContainerCell>> outsideNodeLabelContainers;
    std::map<NodeLabelLocation, std::shared_ptr<LabelCell>> nodeLabelCells;
};

/// Fills a node context's port contexts.
struct PortContextCreator {
    /// Every port with a known side, numbered 0, 1, ... in port order through its volatile id.
    static void createPortContexts(NodeContext& context, bool ignoreInsidePortLabels);
    static void createPortContext(NodeContext& context, std::shared_ptr<PortAdapter> port,
                                  bool createLabelCell);
};

/// The element's value of the option, its default when it sets none, else `fallback` (also
/// when a stored value has another type).
template <typename T>
T readOption(const GraphElementAdapter& element, const Property<T>& option, T fallback) {
    Value stored = element.getPropertyValue(option);
    if (stored.isAbsent()) {
        if (auto d = option.getDefault())
            return *d;
        return fallback;
    }
    if (auto v = stored.template as<T>())
        return *v;
    return fallback;
}

} // namespace layout

template <> struct std::hash<layout::PortContext> {
    std::size_t operator()(const layout::PortContext& c) const noexcept {
        return std::hash<std::string>{}(c.id);
    }
};
