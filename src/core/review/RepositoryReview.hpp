#pragma once
// The values in which tolvand describes the changes of the git worktree an agent works in: a
// snapshot of the changed files, the lines of one file in pages, the pull request of the branch,
// and the review service's errors. Plain values; their JSON form uses the field names.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// What a review covers: the worktree's uncommitted changes, or those plus the branch's commits
/// since its merge base with a comparison base.
enum class RepositoryReviewScope { uncommitted, branch };
std::string_view rawValue(RepositoryReviewScope scope);
/// Nothing for any text but "uncommitted" and "branch".
std::optional<RepositoryReviewScope> repositoryReviewScope(std::string_view text);

/// One changed file in one layer ("branch", "staged", "unstaged" or "untracked").
struct RepositoryReviewFile {
    std::string id;
    std::string path;
    std::optional<std::string> oldPath;
    std::string layer;
    std::string status;
    bool isBinary = false;
    std::int64_t additions = 0;
    std::int64_t deletions = 0;

    bool operator==(const RepositoryReviewFile&) const = default;
    JSON encode() const;
    /// Throws JSONError when a required member is missing or a member has the wrong type.
    static RepositoryReviewFile decode(const JSON& json);
};

/// One line of a file's diff, numbered from 1 within the file.
struct RepositoryReviewLine {
    std::int64_t id = 0;
    std::optional<std::int64_t> oldLine;
    std::optional<std::int64_t> newLine;
    std::string kind; ///< "added", "removed" or "context"
    std::string text;

    bool operator==(const RepositoryReviewLine&) const = default;
    JSON encode() const;
    /// Throws JSONError when a required member is missing or a member has the wrong type.
    static RepositoryReviewLine decode(const JSON& json);
};

/// One capture of a worktree's changes.
struct RepositoryReviewSnapshot {
    std::string id;
    std::string machine;
    std::string pane;
    std::string sessionID;
    std::string root;
    std::string branch;
    std::optional<std::string> head;
    std::optional<std::string> base;
    RepositoryReviewScope scope = RepositoryReviewScope::uncommitted;
    std::optional<std::string> comparisonBase;
    Date observedAt;
    std::vector<RepositoryReviewFile> files;
    std::vector<std::string> availableBases;
    std::string fingerprint;

    bool operator==(const RepositoryReviewSnapshot&) const = default;
    JSON encode() const;
    /// Throws JSONError when a required member is missing or a member has the wrong type.
    static RepositoryReviewSnapshot decode(const JSON& json);
};

/// A slice of a file's lines; `nextOffset` is absent on the last page.
struct RepositoryReviewPage {
    std::string snapshotID;
    std::string fileID;
    std::vector<RepositoryReviewLine> lines;
    std::optional<std::int64_t> nextOffset;

    bool operator==(const RepositoryReviewPage&) const = default;
    JSON encode() const;
    /// Throws JSONError when a required member is missing or a member has the wrong type.
    static RepositoryReviewPage decode(const JSON& json);
};

/// A failure of the review service; what() is the message people see.
class RepositoryReviewError : public std::exception {
public:
    enum class Kind {
        notGitWorktree,
        gitFailed,
        concurrentChange,
        missingSnapshot,
        missingFile,
        invalidPage,
        invalidBase,
        unsupportedPlatform
    };
    static RepositoryReviewError notGitWorktree(const std::string& folder);
    /// `arguments` without the leading "git", "-C" and folder; a run that timed out has status
    /// -1 and output "timed out".
    static RepositoryReviewError gitFailed(const std::vector<std::string>& arguments, int status,
                                           const std::string& output);
    static RepositoryReviewError concurrentChange(const std::string& root);
    static RepositoryReviewError missingSnapshot(const std::string& id);
    static RepositoryReviewError missingFile(const std::string& id);
    static RepositoryReviewError invalidPage(std::int64_t offset, std::int64_t limit);
    static RepositoryReviewError invalidBase(const std::string& base);
    static RepositoryReviewError unsupportedPlatform();

    Kind kind() const { return kind_; }
    /// Errors are equal when their case and message (which holds every value) are.
    bool operator==(const RepositoryReviewError& other) const {
        return kind_ == other.kind_ && message_ == other.message_ && status_ == other.status_;
    }
    /// The exit status of a failed git run (gitFailed only).
    int status() const { return status_; }
    const char* what() const noexcept override { return message_.c_str(); }
    /// The whole message, also past a NUL that a client's text put into it (what() ends there).
    const std::string& message() const { return message_; }

private:
    RepositoryReviewError(Kind kind, std::string message, int status = 0)
        : kind_(kind), message_(std::move(message)), status_(status) {}
    Kind kind_;
    std::string message_;
    int status_;
};

/// One check of a reviewed commit: a check run, or a commit status (without a conclusion).
struct RepositoryPRCheck {
    std::string name;
    std::string status;
    std::optional<std::string> conclusion;
    std::optional<std::string> url;

    bool operator==(const RepositoryPRCheck&) const = default;
    JSON encode() const;
    /// Throws JSONError when a required member is missing or a member has the wrong type.
    static RepositoryPRCheck decode(const JSON& json);
};

/// The pull request of a reviewed branch and how its checks stand. `state` is "available",
/// "no_pr" or "unavailable"; only an "available" summary has the pull request's members.
struct RepositoryPRSummary {
    std::string state;
    std::optional<std::string> title;
    std::optional<std::int64_t> number;
    std::optional<std::string> url;
    std::optional<std::string> head;
    std::string reviewedHead;
    std::optional<std::string> base;
    std::optional<std::string> prState;
    std::vector<RepositoryPRCheck> checks;
    Date observedAt;
    std::optional<std::string> problem;

    bool operator==(const RepositoryPRSummary&) const = default;
    JSON encode() const;
    /// Throws JSONError when a required member is missing or a member has the wrong type.
    static RepositoryPRSummary decode(const JSON& json);
};

/// 64-bit FNV-1a of the bytes as exactly 16 lower-case hexadecimal digits.
std::string reviewHash(std::string_view bytes);

} // namespace tolvan
