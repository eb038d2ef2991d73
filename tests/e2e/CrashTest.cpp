// tolvand killed (SIGKILL) at random moments while answers and prompts are in flight, and started
// again on the same data folder; the client resends what has no reply yet with the same
// identifiers, as the app's outbox does, and answers again only what its user would after a
// "Delivery unknown" reply: what the pane still asks. The agents' own records and the keys they
// read must show every answer and prompt exactly once; the journal and the answer state must
// still open and agree with the replies.
//
// TOLVAN_E2E_CRASH_ROUNDS sets the number of kills (50 by default); TOLVAN_E2E_SEED replays a
// run (its seed is printed).

#include "core/attention/AnswerState.hpp"
#include "core/commands/CommandJournal.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>

using namespace tolvan;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr int askers = 3;
constexpr int questionsEach = 4;
const std::string deliveryUnknown =
    "Delivery unknown. Check the original pane before repeating this action.";

std::uint64_t seedFromEnvironment() {
    if (const char* text = std::getenv("TOLVAN_E2E_SEED"); text && *text)
        return std::strtoull(text, nullptr, 10);
    return std::random_device()();
}

int roundsFromEnvironment() {
    if (const char* text = std::getenv("TOLVAN_E2E_CRASH_ROUNDS"); text && *text)
        return std::max(0, std::atoi(text));
    return 50;
}

/// The question number of a Claude question item ("Alpha 7" ... are its choices).
int questionNumber(const AttentionItem& item) {
    if (item.choices.empty())
        return 0;
    const std::string& first = item.choices.front();
    return std::atoi(first.substr(first.rfind(' ') + 1).c_str());
}

struct Sent {
    Command command;
    std::string pane;
    int question = 0;   // answers: the question number
    std::string prompt; // prompts: the text
};

} // namespace

TEST(CrashEndToEnd, EveryAnswerAndPromptArrivesOnceAcrossKills) {
    const std::uint64_t seed = seedFromEnvironment();
    const int rounds = roundsFromEnvironment();
    std::cout << "crash test: seed " << seed << ", " << rounds << " kills" << std::endl;
    std::mt19937_64 random(seed);

    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/asker.json", e2e::askerScenario(questionsEach));
    e2e::writeFile(scenarios.path() + "/prompted.json",
                   R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
    std::vector<e2e::PaneSpec> panes;
    for (int a = 1; a <= askers; ++a)
        panes.push_back(
            e2e::agentPane("asker" + std::to_string(a), scenarios.path() + "/asker.json"));
    panes.push_back(e2e::agentPane("prompted", scenarios.path() + "/prompted.json"));
    e2e::System system(panes, 8, 1);
    e2e::Daemon& daemon = system.daemon();
    DaemonClient client(daemon.socket());
    const JSON presence = JSON::parse(
        R"({"build":"1","cloudStore":"off","id":"e2e-crash","kind":"mac","links":[],"name":"E2E"})");

    std::map<std::string, Sent> outstanding;                 // sent, no final reply yet
    std::map<std::string, std::map<int, int>> chosen;        // pane -> question -> option
    std::map<std::string, std::set<int>> answered;           // pane -> questions answered
    std::map<std::string, std::vector<CommandReply>> finals; // id -> final replies
    std::map<std::string, std::string> keyOf;                // answer id -> idempotency key
    std::map<std::string, Command> commands;                 // every command sent, by id
    std::vector<std::string> prompts;                        // every prompt text, in order
    bool promptOpen = false;             // the last prompt is not yet seen in the record
    bool promptUnknown = false;          // ... and its delivery is unknown
    Clock::time_point promptUnknownAt{}; // when the "Delivery unknown" reply came
    int nextId = 0;
    int kills = 0;

    std::map<std::string, PanexAgent> agents;
    auto recordOf = [&](const std::string& label) {
        return e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), agents.at(label)));
    };
    auto askersDone = [&] {
        for (int a = 1; a <= askers; ++a) {
            e2e::ClaudeRecordText record = recordOf("asker" + std::to_string(a));
            int results = 0;
            for (const auto& call : record.calls)
                results += call.results.empty() ? 0 : 1;
            if (results < questionsEach)
                return false;
        }
        return true;
    };
    // The prompt's delivery as the user checks it: on the agent's screen (the keys it has read:
    // an agent shows what it reads before it records it) or in its record.
    auto promptArrived = [&](const std::string& text) {
        const PanexAgent& agent = agents.at("prompted");
        std::string read = "\r" + system.keysReadBy(agent.paneID);
        if (read.find("\r" + text + "\r") != std::string::npos)
            return true;
        std::string record = e2e::readFile(e2e::recordOf(system.recordsHome(), agent));
        return record.find(JSON(text).serialized()) != std::string::npos;
    };

    std::optional<MachineSnapshot> latest; // the last snapshot the daemon pushed
    // Sends what the user would now: an answer to each question that waits on a pane with
    // nothing on its way, and the next prompt to the idle agent. Returns whether it sent any.
    auto act = [&](e2e::EventPump& pump, bool last) {
        if (!latest)
            return false;
        bool sentAny = false;
        agents = e2e::agentsByLabel(*latest);
        std::set<std::string> busy;
        for (const auto& [id, sent] : outstanding)
            busy.insert(sent.pane);
        for (const AttentionItem& item : latest->queue) {
            const std::string& pane = item.fingerprint.paneID;
            int k = questionNumber(item);
            if (item.kind != AttentionKind::question || k == 0 || busy.contains(pane) ||
                answered[pane].contains(k))
                continue;
            // A question asked again (after an unknown delivery) gets the same choice, so the
            // app's idempotency key is the same too.
            auto entry =
                chosen[pane].try_emplace(k, std::uniform_int_distribution<int>(0, 2)(random)).first;
            Command command = e2e::answerCommand("a" + std::to_string(++nextId), item,
                                                 e2e::askerOptionLabel(entry->second, k));
            keyOf[command.id] =
                *command.action.as<CommandActions::Answer>()->request.idempotencyKey;
            outstanding[command.id] = Sent{command, pane, k, ""};
            commands.emplace(command.id, command);
            busy.insert(pane);
            pump.send("command", command.encode());
            sentAny = true;
        }
        // One prompt at a time, to the idle agent; an unknown delivery is checked in its record,
        // as the user would, and sent again only when it is not there.
        auto prompted = agents.find("prompted");
        if (prompted == agents.end())
            return sentAny;
        const PanexAgent& agent = prompted->second;
        bool idle = agent.status.kind == panex::AgentStatus::Case::idle ||
                    agent.status.kind == panex::AgentStatus::Case::done;
        if (promptOpen && promptArrived(prompts.back())) {
            promptOpen = false;
            promptUnknown = false;
        }
        std::optional<std::string> text;
        // A user who reads "Delivery unknown" looks at the pane for a moment before typing
        // again: keys typed just before the kill may still wait for the agent to read them, on
        // a loaded machine for longer than tolvand takes to start again.
        if (promptOpen && promptUnknown && idle && !busy.contains(agent.paneID) &&
            Clock::now() - promptUnknownAt >= milliseconds(1500)) {
            text = prompts.back();
        } else if (!promptOpen && !last && idle && !busy.contains(agent.paneID)) {
            std::string record = e2e::readFile(e2e::recordOf(system.recordsHome(), agent));
            if (prompts.empty() || record.find("Noted: " + prompts.back()) != std::string::npos) {
                prompts.push_back("note number " + std::to_string(prompts.size() + 1));
                text = prompts.back();
            }
        }
        if (text) {
            Command command =
                e2e::promptCommand("p" + std::to_string(++nextId), agent.paneID, *text);
            outstanding[command.id] = Sent{command, agent.paneID, 0, *text};
            commands.emplace(command.id, command);
            promptOpen = true;
            promptUnknown = false;
            pump.send("command", command.encode());
            sentAny = true;
        }
        return sentAny;
    };

    const auto started = Clock::now();
    Clock::duration restarting{};
    for (int round = 0; round <= rounds; ++round) {
        const bool last = round == rounds;
        const auto starting = Clock::now();
        ASSERT_NO_THROW(daemon.start()) << "seed " << seed;
        restarting += Clock::now() - starting;
        e2e::EventPump pump(client.subscribe(presence));
        latest.reset(); // act on what this daemon shows, never on the killed one's last word
        for (const auto& [id, sent] : outstanding)
            pump.send("command", sent.command.encode());

        // The kill comes at a random moment after the first command of the round went out (or
        // after the round began, when there was nothing to send).
        const milliseconds delay(std::uniform_int_distribution<int>(0, 400)(random));
        auto killAt = Clock::now() + (last ? milliseconds(120000) : delay);
        bool armed = !outstanding.empty();
        const auto giveUp = Clock::now() + milliseconds(3000);
        bool finished = false;
        while (Clock::now() < killAt && !finished) {
            if (act(pump, last) && !armed && !last) {
                armed = true;
                killAt = Clock::now() + delay;
            }
            if (!armed && !last && Clock::now() >= giveUp)
                break;
            if (last && outstanding.empty() && !promptOpen && askersDone())
                finished = true;
            auto event = pump.next(milliseconds(20));
            if (!event || !event->stringMember("event"))
                continue;
            if (*event->stringMember("event") == "snapshot") {
                latest = MachineSnapshot::decode(*event->member("snapshot"));
                continue;
            }
            if (*event->stringMember("event") != "command")
                continue;
            CommandReply reply = CommandReply::decode(*event->member("reply"));
            if (!reply.isFinal())
                continue;
            finals[reply.id].push_back(reply);
            auto found = outstanding.find(reply.id);
            ASSERT_NE(found, outstanding.end())
                << "a reply for a command with a reply already: " << event->serialized()
                << " (seed " << seed << ")";
            Sent sent = found->second;
            outstanding.erase(found);
            if (reply.status == CommandReply::Status::failed) {
                ASSERT_EQ(reply.error, deliveryUnknown) << "seed " << seed;
                if (!sent.prompt.empty()) {
                    promptUnknown = true;
                    promptUnknownAt = Clock::now();
                }
                continue;
            }
            if (!sent.prompt.empty())
                continue;
            ASSERT_TRUE(reply.result) << event->serialized();
            AnswerOutcome outcome = AnswerOutcome::decode(*reply.result);
            if (outcome.succeeded() || outcome.isUnverified())
                answered[sent.pane].insert(sent.question);
            else if (auto* duplicate = std::get_if<AnswerOutcome::Duplicate>(&outcome.value);
                     duplicate &&
                     (duplicate->first.get().succeeded() || duplicate->first.get().isUnverified()))
                answered[sent.pane].insert(sent.question);
        }
        if (last) {
            ASSERT_TRUE(finished) << "the agents did not get everything (seed " << seed << ")\n"
                                  << daemon.log();
        } else {
            daemon.kill();
            ++kills;
        }
    }
    EXPECT_EQ(kills, rounds);

    // Every question was answered once, with the choice made for it, by the agents' records and
    // by the keys they read: one Enter per question. A kill between the option's digit and the
    // Enter leaves the menu asking with that option selected, so the answer sent again after
    // "Delivery unknown" may select it again; it must never be submitted twice.
    for (int a = 1; a <= askers; ++a) {
        const std::string label = "asker" + std::to_string(a);
        const std::string pane = agents.at(label).paneID;
        e2e::ClaudeRecordText record = recordOf(label);
        ASSERT_EQ(record.calls.size(), static_cast<std::size_t>(questionsEach)) << label;
        std::vector<std::string> submitted;
        std::string keys = system.keysReadBy(pane);
        for (std::size_t at = 0, enter; (enter = keys.find('\r', at)) != std::string::npos;
             at = enter + 1)
            submitted.push_back(keys.substr(at, enter - at));
        EXPECT_EQ(keys.empty() ? '\r' : keys.back(), '\r') << label << ": " << keys;
        ASSERT_EQ(submitted.size(), static_cast<std::size_t>(questionsEach))
            << label << ": " << keys << " (seed " << seed << ")";
        for (int k = 1; k <= questionsEach; ++k) {
            const e2e::ToolCall& call = record.calls[static_cast<std::size_t>(k - 1)];
            int option = chosen[pane].at(k);
            ASSERT_EQ(call.results.size(), 1u)
                << label << " question " << k << " (seed " << seed << ")";
            EXPECT_NE(call.results[0].find("=\"" + e2e::askerOptionLabel(option, k) + "\""),
                      std::string::npos)
                << label << " question " << k << ": " << call.results[0] << " (seed " << seed
                << ")";
            const std::string& selection = submitted[static_cast<std::size_t>(k - 1)];
            EXPECT_TRUE(!selection.empty() && selection.find_first_not_of(
                                                  std::to_string(option + 1)) == std::string::npos)
                << label << " question " << k << ": " << keys << " (seed " << seed << ")";
        }
        EXPECT_EQ(record.prompts.size(), 0u) << label << ": a stray prompt";
    }
    // Every prompt arrived once, in order, and nothing else was typed.
    e2e::ClaudeRecordText prompted = recordOf("prompted");
    EXPECT_EQ(prompted.prompts, prompts) << "seed " << seed;
    std::string promptKeys;
    for (const std::string& text : prompts)
        promptKeys += text + "\r";
    EXPECT_EQ(system.keysReadBy(agents.at("prompted").paneID), promptKeys) << "seed " << seed;

    // The journal and the answer state open cleanly and agree with the replies the client got.
    daemon.stop();
    CommandJournal journal(daemon.journalPath());
    EXPECT_TRUE(journal.heldCommands().empty());
    AnswerState answers(daemon.machine(), daemon.answerStatePath());
    EXPECT_EQ(answers.loadError(), std::nullopt);
    std::size_t unknown = 0;
    for (const auto& [id, replies] : finals) {
        ASSERT_EQ(replies.size(), 1u) << id;
        const CommandReply& reply = replies.front();
        // The journal gives the same reply to anyone who asks again, unknown ones included.
        EXPECT_EQ(journal.receipt(commands.at(id)), reply) << id;
        if (reply.error == deliveryUnknown) {
            ++unknown;
            continue;
        }
        if (auto key = keyOf.find(id); key != keyOf.end()) {
            AnswerOutcome outcome = AnswerOutcome::decode(*reply.result);
            if (outcome.succeeded() || outcome.isUnverified()) {
                EXPECT_TRUE(answers.receipt(key->second)) << id;
            }
        }
    }
    using std::chrono::duration_cast;
    std::cout << "crash test: " << finals.size() << " commands, " << unknown
              << " with an unknown delivery, " << prompts.size() << " prompts; "
              << duration_cast<milliseconds>(Clock::now() - started).count() << " ms in all, "
              << duration_cast<milliseconds>(restarting).count() / (rounds + 1) << " ms per start"
              << std::endl;
    for (const char* fault : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
        EXPECT_EQ(daemon.log().find(fault), std::string::npos) << daemon.log();
}
