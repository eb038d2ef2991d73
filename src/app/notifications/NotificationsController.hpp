#pragma once
// The notifications feature's controller, the one header other features use: which machines and
// panes the user muted on this device and changing that. The mute lists live in the
// configuration ("notifications.muted_machines", "notifications.muted_panes" and their pending
// pairs); every change stays pending until the notification sender acknowledges it.
//
// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
// where it is needed (`NotificationsController(fleet).notificationsMuted(...)`); the settings it
// follows are the fleet's (`Fleet::notificationMutes`).

#include "app/fleet/Fleet.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class NotificationsController {
public:
    using MuteScope = NotificationMuteState::MuteScope;
    using NotificationPreferences = NotificationMuteState::NotificationPreferences;
    using MuteStatus = NotificationMuteState::MuteStatus;

    explicit NotificationsController(Fleet& fleet) : fleet_(fleet) {}

    /// The muted and the pending scopes the configuration lists; a pane entry is
    /// "machine/pane" (leading slashes skipped), an entry without a pane part is ignored.
    NotificationPreferences notificationPreferences() const;
    /// The machine is muted, or the pane is.
    bool notificationsMuted(const std::string& machine,
                            const std::optional<std::string>& pane) const;
    /// A change of the machine's or the pane's mute waits for the sender's acknowledgement.
    bool notificationPreferencePending(const std::string& machine,
                                       const std::optional<std::string>& pane) const;
    /// The status of exactly that scope (the pane's when a pane is given); nothing when that
    /// scope is not muted, so a pane muted only through its machine has none.
    std::optional<MuteStatus> notificationMuteStatus(const std::string& machine,
                                                     const std::optional<std::string>& pane) const;
    /// "Mute Notifications" or "Unmute Notifications", with " (Syncing)" while pending.
    std::string notificationMuteControlTitle(const std::string& machine,
                                             const std::optional<std::string>& pane) const;
    /// Writes the muted and the pending list of the scope's pair in one atomic file write; a
    /// write that fails changes nothing and tells nobody.
    void setNotificationsMuted(const std::string& machine, const std::optional<std::string>& pane,
                               bool muted);
    /// Clears every pending scope when the sender's muted set equals this device's and the
    /// sender has nothing pending; whether it cleared them.
    bool acknowledgeNotificationPreferences(const NotificationPreferences& sender);

private:
    void writeMuteLists(const std::string& mutedKey, std::vector<std::string> muted,
                        const std::string& pendingKey, std::vector<std::string> pending);

    Fleet& fleet_;
};

} // namespace tolvan
