#pragma once
// Which test cases each ctest entry of a sharded executable runs. GoogleTest's own sharding
// takes every N-th case in the order the cases were registered, so two of the slow window cases
// (a minute each, mostly waiting) fall on one shard by the place of their files alone, and that
// shard is the whole run's long pole while the others have ended. An executable that keeps a
// list of its slow cases' seconds (TOLVAN_TEST_CASE_SECONDS) is split by it instead: the slowest
// first, each to the shard with the least to run so far, every other case counted at a second.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

/// The cases of shard `index` (0 to count - 1), in their registered order. Every case lands on
/// exactly one shard whatever the list says (a name it holds that no case has is ignored; a new
/// case it does not hold counts as `otherSeconds`); ties go to the lower shard, so every entry
/// of one build computes the same split.
std::vector<std::string> shardCases(const std::vector<std::string>& cases,
                                    const std::map<std::string, double>& seconds,
                                    double otherSeconds, int count, int index);

/// A list of "<seconds> <Suite.Case>" lines ("#" begins a comment); a line it cannot read is
/// skipped, as is a missing file (the split is then GoogleTest's own).
std::map<std::string, double> readCaseSeconds(const std::string& path);

/// Whether a GoogleTest filter ("positive:patterns-negative:patterns", "*" and "?" as
/// wildcards) selects the case.
bool filterSelects(std::string_view filter, const std::string& name);

/// Call after GoogleTest's flags are read: where ctest asked for a shard
/// (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) and the executable has a list of its slow cases,
/// runs the shard by shardCases, among the cases the given filter selects, in place of
/// GoogleTest's own split.
void planShard();

} // namespace testsupport
