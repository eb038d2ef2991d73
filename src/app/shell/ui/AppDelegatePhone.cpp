// Pairing a phone: the arrival watch over the relay's store and keys, the tutorial card it
// shows over the main window, and the settings where SSH logins are allowed.

#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/onboarding/ui/PhoneTutorialHost.hpp"
#include "app/relay/CloudRelay.hpp"
#include "app/relay/PhoneArrival.hpp"
#include "app/shell/ui/AppDelegate.hpp"
#include "app/shell/ui/SetupChecks.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <QProcess>
#include <QStandardPaths>

#include <mutex>
#include <thread>

namespace tolvan {

PhoneArrival& AppDelegate::tutorial() {
    if (tutorial_)
        return *tutorial_;
    PhoneArrival::Source source;
    source.enabled = CloudSchema::enabled();
    if (relay_) {
        // The store is shared with the relay's thread (its calls are thread-safe); a read may take
        // a while on a busy file, so it runs off the main thread. One reader serves every read, so
        // each fetches only the changes since the last (the store's change log keeps growing);
        // reads of a replay and of the watch it replaced may overlap, hence the lock.
        struct Reader {
            explicit Reader(std::shared_ptr<CloudDatabase> database) : cloud(std::move(database)) {}
            std::mutex lock;
            TolvanCloud cloud;
        };
        auto reader = std::make_shared<Reader>(relay_->database());
        source.readDevices = [reader](std::function<void(PhoneArrival::DeviceRead)> done) {
            std::thread([reader, done = std::move(done)] {
                PhoneArrival::DeviceRead devices;
                try {
                    std::lock_guard guard(reader->lock);
                    devices = reader->cloud.devices();
                } catch (const std::exception&) {
                    devices.reset();
                }
                done(std::move(devices));
            }).detach();
        };
        source.authorized = [relay = relay_.get()] { return relay->authorizedKeys(); };
    }
    tutorial_ = std::make_unique<PhoneArrival>(main_, std::move(source), windowModels_->defaults());
    std::weak_ptr<bool> alive = alive_;
    // What every card the watch opens is given besides the watch's own answers.
    PhoneTutorialHost& host = windowModels_->phone();
    host.handoff.checkRemoteLogin = [](std::function<void(bool)> done) {
        std::thread([done = std::move(done)] {
            done(SetupChecks::remoteLoginReachable(2));
        }).detach();
    };
    host.handoff.openSystemSettings = [this, alive] {
        if (!alive.lock())
            return;
        if (std::optional<std::string> failure = openRemoteLoginSettings())
            fleet_->flash(*failure);
    };
    tutorial_->onChange = [this, alive] {
        if (alive.lock())
            presentTutorial();
    };
    return *tutorial_;
}

void AppDelegate::showPhoneTutorial() {
    showMainWindow();
    std::weak_ptr<bool> alive = alive_;
    main_->post([this, alive] {
        if (alive.lock())
            tutorial().watch();
    });
}

void AppDelegate::presentTutorial() {
    PhoneTutorialHost& host = windowModels_->phone();
    // The card's quiet text keeps its own colour: it stands on the card's dark veil, not on the
    // window's ground, so the theme's secondary (a dark grey in light themes) would not read.
    host.follow(*tutorial_);
}

std::optional<std::string> AppDelegate::openRemoteLoginSettings() {
    // GNOME keeps its SSH switch ("Remote Login") on the Sharing page; elsewhere the user starts
    // the SSH server by hand.
    if (!QStandardPaths::findExecutable("gnome-control-center").isEmpty() &&
        QProcess::startDetached("gnome-control-center", {"sharing"}))
        return std::nullopt;
    return "Could not open the system settings: start this computer's SSH server (sshd) to turn "
           "on Remote Login.";
}

} // namespace tolvan
