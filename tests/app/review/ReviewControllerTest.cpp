// Review on the fleet: the client lookup's refusals and the feedback checks that send nothing,
// feedback answered once and never sent twice, then feedback on a real git worktree through real
// tolvand and panex-sim: typed into the agent once, a resubmission answered from the daemon's
// receipt, and stale feedback refused.

#include "app/review/ReviewController.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/composer/PromptController.hpp"
#include "e2e/Rig.hpp"
#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace tolvan;
using apptest::TempDir;

namespace fleetreview {

// Puts one comment in the draft for each text, so an empty list gives a draft without comments.
// The id is fixed at "fb-1"; a test that sends a second, separate piece of feedback has to change
// it. The comments carry no repository context, so the worktree check has nothing to compare until
// a test fills that in.
ReviewFeedbackDraft draftFor(const std::string& machine, const ReviewTarget& target,
                             std::vector<std::string> texts) {
    ReviewFeedbackDraft draft;
    draft.id = "fb-1";
    draft.machine = machine;
    draft.target = target;
    for (const std::string& text : texts)
        draft.comments.push_back(ReviewComment{"c", "notes.txt", "a line", text, std::nullopt});
    return draft;
}

// The main queue is not run anywhere in this test, so each refusal has to reach the callback
// before the call returns. A reply that was merely queued would leave the optional empty and stop
// the test at its ASSERT_TRUE.
TEST(Review, RefusalsBeforeAnythingIsSent) {
    TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    // The factory is set before the machine is added. Nothing in the test listens on this socket
    // path, so A gets no link and no granted features, which the last case below relies on.
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    fleet.add("A", Endpoint::local("unused"));
    const ReviewTarget target{"p1", "s1", "claude"};
    // The connected flag is put on machine A by hand and says nothing about a real link. In the
    // "ghost" case it is true for A, while the draft names a machine the fleet does not have.
    struct Case {
        ReviewFeedbackDraft draft;
        bool connected;
        std::string error;
    };
    // One blank comment refuses the whole draft: the second case holds "fine" next to a text of
    // only space, newline and tab, and still gets the error of the empty draft. The refusals for a
    // missing machine and for one that is not connected share their wording.
    for (const Case& c : std::vector<Case>{
             {draftFor("A", target, {}), true,
              "Feedback was not sent: add a comment before sending feedback"},
             {draftFor("A", target, {"fine", " \n\t"}), true,
              "Feedback was not sent: add a comment before sending feedback"},
             {draftFor("ghost", target, {"fine"}), true,
              "Feedback was not sent: ghost is not connected"},
             {draftFor("A", target, {"fine"}), false, "Feedback was not sent: A is not connected"},
             // Connected, but no link has granted review yet.
             {draftFor("A", target, {"fine"}), true,
              "Feedback was not sent: Update this machine’s Tolvan to review changes and send "
              "contextual feedback"},
         }) {
        SCOPED_TRACE(c.error);
        // The fleet is shared by the cases, so the flag is set again each time; otherwise the last
        // case would inherit the disconnected state of the one before it.
        fleet.machine("A")->setConnected(c.connected);
        std::optional<CommandReply> reply;
        ReviewController(fleet).submitReviewFeedback(c.draft,
                                                     [&](const CommandReply& r) { reply = r; });
        ASSERT_TRUE(reply);
        // A refusal is an ordinary failed reply under the draft's own id. It leaves neither an
        // outbox entry to be sent later nor a pending message to show in the pane, and as the
        // fleet is shared, a leftover from an earlier case would fail here too.
        EXPECT_EQ(*reply, CommandReply::failed("fb-1", c.error));
        EXPECT_TRUE(fleet.outbox().entries.empty());
        EXPECT_FALSE(fleet.pendingMessages().contains(AgentRef{"A", "p1"}));
    }
    // The pull request lookup names the unknown machine in the same words but without the
    // "Feedback was not sent" prefix, since no feedback is involved.
    std::optional<ReviewAnswer<RepositoryPRSummary>> pr;
    ReviewController(fleet).repositoryReviewPR(
        AgentRef{"ghost", "p1"}, "snap", false,
        [&](ReviewAnswer<RepositoryPRSummary> a) { pr = a; });
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->error, "ghost is not connected");
}

// Submits three times to a scripted daemon: once with two replies, once with none, and once more
// under the unanswered id. Each submission has to call its callback exactly once, whichever comes
// first, the reply or the deadline.
TEST(Review, TheFirstReplyOrTheDeadlineAnswersOnce) {
    TempDir dir;
    apptest::ScriptedDaemon daemon(dir.path() + "/d.sock");
    // Without repository_review in the grant the submission would be refused on the spot with the
    // update message of the test above, and nothing would reach the daemon.
    daemon.grant =
        JSON::Object{{"commands", true}, {"durable_commands", true}, {"repository_review", true}};
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    PanexAgent agent;
    agent.paneID = "p1";
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = "claude";
    agent.sessionID = "s1";
    s.agents = {agent};
    JSON pushed = s.encode();
    // The snapshot is captured by value and pushed to each subscriber. Its pane "p1", session "s1"
    // and agent "claude" are the ones the draft below is aimed at.
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    // "fb-held" is held, then done; anything else gets no reply at all.
    std::mutex lock;
    // Filled by the daemon's line callback and counted at the end of the test, both under the
    // lock.
    std::vector<Command> received; // lock
    // Other methods on the same connection are ignored here; only "command" lines carry the
    // parameters that decode below expects.
    daemon.onLine = [&](apptest::ScriptedDaemon&, LineSocket& client, const JSON& line) {
        const auto* method = line.stringMember("method");
        if (!method || *method != "command")
            return;
        Command command = Command::decode(*line.member("params"));
        {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(command);
        }
        // The command is recorded before this check, so the unanswered one is counted as well.
        if (command.id != "fb-held")
            return;
        // Both replies go out back to back for one command. The first, held, has to be the answer,
        // and done must not call the callback again.
        for (const CommandReply& reply :
             {CommandReply::held(command.id),
              CommandReply{command.id, CommandReply::Status::done, std::nullopt, std::nullopt}})
            client.writeJSON(JSON::Object{{"event", "command"}, {"reply", reply.encode()}});
    };
    daemon.start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    // The deadline is shortened to 0.5 so that each runFor(1.5) below outlasts it. That gives the
    // silent submission its answer and gives a wrong second answer time to show up.
    ReviewController::feedbackDeadline(fleet) = 0.5;
    fleet.add("A", Endpoint::local(daemon.socket()));
    // Waits for the link as well as the snapshot, since submitting needs the features granted over
    // the link.
    ASSERT_TRUE(main->runUntil(
        [&] { return fleet.machine("A")->link && fleet.machine("A")->snapshot(); }, 10));

    const AgentRef pane{"A", "p1"};
    // Has to be in place before the submission, which takes the half-typed text along in the
    // command.
    fleet.prompts.promptInPanex[pane] = "half typed";
    ReviewFeedbackDraft draft = draftFor("A", ReviewTarget{"p1", "s1", "claude"}, {"Rename it"});
    draft.id = "fb-held";
    // Pictures travel under a safe base name and the type their bytes show.
    const std::string jpeg = "\xff\xd8\xff\xe0 pixels";
    // The attachment name is hostile to paths and lies about its type. Dropping the folders leaves
    // "marked\nup.png", dropping the newline leaves "markedup.png", and the leading JPEG bytes
    // make the type "jpg" although the name ends in png.
    draft.attachments = {ReviewFeedbackAttachment{"../../marked\nup.png", jpeg}};
    std::vector<CommandReply> answers;
    // The controller is a temporary that is gone before the daemon answers, so whatever waits for
    // the reply has to be held elsewhere.
    ReviewController(fleet).submitReviewFeedback(
        draft, [&](const CommandReply& r) { answers.push_back(r); });
    // The feedback shows at once, and the prompt line's text travels with the command.
    EXPECT_EQ(fleet.pendingMessages().at(pane).size(), 1u);
    EXPECT_FALSE(PromptController(fleet).mirrorsPrompt(pane));
    // The queue has not run since the submission, so the newest outbox entry is still this
    // command. The pointer looks into that entry and is used only before the queue runs again.
    const auto* prompt = fleet.outbox().entries.back().command.action.as<CommandActions::Prompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->typed, "half typed");
    ASSERT_EQ(prompt->images.size(), 1u);
    EXPECT_EQ(prompt->images[0],
              CommandImage::inlineData(jpeg, "jpg", std::string("markedup.png")));
    // The command takes along the pane, session and agent the draft was written for, not just the
    // pane it goes to.
    EXPECT_EQ(fleet.outbox().entries.back().command.expectedReviewTarget, draft.target);
    // Runs past the deadline on purpose: after held, both the done reply and the expired deadline
    // have had their turn, and still there is one answer.
    main->runFor(1.5);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, CommandReply::Status::held);

    answers.clear();
    draft.id = "fb-silent";
    ReviewController(fleet).submitReviewFeedback(
        draft, [&](const CommandReply& r) { answers.push_back(r); });
    main->runFor(1.5);
    ASSERT_EQ(answers.size(), 1u);
    // Without a reply it is unknown whether the agent got the text, so the message asks for a look
    // at the conversation instead of inviting another try. The command stays in the outbox, as the
    // count below shows.
    const CommandReply unknown = CommandReply::failed(
        "fb-silent", "Delivery unknown. Check the original conversation before sending new "
                     "feedback.");
    EXPECT_EQ(answers[0], unknown);

    // Sent again while the first copy still waits in the outbox: the caller waits for that copy,
    // and nothing reaches the agent a second time.
    answers.clear();
    // The draft still has the id "fb-silent". The second caller gets its own answer from the
    // deadline, while the outbox, the pending messages and the daemon's record each hold that id
    // once.
    ReviewController(fleet).submitReviewFeedback(
        draft, [&](const CommandReply& r) { answers.push_back(r); });
    main->runFor(1.5);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], unknown);
    EXPECT_EQ(std::count_if(fleet.outbox().entries.begin(), fleet.outbox().entries.end(),
                            [](const Outbox::Entry& e) { return e.command.id == "fb-silent"; }),
              1);
    EXPECT_EQ(std::count_if(fleet.pendingMessages().at(pane).begin(),
                            fleet.pendingMessages().at(pane).end(),
                            [](const PendingMessage& m) { return m.id == "fb-silent"; }),
              1);
    // Held until the test body ends, because the daemon's callback also writes to this list.
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const Command& c) { return c.id == "fb-silent"; }),
              1);
}

// Passes a name and mail for the commit on the command line, so the helper does not depend on the
// user's git settings. The ASSERT leaves only this helper: a failing git command marks the test as
// failed, but the caller goes on with its next line.
void git(const std::string& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{
        "git", "-C", folder, "-c", "user.name=T", "-c", "user.email=t@example.invalid"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process process("/usr/bin/env", argv);
    process.setStandardOutput(Process::Output::null);
    process.setStandardError(Process::Output::null);
    process.start();
    ASSERT_EQ(process.wait(), 0) << ::testing::PrintToString(arguments);
}

// The order of the setup matters: "one" is committed and "two" is added afterwards, so the
// uncommitted scope has a change to show by the time the daemon starts.
TEST(ReviewWithDaemon, FeedbackReachesTheAgentOnceAndStaleFeedbackIsRefused) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/reviewed.json",
                   R"({"agent":"claude","title":"Worker","steps":[{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("reviewed", scenarios.path() + "/reviewed.json")}, 4, 1);
    const std::string work = system.dir() + "/work";
    std::filesystem::create_directories(work);
    git(work, {"init", "-q"});
    e2e::writeFile(work + "/notes.txt", "one\n");
    git(work, {"add", "-A"});
    git(work, {"commit", "-q", "-m", "first"});
    e2e::writeFile(work + "/notes.txt", "one\ntwo\n");
    system.daemon().start();

    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    const std::string& name = linked.name;
    // Waits for an agent that already has a session, because the session id is part of the draft's
    // target and is dereferenced below.
    std::optional<PanexAgent> agent =
        linked.settledAgent([](const PanexAgent& a) { return a.sessionID.has_value(); });
    ASSERT_TRUE(agent);
    const AgentRef ref{name, agent->paneID};

    // The snapshot has to come from the daemon itself, since its id and fingerprint are what the
    // feedback is later checked against.
    std::optional<ReviewAnswer<RepositoryReviewSnapshot>> snapshot;
    ReviewController(fleet).repositoryReview(
        ref, RepositoryReviewScope::uncommitted, std::nullopt,
        [&](ReviewAnswer<RepositoryReviewSnapshot> a) { snapshot = a; });
    ASSERT_TRUE(main->runUntil([&] { return snapshot.has_value(); }, 40));
    ASSERT_TRUE(snapshot->value) << snapshot->error.value_or("");

    ReviewFeedbackDraft draft =
        draftFor(name, ReviewTarget{ref.pane, *agent->sessionID, agent->agent},
                 {"Please name the second line"});
    // Ties the comment to the worktree as it is now, with two lines in notes.txt. Changing the
    // file later makes this fingerprint stale.
    draft.comments[0].repository =
        ReviewRepositoryContext{snapshot->value->id, snapshot->value->fingerprint,
                                RepositoryReviewScope::uncommitted, std::nullopt, std::nullopt};
    // Submits and runs the queue until the callback has fired. A timeout is turned into a failed
    // reply, so callers can read the result without checking for an empty one.
    auto submit = [&](const ReviewFeedbackDraft& d) {
        std::optional<CommandReply> reply;
        ReviewController(fleet).submitReviewFeedback(d, [&](const CommandReply& r) { reply = r; });
        EXPECT_TRUE(main->runUntil([&] { return reply.has_value(); }, 40));
        return reply.value_or(CommandReply::failed(d.id, "no reply"));
    };
    CommandReply first = submit(draft);
    // Only failure is ruled out here; the test does not depend on whether the first answer is held
    // or done.
    EXPECT_NE(first.status, CommandReply::Status::failed) << first.error.value_or("");
    EXPECT_EQ(first.id, "fb-1");
    // The reply may come before the text has been typed, so the keys the agent read are polled.
    // The exact count is checked after the resubmission.
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            return e2e::occurrences(system.keysReadBy(ref.pane), "Please name the second line") > 0;
        },
        std::chrono::seconds(30)));
    // Lets the first copy leave the outbox. If it were still there, the resubmission would merely
    // wait for it, as in the test above, and the daemon's receipt would not be put to use.
    main->runUntil([&] { return fleet.outbox().entries.empty(); }, 30);

    // Submitted before: the daemon's receipt answers, nothing is typed again.
    draft.state = "sending";
    // The same id "fb-1" goes out again, now with the state of a draft already being sent.
    CommandReply again = submit(draft);
    EXPECT_EQ(again.id, "fb-1");
    EXPECT_NE(again.status, CommandReply::Status::failed) << again.error.value_or("");
    // Leaves time for a second typing to appear before the count of exactly one is checked.
    main->runFor(1);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(ref.pane), "Please name the second line"), 1u);

    // The worktree moved on since the comment was written.
    e2e::writeFile(work + "/notes.txt", "one\ntwo\nthree\n");
    draft.state.reset();
    // A fresh id keeps the receipt for "fb-1" from answering. The comment still has the
    // fingerprint of the two-line file, so the third line makes it stale.
    draft.id = "fb-2";
    CommandReply stale = submit(draft);
    EXPECT_EQ(stale.error, "Repository changes since this feedback was drafted. Your feedback was "
                           "not sent. Review the new changes or acknowledge sending against the "
                           "older snapshot in Preview feedback.");
    // Another session in the pane by the time feedback goes.
    draft.target.sessionID = "someone-else";
    // The worktree is still newer than the comment, yet the answer is about the session, so a
    // changed session takes precedence over stale changes. The id "fb-2" was refused before and is
    // judged afresh.
    EXPECT_EQ(submit(draft).error, "The agent session changed. Your feedback was not sent.");
}

} // namespace fleetreview
