#pragma once
// tolvand's repository review service: snapshots of the changes of the git worktree an agent
// works in, reused while the repository state is unchanged, kept for a limited time and number
// so that their files can be read in pages. Nothing is kept on disk.
//
// Threads: any thread may call in. `lock_` guards the three maps and is held only for short
// steps (and while a file's patch is parsed); git runs and file reads happen outside it, the
// independent ones of a request at once on threads of their own that the request waits for.

#include "core/review/RepositoryReview.hpp"
#include "core/review/WorktreeFile.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolvan {

class RepositoryReviewStore {
public:
    /// Runs one git command in a worktree: (root, arguments after "git -C root", time-out in
    /// seconds) to standard output; throws RepositoryReviewError::gitFailed or the error of
    /// starting it. Independent reads run at once, so it is called from several threads.
    using GitRunner = std::function<std::string(
        const std::string& root, const std::vector<std::string>& arguments, double timeout)>;
    using PatchParser = std::function<std::vector<RepositoryReviewLine>(std::string_view patch)>;

    /// Every git run of the store may take this long.
    static constexpr double gitTimeout = 15;
    /// A git run that writes more than this (output and errors together) is stopped and fails
    /// with status -1 and "output too large".
    static constexpr std::size_t maximumGitOutput = 256u << 20;
    /// An untracked file larger than this is listed as binary (no lines), and fingerprinted by
    /// its size, change time and inode instead of its content.
    static constexpr std::int64_t maximumFileBytes = 8 << 20;
    /// A tracked file's patch larger than this is listed as binary (no lines), with its counts.
    static constexpr std::int64_t maximumPatchBytes = 8 << 20;
    /// A page holds lines until their texts pass this many bytes (always at least one line).
    static constexpr std::size_t maximumPageBytes = 1u << 20;

    RepositoryReviewStore(
        double snapshotTTL, std::int64_t maximumSnapshots,
        std::function<Date()> now = [] { return std::chrono::system_clock::now(); },
        GitRunner gitRunner = defaultGit, PatchParser patchParser = parseUnifiedDiff);

    /// A snapshot of the worktree that holds `cwd`, the stored one while the repository state,
    /// caller and request are unchanged. Throws RepositoryReviewError (notGitWorktree,
    /// concurrentChange after one retry, invalidBase, gitFailed) or a file error.
    RepositoryReviewSnapshot snapshot(const std::string& machine, const std::string& pane,
                                      const std::string& sessionID, const std::string& cwd,
                                      RepositoryReviewScope scope,
                                      const std::optional<std::string>& base);
    /// The stored snapshot, marked used; throws missingSnapshot.
    RepositoryReviewSnapshot get(const std::string& snapshotID);
    /// One page of a file's lines; throws invalidPage (before any lookup), missingSnapshot or
    /// missingFile.
    RepositoryReviewPage file(const std::string& snapshotID, const std::string& fileID,
                              std::int64_t offset, std::int64_t limit);
    /// Every line of one file of a stored snapshot; a patch is parsed once, when first asked for.
    std::vector<RepositoryReviewLine> lines(const std::string& snapshotID,
                                            const std::string& fileID);

    /// Runs "/usr/bin/env git -C root ..." without optional locks, prompts or pager and with
    /// nothing the repository's configuration names started (ReadOnlyGit), draining both output
    /// pipes, and returns the output's bytes unchanged. A run past the time-out (or
    /// over maximumGitOutput) is terminated, killed after 2 s and reaped, and fails with status
    /// -1 and "timed out" (or "output too large").
    static std::string defaultGit(const std::string& root,
                                  const std::vector<std::string>& arguments, double timeout);
    /// One file's patch to its numbered lines; text that is not a unified diff gives fewer lines
    /// or none, never an error.
    static std::vector<RepositoryReviewLine> parseUnifiedDiff(std::string_view patch);
    /// The old and new start of a hunk header ("@@ -3,2 +3,3 @@"); a 0 start is none.
    static std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>
    parseHunkHeader(std::string_view line);
    /// A diff cut into its files' patches (each from its "diff --git " line).
    static std::vector<std::string> splitFilePatches(std::string_view diff);
    /// One changed file of a layer: its path, its old path for a rename or copy, and its status
    /// ("added", "deleted", "modified", "renamed", "copied", "typechanged", "unmerged", or git's
    /// letter in lower case).
    struct ChangedEntry {
        std::string path;
        std::optional<std::string> oldPath;
        std::string status;
        bool operator==(const ChangedEntry&) const = default;
    };
    /// The entries of a "-z" raw listing and the rest of the text after it (a patch that the
    /// same run wrote after the listing); a listing cut short ends the entries.
    static std::pair<std::vector<ChangedEntry>, std::string_view>
    parseRawListing(std::string_view text);
    /// (additions, deletions) counted from the first hunk header on.
    static std::pair<std::int64_t, std::int64_t> patchChangeCounts(std::string_view patch);

private:
    using StoredFileContent = std::variant<std::string, std::vector<RepositoryReviewLine>>;
    struct CacheKey {
        std::string root, machine, pane, sessionID;
        RepositoryReviewScope scope;
        std::optional<std::string> requestedBase;
        std::string stampHash; // of the repository state's stamp
        auto operator<=>(const CacheKey&) const = default;
    };
    struct StoredSnapshot {
        RepositoryReviewSnapshot snapshot;
        std::map<std::string, StoredFileContent> fileContents;
        std::map<std::string, std::vector<RepositoryReviewLine>> parsedLinesByFile;
        Date lastAccessedAt;
        std::optional<CacheKey> cacheKey;
    };
    struct Capture {
        std::vector<RepositoryReviewFile> files;
        std::map<std::string, StoredFileContent> fileContents;
        std::string branch;
        std::optional<std::string> head, base, comparisonBase;
        std::vector<std::string> availableBases;
    };
    /// One layer's diff as git gave it in one run: the changed entries (raw listing) and the
    /// whole patch, the i-th entry's file patch being the i-th of the patch.
    struct LayerDiff {
        std::vector<ChangedEntry> entries;
        std::string patch;
    };
    /// What a snapshot is checked against: a cheap record of the repository state, taken before
    /// and after the reads that make the snapshot. `text` holds git's status of every changed
    /// entry (HEAD, the index's object ids and modes, the work tree's changed and untracked
    /// paths), every branch and remote-tracking tip, and a signature of every changed or
    /// untracked work tree file's content; two equal stamps around a read mean it saw one state.
    struct StateStamp {
        std::string text;
        std::optional<std::string> head;
        /// The current branch, or nothing when git names none (detached or unknown).
        std::optional<std::string> branch;
        /// "objectname refname" of every branch and remote-tracking tip, one a line.
        std::string refs;
        /// The short names of those references, in git's order.
        std::vector<std::string> refNames;
        /// Every reference's full name, to whether it names a commit (a tag followed once), or
        /// nothing when the listing cannot tell (a tag of a tag).
        std::map<std::string, std::optional<bool>> refCommits;
        /// Every untracked path in ascending order, with its content.
        std::vector<std::pair<std::string, WorktreeFile>> untracked;
    };

    std::string git(const std::string& root, const std::vector<std::string>& arguments) const;
    std::optional<std::string> optionalGit(const std::string& root,
                                           const std::vector<std::string>& arguments) const;
    /// Where a worktree and its git data are: the worktree's root, its own git folder and the
    /// folder it shares with the repository's other worktrees.
    struct GitFolders {
        std::string root, gitDir, commonDir;
    };
    GitFolders gitRoot(const std::string& folder) const;
    /// One reading of the repository state: its fingerprint text (HEAD, the branch and remote
    /// tips, the staged and unstaged patches with binary changes in full, every untracked file's
    /// path and signature), the stamp taken before it and the layers and files it was made of.
    struct StateReading {
        std::string text;
        StateStamp stamp;
        LayerDiff staged;
        LayerDiff unstaged;
    };
    StateStamp readStamp(const std::string& root) const;
    /// The layers' diffs read after `stamp`, and the fingerprint of both.
    StateReading readState(const std::string& root, StateStamp stamp) const;
    /// One git run giving a layer's raw listing and its patch together (binary changes in full).
    LayerDiff layerDiff(const std::string& root,
                        const std::vector<std::string>& diffArguments) const;
    std::string currentBranch(const std::string& root) const;
    std::vector<std::string> localBases(const GitFolders& folders, const StateStamp& stamp) const;
    std::optional<std::pair<std::string, std::string>>
    mergeBase(const std::string& root, const std::string& branch,
              const std::optional<std::string>& head, const std::optional<std::string>& requested,
              const std::vector<std::string>& availableBases) const;
    void appendDiff(const std::string& layer, const LayerDiff& diff, Capture& capture) const;
    void appendUntracked(const std::vector<std::pair<std::string, WorktreeFile>>& files,
                         Capture& capture) const;
    /// The changes, with HEAD, the branch, the layers and untracked files of `state`;
    /// `readsDone` is called once its last git run is over.
    Capture capture(const GitFolders& folders, RepositoryReviewScope scope,
                    const std::optional<std::string>& requestedBase, const StateReading& state,
                    const std::function<void()>& readsDone) const;

    std::optional<RepositoryReviewSnapshot> cachedSnapshot(const CacheKey& key);
    void store(const RepositoryReviewSnapshot& snapshot,
               std::map<std::string, StoredFileContent> fileContents, const CacheKey& key);
    void pruneExpired(Date now); // lock_ held

    double snapshotTTL_;
    std::size_t maximumSnapshots_;
    std::function<Date()> now_;
    GitRunner gitRunner_;
    PatchParser patchParser_;

    std::mutex lock_;
    std::map<std::string, StoredSnapshot> snapshots_;       // lock_
    std::vector<std::string> snapshotOrder_;                // lock_
    std::map<CacheKey, std::string> snapshotIDsByCacheKey_; // lock_
};

} // namespace tolvan
