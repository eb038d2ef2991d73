// A reply taller than the agent's screen, written a line at a time by panex-sim's scripted Claude
// Code agent, read by a tolvand child process into the conversation it pushes to a watching
// client: in panes of several widths and heights (a split cell's pane is narrow and short, and
// the agent wraps a long line into pieces there; a screen written in pieces reaches the
// multiplexer as several frames, on a loaded machine further apart than the frames' pause) the
// live reply goes on growing once its first line has left the screen, never drops while the
// agent writes, and never holds the agent's own chrome; so too with a tip or a todo list drawn
// under the agent's working indicator.

#include "DaemonProcess.hpp"
#include "core/daemon/LineSocket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

using namespace tolvan;

namespace talllive {

/// The agent's pane: the upper cell of a tab split with a shell below it.
struct Shape {
    const char* name;
    int cols, rows;
    bool list; // numbered list items of some sixty characters with a CJK character near the end
    // The agent's screens written in pieces a few milliseconds apart, as a multiplexer gets a
    // large screen's output: each piece is a frame, the first ones showing the new top rows over
    // the old screen's bottom.
    bool inPieces = false;
    // Seconds between the pieces: on a loaded machine the agent's next piece can come later
    // than the multiplexer's frames take to pause, and a reading then falls between two.
    double piecePause = 0.004;
    // Lines Claude Code draws under its working indicator (a JSON list): a tip, or its todo list.
    const char* underIndicator = nullptr;
};

// 21 columns wrap "  Line 37 of the long reply." into "  Line 37 of the long" and "   reply.";
// 57 wrap a list item just before its dash, 60 just before its CJK character (a wide one, two
// cells); 100 wrap nothing. The two heights at 21 columns put the screen's top on different
// pieces of the wrapped lines.
const Shape shapes[] = {
    {"plain_21x16", 21, 16, false},
    {"plain_21x15", 21, 15, false},
    {"plain_100x20", 100, 20, false},
    {"list_57x16", 57, 16, true},
    {"list_60x30", 60, 30, true},
    {"pieces_100x20", 100, 20, false, true},
    {"late_pieces_100x20", 100, 20, false, true, 0.03},
    {"tip_100x20", 100, 20, false, false, 0.004,
     R"(["  \u23BF  Tip: Use /memory to keep notes for later sessions"])"},
    {"todos_57x16", 57, 16, true, false, 0.004,
     R"(["  \u23BF  \u2610 Read the notes", "     \u2610 Write the reply", "     \u2612 Plan it"])"},
};

constexpr int plainLines = 40;
constexpr int listItems = 40;

std::string replyText(bool list) {
    std::string text = list ? "## Forty lines" : "";
    for (int line = 1; line <= (list ? listItems : plainLines); ++line) {
        const std::string n = std::to_string(line);
        if (list)
            text += "\\n- line " + n +
                    ": the quick brown fox jumps over the lazy dog \u2014 \u884c " + n;
        else
            text += (line > 1 ? "\\n\\n" : "") + std::string("Line ") + n + " of the long reply.";
    }
    return text;
}

/// The numbers of the reply's lines that `reply` holds.
std::vector<int> numbered(const std::string& reply, bool list) {
    static const std::regex plain("Line (\\d+) of"), item("- line (\\d+):");
    std::vector<int> out;
    for (auto it = std::sregex_iterator(reply.begin(), reply.end(), list ? item : plain);
         it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1].str()));
    return out;
}

} // namespace talllive

class ATallLiveReply : public ::testing::TestWithParam<talllive::Shape> {};

TEST_P(ATallLiveReply, GrowsOnceItsFirstLineLeftTheScreenAndNeverDropsWhileWritten) {
    using namespace talllive;
    const Shape& shape = GetParam();
    char tmpl[] = "/tmp/tvtl.XXXXXX";
    const std::string work = ::mkdtemp(tmpl);
    const int lines = shape.list ? listItems : plainLines;
    std::ofstream(work + "/tall.json")
        << R"({"agent":"claude","title":"tall",)"
        << (shape.underIndicator ? R"("under_indicator":)" + std::string(shape.underIndicator) + ","
                                 : "")
        << (shape.inPieces ? R"("write_pieces":{"bytes":256,"pause":)" +
                                 std::to_string(shape.piecePause) + "},"
                           : "")
        << R"("steps":[{"do":"prompt"},)"
        << R"({"do":"say","stream":true,"seconds":8,"text":")" << replyText(shape.list)
        << R"("},{"do":"finish"}]})";
    std::ofstream(work + "/layout.json")
        << R"({"workspaces":[{"label":"w","cwd":")" << work
        << R"(","focus":true,"tabs":[{"label":"t","root":{"type":"split","direction":"down",)"
        << R"("ratio":0.5,"first":{"type":"pane","label":"tall",)"
        << R"("command":["{self}","agent","--scenario",")" << work << R"(/tall.json"]},)"
        << R"("second":{"type":"pane","label":"beside","command":["sh","-c","sleep 600"]}}}]}]})";
    {
        simtest::SimProcess sim({"--layout", work + "/layout.json", "--cols",
                                 std::to_string(shape.cols), "--rows",
                                 std::to_string(2 * shape.rows)},
                                {{"TOLVAN_RECORDS_HOME", work + "/records"}, {"SHELL", "/bin/sh"}});
        DaemonProcess daemon(work, sim.socket(), work + "/records");
        std::string pane;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                panex::PanexJSON panes = sim.call("pane.list", panex::PanexJSON::object({}));
                for (const auto& p : *panes.member("panes")->asArray())
                    if (const panex::PanexJSON* label = p.member("label");
                        label && label->asString() && *label->asString() == "tall")
                        pane = *p.member("pane_id")->asString();
                return !pane.empty();
            },
            std::chrono::seconds(20)));
        auto socket = LineSocket::connect(daemon.socket());
        socket->setReadTimeout(30);
        socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        socket->writeJSON(JSON::Object{{"id", 2},
                                       {"method", "conversation.watch"},
                                       {"params", JSON::Object{{"pane", pane}, {"limit", "50"}}}});
        // The agent's prompt box is up and the daemon has its pane.
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                const std::string snapshot =
                    DaemonClient(daemon.socket()).call("snapshot", JSON::Object{}, 20).serialized();
                const std::string screen =
                    sim.call("pane.read",
                             panex::PanexJSON::object(
                                 {{"pane_id", pane}, {"source", "visible"}, {"format", "text"}}))
                        .serialized();
                return snapshot.find(pane) != std::string::npos &&
                       screen.find("\u276F") != std::string::npos;
            },
            std::chrono::seconds(30)));
        sim.call("pane.send_text",
                 panex::PanexJSON::object({{"pane_id", pane}, {"text", "Write it all"}}));
        sim.call("pane.send_keys",
                 panex::PanexJSON::object(
                     {{"pane_id", pane}, {"keys", panex::PanexJSON::array({"enter"})}}));

        // The pushes while the reply is written, up to the one that holds it recorded.
        int highest = 0, dropped = 0;
        std::set<int> grownWithoutItsStart; // the newest line of each reply read without line 1
        std::vector<std::string> chrome;
        bool recorded = false;
        bool began = false;
        const std::string last = shape.list ? "- line " + std::to_string(lines) + ":"
                                            : "Line " + std::to_string(lines) + " of";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!recorded && std::chrono::steady_clock::now() < deadline) {
            const std::optional<JSON> transcript = nextConversationPush(*socket);
            if (!transcript)
                break;
            const auto* live = transcript->stringMember("liveReply");
            // Recorded: no live reply, and the entries carry its last line.
            recorded = !live && transcript->serialized().find(last) != std::string::npos;
            if (recorded)
                break;
            if (!live) {
                dropped += began ? 1 : 0;
                continue;
            }
            began = true;
            const std::string reply = live->str();
            for (const char* own :
                 {"Writing", "\u23F5\u23F5", "\u276F", "\u2500\u2500", "\u23BF", "\u2610", "Tip:"})
                if (reply.find(own) != std::string::npos)
                    chrome.push_back(reply);
            const std::vector<int> shown = numbered(reply, shape.list);
            if (shown.empty())
                continue;
            highest = std::max(highest, shown.back());
            if (shown.front() > 1)
                grownWithoutItsStart.insert(shown.back());
        }
        EXPECT_TRUE(recorded) << "the reply was never recorded";
        EXPECT_TRUE(began) << "no live reply was pushed";
        // Written over eight seconds, the reply is read well past the screen's height.
        EXPECT_GT(highest, lines * 3 / 4) << "the live reply stopped growing at line " << highest;
        EXPECT_GE(grownWithoutItsStart.size(), 5u)
            << "the live reply hardly grew once its first line left the screen";
        EXPECT_EQ(dropped, 0) << "the live reply dropped while the agent wrote";
        EXPECT_TRUE(chrome.empty()) << chrome.front();
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}

INSTANTIATE_TEST_SUITE_P(PanesOfSeveralSizes, ATallLiveReply, ::testing::ValuesIn(talllive::shapes),
                         [](const ::testing::TestParamInfo<talllive::Shape>& info) {
                             return std::string(info.param.name);
                         });
