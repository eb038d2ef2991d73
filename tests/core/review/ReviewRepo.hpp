#pragma once
// A git repository in a private temporary folder for review tests: git runs as a child process
// with an argument list (no shell), and files are written byte for byte.

#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace reviewrepo {

/// A private folder, removed with everything in it.
class Folder {
public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvan-review-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// Runs git in `folder` with the arguments; its standard output, or a failed assertion.
inline std::string git(const std::string& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"git", "-C", folder};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tolvan::Process process("/usr/bin/env", argv);
    process.setStandardOutput(tolvan::Process::Output::pipe);
    process.setStandardError(tolvan::Process::Output::null);
    process.start();
    std::string out = process.readAllOutput();
    int status = process.wait();
    EXPECT_EQ(status, 0) << "git " << ::testing::PrintToString(arguments);
    return out;
}

/// A repository with a "main" branch and a committer, in a folder of its own.
class Repo {
public:
    Repo() : root_(folder_.path() + "/repo") {
        std::filesystem::create_directories(root_);
        git({"init", "-q", "-b", "main"});
        git({"config", "user.email", "t@example.com"});
        git({"config", "user.name", "T"});
        git({"config", "commit.gpgsign", "false"});
    }
    const std::string& root() const { return root_; }
    /// A sibling folder of the repository, for linked worktrees and files outside it.
    std::string beside(const std::string& name) const { return folder_.path() + "/" + name; }
    std::string git(const std::vector<std::string>& arguments) const {
        return reviewrepo::git(root_, arguments);
    }
    void write(const std::string& path, const std::string& bytes) const {
        std::filesystem::path full = std::filesystem::path(root_) / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
    }
    void commitAll(const std::string& message) const {
        git({"add", "-A"});
        git({"commit", "-q", "-m", message});
    }

private:
    Folder folder_;
    std::string root_;
};

} // namespace reviewrepo
