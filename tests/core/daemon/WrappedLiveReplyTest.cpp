// A reply streamed by panex-sim's scripted Claude Code agent into a pane too narrow for its
// lines, read by a tolvand child process into the conversation it pushes: the agent wraps a long
// line into rows of the pane's width (a word cut anywhere, the later rows under its two spaces),
// and the live reply holds the line whole, as the agent wrote it; its own line breaks, blank
// lines and a code block's indentation stay as they are. Each live reply pushed is the reply's
// first lines, never a line split at the pane's width.

#include "DaemonProcess.hpp"
#include "core/daemon/LineSocket.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;

namespace wrappedlive {

struct Shape {
    const char* name;
    int cols;
};

// 28 columns cut "sits at 217 km/h" between "a" and "t"; 45 and 100 cut the long lines
// elsewhere, and 100 leaves the code's lines whole.
const Shape shapes[] = {{"narrow_28", 28}, {"middle_45", 45}, {"wide_100", 100}};

const std::vector<std::string> replyLines = {
    "The night train from the coast is on time: at the dome it sits at 217 km/h, and the field "
    "corrector slows it to 160 km/h before the bridge.",
    "",
    "The lamp slows entry 070 a little; nothing else corrects the speed.",
    "",
    "```python",
    "def speed(train):",
    "    if train.moving:",
    "        return train.kmh # sits at 217 km/h on the long straight by the dome",
    "    return 0",
    "```",
    "",
    "Done.",
};

std::string jsonText(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += "\\n";
        for (char c : lines[i])
            out += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return out;
}

/// The first `count` lines of the reply as the daemon trims a live reply.
std::string firstLines(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? "\n" : "") + replyLines[i];
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace wrappedlive

class AWrappedLiveReply : public ::testing::TestWithParam<wrappedlive::Shape> {};

TEST_P(AWrappedLiveReply, HoldsTheAgentsLinesWholeAndItsCodeAsWritten) {
    using namespace wrappedlive;
    const Shape& shape = GetParam();
    char tmpl[] = "/tmp/tvwl.XXXXXX";
    const std::string work = ::mkdtemp(tmpl);
    std::ofstream(work + "/wrapped.json")
        << R"({"agent":"claude","title":"wrapped","steps":[{"do":"prompt"},)"
        << R"({"do":"say","stream":true,"seconds":4,"text":")" << jsonText(replyLines)
        << R"("},{"do":"finish"}]})";
    std::ofstream(work + "/layout.json")
        << R"({"workspaces":[{"label":"w","cwd":")" << work
        << R"(","focus":true,"tabs":[{"label":"t","root":{"type":"pane","label":"wrapped",)"
        << R"("command":["{self}","agent","--scenario",")" << work << R"(/wrapped.json"]}}]}]})";
    {
        simtest::SimProcess sim({"--layout", work + "/layout.json", "--cols",
                                 std::to_string(shape.cols), "--rows", "60"},
                                {{"TOLVAN_RECORDS_HOME", work + "/records"}, {"SHELL", "/bin/sh"}});
        DaemonProcess daemon(work, sim.socket(), work + "/records");
        const std::string pane = simPaneLabelled(sim, "wrapped");
        ASSERT_FALSE(pane.empty());
        auto socket = watchConversation(daemon.socket(), pane);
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
                 panex::PanexJSON::object({{"pane_id", pane}, {"text", "Where is the train?"}}));
        sim.call("pane.send_keys",
                 panex::PanexJSON::object(
                     {{"pane_id", pane}, {"keys", panex::PanexJSON::array({"enter"})}}));

        std::vector<std::string> unlike; // live replies that are no first lines of the reply
        std::size_t most = 0;            // the most lines a live reply held
        bool recorded = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!recorded && std::chrono::steady_clock::now() < deadline) {
            const std::optional<JSON> transcript = nextConversationPush(*socket);
            if (!transcript)
                break;
            const auto* live = transcript->stringMember("liveReply");
            if (!live) {
                recorded = transcript->serialized().find("Done.") != std::string::npos;
                continue;
            }
            const std::string reply = live->str();
            std::size_t count = 0;
            for (std::size_t n = 1; n <= replyLines.size() && !count; ++n)
                if (reply == firstLines(n))
                    count = n;
            if (count == 0)
                unlike.push_back(reply);
            most = std::max(most, count);
        }
        EXPECT_TRUE(recorded) << "the reply was never recorded";
        EXPECT_GE(most, replyLines.size() - 1) << "the live reply never reached the code's end";
        EXPECT_TRUE(unlike.empty()) << unlike.size() << " live replies unlike the reply, first:\n"
                                    << unlike.front();
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}

INSTANTIATE_TEST_SUITE_P(PanesOfThreeWidths, AWrappedLiveReply,
                         ::testing::ValuesIn(wrappedlive::shapes),
                         [](const ::testing::TestParamInfo<wrappedlive::Shape>& info) {
                             return std::string(info.param.name);
                         });
