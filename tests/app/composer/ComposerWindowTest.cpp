// The composer in the real main window as a user meets it: files and pictures dropped onto it
// with real drag-and-drop events, the window kept responsive while large files are copied, and
// what the user then sees (thumbnails, the message line).

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/drafts/DraftStore.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

using namespace tolvan;
using windowtest::WindowRig;

namespace composer_window_test {

const AgentRef pane{"studio", "p1"};

bool openOnTheAgent(WindowRig& rig) {
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes-service", "notes"));
    if (!rig.open())
        return false;
    rig.fleet().show(pane);
    return rig.settleUntil([&] { return rig.visible("composer-editor"); }, 20);
}

/// Drags `mime` over the composer's editor and lets go there, as the desktop hands a drag to the
/// window; how long the window took to handle the drop itself.
qint64 dropOnEditor(WindowRig& rig, QMimeData& mime) {
    rig.settle(0.2);
    return windowtest::UserRoad(rig).drop(rig.item("composer-editor"), mime);
}

QByteArray pngOf(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor("#2f9e44"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

/// The file panel the composer opened, while it is open.
QFileDialog* filePanel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible())
            return shown;
    return nullptr;
}

/// Closes the open file panel as the user's Cancel does; the desktop gives the main window the
/// keys back.
testing::AssertionResult cancelPanel(WindowRig& rig) {
    QFileDialog* panel = filePanel();
    if (!panel)
        return testing::AssertionFailure() << "no file panel is open";
    QPointer<QFileDialog> closing(panel);
    panel->reject();
    // Gone (it deletes itself once closed) before the main window is active again: the offscreen
    // desktop hands the keys to a window that closes after.
    if (!rig.settleUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return closing.isNull();
            },
            10))
        return testing::AssertionFailure() << "the file panel stays open";
    rig.window()->requestActivate();
    if (!QTest::qWaitForWindowActive(rig.window()))
        return testing::AssertionFailure() << "the main window is not given the keys back";
    rig.settle(0.1);
    return testing::AssertionSuccess();
}

} // namespace composer_window_test

using namespace composer_window_test;

TEST(ComposerWindow, LargeDroppedFilesAreCopiedWhileTheWindowKeepsAnswering) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheAgent(rig));
    // Three files of 100 MB (sparse: the reading and copying is real, the disk is spared), and
    // a FIFO nobody writes to, which a blocking open would wait on for ever.
    QList<QUrl> urls;
    for (const char* name : {"dump-1.bin", "dump-2.bin", "dump-3.bin"}) {
        const std::string path = rig.dir() + "/" + name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, 100'000'000);
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    const std::string fifo = rig.dir() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(fifo)));
    QMimeData mime;
    mime.setUrls(urls);

    // The longest the main thread is held at once, from the drop until the thumbnails show:
    // the drop's own handling, and every turn of the main queue and of the window's events.
    QElapsedTimer copying;
    copying.start();
    qint64 longest = dropOnEditor(rig, mime);
    const auto shown = [&] {
        return rig.models().drafts().attachments(pane).size() == 3 &&
               rig.item("thumbnail-dump-3.bin");
    };
    QElapsedTimer waited;
    waited.start();
    while (!shown() && waited.elapsed() < 60'000) {
        QElapsedTimer turn;
        turn.start();
        rig.main()->runFor(0);
        QCoreApplication::processEvents();
        longest = std::max(longest, turn.elapsed());
    }
    ASSERT_TRUE(shown());
    const qint64 copied = copying.elapsed();
    std::cout << "the longest hold of the main thread: " << longest << " ms of " << copied
              << " ms\n";
    // Copying on the main thread holds it for the copy of a file at least, a third of the whole
    // (seconds). The window's own frames and the staging take a small part of it: about 30 ms of
    // 2-3 s on a quiet machine; on a loaded one every frame is slower, and the copying too.
    EXPECT_LT(longest * 5, copied)
        << "the window was held for " << longest << " ms of " << copied << " ms";
    const auto attached = rig.models().drafts().attachments(pane);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attached[i].name, "dump-" + std::to_string(i + 1) + ".bin");
        EXPECT_EQ(attached[i].byteCount(), 100'000'000u);
    }
    // Dropped files are staged without a message for what they skipped.
    EXPECT_FALSE(rig.visible("attach-problem"));
    rig.settle(0.2);
    rig.picture("composer-dropped-files.png");
}

TEST(ComposerWindow, APictureDraggedOutOfABrowserIsAttachedAndTextStaysText) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheAgent(rig));
    struct Case {
        std::string what;
        bool withText;
        std::string kind;
        std::size_t attachments;
    };
    // A browser offers the picture's bytes and its web address, which is no file.
    for (const Case& c : std::vector<Case>{
             {"a PNG with its web address", false, "image/png", 1},
             {"the same picture once more", false, "image/png", 2},
             {"a picture offered with plain text", true, "image/png", 2},
             {"a picture of a kind no decoder is asked for", false, "image/bmp", 2},
         }) {
        SCOPED_TRACE(c.what);
        QMimeData mime;
        mime.setUrls({QUrl("https://example.com/chart.png")});
        mime.setData(QString::fromStdString(c.kind), pngOf(60, 40));
        if (c.withText)
            mime.setText("https://example.com/chart.png");
        dropOnEditor(rig, mime);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rig.models().drafts().attachments(pane).size() == c.attachments; }, 20));
        rig.settle(0.1);
        EXPECT_EQ(rig.models().drafts().attachments(pane).size(), c.attachments);
    }
    const auto attached = rig.models().drafts().attachments(pane);
    ASSERT_FALSE(attached.empty());
    EXPECT_EQ(attached[0].name, "image.png");
    EXPECT_TRUE(attached[0].isImage);
    // What the user sees: the picture as a thumbnail in the composer.
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("thumbnail-image.png"); }, 10));
    EXPECT_EQ(rig.models().drafts().text(pane), "");
    rig.picture("composer-dropped-picture.png");
}

// A picture attachment shows its picture from its file while the file can be read, else from the
// bytes the draft keeps of it (a message given back after a failed send); with neither, the
// document tile with its name. A wide picture fills the square, cut at its sides.
TEST(ComposerWindow, APictureWhoseFileWentShowsFromTheBytesTheDraftKeeps) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheAgent(rig));
    const std::string folder = rig.dir() + "/draft-files";
    std::filesystem::create_directories(folder);
    auto picture = [](int width, int height, const char* colour) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(colour));
        // A wide picture's sides in another colour: cut off when it fills the square.
        if (width >= 4 * height) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width / 5; ++x) {
                    image.setPixelColor(x, y, QColor("#e03131"));
                    image.setPixelColor(width - 1 - x, y, QColor("#e03131"));
                }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png.toStdString();
    };
    struct Case {
        const char* name;
        bool file; // its file stays
        bool kept; // the draft keeps its bytes
        std::string bytes;
        std::optional<QColor> shows; // the tile's middle; none: the document tile
    };
    const std::string green = picture(60, 40, "#2f9e44");
    const std::string blue = picture(40, 60, "#1971c2");
    const std::string wide = picture(400, 80, "#f08c00");
    const std::vector<Case> cases{
        {"on-disk.png", true, false, green, QColor("#2f9e44")},
        {"file-gone.png", false, true, blue, QColor("#1971c2")},
        {"kept-only.png", false, true, wide, QColor("#f08c00")},
        {"nothing-left.png", false, false, green, std::nullopt},
    };
    Draft draft;
    for (const Case& c : cases) {
        std::optional<Attachment> made = Attachment::fromImageData(c.bytes, c.name, folder);
        ASSERT_TRUE(made && made->localPath);
        made->name = c.name;
        if (c.kept)
            made->inlineData = c.bytes;
        if (!c.file) {
            std::filesystem::remove(*made->localPath);
            if (std::string(c.name) == "kept-only.png")
                made->localPath.reset();
        }
        draft.attachments.push_back(*made);
    }
    rig.models().drafts().set(pane, draft);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("thumbnail-" + name); }, 10));
        if (c.shows) {
            EXPECT_TRUE(
                rig.settleUntil([&] { return rig.visible("thumbnail-picture-" + name); }, 10));
            EXPECT_FALSE(rig.visible("thumbnail-document-" + name));
        } else {
            rig.settle(0.3);
            EXPECT_FALSE(rig.visible("thumbnail-picture-" + name));
            EXPECT_TRUE(rig.visible("thumbnail-document-" + name));
            EXPECT_TRUE(rig.visibleText(name)) << "the tile names the file";
        }
    }
    rig.settle(0.2);
    // What the user sees: each tile's middle in its picture's colour; the wide one's sides cut.
    const QImage shot = rig.window()->grabWindow();
    const double scale = shot.width() / rig.window()->width();
    for (const Case& c : cases) {
        if (!c.shows)
            continue;
        SCOPED_TRACE(c.name);
        QQuickItem* tile = rig.item(std::string("thumbnail-") + c.name);
        const QPointF middle = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2));
        EXPECT_EQ(shot.pixelColor((middle * scale).toPoint()).name(), c.shows->name());
        const QPointF side = tile->mapToScene(QPointF(4, tile->height() / 2));
        EXPECT_EQ(shot.pixelColor((side * scale).toPoint()).name(), c.shows->name())
            << "the picture fills the tile to its edge";
    }
    rig.pictures("composer-kept-pictures");

    // Each tile is read out by its name; its remove button says "Remove" and takes the tile
    // away at the first press; the last one gone, the row goes.
    windowtest::UserRoad road(rig);
    EXPECT_EQ(windowtest::UserRoad::accessibleName(rig.item("thumbnail-file-gone.png")),
              "file-gone.png");
    EXPECT_EQ(road.tooltip(rig.item("remove-nothing-left.png")), "Remove");
    for (std::size_t left = cases.size(); left > 0; --left) {
        const std::string name = cases[left - 1].name;
        ASSERT_TRUE(road.press(rig.item("remove-" + name))) << name;
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.models().drafts().attachments(pane).size() == left - 1; }, 10))
            << name;
        EXPECT_FALSE(rig.visible("thumbnail-" + name));
    }
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("attachment-row"); }, 10));
}

// The paperclip is a menu button whose click is its first item: a click opens the file panel at
// once; the menu (right button, a held press, the menu key) holds "Attach files…" and the library
// with its symbol.
TEST(ComposerWindow, APaperclipClickOpensTheFilePanelAndItsMenuHoldsTheLibrary) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheAgent(rig));
    windowtest::UserRoad road(rig);
    QQuickItem* clip = rig.item("attach-menu");
    ASSERT_TRUE(clip && clip->isVisible());
    EXPECT_EQ(road.tooltip(clip), "Attach files or open Library");

    // A click: the file panel, no menu; cancelled, nothing is attached and nothing said.
    ASSERT_TRUE(road.press(clip));
    ASSERT_TRUE(rig.settleUntil([] { return filePanel() != nullptr; }, 10));
    EXPECT_FALSE(road.menuOpen()) << "the click is the panel's, not the menu's";
    ASSERT_TRUE(cancelPanel(rig));
    rig.settle(0.2);
    EXPECT_TRUE(rig.models().drafts().attachments(pane).empty());
    EXPECT_FALSE(rig.visible("attach-problem"));

    // The right button: the menu, each row's symbol before its title in one column.
    ASSERT_TRUE(road.press(clip, Qt::RightButton));
    ASSERT_TRUE(rig.settleUntil([&] { return road.menuOpen(); }, 10));
    EXPECT_EQ(windowtest::labels(road.menu()),
              (std::vector<std::string>{"Attach files…", "Library…"}));
    // Escape closes it; again the right button opens it.
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("attach-menu-Library…"); }, 10));
    ASSERT_TRUE(road.press(clip, Qt::RightButton));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("attach-menu-Library…"); }, 10));
    QQuickItem* books = rig.item("attach-menu-symbol-Library…");
    ASSERT_TRUE(books && books->isVisible());
    EXPECT_EQ(books->property("name").toString(), "books.vertical");
    EXPECT_TRUE(books->property("drawn").toBool()) << "the symbol is drawn, whatever the fonts";
    QQuickItem* none = rig.item("attach-menu-symbol-Attach files…");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->property("name").toString(), "");
    auto titleOf = [&](const std::string& row) {
        return windowtest::findItem(rig.item("attach-menu-" + row), [&](QQuickItem* item) {
            return item->inherits("QQuickText") &&
                   item->property("text").toString().toStdString() == row;
        });
    };
    ASSERT_TRUE(titleOf("Library…") && titleOf("Attach files…"));
    EXPECT_EQ(titleOf("Library…")->mapToScene({0, 0}).x(),
              titleOf("Attach files…")->mapToScene({0, 0}).x());
    EXPECT_LE(books->mapToScene({books->width(), 0}).x(),
              titleOf("Library…")->mapToScene({0, 0}).x());
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.2);
        rig.pictures("composer-attach-menu-" + std::to_string(size.width()));
    }
    road.closeMenus();
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("attach-menu-Library…"); }, 10));
    rig.window()->resize(1320, 840);
    rig.settle(0.2);
    // Its "Attach files…" opens the same panel.
    ASSERT_TRUE(road.press(clip, Qt::RightButton));
    ASSERT_TRUE(rig.settleUntil([&] { return road.menuOpen(); }, 10));
    ASSERT_TRUE(road.choose("Attach files…"));
    ASSERT_TRUE(rig.settleUntil([] { return filePanel() != nullptr; }, 10));
    rig.settle(0.3);
    int panels = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible())
            ++panels;
    EXPECT_EQ(panels, 1) << "one choice, one panel";
    ASSERT_TRUE(cancelPanel(rig));

    // A press held down opens the menu and no panel.
    QQuickItem* held = rig.item("attach-menu");
    const QPoint at = held->mapToScene(QPointF(held->width() / 2, held->height() / 2)).toPoint();
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(rig.settleUntil([&] { return road.menuOpen(); }, 10));
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, at);
    rig.settle(0.3);
    EXPECT_EQ(filePanel(), nullptr);
    EXPECT_TRUE(road.menuOpen());
    road.closeMenus();
    ASSERT_TRUE(rig.settleUntil([&] { return !road.menuOpen(); }, 10));

    // From the keyboard: Tab to the paperclip; the menu key opens the menu, Return the panel.
    ASSERT_TRUE(road.tabTo("attach-menu"));
    rig.key(Qt::Key_Menu);
    ASSERT_TRUE(rig.settleUntil([&] { return road.menuOpen(); }, 10));
    EXPECT_EQ(windowtest::labels(road.menu()).size(), 2u);
    road.closeMenus();
    ASSERT_TRUE(rig.settleUntil([&] { return !road.menuOpen(); }, 10));
    ASSERT_TRUE(road.tabTo("attach-menu"));
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil([] { return filePanel() != nullptr; }, 10));
    ASSERT_TRUE(cancelPanel(rig));
}

#endif
