// A Claude Code agent's question answered through the main window, against the real system
// (panex-sim's scripted agent and tolvand): once answered, the conversation still shows the
// question, and the answer appears once, in its place between the question and the agent's
// reply, whether it was a choice clicked or an answer typed into the message box. An answered
// question's bubble is as wide as its question's line or its answer needs, up to the row's room.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/overview/PaneTree.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>
#include <string>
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

/// One answered question as the record holds it: the question's text and the user's answer.
struct Answered {
    std::string question;
    std::string answer;
};

const std::vector<Answered> answeredCases = {
    // A short answer to a long question: the question reads on its line, the answer on one.
    {"How should the notes service keep its data between restarts of the server?", "Yes"},
    // A long answer to a short question: the bubble is the answer's width.
    {"Go?", "Go ahead with the storage layer, and keep the old file format readable for now."},
    // A question longer than the row: it wraps between its words, on up to three lines.
    {"How should the notes service keep its data between restarts, given that the team runs a "
     "Postgres server already, that the service ships to laptops without one, and that the "
     "backups read a single file?",
     "No"},
};

Transcript answeredConversation() {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Add persistence to the notes service", std::nullopt, at));
    for (const Answered& one : answeredCases)
        t.entries.push_back(TranscriptEntry(EntryRole::user, one.answer, std::nullopt, at, false,
                                            std::nullopt, std::nullopt, std::nullopt,
                                            RecordEvent(RecordEvent::Kind::answer, one.question)));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "Noted.", std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

/// The first visible text item at or under `root` whose text is `text`.
QQuickItem* textItem(QQuickItem* root, const QString& text) {
    return windowtest::findItem(root, [&](QQuickItem* item) {
        return item->isVisible() && item->property("text").toString() == text;
    });
}

/// The shown text of the answer's message under `bubble`.
QQuickItem* answerText(QQuickItem* bubble) {
    return windowtest::findItem(bubble, [](QQuickItem* item) {
        return item->isVisible() && item->objectName() == "conversation-message";
    });
}

/// Machine "studio": space w1 with one tab t1 of the panes side by side, each an idle agent.
MachineSnapshot sideBySide(const std::vector<std::string>& panes) {
    MachineSnapshot s;
    s.machine = "studio";
    s.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "notes";
    space.number = 1;
    s.workspaces.push_back(space);
    TabLayout tab;
    tab.tabID = "t1";
    tab.workspaceID = "w1";
    tab.area = {0, 0, 200, 60};
    tab = laying(tab,
                 PaneTree::split("right", 0.5, PaneTree::leaf(panes[0]), PaneTree::leaf(panes[1])));
    s.layouts = std::vector<TabLayout>{tab};
    s.tabs = std::vector<PanexTab>{PanexTab{"t1", "w1", 1, "notes", {}, 2}};
    for (const std::string& pane : panes) {
        PanexAgent agent;
        agent.paneID = pane;
        agent.tabID = "t1";
        agent.workspaceID = "w1";
        agent.agent = "claude";
        agent.name = "agent " + pane;
        agent.cwd = "/src/notes";
        agent.status = panex::AgentStatus::Case::idle;
        s.agents.push_back(agent);
    }
    return s;
}

/// A conversation with the user's shell command and an answered question.
Transcript commandAndAnswer() {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Add persistence to the notes service", std::nullopt, at));
    t.entries.push_back(TranscriptEntry::fromEvent(
        RecordEvent(RecordEvent::Kind::shell, "make notes", "--all"), at));
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Yes", std::nullopt, at, false,
                                        std::nullopt, std::nullopt, std::nullopt,
                                        RecordEvent(RecordEvent::Kind::answer, "Go on?")));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "Noted.", std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

/// A message the user sent with a pasted text, a picture and a file, and the agent's reply.
Transcript messageWithAttachments() {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    const auto attachment = [](MessageAttachment::Kind kind, std::string label) {
        MessageAttachment a;
        a.kind = kind;
        a.label = std::move(label);
        return a;
    };
    MessageAttachment pasted = attachment(MessageAttachment::Kind::text, "Pasted text");
    pasted.text = "Faster cold start: keep the index warm.";
    MessageAttachment list = attachment(MessageAttachment::Kind::file, "checklist.pdf");
    list.path = "/src/notes/checklist.pdf";
    const MessageAttachment shot = attachment(MessageAttachment::Kind::image, "Image 1");
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Here are the notes and the list",
                                        std::nullopt, at, false, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, {pasted, shot, list}));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "Read them.", std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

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

// A row goes on for a moment after its cell lets go of its conversation: each kind of row that
// reads the conversation's colours leaves no warning as its cell is taken down.
TEST(AnsweredQuestionWindow, ACellTakenDownWithItsAnswerAndCommandRowsLeavesNoWarning) {
    using namespace answeredquestion;
    struct Case {
        const char* name;
        const char* picture;
        Transcript (*transcript)();
        std::vector<std::string> rows;   // the rows each cell shows before it is taken down
        const char* opened = nullptr;    // a chip clicked open in p1's cell first, by its text
        const char* openedRow = nullptr; // and the row it opens
    };
    const std::vector<Case> cases{
        {"answer and command",
         "window-answer-cells.png",
         commandAndAnswer,
         {"record-event-answer", "record-event-command"}},
        {"attachments",
         "window-attachment-cells.png",
         messageWithAttachments,
         {"attachment-chip"},
         "Pasted text",
         "attachment-text"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        rig.addMachine(sideBySide({"p1", "p2"}));
        for (const char* pane : {"p1", "p2"})
            rig.fleet().conversations.setLog(
                ConversationLog(one.transcript(), 0, ConversationLog::ToolMode::grouped, 2'000),
                AgentRef{"studio", pane});
        ASSERT_TRUE(rig.open());
        rig.window()->resize(2560, 1440);
        rig.fleet().show({"studio", "p1"});
        const auto rowsIn = [&](const std::string& pane) {
            QQuickItem* cell = rig.item("canvas-conversation-" + pane);
            if (!cell || !cell->isVisible())
                return false;
            for (const std::string& row : one.rows)
                if (windowtest::shownNamed(cell, QString::fromStdString(row)).empty())
                    return false;
            return true;
        };
        ASSERT_TRUE(rig.settleUntil([&] { return rowsIn("p1") && rowsIn("p2"); }, 30));
        if (one.opened) {
            QQuickItem* cell = rig.item("canvas-conversation-p1");
            QQuickItem* chip = nullptr;
            for (QQuickItem* found : windowtest::shownNamed(cell, "attachment-chip"))
                if (textItem(found, QString::fromUtf8(one.opened)))
                    chip = found;
            ASSERT_NE(chip, nullptr);
            rig.click(chip);
            ASSERT_TRUE(rig.settleUntil(
                [&] {
                    return !windowtest::shownNamed(cell, QString::fromUtf8(one.openedRow)).empty();
                },
                10));
        }
        rig.picture(one.picture);
        // The multiplexer's tab now holds another pane where p1 stood, then p1 alone again:
        // each cell told of another pane lets go of its conversation as its rows go.
        rig.fleet().applySnapshot(sideBySide({"p3", "p2"}), "studio");
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-conversation-p3"); }, 30));
        rig.fleet().applySnapshot(sideBySide({"p2", "p1"}), "studio");
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.visible("canvas-conversation-p1") && rowsIn("p2"); }, 30));
        rig.settle(0.5);
    }
}

TEST(AnsweredQuestionWindow, TheBubbleIsAsWideAsItsQuestionsLineOrItsAnswerUpToTheRow) {
    using namespace answeredquestion;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "release"));
    const AgentRef pane{"studio", "p1"};
    rig.fleet().conversations.setLog(
        ConversationLog(answeredConversation(), 0, ConversationLog::ToolMode::grouped, 2'000),
        pane);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(pane);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil(
        [&] { return view.pane() == "p1" && view.laidOutRows() == view.totalRows(); }, 30));
    const std::string configPath = rig.fleet().config().path;
    for (const char* palette : {"github-dark", "github-light"})
        for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2560, 1440}}) {
            const std::string look =
                std::string(palette) + " " + std::to_string(width) + "x" + std::to_string(height);
            SCOPED_TRACE(look);
            std::ofstream(configPath) << "[appearance]\ntheme = \"" << palette << "\"\n";
            rig.fleet().setConfig(TolvanConfig(configPath));
            rig.window()->resize(width, height);
            rig.settle(0.3);
            for (const Answered& one : answeredCases) {
                SCOPED_TRACE(one.answer);
                const QString question = QString::fromStdString(one.question);
                QQuickItem* bubble = nullptr;
                QQuickItem* quote = nullptr;
                // The row is looked for anew each time: the list may make it again as it moves.
                ASSERT_TRUE(rig.settleUntil(
                    [&] {
                        view.jumpToLatest();
                        bubble = nullptr;
                        for (QQuickItem* found : windowtest::shownNamed(rig.window()->contentItem(),
                                                                        "record-event-answer"))
                            if (textItem(found, question))
                                bubble = found;
                        quote = bubble ? textItem(bubble, question) : nullptr;
                        return quote && answerText(bubble) && quote->width() > 0;
                    },
                    30));
                rig.settle(0.2);
                // The row's room: the bubble stands at least 60 points from its leading side.
                const double room = bubble->parentItem()->width() - 60;
                const QFontMetricsF metrics(quote->property("font").value<QFont>());
                const double line = metrics.horizontalAdvance(question);
                // Its question's one line fits when the row has the room for it.
                if (line + 40 < room) {
                    EXPECT_EQ(quote->property("lineCount").toInt(), 1) << quote->width();
                    EXPECT_GE(quote->width() + 0.5, line);
                } else {
                    EXPECT_NEAR(bubble->width(), room, 1);
                    EXPECT_LE(quote->property("lineCount").toInt(), 3);
                }
                // Wherever it wraps, it wraps between words: each of its words fits its width.
                std::string broken;
                for (const QString& word : question.split(' '))
                    if (metrics.horizontalAdvance(word) > quote->width() + 0.5)
                        broken += word.toStdString() + " ";
                EXPECT_EQ(broken, "") << "at a width of " << quote->width();
                // The answer, short or long, reads on as few lines as the bubble's width allows:
                // a three-letter word on one.
                QQuickItem* answer = answerText(bubble);
                if (one.answer.size() <= 3)
                    EXPECT_EQ(answer->property("lineCount").toInt(), 1);
                EXPECT_LE(bubble->width(), room + 0.5);
            }
            rig.picture("window-answered-widths-" + std::string(palette) + "-" +
                        std::to_string(width) + "x" + std::to_string(height) + ".png");
        }
}

#endif
