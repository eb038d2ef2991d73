// Real records against the app's rows: the scripted Claude Code, Codex and pi agents of the
// stand-in multiplexer, and a long generated Claude Code conversation, run under a real tolvand;
// the fleet's feeds keep every agent pane's log, and each log holds exactly the entries the
// daemon's transcript holds, with one row per message entry and every tool entry in exactly one
// tool group: nothing missing, nothing doubled.

#include "app/DaemonFleet.hpp"
#include "app/conversation/ConversationFeeds.hpp"
#include "core/daemon/client/DaemonClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <variant>

using namespace tolvan;

namespace conversationrecords {

std::string writeScenario(const std::string& dir, const std::string& name, const JSON& scenario) {
    std::string path = dir + "/" + name + ".json";
    e2e::writeFile(path, scenario.serialized());
    return path;
}

/// A Claude Code session of `turns` prompts, each answered after a tool call.
JSON longScenario(int turns) {
    JSON::Array steps;
    for (int i = 0; i < turns; ++i) {
        std::string n = std::to_string(i);
        steps.push_back(
            JSON::Object{{"do", "user"}, {"text", "Question " + n + " about the parser"}});
        steps.push_back(JSON::Object{{"do", "tool"},
                                     {"name", "Read"},
                                     {"input", JSON::Object{{"file_path", "src/p" + n + ".cpp"}}},
                                     {"result", "Read " + n + " lines"},
                                     {"seconds", 0}});
        steps.push_back(JSON::Object{
            {"do", "say"},
            {"text", "Answer " + n + ":\n\n```cpp\nint f" + n + "() { return " + n + "; }\n```"}});
    }
    steps.push_back(JSON::Object{{"do", "finish"}});
    return JSON::Object{{"agent", "claude"}, {"title", "A long talk"}, {"steps", steps}};
}

/// How the log's rows fail to match its entries; empty when every message entry has exactly one
/// row of its kind and text and every tool call (a call and its result fold into one step) sits
/// in exactly one tool group.
std::string rowProblems(const ConversationLog& log) {
    std::string problems;
    std::map<std::int64_t, int> messageRows;
    // A call with an identity is one step whatever results fold into it; one without is a step
    // of its own, told apart by its tool and text.
    auto callKey = [](const TranscriptEntry& entry) {
        return entry.toolID ? "id " + *entry.toolID
                            : "text " + entry.toolName.value_or("") + "\x1f" + entry.text;
    };
    std::map<std::string, int> toolRows;
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const ConversationRow& row = log.rows[i];
        std::int64_t start = log.rowStarts[i];
        const SharedString* text = nullptr;
        EntryRole role = EntryRole::system;
        if (const auto* user = std::get_if<ConversationRows::User>(&row)) {
            text = &user->text;
            role = EntryRole::user;
        } else if (const auto* said = std::get_if<ConversationRows::Assistant>(&row)) {
            text = &said->text;
            role = EntryRole::assistant;
        } else if (const auto* tool = std::get_if<ConversationRows::Tool>(&row)) {
            for (const TranscriptEntry& step : tool->group.steps)
                ++toolRows[callKey(step)];
        }
        if (!text)
            continue;
        std::int64_t index = start - log.base;
        if (index < 0 || index >= static_cast<std::int64_t>(log.entries.size())) {
            problems += "row " + std::to_string(i) + " starts outside the entries\n";
            continue;
        }
        const TranscriptEntry& entry = log.entries[static_cast<std::size_t>(index)];
        if (entry.role != role || entry.text != *text)
            problems += "row " + std::to_string(i) + " is not its entry: " + *text + "\n";
        ++messageRows[start];
    }
    std::int64_t firstShown = log.rowStarts.empty() ? log.base : log.rowStarts.front();
    std::map<std::string, int> calls;
    for (std::size_t i = 0; i < log.entries.size(); ++i) {
        const TranscriptEntry& entry = log.entries[i];
        std::int64_t number = log.base + static_cast<std::int64_t>(i);
        if (number < firstShown)
            continue;
        if (entry.role == EntryRole::tool) {
            std::string key = callKey(entry);
            calls[key] = entry.toolID ? 1 : calls[key] + 1;
        }
        bool message = (entry.role == EntryRole::user || entry.role == EntryRole::assistant) &&
                       !entry.text.empty();
        int rows = messageRows.count(number) ? messageRows[number] : 0;
        if (message && rows != 1)
            problems += "entry " + std::to_string(number) + " has " + std::to_string(rows) +
                        " rows: " + entry.text + "\n";
    }
    if (toolRows != calls)
        for (const auto& [call, count] : calls)
            problems += call + ": " + std::to_string(count) + " entries, " +
                        std::to_string(toolRows.count(call) ? toolRows[call] : 0) + " steps\n";
    if (calls.empty())
        problems += "no tool call at all\n";
    return problems;
}

TEST(ConversationRecords, RowsOfRealRecordsMatchTheDaemonsTranscriptEntries) {
    e2e::Scratch scenarios;
    const std::string shipped = std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/";
    JSON codex = JSON::Object{
        {"agent", "codex"},
        {"title", "Notes"},
        {"model", "gpt-5-codex"},
        {"format", "items"},
        {"steps", JSON::Array{JSON::Object{{"do", "user"}, {"text", "List the notes"}},
                              JSON::Object{{"do", "command"},
                                           {"command", "ls notes"},
                                           {"output", "Notes.cpp"},
                                           {"approve", false}},
                              JSON::Object{{"do", "say"}, {"text", "One file: Notes.cpp."}},
                              JSON::Object{{"do", "finish"}}}}};
    JSON pi = JSON::Object{
        {"agent", "pi"},
        {"title", "Summary"},
        {"model", "gpt-5"},
        {"steps", JSON::Array{JSON::Object{{"do", "user"}, {"text", "Summarise the repository"}},
                              JSON::Object{{"do", "tool"},
                                           {"name", "read"},
                                           {"input", JSON::Object{{"path", "README.md"}}},
                                           {"result", "A notes service"},
                                           {"seconds", 0}},
                              JSON::Object{{"do", "say"}, {"text", "It holds a notes service."}},
                              JSON::Object{{"do", "finish"}}}}};
    e2e::System system(
        {e2e::agentPane("claude", shipped + "works-and-finishes.json"),
         e2e::agentPane("codex", writeScenario(scenarios.path(), "codex", codex)),
         e2e::agentPane("pi", writeScenario(scenarios.path(), "pi", pi)),
         e2e::agentPane("long", writeScenario(scenarios.path(), "long", longScenario(180)))},
        8, 4);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    ConversationFeeds::install(linked.fleet);

    std::map<std::string, PanexAgent> agents;
    ASSERT_TRUE(linked.main->runUntil(
        [&] {
            MachineState* state = linked.fleet.machine(linked.name);
            if (!state || !state->snapshot())
                return false;
            agents = e2e::agentsByLabel(*state->snapshot());
            int settled = 0;
            for (const auto& [label, agent] : agents)
                settled += agent.status.kind == panex::AgentStatus::Case::done ||
                           agent.status.kind == panex::AgentStatus::Case::idle;
            return agents.size() == 4 && settled == 4;
        },
        300));

    DaemonClient client(system.daemon().socket());
    for (const auto& [label, shown] : agents) {
        SCOPED_TRACE(label);
        const std::string pane = shown.paneID;
        AgentRef ref{linked.name, pane};
        // What the daemon holds, in the window the app's watch asks for.
        Transcript held;
        auto matches = [&] {
            held = Transcript::decode(client.call(
                "conversation",
                JSON::Object{{"pane", JSON(pane)},
                             {"limit", JSON(static_cast<double>(
                                           linked.fleet.pushes.conversationMaxEntries()))}},
                15));
            const std::optional<ConversationLog>& log = linked.fleet.conversations.box(ref).log;
            if (!log || log->generation != held.generation)
                return false;
            std::int64_t start = held.entryStart.value_or(0);
            std::int64_t end = start + static_cast<std::int64_t>(held.entries.size());
            if (log->base + static_cast<std::int64_t>(log->entries.size()) != end ||
                log->base > start)
                return false;
            for (std::size_t i = 0; i < held.entries.size(); ++i)
                if (!(log->entries[static_cast<std::size_t>(start - log->base) + i] ==
                      held.entries[i]))
                    return false;
            return true;
        };
        ASSERT_TRUE(linked.main->runUntil(matches, 120));
        const ConversationLog& log = *linked.fleet.conversations.box(ref).log;
        EXPECT_GT(log.rows.size(), 2u);
        EXPECT_EQ(rowProblems(log), "");
        EXPECT_FALSE(linked.fleet.conversations.box(ref).loadFailed);
    }
    // The long one was trimmed to the log's capacity, never renumbered.
    AgentRef longRef{linked.name, agents.at("long").paneID};
    const ConversationLog& longLog = *linked.fleet.conversations.box(longRef).log;
    EXPECT_LE(static_cast<std::int64_t>(longLog.entries.size()), longLog.capacity);
}

/// A Claude Code record line of the assistant message `id` whose one text block is `text`.
std::string replyLine(int n, const std::string& id, const std::string& text) {
    return JSON(JSON::Object{
                    {"type", "assistant"},
                    {"uuid", "a" + std::to_string(n)},
                    {"timestamp", "2026-05-01T10:00:" + std::to_string(10 + n) + ".000Z"},
                    {"message", JSON::Object{{"id", id},
                                             {"role", "assistant"},
                                             {"content", JSON::Array{JSON::Object{
                                                             {"type", "text"}, {"text", text}}}}}}})
               .serialized() +
           "\n";
}

// One message written again and again under its id as it grows, as an agent writing a long
// answer does, until a form is longer than all the entry text a held transcript keeps: every
// form is shown in its place, the last one too, where that one left the conversation with no
// entry at all (the app showed an empty pane from then on).
TEST(ConversationRecords, AMessageRewrittenPastTheHeldBytesStillShowsItsNewestForm) {
    JSON talk = JSON::Object{
        {"agent", "claude"},
        {"title", "Numbers"},
        {"steps", JSON::Array{JSON::Object{{"do", "user"}, {"text", "Show me the numbers"}},
                              JSON::Object{{"do", "say"}, {"text", "Here they come."}},
                              JSON::Object{{"do", "finish"}}}}};
    e2e::Scratch scenarios;
    e2e::System system({e2e::agentPane("talk", writeScenario(scenarios.path(), "talk", talk))}, 8);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    ConversationFeeds::install(linked.fleet);
    PanexAgent agent;
    ASSERT_TRUE(linked.main->runUntil(
        [&] {
            MachineState* state = linked.fleet.machine(linked.name);
            if (!state || !state->snapshot())
                return false;
            auto agents = e2e::agentsByLabel(*state->snapshot());
            if (!agents.count("talk"))
                return false;
            agent = agents.at("talk");
            return agent.status.kind == panex::AgentStatus::Case::done ||
                   agent.status.kind == panex::AgentStatus::Case::idle;
        },
        60));
    const std::string record = e2e::recordOf(system.recordsHome(), agent);
    ASSERT_FALSE(record.empty());
    AgentRef ref{linked.name, agent.paneID};
    auto texts = [&] {
        std::vector<std::string> out;
        if (const auto& log = linked.fleet.conversations.box(ref).log)
            for (const TranscriptEntry& entry : log->entries)
                if (entry.role != EntryRole::tool)
                    out.push_back(entry.text.size() > 40
                                      ? entry.text.substr(0, 40) + " (" +
                                            std::to_string(entry.text.size()) + " bytes)"
                                      : std::string(entry.text));
        return out;
    };
    ASSERT_TRUE(linked.main->runUntil(
        [&] {
            std::vector<std::string> shown = texts();
            return std::find(shown.begin(), shown.end(), "Here they come.") != shown.end();
        },
        60));

    // Forms of 2, 9 and 17 MiB, each carrying the one before it on as a message written again
    // as it grows does: the last alone is over the 16 MiB held, so the entries before it go and
    // it stays.
    const std::string row = "\n| row | 1234567 | 89 |";
    std::string text = "The numbers:";
    int n = 0;
    for (std::size_t mib : {2, 9, 17}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        while (text.size() < (mib << 20))
            text += row;
        std::ofstream(record, std::ios::app) << replyLine(++n, "msg_numbers", text);
        const std::string newest =
            text.substr(0, 40) + " (" + std::to_string(text.size()) + " bytes)";
        std::vector<std::string> shown;
        EXPECT_TRUE(linked.main->runUntil(
            [&] {
                shown = texts();
                return !shown.empty() && shown.back() == newest;
            },
            60))
            << ::testing::PrintToString(shown);
        // Only the newest form is held, once.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), newest), 1);
        if (mib < 16) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), "Show me the numbers"), shown.end())
                << ::testing::PrintToString(shown);
            EXPECT_NE(std::find(shown.begin(), shown.end(), "Here they come."), shown.end());
        }
        EXPECT_FALSE(linked.fleet.conversations.box(ref).loadFailed);
    }
    // And the conversation goes on below it: the next prompt and its answer are shown.
    std::ofstream(record, std::ios::app)
        << JSON(JSON::Object{{"type", "user"},
                             {"uuid", "u9"},
                             {"timestamp", "2026-05-01T10:01:00.000Z"},
                             {"message", JSON::Object{{"role", "user"}, {"content", "Thanks"}}}})
                   .serialized() +
               "\n"
        << replyLine(++n, "msg_after", "You are welcome.");
    EXPECT_TRUE(linked.main->runUntil(
        [&] {
            std::vector<std::string> shown = texts();
            return shown.size() >= 2 && shown[shown.size() - 2] == "Thanks" &&
                   shown.back() == "You are welcome.";
        },
        60))
        << ::testing::PrintToString(texts());
    // Two text blocks of one message, each on a line of its own as Claude Code writes them: the
    // conversation shows both.
    std::ofstream(record, std::ios::app)
        << replyLine(++n, "msg_parts", "Part one.") << replyLine(++n, "msg_parts", "Part two.");
    EXPECT_TRUE(linked.main->runUntil(
        [&] {
            std::vector<std::string> shown = texts();
            return shown.size() >= 3 && shown[shown.size() - 3] == "You are welcome." &&
                   shown[shown.size() - 2] == "Part one." && shown.back() == "Part two.";
        },
        60))
        << ::testing::PrintToString(texts());
}

} // namespace conversationrecords
