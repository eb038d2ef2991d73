// The launch moment, the status mark's ripple and the "Sent to" capsule drawn offscreen over a
// button: they never take its clicks, they follow the desktop's reduced-motion wish (read through
// a stand-in gsettings on PATH), and their key frames are written under the build folder.
#include "app/WindowRig.hpp"
#include "app/onboarding/ui/LookModel.hpp"
#include "app/onboarding/ui/TutorialItems.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace windowtest::window_rig {
void ensureApplication();
}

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
    property alias mark: mark
    property alias flash: flash
    property alias moment: moment
    PillButton {
        objectName: "target"
        x: 340; y: 250; width: 120; height: 100
        text: "Under"
        prominent: true
        onClicked: window.clicks += 1
    }
    StatusMark { id: mark; objectName: "mark"; x: 356; y: 266; status: "blocked"; theme: window.theme }
    SentFlash { id: flash; objectName: "flash"; y: 12; width: window.width; theme: window.theme }
    LaunchMoment { id: moment; objectName: "moment"; theme: window.theme; frozenAt: -2 }
}
)";

class FeedbackWindow {
public:
    explicit FeedbackWindow(double frozenAt) {
        TutorialItems::registerTypes();
        engine_.addImportPath("qrc:/");
        QQmlComponent component(&engine_);
        QByteArray text(scene);
        text.replace("frozenAt: -2", "frozenAt: " + QByteArray::number(frozenAt));
        component.setData(text, QUrl("qrc:/FeedbackScene.qml"));
        if (component.isError())
            ADD_FAILURE() << component.errorString().toStdString();
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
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
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
    const char* steps[][2] = {{"working", "1"}, {"idle", "1"}, {"working", "1"}, {"done", "1"},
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

TEST(FeedbackWindow, KeyFramesAreDrawn) {
    struct Frame {
        double at;
        const char* name;
    };
    // The opening, the title rising, and the finished circle.
    const Frame frames[] = {{0.15, "launch-opening.png"}, {0.7, "launch-title.png"}, {1.6, "launch-open.png"}};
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return mark->property("rippleTime").toDouble() >= 0.8; }, 30000));
    for (double t : {0.1, 0.4}) {
        mark->setProperty("rippleTime", t);
        scene.picture(QString("ripple-%1.png").arg(t));
    }
    flash->setProperty("note", QVariantMap{{"seq", 7}, {"title", "api on studio"}});
    QObject* capsule = scene.item("sent-flash");
    ASSERT_TRUE(capsule);
    EXPECT_TRUE(QTest::qWaitFor([&] { return capsule->property("opacity").toDouble() > 0.99; }, 30000));
    scene.picture("sent-flash.png");
}

} // namespace feedbackwindow
