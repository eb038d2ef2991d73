/*
 * Turns the text of an updates message into a snapshot: the text is parsed, the snapshot's decoder
 * walks its members, and nested records go to their own decoders. The snapshot's members are
 * optional, whereas those inside a nested record are required.
 */
#include "core/panex/PanexUpdates.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/ModelCoding.hpp"

namespace tolvan {

PanexReleaseNotes PanexReleaseNotes::decode(const JSON& json) {
    PanexReleaseNotes notes;
    const JSON::Object& object = coding::object(json, "release notes");
    notes.version = coding::string(coding::required(object, "version"), "version");
    notes.body = coding::string(coding::required(object, "body"), "body");
    notes.preview = coding::boolean(coding::required(object, "preview"), "preview");
    return notes;
}

// Unlike release notes, an announcement also needs an id and a title.
PanexAnnouncement PanexAnnouncement::decode(const JSON& json) {
    PanexAnnouncement announcement;
    const JSON::Object& object = coding::object(json, "announcement");
    announcement.version = coding::string(coding::required(object, "version"), "version");
    announcement.id = coding::string(coding::required(object, "id"), "id");
    announcement.title = coding::string(coding::required(object, "title"), "title");
    announcement.body = coding::string(coding::required(object, "body"), "body");
    announcement.preview = coding::boolean(coding::required(object, "preview"), "preview");
    return announcement;
}

PanexUpdatesSnapshot PanexUpdatesSnapshot::decode(const JSON& json) {
    PanexUpdatesSnapshot snapshot;
    const JSON::Object& object = coding::object(json, "snapshot");
    // An absent member leaves the field at its default, so an empty object is a valid snapshot. A
    // present one goes through the strict reader and is not skipped for having the wrong type.
    if (const JSON* diagnostic = coding::optional(object, "config_diagnostic"))
        snapshot.configDiagnostic = coding::string(*diagnostic, "config_diagnostic");
    // The nested decoder runs inside modelcoding::at with the member's key, because it knows only
    // its own fields and not where the record sits in the snapshot.
    if (const JSON* notes = coding::optional(object, "release_notes"))
        snapshot.releaseNotes =
            modelcoding::at("release_notes", [&] { return PanexReleaseNotes::decode(*notes); });
    if (const JSON* announcement = coding::optional(object, "product_announcement"))
        snapshot.announcement = modelcoding::at(
            "product_announcement", [&] { return PanexAnnouncement::decode(*announcement); });
    if (const JSON* available = coding::optional(object, "latest_release_notes_available"))
        snapshot.latestReleaseNotesAvailable =
            coding::boolean(*available, "latest_release_notes_available");
    return snapshot;
}

PanexUpdatesSnapshot projectUpdatesSnapshot(std::string_view messageText) {
    return PanexUpdatesSnapshot::decode(JSON::parse(messageText));
}

} // namespace tolvan
