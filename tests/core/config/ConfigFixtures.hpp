/*
 * Ties a throwaway folder under /tmp to the lifetime of a TempFolder object, and writes and reads
 * files in binary mode so that bytes such as line ends stay as given.
 */
#pragma once
// A private temporary folder per test and small file helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvan::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = "/tmp/tvcfg-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_
        // can take the name only after the call.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // With an error_code, remove_all reports failure through it instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace tolvan::testing
