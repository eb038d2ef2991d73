// The launch moment, the status mark's ripple and the "Sent to" capsule drawn offscreen over a
// button: they never take its clicks, they follow the desktop's reduced-motion wish (read through
// a stand-in settings portal on a private session bus, or a stand-in gsettings on PATH), and
// their key frames are written under the build folder.
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/onboarding/ui/LaunchHandoff.hpp"
#include "app/onboarding/ui/LookModel.hpp"
#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <unistd.h>

namespace windowtest::window_rig {
void ensureApplication();
}
namespace window_test {
/// The main window tests' machine: p1 blocked on a question, p2 on a plan, p3 working, p4 a shell.
tolvan::MachineSnapshot studio();
} // namespace window_test

using namespace tolvan;

namespace feedbackwindow {

const char* scene = R"(
import QtQuick
import QtQuick.Window
import Tolvan.Common
import Tolvan.Onboarding
Window {
    id: window
    width: 800; height: 600
    color: "#1e2228"
    property var theme: ({ text: "#abb2bf", secondary: "#828997", faint: "#5c6370",
        background: "#0b0d10", accent: "#56b6c2", blocked: "#e06c75", working: "#e5c07b",
        done: "#56b6c2", idle: "#5c6370", success: "#98c379", magic: "#b48cff",
        magicDeep: "#7b3fe4", night: "#07060d", textSize: 13, matrix: false,
        controls: { highlight: "#56b6c2" } })
    property int clicks: 0
    property QtObject handoff: null
    property alias mark: mark
    property alias flash: flash
    property alias moment: moment
    PillButton {
        objectName: "target"
        x: 340; y: 250; width: 120; height: 100
        text: "Under"
        prominent: true
        theme: window.theme
        onClicked: window.clicks += 1
    }
    StatusMark { id: mark; objectName: "mark"; x: 356; y: 266; status: "blocked"; theme: window.theme }
    SentFlash { id: flash; objectName: "flash"; y: 12; width: window.width; theme: window.theme; note: ({}) }
    LaunchMoment { id: moment; objectName: "moment"; theme: window.theme; frozenAt: -2; handoff: window.handoff }
}
)";

class FeedbackWindow {
public:
    explicit FeedbackWindow(double frozenAt, QObject* handoff = nullptr) {
        engine_.addImportPath("qrc:/");
        QQmlComponent component(&engine_);
        QByteArray text(scene);
        text.replace("frozenAt: -2", "frozenAt: " + QByteArray::number(frozenAt));
        component.setData(text, QUrl("qrc:/FeedbackScene.qml"));
        if (component.isError())
            ADD_FAILURE() << component.errorString().toStdString();
        window_.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"handoff", QVariant::fromValue(handoff)}})));
    }
    bool show() {
        if (!window_)
            return false;
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }
    QQuickWindow* window() const { return window_.get(); }
    QObject* item(const char* name) const { return window_->findChild<QObject*>(name); }
    QImage picture(const QString& name) {
        QCoreApplication::processEvents();
        QImage image = window_->grabWindow();
        EXPECT_FALSE(image.isNull());
        QDir().mkpath(QString(TOLVAN_BINARY_DIR) + "/screenshots");
        EXPECT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/screenshots/" + name));
        return image.convertToFormat(QImage::Format_RGB32);
    }
    void click() {
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(360, 270));
    }
    int clicks() const { return window_->property("clicks").toInt(); }

private:
    bool application_ = (windowtest::window_rig::ensureApplication(), true);
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

/// Makes the desktop answer `answer` to the animations question through a stand-in gsettings
/// first on PATH, and waits (bounded far beyond a normal answer) for the reading to end.
class DesktopAnswer {
public:
    explicit DesktopAnswer(const QByteArray& script) : path_(qgetenv("PATH")) {
        QFile file(dir_.filePath("gsettings"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        qputenv("PATH", dir_.path().toUtf8() + ":" + path_);
    }
    ~DesktopAnswer() { qputenv("PATH", path_); }
    void read(LookModel& look) {
        QSignalSpy ended(&look, &LookModel::desktopRead);
        look.readDesktop();
        EXPECT_TRUE(ended.count() > 0 || ended.wait(30000));
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
};

TEST(FeedbackWindow, DesktopReducedMotionWishIsReadThroughItsSettings) {
    windowtest::window_rig::ensureApplication();
    struct Case {
        const char* name;
        QByteArray script;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {"animations off", "echo false", false, true},
        {"animations on", "echo true", true, false},
        {"silent desktop keeps the last answer", "exit 1", true, true},
        {"unknown key keeps the last answer", "echo 'No such key'", false, false},
    };
    for (const auto& c : cases) {
        LookModel look;
        if (c.before) {
            DesktopAnswer off("echo false");
            off.read(look);
        }
        ASSERT_EQ(look.reduceMotion(), c.before) << c.name;
        DesktopAnswer answer(c.script);
        answer.read(look);
        EXPECT_EQ(look.reduceMotion(), c.after) << c.name;
    }
    // No settings program at all: the reading ends and animations play.
    LookModel look;
    QSignalSpy ended(&look, &LookModel::desktopRead);
    look.readDesktop("/nonexistent/gsettings");
    EXPECT_TRUE(ended.count() > 0 || ended.wait(30000));
    EXPECT_FALSE(look.reduceMotion());
}

/// A private session bus (its own dbus-daemon) for the portal's stand-in and the model.
class PrivateBus {
public:
    PrivateBus() : daemon_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}) {
        daemon_.setStandardOutput(Process::Output::pipe);
        daemon_.start();
        for (int i = 0; i < 1500 && address_.find('\n') == std::string::npos; ++i)
            daemon_.readOutput(address_, std::chrono::milliseconds(20));
        if (address_.find('\n') != std::string::npos)
            address_.erase(address_.find('\n'));
        else
            address_.clear();
    }
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.wait();
    }
    bool up() const { return !address_.empty(); }
    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    }

private:
    Process daemon_;
    std::string address_;
    QStringList names_;
};

/// The desktop's settings portal as far as the model asks it: Read answers the keys it holds
/// (wrapped twice, as older portals do) and fails for the rest, as a portal without the key does.
class PortalStandIn : public QDBusVirtualObject {
public:
    std::map<std::pair<QString, QString>, QVariant> values;
    int reads = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.portal.Settings" || message.member() != "Read")
            return false;
        ++reads;
        const auto arguments = message.arguments();
        auto found = values.find({arguments.value(0).toString(), arguments.value(1).toString()});
        if (found == values.end()) {
            connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound",
                                                     "Requested setting not found"));
            return true;
        }
        QDBusVariant inner(found->second);
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        return true;
    }
};

void readThrough(LookModel& look, const QDBusConnection& bus, const QString& program) {
    QSignalSpy ended(&look, &LookModel::desktopRead);
    look.readDesktop(bus, program);
    EXPECT_TRUE(ended.count() > 0 || ended.wait(30000));
}

TEST(FeedbackWindow, PortalValuesTellTheWish) {
    const QString appearance = "org.freedesktop.appearance";
    const QString gnome = "org.gnome.desktop.interface";
    const QVariant wrapped =
        QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(1)))));
    struct Case {
        QString nameSpace;
        QString key;
        QVariant value;
        std::optional<bool> wish;
    };
    const Case cases[] = {
        {appearance, "reduced-motion", uint(1), true},
        {appearance, "reduced-motion", uint(0), false},
        {appearance, "reduced-motion", wrapped, true},
        {appearance, "reduced-motion", uint(2), std::nullopt}, // a wish this model does not know
        {appearance, "reduced-motion", true, std::nullopt},    // the wrong kind of value
        {gnome, "enable-animations", false, true},
        {gnome, "enable-animations", true, false},
        {gnome, "enable-animations", uint(0), std::nullopt},
        {appearance, "color-scheme", uint(1), std::nullopt},
        {gnome, "reduced-motion", uint(1), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookModel::reduceMotionFromPortal(c.nameSpace, c.key, c.value), c.wish)
            << c.nameSpace.toStdString() << " " << c.key.toStdString();
}

TEST(FeedbackWindow, DesktopReducedMotionWishIsReadThroughThePortal) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon";
    windowtest::window_rig::ensureApplication();
    PrivateBus bus;
    ASSERT_TRUE(bus.up());
    QDBusConnection portalBus = bus.connect("feedback-portal");
    PortalStandIn portal;
    ASSERT_TRUE(portalBus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
    ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
    QDBusConnection lookBus = bus.connect("feedback-look");
    // gsettings would say the opposite each time: the portal's answer is the one that counts.
    DesktopAnswer gsettingsOn("echo true");
    struct Case {
        const char* name;
        std::map<std::pair<QString, QString>, QVariant> values;
        bool wish;
    };
    const Case cases[] = {
        {"the standard key", {{{"org.freedesktop.appearance", "reduced-motion"}, uint(1)}}, true},
        {"the standard key first",
         {{{"org.freedesktop.appearance", "reduced-motion"}, uint(1)},
          {{"org.gnome.desktop.interface", "enable-animations"}, true}},
         true},
        {"GNOME's key when the standard one is missing",
         {{{"org.gnome.desktop.interface", "enable-animations"}, false}},
         true},
    };
    for (const auto& c : cases) {
        portal.values = c.values;
        LookModel look;
        readThrough(look, lookBus, "gsettings");
        EXPECT_EQ(look.reduceMotion(), c.wish) << c.name;
    }
    // A portal with neither key leaves the question to gsettings.
    {
        portal.values.clear();
        DesktopAnswer gsettingsOff("echo false");
        LookModel look;
        const int readsBefore = portal.reads;
        readThrough(look, lookBus, "gsettings");
        EXPECT_EQ(portal.reads - readsBefore, 2);
        EXPECT_TRUE(look.reduceMotion());
    }
    // The portal's change of the wish is followed while the app runs.
    portal.values = {{{"org.freedesktop.appearance", "reduced-motion"}, uint(0)}};
    LookModel look;
    readThrough(look, lookBus, "gsettings");
    ASSERT_FALSE(look.reduceMotion());
    QSignalSpy changed(&look, &LookModel::reduceMotionChanged);
    QDBusMessage signal = QDBusMessage::createSignal(
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
    signal << QString("org.freedesktop.appearance") << QString("reduced-motion")
           << QVariant::fromValue(QDBusVariant(uint(1)));
    ASSERT_TRUE(portalBus.send(signal));
    EXPECT_TRUE(changed.count() > 0 || changed.wait(30000));
    EXPECT_TRUE(look.reduceMotion());
    portalBus.unregisterObject("/org/freedesktop/portal/desktop");
}

TEST(FeedbackWindow, ClicksReachTheButtonWhileEveryAnimationRuns) {
    FeedbackWindow scene(0.5);
    ASSERT_TRUE(scene.show());
    QObject* mark = scene.item("mark");
    QObject* flash = scene.item("flash");
    ASSERT_TRUE(mark && flash);
    // Back to work: the ripple starts; a send: the capsule drops in.
    mark->setProperty("status", "working");
    EXPECT_EQ(mark->property("ripples").toInt(), 1);
    flash->setProperty("note", QVariantMap{{"seq", 1}, {"title", "api on studio"}});
    ASSERT_TRUE(scene.item("moment")->property("visible").toBool());
    scene.click();
    EXPECT_EQ(scene.clicks(), 1);
    // The ripple is still under way when the click lands (it lasts 0.8 s, the click is at once).
    scene.click();
    EXPECT_EQ(scene.clicks(), 2);
}

TEST(FeedbackWindow, RippleStartsOnlyWhenBackToWork) {
    FeedbackWindow scene(-1);
    ASSERT_TRUE(scene.show());
    QObject* mark = scene.item("mark");
    const char* steps[][2] = {{"working", "1"}, {"idle", "1"},    {"working", "1"}, {"done", "1"},
                              {"working", "2"}, {"blocked", "2"}, {"working", "3"}};
    for (const auto& step : steps) {
        mark->setProperty("status", step[0]);
        EXPECT_EQ(mark->property("ripples").toInt(), QByteArray(step[1]).toInt()) << step[0];
    }
}

TEST(FeedbackWindow, LaunchMomentPlaysOncePerRun) {
    // Whichever window claimed it first in this process (another test's main window may have),
    // a later one never shows it.
    LookModel::shared();
    FeedbackWindow first(-1);
    FeedbackWindow second(-1);
    ASSERT_TRUE(second.show());
    EXPECT_FALSE(second.item("moment")->property("showing").toBool());
    EXPECT_FALSE(first.item("moment")->property("showing").toBool() &&
                 second.item("moment")->property("showing").toBool());
}

TEST(FeedbackWindow, WithAHandOffTheMomentTurnsIntoTheTutorialWhichEndsItBeforeTheCallback) {
    // "Later" is clicked on the card; "Done" comes from the card's own model (its button shows
    // only once a phone has arrived).
    struct Case {
        const char* ending;
        const char* heard;
    };
    for (const Case& c : {Case{"later", "later, gone"}, Case{"done", "done, gone"}}) {
        std::vector<std::string> heard;
        QObject* momentSeen = nullptr;
        LaunchTutorialHandoff callbacks;
        callbacks.checkRemoteLogin = [](std::function<void(bool)> done) { done(false); };
        callbacks.testFlightURL = "https://example.invalid/join";
        callbacks.arrivedDeviceName = [] { return std::optional<std::string>(); };
        callbacks.openSystemSettings = [] {};
        auto hear = [&](std::string what) {
            return [&heard, &momentSeen, what] {
                const bool shown = momentSeen && momentSeen->property("visible").toBool();
                heard.push_back(what + (shown ? ", shown" : ", gone"));
            };
        };
        callbacks.onLater = hear("later");
        callbacks.onDone = hear("done");
        // This window's moment plays whatever another window of the run has shown.
        LaunchHandoff handoff(callbacks, [] { return true; });
        FeedbackWindow scene(-1, &handoff);
        ASSERT_TRUE(scene.show());
        QObject* moment = scene.item("moment");
        momentSeen = moment;
        ASSERT_TRUE(moment->property("showing").toBool());
        ASSERT_TRUE(handoff.shownAt());
        // Until the hand-off the window beneath takes the clicks.
        EXPECT_FALSE(moment->property("handedOff").toBool());
        scene.click();
        EXPECT_EQ(scene.clicks(), 1);

        // The card takes over, timed from the moment's start: its opening beat is over and it
        // waits on the seal (Remote Login is off here).
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return scene.item("phone-tutorial") != nullptr; }, 30000));
        auto* card = qobject_cast<QQuickItem*>(scene.item("phone-tutorial"));
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isVisible());
        EXPECT_TRUE(moment->property("handedOff").toBool());
        EXPECT_GE(std::chrono::system_clock::now() - *handoff.shownAt(),
                  std::chrono::milliseconds(600));
        ASSERT_TRUE(handoff.tutorial());
        EXPECT_EQ(handoff.tutorial()->property("beat").toString(), "seal");
        if (std::string(c.ending) == "later")
            scene.picture("launch-handoff.png");
        // The card takes the window's clicks now.
        scene.click();
        EXPECT_EQ(scene.clicks(), 1);

        if (std::string(c.ending) == "later") {
            auto* button = qobject_cast<QQuickItem*>(scene.item("phone-tutorial-later"));
            ASSERT_TRUE(button);
            const QPointF centre =
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        } else {
            QMetaObject::invokeMethod(handoff.tutorial(), "done");
        }
        ASSERT_EQ(heard, std::vector<std::string>{c.heard}) << c.ending;
        EXPECT_FALSE(moment->property("visible").toBool());
        // Gone, the moment leaves the window's clicks to it again.
        scene.click();
        EXPECT_EQ(scene.clicks(), 2);
    }
    // A moment that may not play (one already played in this run) shows nothing, hand-off or not.
    LaunchTutorialHandoff callbacks;
    LaunchHandoff refused(callbacks, [] { return false; });
    FeedbackWindow scene(-1, &refused);
    ASSERT_TRUE(scene.show());
    EXPECT_FALSE(scene.item("moment")->property("showing").toBool());
    EXPECT_FALSE(refused.shownAt());
}

TEST(FeedbackWindow, KeyFramesAreDrawn) {
    struct Frame {
        double at;
        const char* name;
    };
    // The opening, the title rising, and the finished circle.
    const Frame frames[] = {
        {0.15, "launch-opening.png"}, {0.7, "launch-title.png"}, {1.6, "launch-open.png"}};
    int brightBefore = -1;
    for (const auto& f : frames) {
        FeedbackWindow scene(f.at);
        ASSERT_TRUE(scene.show());
        QImage image = scene.picture(f.name);
        // The ring's violet grows as it draws itself.
        int bright = 0;
        for (int y = 100; y < 500; y += 2)
            for (int x = 200; x < 600; x += 2) {
                QColor c = image.pixelColor(x, y);
                if (c.blue() > 110 && c.blue() > c.green() + 25 && c.red() > c.green())
                    ++bright;
            }
        EXPECT_GT(bright, brightBefore) << f.name;
        brightBefore = bright;
    }

    // The ripple and the capsule over a plain window.
    FeedbackWindow scene(-1);
    ASSERT_TRUE(scene.show());
    QObject* mark = scene.item("mark");
    QObject* flash = scene.item("flash");
    mark->setProperty("status", "working");
    // Once the played ripple has ended, hold its frames one by one.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return mark->property("rippleTime").toDouble() >= 0.8; }, 30000));
    for (double t : {0.1, 0.4}) {
        mark->setProperty("rippleTime", t);
        scene.picture(QString("ripple-%1.png").arg(t));
    }
    flash->setProperty("note", QVariantMap{{"seq", 7}, {"title", "api on studio"}});
    QObject* capsule = scene.item("sent-flash");
    ASSERT_TRUE(capsule);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return capsule->property("opacity").toDouble() > 0.99; }, 30000));
    QImage shot = scene.picture("sent-flash.png");
    // The capsule casts a green glow: just below it the window is greener than far below it,
    // and greener than it is red.
    auto* box = qobject_cast<QQuickItem*>(capsule);
    const QPointF centre = box->mapToScene(QPointF(box->width() / 2, box->height()));
    const QColor glow = shot.pixelColor(int(centre.x()), int(centre.y()) + 6);
    const QColor plain = shot.pixelColor(int(centre.x()), int(centre.y()) + 120);
    EXPECT_GE(glow.green(), plain.green() + 6) << glow.name().toStdString();
    EXPECT_GT(glow.green(), glow.red()) << glow.name().toStdString();

    // The checkmark bounces once per send, a new send restarting it, and rests at its size.
    QObject* check = scene.item("sent-flash-check");
    ASSERT_TRUE(check);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return capsule->property("bounceTime").toDouble() >= 0.5; }, 30000));
    EXPECT_DOUBLE_EQ(check->property("scale").toDouble(), 1);
    flash->setProperty("note", QVariantMap{{"seq", 8}, {"title", "web on studio"}});
    EXPECT_LT(capsule->property("bounceTime").toDouble(), 0.5);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return capsule->property("bounceTime").toDouble() >= 0.5; }, 30000));
    EXPECT_DOUBLE_EQ(check->property("scale").toDouble(), 1);
    // Held at the top of its spring for the picture.
    capsule->setProperty("bounceTime", 0.3);
    EXPECT_NEAR(check->property("scale").toDouble(), 1.18, 1e-9);
    scene.picture("sent-flash-bounce.png");
}

/// The status marks on screen, with their agents' statuses.
std::vector<QQuickItem*> statusMarks(windowtest::WindowRig& rig) {
    std::vector<QQuickItem*> marks;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (item->isVisible() && item->property("ripples").isValid() &&
            item->property("rippleTime").isValid())
            marks.push_back(item);
        return false;
    });
    return marks;
}

TEST(FeedbackWindow, InTheMainWindowAnAnswerShowsTheSentCapsuleAndBackToWorkRipples) {
    windowtest::WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(window_test::studio());
    ASSERT_TRUE(rig.open());
    rig.key(Qt::Key_J, Qt::ControlModifier);
    QQuickItem* choice = rig.item("choice-2");
    ASSERT_TRUE(choice);
    QQuickItem* capsule = rig.item("sent-flash");
    ASSERT_TRUE(capsule);
    EXPECT_FALSE(capsule->isVisible());

    // The answer is a send: the capsule drops in naming the agent, and leaves on its own. The
    // machine is one the window holds as reached: its stand-in endpoint is no longer dialled,
    // whose failures told it away (an answer for a machine that is away is kept, not sent).
    rig.fleet().machine("studio")->stop();
    rig.settle(0.2);
    rig.fleet().machine("studio")->setConnected(true);
    rig.click(choice);
    ASSERT_TRUE(rig.fleet().sent());
    const QString title = QString::fromStdString(rig.fleet().sent()->title);
    EXPECT_FALSE(title.isEmpty());
    ASSERT_TRUE(rig.settleUntil([&] { return capsule->opacity() > 0.99; }, 30));
    EXPECT_EQ(capsule->property("shownTitle").toString(), title);
    EXPECT_TRUE(rig.visibleText("Sent to"));
    rig.picture("window-sent-flash.png");
    EXPECT_TRUE(rig.settleUntil([&] { return !capsule->isVisible(); }, 30));

    // The answered agent goes back to work: its mark in the sidebar ripples once; the other
    // blocked one and the one that was working already do not.
    MachineSnapshot working = window_test::studio();
    working.agents[0].status = panex::AgentStatus::Case::working;
    working.queue.erase(working.queue.begin());
    auto marks = statusMarks(rig);
    auto isBlocked = [](QQuickItem* mark) {
        return mark->property("status").toString() == "blocked";
    };
    // The two blocked agents' marks, and their space's, which tells the state of its agents.
    ASSERT_EQ(std::count_if(marks.begin(), marks.end(), isBlocked), 3);
    rig.fleet().applySnapshot(working, "studio");
    QPointer<QQuickItem> rippled;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            for (QQuickItem* mark : statusMarks(rig))
                if (mark->property("status").toString() == "working" &&
                    mark->property("ripples").toInt() == 1)
                    rippled = mark;
            return rippled != nullptr;
        },
        30));
    // Hold a frame of the ripple for the picture once the played one has ended.
    EXPECT_TRUE(
        rig.settleUntil([&] { return rippled->property("rippleTime").toDouble() >= 0.8; }, 30));
    rippled->setProperty("rippleTime", 0.25);
    rig.picture("window-back-to-work.png");
    // Still one ripple: nothing else about the agent changed.
    rig.fleet().applySnapshot(working, "studio");
    rig.settle();
    ASSERT_TRUE(rippled);
    EXPECT_EQ(rippled->property("ripples").toInt(), 1);
    int rippling = 0;
    for (QQuickItem* mark : statusMarks(rig))
        rippling += mark->property("ripples").toInt() > 0 ? 1 : 0;
    EXPECT_EQ(rippling, 1);
}

} // namespace feedbackwindow
