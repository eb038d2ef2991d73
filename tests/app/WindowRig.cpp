#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"

#include "app/EngineHelpers.hpp"

#include "app/canvas/PopOutView.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/conversation/ConversationFeeds.hpp"
#include "app/conversation/artifacts/ui/SecureArtifactPage.hpp"
#include "app/fleet/ui/WindowGlue.hpp"
#include "app/onboarding/FeedbackMotion.hpp"
#include "app/settings/ui/ControlStyle.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/terminal/ui/ScreenFonts.hpp"
#include "core/daemon/LineSocket.hpp"
#include "panex-sim/SimProcess.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#if TOLVAN_WITH_WEBENGINE
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif
#include <QBuffer>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Fontconfig keeps the font sets Qt's font database asks for, and the session bus library its
// buffers, until the process ends; they are not this program's leaks. The browser's engine, GLib
// (Qt's event loop and the engine's) and OpenSSL keep state per thread, freed only when the
// thread ends: a thread of theirs still ending as the process exits shows its blocks as leaked
// now and then (never in a rerun of the same tests). Those libraries are built without frame
// pointers, so such a report stops at their allocator and names no caller a narrower rule could
// match; this program's own objects are allocated outside them and stay checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6WebEngineCore.so\n"
           "leak:libglib-2.0.so\nleak:libcrypto.so\n";
}

namespace windowtest {

namespace {

#if TOLVAN_WITH_WEBENGINE
/// The application is never taken down, nor the browser engine with it: the engine's helpers are
/// ended as the program exits. Made as the program loads, this is among the last things taken
/// down, after every object the tests made and whatever those start on their way out.
struct EngineHelpersEnd {
    ~EngineHelpersEnd() { endEngineHelpers(); }
} engineHelpersEnd;
#endif

} // namespace

namespace window_rig {

/// One application for the whole test program, on the offscreen platform.
void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static std::string runtime = testing::TempDir() + "/window-runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // A desktop-sized screen: the main window opens inside the screen's work area, and the
    // offscreen platform's own screen (800x600) would shrink every test's window to it.
    // Every test program on the machine shares the file: each writes its own copy and renames it
    // into place, so none ever reads one that another is still writing.
    static std::string screens = runtime + "/screens.json";
    const std::string written = screens + "." + std::to_string(::getpid());
    std::ofstream(written) << R"({"screens": [{"name": "rig", "x": 0, "y": 0, "width": 2560,
        "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    std::filesystem::rename(written, screens);
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
#if TOLVAN_WITH_WEBENGINE
    // The browser's web engine is set up before the application; as root (CI) without the
    // engine's own sandbox, which refuses to run as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    tolvan::artifacts::SecureArtifactPage::registerScheme();
    QtWebEngineQuick::initialize();
#endif
    new QApplication(argc, argv);
    // The app's own style: the palette the window tests read is the one the app draws with.
    tolvan::ControlStyle::use();
    tolvan::ScreenFonts::install();
    // The launch moment plays over the first window of a process for its first seconds; in a
    // shuffled run that is any test's window, and its pictures would show the emblem over the
    // state they were taken for. The moment's own tests hold their frames or claim it themselves.
    tolvan::FeedbackMotion::claimLaunchMoment();
}

void collect(QQuickItem* root, const std::function<bool(QQuickItem*)>& visit) {
    if (!root)
        return;
    if (visit(root))
        return;
    // Read through a const list: a loop over the list childItems() returns would detach it from
    // the item's own and copy it, for every item of the tree on every settle.
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children)
        collect(child, visit);
}

} // namespace window_rig

QString readOut(QQuickItem* item) {
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item)) {
        const QString name = accessible->text(QAccessible::Name);
        if (!name.isEmpty())
            return name;
    }
    return item->property("text").toString();
}

std::vector<QQuickItem*> shownItems(QQuickItem* root, const QString& name, const QString& text) {
    std::vector<QQuickItem*> found;
    std::vector<QQuickItem*> stack{root};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible())
            continue;
        if (!name.isEmpty() ? item->objectName() == name
                            : item->property("text").toString().contains(text))
            found.push_back(item);
        for (QQuickItem* child : item->childItems())
            stack.push_back(child);
    }
    return found;
}

std::optional<tolvan::AttentionEntry> entryOffering(const tolvan::Fleet& fleet,
                                                    const std::string& choice) {
    for (const tolvan::AttentionEntry& entry : fleet.queue())
        if (std::find(entry.item.choices.begin(), entry.item.choices.end(), choice) !=
            entry.item.choices.end())
            return entry;
    return std::nullopt;
}

testing::AssertionResult drawsMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double cell = metrics.horizontalAdvance(QChar('W'));
    std::string advances;
    bool even = cell > 0;
    for (const QChar c : {QChar('i'), QChar('W'), QChar('m'), QChar('.')}) {
        const double advance = metrics.horizontalAdvance(c);
        even = even && std::abs(advance - cell) < 0.01;
        advances += " " + QString(c).toStdString() + " " + std::to_string(advance);
    }
    return (even ? testing::AssertionSuccess() : testing::AssertionFailure())
           << QFontInfo(font).family().toStdString() << " draws" << advances;
}

testing::AssertionResult unmarkedMonoInstalled() {
    if (!QFontDatabase::families().contains(unmarkedMono))
        return testing::AssertionFailure()
               << unmarkedMono.toStdString() << " is not in the tests' font set (FONTCONFIG_FILE "
               << (std::getenv("FONTCONFIG_FILE") ? std::getenv("FONTCONFIG_FILE") : "unset")
               << ")";
    if (QFontInfo(QFont(unmarkedMono)).fixedPitch())
        return testing::AssertionFailure()
               << "the font matcher takes " << unmarkedMono.toStdString() << " for monospaced";
    return testing::AssertionSuccess();
}

std::optional<tolvan::TabLayout> simLayout(simtest::SimProcess& sim, const std::string& pane) {
    const auto snapshot = sim.connection().call(panex::SessionSnapshotRequest{}, 10.0).snapshot;
    std::string tab;
    for (const auto& candidate : snapshot.panes)
        if (candidate.paneId == pane)
            tab = candidate.tabId;
    for (const auto& layout : snapshot.layouts) {
        tolvan::TabLayout converted = tolvan::TabLayout::fromSnapshot(layout);
        if (converted.tabID == tab)
            return converted;
    }
    return std::nullopt;
}

QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
    if (!root)
        return nullptr;
    if (match(root))
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findItem(child, match))
            return found;
    return nullptr;
}

std::vector<QQuickItem*> shownNamed(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    if (!root)
        return found;
    window_rig::collect(root, [&](QQuickItem* item) {
        if (!item->isVisible())
            return true;
        if (item->objectName() == name)
            found.push_back(item);
        return false;
    });
    return found;
}

QQuickItem* visibleItemIn(QQuickWindow* window, const std::string& name) {
    QQuickItem* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                           : window->contentItem();
    return findItem(root, [&](QQuickItem* item) {
        return item->isVisible() && item->objectName().toStdString() == name;
    });
}

WindowRig::WindowRig() : main_(std::make_shared<tolvan::ManualMainQueue>()) {
    window_rig::ensureApplication();
    if (const char* old = std::getenv("TOLVAN_DATA_DIR"))
        oldDataDir_ = old;
    ::setenv("TOLVAN_DATA_DIR", (dir() + "/data").c_str(), 1);
    std::ofstream(dir() + "/config.toml") << "";
    fleet_ = std::make_unique<tolvan::Fleet>(tolvan::TolvanConfig(dir() + "/config.toml"), main_,
                                             "here");
    fleet_->openerFactory = [this](const tolvan::Endpoint& endpoint) {
        if (endpoint.socketPath() == "unused")
            return std::make_shared<tolvan::SocketOpener>(dir() + "/nobody.sock");
        return std::make_shared<tolvan::SocketOpener>(endpoint.socketPath());
    };
    fleet_->commands.keepCommands(dir() + "/command-outbox.sqlite");
    // As the app does: every agent pane's conversation is fed.
    tolvan::ConversationFeeds::install(*fleet_);
    fleet_->addObserver([this](tolvan::FleetProperty property) {
        if (models_)
            models_->fleetChanged(property);
    });
}

/// Held links' opens wait here until the rig ends.
struct WindowRig::LinkGate {
    std::mutex lock;
    std::condition_variable released;
    bool open = false; // lock
};

namespace {
class HeldOpener : public tolvan::LineChannelOpener {
public:
    explicit HeldOpener(std::shared_ptr<WindowRig::LinkGate> gate) : gate_(std::move(gate)) {}
    std::shared_ptr<tolvan::LineChannel> open(double) const override {
        std::unique_lock<std::mutex> lock(gate_->lock);
        gate_->released.wait(lock, [&] { return gate_->open; });
        throw tolvan::SocketError::closed();
    }
    std::string label() const override { return "held"; }

private:
    std::shared_ptr<WindowRig::LinkGate> gate_;
};
} // namespace

void WindowRig::holdLinks() {
    if (!linkGate_)
        linkGate_ = std::make_shared<LinkGate>();
    fleet_->openerFactory = [gate = linkGate_](const tolvan::Endpoint&) {
        return std::make_shared<HeldOpener>(gate);
    };
}

WindowRig::~WindowRig() {
    close();
    // The fleet waits for its links' threads as it ends: a held open must end first.
    if (linkGate_) {
        std::lock_guard<std::mutex> lock(linkGate_->lock);
        linkGate_->open = true;
        linkGate_->released.notify_all();
    }
    fleet_.reset();
    if (oldDataDir_)
        ::setenv("TOLVAN_DATA_DIR", oldDataDir_->c_str(), 1);
    else
        ::unsetenv("TOLVAN_DATA_DIR");
}

void copyPicture(QSize size, const QColor& colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    auto* mime = new QMimeData;
    mime->setData("image/png", png);
    QGuiApplication::clipboard()->setMimeData(mime);
}

tolvan::MachineSnapshot oneAgentMachine(const std::string& machine, const std::string& pane,
                                        const std::string& space, const std::string& name,
                                        const std::string& kind) {
    tolvan::MachineSnapshot snapshot;
    snapshot.machine = machine;
    snapshot.takenAt = std::chrono::system_clock::now();
    tolvan::PanexWorkspace workspace;
    workspace.workspaceID = "w1";
    workspace.label = space;
    workspace.number = 1;
    snapshot.workspaces.push_back(workspace);
    tolvan::PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "w1-t1";
    agent.agent = kind;
    agent.status = panex::AgentStatus::Case::idle;
    agent.name = name;
    agent.cwd = "/src/" + name;
    snapshot.agents.push_back(agent);
    return snapshot;
}

void WindowRig::addMachine(const tolvan::MachineSnapshot& snapshot) {
    fleet_->add(snapshot.machine, tolvan::Endpoint::local("unused"));
    fleet_->applySnapshot(snapshot, snapshot.machine);
}

bool WindowRig::open() {
    if (!models_)
        models_ = std::make_unique<tolvan::WindowModels>(*fleet_);
    engine_ = std::make_unique<QQmlApplicationEngine>();
    models_->expose(*engine_);
    popOuts_ = std::make_unique<tolvan::PopOutWindows>(*fleet_, *engine_,
                                                       QUrl("qrc:/Tolvan/Canvas/PopOutWindow.qml"));
    popOuts_->install(models_->popOutProperties());
    engine_->load(QUrl("qrc:/Tolvan/Main.qml"));
    if (engine_->rootObjects().isEmpty())
        return false;
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
    if (!window_)
        return false;
    // As the app watches its main window: becoming key again takes the keyboard back.
    new tolvan::WindowWatcher(
        window_,
        {[fleet = fleet_.get()] { tolvan::PopOutFace::mainBecameKey(*fleet); }, nullptr, nullptr});
    window_->show();
    window_->requestActivate();
    if (!QTest::qWaitForWindowExposed(window_))
        return false;
    settle(0.2);
    return true;
}

void WindowRig::close() {
    popOuts_.reset();
    engine_.reset();
    window_ = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    models_.reset();
}

namespace {
/// The wheel events' clock, in milliseconds, as the window system stamps them: the touchpad's
/// and the mouse's on one clock, so that neither is ever stamped before the other's last.
ulong wheelStamp(ulong step) {
    static ulong stamp = 1'000'000;
    return stamp += step;
}
} // namespace

void WindowRig::scrollUp(QQuickItem* list, double distance) {
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    // A touchpad's stroke comes as the window system sends it (Wayland, macOS): a begin, pixel
    // steps, an end, marked as made by the system rather than by a mouse's wheel. Unmarked,
    // Qt's Flickable takes each step for a wheel's notch and flicks by the speed between the
    // steps' stamps and the frames drawn meanwhile, so the same stroke went from 150 to 500
    // points by the machine's load; a real touchpad moves the content by its pixels.
    auto send = [&](Qt::ScrollPhase phase, int dy) {
        QWheelEvent wheel(at, window_->mapToGlobal(at), QPoint(0, dy), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedBySystem);
        wheel.setTimestamp(wheelStamp(16));
        QCoreApplication::sendEvent(window_, &wheel);
        settle(0.01);
    };
    const int steps = 20;
    send(Qt::ScrollBegin, 0);
    for (int i = 0; i < steps; ++i)
        send(Qt::ScrollUpdate, static_cast<int>(distance / steps));
    send(Qt::ScrollEnd, 0);
}

void WindowRig::wheel(QQuickItem* item, int notches, std::optional<QPointF> at,
                      unsigned long apart) {
    const QPointF scene =
        item->mapToScene(at.value_or(QPointF(item->width() / 2, item->height() / 2)));
    const int towards = notches < 0 ? -1 : 1;
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        QWheelEvent wheel(scene, window_->mapToGlobal(scene), QPoint(), QPoint(0, 120 * towards),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setTimestamp(wheelStamp(apart));
        QCoreApplication::sendEvent(window_, &wheel);
        settle(0.01);
    }
}

void WindowRig::settle(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        main_->runFor(0.005);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (std::chrono::steady_clock::now() < until);
    // Lists make their delegates when they are polished, which the offscreen platform leaves to
    // its next frame: polish now, so lookups see what the next frame would draw.
    if (window_)
        for (int pass = 0; pass < 3; ++pass)
            window_rig::collect(window_->contentItem(), [](QQuickItem* item) {
                item->ensurePolished();
                return false;
            });
}

bool WindowRig::settleUntil(const std::function<bool()>& condition, double timeout) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        settle(0.02);
    }
    return condition();
}

std::string WindowRig::firstAgentPane(const std::string& machine, double timeout) {
    auto pane = [&]() -> std::string {
        MachineState* state = fleet().machine(machine);
        if (!state || !state->snapshot() || state->snapshot()->agents.empty())
            return {};
        return state->snapshot()->agents.front().paneID;
    };
    settleUntil([&] { return !pane().empty(); }, timeout);
    return pane();
}

QQuickItem* WindowRig::item(const std::string& name) const {
    QQuickItem* found = nullptr;
    if (!window_)
        return nullptr;
    // A visible item wins over a hidden one of the same name (a cell's reply area over another
    // kept hidden, say).
    window_rig::collect(window_->contentItem(), [&](QQuickItem* item) {
        if (item->objectName().toStdString() == name) {
            if (!found || item->isVisible() || !found->isVisible())
                found = item;
            return true;
        }
        return false;
    });
    if (!found)
        for (QQuickItem* overlay : window_->contentItem()->parentItem()
                                       ? window_->contentItem()->parentItem()->childItems()
                                       : QList<QQuickItem*>())
            window_rig::collect(overlay, [&](QQuickItem* item) {
                if (!found && item->objectName().toStdString() == name)
                    found = item;
                return found != nullptr;
            });
    return found;
}

bool WindowRig::visible(const std::string& name) const {
    QQuickItem* found = item(name);
    return found && found->isVisible() && found->parentItem();
}

QQuickItem* WindowRig::itemWithText(const std::string& text) const {
    QQuickItem* found = nullptr;
    if (!window_)
        return nullptr;
    window_rig::collect(window_->contentItem(), [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        QVariant value = item->property("text");
        if (value.isValid() && value.toString().toStdString() == text) {
            found = item;
            return true;
        }
        return false;
    });
    return found;
}

bool WindowRig::visibleText(const std::string& text) const {
    bool found = false;
    if (!window_)
        return false;
    window_rig::collect(window_->contentItem(), [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        QVariant value = item->property("text");
        if (value.isValid() && value.toString().contains(QString::fromStdString(text)))
            found = true;
        return found;
    });
    return found;
}

void WindowRig::click(QQuickItem* item) {
    ASSERT_TRUE(item);
    QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

void WindowRig::drag(QQuickItem* from, QQuickItem* to) {
    ASSERT_TRUE(from);
    ASSERT_TRUE(to);
    QPointF start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2));
    QPointF end = to->mapToScene(QPointF(to->width() / 2, to->height() / 2));
    QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    // Small steps: the first ones pass the drag threshold, the rest carry the row over.
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        QPointF at = start + (end - start) * (double(i) / steps);
        QTest::mouseMove(window_, at.toPoint());
        settle(0.01);
    }
    QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, end.toPoint());
    settle();
}

void WindowRig::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(static_cast<QWindow*>(window_), key, modifiers);
    settle();
}

void WindowRig::type(const std::string& text) {
    for (char c : text)
        QTest::keyClick(static_cast<QWindow*>(window_), c);
    settle();
}

void WindowRig::picture(const std::string& name) {
    settle(0.1);
    QImage image = static_cast<QQuickWindow*>(window_)->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/" + QString::fromStdString(name)));
}

void WindowRig::pictures(const std::string& stem) {
    for (const char* theme : {"one-dark-darker", "github-light"}) {
        models().settings().save("appearance.theme", theme);
        settle(0.3);
        picture(stem + (std::string(theme) == "github-light" ? "-light.png" : "-dark.png"));
    }
    models().settings().save("appearance.theme", "one-dark-darker");
    settle(0.3);
}

} // namespace windowtest

#endif
