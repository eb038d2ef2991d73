// The attachments row in a real window, clicked as a user clicks it: a picture, a page, an image
// that does not read and a file that is missing open under their chips in the artifact cards, and
// each card's Retry is the row's (the error card's opens the attachment again, the preview card's
// fetches it anew). Pictures in light and dark at a small and a large size go under the build
// folder. The attachment crosses from the rows model to the row's model and the cards as one map.

#ifdef TOLVAN_WITH_APP

#include "app/ScriptedDaemon.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ContentsViewRig.hpp"
#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/contents/ui/AttachmentsRowModel.hpp"
#include "app/conversation/contents/ui/ContentsImages.hpp"
#include "app/conversation/contents/ui/ConversationStack.hpp"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace attachmentsrowviewtest {

using contentsview::ContentsWindow;
using tolvan::MessageAttachment;

TEST(AttachmentMap, AnAttachmentCrossesToTheViewsAndBackWhole) {
    using Kind = MessageAttachment::Kind;
    auto make = [](Kind kind, std::string label) {
        MessageAttachment a;
        a.kind = kind;
        a.label = std::move(label);
        return a;
    };
    MessageAttachment picture = make(Kind::image, "shot.png");
    picture.path = "/tmp/shot.png";
    // An empty pasted text is still a text: it folds open under its chip.
    MessageAttachment empty = make(Kind::text, "Pasted text");
    empty.text = "";
    MessageAttachment artifact = make(Kind::file, "report");
    artifact.artifactID = "9f86d081884c7d659a2feaa0c55ad015";
    artifact.machine = "build-box";
    artifact.type = "HTML";
    const struct {
        MessageAttachment attachment;
        const char* kind;
    } cases[] = {
        {picture, "image"}, {empty, "text"}, {artifact, "file"}, {make(Kind::file, "x"), "file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attachment.label);
        const QVariantMap map = tolvan::artifacts::attachmentMap(c.attachment);
        EXPECT_EQ(map.value("kind").toString(), c.kind);
        EXPECT_EQ(map.contains("text"), c.attachment.text.has_value());
        EXPECT_EQ(tolvan::artifacts::attachmentFrom(map), c.attachment);
    }
    // What a view writes: a null field is absent, an unknown kind a file.
    const MessageAttachment written = tolvan::artifacts::attachmentFrom(
        {{"kind", "video"}, {"label", "clip"}, {"path", QVariant()}});
    EXPECT_EQ(written, make(Kind::file, "clip"));
}

// A row made again takes the chip the reader left open with its attachments, so it is measured
// opened from the start; a click of the reader's in these attachments outranks it.
TEST(AttachmentsRowModel, TheChipLeftOpenIsOpenAsTheRowIsGivenItsAttachments) {
    using Kind = MessageAttachment::Kind;
    auto pasted = [](std::string label) {
        MessageAttachment a;
        a.kind = Kind::text;
        a.label = std::move(label);
        a.text = "FAIL parser_test.cpp:100\n";
        return tolvan::artifacts::attachmentMap(a);
    };
    const QVariantList two{pasted("first"), pasted("second")};
    auto expansions = [](const tolvan::AttachmentsRowModel& model) {
        std::string shown;
        for (const QVariant& chip : model.chips())
            shown += chip.toMap().value("expansion").toString().toStdString() + " ";
        return shown;
    };
    const struct {
        const char* name;
        int reopened;
        bool reopenedFirst; // given before the attachments, as a binding may be
        int clickedBefore;  // the reader's click before the chip is reopened (-1: none)
        const char* shown;
    } cases[] = {
        {"none left open", -1, true, -1, "none none "},
        {"given before the attachments", 1, true, -1, "none text "},
        {"given after the attachments", 1, false, -1, "none text "},
        {"past the last chip", 2, false, -1, "none none "},
        {"the reader's click first", 1, false, 0, "text none "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tolvan::AttachmentsRowModel model;
        if (c.reopenedFirst)
            model.setReopened(c.reopened);
        model.setAttachments(two);
        if (c.clickedBefore >= 0)
            model.click(c.clickedBefore);
        model.setReopened(c.reopened);
        EXPECT_EQ(expansions(model), c.shown);
    }
    // Another row's attachments start from what the row's keeper left open, not from clicks
    // made in the row before.
    tolvan::AttachmentsRowModel model;
    model.setAttachments(two);
    model.click(0);
    model.setReopened(1);
    model.setAttachments({pasted("third"), pasted("fourth")});
    EXPECT_EQ(expansions(model), "none text ");
}

class AttachmentsRowView : public ::testing::Test {
protected:
    void SetUp() override {
        windowtest::window_rig::ensureApplication();
        tolvan::ConversationStack::registerTypes();
        photo = picture("photo.png", 640, 360, QColor("#3a6ea5"));
        page = write("report.html", "<h1>Build report</h1>");
        broken = write("broken.png", std::string("\x89PNG\r\n\x1a\nnot really", 18));
        missing = folder.path() + "/later.png";
    }
    std::string write(const std::string& name, const std::string& bytes) {
        return contentsview::writeFile(folder.path(), name, bytes);
    }
    std::string picture(const std::string& name, int width, int height, QColor colour) {
        return contentsview::writePicture(folder.path(), name, width, height, colour);
    }

    /// Four rows of a conversation whose agent runs here: a picture beside a pasted text, a page,
    /// a picture that does not read, and one whose file is not there (yet).
    std::string scene() const {
        const auto row = [](const std::string& name, const std::string& attachments) {
            return "AttachmentsRow { objectName: '" + name +
                   "'; width: parent.width; "
                   "theme: window.theme; conversation: ({ machine: '', userBubble: "
                   "Qt.tint(window.theme.background, Qt.rgba(Qt.color(window.theme.accent).r, "
                   "Qt.color(window.theme.accent).g, Qt.color(window.theme.accent).b, 0.18)) }); "
                   "content: ({ agentIsLocal: true, attachments: [" +
                   attachments + "] }) }\n";
        };
        const auto image = [](const std::string& label, const std::string& path) {
            return "{ kind: 'image', label: '" + label + "', path: '" + path + "' }";
        };
        return "Column { width: parent.width; spacing: 12\n" +
               row("row-picture",
                   "{ kind: 'text', label: 'Pasted text', text: 'Faster cold start' }, " +
                       image("photo.png", photo)) +
               row("row-page", "{ kind: 'file', label: 'report.html', path: '" + page + "' }") +
               row("row-unreadable", image("broken.png", broken)) +
               row("row-missing", image("later.png", missing)) + "}";
    }

    apptest::TempDir folder;
    std::string photo, page, broken, missing;
};

/// The first visible item of that name under `root` whose text, or a text below it, contains
/// `text` (any, when empty).
QQuickItem* shown(QQuickItem* root, const QString& name, const QString& text = {}) {
    QQuickItem* found = nullptr;
    windowtest::window_rig::collect(root, [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        if (item->objectName() == name) {
            bool hasText = text.isEmpty();
            windowtest::window_rig::collect(item, [&](QQuickItem* inner) {
                if (!hasText && inner->isVisible() &&
                    inner->property("text").toString().contains(text))
                    hasText = true;
                return hasText || !inner->isVisible();
            });
            if (hasText)
                found = item;
        }
        return found != nullptr;
    });
    return found;
}

/// Scrolls the window's content so that `item` stands in view, then clicks it.
void press(ContentsWindow& window, QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QQuickItem* flickable = nullptr;
    windowtest::window_rig::collect(window.window()->contentItem(), [&](QQuickItem* i) {
        if (!flickable && i->inherits("QQuickFlickable"))
            flickable = i;
        return flickable != nullptr;
    });
    ASSERT_NE(flickable, nullptr);
    const qreal top =
        item->mapToItem(flickable, QPointF(0, 0)).y() + flickable->property("contentY").toReal();
    const qreal most =
        std::max<qreal>(0, flickable->property("contentHeight").toReal() - flickable->height());
    flickable->setProperty("contentY", std::clamp<qreal>(top - flickable->height() / 3, 0, most));
    window.settle();
    window.click(item);
}

/// Scrolls the window's content to its start or its end.
void scrollTo(ContentsWindow& window, bool end) {
    windowtest::window_rig::collect(window.window()->contentItem(), [&](QQuickItem* i) {
        if (!i->inherits("QQuickFlickable"))
            return false;
        const qreal most = std::max<qreal>(0, i->property("contentHeight").toReal() - i->height());
        i->setProperty("contentY", end ? most : 0);
        return true;
    });
    window.settle(0.1);
}

/// Clicks each row's last chip and waits until its card shows.
void openEveryRow(ContentsWindow& window) {
    const struct {
        const char* row;
        const char* card;
        const char* inside;
    } rows[] = {
        {"row-picture", "artifact-preview-card", "artifact-image"},
        {"row-page", "artifact-preview-card", "secure-artifact-preview"},
        {"row-unreadable", "artifact-preview-card", "artifact-document"},
        {"row-missing", "artifact-error-card", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        QQuickItem* row = window.item(r.row);
        ASSERT_NE(row, nullptr);
        QQuickItem* chip = nullptr;
        windowtest::window_rig::collect(row, [&](QQuickItem* item) {
            if (item->objectName() == "attachment-chip")
                chip = item; // the last one
            return false;
        });
        press(window, chip);
        ASSERT_TRUE(window.settleUntil(
            [&] {
                QQuickItem* card = shown(row, r.card);
                return card && (!r.inside || shown(card, r.inside));
            },
            30));
    }
}

TEST_F(AttachmentsRowView, EachAttachmentOpensInItsCardAndRetryIsTheRows) {
    ContentsWindow window(1280, 1200, "github-light", "import Tolvan.ConversationContents",
                          scene());
    ASSERT_TRUE(window.ok()) << window.errors().toStdString();
    openEveryRow(window);
    QQuickItem* pictureRow = window.item("row-picture");
    QQuickItem* image = shown(pictureRow, "artifact-image");
    EXPECT_NEAR(image->width() / image->height(), 640.0 / 360.0, 0.05);
    EXPECT_LE(image->height(), 280.5);
    // The page's card carries the page (the secure view, or offscreen its notice); the picture
    // that does not read shows its name; the missing file says why.
    EXPECT_TRUE(shown(window.item("row-unreadable"), "artifact-document", "broken.png"));
    QQuickItem* missingRow = window.item("row-missing");
    EXPECT_TRUE(shown(missingRow, "artifact-error-card",
                      "Could not open attachment: The file does not exist"));
    // Without an artifact identifier no digest shows; only Retry stands in the footer.
    EXPECT_FALSE(window.visibleText("SHA "));

    // The file arrives (the photo's very bytes, whose own file goes); the error card's Retry
    // opens it again, and its arrival flips the expansion: the error closes, and the chip's next
    // click shows the picture, read from where it is now.
    std::filesystem::copy_file(photo, missing);
    std::filesystem::remove(photo);
    press(window, shown(shown(missingRow, "artifact-error-card"), "artifact-retry"));
    ASSERT_TRUE(window.settleUntil([&] { return !shown(missingRow, "artifact-error-card"); }, 30));
    EXPECT_FALSE(shown(missingRow, "artifact-preview-card"));
    press(window, shown(missingRow, "attachment-chip"));
    ASSERT_TRUE(window.settleUntil([&] { return shown(missingRow, "artifact-image"); }, 30));
    image = shown(missingRow, "artifact-image");
    EXPECT_NEAR(image->width() / image->height(), 640.0 / 360.0, 0.05);

    // The picture changes on disk; the preview card's Retry fetches it anew and closes the card;
    // opened again, it shows the new picture.
    picture("photo.png", 300, 300, QColor("#3aa56e"));
    QQuickItem* card = shown(pictureRow, "artifact-preview-card");
    press(window, shown(card, "artifact-retry"));
    ASSERT_TRUE(
        window.settleUntil([&] { return !shown(pictureRow, "artifact-preview-card"); }, 30));
    press(window, shown(pictureRow, "attachment-chip", "photo.png"));
    ASSERT_TRUE(window.settleUntil(
        [&] {
            QQuickItem* now = shown(pictureRow, "artifact-image");
            return now && now->height() > 0 && std::abs(now->width() / now->height() - 1.0) < 0.05;
        },
        30));
    // Opening the pasted text beside it closes the picture: one expansion per row.
    press(window, shown(pictureRow, "attachment-chip", "Pasted text"));
    ASSERT_TRUE(
        window.settleUntil([&] { return !shown(pictureRow, "artifact-preview-card"); }, 10));
    EXPECT_TRUE(shown(pictureRow, "attachment-text", "Faster cold start"));
}

TEST_F(AttachmentsRowView, ThePicturesBytesAreReadFromWhereTheyAreNowThoughNamedBeforeElsewhere) {
    // The same bytes under another name once the first file went: the decoder reads them from
    // where the last fetch found them.
    tolvan::ContentsImages::hold(QString::fromStdString(photo), {});
    std::filesystem::copy_file(photo, missing);
    std::filesystem::remove(photo);
    const QString source = tolvan::ContentsImages::hold(QString::fromStdString(missing), {});
    QQmlEngine engine;
    tolvan::ContentsImages::ensureProvider(&engine);
    auto* provider =
        dynamic_cast<QQuickAsyncImageProvider*>(engine.imageProvider("tolvan-contents"));
    ASSERT_NE(provider, nullptr);
    std::unique_ptr<QQuickImageResponse> response(
        provider->requestImageResponse(source.section('/', -1), QSize()));
    bool finished = false;
    QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    EXPECT_EQ(response->errorString().toStdString(), "");
    std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->image().size(), QSize(640, 360));
}

TEST_F(AttachmentsRowView, Pictures) {
    for (const char* palette : {"github-light", "one-dark-darker"})
        for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2560, 1440}}) {
            SCOPED_TRACE(std::string(palette) + " " + std::to_string(width));
            ContentsWindow window(width, height, palette, "import Tolvan.ConversationContents",
                                  scene());
            ASSERT_TRUE(window.ok()) << window.errors().toStdString();
            openEveryRow(window);
            const std::string name = "attachments-row-" + std::string(palette) + "-" +
                                     std::to_string(width) + "x" + std::to_string(height);
            scrollTo(window, false);
            window.picture(name + "-top.png");
            scrollTo(window, true);
            window.picture(name + "-end.png");
        }
}

} // namespace attachmentsrowviewtest

#endif
