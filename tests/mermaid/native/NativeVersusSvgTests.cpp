// Every kind drawn natively and by librsvg from the literal-colour SVG of the same diagram and
// theme, written from the same text measurements: the two pictures must agree in size, where the
// drawing stands, how much of it there is and its colours. The pictures stay under build/ to be
// looked at.

#include "mermaid/native/FontMeasure.hpp"
#include "mermaid/native/ImageRenderer.hpp"
#include "mermaid/native/NativeTestSupport.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>

namespace {

using mermaid::native::DiagramTheme;
using mermaid::native::MermaidImageRenderer;
using native_test::PixelStats;

struct ThemeCase {
    const char* name;
    DiagramTheme theme;
};

std::vector<ThemeCase> themeCases() {
    return {{"light", DiagramTheme::zincLight()}, {"dark", DiagramTheme::zincDark()}};
}

class NativeVersusSvg : public ::testing::Test {
protected:
    void SetUp() override {
        native_test::ensureGuiApp();
        if (QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty())
            GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
    }

    /// librsvg's drawing of an SVG text at a zoom, or a null image.
    static QImage rsvg(const std::string& svg, double zoom, const std::string& keepAs) {
        std::ofstream(keepAs, std::ios::binary) << svg;
        QProcess process;
        process.start(QStringLiteral("rsvg-convert"), {QStringLiteral("-z"), QString::number(zoom),
                                                       QString::fromStdString(keepAs)});
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            return {};
        return QImage::fromData(process.readAllStandardOutput(), "PNG");
    }
};

TEST_F(NativeVersusSvg, EveryKindAgreesWithLibrsvgInSizePlaceInkAndColour) {
    const std::string dir = native_test::picturesDir();
    for (const auto& [themeName, theme] : themeCases()) {
        for (const auto& sample : native_test::kindSamples()) {
            SCOPED_TRACE(std::string(sample.name) + " " + themeName);
            MermaidImageRenderer renderer(theme, mermaid::LayoutConfig{});
            renderer.scale = 2;
            const auto native = renderer.renderImage(sample.source);
            ASSERT_TRUE(native);
            const std::string stem = dir + "/" + sample.name + "-" + themeName;
            native->save(QString::fromStdString(stem + "-native.png"));
            // The native layout measures text in the drawing's fonts, the SVG output with its
            // width estimate; the SVG compared is written from the same measurements, so the two
            // must show the same boxes.
            const std::string svg = [&] {
                const auto fonts = mermaid::native::measureWithDrawingFonts();
                return renderer.renderSVG(sample.source);
            }();
            EXPECT_EQ(svg.find("var("), std::string::npos);
            EXPECT_EQ(svg.find("color-mix("), std::string::npos);
            const QImage drawn = rsvg(svg, 2, stem + ".svg");
            ASSERT_FALSE(drawn.isNull());
            drawn.save(QString::fromStdString(stem + "-rsvg.png"));

            // The SVG's size is the layout's, rounded up to whole pixels by librsvg.
            EXPECT_NEAR(native->width(), drawn.width(), 2);
            EXPECT_NEAR(native->height(), drawn.height(), 2);
            // A viewer that reads no CSS still paints the theme's background: a dark theme's
            // light text is not left on whatever the viewer shows behind the picture.
            const QColor corner = drawn.pixelColor(1, 1);
            EXPECT_EQ(corner.alpha(), 255);
            EXPECT_EQ(corner.rgb(), theme.background.rgb());
            const PixelStats ours =
                native_test::pixelStats(*native, theme.background, theme.foreground);
            const PixelStats theirs =
                native_test::pixelStats(drawn, theme.background, theme.foreground);
            // The same boxes and lines stand in the same place...
            EXPECT_NEAR(ours.inkBox.left(), theirs.inkBox.left(), 8);
            EXPECT_NEAR(ours.inkBox.top(), theirs.inkBox.top(), 8);
            EXPECT_NEAR(ours.inkBox.right(), theirs.inkBox.right(), 8);
            EXPECT_NEAR(ours.inkBox.bottom(), theirs.inkBox.bottom(), 8);
            // ...covering about as much of the picture, and the mean colour (background, fills,
            // text) is the same within a few levels: a fill drawn black or in the wrong theme
            // moves it by far more.
            EXPECT_NEAR(ours.inkShare, theirs.inkShare, 0.25 * theirs.inkShare + 0.004);
            EXPECT_NEAR(ours.meanRed, theirs.meanRed, 6);
            EXPECT_NEAR(ours.meanGreen, theirs.meanGreen, 6);
            EXPECT_NEAR(ours.meanBlue, theirs.meanBlue, 6);
            // Text and arrow heads in the foreground: both draw the same labels.
            EXPECT_NEAR(ours.darkShare, theirs.darkShare, 0.35 * theirs.darkShare + 0.002);
        }
    }
}

} // namespace

namespace {

/// tolvan-diagram run on a diagram file; its standard output and exit status.
std::pair<QByteArray, int> tool(const QStringList& args) {
    QProcess process;
    process.start(QString::fromUtf8(TOLVAN_DIAGRAM_TOOL), args);
    if (!process.waitForFinished(120000))
        return {{}, -1};
    return {process.readAllStandardOutput(), process.exitCode()};
}

TEST(DiagramToolPng, DrawsThePictureAtTheScaleAsked) {
    native_test::ensureGuiApp();
    const std::string file = native_test::scratchFile("tool-png.mmd");
    std::ofstream(file) << "graph LR\nA[One] --> B[Two]\n";
    const QString path = QString::fromStdString(file);
    const auto [twice, twiceStatus] = tool({"render", "--png", path});
    const auto [once, onceStatus] = tool({"render", "--png", path, "--scale", "1"});
    ASSERT_EQ(twiceStatus, 0);
    ASSERT_EQ(onceStatus, 0);
    const QImage big = QImage::fromData(twice, "PNG");
    const QImage small = QImage::fromData(once, "PNG");
    ASSERT_FALSE(big.isNull());
    ASSERT_FALSE(small.isNull());
    EXPECT_NEAR(big.width(), 2 * small.width(), 1);
    EXPECT_NEAR(big.height(), 2 * small.height(), 1);
    // The in-process renderer draws the same picture.
    const auto direct = MermaidImageRenderer(DiagramTheme::defaultTheme(), mermaid::LayoutConfig{})
                            .renderImage(std::string_view("graph LR\nA[One] --> B[Two]\n"), 1.0);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->size(), small.size());
    EXPECT_EQ(tool({"render", "--png", QStringLiteral("/nonexistent/x.mmd")}).second, 1);
}

TEST(DiagramToolPng, AnUnreadLinkDrawsItsFirstNodeAndNothingToDrawFails) {
    // "A -> B" is no flowchart arrow: node A is drawn, as the same diagram with A alone; a
    // flowchart with no node is refused, not written as a blank picture.
    native_test::ensureGuiApp();
    const std::string unread = native_test::scratchFile("tool-unread.mmd");
    std::ofstream(unread) << "graph LR\nA -> B\n";
    const std::string alone = native_test::scratchFile("tool-alone.mmd");
    std::ofstream(alone) << "graph LR\nA\n";
    const std::string empty = native_test::scratchFile("tool-empty.mmd");
    std::ofstream(empty) << "graph LR\n";
    const auto [drawn, drawnStatus] = tool({"render", "--png", QString::fromStdString(unread)});
    const auto [single, singleStatus] = tool({"render", "--png", QString::fromStdString(alone)});
    ASSERT_EQ(drawnStatus, 0);
    ASSERT_EQ(singleStatus, 0);
    const QImage image = QImage::fromData(drawn, "PNG");
    ASSERT_FALSE(image.isNull());
    image.save(QString::fromStdString(native_test::picturesDir() + "/tool-unread-link.png"));
    EXPECT_GT(image.width(), 40);
    EXPECT_GT(image.height(), 40);
    EXPECT_TRUE(image.convertToFormat(QImage::Format_ARGB32) ==
                QImage::fromData(single, "PNG").convertToFormat(QImage::Format_ARGB32));
    const auto [nothing, nothingStatus] = tool({"render", "--png", QString::fromStdString(empty)});
    EXPECT_EQ(nothingStatus, 1);
    EXPECT_TRUE(nothing.isEmpty());
}

TEST(DiagramToolPng, NamedColoursOfAStyleAreTheColoursTheyName) {
    // "fill:red,color:white" read by the hex reader drew a black box with black text.
    native_test::ensureGuiApp();
    const std::string file = native_test::scratchFile("tool-named.mmd");
    std::ofstream(file) << "graph LR\nA[Hot path] --> B[Cold]\nstyle A fill:red,color:white\n";
    const auto [png, status] = tool({"render", "--png", QString::fromStdString(file)});
    ASSERT_EQ(status, 0);
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    image.save(QString::fromStdString(native_test::picturesDir() + "/tool-named-colours.png"));
    long long red = 0, white = 0, black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            red += p.red() > 240 && p.green() < 16 && p.blue() < 16;
            black += p.red() < 16 && p.green() < 16 && p.blue() < 16;
            white += p.red() > 240 && p.green() > 240 && p.blue() > 240;
        }
    const double all = double(image.width()) * image.height();
    EXPECT_GT(red / all, 0.08);
    EXPECT_LT(black / all, 0.01);
    // White letters on red: the red box holds the text's white pixels among its own.
    bool whiteOnRed = false;
    for (int y = 1; y + 1 < image.height() && !whiteOnRed; ++y)
        for (int x = 1; x + 1 < image.width() && !whiteOnRed; ++x) {
            const QColor p = image.pixelColor(x, y);
            whiteOnRed = p.red() > 240 && p.green() > 200 && p.blue() > 200 &&
                         image.pixelColor(x - 1, y).green() < 100 &&
                         image.pixelColor(x - 1, y).red() > 200;
        }
    EXPECT_TRUE(whiteOnRed);
}

TEST(DiagramToolPng, WritesThePixelsTheRendererDraws) {
    native_test::ensureGuiApp();
    const MermaidImageRenderer renderer(DiagramTheme::defaultTheme(), mermaid::LayoutConfig{});
    // A small picture in one band and one of several MiB, compressed in bands on threads.
    const std::string big = native_test::flowchartOfSize(80);
    for (const std::string& source : {std::string(native_test::kindSamples()[3].source), big}) {
        const std::string file = native_test::scratchFile("tool-pixels.mmd");
        std::ofstream(file) << source;
        const auto [png, status] = tool({"render", "--png", QString::fromStdString(file)});
        ASSERT_EQ(status, 0);
        const std::optional<QImage> drawn = renderer.renderImage(std::string_view(source), 2.0);
        ASSERT_TRUE(drawn);
        const QImage read = QImage::fromData(png, "PNG");
        ASSERT_EQ(read.size(), drawn->size());
        EXPECT_TRUE(read.convertToFormat(QImage::Format_ARGB32) ==
                    drawn->convertToFormat(QImage::Format_ARGB32));
    }
}

} // namespace
