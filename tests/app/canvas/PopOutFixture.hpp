#pragma once
// The machine the pop-out tests show: space w1 ("Build") with tab t1 ("compile", p1 beside p2)
// and tab t2 ("tests", p3); space w2 ("Docs") with tab t3 (p4 alone). The agents are builder
// (p1, working), linker (p2, blocked), tester (p3, idle) and writer (p4, working).

#include "core/attention/AttentionRecords.hpp"
#include "core/overview/PaneTree.hpp"

#include <chrono>
#include <string>

namespace popoutfixture {

inline tolvan::MachineSnapshot studio(const std::string& machine) {
    using namespace tolvan;
    using Case = panex::AgentStatus::Case;
    MachineSnapshot s;
    s.machine = machine;
    s.takenAt = std::chrono::system_clock::now();
    s.layouts = std::vector<TabLayout>{};
    s.tabs = std::vector<PanexTab>{};
    auto space = [&](const std::string& id, const std::string& label) {
        PanexWorkspace workspace;
        workspace.workspaceID = id;
        workspace.label = label;
        workspace.number = static_cast<std::int64_t>(s.workspaces.size()) + 1;
        s.workspaces.push_back(workspace);
    };
    auto tab = [&](const std::string& id, const std::string& spaceID, std::int64_t number,
                   const std::string& label, const PaneTree& tree, Case status) {
        TabLayout layout;
        layout.tabID = id;
        layout.workspaceID = spaceID;
        layout.area = {0, 0, 160, 48};
        s.layouts->push_back(laying(layout, tree));
        s.tabs->push_back(PanexTab{id, spaceID, number, label, panex::AgentStatus(status),
                                   static_cast<std::int64_t>(tree.panes().size())});
    };
    auto agent = [&](const std::string& pane, const std::string& tabID, const std::string& spaceID,
                     const std::string& name, Case status) {
        PanexAgent a;
        a.paneID = pane;
        a.tabID = tabID;
        a.workspaceID = spaceID;
        a.agent = "claude";
        a.name = name;
        a.cwd = "/home/dev/" + name;
        a.status = panex::AgentStatus(status);
        s.agents.push_back(a);
    };
    space("w1", "Build");
    space("w2", "Docs");
    tab("t1", "w1", 1, "compile",
        PaneTree::split("right", 0.55, PaneTree::leaf("p1"), PaneTree::leaf("p2")), Case::blocked);
    tab("t2", "w1", 2, "tests", PaneTree::leaf("p3"), Case::idle);
    tab("t3", "w2", 1, "", PaneTree::leaf("p4"), Case::working);
    agent("p1", "t1", "w1", "builder", Case::working);
    agent("p2", "t1", "w1", "linker", Case::blocked);
    agent("p3", "t2", "w1", "tester", Case::idle);
    agent("p4", "t3", "w2", "writer", Case::working);
    return s;
}

} // namespace popoutfixture
