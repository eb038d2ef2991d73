// The app's fleet SIGKILLed at random moments while it answers, against real tolvand and
// panex-sim. A headless fleet program (tests/app/answerer) answers every question it sees through
// its durable outbox; it is killed and started again on the same outbox file, which delivers what
// has no reply yet again with the same identifiers. The daemon's journal makes a second delivery
// a duplicate, and the answer's idempotency key makes a second answer of the same question one
// too: the agents must read one Enter per question, and the choice made for it.
//
// TOLVAN_APP_CRASH_ROUNDS sets the number of kills (12 by default), each while a question is still
// open; TOLVAN_E2E_SEED replays a run (its seed is printed).

#include "app/fleet/KillCampaign.hpp"
#include "core/commands/CommandJournal.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <thread>

using namespace tolvan;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace fleetcrash {

constexpr int askers = 3;

int rounds() {
    return killcampaign::rounds("TOLVAN_APP_CRASH_ROUNDS", 0, 12);
}

/// The headless fleet, its output appended to `log`.
pid_t startAnswerer(const std::string& dir, const e2e::Daemon& daemon, const std::string& log) {
    return killcampaign::startLogged({FLEET_ANSWERER_BIN, dir + "/config.toml",
                                      dir + "/command-outbox.sqlite", daemon.machine(),
                                      daemon.socket()},
                                     log);
}

/// The askers by label once each one's session and record are known (within 60 s): the
/// multiplexer lists an agent as soon as its process runs, before it reports its session, and an
/// asker taken then has no record to count its answers in.
std::map<std::string, PanexAgent> askersOnceKnown(const std::string& socket,
                                                  const std::string& recordsHome) {
    std::map<std::string, PanexAgent> byLabel;
    simtest::waitUntil(
        [&] {
            try {
                DaemonClient client(socket);
                byLabel =
                    e2e::agentsByLabel(MachineSnapshot::decode(client.call("snapshot", {}, 10)));
            } catch (const std::exception&) {
                return false;
            }
            if (byLabel.size() != static_cast<std::size_t>(askers))
                return false;
            for (const auto& [label, agent] : byLabel)
                if (e2e::recordOf(recordsHome, agent).empty())
                    return false;
            return true;
        },
        std::chrono::seconds(60));
    return byLabel;
}

TEST(FleetCrash, EveryAnswerIsTypedOnceWhenTheAppIsKilledWhileAnswering) {
    const std::uint64_t runSeed = killcampaign::seed();
    const int kills = rounds();
    // A fleet answered one or two questions per asker in a life between two kills on a loaded
    // machine, and the askers' own pauses keep a fast one near that: with three times the asked
    // kills in questions the askers are still asking at the last kill.
    const int questionsEach = std::max(8, 3 * kills);
    std::cout << "app crash test: seed " << runSeed << ", " << kills << " kills, " << questionsEach
              << " questions per agent" << std::endl;
    std::mt19937_64 random(runSeed);

    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/asker.json", e2e::askerScenario(questionsEach));
    std::vector<e2e::PaneSpec> panes;
    for (int a = 1; a <= askers; ++a)
        panes.push_back(
            e2e::agentPane("asker" + std::to_string(a), scenarios.path() + "/asker.json"));
    e2e::System system(panes, 2, 4);
    system.daemon().start();
    e2e::writeFile(system.dir() + "/config.toml", "");
    const std::string log = system.dir() + "/answerer.log";

    auto agents = [&] { return askersOnceKnown(system.daemon().socket(), system.recordsHome()); };
    auto resultsOf = [&](const PanexAgent& agent) {
        int results = 0;
        for (const auto& call :
             e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), agent)).calls)
            results += call.results.empty() ? 0 : 1;
        return results;
    };
    std::map<std::string, PanexAgent> byLabel = agents();
    ASSERT_EQ(byLabel.size(), static_cast<std::size_t>(askers));
    auto answered = [&] {
        int results = 0;
        for (const auto& [label, agent] : byLabel)
            results += resultsOf(agent);
        return results;
    };
    auto allAnswered = [&] { return answered() >= askers * questionsEach; };

    // Each kill comes at a random moment of the fleet's life: while it links, while answers are
    // on their way, while replies are recorded. A kill counts only when a question was still open
    // as it came (a fleet killed with nothing left to answer tests only its start); the kills stop
    // at the asked number, or when the askers have no question left, which fails below.
    int killed = 0;
    while (killed < kills) {
        pid_t pid = startAnswerer(system.dir(), system.daemon(), log);
        std::this_thread::sleep_for(
            milliseconds(std::uniform_int_distribution<int>(100, 1500)(random)));
        const bool asking = !allAnswered();
        killcampaign::killAndReap(pid);
        if (!asking)
            break;
        ++killed;
    }
    const int answeredAtLastKill = answered();
    pid_t pid = startAnswerer(system.dir(), system.daemon(), log);
    // What is left after the kills is answered by one fleet; a loaded machine takes its time.
    bool done = simtest::waitUntil(allAnswered, std::chrono::seconds(60 + 3 * questionsEach));
    // The replies of the last answers are recorded before the fleet stops, so its outbox ends
    // empty (a slow machine takes its time).
    bool settled = killcampaign::outboxEmpties(system.dir() + "/command-outbox.sqlite",
                                               std::chrono::seconds(60));
    killcampaign::killAndReap(pid);
    const std::string said = e2e::readFile(log);
    std::cout << "app crash test: " << killed << " of " << kills
              << " kills while the agents asked, " << answeredAtLastKill << " of "
              << askers * questionsEach << " questions answered by the last, "
              << e2e::occurrences(said, "answer ") << " answers sent, "
              << e2e::occurrences(said, "restored 0\n") << " starts with an empty outbox"
              << std::endl;
    EXPECT_EQ(killed, kills) << "the askers ran out of questions before the asked kills (seed "
                             << runSeed << ")";
    ASSERT_TRUE(done) << "seed " << runSeed << "\n" << said;

    for (const auto& [label, agent] : byLabel) {
        e2e::ClaudeRecordText record =
            e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), agent));
        std::string keys = system.keysReadBy(agent.paneID);
        ASSERT_EQ(record.calls.size(), static_cast<std::size_t>(questionsEach)) << label;
        EXPECT_EQ(e2e::occurrences(keys, "\r"), static_cast<std::size_t>(questionsEach))
            << label << ": " << keys << " (seed " << runSeed << ")\n"
            << e2e::readFile(log);
        for (int k = 1; k <= questionsEach; ++k) {
            const e2e::ToolCall& call = record.calls[static_cast<std::size_t>(k - 1)];
            ASSERT_EQ(call.results.size(), 1u) << label << " question " << k;
            EXPECT_NE(call.results[0].find("=\"" + e2e::askerOptionLabel(k % 3, k) + "\""),
                      std::string::npos)
                << label << " question " << k << ": " << call.results[0];
        }
        EXPECT_TRUE(record.prompts.empty()) << label << ": a stray prompt";
    }
    // The outbox still opens after every kill and holds nothing the daemon did not answer.
    CommandJournal outbox(system.dir() + "/command-outbox.sqlite");
    EXPECT_TRUE(settled && outbox.pendingCommands().empty()) << e2e::readFile(log);
}

/// The campaign's number of kills (TOLVAN_KILL_CAMPAIGN_ROUNDS, 12 by default).
int campaignRounds() {
    return killcampaign::rounds("TOLVAN_KILL_CAMPAIGN_ROUNDS", 2, 12);
}

/// What one run of the agents (from the multiplexer's start to its stop) did in one pane.
struct PaneRun {
    std::string record; // the record file of the run's conversation
    std::string keys;   // every byte the pane's agent read in the run
};

TEST(FleetCrash, AnswersStayOnceWhileTheAppAndTolvandAreKilledAndTheAgentsStartOver) {
    // The app's fleet and tolvand SIGKILLed in turn at random moments while answers flow, and now
    // and then the machine's agents start over (the multiplexer restarts; half of the time
    // tolvand with it, as a machine that rebooted): each run of an agent asks its questions from
    // the first again, in a conversation of its own, often at the very places (fingerprints) of
    // the run before. Every question of every run is answered at most once with its own choice;
    // the last run's are all answered; the outbox ends empty.
    const std::uint64_t runSeed = killcampaign::seed();
    const int kills = campaignRounds();
    // Enough that the agents still ask at every kill: a run lasts about a dozen kills, and an
    // agent answers a few questions in a life between two.
    const int questionsEach = 60;
    std::mt19937_64 random(runSeed);
    std::cout << "kill campaign: seed " << runSeed << ", " << kills << " kills" << std::endl;

    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/asker.json", e2e::askerScenario(questionsEach));
    std::vector<e2e::PaneSpec> panes;
    for (int a = 1; a <= askers; ++a)
        panes.push_back(
            e2e::agentPane("asker" + std::to_string(a), scenarios.path() + "/asker.json"));
    e2e::System system(panes, 2, 4);
    e2e::Daemon& daemon = system.daemon();
    daemon.start();
    e2e::writeFile(system.dir() + "/config.toml", "");
    const std::string log = system.dir() + "/answerer.log";

    // The agents of this run, with their conversations told.
    auto agents = [&] { return askersOnceKnown(daemon.socket(), system.recordsHome()); };
    auto answeredIn = [](const std::string& record) {
        int results = 0;
        for (const auto& call : e2e::readClaudeRecord(record).calls)
            results += call.results.empty() ? 0 : 1;
        return results;
    };
    std::vector<std::map<std::string, PaneRun>> runs; // every run that ended, by label
    std::map<std::string, std::size_t> keysSeen;      // pane -> bytes of its log in earlier runs
    std::map<std::string, PanexAgent> present = agents();
    ASSERT_EQ(present.size(), static_cast<std::size_t>(askers));
    auto endRun = [&] {
        std::map<std::string, PaneRun> ended;
        for (const auto& [label, agent] : present) {
            const std::string keys = system.keysReadBy(agent.paneID);
            ended[label] = {e2e::recordOf(system.recordsHome(), agent),
                            keys.substr(std::min(keysSeen[agent.paneID], keys.size()))};
            keysSeen[agent.paneID] = keys.size();
        }
        runs.push_back(std::move(ended));
    };

    int appKills = 0, daemonKills = 0, startsOver = 0, reboots = 0;
    pid_t answerer = startAnswerer(system.dir(), daemon, log);
    for (int round = 1; round <= kills; ++round) {
        std::this_thread::sleep_for(
            milliseconds(std::uniform_int_distribution<int>(100, 1500)(random)));
        // About one round in twelve, and at least once, the agents start over.
        if (round == kills / 2 || std::uniform_int_distribution<int>(0, 11)(random) == 0) {
            if (!daemon.running())
                daemon.start();
            present = agents();
            const bool reboot = std::uniform_int_distribution<int>(0, 1)(random) == 1;
            if (reboot) {
                daemon.kill();
                ++daemonKills;
                ++reboots;
            }
            system.sim().stop();
            endRun();
            system.sim().restart();
            ++startsOver;
            if (reboot)
                daemon.start();
        }
        if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
            killcampaign::killAndReap(answerer);
            ++appKills;
            answerer = startAnswerer(system.dir(), daemon, log);
        } else {
            daemon.kill();
            ++daemonKills;
            daemon.start();
        }
    }

    // The last run is answered to its end, and the replies are recorded.
    present = agents();
    auto lastRunDone = [&] {
        for (const auto& [label, agent] : present)
            if (answeredIn(e2e::recordOf(system.recordsHome(), agent)) < questionsEach)
                return false;
        return true;
    };
    const bool done = simtest::waitUntil(lastRunDone, std::chrono::seconds(90));
    const bool settled = killcampaign::outboxEmpties(system.dir() + "/command-outbox.sqlite",
                                                     std::chrono::seconds(60));
    killcampaign::killAndReap(answerer);
    system.sim().stop();
    endRun();
    const std::string said = e2e::readFile(log);

    int answers = 0, doubled = 0, wrong = 0, readAsStopped = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const bool last = r + 1 == runs.size();
        for (const auto& [label, run] : runs[r]) {
            SCOPED_TRACE(label + " run " + std::to_string(r + 1));
            e2e::ClaudeRecordText record = e2e::readClaudeRecord(run.record);
            int answered = 0;
            for (std::size_t k = 1; k <= record.calls.size(); ++k) {
                const e2e::ToolCall& call = record.calls[k - 1];
                if (call.results.empty())
                    continue;
                ++answered;
                doubled += call.results.size() > 1 ? 1 : 0;
                const int q = static_cast<int>(k);
                const bool right = call.results[0].find("=\"" + e2e::askerOptionLabel(q % 3, q) +
                                                        "\"") != std::string::npos;
                wrong += right ? 0 : 1;
                EXPECT_TRUE(right) << "question " << k << ": " << call.results[0];
                EXPECT_EQ(call.results.size(), 1u) << "question " << k;
            }
            answers += answered;
            EXPECT_TRUE(record.prompts.empty()) << "a stray prompt";
            // One Enter per answered question; a run stopped just after its agent read an answer
            // and before it wrote it down read one more.
            const std::size_t enters = e2e::occurrences(run.keys, "\r");
            readAsStopped += enters == static_cast<std::size_t>(answered) + 1 && !last ? 1 : 0;
            if (last) {
                EXPECT_EQ(answered, questionsEach) << "seed " << runSeed;
                EXPECT_EQ(enters, static_cast<std::size_t>(questionsEach)) << run.keys;
            } else {
                EXPECT_TRUE(enters == static_cast<std::size_t>(answered) ||
                            enters == static_cast<std::size_t>(answered) + 1)
                    << enters << " Enters for " << answered << " answers (seed " << runSeed
                    << "): " << run.keys;
            }
        }
    }
    std::cout << "kill campaign: " << appKills + daemonKills << " kills (" << appKills
              << " of the app, " << daemonKills << " of tolvand), " << startsOver
              << " times the agents started over (" << reboots << " with tolvand), " << runs.size()
              << " runs, " << answers << " questions answered, "
              << e2e::occurrences(said, "answer ") << " answers sent, " << doubled << " doubled, "
              << wrong << " with another choice, " << readAsStopped << " read as the run stopped"
              << std::endl;
    EXPECT_TRUE(done) << "seed " << runSeed << "\n" << said;
    CommandJournal outbox(system.dir() + "/command-outbox.sqlite");
    EXPECT_TRUE(settled && outbox.pendingCommands().empty()) << said;
}

} // namespace fleetcrash
