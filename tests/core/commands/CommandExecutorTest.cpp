/*
 * Drives a CommandExecutor through scripted run, deliver and publish callbacks and checks which
 * replies come back, in what order, and how often work is really done. A test submits commands
 * with a reply collector, steers the callbacks with promises or a hand-moved clock, and compares
 * the collected replies with exact expected lists. Replies can arrive on other threads, so tests
 * wait for a number of replies before looking at counters. Restart tests destroy one executor and
 * build another on the same journal or ledger file, which leaves the file as the only memory
 * between them.
 */
#include <gtest/gtest.h>

#include "CommandFixtures.hpp"
#include "core/commands/CommandExecutor.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Files.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <sqlite3.h>

namespace tolvan {
namespace {

using testing::inputCommand;
using testing::promptCommand;
using testing::TempFolder;
using Outcome = CommandExecutor::Outcome;
using Status = CommandReply::Status;
using Case = panex::AgentStatus::Case;

// Upper limit for one wait, not a delay: a wait ends as soon as enough replies are there. A reply
// that never comes costs ten seconds and then shows up as a list that is too short, rather than a
// test that hangs.
constexpr std::chrono::seconds patience{10};

/// Collects replies from any thread and lets the test wait for them.
class Replies {
public:
    // The returned callback points back at this collector, which therefore has to outlive the last
    // reply sent through it. One collector can serve several commands; their replies are then
    // stored in order of arrival.
    CommandExecutor::Reply callback() {
        return [this](const CommandReply& reply) {
            std::lock_guard<std::mutex> guard(mutex_);
            replies_.push_back(reply);
            changed_.notify_all();
        };
    }
    /// Waits until `count` replies arrived; returns them all.
    std::vector<CommandReply> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> guard(mutex_);
        // The size is checked under the lock before sleeping, so replies that arrived earlier
        // count and no wake-up is missed. After a timeout the shorter list is still returned,
        // which is why callers compare the size or the whole content.
        changed_.wait_for(guard, patience, [&] { return replies_.size() >= count; });
        return replies_;
    }
    // Takes a snapshot without waiting. Tests use it to show that a reply was already sent when
    // submit returned, or that none has been sent yet.
    std::vector<CommandReply> now() {
        std::lock_guard<std::mutex> guard(mutex_);
        return replies_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CommandReply> replies_;
};

/// A run callback that blocks until opened, counting its calls.
struct Gate {
    std::promise<void> opened;
    // Built from the promise declared just above, so that order of members matters. A shared
    // future lets more than one thread wait for the same opening.
    std::shared_future<void> open = opened.get_future().share();
    std::atomic<int> calls{0};
    std::promise<void> enteredPromise;
    std::shared_future<void> entered = enteredPromise.get_future().share();
};

// Supplies the executor's callbacks and counts each call. The callbacks capture the harness by
// address, so it has to outlive every executor it makes; tests declare it first for that reason.
// The counters are atomic because commands run on threads other than the test's.
struct Harness {
    std::atomic<int> runs{0};
    std::atomic<int> deliveries{0};
    std::atomic<int> publishes{0};
    // Looked up at the moment of the call, so a test may replace it after construction but before
    // a command runs. By default a run finishes at once without a result.
    std::function<Outcome(const Command&)> onRun = [](const Command&) { return Outcome::done(); };
    // Answers with a result of its own, so an expected reply containing "delivered" proves that a
    // held command went through the deliver callback and not through a second run.
    std::function<Outcome(const Command&)> onDeliver = [](const Command&) {
        return Outcome::done(JSON("delivered"));
    };
    std::function<void()> onPublish = [] {};
    // Stands still unless a test moves it, which makes the ten-second release rule testable to the
    // millisecond without sleeping.
    std::chrono::steady_clock::time_point clock{};

    // Without arguments the executor gets neither journal nor ledger and remembers replies in
    // memory only. Calling it twice on one harness adds the runs of both executors to the same
    // counters.
    std::unique_ptr<CommandExecutor>
    make(std::unique_ptr<CommandJournal> journal = nullptr,
         std::unique_ptr<ReviewSubmissionLedger> ledger = nullptr) {
        return std::make_unique<CommandExecutor>(
            [this](const Command& c) {
                // Counted before the script is called, so a run that throws is counted as well.
                ++runs;
                return onRun(c);
            },
            [this](const Command& c) {
                ++deliveries;
                return onDeliver(c);
            },
            [this] {
                ++publishes;
                onPublish();
            },
            std::move(ledger), std::move(journal), [this] { return clock; });
    }
};

CommandReply doneReply(const std::string& id, std::optional<JSON> result = std::nullopt) {
    return CommandReply{id, Status::done, std::move(result), std::nullopt};
}

// Follows one identifier through its three stages: running, finished, and finished before a
// restart. Equal content joins or repeats the first outcome in each stage, while different content
// is refused.
TEST(CommandExecutor, RepeatedSubmissionWhileRunningSharesTheOneRun) {
    TempFolder folder;
    Harness h;
    Gate gate;
    h.onRun = [&](const Command&) {
        // A promise can be fulfilled only once, so a second run of this callback would throw
        // instead of passing unnoticed.
        gate.enteredPromise.set_value();
        gate.open.wait();
        return Outcome::done(JSON(7));
    };
    auto executor = h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")));
    Replies first, second, third;
    Command command = promptCommand("a");
    executor->submit(command, first.callback());
    // Makes sure the run has begun; otherwise the next submissions might meet a command that is
    // still waiting to start.
    gate.entered.wait();
    executor->submit(command, second.callback());
    // Same identifier but another text. The refusal arrives while the gate is still shut, so it
    // does not depend on the first run ending.
    executor->submit(promptCommand("a", "w1:p1", "other"), third.callback());
    EXPECT_TRUE(second.now().empty());
    ASSERT_EQ(third.waitFor(1).size(), 1u);
    EXPECT_EQ(third.now()[0],
              CommandReply::failed("a", "This command identifier already belongs to different "
                                        "content"));
    gate.opened.set_value();
    EXPECT_EQ(first.waitFor(1), std::vector<CommandReply>{doneReply("a", JSON(7))});
    EXPECT_EQ(second.waitFor(1), std::vector<CommandReply>{doneReply("a", JSON(7))});
    EXPECT_EQ(h.runs.load(), 1);

    // Finished: answered from the journal, also by a new executor on the same file.
    Replies again;
    executor->submit(command, again.callback());
    EXPECT_EQ(again.waitFor(1), std::vector<CommandReply>{doneReply("a", JSON(7))});
    // Destroying the executor drops what it held in memory, so the next answer has to come from
    // the file.
    executor.reset();
    auto restarted = h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")));
    Replies later;
    restarted->submit(command, later.callback());
    EXPECT_EQ(later.waitFor(1), std::vector<CommandReply>{doneReply("a", JSON(7))});
    // Both executors share this harness, so one run in total means the restarted one did not
    // repeat the command.
    EXPECT_EQ(h.runs.load(), 1);
}

// Identifiers c0 to c2000 make 2001 replies for 2000 places, so exactly c0 falls out while c1 to
// c2000 stay.
TEST(CommandExecutor, WithoutAJournalRemembersTheLast2000Replies) {
    Harness h;
    auto executor = h.make();
    Replies replies;
    for (int i = 0; i < 2001; ++i)
        executor->submit(inputCommand("c" + std::to_string(i)), replies.callback());
    // The replies must all be in before the next step, because eviction depends on how many
    // commands have finished.
    ASSERT_EQ(replies.waitFor(2001).size(), 2001u);
    EXPECT_EQ(h.runs.load(), 2001);
    // A different non-review command under a remembered identifier gets the old reply.
    Replies old;
    executor->submit(promptCommand("c2000"), old.callback());
    EXPECT_EQ(old.waitFor(1), std::vector<CommandReply>{doneReply("c2000")});
    EXPECT_EQ(h.runs.load(), 2001);
    // The first one was evicted, so it runs again.
    Replies evicted;
    executor->submit(inputCommand("c0"), evicted.callback());
    // The reply itself does not matter here; waiting for it settles the run counter before it is
    // read.
    evicted.waitFor(1);
    EXPECT_EQ(h.runs.load(), 2002);
}

// A run that returns hold produces a first reply of held, and the final reply follows once the
// pane's agent has ended its turn. Each submitter gets both replies.
TEST(CommandExecutor, HeldMessagesWaitForTheAgentsTurn) {
    TempFolder folder;
    Harness h;
    h.onRun = [](const Command&) { return Outcome::hold(); };
    auto executor = h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")));
    Replies first, second;
    Command message = promptCommand("m", "w1");
    executor->submit(message, first.callback());
    EXPECT_EQ(first.waitFor(1), std::vector<CommandReply>{CommandReply::held("m")});
    // Repeating a held command does not run it again: the caller is told it is held and joins
    // those waiting for the final reply.
    executor->submit(message, second.callback());
    EXPECT_EQ(second.waitFor(1), std::vector<CommandReply>{CommandReply::held("m")});
    EXPECT_EQ(executor->heldMessages("w1"), std::vector<std::string>{"m"});

    // Neither report may release the message: the first says its own agent is busy, the second
    // concerns another pane.
    executor->agentsChanged({{"w1", Case::working}});
    executor->agentsChanged({{"w2", Case::idle}});
    EXPECT_EQ(executor->heldMessages("w1"), std::vector<std::string>{"m"});
    executor->agentsChanged({{"w1", Case::idle}});
    auto expected =
        std::vector<CommandReply>{CommandReply::held("m"), doneReply("m", JSON("delivered"))};
    EXPECT_EQ(first.waitFor(2), expected);
    EXPECT_EQ(second.waitFor(2), expected);
    // One run and one delivery for two submissions: release goes through the deliver callback, and
    // the waiting callers share its outcome.
    EXPECT_EQ(h.deliveries.load(), 1);
    EXPECT_EQ(h.runs.load(), 1);
    EXPECT_TRUE(executor->heldMessages("w1").empty());
}

// After a release the same pane gives up its next message only if its agent was seen working since
// then, or if more than ten seconds have passed. This keeps a repeated idle report from pushing
// out several messages in one turn.
TEST(CommandExecutor, APaneReleasesOneHeldMessageAtATime) {
    Harness h;
    h.onRun = [](const Command&) { return Outcome::hold(); };
    auto executor = h.make();
    Replies a, b;
    executor->submit(promptCommand("a", "w1"), a.callback());
    executor->submit(promptCommand("b", "w1"), b.callback());
    // Both must be held before the first idle report, or "b" could miss it and the expected list
    // of two would not hold.
    a.waitFor(1);
    b.waitFor(1);
    EXPECT_EQ(executor->heldMessages("w1"), (std::vector<std::string>{"a", "b"}));

    executor->agentsChanged({{"w1", Case::idle}});
    a.waitFor(2);
    // Lands on the limit itself: the release was at 0 s and the clock now reads 10 s, which is not
    // more than ten, so "b" stays.
    h.clock += std::chrono::seconds(10);
    executor->agentsChanged({{"w1", Case::idle}}); // within 10 s of the release: nothing
    EXPECT_EQ(executor->heldMessages("w1"), std::vector<std::string>{"b"});
    executor->agentsChanged({{"w1", Case::working}});
    executor->agentsChanged({{"w1", Case::done}}); // seen working since: releases
    EXPECT_EQ(b.waitFor(2).back(), doneReply("b", JSON("delivered")));

    // Without a working report, only the passing of more than 10 s allows the next release.
    Replies c, d;
    executor->submit(promptCommand("c", "w2"), c.callback());
    executor->submit(promptCommand("d", "w2"), d.callback());
    c.waitFor(1);
    d.waitFor(1);
    executor->agentsChanged({{"w2", Case::idle}});
    c.waitFor(2);
    // One millisecond over the limit. "c" was released at 10 s and the clock now reads 20.001 s,
    // so "d" may follow without a working report in between.
    h.clock += std::chrono::milliseconds(10001);
    executor->agentsChanged({{"w2", Case::idle}});
    EXPECT_EQ(d.waitFor(2).size(), 2u);
}

// SendNow names the held command in its action and has an identifier of its own, so two replies
// result: one for the request and a final one for the released command.
TEST(CommandExecutor, SendNowReleasesAHeldMessageAndIsAlwaysDone) {
    Harness h;
    h.onRun = [](const Command&) { return Outcome::hold(); };
    auto executor = h.make();
    Replies held, now, unknown;
    // A shell command names no pane: only sendNow releases it.
    Command shell{"s", CommandActions::Shell{"make", "w1"}, std::nullopt};
    executor->submit(shell, held.callback());
    held.waitFor(1);
    // Neither an empty pane name nor "w1", which appears inside the shell action, is taken as this
    // command's pane, although it is listed under the empty name.
    executor->agentsChanged({{"", Case::idle}, {"w1", Case::idle}});
    EXPECT_EQ(executor->heldMessages(""), std::vector<std::string>{"s"});

    executor->submit(Command{"n1", CommandActions::SendNow{"nothing"}, std::nullopt},
                     unknown.callback());
    // Nothing is held under that name, yet the request still succeeds. Reading without waiting
    // also shows that the reply was sent before submit returned.
    EXPECT_EQ(unknown.now(), std::vector<CommandReply>{doneReply("n1")});
    executor->submit(Command{"n2", CommandActions::SendNow{"s"}, std::nullopt}, now.callback());
    EXPECT_EQ(now.now(), std::vector<CommandReply>{doneReply("n2")});
    EXPECT_EQ(held.waitFor(2).back(), doneReply("s", JSON("delivered")));
    EXPECT_EQ(h.deliveries.load(), 1);
}

// A prompt's reply is kept back until the publish callback has returned, so a caller told "done"
// can count on the published state. An input command publishes nothing and is answered directly.
TEST(CommandExecutor, StateChangingRepliesWaitForThePublish) {
    Harness h;
    std::promise<void> publishEntered;
    std::promise<void> publishRelease;
    std::shared_future<void> release = publishRelease.get_future().share();
    h.onPublish = [&] {
        publishEntered.set_value();
        release.wait();
    };
    auto executor = h.make();
    Replies prompt, input;
    executor->submit(promptCommand("p", "w1"), prompt.callback());
    // From here the prompt has run and is stuck in publishing, the only moment at which the
    // missing reply can be observed reliably.
    publishEntered.get_future().wait();
    // Uses another pane, so it cannot be queued behind the prompt. Its reply shows that a blocked
    // publish does not stop commands elsewhere.
    executor->submit(inputCommand("i", "w2"), input.callback());
    EXPECT_EQ(input.waitFor(1), std::vector<CommandReply>{doneReply("i")});
    EXPECT_TRUE(prompt.now().empty());
    publishRelease.set_value();
    EXPECT_EQ(prompt.waitFor(1), std::vector<CommandReply>{doneReply("p")});
    EXPECT_EQ(h.publishes.load(), 1);
}

// Commands for one pane run one after another, and different panes do not wait for each other.
// Submitted as slow, close, other, they finish as other, slow, close: closing "w1" waits for the
// command already running there, and "w2" overtakes both.
TEST(CommandExecutor, LanesSerialiseAndMultiLaneCommandsWaitForEveryLane) {
    Harness h;
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> paneRelease;
    std::shared_future<void> release = paneRelease.get_future().share();
    h.onRun = [&](const Command& c) {
        // Waits before taking the mutex; holding it here would block "other" and deadlock the
        // test.
        if (c.id == "slow")
            release.wait();
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(c.id);
        return Outcome::done();
    };
    auto executor = h.make();
    Replies replies;
    executor->submit(inputCommand("slow", "w1"), replies.callback());
    Command close{"close", CommandActions::Panex{"pane.close", JSON::Object{{"pane_id", "w1"}}},
                  std::nullopt};
    executor->submit(close, replies.callback());
    executor->submit(inputCommand("other", "w2"), replies.callback());
    // Pane "w1" is still blocked at this point, so only the command for "w2" can have replied.
    EXPECT_EQ(replies.waitFor(1).front().id, "other");
    paneRelease.set_value();
    replies.waitFor(3);
    // The run callback writes the list on other threads, so it is read under the same mutex.
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"other", "slow", "close"}));
}

// Without a working journal a repeat could not be recognised, so commands are refused before they
// run. SendNow is still accepted and answered as done.
TEST(CommandExecutor, AnUnreadableJournalRefusesEverythingButSendNow) {
    TempFolder folder;
    createDirectories(folder.file("r.sqlite"), 0700); // a folder where the database goes
    Harness h;
    auto executor = h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")));
    Replies refused, sendNow;
    executor->submit(promptCommand("p"), refused.callback());
    // The refusal is available without waiting, and the journal's own error text is kept after the
    // prefix.
    EXPECT_EQ(refused.now(),
              std::vector<CommandReply>{CommandReply::failed(
                  "p", "Commands unavailable: Command receipts could not be opened")});
    executor->submit(Command{"n", CommandActions::SendNow{"x"}, std::nullopt}, sendNow.callback());
    EXPECT_EQ(sendNow.now(), std::vector<CommandReply>{doneReply("n")});
    EXPECT_EQ(h.runs.load(), 0);
}

TEST(CommandExecutor, AJournalThatIsNoDatabaseIsSetAsideAndANewOneServes) {
    // Overwritten whole, or a database's header over pages of zeros: either way the file's bytes
    // are kept under a dated name, and commands run, once, and repeat across a restart.
    std::string header(4096, '\0');
    // The explicit length of 16 keeps the zero byte that ends the SQLite header; a string built
    // from the literal alone would stop after 15 characters.
    header.replace(0, 16, std::string("SQLite format 3\0", 16));
    for (const std::string& bytes :
         {std::string("this is not a database, only what overwrote it\n"), header}) {
        SCOPED_TRACE(bytes.substr(0, 15));
        TempFolder folder;
        const std::string path = folder.file("r.sqlite");
        writeFileAtomically(path, bytes, 0600);
        Harness h;
        auto executor = h.make(std::make_unique<CommandJournal>(path));
        Replies first, again;
        executor->submit(promptCommand("p"), first.callback());
        // The journal opens its file for this first command, so after the reply the damaged file
        // must already have been moved.
        ASSERT_EQ(first.waitFor(1), std::vector<CommandReply>{doneReply("p")});
        executor->submit(promptCommand("p"), again.callback());
        EXPECT_EQ(again.waitFor(1), std::vector<CommandReply>{doneReply("p")});
        EXPECT_EQ(h.runs.load(), 1);
        std::vector<std::string> kept;
        // Only the prefix is fixed because the rest of the name varies. Exactly one match also
        // shows that the repeated command did not set the new file aside again.
        for (const auto& entry : std::filesystem::directory_iterator(folder.file("")))
            if (entry.path().filename().string().starts_with("r.sqlite.damaged-"))
                kept.push_back(entry.path().filename().string());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFile(folder.file(kept.front())), bytes);
        executor.reset();
        // A fresh harness starts counting at zero, so zero runs below means the answer came from
        // the replacement file.
        Harness later;
        auto restarted = later.make(std::make_unique<CommandJournal>(path));
        Replies afterRestart;
        restarted->submit(promptCommand("p"), afterRestart.callback());
        EXPECT_EQ(afterRestart.waitFor(1), std::vector<CommandReply>{doneReply("p")});
        EXPECT_EQ(later.runs.load(), 0);
    }
}

// The inner scope ends the first executor while the message is still held. The next one has to
// rebuild its list of held messages from the journal.
TEST(CommandExecutor, HeldCommandsComeBackAfterARestart) {
    TempFolder folder;
    Harness h;
    h.onRun = [](const Command&) { return Outcome::hold(); };
    {
        auto executor = h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")));
        Replies replies;
        executor->submit(promptCommand("m", "w1"), replies.callback());
        replies.waitFor(1);
    }
    auto executor = h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")));
    // Read straight after construction, before any submission, so the message is restored without
    // its sender coming back.
    EXPECT_EQ(executor->heldMessages("w1"), std::vector<std::string>{"m"});
    Replies resubmitted;
    // The former caller's callback is gone with the old executor. Submitting again attaches a new
    // one, which then receives the final reply.
    executor->submit(promptCommand("m", "w1"), resubmitted.callback());
    EXPECT_EQ(resubmitted.waitFor(1), std::vector<CommandReply>{CommandReply::held("m")});
    executor->agentsChanged({{"w1", Case::done}});
    EXPECT_EQ(resubmitted.waitFor(2).back(), doneReply("m", JSON("delivered")));
    EXPECT_EQ(h.runs.load(), 1);
}

// The reply depends on what the exception says about delivery. An ordinary command passes on the
// message; review feedback turns an unspecific error into "delivery unknown", because it may have
// been sent; the specific panex error states that nothing was sent and is passed on.
TEST(CommandExecutor, FailuresBecomeFailedReplies) {
    TempFolder folder;
    Harness h;
    h.onRun = [](const Command& c) -> Outcome {
        if (c.id == "changed")
            throw panex::PanexError("review_target_changed",
                                    "The agent session changed. Your feedback was not sent.");
        throw std::runtime_error("no agent in pane w1");
    };
    auto executor = h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")),
                           std::make_unique<ReviewSubmissionLedger>(folder.file("review")));
    Replies plain, review, changed;
    executor->submit(promptCommand("plain"), plain.callback());
    EXPECT_EQ(plain.waitFor(1).front().error, "no agent in pane w1");

    Command feedback = promptCommand("review");
    // Setting a target is what makes this prompt review feedback, answered through the ledger.
    feedback.expectedReviewTarget = ReviewTarget{"w1:p1", "s", "claude"};
    executor->submit(feedback, review.callback());
    EXPECT_EQ(review.waitFor(1).front().error,
              "Delivery unknown. Check the original conversation before sending new feedback.");
    Command changedFeedback = feedback;
    changedFeedback.id = "changed";
    executor->submit(changedFeedback, changed.callback());
    EXPECT_EQ(changed.waitFor(1).front().error,
              "panex review_target_changed: The agent session changed. Your feedback was not "
              "sent.");
    // The ledger keeps the outcome, and a different feedback under the identifier is refused.
    EXPECT_EQ(executor->reviewReceipt("changed"), changed.now().front());
    Replies different;
    Command other = changedFeedback;
    // Identifier and review target stay the same and only the action differs, so the refusal must
    // come from comparing the action too.
    other.action = CommandActions::Input{"w1", "x", {}, std::nullopt};
    executor->submit(other, different.callback());
    EXPECT_EQ(different.waitFor(1).front().error,
              "This feedback identifier already belongs to different content");
}

// The command itself succeeds, but recording its reply finds no row to update. The caller is then
// told that delivery is unknown, since a later repeat could not be answered with "done".
TEST(CommandExecutor, AReplyThatCannotBeJournalledIsDeliveryUnknown) {
    TempFolder folder;
    Harness h;
    std::string path = folder.file("r.sqlite");
    h.onRun = [&](const Command&) {
        // Another writer removes the receipt row while the command runs.
        sqlite3* db = nullptr;
        // The receipt is written before the run starts, so the row is already there to be deleted
        // from this second connection.
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "DELETE FROM receipts", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return Outcome::done();
    };
    auto executor = h.make(std::make_unique<CommandJournal>(path));
    Replies replies;
    executor->submit(inputCommand("i"), replies.callback());
    EXPECT_EQ(replies.waitFor(1), std::vector<CommandReply>{CommandJournal::unknown("i")});
}

} // namespace
} // namespace tolvan

namespace tolvan {
namespace {

// The ledger compares content even when no journal exists. That is stricter than the in-memory
// replies, which answer an ordinary command by identifier alone.
TEST(CommandExecutor, WithoutAJournalReviewCommandsAreStillComparedByContent) {
    TempFolder folder;
    Harness h;
    h.onRun = [](const Command& c) {
        return c.id == "held" ? Outcome::hold() : Outcome::done(JSON("sent"));
    };
    auto executor =
        h.make(nullptr, std::make_unique<ReviewSubmissionLedger>(folder.file("review-receipts")));
    Command feedback = promptCommand("f", "w1", "fix the test");
    feedback.expectedReviewTarget = ReviewTarget{"w1", "s", "claude"};
    Replies first, other, again;
    executor->submit(feedback, first.callback());
    EXPECT_EQ(first.waitFor(1).front().status, Status::done);

    Command changed = feedback;
    // Takes over just the action of a new prompt; identifier and review target remain those of the
    // first feedback.
    changed.action = promptCommand("f", "w1", "something else").action;
    executor->submit(changed, other.callback());
    EXPECT_EQ(other.waitFor(1).front().error,
              "This feedback identifier already belongs to different content");
    executor->submit(feedback, again.callback());
    EXPECT_EQ(again.waitFor(1).front(), first.now().front());
    EXPECT_EQ(executor->reviewReceipt("f"), first.now().front());

    Command held = feedback;
    held.id = "held";
    Replies heldReplies;
    executor->submit(held, heldReplies.callback());
    heldReplies.waitFor(1);
    // A held command has a receipt as well, while an identifier that was never submitted has none.
    EXPECT_EQ(executor->reviewReceipt("held"), CommandReply::held("held"));
    EXPECT_EQ(executor->reviewReceipt("never"), std::nullopt);
    // Only "f" and "held" ran; the changed feedback was refused and the repeat was answered from
    // the ledger.
    EXPECT_EQ(h.runs.load(), 2);
}

} // namespace
} // namespace tolvan

namespace tolvan {
namespace {

// Journal and ledger are made to disagree in both directions, and the ledger's answer must win
// each time without a run.
TEST(CommandExecutor, AfterACrashReviewFeedbackIsAnsweredByItsLedgerAlone) {
    TempFolder folder;
    Command finished = promptCommand("finished", "w1", "fix the test");
    finished.expectedReviewTarget = ReviewTarget{"w1", "s", "claude"};
    Command begun = finished;
    begun.id = "begun";
    const CommandReply done = doneReply("finished");
    {
        // The states a kill can leave: the outcome in the ledger but not yet in the journal, and
        // the outcome in the journal of an older daemon that wrote it first.
        CommandJournal journal(folder.file("r.sqlite"));
        ReviewSubmissionLedger ledger(folder.file("review-receipts"));
        // Both stores accept the command first, as in normal operation, and then only the ledger
        // learns the outcome. The journal alone would answer "delivery unknown" here.
        ASSERT_EQ(ledger.prepare(finished), std::nullopt);
        ASSERT_EQ(journal.start(finished, false), std::nullopt);
        ledger.record(done);
        ASSERT_EQ(ledger.prepare(begun), std::nullopt);
        ASSERT_EQ(journal.start(begun, false), std::nullopt);
        // The reverse case: the journal says done, but the ledger knows only that the feedback was
        // begun, so the expected reply is the ledger's "unknown".
        journal.record(doneReply("begun"));
    }
    Harness h;
    auto executor =
        h.make(std::make_unique<CommandJournal>(folder.file("r.sqlite")),
               std::make_unique<ReviewSubmissionLedger>(folder.file("review-receipts")));
    Replies again, unknown;
    executor->submit(finished, again.callback());
    EXPECT_EQ(again.waitFor(1), std::vector<CommandReply>{done});
    EXPECT_EQ(executor->reviewReceipt("finished"), done);
    executor->submit(begun, unknown.callback());
    EXPECT_EQ(unknown.waitFor(1),
              std::vector<CommandReply>{ReviewSubmissionLedger::unknown("begun")});
    EXPECT_EQ(executor->reviewReceipt("begun"), ReviewSubmissionLedger::unknown("begun"));
    EXPECT_EQ(h.runs.load(), 0);
}

} // namespace
} // namespace tolvan
