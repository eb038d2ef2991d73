#pragma once
// The laid-out content of the overview: every machine with a snapshot a section, every space with
// tabs a row, every tab a block, every pane a rectangle on one plane, with the titles drawn over
// sections and blocks. A plain value rebuilt from the fleet's snapshots; the overview model keeps
// a new one only when it differs, so snapshots that change nothing shown cause no work.
//
// Keys: a pane is "machine|pane id", a tab block "machine|tab id".

#include "core/attention/AttentionRecords.hpp"
#include "core/overview/OverviewLayout.hpp"

#include <map>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;

struct OverviewScene {
    /// What a pane card shows of its agent row.
    struct Pane {
        std::string title;
        panex::AgentStatus status;
        /// False for a plain shell pane.
        bool isAgent = true;
        /// The line under the title: the terminal title without the agent's status glyph
        /// where it says more than the title, else the working folder.
        std::string detail;
        bool operator==(const Pane&) const = default;
    };
    /// One machine as the scene reads it.
    struct Source {
        std::string name;
        bool connected = false;
        /// None before the machine's first snapshot: such a machine has no section.
        const MachineSnapshot* snapshot = nullptr;
    };

    OverviewLayout::Plan plan;
    std::map<std::string, Pane> panes;
    /// The titles as they read (and are read out and copied): "A  ·  offline", "api  ›  build".
    std::map<std::string, std::string> sectionTitles;
    std::map<std::string, std::string> blockTitles;
    /// The same titles as they are drawn: each name isolated, so a right-to-left name keeps its
    /// side of the separator instead of taking the words beside it into its run.
    std::map<std::string, std::string> drawnSectionTitles;
    std::map<std::string, std::string> drawnBlockTitles;
    /// The plan's panes by pane key; the first of a repeated key wins.
    std::map<std::string, OverviewLayout::Pane> placed;

    bool operator==(const OverviewScene&) const = default;

    /// The scene of no machines, made once.
    static const OverviewScene& empty();
    /// The scene of the machines, in their order.
    static OverviewScene build(const std::vector<Source>& machines);
    /// The scene of the fleet's machines and their shown snapshots.
    static OverviewScene build(const Fleet& fleet);
    /// The theme colour a pane's card is drawn in: "accent" when focused, "faint" without an
    /// agent row or for a shell, else by status ("blocked", "done", "working", "idle" for the
    /// rest).
    static std::string tone(const Pane* pane, bool focused);
};

} // namespace tolvan
