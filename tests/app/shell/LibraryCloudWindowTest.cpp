// The saved library with the cloud store on, on two computers of one user whose cloud folders
// are one folder: the main window in this process and a real app process beside it. A prompt the
// other computer saved while it was away shows in this window's library sheet; a prompt the user
// saves here reaches the other computer's library, and one deleted here leaves it there.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/library/SavedLibraryPersistence.hpp"
#include "core/library/SavedLibraryStore.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace librarycloudwindow {

/// The cloud store on for this process while it lives.
struct CloudOn {
    CloudOn() { ::setenv("TOLVAN_CLOUD", "1", 1); }
    ~CloudOn() { ::unsetenv("TOLVAN_CLOUD"); }
};

/// The store's account: the user, as the app signs a fresh store in.
std::string account() {
    const passwd* user = getpwuid(geteuid());
    return "_" + std::string(user ? user->pw_name : "user");
}

/// The names of the prompts in the library file under `root`.
std::vector<std::string> promptNames(const std::string& root) {
    std::vector<std::string> names;
    try {
        SavedLibrarySnapshot snapshot = SavedLibraryPersistence{root}.load(account());
        for (const auto& [id, prompt] : snapshot.prompts)
            names.push_back(prompt.name);
    } catch (const std::exception&) {
        // Read between two writes of the other process: nothing this time.
    }
    return names;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// The title of the library row that reads `title` (not a field the user types it into).
QQuickItem* rowTitle(WindowRig& rig, const std::string& title) {
    return windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
        return item->objectName() == "library-title" && item->isVisible() &&
               item->property("text").toString() == QString::fromStdString(title);
    });
}

/// The button labelled `label` in the library row whose title reads `title`.
QQuickItem* rowButton(WindowRig& rig, const std::string& title, const std::string& label) {
    QQuickItem* heading = rowTitle(rig, title);
    // The title's line beside its symbol, the title's column, then the row's own column with its
    // buttons.
    QQuickItem* line = heading ? heading->parentItem() : nullptr;
    QQuickItem* row = line && line->parentItem() ? line->parentItem()->parentItem() : nullptr;
    return row ? windowtest::findItem(row,
                                      [&](QQuickItem* item) {
                                          return item->isVisible() &&
                                                 item->property("text").toString() ==
                                                     QString::fromStdString(label);
                                      })
               : nullptr;
}

} // namespace librarycloudwindow

TEST(LibraryCloudWindow, TwoComputersOnOneStoreSeeEachOthersPromptsAndDeletions) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/asker.json", e2e::askerScenario(1));
    e2e::System system({e2e::agentPane("asker", scenarios.path() + "/asker.json")}, 4, 1);
    system.daemon().start();
    librarycloudwindow::CloudOn cloud;

    // The other computer: its own home and data folder, whose cloud folder is the shared one.
    e2e::Scratch scene;
    const std::string shared = scene.path() + "/cloud";
    const std::string laptop = scene.path() + "/laptop";
    const std::string laptopConfig = laptop + "/home/.config/tolvan";
    const std::string laptopLibrary = laptopConfig + "/Library";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(laptop + "/runtime");
    ::chmod((laptop + "/runtime").c_str(), 0700);
    std::filesystem::create_directories(laptopConfig);
    std::filesystem::create_directories(laptop + "/data");
    std::filesystem::create_directory_symlink(shared, laptop + "/data/cloud");
    e2e::writeFile(laptopConfig + "/config.toml", "[machines]\nhub = \"hub-far-away\"\n");
    // A prompt the laptop saved while it was away from the store, still to be sent.
    SavedLibraryStore(laptopLibrary, librarycloudwindow::account(), "laptop-device")
        .createPrompt("From the laptop", "Check the laptop's notes", "laptop-prompt-1");

    pid_t pid = simtest::spawnProcess(
        {"/usr/bin/env", "-u", "TOLVAN_CONFIG", "-u", "TOLVAN_UI_TEST", TOLVAN_APP_BIN},
        {{"HOME", laptop + "/home"},
         {"QT_QPA_PLATFORM", "offscreen"},
         {"XDG_RUNTIME_DIR", laptop + "/runtime"},
         {"XDG_CONFIG_HOME", laptop + "/home/.config"},
         {"TOLVAN_BACKGROUND_CONTROL", "1"},
         {"TOLVAN_CLOUD", "1"},
         {"TOLVAND_SOCKET", system.daemon().socket()},
         {"TOLVAN_MACHINE", system.daemon().machine()},
         {"PANEX_SOCKET_PATH", system.sim().socket()},
         {"PANEX_BIN_PATH", PANEX_SIM_BIN},
         {"TOLVAN_RECORDS_HOME", system.recordsHome()},
         {"TOLVAN_DATA_DIR", laptop + "/data"},
         {"TOLVAN_APP_SOCKET", laptop + "/app.sock"}});
    struct Ended {
        pid_t pid;
        ~Ended() { simtest::endProcess(pid); }
    } ended{pid};
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            return e2e::controlRequest(laptop + "/app.sock", "ping", JSON::Object{}).has_value();
        },
        std::chrono::seconds(60)));

    // This computer: the window in this process, on the same store.
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    std::filesystem::create_directories(rig.dir() + "/data");
    std::filesystem::create_directory_symlink(shared, rig.dir() + "/data/cloud");
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "api", "reviewer"));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1000, 760);
    const AgentRef pane{"studio", "p1"};
    rig.fleet().activate(pane);
    rig.settle();
    UserRoad road(rig);

    // The user opens the library from the composer's menu: the laptop's prompt is there.
    ASSERT_TRUE(road.press(rig.item("attach-menu"), Qt::RightButton));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Library…"); }, 5));
    ASSERT_TRUE(road.press(rig.itemWithText("Library…")));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.models().window().libraryOpen(); }, 5));
    ASSERT_TRUE(
        rig.settleUntil([&] { return librarycloudwindow::rowTitle(rig, "From the laptop"); }, 40))
        << "the laptop's prompt never showed";
    EXPECT_TRUE(rig.visibleText("Check the laptop's notes"));
    rig.picture("library-cloud-from-the-laptop.png");

    // A prompt saved here reaches the laptop's library.
    ASSERT_TRUE(road.press(rig.itemWithText("New Prompt")));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("library-prompt-name"); }, 5));
    ASSERT_TRUE(road.press(rig.item("library-prompt-name")));
    rig.type("From the desk");
    ASSERT_TRUE(road.press(rig.item("library-prompt-text")));
    rig.type("Review the desk's branch");
    ASSERT_TRUE(road.press(rig.itemWithText("Save")));
    EXPECT_TRUE(
        rig.settleUntil([&] { return librarycloudwindow::rowTitle(rig, "From the desk"); }, 10));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return librarycloudwindow::holds(librarycloudwindow::promptNames(laptopLibrary),
                                             "From the desk");
        },
        40))
        << "the laptop never got the desk's prompt";

    // The laptop's prompt deleted here leaves the laptop's library too.
    ASSERT_TRUE(road.press(librarycloudwindow::rowButton(rig, "From the laptop", "Delete")));
    EXPECT_TRUE(
        rig.settleUntil([&] { return !librarycloudwindow::rowTitle(rig, "From the laptop"); }, 10));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            std::vector<std::string> names = librarycloudwindow::promptNames(laptopLibrary);
            return !librarycloudwindow::holds(names, "From the laptop") &&
                   librarycloudwindow::holds(names, "From the desk");
        },
        40))
        << "the laptop kept the deleted prompt";
    rig.picture("library-cloud-after-delete.png");
}

#endif
