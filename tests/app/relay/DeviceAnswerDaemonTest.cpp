// A phone's answer through the cloud store, end to end: a scripted agent on panex-sim asks a
// question, the hub's relay publishes its card, a device on its own connection to the store
// answers it (twice, as a device that lost the first reply would), and the agent reads the
// choice's keys exactly once while the device reads the outcome back by its key; and an answer
// for a machine that is away waits for it on its own while the relay goes on.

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

/// The asker's question linked to a fleet, and the hub's relay running its own cycle over the
/// fleet's main queue, which the test's thread runs whenever it waits.
struct Scene {
    e2e::Scratch scenarios;
    std::unique_ptr<e2e::System> system;
    std::unique_ptr<apptest::DaemonFleet> linked;
    std::string pane;
    std::string path;
    apptest::MemoryDefaults defaults;
    std::unique_ptr<CloudRelay> relay;
    std::unique_ptr<TolvanCloud> phone;

    Fleet& fleet() { return linked->fleet; }
    bool runUntil(const std::function<bool()>& condition, double seconds) {
        return linked->main->runUntil(condition, seconds);
    }

    /// Empty when the scene is ready; else what went wrong.
    std::string start() {
        e2e::writeFile(scenarios.path() + "/asker.json", e2e::askerScenario(1));
        system = std::make_unique<e2e::System>(
            std::vector{e2e::agentPane("asker", scenarios.path() + "/asker.json")}, 4, 1);
        system->daemon().start();
        linked = std::make_unique<apptest::DaemonFleet>(*system);
        if (!runUntil(
                [&] {
                    for (const auto& entry : fleet().queue())
                        if (entry.item.kind == AttentionKind::question &&
                            entry.item.choices.size() == 3)
                            return true;
                    return false;
                },
                60))
            return "the agent's question never reached the queue";
        pane = fleet().queue().front().item.card.paneID;
        path = scenarios.path() + "/store.sqlite";
        LocalCloudStore(path).setAccount(CloudAccountStatus::available, std::string("_me"));
        LiveActivityPusher::Options push;
        push.pushFolder = scenarios.path() + "/push";
        CloudRelay::Options options;
        options.print = [](const std::string&) {};
        options.machineRecords = [](const std::set<std::string>&) {
            return std::vector<CloudMachine>{};
        };
        relay = std::make_unique<CloudRelay>(
            std::make_shared<MainQueueRelayFleet>(fleet()), std::make_shared<LocalCloudStore>(path),
            std::make_unique<LiveActivityPusher>(std::make_shared<apptest::RecordingTransport>(),
                                                 &defaults, push),
            options);
        relay->start();
        phone = std::make_unique<TolvanCloud>(std::make_shared<LocalCloudStore>(path));
        if (!runUntil([&] { return cards().size() == 1; }, 60))
            return "the hub published no card";
        return {};
    }
    ~Scene() {
        // The relay's last pass may wait on the main queue: cancel() ends that wait.
        if (relay)
            relay->stop();
    }

    /// The cards a device reads; none before the relay has made its zone.
    std::vector<CloudCard> cards() {
        std::vector<CloudCard> found;
        try {
            for (const auto& record : phone->records())
                if (auto read = CloudCard::fromRecord(record))
                    found.push_back(*read);
        } catch (const CloudError&) {
        }
        return found;
    }
    /// The answer's outcome once the relay has closed its record, waiting up to `seconds`.
    std::optional<std::string> outcomeOf(const std::string& key, double seconds) {
        std::optional<std::string> outcome;
        runUntil(
            [&] {
                outcome = phone->answerOutcome(key);
                return outcome.has_value();
            },
            seconds);
        return outcome;
    }
};

TEST(DeviceAnswerWithDaemon, AnAnswerThroughTheStoreIsTypedOnce) {
    Scene scene;
    ASSERT_EQ(scene.start(), "");
    // The device finds the card among the records and answers it.
    const CloudCard card = scene.cards().front();
    const std::string choice = e2e::askerOptionLabel(1, 1);
    scene.phone->submitAnswer(card, choice, std::nullopt, "phone-1", "phone-1-answer-1",
                              std::nullopt);
    scene.phone->submitAnswer(card, choice, std::nullopt, "phone-1", "phone-1-answer-1",
                              std::nullopt);
    auto outcome = scene.outcomeOf("phone-1-answer-1", 60);
    ASSERT_TRUE(outcome);
    // Written a third time after it was carried out: closed with the same outcome, not typed.
    scene.phone->submitAnswer(card, choice, std::nullopt, "phone-1", "phone-1-answer-1",
                              std::nullopt);
    EXPECT_TRUE(scene.runUntil([&] { return scene.phone->pendingAnswers().empty(); }, 60));
    EXPECT_EQ(scene.phone->answerOutcome("phone-1-answer-1"), outcome);

    // The command that types the answer leaves from the fleet's main queue, which only this
    // thread runs: the wait serves it, or a loaded machine's late send never goes out.
    // Seen once on two loaded CPUs: the outcome written and no keys in 30 s. What the outcome
    // said and what the daemon did are told with it.
    ASSERT_TRUE(scene.runUntil([&] { return !scene.system->keysReadBy(scene.pane).empty(); }, 30))
        << "the outcome: " << *outcome << "; the outbox holds "
        << scene.fleet().outbox().entries.size() << "; tolvand's log:\n"
        << scene.system->daemon().log();
    scene.linked->main->runFor(1);
    EXPECT_EQ(scene.system->keysReadBy(scene.pane), "2\r")
        << "the choice is typed once, as its keys";
}

TEST(DeviceAnswerWithDaemon, AnAnswerForAMachineThatIsAwayWaitsOnItsOwnAndIsTypedOnceItIsBack) {
    Scene scene;
    ASSERT_EQ(scene.start(), "");
    const CloudCard card = scene.cards().front();
    const std::string machine = scene.linked->name;

    // The machine goes away; the phone answers its card, and a card that is gone.
    scene.system->daemon().stop();
    ASSERT_TRUE(scene.runUntil([&] { return !scene.fleet().machine(machine)->connected(); }, 30));
    const std::string choice = e2e::askerOptionLabel(1, 1);
    scene.phone->submitAnswer(card, choice, std::nullopt, "phone-1", "phone-1-answer-1",
                              std::nullopt);
    CloudCard gone = card;
    gone.item.fingerprint.stateChangeSeq += 100;
    scene.phone->submitAnswer(gone, choice, std::nullopt, "phone-1", "phone-1-answer-2",
                              std::nullopt);
    // The answer that needs no machine is closed at once, and the cards go on following the
    // queue, where the waiting answer hides its question.
    EXPECT_EQ(scene.outcomeOf("phone-1-answer-2", 60), "stale: the agent moved on")
        << "the relay waits for the machine that is away";
    EXPECT_TRUE(scene.runUntil([&] { return scene.cards().empty(); }, 60));
    EXPECT_TRUE(scene.runUntil([&] { return scene.relay->waitingAnswers() == 1; }, 10));
    EXPECT_EQ(scene.phone->answerOutcome("phone-1-answer-1"), std::nullopt)
        << "it waits for its machine";

    // The machine is back: the answer is typed, once, and its record closed with the outcome.
    scene.system->daemon().start();
    ASSERT_TRUE(scene.runUntil([&] { return !scene.system->keysReadBy(scene.pane).empty(); }, 60))
        << "the outbox holds " << scene.fleet().outbox().entries.size() << "; tolvand's log:\n"
        << scene.system->daemon().log();
    EXPECT_EQ(scene.outcomeOf("phone-1-answer-1", 60), "Answered");
    // Two more passes: nothing is typed again.
    scene.linked->main->runFor(7);
    EXPECT_EQ(scene.system->keysReadBy(scene.pane), "2\r")
        << "the choice is typed once, as its keys";
    EXPECT_TRUE(scene.phone->pendingAnswers().empty());
    EXPECT_EQ(scene.relay->waitingAnswers(), 0u);
}

} // namespace deviceanswerdaemontest
