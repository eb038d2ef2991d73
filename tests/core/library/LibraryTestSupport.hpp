/*
 * Provides a scratch folder that lives as long as its object, a reader for whole files and a clock
 * whose readings never repeat.
 */
#pragma once
// A private temporary folder per test and a clock the test moves by hand.

#include "agentkit/JSON.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace tolvan::library_test {

class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tolvan-library-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // The counter separates objects within one process, but a process id can come round again,
        // so leftovers under the same name are cleared first.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken away permissions, which would stop the removal. Errors go to a
        // code because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    std::string path() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A clock that advances one second on every reading.
struct TickingClock {
    // Shared, so a copy handed to a store continues the same sequence: 1700000000, then
    // 1700000001.
    std::shared_ptr<std::atomic<long long>> seconds =
        std::make_shared<std::atomic<long long>>(1700000000);
    Date operator()() const { return Date(std::chrono::seconds((*seconds)++)); }
};

} // namespace tolvan::library_test
