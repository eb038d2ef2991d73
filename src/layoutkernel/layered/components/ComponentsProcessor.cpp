/*
 * Groups the layerless nodes of a graph into connected components by depth-first search, gives
 * each group a graph of its own and chooses the placer that later joins them. split has to run
 * before combine: it resets the node ids that dfs uses as visited marks, starts a search from each
 * node and sets graphPlacer, which combine then uses. The ordering strategy affects both the
 * choice of placer and the order of the returned list, and small helpers translate it to and from
 * its names.
 */
#include "layoutkernel/layered/components/ComponentsProcessor.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/layered/components/ComponentsCompactionModel.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace layout {

namespace {
// Indexed by the enumerator's numeric value, so the order must match ComponentOrderingStrategy. A
// new enumerator also needs the array size and the bound in the enum info below raised.
constexpr std::array<std::string_view, 4> kNames{"NONE", "INSIDE_PORT_SIDE_GROUPS",
                                                 "GROUP_MODEL_ORDER", "MODEL_ORDER"};

// Empty both when the option is not set and when the stored value does not convert to the enum;
// split treats that like NONE.
std::optional<ComponentOrderingStrategy> strategyOf(const LGraph& graph) {
    const Value* stored = graph.find(LayeredOptions::CONSIDER_MODEL_ORDER_COMPONENTS.id());
    return stored ? stored->as<ComponentOrderingStrategy>() : std::nullopt;
}

// Sort key of a component. Nodes without an integer model order are skipped, and a component with
// no such order at all keeps the maximum value and therefore sorts behind the others.
std::int64_t smallestModelOrder(const LGraph& graph) {
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    for (const auto& node : graph.layerlessNodes)
        if (const Value* v = node->find(InternalProperties::MODEL_ORDER.id()))
            if (const std::int64_t* order = v->intValue())
                smallest = std::min(smallest, *order);
    return smallest;
}
} // namespace

const EnumTypeInfo EnumTraits<ComponentOrderingStrategy>::info{
    "ComponentOrderingStrategy", [](std::int64_t r) {
        return r >= 0 && r < 4 ? std::string(kNames[static_cast<std::size_t>(r)])
                               : std::string("?");
    }};

// Matches the exact, case-sensitive name; unknown text gives an empty result instead of a default.
std::optional<ComponentOrderingStrategy>
componentOrderingStrategyFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text)
            return static_cast<ComponentOrderingStrategy>(i);
    return std::nullopt;
}

// Unlike the enum info above, this does no range check, so the argument must be one of the
// declared enumerators.
std::string_view rawValue(ComponentOrderingStrategy s) {
    return kNames[static_cast<std::size_t>(s)];
}

// Falls back to the simple row placer, so combine also works when neither split nor setGraphPlacer
// was called.
AbstractGraphPlacer& ComponentsProcessor::getGraphPlacer() {
    if (!graphPlacer)
        graphPlacer = &simpleRowGraphPlacer;
    return *graphPlacer;
}

std::vector<LGraphRef> ComponentsProcessor::split(LGraph& graph) {
    // Each split starts again from the simple row placer, which discards a placer set earlier. To
    // override the choice made here, call setGraphPlacer after split.
    graphPlacer = &simpleRowGraphPlacer;
    bool separate = graph.getProperty(LayeredOptions::SEPARATE_CONNECTED_COMPONENTS).value_or(true);
    bool extPorts = graphPropertiesOf(graph).has(GraphProperties::EXTERNAL_PORTS);
    const Value* pcValue = graph.find(CoreOptions::PORT_CONSTRAINTS.id());
    std::optional<PortConstraints> pc =
        pcValue ? pcValue->as<PortConstraints>() : std::optional<PortConstraints>();
    bool orderFixed =
        pc && (*pc == PortConstraints::fixedOrder || *pc == PortConstraints::fixedRatio ||
               *pc == PortConstraints::fixedPos);
    std::optional<ComponentOrderingStrategy> strategy = strategyOf(graph);
    std::vector<LGraphRef> result;
    // With separation turned off, or with external ports whose order, ratio or position is fixed,
    // the graph itself is the only result and the simple row placer stays selected.
    if (!separate || (extPorts && orderFixed)) {
        result.push_back(graph.shared());
    } else {
        // dfs takes a nonzero id as visited, so ids left from earlier use would make it skip
        // nodes.
        for (const auto& node : graph.layerlessNodes)
            node->id = 0;
        for (const auto& node : graph.getLayerlessNodes()) {
            // With nodes A, B, C and one edge from A to B, the search from A returns A and B, the
            // one from B returns nothing because B is already marked, and the one from C returns C
            // alone.
            std::optional<Search> found = dfs(node, std::nullopt);
            if (!found)
                continue;
            LGraphRef component = LGraph::create();
            component->copyProperties(graph);
            setExternalPortConnections(*component, found->first);
            component->padding->copy(*graph.padding);
            // Clears the value just copied by copyProperties, so a single component does not
            // inherit the minimum size set for the whole graph.
            component->setProperty(LayeredOptions::NODE_SIZE_MINIMUM, Value());
            for (const auto& member : found->second) {
                component->layerlessNodes.push_back(member);
                member->setGraph(component.get());
            }
            result.push_back(component);
        }
        // Without external ports the simple row placer is kept for every strategy, and the model
        // order then acts only through the sort below.
        if (extPorts) {
            if (strategy == ComponentOrderingStrategy::MODEL_ORDER)
                graphPlacer = &modelOrderRowGraphPlacer;
            else if (strategy == ComponentOrderingStrategy::GROUP_MODEL_ORDER)
                graphPlacer = &componentGroupModelOrderGraphPlacer;
            else
                graphPlacer = &componentGroupGraphPlacer;
        }
    }
    // The sort is stable, so components with equal keys stay in the order in which the search
    // found them. Smallest orders 4, 0, 2 come out as 0, 2, 4.
    if (strategy && *strategy != ComponentOrderingStrategy::NONE)
        std::stable_sort(result.begin(), result.end(), [](const LGraphRef& a, const LGraphRef& b) {
            return smallestModelOrder(*a) < smallestModelOrder(*b);
        });
    return result;
}

std::optional<ComponentsProcessor::Search> ComponentsProcessor::dfs(const LNodeRef& start,
                                                                    std::optional<Search> data) {
    // Passed-in data is dropped here, not returned, when the start node was visited before.
    if (start->id != 0)
        return std::nullopt;
    Search search = data ? std::move(*data) : Search{};
    // Explicit stack, visiting in the order of a recursive search: a frame walks its node's
    // ports, and for each port the sources of incoming edges, then the targets of outgoing ones.
    struct Frame {
        LNode* node;
        std::vector<LNode*> neighbours;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto visit = [&](LNode& node) {
        // Marked on entry, before its neighbours are looked at, so cycles and self-loops cannot
        // put a node on the stack twice.
        node.id = 1;
        search.second.push_back(node.shared());
        if (node.type == NodeType::externalPort)
            if (auto side = node.getProperty(InternalProperties::EXT_PORT_SIDE))
                search.first.insert(*side);
        Frame frame{&node, {}, 0};
        for (const auto& port : node.ports) {
            for (const auto& edge : port->incomingEdges)
                if (LPort* other = edge->getSource())
                    if (LNode* owner = other->getNode())
                        frame.neighbours.push_back(owner);
            for (const auto& edge : port->outgoingEdges)
                if (LPort* other = edge->getTarget())
                    if (LNode* owner = other->getNode())
                        frame.neighbours.push_back(owner);
        }
        stack.push_back(std::move(frame));
    };
    visit(*start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.neighbours.size()) {
            stack.pop_back();
            continue;
        }
        // Advance the index and copy the pointer first: visit pushes onto the stack, which may
        // reallocate it and invalidate the frame reference.
        LNode* next = frame.neighbours[frame.next++];
        // Checked only now, not when the neighbours were gathered, because a deeper branch may
        // have reached this node in the meantime.
        if (next->id == 0)
            visit(*next);
    }
    return search;
}

void ComponentsProcessor::combine(const std::vector<LGraphRef>& components, LGraph& target) {
    getGraphPlacer().combine(components, target);
}

} // namespace layout
