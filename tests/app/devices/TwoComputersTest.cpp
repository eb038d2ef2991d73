// Two real app processes, each with its own home, configuration and data folder, whose cloud
// folders are one folder (one local cloud store file), beside a scripted agent on panex-sim and a
// tolvand: the hub and a second computer that names it as its hub. An appearance edit on either
// computer reaches the other's configuration; a phone's device record written through one
// computer's path reads back by name through the other's; and the phone's answer to the agent's
// question, written twice as a phone that lost the first reply would, is typed once on the hub.

#ifdef TOLVAN_WITH_APP

#include "app/relay/TolvanCloud.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace tolvan;

namespace twocomputerstest {

/// One request to an app's control socket; its result, if any.
std::optional<JSON> control(const std::string& socket, const std::string& method,
                            const JSON& params = JSON::Object{}) {
    std::optional<JSON> reply = e2e::controlRequest(socket, method, params);
    if (const JSON* result = reply ? reply->member("result") : nullptr)
        return *result;
    return std::nullopt;
}

/// One computer: its folders, its control socket and its process, ended with the test.
struct Computer {
    std::string dir;
    pid_t pid = -1;
    std::string socket() const { return dir + "/app.sock"; }
    std::string config() const { return dir + "/home/.config/tolvan/config.toml"; }
    std::string cloud() const { return dir + "/data/cloud"; }
    std::string accent() const {
        std::optional<JSON> state = control(socket(), "state");
        const JSON* theme = state ? state->member("theme") : nullptr;
        const JSON* accent = theme ? theme->member("accent") : nullptr;
        return accent && accent->asString() ? std::string(*accent->asString()) : "";
    }
    ~Computer() { simtest::endProcess(pid); }
};

/// How long a computer may take to follow what the other changed: the second one asks the
/// store every few seconds, and a loaded machine is slow.
constexpr std::chrono::seconds settle{90};

TEST(TwoComputers, AppearanceDevicesAndAnAnswerGoThroughOneStore) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/asker.json", e2e::askerScenario(1));
    e2e::System system({e2e::agentPane("asker", scenarios.path() + "/asker.json")}, 4, 1);
    system.daemon().start();

    e2e::Scratch scene;
    Computer hub{scene.path() + "/hub"};
    Computer laptop{scene.path() + "/laptop"};
    for (const Computer* computer : {&hub, &laptop}) {
        std::filesystem::create_directories(computer->dir + "/runtime");
        ::chmod((computer->dir + "/runtime").c_str(), 0700);
        std::filesystem::create_directories(
            std::filesystem::path(computer->config()).parent_path());
    }
    // The one store: the laptop's cloud folder is the hub's.
    std::filesystem::create_directories(hub.cloud());
    std::filesystem::create_directories(laptop.dir + "/data");
    std::filesystem::create_directory_symlink(hub.cloud(), laptop.cloud());
    e2e::writeFile(hub.config(), "");
    // Its hub is a name that never answers: the laptop keeps the store and its own link.
    e2e::writeFile(laptop.config(), "[machines]\nhub = \"hub-far-away\"\n");

    auto start = [&](Computer& computer) {
        // A test's configuration (TOLVAN_CONFIG, TOLVAN_UI_TEST) keeps appearance to itself; these
        // computers are real ones, each in its own home.
        computer.pid = simtest::spawnProcess(
            {"/usr/bin/env", "-u", "TOLVAN_CONFIG", "-u", "TOLVAN_UI_TEST", TOLVAN_APP_BIN},
            {{"HOME", computer.dir + "/home"},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"XDG_RUNTIME_DIR", computer.dir + "/runtime"},
             {"XDG_CONFIG_HOME", computer.dir + "/home/.config"},
             {"TOLVAN_BACKGROUND_CONTROL", "1"},
             {"TOLVAN_CLOUD", "1"},
             {"TOLVAND_SOCKET", system.daemon().socket()},
             {"TOLVAN_MACHINE", system.daemon().machine()},
             {"PANEX_SOCKET_PATH", system.sim().socket()},
             {"PANEX_BIN_PATH", PANEX_SIM_BIN},
             {"TOLVAN_RECORDS_HOME", system.recordsHome()},
             {"TOLVAN_DATA_DIR", computer.dir + "/data"},
             {"TOLVAN_APP_SOCKET", computer.socket()},
             {"TSAN_OPTIONS", "report_bugs=0"}});
        return simtest::waitUntil([&] { return control(computer.socket(), "ping").has_value(); },
                                  std::chrono::seconds(120));
    };
    ASSERT_TRUE(start(hub));
    ASSERT_TRUE(start(laptop));
    const std::string defaultAccent = laptop.accent();
    ASSERT_FALSE(defaultAccent.empty());

    // The hub's appearance edit reaches the laptop; the laptop's text size reaches the hub.
    e2e::writeFile(hub.config(), "[appearance]\naccent = \"#ff8800\"\n");
    EXPECT_TRUE(simtest::waitUntil([&] { return hub.accent() == "#ff8800"; }, settle));
    EXPECT_TRUE(simtest::waitUntil([&] { return laptop.accent() == "#ff8800"; }, settle))
        << e2e::readFile(laptop.config());
    ASSERT_TRUE(control(laptop.socket(), "zoom", JSON::Object{{"step", 2}}));
    EXPECT_TRUE(simtest::waitUntil(
        [&] { return e2e::readFile(hub.config()).find("text_size = 15") != std::string::npos; },
        settle))
        << e2e::readFile(hub.config());
    // The hub kept its own edit: both edits stand on both computers.
    EXPECT_EQ(hub.accent(), "#ff8800");

    // A phone's record written through the hub's path reads back through the laptop's.
    const std::string store = "/store.sqlite";
    TolvanCloud phone(std::make_shared<LocalCloudStore>(hub.cloud() + store));
    phone.registerDevice("Test Phone", "phone-key-1",
                         {NotificationCapability::targetedNotifications},
                         NotificationPreferences{});
    TolvanCloud laptopSide(std::make_shared<LocalCloudStore>(laptop.cloud() + store));
    std::optional<CloudDevice> read = laptopSide.device("Test Phone");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->publicKey, "phone-key-1");

    // The hub publishes the agent's question as a card; the phone answers it twice with one key.
    std::optional<CloudCard> card;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            for (const auto& record : phone.records())
                if (auto read = CloudCard::fromRecord(record))
                    card = read;
            return card.has_value();
        },
        settle))
        << "the hub published no card";
    const std::string pane = card->item.card.paneID;
    const std::string choice = e2e::askerOptionLabel(1, 1);
    phone.submitAnswer(*card, choice, std::nullopt, "Test Phone", "test-phone-answer-1",
                       std::nullopt);
    phone.submitAnswer(*card, choice, std::nullopt, "Test Phone", "test-phone-answer-1",
                       std::nullopt);
    EXPECT_TRUE(simtest::waitUntil(
        [&] { return phone.answerOutcome("test-phone-answer-1").has_value(); }, settle));
    ASSERT_TRUE(simtest::waitUntil([&] { return !system.keysReadBy(pane).empty(); }, settle));
    // Long enough for a second typing to show, were there one.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(system.keysReadBy(pane), "2\r") << "the choice is typed once, as its keys";
}

} // namespace twocomputerstest

#endif
