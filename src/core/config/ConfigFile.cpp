#include "core/config/ConfigFile.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void writeConfigFile(const std::string& path, std::string_view bytes) {
    createDirectories(parentOf(path), 0700);
    // A new file is the user's alone; a rewrite keeps the mode the user gave the file.
    mode_t mode = 0600;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    writeFileAtomically(path, bytes, mode);
}

} // namespace tolvan
