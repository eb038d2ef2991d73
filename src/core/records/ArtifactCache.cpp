/*
 * Stores downloaded artifacts on disk and hands them out again only after hashing them anew. Both
 * cacheStore functions drive a CacheWriter: append until offset() reaches total(), then finish,
 * which checks the digest, renames the temporary file into place, writes a ".json" record beside
 * it and prunes the folder. cachePath sets the file's modification time on a hit, and pruneCache
 * sorts by that time, so the file system itself holds the order of use.
 */
#include "core/records/ArtifactCache.hpp"

#include "core/records/Attachments.hpp"
#include "core/records/RecordFiles.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

namespace tolvan::Attachments {

namespace {

using Error = AttachmentTransferError;

// The single place that forms a cached file's name, so storing and looking up agree. Changing it
// orphans the files already cached, which then stay until pruned.
std::string cacheName(const std::string& machine, const std::string& artifactID) {
    return cacheDirectory() + "/" + safeName(machine) + "-" + safeName(artifactID);
}

void removeCached(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + ".json").c_str());
}

// A null flag means the download can't be cancelled.
void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled && cancelled->load())
        throw std::system_error(std::make_error_code(std::errc::operation_canceled),
                                "download cancelled");
}

} // namespace

// Defined here so that OpenSSL stays out of the header. Because the header only declares this
// type, the CacheWriter destructor has to be defined below it, where the unique_ptr can see the
// whole type.
struct CacheWriter::Hasher {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    Hasher() { EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr); }
};

// The chunk size is clamped to at least 1, so an empty artifact, or a caller passing 0, still gets
// a usable writer.
CacheWriter::CacheWriter(std::string machine, std::string artifactID, std::int64_t chunkBytes,
                         Date now)
    : machine_(std::move(machine)), artifactID_(std::move(artifactID)),
      chunkBytes_(std::clamp<std::int64_t>(chunkBytes, 1, AttachmentLimits::maxTransferChunkBytes)),
      now_(now), hasher_(std::make_unique<Hasher>()) {
    createDirectories(cacheDirectory(), 0700);
    targetPath_ = cacheName(machine_, artifactID_);
    tempPath_ = cacheDirectory() + "/." + randomUUID() + ".part";
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // Saved because unlink may overwrite errno. The destructor doesn't run when a constructor
        // throws, so the cleanup happens here.
        int saved = errno;
        ::unlink(tempPath_.c_str());
        throw std::system_error(saved, std::generic_category(), "cannot create " + tempPath_);
    }
    ::fchmod(fd_, 0600);
}

CacheWriter::~CacheWriter() {
    if (fd_ >= 0)
        ::close(fd_);
    ::unlink(tempPath_.c_str()); // already gone after a finish
}

// The checks come before any byte is hashed or written. If a write fails, the digest already
// includes the piece while offset_ hasn't moved, so the writer can't be continued and has to be
// dropped.
void CacheWriter::append(std::string_view piece, std::int64_t total) {
    const std::int64_t length = static_cast<std::int64_t>(piece.size());
    if (total > AttachmentLimits::maxFileBytes)
        throw Error(Error::TooLarge{total});
    if (total < offset_)
        throw Error(Error::BadOffset{total, offset_});
    if (total_ && *total_ != total)
        throw Error(Error::InvalidTransfer{"artifact must report a stable total size"});
    total_ = total;
    if (length > chunkBytes_)
        throw Error(
            Error::InvalidTransfer{"chunk exceeds " + std::to_string(chunkBytes_) + " bytes"});
    // With a total of 10 and 8 bytes stored, a piece of 3 is refused, reporting 11.
    if (offset_ + length > total)
        throw Error(Error::TooLarge{offset_ + length});
    // An empty piece is accepted only at the end; earlier it would keep the download loops asking
    // for the same offset forever.
    if (length == 0 && offset_ < total)
        throw Error(Error::InvalidTransfer{"artifact made no progress"});
    EVP_DigestUpdate(hasher_->context.get(), piece.data(), piece.size());
    const char* data = piece.data();
    std::size_t left = piece.size();
    // write may take fewer bytes than asked, so the rest is sent again from where it stopped.
    while (left > 0) {
        ssize_t wrote = ::write(fd_, data, left);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "cannot write " + tempPath_);
        }
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    offset_ += length;
}

std::string CacheWriter::finish() {
    // Even an empty artifact needs one append, as that is what sets the total.
    if (!total_)
        throw Error(Error::BadOffset{0, offset_});
    if (offset_ != *total_)
        throw Error(Error::BadOffset{*total_, offset_});
    int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot close " + tempPath_);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(hasher_->context.get(), digest, &size);
    static constexpr char hex[] = "0123456789abcdef";
    std::string got;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, in lower case: byte 0xAF becomes "af". The identifier must be written
        // the same way, since the two are compared as text.
        got.push_back(hex[digest[i] >> 4]);
        got.push_back(hex[digest[i] & 0xF]);
    }
    // On a mismatch nothing has been installed yet, and the destructor removes the temporary file.
    if (got != artifactID_)
        throw Error(Error::DigestMismatch{artifactID_, got});
    // rename replaces an existing target in one step.
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot install " + targetPath_);
    const double seconds = std::chrono::duration<double>(now_.time_since_epoch()).count();
    JSON record = JSON::object({{"artifactID", artifactID_},
                                {"bytes", *total_},
                                {"machine", machine_},
                                {"updatedAt", seconds}});
    writeFileAtomically(targetPath_ + ".json", record.serialized(), 0600);
    pruneCache(AttachmentLimits::cacheBytes);
    return targetPath_;
}

std::string cacheStore(const std::string& machine, const std::string& artifactID,
                       std::string_view data, Date now) {
    const std::int64_t count = static_cast<std::int64_t>(data.size());
    CacheWriter writer(machine, artifactID, count, now);
    // The test for a missing total makes empty data go through one append of zero bytes. With
    // chunks of 4 MiB, 10 MiB go in as 4, 4 and 2.
    while (!writer.total() || writer.offset() < *writer.total()) {
        const std::int64_t from = writer.offset();
        const std::int64_t to = std::min(from + writer.chunkBytes(), count);
        writer.append(
            data.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)),
            count);
    }
    return writer.finish();
}

std::string cacheStore(const std::string& machine, const std::string& artifactID,
                       std::int64_t chunkBytes, Date now, const FetchPiece& fetch,
                       const std::atomic<bool>* cancelled) {
    checkCancelled(cancelled);
    CacheWriter writer(machine, artifactID, chunkBytes, now);
    while (!writer.total() || writer.offset() < *writer.total()) {
        checkCancelled(cancelled);
        FetchedPiece piece = fetch(writer.offset(), writer.chunkBytes());
        checkCancelled(cancelled);
        // piece.size is the whole artifact's size, not this piece's length, which append takes
        // from the data.
        writer.append(piece.data, piece.size);
    }
    checkCancelled(cancelled);
    return writer.finish();
}

std::optional<std::string> cachePath(const std::string& machine, const std::string& artifactID) {
    const std::string path = cacheName(machine, artifactID);
    if (!records::exists(path))
        return std::nullopt;
    std::string digest;
    // A file that can't be hashed counts as damaged: the empty digest leads to its removal below,
    // and the caller sees a plain miss.
    try {
        digest = sha256OfFile(path, AttachmentLimits::maxTransferChunkBytes);
    } catch (const std::exception&) {
        digest.clear();
    }
    if (digest.empty() || digest != artifactID) {
        removeCached(path);
        return std::nullopt;
    }
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); // most recently used
    return path;
}

std::optional<std::string> cacheData(const std::string& machine, const std::string& artifactID) {
    std::optional<std::string> path = cachePath(machine, artifactID);
    if (!path)
        return std::nullopt;
    return readFile(*path);
}

void pruneCache(std::int64_t limit) {
    struct Entry {
        std::string path;
        std::int64_t modified;
        std::int64_t size;
    };
    const std::string folder = cacheDirectory();
    std::vector<Entry> entries;
    std::int64_t sum = 0;
    for (const std::string& name : records::folderNames(folder)) {
        // Records aren't counted towards the limit, and they go along with their file. Names
        // starting with a dot are temporary files of downloads that may still be running.
        if (name.ends_with(".json") || name.starts_with("."))
            continue;
        // A file that can't be examined keeps the lowest time and size 0, so it sorts to the front
        // and is removed first once the limit is exceeded.
        Entry entry{folder + "/" + name, INT64_MIN, 0};
        struct stat st;
        if (::stat(entry.path.c_str(), &st) == 0) {
            entry.modified =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            entry.size = static_cast<std::int64_t>(st.st_size);
        }
        sum += entry.size;
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    // With a limit of 100 and files of 60, 50 and 30, oldest first, the sum is 140; removing the
    // 60 leaves 80 and the loop stops.
    for (const Entry& entry : entries) {
        if (sum <= limit)
            break;
        removeCached(entry.path);
        sum -= entry.size;
    }
}

} // namespace tolvan::Attachments
