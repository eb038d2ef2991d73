/*
 * Moves label dummies between layers by swapping them with long-edge dummies of the same chain.
 * process first gathers one LabelDummyInfo per label dummy into a bucket per strategy, then works
 * through the buckets; each strategy picks a target layer id and switchTo carries out the
 * exchange. Layer ids double as indexes into graph.layers and layerWidths, so they are renumbered
 * before anything else. layerWidths is shared state: switchTo raises it after each placement, so
 * later choices take account of labels placed earlier.
 */
#include "layoutkernel/layered/processors/labels/LabelDummySwitcher.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <algorithm>

namespace layout {

using labelsupport::flagOn;
using labelsupport::numberOption;
using Strategy = CenterEdgeLabelPlacementStrategy;

namespace {

// Gives -1 for a null node or one outside the layers; callers test for a negative id before using
// it as an index.
int layerIdOf(const LNode* node) {
    const Layer* layer = node ? node->getLayer() : nullptr;
    return layer ? static_cast<int>(layer->id) : -1;
}

// Follows the first edge only, which is enough inside a chain where a dummy has one edge each way.
// Returns null where the chain ends or the edge has no port on that side.
LNode* nextAlong(const LNode& node, bool forward) {
    auto edges = forward ? node.getOutgoingEdges() : node.getIncomingEdges();
    if (edges.empty())
        return nullptr;
    LPort* port = forward ? edges.front()->getTarget() : edges.front()->getSource();
    return port ? port->getNode() : nullptr;
}

// One reversed edge on either side of the dummy is enough to count the whole chain as reversed.
bool runsBackwards(const LNode& labelDummy) {
    auto incoming = labelDummy.getIncomingEdges();
    auto outgoing = labelDummy.getOutgoingEdges();
    return (!incoming.empty() && flagOn(*incoming.front(), InternalProperties::REVERSED)) ||
           (!outgoing.empty() && flagOn(*outgoing.front(), InternalProperties::REVERSED));
}

// Finds the port that carries edges in the wanted direction, so that swapNodes can hang the other
// node's edges on it.
LPort* firstPort(const LNode& node, bool withIncoming) {
    for (const auto& port : node.ports)
        if (withIncoming ? !port->incomingEdges.empty() : !port->outgoingEdges.empty())
            return port.get();
    return nullptr;
}

} // namespace

void LabelDummySwitcher::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Label dummy switching", 1);
    Strategy defaultStrategy =
        readEnumLenient<Strategy>(graph,
                                  LayeredOptions::EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY)
            .value_or(Strategy::MEDIAN_LAYER);
    // buildInfo, the width table and switchTo all do arithmetic on these ids, so they must equal
    // the layers' positions.
    for (std::size_t i = 0; i < graph.layers.size(); ++i)
        graph.layers[i]->id = static_cast<std::int64_t>(i);

    // The strategy's enum value is the bucket index, with one slot for each of the six strategies.
    // Gathering everything first also keeps the swaps from changing the node lists while they are
    // being iterated.
    std::array<std::vector<LabelDummyInfo>, 6> infos;
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes)
            if (node->type == NodeType::label) {
                auto info = buildInfo(*node, defaultStrategy, graph.layers.size());
                infos[static_cast<std::size_t>(info.placementStrategy)].push_back(std::move(info));
            }

    // The table is always sized, because switchTo writes to it under any strategy; the node widths
    // are filled in only when a strategy that reads them has work.
    layerWidths.assign(graph.layers.size(), 0.0);
    if (!infos[static_cast<std::size_t>(Strategy::SPACE_EFFICIENT_LAYER)].empty() ||
        !infos[static_cast<std::size_t>(Strategy::WIDEST_LAYER)].empty() ||
        !infos[static_cast<std::size_t>(Strategy::CENTER_LAYER)].empty())
        computeLayerWidths(graph);
    for (auto& list : infos)
        processStrategy(graph, list);
    layerWidths.clear();
    monitor.done();
}

// Walks the chain both ways from the label dummy until it meets a node that is not a long-edge
// dummy. The collected order matters: with one dummy in each successive layer, a node's position
// in left dummies, label dummy, right dummies equals its layer id minus leftmostLayerId. switchTo
// and centerLayer depend on that.
LabelDummySwitcher::LabelDummyInfo
LabelDummySwitcher::buildInfo(LNode& labelDummy, Strategy defaultStrategy, std::size_t layerCount) {
    LabelDummyInfo info;
    info.labelDummy = &labelDummy;
    // A chain holds at most one dummy per layer; the bound keeps a malformed cycle of dummies
    // from walking forever.
    for (LNode* n = nextAlong(labelDummy, false);
         n && n->type == NodeType::longEdge && info.leftLongEdgeDummies.size() < layerCount;
         n = nextAlong(*n, false))
        info.leftLongEdgeDummies.push_back(n);
    // The walk collected the nearest dummy first; reversing puts the chain's start at index 0.
    std::reverse(info.leftLongEdgeDummies.begin(), info.leftLongEdgeDummies.end());
    for (LNode* n = nextAlong(labelDummy, true);
         n && n->type == NodeType::longEdge && info.rightLongEdgeDummies.size() < layerCount;
         n = nextAlong(*n, true))
        info.rightLongEdgeDummies.push_back(n);

    // With no long-edge dummies on a side, the label dummy's own layer is the limit on that side.
    // Without any, both limits coincide and the dummy stays put.
    int own = std::max(layerIdOf(&labelDummy), 0);
    int left = info.leftLongEdgeDummies.empty() ? -1 : layerIdOf(info.leftLongEdgeDummies.front());
    int right =
        info.rightLongEdgeDummies.empty() ? -1 : layerIdOf(info.rightLongEdgeDummies.back());
    info.leftmostLayerId = left >= 0 ? left : own;
    info.rightmostLayerId = right >= 0 ? right : own;

    // The first represented label with a readable strategy decides for the whole dummy; later
    // labels are not consulted.
    info.placementStrategy = defaultStrategy;
    for (const auto& label :
         elementsOf<LLabel>(valueOf(labelDummy, InternalProperties::REPRESENTED_LABELS)))
        if (auto s = readEnumLenient<Strategy>(
                *label, LayeredOptions::EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY)) {
            info.placementStrategy = *s;
            break;
        }
    return info;
}

// Counts normal nodes only, since dummies are still to be moved. In a DOWN or UP graph the entries
// stay 0, so there only label dummies already handled by switchTo contribute a width.
void LabelDummySwitcher::computeLayerWidths(const LGraph& graph) {
    for (std::size_t i = 0; i < graph.layers.size(); ++i) {
        const Layer& layer = *graph.layers[i];
        const LGraph* owner = layer.getGraph();
        if (owner && labelsupport::isVertical(*owner))
            continue;
        double width = 0;
        for (const auto& node : layer.nodes)
            if (node->type == NodeType::normal)
                width = std::max(width, node->size->x);
        layerWidths[i] = width;
    }
}

void LabelDummySwitcher::processStrategy(LGraph& graph, std::vector<LabelDummyInfo>& infos) {
    if (infos.empty())
        return;
    // All infos in one list share a strategy, so the first speaks for the rest. This strategy
    // needs the whole list at once because its choices depend on the dummies still waiting.
    if (infos.front().placementStrategy == Strategy::SPACE_EFFICIENT_LAYER) {
        processSpaceEfficient(graph, infos);
        return;
    }
    for (const auto& info : infos) {
        int target = info.leftmostLayerId;
        switch (info.placementStrategy) {
        case Strategy::MEDIAN_LAYER:
            // Integer division leans towards the left: a chain over layers 2 to 5 gives 2 + 3 / 2
            // = 3.
            target = info.leftmostLayerId + (info.rightmostLayerId - info.leftmostLayerId) / 2;
            break;
        case Strategy::TAIL_LAYER: {
            // A reversed edge has its tail at the right end of the chain, so both the target layer
            // and the alignment flip; HEAD_LAYER below mirrors this.
            bool reversed = runsBackwards(*info.labelDummy);
            info.labelDummy->setProperty(LayeredOptions::ALIGNMENT,
                                         reversed ? Alignment::right : Alignment::left);
            target = reversed ? info.rightmostLayerId : info.leftmostLayerId;
            break;
        }
        case Strategy::HEAD_LAYER: {
            bool reversed = runsBackwards(*info.labelDummy);
            info.labelDummy->setProperty(LayeredOptions::ALIGNMENT,
                                         reversed ? Alignment::left : Alignment::right);
            target = reversed ? info.leftmostLayerId : info.rightmostLayerId;
            break;
        }
        case Strategy::WIDEST_LAYER:
            target = widestLayer(info);
            break;
        case Strategy::CENTER_LAYER:
            target = centerLayer(info);
            break;
        case Strategy::SPACE_EFFICIENT_LAYER:
            break;
        }
        switchTo(info, target);
    }
}

// The strict comparison keeps the leftmost of equally wide layers: widths 40, 90, 90 pick the
// second. Ids outside the table are passed over.
int LabelDummySwitcher::widestLayer(const LabelDummyInfo& info) const {
    int best = info.leftmostLayerId;
    for (int i = info.leftmostLayerId; i <= info.rightmostLayerId; ++i)
        if (i >= 0 && static_cast<std::size_t>(i) < layerWidths.size() && best >= 0 &&
            static_cast<std::size_t>(best) < layerWidths.size() &&
            layerWidths[static_cast<std::size_t>(i)] > layerWidths[static_cast<std::size_t>(best)])
            best = i;
    return best;
}

// Picks the layer in which the middle of the chain's total width falls, counting the spacing
// between layers. With spacing 20 and widths 30, 50, 100 the running right ends are 30, 100, 220;
// half of 220 is 110, and the third layer is the first to reach it.
int LabelDummySwitcher::centerLayer(const LabelDummyInfo& info) const {
    static const MapPropertyHolder noOptions;
    const LGraph* graph = info.labelDummy->getGraph();
    const IPropertyHolder& options = graph ? static_cast<const IPropertyHolder&>(*graph)
                                           : static_cast<const IPropertyHolder&>(noOptions);
    double spacing =
        std::max(2 * numberOption(options, LayeredOptions::SPACING_EDGE_NODE_BETWEEN_LAYERS),
                 numberOption(options, LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS));
    std::vector<LNode*> chain = info.leftLongEdgeDummies;
    chain.push_back(info.labelDummy);
    chain.insert(chain.end(), info.rightLongEdgeDummies.begin(), info.rightLongEdgeDummies.end());
    std::vector<double> ends;
    // Starting at minus one spacing cancels the gap that the loop would otherwise add before the
    // first layer.
    double sum = -spacing;
    for (LNode* node : chain) {
        int id = layerIdOf(node);
        if (id < 0)
            continue;
        double width = static_cast<std::size_t>(id) < layerWidths.size()
                           ? layerWidths[static_cast<std::size_t>(id)]
                           : 0;
        sum += spacing + width;
        ends.push_back(sum);
    }
    for (std::size_t k = 0; k < ends.size(); ++k)
        if (ends[k] >= ends.back() / 2)
            return info.leftmostLayerId + static_cast<int>(k);
    // Reached when no chain node has a layer, as ends is then empty; the result is the label
    // dummy's present place in the chain.
    return info.leftmostLayerId + static_cast<int>(info.leftLongEdgeDummies.size());
}

// Works in two passes. The first settles dummies with no choice of layer and those that fit a
// layer's present size, which also records their widths. The second places the remaining dummies
// widest first, so that a layer widened for one can take narrower ones at no extra width.
void LabelDummySwitcher::processSpaceEfficient(LGraph& graph, std::vector<LabelDummyInfo>& infos) {
    std::vector<LabelDummyInfo> kept;
    for (const auto& info : infos) {
        if (info.leftmostLayerId == info.rightmostLayerId) {
            switchTo(info, info.leftmostLayerId);
            continue;
        }
        bool switched = false;
        for (int i = std::max(info.leftmostLayerId, 0);
             i <= info.rightmostLayerId && static_cast<std::size_t>(i) < graph.layers.size(); ++i) {
            const Layer& layer = *graph.layers[static_cast<std::size_t>(i)];
            if (layer.size->x >= info.labelDummy->size->x) {
                switchTo(info, static_cast<int>(layer.id));
                switched = true;
                break;
            }
        }
        if (!switched)
            kept.push_back(info);
    }
    // Descending width is also what lets the inner search below stop at its first match. Being
    // stable, the sort keeps equally wide dummies in the order they were gathered.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LabelDummyInfo& a, const LabelDummyInfo& b) {
                         return a.labelDummy->size->x > b.labelDummy->size->x;
                     });
    for (std::size_t p = 0; p < kept.size(); ++p) {
        const LabelDummyInfo& info = kept[p];
        double width = info.labelDummy->size->x;
        int chosen = -1;
        int remembered = -1;
        double largest = 0;
        for (int i = info.leftmostLayerId; i <= info.rightmostLayerId; ++i) {
            if (i < 0 || static_cast<std::size_t>(i) >= layerWidths.size())
                continue;
            double layerWidth = layerWidths[static_cast<std::size_t>(i)];
            if (width <= layerWidth) {
                chosen = i;
                break;
            }
            // No layer has fitted so far, so rate this one by the width it may reach anyway,
            // through its own nodes or a waiting dummy that could go there. Say a dummy 80 wide
            // spans layers of width 50 and 40, and one 70 wide can also use the second: the
            // ratings are 50 and 70, the second layer wins, grows to 80, and then holds the other
            // dummy too.
            double effective = layerWidth;
            for (std::size_t q = p + 1; q < kept.size(); ++q)
                if (kept[q].leftmostLayerId <= i && i <= kept[q].rightmostLayerId) {
                    // The first waiting dummy that spans this layer is the widest such one,
                    // because kept is sorted.
                    effective = std::max(effective, kept[q].labelDummy->size->x);
                    break;
                }
            if (effective > largest) {
                largest = effective;
                remembered = i;
            }
        }
        // When every rating was 0, nothing was remembered and the leftmost layer is taken.
        if (chosen < 0)
            chosen = remembered >= 0 ? remembered : info.leftmostLayerId;
        switchTo(info, chosen);
    }
}

// Converts the layer id into a chain position. With leftmost layer 2 and two left dummies, the
// label dummy sits at position 2; target 3 is left dummy 1 and target 5 is right dummy 0. A target
// at the present position, before the chain or past its end swaps nothing.
void LabelDummySwitcher::switchTo(const LabelDummyInfo& info, int targetLayerId) {
    const auto leftCount = static_cast<int>(info.leftLongEdgeDummies.size());
    int position = targetLayerId - info.leftmostLayerId;
    if (position != leftCount && position >= 0) {
        LNode* other = nullptr;
        if (position < leftCount)
            other = info.leftLongEdgeDummies[static_cast<std::size_t>(position)];
        else if (static_cast<std::size_t>(position - leftCount - 1) <
                 info.rightLongEdgeDummies.size())
            other = info.rightLongEdgeDummies[static_cast<std::size_t>(position - leftCount - 1)];
        if (other)
            swapNodes(*info.labelDummy, *other);
    }
    // The layer is read again after the swap, since the dummy may have moved. The width is
    // recorded even without a move, because the label takes up room there too.
    int id = layerIdOf(info.labelDummy);
    if (id >= 0 && static_cast<std::size_t>(id) < layerWidths.size())
        layerWidths[static_cast<std::size_t>(id)] =
            std::max(layerWidths[static_cast<std::size_t>(id)], info.labelDummy->size->x);
}

// Exchanges layer, index in the layer and edges of two nodes in different layers. If a layer or a
// needed port is absent it returns before changing anything, so a chain is never left half
// rewired.
void LabelDummySwitcher::swapNodes(LNode& a, LNode& b) {
    Layer* layerA = a.getLayer();
    Layer* layerB = b.getLayer();
    LPort* inA = firstPort(a, true);
    LPort* outA = firstPort(a, false);
    LPort* inB = firstPort(b, true);
    LPort* outB = firstPort(b, false);
    if (!layerA || !layerB || !inA || !outA || !inB || !outB)
        return;
    int indexA = a.getIndex();
    int indexB = b.getIndex();
    // These lists are copies taken before any rewiring; setTarget and setSource change the ports'
    // own edge lists, which would otherwise shift during the loops.
    auto incomingA = a.getIncomingEdges();
    auto outgoingA = a.getOutgoingEdges();
    auto incomingB = b.getIncomingEdges();
    auto outgoingB = b.getOutgoingEdges();

    // This also holds for neighbours. For a directly before b, their shared edge is in incomingB
    // and outgoingA: its target becomes a and later its source becomes b, so it ends up running
    // from b to a.
    a.setLayer(indexB, *layerB);
    for (const auto& edge : incomingB)
        edge->setTarget(inA);
    for (const auto& edge : outgoingB)
        edge->setSource(outA);
    b.setLayer(indexA, *layerA);
    for (const auto& edge : incomingA)
        edge->setTarget(inB);
    for (const auto& edge : outgoingA)
        edge->setSource(outB);
}

} // namespace layout
