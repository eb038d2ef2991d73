// The agents panel's rows and the sidebar's pinned rows on the real main window, as the user sees
// them: a panel row is one line of status, title, place and kind icon, 10 points in from its
// sides and 5 points above and below (1 at the tightest density), and the list fades into the
// column's background over its last 16 points; a pinned row's attention label is regular text
// of the row's second line, and the row takes the density's inset and no more. Pictures in dark
// and light, at the smallest and the largest window.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <fstream>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace agentpanelrow {

void configure(WindowRig& rig, const std::string& toml) {
    std::ofstream(rig.fleet().config().path) << toml;
    rig.fleet().reloadConfig();
    rig.settle();
}

QRectF scene(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QQuickItem* agentRow(WindowRig& rig, const std::string& pane) {
    return windowtest::findItem(rig.item("agents-list"), [&](QQuickItem* item) {
        return item->objectName() == QString::fromStdString("agent-" + pane);
    });
}

QQuickItem* named(QQuickItem* row, const char* name) {
    return windowtest::findItem(row, [&](QQuickItem* item) { return item->objectName() == name; });
}

/// The texts a row shows, each once.
std::vector<std::string> shownTexts(QQuickItem* row) {
    std::vector<std::string> texts;
    windowtest::findItem(row, [&](QQuickItem* item) {
        const QVariant text = item->property("text");
        bool shown = item->isVisible() && text.isValid() && !text.toString().isEmpty() &&
                     item->inherits("QQuickText");
        // The kind's icon draws a glyph of its own: it is no text of the row.
        for (QQuickItem* up = item; shown && up && up != row; up = up->parentItem())
            shown = up->isVisible() && up->opacity() > 0 && up->objectName() != "agent-kind";
        if (shown)
            texts.push_back(item->property("text").toString().toStdString());
        return false;
    });
    return texts;
}

/// Studio's agents: "mapper" (Codex) asks a question in space "api"; "writer" (Claude Code)
/// works in "~"; the others idle, enough of them to run past the panel's bottom.
MachineSnapshot studio(int idlers) {
    MachineSnapshot snapshot =
        windowtest::oneAgentMachine("studio", "p1", "\xee\x9c\x80 api", "mapper", "codex");
    snapshot.agents.front().status = panex::AgentStatus::Case::blocked;
    PanexWorkspace home = snapshot.workspaces.front();
    home.workspaceID = "w2";
    home.label = "~";
    home.number = 2;
    snapshot.workspaces.push_back(home);
    PanexAgent writer = snapshot.agents.front();
    writer.paneID = "p2";
    writer.name = "writer";
    writer.agent = "claude";
    writer.workspaceID = "w2";
    writer.tabID = "w2-t1";
    writer.status = panex::AgentStatus::Case::working;
    snapshot.agents.push_back(writer);
    for (int i = 0; i < idlers; ++i) {
        PanexAgent idle = writer;
        idle.paneID = "q" + std::to_string(i);
        idle.name = "idler " + std::to_string(10 + i);
        idle.status = panex::AgentStatus::Case::idle;
        snapshot.agents.push_back(idle);
    }
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"studio", "p1", 7, item.kind, "ask-p1"};
    item.card.machine = "studio";
    item.card.paneID = "p1";
    item.card.title = "mapper";
    item.card.status = panex::AgentStatus::Case::blocked;
    item.waitingSince = std::chrono::system_clock::now() - std::chrono::minutes(2);
    item.choices = {"Yes", "No"};
    snapshot.queue = {item};
    return snapshot;
}

/// Opens the window on studio with `idlers` idle agents; whether it opened.
bool openStudio(WindowRig& rig, int idlers) {
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio(idlers));
    return rig.open();
}

/// Writes the configuration and settles once the theme's `key` reads `value`; whether it did.
bool configureUntil(WindowRig& rig, const std::string& toml, const char* key, double value) {
    configure(rig, toml);
    if (!rig.settleUntil(
            [&] { return rig.models().window().theme().value(key).toDouble() == value; }, 5))
        return false;
    rig.settle(0.2);
    return true;
}

bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace agentpanelrow

TEST(AgentPanelRowWindow, ARowIsOneLineOfTitlePlaceAndKindInsideItsPadding) {
    using namespace agentpanelrow;
    WindowRig rig;
    ASSERT_TRUE(openStudio(rig, 2));
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE(size.width());
        rig.window()->resize(size);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return agentRow(rig, "p1") && agentRow(rig, "p2") && agentRow(rig, "q1"); }, 5));
        rig.settle(0.2);
        const double textSize = rig.models().window().theme().value("textSize").toDouble();
        struct Case {
            const char* pane;
            std::vector<std::string> texts; ///< the title, then the place
            bool faded;                     ///< title in the secondary colour
        };
        for (const Case& one :
             {Case{"p1", {"mapper", "api"}, false}, Case{"p2", {"writer", "home"}, false},
              Case{"q0", {"idler 10", "home"}, true}}) {
            SCOPED_TRACE(one.pane);
            QQuickItem* row = agentRow(rig, one.pane);
            ASSERT_TRUE(row);
            // Neither the program, nor the status word, nor the attention label: the title and
            // the place, and the kind as an icon.
            EXPECT_EQ(shownTexts(row), one.texts);
            QQuickItem* title = named(row, "agent-name");
            QQuickItem* place = named(row, "agent-place");
            QQuickItem* kind = named(row, "agent-kind");
            QQuickItem* mark = windowtest::findItem(row, [](QQuickItem* item) {
                return item->inherits("QQuickItem") && item->property("status").isValid() &&
                       item->property("ripples").isValid();
            });
            ASSERT_TRUE(title && place && kind && mark);
            EXPECT_TRUE(kind->isVisible());
            const QRectF r = scene(row);
            // One line: every part centred on the row's middle, left to right.
            for (QQuickItem* part : {mark, title, place, kind})
                EXPECT_NEAR(scene(part).center().y(), r.center().y(), 1.01)
                    << part->objectName().toStdString();
            EXPECT_NEAR(scene(mark).left(), r.left() + 10, 0.01);
            EXPECT_NEAR(scene(kind).right(), r.right() - 10, 0.01);
            EXPECT_LT(scene(place).right(), scene(kind).left());
            EXPECT_GE(scene(place).left() -
                          (scene(title).left() + title->property("contentWidth").toDouble()),
                      20 - 0.01);
            EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), textSize - 1);
            EXPECT_EQ(place->property("font").value<QFont>().pixelSize(), textSize - 3);
            const QString colour =
                rig.models().window().theme().value(one.faded ? "secondary" : "text").toString();
            EXPECT_EQ(title->property("color").value<QColor>(), QColor(colour));
            // 5 points above and below the line.
            EXPECT_NEAR(
                row->height(),
                std::max({mark->height(), title->height(), place->height(), kind->height()}) + 10,
                0.01);
        }
        // The header stands on the list, with no gap between them.
        EXPECT_NEAR(scene(rig.item("agents-list")).top(),
                    scene(rig.item("agents-heading")).bottom(), 0.01);
        rig.pictures("agents-panel-rows-" + std::to_string(size.width()));
    }

    // At the tightest density a point above and below.
    ASSERT_TRUE(
        configureUntil(rig, "[appearance]\ndensity = \"ultracompact\"\n", "agentRowPadding", 1));
    QQuickItem* row = agentRow(rig, "p2");
    ASSERT_TRUE(row);
    EXPECT_NEAR(row->height(), named(row, "agent-name")->height() + 2, 1.01);
    rig.pictures("agents-panel-rows-ultracompact");
}

TEST(AgentPanelRowWindow, TheListFadesIntoTheColumnOverItsLastSixteenPoints) {
    using namespace agentpanelrow;
    WindowRig rig;
    ASSERT_TRUE(openStudio(rig, 40));
    rig.window()->resize(800, 600);
    QQuickItem* list = rig.item("agents-list");
    ASSERT_TRUE(list);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return list->property("contentHeight").toDouble() > list->height() + 40; }, 5));
    // The selected agent's filled row stands across the list's bottom edge, its top 22 points
    // above it.
    rig.fleet().show(AgentRef{"studio", "q12"});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return agentRow(rig, "q12") && agentRow(rig, "q12")->property("selected").toBool(); },
        5));
    for (const char* theme : {"one-dark-darker", "github-light"}) {
        SCOPED_TRACE(theme);
        rig.models().settings().save("appearance.theme", theme);
        rig.settle(0.3);
        QQuickItem* row = agentRow(rig, "q12");
        ASSERT_TRUE(row);
        list->setProperty("contentY", row->y() - (list->height() - 22));
        rig.settle(0.2);
        const QRectF edge = scene(list);
        const QRectF r = scene(row);
        ASSERT_NEAR(r.top(), edge.bottom() - 22, 1);
        const QImage image = rig.window()->grabWindow();
        const double scale = image.width() / double(rig.window()->width());
        const auto at = [&](double x, double y) {
            return image.pixelColor(int(x * scale), int(y * scale));
        };
        const QColor background(rig.models().window().theme().value("background").toString());
        // A point of the row's fill, away from its text: above the fade, and in its last point.
        const double x = r.right() - 3;
        EXPECT_FALSE(near(at(x, edge.bottom() - 20), background)) << "the row's fill shows";
        EXPECT_TRUE(near(at(x, edge.bottom() - 0.5), background))
            << at(x, edge.bottom() - 0.5).name().toStdString() << " over "
            << background.name().toStdString();
        // Half way down the fade: between the two.
        EXPECT_NE(at(x, edge.bottom() - 8), at(x, edge.bottom() - 20));
        rig.picture(std::string("agents-panel-fade-") + theme + ".png");
    }
    // The list shows where it stands while it moves.
    QQuickItem* indicator = rig.item("agents-scroll-indicator");
    ASSERT_TRUE(indicator);
    EXPECT_FALSE(indicator->property("active").toBool());
    // A mouse wheel's notch down the list.
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QWheelEvent wheel(at, rig.window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rig.window(), &wheel);
    EXPECT_TRUE(rig.settleUntil(
        [&] { return indicator->property("active").toBool() && indicator->isVisible(); }, 5));
}

TEST(AgentPanelRowWindow, APinnedRowsAttentionLabelIsRegularAndTheRowTakesTheInsetAlone) {
    using namespace agentpanelrow;
    WindowRig rig;
    ASSERT_TRUE(openStudio(rig, 1));
    configure(rig, "[sidebar]\npinned_agents = [\"mapper\", \"idler 10\"]\n");
    rig.window()->resize(800, 600);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.item("pinned-p1"); }, 5));
    for (const auto& [density, densityInset] : std::vector<std::pair<std::string, double>>{
             {"regular", 6}, {"ultracompact", 0}, {"roomy", 9}}) {
        SCOPED_TRACE(density);
        const double inset = densityInset;
        ASSERT_TRUE(configureUntil(
            rig,
            "[sidebar]\npinned_agents = [\"mapper\", \"idler 10\"]\n[appearance]\ndensity = \"" +
                density + "\"\n",
            "inset", inset));
        QQuickItem* row = rig.item("pinned-p1");
        ASSERT_TRUE(row);
        QQuickItem* label = windowtest::findItem(
            row, [](QQuickItem* item) { return item->property("text").toString() == "Question"; });
        QQuickItem* name = named(row, "agent-name");
        ASSERT_TRUE(label && name);
        EXPECT_TRUE(label->isVisible());
        const QFont font = label->property("font").value<QFont>();
        EXPECT_FALSE(font.bold());
        EXPECT_EQ(font.weight(), QFont::Normal);
        const double textSize = rig.models().window().theme().value("textSize").toDouble();
        EXPECT_EQ(font.pixelSize(), textSize - 2);
        EXPECT_EQ(label->property("color").value<QColor>(),
                  QColor(rig.models().window().theme().value("blocked").toString()));
        // The two lines, a point apart, and the inset above and below them.
        QQuickItem* second = label->parentItem();
        EXPECT_NEAR(scene(name).top() - scene(row).top(), inset, 1.01);
        EXPECT_NEAR(row->height(), name->height() + 1 + second->height() + 2 * inset, 0.01);
    }
    // An idle agent's title is in the text colour too: its status mark tells it idles.
    QQuickItem* idle = rig.item("pinned-q0");
    ASSERT_TRUE(idle);
    EXPECT_EQ(named(idle, "agent-name")->property("color").value<QColor>(),
              QColor(rig.models().window().theme().value("text").toString()));
    rig.pictures("sidebar-pinned-row");
}

#endif
