#pragma once
// Files the system writes: whole, flushed, renamed into place; private ones never readable by
// another user, not even for an instant.

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// Sets the process umask for the lifetime of the object and restores it afterwards. The umask
/// is process-wide, so every ScopedUmask in the process takes one lock: two of them never
/// interleave. Hold it only around the call that creates the file.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    mode_t previous_;
};

/// Writes `bytes` to `path` so that a crash at any instant leaves either the old file or the new
/// one: a sibling ("<path>.tmp-<uuid>") is written, flushed (fsync) and renamed over the path,
/// then the folder is flushed. The new file gets `mode` exactly. Siblings that earlier writers of
/// the same path left behind when they died are removed; those of live writers are kept. Throws
/// std::system_error naming the path, also when the folder cannot be flushed (the new file may
/// then be in place but is not yet safe from a crash).
void writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

/// Removes every temporary sibling ("<name>.tmp-<uuid>") in the folder whose writer holds no
/// lock on it (it died between writing and renaming), whatever file it was for; siblings of live
/// writers are kept. Returns how many were removed; a missing folder removes nothing. Never
/// throws.
std::size_t removeStaleTemporaries(const std::string& folder);

/// writeFileAtomically with mode 0600, after creating missing parent folders with mode 0700.
void writePrivateFileAtomically(const std::string& path, std::string_view bytes);

/// Creates the folder and any missing parents; new folders get `mode` (existing ones are left
/// as they are), and the folder holding each new one is flushed so it survives a crash. Throws
/// std::system_error.
void createDirectories(const std::string& path, mode_t mode = 0755);

/// The whole content of the file. Throws std::system_error.
std::string readFile(const std::string& path);

/// True when `path` names a regular file (after symbolic links) that this user may execute.
bool isExecutableFile(const std::string& path);

/// The folder part of `path`: "." when it has no slash, "/" for a file at the root.
std::string parentOf(const std::string& path);

/// True when anything exists at `path` (a dangling symbolic link counts).
bool fileExists(const std::string& path);

/// Moves a file that can no longer be read out of the way, to "<path>.damaged-<UTC time>" (with
/// "-2", "-3"... when that name is taken), together with its `siblings` (suffixes of files that
/// belong to it, such as a database's "-wal"), which take the same new name with their suffix.
/// Its bytes are kept for whoever wants to look into them, and the path is free for a new file.
/// The new name; nothing when the file could not be moved (a sibling that could not be moved
/// puts the file back, so a new file never starts beside an old one's leftovers).
std::optional<std::string> setAsideDamaged(const std::string& path,
                                           std::initializer_list<const char*> siblings = {});

} // namespace tolvan
