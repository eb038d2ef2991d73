// What a user sees of the walk's scene (walk/WalkScene.hpp) beyond texts shown whole: the sheets
// dim the window behind them, the palette's list ends at a row's end, the settings page's last
// line scrolls with its rows, the devices popover stands beside the sidebar, and a plain shell's
// pane is not named after an agent.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/walk/ControlWalk.hpp"
#include "app/walk/WalkScene.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace screenlooks {

constexpr const char* light = "github-light";
constexpr const char* dark = "one-dark-darker";

/// The walk's scene in a window of that size and theme.
struct Scene {
    explicit Scene(QSize size, const std::string& theme = light) {
        ok = walkscene::open(rig);
        if (!ok)
            return;
        rig.window()->resize(size);
        rig.models().settings().save("appearance.theme", QString::fromStdString(theme));
        rig.settle(0.2);
    }
    bool show(const std::string& screen) {
        if (!walkscene::screen(screen).show(rig, props, 30))
            return false;
        windowwalk::madeWhole(rig);
        return true;
    }
    /// The window's colour at a point, as drawn.
    QColor at(QPoint point) { return rig.window()->grabWindow().pixelColor(point); }
    QRectF rectOf(QQuickItem* item) const {
        return item ? item->mapRectToScene(item->boundingRect()) : QRectF();
    }
    windowtest::WindowRig rig;
    walkscene::Props props;
    bool ok = false;
};

struct SheetCase {
    const char* screen;
    /// A point of the window the sheet leaves uncovered at 800x600.
    QPoint beside;
};

class SheetDim : public testing::TestWithParam<SheetCase> {};

TEST_P(SheetDim, TheWindowBehindIsDimmed) {
    const SheetCase& sheet = GetParam();
    Scene scene(QSize(800, 600));
    ASSERT_TRUE(scene.ok);
    ASSERT_TRUE(scene.show("home_question"));
    const double before = scene.at(sheet.beside).lightnessF();
    ASSERT_GT(before, 0.8) << "the light theme's sidebar";
    ASSERT_TRUE(scene.show(sheet.screen));
    // Half black over the white sidebar: about half as light.
    EXPECT_TRUE(scene.rig.settleUntil(
        [&] { return scene.at(sheet.beside).lightnessF() < before * 0.65; }, 30))
        << sheet.screen << " leaves the window behind it at lightness "
        << scene.at(sheet.beside).lightnessF() << " of " << before;
    scene.rig.picture(std::string("looks-dim-") + sheet.screen + ".png");
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetDim,
                         testing::Values(SheetCase{"review", {6, 300}},
                                         SheetCase{"library", {40, 450}},
                                         SheetCase{"palette", {40, 450}}),
                         [](const testing::TestParamInfo<SheetCase>& info) {
                             return std::string(info.param.screen);
                         });

class WindowSize : public testing::TestWithParam<QSize> {};

std::string sizeName(const testing::TestParamInfo<QSize>& info) {
    return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
}

TEST_P(WindowSize, PaletteListEndsAtARowsEnd) {
    Scene scene(GetParam());
    ASSERT_TRUE(scene.ok);
    ASSERT_TRUE(scene.show("palette"));
    QQuickItem* list = scene.rig.item("palette-entries");
    ASSERT_NE(list, nullptr);
    // Every row the list shows is whole: none stands across its bottom edge.
    auto cutRow = [&]() -> std::string {
        const QRectF shown = scene.rectOf(list);
        for (int n = 0; n < list->property("count").toInt(); ++n) {
            QQuickItem* row = scene.rig.item("palette-row-" + std::to_string(n));
            if (!row || !row->isVisible())
                continue;
            const QRectF rect = scene.rectOf(row);
            if (rect.top() < shown.bottom() - 0.5 && rect.bottom() > shown.bottom() + 0.5)
                return "row " + std::to_string(n) + " from " + std::to_string(rect.top()) + " to " +
                       std::to_string(rect.bottom()) + " under the list's end at " +
                       std::to_string(shown.bottom());
        }
        return {};
    };
    EXPECT_TRUE(scene.rig.settleUntil([&] { return cutRow().empty(); }, 30)) << cutRow();
    // And it shows more than a handful of them.
    EXPECT_GE(std::floor(scene.rectOf(list).height() /
                         scene.rectOf(scene.rig.item("palette-row-0")).height()),
              7);
}

TEST_P(WindowSize, DevicesPopoverStandsBesideTheSidebar) {
    Scene scene(GetParam(), dark);
    ASSERT_TRUE(scene.ok);
    ASSERT_TRUE(scene.show("devices"));
    QObject* popover = nullptr;
    for (QObject* root : scene.rig.engine()->rootObjects())
        if (!popover)
            popover = root->findChild<QObject*>("devices-popover");
    ASSERT_NE(popover, nullptr);
    auto* frame = popover->property("background").value<QQuickItem*>();
    ASSERT_NE(frame, nullptr);
    const double sidebarEdge = scene.rectOf(scene.rig.item("devices-strip")).right();
    EXPECT_TRUE(
        scene.rig.settleUntil([&] { return scene.rectOf(frame).left() >= sidebarEdge + 4; }, 30))
        << "the popover's left edge at " << scene.rectOf(frame).left()
        << " over the sidebar ending at " << sidebarEdge;
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowSize, testing::Values(QSize(800, 600), QSize(2560, 1440)),
                         sizeName);

TEST(ScreenLooks, SettingsPageEndsWithWhereTheFileIsScrolledWithTheRows) {
    Scene scene(QSize(800, 600));
    ASSERT_TRUE(scene.ok);
    ASSERT_TRUE(scene.show("settings_Sidebar"));
    QQuickItem* page = scene.rig.item("settings-page");
    ASSERT_NE(page, nullptr);
    // Turned to its end by the wheel, as a reader does.
    ASSERT_TRUE(scene.rig.settleUntil(
        [&] {
            scene.rig.wheel(page, -3);
            return page->property("atYEnd").toBool() && page->property("moving").toBool() == false;
        },
        30));
    QQuickItem* storedIn = scene.rig.item("settings-stored-in");
    QQuickItem* templates = scene.rig.itemWithText("Tab templates");
    ASSERT_NE(storedIn, nullptr);
    ASSERT_NE(templates, nullptr);
    const QRectF shown = scene.rectOf(page);
    // The last row and the line under it, whole inside the page.
    EXPECT_TRUE(shown.contains(scene.rectOf(templates))) << "Tab templates cut at the page's end";
    EXPECT_TRUE(shown.contains(scene.rectOf(storedIn)));
    EXPECT_GT(scene.rectOf(storedIn).top(), scene.rectOf(templates).bottom());
    scene.rig.picture("looks-settings-end.png");
    // Turned back a little, the line leaves with the rows rather than staying over them.
    const double was = scene.rectOf(storedIn).top();
    scene.rig.wheel(page, 2);
    EXPECT_TRUE(scene.rig.settleUntil(
        [&] { return !storedIn->isVisible() || scene.rectOf(storedIn).top() > was + 20; }, 30))
        << "the stored-in line stays at " << scene.rectOf(storedIn).top();
}

TEST(ScreenLooks, LibraryButtonsDrawNoDesktopFace) {
    Scene scene(QSize(800, 600), dark);
    ASSERT_TRUE(scene.ok);
    ASSERT_TRUE(scene.show("library"));
    // The sheet's ground: just left of the first row's first action.
    QQuickItem* first = scene.rig.itemWithText("Insert");
    ASSERT_NE(first, nullptr);
    const QRectF firstRect = scene.rectOf(first);
    const QColor ground = scene.at(QPoint(int(firstRect.left()) - 4, int(firstRect.center().y())));
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <=
               40;
    };
    // A row's actions are borderless: at rest, the sheet's ground shows inside their corners.
    // The toolbar's are pills: the ground shows at their rounded corners.
    for (const char* title : {"Insert", "Edit", "Copy", "Delete", "Done", "New Prompt"}) {
        QQuickItem* button = scene.rig.itemWithText(title);
        ASSERT_NE(button, nullptr) << title;
        ASSERT_TRUE(button->inherits("QQuickAbstractButton")) << title;
        const QRectF rect = scene.rectOf(button);
        // A pixel in from the corner: a desktop button's frame is drawn there, a pill's rounded
        // edge only touches it.
        const QPoint corner(int(std::ceil(rect.left())) + 1, int(std::ceil(rect.top())) + 1);
        EXPECT_TRUE(near(scene.at(corner), ground))
            << title << " draws " << scene.at(corner).name().toStdString() << " at its corner on "
            << ground.name().toStdString();
    }
    scene.rig.picture("looks-library.png");
}

/// A text as shown, without the marks that keep each name's direction to itself.
std::string plain(const QString& text) {
    QString out = text;
    out.remove(QChar(0x2068)).remove(QChar(0x2069));
    return out.toStdString();
}

struct PaneCase {
    const char* screen;
    /// The line over the pane's conversation or terminal; empty: none shown.
    const char* detail;
};

class PaneDetail : public testing::TestWithParam<PaneCase> {};

TEST_P(PaneDetail, NamesTheAgentOnlyWhereThereIsOne) {
    const PaneCase& pane = GetParam();
    Scene scene(QSize(800, 600), dark);
    ASSERT_TRUE(scene.ok);
    ASSERT_TRUE(scene.show(pane.screen));
    ASSERT_TRUE(scene.rig.settleUntil([&] { return scene.rig.item("pane-detail"); }, 30));
    QQuickItem* detail = scene.rig.item("pane-detail");
    if (*pane.detail) {
        EXPECT_TRUE(detail->isVisible());
        EXPECT_EQ(plain(detail->property("text").toString()), pane.detail);
    } else {
        EXPECT_FALSE(detail->isVisible() && !detail->property("text").toString().isEmpty())
            << plain(detail->property("text").toString());
    }
    const bool shell = std::string(pane.screen) == "shell_pane";
    // Empty, the line keeps its room: the pane's round buttons stand in it, and without it they
    // stood over the terminal's "+ Start Agent".
    if (shell) {
        EXPECT_TRUE(detail->isVisible());
        EXPECT_GE(detail->height(), scene.rectOf(scene.rig.item("terminal-toggle")).height() / 3);
    }
    // Nowhere in the window is the shell called an agent.
    if (shell) {
        bool named = false;
        windowtest::window_rig::collect(scene.rig.window()->contentItem(), [&](QQuickItem* item) {
            if (!item->isVisible())
                return true;
            if (item->inherits("QQuickText") &&
                plain(item->property("text").toString()).find("Claude Code · studio · website") !=
                    std::string::npos)
                named = true;
            return false;
        });
        EXPECT_FALSE(named);
    }
}

INSTANTIATE_TEST_SUITE_P(Panes, PaneDetail,
                         testing::Values(PaneCase{"conversation", "Claude Code · studio · website"},
                                         PaneCase{"shell_pane", ""}),
                         [](const testing::TestParamInfo<PaneCase>& info) {
                             return std::string(info.param.screen);
                         });

class SearchPlaceholder : public testing::TestWithParam<const char*> {};

TEST_P(SearchPlaceholder, IsDimmerThanTypedText) {
    Scene scene(QSize(800, 600), GetParam());
    ASSERT_TRUE(scene.ok);
    ASSERT_TRUE(scene.show("home_question"));
    QQuickItem* search = scene.rig.item("sidebar-search");
    ASSERT_NE(search, nullptr);
    const QColor placeholder = search->property("placeholderTextColor").value<QColor>();
    const QColor typed = search->property("color").value<QColor>();
    const QColor face =
        search->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    auto contrast = [](QColor a, QColor b) {
        auto lum = [](QColor c) {
            auto ch = [](double v) {
                return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const double x = lum(a), y = lum(b);
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    };
    // Readable, and plainly a hint beside what the user types.
    EXPECT_GE(contrast(placeholder, face), 3.0);
    EXPECT_LT(contrast(placeholder, face), contrast(typed, face) * 0.75)
        << placeholder.name().toStdString() << " beside " << typed.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, SearchPlaceholder, testing::Values(dark, light),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == dark ? "dark" : "light";
                         });

} // namespace screenlooks

#endif
