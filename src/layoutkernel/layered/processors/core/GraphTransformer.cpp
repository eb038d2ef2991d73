/*
 * Flips a layered graph in place through three basic steps: mirroring x, mirroring y and
 * transposing. Each step moves the coordinates of nodes, ports, bend points, junction points and
 * labels, and also rewrites the options that name a side, such as port sides, alignments, label
 * placements and layer constraints, so that geometry and options keep agreeing. The direction and
 * congruency options choose the steps; the mode chooses their order where two steps do not
 * commute. All steps of one run work on the same node list, collected once at the start.
 */
#include "layoutkernel/layered/processors/core/GraphTransformer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace layout {

const EnumTypeInfo EnumTraits<GraphTransformerMode>::info{
    "GraphTransformerMode", [](std::int64_t raw) {
        if (raw == 0)
            return std::string("TO_INPUT_DIRECTION");
        if (raw == 1)
            return std::string("TO_INTERNAL_LTR");
        // An unknown raw value is shown as its number instead of failing.
        return std::to_string(raw);
    }};

namespace {

using NLP = NodeLabelPlacement;
using IP = InternalProperties;

// ----- shared pieces --------------------------------------------------------------------------

template <typename T> std::optional<T> stored(const IPropertyHolder& holder, const IProperty& p) {
    // An absent property and one of another type both give nullopt, so callers leave such an
    // element alone and do not write a default into it.
    const Value* value = holder.find(p.id());
    return value ? value->as<T>() : std::nullopt;
}

// Callers change the vector through the returned pointer and do not store it again, so it has to
// refer to the object held by the property. The same goes for storedSpacing.
std::shared_ptr<KVector> storedVector(const IPropertyHolder& holder, const IProperty& p) {
    auto v = stored<std::shared_ptr<KVector>>(holder, p);
    return v ? *v : nullptr;
}

std::shared_ptr<Spacing> storedSpacing(const IPropertyHolder& holder, const IProperty& p) {
    auto v = stored<std::shared_ptr<Spacing>>(holder, p);
    return v ? *v : nullptr;
}

/// A port index stored as a whole number or (from JSON) as a double is negated in its own kind.
void negatePortIndex(LPort& port) {
    const Value* value = port.find(LayeredOptions::PORT_INDEX.id());
    if (!value)
        return;
    if (const std::int64_t* i = value->intValue())
        port.setProperty(LayeredOptions::PORT_INDEX, Value(-*i));
    else if (const double* d = value->doubleValue())
        port.setProperty(LayeredOptions::PORT_INDEX, Value(-*d));
}

/// Exchanges two flags of a placement: when a is set it becomes b, else when b is set it
/// becomes a.
NLP exchanged(NLP placement, NLP a, NLP b) {
    if (placement.contains(a)) {
        placement.remove(a);
        placement.insert(b);
    } else if (placement.contains(b)) {
        placement.remove(b);
        placement.insert(a);
    }
    return placement;
}

void exchangePlacement(IPropertyHolder& holder, NLP a, NLP b) {
    if (auto placement = stored<NLP>(holder, LayeredOptions::NODE_LABELS_PLACEMENT))
        holder.setProperty(LayeredOptions::NODE_LABELS_PLACEMENT,
                           Value(exchanged(*placement, a, b)));
}

template <typename E> void exchangeEnum(IPropertyHolder& holder, const IProperty& p, E a, E b) {
    // The value is read once and compared with both sides, so an exchange cannot be turned back by
    // the second test. A missing value equals neither and nothing is written.
    auto value = stored<E>(holder, p);
    if (value == a)
        holder.setProperty(p, Value(b));
    else if (value == b)
        holder.setProperty(p, Value(a));
}

void exchangeExtPortSide(LNode& node, PortSide a, PortSide b) {
    if (auto side = stored<PortSide>(node, IP::EXT_PORT_SIDE)) {
        PortSide s = *side == a ? b : (*side == b ? a : *side);
        node.setProperty(IP::EXT_PORT_SIDE, Value(s));
    }
}

std::vector<LNodeRef> nodeList(const LGraph& graph) {
    // Nodes outside the layers are included, so the transformation works both before layers are
    // assigned and afterwards.
    std::vector<LNodeRef> nodes = graph.layerlessNodes;
    for (const auto& layer : graph.layers)
        nodes.insert(nodes.end(), layer->nodes.begin(), layer->nodes.end());
    return nodes;
}

// ----- mirroring ------------------------------------------------------------------------------

/// One mirror step; Axis picks the coordinate (x or y) of vectors and the sides of margins and
/// paddings that it concerns.
struct MirrorAxis {
    double KVector::*coordinate;
    double Spacing::*low;  // left or top
    double Spacing::*high; // right or bottom
    PortSide lowSide, highSide;
    NLP lowPlacement, highPlacement;
    Alignment lowAlignment, highAlignment;
};

// A coordinate p of an element with size s becomes d - s - p, where d is the graph size less twice
// the offset. With size 100 and offset 10, d is 80, and a node at 5 with size 20 moves to 55.
// Counting the offset, it covered 15 to 35 and now covers 65 to 85, the mirror image within 100.
void mirror(const std::vector<LNodeRef>& nodes, LGraph& graph, const MirrorAxis& axis) {
    auto c = axis.coordinate;
    double extent = 0;
    // A size of 0 is taken as not yet computed; the farthest node end, including its margin, then
    // serves as the extent.
    if ((*graph.size).*c != 0) {
        extent = (*graph.size).*c - (*graph.offset).*c;
    } else {
        // The flag lets the first node set the extent even when its reach is negative, where a
        // maximum against 0 would be wrong. Without nodes the extent stays 0.
        bool first = true;
        for (const auto& node : nodes) {
            double reach = (*node->position).*c + (*node->size).*c + (*node->margin).*axis.high;
            extent = first ? reach : std::max(extent, reach);
            first = false;
        }
    }
    double d = extent - (*graph.offset).*c;

    for (const auto& node : nodes) {
        double nodeSize = (*node->size).*c;
        (*node->position).*c = d - nodeSize - (*node->position).*c;
        std::swap((*node->padding).*axis.low, (*node->padding).*axis.high);
        exchangePlacement(*node, axis.lowPlacement, axis.highPlacement);
        // The option holds a position in the same frame as the node's own, so it gets the same
        // formula. It is changed through the pointer: a vector shared with another element would
        // be flipped twice.
        if (auto position = storedVector(*node, LayeredOptions::POSITION))
            (*position).*c = d - nodeSize - (*position).*c;
        exchangeEnum(*node, LayeredOptions::ALIGNMENT, axis.lowAlignment, axis.highAlignment);

        for (const auto& port : node->ports) {
            // Port positions are relative to the node and anchors relative to the port, so the
            // node size and the port size take the place of d. On a node of size 40, a port of
            // size 10 at 0 moves to 30.
            double portSize = (*port->size).*c;
            (*port->position).*c = nodeSize - portSize - (*port->position).*c;
            (*port->anchor).*c = portSize - (*port->anchor).*c;
            PortSide side = port->side;
            port->setSide(side == axis.lowSide ? axis.highSide
                                               : (side == axis.highSide ? axis.lowSide : side));
            // A mirror reverses the sense in which ports run around the node, and negating the
            // index reverses their order to match. A transposition does the same, so a mirror
            // combined with a transposition leaves the index as it was.
            negatePortIndex(*port);
            // Edges are reached only from their source port, so each is flipped once; visiting
            // incoming edges as well would flip those between listed nodes back. Bend points,
            // junction points and edge labels use d because they lie in the graph's frame, not the
            // node's.
            for (const auto& edge : port->outgoingEdges) {
                for (const auto& point : edge->bendPoints->elements)
                    (*point).*c = d - (*point).*c;
                if (auto junctions = stored<std::shared_ptr<KVectorChain>>(
                        *edge, LayeredOptions::JUNCTION_POINTS);
                    junctions && *junctions)
                    for (const auto& point : (*junctions)->elements)
                        (*point).*c = d - (*point).*c;
                for (const auto& label : edge->labels)
                    (*label->position).*c = d - (*label->size).*c - (*label->position).*c;
            }
            for (const auto& label : port->labels)
                (*label->position).*c = portSize - (*label->size).*c - (*label->position).*c;
        }

        if (node->type == NodeType::externalPort) {
            exchangeExtPortSide(*node, axis.lowSide, axis.highSide);
            // The low side tells which axis is being mirrored. Along x the layers change ends, so
            // first and last are exchanged; along y the order within a layer is reversed, so top
            // and bottom are.
            if (axis.lowSide == PortSide::WEST) {
                exchangeEnum(*node, LayeredOptions::LAYERING_LAYER_CONSTRAINT,
                             LayerConstraint::FIRST, LayerConstraint::LAST);
                exchangeEnum(*node, LayeredOptions::LAYERING_LAYER_CONSTRAINT,
                             LayerConstraint::FIRST_SEPARATE, LayerConstraint::LAST_SEPARATE);
            } else {
                exchangeEnum(*node, IP::IN_LAYER_CONSTRAINT, InLayerConstraint::TOP,
                             InLayerConstraint::BOTTOM);
            }
        }

        for (const auto& label : node->labels) {
            // Node labels are placed relative to their node, hence nodeSize in place of d.
            exchangePlacement(*label, axis.lowPlacement, axis.highPlacement);
            (*label->position).*c = nodeSize - (*label->size).*c - (*label->position).*c;
        }
    }

    std::swap((*graph.padding).*axis.low, (*graph.padding).*axis.high);
    if (auto padding = storedSpacing(graph, LayeredOptions::NODE_LABELS_PADDING))
        std::swap((*padding).*axis.low, (*padding).*axis.high);
}

// ----- transposing ----------------------------------------------------------------------------

void swapXY(KVector& v) {
    std::swap(v.x, v.y);
}

/// top = left, bottom = right, left = top, right = bottom.
void transposeSpacing(Spacing& s) {
    std::swap(s.top, s.left);
    std::swap(s.bottom, s.right);
}

// Reflects the side on the main diagonal, which pairs north with west and east with south.
// Applying it twice gives the old side back.
PortSide transposed(PortSide side) {
    switch (side) {
    case PortSide::NORTH:
        return PortSide::WEST;
    case PortSide::WEST:
        return PortSide::NORTH;
    case PortSide::EAST:
        return PortSide::SOUTH;
    case PortSide::SOUTH:
        return PortSide::EAST;
    case PortSide::UNDEFINED:
        break;
    }
    return side;
}

NLP transposed(NLP old) {
    // Horizontal and vertical parts trade places, and the priority flag is inverted because the
    // preferred axis changes too. Inside, left, bottom without the flag becomes inside, top, right
    // with it, and a second call restores the first set. A placement with neither inside nor
    // outside gains outside.
    NLP result{};
    result.insert(old.contains(NLP::inside()) ? NLP::inside() : NLP::outside());
    if (!old.contains(NLP::hPriority()))
        result.insert(NLP::hPriority());
    if (old.contains(NLP::hLeft()))
        result.insert(NLP::vTop());
    else if (old.contains(NLP::hCenter()))
        result.insert(NLP::vCenter());
    else if (old.contains(NLP::hRight()))
        result.insert(NLP::vBottom());
    if (old.contains(NLP::vTop()))
        result.insert(NLP::hLeft());
    else if (old.contains(NLP::vCenter()))
        result.insert(NLP::hCenter());
    else if (old.contains(NLP::vBottom()))
        result.insert(NLP::hRight());
    return result;
}

void transposePlacement(IPropertyHolder& holder) {
    // An empty placement is left alone; transposing it would add the outside and priority flags
    // and so turn it into a real setting.
    if (auto placement = stored<NLP>(holder, LayeredOptions::NODE_LABELS_PLACEMENT);
        placement && !placement->isEmpty())
        holder.setProperty(LayeredOptions::NODE_LABELS_PLACEMENT, Value(transposed(*placement)));
}

void transposeLayerConstraints(LNode& node) {
    // Both values are read before either is written, because each result depends on the old pair.
    auto layer = stored<LayerConstraint>(node, LayeredOptions::LAYERING_LAYER_CONSTRAINT);
    auto inLayer = stored<InLayerConstraint>(node, IP::IN_LAYER_CONSTRAINT);
    // Writes both constraints at once, so the one that was translated is cleared. Last-separate
    // becomes bottom with no layer constraint, and bottom becomes last-separate with no in-layer
    // constraint. The layer constraint is tested first and wins when both are set.
    auto set = [&node](LayerConstraint l, InLayerConstraint i) {
        node.setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT, Value(l));
        node.setProperty(IP::IN_LAYER_CONSTRAINT, Value(i));
    };
    if (layer == LayerConstraint::LAST_SEPARATE)
        set(LayerConstraint::NONE, InLayerConstraint::BOTTOM);
    else if (layer == LayerConstraint::FIRST_SEPARATE)
        set(LayerConstraint::NONE, InLayerConstraint::TOP);
    else if (inLayer == InLayerConstraint::BOTTOM)
        set(LayerConstraint::LAST_SEPARATE, InLayerConstraint::NONE);
    else if (inLayer == InLayerConstraint::TOP)
        set(LayerConstraint::FIRST_SEPARATE, InLayerConstraint::NONE);
}

} // namespace

void GraphTransformer::mirrorX(const std::vector<LNodeRef>& nodes, LGraph& graph) {
    mirror(nodes, graph,
           {&KVector::x, &Spacing::left, &Spacing::right, PortSide::WEST, PortSide::EAST,
            NLP::hLeft(), NLP::hRight(), Alignment::left, Alignment::right});
}

void GraphTransformer::mirrorY(const std::vector<LNodeRef>& nodes, LGraph& graph) {
    mirror(nodes, graph,
           {&KVector::y, &Spacing::top, &Spacing::bottom, PortSide::NORTH, PortSide::SOUTH,
            NLP::vTop(), NLP::vBottom(), Alignment::top, Alignment::bottom});
}

// Exchanges x and y everywhere, so no extent is needed and a second call undoes the first. Ports,
// labels and edges need only the plain swap, whatever frame their coordinates are relative to, but
// their sizes must be swapped along with their positions, or a later mirror would subtract the
// wrong length.
void GraphTransformer::transpose(const std::vector<LNodeRef>& nodes, LGraph& graph) {
    for (const auto& node : nodes) {
        swapXY(*node->position);
        swapXY(*node->size);
        transposeSpacing(*node->padding);
        transposePlacement(*node);
        // A new vector is stored instead of swapping the present one in place, so any other holder
        // of that vector keeps its values.
        if (auto minimum = storedVector(*node, LayeredOptions::NODE_SIZE_MINIMUM))
            node->setProperty(LayeredOptions::NODE_SIZE_MINIMUM,
                              Value(std::make_shared<KVector>(minimum->y, minimum->x)));
        if (auto alignment = stored<Alignment>(*node, LayeredOptions::ALIGNMENT)) {
            Alignment a = *alignment;
            switch (a) {
            case Alignment::left:
                a = Alignment::top;
                break;
            case Alignment::right:
                a = Alignment::bottom;
                break;
            case Alignment::top:
                a = Alignment::left;
                break;
            case Alignment::bottom:
                a = Alignment::right;
                break;
            default:
                break;
            }
            node->setProperty(LayeredOptions::ALIGNMENT, Value(a));
        }
        if (auto position = storedVector(*node, LayeredOptions::POSITION))
            swapXY(*position);

        for (const auto& port : node->ports) {
            swapXY(*port->position);
            swapXY(*port->anchor);
            swapXY(*port->size);
            port->setSide(transposed(port->side));
            negatePortIndex(*port);
            // As in the mirror step, only outgoing edges are followed; a second visit would swap
            // the points back.
            for (const auto& edge : port->outgoingEdges) {
                for (const auto& point : edge->bendPoints->elements)
                    swapXY(*point);
                if (auto junctions = stored<std::shared_ptr<KVectorChain>>(
                        *edge, LayeredOptions::JUNCTION_POINTS);
                    junctions && *junctions)
                    for (const auto& point : (*junctions)->elements)
                        swapXY(*point);
                for (const auto& label : edge->labels) {
                    swapXY(*label->position);
                    swapXY(*label->size);
                }
            }
            for (const auto& label : port->labels) {
                swapXY(*label->position);
                swapXY(*label->size);
            }
        }

        // An external port's node carries its side and its constraints as properties of its own,
        // so they are translated apart from the sides of its ports.
        if (node->type == NodeType::externalPort) {
            if (auto side = stored<PortSide>(*node, IP::EXT_PORT_SIDE))
                node->setProperty(IP::EXT_PORT_SIDE, Value(transposed(*side)));
            transposeLayerConstraints(*node);
        }

        for (const auto& label : node->labels) {
            transposePlacement(*label);
            swapXY(*label->size);
            swapXY(*label->position);
        }
    }

    using S = EdgeLabelSideSelection;
    // Up and down change places within each pair, which a second transposition reverses. Other
    // selections are stored back unchanged.
    if (auto selection = stored<S>(graph, LayeredOptions::EDGE_LABELS_SIDE_SELECTION)) {
        S s = *selection;
        switch (s) {
        case S::ALWAYS_UP:
            s = S::ALWAYS_DOWN;
            break;
        case S::ALWAYS_DOWN:
            s = S::ALWAYS_UP;
            break;
        case S::DIRECTION_UP:
            s = S::DIRECTION_DOWN;
            break;
        case S::DIRECTION_DOWN:
            s = S::DIRECTION_UP;
            break;
        case S::SMART_UP:
            s = S::SMART_DOWN;
            break;
        case S::SMART_DOWN:
            s = S::SMART_UP;
            break;
        }
        graph.setProperty(LayeredOptions::EDGE_LABELS_SIDE_SELECTION, Value(s));
    }
    // Offset and size must be swapped here as well, because a mirror that follows takes its extent
    // from them along the new axis.
    swapXY(*graph.offset);
    swapXY(*graph.size);
    transposeSpacing(*graph.padding);
    if (auto padding = storedSpacing(graph, LayeredOptions::NODE_LABELS_PADDING))
        transposeSpacing(*padding);
}

void GraphTransformer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    bool toInput = mode == Mode::TO_INPUT_DIRECTION;
    monitor.begin(toInput ? "Graph transformation (TO_INPUT_DIRECTION)"
                          : "Graph transformation (TO_INTERNAL_LTR)",
                  1);
    std::vector<LNodeRef> nodes = nodeList(graph);
    auto direction = valueOf(graph, LayeredOptions::DIRECTION).as<Direction>();
    bool rotation =
        readEnumLenient<DirectionCongruency>(graph, LayeredOptions::DIRECTION_CONGRUENCY) ==
        DirectionCongruency::ROTATION;
    // The steps share one node list, which stays valid because they change elements but do not
    // move nodes between layers.
    auto mx = [&] { mirrorX(nodes, graph); };
    auto my = [&] { mirrorY(nodes, graph); };
    auto tr = [&] { transpose(nodes, graph); };
    // Mirroring x and mirroring y act on separate coordinates and each undoes itself, so this case
    // needs no look at the mode. A direction with no branch in this chain leaves the graph
    // untouched.
    if (direction == Direction::LEFT) {
        mx();
        if (rotation)
            my();
    } else if (direction == Direction::DOWN) {
        if (!rotation) {
            tr();
        } else if (toInput) {
            mx();
            tr();
        } else {
            tr();
            mx();
        }
    } else if (direction == Direction::UP) {
        if (!rotation) {
            if (toInput) {
                my();
                tr();
            } else {
                tr();
                my();
            }
        } else if (toInput) {
            tr();
            mx();
        } else {
            mx();
            tr();
        }
    }
    monitor.done();
}

} // namespace layout
