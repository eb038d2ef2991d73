// Linked local files attached to conversation entries, and nothing outside the allowed folders.

#include <gtest/gtest.h>

#include "AttentionFixtures.hpp"
#include "StubPanex.hpp"
#include "core/attention/ArtifactLinks.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/records/Attachments.hpp"
#include "platform/Files.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tuple>

namespace tolvan {
namespace {

// Gives each test its own project and data folder and an engine for machine m1. Tests pass text
// through attached and look at what the engine hung on the entry.
struct Artifacts : ::testing::Test {
    testing::TempDir project;
    testing::TempDir data;
    testing::StubPanex stub;
    std::unique_ptr<AttentionEngine> engine;

    // The variable holds for the whole process, so it is set before the engine is built and
    // removed in TearDown, or later tests would look into a deleted folder.
    void SetUp() override {
        ::setenv("TOLVAN_DATA_DIR", data.path().c_str(), 1);
        std::filesystem::create_directories(project.file("docs"));
        writeFileAtomically(project.file("docs/plan.md"), "# Plan\nsteps");
        engine = std::make_unique<AttentionEngine>(
            std::make_shared<PanexClient>(stub.path()), "m1", QueueOptions{}, nullptr,
            testing::fakeExtensions(std::make_shared<testing::FakeRecords>()));
    }
    void TearDown() override { ::unsetenv("TOLVAN_DATA_DIR"); }

    // Wraps the text in a transcript of one entry and links it against the project folder. No
    // attachments and an empty list both come back as an empty vector.
    std::vector<MessageAttachment> attached(const std::string& text,
                                            EntryRole role = EntryRole::assistant) {
        Transcript transcript;
        transcript.entries.push_back({role, text});
        Transcript linked = engine->artifactLinked(transcript, project.path());
        return linked.entries[0].attachments.value_or(std::vector<MessageAttachment>{});
    }
};

TEST_F(Artifacts, LinkedProjectFileIsCopiedOnceWithPreview) {
    // The text names one file twice, by a relative link and by an absolute file URL. Both lead to
    // the same file, so one attachment results, labelled by the link.
    const std::string absolute = project.file("docs/plan.md");
    std::vector<MessageAttachment> found =
        attached("See [plan](docs/plan.md) and file://" + absolute + " again.");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, MessageAttachment::Kind::text);
    EXPECT_EQ(found[0].label, "plan");
    EXPECT_EQ(found[0].text, "# Plan\nsteps");
    EXPECT_EQ(found[0].type, "md");
    EXPECT_EQ(found[0].machine, "m1");
    // The result carries an artifact id in place of a path on this machine.
    EXPECT_FALSE(found[0].path);
    ASSERT_TRUE(found[0].artifactID);
    // The same link in an entry of the user attaches nothing.
    EXPECT_TRUE(attached("[plan](docs/plan.md)", EntryRole::user).empty());
}

TEST_F(Artifacts, NothingOutsideTheAllowedFolders) {
    std::filesystem::create_directories(project.file("sub"));
    writeFileAtomically(project.file("notes.zip"), "zip");
    // One link in the project leads out of it and one stays inside, so the target decides, not
    // where the link lies.
    std::filesystem::create_symlink("/etc/hostname", project.file("out.txt"));
    std::filesystem::create_symlink(project.file("docs/plan.md"), project.file("in.md"));
    // The first target would resolve to an allowed file and is refused all the same, for its
    // parent step. The folder and the archive do lie in the project, but neither is something that
    // can be attached.
    const char* refused[] = {"[x](docs/../docs/plan.md)",
                             "[x](/etc/passwd)",
                             "[x](%2Fetc%2Fpasswd)",
                             "[x](out.txt)",
                             "[x](sub)",
                             "[x](notes.zip)",
                             "file:///etc/passwd"};
    for (const char* text : refused)
        EXPECT_TRUE(attached(text).empty()) << text;
    // A link inside the project that points at another project file attaches that file.
    EXPECT_EQ(attached("[alias](in.md)").size(), 1u);
    // A link text of 121 characters is no link.
    EXPECT_TRUE(attached("[" + std::string(121, 'a') + "](docs/plan.md)").empty());
}

// An agent working in "/" links system files: none is copied and offered to the clients, while
// the system's own artifact folder is still read.
TEST_F(Artifacts, AProjectAtTheFileSystemsRootAllowsNothingOfIt) {
    const std::string artifacts = data.file("attachments/artifacts");
    createDirectories(artifacts, 0700);
    writeFileAtomically(artifacts + "/chart.png", "png");
    testing::TempDir elsewhere; // any folder of the machine's, its files of known kinds
    writeFileAtomically(elsewhere.file("secrets.txt"), "key");
    writeFileAtomically(elsewhere.file("report.json"), "{}");
    // Like attached, but with the root folder as the project, under which every absolute path
    // lies.
    const auto linked = [&](const std::string& text) {
        Transcript transcript;
        transcript.entries.push_back({EntryRole::assistant, text});
        Transcript out = engine->artifactLinked(transcript, "/");
        return out.entries[0].attachments.value_or(std::vector<MessageAttachment>{});
    };
    // The third text below drops the leading slash: /tmp/x/secrets.txt becomes tmp/x/secrets.txt,
    // which names the same file when read from the root.
    const std::string secrets = elsewhere.file("secrets.txt");
    for (const std::string& text :
         {"[secrets](" + secrets + ")", "file://" + secrets, "[secrets](" + secrets.substr(1) + ")",
          "[report](" + elsewhere.file("report.json") + ")", std::string("[hosts](/etc/hosts)")})
        EXPECT_TRUE(linked(text).empty()) << text;
    // The artifact folder lies below the root too, but it is allowed in its own right, by full
    // path and by bare name.
    EXPECT_EQ(linked("[chart](" + artifacts + "/chart.png)").size(), 1u);
    EXPECT_EQ(linked("[chart](chart.png)").size(), 1u);
}

TEST_F(Artifacts, ArtifactFolderAndPreviewLimit) {
    const std::string artifacts = data.file("attachments/artifacts");
    createDirectories(artifacts, 0700);
    writeFileAtomically(artifacts + "/chart.png", "png");
    // The project has no chart.png, so the relative link is found in the artifact folder.
    std::vector<MessageAttachment> found = attached("[chart](chart.png)");
    ASSERT_EQ(found.size(), 1u);
    // The file holds just the letters png, so the kind comes from the name and not from the
    // content.
    EXPECT_EQ(found[0].kind, MessageAttachment::Kind::image);
    EXPECT_FALSE(found[0].text);

    // 131072 is 128 times 1024 bytes and still gets a preview; one byte more does not.
    writeFileAtomically(project.file("exact.txt"), std::string(131072, 'a'));
    writeFileAtomically(project.file("over.txt"), std::string(131073, 'a'));
    // Neither byte can occur in UTF-8, so there is no text to show.
    writeFileAtomically(project.file("bad.txt"), "\xff\xfe");
    EXPECT_TRUE(attached("[e](exact.txt)").at(0).text);
    // at(0) throws on an empty list, so this also checks that a file without a preview is still
    // attached.
    EXPECT_FALSE(attached("[o](over.txt)").at(0).text);
    EXPECT_FALSE(attached("[b](bad.txt)").at(0).text);
}

TEST_F(Artifacts, InlineToolResultDataBecomesAnArtifactOfThisMachine) {
    ToolResultPart image;
    image.kind = ToolResultPart::Kind::image;
    image.mimeType = "image/png";
    // The hex escape ends at P, which is no hex digit, so the six bytes are 0x89, P, N, G, CR and
    // LF.
    image.data = std::string("\x89PNG\r\n", 6);
    ToolResult result;
    result.parts = std::vector<ToolResultPart>{image};
    Transcript transcript;
    // The same result goes into both entries, so the role alone makes the difference: index 0 is
    // the tool, index 1 the user.
    for (EntryRole role : {EntryRole::tool, EntryRole::user}) {
        TranscriptEntry entry(role, "screenshot taken");
        entry.toolResult = result;
        transcript.entries.push_back(entry);
    }

    Transcript linked = engine->artifactLinked(transcript, project.path());
    const ToolResultPart& moved = linked.entries[0].toolResult->parts->at(0);
    // The bytes leave the entry once they are stored; the part then refers to them by artifact id.
    EXPECT_FALSE(moved.data);
    ASSERT_TRUE(moved.attachment && moved.attachment->artifactID);
    EXPECT_EQ(moved.attachment->machine, "m1");
    EXPECT_EQ(moved.attachment->type, "png");
    EXPECT_EQ(Attachments::artifactData(*moved.attachment->artifactID), *image.data);
    // Entries of the user are never touched, whatever they carry.
    EXPECT_EQ(linked.entries[1], transcript.entries[1]);
}

// The scanner reads a text's links where its bytes are kept, as UTF-8: the same links, labels and
// targets, in order, before and after text in other scripts, in a text short enough to be cached
// and in one of megabytes past the cache, and in a part of a text that runs on past its end.
TEST(ArtifactLinkScanner, FindsTheSameLinksInTextsOfAnySize) {
    // Edge cases are built in: the bare URL ends before the closing bracket and keeps its %20
    // undecoded, and the last link is none because its target has a space.
    const std::string links = "Voilà [le plan](docs/plan.md) — 見て file:///tmp/a%20b.png) und "
                              "[ü](ziel.txt) [nope](has space) ";
    // Whole match, link text and target; a bare file URL has neither of the last two.
    const std::vector<
        std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>>
        expected{{"[le plan](docs/plan.md)", "le plan", "docs/plan.md"},
                 {"file:///tmp/a%20b.png", std::nullopt, std::nullopt},
                 {"[ü](ziel.txt)", "ü", "ziel.txt"}};
    std::string filler;
    // Fills at least 3 MiB, 3145728 bytes, with table rows that hold multi-byte characters but no
    // links.
    while (filler.size() < 3u << 20)
        filler += "| ℕ row | naïve value |\n";
    struct Case {
        const char* name;
        std::string text;
        std::size_t length; // of the part scanned
        std::size_t copies; // of the links in it
    };
    // The links come once after the first filler and again after the second, so positions far into
    // the text have to be right too.
    const std::string longText = filler + links + filler + links;
    const Case cases[] = {
        {"a short text", links, links.size(), 1},
        {"a text of megabytes", longText, longText.size(), 2},
        {"a part of a text that runs on", links + links, links.size(), 1},
        {"a text of megabytes without links", filler, filler.size(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int again = 0; again < 2; ++again) { // the second from the cache, if cached
            // In the partial case the view stops after the first copy while the string goes on
            // with a second. Reading past the view would give six matches, not three.
            auto found =
                ArtifactLinkScanner::shared().matches(std::string_view(c.text).substr(0, c.length));
            ASSERT_EQ(found->values.size(), expected.size() * c.copies);
            for (std::size_t i = 0; i < found->values.size(); ++i) {
                // The index wraps at three, so a second copy of the links must repeat the first in
                // the same order.
                const auto& [whole, text, target] = expected[i % expected.size()];
                EXPECT_EQ(found->values[i].whole, whole);
                EXPECT_EQ(found->values[i].text, text);
                EXPECT_EQ(found->values[i].target, target);
            }
        }
    }
}

TEST(ArtifactLinkPaths, RootsOfMissingProjectAreTheSystemFolders) {
    testing::TempDir data;
    createDirectories(data.file("attachments/staging"), 0700);
    ::setenv("TOLVAN_DATA_DIR", data.path().c_str(), 1);
    // Only the staging folder was created. The missing project and the missing artifact folder
    // drop out and are no error. Both calls run while the variable is still set.
    std::vector<std::string> roots =
        ArtifactLinks::canonicalRoots(ArtifactLinks::allowedRoots("/no/such/project"));
    ::unsetenv("TOLVAN_DATA_DIR");
    ASSERT_EQ(roots.size(), 1u);
    // Just the ending is compared, because the resolved path may differ from data.path() where the
    // temporary folder is reached through a symbolic link.
    EXPECT_TRUE(roots[0].ends_with("/attachments/staging"));
}

} // namespace
} // namespace tolvan
