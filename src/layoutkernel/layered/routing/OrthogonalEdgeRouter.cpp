/*
 * Chooses the extra processors an orthogonal layout needs, and in the routing phase sweeps the
 * layers from left to right. The sweep keeps a running x: it places a layer, routes the gap behind
 * it and widens that gap by the number of slots the generator reports. The next layer can only be
 * placed once that number is known. Node y positions must be settled beforehand, because
 * west-to-east routes are derived from them.
 */
#include "layoutkernel/layered/routing/OrthogonalEdgeRouter.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/routing/OrthogonalRoutingGenerator.hpp"

#include <charconv>
#include <cmath>

namespace layout {

namespace {

using IPS = IntermediateProcessorStrategy;
using LP = LayeredPhases;

// The flag in each entry picks the side of the phase: true runs the processor before it, false
// after it.
std::shared_ptr<LayeredConfiguration>
group(std::initializer_list<std::tuple<bool, LP, IPS>> entries) {
    auto c = LayeredConfiguration::create();
    for (const auto& [before, phase, strategy] : entries) {
        if (before)
            c->addBefore(phase, factoryOf(strategy));
        else
            c->addAfter(phase, factoryOf(strategy));
    }
    return c;
}

// Some processors stand in two groups, such as the inverted port processor and the label side
// selector, because either group can be added without the other.
struct Groups {
    std::shared_ptr<LayeredConfiguration> hyperedges =
        group({{true, LP::p4NodePlacement, IPS::HYPEREDGE_DUMMY_MERGER},
               {true, LP::p3NodeOrdering, IPS::INVERTED_PORT_PROCESSOR}});
    std::shared_ptr<LayeredConfiguration> invertedPorts =
        group({{true, LP::p3NodeOrdering, IPS::INVERTED_PORT_PROCESSOR}});
    std::shared_ptr<LayeredConfiguration> northSouth =
        group({{true, LP::p3NodeOrdering, IPS::NORTH_SOUTH_PORT_PREPROCESSOR},
               {false, LP::p5EdgeRouting, IPS::NORTH_SOUTH_PORT_POSTPROCESSOR}});
    std::shared_ptr<LayeredConfiguration> externalPorts =
        group({{true, LP::p3NodeOrdering, IPS::HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR},
               {true, LP::p4NodePlacement, IPS::HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR},
               {false, LP::p5EdgeRouting, IPS::HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER}});
    std::shared_ptr<LayeredConfiguration> selfLoops =
        group({{true, LP::p1CycleBreaking, IPS::SELF_LOOP_PREPROCESSOR},
               {false, LP::p5EdgeRouting, IPS::SELF_LOOP_POSTPROCESSOR},
               {true, LP::p4NodePlacement, IPS::SELF_LOOP_PORT_RESTORER},
               {true, LP::p4NodePlacement, IPS::SELF_LOOP_ROUTER}});
    std::shared_ptr<LayeredConfiguration> hypernodes =
        group({{false, LP::p5EdgeRouting, IPS::HYPERNODE_PROCESSOR}});
    std::shared_ptr<LayeredConfiguration> centerLabels =
        group({{true, LP::p2Layering, IPS::LABEL_DUMMY_INSERTER},
               {true, LP::p4NodePlacement, IPS::LABEL_DUMMY_SWITCHER},
               {true, LP::p4NodePlacement, IPS::LABEL_SIDE_SELECTOR},
               {false, LP::p5EdgeRouting, IPS::LABEL_DUMMY_REMOVER}});
    std::shared_ptr<LayeredConfiguration> endLabels =
        group({{true, LP::p4NodePlacement, IPS::LABEL_SIDE_SELECTOR},
               {true, LP::p4NodePlacement, IPS::END_LABEL_PREPROCESSOR},
               {false, LP::p5EdgeRouting, IPS::END_LABEL_POSTPROCESSOR}});
};

const Groups& groups() {
    // Built on the first call and then shared; the language guarantees a single initialisation
    // even if several threads arrive at once.
    static const Groups shared;
    return shared;
}

// Spacings may arrive as numbers or as numeric text; anything else counts as 0.
double routerSpacingOf(const LGraph& graph, const Property<double>& option) {
    const Value* v = graph.find(option.id());
    if (!v)
        return option.getDefault().value_or(0.0);
    if (const double* d = v->doubleValue())
        return *d;
    if (const std::int64_t* i = v->intValue())
        return static_cast<double>(*i);
    if (const std::string* s = v->stringValue()) {
        double parsed = 0;
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), parsed);
        // Text such as "inf" or "nan" parses without an error, so the finite check is what turns
        // it into 0 and keeps it out of the coordinates.
        return ec == std::errc() && std::isfinite(parsed) ? parsed : 0.0;
    }
    return 0.0;
}

// Tells whether a side of a gap is the graph's border: no layer at all, or a layer made up of west
// and east external ports alone. A single other node makes it an inner layer, while an empty layer
// counts as outer.
bool isOuter(const Layer* layer) {
    if (!layer)
        return true;
    for (const auto& node : layer->nodes) {
        if (node->getType() != NodeType::externalPort)
            return false;
        auto side = node->getProperty(InternalProperties::EXT_PORT_SIDE);
        if (!side || (*side != PortSide::WEST && *side != PortSide::EAST))
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<LayeredConfiguration>
OrthogonalEdgeRouter::getLayoutProcessorConfiguration(LGraph& graph) {
    // Each call fills a new configuration with the groups that match the graph's properties; if
    // none match, it stays empty.
    GraphPropertiesSet props = graphPropertiesOf(graph);
    const Groups& g = groups();
    auto c = LayeredConfiguration::create();
    if (props.has(GraphProperties::HYPEREDGES))
        c->addAll(*g.hyperedges);
    bool feedback = false;
    if (const Value* v = graph.find(LayeredOptions::FEEDBACK_EDGES.id()))
        if (const bool* b = v->boolValue())
            feedback = *b;
    // North-south handling is nested here, so NORTH_SOUTH_PORTS adds its group only together with
    // non-free ports or feedback edges.
    if (props.has(GraphProperties::NON_FREE_PORTS) || feedback) {
        c->addAll(*g.invertedPorts);
        if (props.has(GraphProperties::NORTH_SOUTH_PORTS))
            c->addAll(*g.northSouth);
    }
    if (props.has(GraphProperties::EXTERNAL_PORTS))
        c->addAll(*g.externalPorts);
    if (props.has(GraphProperties::SELF_LOOPS))
        c->addAll(*g.selfLoops);
    if (props.has(GraphProperties::HYPERNODES))
        c->addAll(*g.hypernodes);
    if (props.has(GraphProperties::CENTER_LABELS))
        c->addAll(*g.centerLabels);
    if (props.has(GraphProperties::END_LABELS))
        c->addAll(*g.endLabels);
    return c;
}

void OrthogonalEdgeRouter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Orthogonal edge routing", 1);
    double nodeSpacing = routerSpacingOf(graph, LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS);
    double edgeSpacing = routerSpacingOf(graph, LayeredOptions::SPACING_EDGE_EDGE_BETWEEN_LAYERS);
    double edgeNodeSpacing =
        routerSpacingOf(graph, LayeredOptions::SPACING_EDGE_NODE_BETWEEN_LAYERS);
    OrthogonalRoutingGenerator generator(RoutingDirection::WEST_TO_EAST, edgeSpacing, "phase5");

    double x = 0;
    Layer* left = nullptr;
    // Working on a copy of the list keeps the layers alive and the indices steady, even if
    // graph.layers changes during routing.
    std::vector<LayerRef> layers = graph.layers;
    // There is one more gap than there are layers. With 3 layers, round 0 has no left layer,
    // rounds 1 and 2 lie between layers, and round 3 has no right layer.
    for (std::size_t i = 0; i <= layers.size(); ++i) {
        Layer* right = i < layers.size() ? layers[i].get() : nullptr;
        double start = x;
        if (left) {
            LGraphUtil::placeNodesHorizontally(*left, x);
            x += left->getSize().x;
            // Slots keep the edge-node distance from the layer on their left. Before the first
            // layer there is nothing to keep away from, so they start at x itself.
            start = x + edgeNodeSpacing;
        }
        std::int64_t slots = generator.routeEdges(&monitor, &graph, left ? &left->nodes : nullptr,
                                                  static_cast<std::int64_t>(i) - 1,
                                                  right ? &right->nodes : nullptr, start);
        bool outer = isOuter(left) || isOuter(right);
        if (slots > 0) {
            // Three slots with edge spacing 10 span 20; an edge-node spacing of 15 on both sides
            // makes the gap 50. If the node spacing is 60, an inner gap grows to 60 while one at
            // the border stays at 50.
            double width = edgeSpacing * static_cast<double>(slots - 1);
            if (left)
                width += edgeNodeSpacing;
            if (right)
                width += edgeNodeSpacing;
            if (width < nodeSpacing && !outer)
                width = nodeSpacing;
            x += width;
        } else if (!outer) {
            // A gap without slots still separates two inner layers by the node spacing; at the
            // border it adds nothing, so the graph gets no margin there.
            x += nodeSpacing;
        }
        left = right;
    }
    graph.getSize().x = x;
    monitor.done();
}

} // namespace layout
