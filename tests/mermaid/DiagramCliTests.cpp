// tolvan-diagram's command line: rendering from a file and from standard input, and a clear
// message with a nonzero status for every way the command or the diagram can be wrong.
#include "DiagramCli.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

// Runs the diagram command inside the test process, with string streams in place of the terminal,
// and checks the exit status and the text of both output streams. The local helper passes
// arguments and standard input to the command and returns what came back, while the fixture gives
// each test a folder of its own for diagram files. Most tests walk a table of cases: flags or
// sources go in, and fragments are looked for, or must be missing, in what was written. Successful
// renders are read from the output stream, and failures must leave that stream empty and explain
// themselves on the other one.
struct Result {
    int status;
    std::string out, err;
};

// The arguments start at the command word, without a program name, so an empty list stands for a
// bare call. The qualified call inside reaches the command's own function; an unqualified one
// could pick this helper instead. A test that passes "-" without giving input lets the command
// read an empty stream.
Result run(std::vector<std::string> args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = tolvan_diagram::run(args, in, out, err);
    return {status, out.str(), err.str()};
}

// GoogleTest builds a new fixture object for every test, so no test sees a file another one wrote,
// and the same file name can be used again.
class DiagramCli : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place with the name it chose, so this has to be a
        // writable array; a pointer to the literal would have it write into constant memory.
        char pattern[] = "/tmp/tolvan-diagram-XXXXXX";
        // A fatal failure here keeps the test body from running, so no test writes relative to an
        // empty folder path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string write(const std::string& name, const std::string& text) {
        const auto path = folder_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. With a named stream, the text could still sit in
        // its buffer until the function returned.
        std::ofstream(path) << text;
        return path.string();
    }

    std::filesystem::path folder_;
};

TEST_F(DiagramCli, RendersAFileOrStandardInputAsSvg) {
    const std::string file = write("flow.mmd", "graph LR\nA[One] --> B[Two]\n");
    const Result fromFile = run({"render", "--svg", file});
    EXPECT_EQ(fromFile.status, tolvan_diagram::exitOk) << fromFile.err;
    EXPECT_TRUE(fromFile.out.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(fromFile.out.ends_with("</svg>\n"));
    // A successful render keeps the error stream empty, so a warning added to this path would fail
    // here.
    EXPECT_EQ(fromFile.err, "");

    // The option now follows the FILE argument, where the first call had it in front, so this run
    // covers the free order as well as "-" for standard input.
    const Result fromStdin = run({"render", "-", "--svg"}, "graph LR\nA[One] --> B[Two]\n");
    EXPECT_EQ(fromStdin.status, tolvan_diagram::exitOk);
    // Equal output means that nothing of where the source came from, such as the file's path,
    // reaches the SVG.
    EXPECT_EQ(fromStdin.out, fromFile.out);
}

TEST_F(DiagramCli, LiteralColoursLeaveNoCssColourFunctions) {
    const std::string source = "graph TD\nA[One] --> B{Two}\nsubgraph G\nB\nend\n";
    const Result plain = run({"render", "--svg", "-"}, source);
    const Result literal = run({"render", "--svg", "--literal-colours", "-"}, source);
    ASSERT_EQ(literal.status, tolvan_diagram::exitOk) << literal.err;
    // The ordinary render must contain the function, or its absence from the literal render two
    // lines on would prove nothing.
    EXPECT_NE(plain.out.find("color-mix("), std::string::npos);
    EXPECT_EQ(literal.out.find("color-mix("), std::string::npos);
    EXPECT_EQ(literal.out.find("var("), std::string::npos);
    // The default colours: white ground, the line halfway to the foreground.
    EXPECT_NE(literal.out.find("#FFFFFF"), std::string::npos);
    // The halfway colour worked out per channel, from white and the foreground #27272a: (255 + 39)
    // / 2 = 147, which is 0x93, and for blue (255 + 42) / 2 = 148.5, rounded up to 149, which is
    // 0x95.
    EXPECT_NE(literal.out.find("#939395"), std::string::npos) << literal.out.substr(0, 2000);
}

TEST_F(DiagramCli, RendersTextWithBoxDrawingOrPlainAscii) {
    const std::string source = "graph LR\nA[One] --> B[Two]\n";
    const Result boxes = run({"render", "--text", "-"}, source);
    ASSERT_EQ(boxes.status, tolvan_diagram::exitOk) << boxes.err;
    // The name stands between the box's left side and the tee where the edge leaves its right
    // side, so one fragment covers the box, its inner padding and the start of the line.
    EXPECT_NE(boxes.out.find("\u2502 One \u251c\u2500"), std::string::npos) << boxes.out;
    const Result ascii = run({"render", "-", "--ascii"}, source);
    ASSERT_EQ(ascii.status, tolvan_diagram::exitOk) << ascii.err;
    EXPECT_NE(ascii.out.find("| Two |"), std::string::npos) << ascii.out;
    // Each byte must be a newline or printable, which rules out every byte of a multi-byte UTF-8
    // character (0x80 and up) and the escape that starts a colour code. The unsigned type keeps
    // such bytes from turning negative where char is signed, and the cast prints the number
    // instead of a raw byte.
    for (unsigned char c : ascii.out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

TEST_F(DiagramCli, SvgOptionsReachTheDocument) {
    const std::string flow = "graph LR\nA[One] --> B[Two]\n";
    const std::string chart = "xychart-beta\n x-axis [a, b]\n bar [3, 5]\n line [4, 2]\n";
    // Every fragment in present has to occur somewhere in the output and none in absent may; an
    // empty list checks nothing. Order and number of occurrences do not matter.
    struct Case {
        std::vector<std::string> flags;
        std::string source;
        std::vector<std::string> present, absent;
    };
    // The first row pins the defaults that later rows change: 'Inter' is there without flags and
    // must be gone once --font names another family, so the option replaces the family and does
    // not add to it. Likewise --transparent keeps the --bg variable and drops only the style that
    // paints it.
    const Case cases[] = {
        {{}, flow, {"--bg:#FFFFFF", "'Inter'", "background:var(--bg)"}, {"xychart-tip"}},
        {{"--bg", "#102030", "--fg", "ivory"}, flow, {"--bg:#102030;--fg:ivory"}, {}},
        {{"--line", "#aa0000", "--accent", "rgb(0, 128, 255)", "--muted", "#777", "--surface",
          "hsl(120, 50%, 50%)", "--border", "teal"},
         flow,
         {"--line:#aa0000", "--accent:rgb(0, 128, 255)", "--muted:#777",
          "--surface:hsl(120, 50%, 50%)", "--border:teal"},
         {}},
        {{"--font", "JetBrains Mono"}, flow, {"font-family: 'JetBrains Mono'"}, {"'Inter'"}},
        {{"--transparent"}, flow, {"--bg:#FFFFFF"}, {"background:var(--bg)"}},
        // Hover groups with their tooltips only when asked for.
        {{}, chart, {"xychart-bar"}, {"xychart-bar-group", "xychart-tip", "<title>"}},
        {{"--interactive"},
         chart,
         {"class=\"xychart-bar-group\"", "class=\"xychart-dot-group\"", "<title>a: 3</title>",
          ".xychart-bar-group:hover .xychart-tip"},
         {}},
        // Plain colours keep the options: the chosen ground is painted first, or not at all.
        {{"--literal-colours", "--bg", "#102030", "--interactive"},
         chart,
         {"<rect class=\"background\" x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" "
          "fill=\"#102030\"",
          "class=\"xychart-bar-group\""},
         {"var(", "color-mix("}},
        {{"--literal-colours", "--transparent", "--font", "Noto Sans"},
         flow,
         {"'Noto Sans'"},
         {"class=\"background\"", "var("}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", "--svg"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back("-");
        // All rows share the same expectations, so without this trace a failure would not tell
        // which flags caused it.
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        const Result result = run(args, c.source);
        // A failed render ends the whole test here, leaving later rows unchecked, since searching
        // its output would only add misleading failures.
        ASSERT_EQ(result.status, tolvan_diagram::exitOk) << result.err;
        for (const std::string& text : c.present)
            EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n"
                                                                << result.out.substr(0, 1500);
        for (const std::string& text : c.absent)
            EXPECT_EQ(result.out.find(text), std::string::npos) << text;
    }
}

TEST_F(DiagramCli, TextColourModesAndPaddings) {
    const std::string flow = "graph LR\nA[One] --> B[Two]\n";
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> present, absent;
    };
    // The truecolor row holds the hex colours in decimal: #a1a1aa is 161;161;170 and #27272a is
    // 39;39;42. In the ansi16 row the absent "38;" prefix rules out both longer colour forms at
    // once. For --padding-x, the arrowhead takes the last cell of the gap: the default row shows
    // four line cells and the head, while a padding of 1 leaves room for the head alone.
    const Case cases[] = {
        {{},
         {"\u2502 One \u251c\u2500\u2500\u2500\u2500\u25ba\u2502 Two \u2502"},
         {"\x1b", "<span"}},
        {{"--color", "none"}, {"\u2502 One \u251c"}, {"\x1b", "<span"}},
        // The default borders (#a1a1aa) in each mode, the text in the foreground's colour.
        {{"--color", "ansi16"}, {"\x1b[37m\u250c", "\x1b[90mOne\x1b[0m"}, {"\x1b[38;"}},
        {{"--color", "ansi256"}, {"\x1b[38;5;247m\u250c", "\x1b[38;5;236mOne\x1b[0m"}, {}},
        {{"--color", "truecolor"}, {"\x1b[38;2;161;161;170m\u250c", "\x1b[38;2;39;39;42mOne"}, {}},
        {{"--color", "html"},
         {"<span style=\"color:#a1a1aa\">\u250c", "<span style=\"color:#27272a\">One</span>"},
         {"\x1b"}},
        // Room between the boxes and inside them.
        {{"--padding-x", "1"},
         {"\u2502 One \u251c\u25ba\u2502 Two \u2502"},
         {"\u2500\u2500\u25ba"}},
        {{"--box-border-padding", "3"}, {"\u2502   One   \u251c"}, {"\u2502 One \u251c"}},
        {{"--padding-y", "0", "--box-border-padding", "0"}, {"\u2502One\u251c"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", "--text"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back("-");
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        const Result result = run(args, flow);
        ASSERT_EQ(result.status, tolvan_diagram::exitOk) << result.err;
        for (const std::string& text : c.present)
            EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
        for (const std::string& text : c.absent)
            EXPECT_EQ(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    // Plain ASCII takes the same colours.
    const Result ascii = run({"render", "--ascii", "--color", "ansi256", "-"}, flow);
    ASSERT_EQ(ascii.status, tolvan_diagram::exitOk) << ascii.err;
    // The corner is now "+", but the palette index before it is the 247 of the box-drawing row, so
    // the colour does not depend on the character set.
    EXPECT_NE(ascii.out.find("\x1b[38;5;247m+"), std::string::npos) << ascii.out;
}

TEST_F(DiagramCli, TheManualListsEveryOptionTheUsageNames) {
    // The option list is taken from the help output and not written out here, so an option added
    // to the help fails this test until the manual page has it too.
    const Result help = run({"--help"});
    ASSERT_EQ(help.status, tolvan_diagram::exitOk);
    // The page is read from the source tree through a macro the build has to define, not from an
    // installed copy.
    std::ifstream page(std::filesystem::path(TOLVAN_SOURCE_DIR) / "data/man/tolvan-diagram.1");
    ASSERT_TRUE(page);
    std::stringstream text;
    text << page.rdbuf();
    // roff writes each hyphen of an option as "\-".
    std::string manual;
    // Only a backslash directly before a hyphen is dropped, so "\-\-svg" becomes "--svg" while
    // other roff escapes stay as they are. Without this step no option could be found in the page.
    for (std::size_t i = 0; i < text.str().size(); ++i)
        if (!(text.str()[i] == '\\' && i + 1 < text.str().size() && text.str()[i + 1] == '-'))
            manual.push_back(text.str()[i]);
    std::set<std::string> options;
    // The search goes on two characters past each match, and a single hyphen inside a name does
    // not match "--", so "--box-border-padding" is collected once and whole. The set folds options
    // that the help mentions several times.
    for (std::size_t at = help.out.find("--"); at != std::string::npos;
         at = help.out.find("--", at + 2)) {
        std::size_t end = at + 2;
        // The name ends at the first character that is neither a letter, a digit nor a hyphen,
        // such as a blank, a bracket or a line end. The cast is needed because isalnum is
        // undefined for negative values.
        while (end < help.out.size() &&
               (std::isalnum(static_cast<unsigned char>(help.out[end])) || help.out[end] == '-'))
            ++end;
        options.insert(help.out.substr(at, end - at));
    }
    // This lower bound keeps the loop below from passing on an empty or nearly empty set if the
    // layout of the help text changes.
    EXPECT_GE(options.size(), 20u);
    for (const std::string& option : options)
        EXPECT_NE(manual.find(option), std::string::npos) << option;
}

TEST_F(DiagramCli, FailuresSayWhatWentWrong) {
    // The message is a fragment to be found in the error text, not the whole of it; input is what
    // standard input holds and matters only to rows that pass "-".
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string message;
    };
    // Both files have headers that start like a known diagram but carry extra words, and the row
    // for this one expects the full temporary path in front of the message.
    const std::string bad = write("bad.mmd", "pie title Pets\n");
    const std::string sequence = write("seq.mmd", "sequenceDiagram Title\nA->>B: hi\n");
    // A usage error is a wrong command line; exitFailed is for a file, diagram or output that
    // cannot be handled. The "x" in usage rows is just a name, as the complaint must come before
    // it is opened. Numbers are probed just past their ends: 41 and -1 for a range of 0 to 40, and
    // twenty digits that overflow 64 bits. In the last row the escape byte comes out as U+FFFD,
    // and 0x7f and the pair c2 9b as one "?" each. Its literal is split because "\x9b2" would read
    // as one longer hex escape.
    const Case cases[] = {
        {{}, "", tolvan_diagram::exitUsage, "usage: tolvan-diagram render"},
        {{"draw", "--svg", "x"}, "", tolvan_diagram::exitUsage, "unknown command \"draw\""},
        {{"render", "x.mmd"}, "", tolvan_diagram::exitUsage, "needs an output"},
        {{"render", "--svg"}, "", tolvan_diagram::exitUsage, "needs an output"},
        {{"render", "--svg", "--jpeg", "x"},
         "",
         tolvan_diagram::exitUsage,
         "unknown option \"--jpeg\""},
        {{"render", "--svg", "--png", "x"}, "", tolvan_diagram::exitUsage, "choose one of"},
        {{"render", "--png", "x", "--scale"}, "", tolvan_diagram::exitUsage, "--scale needs"},
        {{"render", "--png", "x", "--scale", "0"}, "", tolvan_diagram::exitUsage, "--scale needs"},
        {{"render", "--png", "x", "--scale", "17"}, "", tolvan_diagram::exitUsage, "--scale needs"},
        {{"render", "--png", "x", "--scale", "2x"}, "", tolvan_diagram::exitUsage, "--scale needs"},
        {{"render", "--svg", "x", "--scale", "2"},
         "",
         tolvan_diagram::exitUsage,
         "goes with --png"},
        {{"render", "--text", "--literal-colours", "x"},
         "",
         tolvan_diagram::exitUsage,
         "goes with --svg"},
        // Every value is checked before anything is read or drawn, and named in the message.
        {{"render", "--svg", "--bg", "red\" onload=\"x", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--bg needs a colour: #rgb, #rrggbb, rgb(), hsl() or a CSS colour name, not \"red\" "
         "onload=\"x\""},
        {{"render", "--svg", "--border", "#12345", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--border needs a colour"},
        {{"render", "--svg", "x", "--fg"}, "", tolvan_diagram::exitUsage, "--fg needs a colour"},
        {{"render", "--svg", "--font", "Inter'; x", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--font needs a family name"},
        {{"render", "--svg", "--font", "", "x"}, "", tolvan_diagram::exitUsage, "--font needs"},
        {{"render", "--text", "--color", "ansi", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--color needs none, ansi16, ansi256, truecolor or html, not \"ansi\""},
        {{"render", "--text", "--color", "HTML", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--color needs"},
        {{"render", "--text", "x", "--color"}, "", tolvan_diagram::exitUsage, "--color needs"},
        {{"render", "--text", "--padding-x", "41", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--padding-x needs a whole number from 0 to 40, not \"41\""},
        {{"render", "--text", "--padding-y", "-1", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--padding-y needs"},
        {{"render", "--ascii", "--box-border-padding", "1.5", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--box-border-padding needs"},
        {{"render", "--text", "--padding-x", "99999999999999999999", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--padding-x needs"},
        // An output's options with another output.
        {{"render", "--text", "--interactive", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--interactive goes with --svg"},
        {{"render", "--png", "--bg", "#fff", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--bg goes with --svg"},
        {{"render", "--ascii", "--transparent", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--transparent goes with --svg"},
        {{"render", "--svg", "--color", "html", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--color goes with --text or --ascii"},
        {{"render", "--svg", "--padding-x", "2", "x"},
         "",
         tolvan_diagram::exitUsage,
         "--padding-x goes with --text"},
        // Without the native renderer (this library alone) --png is refused, not drawn blank.
        {{"render", "--png", "-"}, "graph TD\nA\n", tolvan_diagram::exitFailed, "built without Qt"},
        {{"render", "--svg", "a", "b"}, "", tolvan_diagram::exitUsage, "more than one FILE"},
        {{"render", "--svg", "--text", "x"}, "", tolvan_diagram::exitUsage, "choose one of"},
        {{"render", "--text", "/nonexistent/d.mmd"},
         "",
         tolvan_diagram::exitFailed,
         "cannot open /nonexistent/d.mmd"},
        {{"render", "--ascii", "-"}, "pie\n", tolvan_diagram::exitFailed, "standard input: "},
        {{"render", "--svg", "/nonexistent/d.mmd"},
         "",
         tolvan_diagram::exitFailed,
         "cannot open /nonexistent/d.mmd: No such file or directory"},
        {{"render", "--svg", bad},
         "",
         tolvan_diagram::exitFailed,
         bad + ": Invalid diagram header: pie title Pets"},
        {{"render", "--svg", sequence},
         "",
         tolvan_diagram::exitFailed,
         "Invalid sequence diagram header. Expected 'sequenceDiagram', found 'sequenceDiagram "
         "Title'."},
        {{"render", "--svg", "-"},
         "  \n",
         tolvan_diagram::exitFailed,
         "standard input: The diagram is empty."},
        // Echoed diagram text cannot drive the terminal.
        {{"render", "--svg", "-"},
         "graph XX\x1b\x7f\xc2\x9b"
         "2J\n",
         tolvan_diagram::exitFailed,
         "Invalid diagram header: graph XX\xef\xbf\xbd??2J\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result result = run(c.args, c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A failure leaves nothing on standard output, so a caller that redirects it to a file
        // never gets half a drawing.
        EXPECT_EQ(result.out, "");
    }
}

/// The texts of a document's text elements, in document order.
std::vector<std::string> svgTexts(const std::string& svg) {
    std::vector<std::string> texts;
    for (std::size_t at = svg.find("<text"); at != std::string::npos;
         at = svg.find("<text", at + 1)) {
        // Skips the element's attributes: for <text x="1">One</text> the text starts just after
        // the first ">". Nested tags and character references are returned as written, so expected
        // labels have to be given in escaped form.
        const std::size_t open = svg.find('>', at) + 1;
        texts.push_back(svg.substr(open, svg.find("</text>", open) - open));
    }
    return texts;
}

TEST_F(DiagramCli, AStatementWithAnUnreadLinkDrawsItsFirstNodeAndNothingIsNeverABlankSuccess) {
    // "A -> B" is no arrow of a flowchart: the node before it is drawn in every output. A
    // diagram that declares nothing to draw says so with a failure instead of a blank drawing.
    const std::string unread = write("unread.mmd", "graph LR\nA -> B\n");
    for (const char* output : {"--text", "--ascii", "--svg"}) {
        SCOPED_TRACE(output);
        const Result drawn = run({"render", output, unread});
        EXPECT_EQ(drawn.status, tolvan_diagram::exitOk) << drawn.err;
        EXPECT_EQ(drawn.err, "");
        // The SVG is held to its exact list of texts, so a box for B would fail here. The text
        // outputs are only searched for the box around A, with the side character of whichever set
        // drew it.
        if (std::string(output) == "--svg")
            EXPECT_EQ(svgTexts(drawn.out), std::vector<std::string>{"A"});
        else
            EXPECT_NE(drawn.out.find("│ A │") == std::string::npos ? drawn.out.find("| A |")
                                                                   : drawn.out.find("│ A │"),
                      std::string::npos)
                << drawn.out;
    }
    // Each source has a valid header but declares nothing visible; the click statement names A
    // without making it a node.
    for (const char* source : {"graph LR\n", "graph TD\nclick A call x()\n", "sequenceDiagram\n",
                               "classDiagram\n", "erDiagram\n", "stateDiagram-v2\n"})
        for (const char* output : {"--text", "--ascii", "--svg"}) {
            SCOPED_TRACE(std::string(output) + " " + source);
            const Result empty = run({"render", output, "-"}, source);
            EXPECT_EQ(empty.status, tolvan_diagram::exitFailed);
            EXPECT_EQ(empty.out, "");
            // The whole error text is compared, so a second line or a different prefix fails as
            // well.
            EXPECT_EQ(empty.err,
                      "tolvan-diagram: standard input: the diagram has nothing to draw\n");
        }
}

TEST_F(DiagramCli, BothClassMemberMarkersLeaveTheTypeInEveryOutput) {
    // "$*" after the parameters marks a static abstract method: the text shows the member with
    // its type alone, the SVG underlines it and sets it in italics.
    const std::string file =
        write("markers.mmd", "classDiagram\nclass Job {\n  +run(x)$* Void\n}\n");
    for (const char* output : {"--text", "--ascii"}) {
        const Result text = run({"render", output, file});
        ASSERT_EQ(text.status, tolvan_diagram::exitOk) << text.err;
        EXPECT_NE(text.out.find("+run(x): Void"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find('$'), std::string::npos) << text.out;
        // The lost marker could leave its star in front of the type, which the search for "$"
        // alone would miss.
        EXPECT_EQ(text.out.find("* Void"), std::string::npos) << text.out;
    }
    const Result svg = run({"render", "--svg", file});
    ASSERT_EQ(svg.status, tolvan_diagram::exitOk) << svg.err;
    const std::size_t row = svg.out.find("font-style=\"italic\" text-decoration=\"underline\"");
    // Without a found row the next search would start at npos and fail too, pointing at the type
    // when it is the styling that is missing.
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(svg.out.find(">Void</tspan>", row), std::string::npos);
}

TEST_F(DiagramCli, EachOutputReadsSemicolonsAndReferencesByItsOwnRule) {
    // The SVG ends a sequence, class or ER statement at a ";" outside quotes and brackets as at a
    // line end, and decodes "&amp;" last with "&apos;" and no number; the text drawing keeps a
    // line whole and decodes "&amp;" first with "&#39;". A ";" that closes a reference the SVG
    // shows as written ends nothing. Flowcharts end statements at ";" everywhere.
    struct Case {
        // Names the case in the trace; the same source is rendered once as SVG and once as text,
        // and each result has its own expectation.
        const char* name;
        const char* source;
        std::vector<std::string> svg; ///< the labels the SVG writes, escaped, in order (a subset)
        std::vector<std::string> svgNever;
        std::string text;
    };
    // Traced for "&amp;lt;": the SVG decodes "&amp;" last, leaving "&lt;" as the label's text,
    // which is written escaped as "&amp;lt;". The text drawing decodes it first, then turns the
    // resulting "&lt;" into "<". In the same row "&#39;" stays undecoded for the SVG, so its
    // ampersand is escaped to "&amp;#39;". The flowchart row lists the edge's label before the
    // node's because the SVG writes them in that order.
    const Case cases[] = {
        {"a message",
         "sequenceDiagram\nA->>B: step one; step two\n",
         {"step one"},
         {"step two"},
         "step one; step two"},
        {"a relation", "classDiagram\nA --> B : uses; owns\n", {"uses"}, {"owns"}, "uses; owns"},
        {"two relationships",
         "erDiagram\nA ||--o{ B : has; B ||--|| C : \"owns; all\"\n",
         {"has", "owns; all"},
         {},
         "has; B ||--|| C :"},
        {"references",
         "sequenceDiagram\nA->>B: it&apos;s &amp;lt;x&gt; &#39;q&#39;\n",
         {"it&#39;s &amp;lt;x&gt; &amp;#39;q&amp;#39;"},
         {},
         "it&apos;s <x> 'q'"},
        {"references in a flowchart",
         "graph TD\nA[&amp;lt;a&apos;&gt;] -->|x &amp;amp; y| B\n",
         {"x &amp;amp; y", "&amp;lt;a&#39;&gt;"},
         {},
         "<a&apos;>"},
        {"statements of a flowchart", "graph TD; A --> B; B --> C\n", {"A", "B", "C"}, {}, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result svg = run({"render", "--svg", "-"}, c.source);
        ASSERT_EQ(svg.status, tolvan_diagram::exitOk) << svg.err;
        const std::vector<std::string> texts = svgTexts(svg.out);
        std::size_t next = 0;
        // Each label is searched from the element the previous one matched, so the labels have to
        // appear in the given order, with other texts allowed between them. One that is not found
        // leaves the start where it was, and the labels after it still get a verdict of their own.
        for (const std::string& label : c.svg) {
            const auto found =
                std::find(texts.begin() + static_cast<long>(next), texts.end(), label);
            EXPECT_NE(found, texts.end()) << label << "\n" << svg.out;
            next = found == texts.end() ? next : static_cast<std::size_t>(found - texts.begin());
        }
        for (const std::string& never : c.svgNever)
            EXPECT_EQ(svg.out.find(never), std::string::npos) << svg.out;
        const Result text = run({"render", "--text", "-"}, c.source);
        ASSERT_EQ(text.status, tolvan_diagram::exitOk) << text.err;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
    }
}

TEST_F(DiagramCli, ALongerSolidArrowIsDrawnAsTheUserWroteIt) {
    // "--->" is a solid arrow from A to B: the SVG draws its line with a head at B, the text
    // drawing a line into B ending in a head; only a real dot makes one dotted.
    struct Case {
        const char* source;
        const char* style;
    };
    for (const Case& c :
         {Case{"graph TD\nA ---> B\n", "solid"}, Case{"graph TD\nA --->|go| B\n", "solid"},
          Case{"graph TD\nA -.-> B\n", "dotted"}}) {
        SCOPED_TRACE(c.source);
        const Result svg = run({"render", "--svg", "-"}, c.source);
        ASSERT_EQ(svg.status, tolvan_diagram::exitOk) << svg.err;
        // The attributes are matched as one run, so their order and spacing count: an attribute
        // added between them in the SVG writer would fail this even with the right style.
        EXPECT_NE(
            svg.out.find(std::string(R"(class="edge" data-from="A" data-to="B" data-style=")") +
                         c.style + R"(" data-arrow-start="false" data-arrow-end="true")"),
            std::string::npos)
            << svg.out;
        EXPECT_NE(svg.out.find(R"(data-id="B")"), std::string::npos);
        const Result text = run({"render", "--text", "-"}, c.source);
        ASSERT_EQ(text.status, tolvan_diagram::exitOk) << text.err;
        // Both ends are in a top-down graph, so the head that reaches B points down.
        EXPECT_NE(text.out.find("\u25bc"), std::string::npos) << text.out;
        // In plain ASCII (a byte a cell) the head stands right on B's top border.
        const Result ascii = run({"render", "--ascii", "-"}, c.source);
        ASSERT_EQ(ascii.status, tolvan_diagram::exitOk) << ascii.err;
        // Neither the node names nor the label "go" contain a "v", so the first one in the drawing
        // is the arrowhead. A case with that letter in a name would break this search.
        const std::size_t head = ascii.out.find('v');
        ASSERT_NE(head, std::string::npos) << ascii.out;
        // Turns the byte offset into a column. With the head at 19 and the newline before it at
        // 15, the column is 19 - 16 = 3. On the first row rfind returns npos, and adding 1 wraps
        // to 0, which is that row's start.
        const std::size_t column = head - (ascii.out.rfind('\n', head) + 1);
        // The same column one row down: with the head's row ending at 23, the next row starts at
        // 24 and the cell is 24 + 3 = 27. This works only because each ASCII cell is one byte.
        const std::size_t below = ascii.out.find('\n', head) + 1 + column;
        ASSERT_LT(below, ascii.out.size()) << ascii.out;
        EXPECT_EQ(ascii.out[below], '-') << ascii.out;
        // Searching from the border cell onwards ties the head to B's box and not to the box of A
        // above it.
        EXPECT_NE(ascii.out.find("| B", below), std::string::npos) << ascii.out;
    }
}

TEST_F(DiagramCli, AnOversizedSourceIsRefusedWithoutReadingItWhole) {
    // The shift gives 3 MiB, or 3,145,728 letters, in one line after a valid header. Only the
    // status and the name of the input are checked, so the wording of the refusal can change, and
    // so can the limit as long as it stays below this size.
    const Result result = run({"render", "--svg", "-"}, "graph TD\n" + std::string(3u << 20, 'A'));
    EXPECT_EQ(result.status, tolvan_diagram::exitFailed);
    EXPECT_NE(result.err.find("standard input: "), std::string::npos) << result.err;
}

} // namespace
