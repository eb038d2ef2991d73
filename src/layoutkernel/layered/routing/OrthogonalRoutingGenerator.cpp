/*
 * Turns the ports on both sides of a layer gap into hyper-edge segments and gives each bent one a
 * vertical slot, in a fixed sequence run by routeEdges. Pairs of segments are compared first,
 * which leaves weighted dependencies whose source must lie west of their target. Critical cycles
 * are then split apart, the remaining cycles are reversed or removed, and slots are numbered along
 * what is left. The dependency lists on the segments are the shared state: each step reads and
 * changes them, so the order of the steps matters. The critical threshold must be set before
 * segments are compared, and the monitor is held only while one gap is routed.
 */
#include "layoutkernel/layered/routing/OrthogonalRoutingGenerator.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace layout {

namespace {

constexpr double kLargestCoordinate = 1.7976931348623157e308;

// Exact duplicates are dropped first, since two lines at the same height would make the gap 0.
// Example: 10, 10, 14, 30 gives 4. With fewer than two distinct values the result is
// kLargestCoordinate, which loses to any real gap in a later minimum.
double smallestGap(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    double gap = kLargestCoordinate;
    for (std::size_t i = 1; i < values.size(); ++i)
        gap = std::min(gap, values[i] - values[i - 1]);
    return gap;
}

// Such a segment has no vertical part worth drawing: it gets no dependencies, no bend points and
// does not count towards the slots used.
bool straight(const HyperEdgeSegment& s) {
    return std::abs(s.startPosition - s.endPosition) < OrthogonalRoutingGenerator::TOLERANCE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Cycle detection

std::int64_t HyperEdgeCycleDetector::nextRandomInt(std::int64_t bound, std::uint64_t& state) {
    // The state is left untouched here, so a choice without alternatives does not shift later
    // draws.
    if (bound < 2)
        return 0;
    // Unsigned arithmetic wraps modulo 2^64, which is the modulus of the generator.
    state = state * 2862933555777941757ULL + 3037000493ULL;
    // The top 53 bits fill a double's mantissa exactly and give a fraction in [0, 1). Example:
    // state 0 steps to 3037000493, the shift leaves 1482910, and with bound 3 the draw is 0.
    double x = static_cast<double>(state >> 11) * 0x1.0p-53 * static_cast<double>(bound);
    // The product can round up to bound itself, so the result is capped at the last valid index.
    return std::min(bound - 1, static_cast<std::int64_t>(x));
}

// Places segments one by one at the east end (nothing left flowing out) or the west end (nothing
// left flowing in) of an order, and picks the one with the largest surplus of outflow when neither
// exists. The dependencies are only read; callers change them after the result is complete.
std::vector<DependencyRef> HyperEdgeCycleDetector::detectCycles(const SegmentList& segments,
                                                                bool criticalOnly,
                                                                std::optional<std::uint64_t> seed) {
    // Weights still open towards segments that have no place yet. A negative mark means not
    // placed; in and out hold only critical weight when criticalOnly is set.
    struct Tally {
        std::int64_t mark = 0, in = 0, out = 0, criticalIn = 0, criticalOut = 0;
    };
    std::unordered_map<const HyperEdgeSegment*, Tally> tally;
    std::deque<HyperEdgeSegment*> sources, sinks;
    auto counts = [criticalOnly](const HyperEdgeSegmentDependency& d) {
        return !criticalOnly || d.getType() == DependencyType::CRITICAL;
    };

    std::int64_t nextMark = -1;
    for (const auto& s : segments) {
        Tally t;
        t.mark = nextMark--;
        std::int64_t allIn = 0, allOut = 0;
        for (const auto& d : s->incomingSegmentDeps) {
            allIn += d->getWeight();
            if (d->getType() == DependencyType::CRITICAL)
                t.criticalIn += d->getWeight();
        }
        for (const auto& d : s->outgoingSegmentDeps) {
            allOut += d->getWeight();
            if (d->getType() == DependencyType::CRITICAL)
                t.criticalOut += d->getWeight();
        }
        t.in = criticalOnly ? t.criticalIn : allIn;
        t.out = criticalOnly ? t.criticalOut : allOut;
        // The outflow is tested first, so a segment without any weighted dependency becomes a sink
        // and is queued once, not in both lists.
        if (t.out == 0)
            sinks.push_back(s.get());
        else if (t.in == 0)
            sources.push_back(s.get());
        tally[s.get()] = t;
    }

    auto n = static_cast<std::int64_t>(segments.size());
    // Initial marks run -1, -2, ...: ascending mark is the reverse of the list order.
    std::vector<HyperEdgeSegment*> unprocessed;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        unprocessed.push_back(it->get());
    auto removeFromUnprocessed = [&](HyperEdgeSegment* s) {
        auto it = std::find(unprocessed.begin(), unprocessed.end(), s);
        if (it != unprocessed.end())
            unprocessed.erase(it);
    };
    // Takes the weight of the placed segment x off its unplaced neighbours and queues those that
    // run dry on one side.
    auto updateNeighbors = [&](HyperEdgeSegment* x) {
        for (const auto& d : x->outgoingSegmentDeps) {
            if (!counts(*d))
                continue;
            auto it = tally.find(d->getTarget());
            // Zero weights must be skipped: they change no sum, but the test below would queue a
            // segment a second time that is already waiting, and it would then be marked twice.
            if (it == tally.end() || it->second.mark >= 0 || d->getWeight() <= 0)
                continue;
            Tally& t = it->second;
            t.in -= d->getWeight();
            if (d->getType() == DependencyType::CRITICAL)
                t.criticalIn -= d->getWeight();
            // With no outflow left the segment is already a sink, so only one that still has
            // outflow is queued as a source.
            if (t.in <= 0 && t.out > 0)
                sources.push_back(d->getTarget());
        }
        for (const auto& d : x->incomingSegmentDeps) {
            if (!counts(*d))
                continue;
            auto it = tally.find(d->getSource());
            if (it == tally.end() || it->second.mark >= 0 || d->getWeight() <= 0)
                continue;
            Tally& t = it->second;
            t.out -= d->getWeight();
            if (d->getType() == DependencyType::CRITICAL)
                t.criticalOut -= d->getWeight();
            if (t.out <= 0 && t.in > 0)
                sinks.push_back(d->getSource());
        }
    };

    std::uint64_t state = seed.value_or(0);
    // Sinks count down from n - 1 and sources count up from n + 1. At most n sinks are placed, so
    // their marks stay at 0 or above and cannot be mistaken for unplaced ones.
    std::int64_t nextSinkMark = n - 1;
    std::int64_t nextSourceMark = n + 1;
    // Each round takes at least one segment off the list; the cap only guards the loop.
    for (std::size_t round = 0; !unprocessed.empty() && round <= segments.size() + 1; ++round) {
        while (!sinks.empty()) {
            HyperEdgeSegment* s = sinks.front();
            sinks.pop_front();
            removeFromUnprocessed(s);
            tally[s].mark = nextSinkMark--;
            updateNeighbors(s);
        }
        while (!sources.empty()) {
            HyperEdgeSegment* s = sources.front();
            sources.pop_front();
            removeFromUnprocessed(s);
            tally[s].mark = nextSourceMark++;
            updateNeighbors(s);
        }
        // Both queues are empty here, so every segment left has weight in both directions and one
        // has to be placed at the cost of some backward dependencies.
        std::int64_t maxOutflow = std::numeric_limits<std::int64_t>::min();
        std::vector<HyperEdgeSegment*> candidates;
        for (HyperEdgeSegment* s : unprocessed) {
            const Tally& t = tally[s];
            // A segment that critical dependencies only leave, and none enter, goes west at once
            // whatever its surplus, because placing it there turns no critical dependency
            // backwards.
            if (!criticalOnly && t.criticalOut > 0 && t.criticalIn <= 0) {
                candidates = {s};
                break;
            }
            std::int64_t outflow = t.out - t.in;
            // A better surplus discards the earlier candidates, an equal one joins them. Example:
            // surpluses 16, 32, 32 leave the last two for the draw.
            if (outflow > maxOutflow) {
                candidates.clear();
                maxOutflow = outflow;
            }
            if (outflow >= maxOutflow)
                candidates.push_back(s);
        }
        if (!candidates.empty()) {
            auto pick = nextRandomInt(static_cast<std::int64_t>(candidates.size()), state);
            HyperEdgeSegment* s = candidates[static_cast<std::size_t>(pick)];
            removeFromUnprocessed(s);
            // The pick is numbered like a source although weight still flows into it; the
            // dependencies from segments placed after it are the ones reported below.
            tally[s].mark = nextSourceMark++;
            updateNeighbors(s);
        }
    }
    // Lifts the sinks above all sources. Example with n = 4: sources 5 and 6 stay, sinks 3 and 2
    // become 8 and 7, so the marks read 5, 6, 7, 8 from west to east.
    for (auto& [segment, t] : tally)
        if (t.mark < n)
            t.mark += n + 1;

    std::vector<DependencyRef> result;
    for (const auto& s : segments)
        for (const auto& d : s->outgoingSegmentDeps) {
            if (!counts(*d) || !d->getTarget())
                continue;
            auto it = tally.find(d->getTarget());
            std::int64_t targetMark = it == tally.end() ? 0 : it->second.mark;
            // A larger mark lies further east, so this dependency asks for the opposite of the
            // order found.
            if (tally[s.get()].mark > targetMark)
                result.push_back(d);
        }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Splitting

std::vector<HyperEdgeSegmentSplitter::FreeArea>
HyperEdgeSegmentSplitter::findFreeAreas(const SegmentList& segments, double threshold) {
    // An area is the stretch between two neighbouring connection positions, kept threshold away
    // from both. Example: positions 10 and 30 with threshold 2 give 12 to 28. The areas come out
    // ascending and disjoint, which the search for a split position relies on.
    std::vector<double> positions;
    for (const auto& s : segments) {
        positions.insert(positions.end(), s->incomingConnectionCoordinates.begin(),
                         s->incomingConnectionCoordinates.end());
        positions.insert(positions.end(), s->outgoingConnectionCoordinates.begin(),
                         s->outgoingConnectionCoordinates.end());
    }
    std::sort(positions.begin(), positions.end());
    std::vector<FreeArea> areas;
    for (std::size_t i = 1; i < positions.size(); ++i) {
        double a = positions[i - 1], b = positions[i];
        if (b - a >= 2 * threshold)
            areas.emplace_back(a + threshold, b - threshold);
    }
    return areas;
}

// Names one end of each dependency for splitting and records the other as its splitBy. A
// dependency with an end already chosen is skipped, since that split is left to deal with it too.
std::vector<HyperEdgeSegment*>
HyperEdgeSegmentSplitter::decideWhichSegmentsToSplit(const std::vector<DependencyRef>& deps) {
    std::vector<HyperEdgeSegment*> result;
    std::unordered_set<const HyperEdgeSegment*> chosen;
    for (const auto& d : deps) {
        HyperEdgeSegment* source = d->getSource();
        HyperEdgeSegment* target = d->getTarget();
        if (!source || !target || chosen.count(source) || chosen.count(target))
            continue;
        auto positions = [](const HyperEdgeSegment& s) {
            return s.incomingConnectionCoordinates.size() + s.outgoingConnectionCoordinates.size();
        };
        HyperEdgeSegment* split = source;
        HyperEdgeSegment* cause = target;
        // The source is split by default; the target takes its place only if it has fewer than
        // three connections and the source does not. Example: 4 against 2 splits the target.
        if (positions(*source) >= 3 && positions(*target) < 3)
            std::swap(split, cause);
        result.push_back(split);
        chosen.insert(split);
        split->splitBy = cause;
    }
    return result;
}

// With left in the western slot, its outgoing lines run east past the vertical part of right, and
// the incoming lines of right run past that of left. Both kinds of crossing are added up.
std::int64_t
HyperEdgeSegmentSplitter::countCrossingsForSingleOrdering(const HyperEdgeSegment& left,
                                                          const HyperEdgeSegment& right) {
    return OrthogonalRoutingGenerator::countCrossings(left.outgoingConnectionCoordinates,
                                                      right.startPosition, right.endPosition) +
           OrthogonalRoutingGenerator::countCrossings(right.incomingConnectionCoordinates,
                                                      left.startPosition, left.endPosition);
}

// Estimates what createDependencyIfNecessary would add for the pair, from crossings alone.
// Example: 1 against 3 crossings costs one dependency and 1 crossing; 2 against 2 costs two
// dependencies and 2 crossings; 0 against 0 costs nothing.
void HyperEdgeSegmentSplitter::updateConsideringBothOrderings(AreaRating& rating,
                                                              const HyperEdgeSegment& a,
                                                              const HyperEdgeSegment& b) {
    std::int64_t c1 = countCrossingsForSingleOrdering(a, b);
    std::int64_t c2 = countCrossingsForSingleOrdering(b, a);
    if (c1 == c2) {
        if (c1 > 0) {
            rating.dependencies += 2;
            rating.crossings += c1;
        }
    } else {
        rating.dependencies += 1;
        rating.crossings += std::min(c1, c2);
    }
}

// Rates a split at the middle of the area. h1 and h2 are scratch halves whose connecting position
// is overwritten on each call, so one pair serves for all areas.
HyperEdgeSegmentSplitter::AreaRating
HyperEdgeSegmentSplitter::rateArea(const HyperEdgeSegment& segment, HyperEdgeSegment& h1,
                                   HyperEdgeSegment& h2, const FreeArea& area) {
    AreaRating rating;
    double center = (area.startPosition + area.endPosition) * 0.5;
    h1.outgoingConnectionCoordinates = {center};
    h2.incomingConnectionCoordinates = {center};
    for (const auto& d : segment.incomingSegmentDeps)
        if (HyperEdgeSegment* o = d->getSource()) {
            updateConsideringBothOrderings(rating, h1, *o);
            updateConsideringBothOrderings(rating, h2, *o);
        }
    for (const auto& d : segment.outgoingSegmentDeps)
        if (HyperEdgeSegment* o = d->getTarget()) {
            updateConsideringBothOrderings(rating, h1, *o);
            updateConsideringBothOrderings(rating, h2, *o);
        }
    // Stands for the two critical dependencies that updateDependencies adds around splitBy. It is
    // the same for each area and does not affect the comparison.
    rating.dependencies += 2;
    // The order h1, splitBy, h2 is forced by the split, so only that one ordering is counted.
    if (segment.splitBy)
        rating.crossings += countCrossingsForSingleOrdering(h1, *segment.splitBy) +
                            countCrossingsForSingleOrdering(*segment.splitBy, h2);
    return rating;
}

// Replaces a used area by what remains on either side of its middle, so that later splits keep
// their distance. Example: 10 to 30 with threshold 4 leaves 10 to 16 and 24 to 30; 10 to 14 leaves
// nothing.
void HyperEdgeSegmentSplitter::useArea(std::vector<FreeArea>& freeAreas, std::size_t index,
                                       double threshold) {
    if (index >= freeAreas.size())
        return;
    FreeArea area = freeAreas[index];
    freeAreas.erase(freeAreas.begin() + static_cast<std::ptrdiff_t>(index));
    if (area.size * 0.5 >= threshold) {
        double c = (area.startPosition + area.endPosition) * 0.5;
        if (area.startPosition <= c - threshold) {
            freeAreas.insert(freeAreas.begin() + static_cast<std::ptrdiff_t>(index),
                             FreeArea(area.startPosition, c - threshold));
            // The right remainder goes behind the left one, which keeps the list ascending.
            ++index;
        }
        if (area.endPosition >= c + threshold)
            freeAreas.insert(freeAreas.begin() + static_cast<std::ptrdiff_t>(index),
                             FreeArea(c + threshold, area.endPosition));
    }
}

double HyperEdgeSegmentSplitter::computePositionToSplitAndUpdateFreeAreas(
    const HyperEdgeSegment& segment, std::vector<FreeArea>& freeAreas, double threshold) {
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < freeAreas.size(); ++i) {
        // Areas are ascending, so none after this one can reach the segment.
        if (freeAreas[i].startPosition > segment.endPosition)
            break;
        if (freeAreas[i].endPosition >= segment.startPosition) {
            if (!first)
                first = i;
            last = i;
        }
    }
    // No area touches the segment: it is split at its middle and the free areas stay as they are.
    if (!first)
        return (segment.startPosition + segment.endPosition) * 0.5;
    std::size_t best = *first;
    if (*first < *last) {
        auto [h1, h2] = segment.simulateSplit();
        AreaRating bestRating = rateArea(segment, *h1, *h2, freeAreas[best]);
        for (std::size_t i = *first + 1; i <= *last; ++i) {
            AreaRating r = rateArea(segment, *h1, *h2, freeAreas[i]);
            // Fewer crossings win, then fewer dependencies, then the larger area. On a full tie
            // the earlier area stays.
            bool better = r.crossings < bestRating.crossings ||
                          (r.crossings == bestRating.crossings &&
                           (r.dependencies < bestRating.dependencies ||
                            (r.dependencies == bestRating.dependencies &&
                             freeAreas[i].size > freeAreas[best].size)));
            if (better) {
                best = i;
                bestRating = r;
            }
        }
    }
    double position = (freeAreas[best].startPosition + freeAreas[best].endPosition) * 0.5;
    // Must follow the computation of the position, because it erases the chosen area from the
    // list.
    useArea(freeAreas, best, threshold);
    return position;
}

// Expects segment to be split already, with splitPartner set. The halves then need their own
// dependencies to all other segments.
void HyperEdgeSegmentSplitter::updateDependencies(HyperEdgeSegment& segment,
                                                  SegmentList& segments) {
    HyperEdgeSegment* cause = segment.splitBy;
    HyperEdgeSegment* partner = segment.splitPartner;
    if (!routingGenerator || !cause || !partner)
        return;
    // Puts the cause between the two halves: segment lies west of it and partner east of it, which
    // is how the split resolves the conflicting demands.
    HyperEdgeSegmentDependency::createAndAddCritical(segment, *cause);
    HyperEdgeSegmentDependency::createAndAddCritical(*cause, *partner);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        HyperEdgeSegment* o = segments[i].get();
        // These three are ordered by the critical dependencies above; comparing them again could
        // add contradicting ones.
        if (o == cause || o == &segment || o == partner)
            continue;
        routingGenerator->createDependencyIfNecessary(*o, segment);
        routingGenerator->createDependencyIfNecessary(*o, *partner);
    }
}

void HyperEdgeSegmentSplitter::splitSegments(const std::vector<DependencyRef>& dependencies,
                                             SegmentList& segments,
                                             double criticalConflictThreshold) {
    if (dependencies.empty())
        return;
    std::vector<FreeArea> freeAreas = findFreeAreas(segments, criticalConflictThreshold);
    std::vector<HyperEdgeSegment*> toSplit = decideWhichSegmentsToSplit(dependencies);
    // Shorter segments reach fewer areas and so choose before longer ones use them up. The stable
    // sort keeps equal lengths in list order, so the result is repeatable.
    std::stable_sort(toSplit.begin(), toSplit.end(),
                     [](const HyperEdgeSegment* a, const HyperEdgeSegment* b) {
                         return a->getLength() < b->getLength();
                     });
    for (HyperEdgeSegment* s : toSplit) {
        // Each split rates every free area against the segment's dependencies: past the deadline
        // the remaining cycles stay, and slot assignment leaves their segments where they are.
        if (routingGenerator && routingGenerator->pastDeadline())
            return;
        double position =
            computePositionToSplitAndUpdateFreeAreas(*s, freeAreas, criticalConflictThreshold);
        // The list takes ownership of the new half. Growing it moves only the owning pointers, so
        // the raw pointers in toSplit stay valid.
        segments.push_back(s->splitAt(position));
        updateDependencies(*s, segments);
    }
}

// ---------------------------------------------------------------------------------------------
// Generator

OrthogonalRoutingGenerator::OrthogonalRoutingGenerator(RoutingDirection direction,
                                                       double edgeSpacing,
                                                       std::optional<std::string> debugPrefix)
    : routingStrategy(BaseRoutingDirectionStrategy::forRoutingDirection(direction)),
      edgeSpacing(edgeSpacing), conflictThreshold(CONFLICT_THRESHOLD_FACTOR * edgeSpacing),
      debugPrefix(std::move(debugPrefix)) {}

// Without a monitor there is no deadline. That is also the state outside routeEdges, which sets
// the monitor and clears it again.
bool OrthogonalRoutingGenerator::pastDeadline() const {
    return monitor_ && monitor_->isCanceled();
}

// The positions must be ascending, as the walk stops at the first one beyond end. Both bounds
// count: 5, 10, 20, 40 against 10 to 20 gives 2.
std::int64_t OrthogonalRoutingGenerator::countCrossings(const std::vector<double>& posis,
                                                        double start, double end) {
    std::int64_t crossings = 0;
    for (double p : posis) {
        if (p > end)
            break;
        if (p >= start)
            ++crossings;
    }
    return crossings;
}

// Walks two ascending lists in step, moving on from the smaller value, and counts close pairs.
// Example with conflict threshold 5 and critical threshold 1: 10, 30 against 12, 50 gives 1, for
// the pair 10 and 12. One critical pair ends the walk with CRITICAL_CONFLICTS_DETECTED instead of
// a count.
std::int64_t OrthogonalRoutingGenerator::countConflicts(const std::vector<double>& posis1,
                                                        const std::vector<double>& posis2) const {
    if (posis1.empty() || posis2.empty())
        return 0;
    std::size_t i = 0, j = 0;
    auto critical = [&] {
        double a = posis1[i], b = posis2[j];
        return b - criticalConflictThreshold < a && a < b + criticalConflictThreshold;
    };
    auto conflict = [&] {
        double a = posis1[i], b = posis2[j];
        return b - conflictThreshold < a && a < b + conflictThreshold;
    };
    // The loop tests for critical pairs only after a step, so the first pair is tested here.
    if (critical())
        return CRITICAL_CONFLICTS_DETECTED;
    std::int64_t conflicts = 0;
    while (true) {
        if (conflict())
            ++conflicts;
        if (posis1[i] <= posis2[j] && i + 1 < posis1.size()) {
            ++i;
        } else if (posis2[j] <= posis1[i] && j + 1 < posis2.size()) {
            ++j;
        } else {
            // The list with the smaller value is used up, and the other one only moves further
            // away from it.
            return conflicts;
        }
        if (critical())
            return CRITICAL_CONFLICTS_DETECTED;
    }
}

std::int64_t OrthogonalRoutingGenerator::createDependencyIfNecessary(HyperEdgeSegment& he1,
                                                                     HyperEdgeSegment& he2) {
    if (straight(he1) || straight(he2))
        return 0;
    // Suffix 1 stands for he1 west of he2, suffix 2 for the reverse. Outgoing lines of the western
    // segment would overlap incoming lines of the eastern one where their heights nearly agree.
    std::int64_t conflicts1 =
        countConflicts(he1.outgoingConnectionCoordinates, he2.incomingConnectionCoordinates);
    std::int64_t conflicts2 =
        countConflicts(he2.outgoingConnectionCoordinates, he1.incomingConnectionCoordinates);
    if (conflicts1 == CRITICAL_CONFLICTS_DETECTED || conflicts2 == CRITICAL_CONFLICTS_DETECTED) {
        std::int64_t created = 0;
        if (conflicts1 == CRITICAL_CONFLICTS_DETECTED) {
            // A critical conflict rules out he1 in the west, so the dependency points the other
            // way. If both orders are ruled out, two opposite critical dependencies arise, a cycle
            // that calls for a split.
            HyperEdgeSegmentDependency::createAndAddCritical(he2, he1);
            ++created;
        }
        if (conflicts2 == CRITICAL_CONFLICTS_DETECTED) {
            HyperEdgeSegmentDependency::createAndAddCritical(he1, he2);
            ++created;
        }
        return created;
    }
    std::int64_t crossings1 =
        countCrossings(he1.outgoingConnectionCoordinates, he2.startPosition, he2.endPosition) +
        countCrossings(he2.incomingConnectionCoordinates, he1.startPosition, he1.endPosition);
    std::int64_t crossings2 =
        countCrossings(he2.outgoingConnectionCoordinates, he1.startPosition, he1.endPosition) +
        countCrossings(he1.incomingConnectionCoordinates, he2.startPosition, he2.endPosition);
    // One crossing weighs as much as 16 conflicts. Example: 2 conflicts and 1 crossing make 18, 0
    // conflicts and 3 crossings make 48, so he1 goes west with weight 30, the price of turning the
    // pair round.
    std::int64_t value1 = CONFLICT_PENALTY * conflicts1 + CROSSING_PENALTY * crossings1;
    std::int64_t value2 = CONFLICT_PENALTY * conflicts2 + CROSSING_PENALTY * crossings2;
    if (value1 < value2) {
        HyperEdgeSegmentDependency::createAndAddRegular(he1, he2, value2 - value1);
    } else if (value2 < value1) {
        HyperEdgeSegmentDependency::createAndAddRegular(he2, he1, value1 - value2);
    } else if (value1 > 0) {
        // Both orders cost the same, but sharing a slot would not do. The pair of zero weights
        // forms a cycle on purpose, and breakNonCriticalCycles later drops one of the two. When
        // both values are 0 there is no dependency and the segments may share a slot.
        HyperEdgeSegmentDependency::createAndAddRegular(he1, he2, 0);
        HyperEdgeSegmentDependency::createAndAddRegular(he2, he1, 0);
    }
    return 0;
}

void OrthogonalRoutingGenerator::breakNonCriticalCycles(const SegmentList& segments,
                                                        IDavProgressMonitor* monitor) {
    // Thousands of segments can hold millions of dependencies to break, each removal a scan of
    // its segments' lists: past its deadline the layout routes with what is left.
    for (const auto& d : HyperEdgeCycleDetector::detectCycles(segments, false)) {
        if (monitor && monitor->isCanceled())
            return;
        // A zero weight has a twin in the other direction that still keeps the two segments apart.
        // A weighted dependency has none, so it is turned round rather than dropped.
        if (d->getWeight() == 0)
            d->remove();
        else
            d->reverse();
    }
}

// Gives each segment the length of the longest dependency path that leads to it, then moves some
// to the last slot. Segments on a cycle that was left in place are never queued, and keep the slot
// pushed to them so far.
void OrthogonalRoutingGenerator::assignRoutingSlots(const SegmentList& segments) {
    std::deque<HyperEdgeSegment*> sources, sinks;
    for (const auto& s : segments) {
        // Here the two weight fields count dependencies not yet handled; they are not sums of
        // weights.
        s->inDepWeight = static_cast<std::int64_t>(s->incomingSegmentDeps.size());
        s->outDepWeight = static_cast<std::int64_t>(s->outgoingSegmentDeps.size());
        if (s->inDepWeight == 0)
            sources.push_back(s.get());
        if (s->outDepWeight == 0 && s->incomingConnectionCoordinates.empty())
            sinks.push_back(s.get());
    }
    std::int64_t maxRank = -1;
    while (!sources.empty()) {
        HyperEdgeSegment* s = sources.front();
        sources.pop_front();
        for (const auto& d : s->outgoingSegmentDeps) {
            HyperEdgeSegment* t = d->getTarget();
            if (!t)
                continue;
            // The maximum keeps the segment east of all its predecessors. Example: with a to b, b
            // to c and a to c, c ends in slot 2, not 1.
            t->routingSlot = std::max(t->routingSlot, s->routingSlot + 1);
            maxRank = std::max(maxRank, t->routingSlot);
            if (--t->inDepWeight == 0)
                sources.push_back(t);
        }
    }
    if (maxRank >= 0) {
        // Sinks have no incoming connections, so they can move to the slot nearest the target
        // layer without lengthening any line from the source layer.
        for (HyperEdgeSegment* s : sinks)
            s->routingSlot = maxRank;
        while (!sinks.empty()) {
            HyperEdgeSegment* s = sinks.front();
            sinks.pop_front();
            for (const auto& d : s->incomingSegmentDeps) {
                HyperEdgeSegment* source = d->getSource();
                // A segment with incoming connections keeps the western slot from the first pass.
                if (!source || !source->incomingConnectionCoordinates.empty())
                    continue;
                source->routingSlot = std::min(source->routingSlot, s->routingSlot - 1);
                if (--source->outDepWeight == 0)
                    sinks.push_back(source);
            }
        }
    }
}

std::int64_t OrthogonalRoutingGenerator::routeEdges(IDavProgressMonitor* monitor, LGraph*,
                                                    const std::vector<LNodeRef>* sourceLayerNodes,
                                                    std::int64_t,
                                                    const std::vector<LNodeRef>* targetLayerNodes,
                                                    double startPos) {
    monitor_ = monitor;
    SegmentList segments;
    HyperEdgeSegment::PortMap portToSegment;
    auto collect = [&](const std::vector<LNodeRef>* nodes, PortSide side) {
        if (!nodes)
            return;
        for (const auto& node : *nodes)
            for (const auto& port : node->ports) {
                // A port already in the map belongs to the segment of an earlier port and must not
                // start a second one.
                if (port->getSide() != side || port->outgoingEdges.empty() ||
                    portToSegment.count(port.get()))
                    continue;
                segments.push_back(std::make_unique<HyperEdgeSegment>(routingStrategy));
                segments.back()->addPortPositions(*port, portToSegment);
            }
    };
    collect(sourceLayerNodes, routingStrategy->getSourcePortSide());
    collect(targetLayerNodes, routingStrategy->getTargetPortSide());

    std::vector<double> incoming, outgoing;
    for (const auto& s : segments) {
        incoming.insert(incoming.end(), s->incomingConnectionCoordinates.begin(),
                        s->incomingConnectionCoordinates.end());
        outgoing.insert(outgoing.end(), s->outgoingConnectionCoordinates.begin(),
                        s->outgoingConnectionCoordinates.end());
    }
    // Scales with the tightest spacing on either side. Example: smallest gaps of 10 and 15 give 2,
    // so lines closer than 2 are critical. It must be set before the pairs are compared below.
    criticalConflictThreshold =
        CRITICAL_CONFLICT_THRESHOLD_FACTOR * std::min(smallestGap(incoming), smallestGap(outgoing));

    // The pair step is quadratic and the cycle steps after it more than that; a layout past its
    // deadline stops ordering segments and routes with the dependencies it has (routes stay
    // orthogonal, they may only cross more), so that the call ends soon after its limit.
    std::int64_t criticalCount = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (pastDeadline())
            break;
        for (std::size_t j = i + 1; j < segments.size(); ++j)
            criticalCount += createDependencyIfNecessary(*segments[i], *segments[j]);
    }

    // A single critical dependency cannot form a cycle; two can. Splitting comes before the
    // general cycle breaking because it adds dependencies that may close new cycles.
    if (criticalCount >= 2 && !pastDeadline()) {
        auto cycles = HyperEdgeCycleDetector::detectCycles(segments, true);
        if (!segmentSplitter)
            segmentSplitter = std::make_unique<HyperEdgeSegmentSplitter>(this);
        segmentSplitter->splitSegments(cycles, segments, criticalConflictThreshold);
    }
    if (!pastDeadline())
        breakNonCriticalCycles(segments, monitor_);
    // Runs past the deadline as well, since the bend points are computed from the slots.
    assignRoutingSlots(segments);

    std::int64_t rank = -1;
    for (const auto& s : segments) {
        if (straight(*s))
            continue;
        // Only bent segments count. If all are straight, rank stays -1 and 0 slots are returned; a
        // highest slot of 2 returns 3, even if slot 1 is empty.
        rank = std::max(rank, s->routingSlot);
        routingStrategy->calculateBendPoints(*s, startPos, edgeSpacing);
    }
    routingStrategy->clearCreatedJunctionPoints();
    // Dependencies refer to segments that die with this list; drop them first.
    for (const auto& s : segments) {
        s->incomingSegmentDeps.clear();
        s->outgoingSegmentDeps.clear();
    }
    // The monitor belongs to the caller and may not outlive this call.
    monitor_ = nullptr;
    return rank + 1;
}

} // namespace layout
