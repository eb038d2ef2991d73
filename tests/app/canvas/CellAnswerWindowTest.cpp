// Every pane cell answers its own pane: in a tab of several panes the selected cell holds the full
// reply area (strips, composer, note) and every other cell a light one for its own pane, with
// what a waiting agent asks and its choices, which answer from there; the selected pane alone in
// its tab is one cell with its title strip, its whole conversation and its reply area, and a cell
// too short for the strips answers from the question's choices standing in for them; a pop-out
// window's pane cell answers and sends from its own. Each answer reaches the scripted agent once,
// and a message typed into one cell goes to that cell's pane only. Real mouse and key events on the
// real windows over panex-sim and tolvand.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/CanvasGestures.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/drafts/ComposerInsertionController.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "core/panex/TabLayout.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace tolvan;
using windowtest::shownNamed;
using windowtest::WindowRig;

namespace {

bool inside(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

/// The one reply area shown inside `cell`; nullptr when there is none or more than one.
QQuickItem* replyAreaIn(QQuickItem* cell) {
    const std::vector<QQuickItem*> areas = shownNamed(cell, QStringLiteral("reply-area"));
    return areas.size() == 1 ? areas[0] : nullptr;
}

/// The visible item showing exactly `text` under `root`.
QQuickItem* textIn(QQuickItem* root, const QString& text) {
    QQuickItem* found = nullptr;
    if (!root)
        return nullptr;
    windowtest::window_rig::collect(root, [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        const QVariant value = item->property("text");
        if (value.isValid() && value.toString() == text)
            found = item;
        return found != nullptr;
    });
    return found;
}

QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

/// Clicks the choice `choice` in `root` (`clicks` times in a row, no event handled between)
/// until an answer is accepted: a menu the daemon read before the agent drew it whole is refused
/// as changed, and the user then clicks again. The answer waited for is the outcome of the click,
/// not a note an earlier answer left.
void answerWith(WindowRig& rig, QQuickWindow* window, const std::function<QQuickItem*()>& root,
                const QString& choice, int clicks = 1) {
    auto question = [&] { return windowtest::entryOffering(rig.fleet(), choice.toStdString()); };
    std::optional<AttentionEntry> asked;
    std::optional<AnswerNote> before; // the note standing when the choice was clicked
    auto answered = [&] {
        const std::optional<AnswerNote>& note = rig.fleet().lastAnswer();
        return asked && note && note != before && note->ref == asked->ref() &&
               note->text == "Answered";
    };
    // A click of several in a row that lands after the question left may pick the pane below
    // it; a refused answer is then tried again from where the user first answered it.
    const std::optional<AgentRef> selected = rig.fleet().selectedAgent();
    for (int attempt = 0; attempt < 3 && !answered(); ++attempt) {
        if (attempt > 0 && selected && rig.fleet().selectedAgent() != selected)
            rig.fleet().show(*selected);
        // Clicked where it stays, as a user does: a question that comes back after a refusal
        // may show for a moment before the area around it has given way again.
        QPoint at(-1, -1);
        auto note = [&] {
            const std::optional<AnswerNote>& last = rig.fleet().lastAnswer();
            return choice.toStdString() + ", attempt " + std::to_string(attempt) + ", asked " +
                   (question() ? "yes" : "no") + ", shown " +
                   (textIn(root(), choice) ? "yes" : "no") + ", note " +
                   (last ? last->text + " for " + last->ref.pane +
                               (asked && last->fingerprint == asked->item.fingerprint
                                    ? " (the item clicked)"
                                    : " (another item)")
                         : std::string("none"));
        };
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* item = question() ? textIn(root(), choice) : nullptr;
                const QPoint seen = item ? centreOf(item) : QPoint(-1, -1);
                const bool steady = item && seen == at;
                at = seen;
                return steady;
            },
            30))
            << note() << ", last seen at " << at.x() << "," << at.y();
        asked = question();
        before = rig.fleet().lastAnswer();
        for (int click = 0; click < clicks; ++click)
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        // The click's outcome is a note of its own for the pane asked (within the fleet's
        // deadline for a reply): the outcome of an earlier answer to another pane may come in
        // meanwhile, its reply waiting until that agent moved. Whether the question is there
        // says nothing meanwhile: it leaves while its answer is in flight, and may show again
        // for a moment after the reply, until the agent has read it.
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                const std::optional<AnswerNote>& last = rig.fleet().lastAnswer();
                return asked && last != before && last && last->ref == asked->ref();
            },
            90))
            << note();
        if (answered())
            break;
        // Refused, it comes back.
        ASSERT_TRUE(rig.settleUntil([&] { return question().has_value(); }, 60)) << note();
    }
    EXPECT_TRUE(answered()) << (rig.fleet().lastAnswer() ? rig.fleet().lastAnswer()->text : "");
    ASSERT_TRUE(rig.settleUntil([&] { return !question().has_value(); }, 30));
}

void answerPostgres(WindowRig& rig, QQuickWindow* window, const std::function<QQuickItem*()>& root,
                    int clicks = 1) {
    answerWith(rig, window, root, QStringLiteral("Postgres"), clicks);
}

/// Writes `window`'s picture under the build folder.
void picture(WindowRig& rig, QQuickWindow* window, const std::string& name) {
    rig.settle(0.2);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/" + QString::fromStdString(name)));
}

/// Clicks into the composer's editor under `root` and types `text` with Return.
void typeInto(WindowRig& rig, QQuickWindow* window, QQuickItem* root, const std::string& text) {
    // Clicked where it stays, as a user does: after an answer the strips give way over a few
    // frames and the editor moves with them.
    QQuickItem* editor = nullptr;
    QPoint at(-1, -1);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const std::vector<QQuickItem*> editors =
                shownNamed(root, QStringLiteral("composer-editor"));
            editor = editors.size() == 1 ? editors[0] : nullptr;
            const QPoint seen = editor ? centreOf(editor) : QPoint(-1, -1);
            const bool steady = editor && seen == at;
            at = seen;
            return steady;
        },
        30));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(rig.settleUntil([&] { return editor->hasActiveFocus(); }, 10));
    for (char c : text)
        QTest::keyClick(static_cast<QWindow*>(window), c);
    rig.settle();
    QTest::keyClick(static_cast<QWindow*>(window), Qt::Key_Return);
    rig.settle();
}

/// The light reply area shown inside `cell`; nullptr when there is none.
QQuickItem* lightIn(QQuickItem* cell) {
    const std::vector<QQuickItem*> areas = shownNamed(cell, QStringLiteral("light-reply"));
    return areas.size() == 1 ? areas[0] : nullptr;
}

/// The composer's editor shown inside `cell`; nullptr when there is none.
QQuickItem* editorIn(QQuickItem* cell) {
    const std::vector<QQuickItem*> editors = shownNamed(cell, QStringLiteral("composer-editor"));
    return editors.size() == 1 ? editors[0] : nullptr;
}

} // namespace

TEST(CanvasCellAnswers, ACellWaitingForNothingOpensItsLightReplyAreaWithoutLosingAKey) {
    // Agents busy for the whole test: none waits for the user, so only the focused cell holds
    // a full reply area.
    e2e::Scratch scratch;
    const std::string busy = scratch.path() + "/busy.json";
    e2e::writeFile(busy, R"({"agent": "claude", "title": "Refactor the store", "steps": [
        {"do": "user", "text": "Refactor the store"},
        {"do": "say", "text": "Working through the store module."},
        {"do": "work", "seconds": 900, "activity": "Thinking"}]})");
    e2e::System system({e2e::agentPane("first", busy), e2e::agentPane("second", busy),
                        e2e::agentPane("third", busy)},
                       4, 3);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    std::vector<std::string> panes;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            panes.clear();
            MachineState* state = rig.fleet().machine(machine);
            if (!state || !state->snapshot() || !state->snapshot()->layouts)
                return false;
            for (const TabLayout& layout : *state->snapshot()->layouts)
                for (const UnitFrame& frame : layout.unitFrames())
                    if (rig.visible("canvas-cell-" + frame.paneID) &&
                        rig.fleet().agent({machine, frame.paneID}))
                        panes.push_back(frame.paneID);
            return panes.size() == 3;
        },
        90));
    auto cell = [&](const std::string& pane) { return rig.item("canvas-cell-" + pane); };
    auto ref = [&](const std::string& pane) { return AgentRef{machine, pane}; };
    rig.fleet().show(ref(panes[0]));

    // Every cell shows a reply area: the focused one full, the others light, each reading what
    // its empty editor would.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return replyAreaIn(cell(panes[0])) && !lightIn(cell(panes[0])) &&
                   lightIn(cell(panes[1])) && lightIn(cell(panes[2])) &&
                   !replyAreaIn(cell(panes[1])) && !replyAreaIn(cell(panes[2]));
        },
        30));
    EXPECT_EQ(shownNamed(rig.window()->contentItem(), "reply-area").size(), 1u);
    const QString placeholder = editorIn(cell(panes[0]))->property("placeholderText").toString();
    ASSERT_FALSE(placeholder.isEmpty());
    auto lightText = [&](const std::string& pane) {
        QQuickItem* light = lightIn(cell(pane));
        QQuickItem* line = light ? light->findChild<QQuickItem*>("light-reply-text") : nullptr;
        return line ? line->property("text").toString() : QString();
    };
    EXPECT_EQ(lightText(panes[1]), placeholder);
    // A draft of two lines: its first line, marked as going on, and a send face that is live.
    rig.fleet().prompts.editDraft(ref(panes[2]), "first line\nsecond line");
    ASSERT_TRUE(rig.settleUntil([&] { return lightText(panes[2]) == "first line …"; }, 10))
        << lightText(panes[2]).toStdString();
    EXPECT_TRUE(lightIn(cell(panes[2]))->property("canSend").toBool());
    EXPECT_FALSE(lightIn(cell(panes[1]))->property("canSend").toBool());
    rig.picture("canvas-cell-light-replies.png");

    // A click on a light area: the full one comes with the keyboard in its editor, and what is
    // typed there goes to that pane alone, once.
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                      centreOf(lightIn(cell(panes[1]))));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* editor = editorIn(cell(panes[1]));
            return editor && editor->hasActiveFocus() && !lightIn(cell(panes[1]));
        },
        20));
    EXPECT_EQ(rig.fleet().selectedAgent(), ref(panes[1]));
    EXPECT_TRUE(lightIn(cell(panes[0]))) << "the cell left goes light";
    for (char c : std::string("tidy the notes"))
        QTest::keyClick(static_cast<QWindow*>(rig.window()), c);
    rig.settle();
    QTest::keyClick(static_cast<QWindow*>(rig.window()), Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(system.keysReadBy(panes[1]), "tidy the notes") > 0; }, 60));
    rig.settle(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(panes[1]), "tidy the notes"), 1u);
    for (const std::string& other : {panes[0], panes[2]})
        EXPECT_EQ(e2e::occurrences(system.keysReadBy(other), "tidy the notes"), 0u) << other;

    // Keys typed the moment the keyboard reaches a light area, before the full one is made
    // (no event handled in between) and after it, all land in the draft in their order after
    // what it held, the caret after them.
    lightIn(cell(panes[2]))->forceActiveFocus(Qt::TabFocusReason);
    for (char c : std::string(" and"))
        QTest::keyClick(static_cast<QWindow*>(rig.window()), c);
    QCoreApplication::processEvents();
    for (char c : std::string(" more"))
        QTest::keyClick(static_cast<QWindow*>(rig.window()), c);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* editor = editorIn(cell(panes[2]));
            return editor && editor->hasActiveFocus();
        },
        20));
    rig.settle();
    EXPECT_EQ(rig.fleet().prompts.drafts.text(ref(panes[2])), "first line\nsecond line and more");
    QQuickItem* editor = editorIn(cell(panes[2]));
    EXPECT_EQ(editor->property("cursorPosition").toInt(), editor->property("length").toInt());
    QTest::keyClick(static_cast<QWindow*>(rig.window()), Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(system.keysReadBy(panes[2]), "second line and more") > 0; },
        60));
    rig.settle(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(panes[2]), "second line and more"), 1u);
    EXPECT_TRUE(rig.fleet().prompts.drafts.text(ref(panes[2])).empty());

    // Tab walks on from the editor until it reaches another cell's light area, which opens with
    // the keyboard in its editor; a key typed then is that pane's.
    std::string reached;
    for (int press = 0; press < 60 && reached.empty(); ++press) {
        QTest::keyClick(static_cast<QWindow*>(rig.window()), Qt::Key_Tab);
        rig.settle();
        for (const std::string& pane : {panes[0], panes[1]})
            if (QQuickItem* at = editorIn(cell(pane)); at && at->hasActiveFocus())
                reached = pane;
    }
    ASSERT_FALSE(reached.empty()) << "Tab never reached another cell";
    EXPECT_EQ(rig.fleet().selectedAgent(), ref(reached));
    QTest::keyClick(static_cast<QWindow*>(rig.window()), 'x');
    rig.settle();
    EXPECT_EQ(rig.fleet().prompts.drafts.text(ref(reached)), "x");
}

TEST(CanvasCellAnswers, EveryCellOfATabAnswersItsOwnPaneOnce) {
    // The helper asks too, with three choices, to be answered from its cell once it is focused
    // and short.
    e2e::Scratch scratch;
    const std::string cache = scratch.path() + "/cache.json";
    e2e::writeFile(cache, R"({"agent": "claude", "title": "Pick a cache", "steps": [
        {"do": "user", "text": "Add a cache to the notes service"},
        {"do": "work", "seconds": 1, "activity": "Thinking"},
        {"do": "ask", "questions": [{"header": "Cache",
          "question": "Which cache should the notes service use?",
          "options": [{"label": "Redis", "description": "A server beside the database"},
                      {"label": "Memcached", "description": "Plain and fast"},
                      {"label": "Neither", "description": "Keep it simple"}]}]},
        {"do": "say", "text": "Going with {answer}."},
        {"do": "finish", "suggest": "Add tests for the cache"}]})");
    e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json")),
                        e2e::agentPane("worker", simtest::scenario("works-and-finishes.json")),
                        e2e::agentPane("helper", cache)},
                       4, 3);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    auto question = [&] { return windowtest::entryOffering(rig.fleet(), "Postgres"); };
    auto cacheQuestion = [&] { return windowtest::entryOffering(rig.fleet(), "Redis"); };
    ASSERT_TRUE(
        rig.settleUntil([&] { return question().has_value() && cacheQuestion().has_value(); }, 90));
    const std::string asker = question()->ref().pane;
    const std::string cacher = cacheQuestion()->ref().pane;
    std::vector<std::string> others;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            others.clear();
            MachineState* state = rig.fleet().machine(system.daemon().machine());
            if (!state || !state->snapshot() || !state->snapshot()->layouts)
                return false;
            for (const TabLayout& layout : *state->snapshot()->layouts)
                for (const UnitFrame& frame : layout.unitFrames())
                    if (frame.paneID != asker && rig.visible("canvas-cell-" + frame.paneID))
                        others.push_back(frame.paneID);
            return others.size() == 2 && rig.visible("canvas-cell-" + asker);
        },
        60));
    // The worker first: its turn ends with an offer.
    if (others[0] == cacher)
        std::swap(others[0], others[1]);
    auto cell = [&](const std::string& pane) { return rig.item("canvas-cell-" + pane); };

    // Another pane selected: it holds the full reply area, every other cell a light one of its
    // own pane, and the asker's question with its choices stands in the asker's light area,
    // not in the selected cell.
    rig.click(rig.item("canvas-title-" + others[0]));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.fleet().selectedAgent()->pane == others[0]; }, 20));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return lightIn(cell(asker)) && replyAreaIn(cell(others[0])) &&
                   lightIn(cell(others[1])) && textIn(lightIn(cell(asker)), "Postgres");
        },
        30))
        << shownNamed(rig.window()->contentItem(), "reply-area").size();
    EXPECT_EQ(shownNamed(rig.window()->contentItem(), "reply-area").size(), 1u);
    EXPECT_FALSE(textIn(cell(others[0]), "Postgres"));
    EXPECT_FALSE(textIn(cell(others[1]), "Postgres"));
    // The choices' keys are the selected pane's: Ctrl+2 in two strips would answer neither.
    EXPECT_FALSE(textIn(cell(asker), "Ctrl+2"));
    for (const std::string& pane : {asker, others[0], others[1]}) {
        // Each reply area, full or light, stays inside its cell.
        QQuickItem* area = replyAreaIn(cell(pane));
        if (area)
            area = area->findChild<QQuickItem*>("composer");
        else
            area = lightIn(cell(pane));
        ASSERT_TRUE(area) << pane;
        const QRectF box = area->mapRectToItem(cell(pane), area->boundingRect());
        EXPECT_GE(box.top(), 0) << pane;
        EXPECT_LE(box.bottom(), cell(pane)->height() + 0.5) << pane;
    }
    struct Size {
        int width, height;
        const char* picture;
    };
    for (const Size& size : {Size{800, 600, "canvas-cell-answers-800x600.png"},
                             Size{2560, 1440, "canvas-cell-answers-2560x1440.png"}}) {
        rig.window()->resize(size.width, size.height);
        ASSERT_TRUE(canvastest::settleCells(rig)) << size.picture;
        ASSERT_TRUE(lightIn(cell(asker)) && textIn(lightIn(cell(asker)), "Postgres"))
            << size.picture;
        rig.picture(size.picture);
    }
    rig.window()->resize(1320, 840);
    ASSERT_TRUE(canvastest::settleCells(rig));

    // The choice clicked in the asker's light area answers the asker once, whichever pane is
    // selected, a second click in a row included (the answered question leaves at once, so that
    // click may land on the cell below it and pick the pane).
    answerPostgres(
        rig, rig.window(), [&] { return lightIn(cell(asker)); }, 2);
    EXPECT_FALSE(textIn(cell(asker), "Postgres"));
    rig.settle(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(asker), "\r"), 1u);

    // The focused cell, short in the least window, keeps what its finished agent offers in
    // sight above its composer (its whole strip, or the choices standing in for a strip it is
    // too short for), inside the cell; a click on the offer answers once.
    const std::string finisher = others[0];
    const std::string offer = "Run the whole test suite";
    rig.fleet().show({system.daemon().machine(), finisher});
    rig.window()->resize(800, 600);
    auto offered = [&]() -> QQuickItem* {
        return replyAreaIn(cell(finisher)) ? textIn(cell(finisher), QString::fromStdString(offer))
                                           : nullptr;
    };
    ASSERT_TRUE(rig.settleUntil([&] { return offered() != nullptr; }, 120));
    ASSERT_TRUE(canvastest::settleCells(rig));
    ASSERT_TRUE(offered());
    {
        QQuickItem* composer = replyAreaIn(cell(finisher))->findChild<QQuickItem*>("composer");
        ASSERT_TRUE(composer);
        const QRectF box = offered()->mapRectToItem(cell(finisher), offered()->boundingRect());
        const QRectF below = composer->mapRectToItem(cell(finisher), composer->boundingRect());
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.bottom(), below.top() + 0.5) << "the offer stands above the composer";
        EXPECT_LE(below.bottom(), cell(finisher)->height() + 0.5);
        EXPECT_LE(box.right(), cell(finisher)->width() + 0.5);
    }
    rig.picture("canvas-cell-answers-short-focused-800x600.png");
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, centreOf(offered()));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(system.keysReadBy(finisher), offer) > 0; }, 60));
    rig.settle(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(finisher), offer), 1u);

    // The helper's cell focused and made short (a quarter of its column): its strip gives way to
    // the question's choices above the composer, each whole and inside the cell, and a real
    // click on one answers the agent once, with that choice.
    const std::string& machine = system.daemon().machine();
    auto cacherTab = [&]() -> std::optional<TabLayout> {
        MachineState* state = rig.fleet().machine(machine);
        if (state && state->snapshot() && state->snapshot()->layouts)
            for (const TabLayout& layout : *state->snapshot()->layouts)
                for (const UnitFrame& frame : layout.unitFrames())
                    if (frame.paneID == cacher)
                        return layout;
        return std::nullopt;
    };
    auto cacherFrame = [&] {
        std::optional<TabLayout> tab = cacherTab();
        std::optional<UnitFrame> found;
        for (const UnitFrame& frame : tab ? tab->unitFrames() : std::vector<UnitFrame>{})
            if (frame.paneID == cacher)
                found = frame;
        return found;
    };
    // Gives the helper `share` of its column's height.
    auto shareColumn = [&](double share) {
        std::optional<TabLayout> tab = cacherTab();
        ASSERT_TRUE(tab && tab->splits && cacherFrame());
        auto stacked = std::ranges::find_if(
            *tab->splits, [](const LayoutSplit& split) { return !split.sideBySide(); });
        ASSERT_NE(stacked, tab->splits->end());
        const bool below = cacherFrame()->y > 0.01;
        CanvasController(rig.fleet())
            .setSplit(machine, *tab, stacked->id, below ? 1 - share : share);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return cacherFrame() && std::abs(cacherFrame()->height - share) < 0.02; }, 30))
            << (cacherFrame() ? cacherFrame()->height : -1);
    };
    const AgentRef helper{machine, cacher};
    rig.fleet().show(helper);
    shareColumn(0.25);
    auto standIn = [&]() -> QQuickItem* {
        const std::vector<QQuickItem*> found =
            shownNamed(cell(cacher), QStringLiteral("pane-answers-stand-in"));
        return found.size() == 1 && replyAreaIn(cell(cacher)) &&
                       shownNamed(cell(cacher), QStringLiteral("reply-strips")).empty()
                   ? found[0]
                   : nullptr;
    };
    ASSERT_TRUE(rig.settleUntil([&] { return standIn() && textIn(standIn(), "Redis"); }, 60));
    ASSERT_TRUE(canvastest::settleCells(rig));
    {
        ASSERT_TRUE(standIn());
        QQuickItem* composer = replyAreaIn(cell(cacher))->findChild<QQuickItem*>("composer");
        QQuickItem* title = rig.item("canvas-title-" + cacher);
        ASSERT_TRUE(composer && title);
        const QRectF below = composer->mapRectToItem(cell(cacher), composer->boundingRect());
        const QRectF above = title->mapRectToItem(cell(cacher), title->boundingRect());
        const std::vector<QQuickItem*> labels =
            shownNamed(standIn(), QStringLiteral("light-reply-choice-label"));
        EXPECT_EQ(labels.size(), 3u);
        for (QQuickItem* label : labels) {
            const std::string text = label->property("text").toString().toStdString();
            EXPECT_FALSE(label->property("truncated").toBool()) << text;
            const QRectF box = label->mapRectToItem(cell(cacher), label->boundingRect());
            EXPECT_GE(box.top() + 0.5, above.bottom()) << text;
            EXPECT_LE(box.bottom(), below.top() + 0.5) << text;
            EXPECT_GE(box.left(), 0) << text;
            EXPECT_LE(box.right(), cell(cacher)->width() + 0.5) << text;
        }
        EXPECT_LE(below.bottom(), cell(cacher)->height() + 0.5);
    }
    rig.picture("canvas-cell-answers-short-stand-in-800x600.png");
    answerWith(rig, rig.window(), standIn, QStringLiteral("Redis"));
    rig.settle(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(cacher), "\r"), 1u);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            const std::optional<PanexAgent> agent = rig.fleet().agent(helper);
            return agent && e2e::readFile(e2e::recordOf(system.recordsHome(), *agent))
                                    .find("Going with Redis.") != std::string::npos;
        },
        60));
    shareColumn(0.5);
    rig.fleet().show({machine, finisher});
    rig.window()->resize(1320, 840);
    ASSERT_TRUE(canvastest::settleCells(rig));

    // A message typed into the other unselected cell goes to that cell's pane alone; the
    // keyboard arriving there picks the pane.
    const std::string target = others[1];
    ASSERT_TRUE(lightIn(cell(target)));
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                      centreOf(lightIn(cell(target))));
    ASSERT_TRUE(rig.settleUntil([&] { return editorIn(cell(target)) != nullptr; }, 20));
    typeInto(rig, rig.window(), cell(target), "tidy the notes");
    EXPECT_EQ(rig.fleet().selectedAgent()->pane, target);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(system.keysReadBy(target), "tidy the notes") > 0; }, 60));
    rig.settle(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(target), "tidy the notes"), 1u);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(others[0]), "tidy the notes"), 0u);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(asker), "tidy the notes"), 0u);
    EXPECT_TRUE(rig.fleet().prompts.drafts.text({system.daemon().machine(), others[0]}).empty());

    // Text handed to the selected pane's composer (the library's insert) lands in that cell's
    // editor, the one shown, not in the window's composer that follows the selection unseen.
    const AgentRef shownPane{system.daemon().machine(), target};
    ASSERT_TRUE(ComposerRegistry::insert(rig.fleet().prompts.composerInsertions, shownPane,
                                         "from the library"));
    rig.settle();
    EXPECT_EQ(rig.fleet().prompts.drafts.text(shownPane), "from the library");
}

TEST(CanvasLoneCell, AOnePaneTabIsACellWithTitleConversationAndReplyAreaThatAnswersOnce) {
    e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json"))}, 4, 1);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    auto question = [&] { return windowtest::entryOffering(rig.fleet(), "Postgres"); };
    ASSERT_TRUE(rig.settleUntil([&] { return question().has_value(); }, 90));
    const std::string pane = question()->ref().pane;
    rig.fleet().show(question()->ref());
    auto cell = [&] { return rig.item("canvas-cell-" + pane); };
    // The cell: its title strip above the pane's conversation, whose reply area holds the strip.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("canvas-cell-" + pane) && replyAreaIn(cell()) &&
                   textIn(cell(), "Postgres");
        },
        30));
    QQuickItem* title = rig.item("canvas-title-" + pane);
    ASSERT_TRUE(title && title->isVisible());
    EXPECT_TRUE(inside(title, cell()));
    const std::optional<PanexAgent> agent = rig.fleet().agent(question()->ref());
    ASSERT_TRUE(agent);
    ASSERT_FALSE(agent->title().empty());
    EXPECT_TRUE(textIn(title, QString::fromStdString(agent->title())));
    const std::vector<QQuickItem*> rows = shownNamed(cell(), QStringLiteral("conversation-rows"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GE(rows[0]->mapToItem(cell(), QPointF(0, 0)).y(), title->height());
    EXPECT_EQ(shownNamed(rig.window()->contentItem(), "reply-area").size(), 1u);
    // Its handle is the desktop's drag, to other windows.
    EXPECT_TRUE(rig.visible("pane-heading-drag"));
    struct Size {
        int width, height;
        const char* picture;
    };
    for (const Size& size : {Size{800, 600, "canvas-lone-cell-800x600.png"},
                             Size{2560, 1440, "canvas-lone-cell-2560x1440.png"}}) {
        rig.window()->resize(size.width, size.height);
        ASSERT_TRUE(canvastest::settleCells(rig)) << size.picture;
        QQuickItem* area = replyAreaIn(cell());
        ASSERT_TRUE(area) << size.picture;
        const QRectF box = area->mapRectToItem(cell(), area->boundingRect());
        EXPECT_GE(box.top(), title->height()) << size.picture;
        EXPECT_LE(box.bottom(), cell()->height() + 0.5) << size.picture;
        rig.picture(size.picture);
    }

    answerPostgres(rig, rig.window(), cell);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(pane), "\r"), 1u);
    // Ctrl+T still shows the live terminal, in the cell, and brings the conversation back.
    rig.key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
    EXPECT_TRUE(inside(rig.item("live-terminal"), cell()));
    rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(
        rig.settleUntil([&] { return !rig.visible("live-terminal") && replyAreaIn(cell()); }, 10));
}

TEST(PopOutCellAnswers, APanePopOutAnswersAndSendsFromItsOwnReplyArea) {
    e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json")),
                        e2e::agentPane("worker", simtest::scenario("works-and-finishes.json"))},
                       4, 2);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    auto question = [&] { return windowtest::entryOffering(rig.fleet(), "Postgres"); };
    ASSERT_TRUE(rig.settleUntil([&] { return question().has_value(); }, 90));
    const AgentRef asker = question()->ref();
    CanvasController::openPopOut(rig.fleet())(PopOuts::Pane{asker.machine, asker.pane});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    QQuickWindow* window = rig.popOuts().windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(760, 620);
    auto cell = [&] { return windowtest::visibleItemIn(window, "pane-cell-" + asker.pane); };
    ASSERT_TRUE(rig.settleUntil(
        [&] { return cell() && replyAreaIn(cell()) && textIn(cell(), "Postgres"); }, 30));
    picture(rig, window, "window-popout-pane-cell-answers.png");

    // Answered from the pop-out's strip, once.
    answerPostgres(rig, window, cell);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(asker.pane), "\r"), 1u);

    // A message sent from the pop-out's composer reaches the pane once.
    window->requestActivate();
    rig.settle();
    typeInto(rig, window, cell(), "add the storage tests");
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return e2e::occurrences(system.keysReadBy(asker.pane), "add the storage tests") > 0;
        },
        60));
    rig.settle(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(asker.pane), "add the storage tests"), 1u);
    EXPECT_TRUE(rig.fleet().prompts.drafts.text(asker).empty());
    picture(rig, window, "window-popout-pane-cell-sent.png");
}

#endif
