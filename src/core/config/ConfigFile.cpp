#include "core/config/ConfigFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/Text.hpp"

namespace tolvan {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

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
    /// Closes now and reports the close's own error (a deferred write error shows up here).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void makeFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            fail(ENOTDIR, fmt::format("cannot create folder {}", folder));
        return;
    }
    if (errno != ENOENT)
        fail(errno, fmt::format("cannot create folder {}", folder));
    const std::string parent = folderOf(folder);
    if (parent != folder)
        makeFolders(parent);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail(errno, fmt::format("cannot create folder {}", folder));
}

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

void writeConfigFile(const std::string& path, std::string_view bytes) {
    const std::string folder = folderOf(path);
    makeFolders(folder);

    std::string temporary = path + ".tmp-XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC)); // mode 0600
    if (fd.get() < 0)
        fail(errno, fmt::format("cannot write {}", path));
    // From here until the rename, any failure removes the sibling and leaves the file untouched.
    auto abandon = [&](int error) {
        ::unlink(temporary.c_str());
        fail(error, fmt::format("cannot write {}", path));
    };
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        if (::fchmod(fd.get(), existing.st_mode & 07777) != 0)
            abandon(errno);

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename makes it the file: otherwise a crash right
    // after the rename could leave an empty file under the real name.
    if (::fsync(fd.get()) != 0)
        abandon(errno);
    if (fd.close() != 0)
        abandon(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        abandon(errno);

    // Make the rename itself durable; the new file is in place either way.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace tolvan
