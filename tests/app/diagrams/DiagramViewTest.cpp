// The diagram view in a real window under the offscreen platform: prepared off the main thread,
// drawn the same way up and in the same place as the image renderer draws it, in light and dark
// appearances at a small and a large window size (written as pictures under the build folder),
// and showing the reason when a source cannot be drawn.

#ifdef TOLVAN_WITH_APP

#include "app/diagrams/ui/DiagramItem.hpp"
#include "app/diagrams/ui/MermaidDiagram.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace windowtest::window_rig {
void ensureApplication();
}

namespace diagramviewtest {

using tolvan::diagrams::DiagramItem;
using tolvan::diagrams::MermaidDiagram;

const char* const flowchart = "graph TD\n  A[Start] --> B{Ready?}\n  B -->|yes| C[Ship]\n"
                              "  B -->|no| D[(Fix)]\n  D --> B\n";

TEST(MermaidDiagramValue, PreparesOnceAndKeepsTheError) {
    windowtest::window_rig::ensureApplication();
    const auto light = tolvan::diagrams::themeOf(QColor("#ffffff"), QColor("#27272a"), QColor());
    MermaidDiagram diagram("pie", light);
    EXPECT_TRUE(diagram.parseError());
    EXPECT_FALSE(diagram.preparedDiagram());
    EXPECT_TRUE(diagram.diagramBounds().isEmpty());
    diagram.setSource(flowchart);
    EXPECT_FALSE(diagram.parseError());
    ASSERT_TRUE(diagram.preparedDiagram());
    EXPECT_GE(diagram.diagramBounds().width(), 1);
    const int preparations = diagram.preparations();
    diagram.setTheme(tolvan::diagrams::themeOf(QColor("#ffffff"), QColor("#27272a"), QColor()));
    diagram.setSource(flowchart);
    diagram.setSpacing({});
    EXPECT_EQ(diagram.preparations(), preparations); // equal inputs prepare nothing
    diagram.setSpacing({40, 60, 48, 20});
    EXPECT_EQ(diagram.preparations(), preparations + 1);
    // Twice the natural size at scale 2, no image without a diagram.
    const auto image = diagram.renderImage(2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), int(diagram.diagramBounds().width() * 2));
    MermaidDiagram empty("", light);
    EXPECT_FALSE(empty.renderImage(2));
    EXPECT_FALSE(empty.parseError());
    EXPECT_FALSE(empty.preparedDiagram());
}

TEST(DiagramTable, KeysByThemeAndSourceAndEmptiesPastItsBound) {
    windowtest::window_rig::ensureApplication();
    using tolvan::diagrams::DiagramTable;
    using tolvan::diagrams::themeOf;
    const auto light = themeOf(QColor("#ffffff"), QColor("#27272a"), QColor());
    const std::string key = DiagramTable::keyOf(light, flowchart);
    EXPECT_EQ(key, DiagramTable::keyOf(themeOf(QColor("#ffffff"), QColor("#27272a"), QColor()),
                                       flowchart));
    // Whatever changes the drawing changes the key.
    for (const auto& other :
         {DiagramTable::keyOf(themeOf(QColor("#18181b"), QColor("#27272a"), QColor()), flowchart),
          DiagramTable::keyOf(themeOf(QColor("#ffffff"), QColor("#27272b"), QColor()), flowchart),
          DiagramTable::keyOf(themeOf(QColor("#ffffff"), QColor("#27272a"), QColor("#0969da")),
                              flowchart),
          DiagramTable::keyOf(themeOf(QColor("#ffffff"), QColor("#27272a"), QColor(), true),
                              flowchart),
          DiagramTable::keyOf(light, "graph TD\n  A --> C\n")})
        EXPECT_NE(other, key);

    DiagramTable table;
    for (std::size_t i = 0; i <= DiagramTable::capacity; ++i)
        table.store(std::to_string(i), {std::nullopt, "no diagram"});
    EXPECT_EQ(table.size(), DiagramTable::capacity + 1);
    table.store("0", {std::nullopt, "again"}); // a key it holds replaces its entry
    EXPECT_EQ(table.size(), DiagramTable::capacity + 1);
    ASSERT_TRUE(table.find("0"));
    EXPECT_EQ(table.find("0")->error, "again");
    table.store("new", {std::nullopt, "no diagram"}); // one more empties it first
    EXPECT_EQ(table.size(), 1u);
    EXPECT_FALSE(table.find("0"));
    EXPECT_TRUE(table.find("new"));
}

class DiagramWindow {
public:
    DiagramWindow(int width, int height, const char* background, const char* foreground) {
        DiagramItem::registerTypes();
        engine_.addImportPath("qrc:/");
        QQmlComponent component(&engine_);
        const QString scene = QStringLiteral(R"(
import QtQuick
import QtQuick.Window
import Tolvan.Diagrams
Window {
    width: %1; height: %2
    color: "%3"
    DiagramView { objectName: "view"; anchors.fill: parent; background: "%3"; foreground: "%4" }
}
)")
                                  .arg(width)
                                  .arg(height)
                                  .arg(QLatin1String(background), QLatin1String(foreground));
        component.setData(scene.toUtf8(), QUrl("qrc:/DiagramScene.qml"));
        if (component.isError())
            ADD_FAILURE() << component.errorString().toStdString();
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    }

    bool show() {
        if (!window_)
            return false;
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }
    DiagramItem* diagram() const { return window_->findChild<DiagramItem*>("diagramItem"); }
    QQuickItem* item(const char* name) const { return window_->findChild<QQuickItem*>(name); }
    /// Sets the source and waits, bounded far beyond a loaded machine's time, for the picture.
    bool showSource(const char* source) {
        diagram()->setSource(QString::fromUtf8(source));
        return QTest::qWaitFor([this] { return diagram()->ready(); }, 120000);
    }
    QImage picture(const std::string& name) {
        QCoreApplication::processEvents();
        QImage image = window_->grabWindow();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/" + QString::fromStdString(name)));
        return image.convertToFormat(QImage::Format_RGB32);
    }

private:
    /// The application exists before the engine is made, whichever test runs first.
    struct ApplicationFirst {
        ApplicationFirst() { windowtest::window_rig::ensureApplication(); }
    } application_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

/// The bounding box of the pixels far from the background.
QRect inkBox(const QImage& image, const QColor& background) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                90) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST(DiagramView, DrawsWhereTheImageRendererDrawsInBothAppearancesAndSizes) {
    struct Case {
        int width, height;
        const char* background;
        const char* foreground;
        const char* picture;
    } cases[] = {
        {800, 600, "#ffffff", "#27272a", "diagram-view-light-800x600.png"},
        {2560, 1440, "#18181b", "#fafafa", "diagram-view-dark-2560x1440.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        DiagramWindow window(c.width, c.height, c.background, c.foreground);
        ASSERT_TRUE(window.show());
        ASSERT_TRUE(window.showSource(flowchart));
        EXPECT_TRUE(window.diagram()->parseError().isEmpty());
        const QSizeF natural = window.diagram()->diagramSize();
        EXPECT_GT(natural.width(), 100);
        // The preparation is kept for every later view of the same diagram and appearance.
        const auto kept =
            tolvan::diagrams::DiagramTable::shared().find(tolvan::diagrams::DiagramTable::keyOf(
                tolvan::diagrams::themeOf(QColor(c.background), QColor(c.foreground), QColor()),
                flowchart));
        ASSERT_TRUE(kept);
        ASSERT_TRUE(kept->diagram);
        EXPECT_EQ(kept->diagram->bounds().size(), natural);
        const QImage shown = window.picture(c.picture);

        // The image renderer's drawing of the same diagram fitted into the same size.
        const auto theme =
            tolvan::diagrams::themeOf(QColor(c.background), QColor(c.foreground), QColor());
        const MermaidDiagram diagram(flowchart, theme);
        ASSERT_TRUE(diagram.preparedDiagram());
        const auto expected = mermaid::native::renderPreparedFitted(
            *diagram.preparedDiagram(), theme, QSizeF(shown.width(), shown.height()));
        ASSERT_TRUE(expected);
        const QRect ours = inkBox(shown, QColor(c.background));
        const QRect theirs =
            inkBox(expected->convertToFormat(QImage::Format_RGB32), QColor(c.background));
        ASSERT_FALSE(ours.isNull());
        EXPECT_NEAR(ours.top(), theirs.top(), 3);
        EXPECT_NEAR(ours.bottom(), theirs.bottom(), 3);
        EXPECT_NEAR(ours.left(), theirs.left(), 3);
        EXPECT_NEAR(ours.right(), theirs.right(), 3);
        EXPECT_EQ(shown.pixelColor(2, 2), QColor(c.background));
    }
}

TEST(DiagramView, ASourceThatCannotBeDrawnShowsWhy) {
    DiagramWindow window(800, 600, "#ffffff", "#27272a");
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(window.showSource("pie title Pets\n"));
    EXPECT_FALSE(window.diagram()->parseError().isEmpty());
    EXPECT_TRUE(window.diagram()->diagramSize().isEmpty());
    QQuickItem* error = window.item("diagramError");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->property("text").toString().contains("pie"));
    // A source that cannot be drawn is kept too, so it is not parsed again.
    const auto kept =
        tolvan::diagrams::DiagramTable::shared().find(tolvan::diagrams::DiagramTable::keyOf(
            tolvan::diagrams::themeOf(QColor("#ffffff"), QColor("#27272a"), QColor()),
            "pie title Pets\n"));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->diagram);
    EXPECT_NE(kept->error.find("pie"), std::string::npos);
    window.picture("diagram-view-error-800x600.png");
    // A valid source afterwards brings the diagram back.
    ASSERT_TRUE(window.showSource(flowchart));
    EXPECT_TRUE(window.diagram()->parseError().isEmpty());
    EXPECT_FALSE(error->isVisible());
}

// A view made again for a diagram drawn a moment before at the same size and in the same
// colours (a conversation's row made again as its reply grows, or recorded) shows the picture
// at once: waiting for a worker to draw it again, it showed nothing in its place for a frame or
// more. The same diagram in other colours is still drawn afresh.
TEST(DiagramView, AViewMadeAgainForADiagramJustDrawnShowsItAtOnce) {
    const char* const source = "graph LR\n  In[Read] --> Out[Write]\n  Out --> Done\n";
    std::optional<QImage> first;
    {
        DiagramWindow window(800, 600, "#ffffff", "#27272a");
        ASSERT_TRUE(window.show());
        ASSERT_TRUE(window.showSource(source));
        first = window.picture("diagram-view-first-800x600.png");
    }
    DiagramWindow again(800, 600, "#ffffff", "#27272a");
    ASSERT_TRUE(again.show());
    again.diagram()->setSource(QString::fromUtf8(source));
    EXPECT_TRUE(again.diagram()->ready()) << "the view made again waits for its picture";
    EXPECT_EQ(again.picture("diagram-view-again-800x600.png"), *first);

    DiagramWindow dark(800, 600, "#18181b", "#fafafa");
    ASSERT_TRUE(dark.show());
    dark.diagram()->setSource(QString::fromUtf8(source));
    EXPECT_FALSE(dark.diagram()->ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dark.diagram()->ready(); }, 120000));
    EXPECT_NE(dark.picture("diagram-view-again-dark-800x600.png"), *first);
}

/// The resident set and its peak so far, in bytes.
std::pair<long long, long long> residentBytes() {
    std::ifstream status("/proc/self/status");
    long long now = -1, peak = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            now = std::stoll(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stoll(line.substr(6)) * 1024;
    }
    return {now, peak};
}

// A few hundred bytes can ask the layout for thousands of edges; the app's own bounds refuse
// such a text before it is laid out, so it shows its reason at once and costs no memory to
// speak of. The sizes just under the bounds still draw.
TEST(DiagramView, ASmallTextOfManyJoinedNodesIsRefusedBeforeItIsLaidOut) {
    windowtest::window_rig::ensureApplication(); // before the window's engine is made
    DiagramWindow window(800, 600, "#ffffff", "#27272a");
    ASSERT_TRUE(window.show());
    auto joined = [](int n) {
        std::string text = "graph TD\n  ";
        for (int i = 0; i < n; ++i)
            text += (i ? " & a" : "a") + std::to_string(i);
        text += " --> ";
        for (int i = 0; i < n; ++i)
            text += (i ? " & b" : "b") + std::to_string(i);
        return text + "\n";
    };
    const std::string big = joined(60); // 3,600 edges
    EXPECT_LT(big.size(), 800u);
    const auto [before, peakBefore] = residentBytes();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(window.showSource(big.c_str()));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto [after, peakAfter] = residentBytes();
    EXPECT_NE(window.diagram()->parseError().indexOf("edges"), -1)
        << window.diagram()->parseError().toStdString();
    QQuickItem* error = window.item("diagramError");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    // Far from the fault's figures (the layout ran into its 10-second limit and took the
    // process up by more than 800 MB); 64 MB covers the window's own drawing.
    EXPECT_LT(seconds, 5) << seconds;
    EXPECT_LT(std::max(after - before, peakAfter - std::max(before, peakBefore)), 64LL << 20)
        << "resident " << before << " -> " << after << ", peak " << peakBefore << " -> "
        << peakAfter;
    std::printf("refused in %.2f s; resident %lld -> %lld MB, peak %lld -> %lld MB\n", seconds,
                before >> 20, after >> 20, peakBefore >> 20, peakAfter >> 20);
    window.picture("diagram-view-refused-800x600.png");

    // 10 to 10 (100 edges) is within the bounds and drawn (17 to 17 took the sanitizers'
    // build past the layout's 10 seconds on two loaded cores, where a release build takes a
    // fraction of a second).
    ASSERT_TRUE(window.showSource(joined(10).c_str()));
    EXPECT_TRUE(window.diagram()->parseError().isEmpty())
        << window.diagram()->parseError().toStdString();
}

/// About √n chains side by side, each node under the one above it, every third node also under
/// the node above-left of it, every sixth edge labelled: the diagram bench's flowchart.
std::string chainedFlowchart(int nodes) {
    const int columns = std::max(1, static_cast<int>(std::lround(std::sqrt(double(nodes)))));
    std::string text = "flowchart TD\n";
    for (int i = 0; i < nodes; ++i)
        text += "  n" + std::to_string(i) + "[Step " + std::to_string(i) + "]\n";
    int edges = 0;
    const auto edge = [&](int from, int to) {
        text += "  n" + std::to_string(from) + (edges++ % 6 == 5 ? " -->|next| n" : " --> n") +
                std::to_string(to) + "\n";
    };
    for (int i = columns; i < nodes; ++i) {
        edge(i - columns, i);
        if (i % 3 == 0 && i % columns != 0)
            edge(i - columns - 1, i);
    }
    return text;
}

TEST(DiagramView, AFlowchartOfFiveHundredNodesIsDrawn) {
    DiagramWindow window(800, 600, "#ffffff", "#27272a");
    ASSERT_TRUE(window.show());
    const std::string source = chainedFlowchart(500);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(window.showSource(source.c_str()));
    std::printf("500 nodes prepared and drawn in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_TRUE(window.diagram()->parseError().isEmpty())
        << window.diagram()->parseError().toStdString();
    EXPECT_FALSE(window.item("diagramError")->isVisible());
    // The diagram is wider than tall: fitted, it spans the window's width, its nodes drawn.
    const QImage shown = window.picture("diagram-view-500-nodes-800x600.png");
    const QRect ink = inkBox(shown, QColor("#ffffff"));
    EXPECT_GT(ink.width(), 760) << ink.width();
    EXPECT_GT(ink.height(), 250) << ink.height();
}

} // namespace diagramviewtest

#endif
