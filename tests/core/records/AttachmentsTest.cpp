/*
 * Drives the attachment store through its static functions: name and digest helpers, chunked
 * uploads, stored artifacts, pasted files and the limits on them. An upload runs from beginUpload
 * through appendChunk, whose receipts carry the acknowledged offset, to finalizeUpload, which
 * yields a reference that resolve accepts. The fixture points the store at a folder of its own for
 * the length of a test, and a fixed time is passed to the calls that take one, so expiry and file
 * names follow the test. Refusals are checked as values: failure() runs a call and hands back the
 * error case it threw.
 */
#include "core/records/Attachments.hpp"

#include "TempFolder.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace tolvan;
namespace fs = std::filesystem;

namespace {

using Error = AttachmentTransferError;

// Every test gets its own attachments folder.
class AttachmentsTest : public ::testing::Test {
protected:
    // The "attachments" folder is named here but not created, so the store has to make it and its
    // subfolders itself. The permission checks in the tests depend on that.
    void SetUp() override { Attachments::setDirectoryOverride(folder.path() + "/attachments"); }
    // The override is static state of Attachments and would carry over into the next test.
    // TearDown runs before the fixture's members are destroyed, so the store stops pointing at the
    // folder while it still exists.
    void TearDown() override { Attachments::setDirectoryOverride(std::nullopt); }

    test::TempFolder folder;
    Date now = Date(std::chrono::seconds(1741064767)); // 2025-03-04T05:06:07Z
};

// Returns the error's value rather than a yes or no, so a test can compare the case together with
// its fields. When f returns normally the test is marked failed and a stand-by InvalidTransfer is
// returned, so the caller's comparison still has a value; exceptions of other types pass through.
template <typename F> Error::Case failure(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.value();
    }
    ADD_FAILURE() << "no AttachmentTransferError";
    return Error::InvalidTransfer{"none"};
}

// The mask drops the file type bits that stat puts beside the permissions: a regular file with
// mode 0100600 gives 0600, which can be compared with the literals in the tests.
mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// A ".part" file of `size` bytes that takes no room on disk.
void sparsePart(const std::string& name, std::int64_t size) {
    // Does nothing when the folder is already there, so a test may call this before or after its
    // first upload.
    fs::create_directories(Attachments::stagingDirectory());
    std::string path = Attachments::stagingDirectory() + "/" + name + ".part";
    // Opened without O_TRUNC because ftruncate sets the length either way. Calling again with the
    // same name resizes the file: the budget test takes "held" from 1073741000 to 1073741824 bytes
    // like this.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    // The ASSERT macros need a function that returns void, and a failure leaves this helper but
    // not the test that called it.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

} // namespace

TEST(AttachmentNames, SafeNamesAndExtensions) {
    // The rows give the rules together: the last path component is kept, each unsuitable character
    // becomes one dash, and leading dots go. Replacement is by whole character, so a composed é,
    // an e with a combining accent and a CR LF pair each give a single dash. The cut keeps the end
    // of the name: "x." plus 79 b's is 81 long, its last 80 start with the dot, and dropping that
    // leaves 79.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"../../notes/Plan B.md", "Plan-B.md"},
        {".env", "env"},
        {"r\u00E9sum\u00E9.pdf", "r-sum-.pdf"},
        {"re\u0301sume\u0301.pdf", "r-sum-.pdf"},
        {"dir/", "dir"},
        {"a/b/", "b"},
        {"...", ""},
        {"///", ""},
        {"", ""},
        {"a\r\nb", "a-b"},
        {std::string(100, 'x'), std::string(80, 'x')},
        // Cut before the dots go: the cut may expose a dot, which must not hide the file.
        {"x." + std::string(79, 'b'), std::string(79, 'b')},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(Attachments::safeName(in), out) << in;
    // Eighty é's take 160 bytes in UTF-8. Getting 80 dashes back shows that the limit of 80 is not
    // applied to the bytes of the input, which would leave 40.
    std::string wide;
    for (int i = 0; i < 80; ++i)
        wide += "\u00E9";
    EXPECT_EQ(Attachments::safeName(wide), std::string(80, '-'));

    // An extension is lower-cased, loses its dots and slashes, and is cut from the front part on:
    // of the 16 letters a to p the first 12 remain.
    EXPECT_EQ(Attachments::safeExtension("PNG"), "png");
    EXPECT_EQ(Attachments::safeExtension("image/png"), "imagepng");
    EXPECT_EQ(Attachments::safeExtension(".tar.gz"), "targz");
    EXPECT_EQ(Attachments::safeExtension("abcdefghijklmnop"), "abcdefghijkl");
}

TEST_F(AttachmentsTest, DigestsAndFolders) {
    // The published digest of empty input also fixes the form of the result: 64 hexadecimal digits
    // in lower case.
    EXPECT_EQ(Attachments::sha256(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::string path = folder.write("f.txt", "hello world");
    // The second argument must not change the digest: 0 and 1 << 30 lie on either side of the
    // file's 11 bytes, and both hash the whole content.
    EXPECT_EQ(Attachments::sha256OfFile(path, 0), Attachments::sha256("hello world"));
    EXPECT_EQ(Attachments::sha256OfFile(path, 1 << 30), Attachments::sha256("hello world"));
    EXPECT_THROW(Attachments::sha256OfFile(folder.path() + "/none", 4), std::system_error);
    EXPECT_EQ(Attachments::stagingDirectory(), folder.path() + "/attachments/staging");
    // Compared as text, so the order of the keys counts too. The later tests take their boundary
    // values from these limits: 104857601 is one byte over the file limit, and 4194304 is the
    // longest piece an artifact is read in.
    EXPECT_EQ(Attachments::limitsJSON().serialized(),
              R"({"cache_bytes":536870912,"max_file_bytes":104857600,"max_files_per_send":10,)"
              R"("max_staged_bytes":1073741824,"max_transfer_chunk_bytes":4194304})");

    // Without the override the root comes from the environment, with the same "attachments" folder
    // below it. TearDown may clear the override a second time without effect.
    Attachments::setDirectoryOverride(std::nullopt);
    ::setenv("TOLVAN_DATA_DIR", folder.path().c_str(), 1);
    EXPECT_EQ(Attachments::artifactDirectory(), folder.path() + "/attachments/artifacts");
    ::unsetenv("TOLVAN_DATA_DIR");
}

TEST_F(AttachmentsTest, UploadInChunksResumeAndFinalize) {
    // The declared size, 12, is the length of "hello world!", which the chunks below add up to.
    // The path in the name and the capitals in the type are there to be cleaned: the final
    // reference says "shot.png" and "png".
    AttachmentUploadReceipt begun =
        Attachments::beginUpload(std::string("u1"), "../shot.png", "PNG", 12, std::nullopt,
                                 std::string("w1:p1"), std::nullopt, now);
    EXPECT_EQ(begun, (AttachmentUploadReceipt{"u1", 0, 12, AttachmentTransferState::waiting,
                                              std::string("w1:p1"), std::nullopt}));
    // The folder and both files of an upload are open to their owner alone, from the moment the
    // upload begins.
    EXPECT_EQ(modeOf(Attachments::stagingDirectory()), 0700u);
    EXPECT_EQ(modeOf(Attachments::metadataPath("u1", ".part")), 0600u);
    EXPECT_EQ(modeOf(Attachments::metadataPath("u1", ".json")), 0600u);

    AttachmentUploadReceipt first = Attachments::appendChunk("u1", 0, "hello ", now);
    EXPECT_EQ(first.acknowledgedBytes, 6);
    EXPECT_EQ(first.state, AttachmentTransferState::uploading);
    // Resuming with another size keeps the stored one and reports what is held.
    AttachmentUploadReceipt resumed = Attachments::beginUpload(
        std::string("u1"), "x", "y", 99, std::nullopt, std::nullopt, std::nullopt, now);
    EXPECT_EQ(resumed.size, 12);
    EXPECT_EQ(resumed.acknowledgedBytes, 6);
    // A chunk that starts below the acknowledged offset came before: whatever it carries,
    // nothing is written and the receipt gives the offset to go on from, even when it reaches
    // past that offset.
    struct Again {
        std::int64_t offset;
        std::string data;
    };
    // The chunk {4, "o wo"} covers bytes 4 to 7, so its last two would be new, yet they are not
    // taken: the client must send them again from offset 6. Offset -1 is treated like the others
    // below 6.
    for (const Again& again : std::vector<Again>{
             {0, "hello "}, {1, "ello"}, {0, "HELLO "}, {4, "o wo"}, {5, "XYZ"}, {-1, "x"}}) {
        AttachmentUploadReceipt told =
            Attachments::appendChunk("u1", again.offset, again.data, now);
        EXPECT_EQ(told.acknowledgedBytes, 6) << again.offset << " " << again.data;
        EXPECT_EQ(told.state, AttachmentTransferState::uploading);
        EXPECT_EQ(told.size, 12);
    }
    EXPECT_EQ(readFile(Attachments::metadataPath("u1", ".part")), "hello ");
    // A gap and a chunk past the upload's size are refused, each saying so.
    struct Refusal {
        std::int64_t offset;
        std::string data;
        Error::Case error;
        std::string message;
    };
    // BadOffset holds the offset wanted and then the one given. TooLarge holds the size the upload
    // would have reached, 6 + 7 = 13, not the length of the chunk.
    std::vector<Refusal> refusals{
        {8, "x", Error::BadOffset{6, 8}, "upload offset 8 does not match acknowledged offset 6"},
        {6, "world!!", Error::TooLarge{13},
         "file is 13 bytes; Tolvan accepts up to 104857600 bytes"},
    };
    for (const Refusal& r : refusals) {
        const Error::Case error =
            failure([&] { Attachments::appendChunk("u1", r.offset, r.data, now); });
        EXPECT_EQ(error, r.error) << r.offset;
        EXPECT_STREQ(Error(error).what(), r.message.c_str()) << r.offset;
    }
    // The refusals moved nothing, so the upload goes on from 6 to 8 and then to 12. It turns ready
    // when the acknowledged bytes reach the declared size.
    EXPECT_EQ(Attachments::acknowledgedBytes("u1"), 6);
    EXPECT_EQ(Attachments::appendChunk("u1", 6, "wo", now).acknowledgedBytes, 8);
    EXPECT_EQ(Attachments::appendChunk("u1", 8, "rld!", now).state, AttachmentTransferState::ready);

    std::string digest = Attachments::sha256("hello world!");
    // A wrong digest refuses the request but keeps the upload: the next finalize, with the right
    // digest, succeeds on the same bytes.
    EXPECT_EQ(failure([&] { Attachments::finalizeUpload("u1", std::string(64, 'a'), now); }),
              (Error::Case{Error::DigestMismatch{std::string(64, 'a'), digest}}));
    // A client may send its digest in capitals; the stored identifier stays in lower case. The
    // cast matters because std::toupper is undefined for negative char values.
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    StagedAttachmentReference reference = Attachments::finalizeUpload("u1", upper, now);
    EXPECT_EQ(reference.artifactID, digest);
    EXPECT_EQ(reference.name, "shot.png");
    EXPECT_EQ(reference.type, "png");
    EXPECT_EQ(reference.size, 12);
    EXPECT_EQ(reference.path, Attachments::artifactDirectory() + "/" + digest + "-shot.png");
    EXPECT_EQ(reference.destinationPane, "w1:p1");
    EXPECT_EQ(readFile(reference.path), "hello world!");
    EXPECT_EQ(modeOf(reference.path), 0600u);
    // Finalizing again gives the same reference, so a client that lost the first answer can simply
    // ask once more.
    EXPECT_EQ(Attachments::finalizeUpload("u1", std::nullopt, now), reference);
    EXPECT_EQ(Attachments::resolve(reference), reference.path);
    EXPECT_EQ(StagedAttachmentReference::decode(reference.encode()), reference);
}

TEST_F(AttachmentsTest, ConcurrentCopiesOfOneChunkAreStoredOnce) {
    // Clients retry chunks after a time-out, so copies of one chunk can arrive together: exactly
    // one is written and every other is told what is held, whatever it carries.
    for (int round = 0; round < 20; ++round) {
        // A fresh identifier per round makes each race start from an upload with no bytes in it.
        std::string id = "race" + std::to_string(round);
        // Eight bytes are declared for a chunk of four, so a second copy would still fit and would
        // show as 8 acknowledged bytes instead of being refused for its size.
        Attachments::beginUpload(id, "r.bin", "bin", 8, std::nullopt, std::nullopt, std::nullopt,
                                 now);
        std::vector<std::thread> senders;
        std::atomic<int> refused{0};
        std::atomic<int> toldFour{0};
        for (int i = 0; i < 16; ++i)
            senders.emplace_back([&, i] {
                // An exception that leaves a thread's function ends the whole process, so refusals
                // are caught and counted here, then checked after the join.
                try {
                    // One sender carries other bytes of the same length. Whichever chunk comes
                    // first is stored, and all sixteen receipts should say 4.
                    if (Attachments::appendChunk(id, 0, i == 15 ? "ABCD" : "abcd", now)
                            .acknowledgedBytes == 4)
                        ++toldFour;
                } catch (const Error&) {
                    ++refused;
                }
            });
        for (std::thread& sender : senders)
            sender.join();
        ASSERT_EQ(Attachments::acknowledgedBytes(id), 4) << round;
        std::string stored = readFile(Attachments::metadataPath(id, ".part"));
        // The file must hold one sender's chunk whole, not a mixture of the two. Which one wins
        // depends on the scheduling, so both are accepted.
        EXPECT_TRUE(stored == "abcd" || stored == "ABCD") << round << " " << stored;
        EXPECT_EQ(refused, 0) << round;
        EXPECT_EQ(toldFour, 16) << round;
    }
}

TEST_F(AttachmentsTest, UploadFailuresLeaveTheUploadInPlace) {
    Attachments::beginUpload(std::string("short"), "a.txt", "txt", 5, std::nullopt, std::nullopt,
                             std::nullopt, now);
    Attachments::appendChunk("short", 0, "abc", now);
    // Finalizing too early reports the size needed, 5, and the bytes held, 3. The upload stays as
    // it was and could be continued.
    EXPECT_EQ(failure([&] { Attachments::finalizeUpload("short", std::nullopt, now); }),
              (Error::Case{Error::BadOffset{5, 3}}));
    EXPECT_EQ(Attachments::acknowledgedBytes("short"), 3);

    EXPECT_EQ(failure([&] { Attachments::appendChunk("nope", 0, "x", now); }),
              (Error::Case{Error::MissingUpload{"nope"}}));
    // Cancelling removes the bytes but the identifier is remembered: a later chunk is told of the
    // cancellation, whereas the unknown "nope" above is reported as missing.
    Attachments::cancelUpload("short");
    Error::Case cancelled = failure([&] { Attachments::appendChunk("short", 3, "de", now); });
    EXPECT_STREQ(Error(cancelled).what(), "upload short was cancelled");
    EXPECT_FALSE(fs::exists(Attachments::metadataPath("short", ".part")));

    // An empty upload is ready after one empty chunk.
    Attachments::beginUpload(std::string("zero"), "z", "", 0, std::nullopt, std::nullopt,
                             std::nullopt, now);
    EXPECT_EQ(Attachments::appendChunk("zero", 0, "", now).state, AttachmentTransferState::ready);
    EXPECT_EQ(Attachments::finalizeUpload("zero", std::nullopt, now).size, 0);
}

// Identifiers are the client's text: ones that share a last path component or a safe form are
// uploads of their own, each with its files inside the staging folder, never refused as taken
// by another; one that names no file at all is refused.
TEST_F(AttachmentsTest, IdentifiersThatShareASafeFormAreUploadsOfTheirOwnInsideTheStagingFolder) {
    // "b" and "a/b" share a last component, as do "x", "../../x", "/tmp/x" and "x/", while "a b"
    // and "a-b" share a safe form.
    const std::vector<std::string> ids{"b", "a/b", "x", "../../x", "/tmp/x", "x/", "a b", "a-b"};
    // Beginning, filling and finalizing are separate loops so that all eight uploads exist side by
    // side. Two identifiers that shared a file would then disturb each other and fail a check.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        try {
            Attachments::beginUpload(id, "n" + std::to_string(i), "", 1, std::nullopt, std::nullopt,
                                     std::nullopt, now);
        } catch (const std::exception& error) {
            ADD_FAILURE() << id << ": " << error.what();
        }
        const std::string path = Attachments::metadataPath(id, ".json");
        EXPECT_EQ(parentOf(path), Attachments::stagingDirectory()) << id << " " << path;
        EXPECT_EQ(Attachments::acknowledgedBytes(id), 0) << id;
    }
    // Upload i receives the single byte 'a' + i, so "b" holds "a" and "a/b" holds "b". The digests
    // compared at the end show whether bytes went to the wrong upload.
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Attachments::appendChunk(ids[i], 0, std::string(1, char('a' + i)), now).state,
                  AttachmentTransferState::ready)
            << ids[i];
    for (std::size_t i = 0; i < ids.size(); ++i) {
        StagedAttachmentReference done = Attachments::finalizeUpload(ids[i], std::nullopt, now);
        EXPECT_EQ(done.id, ids[i]);
        EXPECT_EQ(done.sha256, Attachments::sha256(std::string(1, char('a' + i)))) << ids[i];
    }
    // A plain identifier keeps the file names it always had.
    EXPECT_EQ(Attachments::metadataPath("b", ".json"), Attachments::stagingDirectory() + "/b.json");
    for (const char* none : {"..", "...", "///"})
        EXPECT_TRUE(std::holds_alternative<Error::InvalidTransfer>(failure([&] {
            Attachments::beginUpload(std::string(none), "x", "", 1, std::nullopt, std::nullopt,
                                     std::nullopt, now);
        }))) << none;
}

TEST_F(AttachmentsTest, SameContentEndsInOneArtifact) {
    for (const char* id : {"one", "two"}) {
        Attachments::beginUpload(std::string(id), "same.txt", "txt", 3, std::nullopt, std::nullopt,
                                 std::nullopt, now);
        Attachments::appendChunk(id, 0, "abc", now);
    }
    StagedAttachmentReference one = Attachments::finalizeUpload("one", std::nullopt, now);
    // Same bytes and same name lead to the same path, so the second upload's own part file is no
    // longer needed and is removed.
    StagedAttachmentReference two = Attachments::finalizeUpload("two", std::nullopt, now);
    EXPECT_EQ(one.path, two.path);
    EXPECT_FALSE(fs::exists(Attachments::metadataPath("two", ".part")));

    // Begun with the digest of a stored artifact: answered once all bytes are there, unread.
    Attachments::beginUpload(std::string("three"), "same.txt", "txt", 3, Attachments::sha256("abc"),
                             std::nullopt, std::nullopt, now);
    // The bytes have the declared length but other content. Hashing them would end in
    // DigestMismatch, so the success below shows that the declared digest alone found the
    // artifact.
    Attachments::appendChunk("three", 0, "xyz", now);
    EXPECT_EQ(Attachments::finalizeUpload("three", std::nullopt, now).path, one.path);
    EXPECT_TRUE(fs::exists(Attachments::metadataPath("three", ".part")));
}

TEST_F(AttachmentsTest, LimitsAndTheStagingBudget) {
    EXPECT_EQ(failure([&] {
                  Attachments::beginUpload(std::nullopt, "big", "", 104857601, std::nullopt,
                                           std::nullopt, std::nullopt, now);
              }),
              (Error::Case{Error::TooLarge{104857601}}));
    // Exactly the limit is accepted. This upload holds no bytes yet, and its declared 104857600
    // must not count toward the budget, or the 824 bytes validated below would no longer fit.
    Attachments::beginUpload(std::nullopt, "max", "", 104857600, std::nullopt, std::nullopt,
                             std::nullopt, now);
    // 1073741000 + 824 = 1073741824 is exactly the budget and passes; 825 goes one byte over, and
    // the error carries that total, 1073741825.
    sparsePart("held", 1073741000);
    EXPECT_NO_THROW(Attachments::validate(10, 824));
    Error::Case over = failure([&] {
        Attachments::beginUpload(std::nullopt, "x", "", 825, std::nullopt, std::nullopt,
                                 std::nullopt, now);
    });
    EXPECT_EQ(over, (Error::Case{Error::StagingBudgetExceeded{1073741825}}));
    // Pasted files do not count toward the budget, but are refused while it is used up.
    sparsePart("held", 1073741824);
    EXPECT_EQ(failure([&] { Attachments::save("x", "png", std::nullopt, now); }),
              (Error::Case{Error::StagingBudgetExceeded{1073741825}}));
    Error::Case many = failure([&] { Attachments::validate(11, 0); });
    EXPECT_STREQ(Error(many).what(), "11 files selected; Tolvan sends at most 10 at once");
}

TEST_F(AttachmentsTest, AbandonedUploadsExpireAfterADay) {
    Attachments::beginUpload(std::string("old"), "o", "", 10, std::nullopt, std::nullopt,
                             std::nullopt, now);
    Attachments::appendChunk("old", 0, "12345", now);
    sparsePart("orphan", 1000); // no record; its own time is now
    // One hour past the day that an idle upload is kept.
    Date later = now + std::chrono::hours(25);
    // Beginning another upload is what clears out the expired ones. The client of "old" then
    // learns that it was cancelled, not that it never existed.
    Attachments::beginUpload(std::string("new"), "n", "", 1, std::nullopt, std::nullopt,
                             std::nullopt, later);
    EXPECT_FALSE(fs::exists(Attachments::metadataPath("old", ".part")));
    EXPECT_EQ(failure([&] { Attachments::appendChunk("old", 5, "6", later); }),
              (Error::Case{Error::Cancelled{"old"}}));
    EXPECT_EQ(Attachments::stagedBytes(), 1000); // the orphan was written just now
}

TEST_F(AttachmentsTest, ResolveChecksTheFile) {
    StagedAttachmentReference reference = Attachments::snapshotArtifactData("data", "d.txt", "txt");
    EXPECT_EQ(Attachments::resolve(reference), reference.path);
    // Each copy differs from the good reference in one field, so a refusal can only come from that
    // field.
    StagedAttachmentReference outside = reference;
    // The content is the same as the artifact's, so its digest would match. The refusal is about
    // the path, which lies outside the artifacts folder.
    outside.path = folder.write("elsewhere.txt", "data");
    EXPECT_EQ(failure([&] { Attachments::resolve(outside); }),
              (Error::Case{Error::MissingUpload{reference.id}}));
    StagedAttachmentReference waiting = reference;
    waiting.state = AttachmentTransferState::uploading;
    EXPECT_TRUE(std::holds_alternative<Error::MissingUpload>(
        failure([&] { Attachments::resolve(waiting); })));
    // Gives the owner write permission first, so that the overwrite below works whatever mode the
    // artifact was stored with.
    fs::permissions(reference.path, fs::perms::owner_write, fs::perm_options::add);
    folder.write("attachments/artifacts/" + reference.artifactID + "-d.txt", "tampered");
    EXPECT_TRUE(std::holds_alternative<Error::DigestMismatch>(
        failure([&] { Attachments::resolve(reference); })));
}

TEST_F(AttachmentsTest, ArtifactSnapshotsAndPieces) {
    // 6000000 bytes is more than one piece of 4194304, so reading the artifact back takes two
    // calls. The capitals in the extension stay in the name but not in the type.
    std::string source = folder.write("Report.PDF", std::string(6000000, 'r'));
    StagedAttachmentReference a = Attachments::snapshotArtifact(source, std::nullopt, std::nullopt);
    EXPECT_EQ(a.name, "Report.PDF");
    EXPECT_EQ(a.type, "pdf");
    EXPECT_EQ(a.id, a.artifactID);
    EXPECT_EQ(Attachments::snapshotArtifact(source, std::nullopt, std::nullopt), a);
    EXPECT_EQ(modeOf(Attachments::artifactDirectory()), 0700u);
    // The names are collected by a lambda called on the spot, and the loop keeps the returned
    // vector alive. A leading dot would mark a temporary file left by a snapshot.
    for (const std::string& name : [&] {
             std::vector<std::string> out;
             for (const auto& e : fs::directory_iterator(Attachments::artifactDirectory()))
                 out.push_back(e.path().filename().string());
             return out;
         }())
        EXPECT_FALSE(name.starts_with(".")) << "temporary left behind: " << name;

    // Asking for more than the limit gives a full piece, not an error. The second piece holds the
    // rest: 6000000 - 4194304 = 1805696.
    Attachments::ArtifactChunk first = Attachments::artifactChunk(a.id, 0, 10000000);
    EXPECT_EQ(first.data.size(), 4194304u);
    EXPECT_EQ(first.size, 6000000);
    EXPECT_EQ(Attachments::artifactChunk(a.id, 4194304, 10000000).data.size(), 1805696u);
    // Reading exactly at the end, or with a negative length, gives an empty piece. One byte past
    // the end is an error that carries the size and the offset asked for.
    EXPECT_TRUE(Attachments::artifactChunk(a.id, 6000000, 10).data.empty());
    EXPECT_TRUE(Attachments::artifactChunk(a.id, 0, -5).data.empty());
    EXPECT_EQ(failure([&] { Attachments::artifactChunk(a.id, 6000001, 1); }),
              (Error::Case{Error::BadOffset{6000000, 6000001}}));

    std::string plain = folder.write("noext", "x");
    EXPECT_EQ(Attachments::snapshotArtifact(plain, std::nullopt, std::nullopt).type, "bin");
    // An empty name becomes "file" in the path, and an empty type that was given explicitly stays
    // empty. Compare the file above, where no type was given and "bin" was chosen.
    StagedAttachmentReference bytes = Attachments::snapshotArtifactData("b", "", "");
    EXPECT_EQ(lastPathComponent(bytes.path), bytes.artifactID + "-file");
    EXPECT_EQ(bytes.type, "");
    EXPECT_EQ(Attachments::artifactData(bytes.id), "b");

    Error::Case missing = failure([&] { Attachments::artifactChunk("feed", 0, 1); });
    EXPECT_STREQ(Error(missing).what(), "no staged upload feed");
    // The file name starts with the identifier and a dash, as an artifact's does, and still it
    // must not be served as one.
    folder.write("attachments/artifacts/abc-x.json", "{}");
    EXPECT_TRUE(std::holds_alternative<Error::MissingUpload>(
        failure([&] { Attachments::artifactChunk("abc", 0, 1); })));
}

TEST_F(AttachmentsTest, PastedFilesAreNamedByTimeAndPruned) {
    ::setenv("TZ", "UTC", 1);
    // The stamp in the file name depends on the time zone, so the zone is fixed to UTC first.
    // 1741064767 then reads as 20250304-050607.
    std::string named = Attachments::save("png bytes", "png", std::string("shot.png"), now);
    std::string file = lastPathComponent(named);
    EXPECT_TRUE(file.starts_with("20250304-050607-")) << file;
    EXPECT_TRUE(file.ends_with("-shot.png")) << file;
    // The eight characters between the stamp and the name are not known beforehand, so the length
    // is compared with a sample instead: 33 characters.
    EXPECT_EQ(file.size(), std::string("20250304-050607-1a2b3c4d-shot.png").size());
    EXPECT_EQ(modeOf(named), 0600u);
    EXPECT_EQ(modeOf(Attachments::directory()), 0700u);
    EXPECT_TRUE(Attachments::save("j", "JPEG", std::nullopt, now).ends_with(".jpeg"));
    // An empty type falls back to "png", and the name ".." leaves nothing usable behind.
    EXPECT_TRUE(Attachments::save("p", "", std::string(".."), now).ends_with(".png"));
    ::unsetenv("TZ");

    fs::create_directories(Attachments::stagingDirectory());
    // Pruning goes by modification time. The file was really written during this run, so it is
    // dated back to `now` to look eight days old at `later`.
    fs::last_write_time(named, std::chrono::file_clock::from_sys(now));
    // The staging folder gets the same old date and must survive, which shows that pruning takes
    // old files but leaves this folder.
    fs::last_write_time(Attachments::stagingDirectory(), std::chrono::file_clock::from_sys(now));
    Date later = now + std::chrono::hours(24 * 8);
    std::string fresh = Attachments::save("new", "png", std::nullopt, later);
    EXPECT_FALSE(fs::exists(named));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(Attachments::stagingDirectory()));
}
