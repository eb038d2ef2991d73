// Notification mutes: the lists in the configuration, read as scopes, and changed with their
// pending pair in one write.

#include "app/notifications/NotificationsController.hpp"

#include <algorithm>
#include <stdexcept>

namespace tolvan {

namespace notificationmutes {

// Turns two configuration lists into one set, where a machine's scope has no pane. The set drops
// duplicates and ignores the order of the lists, so two results can be compared directly.
std::set<NotificationsController::MuteScope> scopes(const std::vector<std::string>& machines,
                                                    const std::vector<std::string>& panes) {
    std::set<NotificationsController::MuteScope> result;
    for (const std::string& machine : machines)
        result.insert({machine, std::nullopt});
    for (const std::string& pane : panes) {
        // Splits at the first slash after any leading ones and skips repeated slashes there:
        // "//box//a/b" gives machine "box" and pane "a/b". "box", "box/" and "/" lack a part and
        // are skipped.
        std::size_t start = pane.find_first_not_of('/');
        if (start == std::string::npos)
            continue;
        std::size_t slash = pane.find('/', start);
        if (slash == std::string::npos)
            continue;
        std::string machine = pane.substr(start, slash - start);
        std::size_t rest = pane.find_first_not_of('/', slash);
        if (rest == std::string::npos)
            continue;
        result.insert({machine, pane.substr(rest)});
    }
    return result;
}

} // namespace notificationmutes

NotificationsController::NotificationPreferences
NotificationsController::notificationPreferences() const {
    const TolvanConfig& config = fleet_.config();
    return {notificationmutes::scopes(config.list("notifications.muted_machines"),
                                      config.list("notifications.muted_panes")),
            notificationmutes::scopes(config.list("notifications.pending_machines"),
                                      config.list("notifications.pending_panes"))};
}

bool NotificationsController::notificationsMuted(const std::string& machine,
                                                 const std::optional<std::string>& pane) const {
    NotificationPreferences preferences = notificationPreferences();
    // A machine's mute covers its panes: with "box" muted, pane "p1" on it counts as muted
    // although it has no entry of its own. Without a pane, only the machine's entry counts.
    return preferences.muted.contains({machine, std::nullopt}) ||
           (pane && preferences.muted.contains({machine, pane}));
}

bool NotificationsController::notificationPreferencePending(
    const std::string& machine, const std::optional<std::string>& pane) const {
    NotificationPreferences preferences = notificationPreferences();
    return preferences.pendingSenderAck.contains({machine, std::nullopt}) ||
           (pane && preferences.pendingSenderAck.contains({machine, pane}));
}

std::optional<NotificationsController::MuteStatus>
NotificationsController::notificationMuteStatus(const std::string& machine,
                                                const std::optional<std::string>& pane) const {
    NotificationPreferences preferences = notificationPreferences();
    MuteScope scope{machine, pane};
    if (!preferences.muted.contains(scope))
        return std::nullopt;
    // A scope still in the pending list counts as acknowledged while the fleet requires no
    // acknowledgement.
    if (fleet_.notificationMutes.notificationSenderAcknowledgementRequired &&
        preferences.pendingSenderAck.contains(scope))
        return MuteStatus::pendingSenderAck;
    return MuteStatus::acknowledged;
}

std::string NotificationsController::notificationMuteControlTitle(
    const std::string& machine, const std::optional<std::string>& pane) const {
    std::string title =
        notificationsMuted(machine, pane) ? "Unmute Notifications" : "Mute Notifications";
    // The suffix can follow either title: after an unmute that still awaits the sender, the
    // control reads "Mute Notifications (Syncing)".
    if (notificationPreferencePending(machine, pane))
        title += " (Syncing)";
    return title;
}

// Takes the lists by value because it sorts them, so the stored order does not depend on the order
// in which mutes were made. Throws when a value is invalid; both callers catch that and give up.
void NotificationsController::writeMuteLists(const std::string& mutedKey,
                                             std::vector<std::string> muted,
                                             const std::string& pendingKey,
                                             std::vector<std::string> pending) {
    std::sort(muted.begin(), muted.end());
    std::sort(pending.begin(), pending.end());
    // Both lists go into the file in one write, so a failure can never leave a mute recorded
    // without its pending acknowledgement (or the other way round).
    SettingValues values;
    values[mutedKey] = JSON(std::vector<JSON>(muted.begin(), muted.end()));
    values[pendingKey] = JSON(std::vector<JSON>(pending.begin(), pending.end()));
    // Both values are checked before the configuration is touched, so one invalid list stops the
    // other from being stored as well.
    for (const auto& [key, value] : values)
        if (TolvanConfig::validate(key, value))
            throw std::invalid_argument("invalid " + key);
    // Edits a copy, so an exception before setConfig leaves the fleet's configuration as it was.
    TolvanConfig copy = fleet_.config();
    copy.setAppearance(values);
    fleet_.setConfig(std::move(copy));
}

void NotificationsController::setNotificationsMuted(const std::string& machine,
                                                    const std::optional<std::string>& pane,
                                                    bool muted) {
    // The same "machine/pane" form that scopes() splits again: machine "box" and pane "p1" are
    // stored as "box/p1".
    const std::string key = pane ? machine + "/" + *pane : machine;
    const std::string mutedKey =
        pane ? "notifications.muted_panes" : "notifications.muted_machines";
    const std::string pendingKey =
        pane ? "notifications.pending_panes" : "notifications.pending_machines";
    std::vector<std::string> mutedList = fleet_.config().list(mutedKey);
    std::vector<std::string> pendingList = fleet_.config().list(pendingKey);
    // Erasing first clears every earlier copy of the key, so muting twice still leaves one entry.
    // With muted false, nothing is put back in the muted list.
    std::erase(mutedList, key);
    std::erase(pendingList, key);
    if (muted)
        mutedList.push_back(key);
    // An unmute is marked pending too, since the sender has to learn of it as well. When no
    // acknowledgement is required, the erase above has also dropped an older pending mark.
    if (fleet_.notificationMutes.notificationSenderAcknowledgementRequired)
        pendingList.push_back(key);
    try {
        writeMuteLists(mutedKey, mutedList, pendingKey, pendingList);
    } catch (const std::exception&) {
        return;
    }
    // Reached only after the write went through. The preferences are read again from the
    // configuration, so the listener gets the new state.
    if (fleet_.notificationMutes.notificationPreferencesChanged)
        fleet_.notificationMutes.notificationPreferencesChanged(notificationPreferences());
}

// Guards against a late answer: if "box" was muted and then "box2" before the sender replied about
// "box" alone, the muted sets differ and both stay pending. Returns false as well when nothing was
// pending here, which spares a needless write.
bool NotificationsController::acknowledgeNotificationPreferences(
    const NotificationPreferences& sender) {
    NotificationPreferences local = notificationPreferences();
    if (sender.muted != local.muted || !sender.pendingSenderAck.empty() ||
        local.pendingSenderAck.empty())
        return false;
    try {
        // Passes the two pending keys instead of a muted and pending pair, so machines and panes
        // are emptied in a single write and the muted lists stay untouched. The change callback is
        // not called from here.
        writeMuteLists("notifications.pending_machines", {}, "notifications.pending_panes", {});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace tolvan
