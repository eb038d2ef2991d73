/*
 * Exercises the on-disk cache of files fetched from other machines: storing, looking up,
 * downloading in pieces and trimming. The tests work on real files in a temporary folder, to which
 * the fixture redirects the Attachments directory. A copy is named after its machine and the
 * SHA-256 of its content, with a JSON record beside it, and that digest is checked both when
 * storing and when looking up. Downloads run against small fake sources, and the refusals are
 * mostly compared by their exact error text.
 */
#include "core/records/ArtifactCache.hpp"

#include "TempFolder.hpp"
#include "core/records/Attachments.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Files.hpp"

using namespace tolvan;
namespace fs = std::filesystem;

namespace {

using Error = AttachmentTransferError;

class ArtifactCacheTest : public ::testing::Test {
protected:
    void SetUp() override { Attachments::setDirectoryOverride(folder.path() + "/a"); }
    // The override outlives the fixture object, so it has to be cleared, or later code would be
    // pointed at a folder that is already deleted.
    void TearDown() override { Attachments::setDirectoryOverride(std::nullopt); }

    std::vector<std::string> cacheNames() const {
        std::vector<std::string> out;
        if (fs::exists(Attachments::cacheDirectory()))
            for (const auto& e : fs::directory_iterator(Attachments::cacheDirectory()))
                out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to allow comparison with
        // a literal list.
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempFolder folder;
    Date now = Date(std::chrono::seconds(1741064767));
};

// A call that does not throw gives "no error", so a missing refusal shows up as a plain text
// mismatch.
std::string reason(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A source that serves `content` but may misbehave.
Attachments::FetchPiece serve(std::string content, std::int64_t extra = 0,
                              std::vector<std::int64_t>* asked = nullptr) {
    return [content, extra, asked](std::int64_t offset, std::int64_t length) {
        if (asked)
            asked->push_back(length);
        // With extra = 1, a request for 4 bytes at offset 0 gets 5. The cap at the content size
        // keeps the last piece within the string.
        std::int64_t end = std::min<std::int64_t>(offset + length + extra, content.size());
        return Attachments::FetchedPiece{content.substr(offset, end - offset),
                                         static_cast<std::int64_t>(content.size())};
    };
}

} // namespace

TEST_F(ArtifactCacheTest, StoresVerifiedCopiesAndLooksThemUp) {
    const std::string id = Attachments::sha256("payload");
    std::string path = Attachments::cacheStore("../host", id, "payload", now);
    // The "../" of the machine name does not reach the file name, so the copy stays inside the
    // cache directory. The JSON record keeps the name as given.
    EXPECT_EQ(path, Attachments::cacheDirectory() + "/host-" + id);
    EXPECT_EQ(Attachments::cachePath("../host", id), path);
    EXPECT_EQ(Attachments::cacheData("../host", id), "payload");
    JSON record = JSON::parse(readFile(path + ".json"));
    EXPECT_EQ(record.intMember("bytes"), 7);
    EXPECT_EQ(*record.stringMember("machine"), "../host");

    // Altered on disk: treated as absent and removed with its record.
    { std::ofstream(path) << "changed"; }
    // "changed" has seven bytes like "payload", so the size alone would not reveal the change; the
    // digest does.
    EXPECT_FALSE(Attachments::cachePath("../host", id));
    EXPECT_FALSE(fs::exists(path + ".json"));

    const std::string empty = Attachments::sha256("");
    EXPECT_EQ(fs::file_size(Attachments::cacheStore("m", empty, "", now)), 0u);
    EXPECT_EQ(reason([&] { Attachments::cacheStore("m", std::string(64, 'a'), "x", now); }),
              "file digest mismatch: expected " + std::string(64, 'a') + ", got " +
                  Attachments::sha256("x"));
    for (const std::string& name : cacheNames())
        EXPECT_FALSE(name.starts_with(".")) << name;
}

TEST_F(ArtifactCacheTest, DownloadsFollowTheTransferRules) {
    const std::string content = "0123456789";
    const std::string id = Attachments::sha256(content);
    std::vector<std::int64_t> asked;
    EXPECT_NO_THROW(Attachments::cacheStore("m", id, 0, now, serve(content, 0, &asked)));
    // A piece size of 0 is raised to 1, so ten bytes take ten requests.
    EXPECT_EQ(asked.size(), 10u);
    EXPECT_EQ(asked.front(), 1);

    EXPECT_EQ(reason([&] { Attachments::cacheStore("m", id, 4, now, serve(content, 1)); }),
              "invalid attachment transfer: chunk exceeds 4 bytes");
    int calls = 0;
    // The first reply reports a total of 10 and the second 11, which is enough to be refused.
    auto growing = [&](std::int64_t offset, std::int64_t) {
        return Attachments::FetchedPiece{std::string(1, content[offset]), 10 + calls++};
    };
    EXPECT_EQ(reason([&] { Attachments::cacheStore("m", id, 4, now, growing); }),
              "invalid attachment transfer: artifact must report a stable total size");
    // Offsets 0 to 2 yield one byte each, then nothing comes although 10 were promised. Without a
    // refusal the download would ask for offset 3 for ever.
    auto stalls = [&](std::int64_t offset, std::int64_t) {
        return Attachments::FetchedPiece{offset < 3 ? content.substr(offset, 1) : "", 10};
    };
    EXPECT_EQ(reason([&] { Attachments::cacheStore("m", id, 4, now, stalls); }),
              "invalid attachment transfer: artifact made no progress");
    auto huge = [&](std::int64_t, std::int64_t) {
        // The reported total is one byte above the limit, so a single delivered byte is enough for
        // the refusal.
        return Attachments::FetchedPiece{"x", 104857601};
    };
    EXPECT_EQ(reason([&] { Attachments::cacheStore("m", id, 4, now, huge); }),
              "file is 104857601 bytes; Tolvan accepts up to 104857600 bytes");
    std::atomic<bool> cancelled{true};
    EXPECT_THROW(Attachments::cacheStore("m", id, 4, now, serve(content), &cancelled),
                 std::system_error);
    // No failed download leaves a file behind.
    EXPECT_EQ(cacheNames(), (std::vector<std::string>{"m-" + id, "m-" + id + ".json"}));

    Attachments::CacheWriter big("m", id, 8000000, now);
    // The requested 8000000 is lowered to the upper bound of 4 MiB.
    EXPECT_EQ(big.chunkBytes(), 4194304);
}

TEST_F(ArtifactCacheTest, TrimsLeastRecentlyUsedFirst) {
    fs::create_directories(Attachments::cacheDirectory());
    auto sparse = [&](const std::string& name, std::int64_t size, Date used) {
        std::string path = Attachments::cacheDirectory() + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        // Sets the length without writing data, so 300 MiB files cost hardly any time or disk
        // space.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        { std::ofstream(path + ".json") << "{}"; }
        // The modification time stands for the last use. It is set last because changing the
        // file's length would update it again.
        fs::last_write_time(path, std::chrono::file_clock::from_sys(used));
    };
    const std::int64_t mib = 1 << 20;
    sparse("m-yesterday", 300 * mib, now - std::chrono::hours(24));
    sparse("m-today", 300 * mib, now);
    std::string tenMiB(10 * mib, 'z');
    // Storing brings the total to 610 MiB and sets off the trimming; dropping the oldest file with
    // its record leaves 310.
    Attachments::cacheStore("m", Attachments::sha256(tenMiB), tenMiB, now);
    std::vector<std::string> names = cacheNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "m-yesterday"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "m-yesterday.json"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "m-today"), 1);
}
