/*
 * Feeds lists of source lines to parseSequenceDiagram and checks the model it returns: actors,
 * messages, notes, blocks and activation lines. Most tests go through a helper that puts the
 * header line in front, while the header test calls the parser directly. Notes, activation lines,
 * blocks and dividers are placed by zero-based message index, so adding or removing a message line
 * in a test's input shifts the indexes expected after it.
 */
#include "mermaid/parse/SequenceDiagramParser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mermaid::parseSequenceDiagram;
using mermaid::SequenceDiagram;

// Takes the lines by value, so the header goes into its own copy. The header has to come first
// because the parser throws when the first line is anything else.
SequenceDiagram parseSequenceLines(std::vector<std::string> body) {
    body.insert(body.begin(), "sequenceDiagram");
    return parseSequenceDiagram(body);
}

// No lines at all give an empty diagram, not a header error. The header matches in any case and
// with trailing blanks, but a leading blank makes it invalid.
TEST(SequenceParser, HeaderIsCheckedAndEmptyInputIsEmpty) {
    EXPECT_EQ(parseSequenceDiagram({}), SequenceDiagram{});
    EXPECT_EQ(parseSequenceDiagram({"SEQUENCEDIAGRAM  "}), SequenceDiagram{});
    // Caught by hand because the test reads the exception's fields as well as its message; FAIL
    // covers the path where nothing is thrown.
    try {
        parseSequenceDiagram({"graph TD", "A->>B: x"});
        FAIL() << "expected a header error";
    } catch (const mermaid::SequenceParserError& error) {
        EXPECT_EQ(error.expected(), "sequenceDiagram");
        EXPECT_EQ(error.found(), "graph TD");
        EXPECT_STREQ(
            error.what(),
            "Invalid sequence diagram header. Expected 'sequenceDiagram', found 'graph TD'.");
    }
    EXPECT_THROW(parseSequenceDiagram({" sequenceDiagram"}), mermaid::SequenceParserError);
}

TEST(SequenceParser, EveryArrowFormReadsItsStyleHeadAndActivation) {
    struct Case {
        std::string line, from, to, label, lineStyle, arrowHead;
        bool activate, deactivate;
    };
    const std::vector<Case> cases = {
        {"Alice->>+John: Hello", "Alice", "John", "Hello", "solid", "filled", true, false},
        {"John-->>-Alice: Bye", "John", "Alice", "Bye", "dashed", "filled", false, true},
        {"A-)B: x", "A", "B", "x", "solid", "open", false, false},
        {"A--)B: x", "A", "B", "x", "dashed", "open", false, false},
        {"A--xB: x", "A", "B", "x", "dashed", "filled", false, false},
        {"A-xB: x", "A", "B", "x", "solid", "filled", false, false},
        {"A->B: x", "A", "B", "x", "solid", "open", false, false},
        {"A-->B: x", "A", "B", "x", "dashed", "open", false, false},
        {"A -> B : spaced out ", "A", "B", "spaced out", "solid", "open", false, false},
        {"a-b->c: x", "a-b", "c", "x", "solid", "open", false, false},
        {"A->>B: one<br/>two", "A", "B", "one<br>two", "solid", "filled", false, false},
        {"A->>B: url: http://x", "A", "B", "url: http://x", "solid", "filled", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const SequenceDiagram d = parseSequenceLines({c.line});
        // Stops the test here when the line was not read, since messages[0] would then be out of
        // range.
        ASSERT_EQ(d.messages.size(), 1u);
        const auto& m = d.messages[0];
        EXPECT_EQ(m.from, c.from);
        EXPECT_EQ(m.to, c.to);
        EXPECT_EQ(m.label, c.label);
        EXPECT_EQ(m.lineStyle, c.lineStyle);
        EXPECT_EQ(m.arrowHead, c.arrowHead);
        EXPECT_EQ(m.activate, c.activate);
        EXPECT_EQ(m.deactivate, c.deactivate);
    }
}

TEST(SequenceParser, LinesThatAreNoStatementAreSkipped) {
    const SequenceDiagram d =
        parseSequenceLines({"A->>B:", "A->>B no colon", "participant A as", "autonumber",
                            "title Hello", "else x", "and y", "option z", "end"});
    // A message line without a label or colon registers neither of its participants, and dividers
    // or an "end" with no open block leave no trace.
    EXPECT_TRUE(d.actors.empty());
    EXPECT_TRUE(d.messages.empty());
    EXPECT_TRUE(d.blocks.empty());
}

TEST(SequenceParser, ActivationLinesNumbersAndCriticalOptions) {
    const SequenceDiagram d =
        parseSequenceLines({"activate A", "A->>B: one", "activate B", "autonumber 5", "B-->>A: two",
                            "deactivate B", "critical Charge", "A->>B: three", "option Declined",
                            "A->>A: four", "end", "autonumber off", "A->>B: five", "deactivate A"});
    // The number is the index of the last message before the line, or -1 when there is none:
    // "deactivate A" follows five messages, so it gets 4.
    EXPECT_EQ(d.activationLines,
              (std::vector<mermaid::SequenceActivationLine>{
                  {"A", -1, true}, {"B", 0, true}, {"B", 1, false}, {"A", 4, false}}));
    std::vector<std::string> labels;
    for (const auto& m : d.messages)
        labels.push_back(m.label);
    // Numbering starts with the message after "autonumber 5", runs on through the block and its
    // option, and stops at "off".
    EXPECT_EQ(labels, (std::vector<std::string>{"one", "5. two", "6. three", "7. four", "five"}));
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(d.blocks[0].type, "critical");
    ASSERT_EQ(d.blocks[0].dividers.size(), 1u);
    EXPECT_EQ(d.blocks[0].dividers[0].label, "Declined");
    // A divider carries the index of the message after it: one, two and three are 0 to 2, so
    // "four" is 3.
    EXPECT_EQ(d.blocks[0].dividers[0].index, 3);
}

TEST(SequenceParser, ParticipantsKeepTheirFirstMention) {
    const SequenceDiagram d =
        parseSequenceLines({"participant A as Alice<br />Smith", "actor U",
                            "participant A as Other", "B->>C: hi", "participant B as Bob"});
    // Actors stand in order of first mention, and a message counts as one: B comes from "B->>C",
    // so the later "as Bob" does not rename it.
    ASSERT_EQ(d.actors.size(), 4u);
    EXPECT_EQ(d.actors[0], (mermaid::SequenceActor{"A", "Alice<br>Smith", "participant"}));
    EXPECT_EQ(d.actors[1], (mermaid::SequenceActor{"U", "U", "actor"}));
    EXPECT_EQ(d.actors[2], (mermaid::SequenceActor{"B", "B", "participant"}));
    EXPECT_EQ(d.actors[3].id, "C");
}

TEST(SequenceParser, NotesRegisterActorsAndFollowTheirMessage) {
    const SequenceDiagram d =
        parseSequenceLines({"note over A, B: hi<br>there", "A->>B: x", "Note left of C: x",
                            "NOTE RIGHT OF A: y", "Note over  : z"});
    ASSERT_EQ(d.notes.size(), 4u);
    EXPECT_EQ(d.notes[0].position, "over");
    EXPECT_EQ(d.notes[0].actorIds, (std::vector<std::string>{"A", "B"}));
    // Unlike message and actor labels, which keep `<br>`, a note's text gets a line feed.
    EXPECT_EQ(d.notes[0].text, "hi\nthere");
    EXPECT_EQ(d.notes[0].afterIndex, -1);
    EXPECT_EQ(d.notes[1].position, "left");
    EXPECT_EQ(d.notes[1].afterIndex, 0);
    EXPECT_EQ(d.notes[2].position, "right");
    // Two blanks before the colon: the list is one blank, which becomes an empty id.
    EXPECT_EQ(d.notes[3].actorIds, (std::vector<std::string>{""}));
    // C is known only from its note, and the empty id of the last note adds no actor.
    ASSERT_EQ(d.actors.size(), 3u);
    EXPECT_EQ(d.actors[2].id, "C");
}

TEST(SequenceParser, KeywordsMatchOnlyAsWholeWords) {
    // "loopy" and "options" are not blocks; "andrew->>B" inside a block is a message, not a
    // divider; "parallel->>X" is a message too.
    const SequenceDiagram d =
        parseSequenceLines({"loopy", "options", "alt first", "andrew->>B: hi", "else",
                            "parallel->>X: go", "endless->>B: x", "end"});
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(d.blocks[0].type, "alt");
    EXPECT_EQ(d.blocks[0].label, "first");
    ASSERT_EQ(d.blocks[0].dividers.size(), 1u);
    // Only the message from "andrew" comes before the "else", so the divider's index is 1.
    EXPECT_EQ(d.blocks[0].dividers[0].index, 1);
    EXPECT_EQ(d.blocks[0].dividers[0].label, "");
    ASSERT_EQ(d.messages.size(), 3u);
    EXPECT_EQ(d.messages[0].from, "andrew");
    EXPECT_EQ(d.messages[1].from, "parallel");
    EXPECT_EQ(d.messages[2].from, "endless");
}

TEST(SequenceParser, BlocksNestCloseInnerFirstAndCountMessages) {
    const SequenceDiagram d =
        parseSequenceLines({"opt outer", "loop", "A->>B: 1", "end", "alt yes", "A->>B: 2",
                            "A->>B: 3", "else no <br> way", "A->>B: 4", "end", "end",
                            "rect rgb(0,0,0)", "end", "critical never closed", "A->>B: 5"});
    // Blocks are listed as they close, so the loop and the alt precede the opt around them. The
    // "critical" that never meets an "end" is not listed.
    ASSERT_EQ(d.blocks.size(), 4u);
    EXPECT_EQ(d.blocks[0].type, "loop");
    EXPECT_EQ(d.blocks[0].startIndex, 0);
    EXPECT_EQ(d.blocks[0].endIndex, 0);
    EXPECT_EQ(d.blocks[1].type, "alt");
    EXPECT_EQ(d.blocks[1].startIndex, 1);
    EXPECT_EQ(d.blocks[1].endIndex, 3);
    ASSERT_EQ(d.blocks[1].dividers.size(), 1u);
    EXPECT_EQ(d.blocks[1].dividers[0].index, 3);
    EXPECT_EQ(d.blocks[1].dividers[0].label, "no <br> way");
    EXPECT_EQ(d.blocks[2].type, "opt");
    EXPECT_EQ(d.blocks[2].startIndex, 0);
    EXPECT_EQ(d.blocks[2].endIndex, 3);
    EXPECT_EQ(d.blocks[3].type, "rect");
    EXPECT_EQ(d.blocks[3].label, "rgb(0,0,0)");
    // An empty block starts and ends at the index of the next message: four messages precede it,
    // so both are 4.
    EXPECT_EQ(d.blocks[3].startIndex, 4);
    EXPECT_EQ(d.blocks[3].endIndex, 4);
}

TEST(SequenceParser, LongHostileLinesStayCheap) {
    // Many arrow candidates and no colon: each is rejected in constant time.
    std::string dashes = "A" + std::string(200000, '-');
    std::string blanks = "A" + std::string(200000, ' ') + "x";
    const SequenceDiagram d =
        parseSequenceLines({dashes, blanks, "A" + std::string(100000, '-') + ">B: ok"});
    ASSERT_EQ(d.messages.size(), 1u);
    // The arrow takes the last two of the 100000 dashes, which makes it dashed, and the other
    // 99998 stay in the sender's id.
    EXPECT_EQ(d.messages[0].from, "A" + std::string(99998, '-'));
    EXPECT_EQ(d.messages[0].lineStyle, "dashed");
}

} // namespace
