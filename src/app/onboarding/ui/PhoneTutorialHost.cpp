#include "app/onboarding/ui/PhoneTutorialHost.hpp"

#include "app/onboarding/ui/PhoneTutorialModel.hpp"
#include "app/relay/PhoneArrival.hpp"

namespace tolvan {

void PhoneTutorialHost::follow(PhoneArrival& arrival) {
    if (!arrival.showing()) {
        setTutorial(nullptr);
        return;
    }
    // An arrival reaches the open card through its own look-ups; only a new opening (a replay)
    // makes a new card, which starts its timing afresh.
    if (showing_ && openedAt_ == arrival.shownAt())
        return;
    LaunchTutorialHandoff made = handoff;
    std::weak_ptr<const void> life = arrival.lifetime();
    PhoneArrival* watch = &arrival;
    made.arrivedDeviceName = [life, watch]() -> std::optional<std::string> {
        if (life.expired() || !watch->arrived())
            return std::nullopt;
        return watch->arrived()->name;
    };
    made.onLater = [life, watch] {
        if (!life.expired())
            watch->dismiss();
    };
    made.onDone = made.onLater;
    if (made.testFlightURL.empty())
        made.testFlightURL = installLink;
    auto card = std::make_unique<PhoneTutorialModel>(std::move(made), arrival.shownAt());
    card->setSecondaryColor(secondaryColor);
    card->start();
    setTutorial(std::move(card), arrival.shownAt());
}

void PhoneTutorialHost::setTutorial(std::unique_ptr<PhoneTutorialModel> tutorial,
                                    std::optional<Time> openedAt) {
    if (!tutorial) {
        // The card stops at once and stays drawn while the view fades it out; the view lets go
        // of it with release().
        if (!showing_)
            return;
        showing_ = false;
        openedAt_.reset();
        tutorial_->stop();
        emit tutorialChanged();
        return;
    }
    // The view lets go of the old card before it is deleted.
    std::unique_ptr<PhoneTutorialModel> old = std::move(tutorial_);
    tutorial_ = std::move(tutorial);
    openedAt_ = openedAt;
    showing_ = true;
    emit tutorialChanged();
    if (old)
        old.release()->deleteLater();
}

void PhoneTutorialHost::release() {
    if (showing_ || !tutorial_)
        return;
    std::unique_ptr<PhoneTutorialModel> old = std::move(tutorial_);
    emit tutorialChanged();
    old.release()->deleteLater();
}

PhoneTutorialHost::PhoneTutorialHost(QObject* parent) : QObject(parent) {}

PhoneTutorialHost::~PhoneTutorialHost() = default;

PhoneTutorialModel* PhoneTutorialHost::tutorial() const {
    return tutorial_.get();
}

} // namespace tolvan

#include "moc_PhoneTutorialHost.cpp"
