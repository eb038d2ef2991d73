// A message with a file through the fleet to a scripted agent, against real tolvand and panex-sim:
// the file is uploaded to the daemon's staging area under a safe name, the prompt reaches the
// agent once, and the pending message settles with the daemon's reply.

#include "app/DaemonFleet.hpp"
#include "app/composer/MessagesController.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// A draft's file swapped for a FIFO before the message goes: the upload thread must refuse it
// rather than wait on it for good (its reader would wait for a writer that never comes), and
// the message settles with the refusal.
TEST(MessagesWithDaemon, AnAttachmentSwappedForAFifoIsRefusedWithoutWaitingOnIt) {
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
    const AgentRef pane{linked.name, settled->paneID};

    std::optional<Attachment> file =
        Attachment::fromFile(std::string(3000, 'x'), "notes.txt", scenarios.path() + "/files");
    ASSERT_TRUE(file && file->localPath);
    const std::string path = *file->localPath;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Lets go, after 20 seconds (the refusal takes a moment), whatever waits to read the FIFO,
    // and counts it (a writer's open that does not wait succeeds only while a reader is there),
    // so the test fails rather than hangs.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false; // guarded by mutex
    std::atomic<int> readers{0};
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
            return;
        while (!done) {
            lock.unlock();
            int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ++readers;
                ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lock.lock();
        }
    });

    fleet.prompts.drafts.set(pane, Draft{"read the notes", {*file}});
    MessagesController(fleet).sendMessage(pane, SendMode::afterTurn);
    const bool refused =
        main->runUntil([&] { return fleet.prompts.messageErrors().contains(pane); }, 60);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    watch.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(readers, 0) << "the upload opened the FIFO and waited on it";
    main->runFor(0.5);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(pane.pane), "read the notes"), 0u);
}

} // namespace fleetmessagedaemon
