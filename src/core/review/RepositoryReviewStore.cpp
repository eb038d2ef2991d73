#include "core/review/RepositoryReviewStore.hpp"

#include "core/review/ProcessOutput.hpp"
#include "core/review/WorktreeFile.hpp"

#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Process.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <charconv>
#include <future>

namespace tolvan {

namespace {

using Seconds = std::chrono::duration<double>;

const std::vector<std::string>& defaultBases() {
    static const std::vector<std::string> bases{
        "origin/HEAD", "origin/main", "main", "origin/master", "master", "origin/trunk", "trunk"};
    return bases;
}

std::string trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(start, end - start + 1));
}

/// Pieces cut at every NUL, empty ones dropped.
std::vector<std::string> splitNul(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

/// Lines cut at every line feed, empty ones kept.
std::vector<std::string_view> cutLines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

/// Runs `work` on a thread of its own; the future's destructor waits for it, so work that
/// captures locals by reference never outlives them, also when an earlier step throws.
template <typename F> auto later(F&& work) {
    return std::async(std::launch::async, std::forward<F>(work));
}

/// Whether git described the change as binary: a "Binary files ... differ" line or a binary
/// patch in the header part, before any hunk. A changed line that merely mentions those words
/// is text.
bool describesBinary(std::string_view patch) {
    for (std::string_view line : cutLines(patch)) {
        if (line.starts_with("@@"))
            return false;
        if (line.starts_with("Binary files ") || line.starts_with("GIT binary patch"))
            return true;
    }
    return false;
}

} // namespace

RepositoryReviewStore::RepositoryReviewStore(double snapshotTTL, std::int64_t maximumSnapshots,
                                             std::function<Date()> now, GitRunner gitRunner,
                                             PatchParser patchParser)
    : snapshotTTL_(snapshotTTL),
      maximumSnapshots_(static_cast<std::size_t>(std::max<std::int64_t>(maximumSnapshots, 1))),
      now_(std::move(now)), gitRunner_(std::move(gitRunner)), patchParser_(std::move(patchParser)) {
}

// ---- git ----

std::string RepositoryReviewStore::defaultGit(const std::string& root,
                                              const std::vector<std::string>& arguments,
                                              double timeout) {
    using ProcessOutput::Clock;
    std::vector<std::string> argv{"git", "-C", root};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process process("/usr/bin/env", std::move(argv));
    Environment environment = processEnvironment();
    environment["GIT_OPTIONAL_LOCKS"] = "0";
    environment["GIT_TERMINAL_PROMPT"] = "0";
    environment["GIT_PAGER"] = "cat";
    process.setEnvironment(std::move(environment));
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::pipe);
    process.start();
    std::string out, err;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(std::max(timeout, 0.0)));
    auto drained = ProcessOutput::drain(process, out, err, deadline, maximumGitOutput);
    std::optional<int> status;
    if (drained == ProcessOutput::Drained::ended)
        status = ProcessOutput::waitUntil(process, deadline);
    if (!status) {
        ProcessOutput::stop(process, std::chrono::seconds(2));
        throw RepositoryReviewError::gitFailed(
            arguments, -1,
            drained == ProcessOutput::Drained::tooLarge ? "output too large" : "timed out");
    }
    if (*status != 0)
        throw RepositoryReviewError::gitFailed(arguments, *status, std::move(err));
    // The bytes as git wrote them: a file's patch that is not UTF-8 is recognised per file and
    // shown as binary, and paths are made valid text only where they are written as JSON.
    return out;
}

std::string RepositoryReviewStore::git(const std::string& root,
                                       const std::vector<std::string>& arguments) const {
    return gitRunner_(root, arguments, gitTimeout);
}

std::optional<std::string>
RepositoryReviewStore::optionalGit(const std::string& root,
                                   const std::vector<std::string>& arguments) const {
    try {
        std::string value = trimmed(git(root, arguments));
        return value.empty() ? std::nullopt : std::optional<std::string>(value);
    } catch (const RepositoryReviewError& error) {
        if (error.kind() == RepositoryReviewError::Kind::gitFailed && error.status() != 0)
            return std::nullopt;
        throw;
    }
}

// ---- repository state ----

std::string RepositoryReviewStore::gitRoot(const std::string& folder) const {
    try {
        return trimmed(gitRunner_(folder, {"rev-parse", "--show-toplevel"}, gitTimeout));
    } catch (const std::exception&) {
        throw RepositoryReviewError::notGitWorktree(folder);
    }
}

std::vector<std::string>
RepositoryReviewStore::patchArguments(const std::vector<std::string>& diffArguments) {
    // Binary changes in full, so that the state's fingerprint changes with them too.
    std::vector<std::string> arguments{"diff",         "--binary",       "--full-index",
                                       "--unified=3",  "--find-renames", "--no-ext-diff",
                                       "--no-textconv"};
    arguments.insert(arguments.end(), diffArguments.begin(), diffArguments.end());
    return arguments;
}

RepositoryReviewStore::StateReading
RepositoryReviewStore::readState(const std::string& root) const {
    // The five reads are independent: they run at once, and their results (or the first error,
    // in this order) are joined in this order. The two patches and the untracked files are kept:
    // a capture bracketed by two equal readings takes them from the first instead of reading
    // them again.
    auto head = later([&] {
        return optionalGit(root, {"rev-parse", "--verify", "HEAD"}).value_or("unborn");
    });
    auto refs = later([&] {
        return optionalGit(root, {"for-each-ref", "--format=%(objectname) %(refname)", "refs/heads",
                                  "refs/remotes"})
            .value_or("");
    });
    auto staged = later([&] { return git(root, patchArguments({"--cached"})); });
    auto unstaged = later([&] { return git(root, patchArguments({})); });
    auto untracked = later([&] {
        std::vector<std::string> paths =
            splitNul(git(root, {"ls-files", "--others", "--exclude-standard", "-z"}));
        std::sort(paths.begin(), paths.end());
        std::vector<std::pair<std::string, WorktreeFile>> files;
        for (std::string& path : paths) {
            WorktreeFile file = WorktreeFile::read(root, path, maximumFileBytes);
            files.emplace_back(std::move(path), std::move(file));
        }
        return files;
    });
    StateReading out;
    out.text = head.get();
    out.text += '\0';
    out.text += refs.get();
    out.text += '\0';
    out.stagedPatch = staged.get();
    out.text += out.stagedPatch;
    out.text += '\0';
    out.unstagedPatch = unstaged.get();
    out.text += out.unstagedPatch;
    out.text += '\0';
    out.untracked = untracked.get();
    for (std::size_t i = 0; i < out.untracked.size(); ++i) {
        if (i > 0)
            out.text += '\0';
        out.text += out.untracked[i].first;
        out.text += '\0';
        out.text += out.untracked[i].second.signature;
    }
    return out;
}

std::string RepositoryReviewStore::stateFingerprint(const std::string& root) const {
    return readState(root).text;
}

std::string RepositoryReviewStore::currentBranch(const std::string& root) const {
    std::string branch = trimmed(git(root, {"branch", "--show-current"}));
    if (!branch.empty())
        return branch;
    return optionalGit(root, {"symbolic-ref", "--short", "HEAD"}).value_or("HEAD");
}

std::vector<std::string> RepositoryReviewStore::localBases(const std::string& root) const {
    std::vector<std::string> candidates = defaultBases();
    const std::string listing =
        git(root, {"for-each-ref", "--format=%(refname:short)", "refs/heads", "refs/remotes"});
    for (std::string_view line : cutLines(listing))
        if (!line.empty())
            candidates.emplace_back(line);
    std::vector<std::string> unique;
    for (const std::string& name : candidates)
        if (std::find(unique.begin(), unique.end(), name) == unique.end())
            unique.push_back(name);
    // Each check is a git run of its own: a few at a time, kept in candidate order.
    constexpr std::size_t together = 8;
    std::vector<std::string> available;
    for (std::size_t from = 0; from < unique.size(); from += together) {
        std::vector<std::future<bool>> checks;
        for (std::size_t i = from; i < std::min(unique.size(), from + together); ++i)
            checks.push_back(later([this, &root, &name = unique[i]] {
                try {
                    return optionalGit(root, {"rev-parse", "--verify", name + "^{commit}"})
                        .has_value();
                } catch (const std::exception&) {
                    return false; // an error drops the candidate and nothing more
                }
            }));
        for (std::size_t i = 0; i < checks.size(); ++i)
            if (checks[i].get())
                available.push_back(unique[from + i]);
    }
    return available;
}

std::optional<std::pair<std::string, std::string>>
RepositoryReviewStore::mergeBase(const std::string& root, const std::string& branch,
                                 const std::optional<std::string>& head,
                                 const std::optional<std::string>& requested,
                                 const std::vector<std::string>& availableBases) const {
    if (!head)
        return std::nullopt;
    if (requested && !requested->empty()) {
        // A base is a revision, never an option of the git command it is passed to.
        if (requested->front() == '-' || requested->find('\0') != std::string::npos)
            throw RepositoryReviewError::invalidBase(*requested);
        if (!optionalGit(root, {"rev-parse", "--verify", *requested + "^{commit}"}))
            throw RepositoryReviewError::invalidBase(*requested);
        auto commit = optionalGit(root, {"merge-base", "HEAD", *requested});
        if (!commit)
            throw RepositoryReviewError::invalidBase(*requested);
        return std::pair{*commit, *requested};
    }
    for (const std::string& name : defaultBases()) {
        if (name == branch ||
            std::find(availableBases.begin(), availableBases.end(), name) == availableBases.end())
            continue;
        if (auto commit = optionalGit(root, {"merge-base", "HEAD", name}))
            return std::pair{*commit, name};
    }
    return std::nullopt;
}

// ---- capture ----

std::vector<RepositoryReviewStore::ChangedEntry>
RepositoryReviewStore::changedEntries(const std::string& root,
                                      const std::vector<std::string>& diffArguments) const {
    std::vector<std::string> arguments{"diff",           "--name-status", "-z",
                                       "--find-renames", "--no-ext-diff", "--no-textconv"};
    arguments.insert(arguments.end(), diffArguments.begin(), diffArguments.end());
    std::vector<std::string> tokens = splitNul(git(root, arguments));
    std::vector<ChangedEntry> entries;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::string& token = tokens[i];
        if (token.starts_with("R") || token.starts_with("C")) {
            if (i + 2 >= tokens.size())
                break;
            entries.push_back(
                {tokens[i + 2], tokens[i + 1], token.starts_with("R") ? "renamed" : "copied"});
            i += 3;
            continue;
        }
        if (i + 1 >= tokens.size())
            break;
        std::string status;
        switch (token.front()) {
        case 'A':
            status = "added";
            break;
        case 'D':
            status = "deleted";
            break;
        case 'M':
            status = "modified";
            break;
        case 'T':
            status = "typechanged";
            break;
        case 'U':
            status = "unmerged";
            break;
        default:
            status = text::lowercased(token);
        }
        entries.push_back({tokens[i + 1], std::nullopt, status});
        i += 2;
    }
    return entries;
}

void RepositoryReviewStore::appendDiff(const std::string& root, const std::string& layer,
                                       const std::vector<std::string>& diffArguments,
                                       Capture& capture, const std::string* givenPatch) const {
    // The patch (unless given) is read beside the listing; it is used, and its failure counts,
    // only when the listing names a change.
    std::future<std::string> patch;
    if (!givenPatch)
        patch = later([&] { return git(root, patchArguments(diffArguments)); });
    std::vector<ChangedEntry> entries = changedEntries(root, diffArguments);
    if (entries.empty())
        return;
    std::vector<std::string> patches = splitFilePatches(givenPatch ? *givenPatch : patch.get());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ChangedEntry& entry = entries[i];
        std::string patch = i < patches.size() ? patches[i] : std::string();
        auto [additions, deletions] = patchChangeCounts(patch);
        std::string key = layer;
        key += '\0';
        key += entry.oldPath.value_or("");
        key += '\0';
        key += entry.path;
        std::string id = reviewHash(key);
        // A patch in another encoding, or too large to page through, is shown as binary rather
        // than as broken or partial text; its line counts stay.
        bool binary = describesBinary(patch) || !text::isValidUTF8(patch) ||
                      patch.size() > static_cast<std::size_t>(maximumPatchBytes);
        capture.files.push_back(
            {id, entry.path, entry.oldPath, layer, entry.status, binary, additions, deletions});
        capture.fileContents[id] = binary ? std::string() : std::move(patch);
    }
}

void RepositoryReviewStore::appendUntracked(
    const std::vector<std::pair<std::string, WorktreeFile>>& files, Capture& capture) const {
    for (const auto& [path, file] : files) {
        const std::string& bytes = file.bytes;
        // Like git, a file too large to show as lines is shown as binary.
        bool binary =
            !file.whole || bytes.find('\0') != std::string::npos || !text::isValidUTF8(bytes);
        std::vector<RepositoryReviewLine> fileLines;
        if (!binary) {
            std::vector<std::string_view> pieces = cutLines(bytes);
            if (!pieces.empty() && pieces.back().empty())
                pieces.pop_back();
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                auto number = static_cast<std::int64_t>(k + 1);
                fileLines.push_back(
                    {number, std::nullopt, number, "added", std::string(pieces[k])});
            }
        }
        std::string key = "untracked";
        key += '\0';
        key += '\0';
        key += path;
        std::string id = reviewHash(key);
        capture.files.push_back({id, path, std::nullopt, "untracked", "added", binary,
                                 static_cast<std::int64_t>(fileLines.size()), 0});
        capture.fileContents[id] = std::move(fileLines);
    }
}

RepositoryReviewStore::Capture
RepositoryReviewStore::capture(const std::string& root, RepositoryReviewScope scope,
                               const std::optional<std::string>& requestedBase,
                               const StateReading& state) const {
    // The staged and unstaged listings do not depend on the bases: they are read beside them,
    // and joined after the merge base was chosen, so its errors still come first. Their patches
    // and the untracked files come from the state reading that the capture is checked against.
    auto layer = [this, &root](const char* name, std::vector<std::string> arguments,
                               const std::string& patch) {
        return later([this, &root, name, arguments = std::move(arguments), &patch] {
            Capture part;
            appendDiff(root, name, arguments, part, &patch);
            return part;
        });
    };
    auto staged = layer("staged", {"--cached"}, state.stagedPatch);
    auto unstaged = layer("unstaged", {}, state.unstagedPatch);
    auto head = later([&] { return optionalGit(root, {"rev-parse", "--verify", "HEAD"}); });
    auto branch = later([&] { return currentBranch(root); });
    auto bases = later([&] { return localBases(root); });
    Capture out;
    out.head = head.get();
    out.branch = branch.get();
    out.availableBases = bases.get();
    auto selection = mergeBase(root, out.branch, out.head, requestedBase, out.availableBases);
    bool branchScope = scope == RepositoryReviewScope::branch && selection;
    if (branchScope)
        appendDiff(root, "branch", {selection->first, "HEAD"}, out);
    for (auto* part : {&staged, &unstaged}) {
        Capture taken = part->get();
        for (RepositoryReviewFile& file : taken.files)
            out.files.push_back(std::move(file));
        for (auto& [id, content] : taken.fileContents)
            out.fileContents[id] = std::move(content);
    }
    appendUntracked(state.untracked, out);
    std::stable_sort(out.files.begin(), out.files.end(),
                     [](const RepositoryReviewFile& a, const RepositoryReviewFile& b) {
                         return std::tie(a.layer, a.path) < std::tie(b.layer, b.path) ||
                                (std::tie(a.layer, a.path) == std::tie(b.layer, b.path) &&
                                 a.oldPath.value_or("") < b.oldPath.value_or(""));
                     });
    if (branchScope) {
        out.base = selection->first;
        out.comparisonBase = selection->second;
    }
    return out;
}

// ---- text utilities ----

std::vector<std::string> RepositoryReviewStore::splitFilePatches(std::string_view diff) {
    std::vector<std::string> patches;
    std::optional<std::string> current;
    bool first = true;
    for (std::string_view line : cutLines(diff)) {
        if (line.starts_with("diff --git ")) {
            if (current)
                patches.push_back(std::move(*current));
            current = std::string(line);
            first = false;
            continue;
        }
        if (first || !current)
            continue;
        *current += '\n';
        *current += line;
    }
    if (current)
        patches.push_back(std::move(*current));
    return patches;
}

std::pair<std::int64_t, std::int64_t>
RepositoryReviewStore::patchChangeCounts(std::string_view patch) {
    std::int64_t additions = 0, deletions = 0;
    bool inHunks = false;
    for (std::string_view line : cutLines(patch)) {
        if (line.starts_with("@@")) {
            inHunks = true;
            continue;
        }
        if (!inHunks || line.starts_with("\\ No newline"))
            continue;
        if (line.starts_with("+"))
            ++additions;
        else if (line.starts_with("-"))
            ++deletions;
    }
    return {additions, deletions};
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>
RepositoryReviewStore::parseHunkHeader(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            pieces.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 3)
        return {std::nullopt, std::nullopt};
    auto startOf = [](std::string_view piece, char sign) -> std::optional<std::int64_t> {
        if (piece.empty() || piece.front() != sign)
            return std::nullopt;
        std::string_view number =
            piece.substr(1, piece.find(',') == std::string_view::npos ? std::string_view::npos
                                                                      : piece.find(',') - 1);
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size() || value == 0)
            return std::nullopt;
        return value;
    };
    return {startOf(pieces[1], '-'), startOf(pieces[2], '+')};
}

std::vector<RepositoryReviewLine> RepositoryReviewStore::parseUnifiedDiff(std::string_view patch) {
    std::vector<RepositoryReviewLine> out;
    std::optional<std::int64_t> oldLine, newLine;
    std::int64_t id = 0;
    for (std::string_view line : cutLines(patch)) {
        if (line.starts_with("@@")) {
            std::tie(oldLine, newLine) = parseHunkHeader(line);
            continue;
        }
        if ((!oldLine && !newLine) || line.empty() || line.starts_with("\\ No newline"))
            continue;
        std::string text(line.substr(1));
        if (line.front() == '+') {
            out.push_back({++id, std::nullopt, newLine, "added", std::move(text)});
            if (newLine)
                ++*newLine;
        } else if (line.front() == '-') {
            out.push_back({++id, oldLine, std::nullopt, "removed", std::move(text)});
            if (oldLine)
                ++*oldLine;
        } else if (line.front() == ' ') {
            out.push_back({++id, oldLine, newLine, "context", std::move(text)});
            if (oldLine)
                ++*oldLine;
            if (newLine)
                ++*newLine;
        }
    }
    return out;
}

// ---- the store ----

RepositoryReviewSnapshot RepositoryReviewStore::snapshot(
    const std::string& machine, const std::string& pane, const std::string& sessionID,
    const std::string& cwd, RepositoryReviewScope scope, const std::optional<std::string>& base) {
    std::string root = gitRoot(cwd);
    StateReading first = readState(root);
    CacheKey key{root, machine, pane, sessionID, scope, base, reviewHash(first.text)};
    if (auto cached = cachedSnapshot(key))
        return *cached;
    Capture captured = capture(root, scope, base, first);
    std::string expected = first.text;
    if (StateReading second = readState(root); second.text != first.text) {
        // The repository moved while it was read: read once more against the newer state, and
        // give up when it moves again.
        captured = capture(root, scope, base, second);
        expected = std::move(second.text);
        if (stateFingerprint(root) != expected)
            throw RepositoryReviewError::concurrentChange(root);
    }
    // Equal fingerprints before and after the capture mean it read one state; a change after
    // that is the next snapshot's, so no third reading is needed here.
    RepositoryReviewSnapshot made;
    made.id = randomUUID();
    made.machine = machine;
    made.pane = pane;
    made.sessionID = sessionID;
    made.root = root;
    made.branch = captured.branch;
    made.head = captured.head;
    made.base = captured.base;
    made.scope = scope;
    made.comparisonBase = captured.comparisonBase;
    made.observedAt = now_();
    made.files = captured.files;
    made.availableBases = captured.availableBases;
    made.fingerprint = reviewHash(expected);
    key.fingerprint = made.fingerprint;
    store(made, std::move(captured.fileContents), key);
    return made;
}

std::optional<RepositoryReviewSnapshot> RepositoryReviewStore::cachedSnapshot(const CacheKey& key) {
    std::lock_guard guard(lock_);
    pruneExpired(now_());
    auto id = snapshotIDsByCacheKey_.find(key);
    if (id == snapshotIDsByCacheKey_.end())
        return std::nullopt;
    auto found = snapshots_.find(id->second);
    if (found == snapshots_.end())
        return std::nullopt;
    found->second.lastAccessedAt = now_();
    return found->second.snapshot;
}

void RepositoryReviewStore::store(const RepositoryReviewSnapshot& snapshot,
                                  std::map<std::string, StoredFileContent> fileContents,
                                  const CacheKey& key) {
    std::lock_guard guard(lock_);
    pruneExpired(now_());
    snapshots_[snapshot.id] = StoredSnapshot{snapshot, std::move(fileContents), {}, now_(), key};
    snapshotOrder_.push_back(snapshot.id);
    snapshotIDsByCacheKey_[key] = snapshot.id;
    while (snapshotOrder_.size() > maximumSnapshots_) {
        std::string oldest = snapshotOrder_.front();
        snapshotOrder_.erase(snapshotOrder_.begin());
        auto found = snapshots_.find(oldest);
        if (found == snapshots_.end())
            continue;
        if (found->second.cacheKey)
            snapshotIDsByCacheKey_.erase(*found->second.cacheKey);
        snapshots_.erase(found);
    }
}

void RepositoryReviewStore::pruneExpired(Date now) {
    std::vector<std::string> kept;
    for (const std::string& id : snapshotOrder_) {
        auto found = snapshots_.find(id);
        if (found == snapshots_.end())
            continue;
        if (found->second.lastAccessedAt +
                std::chrono::duration_cast<Date::duration>(Seconds(snapshotTTL_)) <=
            now) {
            if (found->second.cacheKey)
                snapshotIDsByCacheKey_.erase(*found->second.cacheKey);
            snapshots_.erase(found);
            continue;
        }
        kept.push_back(id);
    }
    snapshotOrder_ = std::move(kept);
}

RepositoryReviewSnapshot RepositoryReviewStore::get(const std::string& snapshotID) {
    std::lock_guard guard(lock_);
    pruneExpired(now_());
    auto found = snapshots_.find(snapshotID);
    if (found == snapshots_.end())
        throw RepositoryReviewError::missingSnapshot(snapshotID);
    found->second.lastAccessedAt = now_();
    return found->second.snapshot;
}

std::vector<RepositoryReviewLine> RepositoryReviewStore::lines(const std::string& snapshotID,
                                                               const std::string& fileID) {
    std::lock_guard guard(lock_);
    pruneExpired(now_());
    auto found = snapshots_.find(snapshotID);
    if (found == snapshots_.end())
        throw RepositoryReviewError::missingSnapshot(snapshotID);
    StoredSnapshot& stored = found->second;
    Date previous = stored.lastAccessedAt;
    stored.lastAccessedAt = now_();
    if (auto parsed = stored.parsedLinesByFile.find(fileID);
        parsed != stored.parsedLinesByFile.end())
        return parsed->second;
    auto content = stored.fileContents.find(fileID);
    if (content == stored.fileContents.end()) {
        stored.lastAccessedAt = previous;
        throw RepositoryReviewError::missingFile(fileID);
    }
    std::vector<RepositoryReviewLine> result =
        std::holds_alternative<std::string>(content->second)
            ? patchParser_(std::get<std::string>(content->second))
            : std::get<std::vector<RepositoryReviewLine>>(content->second);
    stored.parsedLinesByFile[fileID] = result;
    return result;
}

RepositoryReviewPage RepositoryReviewStore::file(const std::string& snapshotID,
                                                 const std::string& fileID, std::int64_t offset,
                                                 std::int64_t limit) {
    if (offset < 0 || limit < 1)
        throw RepositoryReviewError::invalidPage(offset, limit);
    std::vector<RepositoryReviewLine> all = lines(snapshotID, fileID);
    auto n = static_cast<std::int64_t>(all.size());
    std::int64_t start = std::min(offset, n);
    // Saturates rather than overflows for a limit near the largest integer.
    std::int64_t end = limit > n - start ? n : start + limit;
    // A page also ends once its texts pass the byte budget (after at least one line), so a file
    // of very long lines comes in more pages rather than in one huge reply.
    std::size_t bytes = 0;
    for (std::int64_t i = start; i < end; ++i) {
        bytes += all[static_cast<std::size_t>(i)].text.size();
        if (bytes > maximumPageBytes && i > start) {
            end = i;
            break;
        }
    }
    RepositoryReviewPage page{
        snapshotID, fileID,
        std::vector<RepositoryReviewLine>(all.begin() + start, all.begin() + end), std::nullopt};
    if (end < n)
        page.nextOffset = end;
    return page;
}

} // namespace tolvan
