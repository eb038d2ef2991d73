#pragma once
// The self loops of one node as the self-loop processors see them: the holder attached to the
// node, the hyper loops (self loops connected through shared ports), the label block of each
// hyper loop, and wrappers of the loop edges and loop ports.
//
// Ownership: the node owns its holder (a property value). The holder owns its hyper loops, loop
// ports and loop edges; a hyper loop owns its label block. Loop ports and loop edges hold their
// graph port and edge strongly, because a hidden port leaves its node and a self-loop edge leaves
// its ports between pre- and post-processing, and nothing else keeps them alive then. Every other
// reference (loop to holder, edge to loop, port to edge, block to reference port) is plain.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace layout {

class SelfLoopHolder;
class SelfHyperLoop;
class SelfLoopEdge;
class SelfLoopPort;

/// The shape of a hyper loop by the sides its ports occupy.
enum class SelfLoopType { ONE_SIDE, TWO_SIDES_CORNER, TWO_SIDES_OPPOSING, THREE_SIDES, FOUR_SIDES };

/// The type of a loop whose ports occupy these sides; none for an empty set or one that holds
/// UNDEFINED.
std::optional<SelfLoopType> selfLoopTypeFromPortSides(const std::set<PortSide>& sides);

/// Per port side (indexed by the side's ordinal), the number of routing slots a node's loops use.
class RoutingSlotCountArray {
public:
    std::array<std::int64_t, 5> storage{};
    std::int64_t& operator[](int index) { return storage.at(static_cast<std::size_t>(index)); }
    std::int64_t operator[](int index) const { return storage.at(static_cast<std::size_t>(index)); }
};

/// A port that carries self loops.
class SelfLoopPort {
public:
    explicit SelfLoopPort(LPortRef port);

    LPort& getLPort() const { return *lPort; }
    const LPortRef& getLPortRef() const { return lPort; }
    bool hadOnlySelfLoops() const { return hadOnlySelfLoopsValue; }
    const std::vector<SelfLoopEdge*>& getIncomingSLEdges() const { return incomingSLEdges; }
    const std::vector<SelfLoopEdge*>& getOutgoingSLEdges() const { return outgoingSLEdges; }
    bool isHidden() const { return hiddenValue; }
    void setHidden(bool hidden) { hiddenValue = hidden; }
    /// Incoming self-loop edges minus outgoing ones.
    int getSLNetFlow() const {
        return static_cast<int>(incomingSLEdges.size()) - static_cast<int>(outgoingSLEdges.size());
    }

    LPortRef lPort;
    bool hadOnlySelfLoopsValue = false;
    std::vector<SelfLoopEdge*> incomingSLEdges;
    std::vector<SelfLoopEdge*> outgoingSLEdges;
    bool hiddenValue = false;
};

/// One self-loop edge.
class SelfLoopEdge {
public:
    /// Registers itself with the source's outgoing and the target's incoming loop edges.
    SelfLoopEdge(LEdgeRef edge, SelfLoopPort& source, SelfLoopPort& target);

    LEdge& getLEdge() const { return *lEdge; }
    SelfHyperLoop* getSLHyperLoop() const { return slHyperLoop; }
    SelfLoopPort& getSLSource() const { return *slSource; }
    SelfLoopPort& getSLTarget() const { return *slTarget; }
    /// The side of the label block of the edge's loop; UNDEFINED without loop or block.
    PortSide getLabelSide() const;
    /// Whether at least one label of the edge is set to be drawn inline.
    bool isInline() const;

    LEdgeRef lEdge;
    SelfHyperLoop* slHyperLoop = nullptr;
    SelfLoopPort* slSource;
    SelfLoopPort* slTarget;
};

/// The labels of all edges of one hyper loop, treated as one block.
class SelfHyperLoopLabels {
public:
    enum class Alignment { CENTER, LEFT, RIGHT, TOP };

    /// Reads the layout direction and the label spacing from the loop's node and graph.
    explicit SelfHyperLoopLabels(const SelfHyperLoop& loop);

    /// Appends the labels and grows the block by each.
    void addLLabels(const std::vector<LLabelRef>& labels);
    /// Measures the block again from its labels; the manager and the width do not change the
    /// outcome (no label is shortened).
    void applyLabelManagement(const Value& labelManager, double width);
    /// Gives every label its final position: the block's layout plus offset.
    void applyPlacement(const KVector& offset);

    const std::vector<LLabelRef>& getLLabels() const { return lLabels; }
    KVector& getSize() { return size; }
    KVector& getPosition() { return position; }
    PortSide getSide() const { return side; }
    void setSide(PortSide s) { side = s; }
    Alignment getAlignment() const { return alignment; }
    void setAlignment(Alignment a) { alignment = a; }
    SelfLoopPort* getAlignmentReferenceSLPort() const { return alignmentReferenceSLPort; }
    void setAlignmentReferenceSLPort(SelfLoopPort* port) { alignmentReferenceSLPort = port; }
    Direction getLayoutDirection() const { return layoutDirection; }
    double getLabelLabelSpacing() const { return labelLabelSpacing; }

    std::int64_t id = 0;
    std::vector<LLabelRef> lLabels;
    KVector size;
    KVector position;
    Direction layoutDirection = Direction::RIGHT;
    double labelLabelSpacing = 0;
    PortSide side = PortSide::UNDEFINED;
    Alignment alignment = Alignment::CENTER;
    SelfLoopPort* alignmentReferenceSLPort = nullptr;
};

/// A maximal group of self loops of one node connected through shared ports.
class SelfHyperLoop {
public:
    explicit SelfHyperLoop(SelfLoopHolder& holder) : slHolder(&holder) {}

    SelfLoopHolder& getSLHolder() const { return *slHolder; }
    const std::vector<SelfLoopPort*>& getSLPorts() const { return slPorts; }
    /// The loop's edges in the order they joined.
    const std::vector<SelfLoopEdge*>& getSLEdges() const { return slEdges; }
    SelfHyperLoopLabels* getSLLabels() const { return slLabels.get(); }
    std::optional<SelfLoopType> getSelfLoopType() const { return selfLoopType; }

    void addSelfLoopEdge(SelfLoopEdge& edge);
    /// Groups the loop's ports by their present side and derives the loop's type from them.
    void computePortsPerSide();
    /// The ports per side; empty before computePortsPerSide.
    std::map<PortSide, std::vector<SelfLoopPort*>> getSLPortsBySide() const;
    /// The loop's ports on one side; empty when there are none.
    const std::vector<SelfLoopPort*>& getSLPortsBySide(PortSide side) const;
    bool hasSLPortsOnSide(PortSide side) const;
    /// Stable sort of the loop's ports; before(a, b) is true when a comes first.
    template <typename Before> void sortSLPorts(Before before) {
        std::stable_sort(slPorts.begin(), slPorts.end(), before);
    }

    SelfLoopPort* getLeftmostPort() const { return leftmostPort; }
    void setLeftmostPort(SelfLoopPort& port) { leftmostPort = &port; }
    SelfLoopPort* getRightmostPort() const { return rightmostPort; }
    void setRightmostPort(SelfLoopPort& port) { rightmostPort = &port; }
    void addOccupiedPortSide(PortSide side) { occupiedPortSides.insert(side); }
    const std::set<PortSide>& getOccupiedPortSides() const { return occupiedPortSides; }
    std::int64_t getRoutingSlot(PortSide side) const {
        return routingSlot.at(static_cast<std::size_t>(ordinal(side)));
    }
    /// Stores the slot and raises the holder's count of the side to at least slot + 1.
    void setRoutingSlot(PortSide side, std::int64_t slot);

    SelfLoopHolder* slHolder;
    std::vector<SelfLoopPort*> slPorts;
    std::vector<SelfLoopEdge*> slEdges;
    std::unordered_set<const SelfLoopEdge*> slEdgeSet; // membership of slEdges only
    std::unique_ptr<SelfHyperLoopLabels> slLabels;
    std::optional<SelfLoopType> selfLoopType;
    std::optional<std::map<PortSide, std::vector<SelfLoopPort*>>> slPortsBySide;
    SelfLoopPort* leftmostPort = nullptr;
    SelfLoopPort* rightmostPort = nullptr;
    std::set<PortSide> occupiedPortSides;
    std::array<std::int64_t, 5> routingSlot{};
};

/// The self-loop data of one node, attached to it as its self-loop holder property.
class SelfLoopHolder : public Object {
public:
    explicit SelfLoopHolder(LNode& node);

    /// Builds the node's holder, attaches it to the node and returns it.
    static std::shared_ptr<SelfLoopHolder> install(LNode& node);
    /// Whether the node is a normal node with at least one outgoing self loop.
    static bool needsSelfLoopProcessing(const LNode& node);
    /// The holder attached to the node, or null when it carries none (or something else).
    static SelfLoopHolder* of(const LNode& node);

    LNode* getLNode() const { return lNode.lock().get(); }
    const std::vector<std::unique_ptr<SelfHyperLoop>>& getSLHyperLoops() const {
        return slHyperLoops;
    }
    const std::vector<std::unique_ptr<SelfLoopPort>>& getSLPortValues() const {
        return slPortsList;
    }
    /// The loop port of a graph port, or null.
    SelfLoopPort* getSLPort(const LPort& port) const;
    RoutingSlotCountArray& getRoutingSlotCount() { return routingSlotCountArray; }
    bool arePortsHidden() const { return portsHiddenValue; }
    void setPortsHidden(bool hidden) { portsHiddenValue = hidden; }

    std::weak_ptr<LNode> lNode;
    std::vector<std::unique_ptr<SelfHyperLoop>> slHyperLoops;
    std::vector<std::unique_ptr<SelfLoopPort>> slPortsList;
    std::unordered_map<const LPort*, SelfLoopPort*> slPortsMap; // lookups only, never walked
    std::vector<std::unique_ptr<SelfLoopEdge>> slEdges;
    bool portsHiddenValue = false;
    RoutingSlotCountArray routingSlotCountArray;

private:
    SelfLoopPort& portFor(LPort& port);
    void initialize(LNode& node);
};

/// Calls `visit(node, holder)` for every normal node of the graph, layer by layer, that holds
/// self loops: the walk every self-loop phase makes.
template <typename Visit> void forEachSelfLoopHolder(LGraph& graph, Visit&& visit) {
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->getNodes()) {
            if (node->type != NodeType::normal)
                continue;
            if (SelfLoopHolder* holder = SelfLoopHolder::of(*node))
                visit(*node, *holder);
        }
}

} // namespace layout
