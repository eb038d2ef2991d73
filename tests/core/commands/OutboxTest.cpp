/*
 * Follows commands through the outbox, which keeps entries in memory in order and mirrors the open
 * ones as rows in a journal. An entry is added, perhaps marked as attempted, and then leaves by a
 * final reply, by settling or expiring after an answer, by withdrawal, or with its machine.
 * Restarts are imitated by opening a second journal on the same path and building a new outbox
 * from it. An entry may carry a prediction, a function applied to a snapshot until the real effect
 * shows, and this lives in memory alone.
 */
#include <gtest/gtest.h>

#include "CommandFixtures.hpp"
#include "core/commands/Outbox.hpp"

#include <fstream>

namespace tolvan {
namespace {

using testing::inputCommand;
using testing::promptCommand;
using testing::TempFolder;
using namespace std::chrono_literals;

MachineSnapshot snapshot(const std::string& machine) {
    MachineSnapshot s;
    s.machine = machine;
    s.takenAt = Date(std::chrono::seconds(1000));
    return s;
}

// The prediction appends without looking for the pane first, so applying it twice gives two
// agents. The settling test depends on this. The pane is captured by value because the function
// outlives the call.
Outbox::Prediction addAgent(const std::string& pane) {
    return [pane](MachineSnapshot& s) {
        PanexAgent agent;
        agent.paneID = pane;
        s.agents.push_back(agent);
    };
}

std::vector<std::string> ids(const Outbox& outbox) {
    std::vector<std::string> out;
    for (const Outbox::Entry& entry : outbox.entries)
        out.push_back(entry.command.id);
    return out;
}

// Members are initialised in the order written: the path needs the folder, the journal needs the
// path and the outbox needs the journal. Reordering them would use a member before it is built.
// Fixture and outbox share one journal, so tests can read the rows directly.
struct OutboxTest : ::testing::Test {
    TempFolder folder;
    std::string path = folder.file("command-outbox.sqlite");
    std::shared_ptr<CommandJournal> journal = std::make_shared<CommandJournal>(path);
    Outbox outbox{journal};
};

TEST_F(OutboxTest, EntriesSurviveARestartWithTheirAttemptedFlags) {
    outbox.add(promptCommand("a"), "m1", addAgent("w1"));
    outbox.add(inputCommand("b"), "m2");
    outbox.add(promptCommand("c"), "m1");
    outbox.markAttempted("b");
    // The journal refuses a repeated id even though "a" was added with different arguments. The
    // refusal must leave the list in memory as it was, which the next line checks.
    EXPECT_THROW(outbox.add(promptCommand("a"), "m1"), CommandJournal::Failure);
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"a", "b", "c"}));

    Outbox restored(std::make_shared<CommandJournal>(path));
    EXPECT_EQ(ids(restored), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(restored.entries[0].attempted);
    EXPECT_TRUE(restored.entries[1].attempted);
    // A function cannot be stored in a row, so a restored entry comes back without its prediction,
    // although "a" was added with one.
    EXPECT_FALSE(restored.entries[0].predict);
    EXPECT_EQ(restored.entries[1].machine, "m2");
}

TEST_F(OutboxTest, AFailingJournalAddsNothing) {
    // An empty id and an empty machine are both refused by the journal, and the entry must not
    // remain in memory when that happens.
    EXPECT_THROW(outbox.add(promptCommand(""), "m1"), CommandJournal::Failure);
    EXPECT_THROW(outbox.add(promptCommand("x"), ""), CommandJournal::Failure);
    EXPECT_TRUE(outbox.entries.empty());
}

TEST_F(OutboxTest, CanSendAgainOnlyToADurablePeer) {
    outbox.add(promptCommand("a"), "m1");
    EXPECT_TRUE(outbox.canSend("a", false));
    outbox.markAttempted("a");
    outbox.markAttempted("a"); // already attempted: the journal is not written again
    // Once attempted, a command may already have reached the peer, so it can go again only if the
    // second argument says the peer is durable. An unknown id is refused even then.
    EXPECT_FALSE(outbox.canSend("a", false));
    EXPECT_TRUE(outbox.canSend("a", true));
    EXPECT_FALSE(outbox.canSend("unknown", true));
}

TEST_F(OutboxTest, RepliesSettleEntries) {
    outbox.add(promptCommand("a"), "m1");
    outbox.add(promptCommand("b"), "m1");
    // A held reply is returned to the caller but settles nothing: both rows are still pending
    // afterwards. The done and failed replies below remove their entries from memory and journal.
    auto held = outbox.record(CommandReply::held("a"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, CommandReply::Status::held);
    EXPECT_EQ(journal->pendingCommands().size(), 2u);
    auto done = outbox.record(CommandReply{"a", CommandReply::Status::done, {}, {}});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->command.id, "a");
    EXPECT_TRUE(outbox.record(CommandReply::failed("b", "x")));
    EXPECT_TRUE(outbox.entries.empty());
    EXPECT_TRUE(journal->pendingCommands().empty());
    // A reply for an id the outbox does not have is ignored and reported as an empty optional.
    EXPECT_EQ(outbox.record(CommandReply::failed("zzz", "x")), std::nullopt);
}

TEST_F(OutboxTest, AnsweredEntriesKeepTheirPredictionUntilSettled) {
    Date t0(std::chrono::seconds(5000));
    outbox.add(promptCommand("a"), "m1", addAgent("w9"));
    outbox.add(promptCommand("b"), "m1");
    outbox.add(promptCommand("c"), "m2", addAgent("w2"));
    outbox.answered("a", t0);
    outbox.answered("b", t0);
    // Both m1 entries are answered, so none is unfinished, yet they stay in the list so that the
    // prediction of "a" goes on showing in the next check.
    EXPECT_EQ(outbox.unfinished("m1"), std::vector<Command>{});
    EXPECT_TRUE(outbox.contains("a"));
    EXPECT_EQ(outbox.apply(snapshot("m1"), "m1").agents.size(), 1u);
    EXPECT_EQ(outbox.apply(snapshot("m1"), "m2").agents.size(), 1u);
    // Answering deletes the row at once while the entry stays in memory. A restart at this point
    // therefore brings back "c" and drops the prediction of "a".
    EXPECT_EQ(journal->pendingCommands().size(), 1u); // only "c" is pending
    EXPECT_EQ(Outbox(std::make_shared<CommandJournal>(path)).entries.size(), 1u);

    // Without prediction it goes at once; with one, once the update shows it or time passed.
    outbox.settleAnswered("m1", snapshot("m1"), t0, 0.4);
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"a", "c"}));
    outbox.settleAnswered("m1", snapshot("m1"), t0 + 399ms, 0.4);
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"a", "c"}));
    MachineSnapshot shows = outbox.apply(snapshot("m1"), "m1");
    MachineSnapshot showsTwice = shows; // applying again still changes it: not yet settled
    // At 100 ms the wait is not over, and the prediction would add a second agent to this
    // snapshot, so neither condition for settling holds.
    outbox.settleAnswered("m1", showsTwice, t0 + 100ms, 0.4);
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"a", "c"}));
    // The wait of 0.4 seconds is inclusive: 399 ms after the answer keeps the entry and 400 ms
    // removes it, whatever the snapshot shows.
    outbox.settleAnswered("m1", snapshot("m1"), t0 + 400ms, 0.4);
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"c"}));
}

TEST_F(OutboxTest, AnEntryWhoseEffectArrivedSettles) {
    Date t0(std::chrono::seconds(5000));
    outbox.add(promptCommand("a"), "m1", [](MachineSnapshot& s) { s.machine = "renamed"; });
    outbox.answered("a", t0);
    // Setting the machine to "renamed" changes nothing in a snapshot that already says so, which
    // counts as the effect having arrived, so no time needs to pass. The entry is found by the
    // first argument, "m1", not by the snapshot's machine.
    outbox.settleAnswered("m1", snapshot("renamed"), t0, 0.4);
    EXPECT_TRUE(outbox.entries.empty());
}

TEST_F(OutboxTest, ExpiryCountsFromTheAnswer) {
    Date t0(std::chrono::seconds(5000));
    outbox.add(promptCommand("old"), "m1");
    outbox.add(promptCommand("new"), "m1");
    outbox.add(promptCommand("open"), "m1");
    outbox.answered("old", t0);
    outbox.answered("new", t0 + 100ms);
    // With a limit of 2 seconds, "old" is exactly 2 s past its answer and goes, while "new" is at
    // 1.9 s and stays. The entry "open" has no answer to count from, so it survives even the hour
    // below.
    outbox.expireAnswered("m1", t0 + 2s, 2);
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"new", "open"}));
    outbox.expireAnswered("m1", t0 + 1h, 2);
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"open"}));
}

TEST_F(OutboxTest, RemovingAMachineDeletesItsRowsAndKeepsTheOthersInOrder) {
    outbox.add(promptCommand("a"), "m1");
    outbox.add(promptCommand("b"), "m2");
    outbox.add(promptCommand("c"), "m1");
    outbox.add(promptCommand("d"), "m2");
    // The removed entries are handed back in their original order, so the caller can still deal
    // with each command.
    auto removed = outbox.remove("m1");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].command.id, "a");
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(Outbox(std::make_shared<CommandJournal>(path)).entries.size(), 2u);
}

TEST_F(OutboxTest, OnlyAnEntryNoPeerCanHaveIsWithdrawnAndItsRowGoesWithIt) {
    Date t0(std::chrono::seconds(5000));
    outbox.add(promptCommand("waits"), "m1", addAgent("w1"));
    outbox.add(promptCommand("sent"), "m1");
    outbox.add(promptCommand("held"), "m1");
    outbox.add(promptCommand("answered"), "m1");
    outbox.add(promptCommand("later"), "m2");
    outbox.markAttempted("sent");
    // Never marked as attempted, but a held reply shows that a peer has the command, so this too
    // rules out withdrawal.
    outbox.record(CommandReply::held("held"));
    outbox.answered("answered", t0);
    for (const char* id : {"sent", "held", "answered", "unknown"})
        EXPECT_EQ(outbox.withdraw(id), std::nullopt) << id;
    EXPECT_EQ(ids(outbox),
              (std::vector<std::string>{"waits", "sent", "held", "answered", "later"}));

    std::optional<Outbox::Entry> taken = outbox.withdraw("waits");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->machine, "m1");
    EXPECT_TRUE(taken->predict);
    // The prediction must go with the entry, otherwise the snapshot would keep an agent for a
    // command that will not be sent.
    EXPECT_EQ(outbox.apply(snapshot("m1"), "m1").agents.size(), 0u);
    EXPECT_EQ(outbox.withdraw("waits"), std::nullopt); // once
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"sent", "held", "answered", "later"}));
    // A restart does not bring it back, nor lose the others.
    EXPECT_EQ(ids(Outbox(std::make_shared<CommandJournal>(path))),
              (std::vector<std::string>{"sent", "held", "later"}));
}

TEST_F(OutboxTest, AWithdrawalTheJournalRefusesKeepsTheEntry) {
    outbox.add(promptCommand("a"), "m1");
    // A journal whose folder is a plain file cannot be written.
    std::ofstream(folder.file("plain")) << "not a folder";
    // Building the journal has to succeed, since it stands outside the throw check; the failure
    // comes when withdraw touches the file. The entry must then stay, or memory and rows would
    // disagree about it.
    outbox.journal = std::make_shared<CommandJournal>(folder.file("plain/x.sqlite"));
    EXPECT_ANY_THROW(outbox.withdraw("a"));
    EXPECT_EQ(ids(outbox), (std::vector<std::string>{"a"}));
}

TEST(OutboxInMemory, WorksWithoutAJournal) {
    Outbox outbox;
    outbox.add(promptCommand("a"), "m1");
    outbox.add(promptCommand("a"), "m1"); // nothing refuses a repeat without a journal
    // With two entries under one id, the first match alone is marked. Likewise the failed reply
    // below removes one of them and leaves the other.
    outbox.markAttempted("a");
    EXPECT_TRUE(outbox.entries[0].attempted);
    EXPECT_FALSE(outbox.entries[1].attempted);
    outbox.record(CommandReply::failed("a", "x"));
    EXPECT_EQ(outbox.entries.size(), 1u);
}

} // namespace
} // namespace tolvan
