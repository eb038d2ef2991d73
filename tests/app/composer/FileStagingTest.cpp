// Attaching files off the main thread: what a file on disk gives (links, FIFOs, folders and files
// over the limit give nothing, and none of them holds the reader), the order and refused names of
// a batch read in the background, and work given up when the composer goes.

#include "app/composer/FileStaging.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/composer/ComposerRules.hpp"
#include "app/fleet/MainQueue.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan;

namespace file_staging_test {

const std::string shotBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

/// A file of `size` bytes that takes no room on disk.
void sparse(const std::string& path, std::uint64_t size) {
    write(path, "");
    std::filesystem::resize_file(path, size);
}

std::size_t filesIn(const std::string& folder) {
    if (!std::filesystem::exists(folder))
        return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

} // namespace file_staging_test

using namespace file_staging_test;

TEST(FileStaging, OnlyARegularFileWithinTheLimitIsTakenAndNothingHoldsTheReader) {
    apptest::TempDir dir;
    const std::string folder = dir.path() + "/drafts";
    const std::string notes = dir.path() + "/notes.txt";
    write(notes, "the schema");
    write(dir.path() + "/shot.png", shotBytes);
    std::filesystem::create_symlink(notes, dir.path() + "/link.txt");
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() + "/folder");
    sparse(dir.path() + "/limit.bin", Attachment::maxBytes);
    sparse(dir.path() + "/over.bin", Attachment::maxBytes + 1);

    struct Case {
        std::string name;
        bool taken;
        std::string type;
        bool image;
    };
    const std::atomic<bool> going{false};
    for (const Case& c : std::vector<Case>{
             {"notes.txt", true, "txt", false},
             {"shot.png", true, "png", true},
             {"limit.bin", true, "bin", false},
             {"link.txt", false, "", false},
             // A FIFO nobody writes to would hold a blocking open for ever.
             {"pipe", false, "", false},
             {"folder", false, "", false},
             {"over.bin", false, "", false},
             {"missing.txt", false, "", false},
         }) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        EXPECT_EQ(FileStaging::attachable(path), c.taken);
        const auto started = std::chrono::steady_clock::now();
        std::optional<Attachment> made = FileStaging::fromFile(path, folder, going);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        ASSERT_EQ(made.has_value(), c.taken);
        if (!made)
            continue;
        EXPECT_EQ(made->name, c.name);
        EXPECT_EQ(made->type, c.type);
        EXPECT_EQ(made->isImage, c.image);
        ASSERT_TRUE(made->localPath);
        // The copy is the draft's own, private, and holds the file's bytes.
        EXPECT_EQ(parentOf(*made->localPath), folder);
        EXPECT_EQ(made->byteCount(), std::filesystem::file_size(path));
        if (made->byteCount() < 1000)
            EXPECT_EQ(made->data(), readFile(path));
        struct stat info {};
        ASSERT_EQ(::stat(made->localPath->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::filesystem::remove(*made->localPath);
    }
    // A raised stop gives nothing and leaves no copy behind.
    const std::atomic<bool> stopped{true};
    EXPECT_FALSE(FileStaging::fromFile(notes, folder, stopped));
    EXPECT_EQ(filesIn(folder), 0u);
}

TEST(FileStaging, BatchesComeBackOnTheMainQueueInTheOrderAskedWithTheRefusedNames) {
    apptest::TempDir dir;
    const std::string folder = dir.path() + "/drafts";
    write(dir.path() + "/a.txt", "first");
    write(dir.path() + "/c.txt", "third");
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
    auto main = std::make_shared<ManualMainQueue>();
    FileStaging staging(main);
    std::vector<FileStaging::Batch> batches;
    const std::thread::id mainThread = std::this_thread::get_id();
    bool everyOnMain = true;
    const auto keep = [&](FileStaging::Batch batch) {
        everyOnMain = everyOnMain && std::this_thread::get_id() == mainThread;
        batches.push_back(std::move(batch));
    };
    staging.read(
        {dir.path() + "/a.txt", dir.path() + "/pipe", dir.path() + "/b.txt", dir.path() + "/c.txt"},
        folder, keep);
    staging.image(shotBytes, folder, keep);
    staging.image("not a picture", folder, keep);
    // Nothing is handed over but on the main queue.
    EXPECT_TRUE(batches.empty());
    ASSERT_TRUE(main->runUntil([&] { return batches.size() == 3; }, 30));
    EXPECT_TRUE(everyOnMain);

    ASSERT_EQ(batches[0].made.size(), 2u);
    EXPECT_EQ(batches[0].made[0].name, "a.txt");
    EXPECT_EQ(batches[0].made[0].data(), "first");
    EXPECT_EQ(batches[0].made[1].name, "c.txt");
    EXPECT_EQ(batches[0].refused, (std::vector<std::string>{"pipe", "b.txt"}));
    // The refused names read as the composer's message line says them.
    EXPECT_EQ(
        Composer::stage({}, batches[0].made, batches[0].refused).problem,
        std::optional<std::string>("Couldn't attach pipe, b.txt. Files can be up to 100 MB."));
    ASSERT_EQ(batches[1].made.size(), 1u);
    EXPECT_EQ(batches[1].made[0].name, "image.png");
    EXPECT_TRUE(batches[1].made[0].isImage);
    EXPECT_TRUE(batches[2].made.empty());
}

TEST(FileStaging, WorkTheComposerNoLongerTakesIsGivenUpAndItsCopiesRemoved) {
    apptest::TempDir dir;
    const std::string folder = dir.path() + "/drafts";
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.path() + "/big" + std::to_string(i) + ".bin");
        sparse(paths.back(), 64ull << 20);
    }
    auto main = std::make_shared<ManualMainQueue>();
    bool delivered = false;
    {
        FileStaging staging(main);
        staging.read(paths, folder, [&](FileStaging::Batch) { delivered = true; });
        // Gone at once: the worker stops within a chunk rather than copying every file.
    }
    // A batch posted just before the end is dropped on the main queue.
    main->runFor(0.2);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(filesIn(folder), 0u);

    // A batch the staging rules leave out of the draft is removed too.
    write(dir.path() + "/a.txt", "first");
    std::optional<Attachment> made =
        FileStaging::fromFile(dir.path() + "/a.txt", folder, std::atomic<bool>{false});
    ASSERT_TRUE(made);
    FileStaging::discard({{*made}, {}});
    EXPECT_EQ(filesIn(folder), 0u);
}
