// A theme switched as the user switches it (Settings › Appearance, a card of the gallery) reaches
// the conversation as it is drawn, in the window's conversation and in the overview's cards that
// were drawn in the theme before: the user's bubble takes the new theme's tint, and the text of
// the bubble and of a code block reads on what they are drawn on. Writes
// theme-switch-{conversation,overview}-{light,dark}.png and theme-reload-overview-{dark,light}.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/settings/TextContrast.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace themeswitchwindow {

/// Two agents, each with a prompt answered with a code block: the overview draws a card for
/// each.
void addScene(WindowRig& rig) {
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot =
        windowtest::oneAgentMachine("studio", "%4", "notes", "notes", "codex");
    PanexAgent second = snapshot.agents.front();
    second.paneID = "%5";
    second.name = "site";
    second.cwd = "/src/site";
    snapshot.agents.push_back(second);
    rig.addMachine(snapshot);
    for (const char* pane : {"%4", "%5"}) {
        Transcript t;
        const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
        t.entries.push_back(
            TranscriptEntry(EntryRole::user, "Tidy the parser, please", std::nullopt, at));
        t.entries.push_back(TranscriptEntry(
            EntryRole::assistant,
            "The parser now skips blank lines:\n\n```cpp\nint parse(const char* text) { return "
            "42; } // done\n```\n\nSee the test.",
            std::nullopt, at + std::chrono::seconds(5)));
        t.lastActivity = at;
        t.turnFinished = true;
        rig.fleet().conversations.setLog(
            ConversationLog(std::move(t), 0, ConversationLog::ToolMode::grouped, 2'000),
            AgentRef{"studio", pane});
    }
}

/// The item's rectangle in the picture's pixels.
QRect pixels(QQuickItem* item, const QImage& shot) {
    const double scale = shot.width() / item->window()->width();
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(static_cast<int>(box.left() * scale), static_cast<int>(box.top() * scale),
                 static_cast<int>(box.width() * scale), static_cast<int>(box.height() * scale));
}

/// The nearest ancestor of `item` (itself included) that has `property`.
QQuickItem* upTo(QQuickItem* item, const char* property) {
    while (item && !item->property(property).isValid())
        item = item->parentItem();
    return item;
}

/// The contrast against `ground` of the colour most of `edit`'s characters are drawn in: each
/// run in the colour its document gives it, else in the item's own.
double mainInkContrast(QQuickItem* edit, const QColor& ground) {
    auto* handle = edit->property("textDocument").value<QQuickTextDocument*>();
    if (!handle || !handle->textDocument())
        return 0;
    const QColor plain = edit->property("color").value<QColor>();
    std::map<QRgb, int> characters;
    for (QTextBlock block = handle->textDocument()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment run = it.fragment();
            const QBrush brush = run.isValid() ? run.charFormat().foreground() : QBrush();
            const QColor ink = brush.style() == Qt::NoBrush ? plain : brush.color();
            if (run.isValid())
                characters[ink.rgba()] += static_cast<int>(run.text().trimmed().size());
        }
    if (characters.empty())
        return 0;
    const QColor ink = QColor::fromRgba(
        std::max_element(characters.begin(), characters.end(), [](const auto& x, const auto& y) {
            return x.second < y.second;
        })->first);
    return textcontrast::ratio(textcontrast::over(ink, ink.alphaF(), ground), ground);
}

/// Checks what is drawn under `root` in the window's picture against the theme now chosen: the
/// user's bubble is tinted from the theme's background (near it, far from its text), and the
/// bubble's and every code block's text reads on its ground. (The bars tell a colour of the other
/// family, under 2:1 here, from the theme's own; the texts' own contrast is checked elsewhere.)
void expectDrawnInTheTheme(WindowRig& rig, QQuickItem* root, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_NE(root, nullptr);
    const ThemePalette& palette = rig.fleet().config().palette();
    const QColor text(QString::fromStdString(palette.text));
    const QImage shot = rig.window()->grabWindow();
    int bubbles = 0;
    for (QQuickItem* surface : windowtest::shownNamed(root, "conversation-message-surface")) {
        QQuickItem* message = upTo(surface, "yours");
        if (!message || !message->property("yours").toBool())
            continue;
        ++bubbles;
        const auto ground = textcontrast::groundIn(shot, pixels(surface, shot));
        ASSERT_TRUE(ground);
        EXPECT_GE(textcontrast::ratio(*ground, text), 3.0)
            << "the user's bubble is " << ground->name().toStdString() << " under text of "
            << text.name().toStdString();
        for (QQuickItem* edit : windowtest::shownNamed(surface, "conversation-message"))
            EXPECT_GE(mainInkContrast(edit, *ground), 3.0) << "the user's words";
    }
    EXPECT_GT(bubbles, 0) << "no bubble of the user's is drawn";
    const std::vector<QQuickItem*> codes = windowtest::shownNamed(root, "conversation-code");
    EXPECT_FALSE(codes.empty()) << "no code block is drawn";
    for (QQuickItem* code : codes) {
        QQuickItem* strip = code;
        while (strip && strip->objectName() != "conversation-code-block")
            strip = strip->parentItem();
        ASSERT_NE(strip, nullptr);
        const auto ground = textcontrast::groundIn(shot, pixels(strip, shot));
        ASSERT_TRUE(ground);
        EXPECT_GE(textcontrast::ratio(*ground, text), 3.0)
            << "the code's strip is " << ground->name().toStdString();
        EXPECT_GE(mainInkContrast(code, *ground), 3.0)
            << "the code on " << ground->name().toStdString();
    }
}

/// Opens Settings › Appearance and chooses `theme` in the gallery, as the user does, leaving the
/// settings screen open.
void chooseTheme(WindowRig& rig, const std::string& theme) {
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("settings"); }, 10));
    rig.click(rig.item("settings-category-Appearance"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("theme-choice"); }, 10));
    rig.click(rig.item("theme-choice"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("theme-" + theme); }, 10));
    rig.click(rig.item("theme-" + theme));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.fleet().config()["appearance.theme"] == JSON(theme); }, 10));
    rig.click(rig.item("theme-done"));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("theme-picker"); }, 10));
}

/// The overview shown with both cards' conversations drawn; the first card's list.
QQuickItem* overviewCard(WindowRig& rig) {
    if (rig.fleet().screen() != Screen::overview)
        rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    OverviewModel& model = rig.fleet().overview();
    const std::string key = "studio|%4";
    QQuickItem* list = nullptr;
    const bool drawn = rig.settleUntil(
        [&] {
            list = model.built().contains(key) ? rig.item("overview-card-conversation-" + key)
                                               : nullptr;
            return list && list->isVisible() &&
                   !windowtest::shownNamed(list, "conversation-code").empty();
        },
        30);
    return drawn ? list : nullptr;
}

/// Checks the overview's first card and then the window's conversation of the same pane, and
/// writes a picture of each.
void expectBothDrawnInTheTheme(WindowRig& rig, const std::string& shade) {
    QQuickItem* card = overviewCard(rig);
    ASSERT_NE(card, nullptr);
    rig.settle(0.2);
    expectDrawnInTheTheme(rig, card, "the overview's card");
    rig.picture("theme-switch-overview-" + shade + ".png");
    rig.key(Qt::Key_0, Qt::ControlModifier);
    QQuickItem* rows = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            rows = rig.item("conversation-rows");
            return rows && rows->isVisible() &&
                   !windowtest::shownNamed(rows, "conversation-code").empty();
        },
        20));
    rig.settle(0.2);
    expectDrawnInTheTheme(rig, rows, "the conversation");
    rig.picture("theme-switch-conversation-" + shade + ".png");
}

} // namespace themeswitchwindow

using namespace themeswitchwindow;

TEST(ThemeSwitchWindow, TheConversationAndTheOverviewsCardsFollowTheThemeChosenInSettings) {
    WindowRig rig;
    addScene(rig);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.models().settings().save("appearance.theme", "github-light");
    rig.fleet().show(AgentRef{"studio", "%4"});
    expectBothDrawnInTheTheme(rig, "light");
    // Light to dark and back, each chosen from the overview, drawn in the theme before.
    for (const std::string theme : {"one-dark", "github-light"}) {
        SCOPED_TRACE(theme);
        ASSERT_NE(overviewCard(rig), nullptr);
        chooseTheme(rig, theme);
        expectBothDrawnInTheTheme(rig, theme == "one-dark" ? "dark" : "light");
    }
}

// The theme can change while the overview stays on screen: the user's editor writes it into the
// configuration file and the palette's "Reload config" reads it. The cards drawn before take it.
TEST(ThemeSwitchWindow, TheOverviewsCardsFollowAThemeReadWhileTheyShow) {
    WindowRig rig;
    addScene(rig);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.models().settings().save("appearance.theme", "github-light");
    rig.fleet().show(AgentRef{"studio", "%4"});
    for (const std::string theme : {"one-dark", "github-light"}) {
        SCOPED_TRACE(theme);
        QQuickItem* card = overviewCard(rig);
        ASSERT_NE(card, nullptr);
        const auto model = [&] {
            QQuickItem* item = rig.item("overview-card-studio|%4");
            return item ? item->property("conversationModel").value<QObject*>() : nullptr;
        };
        const QPointer<QObject> drawn = model();
        ASSERT_NE(drawn, nullptr);
        TolvanConfig(rig.fleet().config().path).set("appearance.theme", JSON(theme));
        rig.key(Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-query"); }, 10));
        rig.type("Reload config");
        ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Reload config"); }, 10));
        rig.key(Qt::Key_Return);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().config()["appearance.theme"] == JSON(theme); }, 10));
        ASSERT_TRUE(rig.settleUntil([&] { return !rig.fleet().paletteOpen(); }, 10));
        ASSERT_EQ(rig.fleet().screen(), Screen::overview);
        rig.settle(0.2);
        // The same card's conversation, not one made afresh in the new theme.
        ASSERT_EQ(model(), drawn.data());
        expectDrawnInTheTheme(rig, overviewCard(rig), "the overview's card");
        rig.picture(std::string("theme-reload-overview-") +
                    (theme == "one-dark" ? "dark" : "light") + ".png");
    }
}

#endif
