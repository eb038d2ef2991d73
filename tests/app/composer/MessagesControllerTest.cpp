// Messages to agents without a daemon: the draft becomes a pending message and a prompt command
// (or the answer to the pane's open item), files upload one message of a pane at a time, replies
// settle the pending message, a failure gives the text back, held messages go now once, saved
// messages show again after a restart, and the transcript prunes what it shows. Also the names
// and types a daemon is told for a file.

#include "app/composer/MessagesController.hpp"
#include "app/ScriptedDaemon.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace fleetmessages {

// The session id is what tells two conversations in one pane apart. Most callers take the default
// "s1"; the test of a changed agent passes "s2" for the same pane "p1" to make its agent a
// different one.
PanexAgent agentIn(const std::string& pane, std::optional<std::string> session = "s1") {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = "claude";
    agent.sessionID = std::move(session);
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    return agent;
}

// The machine name has to agree with the "A" that the fixture gives to add() and applySnapshot()
// and keeps in its pane reference. With the default empty queue the pane has no open item, so a
// message to it becomes a prompt; the plan test fills the queue to get an answer instead.
MachineSnapshot snapshotWith(std::vector<PanexAgent> agents,
                             std::vector<AttentionItem> queue = {}) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    s.agents = std::move(agents);
    s.queue = std::move(queue);
    return s;
}

/// A fleet whose machine never links; commands wait in its outbox and replies are fed by hand.
struct MessageFleet {
    // Declared first so that it is destroyed last: members go in reverse order, and the fleet's
    // config file, and its command journal when there is one, live in this folder.
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::vector<std::string> cues;
    AgentRef pane{"A", "p1"};

    explicit MessageFleet(bool journal = false) { open(journal); }
    // Builds a fleet on the fixture's folder. The opener and cue hooks are set before the machine
    // is added, so they are in place by the time the fleet knows "A". The restart test calls this
    // again on the same folder, with journal true, to start a second fleet there.
    void open(bool journal) {
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            // Nothing in the fixture creates this socket, which is what keeps the machine
            // unlinked.
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->cues.output = [this](std::string_view cue) { cues.emplace_back(cue); };
        if (journal)
            fleet->commands.keepCommands();
        fleet->add("A", Endpoint::local("unused"));
        fleet->applySnapshot(snapshotWith({agentIn("p1")}), "A");
    }
    // Replaces the pane's whole draft, files included: a call without attachments leaves a draft
    // with none, even when the one before it had some.
    void write(const std::string& text, std::vector<Attachment> attachments = {}) {
        fleet->prompts.drafts.set(pane, Draft{text, std::move(attachments)});
    }
    const std::vector<PendingMessage>& pending() { return fleet->pendingMessages().at(pane); }
    // Needs an outbox that is not empty. The reference points into the newest entry, and answers,
    // inputs and send-now commands land there as well as prompts, so a test that needs an id later
    // copies it before the next send.
    const Command& lastCommand() { return fleet->outbox().entries.back().command; }
    // Plays the daemon's answer to the command with this id. It carries no error text; a test that
    // wants its own text in the composer builds the reply with CommandReply::failed instead.
    void reply(CommandReply::Status status, const std::string& id) {
        fleet->commands.recordReply(CommandReply{id, status, std::nullopt, std::nullopt}, "A");
    }
};

// Takes the name first and the bytes second, the other way round from fromInlineData. The bytes
// stay in memory, so no file on disk is needed.
Attachment file(const std::string& name, const std::string& bytes) {
    return Attachment::fromInlineData(bytes, name);
}

// The PNG signature is enough for the bytes to be taken as a picture; what follows it is filler,
// not image data.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

TEST(Messages, BlankDraftsSendNothingAndFileProblemsKeepTheDraft) {
    MessageFleet f;
    f.write(" \n\t ");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    EXPECT_TRUE(f.cues.empty());

    // One more than the ten files a message may have.
    std::vector<Attachment> eleven(11, file("a.txt", "x"));
    struct Case {
        std::vector<Attachment> attachments;
        std::string problem;
    };
    // A file one byte over the limit without holding that much: 100 * 1024 * 1024 is 104,857,600,
    // and the size is claimed by a staged reference once the inline bytes are dropped.
    Attachment huge = file("big.bin", "x");
    huge.inlineData.reset();
    huge.staged = StagedAttachmentReference{};
    huge.staged->size = 104'857'601;
    // The first two cases break the limits on count and size. The third is within both and is
    // refused because its file cannot be uploaded to a machine that is not linked. A message
    // without files has no such need: "fine" below goes to the outbox of the same unlinked
    // machine.
    for (const Case& c : std::vector<Case>{
             {eleven, "Tolvan sends at most 10 files at once"},
             {{huge}, "big.bin is too large. Files can be up to 100 MB."},
             {{file("a.txt", "x")}, "A is not connected"},
         }) {
        // Cleared for each case, so that the comparison below proves exactly one error cue per
        // refusal.
        f.cues.clear();
        f.write("look", c.attachments);
        MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
        EXPECT_EQ(f.fleet->prompts.messageErrors().at(f.pane), c.problem);
        EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->text, "look");
        EXPECT_EQ(f.cues, (std::vector<std::string>{"error"}));
        EXPECT_FALSE(f.fleet->pendingMessages().contains(f.pane));
    }
    // No command number was spent on the refusals.
    f.write("fine");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    EXPECT_EQ(f.lastCommand().id.substr(f.lastCommand().id.size() - 2), "-1");
    // A send that goes through also takes away the error the refusals left on the pane.
    EXPECT_FALSE(f.fleet->prompts.messageErrors().contains(f.pane));
}

TEST(Messages, AMessageIsShownAtOnceHeldSentNowOnceAndPrunedByTheTranscript) {
    MessageFleet f;
    f.write("  hello there \n");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    EXPECT_FALSE(f.fleet->prompts.drafts.get(f.pane));
    EXPECT_EQ(f.cues, (std::vector<std::string>{"send"}));
    const auto* prompt = f.lastCommand().action.as<CommandActions::Prompt>();
    ASSERT_NE(prompt, nullptr);
    // The plain road trims the draft: "  hello there \n" goes out as "hello there". No typed text
    // is set, unlike on the typed-prompt road tested further down.
    EXPECT_EQ(prompt->text, "hello there");
    EXPECT_EQ(prompt->typed, std::nullopt);
    const std::string first = f.lastCommand().id;
    f.write("second");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::steerNow);
    const std::string second = f.lastCommand().id;
    ASSERT_EQ(f.pending().size(), 2u);
    // The place in the conversation at which each message is expected. No transcript mark is set
    // yet, so the first is expected as number 1 and the second, behind it, as number 2.
    EXPECT_EQ(f.pending()[0].arrivesAt, 1);
    EXPECT_EQ(f.pending()[1].arrivesAt, 2);
    EXPECT_EQ(f.pending()[0].submittingAgentName, "claude");

    // Held by the daemon until the turn ends: the user sends it now, once.
    f.reply(CommandReply::Status::held, first);
    EXPECT_TRUE(f.pending()[0].isQueued());
    // sendQueuedNow() takes no pane, so the agent has to be selected first.
    f.fleet->setSelectedAgent(f.pane);
    MessagesController(*f.fleet).sendQueuedNow();
    MessagesController(*f.fleet).sendQueuedNow();
    // A third try, this time naming the message itself. The three calls together must add one
    // send-now command.
    MessagesController(*f.fleet).sendNow(f.pending()[0], f.pane);
    int sendNows = 0;
    for (const Outbox::Entry& entry : f.fleet->outbox().entries)
        if (const auto* now = entry.command.action.as<CommandActions::SendNow>()) {
            // Sending now is a command of its own, which names the waiting message by the id of
            // its prompt command.
            EXPECT_EQ(now->message, first);
            ++sendNows;
        }
    EXPECT_EQ(sendNows, 1);

    // The transcript shows the first message, but the second still waits in the outbox.
    f.reply(CommandReply::Status::done, first);
    // The mark holds the epoch, the count of messages and their texts. Both texts are in it, yet
    // just the first message goes: the second has no reply yet, so a matching text in the
    // transcript is not taken as its arrival.
    f.fleet->pending.setMark(f.pane, {0, 2, {"hello there", "second"}});
    ASSERT_EQ(f.pending().size(), 1u);
    EXPECT_EQ(f.pending()[0].id, second);
    f.reply(CommandReply::Status::queued, second);
    // The mark set above is still in force, so once the second message has its reply, pruning
    // against that same mark removes it.
    f.fleet->pending.prune(f.pane);
    EXPECT_TRUE(f.pending().empty());

    // A new conversation in the pane: arrival counts from it; "/clear" goes at the next update
    // after the epoch moved, other texts once the new log holds them.
    f.fleet->pending.setMark(f.pane, {1, 0, {}});
    f.write("/clear");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    f.reply(CommandReply::Status::queued, f.lastCommand().id);
    f.write("again");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    f.reply(CommandReply::Status::queued, f.lastCommand().id);
    // Counting starts over with the new epoch, whose mark has a count of 0: the two messages that
    // arrived earlier do not push these to 3 and 4.
    EXPECT_EQ(f.pending()[0].arrivesAt, 1);
    EXPECT_EQ(f.pending()[1].arrivesAt, 2);
    // The epoch goes from 1 to 2 with no texts. That is enough for "/clear", which the new log
    // does not show, but "again" has to wait for the next mark, where its text appears.
    f.fleet->pending.setMark(f.pane, {2, 0, {}});
    ASSERT_EQ(f.pending().size(), 1u);
    EXPECT_EQ(f.pending()[0].text, "again");
    f.fleet->pending.setMark(f.pane, {2, 1, {"again"}});
    EXPECT_TRUE(f.pending().empty());
}

TEST(Messages, ADeliveredMessageLeavesAfterItsLingerOrAtOnceForAgentsThatNeverRecordIt) {
    MessageFleet f;
    // Short, so that the test does not wait out the normal time. No transcript mark is set here,
    // so it is the linger that removes the message.
    f.fleet->pending.deliveredLinger = 0.1;
    f.write("hi");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    f.reply(CommandReply::Status::done, f.lastCommand().id);
    // Still shown right after the "done" reply; it goes once the main queue has run past the
    // linger, which the next line gives up to five seconds.
    EXPECT_EQ(f.pending().size(), 1u);
    ASSERT_TRUE(f.main->runUntil([&] { return f.pending().empty(); }, 5));
}

TEST(Messages, AFailedSendGivesTheTextBackUnlessTheUserTypedAgain) {
    for (bool typedAgain : {false, true}) {
        MessageFleet f;
        f.write(" original ");
        MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
        if (typedAgain)
            f.write("new words");
        f.fleet->commands.recordReply(CommandReply{f.lastCommand().id, CommandReply::Status::failed,
                                                   std::nullopt, std::nullopt},
                                      "A");
        EXPECT_FALSE(f.fleet->pendingMessages().contains(f.pane));
        // The reply had no error text of its own, so the pane shows this general one.
        EXPECT_EQ(f.fleet->prompts.messageErrors().at(f.pane), "Not sent");
        // The draft comes back as it was written, with the spaces around " original ", not as the
        // trimmed text that was sent. If the user has typed since, the new words stay and the
        // failed text is not added to them.
        EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->text,
                  typedAgain ? "new words" : " original ");
        // The pane is marked as holding an unconfirmed draft just when the text was given back, so
        // the user's own words do not get that mark.
        EXPECT_EQ(f.fleet->prompts.unconfirmedPromptDrafts.contains(f.pane), !typedAgain);
    }
}

// Messages of one pane that fail together (kept while their machine was away, they went at once
// when it came back) all come back to the draft, in the order they were written, each its own
// paragraph; one that fails after the user changed that draft leaves the user's text alone.
TEST(Messages, MessagesThatFailTogetherAllComeBackToTheDraftInOrder) {
    MessageFleet f;
    std::vector<std::string> ids;
    for (const char* text : {"first note", "second note\n", "third note"}) {
        f.write(text);
        MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
        ids.push_back(f.lastCommand().id);
    }
    auto fail = [&](const std::string& id) {
        f.fleet->commands.recordReply(CommandReply::failed(id, "panex is not running"), "A");
    };
    fail(ids[0]);
    fail(ids[1]);
    // The second failure adds to the draft the first one restored, with a blank line between them.
    // The newline that ended the second note is kept.
    EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->text, "first note\n\nsecond note\n");
    // Changes the restored draft, which makes it the user's own. The third failure still shows its
    // error but leaves these words as they are.
    f.write("my own words");
    fail(ids[2]);
    EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->text, "my own words");
    EXPECT_EQ(f.fleet->prompts.messageErrors().at(f.pane), "panex is not running");
    EXPECT_FALSE(f.fleet->pendingMessages().contains(f.pane));
}

TEST(Messages, FilesUploadOneMessageOfAPaneAtATimeAndTheSendsKeepTheirOrder) {
    MessageFleet f;
    std::vector<std::pair<std::string, std::function<void(MessagesController::UploadResult)>>>
        uploads;
    // Stands in for the real upload and keeps each callback, so the test decides when an upload
    // ends and with what result.
    MessagesController::sends(*f.fleet).attachmentUploader =
        [&](const std::vector<Attachment>&, const AgentRef&, const std::string& id,
            std::function<void(MessagesController::UploadResult)> done) {
            uploads.emplace_back(id, std::move(done));
        };
    f.write("one", {file("a.png", png), file("b.png", png), file("notes.txt", "text")});
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    f.write("two", {file("c.png", png)});
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    ASSERT_EQ(f.pending().size(), 2u);
    std::vector<std::string> labels;
    for (const MessageAttachment& a : f.pending()[0].attachments)
        labels.push_back(a.label);
    // Pictures are numbered in the order they were attached, while other files go by their name.
    EXPECT_EQ(labels, (std::vector<std::string>{"Image 1", "Image 2", "notes.txt"}));
    ASSERT_EQ(uploads.size(), 1u);
    // The second message is already shown as pending, but its upload waits in the pane's queue.
    // Neither has a command in the outbox yet, since a prompt is made when its upload ends.
    EXPECT_EQ(MessagesController::sends(*f.fleet).queued.at(f.pane).size(), 1u);
    EXPECT_TRUE(f.fleet->outbox().entries.empty());

    StagedAttachmentReference staged;
    staged.id = "u1";
    staged.name = "a.png";
    staged.type = "png";
    uploads[0].second({{CommandImage::fromStaged(staged)}, std::nullopt});
    ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
    // The id handed to the uploader becomes the id of the prompt, so it is settled before the
    // upload starts.
    EXPECT_EQ(f.lastCommand().id, uploads[0].first);
    // The prompt carries what the uploader returned, here one reference, rather than the three
    // files of the draft.
    EXPECT_EQ(f.lastCommand().action.as<CommandActions::Prompt>()->images.size(), 1u);
    ASSERT_EQ(uploads.size(), 2u); // the second started only now
    // The second upload fails: the error cue, its text, and its draft back.
    f.cues.clear();
    uploads[1].second({{}, std::string("disk full")});
    EXPECT_EQ(f.cues.front(), "error");
    EXPECT_EQ(f.fleet->prompts.messageErrors().at(f.pane), "disk full");
    EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->text, "two");
    EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->attachments.size(), 1u);
    // The failed upload added no command: the one entry is still the first message's prompt.
    EXPECT_EQ(f.fleet->outbox().entries.size(), 1u);
}

TEST(Messages, AnAgentThatChangedBeforeTheUploadEndedGetsNothing) {
    MessageFleet f;
    std::function<void(MessagesController::UploadResult)> finish;
    MessagesController::sends(*f.fleet).attachmentUploader =
        [&](const auto&, const auto&, const auto&, auto done) { finish = std::move(done); };
    f.write("for the old session", {file("a.png", png)});
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    // Same pane, new session, while the upload is still open.
    f.fleet->applySnapshot(snapshotWith({agentIn("p1", "s2")}), "A");
    // The upload itself reports no error, so the refusal below comes from the session check made
    // when it ends.
    finish({{}, std::nullopt});
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    EXPECT_EQ(f.fleet->prompts.messageErrors().at(f.pane),
              "The agent changed before this message was ready to send");
    EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->text, "for the old session");
}

TEST(Messages, AMessageToAPaneWithAnOpenPlanAnswersIt) {
    struct Case {
        std::vector<std::string> choices;
        std::string text;
        std::optional<std::string> choice;
        std::optional<std::string> answerText;
    };
    for (const Case& c : std::vector<Case>{
             {{"Implement", "Keep planning"}, "do less", "Keep planning", "do less"},
             {{}, "do less", "Revise", "do less"},
         }) {
        MessageFleet f;
        AttentionItem plan;
        plan.kind = AttentionKind::plan;
        // Machine, pane and kind repeat what the card and the item say, and match the pane the
        // message is written to.
        plan.fingerprint = {"A", "p1", 3, AttentionKind::plan, "h"};
        plan.card.machine = "A";
        plan.card.paneID = "p1";
        plan.choices = c.choices;
        f.fleet->applySnapshot(snapshotWith({agentIn("p1")}, {plan}), "A");
        f.write(c.text);
        MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
        const auto* answer = f.lastCommand().action.as<CommandActions::Answer>();
        ASSERT_NE(answer, nullptr);
        // Text written to a plan is an answer that asks for changes. With "Implement" and "Keep
        // planning" on offer it picks "Keep planning"; with no choices listed it falls back to
        // "Revise". The text travels along in both cases.
        EXPECT_EQ(answer->request.choice, c.choice);
        EXPECT_EQ(answer->request.text, c.answerText);
    }
}

TEST(Messages, ATypedPromptLineOrAnEditorLeaseTakesTheTypedPromptRoad) {
    MessageFleet f;
    f.fleet->prompts.promptInPanex[f.pane] = "half typ";
    f.write("half typed \n");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    const auto* prompt = f.lastCommand().action.as<CommandActions::Prompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text, "half typed \n"); // as written
    EXPECT_EQ(prompt->typed, "half typ");
    // What was typed at the agent's prompt went along with the message, so the record is emptied.
    // It stays in the map as an empty string, which is why the next line erases it: the second
    // half has to reach this road through the editor lease alone.
    EXPECT_EQ(f.fleet->prompts.promptInPanex.at(f.pane), "");
    f.fleet->prompts.promptInPanex.erase(f.pane);
    f.fleet->prompts.exactPromptEditors[f.pane] = ExactPromptEditorSnapshot{.leaseID = "lease-9"};
    f.write("exact");
    MessagesController(*f.fleet).sendMessage(f.pane, SendMode::afterTurn);
    prompt = f.lastCommand().action.as<CommandActions::Prompt>();
    // Empty but set, unlike the missing value of a plain prompt: the lease alone is enough to take
    // this road.
    EXPECT_EQ(prompt->typed, "");
    EXPECT_EQ(prompt->editorLease, "lease-9");
    // The lease is used up by the send.
    EXPECT_FALSE(f.fleet->prompts.exactPromptEditors.contains(f.pane));
}

TEST(Messages, AReviewSteersTheAgentAndTheComposerGetsBackWhatItHeld) {
    const Attachment shot = file("shot.png", png);
    const Attachment mine = file("notes.txt", "mine");
    struct Case {
        const char* what;
        std::optional<Draft> before;
        std::string review;
        std::optional<Attachment> screenshot;
    };
    for (const Case& c : std::vector<Case>{
             {"an unfinished text and file come back", Draft{"half a thought", {mine}},
              "The button is off by one", shot},
             {"an empty composer stays empty", std::nullopt, "Looks good", std::nullopt},
             {"a blank composer is not put back", Draft{" \n", {}}, "Looks good", std::nullopt},
             {"a screenshot alone is a review", Draft{"mine", {}}, "", shot},
         }) {
        SCOPED_TRACE(c.what);
        MessageFleet f;
        std::vector<std::vector<Attachment>> uploaded;
        // This uploader calls back before it returns, so the prompt is in the outbox by the time
        // sendReview() is done.
        MessagesController::sends(*f.fleet).attachmentUploader =
            [&](const std::vector<Attachment>& files, const AgentRef&, const std::string&,
                std::function<void(MessagesController::UploadResult)> done) {
                uploaded.push_back(files);
                StagedAttachmentReference staged;
                staged.id = "u1";
                staged.name = "shot.png";
                staged.type = "png";
                done({{CommandImage::fromStaged(staged)}, std::nullopt});
            };
        if (c.before)
            f.write(c.before->text, c.before->attachments);
        MessagesController(*f.fleet).sendReview(f.pane, c.review, c.screenshot);

        ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
        const auto* prompt = f.lastCommand().action.as<CommandActions::Prompt>();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->text, c.review);
        EXPECT_EQ(prompt->mode, SendMode::steerNow);
        EXPECT_EQ(prompt->images.size(), c.screenshot ? 1u : 0u);
        // Just the screenshot is uploaded. The file in the unfinished draft stays out of the
        // review, and a review without a screenshot does not call the uploader.
        EXPECT_EQ(uploaded, c.screenshot ? std::vector<std::vector<Attachment>>{{*c.screenshot}}
                                         : std::vector<std::vector<Attachment>>{});
        EXPECT_EQ(f.pending().back().text, c.review);
        std::optional<Draft> after = f.fleet->prompts.drafts.get(f.pane);
        // A draft of " \n" without files counts as empty, so it is not expected back; no draft and
        // an empty one are both accepted then.
        if (c.before && !c.before->isEmpty())
            EXPECT_EQ(after, c.before);
        else
            EXPECT_TRUE(!after || after->isEmpty());
    }

    // A send the message road refuses leaves the review, screenshot and all, in the composer.
    MessageFleet refused;
    // No uploader is set here, so the screenshot meets the unlinked machine and the send is
    // refused, as with the small file in the first test.
    refused.write("half a thought");
    MessagesController(*refused.fleet).sendReview(refused.pane, "See this", shot);
    EXPECT_EQ(refused.fleet->prompts.drafts.get(refused.pane), (Draft{"See this", {shot}}));
    EXPECT_EQ(refused.fleet->prompts.messageErrors().at(refused.pane), "A is not connected");
    EXPECT_TRUE(refused.fleet->outbox().entries.empty());
    // An empty review sends nothing and leaves the composer alone.
    MessageFleet blank;
    blank.write("keep me");
    MessagesController(*blank.fleet).sendReview(blank.pane, " \n\t", std::nullopt);
    EXPECT_EQ(blank.fleet->prompts.drafts.get(blank.pane), (Draft{"keep me", {}}));
    EXPECT_TRUE(blank.fleet->outbox().entries.empty());
    EXPECT_TRUE(blank.cues.empty());
}

TEST(Messages, SavedMessagesShowAgainAfterARestartWithTheirFiles) {
    TempDir keep;
    {
        MessageFleet f(true);
        CommandImage shot = CommandImage::inlineData(png, "PNG");
        CommandImage doc = CommandImage::inlineData("%PDF-1.4", "pdf", std::string("spec.pdf"));
        f.fleet->run(
            "A",
            CommandActions::Prompt{
                "p1", "saved text", std::nullopt, SendMode::afterTurn, {shot, doc}, std::nullopt});
        // Saved like the prompt but not a message: after the restart the outbox holds two entries
        // and the pane shows one pending message.
        f.fleet->run("A", CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt});
        f.fleet.reset(); // closes the journal
        std::filesystem::copy_file(f.dir.path() + "/command-outbox.sqlite",
                                   keep.path() + "/command-outbox.sqlite");
    }
    MessageFleet g;
    std::filesystem::copy_file(keep.path() + "/command-outbox.sqlite",
                               g.dir.path() + "/command-outbox.sqlite",
                               std::filesystem::copy_options::overwrite_existing);
    // Let go before open() runs, because open() builds the new fleet before its assignment would
    // free the old one, and two fleets would then share the folder for a moment.
    g.fleet = nullptr;
    g.open(true);
    ASSERT_EQ(g.fleet->outbox().entries.size(), 2u);
    ASSERT_EQ(g.pending().size(), 1u);
    const PendingMessage& shown = g.pending()[0];
    EXPECT_EQ(shown.text, "saved text");
    ASSERT_EQ(shown.attachments.size(), 2u);
    EXPECT_EQ(shown.attachments[0].kind, MessageAttachment::Kind::image);
    // A saved picture without a name is labelled from its type as it was given, "PNG" in capitals,
    // and not "Image 1" as on a fresh send. The named file keeps its name.
    EXPECT_EQ(shown.attachments[0].label, "Attachment.PNG");
    EXPECT_EQ(shown.attachments[1].kind, MessageAttachment::Kind::file);
    EXPECT_EQ(shown.attachments[1].label, "spec.pdf");
    // Its failure gives the text and files back to the composer.
    g.reply(CommandReply::Status::failed, shown.id);
    ASSERT_TRUE(g.fleet->prompts.drafts.get(g.pane));
    EXPECT_EQ(g.fleet->prompts.drafts.get(g.pane)->text, "saved text");
    EXPECT_EQ(g.fleet->prompts.drafts.get(g.pane)->attachments.size(), 2u);
}

TEST(AttachmentNames, DaemonsAreToldASafeBaseNameAndTheTypeTheBytesShow) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string safe;
        std::string type;
    };
    // The bytes decide the type where they are recognised: "photo.PNG" with JPEG bytes is "jpg".
    // Otherwise the name's extension is used in lower case, so "notes.TXT" gives "txt", and
    // "passwd", which has none, gives "bin". Names lose their folders, with either kind of slash,
    // their leading dots and control characters; an empty one becomes "attachment". The WEBP
    // sample needs its explicit length of 16 because it contains zero bytes.
    for (const Case& c : std::vector<Case>{
             {"shot.png", png, "shot.png", "png"},
             {"../../etc/passwd", "root:x", "passwd", "bin"},
             {"C:\\Users\\me\\photo.PNG", "\xff\xd8\xff\xe0rest", "photo.PNG", "jpg"},
             {"...hidden", "GIF89a...", "hidden", "gif"},
             {"notes.TXT", "plain", "notes.TXT", "txt"},
             {"bad\nname\x01.md", "# t", "badname.md", "md"},
             {"", "%PDF-1.7", "attachment", "pdf"},
             {"x.weird-ext!", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "x.weird-ext!", "webp"},
             {"archive", "PK\x03\x04zz", "archive", "zip"},
         }) {
        EXPECT_EQ(safeAttachmentName(c.name), c.safe) << c.name;
        EXPECT_EQ(sniffAttachmentType(c.bytes, c.name), c.type) << c.name;
    }
    // Long names are cut to 200 characters.
    EXPECT_EQ(safeAttachmentName(std::string(300, 'a')).size(), 200u);
    // fromInlineData follows the same rules: the folders are dropped from the name, and the PNG
    // bytes win over the ".jpg" ending.
    Attachment made = Attachment::fromInlineData(png, "/tmp/x/y.jpg");
    EXPECT_EQ(made.name, "y.jpg");
    EXPECT_EQ(made.type, "png");
    EXPECT_TRUE(made.isImage);
}

} // namespace fleetmessages
