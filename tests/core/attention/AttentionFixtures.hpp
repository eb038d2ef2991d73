/*
 * Makes a uniquely named directory on construction, hands out paths inside it as plain strings,
 * and deletes the whole tree on destruction.
 */
#pragma once
// Small helpers shared by the attention tests: a private temporary folder removed at the end.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tolvan::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-att-XXXXXX");
        // mkdtemp rewrites the six X characters in place, so the pattern must be a writable string
        // and is stored only after success.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Removal fails on a folder whose owner rights a test took away, so they are added back
        // first. Errors are dropped because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same directory a second time, while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace tolvan::testing
