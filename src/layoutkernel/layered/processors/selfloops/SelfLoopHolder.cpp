/*
 * Builds the self-loop data of a node and keeps it up to date for the phases that follow. install
 * attaches a holder, wraps the loop edges and their ports, and groups them by a search over shared
 * ports; labels are gathered into one block per group as edges join. Sides are not known to a
 * group until computePortsPerSide runs, and slots written through setRoutingSlot also update the
 * holder's counts per side.
 */
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/labels/LabelManagementProcessor.hpp"

#include <algorithm>

namespace layout {

// Two sides are opposing when they are north and south or east and west; any other pair, such as
// north and east, is a corner.
std::optional<SelfLoopType> selfLoopTypeFromPortSides(const std::set<PortSide>& sides) {
    if (sides.count(PortSide::UNDEFINED))
        return std::nullopt;
    switch (sides.size()) {
    case 1:
        return SelfLoopType::ONE_SIDE;
    case 2: {
        bool northSouth = sides.count(PortSide::NORTH) && sides.count(PortSide::SOUTH);
        bool eastWest = sides.count(PortSide::EAST) && sides.count(PortSide::WEST);
        return northSouth || eastWest ? SelfLoopType::TWO_SIDES_OPPOSING
                                      : SelfLoopType::TWO_SIDES_CORNER;
    }
    case 3:
        return SelfLoopType::THREE_SIDES;
    case 4:
        return SelfLoopType::FOUR_SIDES;
    default:
        return std::nullopt;
    }
}

// --- SelfLoopPort and SelfLoopEdge ---------------------------------------------------------

SelfLoopPort::SelfLoopPort(LPortRef port) : lPort(std::move(port)) {
    // Taken once at construction, while the port still has its edges, since the loop edges leave
    // it later. An empty edge list passes the test.
    hadOnlySelfLoopsValue = std::all_of(lPort->incomingEdges.begin(), lPort->incomingEdges.end(),
                                        [](const LEdgeRef& e) { return e->isSelfLoop(); }) &&
                            std::all_of(lPort->outgoingEdges.begin(), lPort->outgoingEdges.end(),
                                        [](const LEdgeRef& e) { return e->isSelfLoop(); });
}

// The ports store the address of this object, so it must not move afterwards; the holder keeps it
// behind a unique_ptr. An edge from a port to itself enters both lists of that port.
SelfLoopEdge::SelfLoopEdge(LEdgeRef edge, SelfLoopPort& source, SelfLoopPort& target)
    : lEdge(std::move(edge)), slSource(&source), slTarget(&target) {
    source.outgoingSLEdges.push_back(this);
    target.incomingSLEdges.push_back(this);
}

PortSide SelfLoopEdge::getLabelSide() const {
    if (!slHyperLoop || !slHyperLoop->getSLLabels())
        return PortSide::UNDEFINED;
    return slHyperLoop->getSLLabels()->getSide();
}

bool SelfLoopEdge::isInline() const {
    return std::any_of(lEdge->labels.begin(), lEdge->labels.end(), [](const LLabelRef& label) {
        return label->getProperty(LayeredOptions::EDGE_LABELS_INLINE).value_or(false);
    });
}

// --- SelfHyperLoopLabels -------------------------------------------------------------------

namespace {

// Decides between labels below one another and labels in a row. addLLabels and applyPlacement both
// ask it, so the block's size and the label positions follow the same layout.
bool stacked(Direction d) {
    return d == Direction::RIGHT || d == Direction::LEFT;
}

} // namespace

// Without a node or graph the defaults stay: direction RIGHT and spacing 0.
SelfHyperLoopLabels::SelfHyperLoopLabels(const SelfHyperLoop& loop) {
    LNode* node = loop.getSLHolder().getLNode();
    LGraph* graph = node ? node->getGraph() : nullptr;
    if (graph) {
        auto d = valueOf(*graph, LayeredOptions::DIRECTION).as<Direction>();
        layoutDirection = d.value_or(Direction::RIGHT);
    }
    if (node && graph)
        labelLabelSpacing =
            LGraphUtil::getIndividualOrInheritedDouble(*node, LayeredOptions::SPACING_LABEL_LABEL);
}

// Labels of 30 by 10 and 20 by 12 with spacing 2 make a block of 30 by 24 when stacked and 52 by
// 12 in a row. The gap is added for each label but the first, also across calls, because a loop
// adds its edges one at a time.
void SelfHyperLoopLabels::addLLabels(const std::vector<LLabelRef>& labels) {
    for (const auto& label : labels) {
        lLabels.push_back(label);
        const KVector& s = label->getSize();
        bool more = lLabels.size() >= 2;
        if (stacked(layoutDirection)) {
            size.x = std::max(size.x, s.x);
            size.y += s.y;
            if (more)
                size.y += labelLabelSpacing;
        } else {
            size.x += s.x;
            size.y = std::max(size.y, s.y);
            if (more)
                size.x += labelLabelSpacing;
        }
    }
}

void SelfHyperLoopLabels::applyLabelManagement(const Value& labelManager, double width) {
    bool sideBySide = layoutDirection == Direction::DOWN || layoutDirection == Direction::UP;
    std::shared_ptr<Object> manager;
    if (const std::shared_ptr<Object>* object = labelManager.objectValue())
        manager = *object;
    KVector measured = LabelManagementProcessor::doManageLabels(manager, lLabels, width,
                                                                labelLabelSpacing, sideBySide);
    // The measured size replaces the sum kept by addLLabels instead of adding to it.
    size.x = measured.x;
    size.y = measured.y;
}

void SelfHyperLoopLabels::applyPlacement(const KVector& offset) {
    if (stacked(layoutDirection)) {
        double y = position.y;
        for (const auto& label : lLabels) {
            const KVector& s = label->getSize();
            double x;
            // The first match wins, so on the east side labels start at the left whatever the
            // alignment. For a block at x 100 of width 30, a label of width 20 goes to 100, 110
            // or, centred, 105.
            if (alignment == Alignment::LEFT || side == PortSide::EAST)
                x = position.x;
            else if (alignment == Alignment::RIGHT || side == PortSide::WEST)
                x = position.x + size.x - s.x;
            else
                x = position.x + (size.x - s.x) * 0.5;
            label->getPosition().set(x + offset.x, y + offset.y);
            y += s.y + labelLabelSpacing;
        }
    } else {
        double x = position.x;
        for (const auto& label : lLabels) {
            const KVector& s = label->getSize();
            // On the north side labels of unequal height line up at the block's larger y edge,
            // elsewhere at its smaller one.
            double y = side == PortSide::NORTH ? position.y + size.y - s.y : position.y;
            label->getPosition().set(x + offset.x, y + offset.y);
            x += s.x + labelLabelSpacing;
        }
    }
}

// --- SelfHyperLoop -------------------------------------------------------------------------

void SelfHyperLoop::addSelfLoopEdge(SelfLoopEdge& edge) {
    // The grouping search meets an edge from both of its ends; without this check its labels would
    // be added to the block twice.
    if (!slEdgeSet.insert(&edge).second)
        return;
    slEdges.push_back(&edge);
    edge.slHyperLoop = this;
    for (SelfLoopPort* port : {edge.slSource, edge.slTarget})
        if (std::find(slPorts.begin(), slPorts.end(), port) == slPorts.end())
            slPorts.push_back(port);
    if (!edge.lEdge->labels.empty()) {
        // The block is created with the first label, so a loop without labels keeps a null
        // slLabels, which callers must test for.
        if (!slLabels)
            slLabels = std::make_unique<SelfHyperLoopLabels>(*this);
        slLabels->addLLabels(edge.lEdge->labels);
    }
}

// Records the sides the ports have at this moment, replacing any earlier grouping. It must run
// again after port sides change, or the groups and the type go stale.
void SelfHyperLoop::computePortsPerSide() {
    std::map<PortSide, std::vector<SelfLoopPort*>> bySide;
    std::set<PortSide> sides;
    for (SelfLoopPort* port : slPorts) {
        bySide[port->lPort->side].push_back(port);
        sides.insert(port->lPort->side);
    }
    slPortsBySide = std::move(bySide);
    selfLoopType = selfLoopTypeFromPortSides(sides);
}

std::map<PortSide, std::vector<SelfLoopPort*>> SelfHyperLoop::getSLPortsBySide() const {
    return slPortsBySide ? *slPortsBySide : std::map<PortSide, std::vector<SelfLoopPort*>>{};
}

const std::vector<SelfLoopPort*>& SelfHyperLoop::getSLPortsBySide(PortSide side) const {
    // Gives the reference something lasting to point to when the side has no ports.
    static const std::vector<SelfLoopPort*> none;
    if (!slPortsBySide)
        return none;
    auto it = slPortsBySide->find(side);
    return it == slPortsBySide->end() ? none : it->second;
}

bool SelfHyperLoop::hasSLPortsOnSide(PortSide side) const {
    return !getSLPortsBySide(side).empty();
}

// Slot 2 raises the side's count to at least 3. Moving the loop to a lower slot later does not
// reduce the count.
void SelfHyperLoop::setRoutingSlot(PortSide side, std::int64_t slot) {
    int index = ordinal(side);
    routingSlot.at(static_cast<std::size_t>(index)) = slot;
    std::int64_t& count = slHolder->routingSlotCountArray[index];
    count = std::max(count, slot + 1);
}

// --- SelfLoopHolder ------------------------------------------------------------------------

SelfLoopHolder::SelfLoopHolder(LNode& node) : lNode(node.shared()) {}

bool SelfLoopHolder::needsSelfLoopProcessing(const LNode& node) {
    if (node.type != NodeType::normal)
        return false;
    // Looking at outgoing edges is enough, since both ends of a self loop lie on this node.
    for (const auto& port : node.ports)
        for (const auto& edge : port->outgoingEdges)
            if (edge->isSelfLoop())
                return true;
    return false;
}

SelfLoopHolder* SelfLoopHolder::of(const LNode& node) {
    const Value* value = node.find(InternalProperties::SELF_LOOP_HOLDER.id());
    if (!value)
        return nullptr;
    const std::shared_ptr<Object>* object = value->objectValue();
    return object ? dynamic_cast<SelfLoopHolder*>(object->get()) : nullptr;
}

SelfLoopPort* SelfLoopHolder::getSLPort(const LPort& port) const {
    auto it = slPortsMap.find(&port);
    return it == slPortsMap.end() ? nullptr : it->second;
}

// Each graph port gets one wrapper, however many loops use it. The wrappers are allocated singly,
// so the pointers in the map and in the edges stay valid while the list grows.
SelfLoopPort& SelfLoopHolder::portFor(LPort& port) {
    if (SelfLoopPort* known = getSLPort(port))
        return *known;
    slPortsList.push_back(std::make_unique<SelfLoopPort>(port.shared()));
    SelfLoopPort* created = slPortsList.back().get();
    slPortsMap.emplace(&port, created);
    return *created;
}

std::shared_ptr<SelfLoopHolder> SelfLoopHolder::install(LNode& node) {
    auto holder = std::make_shared<SelfLoopHolder>(node);
    node.setProperty(InternalProperties::SELF_LOOP_HOLDER, Value(holder));
    holder->initialize(node);
    return holder;
}

// Overwrites the ids of all loop ports with 0 or 1, so code that uses port ids as positions must
// number the ports again afterwards.
void SelfLoopHolder::initialize(LNode& node) {
    for (const auto& edge : node.getOutgoingEdges()) {
        if (!edge->isSelfLoop())
            continue;
        SelfLoopPort& source = portFor(*edge->getSource());
        SelfLoopPort& target = portFor(*edge->getTarget());
        slEdges.push_back(std::make_unique<SelfLoopEdge>(edge, source, target));
    }
    // Port ids serve as visited marks of the grouping search.
    for (const auto& port : slPortsList)
        port->lPort->id = 0;
    // Each port still unmarked starts a new group. Edges p1 to p2, p2 to p3 and p4 to p4 give two
    // loops, one with p1, p2 and p3 and one with p4.
    for (const auto& start : slPortsList) {
        if (start->lPort->id != 0)
            continue;
        auto loop = std::make_unique<SelfHyperLoop>(*this);
        std::vector<SelfLoopPort*> queue{start.get()};
        std::size_t next = 0;
        while (next < queue.size()) {
            SelfLoopPort* port = queue[next++];
            // Ports are marked when taken, not when queued, so two parallel edges queue their far
            // port twice. The second visit is harmless, as addSelfLoopEdge ignores edges it
            // already has.
            port->lPort->id = 1;
            for (SelfLoopEdge* edge : port->outgoingSLEdges) {
                loop->addSelfLoopEdge(*edge);
                if (edge->slTarget->lPort->id == 0)
                    queue.push_back(edge->slTarget);
            }
            for (SelfLoopEdge* edge : port->incomingSLEdges) {
                loop->addSelfLoopEdge(*edge);
                if (edge->slSource->lPort->id == 0)
                    queue.push_back(edge->slSource);
            }
            // Drop the taken front of the queue once it dominates, so a busy node does not
            // keep every port it ever queued.
            if (next > 64 && next > queue.size() / 2) {
                // With 65 of 100 entries taken, 35 remain and move to the front, which is why next
                // restarts at 0. Fewer entries are moved than were taken, so the cost stays in
                // proportion.
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(next));
                next = 0;
            }
        }
        slHyperLoops.push_back(std::move(loop));
    }
}

} // namespace layout
