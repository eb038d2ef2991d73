// The diff views in a real window: a step's diffs with their headers and counts, the preview
// that offers the rest and then says what was cut, the side-by-side form with changed words, and
// a diff of a hundred thousand lines that builds only the lines in sight. Pictures in light and
// dark at a small and a large window size are written under the build folder.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ContentsViewRig.hpp"
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"
#include "app/conversation/diffs/ui/DiffWordWashes.hpp"

#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QQmlProperty>

namespace diffviewtest {

using contentsview::ContentsWindow;
using tolvan::FileDiff;
using tolvan::diffs::DiffLinesModel;
using tolvan::diffs::DiffWordWashes;

/// The washes under the lines in sight, each as the row and side it lies on, against the changed
/// ranges the model gives those rows: every changed range has its wash on its own row and side.
void expectWashesOnTheirRows(ContentsWindow& window, DiffLinesModel& lines) {
    auto* words = qobject_cast<DiffWordWashes*>(window.item("file-diff-words"));
    ASSERT_NE(words, nullptr);
    auto* area = window.item("file-diff-lines");
    const double line = words->property("lineHeight").toDouble();
    const double top = area->property("contentY").toDouble();
    const bool two = lines.sideBySide();
    std::multiset<std::pair<int, bool>> expected, found;
    for (int row = int(top / line); row < lines.count() && row * line < top + area->height(); ++row)
        for (bool right : {false, true})
            if (const auto at = lines.lineAt(row, right))
                for (std::size_t k = 0; k < lines.shown(*at).changed.size(); ++k)
                    expected.insert({row, right});
    for (const DiffWordWashes::Wash& wash : words->washes()) {
        EXPECT_GT(wash.rect.width(), 0);
        EXPECT_LT(wash.rect.height(), line);
        found.insert(
            {int(wash.rect.center().y() / line), two && wash.rect.x() >= words->width() / 2});
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
}

FileDiff edited() {
    FileDiff diff;
    diff.path = QDir::homePath().toStdString() + "/src/tolvan/src/app/Counter.cpp";
    diff.lines = {" #include \"Counter.hpp\"",
                  " ",
                  "-int Counter::next() { return count++; }",
                  "+int Counter::next() { return ++total; }",
                  " ",
                  "@@",
                  "-void Counter::reset() { count = 0; }",
                  "+void Counter::reset(int start) { total = start; }",
                  "+// The first value after a reset is start + 1.",
                  " }"};
    diff.added = 3;
    diff.removed = 2;
    return diff;
}

FileDiff long30() {
    FileDiff diff;
    diff.path = "/srv/build/generated/table.c";
    diff.kind = FileDiff::Kind::created;
    for (int i = 0; i < 30; ++i)
        diff.lines.push_back("+    { " + std::to_string(i) + ", \"entry " + std::to_string(i) +
                             "\" },");
    diff.added = 35;
    diff.hidden = 5;
    return diff;
}

FileDiff moved() {
    FileDiff diff;
    diff.path = "/srv/old/name.txt";
    diff.kind = FileDiff::Kind::moved;
    diff.movedTo = "/srv/new/name.txt";
    return diff;
}

std::string stepScene() {
    return R"(StepDiffs { objectName: "steps"; width: parent.width; theme: window.theme; diffs: [] })";
}

/// Hands the window's step view its diffs.
void give(ContentsWindow& window, const std::vector<FileDiff>& diffs) {
    QQuickItem* steps = window.item("steps");
    ASSERT_NE(steps, nullptr);
    steps->setProperty("diffs", tolvan::diffs::stepDiffsMap(diffs).value("diffs"));
    window.settle();
}

/// The lines model of the n-th file diff view.
DiffLinesModel* modelOf(ContentsWindow& window, int n) {
    int seen = 0;
    DiffLinesModel* found = nullptr;
    windowtest::window_rig::collect(window.window()->contentItem(), [&](QQuickItem* item) {
        if (found || item->objectName() != "file-diff")
            return found != nullptr;
        if (seen++ == n)
            found = qobject_cast<DiffLinesModel*>(item->property("model").value<QObject*>());
        return found != nullptr;
    });
    return found;
}

TEST(DiffView, APreviewOffersTheRestThenSaysWhatWasCut) {
    ContentsWindow window(800, 600, "github-light", "import Tolvan.Conversation.Diffs",
                          stepScene());
    ASSERT_TRUE(window.ok()) << window.errors().toStdString();
    give(window, {edited(), long30(), moved()});
    DiffLinesModel* table = modelOf(window, 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count(), 12);
    EXPECT_TRUE(window.visibleText("~/src/tolvan/src/app/Counter.cpp"));
    EXPECT_TRUE(window.visibleText("new"));
    EXPECT_TRUE(window.visibleText("\u2192 /srv/new/name.txt"));
    EXPECT_TRUE(window.visibleText("\u22122")); // the edited file's removed count
    ASSERT_TRUE(window.visibleText("Show 18 more lines"));
    EXPECT_FALSE(window.visibleText("not shown"));
    // The moved file has no lines: no line area, no footer.
    EXPECT_EQ(modelOf(window, 2)->count(), 0);

    window.click(window.item("file-diff-show-more"));
    EXPECT_EQ(table->count(), 30);
    EXPECT_FALSE(window.visibleText("Show 18 more lines"));
    EXPECT_TRUE(window.visibleText("5 more changed lines not shown"));
}

TEST(DiffView, SideBySidePairsReplacedLinesAndMarksTheirWords) {
    ContentsWindow window(800, 600, "one-dark-darker", "import Tolvan.Conversation.Diffs",
                          stepScene());
    ASSERT_TRUE(window.ok()) << window.errors().toStdString();
    give(window, {edited()});
    DiffLinesModel* lines = modelOf(window, 0);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->count(), 10);
    // The replaced line's changed words sit on their wash; the words both share do not.
    const DiffLinesModel::Shown removed = lines->shown(2);
    EXPECT_EQ(removed.text, "int Counter::next() { return count++; }");
    QStringList washed;
    for (const auto& [start, end] : removed.changed)
        washed.push_back(removed.text.mid(start, end - start));
    EXPECT_EQ(washed, QStringList({"count"}));

    window.click(window.item("file-diff-sides"));
    ASSERT_TRUE(lines->sideBySide());
    // Two context lines, the pair, a context line, the gap, the second pair, the added line
    // alone, the closing line.
    EXPECT_EQ(lines->count(), 8);
    EXPECT_EQ(lines->data(lines->index(2), DiffLinesModel::kind).toString(), "removed");
    EXPECT_EQ(lines->data(lines->index(2), DiffLinesModel::rightKind).toString(), "added");
    EXPECT_EQ(lines->data(lines->index(6), DiffLinesModel::kind).toString(), "empty");
    EXPECT_EQ(lines->data(lines->index(6), DiffLinesModel::rightKind).toString(), "added");
    EXPECT_TRUE(window.visibleText("Unified"));
    window.settle();
    expectWashesOnTheirRows(window, *lines);
}

TEST(DiffView, AHundredThousandLineDiffBuildsOnlyTheLinesInSight) {
    ContentsWindow window(
        800, 600, "github-light", "import Tolvan.Conversation.Diffs",
        R"(FileDiffView { objectName: "big"; width: parent.width; theme: window.theme; diff: ({}) })");
    ASSERT_TRUE(window.ok()) << window.errors().toStdString();
    FileDiff diff;
    diff.path = "/srv/data/huge.csv";
    for (int i = 0; i < 100'000; ++i)
        diff.lines.push_back(i % 3 == 0   ? "-row " + std::to_string(i) + ",old"
                             : i % 3 == 1 ? "+row " + std::to_string(i) + ",new"
                                          : " row " + std::to_string(i));
    diff.added = diff.removed = 33'334;
    auto* model =
        qobject_cast<DiffLinesModel*>(window.item("big")->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    model->setFileDiff(diff);
    model->setWhole(true);
    window.settle(0.2);
    ASSERT_EQ(model->count(), 100'000);
    auto* area = window.item("file-diff-lines");
    ASSERT_NE(area, nullptr);
    const int built = static_cast<int>(
        QQmlProperty::read(area, "contentItem").value<QQuickItem*>()->childItems().size());
    // A screen's worth and the list's margin, not the length of the file.
    EXPECT_LT(built, 400);
    EXPECT_LT(model->wordsWorked(), 400);
    EXPECT_GT(built, 10);
    // Far down the file the washes follow the rows in sight, in both forms.
    for (bool side : {false, true}) {
        model->setSideBySide(side);
        area->setProperty("contentY",
                          50'000 * window.item("big")->property("lineHeight").toDouble());
        window.settle(0.2);
        expectWashesOnTheirRows(window, *model);
    }
}

TEST(DiffView, Pictures) {
    struct Size {
        int width, height;
    } sizes[] = {{800, 600}, {2560, 1440}};
    for (const char* palette : {"github-light", "one-dark-darker"})
        for (const Size& size : sizes) {
            ContentsWindow window(size.width, size.height, palette,
                                  "import Tolvan.Conversation.Diffs", stepScene());
            ASSERT_TRUE(window.ok()) << window.errors().toStdString();
            give(window, {edited(), long30(), moved()});
            const std::string suffix =
                std::string(palette) + "-" + std::to_string(size.width) + ".png";
            window.picture("diff-view-" + suffix);
            window.click(window.item("file-diff-sides"));
            window.picture("diff-view-sides-" + suffix);
        }
}

} // namespace diffviewtest

#endif
