// Screenshot review: the tools by name, the geometry of marks, the picture's attachment name and
// the feedback a marked screenshot becomes, which form of the editor's toolbar shows and the
// characters its symbols are drawn with; then the marked picture drawn (marks, blur, crop) and
// rendered to PNG off the main thread.

#include "app/review/ScreenshotReview.hpp"
#include "app/review/ScreenshotEditor.hpp"

#include <gtest/gtest.h>

#ifdef TOLVAN_WITH_APP
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/review/ui/MarkedImage.hpp"
#include "app/review/ui/ScreenshotReviewModel.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QRawFont>
#include <QThread>
#endif

using namespace tolvan;

namespace screenshotreview {

Mark markOf(MarkTool tool, std::vector<MarkPoint> points) {
    Mark m;
    m.id = "M";
    m.tool = tool;
    m.points = std::move(points);
    return m;
}

TEST(ScreenshotMarks, ToolsByNameAndTheGeometryOfMarks) {
    EXPECT_EQ(markTool("arrow"), MarkTool::arrow);
    EXPECT_EQ(markTool("Arrow"), std::nullopt);
    EXPECT_EQ(allMarkTools().size(), 12u);
    for (MarkTool tool : allMarkTools())
        EXPECT_EQ(markTool(rawValue(tool)), tool) << rawValue(tool);

    Mark text = markOf(MarkTool::text, {{10, 20}});
    text.fontSize = 20;
    Mark wideText = text;
    wideText.text = "e\xCC\x81t\xC3\xA9"; // "e" with a combining accent, "t", "é": three
    // Each of these four characters is one cluster of several code points: flags, a skin tone
    // on an emoji, Hangul syllables spelled in their jamo.
    Mark flags = text;
    flags.text = "\U0001F1F8\U0001F1EA\U0001F1F3\U0001F1F4\U0001F1E9\U0001F1F0\U0001F1EB\U0001F1EE";
    Mark toned = text;
    toned.text = "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD";
    Mark hangul = text;
    hangul.text = "\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165\u110B\u116D";
    Mark small = markOf(MarkTool::number, {{50, 50}});
    small.fontSize = 10;
    Mark large = small;
    large.fontSize = 30;
    struct Case {
        const char* name;
        Mark mark;
        MarkRect bounds;
    };
    for (const Case& c : std::vector<Case>{
             {"empty text", text, {10, 20, 40, 26}},
             {"text by visible characters", wideText, {10, 20, 40, 26}},
             {"four flags", flags, {10, 20, 4 * 20 * 0.6, 26}},
             {"four toned thumbs", toned, {10, 20, 4 * 20 * 0.6, 26}},
             {"four Hangul syllables in jamo", hangul, {10, 20, 4 * 20 * 0.6, 26}},
             {"small badge", small, {38, 38, 24, 24}},
             {"large badge", large, {29, 29, 42, 42}},
             {"freehand of one point", markOf(MarkTool::freehand, {{7, 8}}), {7, 8, 0, 0}},
             {"freehand", markOf(MarkTool::freehand, {{5, 9}, {1, 20}, {8, 2}}), {1, 2, 7, 18}},
             {"rectangle drawn backwards",
              markOf(MarkTool::rectangle, {{30, 40}, {10, 5}}),
              {10, 5, 20, 35}},
             {"no points", markOf(MarkTool::rectangle, {}), {0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(c.name);
        const MarkRect b = c.mark.bounds();
        EXPECT_NEAR(b.x, c.bounds.x, 1e-9);
        EXPECT_NEAR(b.y, c.bounds.y, 1e-9);
        EXPECT_NEAR(b.width, c.bounds.width, 1e-9);
        EXPECT_NEAR(b.height, c.bounds.height, 1e-9);
    }
    Mark longText = text;
    longText.text = "Too small";
    EXPECT_NEAR(longText.bounds().width, 20 * 9 * 0.6, 1e-9);

    const Mark a = markOf(MarkTool::line, {{1, 1}, {2, 2}});
    EXPECT_NE(a, markOf(MarkTool::line, {{2, 2}, {1, 1}})) << "point order counts";
    const Mark moved = a.moved(3, -1);
    EXPECT_EQ(moved.id, a.id);
    EXPECT_EQ(moved.points, (std::vector<MarkPoint>{{4, 0}, {5, 1}}));
    EXPECT_EQ(moved.moved(-3, 1), a);
}

TEST(ScreenshotFeedback, TheAttachmentNameAndTheDraft) {
    for (auto [address, name] : std::vector<std::pair<std::string, std::string>>{
             {"http://localhost:3000/app?x=1", "review-localhost-3000.png"},
             {"https://example.com/a/b", "review-example.com.png"},
             {"http://user:pw@host.local:8080/", "review-host.local-8080.png"},
             {"http://[::1]:5173/", "review-page-5173.png"},
             {"file:///tmp/page.html", "review-page.png"},
             {"about:blank", "review-page.png"},
             {"http://../../etc:80/", "review-page.png"}, // the host is ".."
         }) {
        EXPECT_EQ(screenshotAttachmentName(address), name) << address;
    }
    const ReviewTarget target{"p1", "s1", "claude"};
    ReviewFeedbackDraft d = screenshotFeedback(
        ReviewDecision::reject, "http://localhost:3000/", "  the button overlaps  \n",
        {"TypeError"}, true, std::nullopt, "studio", target, "PNGBYTES", "C1", "D1");
    EXPECT_EQ(d.id, "D1");
    EXPECT_EQ(d.machine, "studio");
    EXPECT_EQ(d.target, target);
    ASSERT_EQ(d.comments.size(), 1u);
    EXPECT_EQ(d.comments[0].id, "C1");
    EXPECT_EQ(d.comments[0].context, "Browser review - http://localhost:3000/");
    EXPECT_EQ(d.comments[0].quote, "Page: http://localhost:3000/");
    EXPECT_EQ(d.comments[0].text.rfind("Rejected http://localhost:3000/ (marked-up screenshot "
                                       "attached).\n\nthe button overlaps\n\nPage errors (1):",
                                       0),
              0u)
        << d.comments[0].text;
    EXPECT_FALSE(d.comments[0].repository);
    EXPECT_EQ(d.attachments,
              (std::vector<ReviewFeedbackAttachment>{{"review-localhost-3000.png", "PNGBYTES"}}));
    EXPECT_FALSE(d.state);
}

TEST(ScreenshotToolbar, TheFullFormShowsWhereItFitsAndTheDeleteButtonCanTipIt) {
    const double plain = toolbar::fullWidth(false, 40);
    // Delete is one more icon button and one more gap; a wider zoom label widens the row by as
    // much.
    const double withDelete = plain + toolbar::button + toolbar::spacing;
    struct Case {
        const char* name;
        double available;
        bool withDelete;
        double zoomLabel;
        ToolbarVariant shown;
    };
    for (const Case& c : std::vector<Case>{
             {"exactly as wide as the row", plain, false, 40, ToolbarVariant::full},
             {"half a point short", plain - 0.5, false, 40, ToolbarVariant::compact},
             {"a selection adds Delete", plain, true, 40, ToolbarVariant::compact},
             {"room for Delete too", withDelete, true, 40, ToolbarVariant::full},
             {"a wider zoom label", plain, false, 60, ToolbarVariant::compact},
             {"room for the wider label", plain + 20, false, 60, ToolbarVariant::full},
             {"no room at all", 0, false, 40, ToolbarVariant::compact},
         }) {
        EXPECT_EQ(toolbar::variant(c.available, c.withDelete, c.zoomLabel), c.shown) << c.name;
    }
    // Twelve tools alone take more than a narrow window offers.
    EXPECT_GT(plain, 12 * toolbar::button);
}

#ifdef TOLVAN_WITH_APP

} // namespace screenshotreview

namespace windowtest::window_rig {
void ensureApplication();
}

namespace screenshotreview {

QImage checkerboard() {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, ((x / 2 + y / 2) % 2) ? Qt::black : Qt::white);
    return image;
}

TEST(MarkedImage, MarksBlurAndCropAreDrawnAndThePictureIsMadeOffTheMainThread) {
    windowtest::window_rig::ensureApplication();
    const QImage image = checkerboard();
    Mark box = markOf(MarkTool::rectangle, {{10, 10}, {50, 50}});
    box.color = "#FF0000";
    box.width = 4;
    Mark blur = markOf(MarkTool::blur, {{120, 10}, {180, 90}});
    Mark crop = markOf(MarkTool::crop, {{0, 0}, {190, 95}});
    const std::vector<Mark> marks{box, blur, crop};

    const QImage picture = MarkedImage::rendered(image, marks);
    ASSERT_EQ(picture.size(), QSize(190, 95)) << "cut to the crop";
    EXPECT_EQ(picture.pixelColor(10, 30).red(), 255);
    EXPECT_LT(picture.pixelColor(10, 30).green(), 40);
    // Outside every mark the picture is untouched; inside the blur the checkerboard is gone:
    // neighbouring pixels no longer alternate between black and white.
    EXPECT_EQ(picture.pixelColor(80, 40), image.pixelColor(80, 40));
    int sharpSteps = 0;
    for (int x = 121; x < 179; ++x)
        if (std::abs(picture.pixelColor(x, 50).lightness() -
                     picture.pixelColor(x + 1, 50).lightness()) > 200)
            ++sharpSteps;
    EXPECT_EQ(sharpSteps, 0);
    // A crop keeps its part of the picture only when that part is more than 4 points either
    // way: a frame beside the picture or a thin slip of the pointer sends the whole picture.
    struct CropCase {
        MarkPoint from, to;
        QSize size;
    } crops[] = {
        {{250, 0}, {300, 50}, QSize(200, 100)}, // beside the picture
        {{10, 40}, {150, 42}, QSize(200, 100)}, // a line two points high
        {{10, 10}, {14, 80}, QSize(200, 100)},  // four points wide: not more than 4
        {{10, 10}, {15.5, 80}, QSize(6, 70)},   // 5.5 wide, made whole pixels outward
        {{150, 50}, {260, 160}, QSize(50, 50)}, // half outside: the part inside
    };
    for (const CropCase& c : crops)
        EXPECT_EQ(MarkedImage::rendered(image, {markOf(MarkTool::crop, {c.from, c.to})}).size(),
                  c.size)
            << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
    // Only the last crop mark counts, even when it is too small to crop.
    EXPECT_EQ(MarkedImage::rendered(image, {markOf(MarkTool::crop, {{0, 0}, {100, 50}}),
                                            markOf(MarkTool::crop, {{0, 0}, {3, 3}})})
                  .size(),
              QSize(200, 100));

    // The pixelated copy is cells of 12 pixels from the top-left corner on a picture this narrow
    // (1/40 of 200 is 5), each of one colour.
    const QImage cells = MarkedImage::pixelatedCopy(checkerboard());
    ASSERT_EQ(cells.size(), QSize(200, 100));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(cells.pixel(x, y), cells.pixel(0, 0)) << x << "," << y;
    QImage stripes(480, 24, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixelColor(x, y, (x / 12) % 2 ? Qt::black : Qt::white);
    const QImage wide = MarkedImage::pixelatedCopy(stripes);
    EXPECT_EQ(wide.pixel(0, 0), wide.pixel(11, 11));
    EXPECT_NE(wide.pixel(11, 0), wide.pixel(12, 0)) << "a cell ends after 12 pixels";

    // Rendering for sending: the bytes come back on the main thread, not within the call.
    QObject context;
    std::optional<std::string> bytes;
    bool onMain = false;
    MarkedImage::renderPNG(&context, image, marks, [&](std::string png) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        bytes = std::move(png);
    });
    EXPECT_FALSE(bytes);
    QDeadlineTimer deadline(30000);
    while (!bytes && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(onMain);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(*bytes), "PNG"));
    EXPECT_EQ(decoded.size(), QSize(190, 95));
}

// The editor's selection outline stands 6 image points off the mark, white, 1.5 view points
// wide whatever the scale; the crop frame is white and dashed, 2 points wide at scale 1.
TEST(MarkedImage, TheSelectionOutlineAndTheCropFrame) {
    windowtest::window_rig::ensureApplication();
    QImage black(100, 100, QImage::Format_ARGB32_Premultiplied);
    black.fill(Qt::black);
    Mark box = markOf(MarkTool::rectangle, {{30, 30}, {70, 70}});
    box.width = 1;
    box.color = "#FF0000";
    const double scale = 2;
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        MarkedImage::drawAll(painter, black, nullptr, {box}, box.id, scale, true);
    }
    // The box spans 30-70 image points, so the outline runs along 24 image points, 48 view
    // points; at 4 image points off the box (52 view points) there is none.
    auto whiteInColumn = [&](const QImage& picture, int x, int from, int to) {
        int white = 0;
        for (int y = from; y < to; ++y) {
            const QColor c = picture.pixelColor(x, y);
            white += c.lightness() > 128 && c.hslSaturation() < 40;
        }
        return white;
    };
    EXPECT_GT(whiteInColumn(canvas, 47, 60, 140) + whiteInColumn(canvas, 48, 60, 140), 20);
    EXPECT_EQ(whiteInColumn(canvas, 52, 60, 140) + whiteInColumn(canvas, 56, 60, 140), 0);
    EXPECT_LT(whiteInColumn(canvas, 48, 60, 140), 80) << "the outline is dashed";

    // The crop frame along the top of the kept part, from its corner: a dash of 10 points, a gap
    // of 6, a dash again.
    Mark crop = markOf(MarkTool::crop, {{20, 20}, {80, 80}});
    QImage shaded(100, 100, QImage::Format_ARGB32_Premultiplied);
    shaded.fill(Qt::transparent);
    {
        QPainter painter(&shaded);
        MarkedImage::drawAll(painter, black, nullptr, {crop}, std::nullopt, 1, true);
    }
    std::vector<int> runs;
    bool white = true;
    int run = 0;
    for (int x = 20; x < 70; ++x) {
        const bool here = shaded.pixelColor(x, 20).lightness() > 128;
        if (here == white) {
            ++run;
            continue;
        }
        runs.push_back(run);
        white = here;
        run = 1;
    }
    ASSERT_GE(runs.size(), 3u);
    EXPECT_NEAR(runs[0], 10, 1);
    EXPECT_NEAR(runs[1], 6, 1);
    EXPECT_NEAR(runs[2], 10, 1);
}

TEST(ScreenshotToolbar, EverySymbolIsACharacterAnInstalledFontDraws) {
    windowtest::window_rig::ensureApplication();
    std::vector<std::string> symbols;
    for (MarkTool tool : allMarkTools())
        symbols.emplace_back(symbol(tool));
    for (const char* name :
         {"arrow.uturn.backward", "arrow.uturn.forward", "trash", "magnifyingglass",
          "slider.horizontal.3", "checkmark.circle.fill", "circle.fill", "lineweight",
          "textformat.size", "checkmark", "xmark", "bubble.left"})
        symbols.emplace_back(name);
    const QRawFont text = QRawFont::fromFont(QFont("DejaVu Sans"));
    const QRawFont symbolFont = QRawFont::fromFont(QFont("Symbola"));
    ASSERT_EQ(symbolFont.familyName(), "Symbola");
    for (const std::string& name : symbols) {
        const QString glyph = ScreenshotReviewModel::glyph(QString::fromStdString(name));
        EXPECT_FALSE(glyph.isEmpty()) << name;
        for (char32_t c : glyph.toUcs4())
            EXPECT_TRUE(text.supportsCharacter(c) || symbolFont.supportsCharacter(c))
                << name << " U+" << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(ScreenshotReviewModel::glyph("no.such.symbol"), "");
}

TEST(ScreenshotEditor, DragsMakeMarksUndoRedoAndOneCrop) {
    windowtest::window_rig::ensureApplication();
    apptest::TempDir dir;
    auto fleet =
        apptest::offlineFleet(dir.path(), std::make_shared<ManualMainQueue>(), MachineSnapshot{});
    MemoryDefaults defaults;
    ScreenshotReviewModel editor(*fleet, defaults, nullptr);
    QImage page(100, 100, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    editor.openWith(page, "http://localhost:3000/", {}, "A", ReviewTarget{"p1", "s1", "claude"},
                    "Worker");
    auto stroke = [&](const char* tool, double x0, double y0, double x1, double y1) {
        editor.setTool(tool);
        editor.press(x0, y0);
        editor.drag((x0 + x1) / 2, (y0 + y1) / 2);
        editor.release(x1, y1);
    };
    stroke("rectangle", 10, 10, 40, 30);
    ASSERT_EQ(editor.markCount(), 1);
    EXPECT_EQ(editor.shownMarks()[0].rect(), (MarkRect{10, 10, 30, 20}));
    stroke("freehand", 0, 0, 10, 10);
    EXPECT_EQ(editor.shownMarks()[1].points.size(), 3u) << "a freehand mark keeps every point";
    stroke("number", 50, 50, 50, 50);
    stroke("number", 60, 60, 60, 60);
    EXPECT_EQ(editor.shownMarks()[3].number, 2);
    stroke("crop", 0, 0, 50, 50);
    stroke("crop", 10, 10, 90, 90);
    const auto marks = editor.shownMarks();
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(),
                            [](const Mark& m) { return m.tool == MarkTool::crop; }),
              1);
    EXPECT_EQ(marks.back().rect(), (MarkRect{10, 10, 80, 80}));
    editor.undo();
    EXPECT_EQ(editor.shownMarks().back().rect(), (MarkRect{0, 0, 50, 50}));
    editor.redo();
    EXPECT_EQ(editor.shownMarks().back().rect(), (MarkRect{10, 10, 80, 80}));
    editor.setTool("pan");
    editor.press(1, 1);
    editor.release(5, 5);
    EXPECT_EQ(editor.markCount(), 5) << "the pan tool draws nothing";
}

#endif

} // namespace screenshotreview
