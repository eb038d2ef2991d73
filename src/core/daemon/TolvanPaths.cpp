/*
 * Works out the data directory and the two socket paths from environment variables, with defaults
 * under the home directory, and derives a short identity for a binary from its file status. Both
 * socket defaults build on directory(), so moving the data directory moves them too unless they
 * have their own variable.
 */
#include "core/daemon/TolvanPaths.hpp"

#include "platform/Environment.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan {

namespace {

std::optional<std::string> setting(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so the default applies.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// With "/srv" as working directory, "data/" becomes "/srv/data"; "/" stays "/". Parts such as ".."
// are kept.
std::string absolute(std::string path) {
    if (path.empty() || path.front() != '/') {
        char cwd[4096];
        std::string base = ::getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) : "/";
        path = base + (base.ends_with('/') ? "" : "/") + path;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string TolvanPaths::directory() {
    if (auto value = setting("TOLVAN_DATA_DIR"))
        return absolute(*value);
    return homeDirectory() + "/.config/tolvan";
}

std::string TolvanPaths::daemonSocket() {
    if (auto value = setting("TOLVAND_SOCKET"))
        return *value;
    return directory() + "/tolvand.sock";
}

std::string TolvanPaths::appSocket() {
    if (auto value = setting("TOLVAN_APP_SOCKET"))
        return *value;
    return directory() + "/app.sock";
}

std::optional<std::string> binaryIdentity(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Whole seconds toward zero, also before 1970 (where the system's seconds round down).
    long long seconds = static_cast<long long>(info.st_mtim.tv_sec);
    // A time of -1.5 s is stored as -2 s plus 500000000 ns, and becomes -1 here.
    if (seconds < 0 && info.st_mtim.tv_nsec > 0)
        seconds += 1;
    return fmt::format("{}-{}", static_cast<long long>(info.st_size), seconds);
}

} // namespace tolvan
