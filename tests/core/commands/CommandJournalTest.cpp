/*
 * Tests the SQLite file behind the command receipts directly, without an executor. A receipt goes
 * from running to held and back, or to finished, and the answer to a repeated start depends on
 * that state and on the content's digest. A second table keeps pending commands for a machine
 * until they are removed. Tests look at the rows through separate connections, so what they see
 * has been committed, and they check errors by message because failures arrive as exceptions.
 */
#include <gtest/gtest.h>

#include "CommandFixtures.hpp"
#include "core/commands/CommandJournal.hpp"
#include "platform/Digest.hpp"
#include "platform/Files.hpp"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace tolvan {
namespace {

using testing::inputCommand;
using testing::modeOf;
using testing::promptCommand;
using testing::TempFolder;
using Status = CommandReply::Status;

// Spelled out here so that a change to the wording users see fails a test.
constexpr const char* unknownText =
    "Delivery unknown. Check the original pane before repeating this action.";

// Reads one text value with a connection of its own, as another process would.
std::string queryText(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // Stays in place when the query fails, finds no row, or finds SQL NULL, so an expected text
    // can never match by accident.
    std::string out = "<none>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // The statement has to go first, because sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Turns the outcome into text: the exception's message, or a marker when nothing was thrown. A
// missing failure thus shows up as a plain mismatch.
std::string failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no failure>";
}

// The order of members matters. The path needs the folder, and on destruction the journal closes
// its file before the folder is deleted. Two missing folder levels in the path let the tests check
// that they are created.
struct JournalTest : ::testing::Test {
    TempFolder folder;
    std::string path = folder.file("state/deeper/command-receipts.sqlite");
    CommandJournal journal{path};
};

TEST_F(JournalTest, CreatesAPrivateWriteAheadLoggedFileOnFirstUse) {
    // Constructing the journal in the fixture has not touched the disk yet.
    EXPECT_FALSE(fileExists(folder.file("state")));
    journal.removePending({}); // an empty removal opens nothing
    EXPECT_FALSE(fileExists(folder.file("state")));

    EXPECT_EQ(journal.start(promptCommand("a"), false), std::nullopt);
    EXPECT_EQ(modeOf(folder.file("state")), 0700u);
    EXPECT_EQ(modeOf(folder.file("state/deeper")), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    // The log file exists because the journal keeps its connection open; SQLite normally deletes
    // it when the last connection closes.
    EXPECT_EQ(modeOf(path + "-wal"), 0600u);
    EXPECT_EQ(queryText(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(queryText(path, "SELECT state FROM receipts WHERE id='a'"), "running");
}

TEST_F(JournalTest, StartAnswersRepeatsFromTheReceipt) {
    Command command = promptCommand("a");
    EXPECT_EQ(journal.start(command, false), std::nullopt);
    // Still running (or left running by a process that died): delivery unknown, every time.
    EXPECT_EQ(journal.start(command, false), CommandJournal::unknown("a"));
    // The second argument releases held receipts only. A receipt that is still running is not
    // started again by it.
    EXPECT_EQ(journal.start(command, true), CommandJournal::unknown("a"));
    EXPECT_EQ(journal.receipt(command), CommandJournal::unknown("a"));
    EXPECT_EQ(CommandJournal::unknown("a").error, unknownText);

    Command other = promptCommand("a", "w1:p1", "something else");
    auto refused = journal.start(other, false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, CommandReply::failed(
                            "a", "This command identifier already belongs to different content"));

    // Once recorded, the reply is returned with its result to the same command, while other
    // content under the identifier is still refused.
    CommandReply done{"a", Status::done, JSON::object({{"x", 1}}), std::nullopt};
    journal.record(done);
    EXPECT_EQ(journal.start(command, false), done);
    EXPECT_EQ(journal.receipt(command), done);
    EXPECT_EQ(journal.start(other, false)->error,
              "This command identifier already belongs to different content");
    EXPECT_EQ(journal.receipt(promptCommand("never")), std::nullopt);
}

// Holding stores the whole command so that it can be rebuilt later. A start with true moves the
// receipt back to running and clears that copy, and the command is no longer listed as held.
TEST_F(JournalTest, HeldReceiptsRunAgainOnlyWhenReleased) {
    Command command = promptCommand("h");
    journal.start(command, false);
    journal.hold(command);
    EXPECT_EQ(queryText(path, "SELECT state FROM receipts WHERE id='h'"), "held");
    EXPECT_EQ(journal.start(command, false), CommandReply::held("h"));
    EXPECT_EQ(journal.heldCommands(), std::vector<Command>{command});

    EXPECT_EQ(journal.start(command, true), std::nullopt);
    EXPECT_EQ(queryText(path, "SELECT state FROM receipts WHERE id='h'"), "running");
    EXPECT_EQ(queryText(path, "SELECT quote(payload) FROM receipts WHERE id='h'"), "NULL");
    EXPECT_TRUE(journal.heldCommands().empty());
}

// Three refusals: no receipt yet, a receipt for different content, and a receipt that is already
// held. Only the prefix is compared, as the rest of the message is not part of the rule.
TEST_F(JournalTest, HoldNeedsARunningReceiptWithTheSameDigest) {
    Command command = promptCommand("h");
    EXPECT_NE(failureOf([&] { journal.hold(command); }).find("Command receipts: "),
              std::string::npos);
    journal.start(command, false);
    Command changed = promptCommand("h", "w1:p1", "changed");
    EXPECT_NE(failureOf([&] { journal.hold(changed); }).find("Command receipts: "),
              std::string::npos);
    EXPECT_EQ(queryText(path, "SELECT state FROM receipts WHERE id='h'"), "running");
    journal.hold(command);
    EXPECT_NE(failureOf([&] { journal.hold(command); }).find("Command receipts: "),
              std::string::npos);
}

TEST_F(JournalTest, RecordTakesOnlyFinalRepliesOfStartedCommands) {
    journal.start(promptCommand("q"), false);
    // Held is not a final state, so recording it is refused and the row stays at running.
    EXPECT_EQ(failureOf([&] { journal.record(CommandReply::held("q")); }),
              "Expected a final command receipt");
    EXPECT_EQ(queryText(path, "SELECT state FROM receipts WHERE id='q'"), "running");
    CommandReply queued{"q", Status::queued, std::nullopt, std::nullopt};
    // Queued does count as final: the receipt becomes finished and later repeats get this same
    // reply.
    journal.record(queued);
    EXPECT_EQ(queryText(path, "SELECT state FROM receipts WHERE id='q'"), "finished");
    EXPECT_EQ(journal.receipt(promptCommand("q")), queued);
    EXPECT_NE(failureOf([&] {
                  journal.record(CommandReply::failed("nobody", "x"));
              }).find("Command receipts: "),
              std::string::npos);
}

// An identifier may have 1 to 128 bytes and no zero byte. Starting, reading a receipt and
// enqueueing each check this, with enqueueing using its own message.
TEST_F(JournalTest, IdentifierLimits) {
    EXPECT_EQ(journal.start(promptCommand(std::string(128, 'x')), false), std::nullopt);
    // 128 bytes of UTF-8 made of two-byte characters.
    std::string wide;
    // 64 characters of two bytes each give exactly 128 bytes, the longest length allowed.
    for (int i = 0; i < 64; ++i)
        wide += "\xc3\xa9";
    EXPECT_EQ(journal.start(promptCommand(wide), false), std::nullopt);
    // One byte too long, empty, and with a zero byte inside; the explicit length 3 keeps the part
    // after that byte.
    for (std::string bad : {std::string(129, 'x'), std::string(), std::string("a\0b", 3)}) {
        EXPECT_EQ(failureOf([&] { journal.start(promptCommand(bad), false); }),
                  "Invalid command identifier");
        EXPECT_EQ(failureOf([&] { journal.receipt(promptCommand(bad)); }),
                  "Invalid command identifier");
        EXPECT_EQ(failureOf([&] { journal.enqueue(promptCommand(bad), "m"); }),
                  "Invalid pending command");
    }
    for (std::string machine : {std::string(), std::string("m\0", 2)})
        EXPECT_EQ(failureOf([&] { journal.enqueue(promptCommand("ok"), machine); }),
                  "Invalid pending command");
}

// Held and pending rows are listed in the order in which they were first stored, not by identifier
// or latest change.
TEST_F(JournalTest, RowsComeBackInFirstInsertionOrder) {
    for (const char* id : {"c", "a", "b"}) {
        journal.start(promptCommand(id), false);
        journal.hold(promptCommand(id));
    }
    // Releasing and holding "c" again keeps its first place.
    journal.start(promptCommand("c"), true);
    journal.hold(promptCommand("c"));
    std::vector<std::string> ids;
    for (const Command& command : journal.heldCommands())
        ids.push_back(command.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));

    journal.enqueue(promptCommand("z"), "m1");
    journal.enqueue(inputCommand("y"), "m2");
    // Marks the row without moving or removing it; it comes back below with its flag set to true.
    journal.markAttempted("y");
    auto pending = journal.pendingCommands();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0], (CommandJournal::Pending{"m1", promptCommand("z"), false}));
    EXPECT_EQ(pending[1], (CommandJournal::Pending{"m2", inputCommand("y"), true}));
}

// An identifier can be pending only once, even for another machine or with another command, and
// the first row survives the refused attempt. Marking an unknown identifier fails, but removing
// one is simply ignored.
TEST_F(JournalTest, PendingRowsAreUniqueAndRemovedTogether) {
    journal.enqueue(promptCommand("p"), "m1");
    EXPECT_NE(
        failureOf([&] { journal.enqueue(inputCommand("p"), "m2"); }).find("Command receipts: "),
        std::string::npos);
    EXPECT_EQ(journal.pendingCommands().front().machine, "m1");
    EXPECT_NE(failureOf([&] { journal.markAttempted("none"); }).find("Command receipts: "),
              std::string::npos);

    journal.enqueue(promptCommand("q"), "m1");
    journal.removePending({"p", "not-there"});
    auto pending = journal.pendingCommands();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].command.id, "q");
}

// One bad row makes the whole listing fail. Leaving it out instead would lose a command without
// anyone noticing.
TEST_F(JournalTest, DamagedRowsAreReportedNotSkipped) {
    journal.start(promptCommand("h"), false);
    journal.hold(promptCommand("h"));
    journal.enqueue(promptCommand("p"), "m");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // A held payload that belongs to another identifier, and a pending payload likewise.
        std::string other = promptCommand("other").encode().serialized();
        // The JSON can be placed between single quotes because this fixture command contains none.
        // The cast stores it as a blob, so only the identifier inside is wrong and not the
        // column's type.
        std::string sql = "UPDATE receipts SET payload=CAST('" + other +
                          "' AS BLOB) WHERE id='h'; UPDATE pending SET payload=CAST('" + other +
                          "' AS BLOB) WHERE id='p'";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_EQ(failureOf([&] { journal.heldCommands(); }),
              "Held command does not match its receipt");
    EXPECT_EQ(failureOf([&] { journal.pendingCommands(); }), "Pending command identifier mismatch");
}

TEST_F(JournalTest, AFileThatCannotBeOpenedIsReportedAndRetried) {
    TempFolder other;
    std::string blocked = other.file("blocked");
    createDirectories(blocked + "/command-receipts.sqlite", 0700); // a folder where the file goes
    CommandJournal bad(blocked + "/command-receipts.sqlite");
    EXPECT_EQ(failureOf([&] { bad.start(promptCommand("a"), false); }),
              "Command receipts could not be opened");
    // A later call reports the same error, so an unopened file is never mistaken for one without
    // held commands.
    EXPECT_EQ(failureOf([&] { bad.heldCommands(); }), "Command receipts could not be opened");
}

TEST_F(JournalTest, ReceiptsSurviveANewJournalOnTheSameFile) {
    Command command = promptCommand("d");
    journal.start(command, false);
    CommandReply done{"d", Status::done, std::nullopt, std::nullopt};
    journal.record(done);
    // The first journal is still open, so the second finds the reply only if record had already
    // committed it.
    CommandJournal reopened(path);
    EXPECT_EQ(reopened.start(command, false), done);
}

// Each round writes twice, once at the start and once for the reply, giving 200 commits over one
// open connection.
TEST_F(JournalTest, TheWriteAheadLogIsReusedInPlace) {
    // A hundred commands write about 300 pages: a log checkpointed only every 1000 pages would
    // hold them all (1.2 MB) and append every commit, one reused every few dozen stays small.
    for (int i = 0; i < 100; ++i) {
        const std::string id = "c" + std::to_string(i);
        journal.start(promptCommand(id), false);
        journal.record(CommandReply{id, Status::done, std::nullopt, std::nullopt});
    }
    // Measured while the journal is open, since closing it could remove the log. The limit is
    // roughly 145 pages of 4 KiB, about half of what the loop writes.
    EXPECT_LT(std::filesystem::file_size(path + "-wal"), 600'000u);
    EXPECT_EQ(queryText(path, "SELECT count(*) FROM receipts WHERE state='finished'"), "100");
}

// Four threads use each journal object, so the test covers threads sharing one connection as well
// as two connections competing for the file. Exactly one start may return no reply, which is the
// signal to run the command.
TEST_F(JournalTest, ConcurrentStartsOfOneIdentifierRunItOnce) {
    CommandJournal second(path); // a second connection, as a second process would hold
    Command command = promptCommand("race");
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            CommandJournal& use = i % 2 ? journal : second;
            if (!use.start(command, false))
                ++runs;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(runs.load(), 1);
}

// The digest covers the whole encoded command, so adding a review target changes it. SHA-256 has
// 32 bytes, written as 64 hex digits.
TEST(CommandJournalDigest, IsSHA256OfTheSortedJSON) {
    Command command = promptCommand("a");
    EXPECT_EQ(CommandJournal::digest(command), sha256Hex(command.encode().serialized()));
    EXPECT_EQ(CommandJournal::digest(command).size(), 64u);
    Command withTarget = command;
    withTarget.expectedReviewTarget = ReviewTarget{"w1:p1", "s", "claude"};
    EXPECT_NE(CommandJournal::digest(withTarget), CommandJournal::digest(command));
}

} // namespace
} // namespace tolvan
