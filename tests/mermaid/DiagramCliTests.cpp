// tolvan-diagram's command line: rendering from a file and from standard input, and a clear
// message with a nonzero status for every way the command or the diagram can be wrong.
#include "DiagramCli.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result run(std::vector<std::string> args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = tolvan_diagram::run(args, in, out, err);
    return {status, out.str(), err.str()};
}

class DiagramCli : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvan-diagram-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string write(const std::string& name, const std::string& text) {
        const auto path = folder_ / name;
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
    EXPECT_EQ(fromFile.err, "");

    const Result fromStdin = run({"render", "-", "--svg"}, "graph LR\nA[One] --> B[Two]\n");
    EXPECT_EQ(fromStdin.status, tolvan_diagram::exitOk);
    EXPECT_EQ(fromStdin.out, fromFile.out);
}

TEST_F(DiagramCli, LiteralColoursLeaveNoCssColourFunctions) {
    const std::string source = "graph TD\nA[One] --> B{Two}\nsubgraph G\nB\nend\n";
    const Result plain = run({"render", "--svg", "-"}, source);
    const Result literal = run({"render", "--svg", "--literal-colours", "-"}, source);
    ASSERT_EQ(literal.status, tolvan_diagram::exitOk) << literal.err;
    EXPECT_NE(plain.out.find("color-mix("), std::string::npos);
    EXPECT_EQ(literal.out.find("color-mix("), std::string::npos);
    EXPECT_EQ(literal.out.find("var("), std::string::npos);
    // The default colours: white ground, the line halfway to the foreground.
    EXPECT_NE(literal.out.find("#FFFFFF"), std::string::npos);
    EXPECT_NE(literal.out.find("#939395"), std::string::npos) << literal.out.substr(0, 2000);
}

TEST_F(DiagramCli, RendersTextWithBoxDrawingOrPlainAscii) {
    const std::string source = "graph LR\nA[One] --> B[Two]\n";
    const Result boxes = run({"render", "--text", "-"}, source);
    ASSERT_EQ(boxes.status, tolvan_diagram::exitOk) << boxes.err;
    EXPECT_NE(boxes.out.find("\u2502 One \u251c\u2500"), std::string::npos) << boxes.out;
    const Result ascii = run({"render", "-", "--ascii"}, source);
    ASSERT_EQ(ascii.status, tolvan_diagram::exitOk) << ascii.err;
    EXPECT_NE(ascii.out.find("| Two |"), std::string::npos) << ascii.out;
    for (unsigned char c : ascii.out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

TEST_F(DiagramCli, FailuresSayWhatWentWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string message;
    };
    const std::string bad = write("bad.mmd", "pie title Pets\n");
    const std::string sequence = write("seq.mmd", "sequenceDiagram Title\nA->>B: hi\n");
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
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        const Result result = run(c.args, c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(DiagramCli, AnOversizedSourceIsRefusedWithoutReadingItWhole) {
    const Result result = run({"render", "--svg", "-"}, "graph TD\n" + std::string(3u << 20, 'A'));
    EXPECT_EQ(result.status, tolvan_diagram::exitFailed);
    EXPECT_NE(result.err.find("standard input: "), std::string::npos) << result.err;
}

} // namespace
