// The extension registry: name checks, duplicate names, lookups and telling record plugins
// about running agents.

#include "core/plugins/AgentExtension.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tolvan;

namespace {

struct Record : AgentRecordPlugin {
    std::string name;
    // One entry per call to noteAgents, so a test can tell a call with an empty list from no call
    // at all.
    std::vector<std::vector<AgentRecordContext>> noted;
    explicit Record(std::string n) : name(std::move(n)) {}
    std::string agentName() const override { return name; }
    std::optional<AgentRecordLocation> locate(const AgentRecordContext&) override {
        return std::nullopt;
    }
    void noteAgents(const std::vector<AgentRecordContext>& contexts) override {
        noted.push_back(contexts);
    }
    std::shared_ptr<AgentRecordSession> makeSession(const AgentRecordLocation&) override {
        return nullptr;
    }
};

struct Screen : AgentScreenPlugin {
    std::string name;
    explicit Screen(std::string n) : name(std::move(n)) {}
    std::string agentName() const override { return name; }
};

struct Commands : AgentCommandPlugin {
    std::string name;
    explicit Commands(std::string n) : name(std::move(n)) {}
    std::string agentName() const override { return name; }
    std::vector<AgentCommand> commands(const AgentCommandContext&) const override { return {}; }
};

// Leaves the two optional fields empty, so contexts built here are equal when agent and folder
// are.
AgentRecordContext context(std::string agent, std::string cwd) {
    return AgentRecordContext{std::move(agent), std::nullopt, std::move(cwd), std::nullopt};
}

} // namespace

TEST(AgentExtensions, EmptyListGivesEmptyRegistries) {
    AgentExtensions extensions(std::vector<AgentExtension>{});
    EXPECT_EQ(extensions.recordPlugins.plugin("claude"), nullptr);
    EXPECT_EQ(extensions.answerPlugins.plugin("pi"), nullptr);
    // With no plugins registered, noting an agent must simply do nothing.
    extensions.recordPlugins.noteAgents({context("claude", "/a")});
}

TEST(AgentExtensions, NamesAreCheckedPerComponentInOrder) {
    try {
        // The missing record plugin is passed over, and the check goes on to the screen plugin.
        // The error names the component, the expected agent and the name found.
        AgentExtension("codex", nullptr, std::make_shared<Screen>("pi"));
        FAIL();
    } catch (const AgentExtension::RegistrationError& e) {
        EXPECT_EQ(e, AgentExtension::RegistrationError("screen", "codex", "pi"));
    }
    try {
        // Both names are wrong here. The record plugin is checked first, so its error is the one
        // reported.
        AgentExtension("codex", std::make_shared<Record>("grok"), std::make_shared<Screen>("pi"));
        FAIL();
    } catch (const AgentExtension::RegistrationError& e) {
        EXPECT_EQ(e.component, "record");
        EXPECT_EQ(e.actual, "grok");
    }
}

TEST(AgentExtensions, DuplicateNamesAreRefusedEvenWithoutPlugins) {
    // The two extensions share no component, one having a record plugin and the other commands.
    // The agent name alone makes them clash.
    std::vector<AgentExtension> list{AgentExtension("claude", std::make_shared<Record>("claude")),
                                     AgentExtension("claude", nullptr, nullptr, nullptr, nullptr,
                                                    std::make_shared<Commands>("claude"))};
    try {
        AgentExtensions extensions(list);
        FAIL();
    } catch (const AgentExtensions::RegistrationError& e) {
        EXPECT_EQ(e.duplicateAgent, "claude");
    }
    EXPECT_THROW(AgentExtensions({AgentExtension("pi"), AgentExtension("pi")}),
                 AgentExtensions::RegistrationError);
    // A single registry refuses repeated names by itself too, not just the list of extensions
    // around it.
    EXPECT_THROW(AgentScreenPlugins({std::make_shared<Screen>("x"), std::make_shared<Screen>("x")}),
                 AgentScreenPlugins::RegistrationError);
}

TEST(AgentExtensions, LookupsAreExact) {
    auto claude = std::make_shared<Record>("claude");
    AgentExtensions extensions(
        {AgentExtension("claude", claude, std::make_shared<Screen>("claude")),
         AgentExtension("pi")});
    // The registry hands back the very object that was registered, not a copy.
    EXPECT_EQ(extensions.recordPlugins.plugin("claude"), claude);
    EXPECT_EQ(extensions.recordPlugins.plugin("Claude"), nullptr);
    EXPECT_NE(extensions.screenPlugins.plugin("claude"), nullptr);
    EXPECT_EQ(extensions.inputPlugins.plugin("claude"), nullptr);
    // An agent that is registered without this component looks the same as an unknown one.
    EXPECT_EQ(extensions.recordPlugins.plugin("pi"), nullptr);
}

TEST(AgentExtensions, EveryRecordPluginHearsOfItsAgentsEachSnapshot) {
    // Shared pointers keep the plugins within reach, so their notes can be read after the registry
    // has called them.
    std::map<std::string, std::shared_ptr<Record>> plugins;
    std::vector<AgentExtension> list;
    for (const char* name : {"claude", "codex", "grok", "pi"}) {
        plugins[name] = std::make_shared<Record>(name);
        list.emplace_back(name, plugins[name]);
    }
    AgentExtensions extensions(list);
    // Nobody is registered for "gemini", so its context is dropped without an error.
    extensions.recordPlugins.noteAgents(
        {context("codex", "/a"), context("gemini", "/g"), context("codex", "/b")});
    // Both codex contexts arrive in one call, in the order given, and not in a call for each.
    ASSERT_EQ(plugins["codex"]->noted.size(), 1u);
    EXPECT_EQ(plugins["codex"]->noted[0],
              (std::vector<AgentRecordContext>{context("codex", "/a"), context("codex", "/b")}));
    for (const char* name : {"claude", "grok", "pi"}) {
        ASSERT_EQ(plugins[name]->noted.size(), 1u) << name;
        // Plugins without a running agent are called too, with an empty list. That is how a plugin
        // learns that none of its agents is left, so skipping the call would leave it with old
        // data.
        EXPECT_TRUE(plugins[name]->noted[0].empty()) << name;
    }
}
