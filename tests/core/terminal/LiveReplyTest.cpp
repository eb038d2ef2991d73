#include "core/terminal/LiveReply.hpp"
#include "core/terminal/ScreenFooter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

namespace {

const std::string rule = "\u2500\u2500\u2500\u2500\u2500\u2500";
const std::string prompt = "\u276F ";

std::vector<std::string> screen(std::vector<std::string> above) {
    above.push_back(rule);
    above.push_back(prompt);
    above.push_back(rule);
    return above;
}

std::optional<std::string> reply(const std::vector<std::string>& lines) {
    std::optional<std::vector<std::string>> got = LiveReply::claude(lines);
    if (!got)
        return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < got->size(); ++i)
        joined += (i ? "\n" : "") + (*got)[i];
    return joined;
}

} // namespace

TEST(LiveReply, ToolStepsAreNotReplies) {
    for (const char* step : {"Open(notes.txt)", "Run(make test) \u00B7 12s", "tool (MCP)(query)",
                             "Edit(notes.txt)\u2026"})
        EXPECT_TRUE(LiveReply::isClaudeStep(step)) << step;
    for (const char* text : {"Hello (world)", "See (below) first", "(x)", "plain"})
        EXPECT_FALSE(LiveReply::isClaudeStep(text)) << text;
    EXPECT_FALSE(reply(screen({"\u23FA Open(notes.txt)"})));
    EXPECT_EQ(reply(screen({"\u23FA Hello (world)"})), "Hello (world)");
}

TEST(LiveReply, ReadsTheReplyUnderTheLastBullet) {
    EXPECT_EQ(
        reply(screen({"\u23FA Read(a)", "  \u23BF  3 lines", "\u23FA Here it is:", "  line two", "",
                      "  more text   2 new messages (click) \u2193", "done", "  not reached"})),
        "Here it is:\nline two\n\nmore text ");
    // Tool output under the bullet.
    EXPECT_FALSE(reply(screen({"\u23FA Working on it", "  \u23BF  12 lines"})));
    // A prompt line between the bullet and the box: the bullet is from an earlier turn.
    EXPECT_FALSE(reply(screen({"\u23FA Old reply", "\u276F old prompt"})));
    // Trailing rows of 20 spaces and blank rows are dropped before searching.
    EXPECT_EQ(reply(screen({"\u23FA Hi", std::string(20, ' ') + "status", "  "})), "Hi");
    // The last prompt line must sit right under a rule, and not be the first line.
    EXPECT_FALSE(reply({"\u23FA Hi", prompt}));
    EXPECT_FALSE(reply({prompt}));
    // CR LF screens read the same once split.
    EXPECT_EQ(LiveReply::claude(screenLines("\u23FA Hi\r\n" + rule + "\r\n" + prompt + "\r\n")),
              LiveReply::claude(screenLines("\u23FA Hi\n" + rule + "\n" + prompt + "\n")));
}

TEST(LiveReply, AReplyWhoseFirstLineScrolledOffReadsFromTheTopOfTheScreen) {
    const std::string spinner = "\u273B Writing\u2026 (esc to interrupt)";
    EXPECT_EQ(
        reply(screen({"  line 58 of it", "", "  line 59 of it", "    indented code", "", spinner})),
        "line 58 of it\n\nline 59 of it\n  indented code\n");
    // In a narrow pane the agent wraps a line into pieces, each later one under the two spaces:
    // a piece that starts at a space is the end of a line whose start went above, passed over.
    EXPECT_EQ(reply(screen({"   reply.", "  ", "  Line 37 of the long", "   reply.", "", spinner})),
              "Line 37 of the long\n reply.\n");
    EXPECT_EQ(reply(screen({"   \u884c 22", "    deeper", "  - line 23: the quick brown fox",
                            "   \u884c 23", spinner})),
              "- line 23: the quick brown fox\n \u884c 23");
    // Above the screen, the top of an older frame that scrolled up when a frame drawn for a
    // taller pane landed in a shorter one, cut anywhere from its working indicator down to its
    // footer: the reply is read below it.
    const std::vector<std::string> frame = {"> Write it all out",
                                            "",
                                            "\u23FA Line 1",
                                            "",
                                            "  Line 2",
                                            "",
                                            spinner,
                                            "",
                                            rule,
                                            prompt,
                                            rule,
                                            "  \u23F5\u23F5 accept edits on"};
    for (std::size_t cut = 7; cut <= frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<std::string> copy(frame.begin(), frame.begin() + cut);
        std::vector<std::string> tall = copy;
        tall.insert(tall.end(), {"  Line 9", "", "  Line 10", "", spinner});
        EXPECT_EQ(reply(screen(tall)), "Line 9\n\nLine 10\n");
        std::vector<std::string> whole = copy;
        whole.insert(whole.end(), {"> Write it all out", "\u23FA Line 1", "  Line 2", spinner});
        EXPECT_EQ(reply(screen(whole)), "Line 1\nLine 2");
    }
    // A rule inside the reply is its own, indented.
    EXPECT_EQ(reply(screen({"\u23FA Above", "  " + rule, "  Below", spinner})),
              "Above\n" + rule + "\nBelow");
    // Not a reply: a tool's output whose call went above, a prompt below, a line that is not
    // indented at the top, nothing but deeper indentation.
    EXPECT_FALSE(reply(screen({"  line 1", "  \u23BF  12 lines"})));
    EXPECT_FALSE(reply(screen({"  line 1", "\u276F old prompt"})));
    EXPECT_FALSE(reply(screen({"status text", "  line 1"})));
    EXPECT_FALSE(reply(screen({"     +12 lines (ctrl+o to expand)"})));
    EXPECT_FALSE(reply(screen({"     +12 lines (ctrl+o to expand)", spinner})));
    EXPECT_FALSE(reply(screen({"     a piece", "status text", "  line 1"})));
    EXPECT_FALSE(reply(screen({spinner})));
}

// Claude Code draws a tip or its todo list under its working indicator, indented as a reply's
// lines are: the reply is read above the indicator all the same, whole or with its start above.
TEST(LiveReply, LinesUnderTheWorkingIndicatorAreNotTheReplys) {
    const std::string spinner = "\u273B Writing\u2026 (esc to interrupt)";
    const std::vector<std::string> tip = {"  \u23BF  Tip: Use /memory to keep notes"};
    const std::vector<std::string> todos = {"  \u23BF  \u2610 Read the notes",
                                            "     \u2610 Write the reply", "     \u2612 Plan it"};
    for (const auto& under : {std::vector<std::string>{}, tip, todos}) {
        SCOPED_TRACE(under.empty() ? "the indicator alone" : under.front());
        std::vector<std::string> whole = {"> Write it", "\u23FA Line 1", "", "  Line 2",
                                          "",           spinner};
        whole.insert(whole.end(), under.begin(), under.end());
        EXPECT_EQ(reply(screen(whole)), "Line 1\n\nLine 2\n");
        std::vector<std::string> tall = {"  Line 9", "", "  Line 10", "", spinner};
        tall.insert(tall.end(), under.begin(), under.end());
        EXPECT_EQ(reply(screen(tall)), "Line 9\n\nLine 10\n");
        // Over the top of an older frame, with the same lines under its indicator.
        std::vector<std::string> copied = {"\u23FA Line 1", "", spinner};
        copied.insert(copied.end(), under.begin(), under.end());
        copied.insert(copied.end(), {"", rule, prompt, rule, "  \u23F5\u23F5 accept edits on"});
        copied.insert(copied.end(), tall.begin(), tall.end());
        EXPECT_EQ(reply(screen(copied)), "Line 9\n\nLine 10\n");
    }
}

// The agent wraps a line longer than the pane into rows of the pane's width, each later one
// under its two spaces; the rule atop the prompt box spans the width. A row the wrap filled goes
// on in the next: the line is read whole. A row it ended at a space (which the read leaves out)
// goes on after that space; one that left its last cell for a wide character goes on at it.
TEST(LiveReply, RowsTheAgentWrappedAtThePanesWidthAreOneLine) {
    std::string rule12;
    for (int i = 0; i < 12; ++i)
        rule12 += "\u2500";
    const auto at12 = [&](std::vector<std::string> above) {
        above.insert(above.end(), {rule12, prompt, rule12});
        return reply(above);
    };
    const std::string spinner = "\u273B Writing\u2026";
    // "⏺ sits at 217 km/h" at 12 columns.
    EXPECT_EQ(at12({"\u23FA sits at 21", "  7 km/h", spinner}), "sits at 217 km/h");
    // A cut at a space: the space went with the row above.
    EXPECT_EQ(at12({"\u23FA ab cd efg", "  hij", spinner}), "ab cd efg hij");
    // A wide character that did not fit in the last cell.
    EXPECT_EQ(at12({"\u23FA entry 070", "  \u884c 70", spinner}), "entry 070\u884c 70");
    // Code keeps its line breaks and indentation; a short row is a line of its own, and so is
    // an indented one after a row that ends a cell short.
    EXPECT_EQ(
        at12({"\u23FA def f():", "      x = 1", "      return", "   x + 1", "", "  ok", spinner}),
        "def f():\n    x = 1\n    return x + 1\n\nok");
    EXPECT_EQ(at12({"\u23FA eleven ce", "      x = 1", spinner}), "eleven ce\n    x = 1");
    // With a reply whose start went above the screen, the rows below are joined alike.
    EXPECT_EQ(at12({"  line two c", "  ontinues", spinner}), "line two continues");
}

TEST(LiveStatus, ClaudeSpinnerLines) {
    struct Case {
        std::vector<std::string> above;
        std::optional<std::string> status;
    };
    const std::vector<Case> cases = {
        {{"\u273B Working\u2026 (12s \u00B7 3k tokens)"}, "Working\u2026"},
        {{"\u00B7 Indexing files (3s)"}, "Indexing files\u2026"},
        {{"\u273B Done for 1m 3s"}, std::nullopt},
        {{"\u23FA Reading 3 files\u2026", "", "\u273B Working\u2026"}, "Reading 3 files\u2026"},
        {{"\u23FA Run(make) \u00B7 4s", "\u273B Working\u2026"}, "Run(make)"},
        {{"- not a spinner"}, std::nullopt},
        {{"\u273B Working\u2026", "  indented", ""}, "Working\u2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveStatus::claude(screen(c.above)), c.status) << c.above.back();

    std::vector<std::string> far = {"\u273B Working\u2026"};
    for (int i = 0; i < 16; ++i)
        far.push_back("");
    EXPECT_FALSE(LiveStatus::claude(screen(far)));
    far.pop_back();
    EXPECT_EQ(LiveStatus::claude(screen(far)), "Working\u2026");
}

TEST(LiveStatus, GrokAndWords) {
    EXPECT_EQ(LiveStatus::grok(std::vector<std::string>{"\u280B Planning next steps (5s)", "",
                                                        "\u256D\u2500\u2500\u256E"}),
              "Planning next steps\u2026");
    EXPECT_FALSE(LiveStatus::grok(std::vector<std::string>{"* Planning", "\u256D\u2500\u2500"}));
    EXPECT_FALSE(LiveStatus::grok(std::vector<std::string>{"\u280B Far", "", "", "", "\u256D"}));
    EXPECT_FALSE(LiveStatus::words("\u2026"));
    EXPECT_FALSE(LiveStatus::words("a"));
    EXPECT_EQ(LiveStatus::words("x (y)"), "x\u2026");
    EXPECT_EQ(LiveStatus::words("  a\u2026 b\u2026 c "), "a\u2026 b\u2026");
}

TEST(LiveReply, RecordedReplies) {
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "hello world"));
    TranscriptEntry answer(EntryRole::user, "A");
    answer.event = RecordEvent(RecordEvent::Kind::answer, "A");
    t.entries.push_back(answer);
    EXPECT_TRUE(LiveReply::recorded("Hello, world!", t));
    EXPECT_TRUE(LiveReply::recorded("Hello", t));
    EXPECT_FALSE(LiveReply::recorded("Goodbye", t));
    EXPECT_FALSE(LiveReply::recorded("Hello", std::nullopt));
    t.entries.push_back(TranscriptEntry(EntryRole::user, "next"));
    EXPECT_FALSE(LiveReply::recorded("Hello", t));
    t.entries.push_back(TranscriptEntry::fromEvent(
        RecordEvent(RecordEvent::Kind::questionAsked, "Which one?"), std::nullopt));
    EXPECT_TRUE(LiveReply::recorded(t.entries.back().text + "!", t));
    EXPECT_FALSE(LiveReply::recorded("Which", t)); // a question must match whole
    EXPECT_EQ(LiveReply::letters("Ünï-Code 42!"), "ünïcode42");
}

TEST(StreamReveal, PacingAndContinuation) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "word ";
    ASSERT_EQ(text.size(), 100u);
    std::size_t first = StreamReveal::next(0, text);
    EXPECT_GE(first, 12u);
    EXPECT_EQ(text[first], ' ');
    EXPECT_EQ(StreamReveal::next(95, text), 100u);
    EXPECT_GE(StreamReveal::next(30, text), 40u);
    EXPECT_EQ(StreamReveal::next(200, text), 100u);
    EXPECT_TRUE(StreamReveal::continues("Hel", "Hello"));
    EXPECT_FALSE(StreamReveal::continues("Hello", "Help"));
    EXPECT_FALSE(StreamReveal::continues("", "Hello"));
    EXPECT_FALSE(StreamReveal::continues("...", "Hello"));
}

TEST(ScreenFooter, ClaudeModeFromTheFooter) {
    EXPECT_EQ(ScreenFooter::claudeMode("x\n  \u23F5\u23F5 accept edits on (shift+tab to cycle)\n"),
              "accept edits");
    EXPECT_EQ(ScreenFooter::claudeMode("\u23F8 plan mode on\n\nother"), "plan mode");
    EXPECT_FALSE(ScreenFooter::claudeMode("\u23F8 plan mode\nnothing"));
    EXPECT_FALSE(ScreenFooter::claudeMode(""));
}
