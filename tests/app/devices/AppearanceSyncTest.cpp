// Appearance settings between two app instances: separate data folders, one shared cloud store
// file. Edits on either reach the other, concurrent edits converge, merged settings are not taken
// for local edits, and an edit whose send failed goes out after a restart.

#include "app/devices/AppearanceSync.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace appearancesynctest {

/// Passes calls through until told to fail saves, as a lost connection does.
class FlakyDatabase : public CloudDatabase {
public:
    explicit FlakyDatabase(std::shared_ptr<CloudDatabase> inner) : inner_(std::move(inner)) {}
    bool failSaves = false;

    void saveZone(const std::string& zone) override { inner_->saveZone(zone); }
    std::vector<SaveResult> save(const std::vector<CloudRecord>& records) override {
        if (failSaves)
            throw CloudError(CloudError::Code::other, "The network connection was lost.");
        return inner_->save(records);
    }
    std::vector<std::pair<std::string, std::optional<CloudError>>>
    remove(const std::string& zone, const std::vector<std::string>& names) override {
        return inner_->remove(zone, names);
    }
    FetchPage fetchChanges(const std::string& zone, const std::optional<std::string>& token,
                           std::size_t limit) override {
        return inner_->fetchChanges(zone, token, limit);
    }

private:
    std::shared_ptr<CloudDatabase> inner_;
};

/// One app instance: its own data folder and configuration, a connection to the shared store.
struct Instance {
    Instance(const std::string& folder, const std::string& storePath)
        : main(std::make_shared<ManualMainQueue>()),
          database(std::make_shared<FlakyDatabase>(std::make_shared<LocalCloudStore>(storePath))),
          store(std::make_shared<CloudKeyValueStore>(database)) {
        std::filesystem::create_directories(folder);
        if (!std::filesystem::exists(folder + "/config.toml"))
            std::ofstream(folder + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(folder + "/config.toml"), main, "here");
        follower = std::make_unique<AppearanceFollower>(
            *fleet, store, [this](const std::string& line) { printed.push_back(line); });
    }
    void change(const std::string& key, const JSON& value) {
        TolvanConfig copy = fleet->config();
        copy.set(key, value);
        fleet->setConfig(std::move(copy));
    }
    JSON value(const std::string& key) const { return fleet->config()[key]; }

    std::shared_ptr<ManualMainQueue> main;
    std::shared_ptr<FlakyDatabase> database;
    std::shared_ptr<CloudKeyValueStore> store;
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<AppearanceFollower> follower;
    std::vector<std::string> printed;
};

struct TwoInstances : ::testing::Test {
    TempDir dir;
    std::string storePath = dir.path() + "/cloud/store.sqlite";
    std::unique_ptr<Instance> a, b;

    void SetUp() override {
        std::filesystem::create_directories(dir.path() + "/cloud");
        LocalCloudStore(storePath).setAccount(CloudAccountStatus::available, std::string("_me"));
        a = std::make_unique<Instance>(dir.path() + "/a", storePath);
        b = std::make_unique<Instance>(dir.path() + "/b", storePath);
    }
    void settle() {
        for (int round = 0; round < 2; ++round) {
            a->follower->poll();
            b->follower->poll();
        }
    }
    std::vector<std::string> publishedKeys() {
        std::vector<std::string> keys;
        for (const auto& [key, bytes] :
             CloudKeyValueStore(std::make_shared<LocalCloudStore>(storePath))
                 .dictionaryRepresentation())
            keys.push_back(key);
        return keys;
    }
};

TEST_F(TwoInstances, EditsOnEitherReachTheOtherWithoutBecomingItsEdits) {
    // A first start with an empty store publishes nothing but keeps its new id in its file.
    EXPECT_TRUE(publishedKeys().empty());
    ASSERT_TRUE(fileExists(dir.path() + "/a/appearance-replica-v2.json"));
    const std::string idA = a->follower->sync().replica().id;

    a->change("appearance.theme", JSON("nord"));
    EXPECT_EQ(publishedKeys(), (std::vector<std::string>{"appearance.v2." + idA}));
    settle();
    EXPECT_EQ(b->value("appearance.theme"), JSON("nord"));
    // Applied to b's configuration file, so a restart of b keeps it.
    EXPECT_EQ(TolvanConfig(dir.path() + "/b/config.toml")["appearance.theme"], JSON("nord"));
    // b only received: it has no edits of its own and publishes nothing.
    EXPECT_FALSE(b->follower->sync().replica().hasLocalEdits());
    EXPECT_EQ(publishedKeys().size(), 1u);

    b->change("appearance.text_size", JSON(15));
    settle();
    EXPECT_EQ(a->value("appearance.text_size"), JSON(15));
    EXPECT_EQ(a->value("appearance.theme"), JSON("nord"));
    EXPECT_EQ(publishedKeys().size(), 2u);

    // A change back and forth on a: b follows each.
    a->change("appearance.theme", JSON("dracula"));
    settle();
    EXPECT_EQ(b->value("appearance.theme"), JSON("dracula"));
    EXPECT_TRUE(a->printed.empty() && b->printed.empty()) << a->printed.front();
}

TEST_F(TwoInstances, ConcurrentEditsOfOneKeyConvergeAndOtherKeysSurvive) {
    a->change("appearance.theme", JSON("nord"));
    b->change("appearance.theme", JSON("dracula"));
    b->change("appearance.density", JSON("roomy"));
    settle();
    EXPECT_EQ(a->value("appearance.theme"), b->value("appearance.theme"));
    EXPECT_EQ(a->value("appearance.density"), JSON("roomy"));
    EXPECT_EQ(AppearanceSettings(a->fleet->config()), AppearanceSettings(b->fleet->config()));
    // A later edit wins over both, whoever won the tie.
    a->change("appearance.theme", JSON("solarized-dark"));
    settle();
    EXPECT_EQ(b->value("appearance.theme"), JSON("solarized-dark"));
}

TEST_F(TwoInstances, AnInterruptedSendGoesOutAfterARestart) {
    a->database->failSaves = true;
    a->change("appearance.theme", JSON("nord"));
    settle();
    EXPECT_NE(b->value("appearance.theme"), JSON("nord"));
    // The app quits and starts again on the same folder: its file keeps the edit, and the new
    // run publishes it.
    a.reset();
    a = std::make_unique<Instance>(dir.path() + "/a", storePath);
    settle();
    EXPECT_EQ(b->value("appearance.theme"), JSON("nord"));
    // Within one run, the store sends what it kept once saves work again.
    b->database->failSaves = true;
    b->change("appearance.density", JSON("roomy"));
    b->database->failSaves = false;
    settle();
    EXPECT_EQ(a->value("appearance.density"), JSON("roomy"));
}

TEST_F(TwoInstances, ChangesMadeWhileTheAppWasNotRunningAreItsEdits) {
    a.reset();
    TolvanConfig offline(dir.path() + "/a/config.toml");
    offline.set("appearance.theme", JSON("nord"));
    a = std::make_unique<Instance>(dir.path() + "/a", storePath);
    settle();
    EXPECT_EQ(b->value("appearance.theme"), JSON("nord"));
}

/// A store in memory, for the merge rules alone.
class MemoryStore : public AppearanceKeyValueStore {
public:
    std::map<std::string, std::string> values;
    int writes = 0;
    std::map<std::string, std::string> dictionaryRepresentation() override { return values; }
    std::optional<std::string> data(const std::string& key) override {
        auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void set(const std::string& bytes, const std::string& key) override {
        values[key] = bytes;
        ++writes;
    }
};

TEST(AppearanceSync, StoreContentsThatDoNotReadAreSkippedAndTheRestMerged) {
    TempDir dir;
    TolvanConfig config(dir.path() + "/config.toml");
    const AppearanceSettings base(config);
    AppearanceReplica other("other-mac");
    AppearanceSettings nord = base;
    nord.values["appearance.theme"] = JSON("nord");
    other.edit(base, nord);
    AppearanceSettings legacy = base;
    legacy.values["appearance.density"] = JSON("roomy");

    auto store = std::make_shared<MemoryStore>();
    store->values["appearance.v2.broken"] = "{not json";
    store->values["appearance.v2.wrong"] = R"({"version":9,"fields":{}})";
    store->values["appearance.v2.other-mac"] = other.document.encode().serialized();
    store->values["appearance.v1"] = legacy.encode().serialized();
    store->values["unrelated"] = "x";
    std::vector<AppearanceSettings> handed;
    std::vector<std::string> printed;
    AppearanceSync sync(
        store, dir.path() + "/appearance-replica-v2.json", base,
        [&](const AppearanceSettings& settings) { handed.push_back(settings); },
        [&](const std::string& line) { printed.push_back(line); });
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].values.at("appearance.theme"), JSON("nord"));
    EXPECT_EQ(handed[0].values.at("appearance.density"), JSON("roomy"));
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(store->writes, 0); // nothing of its own to publish

    // The same contents again: the handler is not called, nothing written.
    sync.pull();
    EXPECT_EQ(handed.size(), 1u);
    // A second identical local change writes nothing.
    AppearanceSettings mine = sync.current();
    mine.values["appearance.text_size"] = JSON(16);
    sync.record(mine);
    EXPECT_EQ(store->writes, 1);
    sync.record(mine);
    EXPECT_EQ(store->writes, 1);

    // A handler that fails leaves the last good state.
    AppearanceSync failing(
        store, dir.path() + "/second.json", base,
        [](const AppearanceSettings&) { throw std::runtime_error("disk full"); },
        [&](const std::string& line) { printed.push_back(line); });
    EXPECT_EQ(failing.current(), base);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "TOLVAN_THEME could not synchronize appearance: disk full");
}

TEST(AppearanceSync, AnInvalidLocalFileGivesANewIdAndSaysWhy) {
    TempDir dir;
    const std::string file = dir.path() + "/appearance-replica-v2.json";
    TolvanConfig config(dir.path() + "/config.toml");
    const AppearanceSettings base(config);
    AppearanceReplica old("old-id");
    AppearanceSettings invalid = base;
    invalid.values.erase("appearance.theme"); // an older build's settings
    JSON::Object saved;
    saved.insert_or_assign("replica", old.encode());
    saved.insert_or_assign("settings", invalid.encode());
    writeFileAtomically(file, JSON(std::move(saved)).serialized());
    std::vector<std::string> printed;
    AppearanceSync sync(
        std::make_shared<MemoryStore>(), file, base, [](const AppearanceSettings&) {},
        [&](const std::string& line) { printed.push_back(line); });
    EXPECT_NE(sync.replica().id, "old-id");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], std::string("TOLVAN_THEME could not synchronize appearance: ") +
                              AppearanceReplicaError(AppearanceReplicaError::invalidState).what());
    // The file now holds the new id.
    EXPECT_NE(readFile(file).find(sync.replica().id), std::string::npos);
}

} // namespace appearancesynctest
