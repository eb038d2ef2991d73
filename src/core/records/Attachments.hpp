#pragma once
// The attachment store of one machine: files moved between devices for agents. Pasted files lie
// in the attachments folder; unfinished uploads in "staging"; content named by its SHA-256
// digest in "artifacts"; copies fetched from other machines in "cache". Names from outside
// become file names only through safeName; folders are created 0700 and files 0600. No lock is
// taken: every operation works on the file system from the caller's thread, and files are
// replaced atomically.

#include "agentkit/JSON.hpp"
#include "core/records/AttachmentTypes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::Attachments {

// ---- folders, names, digests ----

/// The process-wide replacement of the whole attachments path; absent by default.
std::optional<std::string> directoryOverride();
void setDirectoryOverride(std::optional<std::string> path);

/// The data directory: TOLVAN_DATA_DIR made absolute when set and not empty, else
/// "~/.config/tolvan". Computed on every call; creates nothing.
std::string dataDirectory();
/// The override, else the data directory followed by "/attachments".
std::string directory();
std::string stagingDirectory();
std::string artifactDirectory();
std::string cacheDirectory();

/// A file name that stays inside its folder: the last "/"-separated piece, every character other
/// than an ASCII letter, digit, ".", "_" or "-" replaced by "-", cut to its last 80 characters,
/// then without leading dots (so it is never hidden). May be empty.
std::string safeName(std::string_view text);
/// A short extension: lower-cased letters and digits of any script, at most 12.
std::string safeExtension(std::string_view text);

/// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256(std::string_view bytes);
/// The SHA-256 of a file read in pieces of `chunkBytes` (clamped to 1 through 4194304); throws
/// std::system_error when the file cannot be opened or read.
std::string sha256OfFile(const std::string& path, std::int64_t chunkBytes);
/// The file's size; throws std::system_error when it cannot be examined.
std::int64_t fileSize(const std::string& path);
/// Copies a file in 4 MiB pieces to a hidden temporary name beside `to` (0600), flushes it and
/// renames it into place, so a failed copy never leaves a partial file at `to`. With
/// `expectedDigest`, the copied bytes must have that digest (the source may have changed since
/// it was digested), else digestMismatch and nothing is left. Returns nothing; throws
/// std::system_error or AttachmentTransferError.
void copyFile(const std::string& from, const std::string& to,
              const std::optional<std::string>& expectedDigest = std::nullopt);

/// The limits as the daemon publishes them under "file_limits".
JSON limitsJSON();

// ---- staged uploads ----

/// Unfinished uploads not touched for this long are dropped (their bytes removed, their state
/// cancelled) so that abandoned uploads cannot hold the staging budget for good.
inline constexpr std::int64_t stagedUploadLifetimeSeconds = 86400;

/// Begins or resumes an upload; throws AttachmentTransferError (tooLarge,
/// stagingBudgetExceeded, invalidTransfer for an identifier that is empty once made safe or
/// that collides with another upload's) or std::system_error.
AttachmentUploadReceipt beginUpload(const std::optional<std::string>& id, const std::string& name,
                                    const std::string& type, std::int64_t size,
                                    const std::optional<std::string>& sha256,
                                    const std::optional<std::string>& destinationPane,
                                    const std::optional<std::string>& workingDirectory, Date now);
/// Appends a chunk at the acknowledged offset (an earlier offset is a repeat and writes nothing).
AttachmentUploadReceipt appendChunk(const std::string& id, std::int64_t offset,
                                    std::string_view data, Date now);
/// Verifies the whole file and files it among the artifacts under its digest.
StagedAttachmentReference finalizeUpload(const std::string& id,
                                         const std::optional<std::string>& sha256, Date now);
/// Marks the upload cancelled and drops its bytes.
void cancelUpload(const std::string& id);
/// Checks a planned send against the limits.
void validate(std::int64_t files, std::int64_t bytes);
/// The path of a ready reference whose file lies in the attachments folder and still has the
/// reference's digest.
std::string resolve(const StagedAttachmentReference& reference);
/// The bytes held by unfinished uploads (the ".part" files of the staging folder).
std::int64_t stagedBytes();
/// The bytes received for an upload (0 when none).
std::int64_t acknowledgedBytes(const std::string& id);
/// The staging folder, "/", the identifier's safe form and the suffix.
std::string metadataPath(const std::string& id, std::string_view suffix);
/// Drops unfinished uploads last changed before now minus the lifetime.
void expireStagedUploads(Date now);

// ---- artifacts ----

/// A snapshot of a file among the artifacts (copied once per content and name).
StagedAttachmentReference snapshotArtifact(const std::string& path,
                                           const std::optional<std::string>& name,
                                           const std::optional<std::string>& type);
/// A snapshot of bytes among the artifacts.
StagedAttachmentReference snapshotArtifactData(std::string_view data, const std::string& name,
                                               const std::string& type);
/// The artifact's path: the first listed file named by the identifier and "-"; throws
/// missingUpload.
std::string artifactPath(const std::string& id);
/// The whole artifact.
std::string artifactData(const std::string& id);
/// One piece of an artifact (at most 4 MiB) and its total size.
struct ArtifactChunk {
    std::string data;
    std::int64_t size = 0;
};
ArtifactChunk artifactChunk(const std::string& id, std::int64_t offset, std::int64_t length);

// ---- pasted files ----

/// Writes a pasted file (0600) into the attachments folder under a time-stamped name, after
/// pruning pasted files older than a week; returns its path.
std::string save(std::string_view data, const std::string& type,
                 const std::optional<std::string>& name, Date now);
/// Removes pasted files (not the three subfolders) last modified before `before`; never fails.
void prune(Date before);

} // namespace tolvan::Attachments
