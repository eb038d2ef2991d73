/*
 * Pins the requests behind launching an agent, running a new task and switching agent views by
 * comparing their serialized JSON with exact strings. Since whole strings are compared, a renamed
 * key, a changed default or an extra member fails, and keys are expected in alphabetical order.
 * The remaining tests cover the values that feed those requests: agent kinds, free names, branch
 * names, step labels and wait limits.
 */
#include "core/panex/AgentLaunch.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// Typed parameters must pass through the generated encoder before they have a JSON form;
// startParams already returns JSON, so its test serializes directly.
template <typename T> std::string wire(const T& params) {
    return panex::encode(params).serialized();
}

} // namespace

TEST(AgentLaunch, StartParameters) {
    EXPECT_EQ(AgentLaunch::startParams("p1", "claude", "claude-1", 15000).serialized(),
              R"({"kind":"claude","name":"claude-1","pane_id":"p1","timeout_ms":15000})");
    EXPECT_EQ(AgentLaunch::shellNotReady, "agent_pane_busy");
    EXPECT_EQ(AgentLaunch::shellWait.count(), 15);
}

TEST(AgentLaunch, KindsFromTheManifestListing) {
    struct Row {
        const char* json;
        std::vector<std::string> kinds;
    } rows[] = {
        {R"({"manifests": [{"agent": "codex"}, {"agent": "claude"}, {"agent": "codex"}, {"source": "x"}]})",
         {"claude", "codex"}},
        {R"({"manifests": {"agent": "pi"}, "agents": [{"agent": "pi"}, {"agent": 3}]})", {"pi"}},
        {R"([{"agent": "grok"}, "codex"])", {"grok"}},
        {R"(42)", {}},
        {R"({"manifests": []})", {}},
    };
    // The result is sorted and free of duplicates: codex, claude, codex gives claude, codex.
    // Entries without a string "agent" are skipped, and a bare number gives an empty list instead
    // of an error.
    for (const Row& row : rows)
        EXPECT_EQ(AgentLaunch::kinds(JSON::parse(row.json)), row.kinds) << row.json;
}

TEST(AgentLaunch, NamesNeverReuseATakenOneOrTheBareBase) {
    // Numbering starts at 1 and fills the first gap, so with pi-1 and pi-3 taken the answer is
    // pi-2.
    EXPECT_EQ(AgentLaunch::name("pi", {"pi-1", "pi-3"}), "pi-2");
    EXPECT_EQ(AgentLaunch::name("pi", {}), "pi-1");
    EXPECT_EQ(AgentLaunch::name("claude", {"claude", "claude-1", "claude-2"}), "claude-3");
}

TEST(NewTask, StepsAndConstants) {
    std::vector<std::string> labels;
    for (NewTask::Step step : NewTask::allSteps())
        labels.emplace_back(NewTask::label(step));
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Creating the worktree", "Starting the agent",
                                        "Waiting for it to be ready", "Sending your prompt"}));
    EXPECT_EQ(NewTask::agentAsking, "agent_blocked");
    EXPECT_EQ(NewTask::waitTimedOut, "timeout");
    EXPECT_EQ(NewTask::askingWait.count(), 1800);
}

TEST(NewTask, RequestParameters) {
    EXPECT_EQ(wire(NewTask::worktreeParams("task-1", "w2")),
              R"({"branch":"task-1","focus":false,"workspace_id":"w2"})");
    EXPECT_EQ(wire(NewTask::waitParams("p1", 30000)), R"({"target":"p1","timeout_ms":30000})");
    EXPECT_EQ(wire(NewTask::freeParams("p1")),
              R"({"target":"p1","timeout_ms":60000,"until":["idle","done"]})");
    EXPECT_EQ(wire(NewTask::promptParams("p1", "fix it")), R"({"target":"p1","text":"fix it"})");
}

TEST(NewTask, SuggestedBranchesShareTheSecondsButNotTheUUID) {
    // The instant lies 999 ms into its second, so rounding up would give 1700000001 and fail the
    // prefix check.
    auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999));
    std::string first = NewTask::suggestedBranch(now), second = NewTask::suggestedBranch(now);
    EXPECT_NE(first, second);
    const std::string prefix = "task-1700000000-";
    // Must stop the test on failure, because the substr below relies on the prefix being there.
    ASSERT_TRUE(first.starts_with(prefix)) << first;
    ASSERT_TRUE(second.starts_with(prefix)) << second;
    std::string uuid = first.substr(prefix.size());
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_of("ABCDEF"), std::string::npos);
}

TEST(NewTask, AWorkspaceIsARepositoryWhenItHasAWorktree) {
    EXPECT_FALSE(NewTask::isGitRepository(std::nullopt));
    EXPECT_TRUE(
        NewTask::isGitRepository(panex::WorkspaceWorktreeInfo{"/c", false, "k", "r", "/r"}));
}

TEST(AgentViews, TheSystemsTwoViews) {
    EXPECT_EQ(
        wire(AgentViews::waitingOnYou()),
        R"({"filter":{"field":"status","op":"eq","value":"blocked"},"label":"Waiting on you","source":"tolvan"})");
    EXPECT_EQ(
        wire(AgentViews::sortByStatus()),
        R"({"label":"By status","sort":[{"field":"status","order":"asc"}],"source":"tolvan"})");
    EXPECT_EQ(wire(AgentViews::clear()), R"({"source":"tolvan"})");
}
