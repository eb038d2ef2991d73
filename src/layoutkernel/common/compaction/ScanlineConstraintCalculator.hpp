#pragma once
// The two ways of filling a compaction graph's constraint lists: every pair, or a sweep that
// links only neighbours.

#include "layoutkernel/common/compaction/OneDimensionalCompactor.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace layout {

/// Compares every ordered pair of nodes: a node gets every node beyond it that overlaps it
/// across the axis (spacing included), except its own group's members and its child.
class QuadraticConstraintCalculation : public IConstraintCalculationAlgorithm {
public:
    void calculateConstraints(OneDimensionalCompactor& compactor) override;
};

/// A sorted set of nodes by the x of their hitbox centres, with bisection searches.
class ScanlineOrderedSet {
public:
    /// Negative: ascending (a before b); 0: same; positive: descending.
    using Comparator = std::function<int(const CNode*, const CNode*)>;
    explicit ScanlineOrderedSet(Comparator comparator) : comparator(std::move(comparator)) {}

    /// Inserts before every element that compares same or greater; nothing when present.
    void insert(CNode* x);
    void remove(const CNode* x);
    /// The greatest element strictly below x, or null.
    CNode* lower(const CNode* x) const;
    /// The least element strictly above x, or null.
    CNode* higher(const CNode* x) const;
    void removeAll() { elements.clear(); }

    std::vector<CNode*> elements;
    Comparator comparator;
};

/// Sweeps across the axis and constrains nodes that are neighbours along it while their
/// intervals across it overlap. Holds the state of its last run, so it serves one compactor.
class ScanlineConstraintCalculator : public IConstraintCalculationAlgorithm {
public:
    static constexpr double EPSILON = 0.5;

    struct Timestamp {
        bool low;
        CNode* node;
    };

    class ConstraintsScanlineHandler {
    public:
        explicit ConstraintsScanlineHandler(OneDimensionalCompactor& compactor);
        void reset();
        void handle(const Timestamp& t);
        void insert(const Timestamp& t);
        void remove(const Timestamp& t);

        ScanlineOrderedSet intervals;
        std::vector<CNode*> cand;
        OneDimensionalCompactor* compactor;
    };

    void calculateConstraints(OneDimensionalCompactor& compactor) override;
    /// Sweeps the nodes passing `filterFun` with hitboxes widened by their spacing for the
    /// duration; adds to the constraint lists. Needs an earlier calculateConstraints.
    void sweep(const std::function<bool(const CNode*)>& filterFun,
               const std::function<double(const CNode*)>& spacingFun);
    void blowUpHitboxes(const std::function<bool(const CNode*)>& filter,
                        const std::function<double(const CNode*)>& spacingFun);
    void normalizeHitboxes(const std::function<bool(const CNode*)>& filter,
                           const std::function<double(const CNode*)>& spacingFun);

    OneDimensionalCompactor* compactor = nullptr;
    std::unique_ptr<ConstraintsScanlineHandler> constraintsScanlineHandler;

private:
    void run(const std::vector<Timestamp>& events);
    void resize(const std::function<bool(const CNode*)>& filter,
                const std::function<double(const CNode*)>& spacingFun, double sign);
};

} // namespace layout
