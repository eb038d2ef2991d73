// The attention engine and the answer guard against panex-sim with scripted agents: every kind
// of item with its fingerprint, card and choices, an answer typed once, repeats as duplicates,
// stale fingerprints refused, and receipts that survive a restart.

#include <gtest/gtest.h>

#include "AgentScene.hpp"
#include "core/attention/AnswerGuard.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/attention/ScreenReading.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace tolvan {
namespace {

using simtest::waitUntil;

/// panex-sim with one pane per scenario and engines over it that find the agents' records.
struct Scene : simtest::AgentScene {
    explicit Scene(const std::vector<std::string>& scenarios)
        : AgentScene(scenarios, 30), data(file("data")) {
        // Linked artifacts would be copied into the data directory: keep it private.
        ::setenv("TOLVAN_DATA_DIR", data.c_str(), 1);
    }
    ~Scene() { ::unsetenv("TOLVAN_DATA_DIR"); }

    std::unique_ptr<AttentionEngine> engine(const std::string& recordsHome) const {
        return std::make_unique<AttentionEngine>(
            std::make_shared<PanexClient>(sim().socket()), "m1", QueueOptions{}, nullptr,
            builtInAgentExtensions(recordsHome), data + "/" + AnswerState::fileName("m1"));
    }

    std::string data;
};

std::optional<AttentionItem> itemOf(const MachineSnapshot& snapshot, const std::string& pane) {
    for (const AttentionItem& item : snapshot.queue)
        if (item.card.paneID == pane)
            return item;
    return std::nullopt;
}

// What a long-lived engine's refresh gives (screens and transcripts kept from earlier refreshes,
// the visible text and the ANSI lines from one read) is what a full read gives: a fresh engine's
// snapshot, and each agent's items looked at one by one with every form read on its own. The
// scripted agents redraw now and then, and on a loaded machine a pane may move on during every
// look, so a pane is compared only in the rounds where its revision held across the look; every
// pane compared must agree in some round.
void expectSameAsAFullRead(AttentionEngine& kept, AttentionEngine& fresh) {
    auto itemsOf = [](const std::vector<AttentionItem>& queue, const std::string& pane) {
        std::vector<AttentionItem> out;
        for (const AttentionItem& item : queue)
            if (item.card.paneID == pane)
                out.push_back(item);
        return out;
    };
    auto lineOf = [](const MachineSnapshot& snapshot, const std::string& pane) {
        auto found = snapshot.statusLines->find(pane);
        return found == snapshot.statusLines->end() ? std::optional<StatusLine>()
                                                    : std::optional(found->second);
    };
    auto revisionNow = [&](const std::string& pane) {
        panex::AgentGetRequest request;
        request.params.target = pane;
        return fresh.panex().send(request, 10).agent.revision;
    };
    // Per road: the panes compared at least once, and those that agreed at least once.
    struct Road {
        std::set<std::string> compared, agreed;
        void note(const std::string& pane, bool same, std::string& differences, const char* name) {
            compared.insert(pane);
            if (same)
                agreed.insert(pane);
            else
                differences += " " + pane + " (" + name + ")";
        }
    } snapshots, oneByOne;
    std::set<std::string> panes;
    std::string differences;
    for (int round = 0; round < 20; ++round) {
        const MachineSnapshot refreshed = kept.snapshot();
        const MachineSnapshot full = fresh.snapshot();
        for (std::size_t i = 0; i < full.agents.size(); ++i) {
            const PanexAgent& agent = full.agents[i];
            const std::string& pane = agent.paneID;
            if (agent.shell == true)
                continue;
            panes.insert(pane);
            if (i < refreshed.agents.size() && refreshed.agents[i] == agent)
                snapshots.note(pane,
                               itemsOf(refreshed.queue, pane) == itemsOf(full.queue, pane) &&
                                   lineOf(refreshed, pane) == lineOf(full, pane),
                               differences, "snapshots");
            std::vector<AttentionItem> alone = fresh.order(fresh.items(agent, "agents"));
            if (revisionNow(pane) == agent.revision)
                oneByOne.note(pane, alone == itemsOf(full.queue, pane), differences, "one by one");
        }
        if (snapshots.agreed == panes && oneByOne.agreed == panes)
            break;
    }
    // A record still being written can make two looks differ for a moment (its writes do not
    // move the pane's revision); a fault makes them differ every time.
    EXPECT_EQ(snapshots.agreed, snapshots.compared)
        << "panes never agreeing between the snapshots:" << differences;
    EXPECT_EQ(oneByOne.agreed, oneByOne.compared)
        << "panes never agreeing one by one:" << differences;
    // The scripted agents redraw their screens every second even while they wait, so on a
    // loaded machine few panes hold still through a whole look; some must, or nothing was shown.
    EXPECT_FALSE(snapshots.compared.empty());
    EXPECT_FALSE(oneByOne.compared.empty());
}

// One read of the visible lines with their escape sequences gives what the plain read and the
// shorter ANSI read give, pane by pane, whenever all three saw the same revision.
void expectOneReadGivesAllForms(const PanexClient& panex, const MachineSnapshot& snapshot) {
    auto read = [&](const std::string& pane, std::int64_t lines, const char* format) {
        panex::PaneReadRequest request;
        request.params.paneId = pane;
        request.params.source = panex::ReadSource::fromText("visible");
        request.params.lines = lines;
        request.params.format = panex::ReadFormat::fromText(format);
        return panex.send(request, 10).read;
    };
    int compared = 0;
    for (const PanexAgent& agent : snapshot.agents) {
        for (int round = 0; round < 10; ++round) {
            const panex::PaneReadResult ansi = read(agent.paneID, 30, "ansi");
            const panex::PaneReadResult text = read(agent.paneID, 30, "text");
            const panex::PaneReadResult shortAnsi = read(agent.paneID, 15, "ansi");
            if (ansi.revision != text.revision || ansi.revision != shortAnsi.revision)
                continue;
            EXPECT_EQ(ScreenReading::plainText(ansi.text), text.text) << agent.paneID;
            EXPECT_EQ(ScreenReading::lastLines(ansi.text, 15), shortAnsi.text) << agent.paneID;
            ++compared;
            break;
        }
    }
    // A pane that moved on during every try is left out.
    EXPECT_GT(compared, 0);
}

TEST(AttentionEndToEnd, EveryKindWithItsCardAndChoices) {
    // Errors come from the records of the agents that write them down (Codex, pi, and Claude
    // Code's failed request written as its last message).
    Scene scene({"question", "plan", "permission", "works-and-finishes", "pi-select", "codex-error",
                 "pi-error", "error"});
    auto engine = scene.engine(scene.folder());
    engine->options.finishedAfterSeconds = 0;
    const std::map<std::string, AttentionKind> expected = {
        {"w1:p1", AttentionKind::question},   {"w1:p2", AttentionKind::plan},
        {"w1:p3", AttentionKind::permission}, {"w1:p4", AttentionKind::finished},
        {"w1:p5", AttentionKind::asking},     {"w1:p6", AttentionKind::error},
        {"w1:p7", AttentionKind::error},      {"w1:p8", AttentionKind::error}};
    MachineSnapshot snapshot;
    const bool settled = waitUntil(
        [&] {
            snapshot = engine->snapshot();
            for (const auto& [pane, kind] : expected) {
                auto item = itemOf(snapshot, pane);
                if (!item || item->kind != kind)
                    return false;
            }
            return true;
        },
        std::chrono::seconds(30));
    std::string seen;
    for (const AttentionItem& item : snapshot.queue)
        seen += item.id() + " ";
    ASSERT_TRUE(settled) << seen;

    for (const auto& [pane, kind] : expected) {
        const AttentionItem item = *itemOf(snapshot, pane);
        EXPECT_EQ(item.fingerprint.machine, "m1");
        EXPECT_EQ(item.fingerprint.paneID, pane);
        EXPECT_EQ(item.fingerprint.kind, kind);
        EXPECT_EQ(item.card.space, "agents");
        EXPECT_TRUE(item.card.hasRecord) << pane;
    }
    const AttentionItem question = *itemOf(snapshot, "w1:p1");
    EXPECT_EQ(question.choices, (std::vector<std::string>{"SQLite", "Postgres"}));
    EXPECT_EQ(question.card.asked, "Add persistence to the notes service");
    EXPECT_EQ(question.fingerprint.contentHash,
              Fingerprint::hash(question.card.pending->identityText()));
    const AttentionItem plan = *itemOf(snapshot, "w1:p2");
    EXPECT_TRUE(std::holds_alternative<PendingPlan>(plan.card.pending->value));
    EXPECT_FALSE(plan.choices.empty());
    const AttentionItem permission = *itemOf(snapshot, "w1:p3");
    EXPECT_EQ(std::get<PendingPermission>(permission.card.pending->value).tool, "Bash");
    EXPECT_FALSE(permission.choices.empty());
    EXPECT_EQ(itemOf(snapshot, "w1:p5")->choices,
              (std::vector<std::string>{"SQLite", "Postgres", "DuckDB"}));
    // Stopped turns rank after the questions, the finished turn last.
    EXPECT_EQ(snapshot.queue.back().card.paneID, "w1:p4");
    EXPECT_EQ(snapshot.queue[snapshot.queue.size() - 2].kind, AttentionKind::error);
    EXPECT_EQ(itemOf(snapshot, "w1:p8")->card.lastMessage,
              "API Error: Overloaded (529): the service is temporarily overloaded, try again "
              "shortly");
    for (const char* pane : {"w1:p6", "w1:p7", "w1:p8"}) {
        const AttentionItem stopped = *itemOf(snapshot, pane);
        EXPECT_EQ(stopped.card.status.kind, panex::AgentStatus::Case::done) << pane;
        EXPECT_TRUE(stopped.choices.empty()) << pane;
    }

    auto fresh = scene.engine(scene.folder());
    fresh->options.finishedAfterSeconds = 0;
    expectSameAsAFullRead(*engine, *fresh);
    expectOneReadGivesAllForms(engine->panex(), snapshot);

    // Without the records, a blocked agent is merely blocked and asks what its screen asks.
    auto blind = scene.engine(scene.file("elsewhere"));
    const AttentionItem blocked = *itemOf(blind->snapshot(), "w1:p1");
    EXPECT_EQ(blocked.kind, AttentionKind::blocked);
    EXPECT_FALSE(blocked.card.hasRecord);
    EXPECT_FALSE(blocked.choices.empty());
}

TEST(AttentionEndToEnd, LocalCommandsAndInterruptionsLeaveAFinishedTurn) {
    // p1: a prompt sent with the editor's selection, a reply, then /model with coloured output;
    // p2: a turn interrupted in its running command. Both agents wait for input.
    Scene scene({"ide-command", "interrupted"});
    auto engine = scene.engine(scene.folder());
    engine->options.finishedAfterSeconds = 0;
    // The slash command typed last is what p1's user last asked.
    const std::map<std::string, std::string> asked = {{"w1:p1", "/model opus"},
                                                      {"w1:p2", "Run the slow test suite"}};
    MachineSnapshot snapshot;
    std::map<std::string, Transcript> transcripts;
    const bool settled = waitUntil(
        [&] {
            snapshot = engine->snapshot();
            for (const PanexAgent& agent : snapshot.agents)
                if (auto transcript = engine->transcript(agent))
                    transcripts[agent.paneID] = *transcript;
            const Transcript& command = transcripts["w1:p1"];
            const Transcript& stopped = transcripts["w1:p2"];
            return itemOf(snapshot, "w1:p1") && itemOf(snapshot, "w1:p2") &&
                   !command.entries.empty() && command.entries.back().event &&
                   !stopped.entries.empty() && stopped.entries.back().text == "Interrupted";
        },
        std::chrono::seconds(30));
    std::string seen;
    for (const AttentionItem& item : snapshot.queue)
        seen += item.id() + " ";
    ASSERT_TRUE(settled) << seen;
    for (const auto& [pane, prompt] : asked) {
        SCOPED_TRACE(pane);
        const AttentionItem item = *itemOf(snapshot, pane);
        EXPECT_EQ(item.kind, AttentionKind::finished);
        EXPECT_EQ(item.card.asked, prompt);
        // What a client is sent: the turn is over, nothing runs and nothing waits.
        const Transcript& transcript = transcripts[pane];
        EXPECT_TRUE(transcript.turnFinished);
        EXPECT_FALSE(transcript.runningStep);
        EXPECT_FALSE(transcript.pending);
    }
    EXPECT_EQ(transcripts["w1:p1"].entries.back().event->title,
              "Set model to opus (claude-opus-4)");
    auto fresh = scene.engine(scene.folder());
    fresh->options.finishedAfterSeconds = 0;
    expectSameAsAFullRead(*engine, *fresh);
    expectOneReadGivesAllForms(engine->panex(), snapshot);
}

TEST(AttentionEndToEnd, AnswerTypedOnceRepeatedAsDuplicateAcrossRestarts) {
    Scene scene({"question"});
    auto engine = scene.engine(scene.folder());
    std::optional<AttentionItem> item;
    ASSERT_TRUE(waitUntil(
        [&] {
            item = itemOf(engine->snapshot(), "w1:p1");
            // Answer once the menu is drawn, as a user would.
            return item && item->kind == AttentionKind::question && item->card.screenTail &&
                   item->card.screenTail->find("2. Postgres") != std::string::npos;
        },
        std::chrono::seconds(30)));

    auto guard = std::make_unique<AnswerGuard>(*engine);
    AnswerRequest request;
    request.fingerprint = item->fingerprint;
    request.choice = "Postgres";
    request.idempotencyKey = "answer-1";
    const AnswerOutcome first = guard->answer(request);
    ASSERT_TRUE(first.succeeded() || first.isUnverified()) << first.message();

    auto said = [&](const std::string& text) {
        const MachineSnapshot snapshot = engine->snapshot();
        auto agent = std::find_if(snapshot.agents.begin(), snapshot.agents.end(),
                                  [](const PanexAgent& a) { return a.paneID == "w1:p1"; });
        if (agent == snapshot.agents.end())
            return false;
        auto transcript = engine->transcript(*agent);
        return transcript && transcript->lastAssistantMessage &&
               transcript->lastAssistantMessage->find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return said("Storage for Postgres"); }, std::chrono::seconds(30)));

    // The same key again: the first outcome, nothing typed.
    EXPECT_EQ(guard->answer(request), AnswerOutcome::duplicate(first));
    // A new key with the old fingerprint: the question is gone.
    request.idempotencyKey = "answer-2";
    const AnswerOutcome stale = guard->answer(request);
    EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Stale>(stale.value)) << stale.message();

    // A restarted daemon still knows the first answer.
    guard.reset();
    engine = scene.engine(scene.folder());
    guard = std::make_unique<AnswerGuard>(*engine);
    request.idempotencyKey = "answer-1";
    EXPECT_EQ(guard->answer(request), AnswerOutcome::duplicate(first));
    EXPECT_TRUE(said("Storage for Postgres"));
}

TEST(AttentionEndToEnd, CodexMenusAnsweredThroughTheGuardThenItsTurnFinishes) {
    Scene scene({"codex-plan"});
    auto engine = scene.engine(scene.folder());
    engine->options.finishedAfterSeconds = 0;
    AnswerGuard guard(*engine);
    auto waitForItem = [&](const std::function<bool(const AttentionItem&)>& wanted) {
        std::optional<AttentionItem> found;
        const bool seen = waitUntil(
            [&] {
                found = itemOf(engine->snapshot(), "w1:p1");
                return found && wanted(*found);
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(seen) << (found ? found->encode().serialized() : "no item");
        return found;
    };
    // An operation menu on the screen: the card carries it as its one question. A snapshot
    // reads the agent's state before its screen, so it can pair a menu just drawn with the
    // state before it; the agent reports itself blocked before it draws, so an item that says
    // blocked has the fingerprint the guard will find.
    auto menuOffers = [](const std::string& first) {
        return [first](const AttentionItem& item) {
            auto* questions = item.card.pending
                                  ? std::get_if<PendingQuestion>(&item.card.pending->value)
                                  : nullptr;
            return item.kind == AttentionKind::asking && item.screenAsking && questions &&
                   item.card.status.kind == panex::AgentStatus::Case::blocked &&
                   questions->questions.size() == 1 && !item.choices.empty() &&
                   item.choices.front() == first;
        };
    };

    // The command approval is read off the screen as an operation menu.
    auto approval = waitForItem(menuOffers("Yes, proceed"));
    ASSERT_TRUE(approval);
    EXPECT_EQ(std::get<PendingQuestion>(approval->card.pending->value).questions[0].text,
              "$ ls notes");
    EXPECT_EQ(approval->choices,
              (std::vector<std::string>{"Yes, proceed", "Yes, and don't ask again for this command",
                                        "No, and tell Codex what to do differently"}));
    EXPECT_EQ(approval->card.agentKind, AgentKind::codex);
    EXPECT_TRUE(approval->card.hasRecord);
    AnswerRequest request;
    request.fingerprint = approval->fingerprint;
    request.choice = "Yes, proceed";
    request.idempotencyKey = "codex-1";
    const AnswerOutcome approved = guard.answer(request);
    EXPECT_TRUE(approved.succeeded() || approved.isUnverified()) << approved.message();

    // Then the plan, approved the same way.
    auto plan = waitForItem(menuOffers("Yes, implement this plan"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::get<PendingQuestion>(plan->card.pending->value).questions[0].text,
              "Implement this plan?");
    request.fingerprint = plan->fingerprint;
    request.choice = "Yes, implement this plan";
    request.idempotencyKey = "codex-2";
    const AnswerOutcome implemented = guard.answer(request);
    EXPECT_TRUE(implemented.succeeded() || implemented.isUnverified()) << implemented.message();

    // The turn that implements it ends as a finished item with the agent's last words.
    auto finished = waitForItem([](const AttentionItem& item) {
        return item.kind == AttentionKind::finished &&
               item.card.lastMessage == std::optional<std::string>("Implemented the plan.");
    });
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->card.asked, "Implement the plan.");
}

} // namespace
} // namespace tolvan

namespace tolvan {
namespace {

TEST(AttentionEndToEnd, ACodexPlanAnsweredOnItsScreenAsksNoMore) {
    Scene scene({"codex-plan"});
    auto engine = scene.engine(scene.folder());
    engine->options.finishedAfterSeconds = 0;
    simtest::PaneTransport pane(scene, "w1:p1");
    auto current = [&] { return itemOf(engine->snapshot(), "w1:p1"); };
    auto menu = [&](const std::string& text) {
        return waitUntil(
            [&] {
                std::optional<AttentionItem> item = current();
                return item && item->card.pending &&
                       item->card.pending->identityText().find(text) != std::string::npos;
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(menu("$ ls notes"));
    pane.sendKeys({"enter"}); // runs the command
    ASSERT_TRUE(menu("Implement this plan?"));
    EXPECT_EQ(current()->kind, AttentionKind::asking);

    // Staying in Plan mode is answered on the screen alone: the record still ends on the plan.
    // The agent tells the multiplexer it is idle before its screen loses the menu.
    pane.sendKeys({"3"});
    ASSERT_TRUE(waitUntil(
        [&] {
            return pane.readScreen("visible", 30, std::nullopt)
                       .find("\u203a 3. No, stay in Plan mode") != std::string::npos;
        },
        std::chrono::seconds(30)));
    const std::optional<AttentionItem> asked = current();
    ASSERT_TRUE(asked && asked->kind == AttentionKind::asking);
    pane.sendKeys({"enter"});
    std::vector<AttentionItem> seen;
    const bool finished = waitUntil(
        [&] {
            std::optional<AttentionItem> item = current();
            if (item && (seen.empty() || !(seen.back().fingerprint == item->fingerprint)))
                seen.push_back(*item);
            return item && item->kind == AttentionKind::finished;
        },
        std::chrono::seconds(30));
    std::string kinds;
    for (const AttentionItem& item : seen)
        kinds += item.id() + " ";
    ASSERT_TRUE(finished) << kinds;
    for (const AttentionItem& item : seen) {
        if (item.fingerprint == asked->fingerprint)
            continue; // the wait itself, until the screen shows it answered
        EXPECT_FALSE(item.card.pending) << item.id();
        EXPECT_NE(item.kind, AttentionKind::plan) << item.id();
        EXPECT_NE(item.kind, AttentionKind::asking) << item.id();
        EXPECT_EQ(item.card.lastMessage.value_or("").find("proposed_plan"), std::string::npos)
            << item.id();
    }
    EXPECT_EQ(current()->card.lastMessage, "1. Add a storage layer\n2. Wire it into the service");
}

} // namespace
} // namespace tolvan
