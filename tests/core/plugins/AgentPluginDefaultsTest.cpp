// What an agent kind gets when its plugin implements only its name: the neutral behaviour every
// caller also uses for agents without a plugin.

#include "AnswerFixtures.hpp"

#include "core/plugins/AgentAnswerPlugin.hpp"
#include "core/plugins/AgentCommandPlugin.hpp"
#include "core/plugins/AgentInputPlugin.hpp"
#include "core/plugins/AgentRecordPlugin.hpp"
#include "core/plugins/AgentScreenPlugin.hpp"

#include "FakeTransport.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tolvan;
using tolvan::testing::FakeTransport;
using tolvan::testing::q;

namespace {

struct BareScreen : AgentScreenPlugin {
    std::string agentName() const override { return "x"; }
};
struct BareInput : AgentInputPlugin {
    std::string agentName() const override { return "x"; }
};
// Both lookups return empty results, so what the record test sees comes from the inherited
// noteAgents and isCurrent alone.
struct BareRecord : AgentRecordPlugin {
    std::string agentName() const override { return "x"; }
    std::optional<AgentRecordLocation> locate(const AgentRecordContext&) override {
        return std::nullopt;
    }
    std::shared_ptr<AgentRecordSession> makeSession(const AgentRecordLocation&) override {
        return nullptr;
    }
};

} // namespace

TEST(AgentPluginDefaults, ScreenReadsNothingButTheQuestionCounter) {
    BareScreen screen;
    EXPECT_FALSE(screen.status("⏸ plan mode on"));
    EXPECT_FALSE(screen.liveReply("anything"));
    EXPECT_FALSE(screen.liveStatus("Working..."));
    // This text would count as a menu for AgentMenuReading, yet the default reports none: an agent
    // has to opt in.
    EXPECT_FALSE(screen.operationMenu("1. a\n2. b"));
    // The counter is the one thing read by default. With 3/3 the first two questions are dropped
    // and counted as 2; with no screen the pending item comes back unchanged.
    Pending three{PendingQuestion{{q("a"), q("b"), q("c")}}};
    EXPECT_EQ(screen.questionOnScreen(three, std::string("│ Question 3/3 │")),
              (Pending{PendingQuestion{{q("c")}, 2}}));
    EXPECT_EQ(screen.questionOnScreen(three, std::nullopt), three);
}

TEST(AgentPluginDefaults, InputSubmitsOnePromptAndWaitsForTheRecord) {
    BareInput input;
    EXPECT_FALSE(input.readPrompt("> hello"));
    EXPECT_FALSE(input.startsNewConversation("/new"));
    EXPECT_TRUE(input.waitsForRecordedInput("/compact", true));
    // Text and attachment paths are joined by newlines into a single prompt step, so an agent
    // without special input handling gets one submission whatever is attached.
    EXPECT_EQ(input.submission("fix it", {"/tmp/a.png", "/tmp/b.txt"}, true),
              (std::vector<AgentInputStep>{
                  AgentInputStep{AgentInputPrompt{"fix it\n/tmp/a.png\n/tmp/b.txt"}}}));
    EXPECT_EQ(input.submission("fix it", {}, false),
              (std::vector<AgentInputStep>{AgentInputStep{AgentInputPrompt{"fix it"}}}));
    EXPECT_TRUE(input.shows("fix", "fix  \n"));
    // The common start "a" stays, one delete removes "b", and then the newline and "c" are typed.
    // The newline goes out as a plain "\n" unless a plugin chooses another key.
    EXPECT_EQ(input.keystrokes("ab", "a\nc"), "\x7f\nc");
}

TEST(AgentPluginDefaults, RecordPluginsForgetNothingAndTakeAnyRecordAfterAReset) {
    BareRecord record;
    AgentRecordContext context{"x", "s1", "/w", std::nullopt};
    record.noteAgents({context});
    // No session was ever located for this context, and the default still accepts the record.
    EXPECT_TRUE(record.isCurrent(context, "s1"));
}

TEST(AgentPluginDefaults, RecordValues) {
    // Without a second argument the watched path is the record file itself.
    AgentRecordLocation only("/r/a.jsonl");
    EXPECT_EQ(only.watchedPath, "/r/a.jsonl");
    AgentRecordLocation watched("/r/a.jsonl", std::string("/r"));
    EXPECT_NE(only, watched);
    // The watched path takes part in equality, so the two locations stay separate keys although
    // they name the same file, while the repeated one collapses: three inserts, two keys.
    std::unordered_set<AgentRecordLocation, AgentRecordLocationHash> keys{only, watched, only};
    EXPECT_EQ(keys.size(), 2u);

    AgentRecordReading a, b;
    b.usersBeforeBase = 1;
    EXPECT_NE(a, b);
}

TEST(AgentPluginDefaults, AnswerValues) {
    FakeTransport pane;
    // Called without arguments, so the recorded values are the defaults a plugin gets when it does
    // not say what to read.
    pane.readScreen();
    EXPECT_EQ(pane.lastSource, "visible");
    EXPECT_EQ(pane.lastLines, 60);
    EXPECT_EQ(pane.lastFormat, std::nullopt);
    EXPECT_NE(AgentAnswerSubmission::submitted("prompt", false),
              AgentAnswerSubmission::submitted("prompt", true));
}

TEST(AgentPluginDefaults, CommandJSON) {
    AgentCommand command{"/review", "Review the change", "project"};
    EXPECT_EQ(command.encode().serialized(),
              R"({"description":"Review the change","name":"/review","source":"project"})");
    EXPECT_EQ(AgentCommand::decode(command.encode()), command);
    // The source is missing, which is an error and not an empty source.
    EXPECT_THROW(AgentCommand::decode(JSON::object({{"name", "/x"}, {"description", "d"}})),
                 JSONError);
}
