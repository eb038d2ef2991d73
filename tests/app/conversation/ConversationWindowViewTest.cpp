// The conversation view in the main window as a user meets it: the real Main.qml over the real
// view-models, driven by clicks, touchpad scrolls and keys (QTest). A scripted agent on panex-sim
// behind a real tolvand shows its conversation live; a long generated conversation is scrolled,
// left and caught up with, and jumped through by its prompts. Pictures of each state go under the
// build folder.

#ifdef TOLVAN_WITH_APP

#include "agentkit/PerfCounters.hpp"
#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/palette/ui/PaletteModel.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include <fstream>
#include <set>

using namespace tolvan;
using windowtest::WindowRig;

namespace conversationwindowviewtest {

MachineSnapshot oneAgent(const std::string& machine, const std::string& pane) {
    return windowtest::oneAgentMachine(machine, pane, "notes-service", "notes", "codex");
}

/// A conversation of `turns` prompts, each answered with Markdown (a list, code, a table) and a
/// group of tool steps.
Transcript generated(int turns) {
    Transcript t;
    static const Date start = std::chrono::system_clock::now() - std::chrono::hours(3);
    for (int i = 0; i < turns; ++i) {
        const Date at = start + std::chrono::seconds(20 * i);
        t.entries.push_back(TranscriptEntry(EntryRole::user,
                                            "Prompt " + std::to_string(i) + ": tidy the parser",
                                            std::nullopt, at));
        TranscriptEntry read(EntryRole::tool, "Read src/parser.cpp", std::string("Read"), at);
        TranscriptEntry ran(EntryRole::tool, "Ran ctest -R Parser", std::string("Bash"), at);
        ran.detail = "ctest -R Parser";
        t.entries.push_back(read);
        t.entries.push_back(ran);
        t.entries.push_back(TranscriptEntry(
            EntryRole::assistant,
            "Answer " + std::to_string(i) +
                ": the parser now **skips** blank lines.\n\n- [x] read the file\n- [ ] add a "
                "test\n\n"
                "```cpp\nint parse(const char* text) { return 42; } // done\n```\n\n"
                "| case | result |\n|---|---|\n| blank | skipped |\n\nSee https://example.com/docs",
            std::nullopt, at + std::chrono::seconds(5)));
    }
    t.lastActivity = start;
    t.turnFinished = true;
    return t;
}

QQuickItem* rowsList(WindowRig& rig) {
    return rig.item("conversation-rows");
}

/// The list index of the row at the top of the visible part.
int topIndex(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    int index = -1;
    // The first row below the top edge, past the gap between two rows.
    for (int dy = 1; index < 0 && dy < 60; dy += 4)
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index),
                                  Q_ARG(qreal, list->width() / 2),
                                  Q_ARG(qreal, list->property("contentY").toReal() + dy));
    return index;
}

QString rowKind(WindowRig& rig, int index) {
    auto& rows = rig.models().conversation().rowsModel();
    return rows.data(rows.index(index), ConversationRowsModel::kind).toString();
}

/// Opens the window over machine `ref.machine` whose one agent, in `ref.pane`, has a
/// conversation of 40 turns (about 120 rows).
bool openWithLongConversation(WindowRig& rig, const AgentRef& ref) {
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent(ref.machine, ref.pane));
    rig.fleet().conversations.setLog(
        ConversationLog(generated(40), 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    return rig.open();
}

/// Scrolls the conversation towards older rows as a reader does with a touchpad.
void scrollUp(WindowRig& rig, double distance) {
    rig.scrollUp(rowsList(rig), distance);
}

/// Gives `ref` a finished conversation of two prompts, each answered at length: `paragraphs`
/// named paragraphs of about 300 bytes ("Paragraph A0 says…"), so that a missing or doubled one
/// shows.
void twoLongAnswers(WindowRig& rig, const AgentRef& ref, int paragraphs) {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    const auto answer = [&](char name) {
        std::string text;
        for (int k = 0; k < paragraphs; ++k) {
            std::string line = std::string("Paragraph ") + name + std::to_string(k) + " says";
            while (line.size() < 300)
                line += " the parser keeps its **offsets**";
            text += line + ".\n\n";
        }
        return text;
    };
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Write it all up", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, answer('A'), std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::user, "And again", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, answer('B'), std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
}

/// Starts the system's tolvand over panex-sim, opens the window linked to it and shows its first
/// agent's pane; that pane, or empty when none came up.
std::string showScripted(e2e::System& system, WindowRig& rig) {
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    if (!rig.open())
        return "";
    const std::string pane = rig.firstAgentPane(machine, 60);
    if (!pane.empty())
        rig.fleet().show({machine, pane});
    return pane;
}

/// `rig`'s window in the dark and the light palette, each at the smallest and the largest size:
/// `each` runs at each, told the look ("github-dark-800x600").
void inEveryLook(WindowRig& rig, const std::function<void(const std::string&)>& each) {
    for (const char* palette : {"github-dark", "github-light"}) {
        const std::string path = rig.fleet().config().path;
        std::ofstream(path) << "[appearance]\ntheme = \"" << palette << "\"\n";
        rig.fleet().setConfig(TolvanConfig(path));
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            rig.window()->resize(size);
            rig.settle(0.5);
            each(std::string(palette) + "-" + std::to_string(size.width()) + "x" +
                 std::to_string(size.height()));
        }
    }
}

TEST(ConversationWindowView, AScriptedAgentsConversationShowsLiveAndItsToolGroupUnfolds) {
    e2e::System system({e2e::agentPane("fixer", simtest::scenario("works-and-finishes.json"))}, 4,
                       1);
    WindowRig rig;
    const std::string pane = showScripted(system, rig);
    ASSERT_FALSE(pane.empty());
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == QString::fromStdString(pane); }, 10));

    // The agent's final reply arrives and shows at the bottom, after the prompt and the tools.
    // The reply strip's card quotes the same reply and may come first, with the snapshot; the
    // rows above it follow within a frame or so.
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visibleText("all three timeout tests pass"); }, 60))
        << view.totalRows() << " rows";
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Fix the flaky timeout test"); }, 10))
        << view.totalRows() << " rows";
    EXPECT_TRUE(view.following());
    rig.picture("conversation-short.png");

    // Its tool steps are one folded group; pressing the header shows each step.
    QQuickItem* header = rig.item("conversation-tool-header");
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(rig.visible("conversation-tool-step"));
    rig.click(header);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-step"); }, 10));
    EXPECT_TRUE(rig.visibleText("ctest -R Timeout"));
    rig.picture("conversation-tool-group-open.png");
    rig.click(rig.item("conversation-tool-header"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("conversation-tool-step"); }, 10));

    // Ctrl+T swaps it for the live terminal and back.
    rig.key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
    EXPECT_FALSE(rig.visible("conversation-rows"));
    rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-rows"); }, 10));
}

/// A scenario of `agent` whose one turn fails with `error`, written to `path`; the path.
std::string failingScenario(const std::string& path, const std::string& agent,
                            const std::string& error) {
    e2e::writeFile(
        path,
        JSON::object({{"agent", agent},
                      {"title", "Summarise the logs"},
                      {"steps", JSON::array({
                                    JSON::object({{"do", "user"}, {"text", "Summarise the logs"}}),
                                    JSON::object({{"do", "work"}, {"seconds", 1}}),
                                    JSON::object({{"do", "error"}, {"message", error}}),
                                })}})
            .serialized());
    return path;
}

/// The plain text of a shown message, drawn whole or in pieces.
QString messageText(QQuickItem* message) {
    QString shown;
    QMetaObject::invokeMethod(message, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                              Q_ARG(int, message->property("length").toInt()));
    return shown;
}

// A turn that failed says why in its conversation, for every agent kind: the agent's error is a
// row of its own, titled with the error's words, once, and not a reply of the agent's. However
// long the service's error, its whole text is read in the row, at the smallest window, without
// a pointer over it.
TEST(ConversationWindowView, AFailedTurnShowsItsErrorAsOneRowForEveryAgentKind) {
    e2e::Scratch folder;
    struct Case {
        std::string name;
        std::string scenario;
        std::string error;
    };
    const std::string credit =
        R"(400 {"type":"error","error":{"type":"invalid_request_error","message":"Your credit )"
        R"(balance is too low to access the Anthropic API. Please go to Plans and Billing to )"
        R"(upgrade or purchase credits."}})";
    const std::string badRequest =
        R"(400 {"type":"error","error":{"type":"invalid_request_error","message":"messages.3.)"
        R"(content.0: unexpected tool_use_id found in tool_result blocks: toolu_01Q8. Each )"
        R"(tool_result block must have a corresponding tool_use block in the previous message."}})";
    const std::string unauthorised =
        R"(unexpected status 401 Unauthorized: {"error":{"message":"Incorrect API key provided. )"
        R"(You can find your API key at https://platform.openai.com/account/api-keys.","type":)"
        R"("invalid_request_error","code":"invalid_api_key"}})";
    const std::string notFound =
        R"(404 {"type":"error","error":{"type":"not_found_error","message":"model: )"
        R"(claude-sonnet-9-unknown was not found for this account, choose another model with )"
        R"(the model picker"}})";
    const std::vector<Case> cases{
        {"codex-error", simtest::scenario("codex-error.json"),
         "stream disconnected before completion: error sending request"},
        {"claude-overloaded", simtest::scenario("error.json"), "API Error: Overloaded (529)"},
        {"pi-rate-limit", simtest::scenario("pi-error.json"),
         "429 rate limit reached, retry in a minute"},
        {"claude-credit", failingScenario(folder.path() + "/credit.json", "claude", credit),
         "API Error: " + credit},
        {"claude-400", failingScenario(folder.path() + "/400.json", "claude", badRequest),
         "API Error: " + badRequest},
        {"codex-401", failingScenario(folder.path() + "/401.json", "codex", unauthorised),
         unauthorised},
        {"pi-404", failingScenario(folder.path() + "/404.json", "pi", notFound), notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = QString::fromStdString(c.error);
        e2e::System system({e2e::agentPane("failer", c.scenario)}, 4, 1);
        WindowRig rig;
        ASSERT_FALSE(showScripted(system, rig).empty());
        rig.window()->resize(800, 600);
        // The error's own row, titled with its words.
        const auto errorTitles = [&] {
            std::vector<QQuickItem*> found;
            for (QQuickItem* title :
                 windowtest::shownNamed(rig.window()->contentItem(), "record-event-title"))
                if (title->property("text").toString().contains(error))
                    found.push_back(title);
            return found;
        };
        ASSERT_TRUE(rig.settleUntil([&] { return !errorTitles().empty(); }, 60))
            << rig.models().conversation().totalRows() << " rows";
        rig.settle(0.5);
        const std::vector<QQuickItem*> titles = errorTitles();
        ASSERT_EQ(titles.size(), 1u);
        // All of it on screen: nothing elided, nothing past the window's edge.
        QQuickItem* title = titles.front();
        EXPECT_FALSE(title->property("truncated").toBool());
        const QRectF drawn = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        EXPECT_LE(drawn.right(), rig.window()->width());
        EXPECT_GE(drawn.left(), 0);
        // No message bubble repeats it as the agent's words.
        for (const char* name : {"conversation-message", "conversation-message-piece"})
            for (QQuickItem* message : windowtest::shownNamed(rig.window()->contentItem(), name))
                EXPECT_FALSE(messageText(message).contains(error))
                    << messageText(message).toStdString();
        rig.picture("conversation-error-" + c.name + ".png");
        if (c.name != "claude-400")
            continue;
        // The longest error, light and dark, at the largest window as at the smallest.
        inEveryLook(rig, [&](const std::string& look) {
            EXPECT_TRUE(rig.settleUntil(
                [&] {
                    return errorTitles().size() == 1 &&
                           !errorTitles().front()->property("truncated").toBool();
                },
                30));
            rig.picture("conversation-error-" + c.name + "-" + look + ".png");
        });
    }
}

/// Every message the list shows starts with its own row's text (the fixture's rows start with
/// "Prompt N" or "Answer N"): a delegate the list reused for another row shows that row.
void expectMessagesShowTheirRows(WindowRig& rig) {
    auto& view = rig.models().conversation();
    int checked = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // A message drawn whole is one text; a long one is drawn in pieces, the first of
        // which starts with the row's text.
        const bool whole = item->objectName() == "conversation-message";
        const bool firstPiece = item->objectName() == "conversation-message-piece" &&
                                item->property("index").toInt() == 0;
        if ((whole || firstPiece) && item->isVisible()) {
            QQuickItem* bubble = item;
            while (bubble && !bubble->property("byRow").isValid())
                bubble = bubble->parentItem();
            if (bubble && bubble->property("byRow").toBool() && bubble->isVisible()) {
                QString shown;
                QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, shown),
                                          Q_ARG(int, 0), Q_ARG(int, 9));
                const QString own = view.rowText(bubble->property("rowNumber").toInt()).left(9);
                EXPECT_EQ(shown.toStdString(), own.toStdString());
                ++checked;
            }
        }
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children)
            walk(child);
    };
    walk(rowsList(rig));
    EXPECT_GT(checked, 0);
}

TEST(ConversationWindowView, ALongConversationFollowsStopsForTheReaderAndJumpsBetweenPrompts) {
    WindowRig rig;
    const AgentRef ref{"studio", "%4"};
    ASSERT_TRUE(openWithLongConversation(rig, ref));
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == "%4" && view.laidOutRows() > 0; }, 10));
    const int total = view.totalRows();
    ASSERT_GE(total, 120);
    // The first screen is the newest rows only; the newest answer is in sight.
    EXPECT_LT(view.laidOutRows(), total);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 39"); }, 10));
    rig.picture("conversation-long.png");

    // Covered by another view, the conversation stops growing; seen again, it goes on.
    QQuickItem* frame = rowsList(rig)->parentItem();
    frame->setVisible(false);
    rig.settle(0.1);
    const int hiddenAt = view.laidOutRows();
    rig.settle(0.6);
    EXPECT_EQ(view.laidOutRows(), hiddenAt);
    EXPECT_FALSE(view.growthOpen());
    frame->setVisible(true);
    EXPECT_TRUE(rig.settleUntil([&] { return view.laidOutRows() > hiddenAt; }, 30));

    // The window then grows a row at a time until every row is built, still at the bottom.
    ASSERT_TRUE(rig.settleUntil([&] { return view.laidOutRows() == total; }, 120))
        << view.laidOutRows() << " of " << total;
    EXPECT_TRUE(view.following());
    EXPECT_TRUE(rig.visibleText("Answer 39"));
    // Only the rows near the visible part have delegates.
    QQuickItem* list = rowsList(rig);
    int built = 0;
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
        built += child->property("conversation").isValid() ? 1 : 0;
    EXPECT_GT(built, 0);
    EXPECT_LT(built, total / 2) << built;

    // The reader scrolls up: following stops and the jump to the newest message is offered; new
    // rows do not pull the view down.
    scrollUp(rig, 400);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-latest"); }, 10));
    ASSERT_TRUE(rig.settleUntil([&] { return !list->property("moving").toBool(); }, 10));
    EXPECT_FALSE(view.following());
    const int readingAt = topIndex(rig);
    Transcript more = generated(41);
    ConversationLog grown = *rig.fleet().conversations.box(ref).log;
    grown.merge(more);
    rig.fleet().conversations.setLog(grown, ref);
    rig.settle(0.3);
    EXPECT_EQ(topIndex(rig), readingAt);
    EXPECT_FALSE(view.following());
    expectMessagesShowTheirRows(rig);
    rig.picture("conversation-reader-scrolled.png");

    // Ctrl+Up goes to the start of the prompt the reader is in, then to the one before.
    const long prompts = rig.fleet().promptRequest();
    rig.key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_GT(rig.fleet().promptRequest(), prompts);
    ASSERT_TRUE(rig.settleUntil([&] { return rowKind(rig, topIndex(rig)) == "user"; }, 10))
        << topIndex(rig);
    const int firstJump = topIndex(rig);
    rig.settle(0.3);
    rig.key(Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return topIndex(rig) < firstJump && rowKind(rig, topIndex(rig)) == "user"; }, 10))
        << topIndex(rig) << " after " << firstJump;
    EXPECT_FALSE(view.following());
    expectMessagesShowTheirRows(rig);
    rig.picture("conversation-prompt-jump.png");

    // "Latest" (the app's prominent pill, in the accent) catches up with the newest row and
    // follows again; so does Ctrl+Down.
    QQuickItem* latest = rig.item("conversation-latest");
    ASSERT_TRUE(latest);
    QQuickItem* face = latest->property("background").value<QQuickItem*>();
    ASSERT_TRUE(face);
    EXPECT_EQ(face->property("color").value<QColor>(),
              rig.window()->property("theme").toMap().value("accent").value<QColor>());
    EXPECT_EQ(windowtest::UserRoad::accessibleName(latest), "Latest");
    rig.click(latest);
    ASSERT_TRUE(
        rig.settleUntil([&] { return view.following() && rig.visibleText("Answer 40"); }, 10))
        << "following " << view.following() << ", rows " << view.laidOutRows() << " of "
        << view.totalRows() << ", top row " << topIndex(rig);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("conversation-latest"); }, 10));
    rig.settle(0.5);
    scrollUp(rig, 400);
    ASSERT_TRUE(rig.settleUntil([&] { return !view.following(); }, 10));
    rig.key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(
        rig.settleUntil([&] { return view.following() && rig.visibleText("Answer 40"); }, 10))
        << "following " << view.following() << ", top row " << topIndex(rig) << " of "
        << view.laidOutRows();
    expectMessagesShowTheirRows(rig);

    // A light theme draws the messages again in its colours; small and large windows keep the
    // newest answer in sight.
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"github-light\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    ASSERT_TRUE(rig.settleUntil([&] { return view.following(); }, 10));
    rig.picture("conversation-light.png");
    rig.window()->resize(800, 600);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 40"); }, 10));
    rig.picture("conversation-800x600.png");
    rig.window()->resize(2560, 1440);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 40"); }, 10));
    rig.picture("conversation-2560x1440.png");
}

/// The items under `root` of that objectName, in the order of the item tree.
std::vector<QQuickItem*> named(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    if (root == nullptr)
        return found;
    if (root->objectName() == name)
        found.push_back(root);
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        const auto below = named(child, name);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

/// How many distinct colours the window shows inside `item` (a painted diagram has lines, fills
/// and text; an empty one shows only the bubble behind it).
int coloursIn(WindowRig& rig, QQuickItem* item) {
    const QImage shot = rig.window()->grabWindow();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const double ratio = shot.devicePixelRatio();
    QSet<QRgb> colours;
    for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio) && y < shot.height();
         y += 2)
        for (int x = int(area.left() * ratio); x < int(area.right() * ratio) && x < shot.width();
             x += 2)
            colours.insert(shot.pixel(x, y));
    return colours.size();
}

TEST(ConversationWindowView, AMermaidBlockInAReplyIsDrawnInPlaceBetweenItsText) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%5"));
    const AgentRef ref{"studio", "%5"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Draw the request flow", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant,
        "Here is the flow before the change:\n\n```mermaid\ngraph LR\n  Client --> Gateway\n"
        "  Gateway --> Parser\n  Parser --> Store\n  Store --> Index\n```\n\nThe parser now sits "
        "behind the gateway.\n\n"
        "```mermaid\nno such diagram kind\n```\n\nThat second one is broken.\n\n"
        "1. Parse the request.\n2. Route it:\n\n   ```mermaid\n   graph TD\n     Router --> Store\n"
        "   ```\n\n   Then answer.\n3. Log it.",
        std::nullopt, at + std::chrono::seconds(5)));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == "%5" && view.laidOutRows() > 0; }, 10));

    // The text around the diagram stays text; the diagram is prepared and painted in place, at
    // most as wide as the message.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("The parser now sits behind"); }, 10));
    EXPECT_TRUE(rig.visibleText("Here is the flow before the change:"));
    // The first diagram of the message: drawn once prepared.
    auto diagram = [&]() -> QQuickItem* {
        const auto all = named(rig.window()->contentItem(), "diagramItem");
        QQuickItem* item = all.empty() ? nullptr : all.front();
        return item && item->property("ready").toBool() && item->width() > 0 ? item : nullptr;
    };
    ASSERT_TRUE(rig.settleUntil([&] { return diagram() != nullptr; }, 30));
    QQuickItem* drawn = diagram();
    QQuickItem* piece = named(rig.window()->contentItem(), "conversation-diagram").front();
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(
        piece->property("plainText").toString(),
        "```mermaid\ngraph LR\n  Client --> Gateway\n  Gateway --> Parser\n  Parser --> Store\n"
        "  Store --> Index\n```");
    const QSizeF natural = drawn->property("diagramSize").toSizeF();
    EXPECT_LE(drawn->width(), piece->width() + 0.5);
    EXPECT_NEAR(drawn->width() / drawn->height(), natural.width() / natural.height(), 0.02);
    EXPECT_TRUE(rig.settleUntil([&] { return coloursIn(rig, drawn) > 3; }, 10));
    // The broken block stays its code block, as written.
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            const auto codes = named(rig.window()->contentItem(), "conversation-diagram-code");
            return std::any_of(codes.begin(), codes.end(),
                               [](QQuickItem* code) { return code->isVisible(); });
        },
        30));
    EXPECT_TRUE(rig.visibleText("That second one is broken."));
    // A diagram inside a list item is drawn in the item, one indent in; the item's text after it
    // stays in the item and the list goes on with its own number.
    auto nested = [&]() -> QQuickItem* {
        for (QQuickItem* holder : named(rig.window()->contentItem(), "conversation-diagram"))
            if (holder->property("plainText").toString().contains("Router --> Store"))
                return holder;
        return nullptr;
    };
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* holder = nested();
            const auto items = holder ? named(holder, "diagramItem") : std::vector<QQuickItem*>{};
            return !items.empty() && items.front()->property("ready").toBool() &&
                   coloursIn(rig, items.front()) > 3;
        },
        30));
    EXPECT_NEAR(nested()->mapToScene(QPointF()).x() - piece->mapToScene(QPointF()).x(), 40, 0.5);
    EXPECT_TRUE(rig.visibleText("Then answer."));
    EXPECT_TRUE(rig.visibleText("3. Log it."));
    rig.picture("conversation-mermaid-dark.png");
    for (const auto& [size, name] :
         {std::pair{QSize(800, 600), "conversation-mermaid-dark-800x600.png"},
          std::pair{QSize(2560, 1440), "conversation-mermaid-dark-2560x1440.png"}}) {
        rig.window()->resize(size);
        rig.settle(0.5);
        rig.picture(name);
    }

    // A narrow window scales the diagram down to the message's width; the light theme draws it
    // in its colours.
    rig.window()->resize(800, 600);
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"github-light\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* item = diagram();
            const auto holders = named(rig.window()->contentItem(), "conversation-diagram");
            QQuickItem* holder = holders.empty() ? nullptr : holders.front();
            return item && holder && item->width() <= holder->width() + 0.5 &&
                   coloursIn(rig, item) > 3;
        },
        30));
    // Too wide for the narrow message: scaled down to its width, keeping its proportions.
    drawn = diagram();
    EXPECT_LT(drawn->width(), natural.width() - 1);
    EXPECT_NEAR(drawn->width(),
                named(rig.window()->contentItem(), "conversation-diagram").front()->width(), 1);
    EXPECT_NEAR(drawn->width() / drawn->height(), natural.width() / natural.height(), 0.02);
    rig.picture("conversation-mermaid-light-800x600.png");
    rig.window()->resize(2560, 1440);
    rig.settle(0.5);
    rig.picture("conversation-mermaid-light-2560x1440.png");
}

TEST(ConversationWindowView, AnUnrestoredAgentSaysSoAndChangesOpensTheShownPanesReview) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = oneAgent("studio", "%4");
    PanexAgent other = snapshot.agents.front();
    other.paneID = "%7";
    other.name = "docs";
    other.restoreError = "claude --resume exited with status 1";
    snapshot.agents.push_back(other);
    rig.addMachine(snapshot);
    rig.fleet().conversations.setLog(
        ConversationLog(generated(2), 0, ConversationLog::ToolMode::grouped, 2'000),
        AgentRef{"studio", "%7"});
    ASSERT_TRUE(rig.open());
    auto& view = rig.models().conversation();

    // A pane that came back whole has no notice.
    rig.fleet().show({"studio", "%4"});
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == "%4"; }, 10));
    rig.settle(0.2);
    EXPECT_FALSE(rig.visible("conversation-restore-failure"));

    // The one that did not says why, above the conversation it kept.
    QSignalSpy geometry(&view, &ConversationViewModel::scrollGeometry);
    rig.fleet().show({"studio", "%7"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-restore-failure"); }, 10));
    EXPECT_TRUE(rig.visibleText("claude --resume exited with status 1"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 1"); }, 10));
    QQuickItem* notice = rig.item("conversation-restore-failure");
    QQuickItem* rows = rowsList(rig);
    EXPECT_LE(notice->mapToScene(QPointF(0, notice->height())).y(),
              rows->mapToScene(QPointF(0, 0)).y());
    rig.picture("conversation-restore-failure.png");

    // The list reports its scroll geometry under the pane shown; following, the visible part
    // reaches the content's end (past it, while the content is shorter than the list).
    ASSERT_FALSE(geometry.isEmpty());
    const QList<QVariant> last = geometry.takeLast();
    EXPECT_EQ(last.at(0).toString(), "pane:%7");
    EXPECT_GE(last.at(1).toDouble(), last.at(2).toDouble() - 1.0);
    EXPECT_DOUBLE_EQ(last.at(3).toDouble(), rows->height());

    // The rows laid out leave their heights behind, at the rows' width, for the archive to keep.
    const auto kept = rig.fleet().keptConversations.rowHeights.selection(
        rig.fleet().conversations.box({"studio", "%7"}).log->fingerprints);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_DOUBLE_EQ(kept.front().style.width, rows->width());
    EXPECT_GE(kept.front().heights.size(), 4u);
    for (const auto& [fingerprint, height] : kept.front().heights)
        EXPECT_GT(height, 10) << fingerprint;

    // "Changes" opens the review of the pane on screen, not of another agent.
    auto& review = rig.models().review();
    ASSERT_FALSE(review.isOpen());
    rig.click(rig.item("conversation-changes"));
    ASSERT_TRUE(rig.settleUntil([&] { return review.isOpen(); }, 10));
    EXPECT_EQ(review.title(), "Changes of docs on studio");
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("repository-review-keys"); }, 10));
    rig.picture("conversation-changes-review.png");
}

/// Every visible item of that objectName under `item`, in tree order.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    if (!item->isVisible())
        return;
    if (item->objectName() == name)
        out.push_back(item);
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children)
        collect(child, name, out);
}

/// The text pieces of the reply's bubble, in order, with their documents.
std::vector<std::pair<QQuickItem*, QTextDocument*>> replyPieces(WindowRig& rig) {
    std::vector<QQuickItem*> items;
    collect(rig.window()->contentItem(), "conversation-message-piece", items);
    std::vector<std::pair<QQuickItem*, QTextDocument*>> out;
    for (QQuickItem* item : items)
        if (auto* document = item->property("textDocument").value<QQuickTextDocument*>())
            out.emplace_back(item, document->textDocument());
    return out;
}

/// `rig`'s window open at 1320 x 840 on the conversation `t` of the one agent `ref` names.
[[nodiscard]] bool openConversation(WindowRig& rig, const AgentRef& ref, const Transcript& t) {
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent(ref.machine, ref.pane));
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    if (!rig.open())
        return false;
    rig.window()->resize(1320, 840);
    rig.fleet().show(ref);
    return true;
}

TEST(ConversationWindowView, AStreamingReplyGrowsAtItsEndWhileItsSettledPartsStayAsTheyAre) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%6"));
    const AgentRef ref{"studio", "%6"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Write it up", std::nullopt, at));
    t.lastActivity = at;
    // Paragraphs of about 300 bytes, each named, so that a missing or doubled one shows.
    const auto paragraph = [](int k) {
        std::string text = "Paragraph " + std::to_string(k) + " says";
        while (text.size() < 300)
            text += " the parser keeps its offsets";
        return text + ".";
    };
    std::string reply;
    for (int k = 0; k < 14; ++k)
        reply += paragraph(k) + "\n\n";
    reply += "Still growing";
    t.liveReply = reply;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.fleet().show(ref);
    const auto shownText = [&] {
        QString all;
        for (auto [item, document] : replyPieces(rig))
            all += document->toPlainText() + "\n";
        return all;
    };
    ASSERT_TRUE(rig.settleUntil([&] { return shownText().contains("Still growing"); }, 10))
        << shownText().toStdString();
    const auto before = replyPieces(rig);
    // Settled runs, the run still open and the growing end: more than one piece.
    ASSERT_GE(before.size(), 3u);
    // Every paragraph shows once, in order.
    const auto inOrder = [&](int paragraphs) {
        const QString all = shownText();
        qsizetype from = 0;
        for (int k = 0; k < paragraphs; ++k) {
            const QString name = QString("Paragraph %1 says").arg(k);
            const auto found = all.indexOf(name, from);
            EXPECT_GE(found, 0) << k;
            EXPECT_EQ(all.count(name), 1) << k;
            from = std::max<qsizetype>(found, from);
        }
    };
    inOrder(14);
    std::vector<int> revisions;
    for (auto [item, document] : before)
        revisions.push_back(document->revision());

    // A few more words, then a new paragraph, then words again: only the end moves; the settled
    // runs keep their items and are not shown again. A word keeps every item, the end's too: it
    // is brought to its new text in place.
    struct Step {
        std::string more, last;
        bool paragraph;
    };
    auto previous = before;
    for (const Step& step : {Step{" and more words", "more words", false},
                             Step{"\n\n" + paragraph(14) + "\n\nNewest", "Newest", true},
                             Step{" then a word", "then a word", false},
                             Step{" and one more", "and one more", false}}) {
        const QString expected = QString::fromStdString(step.last);
        std::vector<int> previousRevisions;
        for (auto [item, document] : previous)
            previousRevisions.push_back(document->revision());
        // The reader's selection in the growing end stays as a word comes.
        const bool selecting = step.last == "and one more";
        if (selecting)
            QMetaObject::invokeMethod(previous.back().first, "select", Q_ARG(int, 0),
                                      Q_ARG(int, 6));
        reply += step.more;
        auto log = std::move(*rig.fleet().conversations.box(ref).log);
        log.summary.liveReply = reply;
        rig.fleet().conversations.setLog(std::move(log), ref);
        ASSERT_TRUE(rig.settleUntil([&] { return shownText().contains(expected); }, 10))
            << step.last;
        const auto now = replyPieces(rig);
        ASSERT_GE(now.size(), before.size());
        for (std::size_t i = 0; i + 2 < before.size(); ++i) {
            EXPECT_EQ(now[i].first, before[i].first) << "piece " << i << " made again";
            EXPECT_EQ(now[i].second->revision(), revisions[i]) << "piece " << i << " shown again";
        }
        if (!step.paragraph) {
            ASSERT_EQ(now.size(), previous.size()) << step.last;
            for (std::size_t i = 0; i < now.size(); ++i) {
                EXPECT_EQ(now[i].first, previous[i].first)
                    << step.last << ": piece " << i << " made again";
                if (i + 1 < now.size())
                    EXPECT_EQ(now[i].second->revision(), previousRevisions[i])
                        << step.last << ": piece " << i << " shown again";
            }
            EXPECT_TRUE(now.back().second->toPlainText().endsWith(expected)) << step.last;
            if (selecting)
                EXPECT_EQ(now.back().first->property("selectedText").toString(), "Newest");
        }
        previous = now;
    }
    inOrder(15);
    rig.settle(2.5);
    rig.picture("conversation-streaming-pieces.png");
}

TEST(ConversationWindowView, AStreamingLineWithoutABreakIsDrawnInShortPiecesOnlyItsEndShownAgain) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%6"));
    const AgentRef ref{"studio", "%6"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Print the bundle", std::nullopt, at));
    t.lastActivity = at;
    // A base64 blob written without a break: each stretch tells where it stands.
    const auto blob = [](std::size_t from, std::size_t bytes) {
        static const char digits[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = from; i < from + bytes; ++i)
            out += digits[(i * 7 + i / 64) % 64];
        return out;
    };
    std::string reply = "Here it is: " + blob(0, 30'000);
    t.liveReply = reply;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.fleet().show(ref);
    const auto endsWith = [&](const std::string& tail) {
        const auto pieces = replyPieces(rig);
        return !pieces.empty() && pieces.back().second->toPlainText().endsWith(
                                      QString::fromStdString(tail.substr(tail.size() - 40)));
    };
    ASSERT_TRUE(rig.settleUntil([&] { return endsWith(reply); }, 30));
    // What a piece may hold: a few runs of 2,000 bytes. Laid out whole, a line without a break
    // costs the square of its length at every word that comes.
    constexpr qsizetype longestPiece = 4 * 2000 + 16;
    for (int step = 1; step <= 4; ++step) {
        const auto before = replyPieces(rig);
        std::vector<int> revisions;
        for (auto [item, document] : before)
            revisions.push_back(document->revision());
        reply += blob(reply.size(), 40'000 + 1'237 * static_cast<std::size_t>(step));
        auto log = std::move(*rig.fleet().conversations.box(ref).log);
        log.summary.liveReply = reply;
        rig.fleet().conversations.setLog(std::move(log), ref);
        ASSERT_TRUE(rig.settleUntil([&] { return endsWith(reply); }, 30)) << step;
        const auto now = replyPieces(rig);
        QString all;
        for (auto [item, document] : now) {
            EXPECT_LE(document->characterCount(), longestPiece + 1) << step;
            all += document->toPlainText();
        }
        // The pieces read as the line, in order, met flush.
        EXPECT_EQ(all.toStdString(), reply) << step;
        // The pieces shown before keep their items and are not shown again, but for the last
        // two (the run a new cut closed and the growing end).
        ASSERT_GE(now.size(), before.size() + 10) << step;
        for (std::size_t i = 0; i + 2 < before.size(); ++i) {
            EXPECT_EQ(now[i].first, before[i].first) << step << ": piece " << i << " made again";
            EXPECT_EQ(now[i].second->revision(), revisions[i])
                << step << ": piece " << i << " shown again";
        }
    }
    rig.settle(1);
    rig.picture("conversation-streaming-unbroken.png");
}

TEST(ConversationWindowView, AHeadingStreamingInIsDrawnInShortPiecesThatEachReadAsTheHeading) {
    // A heading growing word by word was one piece, laid out whole again at every word.
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%6"));
    const AgentRef ref{"studio", "%6"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Name the release", std::nullopt, at));
    t.lastActivity = at;
    const auto words = [](std::size_t from, std::size_t bytes) {
        std::string out;
        for (std::size_t k = from; out.size() < bytes; ++k)
            out += "part" + std::to_string(k) + " of the long title ";
        return out;
    };
    std::string title = words(0, 12'000);
    t.liveReply = "Intro.\n\n### " + title;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.fleet().show(ref);
    const auto endsWith = [&](const std::string& tail) {
        const auto pieces = replyPieces(rig);
        return !pieces.empty() &&
               pieces.back().second->toPlainText().trimmed().endsWith(
                   QString::fromStdString(tail.substr(tail.size() - 40)).trimmed());
    };
    ASSERT_TRUE(rig.settleUntil([&] { return endsWith(title); }, 30));
    for (int step = 1; step <= 3; ++step) {
        title += words(static_cast<std::size_t>(step) * 10'000,
                       20'000 + 1'237 * static_cast<std::size_t>(step));
        auto log = std::move(*rig.fleet().conversations.box(ref).log);
        log.summary.liveReply = "Intro.\n\n### " + title;
        rig.fleet().conversations.setLog(std::move(log), ref);
        ASSERT_TRUE(rig.settleUntil([&] { return endsWith(title); }, 30)) << step;
        // Each piece holds a few runs at most and is drawn as the heading, those after the first
        // flush below the one before; together they read as the heading.
        const auto pieces = replyPieces(rig);
        ASSERT_GE(pieces.size(), 4u) << step;
        QString shown;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            QTextDocument* document = pieces[i].second;
            EXPECT_LE(document->characterCount(), 4 * 2000 + 16) << step << " " << i;
            if (i == 0) {
                EXPECT_EQ(document->begin().text(), "Intro.");
                EXPECT_EQ(document->lastBlock().blockFormat().headingLevel(), 3) << step;
                EXPECT_EQ(document->lastBlock().blockFormat().bottomMargin(), 0) << step;
                shown += document->lastBlock().text();
                continue;
            }
            const QTextBlock block = document->begin();
            EXPECT_EQ(block.blockFormat().headingLevel(), 3) << step << " " << i;
            EXPECT_EQ(block.blockFormat().topMargin(), 0) << step << " " << i;
            if (i + 1 < pieces.size())
                EXPECT_EQ(block.blockFormat().bottomMargin(), 0) << step << " " << i;
            shown += block.text();
        }
        QString whole = QString::fromStdString(title);
        EXPECT_EQ(shown.remove(' ').toStdString(), whole.remove(' ').toStdString()) << step;
    }
    rig.settle(1);
    rig.picture("conversation-streaming-heading.png");
}

TEST(ConversationWindowView, ALongCodeBlockQuoteOrListItemStreamingInIsDrawnInShortPieces) {
    // A long code block, quote or list item streaming in was one piece, laid out whole again at
    // every update.
    struct Shape {
        const char* what;
        std::string start;
        /// What the reader sees of its start.
        std::string startRead;
        /// A stretch of the block to come, as written and as the reader sees it.
        std::function<std::pair<std::string, std::string>(int)> line;
        /// Its pieces after the first stand further in than the first's text, or are code.
        bool inward;
    };
    const Shape shapes[] = {
        {"a fenced code block", "```cpp\n", "",
         [](int k) {
             const std::string code =
                 "total += weigh(items[" + std::to_string(k) + "]); // and the next";
             return std::pair{code + "\n", code};
         },
         false},
        // (A minified bundle's one line, written a stretch at a time.)
        {"a code block's one long line", "```js\n", "",
         [](int k) {
             const std::string code = "f" + std::to_string(k) + "(a,b){return a+b*" +
                                      std::to_string(k) + "};var_q" + std::to_string(k) + "=1;";
             return std::pair{code, code};
         },
         false},
        {"a list item", "- First of all.\n", "First of all.",
         [](int k) {
             const std::string text = "step " + std::to_string(k) + " of the long item goes on";
             return std::pair{"  " + text + "\n", text};
         },
         true},
        {"a code block in a list item", "- Run this:\n\n  ```js\n", "Run this:",
         [](int k) {
             const std::string code = "load(part[" + std::to_string(k) + "]); // then the next";
             return std::pair{"  " + code + "\n", code};
         },
         true},
        {"a quote", "> As they wrote:\n", "As they wrote:",
         [](int k) {
             const std::string text = "quoted line " + std::to_string(k) + " of the long letter";
             return std::pair{"> " + text + "\n", text};
         },
         true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        WindowRig rig;
        const AgentRef ref{"studio", "%6"};
        Transcript t;
        const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
        t.entries.push_back(TranscriptEntry(EntryRole::user, "Show it", std::nullopt, at));
        t.lastActivity = at;
        std::string reply = "Intro.\n\n" + shape.start;
        std::string seen = "Intro." + shape.startRead;
        int next = 0;
        const auto grow = [&](std::size_t bytes) {
            for (const std::size_t until = reply.size() + bytes; reply.size() < until; ++next) {
                const auto [written, read] = shape.line(next);
                reply += written;
                seen += read;
            }
        };
        grow(3'000);
        t.liveReply = reply;
        ASSERT_TRUE(openConversation(rig, ref, t));
        const auto endsWith = [&](const std::string& tail) {
            const auto pieces = replyPieces(rig);
            return !pieces.empty() && pieces.back().second->toPlainText().trimmed().endsWith(
                                          QString::fromStdString(tail.substr(tail.size() - 30)));
        };
        ASSERT_TRUE(rig.settleUntil([&] { return endsWith(seen); }, 30));
        for (int step = 1; step <= 4; ++step) {
            const auto before = replyPieces(rig);
            std::vector<int> revisions;
            for (auto [item, document] : before)
                revisions.push_back(document->revision());
            grow(9'000 + 1'237 * static_cast<std::size_t>(step));
            auto log = std::move(*rig.fleet().conversations.box(ref).log);
            log.summary.liveReply = reply;
            rig.fleet().conversations.setLog(std::move(log), ref);
            ASSERT_TRUE(rig.settleUntil([&] { return endsWith(seen); }, 30)) << step;
            const auto now = replyPieces(rig);
            ASSERT_GE(now.size(), 4u) << step;
            QString all;
            const double firstX = now.front().first->mapToScene({0, 0}).x();
            for (std::size_t i = 0; i < now.size(); ++i) {
                QTextDocument* document = now[i].second;
                // A few runs at most (and the block's opening line).
                EXPECT_LE(document->characterCount(), 4 * 2000 + 64) << step << " " << i;
                all += document->toPlainText();
                if (i == 0)
                    continue;
                if (shape.inward) {
                    // Drawn in the quote or the item, without their marks.
                    EXPECT_GE(now[i].first->mapToScene({0, 0}).x(), firstX + 30)
                        << step << " " << i;
                } else {
                    // Drawn as the same block, flush below the one before.
                    const QTextBlockFormat format = document->begin().blockFormat();
                    EXPECT_NE(format.background().style(), Qt::NoBrush) << step << " " << i;
                    EXPECT_EQ(format.topMargin(), 0) << step << " " << i;
                }
            }
            all.remove(QRegularExpression("\\s"));
            QString whole = QString::fromStdString(seen);
            EXPECT_TRUE(all == whole.remove(QRegularExpression("\\s")))
                << step << ": " << all.left(60).toStdString() << " ... "
                << all.right(60).toStdString();
            // The pieces shown before keep their items and are not shown again, but for the
            // last two (the run a new cut closed and the growing end).
            ASSERT_GE(now.size(), before.size()) << step;
            for (std::size_t i = 0; i + 2 < before.size(); ++i) {
                EXPECT_EQ(now[i].first, before[i].first)
                    << step << ": piece " << i << " made again";
                EXPECT_EQ(now[i].second->revision(), revisions[i])
                    << step << ": piece " << i << " shown again";
            }
        }
        rig.settle(1);
        const bool oneLine = shape.line(0).first.back() != '\n';
        const char* shapeName = !shape.inward                                ? "code"
                                : shape.start[0] == '>'                      ? "quote"
                                : shape.start.find('`') != std::string::npos ? "item-code"
                                                                             : "item";
        const std::string name =
            std::string("conversation-streaming-") + shapeName + (oneLine ? "-line" : "");
        rig.picture(name + ".png");
        inEveryLook(rig, [&](const std::string& look) { rig.picture(name + "-" + look + ".png"); });
        if (shape.inward)
            continue;
        // Recorded, the block is drawn in as short pieces, each on the block's fill and met
        // flush: it was one strip, laid out and coloured whole.
        rig.window()->resize(1320, 840);
        Transcript done = t;
        done.liveReply.reset();
        done.entries.push_back(
            TranscriptEntry(EntryRole::assistant, reply + "\n```\n", std::nullopt, at));
        rig.fleet().conversations.setLog(
            ConversationLog(done, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
        const auto codePieces = [&] {
            std::vector<QQuickItem*> strips;
            collect(rig.window()->contentItem(), "conversation-code", strips);
            const auto pieces = replyPieces(rig);
            return strips.empty() && pieces.size() >= 2 &&
                   pieces.back().second->toPlainText().contains(
                       QString::fromStdString(seen.substr(seen.size() - 30)));
        };
        ASSERT_TRUE(rig.settleUntil(codePieces, 30)) << [&] {
            std::vector<QQuickItem*> strips;
            collect(rig.window()->contentItem(), "conversation-code", strips);
            const auto pieces = replyPieces(rig);
            return std::to_string(strips.size()) + " strips, " + std::to_string(pieces.size()) +
                   " pieces, the last ending \"" +
                   (pieces.empty() ? std::string()
                                   : pieces.back().second->toPlainText().right(60).toStdString()) +
                   "\"";
        }();
        const auto recorded = replyPieces(rig);
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            QTextDocument* document = recorded[i].second;
            EXPECT_LE(document->characterCount(), 4 * 2000 + 64) << i;
            if (i == 0 || !document->toPlainText().contains(u'='))
                continue;
            const QTextBlockFormat format = document->begin().blockFormat();
            EXPECT_NE(format.background().style(), Qt::NoBrush) << i;
            EXPECT_EQ(format.topMargin(), 0) << i;
        }
        const std::string settledName = name + "-recorded";
        rig.picture(settledName + ".png");
        inEveryLook(
            rig, [&](const std::string& look) { rig.picture(settledName + "-" + look + ".png"); });
    }
}

TEST(ConversationWindowView, AShortMessageWithAHugeCellInATableInAQuoteOrItemShowsItCut) {
    // A table in a quote or a list item of a short message was drawn whole, however long its
    // cell: only the cuts of long messages shortened it.
    const std::string blob(5'000, 'x');
    const struct {
        const char* what;
        std::string message;
    } cases[] = {
        {"in a quote",
         "Look at this:\n\n> | name | value |\n> |---|---|\n> | blob | " + blob + " |\n"},
        {"in a list item",
         "- the table:\n\n  | name | value |\n  |---|---|\n  | blob | " + blob + " |\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig;
        Transcript t;
        const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
        t.entries.push_back(TranscriptEntry(EntryRole::user, c.message, std::nullopt, at));
        t.entries.push_back(TranscriptEntry(EntryRole::assistant, "Seen.", std::nullopt, at));
        t.lastActivity = at;
        ASSERT_TRUE(openConversation(rig, {"studio", "%6"}, t));
        // The message's text as drawn, whole or in pieces.
        const auto shown = [&] {
            std::vector<QQuickItem*> items;
            collect(rig.window()->contentItem(), "conversation-message", items);
            collect(rig.window()->contentItem(), "conversation-message-piece", items);
            QString out;
            for (QQuickItem* item : items)
                if (auto* document = item->property("textDocument").value<QQuickTextDocument*>())
                    if (document->textDocument()->toPlainText().contains("blob"))
                        out += document->textDocument()->toPlainText();
            return out;
        };
        ASSERT_TRUE(rig.settleUntil([&] { return shown().contains("xxxxxxxx"); }, 30));
        const QString text = shown();
        EXPECT_TRUE(text.contains(QString::fromUtf8("x\u2026"))) << text.right(40).toStdString();
        EXPECT_LT(text.count('x'), 2'000);
        rig.settle(0.5);
        rig.picture(std::string("conversation-short-cut-cell-") +
                    (c.message[0] == '-' ? "item" : "quote") + ".png");
    }
}

TEST(ConversationWindowView, AHeadingOfTensOfKilobytesIsDrawnInPiecesThatEachReadAsTheHeading) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%6"));
    const AgentRef ref{"studio", "%6"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Name the release", std::nullopt, at));
    std::string title;
    for (int k = 0; title.size() < 60'000; ++k)
        title += "part" + std::to_string(k) + " of the long title ";
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "## " + title + "\n\nThat is all.",
                                        std::nullopt, at));
    t.lastActivity = at;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.fleet().show(ref);
    // Its end shows: the heading's last piece (those above are laid out as they come near),
    // then its last paragraph.
    const auto headingPieces = [&] {
        std::vector<QTextDocument*> out;
        for (auto [item, document] : replyPieces(rig))
            if (item->isVisible() && document->begin().blockFormat().headingLevel() == 2)
                out.push_back(document);
        return out;
    };
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            bool end = false;
            for (auto [item, document] : replyPieces(rig))
                end = end || document->toPlainText().endsWith("That is all.");
            return end && !headingPieces().empty();
        },
        30))
        << [&] {
               std::string all;
               for (auto [item, document] : replyPieces(rig))
                   all += std::to_string(item->isVisible()) + ":" +
                          std::to_string(document->begin().blockFormat().headingLevel()) + ":" +
                          document->toPlainText().left(40).toStdString() + "|" +
                          document->toPlainText().right(20).toStdString() + "\n";
               return all;
           }();
    // Each piece of it holds a few runs at most, is drawn as the heading, and meets the next
    // flush.
    for (QTextDocument* piece : headingPieces()) {
        EXPECT_LE(piece->characterCount(), 4 * 2000 + 16);
        EXPECT_TRUE(piece->toPlainText().contains("of the long title"));
        EXPECT_EQ(piece->begin().blockFormat().headingLevel(), 2);
    }
    rig.picture("conversation-long-heading.png");
}

TEST(ConversationWindowView, CodeBlocksSitOnTheirStripAndAWideOneScrollsSideways) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%5"));
    const AgentRef ref{"studio", "%5"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Show me both", std::nullopt, at));
    std::string wide = "grep -rn";
    while (wide.size() < 400)
        wide += " --include=*.cpp pattern";
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant,
        "A short one:\n\n```cpp\nint parse() { return 42; }\n```\n\nA wide one:\n\n```sh\n" + wide +
            "\n```\n\nBoth **done**.",
        std::nullopt, at + std::chrono::seconds(3)));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    rig.fleet().show(ref);
    std::vector<QQuickItem*> strips;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            strips.clear();
            collect(rig.window()->contentItem(), "conversation-code-block", strips);
            return strips.size() == 2 && strips[1]->width() > 0;
        },
        10))
        << strips.size();
    // Past the launch moment of the run's first window, which dims the pictures.
    rig.settle(2.5);
    // The text around the blocks shows.
    EXPECT_TRUE(rig.visibleText("A short one:"));
    EXPECT_TRUE(rig.visibleText("A wide one:"));
    EXPECT_TRUE(rig.visibleText("Both"));

    const QVariantMap theme = rig.window()->property("theme").toMap();
    QQuickItem* bubble = strips[0]->parentItem();
    while (bubble && bubble->objectName() != "conversation-message-pieces")
        bubble = bubble->parentItem();
    ASSERT_TRUE(bubble);
    const double room = bubble->width();
    for (QQuickItem* strip : strips) {
        EXPECT_EQ(strip->property("color").value<QColor>(),
                  theme.value("codeFill").value<QColor>());
        EXPECT_GT(strip->property("radius").toDouble(), 0);
        EXPECT_LE(strip->width(), room + 0.5);
    }
    // The short block keeps its natural width; the wide one takes the bubble's and scrolls.
    EXPECT_LT(strips[0]->width(), room / 2);
    EXPECT_NEAR(strips[1]->width(), room, 0.5);
    std::vector<QQuickItem*> scrollers;
    collect(rig.window()->contentItem(), "conversation-code-scroll", scrollers);
    ASSERT_EQ(scrollers.size(), 2u);
    EXPECT_FALSE(scrollers[0]->property("interactive").toBool());
    QQuickItem* scroller = scrollers[1];
    EXPECT_TRUE(scroller->property("interactive").toBool());
    EXPECT_GT(scroller->property("contentWidth").toDouble(), 2 * scroller->width());

    // The strip shows: inside its padding the picture differs from the bubble around it.
    const QImage shot = rig.window()->grabWindow();
    const double ratio = shot.width() / static_cast<double>(rig.window()->width());
    auto pixel = [&](QQuickItem* item, QPointF point) {
        const QPointF scene = item->mapToScene(point) * ratio;
        return shot.pixelColor(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
    };
    const QPointF inside(strips[0]->width() / 2, 3);
    const QPointF beside(strips[0]->width() + 20, strips[0]->height() / 2);
    EXPECT_NE(pixel(strips[0], inside).rgb(), pixel(strips[0], beside).rgb());
    // The reply's hairline runs down both of its sides alike, fading evenly from top to bottom:
    // no side left out, no step where one half of it would meet the other.
    const auto edgeRunsEvenly = [&](const char* name) {
        std::vector<QQuickItem*> surfaces;
        collect(rig.window()->contentItem(), "conversation-message-surface", surfaces);
        ASSERT_FALSE(surfaces.empty()) << name;
        QQuickItem* reply =
            *std::max_element(surfaces.begin(), surfaces.end(),
                              [](auto* a, auto* b) { return a->height() < b->height(); });
        const QImage picture = rig.window()->grabWindow();
        const QRectF box = reply->mapRectToScene(QRectF(0, 0, reply->width(), reply->height()));
        const int left = static_cast<int>(std::lround(box.left()));
        const int right = static_cast<int>(std::lround(box.right())) - 1;
        // How far the edge's pixel stands from the fill just inside it, on one row.
        const auto contrast = [&](int column, int inward, double share) {
            const int y = static_cast<int>(box.top() + share * box.height());
            const QColor edge = picture.pixelColor(column, y);
            const QColor fill = picture.pixelColor(column + inward, y);
            return std::abs(edge.red() - fill.red()) + std::abs(edge.green() - fill.green()) +
                   std::abs(edge.blue() - fill.blue());
        };
        std::vector<std::pair<int, int>> sides;
        for (double share : {0.3, 0.45, 0.55, 0.7}) {
            sides.emplace_back(contrast(left, 4, share), contrast(right, -4, share));
            EXPECT_GT(sides.back().first, 6) << name << " left side at " << share;
            EXPECT_GT(sides.back().second, 6) << name << " right side at " << share;
            EXPECT_LE(std::abs(sides.back().first - sides.back().second), 6)
                << name << " at " << share;
        }
        for (auto side : {&std::pair<int, int>::first, &std::pair<int, int>::second}) {
            EXPECT_LE(std::abs(sides[1].*side - sides[2].*side), 12)
                << name << " across the middle";
            EXPECT_GE(sides[0].*side + 3, sides[3].*side) << name << " top against bottom";
        }
    };
    edgeRunsEvenly("dark 800");
    rig.picture("conversation-code-blocks-dark-800.png");

    // A sideways scroll over the wide block moves its code, not the bubble.
    const QPointF over =
        scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2));
    const double bubbleWidth = bubble->width();
    static ulong stamp = 5'000'000;
    for (int i = 0; i < 10; ++i) {
        QWheelEvent wheel(over, rig.window()->mapToGlobal(over), QPoint(-30, 0), QPoint(-120, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setTimestamp(stamp += 16);
        QCoreApplication::sendEvent(rig.window(), &wheel);
        rig.settle(0.01);
    }
    EXPECT_TRUE(rig.settleUntil([&] { return scroller->property("contentX").toDouble() > 20; }, 10))
        << scroller->property("contentX").toDouble();
    EXPECT_DOUBLE_EQ(bubble->width(), bubbleWidth);
    EXPECT_NEAR(strips[1]->width(), room, 0.5);

    // Light and dark, small and large.
    for (auto [themeName, width, height, name] :
         {std::tuple{"github-light", 800, 600, "conversation-code-blocks-light-800.png"},
          std::tuple{"github-light", 2560, 1440, "conversation-code-blocks-light-2560.png"},
          std::tuple{"", 2560, 1440, "conversation-code-blocks-dark-2560.png"}}) {
        if (*themeName)
            rig.models().settings().save("appearance.theme", themeName);
        else
            rig.models().settings().save("appearance.theme", "one-dark");
        rig.window()->resize(width, height);
        rig.settle(0.4);
        strips.clear();
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                strips.clear();
                collect(rig.window()->contentItem(), "conversation-code-block", strips);
                return strips.size() == 2;
            },
            10))
            << name;
        if (strips.size() == 2)
            EXPECT_EQ(strips[0]->property("color").value<QColor>(),
                      rig.window()->property("theme").toMap().value("codeFill").value<QColor>())
                << name;
        edgeRunsEvenly(name);
        rig.picture(name);
    }
}

/// The row number of the conversation row that `item` sits in; -1 outside one.
int rowOf(QQuickItem* item) {
    for (; item != nullptr; item = item->parentItem())
        if (auto* keeper = item->property("keeper").value<QObject*>())
            return keeper->property("number").toInt();
    return -1;
}

/// Whether `item` lies wholly inside the list's visible part.
bool inSight(WindowRig& rig, QQuickItem* item) {
    QQuickItem* list = rowsList(rig);
    const QRectF area = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
    return item->isVisible() && area.top() >= 0 && area.bottom() <= list->height();
}

/// The delegate the list has for the row at list index `index`; none when it built none.
QQuickItem* delegateAt(WindowRig& rig, int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(rowsList(rig), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, index));
    return item;
}

/// One notch of a mouse wheel over the conversation's rows, in the margin beside the messages:
/// towards older rows when `notches` is positive.
void wheel(WindowRig& rig, int notches) {
    QQuickItem* list = rowsList(rig);
    rig.wheel(list, notches, QPointF(6, list->height() / 2));
}

/// A row drawn in the list: its number, its delegate's part inside the list's own (clipped)
/// rectangle, in the scene, and whether that is the whole row.
struct DrawnRow {
    int number = -1;
    QRectF part;
    bool whole = false;
    /// The row's own top in the scene, above the list's edge when it is cut there.
    double top = 0;
};

/// The rows drawn in the list, the empty ones left out, top to bottom.
std::vector<DrawnRow> drawnRows(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    std::vector<DrawnRow> out;
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (!child->isVisible() || !child->property("conversation").isValid())
            continue;
        const QRectF part =
            child->mapRectToScene(QRectF(0, 0, child->width(), child->height())) & shown;
        if (part.height() > 0.5)
            out.push_back({rowOf(child), part, part.height() >= child->height() - 0.5,
                           child->mapToScene(QPointF(0, 0)).y()});
    }
    std::sort(out.begin(), out.end(),
              [](const DrawnRow& a, const DrawnRow& b) { return a.part.top() < b.part.top(); });
    return out;
}

/// What the rows and the header show and where, to tell a view at rest from one that moves: the
/// prompt the header names, and each drawn row's number with its top. (The long conversation
/// repeats one turn's shape, so a scroll by a whole turn puts rows of the same heights where
/// others stood: only their numbers tell that the view moved.)
std::string rowsPlace(WindowRig& rig) {
    std::string place =
        rig.visible("conversation-prompt-header")
            ? "header \"" +
                  rig.item("conversation-prompt-text")->property("text").toString().toStdString() +
                  "\":"
            : "no header:";
    for (const DrawnRow& row : drawnRows(rig))
        place += " " + std::to_string(row.number) + "@" +
                 QString::number(row.part.top(), 'f', 1).toStdString();
    return place;
}

/// How far down the screen the rows moved from `was` to `now`, read from a row drawn whole in
/// both; NaN when no row is.
double movedBy(const std::vector<DrawnRow>& was, const std::vector<DrawnRow>& now) {
    for (const DrawnRow& before : was)
        for (const DrawnRow& after : now)
            if (after.number == before.number && before.whole && after.whole)
                return after.part.top() - before.part.top();
    return std::nan("");
}

/// Settles the view once the list has stopped and nothing on screen moved for a while.
bool atRest(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    if (!rig.settleUntil([&] { return !list->property("moving").toBool(); }, 10))
        return false;
    std::string last = rowsPlace(rig);
    for (int still = 0, round = 0; round < 100; ++round) {
        rig.settle(0.05);
        const std::string now = rowsPlace(rig);
        still = now == last ? still + 1 : 0;
        last = now;
        if (still >= 4)
            return true;
    }
    return false;
}

/// Whether some row's drawn part reaches up under the shown prompt header; "" when none does.
std::string coveredByHeader(WindowRig& rig) {
    if (!rig.visible("conversation-prompt-header"))
        return "";
    QQuickItem* header = rig.item("conversation-prompt-header");
    const QRectF box = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
    for (const DrawnRow& row : drawnRows(rig))
        if (row.part.top() < box.bottom() - 0.5 && row.part.intersects(box))
            return "row " + std::to_string(row.number) + " drawn from " +
                   std::to_string(row.part.top()) + " under the header down to " +
                   std::to_string(box.bottom());
    return "";
}

/// Opens the long conversation in a window of `size` with every row laid out, at rest at its
/// newest row.
bool openLongAndLaidOut(WindowRig& rig, QSize size) {
    const AgentRef ref{"studio", "%4"};
    if (!openWithLongConversation(rig, ref))
        return false;
    rig.window()->resize(size);
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    // Once every row is laid out, no rows above grow in while it is scrolled.
    return rig.settleUntil([&] { return view.laidOutRows() > 0 && rig.visibleText("Answer 39"); },
                           20) &&
           rig.settleUntil([&] { return view.laidOutRows() == view.totalRows(); }, 120) &&
           atRest(rig);
}

// One window size a case: each scrolls up and back, waiting for the view to rest at each step.
void expectThePromptHeaderNeverCoversARow(const QSize size) {
    WindowRig rig;
    ASSERT_TRUE(openLongAndLaidOut(rig, size));
    // Notch by notch up through several turns and back: wherever the view rests, the rows
    // are cut at the header's edge, none drawn behind it, and nothing on screen keeps moving
    // (the header showing never changes which prompt it names).
    // A mouse's notch in the small window; in the large, whose every frame costs more to draw,
    // a touchpad's stroke of two notches, half as many times, over the same distance.
    const bool small = size.width() < 1000;
    const int steps = small ? 50 : 25;
    const int up = small ? 36 : 18;
    int withHeader = 0;
    for (int notch = 0; notch < steps; ++notch) {
        const int towards = notch < up ? 1 : -1;
        const std::string before = rowsPlace(rig);
        const std::vector<DrawnRow> was = drawnRows(rig);
        if (small)
            wheel(rig, towards);
        else
            rig.scrollUp(rowsList(rig), 240 * towards);
        ASSERT_TRUE(atRest(rig)) << "notch " << notch << ": " << rowsPlace(rig);
        // Far from either end of the conversation, every notch moves the rows; a touchpad's
        // stroke by its own distance (less the first steps, which start the drag).
        EXPECT_NE(rowsPlace(rig), before) << "notch " << notch;
        if (!small) {
            const double moved = movedBy(was, drawnRows(rig)) * towards;
            EXPECT_TRUE(moved >= 180 && moved <= 240.5)
                << "notch " << notch << " moved the rows by " << moved << ": " << before << " -> "
                << rowsPlace(rig);
        }
        EXPECT_EQ(coveredByHeader(rig), "") << "notch " << notch;
        if (rig.visible("conversation-prompt-header")) {
            withHeader += 1;
            const QString named = rig.item("conversation-prompt-text")->property("text").toString();
            EXPECT_TRUE(named.startsWith("Prompt ")) << named.toStdString();
        }
        if (notch == 6)
            rig.picture("conversation-prompt-header-" + std::to_string(size.width()) + ".png");
    }
    // The scroll went through answers, under their prompts' header.
    EXPECT_GT(withHeader, steps / 5);
}

TEST(ConversationWindowView, ThePromptHeaderNeverCoversARowWhileTheWheelScrollsASmallWindow) {
    expectThePromptHeaderNeverCoversARow(QSize(800, 600));
}

TEST(ConversationWindowView, ThePromptHeaderNeverCoversARowWhileATouchpadScrollsALargeWindow) {
    expectThePromptHeaderNeverCoversARow(QSize(2560, 1440));
}

// A mouse's wheel, one notch at a time, moves the rows by a notch's distance each way, whatever
// the window's size, and the first notch up stops following the newest row.
TEST(ConversationWindowView, AMouseWheelScrollsTheConversationAtEveryWindowSize) {
    for (const QSize size : {QSize(800, 600), QSize(1320, 840), QSize(2560, 1440)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        WindowRig rig;
        const AgentRef ref{"studio", "%4"};
        ASSERT_TRUE(openWithLongConversation(rig, ref));
        rig.window()->resize(size);
        rig.fleet().show(ref);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 39"); }, 20));
        ASSERT_TRUE(atRest(rig));
        EXPECT_FALSE(rig.visible("conversation-latest"));
        QQuickItem* list = rowsList(rig);
        auto& rows = rig.models().conversation().rowsModel();
        for (const int towards : {1, 1, 1, -1, -1}) {
            // The row in the middle of the rows, where it is on screen. (Rows still grow in
            // above, so it is found again by its number.)
            int index = -1;
            for (int dy = 0; index < 0 && dy < 60; dy += 4)
                QMetaObject::invokeMethod(
                    list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, list->width() / 2),
                    Q_ARG(qreal, list->property("contentY").toReal() + list->height() / 2 + dy));
            ASSERT_GE(index, 0);
            const int number = rowOf(delegateAt(rig, index));
            const double was = delegateAt(rig, index)->mapToScene(QPointF(0, 0)).y();
            wheel(rig, towards);
            ASSERT_TRUE(atRest(rig));
            QQuickItem* row = delegateAt(rig, rows.indexOf(number));
            ASSERT_NE(row, nullptr);
            // Up the rows come down the screen, down they go back up.
            EXPECT_GT((row->mapToScene(QPointF(0, 0)).y() - was) * towards, 20.0)
                << "notch " << towards;
            EXPECT_TRUE(rig.visible("conversation-latest"));
        }
    }
}

// The conversation with its composer at the smallest, the usual and the largest window, dark and
// light: the newest answer and the whole composer are on screen, the composer takes a typed word
// and offers its send button, and a picture of each is written to be looked at.
TEST(ConversationWindowView, TheConversationAndItsComposerAtEverySizeAndTheme) {
    WindowRig rig;
    const AgentRef ref{"studio", "%4"};
    ASSERT_TRUE(openWithLongConversation(rig, ref));
    rig.fleet().show(ref);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 39"); }, 20));
    for (const char* theme : {"one-dark", "github-light"}) {
        rig.models().settings().save("appearance.theme", theme);
        for (const QSize size : {QSize(800, 600), QSize(1320, 840), QSize(2560, 1440)}) {
            const std::string name = std::string(theme) + "-" + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height());
            SCOPED_TRACE(name);
            rig.window()->resize(size);
            ASSERT_TRUE(rig.settleUntil(
                [&] { return rig.visibleText("Answer 39") && rig.visible("composer-editor"); },
                20));
            ASSERT_TRUE(atRest(rig));
            const QRectF window(0, 0, size.width(), size.height());
            for (const char* part : {"composer", "composer-editor", "send"}) {
                QQuickItem* item = rig.item(part);
                ASSERT_NE(item, nullptr) << part;
                const QRectF box =
                    item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                EXPECT_TRUE(window.contains(box)) << part << " lies outside the window";
                EXPECT_GT(box.width(), 20) << part;
            }
            // The prompt header, where it shows, stays clear of the buttons in the corner.
            const auto box = [](QQuickItem* item) {
                return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            };
            if (rig.visible("conversation-prompt-header"))
                for (const char* button : {"conversation-changes", "terminal-toggle"}) {
                    ASSERT_TRUE(rig.visible(button)) << button;
                    EXPECT_FALSE(box(rig.item("conversation-prompt-header"))
                                     .intersects(box(rig.item(button))))
                        << "the prompt header runs under " << button;
                }
            // The composer sits below the rows, not over them.
            QQuickItem* list = rowsList(rig);
            const double rowsBottom = list->mapToScene(QPointF(0, list->height())).y();
            EXPECT_LE(rowsBottom, rig.item("composer")->mapToScene(QPointF(0, 0)).y() + 0.5);
            rig.click(rig.item("composer-editor"));
            rig.type("looks right");
            EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("looks right"); }, 5));
            rig.picture("sweep-conversation-" + name + ".png");
            for (int i = 0; i < 11; ++i)
                rig.key(Qt::Key_Backspace);
            EXPECT_TRUE(rig.settleUntil([&] { return !rig.visibleText("looks right"); }, 5));
        }
    }
}

// The prompt is a few rows up, among rows of very different heights: on the way the list
// guesses its end from the rows it has built, and a guess taken for the bottom pulled the glide
// to it and left the list blank.
TEST(ConversationWindowView, PressingThePromptHeaderPutsItsPromptAtTheRowsFullTop) {
    WindowRig rig;
    ASSERT_TRUE(openLongAndLaidOut(rig, QSize(800, 600)));
    const double rowsTop = rig.item("conversation-prompt-band")->mapToScene(QPointF(0, 0)).y();
    for (int notch = 0; notch < 6; ++notch) {
        wheel(rig, 1);
        ASSERT_TRUE(atRest(rig));
    }
    ASSERT_TRUE(rig.visible("conversation-prompt-header"));
    const QString named = rig.item("conversation-prompt-text")->property("text").toString();
    rig.click(rig.item("conversation-prompt-header"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return !rig.visible("conversation-prompt-header") &&
                   rowKind(rig, topIndex(rig)) == "user";
        },
        10));
    ASSERT_TRUE(atRest(rig));
    QQuickItem* prompt = delegateAt(rig, topIndex(rig));
    ASSERT_NE(prompt, nullptr) << rowsPlace(rig);
    EXPECT_NEAR(prompt->mapToScene(QPointF(0, 0)).y(), rowsTop, 1.0);
    EXPECT_TRUE(rig.visibleText(named.toStdString()));
}

TEST(ConversationWindowView, AnOpenedToolGroupAndASelectionComeBackAfterScrollingAwayAndBack) {
    WindowRig rig;
    const AgentRef ref{"studio", "%4"};
    ASSERT_TRUE(openWithLongConversation(rig, ref));
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == "%4" && view.laidOutRows() > 0; }, 10));
    ASSERT_TRUE(rig.settleUntil([&] { return view.laidOutRows() == view.totalRows(); }, 120))
        << view.laidOutRows() << " of " << view.totalRows();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 39"); }, 10));
    const ConversationLog& log = *rig.fleet().conversations.box(ref).log;
    const auto fingerprint = [&](int number) { return log.fingerprints.at(number - log.rowBase); };
    QQuickItem* list = rowsList(rig);

    // The newest tool group in sight, folded; its folded height is the one remembered.
    QQuickItem* header = nullptr;
    for (QQuickItem* h : named(list, "conversation-tool-header"))
        if (inSight(rig, h) && (!header || rowOf(h) > rowOf(header)))
            header = h;
    ASSERT_NE(header, nullptr);
    const int toolRow = rowOf(header);
    ASSERT_GE(toolRow, 0);
    const int toolIndex = view.rowsModel().indexOf(toolRow);
    QQuickItem* toolDelegate = delegateAt(rig, toolIndex);
    ASSERT_NE(toolDelegate, nullptr);
    const double folded = toolDelegate->height();
    EXPECT_EQ(view.rowHeights().height(fingerprint(toolRow)), folded);

    // Opened by the reader: it is kept, and its opened height is not remembered.
    rig.click(header);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-step"); }, 10));
    ASSERT_TRUE(
        rig.settleUntil([&] { return delegateAt(rig, toolIndex)->height() > folded + 10; }, 10));
    EXPECT_TRUE(view.isKept(toolRow));
    EXPECT_EQ(view.rowHeights().height(fingerprint(toolRow)), folded);

    // A drag across a message in sight, in another row, selects some of its text and keeps it.
    QQuickItem* text = nullptr;
    for (const char* name : {"conversation-message", "conversation-message-piece"})
        for (QQuickItem* t : named(list, name))
            if (!text && inSight(rig, t) && rowOf(t) != toolRow && t->height() > 10)
                text = t;
    ASSERT_NE(text, nullptr);
    const int textRow = rowOf(text);
    const QPointF from = text->mapToScene(QPointF(12, 10));
    const QPointF to = text->mapToScene(QPointF(std::min(text->width() - 4, 160.0), 10));
    QTest::mousePress(rig.window(), Qt::LeftButton, {}, from.toPoint());
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(rig.window(), (from + (to - from) * i / 8).toPoint(), 10);
    QTest::mouseRelease(rig.window(), Qt::LeftButton, {}, to.toPoint());
    rig.settle(0.1);
    const QString selected = text->property("selectedText").toString();
    ASSERT_GE(selected.size(), 3) << selected.toStdString();
    EXPECT_TRUE(view.isKept(textRow));
    rig.picture("conversation-kept-before.png");

    // Far away: neither row has a delegate any more.
    const int textIndex = view.rowsModel().indexOf(textRow);
    for (int i = 0; i < 6 && (delegateAt(rig, toolIndex) || delegateAt(rig, textIndex)); ++i)
        scrollUp(rig, 2'000);
    ASSERT_TRUE(rig.settleUntil([&] { return !list->property("moving").toBool(); }, 10));
    EXPECT_EQ(delegateAt(rig, toolIndex), nullptr);
    EXPECT_EQ(delegateAt(rig, textIndex), nullptr);

    // Back at the newest rows, the group is open as the reader left it, its opened height still
    // not remembered, and the selection is there again.
    // (The selected text has the keys: "Latest" brings the newest rows back.)
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-latest"); }, 10));
    rig.click(rig.item("conversation-latest"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return view.following() && delegateAt(rig, toolIndex) && delegateAt(rig, textIndex);
        },
        10))
        << view.following() << " " << delegateAt(rig, toolIndex) << " "
        << delegateAt(rig, textIndex);
    rig.settle(0.3);
    EXPECT_GT(delegateAt(rig, toolIndex)->height(), folded + 10);
    bool stepsShown = false;
    for (QQuickItem* step : named(delegateAt(rig, toolIndex), "conversation-tool-step"))
        stepsShown = stepsShown || step->isVisible();
    EXPECT_TRUE(stepsShown);
    EXPECT_EQ(view.rowHeights().height(fingerprint(toolRow)), folded);
    QString again;
    for (const char* name : {"conversation-message", "conversation-message-piece"})
        for (QQuickItem* t : named(delegateAt(rig, textIndex), name))
            if (t->isVisible() && !t->property("selectedText").toString().isEmpty())
                again = t->property("selectedText").toString();
    EXPECT_EQ(again.toStdString(), selected.toStdString());
    rig.picture("conversation-kept-after.png");

    // The rows are handed the room the view leaves for its reply area.
    QQuickItem* composer = rig.item("composer");
    ASSERT_NE(composer, nullptr);
    EXPECT_NEAR(delegateAt(rig, toolIndex)->property("composerRoom").toDouble(),
                list->parentItem()->height() - composer->height(), 0.5);

    // Folding it shut again is the reader's change too: the row stays kept.
    rig.click(named(delegateAt(rig, toolIndex), "conversation-tool-header").front());
    EXPECT_TRUE(
        rig.settleUntil([&] { return delegateAt(rig, toolIndex)->height() <= folded + 1; }, 10));
    EXPECT_TRUE(view.isKept(toolRow));
}

/// The bubble a piece of a message sits in.
QQuickItem* bubbleOf(QQuickItem* item) {
    while (item && !item->property("byRow").isValid())
        item = item->parentItem();
    return item;
}

TEST(ConversationWindowView, ALongAnswerLaysOutItsRunsAsTheyComeNearAndScrollsThroughThemSteadily) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%7"));
    const AgentRef ref{"studio", "%7"};
    // Two long answers of named paragraphs of about 300 bytes (about 18 KiB each, many screens
    // tall), so that a missing or doubled one shows.
    const int paragraphs = 60;
    twoLongAnswers(rig, ref, paragraphs);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    QQuickItem* list = rowsList(rig);
    const auto pieceText = [](QQuickItem* piece) {
        auto* document = piece->property("textDocument").value<QQuickTextDocument*>();
        return document ? document->textDocument()->toPlainText() : QString();
    };
    // The laid-out runs of the answer whose paragraphs are named `name`, and its bubble.
    const auto runsOf = [&](char name) {
        std::vector<QQuickItem*> out;
        for (QQuickItem* piece : named(list, "conversation-message-piece"))
            if (piece->isVisible() && pieceText(piece).contains(QString("Paragraph %1").arg(name)))
                out.push_back(piece);
        return out;
    };
    const auto inSightPart = [&](QQuickItem* piece) {
        const QRectF area =
            piece->mapRectToItem(list, QRectF(0, 0, piece->width(), piece->height()));
        return area.bottom() > 0 && area.top() < list->height();
    };
    const QString lastB = QString("Paragraph B%1 says").arg(paragraphs - 1);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            for (QQuickItem* piece : runsOf('B'))
                if (pieceText(piece).contains(lastB) && inSight(rig, piece))
                    return true;
            return false;
        },
        10));
    rig.picture("conversation-long-answer-end.png");
    ASSERT_TRUE(rig.settleUntil([&] { return view.laidOutRows() == view.totalRows(); }, 30));

    // At the start of the conversation the first answer's runs below the shown part wait.
    view.setReaderScrolling(true);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            for (QQuickItem* piece : runsOf('A'))
                if (pieceText(piece).startsWith("Paragraph A0 says") && inSight(rig, piece))
                    return true;
            return false;
        },
        10));
    ASSERT_FALSE(runsOf('A').empty());
    QQuickItem* bubble = bubbleOf(runsOf('A').front());
    ASSERT_NE(bubble, nullptr);
    // (A long answer's bubble reads its pieces one by one, as it lays them out.)
    const int runs =
        static_cast<int>(view.rowSegments(bubble->property("rowNumber").toInt()).size());
    ASSERT_GE(runs, 6);
    EXPECT_LT(static_cast<int>(runsOf('A').size()), runs);

    // Scrolled down to the second answer and back up a third of a screen at a time, as a drag
    // does: each step moves the text shown by exactly that much while runs are laid out on the
    // way, and every paragraph shows once.
    const double step = list->height() / 3;
    std::set<QString> seen;
    for (int direction : {1, -1}) {
        for (int i = 0; i < 200; ++i) {
            // The marker is a run across the middle of the list (else any run in sight), so
            // its row is still in sight after the step and keeps its delegate.
            QPointer<QQuickItem> marker;
            bool acrossMiddle = false;
            for (char name : {'A', 'B'})
                for (QQuickItem* piece : runsOf(name)) {
                    const QRectF area =
                        piece->mapRectToItem(list, QRectF(0, 0, piece->width(), piece->height()));
                    const bool middle =
                        area.top() <= list->height() / 2 && area.bottom() >= list->height() / 2;
                    if (inSightPart(piece) && !acrossMiddle) {
                        marker = piece;
                        acrossMiddle = middle;
                    }
                    for (int k = 0; k < paragraphs; ++k) {
                        const QString paragraph = QString("Paragraph %1%2 says").arg(name).arg(k);
                        if (pieceText(piece).contains(paragraph)) {
                            EXPECT_EQ(pieceText(piece).count(paragraph), 1)
                                << paragraph.toStdString();
                            seen.insert(paragraph);
                        }
                    }
                }
            ASSERT_FALSE(marker.isNull()) << direction << " step " << i;
            if (direction > 0 && !runsOf('B').empty() && inSightPart(runsOf('B').front()))
                break;
            if (direction < 0 && list->property("atYBeginning").toBool())
                break;
            const double before = marker->mapToScene(QPointF()).y();
            list->setProperty("contentY", list->property("contentY").toDouble() + direction * step);
            rig.settle(0.05);
            // (At the start the list stands at its top bound, wherever its estimate of the rows
            // it had not built put that bound.)
            if (list->property("atYBeginning").toBool())
                break;
            // (Leaving its top bound the list first puts that bound where the rows it built
            // now say it is.)
            ASSERT_FALSE(marker.isNull()) << direction << " step " << i;
            if (direction < 0 || i > 0)
                EXPECT_NEAR(marker->mapToScene(QPointF()).y(), before - direction * step, 0.5)
                    << direction << " step " << i;
        }
    }
    view.setReaderScrolling(false);
    for (int k = 0; k < paragraphs; ++k)
        EXPECT_TRUE(seen.count(QString("Paragraph A%1 says").arg(k))) << k;
    rig.picture("conversation-long-answer-start.png");
}

TEST(ConversationWindowView, ALongAnswerComingInFromAboveLaysOutOnlyTheRunsNearWhatItShows) {
    // The first screen is the second answer alone; the prompts and the first answer grow in
    // above it, so the first answer's row stands far above the list's origin. When the reader
    // scrolls up to it, its delegate is made at the top of the list's content and then moved to
    // its place: its runs, measured ahead, wait until they come near the shown part.
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%8"));
    const AgentRef ref{"studio", "%8"};
    twoLongAnswers(rig, ref, 120);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    QQuickItem* list = rowsList(rig);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return view.pane() == "%8" && view.laidOutRows() == view.totalRows(); }, 30));
    auto& rows = view.rowsModel();
    int numberA = -1;
    for (int i = 0; i < rows.count() && numberA < 0; ++i)
        if (rows.data(rows.index(i), ConversationRowsModel::kind).toString() == "assistant")
            numberA = static_cast<int>(rows.numberAt(i));
    ASSERT_GE(numberA, 0);
    // (Cut on a worker: until its cut is here it is one run that stands in for it.)
    int runs = 0;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            runs = static_cast<int>(view.rowSegments(numberA).size());
            return runs >= 12;
        },
        10))
        << runs;
    // The room the bubbles give their runs, from the second answer's.
    QQuickItem* pieces = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const auto found = named(list, "conversation-message-pieces");
            pieces = found.empty() ? nullptr : found.front();
            return pieces != nullptr && pieces->width() > 0;
        },
        10));
    const double room = pieces->width();
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            for (int k = 0; k < runs; ++k)
                if (!view.pieceHeightExact(numberA, k, room))
                    return false;
            return true;
        },
        30))
        << "the first answer's runs were not measured ahead";
    const auto pieceText = [](QQuickItem* piece) {
        auto* document = piece->property("textDocument").value<QQuickTextDocument*>();
        return document ? document->textDocument()->toPlainText() : QString();
    };
    const auto laidA = [&] {
        int n = 0;
        for (QQuickItem* piece : named(list, "conversation-message-piece"))
            n += piece->isVisible() && pieceText(piece).contains("Paragraph A") ? 1 : 0;
        return n;
    };
    ASSERT_EQ(laidA(), 0);
    // Up a third of a screen a frame until the first answer's bubble is made.
    view.setReaderScrolling(true);
    const double step = list->height() / 3;
    int laid = 0;
    for (int i = 0; i < 400 && laid == 0; ++i) {
        list->setProperty("contentY", list->property("contentY").toDouble() - step);
        rig.settle(0.001);
        laid = laidA();
    }
    view.setReaderScrolling(false);
    // Its runs near the shown part (a screen and a half of them at most), not the whole answer.
    EXPECT_GT(laid, 0);
    EXPECT_LE(laid, 4) << "of " << runs << " runs";
}

/// The delegates the list shows (its pooled ones are only hidden) that it holds for none of its
/// rows: left behind where they were made, drawn over the rows and never given back.
int strayDelegates(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    QSet<QQuickItem*> held;
    const int count = list->property("count").toInt();
    for (int i = 0; i < count; ++i)
        if (QQuickItem* item = delegateAt(rig, i))
            held.insert(item);
    int stray = 0;
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
        stray += child->property("conversation").isValid() && child->isVisible() &&
                         !child->property("pooled").toBool() && !held.contains(child)
                     ? 1
                     : 0;
    return stray;
}

TEST(ConversationWindowView, AFastScrollWhileRowsGrowAboveLeavesNoDelegateBehind) {
    WindowRig rig;
    const AgentRef ref{"studio", "%6"};
    ASSERT_TRUE(openWithLongConversation(rig, ref));
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == "%6" && view.laidOutRows() > 0; }, 10));
    QQuickItem* list = rowsList(rig);
    // Half a screen a frame, up to the top and back down, twice, while the window still grows
    // by a row above the others every frame or so: rows arrive under the list as it flies.
    view.setReaderScrolling(true);
    int worst = 0;
    for (int pass = 0; pass < 4; ++pass) {
        const int direction = pass % 2 == 0 ? -1 : 1;
        for (int step = 0; step < 400; ++step) {
            const double top = list->property("originY").toDouble() - 14;
            const double bottom =
                top + list->property("contentHeight").toDouble() + 28 - list->height();
            const double y = list->property("contentY").toDouble() + direction * list->height() / 2;
            list->setProperty("contentY", std::clamp(y, top, std::max(top, bottom)));
            rig.settle(0.016);
            worst = std::max(worst, strayDelegates(rig));
            if (direction < 0 ? y <= top : y >= bottom)
                break;
        }
    }
    view.setReaderScrolling(false);
    EXPECT_EQ(worst, 0);
    // Every row the list shows is the row its delegate says it is.
    expectMessagesShowTheirRows(rig);
}

TEST(ConversationWindowView, AConversationToldToWaitLaysOutNoRowsUntilItsFirstScreensFrame) {
    WindowRig rig;
    const AgentRef ref{"studio", "%4"};
    ASSERT_TRUE(openWithLongConversation(rig, ref));
    const ConversationLog& log = *rig.fleet().conversations.box(ref).log;
    const auto total = static_cast<int>(log.rows.size());
    const int firstScreen =
        total - static_cast<int>(ConversationWindow::firstScreenStart(log.weights));
    ASSERT_GT(firstScreen, 1);
    ASSERT_LT(firstScreen, total);
    for (const bool wait : {false, true}) {
        ConversationViewModel shown(rig.fleet(), nullptr);
        shown.setRowsWait(wait);
        shown.setMachine("studio");
        shown.setPane("%4");
        ASSERT_TRUE(shown.loaded());
        // Without a host's word the first screen is there at once; told to wait, nothing is
        // until a frame of the layout budget is its own.
        EXPECT_EQ(shown.laidOutRows(), wait ? 0 : firstScreen) << wait;
        ASSERT_TRUE(rig.settleUntil([&] { return shown.laidOutRows() > 0; }, 10)) << wait;
        // Then the first screen at once (growth adds a row at a time after it), newest row last.
        EXPECT_GE(shown.laidOutRows(), firstScreen) << wait;
        EXPECT_EQ(shown.rowsModel().numberAt(shown.laidOutRows() - 1), log.rowBase + total - 1);
    }
}

TEST(ConversationWindowView, ADiffsShownLinesAndSidesComeBackAfterScrollingAwayAndBack) {
    Transcript t = generated(30);
    const Date at = t.entries.back().timestamp.value_or(std::chrono::system_clock::now());
    FileDiff counter;
    counter.path = "/src/counter/Counter.cpp";
    counter.lines = {" #include \"Counter.hpp\"", "-int Counter::next() { return count++; }",
                     "+int Counter::next() { return ++total; }"};
    for (int i = 0; i < 15; ++i)
        counter.lines.push_back("+// note " + std::to_string(i));
    counter.added = 16;
    counter.removed = 1;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Count from one", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::tool, "Edit Counter.cpp", std::string("Edit"),
                                        at, false, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, {}, {counter}));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "Done.", std::nullopt, at));
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%4"));
    const AgentRef ref{"studio", "%4"};
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return view.pane() == "%4" && view.laidOutRows() > 0 &&
                   view.laidOutRows() == view.totalRows();
        },
        120));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Count from one"); }, 30));
    QQuickItem* list = rowsList(rig);
    QQuickItem* header = nullptr;
    for (QQuickItem* h : named(list, "conversation-tool-header"))
        if (inSight(rig, h) && (!header || rowOf(h) > rowOf(header)))
            header = h;
    ASSERT_NE(header, nullptr);
    const int index = view.rowsModel().indexOf(rowOf(header));
    rig.click(header);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !named(delegateAt(rig, index), "conversation-tool-step").empty(); }, 30));
    // The edit's step starts open to its diffs while diffs show.
    const auto shown = [&](const char* name) {
        for (QQuickItem* item : named(delegateAt(rig, index), name))
            if (item->isVisible())
                return item;
        return static_cast<QQuickItem*>(nullptr);
    };
    ASSERT_TRUE(rig.settleUntil([&] { return shown("file-diff-show-more") != nullptr; }, 30));
    rig.click(shown("file-diff-show-more"));
    ASSERT_TRUE(rig.settleUntil([&] { return shown("file-diff-show-more") == nullptr; }, 30));
    rig.click(shown("file-diff-sides"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return shown("file-diff-sides")->property("text") == "Unified"; }, 30));
    // Its height once the side-by-side lines are laid out: read as soon as the button turned,
    // the row may not have grown to them yet.
    double opened = -1;
    int still = 0;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const double now = delegateAt(rig, index)->height();
            still = now == opened ? still + 1 : 0;
            opened = now;
            return still >= 5;
        },
        30));

    for (int i = 0; i < 6 && delegateAt(rig, index); ++i)
        scrollUp(rig, 2'000);
    ASSERT_TRUE(rig.settleUntil([&] { return !list->property("moving").toBool(); }, 30));
    ASSERT_EQ(delegateAt(rig, index), nullptr);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-latest"); }, 30));
    rig.click(rig.item("conversation-latest"));
    ASSERT_TRUE(rig.settleUntil([&] { return view.following() && delegateAt(rig, index); }, 30));
    // Made again, the step is open on all its lines, side by side, as tall as it was.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return shown("file-diff-sides") != nullptr &&
                   shown("file-diff-sides")->property("text") == "Unified";
        },
        30));
    EXPECT_EQ(shown("file-diff-show-more"), nullptr);
    EXPECT_NEAR(delegateAt(rig, index)->height(), opened, 1);
    rig.picture("conversation-kept-diff.png");
}

/// The long conversation with a last answer that ends in a wide table, a diagram and a footnote,
/// the rows that take their height late, and the reader's answer to it.
Transcript endingInLateRows(int turns) {
    Transcript t = generated(turns);
    const Date at = t.entries.back().timestamp.value_or(std::chrono::system_clock::now()) +
                    std::chrono::seconds(30);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Which language for the notes?", std::nullopt, at));
    std::string table = "| kind | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 |\n|";
    for (int c = 0; c < 13; ++c)
        table += "---|";
    table += "\n";
    for (int r = 0; r < 6; ++r) {
        table += "| row " + std::to_string(r);
        for (int c = 0; c < 12; ++c)
            table += " | 1234" + std::to_string(c);
        table += " |\n";
    }
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant,
        "The notes by language:\n\n" + table +
            "\n\nThe diagram (class):\n\n```mermaid\nclassDiagram\n  class Note\n  class Store\n"
            "  class Index\n  Note --> Store\n  Store --> Index\n```\n\n"
            "A footnote closes the last answer.",
        std::nullopt, at + std::chrono::seconds(5)));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

/// How far above the list's bottom edge the last row ends (negative: it ends below the edge,
/// out of sight); NaN when the list has not built the last row.
double lastRowGap(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    const int count = list->property("count").toInt();
    QQuickItem* last = delegateAt(rig, count - 1);
    if (last == nullptr || !last->isVisible())
        return std::nan("");
    return list->height() - last->mapRectToItem(list, QRectF(0, 0, 1, last->height())).bottom();
}

// "Latest" and Ctrl+Down from far up a long conversation land on its very end: the last row, a
// table and a diagram that take their height once drawn, ends in sight at the rows' bottom, and
// a reply that comes after the jump is followed into sight.
TEST(ConversationWindowView, JumpingToTheLatestLandsOnTheLastRowsEndAndFollowsTheNextReply) {
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
        for (const bool byKey : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width()) + (byKey ? " Ctrl+Down" : " Latest"));
            WindowRig rig;
            const AgentRef ref{"studio", "%4"};
            rig.fleet().holdLaunchJump();
            rig.addMachine(oneAgent(ref.machine, ref.pane));
            rig.fleet().conversations.setLog(
                ConversationLog(endingInLateRows(40), 0, ConversationLog::ToolMode::grouped, 2'000),
                ref);
            ASSERT_TRUE(rig.open());
            rig.window()->resize(size);
            rig.fleet().show(ref);
            auto& view = rig.models().conversation();
            ASSERT_TRUE(rig.settleUntil(
                [&] { return view.laidOutRows() > 0 && view.laidOutRows() == view.totalRows(); },
                120));
            ASSERT_TRUE(atRest(rig));
            for (int stroke = 0; stroke < 6; ++stroke)
                scrollUp(rig, 2'000);
            ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-latest"); }, 10));
            ASSERT_TRUE(atRest(rig));
            if (byKey)
                rig.key(Qt::Key_Down, Qt::ControlModifier);
            else
                rig.click(rig.item("conversation-latest"));
            ASSERT_TRUE(rig.settleUntil(
                [&] {
                    const double gap = lastRowGap(rig);
                    return gap >= 0 && gap < 30 && !rig.visible("conversation-latest");
                },
                20))
                << "the last row ends " << lastRowGap(rig) << " above the bottom; "
                << rowsPlace(rig);
            ASSERT_TRUE(atRest(rig));
            EXPECT_GE(lastRowGap(rig), 0) << rowsPlace(rig);
            EXPECT_TRUE(rig.visibleText("A footnote closes the last answer."));
            rig.picture("conversation-latest-" + std::to_string(size.width()) + ".png");

            // The answer to it comes in: the view follows to it.
            Transcript answered = endingInLateRows(40);
            answered.entries.push_back(TranscriptEntry(
                EntryRole::assistant, "You chose: 日本語で.", std::nullopt,
                answered.entries.back().timestamp.value_or(std::chrono::system_clock::now()) +
                    std::chrono::seconds(10)));
            ConversationLog grown = *rig.fleet().conversations.box(ref).log;
            grown.merge(answered);
            rig.fleet().conversations.setLog(grown, ref);
            EXPECT_TRUE(rig.settleUntil(
                [&] {
                    const double gap = lastRowGap(rig);
                    return rig.visibleText("You chose: 日本語で.") && gap >= 0 && gap < 30;
                },
                20))
                << "the last row ends " << lastRowGap(rig) << " above the bottom; "
                << rowsPlace(rig);
        }
    }
}

/// A message's text piece wholly in sight; none when no piece is.
QQuickItem* pieceInSight(WindowRig& rig) {
    for (QQuickItem* piece :
         windowtest::shownNamed(rig.window()->contentItem(), "conversation-message-piece"))
        if (inSight(rig, piece))
            return piece;
    return nullptr;
}

// The reader clicked into a message's text (to select from it): the window's keys still work
// there, and the text keeps its own (select all, copy).
TEST(ConversationWindowView, AfterAClickIntoAMessagesTextTheWindowsKeysStillWork) {
    WindowRig rig;
    ASSERT_TRUE(openLongAndLaidOut(rig, QSize(1320, 840)));
    auto clickIntoText = [&] {
        QQuickItem* piece = pieceInSight(rig);
        ASSERT_NE(piece, nullptr) << rowsPlace(rig);
        rig.click(piece);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.window()->activeFocusItem() == piece; }, 10));
    };
    // The command palette opens, and Escape closes it.
    clickIntoText();
    rig.key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.models().palette().open(); }, 10));
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.models().palette().open(); }, 10));
    // The search takes the keyboard, and what is typed next is searched for.
    clickIntoText();
    rig.key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* focus = rig.window()->activeFocusItem();
            return focus && focus->objectName() == "sidebar-search";
        },
        10));
    rig.type("notes");
    EXPECT_TRUE(rig.settleUntil(
        [&] { return rig.item("sidebar-search")->property("text").toString() == "notes"; }, 10));
    rig.picture("conversation-keys-after-text-click.png");
    // The text's own keys: Ctrl+A selects the piece, Ctrl+C copies it.
    clickIntoText();
    QQuickItem* piece = rig.window()->activeFocusItem();
    rig.key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(
        rig.settleUntil([&] { return !piece->property("selectedText").toString().isEmpty(); }, 10));
    rig.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            // (The selection writes its paragraphs' ends as U+2029, the clipboard as lines.)
            return QGuiApplication::clipboard()->text().simplified() ==
                   piece->property("selectedText")
                       .toString()
                       .replace(QChar(0x2029), '\n')
                       .simplified();
        },
        10))
        << QGuiApplication::clipboard()->text().toStdString();
}

/// Turns the mouse's wheel over the rows' margin by `notches` (positive: up), `apart`
/// milliseconds between two notches, as a quick or a slow hand does.
void wheelAt(WindowRig& rig, int notches, int apart) {
    QQuickItem* list = rowsList(rig);
    rig.wheel(list, notches, QPointF(6, list->height() / 2), static_cast<unsigned long>(apart));
}

// A mouse's wheel moves the rows by the notches turned, however quickly they come: the same
// turn, made slowly or in a rush, moves the rows by the same distance.
TEST(ConversationWindowView, AMouseWheelMovesTheRowsByTheNotchesTurnedNotByTheirRate) {
    WindowRig rig;
    ASSERT_TRUE(openLongAndLaidOut(rig, QSize(1320, 840)));
    // Away from the end first, so that the turns down have room too.
    wheelAt(rig, 8, 100);
    ASSERT_TRUE(atRest(rig));
    struct Turn {
        int notches;
        int apart;
    };
    std::vector<double> moved;
    for (const Turn turn :
         {Turn{3, 150}, Turn{3, 10}, Turn{3, 2}, Turn{-3, 150}, Turn{-3, 10}, Turn{-3, 2}}) {
        SCOPED_TRACE(std::to_string(turn.notches) + " notches " + std::to_string(turn.apart) +
                     " ms apart");
        const std::vector<DrawnRow> was = drawnRows(rig);
        wheelAt(rig, turn.notches, turn.apart);
        ASSERT_TRUE(atRest(rig));
        const double by = movedBy(was, drawnRows(rig));
        ASSERT_FALSE(std::isnan(by)) << rowsPlace(rig);
        // Up the rows come down the screen.
        EXPECT_GT(by * turn.notches, 60.0) << by;
        moved.push_back(std::abs(by));
    }
    for (const double by : moved)
        EXPECT_NEAR(by, moved.front(), 2.0);
}

// With the keyboard in the conversation (a click into a message's text), Page Up and Page Down
// move by about a screen, Home goes to the first row and End (or Ctrl+End) back to the newest,
// following it again.
TEST(ConversationWindowView, PageUpPageDownHomeAndEndMoveThroughTheConversation) {
    for (const Qt::KeyboardModifiers ends : {Qt::NoModifier, Qt::ControlModifier}) {
        SCOPED_TRACE(ends == Qt::NoModifier ? "Home/End" : "Ctrl+Home/End");
        WindowRig rig;
        ASSERT_TRUE(openLongAndLaidOut(rig, QSize(1320, 840)));
        auto& view = rig.models().conversation();
        QQuickItem* piece = pieceInSight(rig);
        ASSERT_NE(piece, nullptr);
        rig.click(piece);
        const double screen = rowsList(rig)->height();
        // How far down the screen a row drawn before and after moved, cut or whole.
        const auto moved = [](const std::vector<DrawnRow>& was, const std::vector<DrawnRow>& now) {
            for (const DrawnRow& before : was)
                for (const DrawnRow& after : now)
                    if (after.number == before.number)
                        return after.top - before.top;
            return std::nan("");
        };
        for (const int towards : {1, 1, -1}) {
            const std::vector<DrawnRow> was = drawnRows(rig);
            const std::string before = rowsPlace(rig);
            rig.key(towards > 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
            ASSERT_TRUE(atRest(rig));
            // A screen less a few lines: a row seen at one edge is still seen at the other.
            const double by = moved(was, drawnRows(rig)) * towards;
            EXPECT_TRUE(by > screen / 2 && by < screen)
                << by << ": " << before << " -> " << rowsPlace(rig);
            EXPECT_FALSE(view.following());
        }
        rig.key(Qt::Key_Home, ends);
        ASSERT_TRUE(rig.settleUntil([&] { return topIndex(rig) == 0; }, 10)) << rowsPlace(rig);
        EXPECT_TRUE(rig.visibleText("Prompt 0: tidy the parser"));
        EXPECT_FALSE(view.following());
        rig.key(Qt::Key_End, ends);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return view.following() && lastRowGap(rig) >= 0 && lastRowGap(rig) < 30; }, 10))
            << rowsPlace(rig) << " contentY " << rowsList(rig)->property("contentY").toReal()
            << " originY " << rowsList(rig)->property("originY").toReal() << " contentHeight "
            << rowsList(rig)->property("contentHeight").toReal() << " following "
            << view.following() << " gap " << lastRowGap(rig);
    }
}

#endif
/// Whether the newest row's text as it shows it (one text while short, pieces once longer) ends
/// with the end of `text`.
bool replyShows(WindowRig& rig, const std::string& text) {
    QQuickItem* list = rowsList(rig);
    const int count = list ? list->property("count").toInt() : 0;
    QQuickItem* row = count > 0 ? delegateAt(rig, count - 1) : nullptr;
    if (!row)
        return false;
    std::vector<QQuickItem*> texts;
    collect(row, "conversation-message", texts);
    collect(row, "conversation-message-piece", texts);
    if (texts.empty())
        return false;
    std::sort(texts.begin(), texts.end(), [&](QQuickItem* a, QQuickItem* b) {
        return a->mapToItem(row, QPointF()).y() < b->mapToItem(row, QPointF()).y();
    });
    auto* document = texts.back()->property("textDocument").value<QQuickTextDocument*>();
    const auto tail = text.substr(text.find_last_of(" \n") + 1);
    return document &&
           document->textDocument()->toPlainText().endsWith(QString::fromStdString(tail));
}

TEST(ConversationWindowView, AReplyStreamingInUnderALongAnswerLeavesTheAnswerGoneAtEveryWord) {
    // The long answer above the reply goes above the rows' top as the reply grows, and is let
    // go. Made again at a word of the reply, it costs that frame its whole layout, and it was
    // made again at every word while its end stood just above the top, then at a word or two
    // where the top came to rest in the gap between its end and the next row. Where the top
    // falls moves with the window's height: two heights where it rests in that gap at a word.
    for (const int height : {596, 599}) {
        SCOPED_TRACE("window height " + std::to_string(height));
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        rig.addMachine(oneAgent("studio", "%6"));
        const AgentRef ref{"studio", "%6"};
        Transcript t;
        const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
        std::string answer;
        for (int p = 0; p < 6; ++p) {
            answer += "Paragraph " + std::to_string(p) + " of the answer says";
            while (answer.size() % 600 < 560)
                answer += " the parser keeps its **offsets**";
            answer += ".\n\n";
        }
        t.entries.push_back(TranscriptEntry(EntryRole::user, "Explain it", std::nullopt, at));
        t.entries.push_back(TranscriptEntry(EntryRole::assistant, answer, std::nullopt, at));
        t.entries.push_back(TranscriptEntry(EntryRole::user, "Now sum it up", std::nullopt, at));
        t.lastActivity = at;
        std::string reply = "In short:";
        t.liveReply = reply;
        rig.fleet().conversations.setLog(
            ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
        ASSERT_TRUE(rig.open());
        rig.window()->resize(1320, height);
        rig.fleet().show(ref);
        QQuickItem* list = rowsList(rig);
        ASSERT_NE(list, nullptr);
        const auto itemAt = [&](int index) { return delegateAt(rig, index); };
        const auto count = [&] { return list->property("count").toInt(); };
        const auto lastShown = [&](const std::string& text) { return replyShows(rig, text); };
        // The reply's end in sight at the bottom of the rows.
        const auto atEnd = [&] {
            QQuickItem* row = count() > 0 ? itemAt(count() - 1) : nullptr;
            const double bottom = list->property("contentY").toDouble() + list->height();
            return row && row->y() + row->height() <= bottom + 0.5 &&
                   row->y() + row->height() > bottom - 60;
        };
        auto& view = rig.models().conversation();
        ASSERT_TRUE(rig.settleUntil(
            [&] { return view.laidOutRows() == view.totalRows() && lastShown(reply); }, 20));
        ASSERT_TRUE(rig.settleUntil(atEnd, 20));
        // The answer is the row before the prompt above the reply, and shows at the start.
        const int answerIndex = count() - 3;
        ASSERT_EQ(rowKind(rig, answerIndex), "assistant");
        ASSERT_NE(itemAt(answerIndex), nullptr);

        // The rows the view makes from here on: the reply's own is made already.
        const auto built = [] {
            const auto counts = PerfCounters::shared().read(false);
            const auto found = counts.find("row.built");
            return found == counts.end() ? std::int64_t{0} : found->second;
        };
        const std::int64_t builtBefore = built();

        // The reply grows by a line at a time while the answer's end is well below the top, then
        // a word at a time, until the answer has been gone a while.
        int after = 0;
        // The words at which the answer was made (and let go).
        std::vector<int> makingWords;
        std::int64_t builtSoFar = builtBefore;
        for (int word = 0; after < 12; ++word) {
            QQuickItem* shown = itemAt(answerIndex);
            const bool far =
                shown && shown->y() + shown->height() - list->property("contentY").toDouble() > 90;
            if (!shown)
                ++after;
            reply += " ";
            reply += far ? "a line of the summary says the parser keeps its offsets and its "
                           "blank lines apart " +
                               std::to_string(word)
                         : "word " + std::to_string(word);
            auto log = std::move(*rig.fleet().conversations.box(ref).log);
            log.summary.liveReply = reply;
            rig.fleet().conversations.setLog(std::move(log), ref);
            // A frame at least, as the display gives one to each update.
            rig.settle(0.02);
            ASSERT_TRUE(rig.settleUntil([&] { return lastShown(reply); }, 20)) << word;
            // The reply is followed to its newest word.
            ASSERT_TRUE(rig.settleUntil(atEnd, 20)) << word;
            ASSERT_LT(word, 400) << "the answer never went above the top";
            if (built() != builtSoFar)
                makingWords.push_back(word);
            builtSoFar = built();
        }
        EXPECT_TRUE(makingWords.empty())
            << "the answer above the reply was made again at " << makingWords.size() << " words, "
            << built() - builtBefore << " times";
        EXPECT_EQ(itemAt(answerIndex), nullptr);
    }
}

TEST(ConversationWindowView, AReplyStreamingInTellsItsRowOnlyWhatMovedAtEachWord) {
    // A reply's row was told every one of its roles at every word, and its view made each of
    // them into the script's objects again (the same empty strings and maps each time): garbage
    // that had the script engine stop a frame to collect it in the middle of a reply. The reply
    // still shows every word, a new paragraph included, and its row is told of the words.
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%6"));
    const AgentRef ref{"studio", "%6"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Sum it up", std::nullopt, at));
    t.lastActivity = at;
    std::string reply;
    for (int p = 0; p < 8; ++p) {
        reply += "Paragraph " + std::to_string(p) + " of the summary says";
        while (reply.size() % 400 < 360)
            reply += " the parser keeps its offsets";
        reply += ".\n\n";
    }
    reply += "In short:";
    t.liveReply = reply;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 700);
    rig.fleet().show(ref);
    QQuickItem* list = rowsList(rig);
    ASSERT_NE(list, nullptr);
    const auto count = [&] { return list->property("count").toInt(); };
    const auto lastShown = [&](const std::string& text) { return replyShows(rig, text); };
    ASSERT_TRUE(rig.settleUntil([&] { return lastShown(reply); }, 20));
    const int replyIndex = count() - 1;
    ASSERT_EQ(rowKind(rig, replyIndex), "assistant");

    auto& rows = rig.models().conversation().rowsModel();
    QSignalSpy told(&rows, &QAbstractItemModel::dataChanged);
    const int words = 24;
    for (int word = 0; word < words; ++word) {
        reply +=
            word % 8 == 7 ? "\n\nThen " + std::to_string(word) : " word " + std::to_string(word);
        auto log = std::move(*rig.fleet().conversations.box(ref).log);
        log.summary.liveReply = reply;
        rig.fleet().conversations.setLog(std::move(log), ref);
        rig.settle(0.02);
        ASSERT_TRUE(rig.settleUntil([&] { return lastShown(reply); }, 20)) << word;
    }
    // Told of the reply's row: every role once (its view had read them as it was made, before
    // the row was known to change in place), then only the roles that moved.
    int whole = 0, named = 0;
    for (const QList<QVariant>& signal : told) {
        if (signal.at(0).value<QModelIndex>().row() != replyIndex)
            continue;
        const auto roles = signal.at(2).value<QList<int>>();
        if (roles.isEmpty()) {
            ++whole;
            continue;
        }
        ++named;
        EXPECT_FALSE(roles.contains(ConversationRowsModel::kind));
        EXPECT_FALSE(roles.contains(ConversationRowsModel::rowNumber));
    }
    EXPECT_LE(whole, 1);
    EXPECT_GE(named, words / 2);
}

} // namespace conversationwindowviewtest
