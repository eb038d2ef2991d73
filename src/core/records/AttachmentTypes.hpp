#pragma once
// The values the attachment store exchanges: its limits, the states and errors of a transfer,
// the reference that names a stored file on its machine, and the receipt and record of an
// upload in progress.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tolvan {

namespace AttachmentLimits {
/// Largest file accepted by an upload, a pasted file, an artifact snapshot or a cache download.
inline constexpr std::int64_t maxFileBytes = 104857600;
/// Largest piece moved in one request; also the read size for digests and copies.
inline constexpr std::int64_t maxTransferChunkBytes = 4194304;
/// Most files in one message.
inline constexpr std::int64_t maxFilesPerSend = 10;
/// Most bytes unfinished uploads may hold together with a new file.
inline constexpr std::int64_t maxStagedBytes = 1073741824;
/// Size to which the artifact cache is trimmed.
inline constexpr std::int64_t cacheBytes = 536870912;
} // namespace AttachmentLimits

enum class AttachmentTransferState { waiting, uploading, ready, failed, cancelled };

/// "waiting", "uploading", "ready", "failed", "cancelled".
std::string_view transferStateText(AttachmentTransferState state);
/// Reads one of the five texts; throws JSONError otherwise.
AttachmentTransferState decodeTransferState(const JSON& json);

/// A failed transfer or attachment check; what() is the description people see.
class AttachmentTransferError : public std::exception {
public:
    struct TooLarge {
        std::int64_t bytes;
        bool operator==(const TooLarge&) const = default;
    };
    struct TooManyFiles {
        std::int64_t files;
        bool operator==(const TooManyFiles&) const = default;
    };
    struct StagingBudgetExceeded {
        std::int64_t bytes;
        bool operator==(const StagingBudgetExceeded&) const = default;
    };
    struct BadOffset {
        std::int64_t expected;
        std::int64_t got;
        bool operator==(const BadOffset&) const = default;
    };
    struct MissingUpload {
        std::string id;
        bool operator==(const MissingUpload&) const = default;
    };
    struct DigestMismatch {
        std::string expected;
        std::string got;
        bool operator==(const DigestMismatch&) const = default;
    };
    struct Cancelled {
        std::string id;
        bool operator==(const Cancelled&) const = default;
    };
    struct InvalidTransfer {
        std::string reason;
        bool operator==(const InvalidTransfer&) const = default;
    };
    using Case = std::variant<TooLarge, TooManyFiles, StagingBudgetExceeded, BadOffset,
                              MissingUpload, DigestMismatch, Cancelled, InvalidTransfer>;

    explicit AttachmentTransferError(Case value);
    const Case& value() const { return value_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const AttachmentTransferError& other) const { return value_ == other.value_; }

private:
    Case value_;
    std::string description_;
};

/// A file held on a machine, named by its content's digest; commands carry it instead of bytes.
struct StagedAttachmentReference {
    std::string id;
    std::string artifactID;
    std::string path;
    std::string name;
    std::string type;
    std::int64_t size = 0;
    std::string sha256;
    std::optional<std::string> destinationPane;
    std::optional<std::string> workingDirectory;
    AttachmentTransferState state = AttachmentTransferState::ready;

    bool operator==(const StagedAttachmentReference&) const = default;
    JSON encode() const;
    /// Throws JSONError when a required key is missing or a value is ill-typed.
    static StagedAttachmentReference decode(const JSON& json);
};

/// What the daemon holds of an upload: the offset of the next chunk.
struct AttachmentUploadReceipt {
    std::string id;
    std::int64_t acknowledgedBytes = 0;
    std::int64_t size = 0;
    AttachmentTransferState state = AttachmentTransferState::waiting;
    std::optional<std::string> destinationPane;
    std::optional<std::string> workingDirectory;

    bool operator==(const AttachmentUploadReceipt&) const = default;
    JSON encode() const;
    static AttachmentUploadReceipt decode(const JSON& json);
};

/// The record kept beside a staged upload.
struct AttachmentUploadMetadata {
    std::string id;
    std::string name;
    std::string type;
    std::int64_t size = 0;
    std::optional<std::string> sha256;
    std::optional<std::string> destinationPane;
    std::optional<std::string> workingDirectory;
    AttachmentTransferState state = AttachmentTransferState::waiting;
    Date createdAt;
    Date updatedAt;

    bool operator==(const AttachmentUploadMetadata&) const = default;
    JSON encode() const;
    static AttachmentUploadMetadata decode(const JSON& json);
};

} // namespace tolvan
