// The answer guard against the in-process multiplexer stand-in: delivery at most once per key,
// stale and missing items, failures that can be retried, receipts across restarts, and the
// turn order of one pane.

#include <gtest/gtest.h>

#include "AttentionFixtures.hpp"
#include "StubPanex.hpp"
#include "core/attention/AnswerGuard.hpp"
#include "platform/Files.hpp"

#include <atomic>
#include <future>
#include <thread>

namespace tolvan {
namespace {

using namespace std::chrono_literals;
using testing::FakeRecords;
using testing::StubPane;
using testing::StubPanex;

// Wires a guard to an engine whose plugin is the replaceable behaviour. An answer runs from the
// guard through the engine to behaviour, whose transport types into the stub; onTyped then moves
// the pane on, which the guard can see as the answer taking effect. The answered counter tells how
// often the plugin was reached, whether or not it typed. The guard is declared after the engine it
// refers to, so it is destroyed first.
struct GuardFixture : ::testing::Test {
    StubPanex stub;
    testing::TempDir dir;
    std::shared_ptr<FakeRecords> records = std::make_shared<FakeRecords>();
    std::atomic<int> answered{0};
    std::function<AgentAnswerSubmission(const AgentAnswerContext&, AgentAnswerTransport&)>
        behaviour = [](const AgentAnswerContext& context, AgentAnswerTransport& transport) {
            transport.sendKeys({context.choice.value_or("enter")});
            return AgentAnswerSubmission::submitted("keys", true);
        };
    std::unique_ptr<AttentionEngine> engine;
    std::unique_ptr<AnswerGuard> guard;

    void SetUp() override {
        stub.setPanes({{.id = "p1",
                        .status = "blocked",
                        .stateChangeSeq = 5,
                        .visible = "Allow?\n 1. Yes\n 2. No"}});
        // The agent moves on as soon as it is typed to.
        stub.onTyped = [this](const std::string&, const panex::PanexJSON&) {
            // Raises the sequence from 5 to 6 along with the new status. Tests that clear onTyped
            // leave the pane as it was, and their answers come back unverified.
            stub.update("p1", [](StubPane& pane) {
                pane.status = "working";
                pane.stateChangeSeq = *pane.stateChangeSeq + 1;
            });
        };
        open();
    }

    // Called again by tests to imitate a restart: the new engine reads the same state file in dir,
    // so receipts carry over. The old guard goes first because it refers to the engine that the
    // next statement replaces. The plugin looks behaviour up through this at each call, so a test
    // can swap it without reopening.
    void open() {
        guard.reset();
        engine = std::make_unique<AttentionEngine>(
            std::make_shared<PanexClient>(stub.path()), "m1", QueueOptions{}, nullptr,
            testing::fakeExtensions(records, nullptr,
                                    [this](const AgentAnswerContext& c, AgentAnswerTransport& t) {
                                        ++answered;
                                        return behaviour(c, t);
                                    }),
            dir.file(AnswerState::fileName("m1")));
        guard = std::make_unique<AnswerGuard>(*engine);
        guard->settleTimeout = 2;
        // Sleeps 5 ms whatever length the guard asks for, which keeps polling quick.
        guard->sleep = [](double) { std::this_thread::sleep_for(5ms); };
    }

    // Reads the agent list anew, which counts in stub.count. With no item on p1, value() throws
    // and the test fails.
    Fingerprint current() { return guard->currentItem("p1").value().fingerprint; }

    // Takes the fingerprint at the moment of the call, so a test that then changes the stub holds
    // a request for the earlier item.
    AnswerRequest request(std::optional<std::string> key = "k1") {
        AnswerRequest out;
        out.fingerprint = current();
        out.choice = "Yes";
        out.idempotencyKey = std::move(key);
        return out;
    }

    std::size_t keysSent() {
        std::size_t count = 0;
        // Adds one for each send_keys call and nothing for other kinds of typing; it counts calls,
        // not the keys within them.
        for (const auto& [method, params] : stub.typed())
            count += method == "pane.send_keys";
        return count;
    }
};

TEST_F(GuardFixture, AnswersOnceAndRepeatsAsDuplicateEvenAfterRestart) {
    // Kept for the repeats below: once delivered, the pane is working and has no item from which
    // request() could build another.
    const AnswerRequest first = request();
    const AnswerOutcome outcome = guard->answer(first);
    EXPECT_EQ(outcome, AnswerOutcome::applied("keys"));
    EXPECT_EQ(keysSent(), 1u);
    EXPECT_EQ(guard->answer(first), AnswerOutcome::duplicate(outcome));
    EXPECT_EQ(keysSent(), 1u);

    open(); // a restarted daemon
    const int readsBefore = stub.count("agent.list");
    EXPECT_EQ(guard->answer(first), AnswerOutcome::duplicate(outcome));
    EXPECT_EQ(stub.count("agent.list"), readsBefore); // the multiplexer is not even asked
    EXPECT_EQ(keysSent(), 1u);
}

TEST_F(GuardFixture, StaleAndMissingItems) {
    AnswerRequest stale = request();
    const Fingerprint now = stale.fingerprint;
    // Sequence 4 against the pane's 5 is stale, and the outcome carries the current item. Next the
    // pane is there without an item, so stale carries nothing; p9 does not exist at all, so it is
    // not found. All three use key k1 and none comes back as a duplicate, so such refusals leave
    // no receipt.
    stale.fingerprint.stateChangeSeq -= 1;
    EXPECT_EQ(guard->answer(stale), AnswerOutcome::stale(now));

    stub.setPanes({{.id = "p1", .status = "working"}});
    EXPECT_EQ(guard->answer(stale), AnswerOutcome::stale(std::nullopt));
    stale.fingerprint.paneID = "p9";
    EXPECT_EQ(guard->answer(stale), AnswerOutcome::notFound());
    EXPECT_EQ(keysSent(), 0u);
    EXPECT_EQ(answered, 0);
}

TEST_F(GuardFixture, UnreachableMultiplexerIsAFailureWithItsErrorNotAGoneAgent) {
    // Built before the failure is switched on, because request() itself reads the agent list.
    const AnswerRequest answer = request();
    stub.fail("agent.list", "internal");
    const AnswerOutcome refused = guard->answer(answer);
    ASSERT_TRUE(std::holds_alternative<AnswerOutcome::Failed>(refused.value));
    EXPECT_NE(refused.message().find("stub failure"), std::string::npos);

    AttentionEngine unreachable(std::make_shared<PanexClient>(dir.file("no.sock")), "m1",
                                QueueOptions{}, nullptr, testing::fakeExtensions(records));
    AnswerGuard cut(unreachable);
    const AnswerOutcome outcome = cut.answer(answer);
    ASSERT_TRUE(std::holds_alternative<AnswerOutcome::Failed>(outcome.value));
    EXPECT_FALSE(std::get<AnswerOutcome::Failed>(outcome.value).reason.empty());

    // Failures are not remembered: the same key is delivered once the multiplexer is back.
    stub.heal("agent.list");
    EXPECT_EQ(guard->answer(answer), AnswerOutcome::applied("keys"));
}

TEST_F(GuardFixture, RefusalsAndErrorsOfThePluginAreFailures) {
    behaviour = [](const AgentAnswerContext&, AgentAnswerTransport&) {
        return AgentAnswerSubmission::rejected("No option matches “Maybe”.");
    };
    EXPECT_EQ(guard->answer(request()), AnswerOutcome::failed("No option matches “Maybe”."));
    // The return type is spelled out because a body that only throws would deduce void, which does
    // not fit behaviour. The earlier refusal typed nothing and left no receipt, so the same item
    // and key k1 reach this plugin too.
    behaviour = [](const AgentAnswerContext&, AgentAnswerTransport&) -> AgentAnswerSubmission {
        throw std::runtime_error("keys lost");
    };
    EXPECT_EQ(guard->answer(request()), AnswerOutcome::failed("keys lost"));
}

TEST_F(GuardFixture, TheTransportTellsWhetherTheAgentStillWaitsOnTheItem) {
    // A plugin that waited for the screen asks before it types: yes while the agent waits on the
    // item answered, no once it moved on (a new status) or left; a plugin that then refuses as
    // stale has the user told the question changed, with the item the pane has now.
    stub.onTyped = nullptr;
    std::vector<bool> told;
    behaviour = [&](const AgentAnswerContext&, AgentAnswerTransport& transport) {
        told.push_back(transport.stillAsks());
        // Only the sequence moves, from 5 to 9, while the pane stays blocked; that alone makes it
        // a different item.
        stub.update("p1", [](StubPane& pane) { pane.stateChangeSeq = 9; });
        told.push_back(transport.stillAsks());
        stub.setPanes({});
        told.push_back(transport.stillAsks());
        // The pane returns with sequence 9 so that the stale outcome has a current item to carry,
        // one that differs from the answered item's 5.
        stub.setPanes({{.id = "p1",
                        .status = "blocked",
                        .stateChangeSeq = 9,
                        .visible = "Allow?\n 1. Yes\n 2. No"}});
        return AgentAnswerSubmission::stale();
    };
    const AnswerRequest answer = request();
    const AnswerOutcome outcome = guard->answer(answer);
    EXPECT_EQ(told, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(outcome, AnswerOutcome::stale(current()));
    EXPECT_NE(current(), answer.fingerprint);
    EXPECT_EQ(keysSent(), 0u);
}

TEST_F(GuardFixture, SettleReportsUnverifiedWhenNothingMoves) {
    stub.onTyped = nullptr;
    guard->settleTimeout = 0.1;
    // Each answer here has a key of its own, since a repeated one could come back as a duplicate
    // instead of being delivered.
    EXPECT_EQ(guard->answer(request("k2")), AnswerOutcome::unverified("keys"));
    guard->settleTimeout = 0;
    const int polls = stub.count("agent.list");
    EXPECT_EQ(guard->answer(request("k3")), AnswerOutcome::unverified("keys"));
    // currentItem, the guard's own look-up and the look before the keys that the agent is still
    // the run answered; no poll after delivery.
    EXPECT_EQ(stub.count("agent.list"), polls + 3);
}

TEST_F(GuardFixture, SameKeyTogetherDeliversOnceAndSamePaneTakesTurns) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    stub.onTyped = nullptr;
    guard->settleTimeout = 0;
    behaviour = [&](const AgentAnswerContext&, AgentAnswerTransport&) {
        if (++inside > 1)
            ++overlaps;
        // Holds each delivery open long enough for another to run into it, so that missing turns
        // would show up in overlaps.
        std::this_thread::sleep_for(50ms);
        --inside;
        return AgentAnswerSubmission::submitted("keys", false);
    };
    const AnswerRequest same = request("together");
    std::vector<std::future<AnswerOutcome>> results;
    for (int i = 0; i < 3; ++i)
        results.push_back(std::async(std::launch::async, [&] { return guard->answer(same); }));
    for (int i = 0; i < 3; ++i)
        results.push_back(std::async(std::launch::async, [&] {
            // Without a key there is nothing to recognise a repeat by, so each of these three is
            // delivered, though the item is the same.
            AnswerRequest unkeyed = same;
            unkeyed.idempotencyKey.reset();
            return guard->answer(unkeyed);
        }));
    int duplicates = 0;
    for (auto& result : results)
        duplicates += std::holds_alternative<AnswerOutcome::Duplicate>(result.get().value);
    // Of the three calls sharing a key one delivers and two are duplicates; with the three unkeyed
    // ones that makes 1 + 3 = 4 deliveries.
    EXPECT_EQ(duplicates, 2);
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(overlaps, 0);
}

TEST_F(GuardFixture, UnusableStateRefusesEveryAnswer) {
    // A state file that cannot be read (here a folder in its place) leaves the state unusable;
    // a damaged one is set aside and answers go on (the end-to-end tests of damaged files).
    guard.reset();
    // Guard and engine are let go before the folder takes the state file's place, so that open()
    // meets it afresh.
    engine.reset();
    createDirectories(dir.file(AnswerState::fileName("m1")), 0700);
    open();
    const AnswerOutcome refused = guard->answer(request());
    ASSERT_TRUE(std::holds_alternative<AnswerOutcome::Failed>(refused.value));
    EXPECT_TRUE(std::get<AnswerOutcome::Failed>(refused.value)
                    .reason.starts_with("Answer state is unavailable: "));
    EXPECT_EQ(keysSent(), 0u);
}

TEST_F(GuardFixture, IndependentQuestionIsAcceptedAfterDelivery) {
    Question q;
    q.id = "q1";
    q.text = "Port?";
    q.options = {{"8080", std::nullopt}};
    q.answerIndependently = true;
    Transcript waiting;
    waiting.pending = Pending{PendingQuestion{{q}}};
    records->set("s1", waiting);
    // The pane is working, not blocked, yet it has an item: the question in its record may be
    // answered while the agent carries on.
    stub.setPanes({{.id = "p1", .status = "working"}});
    stub.onTyped = nullptr;
    guard->settleTimeout = 0;
    AgentAnswerContext seen;
    // Copies the context out, because the reference is only good during the call and the checks
    // come after it.
    behaviour = [&](const AgentAnswerContext& context, AgentAnswerTransport&) {
        seen = context;
        return AgentAnswerSubmission::submitted("text", true);
    };
    EXPECT_EQ(guard->answer(request()), AnswerOutcome::unverified("text"));
    EXPECT_EQ(seen.question, q);
    EXPECT_TRUE(seen.isAsking);
    EXPECT_EQ(engine->answerState().accepted({"p1", "claude", "s1"}, {"q1"}),
              std::set<std::string>{"q1"});
    // The record still lists the question as pending; it is the accepted id q1 in the answer state
    // that keeps it from being offered again.
    EXPECT_FALSE(guard->currentItem("p1"));
}

} // namespace
} // namespace tolvan
