/*
 * Gathers slash commands from the built-in table and from files under a project and a home folder,
 * then checks how a typed word is matched against them. Earlier sources win: a built-in name hides
 * a project file, and a project name hides a user one. Real files in temporary folders feed the
 * plugin, so file names and skill headers are read as they would be in use. The last test goes
 * from a session id to its record through the locator.
 */
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/plugins/claude/ClaudeCommandPlugin.hpp"
#include "core/plugins/claude/SlashCommands.hpp"

#include "core/records/TempFolder.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

std::vector<std::string> claudeCommandNames(const std::vector<AgentCommand>& commands) {
    std::vector<std::string> out;
    for (const AgentCommand& c : commands)
        out.push_back(c.name);
    return out;
}

} // namespace

// Five files collide on purpose and leave three new names. The project's model.md loses to the
// built-in, the user's tidy.md loses to the project's skill, and the user's two "mine" entries
// become one, so the list has 31 + 3 entries.
TEST(ClaudeCommandPlugin, BuiltInsThenProjectThenUserFiles) {
    ClaudeCommandPlugin plugin;
    std::vector<AgentCommand> builtIns = plugin.builtInCommands();
    ASSERT_EQ(builtIns.size(), 31u);
    EXPECT_EQ(builtIns.front(),
              (AgentCommand{"/goal", "Set a goal Claude checks before stopping", "built-in"}));
    EXPECT_EQ(builtIns.back().name, "/help");

    test::TempFolder project, home;
    project.write(".claude/commands/model.md", "Not the built-in\n");
    project.write(".claude/commands/ship.md", "Ship it\n");
    project.write(".claude/skills/tidy/SKILL.md", "---\nname: tidy\ndescription: Tidy up\n---\n");
    home.write(".claude/commands/tidy.md", "User tidy\n");
    home.write(".claude/commands/mine.md", "Mine\n");
    home.write(".claude/skills/mine/SKILL.md", "---\nname: mine\n---\n");
    std::vector<AgentCommand> all = plugin.commands({project.path(), home.path()});
    std::vector<std::string> listed = claudeCommandNames(all);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "/model"), 1);
    EXPECT_EQ(all[9].source, "built-in"); // "/model" keeps its built-in entry
    std::vector<std::string> extra(listed.begin() + 31, listed.end());
    EXPECT_EQ(extra, (std::vector<std::string>{"/ship", "/tidy", "/mine"}));
    // Index 32 is "/tidy", the second entry after the 31 built-ins; its source shows that the
    // project's version was kept.
    EXPECT_EQ(all[32].source, "project");
    EXPECT_EQ(all[33].source, "user");
}

// A word counts as typed only while it is a slash and a name with nothing after it. A space or
// line break ends it, so "/model opus" gives no value.
TEST(SlashCommands, TypedWordsMatchingAndStartingOver) {
    EXPECT_EQ(SlashCommands::typed("/mod"), "/mod");
    EXPECT_FALSE(SlashCommands::typed("/model opus"));
    EXPECT_FALSE(SlashCommands::typed("/model\n"));
    EXPECT_FALSE(SlashCommands::typed("model"));
    EXPECT_FALSE(SlashCommands::typed(""));

    std::vector<AgentCommand> builtIns = SlashCommands::builtIns(AgentKind::claude);
    EXPECT_EQ(claudeCommandNames(SlashCommands::matching(builtIns, "/MOD")),
              (std::vector<std::string>{"/model"}));
    // A match may also sit inside a name: "/ex" finds "/context" through its "ex", listed after
    // "/export", which starts with it.
    EXPECT_EQ(claudeCommandNames(SlashCommands::matching(builtIns, "/ex")),
              (std::vector<std::string>{"/export", "/context"}));
    EXPECT_EQ(SlashCommands::matching(builtIns, "/"), builtIns);

    EXPECT_TRUE(SlashCommands::startsOver("/new"));
    EXPECT_TRUE(SlashCommands::startsOver("/clear"));
    // Starting over needs the exact word: a trailing space or a capital letter is enough to miss.
    EXPECT_FALSE(SlashCommands::startsOver("/clear "));
    EXPECT_FALSE(SlashCommands::startsOver("/Clear"));

    EXPECT_TRUE(SlashCommands::builtIns(AgentKind::grok).empty());
    EXPECT_TRUE(SlashCommands::list("gemini", "/", "/", builtInCommandPlugins()).empty());
    EXPECT_EQ(SlashCommands::list(AgentKind::claude, "/nonexistent", "/nonexistent").size(), 31u);
}

// The folder "/w" is looked up as "-w" and the session "s" as s.jsonl. A pi record whose file
// doesn't exist reads as an empty transcript, not as an error.
TEST(BuiltInRecordLocator, FindsClaudeAndAsksPiThroughItsExtension) {
    test::TempFolder home;
    home.write(".claude/projects/-w/s.jsonl",
               R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})"
               "\n");
    std::shared_ptr<RecordLocator> locator = makeRecordLocator(home.path());
    std::optional<RecordLocator::Record> claude =
        locator->locate(AgentKind::claude, std::string("s"), "/w");
    ASSERT_TRUE(claude);
    EXPECT_EQ(locator->read(*claude).lastAssistantMessage, "hi");
    EXPECT_FALSE(locator->locate(AgentKind::pi, std::string("none"), "/w"));
    EXPECT_EQ(locator->read({RecordLocator::Record::Kind::pi, home.path() + "/none.jsonl"}),
              Transcript());
}
