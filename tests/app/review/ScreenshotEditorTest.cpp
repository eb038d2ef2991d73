// The screenshot editor's gestures on plain values: selecting and moving marks (the last one on
// top wins, a slop around each mark), drags too small to be marks, numbered pins, text marks, one
// crop frame, undo and redo with the selection, and the zoom steps.

#include "app/review/ScreenshotEditor.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace screenshoteditor {

struct Rig {
    int made = 0;
    ScreenshotEditor editor{[this] { return "m" + std::to_string(++made); }};

    void drag(MarkTool tool, MarkPoint from, MarkPoint to) {
        editor.chooseTool(tool);
        editor.dragChanged(from, from);
        editor.dragChanged(from, {(from.x + to.x) / 2, (from.y + to.y) / 2});
        editor.dragChanged(from, to);
        editor.dragEnded(to);
    }
    void click(MarkTool tool, MarkPoint at) { drag(tool, at, at); }
    std::vector<int> numbers() const {
        std::vector<int> out;
        for (const Mark& m : editor.marks())
            out.push_back(m.number);
        return out;
    }
};

TEST(ScreenshotMarking, SelectingAndMovingMarks) {
    Rig rig;
    rig.drag(MarkTool::rectangle, {100, 100}, {200, 150});
    rig.drag(MarkTool::rectangle, {150, 120}, {300, 200}); // overlaps the first
    ASSERT_EQ(rig.editor.marks().size(), 2u);
    rig.editor.undo();
    rig.editor.redo();
    ASSERT_TRUE(rig.editor.canUndo());

    struct Hit {
        MarkPoint at;
        std::optional<std::string> selected;
    };
    for (const Hit& h : std::vector<Hit>{
             {{160, 130}, "m2"},        // both: the one added last
             {{110, 110}, "m1"},        // the first only
             {{88, 100}, "m1"},         // 12 points outside its bounds
             {{87, 100}, std::nullopt}, // 13 points: empty canvas
         }) {
        SCOPED_TRACE(h.at.x);
        rig.click(MarkTool::select, h.at);
        EXPECT_EQ(rig.editor.selected(), h.selected);
    }
    // A click that hits records one step and empties the redo stack, though nothing moved.
    Rig fresh;
    fresh.drag(MarkTool::arrow, {10, 10}, {60, 60});
    fresh.editor.undo();
    fresh.editor.redo();
    ASSERT_TRUE(fresh.editor.canUndo());
    fresh.editor.undo();
    fresh.editor.redo();
    fresh.click(MarkTool::select, {30, 30});
    EXPECT_EQ(fresh.editor.selected(), "m1");
    EXPECT_FALSE(fresh.editor.canRedo());
    fresh.editor.undo();
    EXPECT_EQ(fresh.editor.marks().size(), 1u) << "undo gives back the list before the click";
    EXPECT_EQ(fresh.editor.selected(), std::nullopt) << "undo lets go of the selection";

    // A move shifts from where the mark was when it began, not step upon step; out and back
    // within one drag leaves it in place.
    Rig moving;
    moving.drag(MarkTool::line, {10, 10}, {50, 10});
    const Mark before = moving.editor.marks()[0];
    moving.editor.chooseTool(MarkTool::select);
    moving.editor.dragChanged({20, 10}, {20, 10});
    moving.editor.dragChanged({20, 10}, {40, 10});
    moving.editor.dragChanged({20, 10}, {60, 10});
    EXPECT_EQ(moving.editor.marks()[0], before.moved(40, 0));
    moving.editor.dragChanged({20, 10}, {20, 10});
    moving.editor.dragEnded({20, 10});
    EXPECT_EQ(moving.editor.marks()[0], before);
    EXPECT_EQ(moving.editor.selected(), "m1");
    // Select keeps the selection; any other tool lets go of it.
    moving.editor.chooseTool(MarkTool::select);
    EXPECT_EQ(moving.editor.selected(), "m1");
    moving.editor.chooseTool(MarkTool::arrow);
    EXPECT_EQ(moving.editor.selected(), std::nullopt);
}

TEST(ScreenshotMarking, DragsTooSmallForAMarkAddNothing) {
    for (MarkTool tool : {MarkTool::arrow, MarkTool::rectangle, MarkTool::line, MarkTool::ellipse,
                          MarkTool::highlight, MarkTool::blur, MarkTool::crop}) {
        SCOPED_TRACE(std::string(rawValue(tool)));
        Rig rig;
        rig.drag(tool, {10, 10}, {12.9, 12.9});
        EXPECT_TRUE(rig.editor.marks().empty());
        EXPECT_FALSE(rig.editor.canUndo()) << "a dropped drag records no step";
        rig.drag(tool, {10, 10}, {13, 10});
        ASSERT_EQ(rig.editor.marks().size(), 1u) << "3 points wide is enough";
        EXPECT_EQ(rig.editor.marks()[0].tool, tool);
    }
    Rig dot;
    dot.click(MarkTool::freehand, {5, 5});
    EXPECT_EQ(dot.editor.marks().size(), 1u) << "a freehand click is a stroke";
    Rig panned;
    panned.drag(MarkTool::pan, {0, 0}, {100, 100});
    EXPECT_TRUE(panned.editor.marks().empty());
}

TEST(ScreenshotMarking, NumbersTextsAndTheCropFrame) {
    Rig rig;
    rig.editor.setFontSize(28);
    for (int i = 0; i < 3; ++i)
        rig.click(MarkTool::number, {100.0 * i, 10});
    EXPECT_EQ(rig.numbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(rig.editor.marks()[0].fontSize, 28);
    rig.click(MarkTool::select, {100, 10});
    ASSERT_EQ(rig.editor.selected(), "m2");
    rig.editor.deleteSelected();
    rig.click(MarkTool::number, {500, 500});
    EXPECT_EQ(rig.numbers(), (std::vector<int>{1, 3, 4})) << "one past the highest left";
    while (!rig.editor.marks().empty()) {
        rig.click(MarkTool::select, rig.editor.marks().back().points[0]);
        ASSERT_TRUE(rig.editor.selected());
        rig.editor.deleteSelected();
    }
    ASSERT_TRUE(rig.editor.marks().empty());
    rig.click(MarkTool::number, {5, 5});
    EXPECT_EQ(rig.numbers(), (std::vector<int>{1}));

    // The text tool asks for words where it was clicked; no words, no mark and no step.
    Rig text;
    text.editor.setColour("#FF453A");
    text.click(MarkTool::text, {40, 60});
    ASSERT_EQ(text.editor.textAt(), (MarkPoint{40, 60}));
    EXPECT_TRUE(text.editor.marks().empty());
    text.editor.addText("");
    EXPECT_FALSE(text.editor.textAt());
    EXPECT_FALSE(text.editor.canUndo());
    text.click(MarkTool::text, {40, 60});
    text.editor.addText(" Too tight ");
    ASSERT_EQ(text.editor.marks().size(), 1u);
    const Mark& added = text.editor.marks()[0];
    EXPECT_EQ(added.tool, MarkTool::text);
    EXPECT_EQ(added.text, " Too tight ") << "kept as typed";
    EXPECT_EQ(added.points, (std::vector<MarkPoint>{{40, 60}}));
    EXPECT_EQ(added.color, "#FF453A");
    text.editor.addText("again");
    EXPECT_EQ(text.editor.marks().size(), 1u) << "one text per place";

    // A second crop frame replaces the first; one undo brings it back.
    Rig crop;
    crop.drag(MarkTool::crop, {0, 0}, {50, 50});
    crop.drag(MarkTool::crop, {10, 10}, {90, 90});
    ASSERT_EQ(crop.editor.marks().size(), 1u);
    EXPECT_EQ(crop.editor.marks()[0].rect(), (MarkRect{10, 10, 80, 80}));
    crop.editor.undo();
    ASSERT_EQ(crop.editor.marks().size(), 1u);
    EXPECT_EQ(crop.editor.marks()[0].rect(), (MarkRect{0, 0, 50, 50}));
    // After undo, any new mark empties the redo stack.
    crop.drag(MarkTool::arrow, {0, 0}, {20, 20});
    EXPECT_FALSE(crop.editor.canRedo());
}

TEST(ScreenshotMarking, DeletingIsAStepAndZoomSteps) {
    Rig rig;
    rig.drag(MarkTool::rectangle, {0, 0}, {40, 40});
    rig.drag(MarkTool::rectangle, {100, 100}, {140, 140});
    rig.click(MarkTool::select, {120, 120});
    ASSERT_EQ(rig.editor.selected(), "m2");
    rig.editor.deleteSelected();
    EXPECT_EQ(rig.editor.marks().size(), 1u);
    EXPECT_EQ(rig.editor.selected(), std::nullopt);
    rig.editor.undo();
    EXPECT_EQ(rig.editor.marks().size(), 2u);
    rig.editor.redo();
    EXPECT_EQ(rig.editor.marks().size(), 1u);
    rig.editor.deleteSelected(); // nothing selected: no step
    rig.editor.undo();
    EXPECT_EQ(rig.editor.marks().size(), 2u);

    ScreenshotEditor zoom([] { return std::string("z"); });
    std::vector<std::string> texts{zoom.zoomText()};
    for (int i = 0; i < 3; ++i) {
        zoom.stepZoom();
        texts.push_back(zoom.zoomText());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1×", "1.5×", "2×", "1×"}));
}

} // namespace screenshoteditor
