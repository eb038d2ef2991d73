// A Claude Code agent's question answered through the main window, against the real system
// (panex-sim's scripted agent and tolvand): once answered, the conversation still shows the
// question, and the answer appears once, in its place between the question and the agent's
// reply, whether it was a choice clicked or an answer typed into the message box.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace answeredquestion {

/// Where the item's top lies in the window.
double topOf(QQuickItem* item) {
    return item->mapToScene(QPointF(0, 0)).y();
}

/// The scripted agent asking which database to use, its pane shown in the main window.
struct Asked {
    Asked()
        : system({e2e::agentPane("asker", std::string(TOLVAN_SOURCE_DIR) +
                                              "/tools/panex-sim/scenarios/question.json")},
                 4, 1) {
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        rig.fleet().holdLaunchJump();
        machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
        if (!rig.open())
            return;
        if (!rig.settleUntil(
                [&] { return windowtest::entryOffering(rig.fleet(), "Postgres").has_value(); }, 90))
            return;
        pane = windowtest::entryOffering(rig.fleet(), "Postgres")->ref().pane;
        rig.fleet().show({machine, pane});
        rig.settle(0.3);
    }

    /// Waits for the agent's reply after the answer, then checks what the conversation shows:
    /// the question's row, then the answer once, then the reply.
    void expectAnsweredInPlace(const QString& answer, const std::string& picture) {
        QQuickItem* root = rig.window()->contentItem();
        const QString reply = "Going with " + answer;
        ASSERT_TRUE(
            rig.settleUntil([&] { return !windowtest::shownItems(root, {}, reply).empty(); }, 60))
            << "no reply for " << answer.toStdString();
        rig.settle(0.5);
        const std::vector<QQuickItem*> questions =
            windowtest::shownItems(root, "record-event-questions");
        const std::vector<QQuickItem*> answers =
            windowtest::shownItems(root, "record-event-answer");
        ASSERT_EQ(questions.size(), 1u);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(windowtest::shownItems(answers.front(), {}, answer).empty());
        EXPECT_FALSE(windowtest::shownItems(answers.front(), {},
                                            "Which database should the notes service use?")
                         .empty());
        const std::vector<QQuickItem*> replies = windowtest::shownItems(root, {}, reply);
        ASSERT_FALSE(replies.empty());
        EXPECT_LT(topOf(questions.front()), topOf(answers.front()));
        EXPECT_LT(topOf(answers.front()), topOf(replies.front()));
        rig.picture(picture);
        // No bubble of the answer waits for the record besides it: the pane has no message
        // pending, and a while later the answer is still there, once.
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                auto list = rig.fleet().pendingMessages().find({machine, pane});
                return list == rig.fleet().pendingMessages().end() || list->second.empty();
            },
            20));
        rig.settle(1);
        EXPECT_EQ(windowtest::shownItems(root, "record-event-answer").size(), 1u);
    }

    e2e::System system;
    WindowRig rig;
    std::string machine;
    std::string pane; ///< empty when the window or the question did not show
};

} // namespace answeredquestion

TEST(MainWindowEndToEnd, AChoiceClickedForAQuestionStaysInTheConversationUnderTheQuestion) {
    answeredquestion::Asked asked;
    ASSERT_FALSE(asked.pane.empty());
    WindowRig& rig = asked.rig;
    // A menu the daemon read before the agent drew it whole is refused as changed; the user
    // then clicks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Postgres") != nullptr; }, 30));
        rig.click(rig.itemWithText("Postgres"));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().lastAnswer().has_value(); }, 60));
        if (rig.fleet().lastAnswer()->text == "Answered")
            break;
    }
    ASSERT_EQ(rig.fleet().lastAnswer()->text, "Answered");
    asked.expectAnsweredInPlace("Postgres", "window-answered-choice.png");
}

TEST(MainWindowEndToEnd, AnAnswerTypedForAQuestionAppearsOnceInItsPlace) {
    answeredquestion::Asked asked;
    ASSERT_FALSE(asked.pane.empty());
    WindowRig& rig = asked.rig;
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30));
    rig.click(rig.item("composer-editor"));
    rig.type("DuckDB in one file");
    rig.key(Qt::Key_Return);
    asked.expectAnsweredInPlace("DuckDB in one file", "window-answered-typed.png");
}

#endif
