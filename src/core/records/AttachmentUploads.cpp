// Staged uploads: chunks at the acknowledged offset into a private ".part" file, a metadata
// record beside it, and a finalize that verifies the whole file and moves it among the artifacts
// under its digest.

#include "core/records/Attachments.hpp"

#include "core/records/RecordFiles.hpp"
#include "core/records/RecordLocator.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace tolvan::Attachments {

namespace {

using Error = AttachmentTransferError;
using State = AttachmentTransferState;

// A few KiB in practice; anything far larger is not a metadata record.
constexpr std::size_t metadataLimit = 1 << 20;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The metadata record of an upload, or nothing when there is none; throws when it exists but
// cannot be read or decoded.
std::optional<AttachmentUploadMetadata> readMetadata(const std::string& id) {
    const std::string path = metadataPath(id, ".json");
    if (!records::exists(path))
        return std::nullopt;
    std::optional<std::string> bytes = records::readSmallFile(path, metadataLimit);
    if (!bytes)
        throw std::system_error(std::make_error_code(std::errc::io_error), "cannot read " + path);
    return AttachmentUploadMetadata::decode(JSON::parse(*bytes));
}

// The metadata of an existing upload with exactly this identifier. Identifiers that make the
// same safe name are different uploads; the record says whose files these are.
AttachmentUploadMetadata existingUpload(const std::string& id) {
    std::optional<AttachmentUploadMetadata> metadata = readMetadata(id);
    if (!metadata || metadata->id != id)
        throw Error(Error::MissingUpload{id});
    return *metadata;
}

void writeMetadata(const AttachmentUploadMetadata& metadata) {
    createDirectories(stagingDirectory(), 0700);
    writeFileAtomically(metadataPath(metadata.id, ".json"), metadata.encode().serialized(), 0600);
}

AttachmentUploadReceipt receipt(const AttachmentUploadMetadata& metadata,
                                std::int64_t acknowledged) {
    return AttachmentUploadReceipt{metadata.id,
                                   acknowledged,
                                   metadata.size,
                                   metadata.state,
                                   metadata.destinationPane,
                                   metadata.workingDirectory};
}

std::string artifactName(const std::string& digest, const std::string& name) {
    std::string safe = safeName(name);
    return digest + "-" + (safe.empty() ? std::string("file") : safe);
}

/// The name an upload's staging files take: the identifier itself when it is a plain file name
/// already (so staging folders written before read on), else its safe form followed by a digest
/// of the whole identifier. A safe form alone keeps only the last path component, so
/// "../../x" and "/tmp/x" would name one pair of files and the second upload be refused as
/// taken by the first.
std::string stagingName(const std::string& id) {
    std::string safe = safeName(id);
    if (safe == id)
        return safe;
    return safe + "-" + sha256(id).substr(0, 16);
}

/// The lock of one upload's files: checking the acknowledged offset and writing at it are one
/// step, so two requests for the same upload (a chunk and its retry) never both append.
/// Identifiers share a lock by the name their files carry; a few uploads sharing one only wait.
std::mutex& uploadLock(const std::string& id) {
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<std::string>{}(stagingName(id)) % locks.size()];
}

std::string safeIdentifier(const std::string& id) {
    std::string safe = safeName(id);
    if (safe.empty())
        throw Error(Error::InvalidTransfer{"upload identifier \"" + id + "\" names no file"});
    return safe;
}

} // namespace

std::string metadataPath(const std::string& id, std::string_view suffix) {
    return stagingDirectory() + "/" + stagingName(id) + std::string(suffix);
}

std::int64_t acknowledgedBytes(const std::string& id) {
    struct stat st;
    if (::stat(metadataPath(id, ".part").c_str(), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t stagedBytes() {
    const std::string folder = stagingDirectory();
    std::int64_t total = 0;
    for (const std::string& name : records::folderNames(folder)) {
        if (!name.ends_with(".part"))
            continue;
        struct stat st;
        if (::stat((folder + "/" + name).c_str(), &st) == 0)
            total += static_cast<std::int64_t>(st.st_size);
    }
    return total;
}

void expireStagedUploads(Date now) {
    const std::string folder = stagingDirectory();
    const Date cutoff = now - std::chrono::seconds(stagedUploadLifetimeSeconds);
    for (const std::string& name : records::folderNames(folder)) {
        if (!name.ends_with(".part"))
            continue;
        const std::string part = folder + "/" + name;
        const std::string json = part.substr(0, part.size() - 5) + ".json";
        std::optional<AttachmentUploadMetadata> metadata;
        try {
            if (std::optional<std::string> bytes = records::readSmallFile(json, metadataLimit))
                metadata = AttachmentUploadMetadata::decode(JSON::parse(*bytes));
        } catch (const std::exception&) {
            metadata.reset();
        }
        Date changed;
        if (metadata) {
            changed = metadata->updatedAt;
        } else {
            struct stat st;
            if (::stat(part.c_str(), &st) != 0)
                continue;
            changed = Date(std::chrono::seconds(st.st_mtim.tv_sec));
        }
        if (changed >= cutoff)
            continue;
        ::unlink(part.c_str());
        if (metadata && metadata->state != State::cancelled) {
            metadata->state = State::cancelled;
            try {
                writeFileAtomically(json, metadata->encode().serialized(), 0600);
            } catch (const std::exception&) {
                // The bytes are gone either way; a later chunk finds no ".part" file.
            }
        }
    }
}

AttachmentUploadReceipt beginUpload(const std::optional<std::string>& id, const std::string& name,
                                    const std::string& type, std::int64_t size,
                                    const std::optional<std::string>& sha256,
                                    const std::optional<std::string>& destinationPane,
                                    const std::optional<std::string>& workingDirectory, Date now) {
    if (size > AttachmentLimits::maxFileBytes)
        throw Error(Error::TooLarge{size});
    if (size < 0)
        throw Error(Error::InvalidTransfer{"negative size"});
    expireStagedUploads(now);
    const std::int64_t total = size + stagedBytes();
    if (total > AttachmentLimits::maxStagedBytes)
        throw Error(Error::StagingBudgetExceeded{total});
    createDirectories(stagingDirectory(), 0700);

    const std::string uploadID = id ? *id : randomUUID();
    safeIdentifier(uploadID);
    std::lock_guard guard(uploadLock(uploadID));
    std::optional<AttachmentUploadMetadata> stored;
    try {
        stored = readMetadata(uploadID);
    } catch (const std::exception&) {
        stored.reset(); // unreadable: replaced by a new upload below
    }
    if (stored) {
        if (stored->id != uploadID)
            throw Error(Error::InvalidTransfer{"upload identifier \"" + uploadID +
                                               "\" is taken by upload \"" + stored->id + "\""});
        return receipt(*stored, acknowledgedBytes(uploadID));
    }

    AttachmentUploadMetadata metadata;
    metadata.id = uploadID;
    metadata.name = safeName(name);
    if (metadata.name.empty())
        metadata.name = "file";
    metadata.type = safeExtension(type);
    metadata.size = size;
    if (sha256)
        metadata.sha256 = text::lowercased(*sha256);
    metadata.destinationPane = destinationPane;
    metadata.workingDirectory = workingDirectory;
    metadata.state = State::waiting;
    metadata.createdAt = now;
    metadata.updatedAt = now;
    writeMetadata(metadata);
    const std::string part = metadataPath(uploadID, ".part");
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    return receipt(metadata, 0);
}

AttachmentUploadReceipt appendChunk(const std::string& id, std::int64_t offset,
                                    std::string_view data, Date now) {
    // One chunk at a time per upload: copies of a chunk sent again after a time-out may arrive
    // together, and only one of them may find the offset it was sent for.
    std::lock_guard guard(uploadLock(id));
    AttachmentUploadMetadata metadata = existingUpload(id);
    if (metadata.state == State::cancelled)
        throw Error(Error::Cancelled{id});
    const std::int64_t acknowledged = acknowledgedBytes(id);
    // A chunk that came before: nothing is written, and the receipt says where to go on from.
    if (offset < acknowledged)
        return receipt(metadata, acknowledged);
    if (offset > acknowledged)
        throw Error(Error::BadOffset{acknowledged, offset});
    // offset == acknowledged, the length of a file: no overflow below.
    const std::int64_t end = offset + static_cast<std::int64_t>(data.size());
    if (end > metadata.size)
        throw Error(Error::TooLarge{end});
    const std::string part = metadataPath(id, ".part");
    int fd = ::open(part.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        throwErrno("cannot open " + part);
    const char* bytes = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t wrote = ::write(fd, bytes, left);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            errno = saved;
            throwErrno("cannot write " + part);
        }
        bytes += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    metadata.state = end == metadata.size ? State::ready : State::uploading;
    metadata.updatedAt = now;
    writeMetadata(metadata);
    return receipt(metadata, end);
}

StagedAttachmentReference finalizeUpload(const std::string& id,
                                         const std::optional<std::string>& sha256, Date now) {
    std::lock_guard guard(uploadLock(id));
    AttachmentUploadMetadata metadata = existingUpload(id);
    const std::string artifacts = artifactDirectory();
    auto reference = [&](const std::string& digest, const std::string& path, std::int64_t size) {
        return StagedAttachmentReference{id,
                                         digest,
                                         path,
                                         metadata.name,
                                         metadata.type,
                                         size,
                                         digest,
                                         metadata.destinationPane,
                                         metadata.workingDirectory,
                                         State::ready};
    };
    if (metadata.state == State::ready && metadata.sha256) {
        std::string known = artifacts + "/" + artifactName(*metadata.sha256, metadata.name);
        if (records::exists(known))
            return reference(*metadata.sha256, known, metadata.size);
    }
    const std::string part = metadataPath(id, ".part");
    const std::int64_t length = fileSize(part);
    if (length != metadata.size)
        throw Error(Error::BadOffset{metadata.size, length});
    const std::string digest = sha256OfFile(part, AttachmentLimits::maxTransferChunkBytes);
    std::optional<std::string> expected = sha256 ? sha256 : metadata.sha256;
    if (expected) {
        std::string lower = text::lowercased(*expected);
        if (lower != digest)
            throw Error(Error::DigestMismatch{lower, digest});
    }
    createDirectories(artifacts, 0700);
    const std::string target = artifacts + "/" + artifactName(digest, metadata.name);
    if (records::exists(target)) {
        ::unlink(part.c_str());
    } else if (::rename(part.c_str(), target.c_str()) != 0) {
        throwErrno("cannot move " + part + " to " + target);
    }
    metadata.sha256 = digest;
    metadata.state = State::ready;
    metadata.updatedAt = now;
    StagedAttachmentReference result = reference(digest, target, length);
    writeFileAtomically(target + ".json", result.encode().serialized(), 0600);
    writeMetadata(metadata);
    return result;
}

void cancelUpload(const std::string& id) {
    std::lock_guard guard(uploadLock(id));
    AttachmentUploadMetadata metadata = existingUpload(id);
    metadata.state = State::cancelled;
    writeMetadata(metadata);
    ::unlink(metadataPath(id, ".part").c_str());
}

void validate(std::int64_t files, std::int64_t bytes) {
    if (files > AttachmentLimits::maxFilesPerSend)
        throw Error(Error::TooManyFiles{files});
    if (bytes > AttachmentLimits::maxFileBytes)
        throw Error(Error::TooLarge{bytes});
    const std::int64_t total = bytes + stagedBytes();
    if (total > AttachmentLimits::maxStagedBytes)
        throw Error(Error::StagingBudgetExceeded{total});
}

std::string resolve(const StagedAttachmentReference& reference) {
    // A reference arrives from a client; only files of this store are handed to agents.
    if (reference.state != State::ready || !records::exists(reference.path) ||
        !pathLiesInside(reference.path, directory()))
        throw Error(Error::MissingUpload{reference.id});
    std::string digest = sha256OfFile(reference.path, AttachmentLimits::maxTransferChunkBytes);
    if (digest != reference.sha256)
        throw Error(Error::DigestMismatch{reference.sha256, digest});
    return reference.path;
}

} // namespace tolvan::Attachments
