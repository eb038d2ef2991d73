#include "platform/Files.hpp"

#include "platform/Random.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tolvan {
namespace {

std::mutex& umaskMutex() {
    static std::mutex mutex;
    return mutex;
}

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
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
}

void writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    // The sibling lives in the same folder so the rename stays on one file system, and carries a
    // random name so two writers never share it.
    std::string temporary = path + ".tmp-" + randomUUID();
    // Created with at most `mode` (the umask can only remove bits), so no instant exists in which
    // the sibling is more open than the final file.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        fail(errno, "cannot write " + path);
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
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "cannot write " + path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "cannot write " + path);
    }
    // Flush the folder so the rename itself survives a crash.
    int folder = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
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

} // namespace tolvan
