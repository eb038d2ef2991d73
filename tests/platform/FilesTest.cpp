#include "platform/Files.hpp"

#include "platform/Random.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// What the fsync below saw of folders, and the folder it is told to fail for.
struct FolderSyncs {
    std::mutex mutex;
    std::vector<std::string> flushed; // guarded by mutex
    std::string failing;              // guarded by mutex: fsync of this folder fails with EIO
};

FolderSyncs& folderSyncs() {
    static FolderSyncs syncs;
    return syncs;
}

} // namespace

// This program's own fsync, which the platform code calls instead of the C library's: it notes
// every folder flushed and can fail for one, the only way to see flushes or make one fail
// without a crashing disk. Everything else goes straight to the kernel.
extern "C" int fsync(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::error_code ignored;
        std::string path =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
        FolderSyncs& syncs = folderSyncs();
        std::lock_guard guard(syncs.mutex);
        syncs.flushed.push_back(path);
        if (path == syncs.failing) {
            errno = EIO;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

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

/// Clears what fsync noted, and makes it fail for `failing` (none when empty) until the next call.
void watchFolderSyncs(const std::string& failing = {}) {
    std::lock_guard guard(folderSyncs().mutex);
    folderSyncs().flushed.clear();
    folderSyncs().failing = failing;
}

std::vector<std::string> flushedFolders() {
    std::lock_guard guard(folderSyncs().mutex);
    return folderSyncs().flushed;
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

TEST(Files, EveryFolderCreatedOnTheWayIsFlushed) {
    TempDir dir;
    watchFolderSyncs();
    tolvan::writePrivateFileAtomically(dir.path + "/a/b/secret", "key");
    std::vector<std::string> flushed = flushedFolders();
    // The entry of each new folder lives in its parent; the renamed file lives in a/b.
    for (std::string folder : {dir.path, dir.path + "/a", dir.path + "/a/b"})
        EXPECT_NE(std::find(flushed.begin(), flushed.end(), folder), flushed.end()) << folder;
}

TEST(Files, AFolderThatCannotBeFlushedFailsTheWrite) {
    TempDir dir;
    watchFolderSyncs(dir.path);
    try {
        tolvan::writeFileAtomically(dir.path + "/state.json", "x");
        ADD_FAILURE() << "a write whose rename may not survive a crash reported success";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
        EXPECT_NE(std::string(error.what()).find(dir.path + "/state.json"), std::string::npos);
    }
    EXPECT_THROW(tolvan::createDirectories(dir.path + "/new"), std::system_error);
    watchFolderSyncs();
}

TEST(Files, SiblingsLeftByDeadWritersGoOnTheNextWrite) {
    TempDir dir;
    std::string path = dir.path + "/state.json";
    auto make = [](const std::string& file) { std::ofstream(file) << "half-written"; };
    std::string stale = path + ".tmp-" + tolvan::randomUUID();
    std::string live = path + ".tmp-" + tolvan::randomUUID();
    std::string otherTarget = dir.path + "/other.json.tmp-" + tolvan::randomUUID();
    std::string notOurs = path + ".tmp-notes";
    for (const std::string& file : {stale, live, otherTarget, notOurs})
        make(file);
    // A writer still at work holds a lock on its sibling.
    int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    tolvan::writeFileAtomically(path, "whole");
    EXPECT_EQ(tolvan::readFile(path), "whole");
    EXPECT_FALSE(tolvan::fileExists(stale));
    EXPECT_TRUE(tolvan::fileExists(live));
    EXPECT_TRUE(tolvan::fileExists(otherTarget));
    EXPECT_TRUE(tolvan::fileExists(notOurs));
    ::close(held); // the writer died: its sibling is stale now
    tolvan::writeFileAtomically(path, "again");
    EXPECT_FALSE(tolvan::fileExists(live));
}

TEST(Files, StaleSiblingsOfAnyFileGoWhenTheFolderIsSwept) {
    // At start-up nobody knows which files were being written when a writer was killed: every
    // unlocked sibling in the folder goes, whatever its file.
    TempDir dir;
    auto make = [](const std::string& file) { std::ofstream(file) << "half-written"; };
    std::string stale = dir.path + "/answers-1f.json.tmp-" + tolvan::randomUUID();
    std::string otherStale = dir.path + "/receipt.json.tmp-" + tolvan::randomUUID();
    std::string live = dir.path + "/state.json.tmp-" + tolvan::randomUUID();
    std::string notOurs = dir.path + "/state.json.tmp-notes";
    std::string nameless = dir.path + "/.tmp-" + tolvan::randomUUID();
    for (const std::string& file : {stale, otherStale, live, notOurs, nameless})
        make(file);
    int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(tolvan::removeStaleTemporaries(dir.path), 2u);
    EXPECT_FALSE(tolvan::fileExists(stale));
    EXPECT_FALSE(tolvan::fileExists(otherStale));
    EXPECT_TRUE(tolvan::fileExists(live));
    EXPECT_TRUE(tolvan::fileExists(notOurs));
    EXPECT_TRUE(tolvan::fileExists(nameless));
    ::close(held);
    EXPECT_EQ(tolvan::removeStaleTemporaries(dir.path + "/missing"), 0u);
}

TEST(Files, ConcurrentWritersOfOneFileNeverRemoveEachOthersSiblings) {
    TempDir dir;
    std::string path = dir.path + "/state.json";
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i) {
                try {
                    tolvan::writeFileAtomically(path, "writer " + std::to_string(w));
                } catch (const std::system_error&) {
                    ++failures;
                }
            }
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(tolvan::readFile(path).rfind("writer ", 0), 0u);
    EXPECT_EQ(entriesIn(dir.path), 1u);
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
