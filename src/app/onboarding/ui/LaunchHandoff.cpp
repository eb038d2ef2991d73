#include "app/onboarding/ui/LaunchHandoff.hpp"

#include "app/onboarding/FeedbackMotion.hpp"
#include "app/onboarding/ui/PhoneTutorialModel.hpp"

#include <QPointer>

namespace tolvan {

LaunchHandoff::LaunchHandoff(LaunchTutorialHandoff handoff, std::function<bool()> claim,
                             Clock clock, QObject* parent)
    : QObject(parent), handoff_(std::move(handoff)), claim_(std::move(claim)),
      clock_(std::move(clock)) {
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &LaunchHandoff::takeOverWhenDue);
}

LaunchHandoff::~LaunchHandoff() = default;

PhoneTutorialModel* LaunchHandoff::tutorial() const {
    return tutorial_.get();
}

LaunchHandoff::Time LaunchHandoff::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

bool LaunchHandoff::begin() {
    if (shownAt_)
        return false;
    if (!(claim_ ? claim_() : FeedbackMotion::claimLaunchMoment()))
        return false;
    shownAt_ = now();
    due_.start(delay());
    return true;
}

void LaunchHandoff::takeOverWhenDue() {
    // Timed by the clock, not by the view's animation steps, which may run ahead of it: a card
    // opened early would show its own opening beat instead of the seal.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - *shownAt_);
    if (passed.count() < delay()) {
        due_.start(static_cast<int>(delay() - passed.count()));
        return;
    }
    takeOver();
}

void LaunchHandoff::takeOver() {
    if (!shownAt_ || tutorial_)
        return;
    due_.stop();
    LaunchTutorialHandoff card = handoff_;
    // The moment ends first; the holder's callback may then do anything, this object's end
    // included, so the callback is copied before the signal and nothing is touched after it.
    QPointer<LaunchHandoff> self(this);
    auto closing = [self](std::function<void()> callback) {
        return [self, callback] {
            auto keep = callback;
            if (self)
                emit self->ended();
            if (keep)
                keep();
        };
    };
    card.onLater = closing(handoff_.onLater);
    card.onDone = closing(handoff_.onDone);
    tutorial_ = std::make_unique<PhoneTutorialModel>(std::move(card), *shownAt_, clock_);
    tutorial_->start();
    emit tutorialChanged();
}

} // namespace tolvan

#include "moc_LaunchHandoff.cpp"
