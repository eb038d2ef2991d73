/*
 * Answers how much room two layered nodes need by looking up a spacing option in two 8 by 8
 * tables, indexed by the pair of node types. The tables hold pointers to options and not numbers,
 * so a spacing changed on the graph after the table was built still counts at the next query.
 * Queries by type read the option from the table's graph. Queries by node ask each node for its
 * individual value, then its graph's, and take the larger. A pair without an option gives 0.
 */
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/Spacings.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cctype>

namespace layout {

namespace {

// Numbers, integers and decimal texts (whole text, no leading white space) count; anything else
// is 0.
double numberOf(const Value& value) {
    if (auto d = value.as<double>())
        return *d;
    if (auto i = value.as<std::int64_t>())
        return static_cast<double>(*i);
    if (const std::string* text = value.stringValue()) {
        if (text->empty())
            return 0;
        char c = text->front();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0')
            return 0;
        return parseDouble(*text).value_or(0);
    }
    return 0;
}

// Flattens a pair of types row by row: type values 2 and 3 give slot 8 * 2 + 3 = 19, the swapped
// pair slot 26. The tables have 64 slots, so type values must stay between 0 and 7.
int index(NodeType a, NodeType b) {
    return 8 * static_cast<int>(a) + static_cast<int>(b);
}

} // namespace

Spacings::Spacings(LGraph& g) {
    // Held weakly because the graph may store this table as a property, and two strong references
    // would keep each other alive. A graph that no shared pointer owns leaves the reference empty,
    // and queries by type then give 0.
    graph = std::static_pointer_cast<LGraph>(g.weak_from_this().lock());
    precalculateNodeTypeSpacings();
}

Spacings::Spacings() : ownGraph_(LGraph::create()) {
    graph = ownGraph_;
    precalculateNodeTypeSpacings();
}

void Spacings::precalculateNodeTypeSpacings() {
    using T = NodeType;
    // Writes both orders of the pair, so a query need not sort its types. A null option means no
    // gap in that direction. Pairs not listed below, such as breakingPoint with externalPort, keep
    // the null the arrays start with.
    auto both = [this](T a, T b, const IProperty* vertical, const IProperty* horizontal) {
        nodeTypeSpacingOptionsVertical[index(a, b)] = vertical;
        nodeTypeSpacingOptionsVertical[index(b, a)] = vertical;
        nodeTypeSpacingOptionsHorizontal[index(a, b)] = horizontal;
        nodeTypeSpacingOptionsHorizontal[index(b, a)] = horizontal;
    };
    const IProperty* nodeNode = &LayeredOptions::SPACING_NODE_NODE;
    const IProperty* nodeNodeLayers = &LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS;
    const IProperty* edgeNode = &LayeredOptions::SPACING_EDGE_NODE;
    const IProperty* edgeNodeLayers = &LayeredOptions::SPACING_EDGE_NODE_BETWEEN_LAYERS;
    const IProperty* edgeEdge = &LayeredOptions::SPACING_EDGE_EDGE;
    const IProperty* edgeEdgeLayers = &LayeredOptions::SPACING_EDGE_EDGE_BETWEEN_LAYERS;
    both(T::normal, T::normal, nodeNode, nodeNodeLayers);
    both(T::normal, T::longEdge, edgeNode, edgeNodeLayers);
    both(T::normal, T::northSouthPort, edgeNode, nullptr);
    both(T::normal, T::externalPort, edgeNode, nullptr);
    both(T::normal, T::label, nodeNode, nodeNodeLayers);
    both(T::longEdge, T::longEdge, edgeEdge, edgeEdgeLayers);
    both(T::longEdge, T::northSouthPort, edgeEdge, nullptr);
    both(T::longEdge, T::externalPort, edgeEdge, nullptr);
    both(T::longEdge, T::label, edgeNode, edgeNodeLayers);
    both(T::northSouthPort, T::northSouthPort, edgeEdge, nullptr);
    both(T::northSouthPort, T::externalPort, edgeEdge, nullptr);
    both(T::northSouthPort, T::label, &LayeredOptions::SPACING_LABEL_NODE, nullptr);
    both(T::externalPort, T::externalPort, &LayeredOptions::SPACING_PORT_PORT, nullptr);
    both(T::externalPort, T::label, &LayeredOptions::SPACING_LABEL_PORT_VERTICAL,
         &LayeredOptions::SPACING_LABEL_PORT_HORIZONTAL);
    both(T::label, T::label, edgeEdge, edgeEdge);
    both(T::breakingPoint, T::breakingPoint, edgeEdge, edgeEdgeLayers);
    both(T::breakingPoint, T::normal, edgeNode, edgeNodeLayers);
    both(T::breakingPoint, T::longEdge, edgeNode, edgeNodeLayers);
    both(T::breakingPoint, T::label, edgeNode, edgeNodeLayers);
}

double Spacings::graphValue(const IProperty* option) const {
    if (!option)
        return 0;
    auto g = graph.lock();
    return g ? numberOf(g->getProperty(*option)) : 0;
}

double Spacings::nodesValue(const IProperty* option, const LNode& a, const LNode& b) {
    if (!option)
        return 0;
    // The node that asks for more room wins: values of 10 and 25 keep the two 25 apart.
    return std::max(getIndividualOrDefault(a, *option), getIndividualOrDefault(b, *option));
}

double Spacings::getHorizontalSpacing(NodeType a, NodeType b) const {
    return graphValue(nodeTypeSpacingOptionsHorizontal[index(a, b)]);
}

double Spacings::getVerticalSpacing(NodeType a, NodeType b) const {
    return graphValue(nodeTypeSpacingOptionsVertical[index(a, b)]);
}

double Spacings::getHorizontalSpacing(const LNode& a, const LNode& b) const {
    return nodesValue(nodeTypeSpacingOptionsHorizontal[index(a.type, b.type)], a, b);
}

double Spacings::getVerticalSpacing(const LNode& a, const LNode& b) const {
    return nodesValue(nodeTypeSpacingOptionsVertical[index(a.type, b.type)], a, b);
}

double Spacings::getHorizontalSpacing(const LGraphElement& a, const LGraphElement& b) const {
    auto* na = dynamic_cast<const LNode*>(&a);
    auto* nb = dynamic_cast<const LNode*>(&b);
    return na && nb ? getHorizontalSpacing(*na, *nb) : 0;
}

double Spacings::getIndividualOrDefault(const LNode& node, const IProperty& option) {
    // An individual value wins even when it is smaller than the graph's, and one that is not a
    // number counts as 0 without falling back to the graph.
    if (const Value* individual = node.find(CoreOptions::SPACING_INDIVIDUAL.id()))
        if (auto holder = individual->as<std::shared_ptr<IndividualSpacings>>())
            if ((*holder)->hasProperty(option))
                return numberOf((*holder)->getProperty(option));
    if (LGraph* g = node.getGraph())
        return numberOf(g->getProperty(option));
    return 0;
}

std::shared_ptr<Spacings> spacingsOf(const LGraph& graph) {
    if (const Value* stored = graph.find(InternalProperties::SPACINGS.id()))
        if (auto table = stored->as<std::shared_ptr<Spacings>>(); table && *table)
            return *table;
    // Each such call builds a new table over its own empty graph, so queries by type read that
    // graph and not the one passed in.
    return std::make_shared<Spacings>();
}

} // namespace layout
