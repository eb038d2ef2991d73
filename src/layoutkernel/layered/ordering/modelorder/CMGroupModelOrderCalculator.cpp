/*
 * Computes the sort key of one element, with the other element serving only to decide whether
 * group lifting applies. Each condition that fails falls back to the plain model order, so the two
 * elements of a pair should be keyed by two calls with swapped arguments and the same offset.
 */
#include "layoutkernel/layered/ordering/modelorder/CMGroupModelOrderCalculator.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace layout {

namespace {

/// A whole number: an integer, or a whole double (JSON numbers arrive as doubles).
std::optional<std::int64_t> groupNumber(const Value& value) {
    if (auto i = value.as<std::int64_t>())
        return i;
    // The bound lies below the int64 maximum of about 9.22e18, so the cast stays defined. 3.0
    // becomes 3, while 3.5 gives no number.
    if (auto d = value.as<double>();
        d && std::isfinite(*d) && std::floor(*d) == *d && std::abs(*d) < 9.0e18)
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

} // namespace

std::int64_t CMGroupModelOrderCalculator::calculateModelOrderOrGroupModelOrder(
    const IPropertyHolder& element, const IPropertyHolder& other, const LGraph& graph,
    std::int64_t offset) {
    const bool enforced =
        readEnumLenient<GroupOrderStrategy>(
            graph,
            LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY) ==
        GroupOrderStrategy::ENFORCED;
    auto modelOrder = element.getProperty(InternalProperties::MODEL_ORDER);
    if (!modelOrder)
        return -1;
    if (!enforced)
        return *modelOrder;
    const IProperty& groupId =
        LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CROSSING_MINIMIZATION_ID;
    auto g1 = groupNumber(valueOf(element, groupId));
    auto g2 = groupNumber(valueOf(other, groupId));
    if (!g1 || !g2)
        return *modelOrder;
    // Entries that are not whole numbers are dropped, and a missing list leaves this empty, so no
    // group counts as enforced. Only membership matters, not the order of the entries.
    std::vector<std::int64_t> enforcedGroups;
    if (const Array* list =
            valueOf(graph,
                    LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_ENFORCED_GROUP_ORDERS)
                .arrayValue())
        for (const Value& v : *list)
            if (auto n = groupNumber(v))
                enforcedGroups.push_back(*n);
    auto listed = [&](std::int64_t g) {
        return std::find(enforcedGroups.begin(), enforcedGroups.end(), g) != enforcedGroups.end();
    };
    // With offset 10, model order 4 in group 2 becomes 24 and model order 9 in group 1 becomes 19,
    // so group 1 goes first. Groups stay apart only if the offset exceeds the spread of model
    // orders within them.
    if (!listed(*g1) || !listed(*g2))
        return *modelOrder;
    // Wrapping rather than overflowing: such inputs are outside the supported range anyway.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(*modelOrder) +
                                     static_cast<std::uint64_t>(offset) *
                                         static_cast<std::uint64_t>(*g1));
}

} // namespace layout
