// The artifact cards' choices and the secure view's rules: which file type an attachment has and
// how its card previews it; which loads a page may make (a remote image, a script of another
// origin, a form post, a navigation away and a download are all refused); how the private scheme
// answers; and which file it serves: only the verified cached copy of an artifact.

#include "app/conversation/artifacts/ArtifactCards.hpp"
#include "app/conversation/artifacts/ArtifactRequests.hpp"

#include "app/ScriptedDaemon.hpp"
#include "core/records/ArtifactCache.hpp"
#include "core/records/Attachments.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;
using namespace tolvan::artifacts;

namespace artifactrulestest {

// Feeds tables of attachments, requests and files to the functions behind the artifact cards and
// compares the results, with no window or web engine involved. The preview tests combine an
// attachment with a probe of its image, since the choice needs both. The request tests cover two
// separate decisions: whether a load may start, and how the private scheme answers one. The
// serving tests use a fixture that moves the attachment store into a temporary folder and undoes
// this afterwards, because the override is shared by the whole process.
MessageAttachment attachmentOf(MessageAttachment::Kind kind, std::string label,
                               std::optional<std::string> path, std::optional<std::string> type) {
    MessageAttachment a;
    a.kind = kind;
    a.label = std::move(label);
    a.path = std::move(path);
    a.type = std::move(type);
    return a;
}

TEST(ArtifactCards, TheFileTypeDecidesThePreview) {
    using K = MessageAttachment::Kind;
    const ImageProbe none;
    // This is 12 megapixels and is still drawn, while the 50 of the next probe are too many, so
    // the two lie on either side of the limit.
    const ImageProbe photo{true, 4000, 3000};
    const ImageProbe scan{true, 10000, 5000}; // 50 megapixels
    // An empty type counts as no type, so the path /a/report.htm gives htm. Results are in lower
    // case. A leading dot starts no extension, so .profile has none, and a dot in a folder name
    // does not count either, so /a.b/c has none.
    struct Case {
        MessageAttachment attachment;
        ImageProbe image;
        std::string type;
        Preview preview;
    } cases[] = {
        // The type decides before the path.
        {attachmentOf(K::file, "r.txt", "/a/r.txt", "HTML"), none, "html", Preview::page},
        {attachmentOf(K::file, "r", "/a/report.htm", ""), none, "htm", Preview::page},
        {attachmentOf(K::file, "r", "/a/report.pdf", std::nullopt), none, "pdf", Preview::document},
        // The path before the label, in any case.
        {attachmentOf(K::file, "page.html", "/a/report.pdf", std::nullopt), none, "pdf",
         Preview::document},
        {attachmentOf(K::file, "page.pdf", "/a/report.HTM", ""), none, "htm", Preview::page},
        // Without a path, the label's extension.
        {attachmentOf(K::file, "Page.HTML", std::nullopt, std::nullopt), none, "html",
         Preview::page},
        {attachmentOf(K::file, ".profile", "/home/.profile", std::nullopt), none, "",
         Preview::document},
        {attachmentOf(K::file, "x", "/a.b/c", std::nullopt), none, "", Preview::document},
        {attachmentOf(K::image, "shot.png", "/a/shot.png", std::nullopt), photo, "png",
         Preview::image},
        // An image that cannot be read shows its name, not an empty frame.
        {attachmentOf(K::image, "shot.png", "/a/shot.png", std::nullopt), none, "png",
         Preview::document},
        {attachmentOf(K::image, "scan.png", "/a/scan.png", std::nullopt), scan, "png",
         Preview::oversized},
        // A readable image file attached as a file is not drawn.
        {attachmentOf(K::file, "shot.png", "/a/shot.png", std::nullopt), photo, "png",
         Preview::document},
    };
    for (const Case& c : cases) {
        // Several cases share a label, so the path is added to tell them apart; a dash marks a
        // case without one.
        SCOPED_TRACE(c.attachment.label + " " + c.attachment.path.value_or("-"));
        EXPECT_EQ(fileType(c.attachment), c.type);
        EXPECT_EQ(preview(c.attachment, c.image), c.preview);
    }
    EXPECT_EQ(oversizedNote(scan), "Too large to preview (10000 \u00d7 5000)");
}

TEST(ArtifactCards, TheFooterShowsTheDigestsFirstTwelveCharacters) {
    MessageAttachment a;
    EXPECT_EQ(digestLabel(a), std::nullopt);
    a.artifactID = "";
    // An empty identifier counts as none; otherwise the footer would show the prefix with nothing
    // after it.
    EXPECT_EQ(digestLabel(a), std::nullopt);
    a.artifactID = "0123456789abcdef0123";
    EXPECT_EQ(digestLabel(a), "SHA 0123456789ab");
    a.artifactID = "abc";
    // An identifier shorter than twelve characters is used whole, without padding.
    EXPECT_EQ(digestLabel(a), "SHA abc");
    a.artifactID = "ééééééééééééé"; // never half a character
    // Each é takes two bytes in UTF-8, so the twelve kept here are 24 bytes; a cut after twelve
    // bytes would keep only six.
    EXPECT_EQ(digestLabel(a), "SHA éééééééééééé");
}

TEST(ArtifactRequests, NothingThePageAsksForLeavesTheView) {
    using L = Load;
    // A request holds scheme, host, method and kind of load, and a last flag for a download that
    // is false when left out. Scheme and kind decide together: inline data may be a resource but
    // not a page, and about:blank may be a frame but not a resource. The download case equals the
    // start address except for its flag, so the flag alone turns the answer.
    struct Case {
        const char* what;
        Request request;
        bool allowed;
    } cases[] = {
        {"the start address", {"tolvan-artifact", "artifact", "GET", L::page}, true},
        {"a style sheet beside the page",
         {"tolvan-artifact", "artifact", "GET", L::resource},
         true},
        {"the private scheme in capitals",
         {"TOLVAN-ARTIFACT", "artifact", "GET", L::resource},
         true},
        {"another host of the private scheme",
         {"tolvan-artifact", "evil", "GET", L::resource},
         false},
        {"the private scheme without a host", {"tolvan-artifact", "", "GET", L::page}, false},
        {"a remote image", {"https", "example.com", "GET", L::resource}, false},
        {"a script of another origin", {"http", "cdn.example.com", "GET", L::resource}, false},
        {"a form post to the artifact", {"tolvan-artifact", "artifact", "POST", L::page}, false},
        {"a form post away", {"https", "example.com", "POST", L::page}, false},
        {"a navigation away", {"https", "example.com", "GET", L::page}, false},
        {"a frame of another site", {"https", "example.com", "GET", L::frame}, false},
        {"a frame showing about:blank", {"about", "", "GET", L::frame}, true},
        {"about:blank as a resource", {"about", "", "GET", L::resource}, false},
        {"an inline image", {"data", "", "GET", L::resource}, true},
        {"a navigation to inline data", {"data", "", "GET", L::page}, false},
        {"a file beside the artifact", {"file", "", "GET", L::resource}, false},
        {"a page of the local disk", {"file", "", "GET", L::page}, false},
        {"a blob", {"blob", "", "GET", L::resource}, false},
        {"a web socket", {"wss", "example.com", "GET", L::resource}, false},
        {"a mail link", {"mailto", "", "GET", L::page}, false},
        {"a download of the artifact",
         {"tolvan-artifact", "artifact", "GET", L::page, true},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowed(c.request), c.allowed) << c.what;
}

TEST(ArtifactRequests, TheSchemeAnswersOnlyItsOwnHost) {
    EXPECT_EQ(answer("artifact", "GET"), Answer::file);
    // The host is compared exactly here, capitals included, although the load rules above accept
    // the private scheme's name in capitals.
    EXPECT_EQ(answer("Artifact", "GET"), Answer::forbidden);
    EXPECT_EQ(answer("other", "GET"), Answer::forbidden);
    EXPECT_EQ(answer("", "GET"), Answer::forbidden);
    // The right host is not enough: a method other than GET is refused too.
    EXPECT_EQ(answer("artifact", "POST"), Answer::forbidden);
}

// The store lives in a subfolder named a, while write puts its files beside that subfolder. A file
// made by write is therefore outside the store, which the tests rely on.
class ServedFile : public ::testing::Test {
protected:
    void SetUp() override { Attachments::setDirectoryOverride(folder.path() + "/a"); }
    // Without this, later tests in the process would use a folder that has been deleted.
    void TearDown() override { Attachments::setDirectoryOverride(std::nullopt); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = folder.path() + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    apptest::TempDir folder;
    // A fixed moment, so that the test does not depend on the clock.
    Date now = Date(std::chrono::seconds(1741064767));
};

TEST_F(ServedFile, AnArtifactIsServedOnlyAsItsVerifiedCachedCopy) {
    const std::string page = "<html><body>report</body></html>";
    // The identifier is the digest of the content itself, which is what lets a cached copy be
    // checked later.
    const std::string id = Attachments::sha256(page);
    const std::string cached = Attachments::cacheStore("build-box", id, page, now);
    EXPECT_EQ(servedFile(Source{cached, "build-box", id}), cached);
    // Another file under the artifact's name, or the copy under another machine's name, is not it.
    EXPECT_EQ(servedFile(Source{write("elsewhere.html", page), "build-box", id}), std::nullopt);
    EXPECT_EQ(servedFile(Source{cached, "other-box", id}), std::nullopt);
    // A copy whose content changed no longer matches its digest and is not served.
    std::ofstream(cached, std::ios::trunc) << "<script>fetch('https://example.com')</script>";
    // Path, machine and digest are those of the first check, which passed. The content must
    // therefore be read again on each call; a remembered success would serve the changed page.
    EXPECT_EQ(servedFile(Source{cached, "build-box", id}), std::nullopt);
}

TEST_F(ServedFile, AFileOfThisMachineIsServedWhenItIsARegularFile) {
    const std::string page = write("page.html", "<p>hi</p>");
    // With neither machine nor digest there is nothing to verify against, so only the kind of file
    // decides.
    EXPECT_EQ(servedFile(Source{page, std::nullopt, std::nullopt}), page);
    EXPECT_EQ(servedFile(Source{folder.path() + "/missing.html", std::nullopt, std::nullopt}),
              std::nullopt);
    // A folder exists but is not a regular file, so a test for existence alone would let it
    // through.
    EXPECT_EQ(servedFile(Source{folder.path(), std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(servedFile(Source{"", std::nullopt, std::nullopt}), std::nullopt);
    const std::string link = folder.path() + "/link.html";
    std::filesystem::create_symlink("/etc/passwd", link);
    // The link leads to a regular file, so a check that followed links would accept it; the link
    // itself must be examined.
    EXPECT_EQ(servedFile(Source{link, std::nullopt, std::nullopt}), std::nullopt);
}

} // namespace artifactrulestest
