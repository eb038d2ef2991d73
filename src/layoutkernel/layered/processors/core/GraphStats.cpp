/*
 * Estimates sizes by folding over the layers: node sizes, margins and spacings make layer widths
 * and heights, which combine into totals, maxima and chunk sizes. Layers lie side by side along x,
 * so widths add up within a chunk and heights add up across chunks. Options are read in the
 * constructor, except the forbidden cut indices, which are read when cuts are first asked for. The
 * layer count fixed at construction bounds the per-layer lists and the chunks.
 */
#include "layoutkernel/layered/processors/core/GraphStats.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

#include <algorithm>

namespace layout {

namespace {

// Also falls back when the stored value cannot be read as a double.
double doubleOption(const LGraph& graph, std::string_view key, double fallback) {
    return graph.getProperty(key).as<double>().value_or(fallback);
}

} // namespace

GraphStats::GraphStats(LGraph& g)
    : graph(g), dar(0), longestPath(static_cast<std::int64_t>(g.layers.size())),
      spacing(doubleOption(g, SPACING_NODE_NODE_BETWEEN_LAYERS_KEY, 20.0)),
      inLayerSpacing(doubleOption(g, SPACING_NODE_NODE_KEY, 20.0)) {
    const Direction direction =
        graph.getProperty(DIRECTION_KEY).as<Direction>().value_or(Direction::UNDEFINED);
    const double ratio = doubleOption(graph, ASPECT_RATIO_KEY, 1.6) *
                         doubleOption(graph, WRAPPING_CORRECTION_FACTOR_KEY, 1.0);
    // For these two directions the layers follow each other vertically, so the drawing's width is
    // the internal height: a ratio of 1.6 becomes 0.625.
    dar = direction == Direction::DOWN || direction == Direction::UP ? 1 / ratio : ratio;
}

// Each node is charged its margins and one full spacing, so size 40 with margins 5 and 5 and
// spacing 20 counts as 70. An empty layer has width 0.
double GraphStats::determineLayerWidth(const Layer& layer) const {
    double width = 0;
    for (const auto& node : layer.nodes)
        width = std::max(width, node->getSize().x + node->getMargin().left +
                                    node->getMargin().right + spacing);
    return width;
}

// Nodes of a layer are stacked, so their heights add up, with one spacing charged for each node
// and not only between neighbours.
double GraphStats::determineLayerHeight(const Layer& layer) const {
    double height = 0;
    for (const auto& node : layer.nodes) {
        height +=
            node->getSize().y + node->getMargin().top + node->getMargin().bottom + inLayerSpacing;
        // An edge from a north/south port dummy stands for room its node takes above or below.
        for (const auto& port : node->ports)
            for (const auto& edge : port->incomingEdges) {
                LPort* source = edge->getSource();
                LNode* dummy = source ? source->getNode() : nullptr;
                if (!dummy || dummy->type != NodeType::northSouthPort)
                    continue;
                if (LNode* origin = elementIn<LNode>(dummy->getProperty(
                        static_cast<const IProperty&>(InternalProperties::ORIGIN))))
                    height +=
                        origin->getSize().y + origin->getMargin().top + origin->getMargin().bottom;
            }
    }
    return height;
}

double GraphStats::determineWidth(const std::function<double(double, double)>& combine) const {
    if (graph.layers.empty())
        return 0;
    double acc = determineLayerWidth(*graph.layers.front());
    for (std::size_t i = 1; i < graph.layers.size(); ++i)
        acc = combine(acc, determineLayerWidth(*graph.layers[i]));
    return acc;
}

double GraphStats::determineHeight(const std::function<double(double, double)>& combine) const {
    if (graph.layers.empty())
        return 0;
    double acc = determineLayerHeight(*graph.layers.front());
    for (std::size_t i = 1; i < graph.layers.size(); ++i)
        acc = combine(acc, determineLayerHeight(*graph.layers[i]));
    return acc;
}

double GraphStats::getMaxWidth() {
    if (!maxWidth)
        maxWidth = determineWidth([](double a, double b) { return std::max(a, b); });
    return *maxWidth;
}

double GraphStats::getSumWidth() {
    if (!sumWidth)
        sumWidth = determineWidth([](double a, double b) { return a + b; });
    return *sumWidth;
}

double GraphStats::getMaxHeight() {
    if (!maxHeight)
        maxHeight = determineHeight([](double a, double b) { return std::max(a, b); });
    return *maxHeight;
}

// Fills both lists in one pass. Either getter therefore leaves both set, and no later refill
// invalidates the references they hand out.
void GraphStats::initWidthsAndHeights() {
    widths.emplace();
    heights.emplace();
    for (std::int64_t i = 0; i < longestPath; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A layer removed since construction measures nothing.
        const Layer* layer = at < graph.layers.size() ? graph.layers[at].get() : nullptr;
        widths->push_back(layer ? determineLayerWidth(*layer) : 0);
        heights->push_back(layer ? determineLayerHeight(*layer) : 0);
    }
}

const std::vector<double>& GraphStats::getWidths() {
    if (!widths)
        initWidthsAndHeights();
    return *widths;
}

const std::vector<double>& GraphStats::getHeights() {
    if (!heights)
        initWidthsAndHeights();
    return *heights;
}

// Sums the half-open range after clipping it to the layers: widths 70, 90, 50 with from 1 and to 3
// give 140, and an empty range gives 0.
double GraphStats::determineChunkWidth(std::int64_t from, std::int64_t to) {
    const auto& all = getWidths();
    const auto size = static_cast<std::int64_t>(all.size());
    double sum = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min(to, size); ++i)
        sum += all[static_cast<std::size_t>(i)];
    return sum;
}

// Takes the maximum because the layers of one chunk share a row.
double GraphStats::determineChunkHeight(std::int64_t from, std::int64_t to) {
    const auto& all = getHeights();
    const auto size = static_cast<std::int64_t>(all.size());
    double max = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min(to, size); ++i)
        max = std::max(max, all[static_cast<std::size_t>(i)]);
    return max;
}

std::vector<std::pair<std::int64_t, std::int64_t>>
GraphStats::chunks(const std::vector<std::int64_t>& cuts) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    std::int64_t from = 0;
    for (std::int64_t cut : cuts) {
        // The lower bound never passes longestPath, as clamp requires. With ten layers, cuts 3 and
        // 7 give [0,3), [3,7), [7,10), while cuts 7 and 3 give [0,7), [7,7), [7,10), where the
        // empty chunk measures 0.
        const std::int64_t to = std::clamp<std::int64_t>(cut, from, longestPath);
        result.emplace_back(from, to);
        from = to;
    }
    result.emplace_back(from, std::max(from, longestPath));
    return result;
}

double GraphStats::getApproximateChunkBasedLayeringWidth(const std::vector<std::int64_t>& cuts) {
    if (cuts.empty())
        return getSumWidth();
    double widest = 0;
    for (auto [from, to] : chunks(cuts))
        widest = std::max(widest, determineChunkWidth(from, to));
    return widest;
}

double GraphStats::getApproximateChunkBasedLayeringHeight(const std::vector<std::int64_t>& cuts) {
    double height = 0;
    for (auto [from, to] : chunks(cuts))
        height += determineChunkHeight(from, to);
    return height;
}

// A cut before this layer is accepted when at most one of its nodes has incoming edges and their
// known sources are all the same node, so the edges entering it join a single pair of nodes. A
// layer without incoming edges is accepted too.
bool GraphStats::isCutAllowedForLayer(const Layer& layer) const {
    bool seenNodeWithIncoming = false;
    const LNode* commonSource = nullptr;
    for (const auto& node : layer.nodes) {
        bool hasIncoming = false;
        for (const auto& port : node->ports)
            for (const auto& edge : port->incomingEdges) {
                // Entered at a node's first incoming edge; a flag already set here means an
                // earlier node had one as well.
                if (!hasIncoming) {
                    if (seenNodeWithIncoming)
                        return false;
                    hasIncoming = true;
                    seenNodeWithIncoming = true;
                }
                LPort* source = edge->getSource();
                const LNode* sourceNode = source ? source->getNode() : nullptr;
                // An edge without a source node still marks its target as having input but takes
                // no part in the comparison of sources.
                if (!sourceNode)
                    continue;
                if (commonSource && sourceNode != commonSource)
                    return false;
                commonSource = sourceNode;
            }
    }
    return true;
}

void GraphStats::initCutAllowed() {
    if (cutsAllowed)
        return;
    const auto n = static_cast<std::int64_t>(graph.layers.size());
    // Index 0 stays false in both branches, since the first chunk starts there without a cut.
    std::vector<bool> allowed(static_cast<std::size_t>(n), false);
    // A stored list replaces the structural test altogether: with five layers and the list {2},
    // indices 1, 3 and 4 are allowed whatever their edges.
    if (graph.hasProperty(WRAPPING_VALIDIFY_FORBIDDEN_INDICES_KEY)) {
        const Array* list = graph.getProperty(WRAPPING_VALIDIFY_FORBIDDEN_INDICES_KEY).arrayValue();
        const bool integers = list && std::all_of(list->begin(), list->end(), [](const Value& v) {
                                  return v.intValue() != nullptr;
                              });
        // A value that is not a list of integers allows no cut at all. The check also makes the
        // dereference of intValue below valid. Entries outside 1 to n-1 are ignored.
        if (integers) {
            for (std::int64_t i = 1; i < n; ++i)
                allowed[static_cast<std::size_t>(i)] = true;
            for (const Value& v : *list)
                if (const std::int64_t i = *v.intValue(); i >= 1 && i < n)
                    allowed[static_cast<std::size_t>(i)] = false;
        }
    } else {
        for (std::int64_t i = 1; i < n; ++i)
            allowed[static_cast<std::size_t>(i)] =
                isCutAllowedForLayer(*graph.layers[static_cast<std::size_t>(i)]);
    }
    cutsAllowed = std::move(allowed);
}

const std::vector<bool>& GraphStats::getCutsAllowed() {
    initCutAllowed();
    return *cutsAllowed;
}

bool GraphStats::isCutAllowed(std::int64_t index) {
    const auto& allowed = getCutsAllowed();
    return index >= 0 && index < static_cast<std::int64_t>(allowed.size()) &&
           allowed[static_cast<std::size_t>(index)];
}

} // namespace layout
