// A message sent "after the turn" to an agent that waits on a question, a plan or a permission,
// through the real daemon and the stand-in multiplexer. The wait's answer box is where the prompt
// box was, so a message typed then becomes the answer. The message must wait untyped while the
// wait stands, the wait must stay in the queue for the user, and once the user answers and the
// turn ends the message must reach the agent as a prompt of its own, line breaks and all. Review
// feedback (a message bound to the agent's session) and a plain message take the same road.

#include "core/daemon/client/DaemonClient.hpp"
#include "core/review/ReviewFeedback.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tolvan;

namespace afterturne2e {

struct Case {
    std::string label;
    std::string scenario;
    AttentionKind kind;
    std::string choice;
    /// What the agent writes to its record only once it has the answer.
    std::string goesOn;
    /// Review feedback: the message carries the agent's session as its target.
    bool review;
};

const AttentionItem* itemOf(const MachineSnapshot& snapshot, const std::string& pane) {
    for (const AttentionItem& item : snapshot.queue)
        if (item.fingerprint.paneID == pane)
            return &item;
    return nullptr;
}

std::string messageFor(const std::string& label) {
    return "Notes for " + label + ", line one\n\n    indented line two\nline three: keep it";
}

/// The pane `label`'s agent once tolvand shows it in `status` (and, with `session`, knowing its
/// session).
PanexAgent agentOnceIt(DaemonClient& client, const std::string& label,
                       panex::AgentStatus::Case status, bool session = true) {
    PanexAgent agent;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            for (const PanexAgent& seen : client.snapshot().agents)
                if (seen.name == label && (!session || seen.sessionID) &&
                    seen.status.kind == status) {
                    agent = seen;
                    return true;
                }
            return false;
        },
        std::chrono::seconds(60)))
        << label;
    return agent;
}

/// The replies to command `id` that the subscription brings, up to its final one (none when
/// none came within a minute).
std::vector<CommandReply> repliesToTheEnd(e2e::EventPump& subscription, const std::string& id) {
    std::vector<CommandReply> replies;
    simtest::waitUntil(
        [&] {
            auto event = subscription.next(std::chrono::milliseconds(200));
            const auto* kind = event ? event->stringMember("event") : nullptr;
            if (kind && *kind == "command")
                if (CommandReply reply = CommandReply::decode(*event->member("reply"));
                    reply.id == id)
                    replies.push_back(reply);
            return !replies.empty() && replies.back().isFinal();
        },
        std::chrono::seconds(60));
    return replies;
}

/// The agent's record once it holds a prompt.
e2e::ClaudeRecordText recordWithAPrompt(e2e::System& system, const PanexAgent& agent) {
    e2e::ClaudeRecordText record;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            record = e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), agent));
            return !record.prompts.empty();
        },
        std::chrono::seconds(60)));
    return record;
}

} // namespace afterturne2e

TEST(AfterTurnEndToEnd, MessagesWaitForQuestionsPlansAndPermissionsAndArriveWhole) {
    using namespace afterturne2e;
    std::vector<Case> cases;
    for (bool review : {true, false}) {
        const std::string road = review ? "-review" : "-plain";
        cases.push_back({"asker" + road, "question.json", AttentionKind::question, "Postgres",
                         "Going with Postgres.", review});
        cases.push_back({"planner" + road, "plan.json", AttentionKind::plan,
                         "Yes, and manually approve edits",
                         "Plan approved (Yes, and manually approve edits)", review});
        cases.push_back({"cleaner" + road, "permission.json", AttentionKind::permission, "Yes",
                         "The tree is clean and configured again.", review});
    }
    std::vector<e2e::PaneSpec> panes;
    for (const Case& c : cases)
        panes.push_back(e2e::agentPane(c.label, simtest::scenario(c.scenario)));
    e2e::System system(panes, 4, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump subscription(client.subscribe(std::nullopt));

    // Every agent waits with its item, in a session of its own.
    std::map<std::string, PanexAgent> agents;
    std::map<std::string, AttentionItem> items;
    MachineSnapshot snapshot;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            snapshot = client.snapshot();
            agents = e2e::agentsByLabel(snapshot);
            items.clear();
            for (const Case& c : cases) {
                auto agent = agents.find(c.label);
                if (agent == agents.end() || !agent->second.sessionID)
                    return false;
                const AttentionItem* item = itemOf(snapshot, agent->second.paneID);
                if (!item || item->kind != c.kind)
                    return false;
                items.emplace(c.label, *item);
            }
            return true;
        },
        std::chrono::seconds(90)))
        << snapshot.encode().serialized();

    // The messages, sent while the waits stand.
    std::map<std::string, std::string> labelOf;
    for (const Case& c : cases) {
        const PanexAgent& agent = agents.at(c.label);
        CommandActions::Prompt prompt;
        prompt.pane = agent.paneID;
        prompt.text = messageFor(c.label);
        prompt.mode = SendMode::afterTurn;
        Command command{"message-" + c.label, prompt, std::nullopt};
        if (c.review)
            command.expectedReviewTarget =
                ReviewTarget{agent.paneID, *agent.sessionID, agent.agent};
        labelOf[command.id] = c.label;
        subscription.send("command", command.encode());
    }

    // Each is held, and nothing was typed into the pane on its account.
    std::map<std::string, std::vector<CommandReply>> replies;
    auto take = [&](std::chrono::milliseconds patience) {
        auto event = subscription.next(patience);
        ASSERT_FALSE(subscription.ended()) << "the daemon ended the subscription";
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (!kind || *kind != "command")
            return;
        CommandReply reply = CommandReply::decode(*event->member("reply"));
        if (!labelOf.contains(reply.id))
            return;
        const std::string& label = labelOf.at(reply.id);
        if (replies[label].empty()) {
            EXPECT_EQ(reply.status, CommandReply::Status::held)
                << label << ": " << reply.encode().serialized();
            EXPECT_EQ(system.keysReadBy(agents.at(label).paneID), "") << label;
        }
        replies[label].push_back(reply);
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (replies.size() < cases.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << replies.size() << " of " << cases.size() << " messages answered";
        take(std::chrono::milliseconds(500));
        if (HasFatalFailure())
            return;
    }
    // The waits are still the user's to answer.
    snapshot = client.snapshot();
    for (const Case& c : cases) {
        const AttentionItem* item = itemOf(snapshot, agents.at(c.label).paneID);
        ASSERT_NE(item, nullptr) << c.label << " left the queue";
        EXPECT_EQ(item->fingerprint, items.at(c.label).fingerprint) << c.label;
    }

    // The user answers each wait. A menu read again before it caught up with the keys is refused
    // ("Review it before answering") and answered again.
    std::map<std::string, int> attempts;
    std::set<std::string> applied;
    std::map<std::string, std::string> answerLabel;
    auto answer = [&](const Case& c) {
        Command command =
            e2e::answerCommand("answer-" + c.label + "-" + std::to_string(++attempts[c.label]),
                               items.at(c.label), c.choice);
        answerLabel[command.id] = c.label;
        subscription.send("command", command.encode());
    };
    for (const Case& c : cases)
        answer(c);
    auto finalMessages = [&] {
        std::size_t n = 0;
        for (const auto& [label, list] : replies)
            n += !list.empty() && list.back().isFinal() ? 1 : 0;
        return n;
    };
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (applied.size() < cases.size() || finalMessages() < cases.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << applied.size() << " answers applied, " << finalMessages() << " messages delivered";
        auto event = subscription.next(std::chrono::milliseconds(500));
        ASSERT_FALSE(subscription.ended());
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (!kind || *kind != "command")
            continue;
        CommandReply reply = CommandReply::decode(*event->member("reply"));
        if (labelOf.contains(reply.id)) {
            replies[labelOf.at(reply.id)].push_back(reply);
            continue;
        }
        if (!answerLabel.contains(reply.id) || !reply.isFinal())
            continue;
        const std::string& label = answerLabel.at(reply.id);
        ASSERT_TRUE(reply.result) << event->serialized();
        AnswerOutcome outcome = AnswerOutcome::decode(*reply.result);
        auto* failed = std::get_if<AnswerOutcome::Failed>(&outcome.value);
        if (failed && failed->reason.find("Review it before answering") != std::string::npos &&
            attempts[label] < 3) {
            for (const Case& c : cases)
                if (c.label == label)
                    answer(c);
            continue;
        }
        EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Applied>(outcome.value))
            << label << ": " << reply.result->serialized();
        applied.insert(label);
    }

    for (const Case& c : cases) {
        const CommandReply& last = replies.at(c.label).back();
        EXPECT_TRUE(last.status == CommandReply::Status::done ||
                    last.status == CommandReply::Status::queued)
            << c.label << ": " << last.encode().serialized();
        // The agent went on with the user's answer, then took the message as a prompt of its
        // own with every line as sent.
        const PanexAgent& agent = agents.at(c.label);
        e2e::ClaudeRecordText record;
        std::string text;
        EXPECT_TRUE(simtest::waitUntil(
            [&] {
                text = e2e::readFile(e2e::recordOf(system.recordsHome(), agent));
                record = e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), agent));
                return text.find(c.goesOn) != std::string::npos && record.prompts.size() >= 2;
            },
            std::chrono::seconds(60)))
            << c.label << ":\n"
            << text;
        ASSERT_EQ(record.prompts.size(), 2u) << c.label << ":\n" << text;
        EXPECT_EQ(record.prompts[1], messageFor(c.label)) << c.label;
        EXPECT_EQ(text.find(c.goesOn), text.rfind(c.goesOn)) << c.label;
        for (const e2e::ToolCall& call : record.calls)
            for (const std::string& result : call.results)
                EXPECT_EQ(result.find("Notes for"), std::string::npos)
                    << c.label << ": the message became the answer of " << call.name;
    }
    for (const char* fault : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
        EXPECT_EQ(system.daemon().log().find(fault), std::string::npos) << system.daemon().log();
}

namespace afterturne2e {

/// One message for the prompt line, sent in `mode`, to an agent that starts over asking.
void startsOverAsking(SendMode mode) {
    e2e::Scratch own;
    const std::string scenario = own.path() + "/starter.json";
    e2e::writeFile(scenario,
                   R"({"agent":"claude","title":"Notes","start_lag":1.5,"steps":[)"
                   R"({"do":"permission","name":"Bash","input":{"command":"rm -rf build"},)"
                   R"("result":"removed"},{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("starter", scenario)}, 1, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump subscription(client.subscribe(std::nullopt));

    // Sent the moment tolvand knows the agent at rest.
    const PanexAgent agent = agentOnceIt(client, "starter", panex::AgentStatus::Case::idle);
    ASSERT_FALSE(agent.paneID.empty());
    const std::string text = "tidy the notes";
    CommandActions::Prompt prompt;
    prompt.pane = agent.paneID;
    prompt.text = text;
    prompt.mode = mode;
    prompt.forPrompt = true;
    subscription.send("command", Command{"kept-message", prompt, std::nullopt}.encode());

    std::vector<CommandReply> replies;
    auto take = [&] {
        auto event = subscription.next(std::chrono::milliseconds(200));
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (kind && *kind == "command")
            if (CommandReply reply = CommandReply::decode(*event->member("reply"));
                reply.id == "kept-message")
                replies.push_back(reply);
    };
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            take();
            return !replies.empty();
        },
        std::chrono::seconds(60)))
        << system.daemon().log();
    EXPECT_EQ(replies.front().status, CommandReply::Status::held)
        << replies.front().encode().serialized();
    // Nothing of it went to the pane, read or not.
    EXPECT_EQ(system.keysTypedInto(agent.paneID), "") << "typed into the permission";
    std::optional<AttentionItem> permission;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            for (const AttentionItem& item : client.snapshot().queue)
                if (item.fingerprint.paneID == agent.paneID &&
                    item.kind == AttentionKind::permission)
                    permission = item;
            return permission.has_value();
        },
        std::chrono::seconds(60)))
        << "the permission was answered: " << system.keysReadBy(agent.paneID);

    Command answer = e2e::answerCommand("answer", *permission,
                                        "No, and tell Claude what to do differently (esc)");
    subscription.send("command", answer.encode());
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            take();
            return !replies.empty() && replies.back().isFinal();
        },
        std::chrono::seconds(60)))
        << system.daemon().log();
    const e2e::ClaudeRecordText record = afterturne2e::recordWithAPrompt(system, agent);
    EXPECT_EQ(record.prompts, std::vector<std::string>{text});
    ASSERT_EQ(record.calls.size(), 1u);
    ASSERT_EQ(record.calls[0].results.size(), 1u);
    EXPECT_NE(record.calls[0].results[0].find("doesn't want to proceed"), std::string::npos)
        << "the permission was approved: " << record.calls[0].results[0];
}

} // namespace afterturne2e

// A message written for the agent's prompt line (kept while its machine was away) meets the agent
// as it starts over: the agent tells it rests a moment before it draws anything, and what it draws
// first is the permission it asks again. Typed on that word, the message's keys would wait in the
// terminal for the permission, whose Enter approves it. The message waits untyped until the user
// answered the permission, then reaches the prompt box once: sent for after the turn, and sent
// now as the composer sends it (the agent's wait holds it all the same).
TEST(AfterTurnEndToEnd, AMessageForThePromptWaitsForTheBoxOfAnAgentThatStartsOverAsking) {
    for (const SendMode mode : {SendMode::afterTurn, SendMode::steerNow}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        afterturne2e::startsOverAsking(mode);
        if (HasFatalFailure())
            return;
    }
}

// An agent of a kind whose prompt box tolvand cannot read (Grok's) tells only by its status that
// it rests: a message for its prompt line goes to it at once, as it did before the box was looked
// for, and does not first wait out the bounded look for a box nothing reads (seconds per message,
// the pane's other commands queued behind it).
TEST(AfterTurnEndToEnd, AMessageForThePromptOfAnAgentWhoseBoxIsNotReadGoesAtOnce) {
    e2e::Scratch own;
    const std::string scenario = own.path() + "/grok.json";
    e2e::writeFile(scenario, R"({"agent":"grok","title":"Notes","steps":[{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("grokker", scenario)}, 1, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump subscription(client.subscribe(std::nullopt));

    const PanexAgent agent =
        afterturne2e::agentOnceIt(client, "grokker", panex::AgentStatus::Case::idle, false);
    ASSERT_EQ(agent.agent, "grok");
    const std::string text = "tidy the notes";
    CommandActions::Prompt prompt;
    prompt.pane = agent.paneID;
    prompt.text = text;
    prompt.mode = SendMode::afterTurn;
    prompt.forPrompt = true;
    const auto sent = std::chrono::steady_clock::now();
    subscription.send("command", Command{"grok-message", prompt, std::nullopt}.encode());

    const std::vector<CommandReply> replies =
        afterturne2e::repliesToTheEnd(subscription, "grok-message");
    ASSERT_TRUE(!replies.empty() && replies.back().isFinal()) << system.daemon().log();
    const std::optional<CommandReply> final = replies.back();
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(final->status, CommandReply::Status::done) << final->encode().serialized();
    // The look for a box lasts 5 s: a message that waited it out took at least that.
    EXPECT_LT(took, std::chrono::seconds(5))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return system.keysTypedInto(agent.paneID).find(text) != std::string::npos; },
        std::chrono::seconds(30)))
        << system.keysTypedInto(agent.paneID);
}

// A message for after the turn whose draft the app typed into the working agent's prompt box as
// the user wrote it: held until the turn ends, it takes its text out of the box as it is held,
// and reaches the agent once, not after the words still standing in its box.
TEST(AfterTurnEndToEnd, AMessageTypedIntoAWorkingAgentsBoxLeavesTheBoxAsItWaitsAndArrivesOnce) {
    e2e::Scratch own;
    const std::string scenario = own.path() + "/worker.json";
    e2e::writeFile(scenario, R"({"agent":"claude","title":"Notes","steps":[)"
                             R"({"do":"work","seconds":8,"activity":"Reading"},{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("worker", scenario)}, 1, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump subscription(client.subscribe(std::nullopt));

    const PanexAgent agent =
        afterturne2e::agentOnceIt(client, "worker", panex::AgentStatus::Case::working);
    ASSERT_FALSE(agent.paneID.empty());
    // The draft as the app types it into the box while the user writes.
    const std::string text = "tidy the notes";
    system.sim().call("pane.send_text",
                      panex::PanexJSON::object({{"pane_id", agent.paneID}, {"text", text}}));
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return system.keysReadBy(agent.paneID).find(text) != std::string::npos; },
        std::chrono::seconds(30)));
    CommandActions::Prompt prompt;
    prompt.pane = agent.paneID;
    prompt.text = text;
    prompt.typed = text;
    prompt.mode = SendMode::afterTurn;
    prompt.forPrompt = true;
    subscription.send("command", Command{"typed-message", prompt, std::nullopt}.encode());

    const std::vector<CommandReply> replies =
        afterturne2e::repliesToTheEnd(subscription, "typed-message");
    ASSERT_TRUE(!replies.empty() && replies.back().isFinal()) << system.daemon().log();
    EXPECT_EQ(replies.front().status, CommandReply::Status::held)
        << replies.front().encode().serialized();
    const e2e::ClaudeRecordText record = afterturne2e::recordWithAPrompt(system, agent);
    EXPECT_EQ(record.prompts, std::vector<std::string>{text});
}
