#pragma once
// The app's records in the user's private cloud database, as the companion relay reads and
// writes them: machines, devices, attention cards, answers, the route state, the fleet glance
// and the two alert subscriptions, all in one custom zone. On this platform the database is the
// local store (LocalCloudStore), which keeps the same record, zone and change-tag semantics.
//
// Threads: not thread-safe; the relay calls it from its own thread only. Every operation sends
// its requests when called and throws CloudError on failure.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/machines/FleetArchive.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/library/CloudDatabase.hpp"
#include "core/notifications/FleetGlance.hpp"
#include "core/notifications/NotificationRouting.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

class LocalCloudStore;

/// Where the relay's records live and whether this build runs the relay at all.
struct CloudSchema {
    static constexpr std::string_view containerID = FleetGlance::Cloud::container;
    static constexpr std::string_view zone = FleetGlance::Cloud::zone;
    static constexpr std::string_view cardCategory = "TOLVAN_CARD";
    /// Whether the relay runs: the environment variable TOLVAN_CLOUD holds "1", "yes" or "true"
    /// (any letter case). Off by default, so nothing talks to a cloud store unless asked.
    static bool enabled();
    /// This user's store, "store.sqlite" in the folder "cloud" of the data directory (made
    /// private when missing), signed in as this user when no one is: the store is a private
    /// file, so its account is the user's. Throws CloudError when it cannot be opened.
    static std::shared_ptr<LocalCloudStore> openStore();
};

/// A device's live-activity tokens.
struct LiveTokens {
    std::optional<std::string> activity;
    std::optional<std::string> start;
    std::string environment;

    bool operator==(const LiveTokens&) const = default;
    JSON encode() const;
    /// Throws JSONError for members of the wrong kind.
    static LiveTokens decode(const JSON& json);
};

/// A "Device" record the phone apps write. Its key, capabilities and push routing are plain
/// fields; the preferences, the push token and the live-activity tokens are encrypted.
struct CloudDevice {
    std::string recordName;
    std::string name;
    std::string publicKey;
    std::set<NotificationCapability> capabilities;
    std::optional<std::string> notificationToken;
    std::optional<std::string> notificationTopic;
    std::optional<std::string> notificationEnvironment;
    NotificationPreferences notificationPreferences;
    Date updatedAt{};
    /// The record's change tag when it was read.
    std::optional<std::string> cloudRevision;
    std::optional<LiveTokens> live;

    bool operator==(const CloudDevice&) const = default;

    /// Where this device's pushes go; its environment is the push environment, else the live
    /// tokens', else "development".
    NotificationDestination notificationDestination() const;
    CloudRecord record() const;
    /// Throws JSONError when "name" or "publicKey" is missing or not a text; unknown
    /// capabilities are dropped, and unreadable preferences read as none.
    static CloudDevice fromRecord(const CloudRecord& record);
};

/// A published attention card.
struct CloudCard {
    std::string recordName;
    std::string machine;
    AttentionItem item;

    bool operator==(const CloudCard&) const = default;
    /// A "Card" record as a device reads it: its plain "machine" and its encrypted "item";
    /// nothing when either is missing or does not read.
    static std::optional<CloudCard> fromRecord(const CloudRecord& record);
};

/// The answer's encrypted "fingerprint" field, which also carries the selection scope: the
/// fingerprint's text alone when there is no scope, else {"version": 1, "fingerprint",
/// "selectionScope"}. A bare fingerprint text stays a valid value of the field.
struct CloudAnswerFingerprint {
    static std::string encode(const std::string& fingerprint,
                              const std::optional<MenuSelectionScope>& selectionScope);
    /// The fingerprint and its scope; a text of any other shape or version is a whole
    /// fingerprint without a scope. Never throws.
    static std::pair<std::string, std::optional<MenuSelectionScope>> decode(std::string_view text);
};

/// An "Answer" record: what a phone answered to a card. Outside input: every text is as the
/// device wrote it. The card, machine, device and status are plain fields; the fingerprint,
/// choice, text and key are encrypted.
struct CloudAnswer {
    std::string recordName;
    std::string cardRecord;
    std::string fingerprint;
    std::optional<std::string> choice;
    std::optional<std::string> text;
    std::string idempotencyKey;
    std::string device;
    std::string status;
    std::optional<MenuSelectionScope> selectionScope;
    /// The record's change tag when it was read.
    std::optional<std::string> cloudRevision;

    bool operator==(const CloudAnswer&) const = default;

    CloudRecord record() const;
    /// Throws JSONError when "card" or the encrypted "fingerprint" is missing or not a text (not
    /// an answer); the key defaults to the record's name, device and status to empty texts (the
    /// relay validates them).
    static CloudAnswer fromRecord(const CloudRecord& record);
};

class TolvanCloud {
public:
    static constexpr std::size_t pageSize = 200;

    /// Sends nothing.
    explicit TolvanCloud(std::shared_ptr<CloudDatabase> database);

    /// "card-", the fingerprint's machine (letters, digits and "-" kept, the rest "_"), "-" and
    /// the hash of the fingerprint's text: the name the fleet glance gives the item.
    static std::string cardRecordName(const AttentionItem& item);

    /// Saves the zone.
    void ensureZone();
    /// The zone's "Device" records; a record that does not read as a device is left out.
    std::vector<CloudDevice> devices();
    /// One "Machine" record per machine ("machine-" and the label's safe form).
    void publish(const std::vector<CloudMachine>& machines);
    /// The machine links the zone's "Machine" records hold: a record without a text "label" or
    /// with an encrypted "target" that does not read as a bridge target is left out; the
    /// platform is empty and the time the most distant past when the record lacks them.
    /// Throws CloudError when the zone cannot be read.
    std::vector<CloudMachine> machines();
    /// The "Fleet" record.
    void publish(const FleetGlance& glance);
    /// The "NotificationRoutes" record "notification-routes".
    void save(const NotificationRouteState& routeState);
    /// The stored route state; none when there is none or it cannot be read. Fields the record
    /// lacks take their defaults (visible cards and silent changes on, targeted pushes off, the
    /// deletion not acknowledged, the most distant past). Never throws.
    std::optional<NotificationRouteState> notificationRouteState();
    /// Keeps the subscription to every change of the zone, which wakes the devices silently.
    void subscribeToCards();

    struct SyncResult {
        std::size_t saved = 0;
        std::size_t deleted = 0;
        /// Cards that had no record before this sync, or whose targeted flag this sync turned
        /// on, in save order: the ones a push announces.
        std::vector<CloudCard> newCards;
        /// The cards of the plan's notification events (every targeted card), as built now or
        /// else as the zone held them.
        std::vector<CloudCard> notificationCards;
    };
    /// Brings the "Card" records in line with the queue.
    SyncResult sync(const std::vector<AttentionEntry>& cards,
                    const std::set<AttentionKind>& alertKinds,
                    const std::set<AttentionKind>& targetedNotificationKinds);

    /// Every "Card" record that reads as a card, in the order the records were first seen.
    /// Throws CloudError when the zone cannot be read.
    std::vector<CloudCard> cards();
    /// The card stored under the record name; none when there is no such record, it does not
    /// read as a card or the zone cannot be read. Never throws.
    std::optional<CloudCard> card(const std::string& recordName);

    /// The "Answer" records whose status is "new", in the order they were first seen.
    std::vector<CloudAnswer> pendingAnswers();
    /// Marks the answer done with the outcome text and the time; fails (serverRecordChanged)
    /// when the record changed since it was read.
    void finish(const CloudAnswer& answer, const std::string& outcome);
    /// Writes the device's preferences back as acknowledged when they still match what was read.
    void acknowledge(const CloudDevice& device);
    /// Keeps the silent subscription and the visible one only when `visible`; true when the
    /// visible one is confirmed gone.
    bool configureAlertSubscriptions(bool visible);

    // The device side of the same records: what a phone, watch or other computer writes and
    // reads. Each writer reads the record afresh, changes only its own fields and, when another
    // writer saved in between, makes the same change again over the newer copy, so concurrent
    // writers keep each other's fields.

    /// Writes the answer "answer-" and the key's safe form with status "new" (an earlier
    /// outcome stays). Throws CloudError.
    void submitAnswer(const CloudCard& card, const std::optional<std::string>& choice,
                      const std::optional<std::string>& text, const std::string& device,
                      const std::string& idempotencyKey,
                      const std::optional<MenuSelectionScope>& selectionScope);
    /// The outcome of a finished answer ("done" when it carries none); nothing while it is
    /// pending, missing or unreadable. Never throws.
    std::optional<std::string> answerOutcome(const std::string& idempotencyKey);
    /// "device-" and the name's safe form.
    static std::string deviceRecordName(const std::string& name);
    /// Name, key, capabilities and preferences of the device's record. Throws CloudError.
    void registerDevice(const std::string& name, const std::string& publicKey,
                        const std::set<NotificationCapability>& capabilities,
                        const NotificationPreferences& preferences);
    void savePushToken(const std::string& name, const std::string& token, const std::string& topic,
                       const std::string& environment);
    void saveNotificationPreferences(const NotificationPreferences& preferences,
                                     const std::string& name);
    /// The live-activity tokens: `activity` and `start` when given, the token cleared when
    /// `clearActivity` (which wins over a token of the same call). Does not set the name.
    void saveLive(const std::string& name, const std::optional<std::string>& activity,
                  bool clearActivity, const std::optional<std::string>& start,
                  const std::string& environment);
    /// The device's record when it exists, has a name and reads; never throws.
    std::optional<CloudDevice> device(const std::string& name);

    /// Every record of the zone, in the order each was first seen: the records kept from earlier
    /// calls brought up to date with the zone's changes since then.
    std::vector<CloudRecord> records();

    /// Where records skipped because they do not read are reported, once per record version.
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    /// Saves records whatever their server copies hold: a stale or missing change tag is
    /// replaced by the server's and saved once more. Throws the first record's error.
    void overwrite(std::vector<CloudRecord> records);
    std::optional<CloudRecord> record(const std::string& name);
    /// Applies `change` to the record read afresh (a new one of `type` when there is none) and
    /// saves it; again over the server's copy when another writer saved in between.
    void update(const std::string& type, const std::string& name,
                const std::function<void(CloudRecord&)>& change);
    /// Reports a record that does not read, once per change tag.
    void skipped(const CloudRecord& record, const std::string& reason);

    std::shared_ptr<CloudDatabase> database_;
    /// The zone's records as of `changeToken_`, each with the order in which it was first seen.
    std::map<std::string, std::pair<std::uint64_t, CloudRecord>> cache_;
    std::optional<std::string> changeToken_;
    std::uint64_t nextOrder_ = 0;
    std::function<void(const std::string&)> log_;
    std::set<std::pair<std::string, std::string>> reported_; // name and change tag
};

} // namespace tolvan
