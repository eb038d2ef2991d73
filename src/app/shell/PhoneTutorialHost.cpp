#include "app/shell/PhoneTutorialHost.hpp"

#include "app/fleet/PhoneArrival.hpp"
#include "app/shell/PhoneTutorialModel.hpp"

namespace tolvan {

void PhoneTutorialHost::follow(PhoneArrival& arrival) {
    if (!arrival.showing()) {
        setTutorial(nullptr);
        return;
    }
    // An arrival reaches the open card through its own look-ups; only a new opening (a replay)
    // makes a new card, which starts its timing afresh.
    if (tutorial_ && openedAt_ == arrival.shownAt())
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

void PhoneTutorialHost::setTutorial(std::unique_ptr<QObject> tutorial,
                                    std::optional<Time> openedAt) {
    openedAt_ = tutorial ? openedAt : std::nullopt;
    if (!tutorial && !tutorial_)
        return;
    // The view lets go of the old card before it is deleted.
    std::unique_ptr<QObject> old = std::move(tutorial_);
    tutorial_ = std::move(tutorial);
    emit tutorialChanged();
    if (old)
        old.release()->deleteLater();
}

} // namespace tolvan
