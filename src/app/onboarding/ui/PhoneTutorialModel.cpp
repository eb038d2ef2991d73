/*
 * Drives the tutorial card. Polled answers and their times collect in state_,
 * PhoneTutorialFace::at turns that state and the clock into a face, and refresh() publishes the
 * face to QML as a map. start() makes both polls due, runDue() carries out whatever is due, and
 * arm() sets a single-shot timer for the nearest next time, while a second, repeating timer only
 * redraws. stop() halts both timers and voids an answer still on its way. The holder's closing
 * callbacks may delete the model, so after one has run no member is touched without a guard.
 */
#include "app/onboarding/ui/PhoneTutorialModel.hpp"

#include "core/config/ThemeCatalog.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace tolvan {

namespace phone_tutorial_model {

using Time = PhoneTutorialModel::Time;

// The Remote Login poll counts this from the last answer, the phone look-up from the last look.
constexpr auto pollInterval = std::chrono::seconds(1);
constexpr auto farewell = std::chrono::seconds(4);
constexpr int frameMilliseconds = 33; // at most 30 frames a second

QString qtext(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// No phrase gives an invalid QVariant, which QML can tell apart from a phrase with no characters.
QVariant phraseValue(const std::optional<RunePhrase>& phrase) {
    if (!phrase)
        return {};
    QStringList characters;
    for (const std::string& character : *phrase)
        characters << qtext(character);
    return characters;
}

QString centreName(PhoneTutorialFace::Centre centre) {
    // There is no default case, so a compiler that warns about switches can point out an added
    // enumerator; until it is handled it comes out as an empty string.
    switch (centre) {
    case PhoneTutorialFace::Centre::sparkle:
        return "sparkle";
    case PhoneTutorialFace::Centre::emptyCircle:
        return "emptyCircle";
    case PhoneTutorialFace::Centre::qrCode:
        return "qrCode";
    case PhoneTutorialFace::Centre::burst:
        return "burst";
    }
    return {};
}

QString actionName(TutorialAction action) {
    switch (action) {
    case TutorialAction::openSettings:
        return "openSettings";
    case TutorialAction::done:
        return "done";
    case TutorialAction::later:
        return "later";
    case TutorialAction::none:
        break;
    }
    return {};
}

/// The face as the QML card reads it.
QVariantMap faceMap(const PhoneTutorialFace& face) {
    QVariantList twinkles;
    for (const PhoneTutorialFace::Twinkle& twinkle : face.twinkles)
        twinkles << QVariantMap{{"x", twinkle.x}, {"y", twinkle.y}, {"opacity", twinkle.opacity}};
    QVariantList shadows;
    for (const PhoneTutorialFace::Shadow& shadow : face.centreShadows)
        shadows << QVariantMap{{"color", qtext(shadow.color)}, {"radius", shadow.radius}};
    const ArrivalBurst burst{face.burstProgress};
    // Without a pulse the phase counts as 0 and "pulse" is false, so the two values derived from
    // it are placeholders. A phase of 0.5 gives opacity 0.5 and scale 0.85.
    const double phase = face.pulsePhase.value_or(0);
    return {
        {"beat", face.beat.name()},
        {"title", qtext(face.title)},
        {"subtitle", qtext(face.subtitle.value_or(""))},
        {"hasSubtitle", face.subtitle.has_value()},
        {"buttonTitle", qtext(face.buttonTitle.value_or(""))},
        {"hasButton", face.buttonTitle.has_value()},
        {"buttonAction", actionName(face.buttonAction)},
        {"buttonIsDefault", face.buttonAction == TutorialAction::done},
        {"accessibility", qtext(face.accessibilityText)},
        {"ringTurn", face.ringTurn},
        {"ringPhrase", phraseValue(face.ringPhrase)},
        {"ringPrevious", phraseValue(face.ringPrevious)},
        {"ringRewrite", face.ringRewrite},
        {"twinkles", twinkles},
        {"centre", centreName(face.centre)},
        {"centreScale", face.centreScale},
        {"centreOffsetY", face.centreOffsetY},
        {"centreShadows", shadows},
        {"qrReveal", face.qrReveal},
        {"burstProgress", face.burstProgress},
        {"burstSparkleScale", burst.sparkleScale()},
        {"burstPhoneRise", burst.phoneRise()},
        {"burstPhoneOpacity", burst.phoneOpacity()},
        {"pulse", face.pulsePhase.has_value()},
        {"pulseOpacity", 1 - phase},
        {"pulseScale", 0.6 + 0.5 * phase},
    };
}

} // namespace phone_tutorial_model

PhoneTutorialModel::PhoneTutorialModel(LaunchTutorialHandoff handoff, Time shownAt, Clock clock,
                                       QObject* parent)
    : QObject(parent), handoff_(std::move(handoff)), clock_(std::move(clock)) {
    state_.shownAt = shownAt;
    frames_.setInterval(phone_tutorial_model::frameMilliseconds);
    connect(&frames_, &QTimer::timeout, this, &PhoneTutorialModel::refresh);
    // Single-shot because the wait differs each time: arm() works it out again after each pass.
    work_.setSingleShot(true);
    connect(&work_, &QTimer::timeout, this, &PhoneTutorialModel::runDue);
    // Fills the face before start(), so a view that binds early finds a complete map.
    refresh();
}

PhoneTutorialModel::~PhoneTutorialModel() {
    // Deleting a running model during the farewell therefore still calls onDone, from inside the
    // destructor.
    stop();
}

PhoneTutorialModel::Time PhoneTutorialModel::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

void PhoneTutorialModel::start() {
    if (running_)
        return;
    running_ = true;
    const Time at = now();
    // Both polls are due at once, so the runDue() below asks and looks before start() returns.
    askAt_ = at;
    lookAt_ = at;
    runDue();
}

void PhoneTutorialModel::stop() {
    if (!running_)
        return;
    running_ = false;
    // An answer carries the number it was asked under, and remoteLoginAnswered() drops it when the
    // numbers differ. Asked under 0, stopped (now 1) and started again, the old answer is still
    // ignored.
    ++generation_;
    // The dropped answer will not clear this flag, and left set it would keep a later start() from
    // asking at all.
    asking_ = false;
    askAt_.reset();
    lookAt_.reset();
    frames_.stop();
    work_.stop();
    // The farewell cut short still ends the tutorial.
    if (farewellAt_) {
        // Cleared before the call so the farewell cannot end twice, and the call comes last
        // because it may delete the model.
        farewellAt_.reset();
        call(handoff_.onDone);
    }
}

void PhoneTutorialModel::runDue() {
    if (running_) {
        // One time serves all three checks. A phone found in this pass sets its farewell 4 s
        // ahead, so it is not due until a later pass.
        const Time at = now();
        if (askAt_ && *askAt_ <= at && !asking_) {
            askAt_.reset();
            checkRemoteLogin();
        }
        if (lookAt_ && *lookAt_ <= at) {
            lookAt_.reset();
            lookForPhone(at);
        }
        if (farewellAt_ && *farewellAt_ <= at) {
            // Cleared first: when onDone leads back into stop(), that finds no farewell and does
            // not call onDone again.
            farewellAt_.reset();
            QPointer<PhoneTutorialModel> guard(this);
            call(handoff_.onDone);
            if (!guard)
                return;
        }
    }
    // Also runs when the callback stopped the model; arm() then just halts both timers.
    refresh();
    arm();
}

void PhoneTutorialModel::checkRemoteLogin() {
    // With nothing to ask, askAt_ stays cleared by runDue(), and no question follows until the
    // next start().
    if (!handoff_.checkRemoteLogin)
        return;
    asking_ = true;
    const unsigned generation = generation_;
    QPointer<PhoneTutorialModel> guard(this);
    // The answer may come on any thread and after the model is gone: it is queued to the
    // application's thread, and only there is the guard looked at.
    auto check = handoff_.checkRemoteLogin;
    check([guard, generation](bool on) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, generation, on] {
                if (guard)
                    guard->remoteLoginAnswered(generation, on);
            },
            Qt::QueuedConnection);
    });
}

void PhoneTutorialModel::remoteLoginAnswered(unsigned generation, bool on) {
    if (generation != generation_ || !running_)
        return;
    asking_ = false;
    state_.remoteLoginOn = on;
    // The seal is satisfied once and for all: switching Remote Login off and on again goes
    // straight back to listening.
    if (on && !state_.sealSatisfiedAt)
        state_.sealSatisfiedAt = now();
    // Counted from the answer, so questions do not overlap however slow the check is: asked at 0 s
    // and answered at 2.5 s, the next is due at 3.5 s.
    askAt_ = now() + phone_tutorial_model::pollInterval;
    refresh();
    arm();
}

void PhoneTutorialModel::lookForPhone(Time at) {
    std::optional<std::string> name;
    if (handoff_.arrivedDeviceName)
        name = handoff_.arrivedDeviceName();
    if (!name) {
        lookAt_ = at + phone_tutorial_model::pollInterval;
        return;
    }
    // One arrival ends the looking; the card says farewell for 4 s and then is done.
    state_.arrivedName = std::move(name);
    state_.arrivedAt = at;
    farewellAt_ = at + phone_tutorial_model::farewell;
}

void PhoneTutorialModel::refresh() {
    PhoneTutorialFace face =
        PhoneTutorialFace::at(now(), state_, reduceMotion_, handoff_.testFlightURL);
    // An unchanged face emits nothing, which keeps idle frames from waking QML. The empty-map test
    // covers the first call, when a face equal to the default one would otherwise leave the map
    // unfilled.
    if (face == face_ && !faceMap_.isEmpty())
        return;
    face_ = std::move(face);
    beatName_ = face_.beat.name();
    faceMap_ = phone_tutorial_model::faceMap(face_);
    // Emitted after the face, the beat name and the map are all replaced, so a slot reads values
    // that belong together.
    emit faceChanged();
}

void PhoneTutorialModel::arm() {
    if (!running_) {
        frames_.stop();
        work_.stop();
        return;
    }
    if (reduceMotion_)
        frames_.stop();
    else if (!frames_.isActive())
        frames_.start();

    // The earliest time wins: with a question due in 400 ms and a look in 250 ms, the timer is set
    // for 250 ms and the question waits for the next round.
    std::optional<Time> next;
    auto consider = [&next](const std::optional<Time>& at) {
        if (at && (!next || *at < *next))
            next = at;
    };
    if (!asking_)
        consider(askAt_);
    consider(lookAt_);
    consider(farewellAt_);
    const Time at = now();
    if (reduceMotion_) {
        // Without frames the card is redrawn when its state changes, and also when the time
        // alone moves it to the next beat.
        auto boundary = [&](Time from, double seconds) {
            const Time when = from + std::chrono::duration_cast<Time::duration>(
                                         std::chrono::duration<double>(seconds));
            // A boundary already passed is left out; taken in, it would set the timer to 0 again
            // and again.
            if (when > at)
                consider(when);
        };
        boundary(state_.shownAt, TutorialBeatEngine::handoffDuration);
        // Counted from satisfaction, these fall at 0.9 s, when the seal gives way to the sigil,
        // and at 4.9 s, when listening begins.
        if (state_.sealSatisfiedAt) {
            boundary(*state_.sealSatisfiedAt, TutorialBeatEngine::sealIgniteDuration);
            boundary(*state_.sealSatisfiedAt,
                     TutorialBeatEngine::sealIgniteDuration + TutorialBeatEngine::listeningDelay);
        }
    }
    if (!next) {
        work_.stop();
        return;
    }
    // Rounded up, since a timer that fires a fraction early finds nothing due: 250.3 ms becomes
    // 251.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - at).count();
    // A time already past becomes 0, and the cap of a minute keeps the value within int. Waking
    // early is harmless, as runDue() does nothing that is not due and arms again.
    work_.start(static_cast<int>(std::clamp<long long>(wait, 0, 60'000)));
}

void PhoneTutorialModel::setReduceMotion(bool on) {
    if (on == reduceMotion_)
        return;
    reduceMotion_ = on;
    emit reduceMotionChanged();
    // Redraws under the new setting at once; arm() then stops or starts the frame timer and adds
    // or drops the beat boundaries.
    refresh();
    arm();
}

QString PhoneTutorialModel::testFlightURL() const {
    return QString::fromStdString(handoff_.testFlightURL);
}

QVariantMap PhoneTutorialModel::colors() const {
    using phone_tutorial_model::qtext;
    return {{"magic", qtext(Theme::magic)},
            {"magicDeep", qtext(Theme::magicDeep)},
            {"night", qtext(Theme::night)},
            {"secondary", secondary_}};
}

void PhoneTutorialModel::setSecondaryColor(const QString& color) {
    if (color == secondary_)
        return;
    secondary_ = color;
    emit colorsChanged();
}

void PhoneTutorialModel::call(const std::function<void()>& callback) {
    if (!callback)
        return;
    // The callback may delete the model and handoff_ with it; the copy keeps the function alive
    // until it returns.
    const std::function<void()> copy = callback;
    copy();
}

void PhoneTutorialModel::later() {
    call(handoff_.onLater);
}

void PhoneTutorialModel::done() {
    // Keeps a farewell under way from calling onDone a second time, by the timer or by stop().
    farewellAt_.reset();
    call(handoff_.onDone);
}

void PhoneTutorialModel::openSettings() {
    call(handoff_.openSystemSettings);
}

void PhoneTutorialModel::act(TutorialAction action) {
    switch (action) {
    case TutorialAction::later:
        later();
        break;
    case TutorialAction::openSettings:
        openSettings();
        break;
    case TutorialAction::done:
        done();
        break;
    case TutorialAction::none:
        break;
    }
}

void PhoneTutorialModel::pressButton() {
    refresh(); // the beat may have moved on since the last frame
    act(face_.buttonAction);
}

bool PhoneTutorialModel::handleKey(int key, int modifiers) {
    using Key = PhoneTutorialFace::Key;
    const Key which = key == Qt::Key_Escape                           ? Key::escape
                      : key == Qt::Key_Return || key == Qt::Key_Enter ? Key::enter
                                                                      : Key::other;
    // The keypad flag says where Enter came from, not a modifier the user holds.
    const bool modified = (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier;
    // The key is judged by the beat as it is now, not as last drawn.
    refresh();
    const TutorialAction action = face_.actionForKey(which, modified);
    act(action);
    // Reads only a local, because the action may have deleted the model. False means the key has
    // no action on the present face.
    return action != TutorialAction::none;
}

} // namespace tolvan

#include "moc_PhoneTutorialModel.cpp"
