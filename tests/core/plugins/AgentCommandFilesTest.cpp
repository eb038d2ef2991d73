// Command files and skills: discovery, names, front matter and descriptions, and the bounds that
// keep discovery from following links or crawling a repository.

#include "TempFolder.hpp"

#include "core/plugins/AgentCommandFiles.hpp"
#include "core/plugins/AgentQuestions.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tolvan;
using tolvan::testing::TempFolder;
namespace cf = tolvan::AgentCommandFiles;

namespace {

// Keeps the order of the list, so comparing names also checks the sorting.
std::vector<std::string> fileCommandNames(const std::vector<AgentCommand>& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands)
        out.push_back(c.name);
    return out;
}

} // namespace

TEST(AgentCommandFiles, FilesBelowAFolder) {
    TempFolder folder;
    folder.write("b.md", "B");
    folder.write("a.md", "# Alpha\n");
    folder.write("sub/c.md", "C");
    folder.write("notes.MD", "no");
    folder.write("readme.markdown", "no");
    folder.write(".hidden/d.md", "D");
    std::filesystem::create_directories(folder.path() + "/dir.md");
    // Folder names join the file name with a colon, and the result is sorted by name, "." before
    // letters. Hidden folders are searched as well. The ending must be exactly .md, and a folder
    // called dir.md is no command.
    EXPECT_EQ(fileCommandNames(cf::files(folder.path(), "user", "")),
              (std::vector<std::string>{"/.hidden:d", "/a", "/b", "/sub:c"}));
    auto prefixed = cf::files(folder.path(), "user", "prompts:");
    // The prefix goes between the slash and the name. Index 1 is a.md because the file in .hidden
    // sorts first.
    EXPECT_EQ(prefixed[1], (AgentCommand{"/prompts:a", "Alpha", "user"}));
    EXPECT_TRUE(cf::files(folder.path() + "/missing", "user", "").empty());
}

TEST(AgentCommandFiles, DiscoveryFollowsNoLinksAndStopsAtItsBounds) {
    TempFolder folder, outside;
    outside.write("secret.md", "outside");
    folder.write("own.md", "own");
    // Following this link would lead back into the same folder again and again. The next two lead
    // outside, one through a folder and one through a single file.
    std::filesystem::create_symlink(folder.path(), folder.path() + "/loop");
    std::filesystem::create_symlink(outside.path(), folder.path() + "/away");
    std::filesystem::create_symlink(outside.path() + "/secret.md", folder.path() + "/link.md");
    EXPECT_EQ(fileCommandNames(cf::files(folder.path(), "s", "")),
              (std::vector<std::string>{"/own"}));

    std::string deep;
    // Two levels past the limit, so the file lies clearly beyond it. The folders on the way are
    // still searched, as d/d/shallow.md shows.
    for (int i = 0; i < cf::maxDepth + 2; ++i)
        deep += "d/";
    folder.write(deep + "deep.md", "too deep");
    folder.write("d/d/shallow.md", "fine");
    EXPECT_EQ(fileCommandNames(cf::files(folder.path(), "s", "")),
              (std::vector<std::string>{"/d:d:shallow", "/own"}));

    TempFolder many;
    for (int i = 0; i < cf::maxEntries + 10; ++i)
        many.write("f" + std::to_string(i) + ".md", "");
    // The folder holds nothing but files, so the bound on entries is also the number of commands.
    // Which files make the cut is not checked.
    EXPECT_EQ(cf::files(many.path(), "s", "").size(), static_cast<std::size_t>(cf::maxEntries));
}

TEST(AgentCommandFiles, Skills) {
    TempFolder folder;
    folder.write("deploy/SKILL.md", "# Deploy the app\n");
    folder.write("named/SKILL.md", "---\nname: ship\ndescription: Ship it\n---\nbody\n");
    folder.write("empty/other.md", "no skill file");
    // A skill takes its folder's name unless the front matter gives one, so "named" becomes /ship.
    // A folder without SKILL.md gives no skill.
    auto skills = cf::skills(folder.path(), "skill");
    ASSERT_EQ(skills.size(), 2u);
    EXPECT_EQ(skills[0], (AgentCommand{"/deploy", "Deploy the app", "skill"}));
    EXPECT_EQ(skills[1], (AgentCommand{"/ship", "Ship it", "skill"}));
}

TEST(AgentCommandFiles, FrontMatterAndDescriptions) {
    // A description in the front matter comes first, without its quotes. Otherwise the first line
    // of the body that has text is used, with heading marks and outer spaces removed.
    EXPECT_EQ(cf::describe("---\ndescription: \"Ship it\"\n---\n"), "Ship it");
    EXPECT_EQ(cf::describe("---\nname: x\n---\n\n# Title\nBody"), "Title");
    EXPECT_EQ(cf::describe("   \n   ## Usage  \nmore"), "Usage");
    // The fence is never closed, so there is no body to take a line from.
    EXPECT_EQ(cf::describe("---\nname: x\n"), "");
    EXPECT_EQ(cf::describe(""), "");
    std::string longText(200, 'x');
    // Both sources are cut to the same 160 characters.
    EXPECT_EQ(cf::describe("---\ndescription: " + longText + "\n---\n"), std::string(160, 'x'));
    EXPECT_EQ(cf::describe(std::string(170, 'y')), std::string(160, 'y'));

    // After ">" the indented lines are joined by single spaces and the blank one is dropped. An
    // indented line after a plain value is skipped, as is a line without a colon. The second fence
    // ends the reading, so "x" is not found.
    auto front = cf::frontMatter("---\ndescription: >\n  first line\n\n  second line\nname: y\n"
                                 "  nested: skipped\nno colon here\nname2: 'quoted'\n---\nx: no");
    EXPECT_EQ(front["description"], "first line second line");
    EXPECT_EQ(front["name"], "y");
    EXPECT_EQ(front["name2"], "quoted");
    EXPECT_FALSE(front.contains("nested"));
    EXPECT_FALSE(front.contains("x"));
    EXPECT_TRUE(cf::frontMatter("title: no fence\n").empty());
    // Keys are read even without a closing fence, and the last of two equal keys wins.
    EXPECT_EQ(cf::frontMatter("---\na: 1\na: 2\n")["a"], "2");
}

TEST(AgentCommandFiles, UniqueKeepsTheFirstOfEachName) {
    // The first entry wins, so the order in which the caller joins its sources decides whether the
    // user's or the project's command stays.
    std::vector<AgentCommand> list{{"/a", "", "user"}, {"/b", "", "user"}, {"/a", "", "project"}};
    EXPECT_EQ(cf::unique(list),
              (std::vector<AgentCommand>{{"/a", "", "user"}, {"/b", "", "user"}}));
}

TEST(AgentQuestions, ReadsQuestionToolInput) {
    JSON input = JSON::parse(R"({"questions":[
        {"question":"Pick one","header":"Mode","id":7,"multiSelect":"yes",
         "options":[{"label":"A"},{"label":"B","description":"second"},3]},
        42]})");
    // Wrong types fall back to defaults: the id 7 becomes none and the text "yes" becomes false.
    // The option 3 and the question 42 stay as empty entries, so positions still match the input.
    auto questions = AgentQuestions::parse(input);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].header, "Mode");
    EXPECT_EQ(questions[0].text, "Pick one");
    EXPECT_FALSE(questions[0].id);
    EXPECT_FALSE(questions[0].multiSelect);
    EXPECT_EQ(questions[0].options, (std::vector<QuestionOption>{
                                        {"A", std::nullopt}, {"B", "second"}, {"", std::nullopt}}));
    EXPECT_EQ(questions[1], Question{});
    // When "questions" is not an array, or the input is not an object, the result is empty and
    // nothing is thrown.
    EXPECT_TRUE(AgentQuestions::parse(JSON::parse(R"({"questions":{}})")).empty());
    EXPECT_TRUE(AgentQuestions::parse(JSON::parse(R"([{"question":"x"}])")).empty());
    EXPECT_TRUE(AgentQuestions::parse(JSON::parse(R"({"questions":[{"multiSelect":true}]})"))[0]
                    .multiSelect);
}
