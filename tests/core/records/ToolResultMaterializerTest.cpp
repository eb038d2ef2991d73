/*
 * Checks that raw bytes in a tool result are stored as files and replaced by references to them.
 * The materializer goes through the parts, snapshots those with data below the attachments folder,
 * and fills in an attachment named by the digest of the bytes. It remembers what it has stored, so
 * repeated content needs no second write. Parts that cannot be stored turn into labelled
 * placeholders, and the others pass through unchanged.
 */
#include "core/records/ToolResultMaterializer.hpp"

#include "TempFolder.hpp"
#include "core/records/Attachments.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tolvan;
namespace fs = std::filesystem;

namespace {

// Points the attachments folder into a temporary one for each test. The override is static state,
// so it has to be cleared afterwards or later tests would use a folder that has been deleted.
class ToolResultMaterializerTest : public ::testing::Test {
protected:
    void SetUp() override { Attachments::setDirectoryOverride(folder.path() + "/a"); }
    void TearDown() override { Attachments::setDirectoryOverride(std::nullopt); }
    test::TempFolder folder;
};

ToolResultPart dataPart(std::string data, std::optional<std::string> mime,
                        ToolResultPart::Kind kind = ToolResultPart::Kind::image,
                        std::optional<std::string> label = std::nullopt) {
    ToolResultPart part;
    part.kind = kind;
    part.data = std::move(data);
    part.mimeType = std::move(mime);
    part.label = std::move(label);
    return part;
}

ToolResult withParts(std::vector<ToolResultPart> parts) {
    ToolResult result;
    result.parts = std::move(parts);
    return result;
}

} // namespace

TEST(ToolResultMaterializerExtensions, ByMimeType) {
    // The type is matched without regard to case.
    EXPECT_EQ(ToolResultMaterializer::extension(std::string("IMAGE/PNG")), "png");
    EXPECT_EQ(ToolResultMaterializer::extension(std::string("image/jpeg")), "jpg");
    // This spelling is not recognised as a variant of image/jpeg; it gets the fallback extension.
    EXPECT_EQ(ToolResultMaterializer::extension(std::string("image/jpg")), "bin");
    EXPECT_EQ(ToolResultMaterializer::extension(std::string("text/plain; charset=utf-8")), "bin");
    EXPECT_EQ(ToolResultMaterializer::extension(std::nullopt), "bin");
}

TEST_F(ToolResultMaterializerTest, DataPartsBecomeArtifactReferences) {
    ToolResultMaterializer materializer;
    ToolResult plain;
    plain.stdoutText = "ok";
    // Without parts, or with parts that carry no data, the result comes back equal to the input.
    EXPECT_EQ(materializer.materialize(plain, "m"), plain);
    ToolResult textOnly = withParts({ToolResultPart{}});
    EXPECT_EQ(materializer.materialize(textOnly, "m"), textOnly);

    ToolResult images = withParts({dataPart("PNGDATA", std::string("image/png")),
                                   dataPart("PNGDATA", std::string("image/png"))});
    ToolResult out = materializer.materialize(images, "mac");
    ASSERT_EQ(out.parts->size(), 2u);
    const ToolResultPart& first = (*out.parts)[0];
    // The bytes must be gone once a reference exists, so the result no longer carries them.
    EXPECT_FALSE(first.data);
    ASSERT_TRUE(first.attachment);
    EXPECT_EQ(first.attachment->kind, MessageAttachment::Kind::image);
    // The part had no label of its own, so the default is used.
    EXPECT_EQ(first.attachment->label, "Tool result");
    EXPECT_EQ(first.attachment->machine, "mac");
    EXPECT_EQ(first.attachment->type, "png");
    // The identifier is derived from the bytes alone, which is why the second, identical part gets
    // an equal attachment.
    EXPECT_EQ(first.attachment->artifactID, Attachments::sha256("PNGDATA"));
    EXPECT_EQ((*out.parts)[1].attachment, first.attachment);
    EXPECT_EQ(first.mimeType, "image/png");

    // While cached, the same bytes are not snapshotted again (the stored file is not looked at).
    fs::remove_all(Attachments::artifactDirectory());
    // The memory belongs to this materializer, so the same object has to be used again. It returns
    // the same references even though their files have been removed.
    EXPECT_EQ(materializer.materialize(images, "mac"), out);
    EXPECT_FALSE(fs::exists(Attachments::artifactDirectory()));

    // Other type, same bytes: stored anew under tool-result.bin, same digest.
    ToolResult untyped =
        materializer.materialize(withParts({dataPart("PNGDATA", std::nullopt)}), "mac");
    // The type takes part in the lookup: without a MIME type the earlier png entry does not match,
    // and the file is written again.
    EXPECT_EQ((*untyped.parts)[0].attachment->type, "bin");
    EXPECT_EQ((*untyped.parts)[0].attachment->artifactID, first.attachment->artifactID);
    EXPECT_TRUE(fs::exists(Attachments::artifactDirectory() + "/" + *first.attachment->artifactID +
                           "-tool-result.bin"));

    ToolResult pdf = materializer.materialize(
        withParts({dataPart("%PDF", std::string("application/pdf"), ToolResultPart::Kind::file,
                            std::string("Report"))}),
        "mac");
    // A file part keeps its kind and its own label in the attachment.
    EXPECT_EQ((*pdf.parts)[0].attachment->kind, MessageAttachment::Kind::file);
    EXPECT_EQ((*pdf.parts)[0].attachment->label, "Report");
    EXPECT_EQ((*pdf.parts)[0].attachment->type, "pdf");
}

TEST_F(ToolResultMaterializerTest, PartsThatCannotBeStoredBecomePlaceholders) {
    // The attachments folder is a file: nothing can be stored below it.
    folder.write("blocked", "x");
    // Replaces the override from SetUp; TearDown clears this one as well.
    Attachments::setDirectoryOverride(folder.path() + "/blocked");
    ToolResultMaterializer materializer;
    ToolResult out = materializer.materialize(
        withParts({dataPart("a", std::nullopt),
                   dataPart("b", std::nullopt, ToolResultPart::Kind::image, std::string("Chart")),
                   [] {
                       // A part with text and no data needs no storage, so the blocked folder must
                       // not affect it.
                       ToolResultPart kept;
                       kept.text = "kept";
                       return kept;
                   }()}),
        "m");
    EXPECT_EQ((*out.parts)[0].kind, ToolResultPart::Kind::unsupported);
    // Without a label the placeholder says "Content"; with one, as in the next part, "Chart"
    // becomes "Chart unavailable".
    EXPECT_EQ((*out.parts)[0].label, "Content unavailable");
    // The bytes are dropped even though nothing was stored.
    EXPECT_FALSE((*out.parts)[0].data);
    EXPECT_EQ((*out.parts)[1].label, "Chart unavailable");
    // A failure stays with its own part: the others keep their place and content.
    EXPECT_EQ((*out.parts)[2].text, "kept");
}
