#pragma once
// A launch moment that turns into the phone pairing tutorial: the holder gives the tutorial's
// callbacks; the moment says when it began and, 0.6 s later, takes the card over. The card is
// timed from the moment's start, so its own opening beat is already over and it opens on the seal
// (or on the arrival when a phone has come). "Later" and "Done" end the moment before the
// holder's callback runs.
//
// Threads: main thread only.

#include "app/onboarding/TutorialBeats.hpp"
#include "app/onboarding/ui/PhoneTutorialModel.hpp"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tolvan {

class LaunchHandoff : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    /// The card once the moment handed off; none before.
    Q_PROPERTY(tolvan::PhoneTutorialModel* tutorial READ tutorial NOTIFY tutorialChanged)
    /// Milliseconds from the moment's start to the hand-off.
    Q_PROPERTY(int delay READ delay CONSTANT)
public:
    using Time = std::chrono::system_clock::time_point;
    using Clock = std::function<Time()>;
    /// `claim` answers whether this is the moment's one showing in the run (the process-wide
    /// claim when empty); `clock` tells the time (the system clock when empty).
    LaunchHandoff(LaunchTutorialHandoff handoff, std::function<bool()> claim = {}, Clock clock = {},
                  QObject* parent = nullptr);
    ~LaunchHandoff() override;

    PhoneTutorialModel* tutorial() const;
    int delay() const { return static_cast<int>(TutorialBeatEngine::handoffDuration * 1000); }
    /// When the moment began; nothing before `begin`.
    std::optional<Time> shownAt() const { return shownAt_; }

    /// The moment is shown: whether it may play (it plays once per run) and, when it may, its
    /// start is now, and the card takes over once `delay` has passed by the clock.
    Q_INVOKABLE bool begin();
    /// The card takes over now, timed from the moment's start. Only once, and only after `begin`.
    Q_INVOKABLE void takeOver();

signals:
    void tutorialChanged();
    /// The card's "Later" or "Done": the moment goes before the holder hears of it.
    void ended();

private:
    Time now() const;
    void takeOverWhenDue();

    LaunchTutorialHandoff handoff_;
    std::function<bool()> claim_;
    Clock clock_;
    std::optional<Time> shownAt_;
    std::unique_ptr<PhoneTutorialModel> tutorial_;
    QTimer due_;
};

} // namespace tolvan
