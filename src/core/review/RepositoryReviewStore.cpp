#include "core/review/RepositoryReviewStore.hpp"

#include "core/review/ProcessOutput.hpp"
#include "core/review/ReadOnlyGit.hpp"
#include "core/review/WorktreeFile.hpp"

#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Process.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <future>
#include <map>
#include <sys/stat.h>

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

/// The first `count` - 1 pieces of `text` cut at single spaces, and the rest as the last piece
/// (which may hold spaces, as a path does).
std::vector<std::string_view> fields(std::string_view text, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        std::size_t end = text.find(' ');
        if (end == std::string_view::npos)
            break;
        out.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    out.push_back(text);
    return out;
}

/// Whether `name`, read by `git rev-parse` as a revision, names a commit, decided from the
/// repository's reference listing (`refs`: full name to whether it names a commit); nothing
/// when only git can tell. git takes a name of hexadecimal digits as an object name, a file of
/// that name in the git folders first, then refs/<name>, refs/tags/<name>, refs/heads/<name>,
/// refs/remotes/<name> and refs/remotes/<name>/HEAD, the first that exists.
std::optional<bool> namesCommit(const std::string& gitDir, const std::string& commonDir,
                                const std::map<std::string, std::optional<bool>>& refs,
                                const std::string& name) {
    if (name.empty() || gitDir.empty() || commonDir.empty() || name.front() == '-' ||
        name.front() == '/' || name.find("..") != std::string::npos ||
        name.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        return std::nullopt;
    std::vector<std::string> rules{"refs/" + name, "refs/tags/" + name, "refs/heads/" + name,
                                   "refs/remotes/" + name, "refs/remotes/" + name + "/HEAD"};
    if (name.starts_with("refs/")) {
        rules.insert(rules.begin(), name);
    } else {
        struct stat info {};
        for (const std::string* folder : {&gitDir, &commonDir})
            if (::lstat((*folder + "/" + name).c_str(), &info) == 0 || errno != ENOENT)
                return std::nullopt;
    }
    for (const std::string& full : rules)
        if (auto found = refs.find(full); found != refs.end())
            return found->second;
    return false;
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
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(std::max(timeout, 0.0)));
    // A command that reads the work tree may run the filter driver of any path it reads: the
    // commands the configuration names are emptied for the run.
    ReadOnlyGit::Overrides overrides;
    if (ReadOnlyGit::readsWorkTree(arguments))
        overrides = ReadOnlyGit::configuredCommands(root, deadline);
    std::string failure;
    std::optional<ReadOnlyGit::Run> run =
        ReadOnlyGit::run(root, arguments, overrides, deadline, maximumGitOutput, failure);
    if (!run)
        throw RepositoryReviewError::gitFailed(arguments, -1, failure);
    if (run->status != 0)
        throw RepositoryReviewError::gitFailed(arguments, run->status, std::move(run->err));
    // The bytes as git wrote them: a file's patch that is not UTF-8 is recognised per file and
    // shown as binary, and paths are made valid text only where they are written as JSON.
    return std::move(run->out);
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

RepositoryReviewStore::GitFolders RepositoryReviewStore::gitRoot(const std::string& folder) const {
    std::string output;
    try {
        output = gitRunner_(folder,
                            {"rev-parse", "--show-toplevel", "--path-format=absolute", "--git-dir",
                             "--git-common-dir"},
                            gitTimeout);
    } catch (const std::exception&) {
        throw RepositoryReviewError::notGitWorktree(folder);
    }
    // The root, then the two folders, one a line. A path holding a line feed makes that
    // ambiguous: then the root is asked for alone, and the folders stay unknown (every base
    // is then checked by git itself).
    if (output.ends_with('\n'))
        output.pop_back();
    GitFolders out;
    if (std::count(output.begin(), output.end(), '\n') == 2) {
        std::size_t first = output.find('\n'), second = output.rfind('\n');
        out = {trimmed(std::string_view(output).substr(0, first)),
               output.substr(first + 1, second - first - 1), output.substr(second + 1)};
    } else {
        try {
            out.root = trimmed(gitRunner_(folder, {"rev-parse", "--show-toplevel"}, gitTimeout));
        } catch (const std::exception&) {
            throw RepositoryReviewError::notGitWorktree(folder);
        }
    }
    if (out.root.empty())
        throw RepositoryReviewError::notGitWorktree(folder);
    return out;
}

RepositoryReviewStore::StateStamp RepositoryReviewStore::readStamp(const std::string& root) const {
    // git's status names HEAD, the branch, the index's object id and mode of every entry that
    // differs from HEAD or from the work tree, and every untracked path; what it cannot show is
    // the content of a changed work tree file, which is read here and given as its signature.
    // It counts no commits ahead of or behind the upstream: that could walk a long history, and
    // the tips it would compare are in the reference listing.
    auto status = later([&] {
        return git(root, {"status", "--porcelain=v2", "-z", "--branch", "--no-ahead-behind",
                          "--untracked-files=all"});
    });
    auto refs = later([&] {
        return git(root, {"for-each-ref", "--format=%(objectname) %(objecttype) %(*objecttype) "
                                          "%(refname) %(refname:short)"});
    });
    StateStamp out;
    out.text = status.get();
    std::vector<std::string> changed, untracked;
    const std::vector<std::string> records = splitNul(out.text);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& record = records[i];
        if (record.starts_with("# branch.oid ")) {
            if (std::string oid = record.substr(13); oid != "(initial)")
                out.head = std::move(oid);
        } else if (record.starts_with("# branch.head ")) {
            if (std::string name = record.substr(14); name != "(detached)")
                out.branch = std::move(name);
        } else if (record.starts_with("? ")) {
            untracked.push_back(record.substr(2));
        } else if (record.starts_with("1 ") || record.starts_with("2 ") ||
                   record.starts_with("u ")) {
            // "1 XY sub mH mI mW hH hI path", "2 XY sub mH mI mW hH hI Xscore path" followed by
            // its old path as a record of its own, "u XY sub m1 m2 m3 mW h1 h2 h3 path".
            std::size_t before = record[0] == '1' ? 8 : record[0] == '2' ? 9 : 10;
            if (record[0] == '2')
                ++i;
            std::vector<std::string_view> parts = fields(record, before + 1);
            if (parts.size() != before + 1 || parts[1].size() != 2)
                continue;
            // A submodule's state is in its flags; a file deleted from the work tree has none.
            if (parts[1][1] != '.' && parts[1][1] != 'D' && !parts[2].starts_with("S"))
                changed.emplace_back(parts[before]);
        }
    }
    std::sort(untracked.begin(), untracked.end());
    // The files are read by a few threads at once, each a share of them in order.
    const std::size_t total = changed.size() + untracked.size();
    std::vector<WorktreeFile> files(total);
    auto readShare = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (i < changed.size()) {
                try {
                    files[i].signature =
                        WorktreeFile::read(root, changed[i], maximumFileBytes).signature;
                } catch (const std::exception&) {
                    // Gone or replaced since git looked: the next stamp's status differs.
                    files[i].signature = "unreadable";
                }
            } else if (const std::string& path = untracked[i - changed.size()];
                       path.ends_with('/')) {
                // A nested repository: git lists its folder and never its files.
                files[i].whole = false;
                files[i].signature = reviewHash("folder");
            } else {
                files[i] = WorktreeFile::read(root, path, maximumFileBytes);
            }
        }
    };
    constexpr std::size_t shares = 4, smallest = 64;
    std::vector<std::future<void>> reads;
    const std::size_t share = std::max(smallest, (total + shares - 1) / shares);
    for (std::size_t from = share; from < total; from += share)
        reads.push_back(later([&, from] { readShare(from, std::min(total, from + share)); }));
    readShare(0, std::min(total, share));
    for (std::future<void>& read : reads)
        read.get();
    for (std::size_t i = 0; i < total; ++i) {
        std::string& path = i < changed.size() ? changed[i] : untracked[i - changed.size()];
        out.text += path;
        out.text += '\0';
        out.text += files[i].signature;
        out.text += '\0';
        if (i >= changed.size())
            out.untracked.emplace_back(std::move(path), std::move(files[i]));
    }
    const std::string listing = refs.get();
    out.text += '\0';
    out.text += listing;
    for (std::string_view line : cutLines(listing)) {
        // "objectname type peeled-type refname short-name"; the peeled type only for a tag.
        std::vector<std::string_view> parts = fields(line, 5);
        if (parts.size() != 5)
            continue;
        std::string_view type = parts[1] == "tag" ? parts[2] : parts[1];
        out.refCommits[std::string(parts[3])] =
            type == "tag" ? std::nullopt : std::optional<bool>(type == "commit");
        if (!parts[3].starts_with("refs/heads/") && !parts[3].starts_with("refs/remotes/"))
            continue;
        if (!out.refs.empty())
            out.refs += '\n';
        out.refs += parts[0];
        out.refs += ' ';
        out.refs += parts[3];
        out.refNames.emplace_back(parts[4]);
    }
    return out;
}

RepositoryReviewStore::LayerDiff
RepositoryReviewStore::layerDiff(const std::string& root,
                                 const std::vector<std::string>& diffArguments) const {
    std::vector<std::string> arguments{"diff",         "--raw",          "-z",
                                       "--patch",      "--binary",       "--full-index",
                                       "--unified=3",  "--find-renames", "--no-ext-diff",
                                       "--no-textconv"};
    arguments.insert(arguments.end(), diffArguments.begin(), diffArguments.end());
    std::string output = git(root, arguments);
    auto [entries, patch] = parseRawListing(output);
    return {std::move(entries), std::string(patch)};
}

RepositoryReviewStore::StateReading RepositoryReviewStore::readState(const std::string& root,
                                                                     StateStamp stamp) const {
    // Both layers are read after the stamp, at once; the fingerprint is made of HEAD, the tips,
    // the two patches and the untracked files with their signatures.
    auto staged = later([&] { return layerDiff(root, {"--cached"}); });
    auto unstaged = later([&] { return layerDiff(root, {}); });
    StateReading out;
    out.staged = staged.get();
    out.unstaged = unstaged.get();
    out.text = stamp.head.value_or("unborn");
    out.text += '\0';
    out.text += stamp.refs;
    out.text += '\0';
    out.text += out.staged.patch;
    out.text += '\0';
    out.text += out.unstaged.patch;
    out.text += '\0';
    for (std::size_t i = 0; i < stamp.untracked.size(); ++i) {
        if (i > 0)
            out.text += '\0';
        out.text += stamp.untracked[i].first;
        out.text += '\0';
        out.text += stamp.untracked[i].second.signature;
    }
    out.stamp = std::move(stamp);
    return out;
}

std::string RepositoryReviewStore::currentBranch(const std::string& root) const {
    std::string branch = trimmed(git(root, {"branch", "--show-current"}));
    if (!branch.empty())
        return branch;
    return optionalGit(root, {"symbolic-ref", "--short", "HEAD"}).value_or("HEAD");
}

std::vector<std::string> RepositoryReviewStore::localBases(const GitFolders& folders,
                                                           const StateStamp& stamp) const {
    std::vector<std::string> candidates = defaultBases();
    candidates.insert(candidates.end(), stamp.refNames.begin(), stamp.refNames.end());
    std::vector<std::string> unique;
    for (const std::string& name : candidates)
        if (std::find(unique.begin(), unique.end(), name) == unique.end())
            unique.push_back(name);
    // A name the listing settles needs no run; each other check is a git run of its own: a few
    // at a time, kept in candidate order.
    constexpr std::size_t together = 8;
    std::vector<std::string> available;
    for (std::size_t from = 0; from < unique.size(); from += together) {
        std::vector<std::future<bool>> checks;
        for (std::size_t i = from; i < std::min(unique.size(), from + together); ++i)
            checks.push_back(later([this, &folders, &stamp, &name = unique[i]] {
                if (std::optional<bool> known =
                        namesCommit(folders.gitDir, folders.commonDir, stamp.refCommits, name))
                    return *known;
                try {
                    return optionalGit(folders.root, {"rev-parse", "--verify", name + "^{commit}"})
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

std::pair<std::vector<RepositoryReviewStore::ChangedEntry>, std::string_view>
RepositoryReviewStore::parseRawListing(std::string_view text) {
    // ":mode mode object object STATUS" NUL path NUL (an old path and a path for a rename or
    // copy), each entry starting with ':'; a run that also wrote a patch ends the listing with
    // an empty record.
    std::vector<ChangedEntry> entries;
    auto next = [&text]() -> std::optional<std::string_view> {
        std::size_t end = text.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view piece = text.substr(0, end);
        text.remove_prefix(end + 1);
        return piece;
    };
    while (text.starts_with(':')) {
        std::string_view rest = text;
        std::optional<std::string_view> meta = next();
        if (!meta)
            break;
        std::string_view token = meta->substr(std::min(meta->rfind(' ') + 1, meta->size()));
        bool moved = token.starts_with("R") || token.starts_with("C");
        std::optional<std::string_view> first = next();
        std::optional<std::string_view> second = moved ? next() : std::nullopt;
        if (token.empty() || !first || first->empty() || (moved && (!second || second->empty()))) {
            text = rest;
            break;
        }
        if (moved) {
            entries.push_back({std::string(*second), std::string(*first),
                               token.starts_with("R") ? "renamed" : "copied"});
            continue;
        }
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
        entries.push_back({std::string(*first), std::nullopt, std::move(status)});
    }
    if (text.starts_with('\0'))
        text.remove_prefix(1);
    return {std::move(entries), text};
}

void RepositoryReviewStore::appendDiff(const std::string& layer, const LayerDiff& diff,
                                       Capture& capture) const {
    if (diff.entries.empty())
        return;
    std::vector<std::string> patches = splitFilePatches(diff.patch);
    for (std::size_t i = 0; i < diff.entries.size(); ++i) {
        const ChangedEntry& entry = diff.entries[i];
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
RepositoryReviewStore::capture(const GitFolders& folders, RepositoryReviewScope scope,
                               const std::optional<std::string>& requestedBase,
                               const StateReading& state,
                               const std::function<void()>& readsDone) const {
    // HEAD, the branch, the tips and both layers were read between the two stamps that the
    // capture is checked against; the layers' files are made beside the base checks, and joined
    // after the merge base was chosen, so its errors still come first.
    auto layer = [this](const char* name, const LayerDiff& diff) {
        return later([this, name, &diff] {
            Capture part;
            appendDiff(name, diff, part);
            return part;
        });
    };
    const std::string& root = folders.root;
    auto staged = layer("staged", state.staged);
    auto unstaged = layer("unstaged", state.unstaged);
    // git names no branch when HEAD is detached: asked once more the long way.
    auto branch =
        later([&] { return state.stamp.branch ? *state.stamp.branch : currentBranch(root); });
    auto bases = later([&] { return localBases(folders, state.stamp); });
    Capture out;
    out.head = state.stamp.head;
    out.branch = branch.get();
    out.availableBases = bases.get();
    auto selection = mergeBase(root, out.branch, out.head, requestedBase, out.availableBases);
    bool branchScope = scope == RepositoryReviewScope::branch && selection;
    std::optional<LayerDiff> branchDiff;
    if (branchScope)
        branchDiff = layerDiff(root, {selection->first, "HEAD"});
    readsDone();
    if (branchDiff)
        appendDiff("branch", *branchDiff, out);
    for (auto* part : {&staged, &unstaged}) {
        Capture taken = part->get();
        for (RepositoryReviewFile& file : taken.files)
            out.files.push_back(std::move(file));
        for (auto& [id, content] : taken.fileContents)
            out.fileContents[id] = std::move(content);
    }
    appendUntracked(state.stamp.untracked, out);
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
    GitFolders folders = gitRoot(cwd);
    const std::string& root = folders.root;
    // The stamp records everything a snapshot is made of (two equal stamps around a capture
    // vouch for it), so it keys the cache: a repeated request costs the stamp alone, not the two
    // layers' full patches.
    StateStamp stamp = readStamp(root);
    CacheKey key{root, machine, pane, sessionID, scope, base, reviewHash(stamp.text)};
    if (auto cached = cachedSnapshot(key))
        return *cached;
    StateReading reading = readState(root, std::move(stamp));
    // Everything the capture uses was read after the reading's stamp; an equal stamp after the
    // capture means the repository held still in between. When it moved, the later stamp starts
    // one more reading, and a second move gives up.
    // The stamp after a capture is taken as soon as its git runs are over, beside the rest of
    // its work, which only reads what they gave.
    auto captureThenStamp = [&](Capture& captured) {
        std::future<StateStamp> after;
        captured = capture(folders, scope, base, reading,
                           [&] { after = later([&] { return readStamp(root); }); });
        return after.get();
    };
    Capture captured;
    if (StateStamp after = captureThenStamp(captured); after.text != reading.stamp.text) {
        reading = readState(root, std::move(after));
        if (captureThenStamp(captured).text != reading.stamp.text)
            throw RepositoryReviewError::concurrentChange(root);
    }
    const std::string& expected = reading.text;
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
    // A moved repository was read again: the snapshot holds the state of the last stamp.
    key.stampHash = reviewHash(reading.stamp.text);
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
