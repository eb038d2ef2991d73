// Artifacts: files named by their content's SHA-256 digest, snapshot from files or bytes, and
// read back whole or in pieces of at most 4 MiB.

#include "core/records/Attachments.hpp"

#include "core/records/RecordFiles.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tolvan::Attachments {

namespace {

using Error = AttachmentTransferError;

// A missing name and one that safeName reduces to nothing both become "file", so the part after
// the digest is never empty.
std::string storedName(const std::optional<std::string>& name) {
    std::string safe = name ? safeName(*name) : std::string();
    return safe.empty() ? std::string("file") : safe;
}

// The extension of a path's last component ("pdf" of "/tmp/Report.PDF"), lower-cased.
std::string pathExtension(const std::string& path) {
    std::string last = lastPathComponent(path);
    std::size_t dot = last.rfind('.');
    // A leading dot or a trailing one gives no extension: ".profile" and "notes." both return an
    // empty string, while "a.tar.GZ" returns "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size())
        return {};
    return text::lowercased(last.substr(dot + 1));
}

} // namespace

// The target's name joins digest and stored name, so the same content under the same name reuses
// the existing file, and under another name gets a second file. The size is checked first, which
// spares hashing a file that is too large.
StagedAttachmentReference snapshotArtifact(const std::string& path,
                                           const std::optional<std::string>& name,
                                           const std::optional<std::string>& type) {
    const std::int64_t size = fileSize(path);
    if (size > AttachmentLimits::maxFileBytes)
        throw Error(Error::TooLarge{size});
    const std::string digest = sha256OfFile(path, AttachmentLimits::maxTransferChunkBytes);
    const std::string folder = artifactDirectory();
    createDirectories(folder, 0700);
    const std::string stored = storedName(name ? name : std::optional(lastPathComponent(path)));
    const std::string target = folder + "/" + digest + "-" + stored;
    if (!records::exists(target))
        copyFile(path, target, digest);
    // A given type is used as it stands, even over the path's extension; only an empty result
    // turns into "bin".
    std::string kind = type ? *type : pathExtension(path);
    if (kind.empty())
        kind = "bin";
    // The digest serves as identifier, artifact identifier and checksum alike. The record is
    // written again on each call, so it carries the type given last.
    StagedAttachmentReference reference{
        digest, digest, target,       stored,       kind,
        size,   digest, std::nullopt, std::nullopt, AttachmentTransferState::ready};
    writeFileAtomically(target + ".json", reference.encode().serialized(), 0600);
    return reference;
}

// Works like the snapshot of a file, except that the type is kept even when empty and an existing
// record is left alone, so the first type stored stays on disk while the returned reference
// carries the new one.
StagedAttachmentReference snapshotArtifactData(std::string_view data, const std::string& name,
                                               const std::string& type) {
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    if (size > AttachmentLimits::maxFileBytes)
        throw Error(Error::TooLarge{size});
    const std::string digest = sha256(data);
    const std::string folder = artifactDirectory();
    createDirectories(folder, 0700);
    const std::string stored = storedName(name);
    const std::string target = folder + "/" + digest + "-" + stored;
    if (!records::exists(target))
        writeFileAtomically(target, data, 0600);
    StagedAttachmentReference reference{
        digest, digest, target,       stored,       type,
        size,   digest, std::nullopt, std::nullopt, AttachmentTransferState::ready};
    if (!records::exists(target + ".json"))
        writeFileAtomically(target + ".json", reference.encode().serialized(), 0600);
    return reference;
}

std::string artifactPath(const std::string& id) {
    const std::string folder = artifactDirectory();
    // The dash closes the identifier, so "ab" doesn't match a file of "abc". Several names may
    // share one digest; the first found will do, as their content is the same.
    const std::string prefix = id + "-";
    for (const std::string& name : records::folderNames(folder))
        if (name.starts_with(prefix) && !name.ends_with(".json") && !name.starts_with("."))
            return folder + "/" + name;
    throw Error(Error::MissingUpload{id});
}

std::string artifactData(const std::string& id) {
    return readFile(artifactPath(id));
}

ArtifactChunk artifactChunk(const std::string& id, std::int64_t offset, std::int64_t length) {
    const std::string path = artifactPath(id);
    const std::int64_t size = fileSize(path);
    // An offset equal to the size is allowed and yields an empty chunk that still reports the
    // size, so a reader can ask at the very end.
    if (offset < 0 || offset > size)
        throw Error(Error::BadOffset{size, offset});
    // With size 10, offset 8 and length 5 the count is 2. A negative length counts as 0.
    const std::int64_t count = std::min({std::max<std::int64_t>(length, 0), size - offset,
                                         AttachmentLimits::maxTransferChunkBytes});
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    ArtifactChunk chunk;
    chunk.size = size;
    chunk.data.resize(static_cast<std::size_t>(count));
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from what it has. If the file
    // ends early, the chunk is cut down to the bytes really read.
    while (got < chunk.data.size()) {
        ssize_t n = ::pread(fd, chunk.data.data() + got, chunk.data.size() - got,
                            static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept before close, which may change errno.
            int saved = errno;
            ::close(fd);
            throw std::system_error(saved, std::generic_category(), "cannot read " + path);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    chunk.data.resize(got);
    return chunk;
}

} // namespace tolvan::Attachments
