// A message with a file through the fleet to a scripted agent, against real tolvand and panex-sim:
// the file is uploaded to the daemon's staging area under a safe name, the prompt reaches the
// agent once, and the pending message settles with the daemon's reply.

#include "app/DaemonFleet.hpp"
#include "app/composer/MessagesController.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;

namespace fleetmessagedaemon {

TEST(MessagesWithDaemon, AMessageWithAFileReachesTheAgentOnce) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/prompted.json",
                   R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("prompted", scenarios.path() + "/prompted.json")}, 4, 1);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    std::optional<PanexAgent> settled = linked.settledAgent();
    ASSERT_TRUE(settled);
    const std::optional<AgentRef> pane = AgentRef{linked.name, settled->paneID};

    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, 'x');
    fleet.prompts.drafts.set(
        *pane, Draft{"please look at this", {Attachment::fromInlineData(png, "../../shot")}});
    MessagesController(fleet).sendMessage(*pane, SendMode::afterTurn);
    ASSERT_EQ(fleet.pendingMessages().at(*pane).size(), 1u);
    const std::string id = fleet.pendingMessages().at(*pane)[0].id;
    ASSERT_TRUE(main->runUntil(
        [&] {
            auto list = fleet.pendingMessages().find(*pane);
            return list == fleet.pendingMessages().end() || list->second.empty() ||
                   (list->second[0].status &&
                    *list->second[0].status != CommandReply::Status::held);
        },
        60))
        << (fleet.prompts.messageErrors().contains(*pane) ? fleet.prompts.messageErrors().at(*pane)
                                                          : "");
    EXPECT_FALSE(fleet.prompts.messageErrors().contains(*pane))
        << fleet.prompts.messageErrors().at(*pane);
    EXPECT_TRUE(fleet.outbox().entries.empty());

    ASSERT_TRUE(simtest::waitUntil(
        [&] { return e2e::occurrences(system.keysReadBy(pane->pane), "please look at this") > 0; },
        std::chrono::seconds(30)));
    main->runFor(1);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(pane->pane), "please look at this"), 1u);
    // The staged copy carries the safe name and the type of its bytes, never the path given.
    bool staged = false;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(system.daemon().dataDir()))
        staged = staged || (entry.is_regular_file() &&
                            entry.path().filename().string().find("shot") != std::string::npos &&
                            std::filesystem::file_size(entry.path()) == png.size());
    EXPECT_TRUE(staged);
}

} // namespace fleetmessagedaemon
