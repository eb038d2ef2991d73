/*
 * Reads one entry of a worktree by walking from the root one folder descriptor at a time. The path
 * is checked as text first, then the last name is examined without following it, which picks one
 * of three ways: a link gives its target text, a regular file within the limit its content, and
 * anything else only a size and a signature made from its metadata. Failures of system calls leave
 * as exceptions, and the descriptors are closed by their owners on the way out.
 */
#include "core/review/WorktreeFile.hpp"

#include "core/review/RepositoryReview.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvan {

namespace WorktreeFileReading {

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // Two copies would close the same descriptor number twice, the second time perhaps after it
    // was given to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Takes the cause from errno, so it has to be called right after the failing call, before anything
// else can overwrite it.
[[noreturn]] void fail(const std::string& path) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + path);
}

std::vector<std::string> components(const std::string& relative) {
    std::vector<std::string> out;
    if (relative.empty() || relative.front() == '/')
        throw std::invalid_argument("a worktree path must be relative: " + relative);
    std::size_t at = 0;
    // The "<=" gives a trailing slash one more round: for "a/" the second piece starts at 2, is
    // empty and throws. A result therefore holds at least one piece, which read relies on when it
    // takes the last.
    while (at <= relative.size()) {
        std::size_t end = relative.find('/', at);
        if (end == std::string::npos)
            end = relative.size();
        std::string piece = relative.substr(at, end - at);
        if (piece.empty() || piece == "." || piece == "..")
            throw std::invalid_argument("a worktree path leaves its folder: " + relative);
        out.push_back(std::move(piece));
        at = end + 1;
    }
    return out;
}

} // namespace WorktreeFileReading

WorktreeFile WorktreeFile::read(const std::string& root, const std::string& relative,
                                std::int64_t limit) {
    using namespace WorktreeFileReading;
    std::vector<std::string> parts = components(relative);
    const std::string full = root + "/" + relative;
    Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0)
        fail(full);
    // Stops before the last component: "src/a/b.txt" opens src, then a inside it. Each folder is
    // opened relative to the one already held, so renaming a parent meanwhile cannot redirect the
    // walk.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        int next =
            ::openat(folder.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            fail(full);
        ::close(folder.fd);
        // Hands the new descriptor to the owner, which closes it at the next step or on leaving.
        folder.fd = next;
    }
    const std::string& name = parts.back();
    struct stat info {};
    if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        fail(full);
    WorktreeFile out;
    out.size = info.st_size;
    if (S_ISLNK(info.st_mode)) {
        // git stores a link as its target text; following it could read anything on the disk.
        std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
        ssize_t n = ::readlinkat(folder.fd, name.c_str(), target.data(), target.size());
        if (n < 0)
            fail(full);
        // readlinkat adds no terminating zero and returns the length, so the spare bytes are cut
        // off here. The limit does not apply to links.
        target.resize(static_cast<std::size_t>(n));
        out.size = n;
        out.bytes = std::move(target);
        out.signature = reviewHash(out.bytes);
        return out;
    }
    // The change time also moves on a change of mode or owner, so this signature can differ while
    // the content is the same.
    auto statSignature = [&](const struct stat& s) {
        return reviewHash(
            fmt::format("{}:{}.{}:{}", s.st_size, s.st_ctim.tv_sec, s.st_ctim.tv_nsec, s.st_ino));
    };
    if (!S_ISREG(info.st_mode)) {
        out.whole = false;
        out.signature = statSignature(info);
        return out;
    }
    // O_NONBLOCK: a regular file swapped for a pipe after the check must not stall the read.
    Descriptor file(
        ::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0)
        fail(full);
    // Overwrites the earlier result with that of the file actually opened, since the name may have
    // been given to another file in between.
    if (::fstat(file.fd, &info) != 0)
        fail(full);
    out.size = info.st_size;
    // A file of exactly the limit is still read.
    if (!S_ISREG(info.st_mode) || info.st_size > limit) {
        out.whole = false;
        out.signature = statSignature(info);
        return out;
    }
    // Read to the end but keep no more than the limit: a file that grew past it since the
    // check is not shown in part.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(full);
        }
        if (n == 0)
            break;
        // Tested before appending, so the buffer stays within the limit. With a limit of 100000,
        // 65536 bytes held and 40000 more read make 105536: the local buffer is dropped, bytes
        // stays empty and size is at least 105536.
        if (static_cast<std::int64_t>(bytes.size()) + n > limit) {
            out.whole = false;
            out.size =
                std::max<std::int64_t>(out.size, static_cast<std::int64_t>(bytes.size()) + n);
            out.signature = statSignature(info);
            return out;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // The count of bytes read replaces the earlier size, as the file may have changed since. Size
    // and hash are both taken before the buffer is moved away.
    out.size = static_cast<std::int64_t>(bytes.size());
    out.signature = reviewHash(bytes);
    out.bytes = std::move(bytes);
    return out;
}

} // namespace tolvan
