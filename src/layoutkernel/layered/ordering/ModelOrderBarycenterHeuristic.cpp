/*
 * Sorts a layer by model order where two nodes can be compared that way and by barycenter
 * otherwise. Barycenters are set before the sort, as the comparison falls back on them. Decisions
 * made during the sort are recorded with what follows from them and consulted first, which keeps
 * the two criteria from contradicting an earlier result; the records are dropped when the sort
 * ends.
 */
#include "layoutkernel/layered/ordering/ModelOrderBarycenterHeuristic.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

/// Whether the option holds the case, stored as the case or as its name; anything else is not
/// the case (no error: a wrong value simply does not select it).
template <typename E>
bool optionIs(const IPropertyHolder& holder, const IProperty& option, E wanted,
              std::string_view name) {
    const Value& value = holder.getProperty(option);
    if (auto e = value.as<E>())
        return *e == wanted;
    const std::string* text = value.stringValue();
    // The stored text is upper-cased first, so name has to be passed in capitals.
    return text && upperCased(*text) == name;
}

bool isSeparate(const LNode& node) {
    return optionIs(node, LayeredOptions::LAYERING_LAYER_CONSTRAINT,
                    LayerConstraint::FIRST_SEPARATE, "FIRST_SEPARATE") ||
           optionIs(node, LayeredOptions::LAYERING_LAYER_CONSTRAINT, LayerConstraint::LAST_SEPARATE,
                    "LAST_SEPARATE");
}

} // namespace

void ModelOrderBarycenterHeuristic::minimizeCrossings(std::vector<LNodeRef>& layer, bool preOrdered,
                                                      bool randomize, bool forward) {
    if (layer.empty())
        return;
    if (randomize) {
        randomizeBarycenters(layer);
    } else {
        calculateBarycenters(layer, forward);
        fillInUnknownBarycenters(layer, preOrdered);
    }
    // Checked only after the barycenters are set, so a single node still gets its value.
    if (layer.size() < 2)
        return;
    bool forced = false;
    if (LGraph* graph = layer.front()->getGraph())
        if (const Value* stored = graph->find(PropertyId(FORCE_MODEL_ORDER_KEY)))
            forced = stored->as<bool>().value_or(false);
    auto compare = [this](LNode& a, LNode& b) { return compareNodes(a, b); };
    // A forced order is final: returning here skips the constraint resolver, which could otherwise
    // rearrange the layer.
    if (forced) {
        insertionSort(layer, compare, *this);
        return;
    }
    // The comparison need not be a strict weak order (it consults recorded decisions), so the
    // sort is the same insertion sort, which keeps equal nodes in their incoming order.
    insertionSort(layer, compare, *this);
    if (constraintResolver)
        constraintResolver->processConstraints(layer);
}

void ModelOrderBarycenterHeuristic::insertionSort(
    std::vector<LNodeRef>& list, const std::function<int(LNode&, LNode&)>& comparator,
    ModelOrderBarycenterHeuristic& heuristic) {
    for (std::size_t i = 1; i < list.size(); ++i) {
        LNodeRef key = list[i];
        std::size_t j = i;
        // The key stops at the first predecessor that is not greater, so a 0 blocks it as firmly
        // as a -1.
        while (j > 0 && comparator(*list[j - 1], *key) > 0) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = std::move(key);
    }
    // The records hold for one sort only; kept longer, they would override the barycenters of the
    // next sweep.
    heuristic.clearTransitiveOrdering();
}

int ModelOrderBarycenterHeuristic::compareNodes(LNode& x, LNode& y) {
    // A separate node ties with all others and so acts as a wall: in 5, S, 1 the 1 never passes S.
    if (isSeparate(x) || isSeparate(y))
        return 0;
    if (int recorded = compareByRecordedOrder(x, y))
        return recorded;
    const auto m1 = x.getProperty(static_cast<const IProperty&>(InternalProperties::MODEL_ORDER))
                        .as<std::int64_t>();
    const auto m2 = y.getProperty(static_cast<const IProperty&>(InternalProperties::MODEL_ORDER))
                        .as<std::int64_t>();
    if (m1 && m2) {
        int c = *m1 < *m2 ? -1 : (*m1 > *m2 ? 1 : 0);
        LGraph* graph = x.getGraph();
        if (graph &&
            optionIs(*graph,
                     LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY,
                     GroupOrderStrategy::ONLY_WITHIN_GROUP, "ONLY_WITHIN_GROUP")) {
            const Value& gx = x.getProperty(static_cast<const IProperty&>(
                LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CROSSING_MINIMIZATION_ID));
            const Value& gy = y.getProperty(static_cast<const IProperty&>(
                LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CROSSING_MINIMIZATION_ID));
            // Differing groups, or a group on one side only, cancel the model order: orders 3 and
            // 7 in groups 1 and 2 turn -1 into 0 and the barycenter decides. Two nodes without a
            // group still follow their model order.
            if (gx.isAbsent() != gy.isAbsent() || (!gx.isAbsent() && !(gx == gy)))
                c = 0;
        }
        if (c < 0) {
            updateBiggerAndSmallerAssociations(y, x);
            return -1;
        }
        if (c > 0) {
            updateBiggerAndSmallerAssociations(x, y);
            return 1;
        }
    }
    return compareByBarycenterAndRecord(x, y);
}

// A known barycenter goes before an unknown one. Ties, including two unknown values, return 0 and
// are not recorded, so they imply nothing about other nodes.
int ModelOrderBarycenterHeuristic::compareByBarycenterAndRecord(LNode& x, LNode& y) {
    const auto bx = stateOf(x).barycenter;
    const auto by = stateOf(y).barycenter;
    if (!bx) {
        if (by) {
            updateBiggerAndSmallerAssociations(x, y);
            return 1;
        }
        return 0;
    }
    if (!by || *bx < *by) {
        updateBiggerAndSmallerAssociations(y, x);
        return -1;
    }
    if (*bx > *by) {
        updateBiggerAndSmallerAssociations(x, y);
        return 1;
    }
    return 0;
}

// biggerThan[x] holds the nodes that go before x, smallerThan[x] those that go after it; 0 means
// nothing is known about the pair yet.
int ModelOrderBarycenterHeuristic::compareByRecordedOrder(const LNode& x, const LNode& y) {
    if (biggerThan[&x].count(&y))
        return 1;
    if (biggerThan[&y].count(&x))
        return -1;
    if (smallerThan[&x].count(&y))
        return -1;
    if (smallerThan[&y].count(&x))
        return 1;
    return 0;
}

void ModelOrderBarycenterHeuristic::updateBiggerAndSmallerAssociations(const LNode& bigger,
                                                                       const LNode& smaller) {
    // Copies, because the loops below insert into the same two maps and need both sets as they
    // stood before this decision.
    const NodeSet before = biggerThan[&smaller];
    const NodeSet after = smallerThan[&bigger];
    biggerThan[&bigger].insert(&smaller);
    smallerThan[&smaller].insert(&bigger);
    // Links everything before smaller with everything after bigger, in both maps. With a before b
    // recorded, adding b before c finds before = {a} and stores a before c too, so that pair is
    // later settled without looking at its barycenters.
    for (const LNode* v : before) {
        biggerThan[&bigger].insert(v);
        smallerThan[v].insert(&bigger);
        smallerThan[v].insert(after.begin(), after.end());
    }
    for (const LNode* w : after) {
        smallerThan[&smaller].insert(w);
        biggerThan[w].insert(&smaller);
        biggerThan[w].insert(before.begin(), before.end());
    }
}

void ModelOrderBarycenterHeuristic::clearTransitiveOrdering() {
    biggerThan.clear();
    smallerThan.clear();
}

} // namespace layout
