#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/tvXXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t entriesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

} // namespace

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoSibling) {
    TempDir dir;
    std::string path = dir.path + "/state.json";
    tolvan::writeFileAtomically(path, "first");
    tolvan::writeFileAtomically(path, "second, longer");
    EXPECT_EQ(tolvan::readFile(path), "second, longer");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(entriesIn(dir.path), 1u);
}

TEST(Files, PrivateFilesAndFoldersAreOwnerOnlyWhateverTheUmask) {
    TempDir dir;
    tolvan::ScopedUmask loose(0);
    std::string path = dir.path + "/a/b/secret";
    tolvan::writePrivateFileAtomically(path, "key");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.path + "/a"), 0700u);
    EXPECT_EQ(modeOf(dir.path + "/a/b"), 0700u);
}

TEST(Files, FailuresNameThePath) {
    TempDir dir;
    std::string path = dir.path + "/missing/file";
    try {
        tolvan::writeFileAtomically(path, "x");
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
    }
    EXPECT_THROW(tolvan::readFile(path), std::system_error);
}

TEST(Files, ExecutableTest) {
    TempDir dir;
    std::string plain = dir.path + "/plain", tool = dir.path + "/tool";
    tolvan::writeFileAtomically(plain, "x", 0644);
    tolvan::writeFileAtomically(tool, "x", 0755);
    EXPECT_FALSE(tolvan::isExecutableFile(plain));
    EXPECT_TRUE(tolvan::isExecutableFile(tool));
    EXPECT_FALSE(tolvan::isExecutableFile(dir.path)); // a folder is not a program
    EXPECT_FALSE(tolvan::isExecutableFile(""));
    EXPECT_TRUE(tolvan::fileExists(plain));
    EXPECT_FALSE(tolvan::fileExists(dir.path + "/none"));
}
