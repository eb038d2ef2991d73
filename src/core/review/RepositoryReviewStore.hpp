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

    /// Runs "/usr/bin/env git -C root ..." without optional locks, prompts or pager, draining
    /// both output pipes, and returns the output's bytes unchanged. A run past the time-out (or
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
    /// (additions, deletions) counted from the first hunk header on.
    static std::pair<std::int64_t, std::int64_t> patchChangeCounts(std::string_view patch);

private:
    using StoredFileContent = std::variant<std::string, std::vector<RepositoryReviewLine>>;
    struct CacheKey {
        std::string root, machine, pane, sessionID;
        RepositoryReviewScope scope;
        std::optional<std::string> requestedBase;
        std::string fingerprint;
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
    struct ChangedEntry {
        std::string path;
        std::optional<std::string> oldPath;
        std::string status;
    };

    std::string git(const std::string& root, const std::vector<std::string>& arguments) const;
    std::optional<std::string> optionalGit(const std::string& root,
                                           const std::vector<std::string>& arguments) const;
    std::string gitRoot(const std::string& folder) const;
    /// One reading of the repository state: its fingerprint text (HEAD, the branch and remote
    /// tips, the staged and unstaged patches with binary changes in full, every untracked file's
    /// path and signature) and the patches and untracked files it was made of.
    struct StateReading {
        std::string text;
        std::string stagedPatch;
        std::string unstagedPatch;
        std::vector<std::pair<std::string, WorktreeFile>> untracked;
    };
    /// The diff arguments of a layer's patch, the same for the fingerprint and the capture.
    static std::vector<std::string> patchArguments(const std::vector<std::string>& diffArguments);
    StateReading readState(const std::string& root) const;
    std::string stateFingerprint(const std::string& root) const;
    std::string currentBranch(const std::string& root) const;
    std::vector<std::string> localBases(const std::string& root) const;
    std::optional<std::pair<std::string, std::string>>
    mergeBase(const std::string& root, const std::string& branch,
              const std::optional<std::string>& head, const std::optional<std::string>& requested,
              const std::vector<std::string>& availableBases) const;
    std::vector<ChangedEntry> changedEntries(const std::string& root,
                                             const std::vector<std::string>& diffArguments) const;
    /// Adds one layer; `givenPatch` is the layer's whole patch when it was already read.
    void appendDiff(const std::string& root, const std::string& layer,
                    const std::vector<std::string>& diffArguments, Capture& capture,
                    const std::string* givenPatch = nullptr) const;
    void appendUntracked(const std::vector<std::pair<std::string, WorktreeFile>>& files,
                         Capture& capture) const;
    /// The changes, with the staged and unstaged patches and untracked files of `state`.
    Capture capture(const std::string& root, RepositoryReviewScope scope,
                    const std::optional<std::string>& requestedBase,
                    const StateReading& state) const;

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
