// Every screen of the walk's scene (walk/WalkScene.hpp), dark and light, in the smallest window
// (800x600) and on a large screen (2560x1440), shows its texts whole where a user reads them:
// no text runs past the window's edge or the edge of the panel that holds it, no text is drawn
// over another, and no text is elided while the row it sits in has room for all of it. Each
// shot's picture is written under the build tree's pictures folder to be looked at. A linked
// machine's multiplexer section, which the walk's offline machine has none of, is shown over
// tolvand and the stand-in multiplexer.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/administration/ui/AdministrationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/walk/ControlWalk.hpp"
#include "app/walk/WalkScene.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <map>
#include <memory>
#include <sstream>

namespace screenfit {

/// What a text item shows and where, in the window's coordinates.
struct ShownText {
    QQuickItem* item = nullptr;
    QString text;
    /// Where its glyphs are drawn, clipped by every clipping panel above it.
    QRectF painted;
    /// The same before the clipping.
    QRectF whole;
    /// The clipping panel nearest above it, in the window's coordinates; the window when none.
    QRectF holder;
    /// Whether it sits in a popup's layer (over the window's screens).
    bool overlaid = false;
};

bool shown(QQuickItem* item) {
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (!up->isVisible() || up->opacity() < 0.05)
            return false;
    return true;
}

QRectF glyphRect(QQuickItem* item) {
    const double width = item->property("paintedWidth").toDouble();
    const double height = item->property("paintedHeight").toDouble();
    const int horizontal = item->property("effectiveHorizontalAlignment").toInt();
    const int vertical = item->property("verticalAlignment").toInt();
    double x = 0;
    if (horizontal & Qt::AlignRight)
        x = item->width() - width;
    else if (horizontal & Qt::AlignHCenter)
        x = (item->width() - width) / 2;
    double y = 0;
    if (vertical & Qt::AlignBottom)
        y = item->height() - height;
    else if (vertical & Qt::AlignVCenter)
        y = (item->height() - height) / 2;
    return item->mapRectToScene(QRectF(x, y, width, height));
}

std::vector<ShownText> textsOn(QQuickWindow* window) {
    std::vector<ShownText> out;
    QQuickItem* content = window->contentItem();
    QQuickItem* root = content->parentItem() ? content->parentItem() : content;
    const QRectF all(0, 0, window->width(), window->height());
    windowtest::window_rig::collect(root, [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() < 0.05)
            return true;
        if (!item->inherits("QQuickText"))
            return false;
        ShownText text;
        text.item = item;
        text.text = item->property("text").toString();
        if (text.text.trimmed().isEmpty() || !shown(item))
            return true;
        text.whole = glyphRect(item);
        text.painted = text.whole & all;
        text.holder = all;
        bool nearest = true;
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            if (QString(up->metaObject()->className()).startsWith("QQuickOverlay"))
                text.overlaid = true;
            if (!up->clip())
                continue;
            const QRectF clip = up->mapRectToScene(up->boundingRect());
            text.painted &= clip;
            if (nearest)
                text.holder = clip & all;
            nearest = false;
        }
        if (text.painted.width() >= 1 && text.painted.height() >= 1)
            out.push_back(text);
        return true;
    });
    return out;
}

std::string describe(const ShownText& text) {
    std::ostringstream out;
    QString shortText = text.text.simplified();
    if (shortText.size() > 50)
        shortText = shortText.left(47) + "...";
    out << windowwalk::sourceOf(text.item) << " \"" << shortText.toStdString() << "\" at "
        << text.whole.x() << "," << text.whole.y() << " " << text.whole.width() << "x"
        << text.whole.height();
    return out.str();
}

/// Texts that run past the edge of the window or of the panel that clips them, sideways: a
/// line cut off there. (Up and down, a list scrolls its rows past its edges.)
std::vector<std::string> cutTexts(const std::vector<ShownText>& texts) {
    std::vector<std::string> out;
    for (const ShownText& text : texts) {
        const bool pastLeft = text.whole.left() < text.holder.left() - 1.5;
        const bool pastRight = text.whole.right() > text.holder.right() + 1.5;
        // A text that is mostly out of its panel sideways is a row scrolled aside, as a table
        // that scrolls does; cut is the one whose start shows.
        if ((pastLeft || pastRight) && text.painted.width() > text.whole.width() * 0.3)
            out.push_back(describe(text));
    }
    return out;
}

/// Controls (buttons, pickers, fields) that run past the side of the panel that clips them: an
/// edge or an arrow cut off. One mostly out of its panel is scrolled aside, not cut.
std::vector<std::string> controlsCut(QQuickWindow* window) {
    std::vector<std::string> out;
    QQuickItem* content = window->contentItem();
    const QRectF all(0, 0, window->width(), window->height());
    windowtest::window_rig::collect(
        content->parentItem() ? content->parentItem() : content, [&](QQuickItem* item) {
            if (!item->isVisible() || item->opacity() < 0.05)
                return true;
            if (!item->inherits("QQuickControl") || item->inherits("QQuickPopupItem") ||
                !shown(item))
                return false;
            const QRectF rect = item->mapRectToScene(item->boundingRect());
            QRectF holder = all;
            for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
                if (up->clip()) {
                    holder = up->mapRectToScene(up->boundingRect()) & all;
                    break;
                }
            const QRectF inside = rect & holder;
            if (rect.width() < 4 || inside.width() < rect.width() * 0.5)
                return false;
            if (rect.left() < holder.left() - 1.5 || rect.right() > holder.right() + 1.5) {
                std::ostringstream where;
                where << windowwalk::sourceOf(item) << " " << item->objectName().toStdString()
                      << " at " << rect.x() << "," << rect.y() << " " << rect.width() << "x"
                      << rect.height() << " in a panel to " << holder.right();
                out.push_back(where.str());
            }
            return false;
        });
    return out;
}

/// Text fields the user is not typing in whose value is scrolled aside, its first letters cut
/// at the field's left edge.
std::vector<std::string> fieldsShowingTheirEnd(QQuickWindow* window) {
    std::vector<std::string> out;
    QQuickItem* content = window->contentItem();
    windowtest::window_rig::collect(
        content->parentItem() ? content->parentItem() : content, [&](QQuickItem* item) {
            if (!item->isVisible() || item->opacity() < 0.05)
                return true;
            if (!item->inherits("QQuickTextInput"))
                return false;
            if (item->hasActiveFocus() || !shown(item) ||
                item->property("text").toString().isEmpty())
                return true;
            QRectF start;
            QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, start),
                                      Q_ARG(int, 0));
            if (start.x() < -0.5)
                out.push_back(windowwalk::sourceOf(item) + " \"" +
                              item->property("text").toString().toStdString() + "\"");
            return true;
        });
    return out;
}

/// Pairs of texts whose glyphs are drawn over each other, neither in a popup over the other.
std::vector<std::string> overlappingTexts(const std::vector<ShownText>& texts) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const ShownText& a = texts[i];
            const ShownText& b = texts[j];
            if (a.overlaid != b.overlaid)
                continue;
            const QRectF both = a.painted & b.painted;
            // Line boxes of neighbouring rows touch; glyphs over glyphs overlap by more.
            if (both.width() > 3 &&
                both.height() > std::min(a.painted.height(), b.painted.height()) * 0.4)
                out.push_back(describe(a) + "  over  " + describe(b));
        }
    return out;
}

/// Texts elided although the panel they sit in has room for the whole text beside them: the
/// text's own width, not its row, is what cut it.
std::vector<std::string> elidedWithRoom(const std::vector<ShownText>& texts) {
    std::vector<std::string> out;
    for (const ShownText& text : texts) {
        if (!text.item->property("truncated").toBool())
            continue;
        const double wanted = text.item->property("implicitWidth").toDouble();
        const double room = text.holder.right() - text.whole.left();
        if (wanted <= room)
            out.push_back(describe(text) + ": needs " + std::to_string(int(wanted)) +
                          ", has room for " + std::to_string(int(room)));
    }
    return out;
}

/// The popups and menus open in the window that run past one of its edges: a control the user
/// cannot reach, a panel cut off.
std::vector<std::string> popupsOutside(QQuickWindow* window) {
    std::vector<std::string> out;
    const QRectF all(0, 0, window->width(), window->height());
    windowtest::window_rig::collect(
        window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                            : window->contentItem(),
        [&](QQuickItem* item) {
            if (!item->isVisible())
                return true;
            if (!item->inherits("QQuickPopupItem"))
                return false;
            const QRectF rect = item->mapRectToScene(item->boundingRect());
            if (!all.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect)) {
                std::ostringstream where;
                const QObject* popup = item->parent();
                where << windowwalk::sourceOf(item) << " "
                      << (popup ? popup->objectName().toStdString() : std::string()) << " at "
                      << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
                out.push_back(where.str());
            }
            return true;
        });
    return out;
}

struct Shot {
    std::string screen;
    std::string theme;
    QSize size;
    std::string name() const {
        return screen + "-" + (theme == dark ? "dark" : "light") + "-" +
               std::to_string(size.width()) + "x" + std::to_string(size.height());
    }
    static inline const std::string dark = "one-dark-darker";
    static inline const std::string light = "github-light";
};

void PrintTo(const Shot& shot, std::ostream* out) {
    *out << shot.name();
}

/// A linked machine's multiplexer section with its plugins open, each with its log and actions:
/// the walk's machine is offline, so this one is shown over tolvand and the stand-in multiplexer.
const std::string machineSection = "settings_panex_plugins";

std::vector<Shot> shots() {
    std::vector<Shot> out;
    std::vector<std::string> names;
    for (const walkscene::Screen& screen : walkscene::screens())
        names.push_back(screen.name);
    names.push_back(machineSection);
    for (const std::string& name : names)
        for (const std::string& theme : {Shot::dark, Shot::light})
            for (QSize size : {QSize(800, 600), QSize(2560, 1440)})
                out.push_back({name, theme, size});
    return out;
}

/// Links the window to the system's daemon; whether the machine connected.
bool link(windowtest::WindowRig& rig, e2e::System& system) {
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, tolvan::Endpoint::local(system.daemon().socket()));
    return rig.open() && rig.settleUntil(
                             [&] {
                                 tolvan::MachineState* m = rig.fleet().machine(machine);
                                 return m && m->connected();
                             },
                             60);
}

/// The multiplexer's settings with the machine's plugins open, scrolled to them.
bool showPlugins(windowtest::WindowRig& rig, const std::string& machine) {
    tolvan::SettingsRequests::askCategory(rig.fleet(), "panex");
    rig.fleet().setScreen(tolvan::Screen::settings);
    QQuickItem* page = rig.item("settings-page");
    // The section's four loads answer in any order: each moves the rows below it.
    for (const char* loaded :
         {"0.9.5 · protocol 22", "Integrations (4)", "Agent detection (7)", "Plugins (2)"})
        if (!page || !rig.settleUntil([&] { return rig.visibleText(loaded); }, 30)) {
            ADD_FAILURE() << "the section did not show " << loaded;
            return false;
        }
    // Opened through the section's model: this shot judges how it stands, the window test of
    // the section clicks its way there.
    tolvan::AdministrationViewModel& admin = rig.models().administration();
    const QString name = QString::fromStdString(machine);
    admin.toggleGroup(name, "plugins");
    admin.toggleLog(name, "git-tools");
    admin.toggleActions(name, "git-tools");
    if (!rig.settleUntil([&] { return rig.visibleText("No log entries."); }, 30) ||
        !rig.settleUntil([&] { return rig.visible("panex-settings-plugin-run-git-tools-status"); },
                         30)) {
        ADD_FAILURE() << "the plugin's log and actions did not open";
        return false;
    }
    // Scrolled to put the plugins near the page's top.
    QQuickItem* group = rig.item("panex-settings-plugins-" + machine);
    if (!group)
        return false;
    const double top = group->mapToItem(page, QPointF(0, 0)).y();
    const double end = std::max(0.0, page->property("contentHeight").toDouble() - page->height());
    page->setProperty("contentY",
                      std::clamp(page->property("contentY").toDouble() + top - 20, 0.0, end));
    rig.settle(0.3);
    return true;
}

class Window {
public:
    explicit Window(const Shot& shot) {
        if (shot.screen != machineSection) {
            ok = walkscene::open(rig);
            return;
        }
        system = std::make_unique<e2e::System>(
            std::vector<e2e::PaneSpec>{{"shell", {"sh", "-c", "sleep 600"}}}, 4, 1);
        ok = link(rig, *system);
    }
    bool show(const Shot& shot) {
        rig.window()->resize(shot.size);
        if (shot.theme != theme) {
            rig.models().settings().save("appearance.theme", QString::fromStdString(shot.theme));
            theme = shot.theme;
        }
        rig.settle(0.2);
        const bool up = system ? showPlugins(rig, system->daemon().machine())
                               : walkscene::screen(shot.screen).show(rig, props, 30);
        if (!up || rig.window()->size() != shot.size)
            return false;
        QTest::mouseMove(rig.window(), QPoint(-20, -20));
        windowwalk::madeWhole(rig);
        QImage last = rig.window()->grabWindow();
        for (int n = 0; n < 50; ++n) {
            rig.settle(0.1);
            QImage now = rig.window()->grabWindow();
            if (windowwalk::differingPixels(last, now, QImage()) == 0)
                break;
            last = now;
        }
        return true;
    }
    std::unique_ptr<e2e::System> system;
    windowtest::WindowRig rig;
    walkscene::Props props;
    bool ok = false;
    std::string theme = Shot::dark;
};

class ScreenFit : public testing::TestWithParam<Shot> {};

TEST_P(ScreenFit, TextsShowWhole) {
    const Shot& shot = GetParam();
    // Each shot has a window of its own: a screen brought up over another keeps what that one
    // left (a popup closing, a page scrolled).
    Window window(shot);
    ASSERT_TRUE(window.ok);
    ASSERT_TRUE(window.show(shot)) << shot.name() << " did not come up";
    QDir().mkpath(QString(TOLVAN_BINARY_DIR) + "/pictures");
    window.rig.picture("pictures/fit-" + shot.name() + ".png");
    const std::vector<ShownText> texts = textsOn(window.rig.window());
    EXPECT_TRUE(cutTexts(texts).empty()) << shot.name() << ": cut at an edge:\n"
                                         << testing::PrintToString(cutTexts(texts));
    EXPECT_TRUE(overlappingTexts(texts).empty()) << shot.name() << ": texts over texts:\n"
                                                 << testing::PrintToString(overlappingTexts(texts));
    EXPECT_TRUE(controlsCut(window.rig.window()).empty())
        << shot.name() << ": controls cut at an edge:\n"
        << testing::PrintToString(controlsCut(window.rig.window()));
    EXPECT_TRUE(fieldsShowingTheirEnd(window.rig.window()).empty())
        << shot.name() << ": fields whose start is cut:\n"
        << testing::PrintToString(fieldsShowingTheirEnd(window.rig.window()));
    EXPECT_TRUE(popupsOutside(window.rig.window()).empty())
        << shot.name() << ": past the window's edge:\n"
        << testing::PrintToString(popupsOutside(window.rig.window()));
    EXPECT_TRUE(elidedWithRoom(texts).empty()) << shot.name() << ": elided:\n"
                                               << testing::PrintToString(elidedWithRoom(texts));
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFit, testing::ValuesIn(shots()),
                         [](const testing::TestParamInfo<Shot>& info) {
                             std::string name;
                             for (char c : info.param.name())
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace screenfit

#endif
