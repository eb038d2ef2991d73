// The local cloud store as it lives on a disk: records whose stored body does not read, an app
// that saves the same records on every pass, and a file truncated or deleted under the app.

#include "LibraryTestSupport.hpp"
#include "core/library/LocalCloudStore.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan {
namespace local_cloud_store_tests {

using library_test::TempFolder;

namespace {

CloudRecord answer(const std::string& name, const std::string& status,
                   std::optional<std::string> tag = std::nullopt) {
    CloudRecord record;
    record.recordType = "Answer";
    record.zone = "Tolvan";
    record.recordName = name;
    record.changeTag = std::move(tag);
    record.fields["status"] = status;
    return record;
}

/// Runs one statement on the file from outside the store, as another program (or damage)
/// would; the number of rows of the first column's result, or changed.
std::int64_t sql(const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    std::int64_t value = -1;
    sqlite3_stmt* prepared = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &prepared, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    int rc = sqlite3_step(prepared);
    if (rc == SQLITE_ROW)
        value = sqlite3_column_int64(prepared, 0);
    else
        value = sqlite3_changes(db);
    sqlite3_finalize(prepared);
    sqlite3_close(db);
    return value;
}

struct Store : ::testing::Test {
    TempFolder folder;
    std::string path = folder / "cloud.sqlite";
    LocalCloudStore store{path};
    std::vector<std::string> logged;

    void SetUp() override {
        store.setAccount(CloudAccountStatus::available, std::string("user-1"));
        store.saveZone("Tolvan");
        store.setLog([this](const std::string& line) { logged.push_back(line); });
    }
    CloudRecord put(const CloudRecord& record) {
        auto results = store.save({record});
        EXPECT_FALSE(results.at(0).error) << results.at(0).error->what();
        return results.at(0).saved.value_or(CloudRecord{});
    }
};

} // namespace

TEST_F(Store, ARecordWhoseBodyDoesNotReadIsSetAsideAndEveryCallGoesOn) {
    put(answer("good", "new"));
    put(answer("not-json", "new"));
    put(answer("no-fields", "new"));
    ASSERT_EQ(sql(path, "UPDATE records SET body='{not json' WHERE name='not-json'"), 1);
    ASSERT_EQ(sql(path, "UPDATE records SET body='{\"recordType\":\"Answer\",\"zone\":\"Tolvan\","
                        "\"recordName\":\"no-fields\"}' WHERE name='no-fields'"),
              1);

    CloudDatabase::FetchPage page = store.fetchChanges("Tolvan", std::nullopt, 100);
    ASSERT_EQ(page.modified.size(), 1u);
    EXPECT_EQ(page.modified[0].recordName, "good");
    std::set<std::string> gone;
    for (const auto& [name, type] : page.deleted)
        gone.insert(name);
    EXPECT_EQ(gone, (std::set<std::string>{"not-json", "no-fields"}));

    auto aside = store.setAsideRecords();
    ASSERT_EQ(aside.size(), 2u);
    for (const auto& [name, reason] : aside)
        EXPECT_FALSE(reason.empty()) << name;
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("set aside record "), std::string::npos) << logged[0];
    // The body is kept for a person to look at, and the name can be written afresh.
    EXPECT_EQ(sql(path, "SELECT count(*) FROM set_aside WHERE body='{not json'"), 1);
    EXPECT_EQ(put(answer("not-json", "new")).recordName, "not-json");
    // A record damaged in place is also met by a save over it and a removal.
    ASSERT_EQ(sql(path, "UPDATE records SET body='[]' WHERE name='good'"), 1);
    EXPECT_EQ(put(answer("good", "done")).fields.at("status"), CloudValue(std::string("done")));
    EXPECT_EQ(store.fetchChanges("Tolvan", std::nullopt, 100).modified.size(), 2u);
}

TEST_F(Store, TheLogKeepsOneRowPerRecordAndReadersFarBehindStillGetEverything) {
    CloudRecord saved = put(answer("a", "new"));
    put(answer("b", "new"));
    const std::string token = store.fetchChanges("Tolvan", std::nullopt, 100).changeToken;
    // Changes that do happen leave only the latest row of each name.
    for (int pass = 0; pass < 50; ++pass)
        saved = put(answer("a", "status " + std::to_string(pass), saved.changeTag));
    store.remove("Tolvan", {"b"});
    EXPECT_EQ(sql(path, "SELECT count(*) FROM changes"), 2);
    // A reader that stopped long ago still gets the record as it is now, and the removal.
    CloudDatabase::FetchPage page = store.fetchChanges("Tolvan", token, 100);
    ASSERT_EQ(page.modified.size(), 1u);
    EXPECT_EQ(page.modified[0].fields.at("status"), CloudValue(std::string("status 49")));
    ASSERT_EQ(page.deleted.size(), 1u);
    EXPECT_EQ(page.deleted[0].first, "b");
    // A file from before keeps each name's latest row once opened again.
    ASSERT_EQ(sql(path, "INSERT INTO changes(user, zone, name, type) VALUES('user-1', 'Tolvan', "
                        "'a', 'Answer')"),
              1);
    ASSERT_EQ(sql(path, "INSERT INTO changes(user, zone, name, type) VALUES('user-1', 'Tolvan', "
                        "'a', 'Answer')"),
              1);
    LocalCloudStore reopened(path);
    EXPECT_EQ(sql(path, "SELECT count(*) FROM changes"), 2);
}

TEST_F(Store, HealthSeesTheFileTruncatedOrItsFolderDeleted) {
    put(answer("a", "new"));
    EXPECT_EQ(store.health(), std::nullopt);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    ASSERT_TRUE(store.health());
    EXPECT_NE(store.health()->find("damaged"), std::string::npos) << *store.health();
    EXPECT_NE(store.health()->find(path), std::string::npos) << *store.health();

    TempFolder other;
    LocalCloudStore second(other / "cloud.sqlite");
    EXPECT_EQ(second.health(), std::nullopt);
    std::filesystem::remove_all(other.path());
    ASSERT_TRUE(second.health());
    EXPECT_NE(second.health()->find("is gone"), std::string::npos) << *second.health();
}

// Another program on the same file: it writes one record and closes its connection while this
// one stays open. The store's own checks (health, run on every relay pass) must not cost this
// process its locks, or the other program takes itself for the file's last user when it closes,
// folds the write-ahead log away, and every later write of this process goes to a log nobody
// else reads. Each round's records must be visible to a third program at once.
TEST(StoreBetweenProcesses, WritesAfterAnotherProgramLeftReachEveryOtherReaderAtOnce) {
    if (const char* role = std::getenv("TOLVAN_STORE_CHILD")) {
        LocalCloudStore store(std::getenv("TOLVAN_STORE_PATH"));
        const std::string names = std::getenv("TOLVAN_STORE_NAMES");
        if (std::string(role) == "write") {
            auto results = store.save({answer(names, "new")});
            ASSERT_FALSE(results.at(0).error) << results.at(0).error->what();
            return;
        }
        std::string seen;
        std::optional<std::string> token;
        for (bool more = true; more;) {
            auto page = store.fetchChanges("Tolvan", token, 100);
            for (const auto& record : page.modified)
                seen += record.recordName + " ";
            token = page.changeToken;
            more = page.moreComing;
        }
        for (std::size_t at = 0, next; at < names.size(); at = next + 1) {
            next = names.find(' ', at);
            if (next == std::string::npos)
                next = names.size();
            const std::string name = names.substr(at, next - at);
            EXPECT_NE(seen.find(name + " "), std::string::npos)
                << name << " is not visible to another reader; it sees: " << seen;
        }
        return;
    }
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    TempFolder folder;
    const std::string path = folder / "cloud.sqlite";
    auto run = [&](const std::string& role, const std::string& names) {
        std::string command = "TOLVAN_STORE_CHILD=" + role + " TOLVAN_STORE_PATH='" + path +
                              "' TOLVAN_STORE_NAMES='" + names + "' " + self +
                              " --gtest_filter=StoreBetweenProcesses.* 2>&1";
        std::string output;
        FILE* child = ::popen(command.c_str(), "r");
        EXPECT_NE(child, nullptr);
        if (!child)
            return;
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, child)) > 0;)
            output.append(chunk, got);
        const int status = ::pclose(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << role << " " << names << ":\n"
                                                                   << output;
    };

    LocalCloudStore store(path);
    store.setAccount(CloudAccountStatus::available, std::string("user-1"));
    store.saveZone("Tolvan");
    std::string expected;
    for (int round = 0; round < 3; ++round) {
        const std::string mine = "card-app-" + std::to_string(round);
        const std::string theirs = "card-other-" + std::to_string(round);
        ASSERT_FALSE(store.save({answer(mine + "a", "new")}).at(0).error);
        EXPECT_EQ(store.health(), std::nullopt);
        run("write", theirs);
        ASSERT_FALSE(store.save({answer(mine + "b", "new")}).at(0).error);
        EXPECT_EQ(store.health(), std::nullopt);
        expected += (round ? " " : "") + mine + "a " + theirs + " " + mine + "b";
        run("read", expected);
    }
}

} // namespace local_cloud_store_tests
} // namespace tolvan
