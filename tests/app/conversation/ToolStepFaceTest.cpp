// What a tool step shows before and after it is opened: which steps start open, what an open
// step shows above its output (the diffs setting decides only what starts open), and the names
// its header and output are found by.

#include "app/conversation/ToolStepFace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace toolstepfacetest {

using namespace tolvan;
using Body = ToolStepFace::Body;

// Builds a tool entry with no call ID. `detail` may be absent or present but empty, which are
// different inputs here. `diffs` attaches one file's diff, with one line added and one removed.
TranscriptEntry step(const std::string& name, std::optional<std::string> detail = std::nullopt,
                     bool diffs = false) {
    FileDiff diff;
    diff.path = "/src/a.cpp";
    diff.lines = {"-a", "+b"};
    diff.added = 1;
    diff.removed = 1;
    // The text is the name plus " step", so "Bash" gives "Bash step"; the fallback header name
    // checked below depends on that wording.
    return TranscriptEntry(EntryRole::tool, name + " step", name, std::nullopt, false,
                           std::move(detail), std::nullopt, std::nullopt, std::nullopt, {},
                           diffs ? std::vector<FileDiff>{diff} : std::vector<FileDiff>{});
}

TEST(ToolStepFace, AStepWithDiffsStartsOpenWhileDiffsShowAndOpensToThemEitherWay) {
    // Carries a detail, a diff and a report at once, so its row shows that the subagent body wins
    // over the other two.
    TranscriptEntry agent = step("Agent", std::string("survey the callers"), true);
    agent.report = "Three callers.";
    // The edit has both detail and diffs, and the diffs win. The read's detail is present but
    // empty, and counts as no body at all.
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
        // With diffs hidden no row starts open, yet `body` takes no such setting and must still
        // give the same answer.
        EXPECT_FALSE(ToolStepFace::startsOpen(c.step, false));
        EXPECT_EQ(ToolStepFace::body(c.step), c.body);
    }
}

TEST(ToolStepFace, HeaderAndOutputAreNamedByTheCallOrElseByTextAndUnidentified) {
    TranscriptEntry called = step("Bash", std::string("ls"));
    // The ID is the only difference between the two steps, so it alone accounts for the different
    // names.
    called.toolID = "toolu_01";
    const TranscriptEntry anonymous = step("Bash", std::string("ls"));
    EXPECT_EQ(ToolStepFace::headerName(called), "tool-step-toolu_01");
    EXPECT_EQ(ToolStepFace::resultName(called), "tool-result-toolu_01");
    EXPECT_EQ(ToolStepFace::headerName(anonymous), "tool-step-Bash step");
    EXPECT_EQ(ToolStepFace::resultName(anonymous), "tool-result-unidentified");
}

TEST(ToolStepFace, AStepTheUserSaidNoToReadsDeclinedAndSoDoesItsGroupWhenEveryStepWas) {
    // Without a `result` the entry's `toolResult` stays unset, which is how `plain` differs from a
    // call that returned something.
    auto ran = [](const std::string& command, std::optional<std::string> result, bool failed) {
        TranscriptEntry entry(EntryRole::tool, "Ran " + command, std::string("Bash"));
        if (result)
            entry.toolResult = ToolResult(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, JSON(*result), failed);
        return entry;
    };
    // Shared by `no` and `echoed`, so the failed flag has to tell a refusal from output that
    // merely quotes it.
    const std::string refusal = "The user doesn't want to proceed with this tool use. The tool "
                                "use was rejected.";
    const TranscriptEntry no = ran("rm -rf build", refusal, true);
    const TranscriptEntry failed = ran("make", std::string("make: *** Error 2"), true);
    // The same words as the output of a call that ran and succeeded are only its output.
    const TranscriptEntry echoed = ran("cat notes.txt", refusal, false);
    const TranscriptEntry plain = ran("ls", std::nullopt, false);
    // Codex's record of a command turned down at its approval: no output, the status says so.
    // Its older record has the call's output say so.
    auto codex = [](const std::string& command, std::optional<std::string> status,
                    const std::string& output) {
        TranscriptEntry entry(EntryRole::tool, "Ran " + command, std::string("exec_command"));
        // The failed flag is false for each of these, so a refusal can only be read from the
        // status or the output. An empty `output` becomes a default JSON value, not an empty
        // string.
        entry.toolResult = ToolResult(std::move(status), std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, output.empty() ? JSON() : JSON(output), false);
        return entry;
    };
    const TranscriptEntry codexNo = codex("rm -rf build", "declined", "");
    const TranscriptEntry codexRefused =
        codex("rm -rf build", std::nullopt, "exec command rejected by user");
    // Its output is as empty as that of `codexNo`; only the status separates them.
    const TranscriptEntry codexRan = codex("ls", "completed", "");
    // Starts with the whole refusal phrase and then goes on, so matching a prefix or substring
    // would wrongly report it as declined.
    const TranscriptEntry codexSaid =
        codex("grep -r rejected logs", std::nullopt, "exec command rejected by user twice");
    // The verb is replaced and the command kept: "Ran rm -rf build" becomes "Declined rm -rf
    // build".
    for (const TranscriptEntry* declined : {&no, &codexNo, &codexRefused})
        EXPECT_EQ(ToolStepFace::line(*declined), "Declined rm -rf build");
    for (const TranscriptEntry* other : {&failed, &echoed, &plain, &codexRan, &codexSaid})
        EXPECT_EQ(ToolStepFace::line(*other), other->text.str());

    // When all steps were declined the verb changes; when some were, the title keeps its full
    // count and gains a suffix, so one refusal among three gives "Ran 3 commands" plus "1
    // declined". With none declined it is unchanged.
    const struct {
        std::vector<TranscriptEntry> steps;
        std::string title;
    } cases[] = {
        {{no}, "Declined 1 command"},
        {{no, failed, plain}, "Ran 3 commands \u00b7 1 declined"},
        {{failed, echoed}, "Ran 2 commands"},
        {{codexNo}, "Declined 1 command"},
        {{codexRan, codexNo}, "Ran 2 commands \u00b7 1 declined"},
    };
    for (const auto& c : cases) {
        // `groupTitle` is handed a title already counted, singular for one step, and only adapts
        // it.
        const std::string title = "Ran " + std::to_string(c.steps.size()) +
                                  (c.steps.size() == 1 ? " command" : " commands");
        EXPECT_EQ(ToolStepFace::groupTitle(title, c.steps), c.title);
    }
}

} // namespace toolstepfacetest
