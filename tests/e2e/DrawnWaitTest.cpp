// A blocked agent's wait told once: an agent tells the multiplexer it is blocked a moment before
// its menu is on its screen, and a client must hear of the menu's wait alone, not of a bare
// "blocked" first and of the menu after it (two notifications for one wait). An agent that stays
// blocked with no menu for longer is still told as blocked. An agent that records the answer to
// its question a moment before it tells it works again is not told as blocked in between.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace tolvan;
using Clock = std::chrono::steady_clock;

namespace {

/// A Codex agent that waits for a prompt, works a moment and asks to run a command, its
/// approval menu drawn `lag` seconds after it tells it is blocked.
std::string lateMenuScenario(double lag) {
    return R"({"agent": "codex", "title": "Late menu", "steps": [
        {"do": "prompt"},
        {"do": "work", "seconds": 0.5},
        {"do": "command", "command": "make check", "approve": true, "menu_lag": )" +
           std::to_string(lag) + R"(, "output": "ok"}]})";
}

bool isWait(const AttentionItem& item) {
    return item.kind != AttentionKind::finished && item.kind != AttentionKind::error;
}

bool showsMenu(const AttentionItem& item) {
    return std::find(item.choices.begin(), item.choices.end(), "Yes, proceed") !=
           item.choices.end();
}

} // namespace

TEST(DrawnWait, AMenuDrawnAfterItsStatusIsOneWait) {
    struct Case {
        std::string label;
        double lag;
        /// Whether a bare "blocked" is told before the menu: only when the menu takes longer
        /// than an agent takes to draw one.
        bool bareFirst;
    };
    const std::vector<Case> cases{{"soon", 0.6, false}, {"late", 8, true}};
    e2e::Scratch scenarios;
    std::vector<e2e::PaneSpec> panes;
    for (const Case& c : cases) {
        const std::string path = scenarios.path() + "/" + c.label + ".json";
        e2e::writeFile(path, lateMenuScenario(c.lag));
        panes.push_back(e2e::agentPane(c.label, path));
    }
    // One pane per tab: every agent gets the whole screen.
    e2e::System system(panes, 1, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    std::map<std::string, PanexAgent> agents;
    ASSERT_TRUE(simtest::waitUntil([&] {
        agents = e2e::agentsByLabel(client.snapshot());
        return std::all_of(cases.begin(), cases.end(), [&](const Case& c) {
            auto found = agents.find(c.label);
            return found != agents.end() &&
                   found->second.status.kind == panex::AgentStatus::Case::idle;
        });
    })) << "the agents never waited at their prompts";
    e2e::EventPump pump(client.subscribe(std::nullopt));

    for (const Case& c : cases)
        system.sim().call(
            "pane.send_text",
            panex::PanexJSON::object({{"pane_id", agents[c.label].paneID}, {"text", "go\r"}}));

    // Every wait each pane's lines told, in the order they were first told, until every pane
    // shows its menu's wait.
    std::map<std::string, std::vector<AttentionItem>> told;
    std::map<std::string, bool> menuShown;
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    while (Clock::now() < deadline && menuShown.size() < cases.size()) {
        auto event = pump.next(std::chrono::milliseconds(500));
        if (!event || !event->stringMember("event") || *event->stringMember("event") != "snapshot")
            continue;
        const MachineSnapshot line = MachineSnapshot::decode(*event->member("snapshot"));
        for (const Case& c : cases) {
            const std::string& pane = agents[c.label].paneID;
            for (const AttentionItem& item : line.queue) {
                if (item.fingerprint.paneID != pane || !isWait(item))
                    continue;
                std::vector<AttentionItem>& waits = told[c.label];
                if (std::none_of(waits.begin(), waits.end(), [&](const AttentionItem& known) {
                        return known.fingerprint == item.fingerprint;
                    }))
                    waits.push_back(item);
                if (showsMenu(item))
                    menuShown[c.label] = true;
            }
        }
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(menuShown[c.label]) << c.label << ": the menu's wait was never told";
        const std::vector<AttentionItem>& waits = told[c.label];
        std::vector<std::string> kinds;
        for (const AttentionItem& item : waits)
            kinds.push_back(item.fingerprint.description());
        if (c.bareFirst) {
            ASSERT_EQ(waits.size(), 2u) << c.label << ": " << testing::PrintToString(kinds);
            EXPECT_EQ(waits[0].kind, AttentionKind::blocked) << c.label;
            EXPECT_TRUE(waits[0].choices.empty()) << c.label;
            EXPECT_TRUE(showsMenu(waits[1])) << c.label;
        } else {
            ASSERT_EQ(waits.size(), 1u) << c.label << ": " << testing::PrintToString(kinds);
            EXPECT_TRUE(showsMenu(waits[0])) << c.label;
        }
    }
}

TEST(DrawnWait, AQuestionAnsweredInTheRecordBeforeTheStatusMovesIsNotToldAgain) {
    e2e::Scratch scenarios;
    const std::string path = scenarios.path() + "/late-status.json";
    // The answer is recorded three seconds before the agent tells it works again, its menu
    // still drawn all the while.
    e2e::writeFile(path, R"({"agent": "claude", "title": "Late status", "steps": [
        {"do": "user", "text": "Add persistence to the notes service"},
        {"do": "work", "seconds": 0.5},
        {"do": "ask", "status_lag": 3, "questions": [{"header": "Database",
          "question": "Which database should the notes service use?",
          "options": [{"label": "SQLite", "description": "One file next to the service"},
                      {"label": "Postgres", "description": "A server the team already runs"}]}]},
        {"do": "work", "seconds": 0.5},
        {"do": "say", "text": "Going with {answer}."},
        {"do": "finish"}]})");
    e2e::System system({e2e::agentPane("asker", path)}, 1, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump pump(client.subscribe(std::nullopt));

    // Every wait the pane's lines told, in the order they were first told, and whether its
    // turn's end came after the answer.
    std::string pane;
    std::vector<AttentionItem> told;
    bool answered = false;
    bool finished = false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && !finished) {
        auto event = pump.next(std::chrono::milliseconds(500));
        if (!event || !event->stringMember("event") || *event->stringMember("event") != "snapshot")
            continue;
        const MachineSnapshot line = MachineSnapshot::decode(*event->member("snapshot"));
        if (pane.empty()) {
            auto agents = e2e::agentsByLabel(line);
            if (auto found = agents.find("asker"); found != agents.end())
                pane = found->second.paneID;
        }
        for (const AttentionItem& item : line.queue) {
            if (pane.empty() || item.fingerprint.paneID != pane)
                continue;
            if (item.kind == AttentionKind::finished && answered)
                finished = true;
            if (!isWait(item) ||
                std::any_of(told.begin(), told.end(), [&](const AttentionItem& known) {
                    return known.fingerprint == item.fingerprint;
                }))
                continue;
            told.push_back(item);
            // The user answers in the pane itself, with the first choice.
            if (item.kind == AttentionKind::question && !answered) {
                system.sim().call("pane.send_text",
                                  panex::PanexJSON::object({{"pane_id", pane}, {"text", "1\r"}}));
                answered = true;
            }
        }
    }
    std::vector<std::string> kinds;
    for (const AttentionItem& item : told)
        kinds.push_back(item.fingerprint.description() + " " + item.screenQuestion.value_or(""));
    ASSERT_TRUE(finished) << "the turn never ended after the answer: "
                          << testing::PrintToString(kinds);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(kinds);
    EXPECT_EQ(told[0].kind, AttentionKind::question);
    // The user's own answer, and nothing else.
    EXPECT_EQ(system.keysTypedInto(pane), "1\r");
}

TEST(DrawnWait, ABlockOnAPromptOfItsOwnAfterAnAnswerIsTold) {
    e2e::Scratch scenarios;
    const std::string path = scenarios.path() + "/own-prompt.json";
    // After the answer the agent works a moment and blocks on a prompt that is no menu: its
    // record still ends in the answer.
    e2e::writeFile(path, R"js({"agent": "claude", "title": "Own prompt", "steps": [
        {"do": "user", "text": "Add persistence to the notes service"},
        {"do": "work", "seconds": 0.5},
        {"do": "ask", "questions": [{"header": "Database",
          "question": "Which database should the notes service use?",
          "options": [{"label": "SQLite", "description": "One file next to the service"},
                      {"label": "Postgres", "description": "A server the team already runs"}]}]},
        {"do": "work", "seconds": 0.5},
        {"do": "confirm", "text": "Apply the migration to notes.db now? (y/n)"},
        {"do": "say", "text": "Migrated."},
        {"do": "finish"}]})js");
    e2e::System system({e2e::agentPane("confirmer", path)}, 1, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump pump(client.subscribe(std::nullopt));

    std::string pane;
    std::vector<AttentionItem> told;
    bool answered = false, confirmed = false, finished = false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && !finished) {
        auto event = pump.next(std::chrono::milliseconds(500));
        if (!event || !event->stringMember("event") || *event->stringMember("event") != "snapshot")
            continue;
        const MachineSnapshot line = MachineSnapshot::decode(*event->member("snapshot"));
        if (pane.empty()) {
            auto agents = e2e::agentsByLabel(line);
            if (auto found = agents.find("confirmer"); found != agents.end())
                pane = found->second.paneID;
        }
        for (const AttentionItem& item : line.queue) {
            if (pane.empty() || item.fingerprint.paneID != pane)
                continue;
            if (item.kind == AttentionKind::finished && confirmed)
                finished = true;
            if (!isWait(item) ||
                std::any_of(told.begin(), told.end(), [&](const AttentionItem& known) {
                    return known.fingerprint == item.fingerprint;
                }))
                continue;
            told.push_back(item);
            if (item.kind == AttentionKind::question && !answered) {
                system.sim().call("pane.send_text",
                                  panex::PanexJSON::object({{"pane_id", pane}, {"text", "1\r"}}));
                answered = true;
            } else if (item.kind == AttentionKind::blocked && answered && !confirmed) {
                // The user sees the agent blocked and answers its prompt in the pane.
                system.sim().call("pane.send_text",
                                  panex::PanexJSON::object({{"pane_id", pane}, {"text", "y"}}));
                confirmed = true;
            }
        }
    }
    std::vector<std::string> kinds;
    for (const AttentionItem& item : told)
        kinds.push_back(item.fingerprint.description());
    ASSERT_TRUE(confirmed) << "the block on the agent's own prompt was never told: "
                           << testing::PrintToString(kinds);
    EXPECT_TRUE(finished) << "the turn never ended after the prompt was answered";
    ASSERT_EQ(told.size(), 2u) << testing::PrintToString(kinds);
    EXPECT_EQ(told[0].kind, AttentionKind::question);
    EXPECT_EQ(told[1].kind, AttentionKind::blocked);
    EXPECT_EQ(system.keysTypedInto(pane), "1\ry");
}
