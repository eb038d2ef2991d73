// The shared agent icon and space label drawn offscreen as the views use them: an icon without
// its font installed falls back to the kind's symbol, a label's leading private-use glyph is
// split from its name and drawn only in its font, and a plain label is drawn whole. The picture
// goes under build/.
#include "app/settings/StyleVocabulary.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace windowtest::window_rig {
// Declared by hand because the first test is built without TOLVAN_WITH_APP too, while the rig's
// header is included only under it; the definition has to be linked in both builds.
void ensureApplication();
}

using namespace tolvan;

namespace stylingviews {

const char* scene = R"(
import QtQuick
import QtQuick.Window
import Tolvan.Common
Window {
    id: root
    width: 420; height: 220
    color: "#0b0d10"
    property var theme: ({ text: "#abb2bf", secondary: "#828997", textSize: 13,
        glyphFont: "FiraCode Nerd Font Mono" })
    Column {
        x: 20; y: 20
        spacing: 14
        Row {
            spacing: 12
            AgentIcon { objectName: "claude"; kind: "claude"; theme: root.theme; delta: 4 }
            AgentIcon { objectName: "codex"; kind: "codex"; theme: root.theme; delta: 4 }
            AgentIcon { objectName: "grok"; kind: "grok"; theme: root.theme; delta: 4 }
            AgentIcon { objectName: "pi"; kind: "pi"; theme: root.theme; delta: 4 }
        }
        SpaceLabel { objectName: "docs"; text: "\uF015  docs\t"; theme: root.theme }
        SpaceLabel { objectName: "website"; text: "website"; theme: root.theme }
        SpaceLabel { objectName: "rocket"; text: "\u2728 launch"; theme: root.theme }
    }
}
)";

// Searches all descendants by object name. A null view gives null, just as a missing part does.
QQuickItem* part(QObject* view, const char* name) {
    return view ? view->findChild<QQuickItem*>(name) : nullptr;
}

TEST(StylingViews, IconsAndLabelsDrawWhatTheirRulesSay) {
    // Must come first: the font database, the QML engine and windows all need a running
    // application object.
    windowtest::window_rig::ensureApplication();
    QQmlEngine engine;
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine);
    component.setData(scene, QUrl("qrc:/StylingScene.qml"));
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    // create() hands ownership to the caller, and the cast gives null if the root is not a window.
    // Declared after the engine, the window is destroyed before it.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // Fonts differ between machines, so the expected face is worked out from what is installed:
    // exactly one of glyph and symbol shows either way.
    const bool iconFont = QFontDatabase::families().contains(StyleVocabulary::agentIconFont);
    for (const char* kind : {"claude", "codex"}) {
        QObject* icon = window->findChild<QObject*>(kind);
        ASSERT_TRUE(icon) << kind;
        EXPECT_EQ(part(icon, "agent-icon-glyph")->isVisible(), iconFont) << kind;
        EXPECT_EQ(part(icon, "agent-icon-symbol")->isVisible(), !iconFont) << kind;
        EXPECT_GT(qobject_cast<QQuickItem*>(icon)->implicitWidth(), 0) << kind;
    }
    for (const char* kind : {"grok", "pi"}) {
        QObject* icon = window->findChild<QObject*>(kind);
        ASSERT_TRUE(icon) << kind;
        EXPECT_TRUE(part(icon, "agent-icon-symbol")->isVisible()) << kind;
        EXPECT_FALSE(part(icon, "agent-icon-glyph")->isVisible()) << kind;
    }
    EXPECT_EQ(
        part(window->findChild<QObject*>("pi"), "agent-icon-symbol")->property("name").toString(),
        "terminal");

    // Looked up apart from the icon font, since either can be installed without the other.
    const bool glyphFont = QFontDatabase::families().contains("FiraCode Nerd Font Mono");
    struct Label {
        const char* view;
        QString glyph;
        QString name;
    };
    const Label labels[] = {{"docs", QString::fromUtf8("\uF015"), "docs"},
                            {"website", "", "website"},
                            // A symbol that is no private-use glyph is part of the name.
                            {"rocket", "", QString::fromUtf8("\u2728 launch")}};
    for (const auto& l : labels) {
        QObject* label = window->findChild<QObject*>(l.view);
        ASSERT_TRUE(label) << l.view;
        QQuickItem* glyph = part(label, "space-label-glyph");
        EXPECT_EQ(glyph->isVisible(), !l.glyph.isEmpty() && glyphFont) << l.view;
        // Checked even where the font is missing, since a QFont reports the family asked for, not
        // the one substituted. The size 14 is one above the scene's textSize of 13.
        if (!l.glyph.isEmpty()) {
            EXPECT_EQ(glyph->property("text").toString(), l.glyph);
            EXPECT_EQ(glyph->property("font").value<QFont>().family(), "FiraCode Nerd Font Mono");
            EXPECT_EQ(glyph->property("font").value<QFont>().pixelSize(), 14);
        }
        EXPECT_EQ(part(label, "space-label-name")->property("text").toString(), l.name) << l.view;
    }

    QImage image = window->grabWindow();
    // Saving an image does not create its directory; mkpath also succeeds when it already exists.
    QDir().mkpath(QString(TOLVAN_BINARY_DIR) + "/screenshots");
    EXPECT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/screenshots/styling-icons-labels.png"));
}

} // namespace stylingviews

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"

namespace stylingviews {

// The sidebar's status dots follow the window's text size, five points under it, and stay round;
// a fixed dot stood as small beside large text as beside small.
TEST(StylingViews, StatusDotsGrowWithTheTextSize) {
    windowtest::WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "release"));
    ASSERT_TRUE(rig.open());
    // 13 gives a dot of 8 with radius 4, and 21 a dot of 16 with radius 8. A dot of fixed size
    // could match one of them at most.
    for (double size : {13.0, 21.0}) {
        rig.models().settings().save("appearance.text_size", size);
        QQuickItem* dot = nullptr;
        // The dot is looked up afresh on each try, so the pointer used afterwards is the latest
        // one. On failure the message gives its last width, or -1 if none was found.
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                dot = rig.item("status-mark-dot");
                return dot && std::abs(dot->width() - (size - 5)) < 0.01;
            },
            10))
            << "text size " << size << ": dot " << (dot ? dot->width() : -1);
        QQuickItem* circle = part(dot, "status-dot-circle");
        ASSERT_TRUE(circle);
        EXPECT_DOUBLE_EQ(circle->width(), size - 5);
        EXPECT_DOUBLE_EQ(circle->height(), size - 5);
        EXPECT_DOUBLE_EQ(circle->property("radius").toDouble(), (size - 5) / 2);
    }
    // The loop ends at 21, so the picture shows the large text.
    rig.picture("window-status-dots-large-text.png");
}

} // namespace stylingviews

#endif
