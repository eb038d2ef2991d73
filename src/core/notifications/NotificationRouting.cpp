#include "core/notifications/NotificationRouting.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/notifications/FleetActivity.hpp"

#include <algorithm>

namespace tolvan {

JSON NotificationEvent::encode() const {
    return JSON::object(
        {{"id", id}, {"machine", machine}, {"pane", pane}, {"kind", std::string(wireName(kind))}});
}

NotificationEvent NotificationEvent::decode(const JSON& json) {
    const auto& object = coding::object(json, "notification event");
    return {coding::requiredString(object, "id"), coding::requiredString(object, "machine"),
            coding::requiredString(object, "pane"),
            decodeAttentionKind(coding::required(object, "kind"))};
}

std::string RoutedNotification::deliveryIdentity() const {
    return fingerprintHash(deviceID + "|" + topic + "|" + eventID);
}

JSON RoutedNotification::encode() const {
    return JSON::object({{"deviceID", deviceID},
                         {"token", token},
                         {"topic", topic},
                         {"eventID", eventID},
                         {"environment", environment}});
}

RoutedNotification RoutedNotification::decode(const JSON& json) {
    const auto& object = coding::object(json, "routed notification");
    return {coding::requiredString(object, "deviceID"), coding::requiredString(object, "token"),
            coding::requiredString(object, "topic"), coding::requiredString(object, "eventID"),
            coding::requiredString(object, "environment")};
}

NotificationDeliveryTracker::NotificationDeliveryTracker(const std::set<std::string>& delivered,
                                                         Date at) {
    for (const auto& identity : delivered)
        delivered_.emplace(identity, at);
}

std::set<std::string> NotificationDeliveryTracker::deliveredIdentities() const {
    std::set<std::string> out;
    for (const auto& [identity, at] : delivered_)
        out.insert(identity);
    return out;
}

bool NotificationDeliveryTracker::shouldAttempt(const RoutedNotification& push) const {
    return !delivered_.contains(push.deliveryIdentity());
}

bool NotificationDeliveryTracker::markDelivered(const RoutedNotification& push, Date at) {
    return delivered_.emplace(push.deliveryIdentity(), at).second;
}

void NotificationDeliveryTracker::record(const std::string& identity, Date at) {
    auto [it, inserted] = delivered_.emplace(identity, at);
    if (!inserted && at > it->second)
        it->second = at;
}

std::size_t NotificationDeliveryTracker::prune(Date now) {
    std::size_t before = delivered_.size();
    const double limit = std::chrono::duration<double>(retention).count();
    std::erase_if(delivered_,
                  [&](const auto& entry) { return secondsBetween(entry.second, now) > limit; });
    if (delivered_.size() > capacity) {
        std::vector<std::pair<Date, std::string>> byAge;
        byAge.reserve(delivered_.size());
        for (const auto& [identity, at] : delivered_)
            byAge.emplace_back(at, identity);
        std::sort(byAge.begin(), byAge.end());
        for (std::size_t i = 0; i + capacity < byAge.size(); ++i)
            delivered_.erase(byAge[i].second);
    }
    return before - delivered_.size();
}

JSON NotificationDeliveryTracker::encode() const {
    JSON::Array identities;
    JSON::Object dates;
    for (const auto& [identity, at] : delivered_) {
        identities.push_back(identity);
        dates.insert_or_assign(identity, isoDateText(at));
    }
    return JSON::object(
        {{"delivered", JSON(std::move(identities))}, {"deliveredAt", JSON(std::move(dates))}});
}

NotificationDeliveryTracker NotificationDeliveryTracker::decode(const JSON& json, Date loadedAt) {
    const auto& object = coding::object(json, "delivery tracker");
    const JSON::Object* dates = nullptr;
    if (const JSON* member = coding::optional(object, "deliveredAt"))
        dates = &coding::object(*member, "deliveredAt");
    NotificationDeliveryTracker out;
    for (const JSON& item : coding::requiredArray(object, "delivered")) {
        std::string identity = coding::string(item, "delivered");
        Date at = loadedAt;
        if (dates)
            if (const JSON* date = dates->find(identity))
                at = coding::date(*date, "deliveredAt");
        out.record(identity, at);
    }
    return out;
}

JSON NotificationVisibleRoutes::encode() const {
    return JSON::object({{"visibleCloudKitCards", visibleCloudKitCards},
                         {"targetedAPNs", targetedAPNs},
                         {"silentCloudKitChanges", silentCloudKitChanges}});
}

NotificationVisibleRoutes NotificationVisibleRoutes::decode(const JSON& json) {
    const auto& object = coding::object(json, "routes");
    return {coding::requiredBool(object, "visibleCloudKitCards"),
            coding::requiredBool(object, "targetedAPNs"),
            coding::requiredBool(object, "silentCloudKitChanges")};
}

JSON NotificationRouteState::encode() const {
    return JSON::object(
        {{"routes", routes.encode()},
         {"visibleCloudKitDeletionAcknowledged", visibleCloudKitDeletionAcknowledged},
         {"updatedAt", isoDateText(updatedAt)}});
}

NotificationRouteState NotificationRouteState::decode(const JSON& json) {
    const auto& object = coding::object(json, "route state");
    return {NotificationVisibleRoutes::decode(coding::required(object, "routes")),
            coding::requiredBool(object, "visibleCloudKitDeletionAcknowledged"),
            coding::date(coding::required(object, "updatedAt"), "updatedAt")};
}

JSON NotificationSubscriptionIntent::encode() const {
    return JSON::object({{"visibleAlerts", visibleAlerts}, {"silentChanges", silentChanges}});
}

NotificationSubscriptionIntent NotificationSubscriptionIntent::decode(const JSON& json) {
    const auto& object = coding::object(json, "subscription intent");
    return {coding::requiredBool(object, "visibleAlerts"),
            coding::requiredBool(object, "silentChanges")};
}

std::vector<NotificationDestination>
NotificationRouter::coalesce(const std::vector<NotificationDestination>& destinations) {
    // std::map orders device identities by bytes, which is Unicode scalar order for UTF-8.
    std::map<std::string, const NotificationDestination*> kept;
    for (const auto& destination : destinations) {
        auto [it, inserted] = kept.emplace(destination.deviceID, &destination);
        if (!inserted && destination.updatedAt > it->second->updatedAt)
            it->second = &destination;
    }
    std::vector<NotificationDestination> out;
    out.reserve(kept.size());
    for (const auto& [id, destination] : kept)
        out.push_back(*destination);
    return out;
}

namespace notification_routing {

bool hasUsableAddress(const NotificationDestination& destination) {
    return destination.token && !destination.token->empty() && destination.topic &&
           NotificationAPNs::allowedAlertTopics().contains(*destination.topic);
}

} // namespace notification_routing

std::vector<RoutedNotification>
NotificationRouter::destinations(const std::vector<NotificationEvent>& events,
                                 const std::vector<NotificationDestination>& devices,
                                 const std::set<AttentionKind>& enabledKinds) {
    auto coalesced = coalesce(devices);
    std::vector<RoutedNotification> out;
    for (const auto& event : events) {
        if (!enabledKinds.contains(event.kind))
            continue;
        for (const auto& destination : coalesced) {
            if (!notification_routing::hasUsableAddress(destination))
                continue;
            if (!destination.preferences.allows(event.machine, event.pane))
                continue;
            out.push_back({destination.deviceID, *destination.token, *destination.topic, event.id,
                           destination.environment});
        }
    }
    return out;
}

std::size_t NotificationRouter::attentionCount(const std::vector<NotificationEvent>& events,
                                               const std::set<AttentionKind>& enabledKinds) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
        return enabledKinds.contains(e.kind);
    }));
}

NotificationVisibleRoutes
NotificationMigrationGate::routes(bool hasAPNsCredentials,
                                  const std::vector<NotificationDestination>& destinations) {
    const NotificationVisibleRoutes visible{true, false, true};
    if (!hasAPNsCredentials)
        return visible;
    auto coalesced = NotificationRouter::coalesce(destinations);
    if (coalesced.empty())
        return visible;
    for (const auto& destination : coalesced)
        if (!notification_routing::hasUsableAddress(destination) ||
            !destination.capabilities.contains(NotificationCapability::targetedNotifications))
            return visible;
    return {false, true, true};
}

NotificationVisibleRoutes
NotificationMigrationGate::routesAfterSubscriptionSync(const NotificationVisibleRoutes& requested,
                                                       bool acknowledged) {
    if (!requested.targetedAPNs)
        return {requested.visibleCloudKitCards, false, requested.silentCloudKitChanges};
    if (!acknowledged)
        return {true, false, requested.silentCloudKitChanges};
    return requested;
}

NotificationSubscriptionIntent NotificationMigrationGate::clientSubscriptionIntent(
    const std::optional<NotificationRouteState>& shared) {
    if (!shared)
        return {false, true};
    return {false, shared->routes.silentCloudKitChanges};
}

std::vector<RoutedNotification>
NotificationDeliveryPlanner::targetedRoutes(const std::optional<NotificationRouteState>& routeState,
                                            const std::vector<NotificationEvent>& events,
                                            const std::vector<NotificationDestination>& devices,
                                            const std::set<AttentionKind>& enabledKinds,
                                            const NotificationDeliveryTracker& delivered) {
    if (!routeState || !routeState->routes.targetedAPNs ||
        routeState->routes.visibleCloudKitCards || !routeState->visibleCloudKitDeletionAcknowledged)
        return {};
    auto pushes = NotificationRouter::destinations(events, devices, enabledKinds);
    std::erase_if(pushes, [&](const auto& push) { return !delivered.shouldAttempt(push); });
    return pushes;
}

} // namespace tolvan
