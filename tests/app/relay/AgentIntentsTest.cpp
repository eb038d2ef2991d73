// The intents outside tools reach the fleet through: the agent list they name agents by, the
// search index refresh, the phrase watch, replying to and answering the agent that waits next,
// and the spoken fleet check. A fleet fed snapshots by hand whose machine never links, so every
// answer stays in the command outbox where the test reads it.

#include "app/relay/AgentIntents.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/attention/AnswerRecords.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

using namespace tolvan;
using apptest::TempDir;

namespace agentintents {

PanexAgent agentIn(const std::string& pane, const std::string& space, const std::string& name) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = space;
    agent.agent = "claude";
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::working);
    agent.name = name;
    return agent;
}

AttentionItem waiting(const std::string& pane, const std::string& title, const std::string& text,
                      std::vector<std::string> choices,
                      AttentionKind kind = AttentionKind::question) {
    AttentionItem item;
    item.kind = kind;
    item.fingerprint = {"mac", pane, 1, kind, "h" + pane};
    item.card.machine = "mac";
    item.card.paneID = pane;
    item.card.space = "api-server";
    item.card.title = title;
    item.card.lastMessage = text;
    item.card.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    item.waitingSince = std::chrono::system_clock::now();
    item.choices = std::move(choices);
    return item;
}

/// The workspaces "~" (w1) and an icon-labelled "api-server" (w2).
MachineSnapshot machineWith(std::vector<PanexAgent> agents, std::vector<AttentionItem> queue) {
    MachineSnapshot snapshot;
    snapshot.machine = "mac";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace home;
    home.workspaceID = "w1";
    home.label = "~";
    home.number = 1;
    PanexWorkspace api;
    api.workspaceID = "w2";
    api.label = "\uE0A0  api-server\t";
    api.number = 2;
    snapshot.workspaces = {home, api};
    snapshot.agents = std::move(agents);
    snapshot.queue = std::move(queue);
    return snapshot;
}

struct Rig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    AgentIntents intents;

    explicit Rig(const std::string& config = "") {
        std::ofstream(dir.path() + "/config.toml") << config;
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->add("mac", Endpoint::local("unused"));
        intents.fleet = fleet.get();
    }
    void show(std::vector<PanexAgent> agents, std::vector<AttentionItem> queue = {}) {
        fleet->applySnapshot(machineWith(std::move(agents), std::move(queue)), "mac");
    }
    /// What the outbox holds, as one text.
    std::string sent() const {
        std::string all;
        for (const auto& entry : fleet->outbox().entries)
            all += entry.command.encode().serialized() + "\n";
        return all;
    }
};

struct RecordingIndex : AgentSearchIndex {
    int deletes = 0;
    std::vector<std::vector<AgentEntity>> indexed;
    bool failing = false;
    void deleteAll() override {
        ++deletes;
        if (failing)
            throw std::runtime_error("index unavailable");
    }
    void index(const std::vector<AgentEntity>& entities, int priority) override {
        EXPECT_EQ(priority, 0);
        indexed.push_back(entities);
        if (failing)
            throw std::runtime_error("index unavailable");
    }
};

std::vector<std::string> ids(const std::vector<AgentEntity>& entities) {
    std::vector<std::string> out;
    for (const AgentEntity& entity : entities)
        out.push_back(entity.id);
    return out;
}

TEST(SpaceLabel, SplitsALeadingPrivateUseIconOff) {
    struct Case {
        std::string label;
        std::optional<std::string> icon;
        std::string name;
    };
    for (const Case& c : std::vector<Case>{
             {"\uE0A0 api", "\uE0A0", "api"},
             {"\uF8FF\t api \t", "\uF8FF", "api"},
             {"\U000F0001web", "\U000F0001", "web"},
             {"\uE000", "\uE000", ""},
             {" \uE0A0 api", std::nullopt, " \uE0A0 api"}, // the icon must come first
             {"\u00e9t\u00e9", std::nullopt, "\u00e9t\u00e9"},
             {"", std::nullopt, ""},
             {"\xEE\x82", std::nullopt, "\xEE\x82"}, // cut short: not an icon
         }) {
        SpaceLabel::Split split = SpaceLabel::split(c.label);
        EXPECT_EQ(split.icon, c.icon) << c.label;
        EXPECT_EQ(split.name, c.name) << c.label;
    }
}

TEST(AgentIntents, EntitiesAreTheFleetsAgentsThenPanesTheGlanceStillListsAsWaiting) {
    Rig rig;
    EXPECT_TRUE(AgentIntents().allEntities().empty()); // no fleet yet
    rig.show({agentIn("p1", "w1", "Claude"), agentIn("p2", "w2", "Api tests")},
             {waiting("p2", "Api tests", "Run them?", {"Yes", "No"}),
              waiting("p9", "Gone agent", "Still there?", {"Yes"})});

    std::vector<AgentEntity> all = rig.intents.allEntities();
    ASSERT_EQ(ids(all), (std::vector<std::string>{"mac/p1", "mac/p2", "mac/p9"}));
    EXPECT_EQ(all[0], (AgentEntity{"mac/p1", "mac", "p1", "Claude", "home"}));
    EXPECT_EQ(all[0].subtitle(), "home on mac");
    EXPECT_EQ(all[1].space, "api-server");
    EXPECT_EQ(all[2].title, "Gone agent"); // named by the waiting item
    EXPECT_EQ(all[2].space, "api-server");

    // By identifier: list order, unknown ones dropped.
    EXPECT_EQ(ids(rig.intents.entities(std::vector<std::string>{"mac/p9", "x/y", "mac/p1"})),
              (std::vector<std::string>{"mac/p1", "mac/p9"}));
    // By text: title or space, any case; never the machine name.
    EXPECT_EQ(ids(rig.intents.entities(std::string_view("API"))),
              (std::vector<std::string>{"mac/p2", "mac/p9"}));
    EXPECT_EQ(ids(rig.intents.entities(std::string_view("claude"))),
              (std::vector<std::string>{"mac/p1"}));
    EXPECT_TRUE(rig.intents.entities(std::string_view("mac")).empty());
}

TEST(AgentIntents, TheIndexIsRebuiltOnlyWhenTheSetOfAgentsChanges) {
    Rig rig;
    auto index = std::make_shared<RecordingIndex>();
    rig.intents.searchIndex = index;

    // The first refresh always rebuilds, even with nothing to index.
    rig.intents.refreshIndex();
    EXPECT_EQ(index->deletes, 1);
    rig.intents.refreshIndex();
    EXPECT_EQ(index->deletes, 1);

    rig.show({agentIn("p1", "w1", "Claude")});
    rig.intents.refreshIndex();
    ASSERT_EQ(index->indexed.size(), 2u);
    EXPECT_EQ(ids(index->indexed.back()), std::vector<std::string>{"mac/p1"});
    // A renamed agent or space keeps the identifiers: nothing is re-indexed.
    rig.show({agentIn("p1", "w2", "Renamed")});
    rig.intents.refreshIndex();
    EXPECT_EQ(index->indexed.size(), 2u);

    // A failing index is not retried until the agents change again.
    index->failing = true;
    rig.show({agentIn("p1", "w1", "Claude"), agentIn("p2", "w1", "Second")});
    rig.intents.refreshIndex();
    rig.intents.refreshIndex();
    EXPECT_EQ(index->deletes, 3);
    EXPECT_EQ(index->indexed.size(), 3u);
    EXPECT_EQ(rig.intents.indexedIDs(), (std::set<std::string>{"mac/p1", "mac/p2"}));
}

TEST(AgentIntents, ThePhraseWatchFollowsTheAgentsOrderAndTitles) {
    Rig rig;
    int updates = 0;
    rig.intents.updateShortcutParameters = [&] { ++updates; };
    EXPECT_FALSE(rig.intents.watchTurn()); // no agents at launch: nothing to update
    EXPECT_FALSE(rig.intents.indexedIDs());

    rig.show({agentIn("p1", "w1", "One"), agentIn("p2", "w1", "Two")});
    EXPECT_TRUE(rig.intents.watchTurn());
    EXPECT_FALSE(rig.intents.watchTurn());
    rig.show({agentIn("p1", "w1", "One!"), agentIn("p2", "w1", "Two")});
    EXPECT_TRUE(rig.intents.watchTurn());
    rig.show({agentIn("p2", "w1", "Two"), agentIn("p1", "w1", "One!")});
    EXPECT_TRUE(rig.intents.watchTurn());
    EXPECT_EQ(updates, 3);
    // The next snapshots share the agents the last one held but the one that moved: a status
    // asks for nothing, a title does.
    MachineSnapshot next = *rig.fleet->machine("mac")->snapshot();
    next.agents.edit(0).status = panex::AgentStatus(panex::AgentStatus::Case::blocked);
    next.takenAt = std::chrono::system_clock::now();
    rig.fleet->applySnapshot(next, "mac");
    EXPECT_FALSE(rig.intents.watchTurn());
    next.agents.edit(1).name = "One?";
    next.takenAt = std::chrono::system_clock::now();
    rig.fleet->applySnapshot(next, "mac");
    EXPECT_TRUE(rig.intents.watchTurn());
    EXPECT_EQ(updates, 4);

    // The loop runs on the main queue while the intents live.
    AgentIntents* watched = new AgentIntents();
    watched->fleet = rig.fleet.get();
    int looped = 0;
    watched->updateShortcutParameters = [&] { ++looped; };
    watched->startWatching(rig.main);
    rig.main->runFor(0.1);
    EXPECT_EQ(looped, 1);
    delete watched;
    rig.main->runFor(0.1); // a turn after the intents are gone does nothing
    EXPECT_EQ(AgentIntents::appShortcuts("Tolvan")[3].phrases,
              std::vector<std::string>{"Open {agent} in Tolvan"});
}

TEST(AgentIntents, ThePhraseWatchTurnsAsTheMachinesChangeOnePauseApart) {
    Rig rig;
    rig.show({agentIn("p1", "w1", "One")});
    AgentIntents watched;
    watched.fleet = rig.fleet.get();
    watched.turnPause = 3;
    std::vector<std::string> seen;
    watched.updateShortcutParameters = [&] {
        std::string titles;
        for (const auto& [machine, agent] : rig.fleet->allAgents())
            titles += agent.title() + ";";
        seen.push_back(titles);
    };
    watched.startWatching(rig.main);
    ASSERT_TRUE(rig.main->runUntil([&] { return seen.size() == 1; }, 10));
    // A title changed long after the last update: the next turn takes it at once, even when the
    // machines changed just before without a title changing (a link going up or down does that
    // at any time): a turn that updates nothing holds back no other.
    rig.main->runFor(3.1);
    rig.show({agentIn("p1", "w1", "One")});
    rig.main->runFor(0.2);
    EXPECT_EQ(seen.size(), 1u);
    rig.show({agentIn("p1", "w1", "Two")});
    ASSERT_TRUE(rig.main->runUntil([&] { return seen.size() == 2; }, 2.0));
    // Two changes right after a turn: one turn takes both, a pause after the last.
    rig.show({agentIn("p1", "w1", "Three")});
    rig.show({agentIn("p1", "w1", "Four")});
    rig.main->runFor(0.5);
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_TRUE(rig.main->runUntil([&] { return seen.size() == 3; }, 10));
    EXPECT_EQ(seen.back(), "Four;");
    rig.main->runFor(1);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(AgentIntents, ReplyingTellsTheAgentWaitingNextOrAsksWhat) {
    Rig rig;
    std::vector<IntentResult> results;
    auto record = [&](const IntentResult& result) { results.push_back(result); };
    auto asker = [](std::vector<std::string> answers) {
        return std::make_shared<ScriptedIntentAsker>(std::move(answers));
    };

    rig.intents.replyToAgent("hello", asker({}), record);
    EXPECT_EQ(results.back(), IntentResult::said("Nothing is waiting on you."));

    rig.show({agentIn("p2", "w2", "Api tests")},
             {waiting("p2", "Api tests", "Which database?", {"Postgres", "SQLite"})});
    // Spaces only: asked; a blank reply sends nothing; no reply at all is a cancel.
    rig.intents.replyToAgent("  \n ", asker({"   "}), record);
    EXPECT_EQ(results.back(), IntentResult::said("Nothing sent."));
    rig.intents.replyToAgent(std::nullopt, asker({}), record);
    EXPECT_EQ(results.back(), IntentResult::cancelledAsking("What should I tell Api tests?"));
    EXPECT_TRUE(rig.fleet->outbox().entries.empty());

    rig.intents.replyToAgent(std::nullopt, asker({"  use Postgres  "}), record);
    ASSERT_EQ(rig.fleet->outbox().entries.size(), 1u);
    EXPECT_NE(rig.sent().find("use Postgres"), std::string::npos) << rig.sent();
    EXPECT_EQ(rig.sent().find("  use"), std::string::npos) << rig.sent();

    // A card that left the queue: the agent is gone.
    std::optional<AnswerOutcome> outcome;
    rig.intents.answerCard("card-none", std::nullopt, "x",
                           [&](const AnswerOutcome& o) { outcome = o; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->message(), "That agent is gone");
}

TEST(AgentIntents, AnsweringPicksALabelOrAsksAndNeverSendsAGuardedOne) {
    Rig rig("[notifications]\nface_id_choices = [\"Allow\"]\n");
    std::vector<IntentResult> results;
    auto record = [&](const IntentResult& result) { results.push_back(result); };
    auto asker = [](std::vector<std::string> answers) {
        return std::make_shared<ScriptedIntentAsker>(std::move(answers));
    };
    rig.show({agentIn("p2", "w2", "Api tests")},
             {waiting("p2", "Api tests", "Run the migration?", {"Yes", "Allow", "No"})});

    // A guarded label is offered but never sent from here.
    rig.intents.answerNextAgent("ALLOW", asker({}), record);
    EXPECT_EQ(
        results.back(),
        IntentResult::said("\u201cAllow\u201d needs your phone unlocked. Answer it in Tolvan."));
    // A spoken choice that is no label: the user picks among all of them, guarded ones too.
    rig.intents.answerNextAgent("maybe", asker({}), record);
    EXPECT_EQ(results.back(), IntentResult::cancelledAsking("Api tests asks: Run the migration?",
                                                            {"Yes", "Allow", "No"}));
    EXPECT_TRUE(rig.fleet->outbox().entries.empty());

    // Spoken in any case, sent as the label is spelled.
    rig.intents.answerNextAgent("yes", asker({}), record);
    ASSERT_EQ(rig.fleet->outbox().entries.size(), 1u);
    EXPECT_NE(rig.sent().find("\"Yes\""), std::string::npos) << rig.sent();
    // The answered item leaves the queue at once (predicted), so nothing waits any more.
    rig.intents.answerNextAgent("No", asker({}), record);
    EXPECT_EQ(results.back(), IntentResult::said("Nothing is waiting on you."));
    EXPECT_EQ(rig.fleet->outbox().entries.size(), 1u);

    // Picked when asked.
    Rig picking;
    picking.show({agentIn("p2", "w2", "Api tests")},
                 {waiting("p2", "Api tests", "Run the migration?", {"Yes", "No"})});
    picking.intents.answerNextAgent(std::nullopt, asker({"no"}), record);
    EXPECT_NE(picking.sent().find("\"No\""), std::string::npos) << picking.sent();

    // Without answers to pick from, whatever was said.
    Rig bare;
    bare.show({agentIn("p1", "w1", "Claude")}, {waiting("p1", "Claude", "What next?", {})});
    bare.intents.answerNextAgent("yes", asker({}), record);
    EXPECT_EQ(results.back().dialog, "Claude has no answers to pick from. Say \u201cReply in "
                                     "Tolvan\u201d to answer in your own words.");
    EXPECT_TRUE(bare.fleet->outbox().entries.empty());
}

TEST(AgentIntents, TheFleetCheckSpeaksTheCountsTheTopItemAndItsAnswers) {
    EXPECT_EQ(AgentIntents::spokenSummary(std::nullopt),
              "Tolvan hasn\u2019t seen your agents yet. Open Tolvan to connect.");
    EXPECT_EQ(GlanceSnippet::make(std::nullopt).headline, "Open Tolvan to connect");
    FleetGlance quiet = FleetGlance::empty();
    EXPECT_EQ(AgentIntents::spokenSummary(quiet), "All quiet.");
    EXPECT_EQ(GlanceSnippet::make(quiet).headline, "All quiet");

    auto top = [](std::string kind, std::vector<std::string> labels) {
        FleetGlance glance = FleetGlance::empty();
        glance.state.waiting = 1;
        FleetActivityState::Waiting item;
        item.agent = "Claude";
        item.kind = std::move(kind);
        item.text = "Ship it?";
        for (const std::string& label : labels)
            item.choices.push_back({label, label == "Yes"});
        glance.state.top = item;
        for (int i = 0; i < 5; ++i)
            glance.queue.push_back(item);
        return glance;
    };
    EXPECT_EQ(AgentIntents::spokenSummary(top("Question", {"Yes", "No"})),
              "1 needs you. Claude asks: Ship it? You can say Yes, or No.");
    EXPECT_EQ(AgentIntents::spokenSummary(top("Question", {"Yes", "No", "Later"})),
              "1 needs you. Claude asks: Ship it? You can say Yes, No, or Later.");
    EXPECT_EQ(AgentIntents::spokenSummary(top("Question", {"Yes"})),
              "1 needs you. Claude asks: Ship it?");
    EXPECT_EQ(AgentIntents::spokenSummary(top("Idle", {})),
              "1 needs you. Claude finished: Ship it?");
    FleetGlance busy = top("Plan ready", {});
    busy.state.working = 3;
    busy.state.idle = 1;
    EXPECT_EQ(AgentIntents::spokenSummary(busy),
              "1 needs you, 1 idle, 3 working. Claude asks: Ship it?");
    GlanceSnippet snippet = GlanceSnippet::make(busy);
    EXPECT_EQ(snippet.headline, "1 needs you \u00b7 1 idle \u00b7 3 working");
    EXPECT_EQ(snippet.rows.size(), 3u); // the first three of five
}

} // namespace agentintents
