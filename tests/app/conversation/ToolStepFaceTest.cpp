// What a tool step shows before and after it is opened: which steps start open, what an open
// step shows above its output (the diffs setting decides only what starts open), and the names
// its header and output are found by.

#include "app/conversation/ToolStepFace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace toolstepfacetest {

using namespace tolvan;
using Body = ToolStepFace::Body;

TranscriptEntry step(const std::string& name, std::optional<std::string> detail = std::nullopt,
                     bool diffs = false) {
    FileDiff diff;
    diff.path = "/src/a.cpp";
    diff.lines = {"-a", "+b"};
    diff.added = 1;
    diff.removed = 1;
    return TranscriptEntry(EntryRole::tool, name + " step", name, std::nullopt, false,
                           std::move(detail), std::nullopt, std::nullopt, std::nullopt, {},
                           diffs ? std::vector<FileDiff>{diff} : std::vector<FileDiff>{});
}

TEST(ToolStepFace, AStepWithDiffsStartsOpenWhileDiffsShowAndOpensToThemEitherWay) {
    TranscriptEntry agent = step("Agent", std::string("survey the callers"), true);
    agent.report = "Three callers.";
    const struct {
        const char* what;
        TranscriptEntry step;
        bool openWithDiffsShown;
        Body body;
    } cases[] = {
        {"an edit", step("Edit", std::string("old_string: x"), true), true, Body::diffs},
        {"a command", step("Bash", std::string("ctest")), false, Body::detail},
        {"a read with an empty input", step("Read", std::string("")), false, Body::none},
        {"a subagent that also edited", agent, true, Body::subagent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToolStepFace::startsOpen(c.step, true), c.openWithDiffsShown);
        EXPECT_FALSE(ToolStepFace::startsOpen(c.step, false));
        EXPECT_EQ(ToolStepFace::body(c.step), c.body);
    }
}

TEST(ToolStepFace, HeaderAndOutputAreNamedByTheCallOrElseByTextAndUnidentified) {
    TranscriptEntry called = step("Bash", std::string("ls"));
    called.toolID = "toolu_01";
    const TranscriptEntry anonymous = step("Bash", std::string("ls"));
    EXPECT_EQ(ToolStepFace::headerName(called), "tool-step-toolu_01");
    EXPECT_EQ(ToolStepFace::resultName(called), "tool-result-toolu_01");
    EXPECT_EQ(ToolStepFace::headerName(anonymous), "tool-step-Bash step");
    EXPECT_EQ(ToolStepFace::resultName(anonymous), "tool-result-unidentified");
}

} // namespace toolstepfacetest
