// Files between a client and a daemon, in chunks of Base64 text, one call per chunk. Uploads
// always go on from the offset the daemon acknowledges, so an interrupted upload resumes where
// the daemon's staging left it; downloads check every reply against what was asked before
// using a byte of it.

#include "core/daemon/client/DaemonClient.hpp"

#include "core/records/ArtifactCache.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Base64.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvan {

namespace {

constexpr std::int64_t maxChunk = AttachmentLimits::maxTransferChunkBytes;
constexpr std::int64_t maxArtifact = AttachmentLimits::maxFileBytes;
constexpr double beginTimeout = 30;
constexpr double chunkTimeout = 60;

// Zero or a negative request becomes one byte, so a loop built on it still moves, and anything
// above maxChunk is cut down to maxChunk.
std::int64_t clampChunk(std::int64_t bytes) {
    return std::clamp<std::int64_t>(bytes, 1, maxChunk);
}

AttachmentTransferError invalid(std::string reason) {
    return AttachmentTransferError(AttachmentTransferError::InvalidTransfer{std::move(reason)});
}

/// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
std::string readAt(int fd, std::int64_t offset, std::int64_t count) {
    std::string out(static_cast<std::size_t>(count), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        // pread leaves the descriptor's own position alone, so head and an upload can share one
        // open file. A short read goes round again for the rest: 600 of 1000 bytes got leaves 400
        // to read at offset + 600.
        ssize_t n = ::pread(fd, out.data() + got, out.size() - got,
                            static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read attachment");
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

} // namespace

// Announces the whole size up front and returns the daemon's receipt, whose acknowledgedBytes
// tells the upload loops where to start. An absent pane or directory is left out of the parameters
// altogether, not sent as null.
AttachmentUploadReceipt
DaemonClient::beginAttachment(const std::string& id, const std::string& name,
                              const std::string& type, std::int64_t size,
                              const std::optional<std::string>& destinationPane,
                              const std::optional<std::string>& workingDirectory) {
    JSON::Object params{{"id", id}, {"name", name}, {"size", size}, {"type", type}};
    if (destinationPane)
        params.insert_or_assign("destination_pane", *destinationPane);
    if (workingDirectory)
        params.insert_or_assign("working_directory", *workingDirectory);
    return AttachmentUploadReceipt::decode(call("attachment.begin", params, beginTimeout));
}

AttachmentUploadReceipt DaemonClient::appendAttachmentChunk(const std::string& id,
                                                            std::int64_t offset,
                                                            std::string_view data) {
    return AttachmentUploadReceipt::decode(
        call("attachment.chunk", {{"data", base64Encode(data)}, {"id", id}, {"offset", offset}},
             chunkTimeout));
}

StagedAttachmentReference DaemonClient::finalizeAttachment(const std::string& id) {
    return StagedAttachmentReference::decode(
        call("attachment.finalize", {{"id", id}}, chunkTimeout));
}

AttachmentFile::AttachmentFile(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. O_NONBLOCK
    // keeps a FIFO with no writer from blocking here before the check below can refuse it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    struct stat info {};
    // Asks about the open descriptor, not the path, so what is examined is the very file that will
    // be read.
    if (::fstat(fd_, &info) != 0) {
        // Saved first because close may change errno. The descriptor is closed by hand on both
        // failures, since a constructor that throws never runs its destructor.
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "cannot examine " + path);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw invalid("attachment is not a regular file");
    }
    // The length as it was at opening; an upload announces this number and reads no further, even
    // when the file grows meanwhile.
    size_ = info.st_size;
}

AttachmentFile::~AttachmentFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string AttachmentFile::head(std::size_t count) const {
    return readAt(fd_, 0, static_cast<std::int64_t>(count));
}

StagedAttachmentReference DaemonClient::uploadAttachmentFile(
    const std::string& id, const std::string& path, const std::string& name,
    const std::string& type, const std::optional<std::string>& destinationPane,
    const std::optional<std::string>& workingDirectory, std::int64_t chunkBytes) {
    // Opened before any call to the daemon, so a path that cannot be used starts no upload; the
    // file stays open until the upload returns or throws.
    const AttachmentFile file(path);
    return uploadAttachmentFile(id, file, name, type, destinationPane, workingDirectory,
                                chunkBytes);
}

StagedAttachmentReference DaemonClient::uploadAttachmentFile(
    const std::string& id, const AttachmentFile& file, const std::string& name,
    const std::string& type, const std::optional<std::string>& destinationPane,
    const std::optional<std::string>& workingDirectory, std::int64_t chunkBytes) {
    const std::int64_t size = file.size();
    AttachmentUploadReceipt receipt =
        beginAttachment(id, name, type, size, destinationPane, workingDirectory);
    const std::int64_t chunk = clampChunk(chunkBytes);
    // With 2500 bytes and chunks of 1000, a start at 0 sends pieces at 0, 1000 and 2000, the last
    // of 500. A receipt that already covers the whole size, or an empty file, skips the loop and
    // goes straight to finalizing.
    std::int64_t offset = receipt.acknowledgedBytes;
    while (offset < size) {
        std::string piece = readAt(file.descriptor(), offset, std::min(chunk, size - offset));
        if (piece.empty())
            throw invalid("attachment made no progress");
        std::int64_t acknowledged = appendAttachmentChunk(id, offset, piece).acknowledgedBytes;
        // A daemon that stops acknowledging new bytes would keep us here for ever.
        if (acknowledged <= offset)
            throw invalid("attachment made no progress");
        // The daemon's figure counts, not the length sent: if it takes 600 of 1000 bytes, the next
        // piece begins 600 past the old offset.
        offset = acknowledged;
    }
    return finalizeAttachment(id);
}

StagedAttachmentReference DaemonClient::uploadAttachmentData(
    const std::string& id, std::string_view data, const std::string& name, const std::string& type,
    const std::optional<std::string>& destinationPane,
    const std::optional<std::string>& workingDirectory, std::int64_t chunkBytes) {
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    AttachmentUploadReceipt receipt =
        beginAttachment(id, name, type, size, destinationPane, workingDirectory);
    const std::int64_t chunk = std::max<std::int64_t>(chunkBytes, 1);
    std::int64_t offset = receipt.acknowledgedBytes;
    while (offset < size) {
        // Only the first receipt can bring a negative offset, as later ones must exceed the last.
        // Cast to size_t it would become a huge position, and substr would throw out_of_range
        // instead of this error.
        if (offset < 0)
            throw invalid("attachment made no progress");
        std::string_view piece =
            data.substr(static_cast<std::size_t>(offset),
                        static_cast<std::size_t>(std::min(chunk, size - offset)));
        std::int64_t acknowledged = appendAttachmentChunk(id, offset, piece).acknowledgedBytes;
        if (acknowledged <= offset)
            throw invalid("attachment made no progress");
        offset = acknowledged;
    }
    return finalizeAttachment(id);
}

DaemonClient::ArtifactPiece DaemonClient::artifactChunk(const std::string& id, std::int64_t offset,
                                                        std::int64_t length) {
    const std::int64_t limited = clampChunk(length);
    JSON reply =
        call("artifact.get", {{"id", id}, {"length", limited}, {"offset", offset}}, chunkTimeout);
    const auto* data = reply.stringMember("data");
    std::optional<std::string> bytes = data ? base64Decode(*data) : std::nullopt;
    auto size = reply.intMember("size");
    const auto* replyID = reply.stringMember("id");
    auto replyOffset = reply.intMember("offset");
    // A missing offset fails too, since an empty optional equals no number. The id must come back
    // the same, so bytes of another artifact are not mixed in. Fewer bytes than asked are
    // accepted; more are not.
    if (!bytes || !size || replyID == nullptr || *replyID != id || replyOffset != offset ||
        *size < 0 || *size > maxArtifact || static_cast<std::int64_t>(bytes->size()) > limited)
        throw panex::PanexError("bad_artifact", id);
    return ArtifactPiece{std::move(*bytes), *size};
}

std::string DaemonClient::artifactData(const std::string& id, std::int64_t chunkBytes) {
    std::string held;
    for (;;) {
        ArtifactPiece piece =
            artifactChunk(id, static_cast<std::int64_t>(held.size()), clampChunk(chunkBytes));
        // An empty piece short of the end would have the loop ask for the same offset for ever. An
        // empty artifact passes: nothing held equals a size of 0, and an empty string is returned.
        if (piece.data.empty() && static_cast<std::int64_t>(held.size()) != piece.size)
            throw panex::PanexError("bad_artifact", id);
        held += piece.data;
        if (static_cast<std::int64_t>(held.size()) >= piece.size)
            return held;
    }
}

std::string DaemonClient::cacheArtifact(const std::string& id, const std::string& machine,
                                        std::int64_t chunkBytes) {
    Attachments::CacheWriter writer(machine, id, chunkBytes, std::chrono::system_clock::now());
    for (;;) {
        // Tested before asking, so a writer already at its total finishes without a call. Until a
        // total is known, a piece is requested whatever the offset.
        if (writer.total() && writer.offset() == *writer.total())
            return writer.finish();
        ArtifactPiece piece = artifactChunk(id, writer.offset(), writer.chunkBytes());
        writer.append(piece.data, piece.size);
    }
}

} // namespace tolvan
