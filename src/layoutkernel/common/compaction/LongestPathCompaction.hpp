#pragma once
// Places every group as near the compaction side as its incoming constraints allow.

#include "layoutkernel/common/compaction/OneDimensionalCompactor.hpp"

namespace layout {

/// Longest path over the groups, from those no constraint points into. Groups that are never
/// reached (a constraint cycle between groups) keep their nodes where they are.
class LongestPathCompaction : public ICompactionAlgorithm {
public:
    void compact(OneDimensionalCompactor& compactor) override;
};

} // namespace layout
