// The remembered values: read back at once, written behind in coalesced whole-file writes, every
// value set before an object goes (or flushes) in the file, a failed write reported while the
// values stay in memory, and a pane switch that does not wait for the disk.

#include "app/fleet/UserDefaults.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace tolvan;
using apptest::TempDir;

namespace userdefaults {

/// Long enough that no write happens by itself while a test runs: only flushes write.
constexpr double never = 3600;

/// The file's object; nothing when it is missing or not a JSON object.
std::optional<JSON::Object> onDisk(const std::string& path) {
    try {
        JSON json = JSON::parse(readFile(path));
        if (const JSON::Object* object = json.asObject())
            return *object;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

TEST(UserDefaults, ABurstIsReadBackAtOnceAndWrittenOnceWhole) {
    const TempDir scratch;
    const std::string path = scratch.path() + "/defaults.json";
    {
        UserDefaults defaults(path, never);
        for (int i = 0; i < 200; ++i) {
            EXPECT_TRUE(defaults.set("pane", JSON("p" + std::to_string(i))));
            EXPECT_TRUE(defaults.set("height." + std::to_string(i % 5), JSON(i)));
            EXPECT_EQ(defaults.string("pane"), "p" + std::to_string(i));
        }
        defaults.set("gone", JSON("soon"));
        defaults.set("gone", JSON()); // null removes
        EXPECT_TRUE(defaults.value("gone").isNull());
        EXPECT_EQ(defaults.number("height.4", 0), 199);
        EXPECT_EQ(defaults.writes(), 0);
        EXPECT_FALSE(fileExists(path));

        EXPECT_TRUE(defaults.flush());
        EXPECT_EQ(defaults.writes(), 1);
        std::optional<JSON::Object> stored = onDisk(path);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), 6u); // the pane and five heights; nothing for "gone"
        ASSERT_TRUE(stored->find("pane"));
        EXPECT_EQ(*stored->find("pane"), JSON("p199"));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(defaults.flush()); // nothing new: no write
        EXPECT_EQ(defaults.writes(), 1);

        // Set just before the object goes: its destruction writes them.
        defaults.set("pane", JSON("last"));
        defaults.set("folded", JSON(true));
    }
    UserDefaults reloaded(path, never);
    EXPECT_EQ(reloaded.string("pane"), "last");
    EXPECT_TRUE(reloaded.boolean("folded", false));
    EXPECT_EQ(reloaded.number("height.0", 0), 195);
}

TEST(UserDefaults, WritesTheNewestBehindWithoutAFlush) {
    const TempDir scratch;
    const std::string path = scratch.path() + "/defaults.json";
    UserDefaults defaults(path, 0);
    // Writes start while later values keep coming: the last value still reaches the file.
    for (int i = 0; i < 50; ++i)
        defaults.set("n", JSON(i));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<JSON::Object> stored;
    while (std::chrono::steady_clock::now() < deadline) {
        stored = onDisk(path);
        // The count follows the rename: both are waited for.
        if (stored && stored->find("n") && stored->find("n")->asDouble() == 49.0 &&
            defaults.writes() >= 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stored && stored->find("n"));
    EXPECT_EQ(stored->find("n")->asDouble(), 49.0);
    EXPECT_GE(defaults.writes(), 1);
}

TEST(UserDefaults, AnotherObjectOnThePathReadsWhatIsNotWrittenYet) {
    const TempDir scratch;
    const std::string path = scratch.path() + "/defaults.json";
    UserDefaults first(path, never);
    first.set("order", JSON("a,b"));
    UserDefaults second(path, never);
    EXPECT_EQ(second.string("order"), "a,b");
    // Each writes its whole object: the file is the last one's, never a mix.
    second.set("second", JSON(2));
    first.set("first", JSON(1));
    EXPECT_TRUE(second.flush());
    EXPECT_TRUE(first.flush());
    std::optional<JSON::Object> stored = onDisk(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(JSON(*stored), JSON(JSON::Object{{"first", JSON(1)}, {"order", JSON("a,b")}}));
}

TEST(UserDefaults, AFailedWriteIsReportedAndTheValuesStay) {
    const TempDir scratch;
    // A file where the folder should be: no one, not even root, can write beneath it.
    const std::string blocker = scratch.path() + "/config";
    std::ofstream(blocker) << "not a folder";
    const std::string path = blocker + "/defaults.json";
    UserDefaults defaults(path, never);
    EXPECT_TRUE(defaults.set("a", JSON(1))); // no write has failed yet
    EXPECT_FALSE(defaults.flush());
    std::optional<std::string> error = defaults.lastWriteError();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(blocker), std::string::npos) << *error;
    EXPECT_FALSE(defaults.set("b", JSON(2))); // the file is known not to take it
    EXPECT_EQ(defaults.number("a", 0), 1);
    EXPECT_EQ(defaults.number("b", 0), 2);

    // A value the file could never hold is refused and does not stop later writes.
    EXPECT_FALSE(defaults.set("a", JSON(std::nan(""))));
    EXPECT_FALSE(defaults.set("c", JSON(JSON::Array{JSON(INFINITY)})));
    EXPECT_EQ(defaults.number("a", 0), 1);
    EXPECT_TRUE(defaults.value("c").isNull());

    // Once the folder can be made, the next flush writes everything kept.
    std::filesystem::remove(blocker);
    EXPECT_TRUE(defaults.flush());
    EXPECT_FALSE(defaults.lastWriteError());
    EXPECT_EQ(onDisk(path), (JSON::Object{{"a", JSON(1)}, {"b", JSON(2)}}));
}

TEST(UserDefaults, PaneSwitchesAreRememberedWithoutWaitingForTheDisk) {
    const TempDir scratch;
    MachineSnapshot snapshot;
    snapshot.machine = "A";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "Space";
    snapshot.workspaces.push_back(space);
    for (const char* pane : {"p1", "p2"}) {
        PanexAgent agent;
        agent.paneID = pane;
        agent.workspaceID = "w1";
        agent.tabID = "t1";
        agent.agent = "claude";
        agent.name = pane;
        snapshot.agents.push_back(agent);
    }
    const std::string path = scratch.path() + "/defaults.json";
    auto main = std::make_shared<ManualMainQueue>();
    auto fleet = apptest::offlineFleet(scratch.path(), main, snapshot);
    auto defaults = std::make_shared<UserDefaults>(path, never);
    fleet->useDefaults(defaults);
    for (const char* pane : {"p1", "p2", "p1", "p2"})
        fleet->show({"A", pane});
    EXPECT_EQ(defaults->writes(), 0);
    const JSON::Object expected{{"A\x1fw1", JSON("p2")}};
    EXPECT_EQ(defaults->value("tolvan.lastPane"), JSON(expected));

    // The app quits: the fleet and the window let the values go, and the file holds them.
    fleet.reset();
    defaults.reset();
    std::optional<JSON::Object> stored = onDisk(path);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->find("tolvan.lastPane"));
    EXPECT_EQ(*stored->find("tolvan.lastPane"), JSON(expected));
}

} // namespace userdefaults

namespace userdefaults {

/// Remembered values that count their writes by key.
struct CountedDefaults : MemoryDefaults {
    bool set(std::string_view key, JSON value) override {
        ++writes[std::string(key)];
        return MemoryDefaults::set(key, std::move(value));
    }
    std::map<std::string, int> writes;
};

} // namespace userdefaults

TEST(PaneMemory, EachMapIsWrittenWholeOnlyWhenItChangesAndKeysKeepMachinesApart) {
    auto defaults = std::make_shared<userdefaults::CountedDefaults>();
    PaneMemory memory(defaults);
    memory.remember({"A", "p1"}, "w1", std::nullopt);
    memory.remember({"A", "p1"}, "w1", std::nullopt);
    EXPECT_EQ(defaults->writes["tolvan.lastPane"], 1) << "the same pane again writes nothing";
    EXPECT_EQ(defaults->writes.count("tolvan.lastPaneInTab"), 0u) << "no tab, no tab map";
    EXPECT_EQ(memory.lastInTab("A", "w1"), std::nullopt);
    memory.remember({"A", "p2"}, "w1", std::string("t1"));
    EXPECT_EQ(defaults->writes["tolvan.lastPane"], 2);
    EXPECT_EQ(defaults->writes["tolvan.lastPaneInTab"], 1);
    EXPECT_EQ(memory.last("A", "w1"), "p2");
    EXPECT_EQ(memory.lastInTab("A", "t1"), "p2");
    EXPECT_EQ(memory.last("A", "t1"), std::nullopt) << "a tab is not a space";

    // A machine "a|b" with space "c" and a machine "a" with space "b|c" are two entries.
    memory.remember({"a|b", "p3"}, "c", std::nullopt);
    memory.remember({"a", "p4"}, "b|c", std::nullopt);
    EXPECT_EQ(memory.last("a|b", "c"), "p3");
    EXPECT_EQ(memory.last("a", "b|c"), "p4");
    // The whole map is stored, and read back by the next launch's memory.
    const JSON whole = defaults->value("tolvan.lastPane");
    const JSON::Object* stored = whole.asObject();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3u);
    EXPECT_EQ(*stored->find("a|b\x1f"
                            "c"),
              JSON("p3"));
    PaneMemory later(defaults);
    EXPECT_EQ(later.last("a", "b|c"), "p4");
    EXPECT_EQ(later.lastInTab("A", "t1"), "p2");

    // One number among the values: that map starts empty; the other loads.
    defaults->set("tolvan.lastPane",
                  JSON(JSON::Object{{"A\x1fw1", JSON("p3")}, {"A\x1fw2", JSON(4)}}));
    PaneMemory damaged(defaults);
    EXPECT_EQ(damaged.last("A", "w1"), std::nullopt);
    EXPECT_EQ(damaged.lastInTab("A", "t1"), "p2");
}
