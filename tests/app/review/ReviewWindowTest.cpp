// The review screen in the real main window, over real tolvand and panex-sim: a worktree with
// staged, unstaged and untracked changes, a rename, a binary file and a long file; the files are
// walked and a hunk selected with the keyboard, feedback written and sent, and the scripted agent
// reads it exactly once; newer changes are offered and adopted; a marked screenshot is sent.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/browser/ui/BrowserWindow.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/review/PullRequestBox.hpp"
#include "app/review/ScreenshotEditor.hpp"
#include "app/review/ui/ReviewViewModel.hpp"
#include "app/review/ui/ScreenshotReviewModel.hpp"
#include "app/settings/ControlPalette.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace tolvan;
using windowtest::WindowRig;

namespace fleetreview {
/// Runs git in the folder (ReviewControllerTest.cpp).
void git(const std::string& folder, const std::vector<std::string>& arguments);
} // namespace fleetreview

namespace reviewwindow {

using fleetreview::git;

const RepositoryReviewFile* fileAt(const ReviewScreen& screen, const std::string& path) {
    for (const RepositoryReviewFile& f : screen.snapshot->files)
        if (f.path == path)
            return &f;
    return nullptr;
}

/// The screenshot editor's comment box and its Comment button: the two share one name.
QQuickItem* commentNamed(WindowRig& rig, bool field) {
    for (QQuickItem* item : windowtest::shownNamed(rig.window()->contentItem(), "review-comment"))
        if (item->inherits("QQuickTextEdit") == field)
            return item;
    return nullptr;
}
QQuickItem* commentField(WindowRig& rig) {
    return commentNamed(rig, true);
}
QQuickItem* commentButton(WindowRig& rig) {
    return commentNamed(rig, false);
}

/// The visible item whose text is exactly `text`, menus (which open in the overlay) included.
QQuickItem* overlayText(WindowRig& rig, const std::string& text) {
    QQuickItem* found = nullptr;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        if (item->property("text").toString().toStdString() == text)
            found = item;
        return found != nullptr;
    });
    return found;
}

TEST(ReviewWindow, FilesAndHunksAreWalkedByKeyAndFeedbackReachesTheAgentOnce) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/reviewed.json",
                   R"({"agent":"claude","title":"Worker","steps":[{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("reviewed", scenarios.path() + "/reviewed.json")}, 4, 1);
    const std::string work = system.dir() + "/work";
    std::filesystem::create_directories(work);
    git(work, {"init", "-q"});
    e2e::writeFile(work + "/notes.txt", "one\n");
    e2e::writeFile(work + "/old-name.txt", "kept\nas\nit\nwas\n");
    e2e::writeFile(work + "/picture.bin", std::string("\x89PNG\0\0\x01", 7));
    std::string longText;
    for (int i = 0; i < 3000; ++i)
        longText += "line " + std::to_string(i) + "\n";
    e2e::writeFile(work + "/long.txt", longText);
    git(work, {"add", "-A"});
    git(work, {"commit", "-q", "-m", "first"});
    git(work, {"branch", "develop"});
    git(work, {"branch", "release"});
    e2e::writeFile(work + "/notes.txt", "one\ntwo\n"); // unstaged
    e2e::writeFile(work + "/staged.txt", "ready\n");   // staged
    git(work, {"add", "staged.txt"});
    e2e::writeFile(work + "/untracked.txt", "new\n");                         // untracked
    git(work, {"mv", "old-name.txt", "new-name.txt"});                        // renamed
    e2e::writeFile(work + "/picture.bin", std::string("\x89PNG\0\0\x02", 7)); // binary
    std::string longer;
    for (int i = 0; i < 3000; ++i)
        longer += "row " + std::to_string(i) + "\n";
    e2e::writeFile(work + "/long.txt", longer);
    system.daemon().start();

    WindowRig rig;
    rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1280, 800);
    std::optional<AgentRef> ref;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            for (const auto& machine : rig.fleet().machines())
                if (auto snapshot = machine->snapshot())
                    for (const PanexAgent& a : snapshot->agents)
                        if (a.sessionID && !a.shell)
                            ref = AgentRef{machine->name(), a.paneID};
            return ref.has_value();
        },
        90));
    rig.fleet().setSelectedAgent(*ref);
    ReviewViewModel& review = rig.models().review();
    const ReviewScreen& screen = review.screen();

    rig.key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return review.fileState() == "lines"; }, 60))
        << review.status().toStdString();
    ASSERT_TRUE(rig.visible("repository-review-keys"));
    // The changes as the machine reports them.
    for (const char* path :
         {"notes.txt", "staged.txt", "untracked.txt", "new-name.txt", "picture.bin", "long.txt"})
        EXPECT_TRUE(fileAt(screen, path)) << path;
    if (const auto* renamed = fileAt(screen, "new-name.txt")) {
        EXPECT_EQ(renamed->oldPath, "old-name.txt");
    }
    ASSERT_TRUE(fileAt(screen, "picture.bin"));
    EXPECT_TRUE(fileAt(screen, "picture.bin")->isBinary);
    // The pull request is read with the machine's gh; what went wrong (here no gh, or no pull
    // request) is shown in the box as the machine said it, on the text colour at 4 %, and the
    // files and their diffs above work as ever.
    ASSERT_TRUE(rig.settleUntil([&] { return screen.prSummary.has_value(); }, 60));
    if (screen.prSummary->problem) {
        QQuickItem* problem = rig.item("repository-review-pr-problem");
        ASSERT_NE(problem, nullptr);
        EXPECT_EQ(problem->property("text").toString().toStdString(), *screen.prSummary->problem);
        EXPECT_TRUE(problem->isVisible());
    }
    {
        QQuickItem* fill = rig.item("repository-review-pr-fill");
        ASSERT_TRUE(fill && fill->isVisible());
        EXPECT_DOUBLE_EQ(fill->opacity(), 0.04);
    }
    EXPECT_EQ(review.fileState(), "lines");
    rig.picture("review-screen.png");
    ASSERT_TRUE(rig.window()->activeFocusItem());
    EXPECT_EQ(rig.window()->activeFocusItem()->objectName().toStdString(),
              "repository-review-keys");

    // Ctrl+Down walks the files; a binary file shows its placeholder and asks for no page.
    auto walkTo = [&](const std::string& path) {
        for (std::size_t i = 0; i <= screen.snapshot->files.size(); ++i) {
            if (screen.shownFile() && screen.shownFile()->path == path)
                return true;
            rig.key(Qt::Key_Down, Qt::ControlModifier);
            rig.settle();
        }
        for (std::size_t i = 0; i <= screen.snapshot->files.size(); ++i) {
            if (screen.shownFile() && screen.shownFile()->path == path)
                return true;
            rig.key(Qt::Key_Up, Qt::ControlModifier);
            rig.settle();
        }
        return false;
    };
    ASSERT_TRUE(walkTo("picture.bin"));
    EXPECT_EQ(review.fileState(), "binary");
    EXPECT_TRUE(rig.visibleText("Binary file"));
    rig.settle(0.3);
    EXPECT_FALSE(screen.pages.contains(screen.shownFile()->id));

    // The long file: only the rows in view are made.
    ASSERT_TRUE(walkTo("long.txt"));
    ASSERT_TRUE(rig.settleUntil([&] { return review.fileState() == "lines"; }, 60));
    int madeRows = 0;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (item->objectName().startsWith("repository-review-line-"))
            ++madeRows;
        return false;
    });
    EXPECT_GT(madeRows, 0);
    EXPECT_LT(madeRows, 200) << "of " << screen.pages.at(screen.shownFile()->id).lines.size();

    // A hunk by key, then the comment.
    ASSERT_TRUE(walkTo("notes.txt"));
    ASSERT_TRUE(rig.settleUntil([&] { return review.fileState() == "lines"; }, 60));
    rig.key(Qt::Key_N);
    rig.settle();
    ASSERT_TRUE(screen.selectedRange);
    EXPECT_EQ(review.selectionText(), "1 line selected");
    EXPECT_TRUE(rig.visible("repository-review-selection-bar"));
    rig.picture("review-selected-hunk.png");
    rig.key(Qt::Key_C);
    ASSERT_TRUE(rig.settleUntil([&] { return review.draftOpen(); }, 10));
    ASSERT_EQ(screen.feedbackDraft->comments.size(), 1u);
    EXPECT_EQ(screen.feedbackDraft->comments[0].quote, "two");
    QQuickItem* editor =
        rig.item("review-feedback-comment-" + screen.feedbackDraft->comments[0].id);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(review.canSend()) << "an empty comment is not sent";
    rig.click(editor);
    rig.type("Please name the second line");
    rig.settle();
    EXPECT_EQ(screen.feedbackDraft->comments[0].text, "Please name the second line");
    rig.picture("review-feedback.png");
    ASSERT_TRUE(review.canSend());
    rig.click(rig.item("review-feedback-send"));
    ASSERT_TRUE(rig.settleUntil([&] { return !review.draftOpen(); }, 60))
        << review.draftState().toStdString();
    EXPECT_EQ(review.status().toStdString(), "Feedback sent to reviewed.");
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return e2e::occurrences(system.keysReadBy(ref->pane), "Please name the second line") >
                   0;
        },
        60));
    rig.settle(1);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(ref->pane), "Please name the second line"), 1u);

    // The worktree moves on: the next turn of the live updates offers the newer changes beside
    // the review in progress, and the user switches to them.
    const std::string shownID = screen.snapshot->id;
    e2e::writeFile(work + "/notes.txt", "one\ntwo\nthree\n");
    review.poll();
    ASSERT_TRUE(rig.settleUntil([&] { return review.hasNewer(); }, 60))
        << review.status().toStdString();
    EXPECT_EQ(screen.snapshot->id, shownID);
    EXPECT_TRUE(rig.visible("repository-review-newer"));
    rig.click(rig.itemWithText("Keep reviewing"));
    EXPECT_TRUE(rig.visibleText("Reviewing older changes"));
    rig.picture("review-newer-changes.png");
    rig.click(rig.itemWithText("Refresh to new changes"));
    ASSERT_TRUE(rig.settleUntil([&] { return screen.snapshot->id != shownID; }, 10));
    EXPECT_FALSE(review.hasNewer());

    // Feedback written against changes that moved since is held until the user says to send it
    // against the older snapshot.
    ASSERT_TRUE(walkTo("notes.txt"));
    ASSERT_TRUE(rig.settleUntil([&] { return review.fileState() == "lines"; }, 60));
    e2e::writeFile(work + "/notes.txt", "one\ntwo\nthree\nfour\n");
    rig.key(Qt::Key_N);
    rig.settle();
    rig.key(Qt::Key_C);
    ASSERT_TRUE(rig.settleUntil([&] { return review.draftOpen(); }, 10));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return review.staleReason().startsWith(
                "Newer repository changes were detected after snapshot");
        },
        60))
        << review.staleReason().toStdString();
    rig.click(rig.item("review-feedback-comment-" + screen.feedbackDraft->comments[0].id));
    rig.type("Keep the third line");
    rig.settle();
    EXPECT_FALSE(review.canSend()) << "not without the user's word";
    EXPECT_TRUE(rig.visible("review-feedback-stale-confirm"));
    rig.picture("review-feedback-stale.png");
    rig.click(rig.item("review-feedback-stale-confirm"));
    ASSERT_TRUE(review.canSend());
    rig.click(rig.item("review-feedback-send"));
    // Held while the agent is still in the turn the first feedback started: "Check receipt"
    // asks after the same command until it was delivered.
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !review.draftOpen() || review.draftState().startsWith("Queued"); }, 60))
        << review.draftState().toStdString();
    for (int press = 0; review.draftOpen() && press < 30; ++press) {
        EXPECT_EQ(review.actionTitle(), "Check receipt");
        rig.settle(1);
        rig.click(rig.item("review-feedback-send"));
        rig.settleUntil(
            [&] { return !review.draftOpen() || review.actionTitle() != "Checking..."; }, 30);
    }
    ASSERT_FALSE(review.draftOpen()) << review.draftState().toStdString();
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(system.keysReadBy(ref->pane), "Keep the third line") > 0; },
        60));
    rig.settle(1);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(ref->pane), "Keep the third line"), 1u);

    // Branch scope: the branch against a base the picker offers, chosen from its list.
    rig.click(rig.item("repository-review-scope-branch"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return screen.snapshot && screen.snapshot->scope == RepositoryReviewScope::branch &&
                   !screen.loading;
        },
        60))
        << review.status().toStdString();
    ASSERT_TRUE(review.baseChoices().contains("release"))
        << review.baseChoices().join(",").toStdString();
    ASSERT_TRUE(rig.visible("repository-review-base"));
    rig.click(rig.item("repository-review-base"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("release") != nullptr; }, 10));
    rig.click(rig.itemWithText("release"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return screen.snapshot->comparisonBase == "release" && !screen.loading; }, 60))
        << review.status().toStdString();
    EXPECT_EQ(review.base(), "release");
    rig.picture("review-branch-base.png");
    rig.click(rig.item("repository-review-scope-uncommitted"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return screen.snapshot->scope == RepositoryReviewScope::uncommitted && !screen.loading;
        },
        60));
    EXPECT_FALSE(rig.visible("repository-review-base"));

    // The chosen half of the scope pair reads as chosen in dark and light themes: its face, as
    // drawn, stands apart from the other's by at least 3:1, whichever half is chosen.
    const std::string configPath = rig.fleet().config().path;
    for (const char* theme : {"github-dark", "github-light"}) {
        std::ofstream(configPath) << "[appearance]\ntheme = \"" << theme << "\"\n";
        rig.fleet().setConfig(TolvanConfig(configPath));
        rig.window()->resize(1280, 800);
        rig.settle(0.3);
        for (const char* chosen : {"uncommitted", "branch"}) {
            rig.click(rig.item(std::string("repository-review-scope-") + chosen));
            rig.settle(0.2);
            const QImage drawn = rig.window()->grabWindow();
            auto face = [&](const char* half) {
                QQuickItem* f = rig.item(std::string("repository-review-scope-") + half + "-face");
                EXPECT_NE(f, nullptr) << half;
                if (!f)
                    return std::string("#000000");
                const QPointF inside = f->mapToScene(QPointF(5, f->height() / 2));
                return drawn.pixelColor(inside.toPoint()).name().toStdString();
            };
            const std::string picked = face(chosen);
            const std::string other =
                face(std::string(chosen) == "branch" ? "uncommitted" : "branch");
            EXPECT_GE(ControlColour::contrast(picked, other), 3.0)
                << theme << " " << chosen << ": " << picked << " against " << other;
        }
        rig.click(rig.item("repository-review-scope-uncommitted"));
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return screen.snapshot->scope == RepositoryReviewScope::uncommitted &&
                       !screen.loading;
            },
            60));
        for (auto [w, h] : {std::pair{800, 600}, std::pair{2560, 1440}}) {
            rig.window()->resize(w, h);
            rig.settle(0.3);
            rig.picture(std::string("review-") +
                        (std::string(theme) == "github-light" ? "light-" : "") + std::to_string(w) +
                        "x" + std::to_string(h) + ".png");
        }
    }
    std::ofstream(configPath) << "";
    rig.fleet().setConfig(TolvanConfig(configPath));
    rig.key(Qt::Key_Escape);
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !review.isOpen(); }, 10));

    // Screenshot review: a box drawn on a captured page, sent with the picture attached.
    rig.window()->resize(1280, 800);
    QImage page(640, 400, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor("#f4f4f4"));
    const PanexAgent agent = *rig.fleet().agent(*ref);
    ScreenshotReviewModel& shot = rig.models().screenshotReview();
    shot.openWith(page, "http://localhost:3000/signup", {"TypeError: x is undefined"}, ref->machine,
                  ReviewTarget{ref->pane, *agent.sessionID, agent.agent}, "reviewed");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("tool-rectangle"); }, 10));
    rig.settle(0.2);
    rig.click(rig.item("tool-rectangle"));
    ASSERT_EQ(shot.tool(), "rectangle");
    QQuickItem* canvas = rig.item("screenshot-review-canvas");
    QQuickItem* comment = commentField(rig);
    ASSERT_NE(canvas, nullptr);
    // From the picture's centre down and to the right.
    rig.drag(canvas, rig.item("review-approve"));
    ASSERT_EQ(shot.markCount(), 1);
    EXPECT_EQ(shot.shownMarks()[0].tool, MarkTool::rectangle);
    // Select moves the box where it is dragged; a text goes where the text tool was clicked.
    const double scale = canvas->width() / 640.0;
    auto scene = [&](MarkPoint p) {
        return canvas->mapToScene(QPointF(p.x, p.y) * scale).toPoint();
    };
    auto dragBy = [&](QPoint from, QPoint by) {
        QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(rig.window(), from + by * i / 8);
            rig.settle(0.01);
        }
        QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, from + by);
        rig.settle();
    };
    const Mark box = shot.shownMarks()[0];
    rig.click(rig.item("tool-select"));
    dragBy(scene(box.points[0]), QPoint(60, 0));
    ASSERT_TRUE(shot.hasSelection());
    EXPECT_TRUE(rig.visible("screenshot-review-delete"));
    EXPECT_NEAR(shot.shownMarks()[0].points[0].x, box.points[0].x + 60 / scale, 1.5);
    EXPECT_NEAR(shot.shownMarks()[0].points[0].y, box.points[0].y, 1.5);
    // Colours are a menu of the toolbar.
    rig.click(rig.item("screenshot-review-colour"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("screenshot-review-colour-Red"); }, 10));
    rig.click(rig.item("screenshot-review-colour-Red"));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("screenshot-review-colour-Red"); }, 10));
    EXPECT_EQ(shot.colour(), "#FF453A");
    rig.click(rig.item("tool-text"));
    EXPECT_FALSE(shot.hasSelection());
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, scene({40, 40}));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("screenshot-review-text-field"); }, 10));
    rig.type("Too tight");
    rig.click(rig.item("screenshot-review-text-add"));
    ASSERT_EQ(shot.markCount(), 2);
    EXPECT_EQ(shot.shownMarks()[1].tool, MarkTool::text);
    EXPECT_EQ(shot.shownMarks()[1].text, "Too tight");
    EXPECT_EQ(shot.shownMarks()[1].color, "#FF453A");
    EXPECT_NEAR(shot.shownMarks()[1].points[0].x, 40, 1.5);
    EXPECT_FALSE(rig.visible("screenshot-review-text-field"));
    // Zoomed, the picture grows and the pan tool scrolls it instead of drawing.
    const double fitted = canvas->width();
    rig.click(rig.item("screenshot-review-zoom"));
    EXPECT_EQ(shot.zoomText(), "1.5×");
    EXPECT_NEAR(canvas->width(), fitted * 1.5, 1);
    rig.picture("screenshot-editor-zoomed.png");
    rig.click(rig.item("screenshot-review-zoom"));
    rig.click(rig.item("screenshot-review-zoom"));
    EXPECT_EQ(shot.zoomText(), "1×");
    // The page's agent is preselected; the page's error is left out when the user says so.
    EXPECT_EQ(shot.recipient().toStdString(), agent.title());
    EXPECT_TRUE(rig.visible("review-recipient"));
    EXPECT_TRUE(rig.visibleText("Include 1 page error"));
    rig.click(rig.item("screenshot-review-errors"));
    EXPECT_FALSE(shot.includeErrors());
    {
        // The errors' toggle: padded 14 and 8 on the text colour at 7 %, radius 14.
        QQuickItem* toggle = rig.item("screenshot-review-errors");
        auto* ground = toggle->property("background").value<QQuickItem*>();
        ASSERT_TRUE(ground);
        EXPECT_NEAR(ground->property("color").value<QColor>().alphaF(), 0.07, 0.005);
        EXPECT_EQ(ground->property("radius").toDouble(), 14);
        EXPECT_EQ(toggle->property("leftPadding").toDouble(), 14);
        EXPECT_EQ(toggle->property("topPadding").toDouble(), 8);
    }
    // The comment box holds line breaks and grows with them from one line up to four, padded
    // 12 on the text colour at 7 % in a box of radius 14; past four lines it scrolls.
    rig.click(comment);
    const double oneLine = comment->height();
    rig.type("The button is cut off");
    rig.key(Qt::Key_Return);
    rig.type("and the footer overlaps");
    ASSERT_TRUE(rig.settleUntil(
        [&] { return shot.comment() == "The button is cut off\nand the footer overlaps"; }, 5))
        << shot.comment().toStdString();
    QQuickItem* commentBox = rig.item("review-comment-box");
    ASSERT_TRUE(commentBox);
    EXPECT_TRUE(rig.settleUntil([&] { return commentBox->height() > oneLine + 8; }, 5));
    for (const char* more : {"three", "four", "five", "six"}) {
        rig.key(Qt::Key_Return);
        rig.type(more);
    }
    rig.settle(0.1);
    const double lineHeight = (commentBox->height() - 24) / 4;
    EXPECT_GT(lineHeight, 8);
    EXPECT_LT(commentBox->height(), comment->height())
        << "six lines in a commentBox of four scroll";
    EXPECT_EQ(comment->property("topPadding").toDouble(), 12);
    EXPECT_EQ(comment->property("leftPadding").toDouble(), 12);
    auto* ground = commentBox->property("background").value<QQuickItem*>();
    ASSERT_TRUE(ground);
    EXPECT_EQ(ground->property("radius").toDouble(), 14);
    EXPECT_NEAR(ground->property("color").value<QColor>().alphaF(), 0.07, 0.005);
    rig.picture("screenshot-editor-long-comment.png");
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.type("The button is cut off");
    rig.key(Qt::Key_Return);
    rig.type("and the footer overlaps");
    EXPECT_TRUE(rig.settleUntil(
        [&] { return shot.comment() == "The button is cut off\nand the footer overlaps"; }, 5));
    rig.picture("screenshot-editor.png");
    // The decisions carry their symbols beside their titles.
    for (const char* symbol : {"✓", "✕", "🗨"})
        EXPECT_NE(rig.itemWithText(symbol), nullptr) << symbol;
    // The toolbar shows a button per tool where the row fits, else folds them into menus; the
    // row the window lays out is as wide as the rule that picks the form reckons.
    QQuickItem* toolbar = rig.item("screenshot-review-toolbar");
    ASSERT_NE(toolbar, nullptr);
    auto compact = [&] { return rig.visible("tool-menu"); };
    for (auto [w, h, name] : {std::tuple{800, 600, "screenshot-editor-800x600.png"},
                              std::tuple{2560, 1440, "screenshot-editor-2560x1440.png"},
                              std::tuple{640, 600, "screenshot-editor-compact-640x600.png"}}) {
        rig.window()->resize(w, h);
        rig.settle(0.3);
        const double available = toolbar->parentItem()->width();
        QQuickItem* zoom = rig.item("screenshot-review-zoom");
        const bool full = rig.visible("tool-select");
        EXPECT_NE(full, compact()) << w;
        if (full) {
            ASSERT_NE(zoom, nullptr);
            const double reckoned = toolbar::fullWidth(shot.hasSelection(), zoom->width());
            EXPECT_NEAR(toolbar->width(), reckoned, 1) << w;
            EXPECT_LE(reckoned, available) << w;
        } else {
            EXPECT_GT(toolbar::fullWidth(shot.hasSelection(), 60), available) << w;
            EXPECT_LT(toolbar->width(), available) << w;
        }
        if (w == 2560)
            EXPECT_TRUE(full);
        if (w == 640)
            EXPECT_FALSE(full);
        rig.picture(name);
    }
    // Compact: the tools are one menu, zoom, colour, width and text size another.
    ASSERT_TRUE(compact());
    rig.click(rig.item("tool-menu"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("tool-ellipse"); }, 10));
    rig.picture("screenshot-editor-compact-tools.png");
    rig.click(rig.item("tool-ellipse"));
    EXPECT_EQ(shot.tool(), "ellipse");
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("tool-ellipse"); }, 10));
    auto choose = [&](const std::string& submenu, const std::string& entry) {
        rig.click(rig.item("screenshot-review-options"));
        ASSERT_TRUE(rig.settleUntil([&] { return overlayText(rig, submenu) != nullptr; }, 10));
        rig.click(overlayText(rig, submenu));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(entry); }, 10)) << entry;
        if (submenu == "Color")
            rig.picture("screenshot-editor-compact-colours.png");
        rig.click(rig.item(entry));
        ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible(entry); }, 10)) << entry;
    };
    choose("Zoom", "screenshot-review-zoom-1.5");
    EXPECT_EQ(shot.zoomText(), "1.5×");
    choose("Width", "screenshot-review-width-Bold");
    EXPECT_EQ(shot.strokeWidth(), 12);
    choose("Text Size", "screenshot-review-text-size-28");
    EXPECT_EQ(shot.fontSize(), 28);
    choose("Color", "screenshot-review-colour-Green");
    EXPECT_EQ(shot.colour(), "#30D158");
    shot.setZoom(1);
    rig.window()->resize(1280, 800);
    rig.settle(0.3);
    EXPECT_FALSE(compact());
    // The agent may still be in the turn the last feedback started: then the machine holds the
    // review until the turn ends, and each later press asks after that same command (the
    // machine answers it from its journal) until it was delivered.
    auto sendUntil = [&](const std::function<bool()>& delivered) {
        const QString held = "Queued for after the current turn.";
        rig.click(commentButton(rig));
        if (!rig.settleUntil([&] { return delivered() || shot.deliveryState() == held; }, 60))
            return false;
        for (int press = 0; !delivered() && press < 30; ++press) {
            EXPECT_EQ(shot.deliveryState(), held);
            rig.settle(1);
            rig.click(commentButton(rig));
            rig.settleUntil([&] { return delivered() || !shot.sending(); }, 30);
        }
        return delivered();
    };
    ASSERT_TRUE(sendUntil([&] { return shot.deliveryState().startsWith("Sent to"); }))
        << shot.deliveryState().toStdString();
    // The delivery's state lies padded 10 on the text colour at 6 %, in a box of radius 10.
    if (QQuickItem* status = rig.item("screenshot-review-status"); status && status->isVisible()) {
        EXPECT_EQ(status->property("leftPadding").toDouble(), 10);
        QQuickItem* ground = rig.item("screenshot-review-status-ground");
        ASSERT_TRUE(ground);
        EXPECT_NEAR(ground->property("color").value<QColor>().alphaF(), 0.06, 0.005);
        EXPECT_EQ(ground->property("radius").toDouble(), 10);
    }
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(system.keysReadBy(ref->pane), "The button is cut off") > 0; },
        60));
    rig.settle(1);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(ref->pane), "The button is cut off"), 1u);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(ref->pane), "TypeError: x is undefined"), 0u);

    // From the browser's page review: the agent's page, captured, goes to the editor to be
    // marked up; what is sent from there reaches the agent once and the browser says so.
    shot.close();
    auto* browser =
        qobject_cast<BrowserWindow*>(rig.window()->property("browser").value<QObject*>());
    ASSERT_NE(browser, nullptr);
    rig.fleet().openLink("http://localhost:9/checkout", *ref);
    ASSERT_TRUE(rig.settleUntil([&] { return browser->model() != nullptr; }, 10));
    // The capture and its document in one turn, before the engine can report a load.
    browser->captured(browser->model()->documentIdentity(""), page);
    ASSERT_TRUE(browser->reviewing());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("browser-review-markup"); }, 10));
    rig.click(rig.item("browser-review-markup"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("screenshot-review-canvas"); }, 10));
    EXPECT_FALSE(browser->reviewing());
    EXPECT_EQ(shot.address().toStdString(), "http://localhost:9/checkout");
    EXPECT_EQ(shot.recipient().toStdString(), agent.title());
    rig.click(rig.item("tool-number"));
    rig.click(rig.item("screenshot-review-canvas"));
    ASSERT_EQ(shot.markCount(), 1);
    rig.click(commentField(rig));
    rig.type("Checkout total is wrong");
    rig.picture("screenshot-editor-from-browser.png");
    ASSERT_TRUE(sendUntil([&] { return !shot.isOpen(); })) << shot.deliveryState().toStdString();
    EXPECT_EQ(browser->note().toStdString(), "Sent to " + agent.title());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return e2e::occurrences(system.keysReadBy(ref->pane), "Checkout total is wrong") > 0;
        },
        60));
    rig.settle(1);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(ref->pane), "Checkout total is wrong"), 1u);
    browser->done();
}

} // namespace reviewwindow

#endif

#ifdef TOLVAN_WITH_APP

namespace reviewroad {

const char* const session = "5E55A1B2-0000-4000-8000-00000000C0DE";

/// One agent working in a repository with one staged change to hello.py.
MachineSnapshot workingAgent() {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "notes", "fixer");
    snapshot.agents[0].sessionID = session;
    return snapshot;
}

RepositoryReviewSnapshot changes() {
    RepositoryReviewSnapshot s;
    s.id = "C959E7B0-4A1B-4B8C-9D2E-000000000001";
    s.machine = "studio";
    s.pane = "p1";
    s.sessionID = session;
    s.root = "/src/fixer";
    s.branch = "main";
    s.head = "c7fc58f0aa11bb22";
    s.observedAt = std::chrono::system_clock::now();
    s.files = {{"f1", "hello.py", std::nullopt, "staged", "modified", false, 2, 1}};
    s.fingerprint = "fp1";
    return s;
}

RepositoryReviewPage page() {
    RepositoryReviewPage p;
    p.snapshotID = changes().id;
    p.fileID = "f1";
    p.lines = {{1, 1, 1, "context", "import sys"},
               {2, 2, std::nullopt, "removed", "print('hi')"},
               {3, std::nullopt, 2, "added", "print('hello')"},
               {4, std::nullopt, 3, "added", "print('bye')"},
               {5, 3, 4, "context", "sys.exit(0)"}};
    return p;
}

/// The daemon of one agent whose changes are `snapshot`; every file's page is page().
void serve(apptest::ScriptedDaemon& daemon, const RepositoryReviewSnapshot& snapshot) {
    daemon.grant = JSON::Object{{"commands", true}, {"repository_review", true}};
    const JSON pushed = workingAgent().encode();
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    const JSON snapshotJSON = snapshot.encode();
    const JSON pageJSON = page().encode();
    daemon.onCall = [snapshotJSON, pageJSON](const JSON& request) -> JSON {
        const auto* method = request.stringMember("method");
        if (method && *method == "review.snapshot")
            return snapshotJSON;
        if (method && *method == "review.file")
            return pageJSON;
        return JSON();
    };
    daemon.start();
}

/// The main window over the daemon of serve(), once the agent shows.
bool openOver(WindowRig& rig, apptest::ScriptedDaemon& daemon,
              const RepositoryReviewSnapshot& snapshot) {
    serve(daemon, snapshot);
    rig.fleet().holdLaunchJump();
    rig.fleet().add("studio", Endpoint::local(daemon.socket()));
    if (!rig.open())
        return false;
    rig.window()->resize(1280, 800);
    return rig.settleUntil(
        [&] {
            const MachineState* m = rig.fleet().machine("studio");
            return m && m->link && m->snapshot() && rig.itemWithText("fixer");
        },
        20);
}

} // namespace reviewroad

TEST(ReviewWindow, ThePanesMenuAndThePaletteOpenItsReviewWhoseLinesSelectFromAnAnchor) {
    using namespace reviewroad;
    WindowRig rig;
    apptest::ScriptedDaemon daemon(rig.dir() + "/studio.sock");
    ASSERT_TRUE(openOver(rig, daemon, changes()));
    windowtest::UserRoad road(rig);
    ReviewViewModel& review = rig.models().review();

    // The pane's menu offers the review; choosing it opens the changes of the pane's repository.
    const std::vector<windowtest::MenuEntry> menu = road.openMenu(rig.itemWithText("fixer"));
    const std::vector<std::string> items = windowtest::labels(menu);
    ASSERT_NE(std::find(items.begin(), items.end(), "Review Changes…"), items.end());
    ASSERT_TRUE(road.choose("Review Changes…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("repository-review-line-5"); }, 20))
        << review.status().toStdString();
    // Every line offers its "Select" badge; the first press selects the line, each further press
    // (on the row or on its badge) moves the selection's end from the same anchor.
    EXPECT_TRUE(rig.visible("repository-review-select-line-4"));
    ASSERT_TRUE(road.press(rig.item("repository-review-line-3")));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("1 line selected"); }, 5));
    ASSERT_TRUE(road.press(rig.item("repository-review-select-line-5")));
    EXPECT_TRUE(rig.visibleText("3 lines selected"));
    ASSERT_TRUE(road.press(rig.item("repository-review-new-number-4")));
    EXPECT_TRUE(rig.visibleText("2 lines selected"));
    rig.picture("review-lines-selected.png");

    // The comment is headed by the file and its lines; the composer names the machine, the
    // agent, when the feedback goes and what it is pinned to.
    ASSERT_TRUE(road.press(rig.item("repository-review-comment-selection")));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("review-feedback-send"); }, 5));
    EXPECT_TRUE(rig.itemWithText("Feedback preview"));
    {
        // The sheet's title stands at its leading edge in the text colour, not as a centred
        // secondary line; each comment is a card on the text colour at 4 %, its context (the
        // file and the lines among it) two points under the text size in the secondary colour,
        // with no heading of its own over it.
        const QVariantMap theme = rig.window()->property("theme").toMap();
        const int textSize = theme.value("textSize").toInt();
        QQuickItem* title = rig.item("review-feedback-title");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->property("color").value<QColor>().name(),
                  theme.value("text").value<QColor>().name());
        QQuickItem* card = windowtest::findItem(rig.window()->contentItem(), [](QQuickItem* i) {
            return i->objectName().startsWith("review-feedback-card-") && i->isVisible();
        });
        ASSERT_TRUE(card);
        const QColor ground = card->property("color").value<QColor>();
        EXPECT_EQ(ground.rgb(), theme.value("text").value<QColor>().rgb());
        EXPECT_NEAR(ground.alphaF(), 0.04, 0.005);
        EXPECT_EQ(card->property("radius").toDouble(), 8);
        const QString id = card->objectName().mid(int(strlen("review-feedback-card-")));
        QQuickItem* context = rig.item("review-feedback-context-" + id.toStdString());
        ASSERT_TRUE(context);
        const QString words = context->property("text").toString();
        EXPECT_TRUE(words.contains("hello.py")) << words.toStdString();
        EXPECT_TRUE(words.contains("old 2-3") || words.contains("new 2-3")) << words.toStdString();
        EXPECT_EQ(context->property("font").value<QFont>().pixelSize(), textSize - 2);
        EXPECT_EQ(context->property("color").value<QColor>().name(),
                  theme.value("secondary").value<QColor>().name());
        EXPECT_FALSE(rig.itemWithText("hello.py lines 2-3"));
        // The editor lies on the text colour at 5 %.
        QQuickItem* editor = rig.item("review-feedback-comment-" + id.toStdString());
        ASSERT_TRUE(editor);
        auto* editorGround = editor->property("background").value<QQuickItem*>();
        ASSERT_TRUE(editorGround);
        EXPECT_NEAR(editorGround->property("color").value<QColor>().alphaF(), 0.05, 0.005);
        const QRectF t = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        const QRectF c = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        EXPECT_NEAR(t.left(), c.left(), 1) << "the title is not at the sheet's leading edge";
    }
    EXPECT_TRUE(rig.itemWithText("studio - Claude - after current turn"));
    EXPECT_TRUE(rig.itemWithText(std::string("Pane p1 - session ") + session));
    EXPECT_FALSE(rig.visible("review-feedback-empty"));
    rig.type("Say hello to the reader");
    rig.settle(0.1);
    ASSERT_TRUE(review.screen().feedbackDraft);
    EXPECT_EQ(review.screen().feedbackDraft->comments.at(0).text, "Say hello to the reader");
    rig.picture("review-feedback-headed.png");
    {
        const std::string configPath = rig.fleet().config().path;
        std::ofstream(configPath) << "[appearance]\ntheme = \"github-light\"\n";
        rig.fleet().setConfig(TolvanConfig(configPath));
        rig.settle(0.3);
        rig.picture("review-feedback-headed-light.png");
    }
    ASSERT_TRUE(road.press(rig.item("review-feedback-cancel")));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("review-feedback-send"); }, 5));
    review.close();
    ASSERT_TRUE(rig.settleUntil([&] { return !review.isOpen(); }, 5));

    // The palette offers it for the selected agent.
    rig.fleet().setSelectedAgent(AgentRef{"studio", "p1"});
    rig.settle(0.1);
    rig.key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-query"); }, 5));
    rig.type("Review changes");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Review changes"); }, 5));
    EXPECT_TRUE(rig.visibleText("Changes in /src/fixer"));
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return review.isOpen() && rig.visible("repository-review-line-1"); }, 20));
    EXPECT_FALSE(rig.fleet().paletteOpen());

    // A draft without comments says so and cannot be sent.
    ReviewFeedbackDraft empty;
    empty.id = "D-EMPTY";
    empty.machine = "studio";
    empty.target = ReviewTarget{"p1", session, "claude"};
    review.showFeedback(empty);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("review-feedback-empty"); }, 5));
    EXPECT_TRUE(rig.itemWithText("No comments yet."));
    EXPECT_FALSE(rig.item("review-feedback-send")->isEnabled());

    // A draft whose delivery failed: its state in a box on the text colour at 6 %, in the
    // blocked colour, and "Try as new feedback" on a line of its own above the action bar.
    ReviewFeedbackDraft failed = empty;
    failed.id = "D-FAILED";
    failed.comments.push_back(
        {"C-1", "Repository change - hello.py", "print('hi')", "Shorter", {}});
    failed.state = "Not sent";
    review.showFeedback(failed);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("review-feedback-try-new"); }, 5));
    QQuickItem* state = rig.item("review-feedback-state");
    ASSERT_TRUE(state && state->isVisible());
    const QColor stateGround = state->property("color").value<QColor>();
    EXPECT_NEAR(stateGround.alphaF(), 0.06, 0.005);
    EXPECT_EQ(state->property("radius").toDouble(), 8);
    QQuickItem* stateText = rig.item("review-feedback-state-text");
    ASSERT_TRUE(stateText);
    EXPECT_EQ(stateText->property("text").toString().toStdString(), "Not sent");
    EXPECT_EQ(stateText->property("color").value<QColor>().name(),
              rig.window()->property("theme").toMap().value("blocked").value<QColor>().name());
    QQuickItem* tryNew = rig.item("review-feedback-try-new");
    QQuickItem* cancel = rig.item("review-feedback-cancel");
    ASSERT_TRUE(cancel);
    EXPECT_LE(tryNew->mapToScene(QPointF(0, tryNew->height())).y(),
              cancel->mapToScene(QPointF(0, 0)).y())
        << "Try as new feedback is not above the action bar";
    rig.picture("review-feedback-failed.png");
}

TEST(ReviewWindow, ALineSelectedByClickStaysUnderThePointerAndABinaryFileSaysItHasNoTextDiff) {
    using namespace reviewroad;
    WindowRig rig;
    apptest::ScriptedDaemon daemon(rig.dir() + "/studio.sock");
    RepositoryReviewSnapshot snapshot = changes();
    snapshot.files.push_back({"f2", "blob.bin", std::nullopt, "untracked", "added", true, 0, 0});
    ASSERT_TRUE(openOver(rig, daemon, snapshot));
    windowtest::UserRoad road(rig);
    ReviewViewModel& review = rig.models().review();
    road.openMenu(rig.itemWithText("fixer"));
    ASSERT_TRUE(road.choose("Review Changes…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("repository-review-line-5"); }, 20))
        << review.status().toStdString();

    // The user clicks line 3, then line 4 right under it: the selection's bar must not push the
    // lines down between the two clicks, or the second lands on line 5.
    auto top = [&](const char* name) {
        QQuickItem* item = rig.item(name);
        return item ? item->mapToScene(QPointF(0, 0)).y() : -1.0;
    };
    const double line4 = top("repository-review-line-4");
    ASSERT_TRUE(road.press(rig.item("repository-review-line-3")));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("1 line selected"); }, 5));
    rig.settle(0.2);
    EXPECT_EQ(top("repository-review-line-4"), line4);
    QQuickItem* bar = rig.item("repository-review-selection-bar");
    ASSERT_TRUE(bar && bar->isVisible());
    QQuickItem* comment = rig.item("repository-review-comment-selection");
    ASSERT_TRUE(comment && comment->isVisible());
    rig.picture("review-line-selected-in-place.png");
    // Each row's ground: the selected line in the text colour at 0.12, an added one in the
    // success colour at 0.1 and a removed one in the blocked colour at 0.1; its "Select" badge
    // stands at the row's end, past a flexible space, not after the text.
    {
        const QVariantMap theme = rig.window()->property("theme").toMap();
        int added = 0;
        for (int id = 1; id <= 5; ++id) {
            const std::string name = "repository-review-line-" + std::to_string(id);
            QQuickItem* line = rig.item(name);
            ASSERT_TRUE(line) << name;
            QQuickItem* ground = rig.item("repository-review-line-ground-" + std::to_string(id));
            ASSERT_TRUE(ground) << name;
            const QString kind = line->property("kind").toString();
            const bool selected = line->property("selected").toBool();
            const char* colour = selected            ? "text"
                                 : kind == "added"   ? "success"
                                 : kind == "removed" ? "blocked"
                                                     : nullptr;
            EXPECT_EQ(ground->isVisible(), colour != nullptr) << name;
            if (colour) {
                EXPECT_EQ(ground->property("color").value<QColor>().name(),
                          theme.value(colour).value<QColor>().name())
                    << name;
                EXPECT_DOUBLE_EQ(ground->opacity(), selected ? 0.12 : 0.1) << name;
            }
            added += kind == "added" && !selected;
            QQuickItem* badge = rig.item("repository-review-select-line-" + std::to_string(id));
            ASSERT_TRUE(badge) << name;
            const QRectF b = badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height()));
            const QRectF r = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
            EXPECT_NEAR(b.right(), r.right() - 6, 1) << name;
            EXPECT_EQ(b.width(), 58) << name;
            EXPECT_EQ(b.height(), 20) << name;
        }
        EXPECT_GT(added, 0) << "the fixture's diff has no added line to look at";
    }
    ASSERT_TRUE(road.press(rig.item("repository-review-line-4")));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("2 lines selected"); }, 5));
    ASSERT_TRUE(review.screen().selectedRange);
    // The bar still offers the comment, and it takes it.
    ASSERT_TRUE(road.press(comment));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("review-feedback-send"); }, 5));
    ASSERT_TRUE(road.press(rig.item("review-feedback-cancel")));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("review-feedback-send"); }, 5));

    // The binary file, chosen in the list, says what it is in place of an empty pane.
    ASSERT_TRUE(road.press(rig.item("repository-review-file-f2")));
    ASSERT_TRUE(rig.settleUntil([&] { return review.fileState() == "binary"; }, 5));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.visibleText("Binary file") &&
                   rig.visibleText(
                       "Metadata is available, but this file has no text diff to comment on.");
        },
        5));
    QQuickItem* placeholder = rig.item("repository-review-placeholder");
    ASSERT_TRUE(placeholder);
    EXPECT_GT(placeholder->height(), 0);
    // Above it the document's symbol.
    QQuickItem* symbol = rig.item("repository-review-placeholder-symbol");
    ASSERT_TRUE(symbol && symbol->isVisible());
    EXPECT_EQ(symbol->property("name").toString().toStdString(), "doc");
    EXPECT_TRUE(symbol->property("drawn").toBool());
    EXPECT_FALSE(rig.visible("repository-review-lines"));
    rig.picture("review-binary-file.png");
}

#endif
