// Messages kept for a machine that is away, through kills of the app and tolvand and agents that
// start over asking, against real tolvand and panex-sim. A headless fleet (tests/app/answerer's
// fleet_messenger) writes to agents at rest through the composer's own road while their machine
// is away, and answers their waits once it is back; it is SIGKILLed at random moments and started
// again on the same outbox. The agents log every key they take with what they showed as they took
// it (the stand-in's key log), so the test tells exactly what reached the prompt box and what a
// question, a permission or a menu.
//
// TOLVAN_AWAY_CAMPAIGN_ROUNDS sets the number of times the machine goes away (8 by default);
// TOLVAN_E2E_SEED replays a run (its seed is printed).

#include "app/fleet/KillCampaign.hpp"
#include "core/commands/CommandJournal.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

using namespace tolvan;
using std::chrono::milliseconds;

namespace awaycampaign {

int rounds() {
    return killcampaign::rounds("TOLVAN_AWAY_CAMPAIGN_ROUNDS", 1, 8);
}

/// The labels of the agents' panes.
const std::vector<std::string> labels{"north", "south", "west"};

/// A message's text: letters and spaces only, one of its own for every number, so that a digit
/// reaching a wait can only be an answer's.
std::string messageText(int n) {
    std::string word;
    for (int k = n + 26; k > 0; k /= 26)
        word.insert(word.begin(), static_cast<char>('a' + k % 26));
    return "note " + word;
}

/// What an agent does when it starts: rests at its prompt, or first asks (a permission, a
/// question, a question after some work).
std::string scenario(int kind) {
    const std::string question =
        R"({"do":"ask","questions":[{"header":"Way","question":"Which way?","options":[)"
        R"({"label":"Left","description":""},{"label":"Right","description":""},)"
        R"({"label":"Middle","description":""}]}]})";
    std::string steps;
    switch (kind) {
    case 1:
        steps = R"({"do":"permission","name":"Bash","input":{"command":"rm -rf build"},)"
                R"("result":"removed"},)";
        break;
    case 2:
        steps = question + ",";
        break;
    case 3:
        steps = R"({"do":"work","seconds":0.6,"activity":"Reading"},)" + question + ",";
        break;
    default:
        break;
    }
    return R"({"agent":"claude","title":"Notes","steps":[)" + steps + R"({"do":"finish"}]})";
}

pid_t startMessenger(const std::string& dir, const e2e::Daemon& daemon, const std::string& log) {
    return killcampaign::startLogged({FLEET_MESSENGER_BIN, dir + "/config.toml",
                                      dir + "/command-outbox.sqlite", daemon.machine(),
                                      daemon.socket(), dir + "/orders", log},
                                     log);
}

/// The messenger's process, killed however the test ends: it runs until it is killed, and an
/// assertion that ends the test early would leave it running on after its folder is gone.
struct MessengerProcess {
    pid_t pid = -1;
    MessengerProcess() = default;
    MessengerProcess(const MessengerProcess&) = delete;
    MessengerProcess& operator=(const MessengerProcess&) = delete;
    ~MessengerProcess() { stop(); }
    void stop() {
        if (pid > 0)
            killcampaign::killAndReap(std::exchange(pid, -1));
    }
};

/// One key an agent took, with what it showed then ("" for a line that notes a run's start).
struct TakenKey {
    std::string at;
    std::string key;
    std::string text;
    std::string note;
};

std::vector<TakenKey> keysTaken(const std::string& path) {
    std::vector<TakenKey> out;
    std::istringstream lines(e2e::readFile(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        JSON read = JSON::parse(line);
        auto member = [&](const char* name) {
            const auto* value = read.stringMember(name);
            return value ? value->str() : std::string();
        };
        out.push_back({member("at"), member("key"), member("text"), member("note")});
    }
    return out;
}

bool isWait(const std::string& at) {
    for (const char* wait : {"question", "permission", "plan", "confirm"})
        if (at.rfind(wait, 0) == 0)
            return true;
    return false;
}

/// What a pane's agents took, read from their key log: the prompts entered into their prompt
/// box (at rest, or queued while they worked), and every key of something else that reached a
/// wait. A wait's answer picks its second choice, a digit (or an arrow) and then its Enter: an
/// Enter a wait takes with nothing of an answer before it, and any other text, came from
/// elsewhere.
struct PaneReading {
    std::vector<std::string> entered;
    std::vector<std::string> enteredWorking; // those of them entered while a turn ran
    std::vector<std::string> strays;         // what reached a wait, and where
    std::vector<std::string> sessions;       // each run's, in order
    std::vector<std::string> leftInTheBox;   // text a run ended with, never entered
    int answers = 0;
};

PaneReading readKeys(const std::vector<TakenKey>& keys) {
    PaneReading out;
    std::string box, place;
    bool answering = false, working = false;
    auto endRun = [&] {
        if (!box.empty())
            out.leftInTheBox.push_back(box);
        box.clear();
    };
    for (const TakenKey& key : keys) {
        if (!key.note.empty() || key.at != place) {
            answering = false;
            place = key.note.empty() ? key.at : "";
        }
        if (key.note.rfind("start ", 0) == 0) {
            endRun();
            out.sessions.push_back(key.note.substr(6));
            continue;
        }
        if (!isWait(key.at)) {
            if (key.key == "text") {
                working = working || key.at == "working";
                box += key.text;
            } else if (key.key == "enter" && !box.empty()) {
                out.entered.push_back(box);
                if (working || key.at == "working")
                    out.enteredWorking.push_back(box);
                box.clear();
                working = false;
            }
            continue;
        }
        const bool digit = key.key == "text" && key.text.size() == 1 &&
                           std::isdigit(static_cast<unsigned char>(key.text[0]));
        if (digit || key.key == "up" || key.key == "down") {
            answering = true;
        } else if (key.key == "enter") {
            if (answering)
                ++out.answers;
            else
                out.strays.push_back("an Enter in " + key.at);
            answering = false;
        } else if (key.key == "text") {
            out.strays.push_back("\"" + key.text + "\" in " + key.at);
        }
    }
    endRun();
    return out;
}

/// The record file of the session under the record home ("" when there is none).
std::string recordOfSession(const std::string& recordsHome, const std::string& session) {
    PanexAgent agent;
    agent.sessionID = session;
    return e2e::recordOf(recordsHome, agent);
}

/// Whether the messenger's composer of the pane was once given the message back with why (a
/// draft kept only in the memory of a life that was killed later).
bool givenBackOnce(const std::string& pane, const std::string& text, const std::string& said) {
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  " + pane + " given back | ", 0) == 0 && line.size() >= text.size() + 3 &&
            line.compare(line.size() - text.size() - 3, std::string::npos, " | " + text) == 0)
            return true;
    return false;
}

/// The lines the messenger printed after its last "shown".
std::string lastShown(const std::string& said) {
    const std::size_t at = said.rfind("shown\n");
    if (at == std::string::npos)
        return "";
    std::string rest = said.substr(at + 6);
    std::string out;
    std::istringstream lines(rest);
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        out += line + "\n";
    return out;
}

TEST(FleetAwayCampaign, KeptMessagesReachOnlyThePromptThroughKillsAndAgentsThatStartOverAsking) {
    // Round after round the machine goes away (tolvand killed); the user writes to agents at
    // rest, which is kept; while it is away the app may be killed and started again, and the
    // agents may start over (as on a machine that rebooted), some asking a permission or a
    // question at once; the machine comes back, and the app or tolvand may be killed again while
    // the kept messages go out or wait. No key of a kept message may reach a wait (its text
    // would be the answer, its Enter would pick the highlighted choice); every kept message is
    // typed once into a prompt box, or is still kept and shown; none is typed twice.
    const std::uint64_t runSeed = killcampaign::seed();
    const int awayRounds = rounds();
    std::mt19937_64 random(runSeed);
    std::cout << "away campaign: seed " << runSeed << ", " << awayRounds << " rounds away"
              << std::endl;

    e2e::Scratch scenarios;
    std::vector<e2e::PaneSpec> panes;
    for (const std::string& label : labels) {
        e2e::writeFile(scenarios.path() + "/" + label + ".json", scenario(0));
        panes.push_back(e2e::agentPane(label, scenarios.path() + "/" + label + ".json"));
    }
    e2e::System system(panes, 2, 4);
    e2e::Daemon& daemon = system.daemon();
    daemon.start();
    e2e::writeFile(system.dir() + "/config.toml", "");
    e2e::writeFile(system.dir() + "/orders", "");
    const std::string log = system.dir() + "/messenger.log";
    auto said = [&] { return e2e::readFile(log); };

    std::map<std::string, std::string> paneOf; // label -> pane
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            try {
                DaemonClient client(daemon.socket());
                for (const auto& [label, agent] :
                     e2e::agentsByLabel(MachineSnapshot::decode(client.call("snapshot", {}, 10))))
                    paneOf[label] = agent.paneID;
            } catch (const std::exception&) {
            }
            return paneOf.size() == labels.size();
        },
        std::chrono::seconds(60)));

    MessengerProcess messenger;
    messenger.pid = startMessenger(system.dir(), daemon, log);
    int appKills = 0, daemonKills = 0, restarts = 0, liveRestarts = 0, askingRuns = 0, messages = 0;
    std::vector<std::string> ordered; // every message the user wrote
    // The pane the messenger wrote `text` to ("" when it kept nothing of it).
    auto sentTo = [](const std::string& text, const std::string& said) {
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("sent ", 0) == 0) {
                const std::size_t space = line.find(' ', 5);
                if (space != std::string::npos && line.substr(space + 1) == text)
                    return line.substr(5, space - 5);
            }
        return std::string();
    };
    auto lastMachineLine = [&] {
        const std::string text = said();
        const std::size_t away = text.rfind("machine away\n");
        const std::size_t linked = text.rfind("machine linked\n");
        if (away == std::string::npos)
            return std::string("linked");
        return linked == std::string::npos || away > linked ? std::string("away")
                                                            : std::string("linked");
    };
    auto restartApp = [&] {
        messenger.stop();
        ++appKills;
        messenger.pid = startMessenger(system.dir(), daemon, log);
    };
    // The agents start over, as on a machine that rebooted: each new run rests at its prompt or
    // first asks.
    auto startOver = [&] {
        system.sim().stop();
        for (const std::string& label : labels) {
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            askingRuns += kind == 0 ? 0 : 1;
            e2e::writeFile(scenarios.path() + "/" + label + ".json", scenario(kind));
        }
        system.sim().restart();
        ++restarts;
    };
    auto pause = [&](int from, int to) {
        std::this_thread::sleep_for(
            milliseconds(std::uniform_int_distribution<int>(from, to)(random)));
    };

    // Whether tolvand shows no agent asking (nothing when it cannot be asked).
    auto noneAsks = [&] {
        try {
            DaemonClient client(daemon.socket());
            for (const AttentionItem& item :
                 MachineSnapshot::decode(client.call("snapshot", {}, 10)).queue)
                if (item.kind == AttentionKind::question || item.kind == AttentionKind::permission)
                    return false;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };

    for (int round = 1; round <= awayRounds; ++round) {
        // The machine goes away, at a random moment of what the last round left going on; two
        // times in three once its agents rest, so that the user finds one to write to.
        if (daemon.running() && std::uniform_int_distribution<int>(0, 2)(random) > 0)
            simtest::waitUntil(noneAsks, std::chrono::seconds(15));
        if (daemon.running()) {
            daemon.kill();
            ++daemonKills;
        }
        ASSERT_TRUE(simtest::waitUntil([&] { return lastMachineLine() == "away"; },
                                       std::chrono::seconds(30)))
            << said();
        // The user writes one to three messages to the agents that rest (as the window last showed
        // them: asking nothing); the messages are kept.
        std::string orders;
        std::vector<std::string> texts;
        for (int n = std::uniform_int_distribution<int>(1, 3)(random); n > 0; --n) {
            std::vector<std::string> to = labels;
            std::shuffle(to.begin(), to.end(), random);
            texts.push_back(messageText(messages++));
            ordered.push_back(texts.back());
            for (const std::string& label : to)
                orders += paneOf[label] + " ";
            orders += "\t" + texts.back() + "\n";
        }
        {
            std::ofstream out(system.dir() + "/orders", std::ios::app);
            out << orders;
        }
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                const std::string text = said();
                for (const std::string& sent : texts)
                    if (sentTo(sent, text).empty() &&
                        text.find("not kept " + sent + "\n") == std::string::npos)
                        return false;
                return true;
            },
            std::chrono::seconds(30)))
            << said();
        // While it is away the app may be killed, and the agents may start over, most of them
        // asking at once.
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
            restartApp();
        if (round == 1 || std::uniform_int_distribution<int>(0, 1)(random) == 0) {
            startOver();
            if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
                restartApp();
        }
        // The machine is back; the kept messages go out or wait while the agents ask, and the
        // app or tolvand may be killed at a random moment of that.
        daemon.start();
        pause(200, 2500);
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 3:
            // The agents start over under a running tolvand, which may hold messages for them:
            // each new run tells it is at rest before it asks.
            startOver();
            ++liveRestarts;
            break;
        case 0:
            restartApp();
            break;
        case 1:
            daemon.kill();
            ++daemonKills;
            daemon.start();
            break;
        default:
            break;
        }
        pause(200, 1500);
    }

    // The machine stays back: every wait is answered and the messages kept for the prompt go
    // in; then the outbox ends empty.
    if (!daemon.running())
        daemon.start();
    auto promptsOf = [&](const std::string& pane) {
        return readKeys(keysTaken(system.inputLogDir() + "/" + pane + ".keys")).entered;
    };
    // Every message is entered, or was given back, or went with an agent stopped as it was
    // typed (the multiplexer took it, and no outbox row waits for it).
    auto allTyped = [&] {
        const std::string text = said();
        const std::vector<CommandJournal::Pending> waiting =
            CommandJournal(system.dir() + "/command-outbox.sqlite").pendingCommands();
        for (const std::string& message : ordered) {
            const std::string pane = sentTo(message, text);
            if (pane.empty() || givenBackOnce(pane, message, text))
                continue;
            std::vector<std::string> prompts = promptsOf(pane);
            if (std::find(prompts.begin(), prompts.end(), message) != prompts.end())
                continue;
            const bool kept = std::any_of(waiting.begin(), waiting.end(), [&](const auto& row) {
                const auto* prompt = row.command.action.template as<CommandActions::Prompt>();
                return prompt && prompt->text == message;
            });
            if (kept || liveRestarts == 0 ||
                system.keysTypedInto(pane).find(message) == std::string::npos)
                return false;
        }
        return true;
    };

    const bool typed = simtest::waitUntil(allTyped, std::chrono::seconds(60));
    const bool settled =
        typed && simtest::waitUntil(
                     [&] {
                         return CommandJournal(system.dir() + "/command-outbox.sqlite")
                             .pendingCommands()
                             .empty();
                     },
                     std::chrono::seconds(30));
    messenger.stop();
    daemon.stop();
    system.sim().stop();
    const std::string told = said();
    const std::string shown = lastShown(told);
    std::vector<CommandJournal::Pending> kept =
        CommandJournal(system.dir() + "/command-outbox.sqlite").pendingCommands();

    // What reached each pane, key by key.
    std::map<std::string, PaneReading> readings; // by pane
    int strayCount = 0, answersTyped = 0, intoTurns = 0, leftInBoxes = 0, mangled = 0;
    std::string strays;
    for (const auto& [label, pane] : paneOf) {
        SCOPED_TRACE(label);
        PaneReading& read = readings[pane] =
            readKeys(keysTaken(system.inputLogDir() + "/" + pane + ".keys"));
        strayCount += static_cast<int>(read.strays.size());
        for (const std::string& stray : read.strays)
            strays += label + ": " + stray + "\n";
        answersTyped += read.answers;
        intoTurns += static_cast<int>(read.enteredWorking.size());
        leftInBoxes += static_cast<int>(read.leftInTheBox.size());
        for (const std::string& left : read.leftInTheBox)
            ADD_FAILURE() << "a run ended with \"" << left << "\" in its prompt box";
        for (const std::string& prompt : read.entered)
            if (std::find(ordered.begin(), ordered.end(), prompt) == ordered.end()) {
                ++mangled;
                ADD_FAILURE() << "a prompt no one wrote: \"" << prompt << "\"";
            }
        // What the agents recorded is what they were given: every question of every run
        // answered with the choice made for it, and every prompt one that was entered.
        for (const std::string& session : read.sessions)
            if (std::string record = recordOfSession(system.recordsHome(), session);
                !record.empty()) {
                const e2e::ClaudeRecordText recorded = e2e::readClaudeRecord(record);
                for (const e2e::ToolCall& call : recorded.calls)
                    for (const std::string& result : call.results)
                        if (call.name == "AskUserQuestion")
                            EXPECT_NE(result.find("=\"Right\""), std::string::npos) << result;
                for (const std::string& prompt : recorded.prompts)
                    EXPECT_NE(std::find(read.entered.begin(), read.entered.end(), prompt),
                              read.entered.end())
                        << prompt;
            }
    }

    int sent = 0, notKept = 0, held = 0, typedOnce = 0, stillKept = 0, givenBack = 0, doubled = 0,
        cut = 0, lost = 0;
    for (const std::string& text : ordered) {
        SCOPED_TRACE(text);
        const std::string pane = sentTo(text, told);
        if (pane.empty()) {
            ++notKept;
            continue;
        }
        ++sent;
        // Held by tolvand while its agent asked, as the user was shown.
        held += told.find(pane + " held |  | " + text + "\n") != std::string::npos ? 1 : 0;
        const std::vector<std::string>& entered = readings[pane].entered;
        const auto times = std::count(entered.begin(), entered.end(), text);
        bool inOutbox = false;
        for (const CommandJournal::Pending& row : kept)
            if (const auto* prompt = row.command.action.as<CommandActions::Prompt>())
                inOutbox = inOutbox || prompt->text == text;
        if (times == 1) {
            ++typedOnce;
        } else if (times > 1) {
            ++doubled;
            ADD_FAILURE() << "typed " << times << " times";
        } else if (inOutbox && shown.find(" | " + text + "\n") != std::string::npos) {
            ++stillKept;
        } else if (givenBackOnce(pane, text, told)) {
            ++givenBack;
        } else if (liveRestarts > 0 && system.keysTypedInto(pane).find(text) != std::string::npos) {
            // Typed into the pane as its agent was stopped under a running tolvand: gone with
            // the agent, as on any machine whose agent ends while it is written to.
            ++cut;
        } else {
            ++lost;
            ADD_FAILURE() << "neither typed nor kept and shown (seed " << runSeed << ")";
        }
    }
    std::cout << "away campaign: " << awayRounds << " rounds away, " << appKills + daemonKills
              << " kills (" << appKills << " of the app, " << daemonKills << " of tolvand), "
              << restarts << " times the agents started over (" << liveRestarts
              << " under a running tolvand; " << askingRuns << " runs asking at once); " << sent
              << " messages kept (" << notKept << " more found no agent at rest), " << held
              << " of them held while their agent asked; " << typedOnce
              << " typed once into a prompt (" << intoTurns << " of them while a turn ran), "
              << stillKept << " still kept, " << givenBack << " given back, " << doubled
              << " doubled, " << cut << " gone with an agent stopped as it was typed, " << lost
              << " lost, " << mangled << " prompts no one wrote, " << leftInBoxes
              << " left in a prompt box; " << answersTyped << " answers typed into waits, "
              << strayCount << " strays" << std::endl;
    // What the messenger saw and what tolvand decided for each message, for a failure.
    const std::string story = [&] {
        std::istringstream lines(daemon.log());
        std::string picked = told + "\ntolvand's decisions:\n";
        for (std::string line; std::getline(lines, line);)
            if (line.find(" prompt ") != std::string::npos ||
                line.find(" held ") != std::string::npos)
                picked += line + "\n";
        return picked;
    }();
    EXPECT_EQ(strayCount, 0) << strays << "(seed " << runSeed << ")\n" << story;
    EXPECT_EQ(lost, 0) << "(seed " << runSeed << ")\n" << story;
    // A message still kept is what the user was told of; nothing else is left on its way.
    if (!typed || !settled)
        std::cout << "away campaign: the outbox still holds " << kept.size() << " commands (seed "
                  << runSeed << ")" << std::endl;
    for (const CommandJournal::Pending& row : kept)
        EXPECT_TRUE(row.command.action.as<CommandActions::Prompt>() ||
                    row.command.action.as<CommandActions::Answer>())
            << row.command.encode().serialized();
}

} // namespace awaycampaign
