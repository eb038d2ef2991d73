/*
 * A miss resets the shared counter, lets it count on one side or both according to the switch
 * type, and stores its two results under (upper, lower) and (lower, upper). Entries stay for the
 * filler's lifetime, so they hold only as long as the orders they were counted from.
 */
#include "layoutkernel/layered/ordering/CrossingMatrixFiller.hpp"

namespace layout {

CrossingMatrixFiller::CrossingMatrixFiller(CrossMinType greedySwitchType,
                                           const NodeOrder& currentNodeOrder, int freeLayerIndex,
                                           CrossingCountSide side)
    : inBetweenLayerCrossingCounter(currentNodeOrder, freeLayerIndex), direction(side),
      oneSided(greedySwitchType == CrossMinType::ONE_SIDED_GREEDY_SWITCH) {}

std::int64_t CrossingMatrixFiller::getCrossingMatrixEntry(LNode& upper, LNode& lower) {
    auto known = crossingMatrix.find({&upper, &lower});
    if (known != crossingMatrix.end())
        return known->second;
    auto& counter = inBetweenLayerCrossingCounter;
    // Without the reset, a node paired with itself would cache the previous pair's counts instead
    // of 0.
    counter.upperLowerCrossings = 0;
    counter.lowerUpperCrossings = 0;
    if (&upper != &lower) {
        if (oneSided) {
            if (direction == CrossingCountSide::EAST)
                counter.countEasternEdgeCrossings(upper, lower);
            else
                counter.countWesternEdgeCrossings(upper, lower);
        } else {
            counter.countBothSideCrossings(upper, lower);
        }
    }
    crossingMatrix[{&upper, &lower}] = counter.upperLowerCrossings;
    crossingMatrix[{&lower, &upper}] = counter.lowerUpperCrossings;
    return counter.upperLowerCrossings;
}

} // namespace layout
