/*
 * Offers bounded whole-file reads, an existence test and folder listings, all reporting failure
 * through an empty or false result.
 */
#include "core/records/RecordFiles.hpp"

#include "agentkit/RecordFile.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace tolvan::records {

std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
    detail::FileHandle handle;
    FileStat stat;
    if (detail::openRegularFile(path, handle, stat) != detail::OpenResult::opened)
        return std::nullopt;
    // The size is checked before any content is read, so an oversized file costs no memory. A file
    // of exactly `limit` bytes is accepted.
    if (stat.size > limit)
        return std::nullopt;
    detail::ReadBuffer buffer;
    if (!buffer.readFrom(handle.get(), 0, static_cast<std::size_t>(stat.size)))
        return std::nullopt;
    return std::string(buffer.view());
}

// A dangling link counts as missing, because stat looks at the target.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace tolvan::records
