// Review feedback reaches the agent exactly once across daemon crashes. The client reviews the
// agent's worktree, writes a draft against the snapshot and sends its message as a command that
// carries the review target; tolvand is SIGKILLed while the message is being typed or just after,
// and started again on the same data folder. The client sends the same command again, as the
// app's outbox does: the ledger answers it with the first outcome or "Delivery unknown", never by
// typing it again; after an unknown delivery the user looks at the conversation and sends new
// feedback (a new identifier) only when the message is not there. The agent's record and the
// keys it read must show every message exactly once.

#include "core/review/ReviewFeedback.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/review/RepositoryReview.hpp"
#include "e2e/Rig.hpp"
#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

using namespace tolvan;

namespace reviewfeedbacke2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string feedbackDeliveryUnknown =
    "Delivery unknown. Check the original conversation before sending new feedback.";

void git(const std::string& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"git", "-C", folder};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process process("/usr/bin/env", argv);
    process.setStandardOutput(Process::Output::null);
    process.setStandardError(Process::Output::null);
    process.start();
    ASSERT_EQ(process.wait(), 0) << arguments.front();
}

/// The agent row of the only agent, once it is idle with a session.
std::optional<PanexAgent> idleAgent(DaemonClient& client) {
    for (const PanexAgent& agent : client.snapshot().agents) {
        bool idle = agent.status.kind == panex::AgentStatus::Case::idle ||
                    agent.status.kind == panex::AgentStatus::Case::done;
        if (idle && agent.sessionID)
            return agent;
    }
    return std::nullopt;
}

/// The final reply to `command` on a fresh subscription, sending it once more every few seconds
/// in case the first send raced the daemon's start.
std::optional<CommandReply> finalReply(DaemonClient& client, const Command& command) {
    e2e::EventPump pump(client.subscribe(std::nullopt));
    pump.send("command", command.encode());
    auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < giveUp) {
        auto event = pump.next(milliseconds(50));
        if (!event || !event->stringMember("event") || *event->stringMember("event") != "command")
            continue;
        CommandReply reply = CommandReply::decode(*event->member("reply"));
        if (reply.id == command.id && reply.isFinal())
            return reply;
    }
    return std::nullopt;
}

} // namespace reviewfeedbacke2e

TEST(ReviewFeedbackEndToEnd, FeedbackReachesTheAgentOnceAcrossKills) {
    using namespace reviewfeedbacke2e;
    using std::chrono::milliseconds;
    std::mt19937_64 random(std::random_device{}());
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/agent.json",
                   R"({"agent":"claude","title":"Worker","steps":[{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("worker", scenarios.path() + "/agent.json")}, 8, 1);
    const std::string work = system.dir() + "/work";
    git(work, {"init", "-q", "-b", "main"});
    e2e::writeFile(work + "/notes.md", "first line\nsecond line\n");
    e2e::Daemon& daemon = system.daemon();
    ASSERT_NO_THROW(daemon.start());
    DaemonClient client(daemon.socket());

    std::optional<PanexAgent> agent;
    ASSERT_TRUE(simtest::waitUntil([&] { return (agent = idleAgent(client)).has_value(); },
                                   std::chrono::seconds(60)))
        << daemon.log();
    RepositoryReviewSnapshot snapshot =
        client.repositoryReview(agent->paneID, RepositoryReviewScope::uncommitted, std::nullopt);
    ASSERT_EQ(snapshot.files.size(), 1u);
    RepositoryReviewPage page =
        client.repositoryReviewFile(agent->paneID, snapshot.id, snapshot.files[0].id, 0);
    ASSERT_EQ(page.lines.size(), 2u);
    const ReviewTarget target{agent->paneID, *agent->sessionID, agent->agent};

    const int rounds = 4;
    std::vector<std::string> messages; // what the agent must have received, in order
    int unknown = 0, nextID = 0;
    for (int round = 1; round <= rounds; ++round) {
        ReviewFeedbackDraft draft;
        draft.id = "draft-" + std::to_string(round);
        draft.machine = daemon.machine();
        draft.target = target;
        draft.comments = {ReviewComment{
            "c" + std::to_string(round), "notes.md line " + std::to_string(round % 2 + 1),
            page.lines[static_cast<std::size_t>(round % 2)].text,
            "Round " + std::to_string(round) + ": reword this.",
            ReviewRepositoryContext{snapshot.id, snapshot.fingerprint, snapshot.scope,
                                    snapshot.base, snapshot.head}}};
        const std::string message = draft.message();
        messages.push_back(message);
        const std::string typedBefore = system.keysReadBy(target.pane);
        // What had reached the pane and what its agent had read when this message was sent.
        std::size_t reachedMark = system.keysTypedInto(target.pane).size();
        std::size_t readMark = typedBefore.size();

        // Sent, and the daemon killed once typing has begun (odd rounds) or after a random
        // moment (even rounds): before, during or after the typing, before or after the receipt.
        Command command =
            e2e::promptCommand("feedback-" + std::to_string(++nextID), target.pane, message);
        command.expectedReviewTarget = target;
        {
            e2e::EventPump pump(client.subscribe(std::nullopt));
            pump.send("command", command.encode());
            if (round % 2 == 1)
                simtest::waitUntil(
                    [&] { return system.keysReadBy(target.pane).size() > typedBefore.size(); },
                    std::chrono::seconds(10));
            else
                std::this_thread::sleep_for(
                    milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
            daemon.kill();
        }
        ASSERT_NO_THROW(daemon.start()) << daemon.log();

        // The same command again: answered from the ledger, the same answer every time.
        for (;;) {
            std::optional<CommandReply> reply = finalReply(client, command);
            ASSERT_TRUE(reply) << daemon.log();
            EXPECT_EQ(finalReply(client, command), reply);
            EXPECT_EQ(client.reviewFeedbackReceipt(command.id), reply);
            // Queued is sent too: the agent, still working when the message came (or seen so
            // by a daemon just started), takes it in once its turn ends.
            if (reply->status == CommandReply::Status::done ||
                reply->status == CommandReply::Status::queued)
                break;
            ASSERT_EQ(reply->error, feedbackDeliveryUnknown) << command.id;
            ++unknown;
            // The user checks the conversation once the agent has read all that reached its
            // pane, and sends new feedback only when the message did not arrive. One that
            // reached it arrives, however long the agent takes to take it in (seconds on a
            // loaded machine, while it redraws its prompt box key by key): a look at the
            // record a moment after the agent shows idle would find it missing and send it
            // twice.
            ASSERT_TRUE(simtest::waitUntil(
                [&] {
                    const std::size_t reached =
                        system.keysTypedInto(target.pane).size() - reachedMark;
                    const std::size_t read = system.keysReadBy(target.pane).size() - readMark;
                    return read >= reached && idleAgent(client).has_value();
                },
                std::chrono::seconds(60)));
            if (system.keysTypedInto(target.pane).size() > reachedMark) {
                ASSERT_TRUE(simtest::waitUntil(
                    [&] {
                        auto prompts =
                            e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), *agent))
                                .prompts;
                        return std::count(prompts.begin(), prompts.end(), message) > 0;
                    },
                    std::chrono::seconds(60)))
                    << "round " << round << ": typed into the pane, never in the conversation";
                break;
            }
            reachedMark = system.keysTypedInto(target.pane).size();
            readMark = system.keysReadBy(target.pane).size();
            command.id = "feedback-" + std::to_string(++nextID);
        }
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                auto prompts =
                    e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), *agent)).prompts;
                return prompts.size() == messages.size() && idleAgent(client).has_value();
            },
            std::chrono::seconds(60)))
            << "round " << round << "\n"
            << daemon.log();
    }

    EXPECT_EQ(e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), *agent)).prompts, messages);
    std::string keys = system.keysReadBy(target.pane);
    // One Enter per message; a line break inside a message is typed as ESC CR.
    int enters = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        enters += keys[i] == '\r' && (i == 0 || keys[i - 1] != '\x1b') ? 1 : 0;
    EXPECT_EQ(enters, rounds) << keys;
    std::cout << "review feedback: " << rounds << " messages, " << unknown
              << " with an unknown delivery" << std::endl;

    // A target whose session no longer runs in the pane is refused without typing anything.
    Command stale = e2e::promptCommand("stale", target.pane, "never typed");
    stale.expectedReviewTarget = ReviewTarget{target.pane, "another-session", target.agent};
    std::optional<CommandReply> refused = finalReply(client, stale);
    ASSERT_TRUE(refused);
    EXPECT_EQ(
        refused->error,
        "panex review_target_changed: The agent session changed. Your feedback was not sent.");
    EXPECT_EQ(system.keysReadBy(target.pane), keys);
    for (const char* fault : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
        EXPECT_EQ(daemon.log().find(fault), std::string::npos) << daemon.log();
}
