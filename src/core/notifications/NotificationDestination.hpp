#pragma once
// One of the user's devices as a receiver of notifications: its push address, what it can do
// and what the user muted on it, with the pure rules over them.

#include "agentkit/JSON.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tolvan {

/// What a device declares it can handle.
enum class NotificationCapability { targetedNotifications, nativeThemedMenus };

/// "notifications.targeted.v1", "ui.native_themed_menus.v1".
std::string_view rawValue(NotificationCapability capability);
/// The capability of a text; nothing for any other text.
std::optional<NotificationCapability> notificationCapability(std::string_view text);

/// The state of one mute.
enum class NotificationPreferenceStatus { acknowledged, pendingSenderAck };

/// "acknowledged", "pendingSenderAck".
std::string_view rawValue(NotificationPreferenceStatus status);
std::optional<NotificationPreferenceStatus> notificationPreferenceStatus(std::string_view text);

/// What one mute covers: every pane of a machine, or one pane of one machine.
struct NotificationMuteScope {
    enum class Case { machine, pane };
    Case scopeCase = Case::machine;
    std::string machine;
    std::string pane; ///< empty for a machine scope

    static NotificationMuteScope forMachine(std::string machine) {
        return {Case::machine, std::move(machine), {}};
    }
    static NotificationMuteScope forPane(std::string machine, std::string pane) {
        return {Case::pane, std::move(machine), std::move(pane)};
    }

    bool operator==(const NotificationMuteScope&) const = default;
    auto operator<=>(const NotificationMuteScope&) const = default;

    /// True when the scope covers that pane (names compared as exact texts).
    bool contains(std::string_view machine, std::string_view pane) const;

    /// {"machine":{"_0":name}} or {"pane":{"machine":name,"pane":id}}.
    JSON encode() const;
    /// Throws JSONError("Invalid number of keys found, expected one.") unless exactly one of the
    /// two case keys is present.
    static NotificationMuteScope decode(const JSON& json);
};

/// A device's mutes and the mute changes the hub has not yet acknowledged.
struct NotificationPreferences {
    std::set<NotificationMuteScope> muted;
    std::set<NotificationMuteScope> pendingSenderAck;

    bool operator==(const NotificationPreferences&) const = default;

    /// False as soon as one muted scope covers the pane; pending mutes already silence.
    bool allows(std::string_view machine, std::string_view pane) const;
    /// pendingSenderAck when the scope itself is pending (membership, not covering).
    NotificationPreferenceStatus status(const NotificationMuteScope& scope) const;

    JSON encode() const;
    static NotificationPreferences decode(const JSON& json);
};

/// When the hub may acknowledge a device's mute changes.
struct NotificationPreferenceAck {
    /// The preferences to write back as acknowledged (latest mutes, nothing pending), or nothing
    /// when there is nothing pending, a revision is missing, the record changed since it was
    /// read, or the sets differ.
    static std::optional<NotificationPreferences>
    acknowledgedPreferences(const NotificationPreferences& read,
                            const NotificationPreferences& latest,
                            const std::optional<std::string>& readRevision,
                            const std::optional<std::string>& latestRevision);
};

/// The push constants.
struct NotificationAPNs {
    static constexpr std::string_view alertTopicPhone = "com.ostrel.tolvan.phone";
    static constexpr std::string_view alertTopicVision = "com.ostrel.tolvan.vision";
    /// Exactly the two topics above.
    static const std::set<std::string, std::less<>>& allowedAlertTopics();
    /// The identifier itself when it is an allowed alert topic, else nothing.
    static std::optional<std::string>
    alertTopic(const std::optional<std::string>& bundleIdentifier);
    /// "development" or "production" from an entitlement dictionary, else nothing.
    static std::optional<std::string>
    environment(const std::map<std::string, std::string>& entitlements);
};

/// One device as a receiver of notifications.
struct NotificationDestination {
    std::string deviceID;
    std::optional<std::string> token;
    std::optional<std::string> topic;
    Date updatedAt;
    std::set<NotificationCapability> capabilities;
    NotificationPreferences preferences;
    std::string environment;

    bool operator==(const NotificationDestination&) const = default;

    /// "updatedAt" as ISO 8601 text; "token" and "topic" left out when absent.
    JSON encode() const;
    /// Every key but "token" and "topic" is required; throws JSONError.
    static NotificationDestination decode(const JSON& json);
};

} // namespace tolvan
