// The pairing card's view-model on a clock the test moves: Remote Login answered from another
// thread and carried to the main thread, the beats it walks through, a phone arriving mid-seal
// and the farewell that ends in onDone, the seal that is never cleared, answers dropped after
// stop or destruction, the keys and the button of each beat, and a face that is announced only
// when it changes.

#ifdef TOLVAN_WITH_APP

#include "app/onboarding/ui/PhoneTutorialModel.hpp"

#include "app/onboarding/TutorialClock.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace windowtest::window_rig {
void ensureApplication();
}

using namespace tolvan;

namespace phonetutorialmodel {

using tutorialclock::at;
using tutorialclock::opened;
using tutorialclock::Time;
using tutorialclock::until;

/// A card on a test clock whose Remote Login check answers from a thread of its own, with the
/// callbacks' calls recorded.
class TutorialRig {
public:
    TutorialRig() {
        windowtest::window_rig::ensureApplication();
        LaunchTutorialHandoff handoff;
        handoff.testFlightURL = "https://testflight.apple.com/join/tolvan";
        handoff.checkRemoteLogin = [this](std::function<void(bool)> done) {
            ++checks;
            const bool on = remoteLoginOn;
            if (holdAnswers) {
                held.push_back(std::move(done));
                return;
            }
            std::lock_guard lock(threadsMutex_);
            threads_.emplace_back([done = std::move(done), on] { done(on); });
        };
        handoff.arrivedDeviceName = [this] {
            ++looks;
            return arrived;
        };
        handoff.openSystemSettings = [this] { ++settings; };
        handoff.onLater = [this] { ++laters; };
        handoff.onDone = [this] { ++dones; };
        model = std::make_unique<PhoneTutorialModel>(handoff, opened, [this] { return now; });
    }
    ~TutorialRig() {
        model.reset();
        std::lock_guard lock(threadsMutex_);
        for (std::thread& thread : threads_)
            thread.join();
        // Answers that come after the model is gone are dropped on the main thread.
        QCoreApplication::processEvents();
    }

    /// Moves the clock to `seconds` after opening and runs what is due.
    void moveTo(double seconds) {
        now = at(seconds);
        model->runDue();
    }
    std::string beat() const { return model->currentFace().beat.name(); }

    Time now = opened;
    bool remoteLoginOn = false;
    bool holdAnswers = false;
    std::vector<std::function<void(bool)>> held;
    std::optional<std::string> arrived;
    int checks = 0, looks = 0, settings = 0, laters = 0, dones = 0;
    std::unique_ptr<PhoneTutorialModel> model;

private:
    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
};

TEST(PhoneTutorialModel, RemoteLoginAlreadyOnWalksFromHandoffToListening) {
    TutorialRig rig;
    rig.remoteLoginOn = true;
    rig.model->start();
    EXPECT_EQ(rig.checks, 1);
    EXPECT_EQ(rig.looks, 1);
    ASSERT_TRUE(until([&] { return rig.model->state().remoteLoginOn; }));
    EXPECT_EQ(rig.model->state().sealSatisfiedAt, opened);
    rig.model->runDue();
    EXPECT_EQ(rig.beat(), "handoff");

    rig.moveTo(0.6);
    EXPECT_EQ(rig.beat(), "seal");
    EXPECT_EQ(rig.model->face().value("title").toString(), "THE GATE IS OPEN");
    EXPECT_FALSE(rig.model->face().value("hasButton").toBool());
    rig.moveTo(0.9);
    EXPECT_EQ(rig.beat(), "sigil");
    EXPECT_EQ(rig.model->face().value("centre").toString(), "qrCode");
    rig.moveTo(4.89);
    EXPECT_EQ(rig.beat(), "sigil");
    rig.moveTo(4.9);
    EXPECT_EQ(rig.beat(), "listening");
    EXPECT_TRUE(rig.model->face().value("pulse").toBool());
    // Each loop waits a second of the test's clock between rounds: one more round each by now.
    EXPECT_TRUE(until([&] { return rig.checks == 2; }));
    EXPECT_EQ(rig.looks, 2);
    EXPECT_EQ(rig.dones, 0);
}

TEST(PhoneTutorialModel, APhoneArrivingDuringTheSealEndsTheTutorialFourSecondsLater) {
    TutorialRig rig;
    rig.model->start();
    ASSERT_EQ(rig.checks, 1);
    rig.moveTo(1.0);
    EXPECT_EQ(rig.beat(), "seal");
    EXPECT_EQ(rig.model->face().value("buttonAction").toString(), "openSettings");
    rig.arrived = "Ana's iPhone";
    rig.moveTo(1.5); // not yet time to look again
    EXPECT_EQ(rig.beat(), "seal");
    rig.moveTo(2.0);
    EXPECT_EQ(rig.beat(), "arrival");
    EXPECT_EQ(rig.model->state().arrivedAt, at(2.0));
    EXPECT_EQ(rig.model->face().value("title").toString(), "ANA'S IPHONE");
    const int looks = rig.looks;
    rig.moveTo(5.99);
    EXPECT_EQ(rig.dones, 0);
    rig.moveTo(6.0);
    EXPECT_EQ(rig.dones, 1);
    // The looking ended with the arrival, and the farewell is said once.
    rig.moveTo(20);
    EXPECT_EQ(rig.looks, looks);
    EXPECT_EQ(rig.dones, 1);
    rig.model->stop();
    EXPECT_EQ(rig.dones, 1);
}

TEST(PhoneTutorialModel, StoppingDuringTheFarewellStillEndsTheTutorial) {
    TutorialRig rig;
    rig.arrived = "Pixel";
    rig.model->start();
    EXPECT_EQ(rig.beat(), "arrival");
    rig.moveTo(1);
    rig.model->stop();
    EXPECT_EQ(rig.dones, 1);
    // Pressing Done before the farewell runs out is the one call.
    TutorialRig pressed;
    pressed.arrived = "Pixel";
    pressed.model->start();
    EXPECT_TRUE(pressed.model->handleKey(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(pressed.dones, 1);
    pressed.moveTo(4);
    pressed.model->stop();
    EXPECT_EQ(pressed.dones, 1);
}

TEST(PhoneTutorialModel, TheSealIsKeptWhenRemoteLoginGoesOffAndComesBack) {
    TutorialRig rig;
    rig.holdAnswers = true;
    rig.model->start();
    ASSERT_EQ(rig.held.size(), 1u);
    rig.now = at(2);
    rig.held.back()(true);
    ASSERT_TRUE(until([&] { return rig.model->state().remoteLoginOn; }));
    EXPECT_EQ(rig.model->state().sealSatisfiedAt, at(2));
    rig.moveTo(8);
    EXPECT_EQ(rig.beat(), "listening");
    ASSERT_EQ(rig.held.size(), 2u);
    rig.held.back()(false);
    ASSERT_TRUE(until([&] { return !rig.model->state().remoteLoginOn; }));
    rig.model->runDue();
    EXPECT_EQ(rig.beat(), "seal");
    EXPECT_EQ(rig.model->face().value("title").toString(), "OPEN THE GATE");
    rig.moveTo(10);
    ASSERT_EQ(rig.held.size(), 3u);
    rig.held.back()(true);
    ASSERT_TRUE(until([&] { return rig.model->state().remoteLoginOn; }));
    rig.model->runDue();
    EXPECT_EQ(rig.beat(), "listening");
    EXPECT_EQ(rig.model->state().sealSatisfiedAt, at(2));
}

TEST(PhoneTutorialModel, AnswersAfterStopOrDestructionAreDropped) {
    TutorialRig rig;
    rig.holdAnswers = true;
    rig.model->start();
    ASSERT_EQ(rig.held.size(), 1u);
    rig.model->stop();
    rig.held.back()(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.model->state().remoteLoginOn);
    // A new run asks afresh; the earlier run's answer is not taken for it.
    rig.model->start();
    ASSERT_EQ(rig.held.size(), 2u);
    rig.held.front()(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.model->state().remoteLoginOn);
    rig.held.back()(true);
    ASSERT_TRUE(until([&] { return rig.model->state().remoteLoginOn; }));

    // An answer to a model that is gone, from another thread, touches nothing.
    std::function<void(bool)> orphan;
    {
        TutorialRig gone;
        gone.holdAnswers = true;
        gone.model->start();
        orphan = gone.held.back();
    }
    std::thread([orphan] { orphan(true); }).join();
    QCoreApplication::processEvents();
}

TEST(PhoneTutorialModel, KeysAndTheButtonDoWhatTheBeatOffers) {
    TutorialRig rig;
    rig.model->start();
    EXPECT_FALSE(rig.model->handleKey(Qt::Key_Escape, Qt::ControlModifier));
    EXPECT_TRUE(rig.model->handleKey(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(rig.laters, 1);
    rig.moveTo(1); // seal, Remote Login off
    EXPECT_FALSE(rig.model->handleKey(Qt::Key_Return, Qt::NoModifier));
    rig.model->pressButton();
    EXPECT_EQ(rig.settings, 1);
    EXPECT_EQ(rig.dones, 0);
    rig.arrived = "Pixel";
    rig.moveTo(2);
    EXPECT_TRUE(rig.model->handleKey(Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_EQ(rig.dones, 1);
    EXPECT_TRUE(rig.model->handleKey(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(rig.laters, 2);
    EXPECT_EQ(rig.settings, 1);
}

TEST(PhoneTutorialModel, TheFaceIsAnnouncedOnlyWhenItChanges) {
    TutorialRig rig;
    rig.model->setReduceMotion(true);
    rig.model->start();
    QSignalSpy changes(rig.model.get(), &PhoneTutorialModel::faceChanged);
    rig.moveTo(0.3);
    rig.moveTo(0.5);
    EXPECT_EQ(changes.count(), 0); // nothing moves with reduce motion, and the beat is the same
    rig.moveTo(0.6);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(rig.beat(), "seal");
    EXPECT_DOUBLE_EQ(rig.model->face().value("ringRewrite").toDouble(), 1);
    rig.model->setReduceMotion(false);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_LT(rig.model->face().value("ringRewrite").toDouble(), 0.01);
}

} // namespace phonetutorialmodel

#endif
