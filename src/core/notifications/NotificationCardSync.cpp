/*
 * Works out the difference between the cards that should exist and the records that do, and makes
 * the names that identify those records. The plan pairs the two lists by record name, then
 * compares contents, and picks its events only once the saves are known. It just returns lists and
 * touches no storage itself. Record names are built by walking the machine text with ICU and
 * adding a hash of the fingerprint.
 */
#include "core/notifications/NotificationCardSync.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/attention/AttentionRecords.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace tolvan {

JSON NotificationCardWanted::encode() const {
    return JSON::object({{"recordName", recordName},
                         {"event", event.encode()},
                         {"legacyAlert", legacyAlert},
                         {"targetedNotification", targetedNotification}});
}

NotificationCardWanted NotificationCardWanted::decode(const JSON& json) {
    const auto& object = coding::object(json, "wanted card");
    return {coding::requiredString(object, "recordName"),
            NotificationEvent::decode(coding::required(object, "event")),
            coding::requiredBool(object, "legacyAlert"),
            coding::requiredBool(object, "targetedNotification")};
}

JSON NotificationCardSnapshot::encode() const {
    return JSON::object({{"recordName", recordName},
                         {"machine", machine},
                         {"pane", pane},
                         {"kind", std::string(wireName(kind))},
                         {"legacyAlert", legacyAlert},
                         {"targetedNotification", targetedNotification}});
}

NotificationCardSnapshot NotificationCardSnapshot::decode(const JSON& json) {
    const auto& object = coding::object(json, "card snapshot");
    // The braces fill the members in declaration order. The first three are all strings, so
    // swapping two of them would still compile and quietly exchange their values.
    return {coding::requiredString(object, "recordName"),
            coding::requiredString(object, "machine"),
            coding::requiredString(object, "pane"),
            decodeAttentionKind(coding::required(object, "kind")),
            coding::requiredBool(object, "legacyAlert"),
            coding::requiredBool(object, "targetedNotification")};
}

JSON NotificationCardSyncPlan::encode() const {
    JSON::Array names;
    for (const auto& name : recordsToDelete)
        names.push_back(name);
    return JSON::object({{"recordsToSave", coding::encodeList(recordsToSave)},
                         {"recordsToDelete", JSON(std::move(names))},
                         {"notificationEvents", coding::encodeList(notificationEvents)}});
}

NotificationCardSyncPlan NotificationCardSyncPlan::decode(const JSON& json) {
    const auto& object = coding::object(json, "card sync plan");
    NotificationCardSyncPlan out;
    out.recordsToSave = coding::list<NotificationCardWanted>(
        coding::requiredArray(object, "recordsToSave"), NotificationCardWanted::decode);
    for (const JSON& name : coding::requiredArray(object, "recordsToDelete"))
        out.recordsToDelete.push_back(coding::string(name, "recordsToDelete"));
    out.notificationEvents = coding::list<NotificationEvent>(
        coding::requiredArray(object, "notificationEvents"), NotificationEvent::decode);
    return out;
}

NotificationCardSyncPlan
NotificationCardSync::plan(const std::vector<NotificationCardWanted>& wanted,
                           const std::vector<NotificationCardSnapshot>& existing) {
    // emplace leaves a key that is already there alone, which is what makes the first of several
    // snapshots with one name win. The map points into `existing` rather than copying it.
    std::map<std::string, const NotificationCardSnapshot*> existingByName;
    for (const auto& snapshot : existing)
        existingByName.emplace(snapshot.recordName, &snapshot);
    std::set<std::string> wantedNames;
    std::vector<const NotificationCardWanted*> uniqueWanted;
    // insert reports true only for a new name, so A, B, A gives A, B, and the later A is dropped
    // even if its contents differ.
    for (const auto& card : wanted)
        if (wantedNames.insert(card.recordName).second)
            uniqueWanted.push_back(&card);

    NotificationCardSyncPlan plan;
    for (const auto* card : uniqueWanted) {
        auto found = existingByName.find(card->recordName);
        // The test against end() has to come first, as the rest dereferences `found`. A card whose
        // only change is `legacyAlert` going from false to true counts as different and is saved
        // again under the same name.
        bool same =
            found != existingByName.end() && found->second->machine == card->event.machine &&
            found->second->pane == card->event.pane && found->second->kind == card->event.kind &&
            found->second->legacyAlert == card->legacyAlert &&
            found->second->targetedNotification == card->targetedNotification;
        if (!same)
            plan.recordsToSave.push_back(*card);
    }
    // Names are unique by now, so the result does not depend on the order in which the cards were
    // passed in.
    std::stable_sort(plan.recordsToSave.begin(), plan.recordsToSave.end(),
                     [](const auto& a, const auto& b) { return a.recordName < b.recordName; });
    std::set<std::string> saved;
    for (const auto& card : plan.recordsToSave)
        saved.insert(card.recordName);

    for (const auto& [name, snapshot] : existingByName)
        if (!wantedNames.contains(name))
            plan.recordsToDelete.push_back(name); // the map already walks names ascending

    // Each targeted card passes one of the two tests below. Without a record, or with one whose
    // flag is false, it failed the comparison above and is in `saved`; with a record already
    // flagged it is `alreadyTargeted`. An unchanged targeted card is therefore listed again in
    // every plan, even when there is nothing to save.
    for (const auto* card : uniqueWanted) {
        if (!card->targetedNotification)
            continue;
        auto found = existingByName.find(card->recordName);
        bool alreadyTargeted = found != existingByName.end() && found->second->targetedNotification;
        if (alreadyTargeted || saved.contains(card->recordName))
            plan.notificationEvents.push_back(card->event);
    }
    std::stable_sort(plan.notificationEvents.begin(), plan.notificationEvents.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return plan;
}

std::string NotificationCardSync::recordName(std::string_view machine,
                                             std::string_view fingerprintText) {
    // A machine called "mac mini" gives "card-mac_mini-" and then the hash. Since "-" survives in
    // the machine part, the name cannot be split at its dashes to get the machine back.
    return "card-" + recordNameComponent(machine) + "-" + fingerprintHash(fingerprintText);
}

std::string NotificationCardSync::recordNameComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // ICU calls do nothing when handed a status that already holds a failure, so one status runs
    // through the opening steps and is tested once before the walk.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext =
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* characters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status))
        ubrk_setUText(characters, utext, &status);
    // Decides by the first code point but copies the whole byte range, so "e" followed by a
    // combining accent is kept as three bytes, while an emoji made of several code points becomes
    // a single "_".
    auto keep = [&](std::size_t start, std::size_t end) {
        std::int32_t at = 0;
        UChar32 first = 0;
        const std::string_view character = text.substr(start, end - start);
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), at,
                static_cast<std::int32_t>(character.size()), first);
        // U8_NEXT yields a negative value for malformed UTF-8, which must be ruled out before the
        // category lookup; such bytes end up as "_". The number mask takes in more than decimal
        // digits, so "½" is kept as well.
        const bool letterOrNumber =
            first >= 0 && (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (letterOrNumber || character == "-")
            out.append(character);
        else
            out += '_';
    };
    if (U_SUCCESS(status)) {
        // Boundaries over UTF-8 text are byte offsets, so each pair can be used to slice `text`
        // directly. For empty text the first ubrk_next already returns UBRK_DONE and the result is
        // empty.
        std::int32_t start = ubrk_first(characters);
        for (std::int32_t end = ubrk_next(characters); end != UBRK_DONE;
             start = end, end = ubrk_next(characters))
            keep(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    } else {
        // Without ICU's iterator every code point counts as a character.
        std::int32_t i = 0;
        const auto length = static_cast<std::int32_t>(text.size());
        // U8_NEXT moves past at least one byte even on malformed input, so the loop ends. Here a
        // combining accent is judged by itself and turns into "_", so decomposed text gets a
        // different name than on the ICU path.
        while (i < length) {
            std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
            keep(static_cast<std::size_t>(start), static_cast<std::size_t>(i));
        }
    }
    ubrk_close(characters);
    utext_close(utext);
    return out;
}

} // namespace tolvan
