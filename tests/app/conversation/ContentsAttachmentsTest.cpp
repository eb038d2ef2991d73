// The attachments row's chips and what clicks and finished fetches do to them, and which local
// files a record may have the app read.

#include "app/conversation/contents/AttachmentsState.hpp"
#include "app/conversation/contents/LocalFiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace contentsattachmentstest {

using namespace tolvan;
using Accessory = AttachmentsState::Accessory;
using Expansion = AttachmentsState::Expansion;

// Covers what AttachmentFiles derives from an attachment's fields, how AttachmentsState moves
// chips between accessories and expansions, and which paths LocalFiles accepts. The row state is
// driven without real fetches: a click returns an effect that may ask for one, and the test plays
// the owner by reporting the end through fetched or failed. The index in those calls is the chip's
// position in the list the row was built from. The path checks work on a temporary folder made
// anew for each test.
MessageAttachment attachment(MessageAttachment::Kind kind, std::string label,
                             std::optional<std::string> path = std::nullopt,
                             std::optional<std::string> type = std::nullopt) {
    MessageAttachment a;
    a.kind = kind;
    a.label = std::move(label);
    a.path = std::move(path);
    a.type = std::move(type);
    return a;
}

// The content travels in the attachment itself, with no path or artifact, which is why a click on
// such a chip has nothing to fetch.
MessageAttachment pasted(std::string text) {
    auto a = attachment(MessageAttachment::Kind::text, "Pasted text");
    a.text = std::move(text);
    return a;
}

TEST(AttachmentFiles, APageByItsFileTypeOrAnImageShowsUnderItsChip) {
    using Kind = MessageAttachment::Kind;
    struct Case {
        MessageAttachment attachment;
        bool isInline;
    };
    // The type is looked at first and without regard to case, so "HTML" wins over page.txt. With
    // an empty type the path's ending decides, so report.HTM wins over the label page.pdf and
    // report.pdf over page.html; the label counts only without a path. An image is inline whatever
    // its ending. In the last case the dot belongs to the folder a.b and gives the file no ending.
    const Case cases[] = {
        {attachment(Kind::file, "notes", "/tmp/page.txt", "HTML"), true},
        {attachment(Kind::file, "page.pdf", "/tmp/report.HTM", ""), true},
        {attachment(Kind::file, "page.html", "/tmp/report.pdf"), false},
        {attachment(Kind::file, "Report.Html"), true},
        {attachment(Kind::image, "Image 1"), true},
        {attachment(Kind::image, "scan.pdf", "/tmp/scan.pdf"), true},
        {attachment(Kind::file, "archive", "/tmp/a.b/archive"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentFiles::isInline(c.attachment), c.isInline) << c.attachment.label;
    // The tooltip prefers the path, then the artifact's identifier, then the label. Setting the
    // path on the same attachment below shows that it takes over from the identifier.
    auto artifact = attachment(Kind::file, "page");
    artifact.artifactID = "0123456789abcdef0123";
    EXPECT_EQ(AttachmentFiles::tooltip(artifact), "0123456789abcdef0123");
    artifact.path = "/cache/page";
    EXPECT_EQ(AttachmentFiles::tooltip(artifact), "/cache/page");
    EXPECT_EQ(AttachmentFiles::tooltip(attachment(Kind::file, "x")), "x");
}

TEST(AttachmentsState, PastedTextFoldsUnderItsChipWithoutAFetch) {
    AttachmentsState row({pasted("one\ntwo"), pasted("three")});
    EXPECT_EQ(row.accessory(0), Accessory::chevron);
    auto effect = row.click(0);
    EXPECT_TRUE(effect.toggled);
    EXPECT_FALSE(effect.fetch);
    EXPECT_EQ(row.expansion(0), Expansion::text);
    // Opening the second closes the first: one expansion at a time.
    row.click(1);
    EXPECT_EQ(row.expansion(0), Expansion::none);
    EXPECT_EQ(row.expansion(1), Expansion::text);
    // A click on the chip that is already open closes it, which leaves the row with no expansion
    // at all.
    row.click(1);
    EXPECT_FALSE(row.opened());
}

TEST(AttachmentsState, AnInlineFilePreviewsOnceFetchedAndThenFoldsWithoutFetching) {
    auto page = attachment(MessageAttachment::Kind::file, "report.html");
    page.artifactID = "feedbeef";
    AttachmentsState row({page, pasted("note")});
    // The click only asks for the fetch. Toggled stays false until the copy arrives, because there
    // is nothing to show before that.
    auto effect = row.click(0);
    EXPECT_TRUE(effect.fetch);
    EXPECT_FALSE(effect.toggled);
    EXPECT_EQ(row.accessory(0), Accessory::progress);
    // The user opens the other chip while the page is fetched; the page's arrival replaces it.
    row.click(1);
    effect = row.fetched(0, "/cache/report.html");
    EXPECT_TRUE(effect.toggled);
    // A page that previews in the row must not also be handed over for opening outside it, so the
    // effect carries no path.
    EXPECT_FALSE(effect.open);
    EXPECT_EQ(row.accessory(0), Accessory::chevron);
    EXPECT_EQ(row.expansion(0), Expansion::preview);
    EXPECT_EQ(row.expansion(1), Expansion::none);
    // A second click closes, a third shows it again, neither fetches.
    EXPECT_FALSE(row.click(0).fetch);
    EXPECT_EQ(row.expansion(0), Expansion::none);
    EXPECT_FALSE(row.click(0).fetch);
    EXPECT_EQ(row.expansion(0), Expansion::preview);
    // The card's retry forgets the copy and fetches anew; its arrival flips the card shut.
    EXPECT_TRUE(row.fetchAgain(0).fetch);
    EXPECT_TRUE(row.fetched(0, "/cache/report.html").toggled);
    // An arrival toggles the preview and does not simply open it: the first one turned none into
    // preview, while this one finds the preview open and turns it into none.
    EXPECT_EQ(row.expansion(0), Expansion::none);
}

TEST(AttachmentsState, AFileThatDoesNotPreviewOpensOutsideTheRowEachTimeFromItsCopy) {
    auto pdf = attachment(MessageAttachment::Kind::file, "spec.pdf", "/work/spec.pdf");
    AttachmentsState row({pdf});
    EXPECT_EQ(row.accessory(0), Accessory::arrow);
    // The attachment already names a path, yet the first click still asks for a fetch. Nothing is
    // opened until fetched reports a path.
    EXPECT_TRUE(row.click(0).fetch);
    auto effect = row.fetched(0, "/work/spec.pdf");
    EXPECT_EQ(effect.open, "/work/spec.pdf");
    EXPECT_FALSE(effect.toggled);
    EXPECT_EQ(row.accessory(0), Accessory::arrow);
    // The reported path is remembered, so this click goes straight to opening it, and the row
    // itself never expands.
    effect = row.click(0);
    EXPECT_FALSE(effect.fetch);
    EXPECT_EQ(effect.open, "/work/spec.pdf");
    EXPECT_FALSE(row.opened());
}

TEST(AttachmentsState, AFailedFetchShowsItsReasonAndRetryFetchesAgain) {
    auto image = attachment(MessageAttachment::Kind::image, "Image 1");
    auto bare = attachment(MessageAttachment::Kind::file, "blob");
    AttachmentsState row({image, bare});
    // This file has no text, path, type or artifact, and its label has no ending, so its chip
    // starts without an accessory. A click on it still asks for a fetch, as the end of this test
    // shows.
    EXPECT_EQ(row.accessory(1), Accessory::none);

    row.click(0);
    // The error takes the expansion, but toggled stays false: an owner cannot rely on that flag
    // alone to learn that the row now shows something.
    EXPECT_FALSE(row.failed(0, "The artifact has no source machine").toggled);
    EXPECT_EQ(row.expansion(0), Expansion::error);
    // The state puts "Could not open attachment: " in front, so callers pass the bare reason.
    EXPECT_EQ(row.error(0), "Could not open attachment: The artifact has no source machine");
    // The error card's retry clears the message and shows progress while it fetches.
    EXPECT_TRUE(row.open(0).fetch);
    EXPECT_FALSE(row.error(0));
    EXPECT_EQ(row.accessory(0), Accessory::progress);
    EXPECT_TRUE(row.fetched(0, "/tmp/shot.png").toggled);
    // The area that showed the error closes; the next click shows the preview.
    EXPECT_EQ(row.expansion(0), Expansion::none);
    row.click(0);
    EXPECT_EQ(row.expansion(0), Expansion::preview);

    // A resolver that finds nothing is a failure with its own words.
    EXPECT_TRUE(row.click(1).fetch);
    row.fetched(1, std::nullopt);
    EXPECT_EQ(row.error(1), "Could not open attachment: The artifact is unavailable");
    EXPECT_EQ(row.expansion(1), Expansion::error);
    // The chip that began with no accessory gets a chevron now that there is an error under it to
    // fold.
    EXPECT_EQ(row.accessory(1), Accessory::chevron);
}

// Gives each test its own folder with a small file, a large one, a subfolder, a link to a regular
// file and a link to a device.
class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "local-files-XXXXXX";
        // mkdtemp writes the name it chose over the six X characters in place, so the pattern must
        // be a writable string and holds the real folder afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::ofstream(root / "shot.png") << "png";
        std::ofstream(root / "big.bin") << std::string(2048, 'x');
        std::filesystem::create_directory(root / "folder");
        std::filesystem::create_symlink(root / "shot.png", root / "link.png");
        // /dev/zero yields bytes without end, so reading through this link would never finish. The
        // name looks like an ordinary entry of the folder; only following the link reveals the
        // device.
        std::filesystem::create_symlink("/dev/zero", root / "zero");
    }
    // remove_all deletes the links themselves and does not follow them, so the device stays
    // untouched.
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(LocalFilesTest, OnlyRegularFilesTheRecordNamesAreRead) {
    using LocalFiles::Refused;
    // The expected path is made canonical because check answers with links resolved, and the
    // temporary folder may itself lie behind a link.
    const std::string real = std::filesystem::canonical(root / "shot.png").string();
    struct Case {
        std::string path;
        // Holds either the resolved path or the refusal with its reason.
        std::variant<std::string, Refused> result;
    };
    // The path through "folder/.." would end at the same shot.png that the first case accepts, but
    // it is refused for how it is written. An empty path counts as not absolute.
    const Case cases[] = {
        {(root / "shot.png").string(), real},
        {(root / "link.png").string(), real},
        {"shot.png", Refused{"The file's path is not absolute"}},
        {"", Refused{"The file's path is not absolute"}},
        {(root / "folder" / ".." / "shot.png").string(),
         Refused{"The file's path leaves its folder"}},
        {(root / "missing.png").string(), Refused{"The file does not exist"}},
        {(root / "folder").string(), Refused{"The path does not name a file"}},
        {(root / "zero").string(), Refused{"The path does not name a file"}},
        {(root / "big.bin").string(), Refused{"The file is too large to show"}},
    };
    // With a limit of 1024 bytes the 3 bytes of shot.png pass and the 2048 of big.bin do not.
    for (const Case& c : cases)
        EXPECT_EQ(LocalFiles::check(c.path, 1024), c.result) << c.path;
}

TEST_F(LocalFilesTest, APathOnAnotherMachineIsNeverReadHere) {
    auto named = attachment(MessageAttachment::Kind::image, "shot", (root / "shot.png").string());
    using Found = std::optional<std::string>;
    EXPECT_EQ(LocalFiles::resolve(named, true),
              (std::variant<Found, LocalFiles::Refused>(
                  Found(std::filesystem::canonical(root / "shot.png").string()))));
    // The file exists here, but the flag says the path is not for this machine. The answer is an
    // empty Found and not a Refused, the same as for an attachment without a path.
    EXPECT_EQ(LocalFiles::resolve(named, false),
              (std::variant<Found, LocalFiles::Refused>(Found())));
    EXPECT_EQ(LocalFiles::resolve(attachment(MessageAttachment::Kind::file, "x"), true),
              (std::variant<Found, LocalFiles::Refused>(Found())));
}

} // namespace contentsattachmentstest
