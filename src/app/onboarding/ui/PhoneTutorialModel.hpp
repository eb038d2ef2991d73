#pragma once
// The phone pairing card's view-model: holds what the card has learnt (Remote Login's last
// answer, when it was first seen on, the arrived phone and when it came), runs the card's two
// background loops (Remote Login asked every second, a joined phone looked for every second, and
// the 4 s farewell after an arrival), redraws at about 30 frames a second, and hands the QML card
// each frame's face as property maps. The rules of each frame are PhoneTutorialFace's.
//
// Threads: the main thread only. The Remote Login check may answer on any thread; its answer is
// carried back to the main thread before it touches the model. The callbacks of the hand-off are
// called on the main thread; any of them may destroy the model.

#include "app/onboarding/PhoneTutorialFace.hpp"
#include "app/onboarding/TutorialBeats.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tolvan {

class PhoneTutorialModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    /// The beat's name: "handoff", "seal", "sigil", "listening" or "arrival".
    Q_PROPERTY(QString beat READ beat NOTIFY faceChanged)
    /// The frame: texts, ring, sparkles, centre piece and pulse (see faceMap in the .cpp).
    Q_PROPERTY(QVariantMap face READ face NOTIFY faceChanged)
    /// While on, the card does not animate: every entrance shows finished, no frame timer runs.
    /// Qt 6.4 cannot ask the desktop for its reduce-motion setting, so the holder sets it.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QString testFlightURL READ testFlightURL CONSTANT)
    /// "magic", "magicDeep", "night" and "secondary" (the subtitle's colour).
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY colorsChanged)
public:
    using Time = std::chrono::system_clock::time_point;
    using Clock = std::function<Time()>;

    /// The card for these callbacks, timed from `shownAt`; `clock` tells the time (the system
    /// clock when empty). Nothing runs until start().
    PhoneTutorialModel(LaunchTutorialHandoff handoff, Time shownAt, Clock clock = {},
                       QObject* parent = nullptr);
    /// Stops, as stop() does.
    ~PhoneTutorialModel() override;

    /// Starts the frame timer and the background loops (the first Remote Login check and the
    /// first look for a phone happen at once). Calling it again while running does nothing.
    void start();
    /// Cancels the loops and the frame timer. When a phone had arrived and its 4 s farewell was
    /// still running, onDone is called now instead. An answer still on its way is dropped.
    void stop();
    bool running() const { return running_; }

    /// Runs the background work that is due by the clock, then redraws. The model's timers call
    /// it; a test with its own clock calls it after moving the time on.
    void runDue();

    const PhoneTutorialState& state() const { return state_; }
    const PhoneTutorialFace& currentFace() const { return face_; }

    QString beat() const { return beatName_; }
    QVariantMap face() const { return faceMap_; }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    QString testFlightURL() const;
    QVariantMap colors() const;
    /// The theme's secondary colour, for the subtitle (`colors`' "secondary"); the holder passes
    /// the window theme's.
    QString secondaryColor() const { return secondary_; }
    void setSecondaryColor(const QString& color);

    /// "Later": calls onLater.
    Q_INVOKABLE void later();
    /// "Done": calls onDone (and the farewell wait will not call it again).
    Q_INVOKABLE void done();
    /// "Open System Settings": calls openSystemSettings.
    Q_INVOKABLE void openSettings();
    /// The beat's button, whichever it is; nothing when the beat has none.
    Q_INVOKABLE void pressButton();
    /// A key pressed on the card (a Qt::Key and Qt::KeyboardModifiers); true when it acted.
    Q_INVOKABLE bool handleKey(int key, int modifiers);

signals:
    void faceChanged();
    void reduceMotionChanged();
    void colorsChanged();

private:
    Time now() const;
    void checkRemoteLogin();
    void remoteLoginAnswered(unsigned generation, bool on);
    void lookForPhone(Time now);
    void refresh();
    void arm();
    void act(TutorialAction action);
    /// Calls a copy of the callback: the call may destroy this model and its hand-off.
    static void call(const std::function<void()>& callback);

    LaunchTutorialHandoff handoff_;
    Clock clock_;
    PhoneTutorialState state_;
    bool reduceMotion_ = false;
    QString secondary_ = QString::fromLatin1(Theme::veilText.data(), Theme::veilText.size());

    bool running_ = false;
    unsigned generation_ = 0; // bumped by stop(): answers of an earlier run are dropped
    bool asking_ = false;     // a Remote Login check is on its way
    std::optional<Time> askAt_;
    std::optional<Time> lookAt_;
    std::optional<Time> farewellAt_;

    PhoneTutorialFace face_;
    QString beatName_;
    QVariantMap faceMap_;
    QTimer frames_;
    QTimer work_;
};

} // namespace tolvan
