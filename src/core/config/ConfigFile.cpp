#include "core/config/ConfigFile.hpp"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "platform/Files.hpp"
#include "platform/Text.hpp"

namespace tolvan {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

ConfigFileText readConfigFile(const std::string& path) {
    ConfigFileText result;
    // Non-blocking, so that a FIFO left at the path cannot hang the reader; it is refused below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return result;
        result.state = ConfigFileText::unreadable;
        result.problem = fmt::format("cannot read {}: {}", path, std::strerror(errno));
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.state = ConfigFileText::unreadable;
        result.problem = fmt::format("cannot read {}: not a regular file", path);
        return result;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.state = ConfigFileText::unreadable;
            result.problem = fmt::format("cannot read {}: {}", path, std::strerror(errno));
            return result;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (!text::isValidUTF8(bytes)) {
        result.state = ConfigFileText::unreadable;
        result.problem = fmt::format("cannot read {}: not UTF-8 text", path);
        return result;
    }
    result.state = ConfigFileText::readable;
    result.text = std::move(bytes);
    return result;
}

std::string configWriteTarget(const std::string& path) {
    // Many users keep config.toml in a dotfiles repository and link it into place; renaming the
    // new file over the link would cut that link and leave the repository's file stale.
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer);
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read link " + target);
        if (static_cast<std::size_t>(n) >= sizeof buffer)
            throw std::system_error(ENAMETOOLONG, std::generic_category(),
                                    "cannot read link " + target);
        const std::string link(buffer, static_cast<std::size_t>(n));
        target = link.starts_with('/') ? link : parentOf(target) + "/" + link;
    }
    throw std::system_error(ELOOP, std::generic_category(), "cannot follow " + path);
}

void writeConfigFile(const std::string& path, std::string_view bytes) {
    const std::string target = configWriteTarget(path);
    createDirectories(parentOf(target), 0700);
    // A new file is the user's alone; a rewrite keeps the mode the user gave the file.
    mode_t mode = 0600;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    writeFileAtomically(target, bytes, mode);
}

ConfigFileLock::ConfigFileLock(const std::string& path) {
    const std::string lockPath = configWriteTarget(path) + ".lock";
    createDirectories(parentOf(lockPath), 0700);
    // The lock file itself is never replaced (a rename would hand later writers a different file
    // to lock) and holds nothing; it stays beside the configuration once made.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + lockPath);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::system_error(error, std::generic_category(), "cannot lock " + lockPath);
    }
}

ConfigFileLock::~ConfigFileLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the only descriptor of the open file releases the lock
}

} // namespace tolvan
