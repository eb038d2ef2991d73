#include "platform/Files.hpp"

#include "platform/Random.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

namespace tolvan {
namespace {

std::mutex& umaskMutex() {
    static std::mutex mutex;
    return mutex;
}

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

/// Flushes `folder` so that entries just made or renamed in it survive a crash; throws
/// std::system_error with `what` when it cannot. A file system that cannot flush folders at all
/// (EINVAL) offers nothing more, so that is not a failure.
void syncFolder(const std::string& folder, const std::string& what) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, what);
    if (::fsync(fd) != 0 && errno != EINVAL) {
        int error = errno;
        ::close(fd);
        fail(error, what);
    }
    ::close(fd);
}

std::string lastComponentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// True for the text of a random UUID as randomUUID() writes it (8-4-4-4-12 hex digits).
bool isUUIDText(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex)
            return false;
    }
    return true;
}

/// Removes the temporary siblings in `folder` that `wanted` accepts (given the name before
/// ".tmp-") and that were left by writers that died between creating their sibling and renaming
/// it. A live writer holds a lock on its sibling until the rename, and a dead one's lock died
/// with it, so only siblings nobody holds are removed. Best effort: a sibling that cannot be
/// removed now is tried again later.
template <typename Wanted>
std::size_t removeUnlockedSiblings(const std::string& folderPath, const std::string& ownName,
                                   Wanted&& wanted) {
    DIR* folder = ::opendir(folderPath.c_str());
    if (!folder)
        return 0;
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t uuidLength = 36;
    std::size_t removed = 0;
    while (dirent* entry = ::readdir(folder)) {
        std::string_view name(entry->d_name);
        if (name.size() <= marker.size() + uuidLength || name == ownName)
            continue;
        std::string_view stem = name.substr(0, name.size() - marker.size() - uuidLength);
        if (name.substr(stem.size(), marker.size()) != marker ||
            !isUUIDText(name.substr(name.size() - uuidLength)) || !wanted(stem))
            continue;
        int fd = ::openat(::dirfd(folder), entry->d_name,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            // Still the same file under that name (names are random and never reused, but
            // make sure before deleting).
            ::fstatat(::dirfd(folder), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlinkat(::dirfd(folder), entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(folder);
    return removed;
}

/// Removes siblings of `path` that dead writers left behind.
void removeStaleSiblings(const std::string& path, const std::string& ownName) {
    std::string target = lastComponentOf(path);
    removeUnlockedSiblings(parentOf(path), ownName,
                           [&](std::string_view stem) { return stem == target; });
}

/// Creates the sibling for a write to `path` and locks it, so that no other writer takes it for
/// stale. Returns its descriptor; `temporary` gets its path.
int createLockedSibling(const std::string& path, mode_t mode, std::string& temporary) {
    for (;;) {
        // The sibling lives in the same folder so the rename stays on one file system, and
        // carries a random name so two writers never share it. It is created with at most `mode`
        // (the umask can only remove bits), so no instant exists in which the sibling is more
        // open than the final file.
        temporary = path + ".tmp-" + randomUUID();
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0)
            fail(errno, "cannot write " + path);
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Another writer cleaning up may have locked and removed the sibling in the instant
        // between its creation and our lock: then start over under a new name.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        return fd;
    }
}

} // namespace

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

ScopedUmask::ScopedUmask(mode_t mask) : lock_(umaskMutex()), previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() {
    ::umask(previous_);
}

void createDirectories(const std::string& path, mode_t mode) {
    if (path.empty())
        return;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        fail(ENOTDIR, "cannot create folder " + path);
    }
    std::string parent = parentOf(path);
    if (parent != path && parent != "." && parent != "/")
        createDirectories(parent, mode);
    if (::mkdir(path.c_str(), mode) != 0) {
        if (errno == EEXIST)
            return; // made meanwhile by someone else: theirs, left as it is
        fail(errno, "cannot create folder " + path);
    }
    // mkdir applies the umask; a private folder must come out exactly as asked (the umask can
    // only have removed bits, so the folder was never more open than this).
    ::chmod(path.c_str(), mode);
    // The new folder's entry lives in its parent: flush that, or a crash can lose the folder
    // with every file later written and flushed inside it.
    syncFolder(parent, "cannot create folder " + path);
}

void writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temporary;
    int fd = createLockedSibling(path, mode, temporary);
    removeStaleSiblings(path, lastComponentOf(temporary));
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(error, "cannot write " + path);
    };
    if (::fchmod(fd, mode) != 0)
        abandon(errno);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t count = ::write(fd, rest.data(), rest.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
    // Flushed before the rename: after a crash the name never points at a half-written file.
    if (::fsync(fd) != 0)
        abandon(errno);
    // A second descriptor keeps the sibling's lock until it is renamed, while closing the first
    // still reports a late write error before the file takes the name.
    int lock = ::dup(fd);
    if (lock < 0)
        abandon(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::close(lock);
        ::unlink(temporary.c_str());
        fail(error, "cannot write " + path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::close(lock);
        ::unlink(temporary.c_str());
        fail(error, "cannot write " + path);
    }
    ::close(lock);
    // Flush the folder so the rename itself survives a crash; until then the old file may come
    // back after one, so a failure here is a failed write.
    syncFolder(parentOf(path), "cannot flush the folder of " + path);
}

std::size_t removeStaleTemporaries(const std::string& folder) {
    return removeUnlockedSiblings(folder, std::string(),
                                  [](std::string_view stem) { return !stem.empty(); });
}

void writePrivateFileAtomically(const std::string& path, std::string_view bytes) {
    createDirectories(parentOf(path), 0700);
    writeFileAtomically(path, bytes, 0600);
}

std::string readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, "cannot read " + path);
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            fail(error, "cannot read " + path);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

bool isExecutableFile(const std::string& path) {
    if (path.empty())
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> setAsideDamaged(const std::string& path,
                                           std::initializer_list<const char*> siblings) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &utc);
    std::string aside = path + ".damaged-" + stamp;
    for (int n = 2; fileExists(aside) && n < 100; ++n)
        aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    if (fileExists(aside) || ::rename(path.c_str(), aside.c_str()) != 0)
        return std::nullopt;
    std::vector<const char*> moved;
    for (const char* sibling : siblings) {
        const std::string from = path + sibling;
        if (::rename(from.c_str(), (aside + sibling).c_str()) == 0) {
            moved.push_back(sibling);
        } else if (fileExists(from)) {
            for (const char* back : moved)
                (void)::rename((aside + back).c_str(), (path + back).c_str());
            (void)::rename(aside.c_str(), path.c_str());
            return std::nullopt;
        }
    }
    try {
        syncFolder(parentOf(path), "cannot flush the folder of " + path);
    } catch (const std::system_error&) {
        // The file is out of the way now; a crash may bring it back, to be set aside again.
    }
    return aside;
}

} // namespace tolvan
