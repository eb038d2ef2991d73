// The fleet against the real thing: panex-sim with a scripted agent that asks a question, and
// tolvand on a private socket. The fleet links, shows the question in its queue, answers it
// through the command road, and the agent reads the answer's keys exactly once; when tolvand is
// killed the link closes and comes back by itself once tolvand runs again. Finished turns are
// seen once a pane's live terminal is watched, as the app's terminal view watches it, and offer
// the agent's own suggestion first among their follow-ups.

#include "app/composer/ReplyStripRules.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;

TEST(FleetWithDaemon, AnswersAQuestionOnceAndRelinksAfterTheDaemonRestarts) {
    e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json"))}, 4, 1);
    system.daemon().start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(system.dir() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(system.dir() + "/config.toml"), main, "here");
    fleet.commands.keepCommands(system.dir() + "/command-outbox.sqlite");
    std::vector<std::size_t> queueSizes;
    fleet.onQueueChange = [&](const auto&, const std::vector<AttentionEntry>& now) {
        queueSizes.push_back(now.size());
    };
    fleet.add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));

    auto question = [&]() -> std::optional<AttentionEntry> {
        for (const AttentionEntry& entry : fleet.queue())
            if (entry.item.kind == AttentionKind::question &&
                std::find(entry.item.choices.begin(), entry.item.choices.end(), "Postgres") !=
                    entry.item.choices.end())
                return entry;
        return std::nullopt;
    };
    ASSERT_TRUE(main->runUntil([&] { return question().has_value(); }, 90));
    AttentionEntry entry = *question();
    EXPECT_TRUE(fleet.machine(system.daemon().machine())->connected());
    EXPECT_EQ(fleet.needsYouMenu().at(0).ref, entry.ref());
    fleet.next();
    EXPECT_EQ(fleet.selectedAgent(), entry.ref());

    // One-shot calls: the pane's screen shows the question; the multiplexer answered a ping
    // when the link came up; the daemon lists the agent's commands once.
    // The question can reach the queue from the agent's record before its screen draws it: the
    // screen is read again until it shows it.
    std::string screen;
    bool reading = false;
    ASSERT_TRUE(main->runUntil(
        [&] {
            if (screen.find("Which database") != std::string::npos)
                return true;
            if (!reading) {
                reading = true;
                FleetCalls(fleet).screenText(entry.ref(), 40, [&](const std::string& text) {
                    screen = text;
                    reading = false;
                });
            }
            return false;
        },
        20))
        << screen;
    MachineState* linked = fleet.machine(system.daemon().machine());
    ASSERT_TRUE(main->runUntil([&] { return linked->panexPing.has_value(); }, 20));
    EXPECT_TRUE(linked->panexPing->member("protocol")) << linked->panexPing->serialized();
    FleetCalls(fleet).loadCommands(entry.ref());
    ASSERT_TRUE(main->runUntil(
        [&] {
            auto cached = fleet.commandCache().find(entry.ref());
            return cached != fleet.commandCache().end() && !cached->second.empty();
        },
        20));
    std::string missing = "unset";
    FleetCalls(fleet).screenText({"nowhere", "p1"}, 40,
                                 [&](const std::string& text) { missing = text; });
    EXPECT_EQ(missing, "");

    std::optional<AnswerOutcome> outcome;
    for (int attempt = 0; attempt < 3; ++attempt) {
        outcome.reset();
        fleet.answer(entry, std::string("Postgres"), std::nullopt, {}, std::nullopt,
                     [&](const AnswerOutcome& o) { outcome = o; });
        ASSERT_TRUE(main->runUntil([&] { return outcome.has_value(); }, 60));
        // A menu read before it caught up is refused as stale; the user answers again.
        if (!outcome->isFailure())
            break;
        ASSERT_TRUE(main->runUntil([&] { return question().has_value(); }, 30));
        entry = *question();
    }
    EXPECT_TRUE(outcome->succeeded()) << outcome->message();
    EXPECT_EQ(fleet.lastAnswer()->text, "Answered");
    ASSERT_TRUE(main->runUntil([&] { return !question().has_value(); }, 30));
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(entry.ref().pane), "\r"), 1u);

    // Answering the same item again with the same answer is a duplicate, typed nowhere.
    std::optional<AnswerOutcome> again;
    fleet.answer(entry, std::string("Postgres"), std::nullopt, {}, std::nullopt,
                 [&](const AnswerOutcome& o) { again = o; });
    ASSERT_TRUE(main->runUntil([&] { return again.has_value(); }, 60));
    EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Duplicate>(again->value)) << again->message();
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(entry.ref().pane), "\r"), 1u);

    // The daemon goes away: the link closes; once it is back the fleet is connected again.
    system.daemon().kill();
    MachineState* state = fleet.machine(system.daemon().machine());
    ASSERT_TRUE(main->runUntil([&] { return !state->connected(); }, 10));
    EXPECT_TRUE(state->lastError().has_value());
    system.daemon().start();
    ASSERT_TRUE(main->runUntil([&] { return state->connected(); }, 30));
    EXPECT_FALSE(queueSizes.empty());
}

TEST(FleetWithDaemon, AFinishedTurnOffersItsSuggestionAndIsSeenOnceItsLiveTerminalIsWatched) {
    e2e::System system({e2e::agentPane("fixer", simtest::scenario("works-and-finishes.json")),
                        e2e::agentPane("other", simtest::scenario("works-and-finishes.json"))},
                       4, 2);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(system.dir() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(system.dir() + "/config.toml"), main, "here");
    fleet.add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));

    const std::string machine = system.daemon().machine();
    auto finished = [&](const std::string& pane) -> std::optional<AttentionEntry> {
        for (const AttentionEntry& entry : fleet.queue())
            if (entry.item.kind == AttentionKind::finished && entry.item.card.paneID == pane)
                return entry;
        return std::nullopt;
    };
    auto status = [&](const std::string& pane) {
        std::optional<PanexAgent> agent = fleet.agent({machine, pane});
        return agent ? agent->status.kind : panex::AgentStatus::Case::unknown;
    };
    auto colour = [&](const std::string& pane) {
        return AgentRowFace::of(*fleet.agent({machine, pane}), AttentionKind::finished).entryColour;
    };
    ASSERT_TRUE(main->runUntil(
        [&] {
            return finished("w1:p1") && finished("w1:p2") &&
                   status("w1:p1") == panex::AgentStatus::Case::done &&
                   status("w1:p2") == panex::AgentStatus::Case::done;
        },
        90))
        << system.daemon().log();
    EXPECT_EQ(colour("w1:p1"), "done");
    // The follow-ups of the finished turn begin with the next prompt the agent itself suggests
    // (read from its record, which may come after the turn shows as finished), then the quick
    // replies of the settings.
    auto followUps = [&] {
        std::optional<AttentionEntry> entry = finished("w1:p1");
        return entry ? ReplyStripFace::of(*entry, fleet.config(), true, true, true, false)
                           .quickReplies
                     : std::vector<std::string>{};
    };
    ASSERT_TRUE(main->runUntil(
        [&] {
            std::vector<std::string> replies = followUps();
            return replies.size() >= 2 && replies.front() == "Run the whole test suite";
        },
        30))
        << ::testing::PrintToString(followUps());
    EXPECT_EQ(followUps().at(1), "go");
    const AttentionEntry before = *finished("w1:p1");

    // The live terminal of the first pane, as the app's terminal view opens it.
    std::unique_ptr<TerminalStream> stream =
        DaemonClient(system.daemon().socket()).observe("w1:p1", std::nullopt, std::nullopt);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->next()); // the full frame: the multiplexer shows the pane
    ASSERT_TRUE(
        main->runUntil([&] { return status("w1:p1") == panex::AgentStatus::Case::idle; }, 30))
        << system.daemon().log();
    stream->close();
    // Seen, it is still the same finished turn waiting for the user's next word; the pane
    // nobody looked at is still unseen.
    ASSERT_TRUE(finished("w1:p1"));
    EXPECT_EQ(finished("w1:p1")->id(), before.id());
    EXPECT_EQ(colour("w1:p1"), "idle");
    EXPECT_EQ(status("w1:p2"), panex::AgentStatus::Case::done);
    EXPECT_EQ(colour("w1:p2"), "done");
}

TEST(FleetWithDaemon, AnAnswerGivenWhileTolvandIsDownWaitsPastAMinuteAndIsTypedOnceItIsBack) {
    // The machine goes away (its tolvand stops) while its agent asks; the user answers anyway.
    // The answer waits however long the machine is away (here past a minute, longer than any
    // wait a user would call a time-out), then reaches the agent once.
    e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json"))}, 4, 1);
    system.daemon().start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(system.dir() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(system.dir() + "/config.toml"), main, "here");
    fleet.commands.keepCommands(system.dir() + "/command-outbox.sqlite");
    const std::string machine = system.daemon().machine();
    fleet.add(machine, Endpoint::local(system.daemon().socket()));
    auto question = [&]() -> std::optional<AttentionEntry> {
        for (const AttentionEntry& entry : fleet.queue())
            if (entry.item.kind == AttentionKind::question &&
                std::find(entry.item.choices.begin(), entry.item.choices.end(), "Postgres") !=
                    entry.item.choices.end())
                return entry;
        return std::nullopt;
    };
    ASSERT_TRUE(main->runUntil([&] { return question().has_value(); }, 90));
    // The agent's menu is on its screen before the machine goes away, as the user saw it.
    std::string screen;
    bool reading = false;
    ASSERT_TRUE(main->runUntil(
        [&] {
            if (screen.find("Which database") != std::string::npos)
                return true;
            if (!reading) {
                reading = true;
                FleetCalls(fleet).screenText(question()->ref(), 40, [&](const std::string& text) {
                    screen = text;
                    reading = false;
                });
            }
            return false;
        },
        20))
        << screen;
    const AttentionEntry entry = *question();

    system.daemon().kill();
    MachineState* state = fleet.machine(machine);
    ASSERT_TRUE(main->runUntil([&] { return !state->connected(); }, 20));
    std::optional<AnswerOutcome> outcome;
    fleet.answer(entry, std::string("Postgres"), std::nullopt, {}, std::nullopt,
                 [&](const AnswerOutcome& o) { outcome = o; });
    main->runFor(65);
    EXPECT_FALSE(outcome.has_value()) << outcome->message();
    ASSERT_EQ(fleet.outbox().unfinished(machine).size(), 1u);
    ASSERT_EQ(fleet.waitingAnswers(entry.ref()).size(), 1u);
    EXPECT_EQ(fleet.waitingAnswers(entry.ref())[0].text, "Postgres");
    EXPECT_FALSE(question().has_value()); // the answered question stays hidden meanwhile
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(entry.ref().pane), "\r"), 0u);

    // Back: the link comes up again by itself and the answer goes, once.
    system.daemon().start();
    ASSERT_TRUE(main->runUntil([&] { return outcome.has_value(); }, 90)) << system.daemon().log();
    EXPECT_TRUE(outcome->succeeded()) << outcome->message();
    EXPECT_TRUE(state->connected());
    EXPECT_TRUE(fleet.outbox().unfinished(machine).empty());
    EXPECT_TRUE(fleet.waitingAnswers(entry.ref()).empty());
    // The agent goes on with the answer; nothing typed it a second time meanwhile.
    ASSERT_TRUE(main->runUntil(
        [&] {
            std::optional<PanexAgent> agent = fleet.agent(entry.ref());
            return agent && agent->status.kind == panex::AgentStatus::Case::done;
        },
        60));
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(entry.ref().pane), "\r"), 1u);
}
