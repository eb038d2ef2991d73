// A phone's answer through the cloud store, end to end: a scripted agent on panex-sim asks a
// question, the hub's relay publishes its card, a device on its own connection to the store
// answers it (twice, as a device that lost the first reply would), and the agent reads the
// choice's keys exactly once while the device reads the outcome back by its key.

#include "app/DaemonFleet.hpp"
#include "app/relay/CloudRelay.hpp"
#include "app/relay/RelayRig.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tolvan;

namespace deviceanswerdaemontest {

TEST(DeviceAnswerWithDaemon, AnAnswerThroughTheStoreIsTypedOnce) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/asker.json", e2e::askerScenario(1));
    e2e::System system({e2e::agentPane("asker", scenarios.path() + "/asker.json")}, 4, 1);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    ASSERT_TRUE(main->runUntil(
        [&] {
            for (const auto& entry : fleet.queue())
                if (entry.item.kind == AttentionKind::question && entry.item.choices.size() == 3)
                    return true;
            return false;
        },
        60))
        << "the agent's question never reached the queue";
    const std::string pane = fleet.queue().front().item.card.paneID;

    const std::string path = scenarios.path() + "/store.sqlite";
    LocalCloudStore(path).setAccount(CloudAccountStatus::available, std::string("_me"));
    apptest::MemoryDefaults defaults;
    LiveActivityPusher::Options push;
    push.pushFolder = scenarios.path() + "/push";
    CloudRelay::Options options;
    options.print = [](const std::string&) {};
    options.machineRecords = [](const std::set<std::string>&) {
        return std::vector<CloudMachine>{};
    };
    CloudRelay relay(std::make_shared<MainQueueRelayFleet>(fleet),
                     std::make_shared<LocalCloudStore>(path),
                     std::make_unique<LiveActivityPusher>(
                         std::make_shared<apptest::RecordingTransport>(), &defaults, push),
                     options);
    // The relay's passes wait on the fleet's main queue, which this thread runs.
    auto passes = [&](int count, bool connect = false) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            if (connect)
                relay.connect();
            for (int n = 0; n < count; ++n)
                relay.step();
            done = true;
        });
        bool finished = main->runUntil([&] { return done.load(); }, 120);
        if (!finished)
            relay.stop(); // wakes a wait the main queue would never serve
        worker.join();
        return finished;
    };
    ASSERT_TRUE(passes(1, true));

    // The device finds the card among the records and answers it.
    TolvanCloud phone(std::make_shared<LocalCloudStore>(path));
    std::optional<CloudCard> card;
    for (const auto& record : phone.records())
        if (auto read = CloudCard::fromRecord(record))
            card = read;
    ASSERT_TRUE(card) << "the hub published no card";
    const std::string choice = e2e::askerOptionLabel(1, 1);
    phone.submitAnswer(*card, choice, std::nullopt, "phone-1", "phone-1-answer-1", std::nullopt);
    phone.submitAnswer(*card, choice, std::nullopt, "phone-1", "phone-1-answer-1", std::nullopt);

    ASSERT_TRUE(passes(1));
    auto outcome = phone.answerOutcome("phone-1-answer-1");
    ASSERT_TRUE(outcome);
    // Written a third time after it was carried out: closed with the same outcome, not typed.
    phone.submitAnswer(*card, choice, std::nullopt, "phone-1", "phone-1-answer-1", std::nullopt);
    ASSERT_TRUE(passes(2));
    EXPECT_EQ(phone.answerOutcome("phone-1-answer-1"), outcome);
    EXPECT_TRUE(phone.pendingAnswers().empty());

    // The command that types the answer leaves from the fleet's main queue, which only this
    // thread runs: the wait serves it, or a loaded machine's late send never goes out.
    // Seen once on two loaded CPUs: the outcome written and no keys in 30 s. What the outcome
    // said and what the daemon did are told with it.
    ASSERT_TRUE(main->runUntil([&] { return !system.keysReadBy(pane).empty(); }, 30))
        << "the outcome: " << *outcome << "; the outbox holds " << fleet.outbox().entries.size()
        << "; tolvand's log:\n"
        << system.daemon().log();
    main->runFor(1);
    EXPECT_EQ(system.keysReadBy(pane), "2\r") << "the choice is typed once, as its keys";
}

} // namespace deviceanswerdaemontest
