#pragma once
// What the main window shows of phone pairing: the tutorial card's model while the arrival watch
// says the tutorial is showing (none otherwise), the "Connect Companion App…" command, and the
// phone app's install link that the set-up checklist draws as a QR code.
//
// Threads: main thread only.

#include "app/onboarding/TutorialBeats.hpp"
#include "app/onboarding/ui/PhoneTutorialModel.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tolvan {

class PhoneArrival;

class PhoneTutorialHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    /// The card; it stays a moment after the tutorial closed, while the view fades it out.
    Q_PROPERTY(tolvan::PhoneTutorialModel* tutorial READ tutorial NOTIFY tutorialChanged)
    /// Whether the tutorial is open (the card fades in) or closed (it fades out).
    Q_PROPERTY(bool showing READ showing NOTIFY tutorialChanged)
    Q_PROPERTY(QString link READ link CONSTANT)
public:
    /// The phone app's beta-install link. It belongs to the deployment; this one stands in.
    static constexpr const char* installLink = "https://testflight.apple.com/join/tolvan";

    explicit PhoneTutorialHost(QObject* parent = nullptr);
    ~PhoneTutorialHost() override;

    /// Brings the main window forward and opens the tutorial; unset: nothing.
    std::function<void()> connectPhone;
    /// What every card is given: the Remote Login check, the install link and the settings
    /// opener. The arrived phone's name and the close actions come from the arrival watch.
    LaunchTutorialHandoff handoff;
    /// The colour of the card's quiet text (its subtitle, "Later"), readable on its veil.
    QString secondaryColor = QString::fromLatin1(Theme::veilText.data(), Theme::veilText.size());

    /// Follows the arrival watch: a new card for each opening of the tutorial, none once it is
    /// closed; the card's "Later" and "Done" close the tutorial. Call it on every change.
    void follow(PhoneArrival& arrival);

    using Time = std::chrono::system_clock::time_point;

    PhoneTutorialModel* tutorial() const;
    bool showing() const { return showing_; }
    /// When the tutorial the shown card belongs to was opened; nothing without a card.
    std::optional<Time> openedAt() const { return openedAt_; }
    /// Shows this card of the tutorial opened at `openedAt`; none: the tutorial closes and its
    /// card stops. The host owns the card.
    void setTutorial(std::unique_ptr<PhoneTutorialModel> tutorial,
                     std::optional<Time> openedAt = {});
    QString link() const { return QString::fromUtf8(installLink); }

    /// The view has faded a closed tutorial's card out: it goes.
    Q_INVOKABLE void release();
    Q_INVOKABLE void connect() {
        if (connectPhone)
            connectPhone();
    }

signals:
    void tutorialChanged();

private:
    std::unique_ptr<PhoneTutorialModel> tutorial_;
    std::optional<Time> openedAt_;
    bool showing_ = false;
};

} // namespace tolvan
