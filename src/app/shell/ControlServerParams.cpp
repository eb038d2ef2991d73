/*
 * Bounds and checks the parameters of control requests, then writes a picture to a path that
 * passed those checks. The text readers give back copies within a byte limit or throw a
 * DaemonError that names the key, so a caller gets usable values or one error to pass on. The path
 * check builds on them, and the writer relies on its result: it splits the path at the last slash
 * and expects to find one. Failures on disk are raised as ControlError instead, with the path and
 * the reason.
 */
#include "app/shell/ControlServerParams.hpp"

#include "app/relay/CloudRelay.hpp"
#include "app/shell/ControlServer.hpp"
#include "core/editor/DaemonError.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::ControlServerParams {

namespace {

DaemonError tooLong(std::string_view key, std::size_t limit) {
    return DaemonError::invalid(std::string(key),
                                "longer than " + std::to_string(limit) + " bytes");
}

/// Closes a descriptor at the end of a scope.
struct Descriptor {
    // Holds the result of an open as it is, -1 included, so a failed open closes nothing. A copy
    // would close the same number twice, so it stays in the scope that opened it.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

ControlError cannotWrite(const std::string& path, const std::string& why) {
    return ControlError("could not write " + path + ": " + why);
}

} // namespace

std::optional<std::string> text(const JSON& params, std::string_view key, std::size_t limit) {
    const auto* value = params.stringMember(key);
    if (!value)
        return std::nullopt;
    std::string_view view(*value);
    // The limit itself still passes: with 4096, a text of 4096 bytes is taken and one of 4097
    // throws.
    if (view.size() > limit)
        throw tooLong(key, limit);
    return std::string(view);
}

std::vector<std::string> texts(const JSON& params, std::string_view key, std::size_t limit) {
    std::vector<std::string> list;
    const JSON* member = params.member(key);
    if (!member || !member->asArray())
        return list;
    // Counts the members of the list before looking at them, so those that are not texts count
    // too. The byte limit below holds for one member, not for their sum: 256 members of 16384
    // bytes make 4 MiB.
    if (member->asArray()->size() > maxItems)
        throw DaemonError::invalid(std::string(key),
                                   "more than " + std::to_string(maxItems) + " members");
    for (const JSON& element : *member->asArray())
        if (const auto* value = element.asString()) {
            std::string_view view(*value);
            if (view.size() > limit)
                throw tooLong(key, limit);
            list.emplace_back(view);
        }
    return list;
}

void refuseControls(const std::optional<std::string>& text, std::string_view key, bool allowLines) {
    if (text && CloudRelayText::hasControl(*text, allowLines))
        throw DaemonError::invalid(std::string(key), "holds control characters");
}

std::string picturePath(const JSON& params) {
    std::optional<std::string> path = text(params, "path", maxPath);
    if (!path)
        throw DaemonError::missing("path");
    // The path is handed to the system through c_str(), which ends at the first NUL: the file
    // opened would be another than the path checked here.
    if (path->find('\0') != std::string::npos)
        throw DaemonError::invalid("path", "holds a NUL");
    // The empty test comes first because front() on an empty string is undefined.
    if (path->empty() || path->front() != '/')
        throw DaemonError::invalid("path", "not an absolute path: " + *path);
    return *path;
}

void writePicture(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    // For "/shot.png" the slash is at 0 and the part before it would be empty, so the folder is
    // named "/" outright.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw cannotWrite(path, "not a file name");
    // The look, the temporary file and the rename all go through this one descriptor, so they stay
    // in the same folder even if its path is renamed or replaced meanwhile.
    Descriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd < 0)
        throw cannotWrite(path, std::strerror(errno));
    // What is there now is looked at, never opened: a FIFO would block the open, a link would
    // lead elsewhere, and a device or a kernel file would take the bytes as a command.
    struct stat info {};
    if (::fstatat(directory.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            throw cannotWrite(path, "it is a symbolic link");
        if (!S_ISREG(info.st_mode))
            throw cannotWrite(path, "not a regular file");
    } else if (errno != ENOENT) {
        throw cannotWrite(path, std::strerror(errno));
    }
    static std::atomic<unsigned> counter{0};
    // The process id separates running copies of the app and the counter separates writes within
    // one: "shot.png" may become ".shot.png.tmp-4242-0". O_EXCL below makes the open fail if that
    // name is taken.
    const std::string temporary = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    Descriptor file{::openat(directory.fd, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (file.fd < 0)
        throw cannotWrite(path, std::strerror(errno));
    // Takes the error code as an argument because unlinkat may change errno before the message is
    // made.
    auto fail = [&](int code) {
        ::unlinkat(directory.fd, temporary.c_str(), 0);
        return cannotWrite(path, std::strerror(code));
    };
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat without end, so it is reported as EIO.
        if (n <= 0)
            throw fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename: a crash afterwards finds the whole new picture or the old one.
    if (::fsync(file.fd) != 0)
        throw fail(errno);
    // The rename replaces the directory entry itself: whatever took the name since the look
    // above (a link, a FIFO) is replaced, never written through.
    if (::renameat(directory.fd, temporary.c_str(), directory.fd, name.c_str()) != 0)
        throw fail(errno);
}

} // namespace tolvan::ControlServerParams
