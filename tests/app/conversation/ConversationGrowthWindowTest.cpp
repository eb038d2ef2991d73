// The growth of a conversation's laid-out rows after its first screen, in the main window's app:
// the first screen is laid out in a frame of its own, and rows grow in only once a whole frame
// of the shared text-layout budget has gone to the growth.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/rows/ConversationWindow.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"
#include "app/fleet/overview/OverviewModel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace tolvan;
using windowtest::WindowRig;

namespace conversationgrowthwindowtest {

/// 60 prompts each answered by a paragraph: far more than a first screen's weight.
Transcript longTalk() {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::hours(1);
    std::string paragraph;
    while (paragraph.size() < 400)
        paragraph += "The parser skips blank lines and keeps its offsets. ";
    for (int i = 0; i < 60; ++i) {
        t.entries.push_back(
            TranscriptEntry(EntryRole::user, "Prompt " + std::to_string(i), std::nullopt, at));
        t.entries.push_back(TranscriptEntry(EntryRole::assistant,
                                            "Answer " + std::to_string(i) + ": " + paragraph,
                                            std::nullopt, at));
    }
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

TEST(ConversationGrowthWindow, RowsGrowOnlyAfterAWholeFrameOfTheLayoutBudgetAfterTheFirstScreen) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "%4", "notes-service", "notes", "codex"));
    const AgentRef ref{"studio", "%4"};
    rig.fleet().conversations.setLog(
        ConversationLog(longTalk(), 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    const ConversationLog& log = *rig.fleet().conversations.box(ref).log;
    const int firstScreen = static_cast<int>(static_cast<std::int64_t>(log.rows.size()) -
                                             ConversationWindow::firstScreenStart(log.weights));
    ASSERT_GT(firstScreen, 1);
    ASSERT_LT(firstScreen, static_cast<int>(log.rows.size()));
    const std::shared_ptr<TextLayoutBudget>& budget = rig.fleet().overview().budget();
    // Nobody else waits for the budget: its grants come in the order asked.
    ASSERT_TRUE(rig.settleUntil([&] { return budget->idle(); }, 30));
    ConversationViewModel shown(rig.fleet(), nullptr);
    shown.setMachine("studio");
    shown.setPane("%4");
    ASSERT_EQ(shown.laidOutRows(), firstScreen);
    // Asked right after the view: granted just after the view's first ask was.
    int atFirstGrant = -1;
    budget->take(1, [&] { atFirstGrant = shown.laidOutRows(); });
    ASSERT_TRUE(rig.settleUntil([&] { return atFirstGrant >= 0; }, 10));
    EXPECT_EQ(atFirstGrant, firstScreen) << "a row grew in the first screen's frame";
    // Then it grows a row at a time, up to every row.
    EXPECT_TRUE(rig.settleUntil([&] { return shown.laidOutRows() > firstScreen; }, 10));
    EXPECT_TRUE(rig.settleUntil([&] { return shown.laidOutRows() == shown.totalRows(); }, 60));
}

} // namespace conversationgrowthwindowtest

#endif
