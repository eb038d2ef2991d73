#pragma once
// Reading and writing the configuration file's bytes. Internal to the configuration module.

#include <string>
#include <string_view>

namespace tolvan {

/// The configuration file's text, or why there is none.
struct ConfigFileText {
    enum State { missing, unreadable, readable };
    State state = missing;
    std::string text;    ///< the file's UTF-8 text when state is readable
    std::string problem; ///< one sentence when state is unreadable
};

/// Reads the whole file. Only a file that does not exist is missing; one that exists but cannot
/// be read (permissions, not a regular file) or is not UTF-8 is unreadable, with a problem.
ConfigFileText readConfigFile(const std::string& path);

/// The file a write to `path` must replace: `path` itself, or, when it is a symbolic link (or a
/// chain of them), the file the last link names, so the links stay as the user made them. A
/// relative link target is read from the link's own folder. Throws std::system_error (ELOOP)
/// for a chain longer than 40 links.
std::string configWriteTarget(const std::string& path);

/// Writes the bytes to the path atomically (platform writeFileAtomically): the whole text goes to
/// a new sibling file, flushed and renamed over the path, so a reader (or a crash at any instant)
/// sees either the old file or the new one. A path that is a symbolic link keeps the link: the
/// file it names is the one replaced (configWriteTarget). Missing folders are created with mode
/// 0700; a new file gets mode 0600, an existing one keeps its mode. Throws std::system_error on
/// failure, leaving the file as it was.
void writeConfigFile(const std::string& path, std::string_view bytes);

/// An exclusive advisory lock (flock) on a lock file beside the configuration file's write target
/// ("config.toml.lock", mode 0600, created with its folders when missing), held for the object's
/// lifetime. Every writer of the file (the daemon, the app, the command line) reads, changes and
/// rewrites the file under it, so two writers of different settings never lose each other's
/// change. Blocks until the lock is free; throws std::system_error when the lock file cannot be
/// opened or locked.
class ConfigFileLock {
public:
    explicit ConfigFileLock(const std::string& path);
    ~ConfigFileLock();
    ConfigFileLock(const ConfigFileLock&) = delete;
    ConfigFileLock& operator=(const ConfigFileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace tolvan
