#pragma once
// One machine's spaces as the sidebar lists them: a repository's main checkout with its linked
// worktrees beneath it, spaces whose labels start with a configured prefix gathered into groups,
// idle spaces hidden unless wanted. The cache rebuilds the projection only when the parts of a
// snapshot it reads, or the three settings, changed.
//
// Threads: main thread only.

#include "core/attention/AttentionRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct TolvanConfig;

/// The three settings the projection reads.
struct WorkspaceProjectionConfiguration {
    std::vector<std::string> prefixes;
    bool showIdle = true;
    bool useAttentionLabel = true;

    bool operator==(const WorkspaceProjectionConfiguration&) const = default;
    /// "sidebar.collapse_prefixes", "sidebar.show_idle_spaces", "sidebar.use_space_attention";
    /// a flag that is not a boolean reads as false.
    static WorkspaceProjectionConfiguration read(const TolvanConfig& config);
};

/// The parts of a snapshot the projection reads; a snapshot differing only elsewhere (statuses,
/// titles, the queue, layouts) gives equal inputs.
struct WorkspaceProjectionInputs {
    struct Pane {
        std::string id;
        std::string workspaceID;
        bool isAgent = true;
        bool operator==(const Pane&) const = default;
    };
    std::vector<PanexWorkspace> workspaces;
    std::vector<Pane> panes;

    bool operator==(const WorkspaceProjectionInputs&) const = default;
    explicit WorkspaceProjectionInputs(const MachineSnapshot* snapshot);
};

struct WorkspaceProjection {
    struct Row {
        PanexWorkspace space;
        /// The label shown (the attention label when wanted, "home" for "~").
        std::string label;
        /// Every pane of the space, shells included, in snapshot order.
        std::vector<std::string> paneIDs;
        /// The panes that are not shells.
        int agentCount = 0;
        /// The linked worktrees under a main checkout; always empty in child rows.
        std::vector<Row> children;
        bool operator==(const Row&) const = default;
    };
    struct Group {
        std::string prefix;
        std::vector<Row> rows;
        bool operator==(const Group&) const = default;
    };

    std::vector<Row> rows;
    std::vector<Row> loose;
    std::vector<Group> groups;
    /// The machine's panes that are not shells, over the whole snapshot.
    int agentCount = 0;

    bool operator==(const WorkspaceProjection&) const = default;

    static WorkspaceProjection build(const MachineSnapshot* snapshot,
                                     const WorkspaceProjectionConfiguration& config);
    static std::string label(const PanexWorkspace& space, bool useAttentionLabel);
};

/// The projection of one machine, kept between redraws.
struct WorkspaceProjectionCache {
    /// How many noted snapshots had their inputs gathered and compared whole.
    int inputScanCount = 0;
    int buildCount = 0;
    std::optional<WorkspaceProjectionInputs> inputs;
    /// The lists of the snapshot last noted: the next one, sharing nearly all their elements,
    /// is compared by the elements that differ.
    struct Noted {
        SharedList<PanexWorkspace> workspaces;
        SharedList<PanexAgent> agents;
    };
    std::optional<Noted> noted;
    /// Bumped whenever the inputs change; wraps to 0.
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> builtGeneration;
    std::optional<WorkspaceProjectionConfiguration> configuration;
    WorkspaceProjection projection;

    /// Called for every snapshot the machine gets (or none).
    void noteSnapshot(const MachineSnapshot* snapshot);
    /// The projection for the snapshot last noted, rebuilt when the inputs or settings changed.
    const WorkspaceProjection& projectionFor(const MachineSnapshot* snapshot,
                                             const WorkspaceProjectionConfiguration& config);
};

} // namespace tolvan
