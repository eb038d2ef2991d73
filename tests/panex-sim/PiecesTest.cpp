// The stand-in's pieces without a server: key names, the emulated screen, identifiers and event
// filters.

#include "Keys.hpp"
#include "Model.hpp"
#include "OutputPattern.hpp"
#include "Screen.hpp"
#include "SimError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace panexsim;
using panex::PanexJSON;

TEST(PanexSimKeys, NamesBecomeTheBytesATerminalSends) {
    struct Case {
        std::string name;
        std::optional<std::string> bytes;
    };
    std::vector<Case> cases = {
        {"enter", "\r"},
        {"escape", "\x1b"},
        {"alt+up", "\x1b[1;3A"},
        {"ctrl+up", "\x1b[1;5A"},
        {"ctrl+c", "\x03"},
        {"ctrl+g", "\x07"},
        {"ctrl+C", "\x03"},
        {"shift+tab", "\x1b[Z"},
        {"f5", "\x1b[15~"},
        {"12", "12"},
        {"y", "y"},
        {"+", "+"},
        {"alt+x", "\x1bx"},
        {"backspace", "\x7f"},
        {"pagedown", "\x1b[6~"},
        {"hyper+q", std::nullopt},
        {"", std::nullopt},
        {"nosuchkey", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyBytes(c.name), c.bytes) << c.name;
}

TEST(PanexSimScreen, KeepsTitleRowsAndScrollback) {
    Screen screen(3, 10, 100);
    EXPECT_TRUE(screen.feed("\x1b]0;busy title\x07one\r\ntwo\r\nthree\r\nfour"));
    EXPECT_EQ(screen.title(), "busy title");
    EXPECT_EQ(joinLines(screen.visibleLines(), false), "two\nthree\nfour");
    EXPECT_EQ(joinLines(screen.allLines(), false), "one\ntwo\nthree\nfour");
    EXPECT_FALSE(screen.feed("more")) << "no title change";
}

TEST(PanexSimScreen, UnwrapsRowsThatOverflowed) {
    Screen screen(4, 5, 100);
    screen.feed("abcdefgh\r\nxy");
    EXPECT_EQ(joinLines(screen.visibleLines(), false), "abcde\nfgh\nxy");
    EXPECT_EQ(joinLines(unwrapped(screen.visibleLines()), false), "abcdefgh\nxy");
}

TEST(PanexSimScreen, JoinsOnlyRowsTheTerminalWrapped) {
    // A row is continued only when text ran past the right margin; one that merely fills its
    // last column (a full-width rule above a prompt) stays its own line.
    const std::string rule = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
    const std::string wide = "\u4e2d";
    struct Case {
        const char* name;
        int rows, cols;
        std::string output;
        std::string unwrapped; // joinLines(unwrapped(allLines()))
    };
    const std::vector<Case> cases{
        {"a full-width rule above a prompt", 4, 8, rule + "\r\n\u276f hello",
         rule + "\n\u276f hello"},
        {"a box drawn by cursor moves", 4, 8,
         "\x1b[1;1H" + rule + "\x1b[2;1H\u276f hi\x1b[3;1H" + rule, rule + "\n\u276f hi\n" + rule},
        {"a row filled to its last column, then a newline", 4, 5, "abcde\r\nfgh", "abcde\nfgh"},
        {"a long line that wrapped twice", 5, 6, "abcdefghijklmnop\r\nnext",
         "abcdefghijklmnop\nnext"},
        {"a line wrapped at a space keeps it", 4, 6, "hello world\r\n", "hello world"},
        {"a wrap continued after a colour change", 4, 5, "abcde\x1b[31mfg\x1b[0m\r\nx",
         "abcdefg\nx"},
        {"wrapped rows that scrolled into the scrollback", 2, 5, "abcdefghijkl\r\nmn",
         "abcdefghijkl\nmn"},
        {"a wide character that does not fit the last column moves to the next row", 3, 7,
         wide + wide + wide + wide + "\r\nx", wide + wide + wide + wide + "\nx"},
        {"wide characters that fill the row exactly, then a newline", 3, 8,
         wide + wide + wide + wide + "\r\nx", wide + wide + wide + wide + "\nx"},
        {"wide characters that fill the row exactly and go on", 3, 8,
         wide + wide + wide + wide + wide + "\r\nx", wide + wide + wide + wide + wide + "\nx"},
        {"rows drawn afresh after the screen was cleared", 4, 5, "abcdefgh\x1b[2J\x1b[Hone\r\ntwo",
         "one\ntwo"},
        {"a row erased and drawn afresh", 4, 5, "abcdefgh\x1b[2;1H\x1b[2Knew", "abcde\nnew"},
        {"a wrapped line kept while a program used the alternate screen", 4, 5,
         "abcdefgh\r\n\x1b[?1049h" + rule.substr(0, 15) + "x\x1b[?1049l", "abcdefgh"},
    };
    for (const Case& c : cases) {
        Screen screen(c.rows, c.cols, 100);
        screen.feed(c.output);
        EXPECT_EQ(joinLines(unwrapped(screen.allLines()), false), c.unwrapped) << c.name;
    }
}

TEST(PanexSimScreen, JoinsOutputCutAnywhereAsItWouldWhole) {
    // The agent's output reaches the screen in reads cut at any byte, inside a sequence too.
    const std::string output =
        "\x1b[1;1H\u2500\u2500\u2500\u2500\u2500\x1b[2;1H\x1b[1mabcdefgh\x1b[0m\r\n"
        "\u4e2d\u4e2dxy\u4e2d\r\n";
    Screen whole(5, 5, 100);
    whole.feed(output);
    const std::string expected = joinLines(unwrapped(whole.allLines()), false);
    EXPECT_EQ(expected, "\u2500\u2500\u2500\u2500\u2500\nabcdefgh\n\u4e2d\u4e2dxy\u4e2d");
    for (std::size_t cut = 1; cut < output.size(); ++cut) {
        Screen pieces(5, 5, 100);
        pieces.feed(output.substr(0, cut));
        pieces.feed(output.substr(cut));
        EXPECT_EQ(joinLines(unwrapped(pieces.allLines()), false), expected) << "cut at " << cut;
    }
}

TEST(PanexSimScreen, WrappedLinesStayJoinedThroughResizes) {
    // libvterm does not reflow: rows keep their text, move into the scrollback when the grid
    // loses rows and come back when it gains them. Each keeps whether it continued the row above.
    const std::string rule = "\u2500\u2500\u2500\u2500\u2500\u2500";
    Screen screen(4, 6, 100);
    screen.feed(rule + "\r\nabcdefghijklm\r\n> hi");
    const std::string expected = rule + "\nabcdefghijklm\n> hi";
    ASSERT_EQ(joinLines(unwrapped(screen.allLines()), false), expected);
    struct Step {
        int rows, cols;
    };
    for (Step step : std::vector<Step>{{2, 6}, {4, 6}, {4, 10}, {3, 10}, {6, 10}, {6, 6}}) {
        screen.resize(step.rows, step.cols);
        EXPECT_EQ(joinLines(unwrapped(screen.allLines()), false), expected)
            << step.rows << "x" << step.cols;
    }
    // Text written after a resize wraps at the new margin.
    screen.resize(6, 8);
    screen.feed("\r\n12345678\r\n123456789");
    EXPECT_EQ(joinLines(unwrapped(screen.allLines()), false), expected + "\n12345678\n123456789");
}

TEST(PanexSimScreen, AnsiFormKeepsColours) {
    Screen screen(2, 20, 10);
    screen.feed("\x1b[31mred\x1b[0m plain");
    auto lines = screen.visibleLines();
    EXPECT_EQ(lines[0].text, "red plain");
    EXPECT_NE(lines[0].ansi.find("\x1b[0;38;5;1mred"), std::string::npos) << lines[0].ansi;
}

TEST(PanexSimScreen, AnsiFormKeepsFaintTextThoughLibvtermHasNoSuchAttribute) {
    struct Case {
        const char* output;
        const char* ansi;
    };
    for (const Case& c : std::vector<Case>{
             {"\x1b[2mhint\x1b[22m after", "\x1b[0;2mhint\x1b[0m after"},
             {"\x1b[2mfaint\x1b[mplain", "\x1b[0;2mfaint\x1b[0mplain"},
             {"\x1b[1;2mboth\x1b[0m", "\x1b[0;1;2mboth"},
             // A 2 among a colour's arguments is a colour, not faint.
             {"\x1b[38;5;2mgreen\x1b[0m", "\x1b[0;38;5;2mgreen"},
             {"\x1b[38;2;2;2;2mgrey\x1b[0m", "\x1b[0;38;2;2;2;2mgrey"},
             {"\x1b[2;31mdim red\x1b[0m", "\x1b[0;2;38;5;1mdim red"},
         }) {
        Screen screen(2, 30, 10);
        screen.feed(c.output);
        std::string ansi = screen.visibleLines()[0].ansi;
        const std::string reset = "\x1b[0m";
        if (ansi.size() >= reset.size() && ansi.ends_with(reset) &&
            !std::string(c.ansi).ends_with(reset))
            ansi.resize(ansi.size() - reset.size());
        EXPECT_EQ(ansi, c.ansi) << c.output;
    }
}

TEST(PanexSimScreen, OutputThatBreaksLibvtermDrawsAsInTheAppsTerminal) {
    // A pane runs any program; none of this output may hang the stand-in or write past
    // libvterm's arrays, and each draws what the app's live terminal shows for it.
    struct Case {
        const char* name;
        int cols;      // the pane's width when made
        int resizedTo; // 0: not resized
        std::vector<std::string> feeds;
        std::string text;
        std::string ansi; // of the first row
        std::string title{};
    };
    const std::string wide = "\xE4\xB8\xAD";
    std::string twentyArguments = "\x1b[";
    for (int i = 0; i < 19; ++i)
        twentyArguments += "31;";
    twentyArguments += "1m";
    const std::vector<Case> cases{
        {"a wide character on a one-column pane", 1, 0, {wide + wide}, wide + "\n" + wide, wide},
        {"a wide character on a pane narrowed to one column",
         8,
         1,
         {wide + "x"},
         wide + "\nx",
         wide},
        {"a repeat with nothing before it", 8, 0, {"\x1b[5b", "ok"}, "ok", "ok"},
        {"a sequence with twenty arguments", 8, 0, {twentyArguments + "red"}, "red", "red"},
        {"sixteen arguments with normal intensity among them",
         8,
         0,
         {"\x1b[8;22;;;;;;;;;;;;;;31mred"},
         "red",
         "\x1b[0;38;5;1mred\x1b[0m"},
        {"a character cut between feeds", 8, 0, {"a\xE4", "\xB8\xAD"}, "a" + wide, "a" + wide},
        {"a C1 control sequence introducer", 8, 0, {"a\xC2\x9B", "5b"}, "a5b", "a5b"},
        {"a title cut between reads", 8, 0, {"\x1b]2;bu", "ild\x07ok"}, "ok", "ok", "build"},
    };
    for (const Case& c : cases) {
        Screen screen(2, c.cols, 10);
        if (c.resizedTo)
            screen.resize(2, c.resizedTo);
        for (const std::string& bytes : c.feeds)
            screen.feed(bytes);
        EXPECT_GE(screen.cols(), Screen::minCols) << c.name;
        EXPECT_EQ(joinLines(screen.visibleLines(), false), c.text) << c.name;
        EXPECT_EQ(screen.visibleLines()[0].ansi, c.ansi) << c.name;
        EXPECT_EQ(screen.title(), c.title) << c.name;
    }
}

TEST(PanexSimScreen, ShrinkingLeavesTheCursorAndTheScrollRegionOnTheGrid) {
    // Six full rows with the cursor back on the first, then one row left: libvterm moved the
    // cursor five rows above the grid, and the erase after it wrote outside its arrays.
    Screen screen(11, 2, 10);
    screen.feed("abcdefghijkl\x1b[d");
    screen.resize(1, 3);
    screen.feed("\x1b[Kz");
    ASSERT_EQ(screen.visibleLines().size(), 1u);
    // The last row stays; the erase and the z land on it at the cursor's column.
    EXPECT_EQ(joinLines(screen.visibleLines(), false), "kz");
    // A scroll region from row 4 down, kept by libvterm past the end of a one-row grid: the
    // line feeds after it scrolled rows outside its arrays.
    Screen region(9, 38, 10);
    region.feed("\x1b[4r");
    region.resize(1, 16);
    region.feed("\n\n\n\n\nend");
    EXPECT_EQ(joinLines(region.visibleLines(), false), "end");
}

TEST(PanexSimIdentifiers, NumbersUseTheMultiplexersBase32) {
    EXPECT_EQ(idNumber(1), "1");
    EXPECT_EQ(idNumber(10), "A");
    EXPECT_EQ(idNumber(18), "J"); // no I
    EXPECT_EQ(idNumber(32), "10");
    EXPECT_EQ(subscriptionTag("pane_agent_status_changed"), "pane.agent_status_changed");
}

TEST(PanexSimEventFilters, MatchTagFieldsNestedRecordsAndRevisions) {
    PanexJSON closed =
        PanexJSON::object({{"type", "pane_closed"}, {"pane_id", "w1:p2"}, {"workspace_id", "w1"}});
    PanexJSON created = PanexJSON::object(
        {{"type", "pane_created"},
         {"pane", PanexJSON::object({{"pane_id", "w1:p3"}, {"workspace_id", "w1"}})}});
    PanexJSON output =
        PanexJSON::object({{"type", "pane_output_changed"}, {"pane_id", "w1:p1"}, {"revision", 7}});
    struct Case {
        PanexJSON match;
        const PanexJSON* event;
        bool matches;
    };
    std::vector<Case> cases = {
        {PanexJSON::object({{"event", "pane_closed"}, {"pane_id", "w1:p2"}}), &closed, true},
        {PanexJSON::object({{"event", "pane_closed"}, {"pane_id", "w1:p1"}}), &closed, false},
        {PanexJSON::object({{"event", "pane.closed"}}), &closed, false},
        {PanexJSON::object({{"event", "pane_created"}, {"workspace_id", "w1"}}), &created, true},
        {PanexJSON::object({{"event", "pane_created"}}), &created, true},
        {PanexJSON::object(
             {{"event", "pane_output_changed"}, {"pane_id", "w1:p1"}, {"min_revision", 7}}),
         &output, true},
        {PanexJSON::object(
             {{"event", "pane_output_changed"}, {"pane_id", "w1:p1"}, {"min_revision", 8}}),
         &output, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eventMatches(c.match, *c.event), c.matches) << c.match.serialized();
}

TEST(PanexSimProcesses, ProcessesThatEndMidScanAreSkipped) {
    // Children of this process (in its process group) start and end all the time while the
    // group is scanned; one that ends between opening and reading its /proc entry must simply
    // be left out, never end the scan with an exception.
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            pid_t pid = fork();
            if (pid == 0)
                _exit(0);
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        }
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int scans = 0;
    std::string failure;
    while (std::chrono::steady_clock::now() < end) {
        try {
            auto group = processesInGroup(getpgrp());
            auto table = ProcessTable::scan();
            ++scans;
            if (table.namesInGroup(getpgrp()).empty())
                failure = "this process is missing from its own group";
        } catch (const std::exception& e) {
            failure = e.what();
            break;
        }
    }
    done = true;
    churn.join();
    EXPECT_EQ(failure, "");
    EXPECT_GT(scans, 0);
}

TEST(PanexSimOutputPattern, MatchesWithinItsBudget) {
    OutputPattern::Budget plenty = std::chrono::seconds(1);
    EXPECT_TRUE(OutputPattern("b+c", true).matches("abbbcd", plenty));
    EXPECT_FALSE(OutputPattern("b+c", false).matches("abbbcd", plenty));
    EXPECT_TRUE(OutputPattern("b+c", false).matches("ab+cd", plenty));

    // A pattern that backtracks without end stops when its budget is spent, and says no.
    OutputPattern hostile("^(a+)+$", true);
    OutputPattern::Budget budget = std::chrono::milliseconds(20);
    auto started = std::chrono::steady_clock::now();
    int lines = 0;
    while (budget.count() > 0 && lines < 1000) {
        EXPECT_FALSE(hostile.matches(std::string(40, 'a') + "!", budget));
        ++lines;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_LE(budget.count(), 0);

    for (const auto& [pattern, regex] : std::vector<std::pair<std::string, bool>>{
             {"(unclosed", true}, {std::string(OutputPattern::kMaxPatternBytes + 1, 'x'), false}}) {
        try {
            OutputPattern refused(pattern, regex);
            ADD_FAILURE() << "took " << pattern.substr(0, 20);
        } catch (const SimError& e) {
            EXPECT_EQ(e.code, "invalid_params");
        }
    }
}
