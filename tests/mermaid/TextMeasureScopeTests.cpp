// A scoped width measure in place of the estimate: what the layouts and writers on the thread
// measure with while it lives, nested scopes, and the threads it does not reach.

#include "mermaid/layout/ClassLayout.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using mermaid::measureMultilineText;
using mermaid::measureTextWidth;
using mermaid::ScopedLineWidthMeasure;

/// A measure of 10 per byte plus the weight it was asked for / 1000, recording each line.
struct Recorder {
    std::vector<std::string> lines;
    mermaid::LineWidthMeasure measure() {
        return [this](std::string_view line, double, int weight) {
            lines.emplace_back(line);
            return 10.0 * double(line.size()) + weight / 1000.0;
        };
    }
};

TEST(TextMeasureScope, ReplacesTheEstimateOnThisThreadWhileItLives) {
    const double estimate = measureTextWidth("abc", 13, 500);
    Recorder outer, inner;
    {
        ScopedLineWidthMeasure scope(outer.measure());
        EXPECT_DOUBLE_EQ(measureTextWidth("abc", 13, 500), 30.5);
        // A text drawn bolder than its estimate's weight is measured in the weight it is drawn in.
        EXPECT_DOUBLE_EQ(measureTextWidth("abc", 13, 500, 700), 30.7);
        // Lines are measured one by one, without their formatting tags.
        const auto block = measureMultilineText("a\n<b>bold</b>", 13, 400);
        EXPECT_DOUBLE_EQ(block.width, 40.4);
        EXPECT_EQ(outer.lines.back(), "bold");
        {
            ScopedLineWidthMeasure nested(inner.measure());
            EXPECT_DOUBLE_EQ(measureTextWidth("ab", 13, 400), 20.4);
            ScopedLineWidthMeasure none(nullptr); // keeps the enclosing measure
            EXPECT_DOUBLE_EQ(measureTextWidth("ab", 13, 400), 20.4);
        }
        EXPECT_EQ(inner.lines.size(), 2u);
        EXPECT_DOUBLE_EQ(measureTextWidth("ab", 13, 400), 20.4);
        EXPECT_EQ(outer.lines.back(), "ab");

        double elsewhere = 0;
        std::thread([&] { elsewhere = measureTextWidth("abc", 13, 500); }).join();
        EXPECT_DOUBLE_EQ(elsewhere, estimate);
    }
    EXPECT_DOUBLE_EQ(measureTextWidth("abc", 13, 500), estimate);
    // Without a scope a text drawn bold takes the advances of the bold face viewers fall back to
    // (DejaVu Sans Bold), wider than the estimate at the weight its box is estimated in.
    EXPECT_DOUBLE_EQ(measureTextWidth("abc", 13, 500, 700), 13 * (1382 + 1466 + 1214) / 2048.0);
    EXPECT_GT(measureTextWidth("abc", 13, 500, 700), estimate);
}

TEST(TextMeasureScope, LayoutsSizeTheirBoxesWithIt) {
    Recorder recorder;
    ScopedLineWidthMeasure scope(recorder.measure());
    const auto flow = mermaid::layoutGraphSync(
        mermaid::parseDiagram("graph TD\nA[twelve chars] --> B\n"), mermaid::RenderOptions{});
    const auto& nodes = std::get<mermaid::FlowchartContent>(flow.content).nodes;
    ASSERT_FALSE(nodes.empty());
    EXPECT_DOUBLE_EQ(nodes[0].width, 120.5 + 40);

    const std::string name(30, 'W');
    const auto classes = mermaid::layoutClassDiagramSync(
        mermaid::parseClassDiagram({"classDiagram", "class " + name}), mermaid::RenderOptions{});
    ASSERT_EQ(classes.classes.size(), 1u);
    // The class name is drawn bold: its box holds the bold measure and the padding.
    EXPECT_DOUBLE_EQ(classes.classes[0].width, 300.7 + 16);
}

} // namespace
