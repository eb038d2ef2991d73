/*
 * Builds the values needed to start and prompt agents: request parameters, free names, step labels
 * and view definitions. Nothing is sent from here and no mutable state is kept, so callers make
 * the requests and handle their failures. The view functions share one source tag, which ties
 * clearing to the views set earlier.
 */
#include "core/panex/AgentLaunch.hpp"

#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

JSON AgentLaunch::startParams(std::string_view pane, std::string_view kind, std::string_view name,
                              std::int64_t timeoutMilliseconds) {
    return JSON::object(
        {{"pane_id", pane}, {"kind", kind}, {"name", name}, {"timeout_ms", timeoutMilliseconds}});
}

std::vector<std::string> AgentLaunch::kinds(const JSON& manifests) {
    // The first lookup that yields a list wins, and lists are not merged: with "manifests" found,
    // "agents" is not read. The pointer can still be null after the last fallback, which gives an
    // empty result.
    const JSON::Array* entries = nullptr;
    if (const JSON::Array* listed = manifests.arrayMember("manifests"))
        entries = listed;
    else if (const JSON::Array* agents = manifests.arrayMember("agents"))
        entries = agents;
    else
        entries = manifests.asArray();
    // The set both removes duplicates and sorts: entries "pi", "codex", "pi" come out as "codex",
    // "pi". Entries without a text "agent" are skipped.
    std::set<std::string> kinds;
    if (entries)
        for (const JSON& entry : *entries)
            if (const auto* agent = entry.stringMember("agent"))
                kinds.insert(*agent);
    return {kinds.begin(), kinds.end()};
}

// With base "codex" and "codex-1" and "codex-3" taken, the gap is filled and "codex-2" is
// returned. The name is not reserved: a second call with the same set returns it again, so the
// caller must add it to `taken` before asking for another.
std::string AgentLaunch::name(std::string_view base, const std::set<std::string>& taken) {
    // Terminates: `taken` is finite, so some number past its size is free.
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = std::string(base) + "-" + std::to_string(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

const std::array<NewTask::Step, 4>& NewTask::allSteps() {
    // This list is kept by hand beside the enum, so a new step must be added here, in the array
    // size and in label().
    static const std::array<Step, 4> steps = {Step::worktree, Step::agent, Step::wait,
                                              Step::prompt};
    return steps;
}

std::string_view NewTask::label(Step step) {
    switch (step) {
    case Step::worktree:
        return "Creating the worktree";
    case Step::agent:
        return "Starting the agent";
    case Step::wait:
        return "Waiting for it to be ready";
    case Step::prompt:
        return "Sending your prompt";
    }
    // Reached only for a value outside the enumerators, which gets an empty label.
    return {};
}

panex::WorktreeCreateParams NewTask::worktreeParams(std::string_view branch,
                                                    std::string_view space) {
    panex::WorktreeCreateParams params{};
    params.branch = std::string(branch);
    params.workspaceId = std::string(space);
    params.focus = false;
    return params;
}

panex::AgentWaitParams NewTask::waitParams(std::string_view pane,
                                           std::int64_t timeoutMilliseconds) {
    panex::AgentWaitParams params{};
    params.target = std::string(pane);
    params.timeoutMs = timeoutMilliseconds;
    return params;
}

// Starts from waitParams and adds the status list, which that function leaves at its default.
// Either status ends the wait.
panex::AgentWaitParams NewTask::freeParams(std::string_view pane) {
    panex::AgentWaitParams params = waitParams(pane, 60000);
    params.until = std::vector<panex::AgentStatus>{panex::AgentStatus::fromText("idle"),
                                                   panex::AgentStatus::fromText("done")};
    return params;
}

panex::AgentPromptParams NewTask::promptParams(std::string_view pane, std::string_view text) {
    panex::AgentPromptParams params{};
    params.target = std::string(pane);
    params.text = std::string(text);
    return params;
}

std::string NewTask::suggestedBranch(std::chrono::system_clock::time_point now) {
    // duration_cast truncates toward zero, as the whole-seconds count of the moment.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    // A moment 1700000000.9 seconds after the epoch gives "task-1700000000-" and then the UUID.
    // Calls within the same second share the number, so the UUID is what keeps their branches
    // apart.
    return "task-" + std::to_string(seconds.count()) + "-" + text::lowercased(randomUUID());
}

bool NewTask::isGitRepository(const std::optional<panex::WorkspaceWorktreeInfo>& worktree) {
    // Only the presence of the information counts; its contents are not examined.
    return worktree.has_value();
}

panex::AgentViewSetParams AgentViews::waitingOnYou() {
    panex::AgentViewSetParams params{};
    params.label = "Waiting on you";
    // Must be the same source that clear() sends, since that request carries nothing else to say
    // which views are meant.
    params.source = std::string(source);
    params.filter = panex::AgentViewFilter(
        panex::EqAgentViewFilter{panex::AgentViewField(panex::AgentViewBuiltinField(
                                     panex::AgentViewBuiltinField::Case::status)),
                                 panex::AgentViewValue(std::string("blocked"))});
    return params;
}

panex::AgentViewSetParams AgentViews::sortByStatus() {
    panex::AgentViewSetParams params{};
    params.label = "By status";
    params.source = std::string(source);
    // Status is the only sort key, so the order among agents with equal status is not specified
    // here.
    params.sort = std::vector<panex::AgentViewSort>{
        panex::AgentViewSort{panex::AgentViewSortField(panex::AgentViewBuiltinSortField(
                                 panex::AgentViewBuiltinSortField::Case::status)),
                             panex::AgentViewSortOrder(panex::AgentViewSortOrder::Case::asc)}};
    return params;
}

panex::AgentViewClearParams AgentViews::clear() {
    panex::AgentViewClearParams params{};
    params.source = std::string(source);
    return params;
}

} // namespace tolvan
