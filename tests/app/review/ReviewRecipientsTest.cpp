// Who a screenshot review can go to: launched agents with a session, on the page's machine, with
// their space; and which one is preselected.

#include "app/review/ReviewRecipients.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace reviewrecipients {

// Makes an agent that can be offered as long as it has a session: neither the shell nor the launch
// flag is set. The session is optional because having none and having an empty one are treated
// differently.
PanexAgent agent(std::string pane, std::optional<std::string> session,
                 std::string workspace = "w1") {
    PanexAgent a;
    a.paneID = std::move(pane);
    a.agent = "claude";
    a.workspaceID = std::move(workspace);
    a.sessionID = std::move(session);
    a.name = "Agent " + a.paneID;
    return a;
}

// Each excluded agent differs from an offered one in a single respect, which shows which property
// shuts it out.
TEST(ReviewRecipients, LaunchedAgentsWithASessionAreOffered) {
    MachineSnapshot studio;
    PanexWorkspace web;
    web.workspaceID = "w1";
    web.label = "Web";
    studio.workspaces = {web};
    // The shell and the launching agent both have sessions, so only their flags can keep them off
    // the list.
    PanexAgent shell = agent("%9", "s9");
    shell.shell = true;
    PanexAgent launching = agent("%8", "s8");
    launching.launchPending = true;
    // Of these five, "%1" and "%3" remain. "%2" has no session at all, while "%3" has an empty one
    // and sits in a space the snapshot does not list, which leaves its space name blank.
    studio.agents = {agent("%1", "s1"), shell, launching, agent("%2", std::nullopt),
                     agent("%3", "", "w-gone")};
    MachineSnapshot laptop;
    laptop.agents = {agent("%1", "t1")};
    // The list points at the snapshots, which have to outlive it. A machine without a snapshot
    // adds no recipients. Both real machines have a pane "%1", and only the machine in the ref
    // tells them apart.
    const RecipientMachines machines{{"studio", &studio}, {"bare", nullptr}, {"laptop", &laptop}};

    const auto all = reviewRecipients(machines, std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].ref, (AgentRef{"studio", "%1"}));
    EXPECT_EQ(all[0].space, "Web");
    EXPECT_EQ(all[0].target, (ReviewTarget{"%1", "s1", "claude"}));
    EXPECT_EQ(all[0].menuText(), all[0].title + " · Web");
    EXPECT_EQ(all[1].ref, (AgentRef{"studio", "%3"})) << "an empty session is still one";
    EXPECT_EQ(all[1].space, "");
    // Without a space the separator is dropped too, so the menu shows the bare title.
    EXPECT_EQ(all[1].menuText(), all[1].title);
    EXPECT_EQ(all[2].ref, (AgentRef{"laptop", "%1"}));
    EXPECT_EQ(reviewRecipients(machines, std::string("laptop")).size(), 1u);
    EXPECT_TRUE(reviewRecipients(machines, std::string("bare")).empty());
}

// The choice falls through in steps: the page's own agent, then the selected agent if it is on the
// page's machine, then the first one offered.
TEST(ReviewRecipients, ThePreselectedRecipient) {
    const ReviewRecipient one{{"studio", "%1"}, "One", "Web", {"%1", "s1", "claude"}};
    const ReviewRecipient two{{"studio", "%2"}, "Two", "", {"%2", "s2", "codex"}};
    const std::vector<ReviewRecipient> offered{one, two};
    const ReviewTarget gone{"%7", "s7", "gemini"};
    // The fields from and source describe the agent the page came from; selected and machine
    // matter only when those two are empty.
    struct Case {
        const char* name;
        std::vector<ReviewRecipient> offered;
        std::optional<AgentRef> from;
        std::optional<ReviewTarget> source;
        std::optional<AgentRef> selected;
        std::optional<std::string> machine;
        std::optional<ReviewRecipient> expected;
    };
    // A page's agent that is no longer offered gets a recipient built from what is known: ref
    // "%7", the agent name "gemini" as title and no space. A selected agent on the right machine
    // that is not offered gives no recipient, so the feedback does not slip to someone else. With
    // the selection on "laptop" and the page on "studio", the selection is ignored and "One" is
    // taken.
    for (const Case& c : std::vector<Case>{
             {"the page's agent", offered, AgentRef{"studio", "%2"}, two.target,
              AgentRef{"studio", "%1"}, "studio", two},
             {"the page's agent, no longer offered", offered, AgentRef{"studio", "%7"}, gone,
              std::nullopt, "studio", ReviewRecipient{{"studio", "%7"}, "gemini", "", gone}},
             {"nothing offered: still the page's agent",
              {},
              AgentRef{"studio", "%7"},
              gone,
              std::nullopt,
              "studio",
              ReviewRecipient{{"studio", "%7"}, "gemini", "", gone}},
             {"the selected agent", offered, std::nullopt, std::nullopt, AgentRef{"studio", "%2"},
              "studio", two},
             {"a selected agent not offered (a shell pane): none, not the first", offered,
              std::nullopt, std::nullopt, AgentRef{"studio", "%9"}, "studio", std::nullopt},
             {"selected on another machine: the first", offered, std::nullopt, std::nullopt,
              AgentRef{"laptop", "%2"}, "studio", one},
             {"nothing selected", offered, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              one},
             {"nothing at all",
              {},
              std::nullopt,
              std::nullopt,
              std::nullopt,
              std::nullopt,
              std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultRecipient(c.offered, c.from, c.source, c.selected, c.machine), c.expected);
    }
}

} // namespace reviewrecipients
