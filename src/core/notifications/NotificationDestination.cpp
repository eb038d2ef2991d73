/*
 * Decides which pushes a device takes and how that choice is stored: capability and status names,
 * mute scopes, the acknowledgement check, and the push topic and environment. Names are matched
 * exactly against fixed values, and an unlisted one gives no result. Decoding is nested, from
 * destination to preferences to single scopes, so one malformed scope fails the whole destination.
 */
#include "core/notifications/NotificationDestination.hpp"

#include "agentkit/JSONCoding.hpp"

namespace tolvan {

std::string_view rawValue(NotificationCapability capability) {
    switch (capability) {
    case NotificationCapability::targetedNotifications:
        return "notifications.targeted.v1";
    case NotificationCapability::nativeThemedMenus:
        return "ui.native_themed_menus.v1";
    }
    // The switch has no default, so compilers can warn when a new enumerator lacks a case; this
    // line is reached only by a value outside the enumeration.
    return "";
}

std::optional<NotificationCapability> notificationCapability(std::string_view text) {
    // Searches with the same function that writes the names, so the two directions cannot drift
    // apart. A new capability must be added to this list too, or it would be written but not read
    // back.
    for (auto capability :
         {NotificationCapability::targetedNotifications, NotificationCapability::nativeThemedMenus})
        if (rawValue(capability) == text)
            return capability;
    return std::nullopt;
}

std::string_view rawValue(NotificationPreferenceStatus status) {
    return status == NotificationPreferenceStatus::acknowledged ? "acknowledged"
                                                                : "pendingSenderAck";
}

std::optional<NotificationPreferenceStatus> notificationPreferenceStatus(std::string_view text) {
    if (text == "acknowledged")
        return NotificationPreferenceStatus::acknowledged;
    if (text == "pendingSenderAck")
        return NotificationPreferenceStatus::pendingSenderAck;
    return std::nullopt;
}

bool NotificationMuteScope::contains(std::string_view machineName, std::string_view paneID) const {
    if (machine != machineName)
        return false;
    // A machine scope covers each pane on that machine. A pane scope needs both parts to match, so
    // muting pane "1" on one machine leaves pane "1" on another alone.
    return scopeCase == Case::machine || pane == paneID;
}

JSON NotificationMuteScope::encode() const {
    // Gives {"machine":{"_0":"studio"}} or {"pane":{"machine":"studio","pane":"1"}}. The outer key
    // names the case, and "_0" is the key Swift's synthesized coding uses for an unlabelled
    // associated value.
    if (scopeCase == Case::machine)
        return JSON::object({{"machine", JSON::object({{"_0", machine}})}});
    return JSON::object({{"pane", JSON::object({{"machine", machine}, {"pane", pane}})}});
}

NotificationMuteScope NotificationMuteScope::decode(const JSON& json) {
    const auto& object = coding::object(json, "mute scope");
    const JSON* machineCase = object.find("machine");
    const JSON* paneCase = object.find("pane");
    // The two sides are equal when both cases are present or both are absent, so exactly one must
    // be there; other members are ignored.
    if ((machineCase != nullptr) == (paneCase != nullptr))
        throw coding::wrongCaseCount();
    if (machineCase) {
        const auto& inner = coding::object(*machineCase, "machine");
        return forMachine(coding::requiredString(inner, "_0"));
    }
    const auto& inner = coding::object(*paneCase, "pane");
    return forPane(coding::requiredString(inner, "machine"), coding::requiredString(inner, "pane"));
}

bool NotificationPreferences::allows(std::string_view machine, std::string_view pane) const {
    // One matching scope is enough, so a pane cannot be let through while its machine is muted.
    // `pendingSenderAck` is not consulted, which means a mute applies here before it has been
    // acknowledged.
    for (const auto& scope : muted)
        if (scope.contains(machine, pane))
            return false;
    return true;
}

NotificationPreferenceStatus
NotificationPreferences::status(const NotificationMuteScope& scope) const {
    // Looks only at the pending set, so a scope that was never muted also reads as acknowledged.
    return pendingSenderAck.contains(scope) ? NotificationPreferenceStatus::pendingSenderAck
                                            : NotificationPreferenceStatus::acknowledged;
}

namespace notification_destination {

JSON encodeScopes(const std::set<NotificationMuteScope>& scopes) {
    JSON::Array out;
    for (const auto& scope : scopes)
        out.push_back(scope.encode());
    return out;
}

std::set<NotificationMuteScope> decodeScopes(const JSON::Object& object, std::string_view key) {
    std::set<NotificationMuteScope> out;
    // Repeated scopes collapse in the set, and writing them back gives set order rather than the
    // order read.
    for (const JSON& item : coding::requiredArray(object, key))
        out.insert(NotificationMuteScope::decode(item));
    return out;
}

} // namespace notification_destination

JSON NotificationPreferences::encode() const {
    return JSON::object(
        {{"muted", notification_destination::encodeScopes(muted)},
         {"pendingSenderAck", notification_destination::encodeScopes(pendingSenderAck)}});
}

NotificationPreferences NotificationPreferences::decode(const JSON& json) {
    const auto& object = coding::object(json, "notification preferences");
    return {notification_destination::decodeScopes(object, "muted"),
            notification_destination::decodeScopes(object, "pendingSenderAck")};
}

// Clears the pending marks only if nothing changed since the preferences were read. If {A} was
// pending at the read and B was muted meanwhile, the latest pending set is {A, B}, so the result
// is empty and B is not acknowledged unseen. On success `muted` stays as it is.
std::optional<NotificationPreferences> NotificationPreferenceAck::acknowledgedPreferences(
    const NotificationPreferences& read, const NotificationPreferences& latest,
    const std::optional<std::string>& readRevision,
    const std::optional<std::string>& latestRevision) {
    if (read.pendingSenderAck.empty())
        return std::nullopt;
    // Two missing revisions would compare equal as optionals, so they are turned away before the
    // comparison: without both there is no evidence that the record stood still.
    if (!readRevision || !latestRevision)
        return std::nullopt;
    if (*readRevision != *latestRevision)
        return std::nullopt;
    if (read.muted != latest.muted || read.pendingSenderAck != latest.pendingSenderAck)
        return std::nullopt;
    return NotificationPreferences{latest.muted, {}};
}

const std::set<std::string, std::less<>>& NotificationAPNs::allowedAlertTopics() {
    static const std::set<std::string, std::less<>> topics{std::string(alertTopicPhone),
                                                           std::string(alertTopicVision)};
    return topics;
}

std::optional<std::string>
NotificationAPNs::alertTopic(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier || !allowedAlertTopics().contains(*bundleIdentifier))
        return std::nullopt;
    return bundleIdentifier;
}

std::optional<std::string>
NotificationAPNs::environment(const std::map<std::string, std::string>& entitlements) {
    if (entitlements.empty())
        return std::nullopt;
    auto found = entitlements.find("aps-environment");
    // The prefixed key is tried only when the short one is absent. A short key with an unlisted
    // value gives no result, even if the prefixed key says "production".
    if (found == entitlements.end())
        found = entitlements.find("com.apple.developer.aps-environment");
    if (found == entitlements.end())
        return std::nullopt;
    if (found->second == "development" || found->second == "production")
        return found->second;
    return std::nullopt;
}

JSON NotificationDestination::encode() const {
    JSON::Object object;
    object.insert_or_assign("deviceID", deviceID);
    coding::put(object, "token", token);
    coding::put(object, "topic", topic);
    object.insert_or_assign("updatedAt", isoDateText(updatedAt));
    JSON::Array caps;
    for (auto capability : capabilities)
        caps.push_back(rawValue(capability));
    object.insert_or_assign("capabilities", JSON(std::move(caps)));
    object.insert_or_assign("preferences", preferences.encode());
    object.insert_or_assign("environment", environment);
    return object;
}

NotificationDestination NotificationDestination::decode(const JSON& json) {
    const auto& object = coding::object(json, "notification destination");
    NotificationDestination out;
    out.deviceID = coding::requiredString(object, "deviceID");
    out.token = coding::optionalString(object, "token");
    out.topic = coding::optionalString(object, "topic");
    out.updatedAt = coding::date(coding::required(object, "updatedAt"), "updatedAt");
    for (const JSON& item : coding::requiredArray(object, "capabilities")) {
        auto capability = notificationCapability(coding::string(item, "capabilities"));
        // An unknown capability rejects the whole destination instead of being skipped, so readers
        // must know a new capability before any device starts writing it.
        if (!capability)
            throw JSONError("unknown capability in \"capabilities\"");
        out.capabilities.insert(*capability);
    }
    out.preferences = NotificationPreferences::decode(coding::required(object, "preferences"));
    out.environment = coding::requiredString(object, "environment");
    return out;
}

} // namespace tolvan
