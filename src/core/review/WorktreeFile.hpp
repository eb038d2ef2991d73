#pragma once
// Reading a file that git lists inside a worktree, without ever leaving the worktree or waiting
// on it: no path component is followed through a symbolic link, a link is read as git stores it
// (its target text), anything that is not a regular file or a link (a pipe, a device, a socket)
// is never opened for reading, and only a bounded prefix of a large file is kept in memory.

#include <cstdint>
#include <string>

namespace tolvan {

struct WorktreeFile {
    /// The file's bytes, or its link target; empty when it is not kept (see `whole`).
    std::string bytes;
    /// The size the file had when it was read.
    std::int64_t size = 0;
    /// False when `bytes` is not the whole content: the file is over the limit, or it is
    /// neither a regular file nor a link.
    bool whole = true;
    /// 16 hexadecimal digits that change when the content does: the hash of the whole content
    /// for a file within the limit, else of its size, change time and inode.
    std::string signature;

    /// Reads `relative` (as git lists it: no leading slash, no "." or ".." component) under
    /// `root`, keeping at most `limit` bytes. Throws std::system_error when a folder on the way
    /// or the file cannot be opened or read (for example when it was removed meanwhile), and
    /// std::invalid_argument for a path that would leave the root.
    static WorktreeFile read(const std::string& root, const std::string& relative,
                             std::int64_t limit);
};

} // namespace tolvan
