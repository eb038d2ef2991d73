/*
 * Names, stores, hashes, copies and prunes the files of an attachment store that lives under one
 * root directory. The root is the override when one is set, otherwise a folder in the data
 * directory, and it is worked out again on each call. Names and types given by callers pass
 * through safeName and safeExtension before save puts them in a path. Pasted files go straight
 * into the root, beside the staging, artifacts and cache folders that prune steps over. File
 * digests are lowercase hex, read piece by piece so that a large file is not loaded whole.
 */
#include "core/records/Attachments.hpp"

#include "core/records/Characters.hpp"
#include "core/records/RecordFiles.hpp"
#include "platform/Digest.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tolvan::Attachments {

namespace {

std::mutex overrideLock;
std::optional<std::string> overridePath; // guarded by overrideLock

// Reads errno itself, so call it right after the failing system call, before other calls can
// change the value.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A streaming SHA-256.
class Hasher {
public:
    Hasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        // If this throws, the already built context_ member still frees the context.
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    void add(const char* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
    // Finishes the digest, so call it once, after the last add. Each byte gives two digits, high
    // half first: 0x3f becomes "3f", and the 32 bytes of SHA-256 become 64 characters.
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out.push_back(digits[digest[i] >> 4]);
            out.push_back(digits[digest[i] & 0xF]);
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

// Sole owner of a file descriptor, closed on every way out of a scope, exceptions included.
// Copying is deleted because two owners would close the same number twice. A negative value means
// nothing is held.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Loops because write may take fewer bytes than asked: after 3 of 10 bytes, the next round starts
// 3 further on with 7 left. An interrupted call is repeated, and any other error throws with part
// of the data possibly written.
void writeAll(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot write " + path);
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

} // namespace

// Returns a copy, since a reference would be read after the lock is released.
std::optional<std::string> directoryOverride() {
    std::lock_guard<std::mutex> guard(overrideLock);
    return overridePath;
}

// An empty optional removes the override, and directory() falls back to the data directory.
void setDirectoryOverride(std::optional<std::string> path) {
    std::lock_guard<std::mutex> guard(overrideLock);
    overridePath = std::move(path);
}

std::string dataDirectory() {
    const char* value = std::getenv("TOLVAN_DATA_DIR");
    // An empty variable counts as unset. A relative value is resolved against the current working
    // directory at the time of the call.
    if (value && *value)
        return std::filesystem::absolute(value).lexically_normal().string();
    return homeDirectory() + "/.config/tolvan";
}

std::string directory() {
    if (std::optional<std::string> path = directoryOverride())
        return *path;
    return dataDirectory() + "/attachments";
}
std::string stagingDirectory() {
    return directory() + "/staging";
}
std::string artifactDirectory() {
    return directory() + "/artifacts";
}
std::string cacheDirectory() {
    return directory() + "/cache";
}

// Reduces text to one plain file name. The last non-empty piece between slashes is used, so
// "/tmp/my file.txt" gives "my-file.txt" and "a/b/" gives "b". The result may be empty, as for "",
// "/" or "..", and callers must handle that.
std::string safeName(std::string_view text) {
    std::string_view last;
    while (!text.empty()) {
        std::size_t slash = text.find('/');
        std::string_view piece = text.substr(0, slash);
        if (!piece.empty())
            last = piece;
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    // One "-" per user-perceived character outside the allowed set (a CR LF pair and a base
    // with its combining marks count once).
    std::vector<std::string_view> characters = characters::split(last);
    std::vector<char> replaced;
    replaced.reserve(characters.size());
    for (std::string_view character : characters) {
        // A character of several bytes becomes '\0' here, which fails the test below and so turns
        // into one "-".
        char c = character.size() == 1 ? character[0] : '\0';
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
        replaced.push_back(keep ? c : '-');
    }
    std::string name(replaced.begin(), replaced.end());
    // Cut first, then drop leading dots: cutting afterwards could expose a dot and hide the file.
    if (name.size() > 80)
        name.erase(0, name.size() - 80);
    // A name made only of dots is erased completely, so "." and ".." can't come out as names.
    std::size_t dots = name.find_first_not_of('.');
    name.erase(0, dots == std::string::npos ? name.size() : dots);
    return name;
}

// Keeps the first 12 letters and digits of the lowercased text and drops the rest, so ".tar.gz"
// becomes "targz". The limit counts characters, not bytes, and letters outside ASCII are kept.
// Returns an empty string when nothing qualifies.
std::string safeExtension(std::string_view text) {
    std::string lower = text::lowercased(text);
    std::string out;
    std::size_t kept = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
    const int32_t length = static_cast<int32_t>(lower.size());
    for (int32_t i = 0; i < length && kept < 12;) {
        int32_t start = i;
        UChar32 c;
        // Moves i past one whole character and sets c negative for malformed UTF-8, which is
        // skipped.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && (u_isalpha(c) || u_isdigit(c))) {
            out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
            ++kept;
        }
    }
    return out;
}

std::string sha256(std::string_view bytes) {
    return sha256Hex(bytes);
}

std::string sha256OfFile(const std::string& path, std::int64_t chunkBytes) {
    // Keeps the buffer between 1 byte and the largest chunk: a size of 0 would make read return 0
    // at once and look like the end of the file.
    const std::size_t piece = static_cast<std::size_t>(
        std::clamp<std::int64_t>(chunkBytes, 1, AttachmentLimits::maxTransferChunkBytes));
    // With O_NONBLOCK, opening a named pipe that has no writer returns at once instead of hanging.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throwErrno("cannot open " + path);
    Hasher hasher;
    std::vector<char> buffer(piece);
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer.data(), piece);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read " + path);
        }
        if (got == 0)
            break;
        hasher.add(buffer.data(), static_cast<std::size_t>(got));
    }
    return hasher.hex();
}

std::int64_t fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throwErrno("cannot examine " + path);
    return static_cast<std::int64_t>(st.st_size);
}

// Copies through a temporary file so that the destination name never shows a partial copy. The
// digest is taken from the bytes as they are copied and compared before the rename, so a mismatch
// leaves an existing destination untouched. The expected digest must be lowercase hex, as the
// comparison is exact.
void copyFile(const std::string& from, const std::string& to,
              const std::optional<std::string>& expectedDigest) {
    // In the destination's own folder, because rename can't cross file systems.
    const std::string temporary = parentOf(to) + "/." + randomUUID() + ".part";
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (source.get() < 0)
        throwErrno("cannot open " + from);
    Descriptor target(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (target.get() < 0)
        throwErrno("cannot create " + temporary);
    // Removes the temporary file on any exception until the rename succeeds. It is set up only
    // after the O_EXCL open, so it can't delete a file that this call didn't create.
    struct Cleanup {
        const std::string& path;
        bool armed = true;
        ~Cleanup() {
            if (armed)
                ::unlink(path.c_str());
        }
    } cleanup{temporary};
    ::fchmod(target.get(), 0600);
    Hasher hasher;
    std::vector<char> buffer(static_cast<std::size_t>(AttachmentLimits::maxTransferChunkBytes));
    for (;;) {
        ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read " + from);
        }
        if (got == 0)
            break;
        hasher.add(buffer.data(), static_cast<std::size_t>(got));
        writeAll(target.get(), buffer.data(), static_cast<std::size_t>(got), temporary);
    }
    // Flushed before the rename, so the final name isn't given to data that has yet to reach the
    // disk.
    if (::fsync(target.get()) != 0)
        throwErrno("cannot flush " + temporary);
    ::close(target.release());
    if (expectedDigest) {
        std::string got = hasher.hex();
        if (got != *expectedDigest)
            throw AttachmentTransferError(
                AttachmentTransferError::DigestMismatch{*expectedDigest, got});
    }
    if (::rename(temporary.c_str(), to.c_str()) != 0)
        throwErrno("cannot move " + temporary + " to " + to);
    cleanup.armed = false;
}

JSON limitsJSON() {
    return JSON::object({{"max_file_bytes", AttachmentLimits::maxFileBytes},
                         {"max_transfer_chunk_bytes", AttachmentLimits::maxTransferChunkBytes},
                         {"max_files_per_send", AttachmentLimits::maxFilesPerSend},
                         {"max_staged_bytes", AttachmentLimits::maxStagedBytes},
                         {"cache_bytes", AttachmentLimits::cacheBytes}});
}

// ---- pasted files ----

namespace {

// Local time as date and time, for example "20240305-140709"; tm_year counts from 1900 and tm_mon
// from 0.
std::string stamp(Date now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::tzset();
    ::localtime_r(&seconds, &local);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace

std::string save(std::string_view data, const std::string& type,
                 const std::optional<std::string>& name, Date now) {
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    if (size > AttachmentLimits::maxFileBytes)
        throw AttachmentTransferError(AttachmentTransferError::TooLarge{size});
    // Runs before the staged bytes are summed, so that expired uploads don't use up the budget.
    expireStagedUploads(now);
    const std::int64_t total = size + stagedBytes();
    if (total > AttachmentLimits::maxStagedBytes)
        throw AttachmentTransferError(AttachmentTransferError::StagingBudgetExceeded{total});
    const std::string folder = directory();
    createDirectories(folder, 0700);
    // Entries in the root last changed more than seven days (604800 seconds) ago are removed.
    prune(now - std::chrono::seconds(604800));

    // Eight random characters keep files saved within the same second apart.
    std::string random = text::lowercased(randomUUID().substr(0, 8));
    std::string safe = name ? safeName(*name) : std::string();
    std::string file;
    // A usable name carries its own ending, so type matters only without one; then the file ends
    // in the cleaned type, or "png" if that is empty.
    if (!safe.empty()) {
        file = stamp(now) + "-" + random + "-" + safe;
    } else {
        std::string extension = safeExtension(type);
        file = stamp(now) + "-" + random + "." + (extension.empty() ? "png" : extension);
    }
    const std::string path = folder + "/" + file;
    // O_EXCL makes an existing path an error instead of overwriting it.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throwErrno("cannot create " + path);
    ::fchmod(fd.get(), 0600);
    writeAll(fd.get(), data.data(), data.size(), path);
    return path;
}

// Removes root entries modified strictly before the given time, folders with all their contents.
void prune(Date before) {
    const std::string folder = directory();
    for (const std::string& name : records::folderNames(folder)) {
        if (name == "staging" || name == "artifacts" || name == "cache")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat judges a symbolic link by its own age, and remove_all deletes the link without
        // following it.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        Date modified = Date(std::chrono::seconds(st.st_mtim.tv_sec)) +
                        std::chrono::duration_cast<Date::duration>(
                            std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        if (modified < before) {
            // A failed removal is ignored, so one stubborn entry doesn't stop the others from
            // being pruned.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
}

} // namespace tolvan::Attachments
