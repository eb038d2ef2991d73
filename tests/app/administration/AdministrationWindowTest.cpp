// The multiplexer settings in the real main window over a real tolvand and the stand-in
// multiplexer: the user opens the groups of a machine's section and installs, uninstalls,
// runs a plugin action and reads its log, reviews and confirms a hand-off, reloads the
// configuration and stops the server, all with clicks and keys. Each state is written as a
// picture, the whole section also at 800x600 and 2560x1440.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/administration/ServerHandoff.hpp"
#include "app/administration/UpdatesWatch.hpp"
#include "app/administration/ui/AdministrationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QTest>

#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::WindowRig;

namespace {

/// Scrolls the settings page so that the item stands in its view.
void reveal(WindowRig& rig, QQuickItem* item) {
    QQuickItem* page = rig.item("settings-page");
    ASSERT_TRUE(page && item);
    const double top = item->mapToItem(page, QPointF(0, 0)).y();
    const double height = page->height();
    if (top < 0 || top + std::min(item->height(), height / 2) > height) {
        const double contentY = page->property("contentY").toDouble();
        const double originY = page->property("originY").toDouble();
        const double contentHeight = page->property("contentHeight").toDouble();
        double target = contentY + top - 40;
        target = std::clamp(target, originY, std::max(originY, originY + contentHeight - height));
        page->setProperty("contentY", target);
        rig.settle();
    }
}

/// Reveals and clicks the item of that name; false when there is none on screen.
bool press(WindowRig& rig, const std::string& name) {
    QQuickItem* item = rig.item(name);
    if (!item || !item->isVisible())
        return false;
    reveal(rig, item);
    rig.click(item);
    rig.settle();
    return true;
}

/// Links the window to the daemon and shows the multiplexer's settings, waiting until the
/// section has loaded: version, and the groups' counts.
void openSection(WindowRig& rig, e2e::System& system) {
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 900);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            MachineState* m = rig.fleet().machine(machine);
            return m && m->connected();
        },
        60));

    SettingsRequests::askCategory(rig.fleet(), "panex");
    rig.fleet().setScreen(Screen::settings);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("0.9.5 · protocol 22"); }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Integrations (4)"); }, 30));
    // The four loads answer in any order.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Plugins (2)"); }, 30));
}

/// The symbol the hand-off's outcome line is drawn with, and its colour.
struct OutcomeMark {
    QString name;
    bool drawn = false;
    QString character;
    QColor colour;
};
OutcomeMark outcomeMark(WindowRig& rig, const std::string& machine) {
    QQuickItem* outcome = rig.item("panex-handoff-outcome-" + machine);
    QQuickItem* mark = outcome ? outcome->childItems().value(0) : nullptr;
    if (!mark)
        return {};
    return {mark->property("name").toString(), mark->property("drawn").toBool(),
            mark->property("text").toString(), mark->property("color").value<QColor>()};
}

QColor themeColour(WindowRig& rig, const char* name) {
    return rig.window()->property("theme").toMap().value(name).value<QColor>();
}

/// The symbol a glyph item is asked to show, and the colour it is drawn in.
std::pair<std::string, std::string> glyphOf(QQuickItem* glyph) {
    if (!glyph)
        return {};
    return {glyph->property("name").toString().toStdString(),
            glyph->property("color").value<QColor>().name().toStdString()};
}

/// Where the item stands in the window, from its top.
double topOf(WindowRig& rig, const std::string& name) {
    QQuickItem* item = rig.item(name);
    return item ? item->mapToScene(QPointF(0, 0)).y() : -1;
}

} // namespace

TEST(AdministrationWindow, EverySectionWorksWithClicksAgainstTheStandInMultiplexer) {
    e2e::System system({{"shell", {"sh", "-c", "sleep 600"}}}, 4, 1);
    system.daemon().start();
    WindowRig rig;
    const std::string machine = system.daemon().machine();
    ASSERT_NO_FATAL_FAILURE(openSection(rig, system));
    EXPECT_FALSE(rig.visible("panex-settings-disconnected-" + machine));
    EXPECT_TRUE(rig.visibleText("Tolvan in panex"));
    // A connected machine's header carries the filled check in the success colour, not the
    // cyan of a finished agent.
    EXPECT_EQ(glyphOf(rig.item("panex-settings-header-mark-" + machine)),
              std::pair(std::string("checkmark.circle.fill"),
                        themeColour(rig, "success").name().toStdString()));
    // The Log, Actions and Unlink line stands two points under the text size.
    ASSERT_TRUE(press(rig, "panex-settings-plugins-" + machine + "-title"));
    {
        const int textSize = rig.window()->property("theme").toMap().value("textSize").toInt();
        for (const char* button : {"log", "actions", "unlink"}) {
            QQuickItem* b = rig.item(std::string("panex-settings-plugin-") + button + "-notes");
            ASSERT_TRUE(b) << button;
            EXPECT_EQ(b->property("font").value<QFont>().pixelSize(), textSize - 2) << button;
        }
    }
    ASSERT_TRUE(press(rig, "panex-settings-plugins-" + machine + "-title"));

    // Configuration reload and agent detection.
    ASSERT_TRUE(press(rig, "panex-settings-reload-config-button-" + machine));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visibleText("Last reload from Tolvan: Applied."); }, 30));
    // The server's configuration diagnostic (from the updates watch) stands right under the
    // header, above the last reload, with the reconnecting note beneath it while the watch
    // reconnects; the reload icon of the updates status says so too.
    {
        MachineAdmin* admin = rig.models().administration().admin(QString::fromStdString(machine));
        ASSERT_TRUE(admin);
        UpdatesWatch& updates = admin->updates();
        if (!updates.snapshot)
            updates.snapshot.emplace();
        const UpdatesWatch::Status was = updates.status;
        updates.snapshot->configDiagnostic = "unknown key [keys].prefx";
        updates.status = UpdatesWatch::Status::reconnecting;
        updates.changed();
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.visible("panex-config-reconnecting-" + machine); }, 5));
        // The column places its new lines at its next layout pass.
        double header = 0, diagnostic = 0, note = 0, last = 0;
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                header = topOf(rig, "panex-settings-reload-config-button-" + machine);
                diagnostic = topOf(rig, "panex-config-diagnostic-" + machine);
                note = topOf(rig, "panex-config-reconnecting-" + machine);
                last = topOf(rig, "panex-settings-last-reload-" + machine);
                return header < diagnostic && diagnostic < note && note < last;
            },
            5))
            << header << " " << diagnostic << " " << note << " " << last;
        QQuickItem* status = rig.item("panex-updates-status-" + machine);
        ASSERT_TRUE(status && status->isVisible());
        EXPECT_EQ(glyphOf(status->childItems().value(0)).first, "arrow.clockwise");
        EXPECT_TRUE(rig.visibleText("Reconnecting to panex updates…"));
        rig.picture("window-administration-config-diagnostic.png");
        updates.snapshot->configDiagnostic.reset();
        updates.status = was;
        updates.changed();
        ASSERT_TRUE(
            rig.settleUntil([&] { return !rig.visible("panex-config-diagnostic-" + machine); }, 5));
    }
    ASSERT_TRUE(press(rig, "panex-settings-manifests-" + machine + "-title"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("builtin"); }, 30));
    rig.picture("window-administration-version-config.png");

    // Integrations: install one; an uninstall asks first, and Cancel sends nothing.
    ASSERT_TRUE(press(rig, "panex-settings-manifests-" + machine + "-title")); // fold it again
    ASSERT_TRUE(press(rig, "panex-settings-integrations-" + machine + "-title"));
    EXPECT_TRUE(rig.visible("panex-settings-integration-grok-Update"));
    EXPECT_FALSE(rig.visible("panex-settings-integration-opencode-Install")); // unavailable
    ASSERT_TRUE(press(rig, "panex-settings-integration-codex-Install"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("panex-settings-integration-codex-Uninstall"); }, 30));
    rig.picture("window-administration-integrations.png");
    const std::string uninstall = "panex-uninstall-confirmation-" + machine;
    ASSERT_TRUE(press(rig, "panex-settings-integration-claude-Uninstall"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(uninstall + "-accept"); }, 5));
    EXPECT_TRUE(rig.visibleText("Removes Claude Code from " + machine + "."));
    rig.picture("window-administration-uninstall-confirmation.png");
    rig.click(rig.item(uninstall + "-cancel"));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible(uninstall + "-accept"); }, 5));
    rig.settle(0.3);
    EXPECT_TRUE(rig.visible("panex-settings-integration-claude-Uninstall"));
    ASSERT_TRUE(press(rig, "panex-settings-integration-claude-Uninstall"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(uninstall + "-accept"); }, 5));
    rig.click(rig.item(uninstall + "-accept"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("panex-settings-integration-claude-Install"); }, 30));

    // Plugins: an action's run shows in the open log and is followed until it has ended.
    ASSERT_TRUE(press(rig, "panex-settings-integrations-" + machine + "-title"));
    ASSERT_TRUE(press(rig, "panex-settings-plugins-" + machine + "-title"));
    EXPECT_TRUE(rig.visibleText("needs panex 1.0 for its pane"));
    ASSERT_TRUE(press(rig, "panex-settings-plugin-actions-notes"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("No actions."); }, 5));
    ASSERT_TRUE(press(rig, "panex-settings-plugin-log-git-tools"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("No log entries."); }, 30));
    ASSERT_TRUE(press(rig, "panex-settings-plugin-actions-git-tools"));
    const std::string run = "panex-settings-plugin-run-git-tools-status";
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(run); }, 30));
    ASSERT_TRUE(press(rig, run));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("ran: git status --short"); }, 30));
    EXPECT_TRUE(rig.visibleText("Succeeded · "));
    EXPECT_TRUE(rig.visibleText("git status --short"));
    EXPECT_TRUE(rig.visibleText("Output"));
    rig.picture("window-administration-plugins.png");
    // The switch shows the multiplexer's answer.
    ASSERT_TRUE(press(rig, "panex-settings-plugin-enabled-notes"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* s = rig.item("panex-settings-plugin-enabled-notes");
            return s && s->property("checked").toBool();
        },
        30));
    ASSERT_TRUE(press(rig, "panex-settings-plugins-" + machine + "-title"));

    // Updates: the release notes open in the reader as Markdown; marking the announcement read
    // takes its row away, the notes stay listed.
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visible("panex-update-announcement-" + machine); }, 30));
    EXPECT_TRUE(rig.visibleText("panex 0.9.5 · Preview"));
    EXPECT_TRUE(rig.visibleText("What's new"));
    {
        // A row: its title, the version line two points under the text size, and the chevron.
        QQuickItem* row = rig.item("panex-update-notes-" + machine);
        ASSERT_TRUE(row);
        const int textSize = rig.window()->property("theme").toMap().value("textSize").toInt();
        QQuickItem* subtitle = windowtest::findItem(row, [](QQuickItem* i) {
            return i->property("text").toString().startsWith("panex 0.9.5");
        });
        ASSERT_TRUE(subtitle);
        EXPECT_EQ(subtitle->property("font").value<QFont>().pixelSize(), textSize - 2);
        QQuickItem* chevron = windowtest::findItem(
            row, [](QQuickItem* i) { return i->property("name").toString() == "chevron.right"; });
        ASSERT_TRUE(chevron);
        EXPECT_TRUE(chevron->isVisible());
        EXPECT_EQ(chevron->property("color").value<QColor>().name(),
                  themeColour(rig, "secondary").name());
    }
    ASSERT_TRUE(press(rig, "panex-update-notes-" + machine));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-update-mark-read"); }, 5));
    EXPECT_TRUE(rig.visible("panex-update-reader"));
    EXPECT_TRUE(rig.visibleText(machine + " · panex 0.9.5"));
    QQuickItem* body = rig.item("panex-update-reader-body");
    ASSERT_TRUE(body);
    // Rendered, not shown as source: the heading's and the emphasis's marks are gone.
    const QString shown = body->property("text").toString();
    EXPECT_TRUE(rig.visibleText("Release notes"));
    EXPECT_EQ(body->property("textFormat").toInt(), 3); // Markdown
    EXPECT_TRUE(shown.contains("live hand-off"));
    // The notes stand clear of the dialog's edges, as its title and buttons do.
    QQuickItem* reader = body;
    while (reader && !reader->inherits("QQuickPopupItem"))
        reader = reader->parentItem();
    ASSERT_TRUE(reader);
    const QRectF dialog = reader->mapRectToScene(reader->boundingRect());
    const QRectF text = body->mapRectToScene(body->boundingRect());
    EXPECT_GE(text.left() - dialog.left(), 12);
    EXPECT_GE(dialog.right() - text.right(), 12);
    rig.picture("window-administration-update-reader.png");
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("panex-update-mark-read"); }, 5));
    EXPECT_TRUE(rig.visible("panex-update-notes-" + machine));
    // The rows are buttons the keyboard reaches: Tab from the notes to the announcement, Space
    // opens it, and Return marks it read, which takes its row away.
    const std::string announcement = "panex-update-announcement-" + machine;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* notes = rig.item("panex-update-notes-" + machine);
            return notes && notes->hasActiveFocus();
        },
        5));
    rig.key(Qt::Key_Tab);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* row = rig.item(announcement);
            return row && row->hasActiveFocus();
        },
        5));
    rig.key(Qt::Key_Space);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-update-mark-read"); }, 5));
    EXPECT_TRUE(rig.item("panex-update-mark-read")->isEnabled());
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible(announcement); }, 5));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visibleText("Marking as read…"); }, 30));
    EXPECT_TRUE(rig.visible("panex-update-notes-" + machine));
    EXPECT_FALSE(rig.visible(announcement));
    // Marking the release notes read with a click closes the reader; their row stays.
    ASSERT_TRUE(press(rig, "panex-update-notes-" + machine));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-update-mark-read"); }, 5));
    rig.click(rig.item("panex-update-mark-read"));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("panex-update-reader"); }, 5));
    EXPECT_TRUE(rig.visible("panex-update-notes-" + machine));

    // The hand-off: a refusal from the multiplexer, shown in place after the sheet.
    ASSERT_TRUE(press(rig, "panex-handoff-" + machine + "-title"));
    ASSERT_TRUE(press(rig, "panex-handoff-version"));
    rig.type("9.9.9");
    ASSERT_TRUE(press(rig, "panex-handoff-review"));
    const std::string sheet = "panex-handoff-confirm";
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(sheet); }, 5));
    EXPECT_TRUE(rig.visibleText("Expected version: 9.9.9"));
    EXPECT_TRUE(rig.visibleText("Executable: Current executable"));
    rig.picture("window-administration-handoff-sheet.png");
    rig.click(rig.item(sheet));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("not 9.9.9"); }, 30));
    // The refusal is told with the warning triangle, in the blocked colour.
    {
        const OutcomeMark mark = outcomeMark(rig, machine);
        EXPECT_EQ(mark.character.toStdString(), "\u26a0");
        EXPECT_EQ(mark.colour.name().toStdString(),
                  themeColour(rig, "blocked").name().toStdString());
    }
    rig.picture("window-administration-handoff.png");
    // A long executable's path wraps inside the sheet, its words can be selected, and in a
    // short window the sheet's content scrolls. Escape then closes it and sends nothing.
    ASSERT_TRUE(press(rig, "panex-handoff-executable"));
    std::string path = "/opt";
    while (path.size() < 260)
        path += "/panex-release-candidates";
    path += "/bin/panex";
    rig.type(path);
    ASSERT_TRUE(press(rig, "panex-handoff-review"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(sheet); }, 5));
    {
        QQuickItem* line = rig.item("panex-handoff-sheet-executable");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->property("text").toString().toStdString(), "Executable: " + path);
        EXPECT_GT(line->property("lineCount").toInt(), 1);
        QQuickItem* popup = line;
        while (popup && !popup->inherits("QQuickPopupItem"))
            popup = popup->parentItem();
        ASSERT_TRUE(popup);
        const QRectF box = popup->mapRectToScene(popup->boundingRect());
        const QRectF words = line->mapRectToScene(
            QRectF(0, 0, line->property("contentWidth").toDouble(), line->height()));
        EXPECT_LE(words.right(), box.right()) << "the path runs past the sheet";
        EXPECT_LE(box.width(), 480.5);
        // A double click selects a word of it.
        QTest::mouseDClick(rig.window(), Qt::LeftButton, {},
                           line->mapToScene(QPointF(30, 8)).toPoint());
        rig.settle();
        EXPECT_FALSE(line->property("selectedText").toString().isEmpty());
        rig.picture("window-administration-handoff-sheet-long.png");
        rig.window()->resize(800, 300);
        QQuickItem* scroll = rig.item("panex-handoff-sheet-scroll");
        ASSERT_TRUE(scroll);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return scroll->property("contentHeight").toDouble() > scroll->height() + 10; },
            5))
            << scroll->property("contentHeight").toDouble() << " in " << scroll->height();
        rig.wheel(scroll, -3);
        EXPECT_TRUE(
            rig.settleUntil([&] { return scroll->property("contentY").toDouble() > 0; }, 5));
        rig.picture("window-administration-handoff-sheet-short.png");
        rig.window()->resize(1100, 900);
        rig.settle(0.2);
    }
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible(sheet); }, 5));
    MachineAdmin* admin = rig.models().administration().admin(QString::fromStdString(machine));
    ASSERT_TRUE(admin);
    EXPECT_FALSE(admin->handoff().confirmation);
    EXPECT_EQ(admin->handoff().phase.kind, HandoffPhase::Kind::refused);

    for (auto [w, h, name] : {std::tuple{800, 600, "window-administration-800x600.png"},
                              std::tuple{2560, 1440, "window-administration-2560x1440.png"}}) {
        rig.window()->resize(w, h);
        rig.settle(0.2);
        rig.picture(name);
    }
    rig.window()->resize(1100, 900);
    rig.settle(0.2);

    // Stopping the server asks first and then tells in the window's notice.
    const std::string stop = "panex-stop-confirmation-" + machine;
    ASSERT_TRUE(press(rig, "panex-settings-stop-" + machine));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(stop + "-accept"); }, 5));
    EXPECT_TRUE(rig.visibleText("This ends every pane on " + machine +
                                ". It can't be undone from Tolvan."));
    rig.picture("window-administration-stop-confirmation.png");
    rig.click(rig.item(stop + "-accept"));
    EXPECT_TRUE(
        rig.settleUntil([&] { return rig.fleet().notice() == "Stopped panex on " + machine; }, 30));
}

// The multiplexer's server ends while the hand-off is sent: nothing says whether it was
// replaced, so the outcome is uncertain and told with the question-mark circle, drawn, in the
// blocked colour, not with the refusal's triangle.
TEST(AdministrationWindow, AHandOffWithoutAnAnswerIsToldUncertainWithTheQuestionMark) {
    e2e::System system({{"shell", {"sh", "-c", "sleep 600"}}}, 4, 1);
    system.daemon().start();
    WindowRig rig;
    const std::string machine = system.daemon().machine();
    ASSERT_NO_FATAL_FAILURE(openSection(rig, system));

    ASSERT_TRUE(press(rig, "panex-handoff-" + machine + "-title"));
    ASSERT_TRUE(press(rig, "panex-handoff-review"));
    const std::string sheet = "panex-handoff-confirm";
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(sheet); }, 5));
    system.sim().stop();
    // Return is the sheet's default action: it replaces the server as "Replace panex" does.
    rig.key(Qt::Key_Return);
    MachineAdmin* admin = rig.models().administration().admin(QString::fromStdString(machine));
    ASSERT_TRUE(admin);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return admin->handoff().phase.kind != HandoffPhase::Kind::running; }, 40));
    EXPECT_EQ(admin->handoff().phase.kind, HandoffPhase::Kind::uncertain)
        << admin->handoff().phase.text;
    EXPECT_TRUE(rig.visibleText("No confirmed result. Check the running server"));

    const OutcomeMark mark = outcomeMark(rig, machine);
    EXPECT_EQ(mark.name.toStdString(), "questionmark.circle");
    EXPECT_TRUE(mark.drawn);
    EXPECT_NE(mark.character.toStdString(), "\u26a0");
    EXPECT_EQ(mark.colour.name().toStdString(), themeColour(rig, "blocked").name().toStdString());
    // What is drawn in the symbol's place: the circle in the blocked colour, with the page's
    // background at its middle, between the question mark's hook and its dot.
    QQuickItem* outcome = rig.item("panex-handoff-outcome-" + machine);
    ASSERT_TRUE(outcome);
    reveal(rig, outcome);
    QQuickItem* glyph = outcome->childItems().value(0);
    const QRect place = glyph->mapRectToScene(glyph->boundingRect()).toAlignedRect();
    const QImage picture = rig.window()->grabWindow();
    int tinted = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const QColor want = mark.colour;
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                    std::abs(c.blue() - want.blue()) <
                60)
                ++tinted;
        }
    EXPECT_GT(tinted, 8) << "no symbol drawn in the blocked colour at " << place.x() << ","
                         << place.y();
    rig.picture("window-administration-handoff-uncertain.png");
}

// Which sections the pane shows: "No machines yet." under the app's own settings while the
// fleet has none, one section per machine in plain case-sensitive name order (upper case
// first), each not-connected one with its crossed circle and the slashed bolt; a machine that
// leaves takes its section along, and one that comes back under its name starts afresh.
TEST(AdministrationWindow, SectionsFollowTheFleetInNameOrderAndAReturningMachineStartsAfresh) {
    e2e::System system({{"shell", {"sh", "-c", "sleep 600"}}}, 4, 1);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 900);
    SettingsRequests::askCategory(rig.fleet(), "panex");
    rig.fleet().setScreen(Screen::settings);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("No machines yet."); }, 30));
    EXPECT_TRUE(rig.visibleText("Tolvan in panex"));
    {
        QQuickItem* none = rig.itemWithText("No machines yet.");
        QQuickItem* heading = rig.itemWithText("Tolvan in panex");
        ASSERT_TRUE(none && heading);
        EXPECT_GT(none->mapToScene({0, 0}).y(), heading->mapToScene({0, 0}).y());
        EXPECT_EQ(none->property("color").value<QColor>().name(),
                  themeColour(rig, "secondary").name());
    }
    rig.picture("window-administration-no-machines.png");

    // Three machines nobody answers for, added out of order.
    for (const char* name : {"b", "A", "a"})
        rig.fleet().add(name, Endpoint::local(rig.dir() + "/absent-" + name + ".sock"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("panex-settings-machine-A") &&
                   rig.visible("panex-settings-machine-a") &&
                   rig.visible("panex-settings-machine-b");
        },
        30));
    EXPECT_FALSE(rig.visibleText("No machines yet."));
    rig.settle(0.1);
    const double A = topOf(rig, "panex-settings-machine-A");
    const double a = topOf(rig, "panex-settings-machine-a");
    const double b = topOf(rig, "panex-settings-machine-b");
    EXPECT_LT(A, a);
    EXPECT_LT(a, b);
    EXPECT_EQ(
        glyphOf(rig.item("panex-settings-header-mark-a")),
        std::pair(std::string("xmark.circle"), themeColour(rig, "secondary").name().toStdString()));
    QQuickItem* notConnected = rig.item("panex-settings-disconnected-a");
    ASSERT_TRUE(notConnected && notConnected->isVisible());
    EXPECT_EQ(
        glyphOf(notConnected->childItems().value(0)),
        std::pair(std::string("bolt.slash"), themeColour(rig, "secondary").name().toStdString()));
    EXPECT_FALSE(rig.visible("panex-settings-version-a"));
    rig.pictures("window-administration-sections");

    // A connected machine's view state: the hand-off group open and a version typed.
    for (const char* name : {"b", "A", "a"})
        rig.fleet().remove(name);
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-handoff-" + machine); }, 60));
    ASSERT_TRUE(press(rig, "panex-handoff-" + machine + "-title"));
    ASSERT_TRUE(press(rig, "panex-handoff-version"));
    rig.type("9.9.9");
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* field = rig.item("panex-handoff-version");
            return field && field->property("text").toString() == "9.9.9";
        },
        5));
    rig.fleet().remove(machine);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("No machines yet."); }, 30));
    EXPECT_FALSE(rig.visible("panex-settings-machine-" + machine));
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-handoff-" + machine); }, 60));
    // Folded again, and its field empty once opened.
    EXPECT_FALSE(rig.visible("panex-handoff-version"));
    ASSERT_TRUE(press(rig, "panex-handoff-" + machine + "-title"));
    QQuickItem* field = rig.item("panex-handoff-version");
    ASSERT_TRUE(field && field->isVisible());
    EXPECT_EQ(field->property("text").toString().toStdString(), "");
}

#endif
