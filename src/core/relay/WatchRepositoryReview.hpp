/*
 * Declares plain value records that compare field by field and convert to and from JSON. A page
 * names its snapshot and file by id and carries diff lines of that file, where a line too long to
 * send whole appears as several records sharing a logical id. The budget code and some of the
 * decoders fill these structs by position, so reordering fields means changing them too.
 */
#pragma once
// Repository review as the relay carries it: the scope, a snapshot of changed files, and pages
// of one file's diff lines (long lines split into numbered chunks).

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

enum class WatchRepositoryReviewScope { uncommitted, branch };

/// "uncommitted" or "branch" (also the identifier).
std::string_view rawValue(WatchRepositoryReviewScope scope);
/// "Uncommitted" or "Branch".
std::string_view title(WatchRepositoryReviewScope scope);
// Gives nullopt for an unknown word and leaves the caller to decide what follows; matching is
// case-sensitive.
std::optional<WatchRepositoryReviewScope> watchRepositoryReviewScope(std::string_view word);
/// Throws JSONError for any other word.
WatchRepositoryReviewScope decodeWatchRepositoryReviewScope(const JSON& json, std::string_view key);

struct WatchRepositoryReviewFile {
    std::string id;
    std::string path;
    std::optional<std::string> oldPath;
    std::string layer;
    std::string status;
    bool isBinary = false;
    std::int64_t additions = 0;
    std::int64_t deletions = 0;

    bool operator==(const WatchRepositoryReviewFile&) const = default;
    JSON encode() const;
    static WatchRepositoryReviewFile decode(const JSON& json);
};

struct WatchRepositoryReviewSnapshot {
    std::string id;
    std::string machine;
    std::string pane;
    std::string sessionID;
    std::string root;
    WatchRepositoryReviewScope scope = WatchRepositoryReviewScope::uncommitted;
    std::optional<std::string> branch;
    std::optional<std::string> head;
    std::optional<std::string> base;
    std::optional<std::string> comparisonBase;
    Date observedAt;
    std::vector<WatchRepositoryReviewFile> files;
    std::vector<std::string> availableBases;
    std::string fingerprint;
    std::optional<std::string> problem;

    bool operator==(const WatchRepositoryReviewSnapshot&) const = default;

    // Counts changed files, not changed lines: three files with 50 additions in all give 3.
    std::int64_t changeCount() const { return static_cast<std::int64_t>(files.size()); }
    std::int64_t additions() const;
    std::int64_t deletions() const;

    JSON encode() const;
    static WatchRepositoryReviewSnapshot decode(const JSON& json);
};

// One diff line or one chunk of it. For a whole line the budget code leaves logicalID and both
// chunk fields empty; for a chunk it sets id and logicalID to the same value.
struct WatchRepositoryReviewLine {
    std::int64_t id = 0;
    std::optional<std::int64_t> logicalID;
    std::optional<std::int64_t> oldLine;
    std::optional<std::int64_t> newLine;
    std::string kind;
    std::string text;
    // Counts from 0: a line cut in three has indexes 0, 1 and 2, each with a chunkCount of 3.
    std::optional<std::int64_t> chunkIndex;
    std::optional<std::int64_t> chunkCount;

    bool operator==(const WatchRepositoryReviewLine&) const = default;

    /// `newLine`, else `oldLine`.
    std::optional<std::int64_t> displayNumber() const { return newLine ? newLine : oldLine; }
    /// "7:line" for a whole line, "7:chunk:2" for the third chunk of line 7.
    std::string selectionID() const;

    JSON encode() const;
    static WatchRepositoryReviewLine decode(const JSON& json);
};

struct WatchRepositoryReviewPage {
    std::string snapshotID;
    std::string fileID;
    std::vector<WatchRepositoryReviewLine> lines;
    // Where the next page begins. A page that filled up early has both offsets set; one that took
    // all the lines it was given has no chunk offset, and its next offset is the one its caller
    // supplied.
    std::optional<std::int64_t> nextOffset;
    std::optional<std::int64_t> nextChunkOffset;

    bool operator==(const WatchRepositoryReviewPage&) const = default;
    JSON encode() const;
    static WatchRepositoryReviewPage decode(const JSON& json);
};

/// A pull request's view of a reviewed repository.
struct WatchRepositoryPRSummary {
    // The id joins name and status, so it changes when the status does, and two checks equal in
    // both share one.
    struct Check {
        std::string name;
        std::string status;
        std::optional<std::string> url;

        bool operator==(const Check&) const = default;
        /// name ":" status.
        std::string id() const { return name + ":" + status; }
        JSON encode() const;
        static Check decode(const JSON& json);
    };

    std::optional<std::string> title;
    std::optional<std::int64_t> number;
    std::optional<std::string> url;
    std::optional<std::string> head;
    std::optional<std::string> reviewedHead;
    std::optional<std::string> base;
    std::optional<std::string> state;
    std::vector<Check> checks;
    Date observedAt;
    std::optional<std::string> problem;

    bool operator==(const WatchRepositoryPRSummary&) const = default;
    JSON encode() const;
    /// "checks" and "observedAt" are required.
    static WatchRepositoryPRSummary decode(const JSON& json);
};

} // namespace tolvan
