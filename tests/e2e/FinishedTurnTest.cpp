// A turn that ended with a numbered list on the agent's screen, through the real daemon and the
// stand-in multiplexer: the list is the agent's reply (notes, a plan's steps), not a menu the
// agent waits on, so the finished item offers no choices, also once tolvand starts again and
// first sees the turn's end. A dozen choice bubbles built from such a list filled the agent's
// cell and left its talk no room.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace tolvan;

namespace finishedturne2e {

std::string numberedNotes(int items) {
    std::string text = "Notes of the lamp run:\n\n";
    for (int i = 1; i <= items; ++i)
        text += std::to_string(i) + ". Note " + std::to_string(i) + " says what the run found.\n";
    return text;
}

std::string scenarioOf(const std::string& title, const std::string& steps) {
    return "{\"agent\": \"claude\", \"title\": \"" + title + "\", \"steps\": [" + steps + "]}";
}

std::string sayStep(const std::string& text) {
    return "{\"do\": \"say\", \"text\": " + JSON(text).serialized() + ", \"seconds\": 0.2}";
}

struct TurnEnd {
    std::string label;
    AttentionKind kind;
    /// Lines the agent's screen shows at the turn's end.
    std::vector<std::string> shown;
};

} // namespace finishedturne2e

TEST(FinishedTurnEndToEnd, ANumberedListInTheReplyIsNoChoiceBeforeAndAfterARestart) {
    using namespace finishedturne2e;
    e2e::Scratch scenarios;
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = scenarios.path() + "/" + name;
        e2e::writeFile(path, text);
        return path;
    };
    const std::string prompt = "{\"do\": \"user\", \"text\": \"Sum up the lamp run\"}, "
                               "{\"do\": \"work\", \"seconds\": 0.3}, ";
    const std::string noted =
        write("noted.json", scenarioOf("Notes", prompt + sayStep(numberedNotes(12)) + ", " +
                                                    "{\"do\": \"finish\"}"));
    const std::string failed = write(
        "failed.json", scenarioOf("Notes then an error", prompt + sayStep(numberedNotes(6)) + ", " +
                                                             "{\"do\": \"error\", \"message\": "
                                                             "\"API Error: 529 overloaded\"}"));
    // Numbered notes, then a plan with numbered steps, approved (by the queue tool below), and a
    // short reply after.
    const std::string planned = write(
        "planned.json",
        scenarioOf("Plan", prompt + sayStep(numberedNotes(4)) + ", " +
                               "{\"do\": \"plan\", \"plan\": \"# Load the dusk block\\n\\n1. Read "
                               "the night survey\\n2. Sort the blocks by their hour\\n3. Load the "
                               "dusk block first\"}, " +
                               sayStep("Plan approved; loading the dusk block.") + ", " +
                               "{\"do\": \"finish\"}"));
    const std::vector<TurnEnd> cases{
        {"noted", AttentionKind::finished, {"12. Note 12 says what the run found."}},
        {"failed", AttentionKind::error, {"6. Note 6 says what the run found."}},
        {"planned",
         AttentionKind::finished,
         {"4. Note 4 says what the run found.", "Plan approved; loading the dusk block."}},
    };
    e2e::System system({e2e::agentPane("noted", noted), e2e::agentPane("failed", failed),
                        e2e::agentPane("planned", planned)},
                       4, 1);
    system.daemon().start();
    simtest::Reaper tool{simtest::spawnProcess(
        {TOLVAN_QUEUE_BIN, "--socket", system.daemon().socket(), "--answer"}, {})};

    for (const char* run : {"first seen by a running tolvand", "after tolvand started again"}) {
        SCOPED_TRACE(run);
        DaemonClient client(system.daemon().socket());
        MachineSnapshot snapshot;
        std::map<std::string, const AttentionItem*> items;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                snapshot = client.snapshot();
                items.clear();
                for (const auto& [label, agent] : e2e::agentsByLabel(snapshot))
                    for (const AttentionItem& item : snapshot.queue)
                        if (item.fingerprint.paneID == agent.paneID)
                            items[label] = &item;
                for (const TurnEnd& c : cases) {
                    auto found = items.find(c.label);
                    if (found == items.end() || found->second->kind != c.kind ||
                        !found->second->card.screenTail)
                        return false;
                    for (const std::string& line : c.shown)
                        if (found->second->card.screenTail->find(line) == std::string::npos)
                            return false;
                }
                return true;
            },
            std::chrono::seconds(90)))
            << snapshot.encode().serialized();
        for (const TurnEnd& c : cases) {
            const AttentionItem& item = *items.at(c.label);
            EXPECT_TRUE(item.choices.empty())
                << c.label << " offers " << item.choices.size() << " choices, the first \""
                << (item.choices.empty() ? "" : item.choices.front()) << "\", over the screen\n"
                << *item.card.screenTail;
        }
        if (std::string(run).starts_with("first")) {
            system.daemon().stop();
            system.daemon().start();
        }
    }
}
