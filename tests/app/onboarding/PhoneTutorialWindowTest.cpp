// The pairing card in a real window under the offscreen platform, on a clock the test sets: the
// handoff, the seal with Remote Login off, the sigil with its code half drawn and the arrival are
// written as pictures and checked for what a user sees; a real Escape key puts the tutorial off and
// Return confirms the arrival. And the card over the real main window as the arrival watch opens
// and closes it, with the set-up checklist's code for the phone app.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "app/onboarding/ui/PhoneTutorialHost.hpp"
#include "app/onboarding/ui/PhoneTutorialModel.hpp"
#include "app/relay/PhoneArrival.hpp"
#include "app/shell/ui/SetupModel.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include "app/onboarding/TutorialClock.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <cmath>
#include <memory>

namespace windowtest::window_rig {
void ensureApplication();
}

using namespace tolvan;

namespace phonetutorialwindow {

using tutorialclock::at;
using tutorialclock::opened;
using tutorialclock::Time;
using tutorialclock::until;

/// Pixels of the image within `rect` close to the violet of the animations (bright, blue above
/// green): the ring's letters and ticks, the code's dots, the sparkles.
int violetPixels(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 110 && c.blue() > c.green() + 25 && c.red() > c.green())
                ++count;
        }
    return count;
}

class TutorialWindow {
public:
    TutorialWindow() {
        LaunchTutorialHandoff handoff;
        handoff.testFlightURL = "https://testflight.apple.com/join/tolvan";
        handoff.checkRemoteLogin = [this](std::function<void(bool)> done) { done(remoteLoginOn); };
        handoff.arrivedDeviceName = [this] { return arrived; };
        handoff.onLater = [this] { ++laters; };
        handoff.onDone = [this] { ++dones; };
        model = std::make_unique<PhoneTutorialModel>(handoff, opened, [this] { return now; });
        engine_.rootContext()->setContextProperty("tutorialModel", model.get());
        QQmlComponent component(&engine_);
        // The card comes from its feature's view module in the resources.
        engine_.addImportPath("qrc:/");
        component.setData(R"(
import QtQuick
import QtQuick.Window
import Tolvan.Onboarding
Window {
    width: 760; height: 700
    color: "#1e2228"
    PhoneTutorial { model: tutorialModel }
}
)",
                          QUrl("qrc:/PhoneTutorialScene.qml"));
        if (component.isError())
            ADD_FAILURE() << component.errorString().toStdString();
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    }
    ~TutorialWindow() {
        window_.reset();
        model.reset();
    }

    bool show() {
        if (!window_)
            return false;
        window_->show();
        window_->requestActivate();
        return QTest::qWaitForWindowExposed(window_.get());
    }
    void moveTo(double seconds) {
        now = at(seconds);
        model->runDue();
        QCoreApplication::processEvents();
    }
    /// The window's rendering, also written under the build folder.
    QImage picture(const std::string& name) {
        QCoreApplication::processEvents();
        QImage image = window_->grabWindow();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/" + QString::fromStdString(name)));
        return image.convertToFormat(QImage::Format_RGB32);
    }
    QQuickItem* item(const char* name) const { return window_->findChild<QQuickItem*>(name); }
    /// The item's rectangle in the window's pixels.
    QRect rectOf(const char* name, const QImage& image) const {
        QQuickItem* found = item(name);
        const double scale = image.width() / static_cast<double>(window_->width());
        const QRectF r = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
        return QRect(std::lround(r.x() * scale), std::lround(r.y() * scale),
                     std::lround(r.width() * scale), std::lround(r.height() * scale))
            .intersected(image.rect());
    }
    QQuickWindow* window() const { return window_.get(); }

    Time now = opened;
    bool remoteLoginOn = false;
    std::optional<std::string> arrived;
    int laters = 0, dones = 0;
    std::unique_ptr<PhoneTutorialModel> model;

private:
    // The application comes before the engine.
    bool application_ = (windowtest::window_rig::ensureApplication(), true);
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST(PhoneTutorialWindow, SealSigilAndArrivalShowWhatTheBeatSaysAndKeysAct) {
    TutorialWindow scene;
    ASSERT_TRUE(scene.window());
    ASSERT_TRUE(scene.show());
    scene.model->start();

    // The handoff: the gradient sparkle grown in the middle of the emblem, with its glow.
    scene.moveTo(0.5);
    ASSERT_EQ(scene.model->beat(), "handoff");
    ASSERT_TRUE(until([&] { return scene.item("phone-tutorial-sparkle")->isVisible(); }));
    const QImage handoff = scene.picture("tutorial-handoff.png");
    const QRect sparkle = scene.rectOf("phone-tutorial-sparkle", handoff);
    const QColor middle = handoff.pixelColor(sparkle.center());
    EXPECT_GT(middle.lightness(), 180) << middle.name().toStdString(); // white at its heart

    // The seal, Remote Login off: the gate's empty circle, the settings button, full ring text.
    scene.moveTo(2.5);
    ASSERT_EQ(scene.model->beat(), "seal");
    ASSERT_TRUE(until([&] { return scene.item("phone-tutorial-button")->isVisible(); }));
    const QImage seal = scene.picture("tutorial-seal.png");
    const QRect card = scene.rectOf("phone-tutorial-card", seal);
    EXPECT_NEAR(card.center().x(), seal.width() / 2, 2);
    EXPECT_NEAR(card.center().y(), seal.height() / 2, 2);
    const QRect ring = scene.rectOf("phone-tutorial-emblem", seal);
    EXPECT_GT(violetPixels(seal, ring), 1500); // ticks and letters all round
    const QRect title = scene.rectOf("phone-tutorial-title", seal);
    EXPECT_GT(title.width(), 150);
    EXPECT_GT(violetPixels(seal, title), 20); // the title's lower half turns violet
    EXPECT_TRUE(scene.item("phone-tutorial-subtitle")->isVisible());
    // The subtitle in the callout size, under the title's 20.
    EXPECT_EQ(scene.item("phone-tutorial-subtitle")->property("font").value<QFont>().pixelSize(),
              12);
    EXPECT_TRUE(scene.item("phone-tutorial-gate")->isVisible());

    // Escape puts the tutorial off, whatever the beat.
    QTest::keyClick(static_cast<QWindow*>(scene.window()), Qt::Key_Escape);
    EXPECT_EQ(scene.laters, 1);
    // Return is not the seal's.
    QTest::keyClick(static_cast<QWindow*>(scene.window()), Qt::Key_Return);
    EXPECT_EQ(scene.dones, 0);

    // The sigil, its code half drawn: the code starts 0.9 s after Remote Login was seen on and
    // is half drawn when the ease-out reaches 0.5.
    scene.remoteLoginOn = true;
    scene.moveTo(3.5); // the next Remote Login round
    ASSERT_TRUE(until([&] { return scene.model->state().remoteLoginOn; }));
    const double sealed =
        std::chrono::duration<double>(scene.model->state().sealSatisfiedAt.value() - opened)
            .count();
    scene.moveTo(sealed + 0.9 + 0.9 * (1 - std::cbrt(0.5)));
    ASSERT_EQ(scene.model->beat(), "sigil");
    EXPECT_NEAR(scene.model->currentFace().qrReveal, 0.5, 1e-3);
    ASSERT_TRUE(until([&] { return scene.item("phone-tutorial-qr")->isVisible(); }));
    const QImage sigil = scene.picture("tutorial-sigil.png");
    const QRect code = scene.rectOf("phone-tutorial-qr", sigil);
    const QRect centre =
        code.adjusted(code.width() / 3, code.height() / 3, -code.width() / 3, -code.height() / 3);
    const QRect corner(code.topLeft(), code.size() / 5);
    EXPECT_GT(violetPixels(sigil, centre), 300); // the dots nearest the centre are drawn
    EXPECT_LT(violetPixels(sigil, corner), violetPixels(sigil, centre) / 10); // no finder yet
    EXPECT_EQ(scene.item("phone-tutorial-qr")->property("accessibleName").toString(),
              "QR code for https://testflight.apple.com/join/tolvan");

    // The arrival: the burst and the phone's name, Return confirms.
    scene.arrived = "Ana's iPhone";
    scene.moveTo(sealed + 6);
    ASSERT_EQ(scene.model->beat(), "arrival");
    scene.moveTo(sealed + 7);
    ASSERT_TRUE(until([&] { return scene.item("phone-tutorial-burst")->isVisible(); }));
    const QImage arrival = scene.picture("tutorial-arrival.png");
    EXPECT_GT(violetPixels(arrival, scene.rectOf("phone-tutorial-burst", arrival)), 1500);
    EXPECT_EQ(scene.item("phone-tutorial-title")->property("text").toString(), "ANA'S IPHONE");
    QTest::keyClick(static_cast<QWindow*>(scene.window()), Qt::Key_Escape);
    EXPECT_EQ(scene.laters, 2);
    QTest::keyClick(static_cast<QWindow*>(scene.window()), Qt::Key_Return);
    EXPECT_EQ(scene.dones, 1);
}

TEST(PhoneTutorialWindow, TheWindowBehindShowsDimmedAroundTheCardAndNotThroughIt) {
    TutorialWindow scene;
    ASSERT_TRUE(scene.window());
    // The brightest window there is behind the card.
    scene.window()->setColor(Qt::white);
    ASSERT_TRUE(scene.show());
    scene.model->start();
    scene.moveTo(2.5);
    ASSERT_EQ(scene.model->beat(), "seal");
    ASSERT_TRUE(until([&] { return scene.item("phone-tutorial-button")->isVisible(); }));
    const QImage seal = scene.picture("tutorial-over-white.png");
    const QRect card = scene.rectOf("phone-tutorial-card", seal);
    auto brightest = [&](const QRect& area) {
        int most = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                most = std::max(most, seal.pixelColor(x, y).lightness());
        return most;
    };
    // Inside the card, above its emblem, and outside it beside the card.
    const QRect inside(card.left() + 40, card.top() + 8, card.width() - 80, 12);
    const QRect outside(4, 4, std::max(1, card.left() - 8), 12);
    EXPECT_LT(brightest(inside), 40) << "the window shows through the card";
    EXPECT_GT(brightest(outside), 50) << "the veil hides the window beside the card";
}

TEST(PhoneTutorialWindow, TheMainWindowShowsTheCardWhileTheArrivalWatchDoes) {
    windowtest::WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    PhoneTutorialHost& host = rig.models().phone();
    host.handoff.checkRemoteLogin = [](std::function<void(bool)> done) { done(true); };
    std::vector<CloudDevice> devices;
    std::set<std::string> authorized;
    tolvan::MemoryDefaults defaults;
    PhoneArrival arrival(rig.main(),
                         {true, [&](auto done) { done(devices); }, [&] { return authorized; }},
                         defaults);
    arrival.pollInterval = 0.05;
    arrival.onChange = [&] { host.follow(arrival); };

    // Opened and put off with Escape: the card goes, nothing is recorded.
    arrival.watch();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("phone-tutorial"); }, 30));
    rig.picture("window-phone-tutorial.png");
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("phone-tutorial"); }, 30));
    EXPECT_FALSE(arrival.showing());
    EXPECT_FALSE(arrival.phoneJoined());

    // Replayed; a phone joins and its key is authorised: the card names it, Return ends it and
    // the join is recorded.
    arrival.watch();
    ASSERT_TRUE(rig.settleUntil([&] { return host.tutorial() != nullptr; }, 30));
    CloudDevice phone;
    phone.recordName = "device-ana";
    phone.name = "Ana's iPhone";
    phone.publicKey = "ssh-ed25519 ANA";
    devices.push_back(phone);
    authorized.insert(phone.publicKey);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return host.tutorial() && host.tutorial()->property("beat") == "arrival"; }, 30));
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("phone-tutorial"); }, 30));
    EXPECT_TRUE(arrival.phoneJoined());
    EXPECT_FALSE(host.showing());
    EXPECT_EQ(host.tutorial(), nullptr) << "let go of once faded out";

    // With the cloud store off in this build the phone app could never see this computer: the
    // checklist offers no link for it.
    rig.models().setup().setShowing(true);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("setup-done"); }, 30));
    EXPECT_FALSE(rig.visible("setup-phone-code"));
    rig.picture("window-setup-cloud-store-off.png");
    // With it on, the checklist draws the phone app's link for a phone camera.
    rig.models().setup().setCloudStore(true);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("setup-phone-code"); }, 30));
    EXPECT_EQ(rig.item("setup-phone-code")->property("accessibleName").toString(),
              QString("QR code for ") + PhoneTutorialHost::installLink);
    rig.picture("window-setup-phone-code.png");
}

} // namespace phonetutorialwindow

#endif
