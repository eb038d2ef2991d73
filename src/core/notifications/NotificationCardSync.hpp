#pragma once
// Plans one synchronisation of the card records in the user's iCloud zone: which to write,
// which to delete, and which events are candidates for a targeted push.

#include "agentkit/JSON.hpp"
#include "core/notifications/NotificationRouting.hpp"

#include <string>
#include <vector>

namespace tolvan {

/// A card that should exist; `event.id` equals `recordName`.
struct NotificationCardWanted {
    std::string recordName;
    NotificationEvent event;
    bool legacyAlert = false;
    bool targetedNotification = false;

    bool operator==(const NotificationCardWanted&) const = default;

    JSON encode() const;
    static NotificationCardWanted decode(const JSON& json);
};

/// What an existing card record says.
struct NotificationCardSnapshot {
    std::string recordName;
    std::string machine;
    std::string pane;
    AttentionKind kind = AttentionKind::question;
    bool legacyAlert = false;
    bool targetedNotification = false;

    bool operator==(const NotificationCardSnapshot&) const = default;

    /// The event named by the record.
    NotificationEvent event() const { return {recordName, machine, pane, kind}; }

    JSON encode() const;
    static NotificationCardSnapshot decode(const JSON& json);
};

/// The records to write and delete and the events to push, each list in ascending name order.
struct NotificationCardSyncPlan {
    std::vector<NotificationCardWanted> recordsToSave;
    std::vector<std::string> recordsToDelete;
    std::vector<NotificationEvent> notificationEvents;

    bool operator==(const NotificationCardSyncPlan&) const = default;

    JSON encode() const;
    static NotificationCardSyncPlan decode(const JSON& json);
};

struct NotificationCardSync {
    /// Saves wanted cards without a record or differing from it on machine, pane, kind or
    /// either flag; deletes records no wanted card bears; lists the event of every targeted
    /// card. A name repeated within a list counts once (its first occurrence).
    static NotificationCardSyncPlan plan(const std::vector<NotificationCardWanted>& wanted,
                                         const std::vector<NotificationCardSnapshot>& existing);
    /// "card-" + the machine's record-name component, "-" and the hash of the fingerprint's
    /// text.
    static std::string recordName(std::string_view machine, std::string_view fingerprintText);
    /// A free text as part of a cloud record name, the one rule for every record name: walked
    /// by user-perceived characters, each one that is a letter or a number (by the Unicode
    /// properties of its first code point, so "é" written with a combining accent stays whole)
    /// or "-" stays as it is, any other becomes one "_". "Café" and "Cafè" stay apart.
    static std::string recordNameComponent(std::string_view text);
};

} // namespace tolvan
