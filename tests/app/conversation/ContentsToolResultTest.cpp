// A tool call's outcome under its step: its pieces, and one image or file part's loading.

#include "app/conversation/contents/ToolResultFace.hpp"

#include <gtest/gtest.h>

namespace contentstoolresulttest {

using namespace tolvan;
using namespace tolvan::ToolResultFace;
using PartKind = ToolResultPart::Kind;

// Leaves every argument not passed unset, so a piece's default label or text can be tested. The
// attachment is unset too; the load tests add one where the part should have a file to resolve.
ToolResultPart part(PartKind kind, std::optional<std::string> label = std::nullopt,
                    std::optional<std::string> uri = std::nullopt,
                    std::optional<std::string> text = std::nullopt) {
    ToolResultPart p;
    p.kind = kind;
    p.label = std::move(label);
    p.uri = std::move(uri);
    p.text = std::move(text);
    return p;
}

// A list that is absent and a list that is empty are different inputs here: std::nullopt stands
// for a result that carries no parts at all.
ToolResult withParts(std::optional<std::vector<ToolResultPart>> parts,
                     std::optional<std::string> output = std::nullopt) {
    return ToolResult(std::nullopt, std::nullopt, std::move(output), std::nullopt, std::nullopt,
                      JSON(), false, std::nullopt, std::move(parts));
}

TEST(ToolResultFace, PartsArePiecesInOrderAndAResultWithoutPartsShowsItsOutput) {
    // An empty list still counts as parts, so the output "ignored" is not shown in its place. Only
    // an absent list falls back to the output, and without an output there are no pieces.
    EXPECT_TRUE(pieces(withParts(std::vector<ToolResultPart>{}, "ignored")).empty());
    EXPECT_TRUE(pieces(withParts(std::nullopt)).empty());
    const auto output = pieces(withParts(std::nullopt, "3 passed"));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].kind, Piece::Kind::text);
    EXPECT_EQ(output[0].text, "3 passed");
    // The piece made from the output stands for no part, so its identifier is empty rather than
    // "tool-result-part-0".
    EXPECT_EQ(output[0].identifier, "");

    // An image without a label and an unsupported part get a stock label, the file keeps its own,
    // and text has none. The last part has no text and still makes a piece, so each identifier's
    // number stays the part's place in the list.
    const auto shown = pieces(withParts(std::vector{
        part(PartKind::text, std::nullopt, std::nullopt, "log"),
        part(PartKind::image),
        part(PartKind::file, "build.log"),
        part(PartKind::unsupported),
        part(PartKind::text),
    }));
    ASSERT_EQ(shown.size(), 5u);
    const std::pair<Piece::Kind, std::string> expected[] = {
        {Piece::Kind::text, ""},          {Piece::Kind::image, "Tool result image"},
        {Piece::Kind::file, "build.log"}, {Piece::Kind::unsupported, "Content unavailable"},
        {Piece::Kind::text, ""},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].identifier, "tool-result-part-" + std::to_string(i));
        EXPECT_EQ(shown[i].kind, expected[i].first) << i;
        EXPECT_EQ(shown[i].label, expected[i].second) << i;
    }
    EXPECT_EQ(shown[0].text, "log");
}

TEST(ToolResultFace, OnlyWebAddressesBecomeLinks) {
    struct Case {
        std::optional<std::string> uri;
        std::optional<std::string> label;
        Piece::Kind kind;
        const char* shownLabel;
    };
    // The scheme matches in either case, and an address without a scheme is inert like one with
    // another scheme. A missing label becomes "Resource", while a given label stays even when
    // there is no address.
    const Case cases[] = {
        {"https://example.com/docs", "Docs", Piece::Kind::link, "Docs"},
        {"HTTPS://EXAMPLE.COM", std::nullopt, Piece::Kind::link, "Resource"},
        {"http://localhost:8080/", "App", Piece::Kind::link, "App"},
        {"ftp://example.com/file", "Mirror", Piece::Kind::inertLink, "Mirror"},
        {"file:///etc/passwd", std::nullopt, Piece::Kind::inertLink, "Resource"},
        {"example.com", std::nullopt, Piece::Kind::inertLink, "Resource"},
        {std::nullopt, "Nowhere", Piece::Kind::inertLink, "Nowhere"},
    };
    for (const Case& c : cases) {
        const auto shown = pieces(withParts(std::vector{part(PartKind::link, c.label, c.uri)}));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, c.kind) << c.uri.value_or("-");
        EXPECT_EQ(shown[0].label, c.shownLabel) << c.uri.value_or("-");
        // A link keeps its address exactly as given, capitals included; an inert one carries an
        // empty url. The address is dereferenced only for the link cases, which all have one.
        EXPECT_EQ(shown[0].url, c.kind == Piece::Kind::link ? *c.uri : "") << c.uri.value_or("-");
    }
    // A link's text follows it as a text block.
    const auto described = pieces(withParts(
        std::vector{part(PartKind::link, "Docs", "https://example.com", "The reference")}));
    EXPECT_EQ(described[0].text, "The reference");
}

TEST(ToolResultFace, AnImageLoadsFromItsFileElseItsBytesAndSaysWhenItCannot) {
    auto image = part(PartKind::image, "Screenshot");
    // An empty attachment is enough to make the part resolve first: its presence counts here, not
    // its fields.
    image.attachment = MessageAttachment{};
    PartLoad load(image);
    EXPECT_TRUE(load.loads());
    EXPECT_TRUE(load.resolves());
    EXPECT_EQ(load.loadingLabel(), "Loading Screenshot");
    // Resolving only gives the path to decode. The image is there after decoded(true), and
    // decoded(false) turns the load into an error.
    load.resolved("/tmp/shot.png");
    EXPECT_TRUE(load.decodes());
    EXPECT_EQ(load.path(), "/tmp/shot.png");
    load.decoded(false);
    EXPECT_EQ(load.error(), "Image unavailable");
    // A retry keeps the message on screen until the image arrives.
    load.resolved("/tmp/shot.png");
    EXPECT_EQ(load.error(), "Image unavailable");
    load.decoded(true);
    EXPECT_TRUE(load.hasImage());

    // With neither attachment nor data there is nothing to resolve, yet skipping that step still
    // leads on to decoding. The missing label gives the general loading text instead of "Loading"
    // and a name.
    PartLoad bare(part(PartKind::image));
    EXPECT_FALSE(bare.resolves());
    EXPECT_FALSE(bare.hasData());
    EXPECT_EQ(bare.loadingLabel(), "Loading tool result");
    bare.skipResolve();
    EXPECT_TRUE(bare.decodes());
}

TEST(ToolResultFace, AFileNeedsItsLocalCopyAndAResolverFailureShowsItsText) {
    auto file = part(PartKind::file, "report.pdf");
    file.attachment = MessageAttachment{};
    PartLoad found(file);
    // A file is ready as soon as its path is known; unlike an image, it has no decoding step.
    found.resolved("/tmp/report.pdf");
    EXPECT_TRUE(found.hasFile());
    EXPECT_FALSE(found.error());

    PartLoad missing(file);
    // A resolver that finds nothing gives the stock message, while one that fails has its own text
    // shown, as below.
    missing.resolved(std::nullopt);
    EXPECT_FALSE(missing.hasFile());
    EXPECT_EQ(missing.error(), "File unavailable");

    PartLoad refused(file);
    refused.failed("The artifact has no source machine");
    EXPECT_EQ(refused.error(), "The artifact has no source machine");
    EXPECT_FALSE(refused.decodes());

    // A file without an attachment ends in the error once resolving is skipped, where an image in
    // the same state goes on to decoding.
    PartLoad detached(part(PartKind::file));
    detached.skipResolve();
    EXPECT_EQ(detached.error(), "File unavailable");

    // Text and links are complete as they come, so they never enter the loading steps.
    EXPECT_FALSE(PartLoad(part(PartKind::text)).loads());
    EXPECT_FALSE(PartLoad(part(PartKind::link)).loads());
}

} // namespace contentstoolresulttest
