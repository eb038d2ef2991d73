/*
 * Converts the review records to and from JSON objects, and derives line totals and selection keys
 * from them. Each encode writes the member names that its decode reads, so the two must change
 * together. Decoding works from the outside in: a snapshot reads its scope, date and files, a page
 * its lines, a pull request summary its checks. Required members are written even when empty, zero
 * or false, because decode insists on them.
 */
#include "core/relay/WatchRepositoryReview.hpp"

#include "agentkit/JSONCoding.hpp"

namespace tolvan {

// Treats every value other than uncommitted as branch, as title does, so a third scope would be
// sent as "branch" until these functions and the lookup below name it.
std::string_view rawValue(WatchRepositoryReviewScope scope) {
    return scope == WatchRepositoryReviewScope::uncommitted ? "uncommitted" : "branch";
}

std::string_view title(WatchRepositoryReviewScope scope) {
    return scope == WatchRepositoryReviewScope::uncommitted ? "Uncommitted" : "Branch";
}

// Matches the exact words from rawValue, case included: "branch" gives a scope, but the title form
// "Branch" gives nullopt.
std::optional<WatchRepositoryReviewScope> watchRepositoryReviewScope(std::string_view word) {
    if (word == "uncommitted")
        return WatchRepositoryReviewScope::uncommitted;
    if (word == "branch")
        return WatchRepositoryReviewScope::branch;
    return std::nullopt;
}

// Turns the lookup's nullopt into a JSONError that names the key, so an unknown scope stops the
// decoding instead of falling back to a default.
WatchRepositoryReviewScope decodeWatchRepositoryReviewScope(const JSON& json,
                                                            std::string_view key) {
    auto scope = watchRepositoryReviewScope(coding::string(json, key));
    if (!scope)
        throw JSONError("unknown review scope in \"" + std::string(key) + "\"");
    return *scope;
}

namespace watch_repository_review {

std::vector<std::string> strings(const JSON::Array& array, std::string_view key) {
    std::vector<std::string> out;
    for (const JSON& item : array)
        out.push_back(coding::string(item, key));
    return out;
}

JSON strings(const std::vector<std::string>& list) {
    JSON::Array out;
    for (const auto& item : list)
        out.push_back(item);
    return out;
}

} // namespace watch_repository_review

JSON WatchRepositoryReviewFile::encode() const {
    JSON::Object object;
    object.insert_or_assign("id", id);
    object.insert_or_assign("path", path);
    coding::put(object, "oldPath", oldPath);
    object.insert_or_assign("layer", layer);
    object.insert_or_assign("status", status);
    object.insert_or_assign("isBinary", isBinary);
    object.insert_or_assign("additions", additions);
    object.insert_or_assign("deletions", deletions);
    return object;
}

// Fills the struct by position, so the order here must follow its field declarations. Neighbours
// can share a type: swapping layer and status in the struct, for instance, would still compile and
// mix up the two values.
WatchRepositoryReviewFile WatchRepositoryReviewFile::decode(const JSON& json) {
    const auto& object = coding::object(json, "review file");
    return {coding::requiredString(object, "id"),      coding::requiredString(object, "path"),
            coding::optionalString(object, "oldPath"), coding::requiredString(object, "layer"),
            coding::requiredString(object, "status"),  coding::requiredBool(object, "isBinary"),
            coding::requiredInt(object, "additions"),  coding::requiredInt(object, "deletions")};
}

// Summed afresh from the files on each call, with 0 for no files. Encode does not write the
// totals, so a decoded snapshot derives them from its own files.
std::int64_t WatchRepositoryReviewSnapshot::additions() const {
    std::int64_t sum = 0;
    for (const auto& file : files)
        sum += file.additions;
    return sum;
}

std::int64_t WatchRepositoryReviewSnapshot::deletions() const {
    std::int64_t sum = 0;
    for (const auto& file : files)
        sum += file.deletions;
    return sum;
}

JSON WatchRepositoryReviewSnapshot::encode() const {
    JSON::Object object;
    object.insert_or_assign("id", id);
    object.insert_or_assign("machine", machine);
    object.insert_or_assign("pane", pane);
    object.insert_or_assign("sessionID", sessionID);
    object.insert_or_assign("root", root);
    // Sent as its word rather than the enumerator's number, so reordering the enum does not change
    // the JSON.
    object.insert_or_assign("scope", std::string(rawValue(scope)));
    coding::put(object, "branch", branch);
    coding::put(object, "head", head);
    coding::put(object, "base", base);
    coding::put(object, "comparisonBase", comparisonBase);
    object.insert_or_assign("observedAt", isoDateText(observedAt));
    object.insert_or_assign("files", coding::encodeList(files));
    object.insert_or_assign("availableBases", watch_repository_review::strings(availableBases));
    object.insert_or_assign("fingerprint", fingerprint);
    coding::put(object, "problem", problem);
    return object;
}

WatchRepositoryReviewSnapshot WatchRepositoryReviewSnapshot::decode(const JSON& json) {
    const auto& object = coding::object(json, "review snapshot");
    WatchRepositoryReviewSnapshot out;
    out.id = coding::requiredString(object, "id");
    out.machine = coding::requiredString(object, "machine");
    out.pane = coding::requiredString(object, "pane");
    out.sessionID = coding::requiredString(object, "sessionID");
    out.root = coding::requiredString(object, "root");
    // An unknown word throws here, so the struct's default scope does not stand in for it.
    out.scope = decodeWatchRepositoryReviewScope(coding::required(object, "scope"), "scope");
    out.branch = coding::optionalString(object, "branch");
    out.head = coding::optionalString(object, "head");
    out.base = coding::optionalString(object, "base");
    out.comparisonBase = coding::optionalString(object, "comparisonBase");
    out.observedAt = coding::date(coding::required(object, "observedAt"), "observedAt");
    out.files = coding::list<WatchRepositoryReviewFile>(coding::requiredArray(object, "files"),
                                                        WatchRepositoryReviewFile::decode);
    out.availableBases = watch_repository_review::strings(
        coding::requiredArray(object, "availableBases"), "availableBases");
    out.fingerprint = coding::requiredString(object, "fingerprint");
    out.problem = coding::optionalString(object, "problem");
    return out;
}

// A line without a chunk index uses its own id and ignores logicalID: id 12 gives "12:line". A
// chunk uses logicalID, or id when that is absent: id 12, logicalID 7 and chunk index 2 give
// "7:chunk:2". The suffix keeps a whole line and a chunk with the same number apart.
std::string WatchRepositoryReviewLine::selectionID() const {
    if (!chunkIndex)
        return std::to_string(id) + ":line";
    return std::to_string(logicalID.value_or(id)) + ":chunk:" + std::to_string(*chunkIndex);
}

JSON WatchRepositoryReviewLine::encode() const {
    JSON::Object object;
    object.insert_or_assign("id", id);
    coding::put(object, "logicalID", logicalID);
    coding::put(object, "oldLine", oldLine);
    coding::put(object, "newLine", newLine);
    object.insert_or_assign("kind", kind);
    object.insert_or_assign("text", text);
    coding::put(object, "chunkIndex", chunkIndex);
    coding::put(object, "chunkCount", chunkCount);
    return object;
}

// Filled by position, as for the review file: oldLine and newLine could be swapped in the struct
// without a compile error. Chunk index and count are read independently, with no check that both
// are present or that the index is below the count.
WatchRepositoryReviewLine WatchRepositoryReviewLine::decode(const JSON& json) {
    const auto& object = coding::object(json, "review line");
    return {coding::requiredInt(object, "id"),         coding::optionalInt(object, "logicalID"),
            coding::optionalInt(object, "oldLine"),    coding::optionalInt(object, "newLine"),
            coding::requiredString(object, "kind"),    coding::requiredString(object, "text"),
            coding::optionalInt(object, "chunkIndex"), coding::optionalInt(object, "chunkCount")};
}

JSON WatchRepositoryReviewPage::encode() const {
    JSON::Object object;
    object.insert_or_assign("snapshotID", snapshotID);
    object.insert_or_assign("fileID", fileID);
    object.insert_or_assign("lines", coding::encodeList(lines));
    coding::put(object, "nextOffset", nextOffset);
    coding::put(object, "nextChunkOffset", nextChunkOffset);
    return object;
}

// The page may hold no lines, but the array itself must be present. The two offsets are passed on
// as read, with no check against each other or against the lines.
WatchRepositoryReviewPage WatchRepositoryReviewPage::decode(const JSON& json) {
    const auto& object = coding::object(json, "review page");
    return {coding::requiredString(object, "snapshotID"), coding::requiredString(object, "fileID"),
            coding::list<WatchRepositoryReviewLine>(coding::requiredArray(object, "lines"),
                                                    WatchRepositoryReviewLine::decode),
            coding::optionalInt(object, "nextOffset"),
            coding::optionalInt(object, "nextChunkOffset")};
}

JSON WatchRepositoryPRSummary::Check::encode() const {
    JSON::Object object;
    object.insert_or_assign("name", name);
    object.insert_or_assign("status", status);
    coding::put(object, "url", url);
    return object;
}

// The url may be missing, but name and status may not, and the check's id is joined from those
// two.
WatchRepositoryPRSummary::Check WatchRepositoryPRSummary::Check::decode(const JSON& json) {
    const auto& object = coding::object(json, "check");
    return {coding::requiredString(object, "name"), coding::requiredString(object, "status"),
            coding::optionalString(object, "url")};
}

JSON WatchRepositoryPRSummary::encode() const {
    JSON::Object object;
    coding::put(object, "title", title);
    coding::put(object, "number", number);
    coding::put(object, "url", url);
    coding::put(object, "head", head);
    coding::put(object, "reviewedHead", reviewedHead);
    coding::put(object, "base", base);
    coding::put(object, "state", state);
    // Goes out as an array even when there are no checks, since decode requires the member.
    object.insert_or_assign("checks", coding::encodeList(checks));
    object.insert_or_assign("observedAt", isoDateText(observedAt));
    coding::put(object, "problem", problem);
    return object;
}

// The number and the texts are optional, so a summary with just a problem, a time and an empty
// checks array still decodes.
WatchRepositoryPRSummary WatchRepositoryPRSummary::decode(const JSON& json) {
    const auto& object = coding::object(json, "pull request summary");
    WatchRepositoryPRSummary out;
    out.title = coding::optionalString(object, "title");
    out.number = coding::optionalInt(object, "number");
    out.url = coding::optionalString(object, "url");
    out.head = coding::optionalString(object, "head");
    out.reviewedHead = coding::optionalString(object, "reviewedHead");
    out.base = coding::optionalString(object, "base");
    out.state = coding::optionalString(object, "state");
    out.checks = coding::list<Check>(coding::requiredArray(object, "checks"), Check::decode);
    out.observedAt = coding::date(coding::required(object, "observedAt"), "observedAt");
    out.problem = coding::optionalString(object, "problem");
    return out;
}

} // namespace tolvan
