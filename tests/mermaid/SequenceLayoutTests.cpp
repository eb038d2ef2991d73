#include "mermaid/Diagram.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::PositionedSequenceDiagram;

PositionedSequenceDiagram layoutSequenceLines(std::vector<std::string> body) {
    body.insert(body.begin(), "sequenceDiagram");
    return mermaid::layoutSequenceDiagram(mermaid::parseSequenceDiagram(body), {});
}

TEST(SequenceLayout, ColumnsAndSizeOfTwoActors) {
    EXPECT_EQ(layoutSequenceLines({}), PositionedSequenceDiagram{});
    // Short labels: boxes at their 80 minimum, columns 140 apart.
    const auto d = layoutSequenceLines({"participant A", "participant B"});
    ASSERT_EQ(d.actors.size(), 2u);
    EXPECT_EQ(d.actors[0].width, 80);
    EXPECT_EQ(d.actors[0].x, 70);
    EXPECT_EQ(d.actors[1].x, 210);
    EXPECT_EQ(d.width, 280);
    EXPECT_EQ(d.height, 120);
    ASSERT_EQ(d.lifelines.size(), 2u);
    EXPECT_EQ(d.lifelines[1].topY, 70);
    EXPECT_EQ(d.lifelines[1].bottomY, 90);
}

TEST(SequenceLayout, BreakTagsBreakLabelsAndTheLayoutMakesRoomForTheirLines) {
    const auto plain = layoutSequenceLines(
        {"participant A as Web client", "participant B", "A->>B: first second", "B-->>A: ok"});
    const auto broken = layoutSequenceLines({"participant A as Web<br>client", "participant B",
                                             "A->>B: first<br/>second", "B-->>A: ok<br />done",
                                             "loop a<BR>b", "A->>B: x", "end"});
    EXPECT_EQ(broken.actors[0].label, "Web\nclient");
    EXPECT_EQ(broken.messages[0].label, "first\nsecond");
    EXPECT_EQ(broken.messages[1].label, "ok\ndone");
    EXPECT_EQ(broken.blocks[0].label, "a\nb");
    // Every box grows by one line for the name of two, so the lifelines start together.
    EXPECT_GT(broken.actors[0].height, plain.actors[0].height);
    EXPECT_EQ(broken.actors[1].height, broken.actors[0].height);
    EXPECT_EQ(broken.lifelines[1].topY, broken.actors[1].y + broken.actors[1].height);
    // A label of two lines takes a line's room above its arrow, clear of the boxes.
    const double pitch = 11 * 1.3;
    EXPECT_NEAR(broken.messages[0].y - plain.messages[0].y,
                broken.actors[0].height - plain.actors[0].height + pitch, 1e-9);
    EXPECT_GT(mermaid::messageLabelCentre(broken.messages[0]) - pitch,
              broken.actors[0].y + broken.actors[0].height);
}

TEST(SequenceLayout, ColumnsWidenForTheMessageLabelsBetweenThem) {
    const std::string label = "a very long first message label that is wider than the gap";
    const auto d = layoutSequenceLines({"participant A", "participant B", "participant C",
                                        "A->>B: " + label, "A->>C: " + label + label});
    const double width = mermaid::measureTextWidth(label, 11, 400);
    EXPECT_GE(d.actors[1].x - d.actors[0].x, width);
    EXPECT_GE(d.actors[2].x - d.actors[0].x, 2 * width);
    // So no label starts left of the picture.
    for (const auto& message : d.messages)
        EXPECT_GE((message.x1 + message.x2) / 2 -
                      mermaid::measureTextWidth(message.label, 11, 400) / 2,
                  0);
}

TEST(SequenceLayout, AMessageToItselfKeepsItsLabelShortOfTheNextLifeline) {
    // The label is written from 38 right of the sender's lifeline (past its loop).
    const std::string label = "a self message whose label is long enough to reach B";
    for (const auto& lines :
         {std::vector<std::string>{"participant A", "participant B", "A->>A: " + label,
                                   "A->>B: hi"},
          std::vector<std::string>{"participant A", "participant B", "participant C",
                                   "B->>B: " + label, "A->>C: hi"}}) {
        const auto d = layoutSequenceLines(lines);
        const auto& self = d.messages[0];
        ASSERT_TRUE(self.isSelf);
        const std::size_t from = self.from == "A" ? 0 : 1;
        EXPECT_GT(d.actors[from + 1].x, self.x1 + 38 + mermaid::measureTextWidth(label, 11, 400))
            << lines[3];
    }
}

TEST(SequenceLayout, ActivateLinesOpenAndCloseBarsAtTheRowBefore) {
    // The bars a reader writes with activate/deactivate lines match those of "+" and "-".
    const auto lines = layoutSequenceLines(
        {"A->>B: x", "activate B", "B->>B: think", "B-->>A: y", "deactivate B", "A->>B: z"});
    const auto marks = layoutSequenceLines({"A->>+B: x", "B->>B: think", "B-->>-A: y", "A->>B: z"});
    ASSERT_EQ(lines.activations.size(), 1u);
    EXPECT_EQ(lines.activations, marks.activations);
    // A deactivate of a bar that is not open changes nothing.
    EXPECT_TRUE(layoutSequenceLines({"A->>B: x", "deactivate B"}).activations.empty());
}

TEST(SequenceLayout, RowsFollowMessageOrderAndActivationsPair) {
    const auto d = layoutSequenceLines({"A->>+B: x", "B->>B: think", "B-->>-A: y", "A->>+B: again",
                                        "A->>+A: self", "B->>+B: nested", "B->>+B: deeper"});
    ASSERT_EQ(d.messages.size(), 7u);
    EXPECT_EQ(d.messages[0].y, 90);
    EXPECT_EQ(d.messages[1].y, 130);
    EXPECT_EQ(d.messages[2].y, 200) << "a self message advances the next row by 70";
    for (std::size_t i = 1; i < d.messages.size(); ++i)
        EXPECT_GT(d.messages[i].y, d.messages[i - 1].y);
    ASSERT_GE(d.activations.size(), 1u);
    EXPECT_EQ(d.activations[0].actorId, "B");
    EXPECT_EQ(d.activations[0].topY, 90);
    EXPECT_EQ(d.activations[0].bottomY, 200);
    EXPECT_EQ(d.activations[0].x, d.actors[1].x - 5);
    // Still open at the end: listed in actor order (A before B), each B bar 4 further right.
    ASSERT_EQ(d.activations.size(), 5u);
    const double Y = d.lifelines[0].bottomY;
    EXPECT_EQ(d.activations[1].actorId, "A");
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(d.activations[i].bottomY, Y - 20);
    EXPECT_EQ(d.activations[2].actorId, "B");
    EXPECT_EQ(d.activations[3].x, d.activations[2].x + 4);
    EXPECT_EQ(d.activations[4].x, d.activations[2].x + 8);
    // The self message's label room widens the diagram past the last actor box.
    EXPECT_GT(d.width, d.actors[1].x + d.actors[1].width / 2 + 30);
}

TEST(SequenceLayout, BlocksFramesAndDividers) {
    const auto d =
        layoutSequenceLines({"participant A", "participant B", "participant C", "loop every minute",
                             "A->>B: ping", "end", "alt ok", "B->>C: a",
                             "else this divider label is long enough to reach the message label",
                             "B->>C: b", "end", "opt", "end"});
    ASSERT_EQ(d.blocks.size(), 3u);
    // A loop at the first message: that message moves down by 28 and the frame starts 40 above.
    EXPECT_EQ(d.messages[0].y, 118);
    EXPECT_EQ(d.blocks[0].y, 78);
    // Frames wrap their messages' columns, 10 beyond the boxes; everything shifted right by 10.
    EXPECT_EQ(d.blocks[0].x, 30);
    EXPECT_EQ(d.actors[0].x, 80);
    EXPECT_EQ(d.blocks[0].x + d.blocks[0].width, d.actors[1].x + d.actors[1].width / 2 + 10);
    // Empty block at the end: spans every actor, 60 high, top at Y - 40 (Y the row after the
    // last message); the lifelines go on past it.
    const double Y = d.messages.back().y + 40;
    EXPECT_GT(d.lifelines[0].bottomY, d.blocks[2].y + d.blocks[2].height);
    EXPECT_EQ(d.blocks[2].y, Y - 40);
    EXPECT_EQ(d.blocks[2].height, 60);
    EXPECT_EQ(d.blocks[2].x, 30);
    EXPECT_EQ(d.blocks[2].x + d.blocks[2].width, d.actors[2].x + d.actors[2].width / 2 + 10);
    ASSERT_EQ(d.blocks[1].dividers.size(), 1u);
    EXPECT_EQ(d.blocks[1].dividers[0].y, d.messages[2].y - 36) << "the long label collides";
    for (const auto& block : d.blocks)
        for (const auto& divider : block.dividers) {
            EXPECT_GT(divider.y, block.y);
            EXPECT_LT(divider.y, block.y + block.height);
        }
}

TEST(SequenceLayout, NotesPushRowsAndShiftTheDrawing) {
    const auto d =
        layoutSequenceLines({"Note left of A: before", "A->>B: x", "Note over A,B: two<br>lines",
                             "Note right of B: also", "B->>A: y", "Note over B: last"});
    ASSERT_EQ(d.notes.size(), 4u);
    // A note before the first message sits at 74 and pushes it down by its height + 14.
    EXPECT_EQ(d.notes[0].y, 74);
    EXPECT_EQ(d.messages[0].y, 90 + d.notes[0].height + 14);
    // Two notes after the same message: same height, both push the next message.
    EXPECT_EQ(d.notes[1].y, d.notes[2].y);
    EXPECT_EQ(d.messages[1].y,
              d.messages[0].y + 40 + d.notes[1].height + 14 + d.notes[2].height + 14);
    // The left note starts at 30 after the shift.
    EXPECT_EQ(d.notes[0].x, 30);
    const double Y = d.messages.back().y + 40;
    EXPECT_EQ(d.height, Y + 30) << "a note after the last message does not enlarge the height";
    // The note after the last message stands on the lifelines, not below their end.
    for (const auto& lifeline : d.lifelines)
        EXPECT_GT(lifeline.bottomY, d.notes[3].y + d.notes[3].height);
    // Notes do not overlap the rows of messages they come between.
    EXPECT_GT(d.notes[1].y, d.messages[0].y);
    EXPECT_LT(d.notes[2].y + d.notes[2].height, d.messages[1].y);
}

// A note is wholly inside each frame that holds it in the source, and wholly outside the others,
// also where it comes last in its block, right after its block's end, or is wider than the block.
TEST(SequenceLayout, NotesLieInsideExactlyTheirFrames) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<bool> inside; ///< by frame, in closing order
    } cases[] = {
        {"last in its block",
         {"rect rgb(1, 2, 3)", "A->>B: x", "Note right of A: the last", "end"},
         {true}},
        {"right after the end",
         {"loop poll", "A->>B: x", "end", "Note over A,B: after it"},
         {false}},
        {"after the inner end, in the outer",
         {"alt ok", "loop poll", "A->>B: x", "end", "Note over A: between", "end"},
         {false, true}},
        {"wider than its block",
         {"opt short", "A->>B: x", "Note over A: a note far wider than the two columns here",
          "B->>A: y", "end"},
         {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = layoutSequenceLines(c.lines);
        ASSERT_EQ(d.notes.size(), 1u);
        ASSERT_EQ(d.blocks.size(), c.inside.size());
        const auto& n = d.notes[0];
        for (std::size_t k = 0; k < d.blocks.size(); ++k) {
            const auto& b = d.blocks[k];
            const bool inside = n.x > b.x && n.x + n.width < b.x + b.width && n.y > b.y &&
                                n.y + n.height < b.y + b.height;
            const bool apart = n.x + n.width < b.x || n.x > b.x + b.width || n.y + n.height < b.y ||
                               n.y > b.y + b.height;
            EXPECT_TRUE(c.inside[k] ? inside : apart) << "frame " << k;
        }
        // The next message, if any, and the drawing's bottom lie below the note.
        for (const auto& m : d.messages)
            if (m.y > n.y)
                EXPECT_GT(m.y - 19, n.y + n.height);
        EXPECT_GT(d.height, n.y + n.height);
        for (const auto& b : d.blocks)
            EXPECT_GT(d.height, b.y + b.height);
    }
    // Two notes over one participant after one message are stacked, not drawn over each other.
    const auto two = layoutSequenceLines({"A->>B: x", "Note over A: one", "Note over A: two"});
    ASSERT_EQ(two.notes.size(), 2u);
    EXPECT_GE(two.notes[1].y, two.notes[0].y + two.notes[0].height);
    EXPECT_LT(two.notes[1].y + two.notes[1].height, two.height);
}

// What a reader needs to follow the conversation: message arrows and labels run below every
// participant box, and a note followed by another message of its block lies inside the frame,
// under the title tab and above the next divider.
TEST(SequenceLayout, MessagesClearTheBoxesAndNotesStayInsideTheirBlocks) {
    const auto d = layoutSequenceLines(
        {"participant U as A rather long participant name", "participant T as Tool",
         "U->>T: first message right under the heads", "loop until green", "T->>T: run",
         "Note over T: a note<br>of two lines", "T-->>U: result", "end", "alt flaky",
         "U->>T: retry", "Note right of T: waiting", "else real", "U->>T: patch",
         "Note left of U: reviewed", "T->>U: done", "end"});
    ASSERT_EQ(d.blocks.size(), 2u);
    ASSERT_EQ(d.notes.size(), 3u);
    // An 11-unit label centred 6 above its row has its top 0.75 of a line above the centre.
    const double labelRise = 6 + 11 * 0.75;
    for (const auto& actor : d.actors)
        for (const auto& message : d.messages)
            EXPECT_GT(message.y - labelRise, actor.y + actor.height) << message.label;
    const double tabHeight = 18;
    const struct { std::size_t note, block; } inside[] = {{0, 0}, {1, 1}, {2, 1}};
    for (const auto& [n, b] : inside) {
        const auto& note = d.notes[n];
        const auto& block = d.blocks[b];
        EXPECT_GE(note.y, block.y + tabHeight) << note.text;
        EXPECT_LE(note.y + note.height, block.y + block.height) << note.text;
        for (const auto& divider : block.dividers)
            EXPECT_TRUE(note.y + note.height < divider.y || note.y > divider.y) << note.text;
    }
}

} // namespace
