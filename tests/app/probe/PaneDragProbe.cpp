// Carries a pane between the main window and a pop-out window with a real pointer: both windows on
// the X display in DISPLAY (the xcb platform, no window manager), over the machine tolvand
// serves on the socket given, the X pointer pressed and moved through the XTest extension as a
// mouse would. Both windows are about 800x600. The main window shows the pane that is alone in
// its tab; the pop-out shows the pane's space. Four carries:
//   refused  the lone pane, by the main window's strip past the pop-out's button of the other
//            tab (it rings) onto the pane's own cell there (no zone lights) and let go: nobody
//            takes it and, the pointer being inside a window of the app, nothing opens;
//   fresh    a pane of the other tab, by its cell's strip in the pop-out onto the pop-out's
//            new-tab button (it rings) and let go: that pane gets a tab of its own;
//   moved    the lone pane, by the main window's strip onto the other tab's button and let go:
//            the pane moves into that tab;
//   back     the lone pane, by its cell's strip in the pop-out onto the right edge of another
//            pane's cell in the main window (its right half lights) and let go: it docks there.
// The drag's picture under the pointer is read too: on this X server no compositing manager
// runs, so its capsule must stand on the window's colour, not on clear pixels the server shows
// white; once the probe claims the compositing manager's selection, a new picture is clear
// again around the capsule.
// Prints what it saw, one "key value" a line, and writes pictures of the whole screen into the
// folder given while the fresh drag hovers the new-tab button (canvas-pane-drag-new-tab.png),
// the moved one the tab button (canvas-pane-drag-between-windows.png) and the last the lit
// half (canvas-pane-drag-back.png). Exits 0 once the fleet's snapshot shows the pane docked, 1
// at the first step that did not happen in time (named on the output), 2 on bad usage or
// without an X display.
// Usage: pane_drag_probe <tolvand socket> <machine> <picture folder>

#include "MainWindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/DockedRight.hpp"
#include "app/canvas/PaneDrag.hpp"
#include "app/canvas/ui/PaneDrops.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/conversation/ConversationFeeds.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/onboarding/FeedbackMotion.hpp"
#include "app/settings/ui/ControlStyle.hpp"
#include "app/terminal/ui/ScreenFonts.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// Fontconfig keeps the font sets Qt's font database asks for, and the session bus library its
// buffers, until the process ends; GLib (Qt's event loop) keeps state per thread, freed only as
// the thread ends, which a thread still ending at exit shows as leaked now and then. They are
// not this program's leaks. Qt's font database on X11 makes one font engine for a fallback
// family (the colour emoji font the app puts first) outside the font cache that frees the others
// at exit: one engine with its face and glyph caches, whatever the program draws.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n"
           "leak:QFontconfigDatabase::fontEngine\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

using namespace tolvan;

/// Steps run one after another from the event loop's timers, which keep running inside the
/// platform's drag loop (a step cannot wait in a loop of its own: the drag starts inside it and
/// would hold it until the pointer lets go).
class Steps {
public:
    using Check = std::function<bool()>;

    /// Runs `act`, then lets the event loop run `pauseMs` before the next step.
    void act(std::function<void()> act, int pauseMs = 0) {
        steps_.push_back({{}, nullptr, 0, std::move(act), pauseMs});
    }
    /// Waits until `ready` holds; the run fails, naming `what`, after `seconds` without.
    void wait(std::string what, Check ready, double seconds) {
        steps_.push_back({std::move(what), std::move(ready), seconds, nullptr, 0});
    }
    /// Runs the steps; `done` hears the first that failed ("" when none did).
    void start(std::function<void(const std::string& failed)> done) {
        done_ = std::move(done);
        QTimer::singleShot(0, [this] { next(); });
    }

private:
    struct Step {
        std::string what;
        Check ready;
        double seconds;
        std::function<void()> act;
        int pauseMs;
    };

    void next() {
        if (steps_.empty()) {
            done_("");
            return;
        }
        Step& step = steps_.front();
        if (step.act) {
            const int pause = step.pauseMs;
            std::function<void()> act = std::move(step.act);
            steps_.pop_front();
            act();
            QTimer::singleShot(pause, [this] { next(); });
            return;
        }
        if (!waiting_) {
            waiting_ = true;
            since_.start();
        }
        if (step.ready()) {
            waiting_ = false;
            steps_.pop_front();
            QTimer::singleShot(0, [this] { next(); });
        } else if (since_.elapsed() > step.seconds * 1000) {
            const std::string what = step.what;
            steps_.clear();
            done_(what);
        } else {
            QTimer::singleShot(20, [this] { next(); });
        }
    }

    std::deque<Step> steps_;
    bool waiting_ = false;
    QElapsedTimer since_;
    std::function<void(const std::string&)> done_;
};

/// A visible item of that objectName in `window`, its overlays included; nullptr when none is.
QQuickItem* visibleIn(QQuickWindow* window, const std::string& name) {
    if (!window)
        return nullptr;
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName().toStdString() == name)
            return item;
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children)
            if (QQuickItem* found = find(child))
                return found;
        return nullptr;
    };
    QQuickItem* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                           : window->contentItem();
    return find(root);
}

/// The point at (`fx`, `fy`) of the item's size, in screen coordinates.
QPoint onScreen(QQuickItem* item, double fx, double fy) {
    return item->mapToGlobal(QPointF(item->width() * fx, item->height() * fy)).toPoint();
}

/// The X server's pointer, moved and pressed as the mouse would through XTest.
class Pointer {
public:
    explicit Pointer(Display* display) : display_(display) {}
    void moveTo(QPoint at) {
        XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
        XFlush(display_);
        at_ = at;
    }
    void button(bool down) {
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XFlush(display_);
        down_ = down;
    }
    bool down() const { return down_; }
    QPoint at() const { return at_; }

private:
    Display* display_;
    QPoint at_;
    bool down_ = false;
};

/// What the probe learns of the machine once the fleet shows both tabs: the pane alone in its
/// tab, that tab, the other tab (of four panes), that tab's last pane and its first (which gets
/// a tab of its own) and the space.
struct Scene {
    std::string lone, loneTab, otherTab, onto, fresh, space;

    bool read(const Fleet& fleet, const std::string& machine) {
        const MachineState* state = fleet.machine(machine);
        if (!state || !state->snapshot() || !state->snapshot()->layouts)
            return false;
        const std::vector<TabLayout>& layouts = *state->snapshot()->layouts;
        if (layouts.size() != 2)
            return false;
        const TabLayout* one = nullptr;
        const TabLayout* four = nullptr;
        for (const TabLayout& layout : layouts)
            (layout.panes.size() == 1 ? one : four) = &layout;
        if (!one || !four || four->panes.size() != 4)
            return false;
        lone = one->panes.front().paneID;
        loneTab = one->tabID;
        otherTab = four->tabID;
        onto = four->panes.back().paneID;
        fresh = four->panes.front().paneID;
        space = one->workspaceID;
        return true;
    }
};

/// The warnings of the title strip's drag view so far (a binding loop of its drag, say); every
/// message still goes where Qt sends it.
int sourceWarnings = 0;
QtMessageHandler qtHandler = nullptr;
void countSourceWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.contains("PaneDragSource.qml"))
        ++sourceWarnings;
    if (qtHandler)
        qtHandler(type, context, text);
}

std::optional<std::string> tabOf(const Fleet& fleet, const AgentRef& ref) {
    if (std::optional<PanexAgent> agent = fleet.agent(ref))
        return agent->tabID;
    return std::nullopt;
}

/// Whether the fleet's layout of the tab has `moved` docked right of `beside`.
bool dockedRight(const Fleet& fleet, const std::string& machine, const std::string& tab,
                 const std::string& moved, const std::string& beside) {
    std::optional<TabLayout> layout = fleet.layout(machine, tab);
    return layout && canvastest::dockedRight(*layout, moved, beside);
}

/// The whole screen (every window and the drag's picture under the pointer).
QImage wholeScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

/// `shot` saved as `file`: its size, or "unsaved".
std::string saved(const QImage& shot, const std::string& file) {
    return shot.save(QString::fromStdString(file))
               ? std::to_string(shot.width()) + "x" + std::to_string(shot.height())
               : "unsaved";
}

/// The first item at or under `root` of that objectName, shown or not; nullptr when none is.
QQuickItem* under(QQuickItem* root, const std::string& name) {
    if (!root)
        return nullptr;
    if (root->objectName().toStdString() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = under(child, name))
            return found;
    return nullptr;
}

/// What a pixel shows against the colour the capsule should stand on: "window" when it is
/// that colour, "clear" when it is transparent, else its name.
std::string groundOf(QColor pixel, QColor window) {
    if (pixel.alpha() == 0)
        return "clear";
    if (std::abs(pixel.red() - window.red()) <= 6 &&
        std::abs(pixel.green() - window.green()) <= 6 &&
        std::abs(pixel.blue() - window.blue()) <= 6)
        return "window";
    return pixel.name(QColor::HexArgb).toStdString();
}

/// The near-white pixels of `shot` in the box of `size` centred on `at`, 4 pixels wider on
/// every side for where the platform hangs a drag's picture from the pointer.
int whiteAround(const QImage& shot, QPoint at, QSize size) {
    const QRect box =
        QRect(at - QPoint(size.width() / 2 + 4, size.height() / 2 + 4), size + QSize(8, 8)) &
        shot.rect();
    int white = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            white += c.red() > 240 && c.green() > 240 && c.blue() > 240;
        }
    return white;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: pane_drag_probe <tolvand socket> <machine> <picture folder>\n");
        return 2;
    }
    const std::string socket = argv[1], machine = argv[2], pictures = argv[3];
    // Drawn as the app draws, by Qt Quick's software renderer: on OpenGL this Qt's text drawing
    // writes past its glyph buffer for the colour emoji font's glyphs, and the probe crashed.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    benchrig::MainWindowRig rig(
        "pane_drag_probe",
        [&](Fleet& fleet, const std::string& dir) {
            fleet.commands.keepCommands(dir + "/command-outbox.sqlite");
            // As the app does: every agent pane's conversation is fed.
            ConversationFeeds::install(fleet);
            fleet.add(machine, Endpoint::local(socket));
        },
        "xcb");
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    qtHandler = qInstallMessageHandler(countSourceWarnings);
    ControlStyle::use();
    ScreenFonts::install();
    FeedbackMotion::claimLaunchMoment();
    std::unique_ptr<PopOutWindows> popOuts;
    if (!rig.load([&](QQmlApplicationEngine& engine) {
            popOuts = std::make_unique<PopOutWindows>(*rig.fleet, engine,
                                                      QUrl("qrc:/Tolvan/Canvas/PopOutWindow.qml"));
            popOuts->install(rig.models->popOutProperties());
        })) {
        std::printf("failed the main window loads\n");
        return 1;
    }
    auto* paneDrops =
        qobject_cast<PaneDropsModel*>(rig.window->property("paneDrops").value<QObject*>());
    if (!paneDrops) {
        std::printf("failed the main window has no pane drops\n");
        return 1;
    }
    // The fleet's own work (replies, snapshots) runs on its queue, here between Qt's events.
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] { rig.main->runFor(0); });
    pump.start(5);

    Pointer pointer(x11->display());
    Scene scene;
    QQuickWindow* popped = nullptr;
    auto report = [](const std::string& key, const std::string& value) {
        std::printf("%s %s\n", key.c_str(), value.c_str());
        std::fflush(stdout);
    };
    auto yes = [](bool b) { return std::string(b ? "1" : "0"); };
    auto heading = [&] { return visibleIn(rig.window, "pane-heading-drag"); };
    auto popOutStrip = [&] { return visibleIn(popped, "pane-cell-title-" + scene.lone); };
    using Strip = std::function<QQuickItem*()>;
    // Whether the strip lifts its pane (the lone one unless named) as the desktop's drag.
    auto liftedBy = [&](Strip strip, const std::string* pane = nullptr) {
        return [&machine, &scene, strip, pane] {
            QQuickItem* item = strip();
            return item && item->property("lifted").toBool() &&
                   PaneDragging::draggedPane == AgentRef{machine, pane ? *pane : scene.lone};
        };
    };
    auto lifted = liftedBy(heading);
    auto ring = [&] { return visibleIn(popped, "tab-drop-" + scene.otherTab) != nullptr; };

    Steps steps;
    steps.wait(
        "the fleet shows the machine's two tabs", [&] { return scene.read(*rig.fleet, machine); },
        60);
    steps.act([&] {
        report("pane", scene.lone);
        report("from", scene.loneTab);
        report("into", scene.otherTab);
        report("onto", scene.onto);
        report("fresh.pane", scene.fresh);
        report("space", scene.space);
        rig.window->setPosition(0, 0);
        rig.window->resize(800, 600);
        rig.fleet->show({machine, scene.lone});
        CanvasController::openPopOut (*rig.fleet)(PopOuts::Space{machine, scene.space});
    });
    steps.wait(
        "the pop-out window opens", [&] { return popOuts->windows().size() == 1; }, 30);
    steps.act([&] {
        popped = popOuts->windows().front();
        popped->setPosition(1000, 40);
        popped->resize(800, 600);
    });
    steps.wait(
        "the pop-out shows the tab strip and the main window the lone pane's strip",
        [&] {
            return popped->isExposed() && popped->position() == QPoint(1000, 40) &&
                   visibleIn(popped, "tab-" + scene.otherTab) && heading() &&
                   heading()->width() > 100;
        },
        30);
    // The pinned space shows the lone pane's tab, whose cell is where the first drag lets go.
    steps.act([&] {
        if (!visibleIn(popped, "pane-cell-" + scene.lone))
            popOuts->model(popped)->clickTab(QString::fromStdString(scene.loneTab));
    });
    steps.wait(
        "the pop-out shows the lone pane's cell",
        [&] { return visibleIn(popped, "pane-cell-" + scene.lone) != nullptr; }, 30);
    // Both windows have drawn what they show before the pointer comes.
    steps.act([] {}, 500);

    // A press on the strip and a few points of movement lift the pane (the preview's picture is
    // taken first, which takes a frame).
    auto lift = [&](const std::string& name, Strip strip, const std::string* pane = nullptr) {
        auto from = std::make_shared<QPoint>();
        steps.act(
            [&pointer, strip, from] {
                *from = onScreen(strip(), 0.3, 0.5);
                pointer.moveTo(*from);
            },
            100);
        steps.act([&pointer] { pointer.button(true); }, 100);
        for (int i = 1; i <= 4; ++i)
            steps.act([&pointer, from, i] { pointer.moveTo(*from + QPoint(3 * i, 2 * i)); }, 40);
        steps.wait(name + ": the pane is lifted", liftedBy(strip, pane), 10);
    };
    // The drag the strip lifted, which stands on its window beside the label it carries.
    auto liftedDrag = [](Strip strip) -> QQuickItem* {
        QQuickItem* label = strip() ? strip()->property("carrier").value<QQuickItem*>() : nullptr;
        return label ? label->parentItem() : nullptr;
    };
    // What the strip's drag picture shows at its corner (outside the capsule, which rounds off
    // its whole height), reported as `key`: the preview taken as the strip takes it.
    auto readPicture = [&](const std::string& key, Strip strip) {
        auto grab = std::make_shared<QSharedPointer<QQuickItemGrabResult>>();
        steps.act([strip, grab, liftedDrag] {
            if (QQuickItem* preview = under(liftedDrag(strip), "pane-drag-preview"))
                *grab = preview->grabToImage();
        });
        steps.wait(
            key + ": the drag's picture is taken",
            [grab] { return *grab && !(*grab)->image().isNull(); }, 10);
        steps.act([&report, key, strip, grab] {
            report(key, groundOf((*grab)->image().pixelColor(2, 2), strip()->window()->color()));
        });
    };
    // The pressed pointer in steps from where it is to `target`, read at each step: the items
    // move as the windows lay out.
    auto glide = [&](std::function<QPoint()> target) {
        auto start = std::make_shared<QPoint>();
        steps.act([&pointer, start] { *start = pointer.at(); });
        constexpr int count = 16;
        for (int i = 1; i <= count; ++i)
            steps.act([&pointer, start, target,
                       i] { pointer.moveTo(*start + (target() - *start) * i / count); },
                      30);
    };
    auto overButton = [&] {
        return onScreen(visibleIn(popped, "tab-" + scene.otherTab), 0.5, 0.5);
    };
    auto overOwnCell = [&] {
        return onScreen(visibleIn(popped, "pane-cell-" + scene.lone), 0.5, 0.6);
    };

    // The refused drop: past the button (it rings: the drag reaches the pop-out), onto the
    // pane's own cell, let go.
    lift("refused", heading);
    glide(overButton);
    steps.wait("refused: the button under the pane rings", ring, 10);
    steps.act([&] { report("refused.ringed", "1"); });
    glide(overOwnCell);
    steps.wait(
        "refused: the ring goes once the pane leaves the button", [&] { return !ring(); }, 10);
    // Long enough for a zone to fade in (it takes a tenth of a second) if one were offered.
    steps.act([] {}, 600);
    steps.act([&] {
        report("refused.lifted", yes(lifted()));
        report("capsule.seeThrough", yes(paneDrops->dragPicturesSeeThrough()));
        report("capsule.filled", yes(liftedDrag(heading)->property("cornersFilled").toBool()));
        report("refused.zone", yes(visibleIn(popped, "pane-drop-zone-" + scene.lone) != nullptr));
    });
    readPicture("capsule.corner", heading);
    steps.act([&] { pointer.button(false); });
    steps.wait(
        "refused: the drag ends", [&] { return !heading() || !lifted(); }, 10);
    // A pop-out of the pane, were the release taken for one outside the windows, opens within
    // this.
    steps.act([] {}, 1500);
    steps.act([&] {
        report("refused.windows", std::to_string(popOuts->windows().size()));
        report("refused.dragging", yes(PaneDragging::draggedPane.has_value()));
        report("refused.tab", tabOf(*rig.fleet, {machine, scene.lone}).value_or("none"));
    });

    // A pane gets a tab of its own: the pop-out shows the other tab, whose first pane its cell's
    // strip carries onto the pop-out's new-tab button (it rings) and lets go there.
    auto freshStrip = [&] { return visibleIn(popped, "pane-cell-title-" + scene.fresh); };
    auto freshLifted = liftedBy(freshStrip, &scene.fresh);
    auto newTabRing = [&] { return visibleIn(popped, "new-tab-drop") != nullptr; };
    // The tab the fleet has the fresh pane alone in, when that is a new tab of the space.
    auto freshTab = [&]() -> std::optional<std::string> {
        std::optional<PanexAgent> agent = rig.fleet->agent({machine, scene.fresh});
        if (!agent || agent->workspaceID != scene.space || agent->tabID == scene.loneTab ||
            agent->tabID == scene.otherTab)
            return std::nullopt;
        std::optional<TabLayout> layout = rig.fleet->layout(machine, agent->tabID);
        if (!layout || layout->panes.size() != 1)
            return std::nullopt;
        return agent->tabID;
    };
    steps.act([&] { popOuts->model(popped)->clickTab(QString::fromStdString(scene.otherTab)); });
    steps.wait(
        "fresh: the pop-out shows the other tab's cells",
        [&] { return freshStrip() != nullptr && !newTabRing(); }, 30);
    steps.act([] {}, 500);
    lift("fresh", freshStrip, &scene.fresh);
    glide([&] { return onScreen(visibleIn(popped, "new-tab"), 0.5, 0.5); });
    steps.wait("fresh: the new-tab button under the pane rings", newTabRing, 10);
    // The window draws the ring before the picture.
    steps.act([] {}, 300);
    steps.act([&] {
        report("fresh.lifted", yes(freshLifted()));
        report("fresh.ringed", "1");
        report("fresh.picture", saved(wholeScreen(), pictures + "/canvas-pane-drag-new-tab.png"));
        pointer.button(false);
    });
    steps.wait(
        "fresh: the drag ends", [&] { return !freshLifted(); }, 10);
    steps.wait(
        "fresh: the fleet shows the pane alone in a new tab of the space",
        [&] { return freshTab().has_value(); }, 60);
    // A second move, were the drop taken twice, goes out within this.
    steps.act([] {}, 1500);
    steps.act([&] {
        report("fresh.windows", std::to_string(popOuts->windows().size()));
        report("fresh.unringed", yes(!newTabRing()));
        report("fresh.dragging", yes(PaneDragging::draggedPane.has_value()));
        report("fresh.tab", freshTab().value_or("none"));
        // The pop-out's tab click selected a pane of the other tab: the main window shows the
        // lone pane again.
        rig.fleet->show({machine, scene.lone});
    });
    steps.wait(
        "the main window shows the lone pane's strip again",
        [&] {
            return heading() && heading()->width() > 100 &&
                   heading()->property("pane").toString().toStdString() == scene.lone;
        },
        30);
    steps.act([] {}, 500);

    // The move: onto the button, a picture of the drag over it, let go.
    lift("moved", heading);
    glide(overButton);
    steps.wait("moved: the button under the pane rings", ring, 10);
    steps.act([] {}, 300);
    steps.act([&] {
        report("moved.lifted", yes(lifted()));
        const QImage shot = wholeScreen();
        report("moved.picture", saved(shot, pictures + "/canvas-pane-drag-between-windows.png"));
        // The drag's picture hangs from the pointer by its hot spot: the screen about it shows
        // no white.
        auto* label = heading()->property("carrier").value<QQuickItem*>();
        const QPoint hotSpot =
            QQmlProperty(label, "Drag.hotSpot", qmlContext(label)).read().toPointF().toPoint();
        const QPoint middle =
            pointer.at() - hotSpot + QPoint(int(label->width() / 2), int(label->height() / 2));
        report("capsule.white", std::to_string(whiteAround(shot, middle, label->size().toSize())));
        pointer.button(false);
    });
    steps.wait(
        "moved: the drag ends", [&] { return !heading() || !lifted(); }, 10);
    steps.wait(
        "moved: the fleet shows the pane in the other tab",
        [&] {
            return tabOf(*rig.fleet, {machine, scene.lone}) == scene.otherTab;
        },
        60);
    // A second move, were the drop taken twice, goes out within this.
    steps.act([] {}, 1500);
    steps.act([&] {
        report("moved.windows", std::to_string(popOuts->windows().size()));
        report("landed", tabOf(*rig.fleet, {machine, scene.lone}).value_or("none"));
    });

    // And back: the pop-out, now showing the tab the pane moved into, carries it by its cell's
    // strip onto the right edge of the tab's last pane's cell in the main window (the pane is
    // not there yet: the move into the tab split the tab's focused pane).
    auto ontoCell = [&] { return visibleIn(rig.window, "canvas-cell-" + scene.onto); };
    auto ontoZone = [&] {
        QQuickItem* lit = visibleIn(rig.window, "pane-drop-zone-" + scene.onto);
        return lit ? lit->property("zone").toString().toStdString() : std::string();
    };
    // The pop-out may still show the fresh pane's tab: it shows the one the pane moved into.
    steps.act([&] {
        if (!popOutStrip())
            popOuts->model(popped)->clickTab(QString::fromStdString(scene.otherTab));
    });
    steps.wait(
        "back: the pop-out shows the pane's cell and the main window the other pane's",
        [&] { return popOutStrip() && ontoCell(); }, 30);
    steps.act([] {}, 500);
    steps.act([&] {
        report("back.before",
               yes(dockedRight(*rig.fleet, machine, scene.otherTab, scene.lone, scene.onto)));
    });
    lift("back", popOutStrip);
    glide([&] { return onScreen(ontoCell(), 0.92, 0.6); });
    steps.wait(
        "back: the main window's cell lights the half under the pointer",
        [&] { return !ontoZone().empty(); }, 10);
    // The highlight's fade-in ends before the picture.
    steps.act([] {}, 300);
    steps.act([&] {
        report("back.lifted", yes(liftedBy(popOutStrip)()));
        report("back.zone", ontoZone());
        report("back.picture", saved(wholeScreen(), pictures + "/canvas-pane-drag-back.png"));
        pointer.button(false);
    });
    steps.wait(
        "back: the drag ends", [&] { return !liftedBy(popOutStrip)(); }, 10);
    steps.wait(
        "back: the fleet shows the pane docked right of the other pane",
        [&] { return dockedRight(*rig.fleet, machine, scene.otherTab, scene.lone, scene.onto); },
        60);
    // The dock's steps, were the drop taken twice, go out again within this.
    steps.act([] {}, 1500);
    steps.act([&] {
        report("back.windows", std::to_string(popOuts->windows().size()));
        report("back.docked",
               yes(dockedRight(*rig.fleet, machine, scene.otherTab, scene.lone, scene.onto)));
    });

    // A compositing manager starts (the probe claims its selection, as one does): the strip's
    // next picture is clear around the capsule again.
    steps.act(
        [&] {
            Display* display = x11->display();
            const Window owner =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
            XSetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False), owner,
                               CurrentTime);
            XSync(display, False);
            report("composited.seeThrough", yes(paneDrops->dragPicturesSeeThrough()));
        },
        100);
    lift("composited", popOutStrip);
    steps.wait(
        "composited: the drag asks again",
        [&] {
            QQuickItem* drag = liftedDrag(popOutStrip);
            return drag && !drag->property("cornersFilled").toBool();
        },
        10);
    readPicture("composited.corner", popOutStrip);
    steps.act([&] {
        report("composited.filled",
               yes(liftedDrag(popOutStrip)->property("cornersFilled").toBool()));
        report("source.warnings", std::to_string(sourceWarnings));
        pointer.button(false);
    });
    steps.wait(
        "composited: the drag ends", [&] { return !liftedBy(popOutStrip)(); }, 10);

    int status = 0;
    steps.start([&](const std::string& failed) {
        if (!failed.empty()) {
            std::printf("failed %s\n", failed.c_str());
            status = 1;
        }
        // A press left down would hold the platform's drag loop (and this program) open.
        if (pointer.down())
            pointer.button(false);
        QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    });
    // Far beyond every step's own bound together: the probe never outlives its test.
    QTimer::singleShot(240'000, [&] {
        std::printf("failed the probe's time ran out\n");
        status = 1;
        if (pointer.down())
            pointer.button(false);
        QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    });
    qApp->exec();
    std::fflush(stdout);
    popOuts.reset();
    return status;
}
