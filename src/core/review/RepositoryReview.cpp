/*
 * Turns the values of a repository review and its pull request summary into JSON and back, builds
 * the review errors and hashes text. Encoding works from the inside out: files, lines and checks
 * are encoded first and then moved into the object that holds them. Decoding walks the same way
 * through the coding helpers, with required and optional fields read by different calls. The key
 * names are spelled out on both sides, so a renamed or added field has to change in encode and
 * decode together.
 */
#include "core/review/RepositoryReview.hpp"

#include "agentkit/JSONCoding.hpp"

#include <fmt/format.h>

namespace tolvan {

// A scope other than `branch` reads as "uncommitted", so a new enumerator needs a case here and in
// repositoryReviewScope(), which is the inverse.
std::string_view rawValue(RepositoryReviewScope scope) {
    return scope == RepositoryReviewScope::branch ? "branch" : "uncommitted";
}

// Matches the exact text, so "Branch" gives nothing. The caller decides whether that is an error;
// decodedScope() throws.
std::optional<RepositoryReviewScope> repositoryReviewScope(std::string_view text) {
    if (text == "uncommitted")
        return RepositoryReviewScope::uncommitted;
    if (text == "branch")
        return RepositoryReviewScope::branch;
    return std::nullopt;
}

// Fields the type must have go into the initializer, while the optional old path is added by
// coding::put afterwards.
JSON RepositoryReviewFile::encode() const {
    JSON::Object o{{"id", id},
                   {"path", path},
                   {"layer", layer},
                   {"status", status},
                   {"isBinary", isBinary},
                   {"additions", additions},
                   {"deletions", deletions}};
    coding::put(o, "oldPath", oldPath);
    return o;
}

// The two line numbers are optional one by one, so a line may carry either, both or neither.
JSON RepositoryReviewLine::encode() const {
    JSON::Object o{{"id", id}, {"kind", kind}, {"text", text}};
    coding::put(o, "oldLine", oldLine);
    coding::put(o, "newLine", newLine);
    return o;
}

// The scope is written as its text and the time as an ISO date, the forms decode() reads back.
JSON RepositoryReviewSnapshot::encode() const {
    JSON::Array fileList;
    for (const RepositoryReviewFile& file : files)
        fileList.push_back(file.encode());
    JSON::Array bases;
    for (const std::string& name : availableBases)
        bases.push_back(name);
    JSON::Object o{{"id", id},
                   {"machine", machine},
                   {"pane", pane},
                   {"sessionID", sessionID},
                   {"root", root},
                   {"branch", branch},
                   {"scope", rawValue(scope)},
                   {"observedAt", isoDateText(observedAt)},
                   {"files", std::move(fileList)},
                   {"availableBases", std::move(bases)},
                   {"fingerprint", fingerprint}};
    coding::put(o, "head", head);
    coding::put(o, "base", base);
    coding::put(o, "comparisonBase", comparisonBase);
    return o;
}

// The snapshot and file ids travel with the lines, so a page can be matched to its file without
// the request that asked for it.
JSON RepositoryReviewPage::encode() const {
    JSON::Array list;
    for (const RepositoryReviewLine& line : lines)
        list.push_back(line.encode());
    JSON::Object o{{"snapshotID", snapshotID}, {"fileID", fileID}, {"lines", std::move(list)}};
    coding::put(o, "nextOffset", nextOffset);
    return o;
}

// The braces fill the members by position, so this order must follow the struct's declaration. It
// differs from encode(), where oldPath comes last; there the keys matter, not the order.
RepositoryReviewFile RepositoryReviewFile::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review file");
    return {coding::requiredString(o, "id"),      coding::requiredString(o, "path"),
            coding::optionalString(o, "oldPath"), coding::requiredString(o, "layer"),
            coding::requiredString(o, "status"),  coding::requiredBool(o, "isBinary"),
            coding::requiredInt(o, "additions"),  coding::requiredInt(o, "deletions")};
}

// Filled by position too. oldLine and newLine have the same type, so swapping them would compile
// and exchange the two sides.
RepositoryReviewLine RepositoryReviewLine::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review line");
    return {coding::requiredInt(o, "id"), coding::optionalInt(o, "oldLine"),
            coding::optionalInt(o, "newLine"), coding::requiredString(o, "kind"),
            coding::requiredString(o, "text")};
}

namespace {

// An unknown scope is an error, not a default, so a snapshot is not shown under a scope it was not
// taken with.
RepositoryReviewScope decodedScope(const JSON::Object& o) {
    std::string text = coding::requiredString(o, "scope");
    auto scope = repositoryReviewScope(text);
    if (!scope)
        throw JSONError("unknown review scope \"" + text + "\"");
    return *scope;
}

std::vector<std::string> textList(const JSON::Array& items, std::string_view key) {
    return coding::list<std::string>(items,
                                     [&](const JSON& item) { return coding::string(item, key); });
}

} // namespace

// Members are set by name here, so the order of these lines is free. A field that fails to decode
// throws before the return, and the caller gets no half-filled snapshot.
RepositoryReviewSnapshot RepositoryReviewSnapshot::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review snapshot");
    RepositoryReviewSnapshot out;
    out.id = coding::requiredString(o, "id");
    out.machine = coding::requiredString(o, "machine");
    out.pane = coding::requiredString(o, "pane");
    out.sessionID = coding::requiredString(o, "sessionID");
    out.root = coding::requiredString(o, "root");
    out.branch = coding::requiredString(o, "branch");
    out.head = coding::optionalString(o, "head");
    out.base = coding::optionalString(o, "base");
    out.scope = decodedScope(o);
    out.comparisonBase = coding::optionalString(o, "comparisonBase");
    // Two steps: the field must be present, and its value must then read as a date.
    out.observedAt = coding::date(coding::required(o, "observedAt"), "observedAt");
    out.files = coding::list<RepositoryReviewFile>(coding::requiredArray(o, "files"),
                                                   RepositoryReviewFile::decode);
    out.availableBases = textList(coding::requiredArray(o, "availableBases"), "availableBases");
    out.fingerprint = coding::requiredString(o, "fingerprint");
    return out;
}

// Positional again: snapshotID and fileID are both strings, so the compiler would not notice an
// exchange.
RepositoryReviewPage RepositoryReviewPage::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review page");
    return {coding::requiredString(o, "snapshotID"), coding::requiredString(o, "fileID"),
            coding::list<RepositoryReviewLine>(coding::requiredArray(o, "lines"),
                                               RepositoryReviewLine::decode),
            coding::optionalInt(o, "nextOffset")};
}

// Each of these factories pairs a kind, which code can test, with a sentence for the reader. They
// only build the error; the caller throws it.
RepositoryReviewError RepositoryReviewError::notGitWorktree(const std::string& folder) {
    return {Kind::notGitWorktree, "No Git worktree owns " + folder + "."};
}
// Arguments {"status", "-z"} with exit 128 give "git status -z failed with exit 128: " and the
// output. The arguments are joined by blanks without quoting, so the text is for reading and not
// for running again. The status is also stored on its own.
RepositoryReviewError RepositoryReviewError::gitFailed(const std::vector<std::string>& arguments,
                                                       int status, const std::string& output) {
    return {
        Kind::gitFailed,
        fmt::format("git {} failed with exit {}: {}", fmt::join(arguments, " "), status, output),
        status};
}
RepositoryReviewError RepositoryReviewError::concurrentChange(const std::string& root) {
    return {Kind::concurrentChange, "The Git worktree changed while reading " + root +
                                        ". Refresh and review the new snapshot."};
}
RepositoryReviewError RepositoryReviewError::missingSnapshot(const std::string& id) {
    return {Kind::missingSnapshot, "Review snapshot " + id + " is no longer available."};
}
RepositoryReviewError RepositoryReviewError::missingFile(const std::string& id) {
    return {Kind::missingFile, "Review file " + id + " is not in the snapshot."};
}
// Reports both numbers as they were asked for. The limits themselves are checked by the caller.
RepositoryReviewError RepositoryReviewError::invalidPage(std::int64_t offset, std::int64_t limit) {
    return {Kind::invalidPage,
            fmt::format("Invalid review page offset {}, limit {}.", offset, limit)};
}
RepositoryReviewError RepositoryReviewError::invalidBase(const std::string& base) {
    return {Kind::invalidBase,
            "Review base " + base + " is not a local commit that can be compared with HEAD."};
}

RepositoryReviewError RepositoryReviewError::unsupportedPlatform() {
    return {Kind::unsupportedPlatform,
            "Repository review runs on the owning Mac or Linux machine."};
}

// The conclusion stays optional because RepositoryPRReader leaves it empty for commit statuses.
JSON RepositoryPRCheck::encode() const {
    JSON::Object o{{"name", name}, {"status", status}};
    coding::put(o, "conclusion", conclusion);
    coding::put(o, "url", url);
    return o;
}

// Only the state, the reviewed head, the checks and the time are required. An "unavailable" or
// "no_pr" summary has no title, number or other request fields, so those are optional.
JSON RepositoryPRSummary::encode() const {
    JSON::Array list;
    for (const RepositoryPRCheck& check : checks)
        list.push_back(check.encode());
    JSON::Object o{{"state", state},
                   {"reviewedHead", reviewedHead},
                   {"checks", std::move(list)},
                   {"observedAt", isoDateText(observedAt)}};
    coding::put(o, "title", title);
    coding::put(o, "number", number);
    coding::put(o, "url", url);
    coding::put(o, "head", head);
    coding::put(o, "base", base);
    coding::put(o, "prState", prState);
    coding::put(o, "problem", problem);
    return o;
}

// Filled by position: four text fields in the order name, status, conclusion, url.
RepositoryPRCheck RepositoryPRCheck::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a pull request check");
    return {coding::requiredString(o, "name"), coding::requiredString(o, "status"),
            coding::optionalString(o, "conclusion"), coding::optionalString(o, "url")};
}

// A summary without checks must still carry an empty list, since `checks` is read as a required
// array.
RepositoryPRSummary RepositoryPRSummary::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a pull request summary");
    RepositoryPRSummary out;
    out.state = coding::requiredString(o, "state");
    out.title = coding::optionalString(o, "title");
    out.number = coding::optionalInt(o, "number");
    out.url = coding::optionalString(o, "url");
    out.head = coding::optionalString(o, "head");
    out.reviewedHead = coding::requiredString(o, "reviewedHead");
    out.base = coding::optionalString(o, "base");
    out.prState = coding::optionalString(o, "prState");
    out.checks = coding::list<RepositoryPRCheck>(coding::requiredArray(o, "checks"),
                                                 RepositoryPRCheck::decode);
    out.observedAt = coding::date(coding::required(o, "observedAt"), "observedAt");
    out.problem = coding::optionalString(o, "problem");
    return out;
}

// The 64-bit FNV-1a hash as text. Empty input leaves the starting value and gives
// "cbf29ce484222325"; "a" gives "af63dc4c8601ec8c". Equal bytes give equal text on every machine,
// but different bytes can collide.
std::string reviewHash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // The bytes must be unsigned: a signed char of 0x80 or more would be sign-extended and flip
    // the upper 56 bits of the hash as well.
    for (unsigned char c : bytes) {
        // The exclusive or comes before the multiplication. The other order is a different hash
        // and would no longer match values computed earlier.
        hash ^= c;
        // Unsigned overflow wraps modulo 2^64, which the algorithm relies on.
        hash *= 0x100000001b3ULL;
    }
    // Padded with zeros to 16 digits, so the length is fixed: a hash of 0x1f gives
    // "000000000000001f".
    return fmt::format("{:016x}", hash);
}

} // namespace tolvan
