/*
 * Reduces each workspace to its repository key and linked flag, then nests linked worktrees under
 * the workspace of their main checkout. Main checkouts are indexed before any linked worktree is
 * placed, so a worktree nests even when it is listed ahead of its main checkout. Lookups
 * afterwards scan the finished entries.
 */
#include "core/panex/WorkspaceHierarchy.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tolvan {

std::vector<WorkspaceHierarchy::Membership>
WorkspaceHierarchy::membership(const std::vector<PanexWorkspace>& workspaces) {
    std::vector<Membership> memberships;
    memberships.reserve(workspaces.size());
    for (const PanexWorkspace& workspace : workspaces) {
        Membership membership{workspace.workspaceID, std::nullopt, false};
        if (workspace.worktree) {
            // An empty key counts as no key; otherwise unrelated workspaces with empty keys would
            // nest as one repository.
            if (!workspace.worktree->repoKey.empty())
                membership.repositoryKey = workspace.worktree->repoKey;
            membership.linked = workspace.worktree->isLinkedWorktree;
        }
        memberships.push_back(std::move(membership));
    }
    return memberships;
}

WorkspaceHierarchy::WorkspaceHierarchy(const std::vector<PanexWorkspace>& workspaces) {
    std::vector<Membership> memberships = membership(workspaces);
    // Indices into `memberships`: the main checkout of each repository key, and who nests where.
    std::map<std::string, std::size_t> mainCheckout;
    for (std::size_t i = 0; i < memberships.size(); ++i)
        if (!memberships[i].linked && memberships[i].repositoryKey)
            mainCheckout.emplace(*memberships[i].repositoryKey, i); // the first one wins
    std::map<std::size_t, std::vector<std::string>> children;
    std::vector<bool> nested(memberships.size(), false);
    for (std::size_t i = 0; i < memberships.size(); ++i) {
        if (!memberships[i].linked || !memberships[i].repositoryKey)
            continue;
        auto main = mainCheckout.find(*memberships[i].repositoryKey);
        if (main == mainCheckout.end())
            continue;
        children[main->second].push_back(memberships[i].workspaceID);
        nested[i] = true;
    }
    // For A (linked, key k), B (main, k), C (main, k) and D (linked, key m) the entries are B
    // holding A, then C and D alone. Indexing the map gives an empty list to a workspace without
    // children.
    for (std::size_t i = 0; i < memberships.size(); ++i)
        if (!nested[i])
            entries.push_back(Entry{memberships[i].workspaceID, std::move(children[i])});
}

// A nested workspace yields its parent's id, a top-level one its own.
std::optional<std::string> WorkspaceHierarchy::container(const std::string& workspaceID) const {
    for (const Entry& entry : entries)
        if (entry.workspaceID == workspaceID ||
            std::find(entry.children.begin(), entry.children.end(), workspaceID) !=
                entry.children.end())
            return entry.workspaceID;
    return std::nullopt;
}

} // namespace tolvan
