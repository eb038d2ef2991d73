#pragma once
// What the notification mutes share with the rest of the app: a mute's scope, this device's mute
// preferences as the configuration holds them, a scope's status, and the two settings set from
// outside the fleet that the mute rules follow. The rules themselves are the notifications
// feature's (`NotificationsController`); the fleet holds these settings for them.

#include <compare>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tolvan {

struct NotificationMuteState {
    /// A machine (no pane) or one pane of it.
    struct MuteScope {
        std::string machine;
        std::optional<std::string> pane;
        bool operator==(const MuteScope&) const = default;
        auto operator<=>(const MuteScope&) const = default;
    };
    /// The scopes muted on this device, and those whose change the notification sender has not
    /// acknowledged yet.
    struct NotificationPreferences {
        std::set<MuteScope> muted;
        std::set<MuteScope> pendingSenderAck;
        bool operator==(const NotificationPreferences&) const = default;
    };
    enum class MuteStatus { acknowledged, pendingSenderAck };

    // Set from outside the fleet; nothing in the fleet changes them after start.
    /// Whether a mute change waits for the notification sender's acknowledgement.
    bool notificationSenderAcknowledgementRequired = true;
    /// Hears the new preferences after each mute change that was written; empty at start.
    std::function<void(const NotificationPreferences&)> notificationPreferencesChanged;
};

} // namespace tolvan
