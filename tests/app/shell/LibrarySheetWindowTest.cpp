// The library sheet as the user opens it from the window's menu: each row names its kind with a
// symbol and offers its actions as icons (their titles are what a screen reader says); an empty
// library shows the books over its description. Symbols are drawn, not taken from a font, so the
// pictures hold on any desktop.
#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/library/SavedLibraryController.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace librarysheetwindow {

// The result is in scene coordinates, with the window's content origin as zero. `ink` uses it
// directly as picture pixels, so the two agree while one scene unit is one pixel of the grabbed
// picture.
QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(item->boundingRect());
}

/// How many pixels inside `rect` differ clearly from the colour at its top-left corner: a symbol
/// drawn there leaves ink, an empty face none.
int ink(const QImage& picture, const QRectF& rect) {
    // Rounding outwards takes in partly covered edge pixels, and the intersection keeps each
    // `pixelColor` call inside the picture. An item wholly outside it leaves an empty box and
    // counts as no ink.
    const QRect box = rect.toAlignedRect().intersected(picture.rect());
    if (box.isEmpty())
        return 0;
    // The corner stands for the background, so the measure relies on the symbol not covering its
    // own top-left pixel.
    const QColor ground = picture.pixelColor(box.topLeft());
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The three channel differences are summed, which works on light and dark grounds
            // alike. On a white ground, (225, 225, 225) sums to exactly 90 and is not counted;
            // (224, 225, 225) sums to 91 and is.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                90)
                ++count;
        }
    return count;
}

/// The shown items under `root` whose text is `text`.
std::vector<QQuickItem*> showingText(QQuickItem* root, const QString& text) {
    std::vector<QQuickItem*> found;
    windowtest::window_rig::collect(root, [&](QQuickItem* item) {
        // `isVisible` already accounts for hidden parents, but `opacity` is the item's own value,
        // so a faded parent is not noticed here.
        if (item->isVisible() && item->opacity() > 0 && item->property("text").toString() == text)
            found.push_back(item);
        return false;
    });
    return found;
}

// One run's parameters: the value saved as `appearance.theme`, and the window's size in pixels.
struct Look {
    const char* theme;
    QSize size;
};

class LibrarySheetLooks : public testing::TestWithParam<Look> {};

} // namespace librarysheetwindow

using librarysheetwindow::LibrarySheetLooks;

TEST_P(LibrarySheetLooks, RowsShowTheirKindAndActionsAsSymbols) {
    const librarysheetwindow::Look& look = GetParam();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    rig.window()->resize(look.size);
    rig.models().settings().save("appearance.theme", QString::fromStdString(look.theme));
    // One prompt and one excerpt, so that rows of both kinds are on the sheet when the symbols are
    // looked up.
    ASSERT_TRUE(rig.models().library()->createPrompt("Review", "Check the migration"));
    SavedLibraryProvenance source;
    source.sourceTitle = "Storage talk";
    ASSERT_TRUE(rig.models().library()->saveExcerpt("Why SQLite", "One file beside the service.",
                                                    source, {}));
    // Both items were saved straight through the library controller, so the list model is
    // refreshed before the sheet opens.
    rig.models().libraryModel().refresh();

    rig.models().window().setLibraryOpen(true);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("library-symbol-text.quote"); }, 10));
    EXPECT_TRUE(rig.visible("library-symbol-doc.text")) << "the excerpt's row names no page";
    // An item can be visible before its frame is drawn, so the window settles once more. The loop
    // below measures live item positions against this single picture, so the layout must stay
    // still from here on.
    rig.settle(0.2);
    const QImage picture = rig.window()->grabWindow();

    struct Action {
        const char* title;
        const char* symbol;
    };
    for (const Action& action : {Action{"Insert", "text.insert"}, Action{"Edit", "pencil"},
                                 Action{"Open Source", "arrow.up.forward.square"},
                                 Action{"Copy", "doc.on.doc"}, Action{"Delete", "trash"}}) {
        QQuickItem* button = nullptr;
        // Several items can carry the same title, as when two rows offer the same action. Only
        // buttons count, and the last one found is kept.
        for (QQuickItem* item :
             librarysheetwindow::showingText(rig.window()->contentItem(), QString(action.title)))
            if (item->inherits("QQuickAbstractButton"))
                button = item;
        ASSERT_NE(button, nullptr) << action.title;
        EXPECT_EQ(windowtest::readOut(button).toStdString(), action.title);
        // Icon-only: the title is said, not written.
        EXPECT_EQ(windowtest::findItem(button,
                                       [&](QQuickItem* item) {
                                           // The button's own `text` holds the title, so it must
                                           // be left out or it would match itself.
                                           return item != button && item->isVisible() &&
                                                  item->property("text").toString() == action.title;
                                       }),
                  nullptr)
            << action.title << " writes its title";
        // Searching inside the button ties the symbol to this action; the same symbol elsewhere in
        // the window does not count.
        QQuickItem* symbol = windowtest::findItem(button, [&](QQuickItem* item) {
            return item->objectName() == QString("library-symbol-") + action.symbol;
        });
        ASSERT_NE(symbol, nullptr) << action.title << " shows no " << action.symbol;
        EXPECT_GT(librarysheetwindow::ink(picture, librarysheetwindow::sceneRect(symbol)), 4)
            << action.title << "'s symbol is not drawn";
    }
    QQuickItem* plus = rig.item("library-symbol-plus");
    ASSERT_NE(plus, nullptr);
    EXPECT_GT(librarysheetwindow::ink(picture, librarysheetwindow::sceneRect(plus)), 4)
        << "New Prompt has no plus";
    // The theme and width keep the runs' pictures apart, as in
    // `library-rows-github-light-800.png`.
    rig.picture(std::string("library-rows-") + look.theme + "-" +
                std::to_string(look.size.width()) + ".png");

    // Emptied, the library shows its books over the description.
    const std::vector<SavedLibraryItem> items = rig.models().library()->items();
    // The loop walks a copy of the list, so removing items does not disturb the iteration.
    for (const SavedLibraryItem& item : items)
        ASSERT_TRUE(rig.models().library()->remove(item));
    rig.models().libraryModel().refresh();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("No Saved Items"); }, 10));
    EXPECT_TRUE(rig.visibleText("Save prompts and excerpts to find them here."));
    QQuickItem* books = rig.item("library-symbol-books.vertical");
    ASSERT_NE(books, nullptr);
    EXPECT_TRUE(books->isVisible());
    rig.settle(0.2);
    // A new grab is needed because the earlier picture still shows the rows.
    EXPECT_GT(
        librarysheetwindow::ink(rig.window()->grabWindow(), librarysheetwindow::sceneRect(books)),
        10)
        << "the empty library shows no books";
    rig.picture(std::string("library-empty-") + look.theme + "-" +
                std::to_string(look.size.width()) + ".png");
}

// Two themes at two sizes give four runs, each with its own window and library contents.
INSTANTIATE_TEST_SUITE_P(
    Themes, LibrarySheetLooks,
    testing::Values(librarysheetwindow::Look{"github-light", QSize(800, 600)},
                    librarysheetwindow::Look{"one-dark-darker", QSize(800, 600)},
                    librarysheetwindow::Look{"github-light", QSize(2560, 1440)},
                    librarysheetwindow::Look{"one-dark-darker", QSize(2560, 1440)}));

#endif
