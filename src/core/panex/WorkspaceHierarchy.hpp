#pragma once
// The sidebar's nesting of workspaces: the workspaces of a repository's linked worktrees sit
// under the workspace of its main checkout, one level deep, keeping the input order.

#include "core/panex/PanexWorkspace.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct WorkspaceHierarchy {
    /// What the nesting reads of one workspace.
    struct Membership {
        std::string workspaceID;
        /// The worktree's repository key, when there is worktree information and it is not empty.
        std::optional<std::string> repositoryKey;
        /// Whether the worktree is a linked one; false without worktree information.
        bool linked = false;

        bool operator==(const Membership&) const = default;
    };

    /// A top-level workspace and the workspaces nested under it, in input order.
    struct Entry {
        std::string workspaceID;
        std::vector<std::string> children;

        const std::string& id() const { return workspaceID; }
        bool operator==(const Entry&) const = default;
    };

    /// The top-level entries in input order.
    std::vector<Entry> entries;

    /// One membership per workspace, in order.
    static std::vector<Membership> membership(const std::vector<PanexWorkspace>& workspaces);

    WorkspaceHierarchy() = default;
    /// The first main checkout of a repository takes every linked worktree of it; everything
    /// else is a top-level entry.
    explicit WorkspaceHierarchy(const std::vector<PanexWorkspace>& workspaces);

    /// The top-level entry that is `workspaceID` or holds it; nothing when none does.
    std::optional<std::string> container(const std::string& workspaceID) const;

    bool operator==(const WorkspaceHierarchy&) const = default;
};

} // namespace tolvan
