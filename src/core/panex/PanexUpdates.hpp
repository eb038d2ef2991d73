#pragma once
// What the multiplexer tells its clients about itself beyond panes (configuration diagnostic,
// release notes, product announcement), sent as a JSON snapshot on its client-shell link. These
// values are only decoded; nothing in the system writes them. Decoding: the notes need all three
// members, the announcement all five; in a snapshot each member may be absent or null, but one
// that is present must decode, or the whole value fails. Unknown members are ignored. Every
// decode throws JSONError.

#include "agentkit/JSON.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// The release notes of one multiplexer version.
struct PanexReleaseNotes {
    std::string version;
    std::string body;
    bool preview = false;

    static PanexReleaseNotes decode(const JSON& json);

    bool operator==(const PanexReleaseNotes&) const = default;
};

/// A product announcement of the multiplexer.
struct PanexAnnouncement {
    std::string version;
    std::string id;
    std::string title;
    std::string body;
    bool preview = false;

    static PanexAnnouncement decode(const JSON& json);

    bool operator==(const PanexAnnouncement&) const = default;
};

/// The multiplexer's updates snapshot; every member may be absent.
struct PanexUpdatesSnapshot {
    std::optional<std::string> configDiagnostic;
    std::optional<PanexReleaseNotes> releaseNotes;
    std::optional<PanexAnnouncement> announcement;
    std::optional<bool> latestReleaseNotesAvailable;

    static PanexUpdatesSnapshot decode(const JSON& json);

    bool operator==(const PanexUpdatesSnapshot&) const = default;
};

/// The projection the updates watch applies to each "shell.snapshot.v1" message text: the text
/// decoded as a snapshot. Throws JSONError, which the watch treats as an interruption of its link.
PanexUpdatesSnapshot projectUpdatesSnapshot(std::string_view messageText);

} // namespace tolvan
