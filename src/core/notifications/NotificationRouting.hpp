#pragma once
// Which way attention reaches the user's other devices (visible iCloud cards or targeted pushes),
// which device gets a push for which event, and the memory of pushes already delivered.

#include "agentkit/JSON.hpp"
#include "core/config/AttentionKind.hpp"
#include "core/notifications/NotificationDestination.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

/// One attention event that may be notified; `id` is the name of its card record.
struct NotificationEvent {
    std::string id;
    std::string machine;
    std::string pane;
    AttentionKind kind = AttentionKind::question;

    bool operator==(const NotificationEvent&) const = default;

    JSON encode() const;
    static NotificationEvent decode(const JSON& json);
};

/// One push to send.
struct RoutedNotification {
    std::string deviceID;
    std::string token;
    std::string topic;
    std::string eventID;
    std::string environment;

    bool operator==(const RoutedNotification&) const = default;

    /// The hash of deviceID|topic|eventID: a renewed token does not repeat a delivered event.
    std::string deliveryIdentity() const;

    JSON encode() const;
    static RoutedNotification decode(const JSON& json);
};

/// The delivery identities of pushes the push service accepted, with when each was accepted.
/// Bounded: an identity older than `retention` is forgotten by prune(), and beyond `capacity`
/// identities the oldest go first, so a long-running hub does not grow it for ever. An event is
/// only ever planned while its card exists, which is far shorter than the retention.
class NotificationDeliveryTracker {
public:
    static constexpr std::chrono::hours retention{24 * 30};
    static constexpr std::size_t capacity = 10000;

    NotificationDeliveryTracker() = default;
    /// Identities delivered at `at`.
    explicit NotificationDeliveryTracker(const std::set<std::string>& delivered, Date at = {});

    std::set<std::string> deliveredIdentities() const;
    const std::map<std::string, Date>& deliveredAt() const { return delivered_; }

    /// True when the push's delivery identity is not yet recorded.
    bool shouldAttempt(const RoutedNotification& push) const;
    /// Records the push's identity; false when it was recorded already (nothing changes then).
    bool markDelivered(const RoutedNotification& push, Date at = std::chrono::system_clock::now());
    /// Records one identity at a time (used when reading a journal).
    void record(const std::string& identity, Date at);
    /// Forgets identities older than the retention before `now`, then the oldest beyond the
    /// capacity; returns how many were forgotten.
    std::size_t prune(Date now);

    bool operator==(const NotificationDeliveryTracker&) const = default;

    /// {"delivered": [identities ascending], "deliveredAt": {identity: date}}.
    JSON encode() const;
    /// "delivered" is required; an identity without a "deliveredAt" date counts as delivered
    /// at `loadedAt`.
    static NotificationDeliveryTracker decode(const JSON& json, Date loadedAt);

private:
    std::map<std::string, Date> delivered_;
};

/// Which ways are in force.
struct NotificationVisibleRoutes {
    bool visibleCloudKitCards = true;
    bool targetedAPNs = false;
    bool silentCloudKitChanges = true;

    bool operator==(const NotificationVisibleRoutes&) const = default;

    JSON encode() const;
    static NotificationVisibleRoutes decode(const JSON& json);
};

/// The routes as shared with the devices.
struct NotificationRouteState {
    NotificationVisibleRoutes routes;
    bool visibleCloudKitDeletionAcknowledged = false;
    Date updatedAt;

    bool operator==(const NotificationRouteState&) const = default;

    /// "updatedAt" as ISO 8601 text.
    JSON encode() const;
    static NotificationRouteState decode(const JSON& json);
};

/// Which iCloud subscriptions a client device should keep.
struct NotificationSubscriptionIntent {
    bool visibleAlerts = false;
    bool silentChanges = true;

    bool operator==(const NotificationSubscriptionIntent&) const = default;

    JSON encode() const;
    static NotificationSubscriptionIntent decode(const JSON& json);
};

struct NotificationRouter {
    /// One destination per device identity (the latest `updatedAt`, the first among equals), in
    /// ascending device identity order.
    static std::vector<NotificationDestination>
    coalesce(const std::vector<NotificationDestination>& destinations);
    /// The pushes for each event in order, each to every coalesced destination with a non-empty
    /// token, an allowed topic and preferences that allow the event's pane.
    static std::vector<RoutedNotification>
    destinations(const std::vector<NotificationEvent>& events,
                 const std::vector<NotificationDestination>& devices,
                 const std::set<AttentionKind>& enabledKinds);
    /// The number of events whose kind is enabled.
    static std::size_t attentionCount(const std::vector<NotificationEvent>& events,
                                      const std::set<AttentionKind>& enabledKinds);
};

struct NotificationMigrationGate {
    /// Targeted pushes only when the hub holds its push key and every coalesced destination has
    /// a usable token, an allowed topic and the targeted capability; visible cards otherwise.
    static NotificationVisibleRoutes
    routes(bool hasAPNsCredentials, const std::vector<NotificationDestination>& destinations);
    /// Targeted pushes wait, with visible cards kept, until the removal of the visible-alert
    /// subscription is acknowledged.
    static NotificationVisibleRoutes
    routesAfterSubscriptionSync(const NotificationVisibleRoutes& requested,
                                bool visibleCloudKitDeletionAcknowledged);
    static NotificationSubscriptionIntent
    clientSubscriptionIntent(const std::optional<NotificationRouteState>& shared);
};

struct NotificationDeliveryPlanner {
    /// The pushes to send now: none unless targeted pushes are fully in force; the routed
    /// pushes less those the tracker has recorded.
    static std::vector<RoutedNotification>
    targetedRoutes(const std::optional<NotificationRouteState>& routeState,
                   const std::vector<NotificationEvent>& events,
                   const std::vector<NotificationDestination>& devices,
                   const std::set<AttentionKind>& enabledKinds,
                   const NotificationDeliveryTracker& delivered);
};

} // namespace tolvan
